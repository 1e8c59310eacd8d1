#include "server_api/services/media_item.h"

#include "server_api/services/json_fields.h"

#include <QJsonArray>

namespace tavimo {

namespace {
constexpr QLatin1StringView itemRecord("MediaItem");
constexpr QLatin1StringView personRecord("MediaPerson");

using L1 = QLatin1StringView;

QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

bool hasAnyImageData(const QJsonObject &json)
{
    if (const auto tags = json::optObject(json, L1("ImageTags"), itemRecord); tags && !tags->isEmpty())
        return true;
    if (const auto backdrops = json::optList(json, L1("BackdropImageTags"), itemRecord); backdrops && !backdrops->isEmpty())
        return true;
    for (L1 key : {L1("PrimaryImageTag"), L1("ThumbImageTag"), L1("ParentThumbImageTag"), L1("SeriesPrimaryImageTag")}) {
        const QJsonValue v = json.value(key);
        if (!v.isUndefined() && !v.isNull() && !json::textForm(v).trimmed().isEmpty())
            return true;
    }
    return false;
}
} // namespace

MediaPerson MediaPerson::fromJson(const QJsonObject &json)
{
    MediaPerson p;
    p.name = json::text(json, L1("Name"), personRecord);
    p.role = json::text(json, L1("Role"), personRecord);
    p.type = json::text(json, L1("Type"), personRecord);
    p.id = json::text(json, L1("Id"), personRecord);
    p.primaryImageTag = json::optText(json, L1("PrimaryImageTag"), personRecord);
    return p;
}

QJsonObject MediaPerson::toJson() const
{
    return QJsonObject{
        {QStringLiteral("Name"), name},
        {QStringLiteral("Role"), role},
        {QStringLiteral("Type"), type},
        {QStringLiteral("Id"), id},
        {QStringLiteral("PrimaryImageTag"), orNull(primaryImageTag)},
    };
}

MediaItem MediaItem::fromJson(const QJsonObject &json)
{
    MediaItem m;
    m.id = json::text(json, L1("Id"), itemRecord);
    m.name = json::text(json, L1("Name"), itemRecord);
    m.type = json::text(json, L1("Type"), itemRecord);
    m.overview = json::text(json, L1("Overview"), itemRecord);
    m.communityRating = json::optNumber(json, L1("CommunityRating"), itemRecord);
    m.premiereDate = json::optText(json, L1("PremiereDate"), itemRecord);
    m.productionYear = json::optWhole(json, L1("ProductionYear"), itemRecord);
    m.status = json::optText(json, L1("Status"), itemRecord);
    m.genres = json::nameList(json::firstNonNull(json, {L1("Genres"), L1("genres"), L1("GenreItems"), L1("genreItems")}));
    m.tags = json::nameList(json::firstNonNull(json, {L1("Tags"), L1("tags"), L1("TagItems"), L1("tagItems")}));
    m.runTimeTicks = json::optWhole(json, L1("RunTimeTicks"), itemRecord);
    m.size = json::optWhole(json, L1("Size"), itemRecord);
    m.container = json::optText(json, L1("Container"), itemRecord);
    if (const auto ids = json::optObject(json, L1("ProviderIds"), itemRecord)) {
        for (auto it = ids->constBegin(); it != ids->constEnd(); ++it)
            m.providerIds.insert(it.key(), json::textForm(it.value()));
    }
    m.seriesId = json::optText(json, L1("SeriesId"), itemRecord);
    m.seriesName = json::text(json, L1("SeriesName"), itemRecord);
    m.seasonName = json::text(json, L1("SeasonName"), itemRecord);
    m.parentIndexNumber = json::optWhole(json, L1("ParentIndexNumber"), itemRecord);
    m.indexNumber = json::optWhole(json, L1("IndexNumber"), itemRecord);
    m.hasImage = hasAnyImageData(json);
    m.parentId = json::optText(json, L1("ParentId"), itemRecord);
    if (const auto userData = json::optObject(json, L1("UserData"), itemRecord)) {
        m.playbackPositionTicks = json::whole(*userData, L1("PlaybackPositionTicks"), itemRecord);
        m.played = userData->value(L1("Played")) == QJsonValue(true);
        m.isFavorite = userData->value(L1("IsFavorite")) == QJsonValue(true);
    }
    const QList<QJsonObject> people = json::objectList(json, L1("People"), itemRecord);
    m.people.reserve(people.size());
    for (const QJsonObject &p : people)
        m.people.append(MediaPerson::fromJson(p));
    return m;
}

QJsonObject MediaItem::toJson() const
{
    QJsonObject providers;
    for (auto it = providerIds.constBegin(); it != providerIds.constEnd(); ++it)
        providers.insert(it.key(), it.value());
    QJsonArray peopleJson;
    for (const MediaPerson &p : people)
        peopleJson.append(p.toJson());
    // Image tags are not kept; this marker lets a cached item still report that it has one.
    const QJsonObject imageTags = hasImage ? QJsonObject{{QStringLiteral("Primary"), QStringLiteral("cached")}} : QJsonObject();
    return QJsonObject{
        {QStringLiteral("Id"), id},
        {QStringLiteral("Name"), name},
        {QStringLiteral("Type"), type},
        {QStringLiteral("Overview"), overview},
        {QStringLiteral("CommunityRating"), orNull(communityRating)},
        {QStringLiteral("PremiereDate"), orNull(premiereDate)},
        {QStringLiteral("ProductionYear"), orNull(productionYear)},
        {QStringLiteral("Status"), orNull(status)},
        {QStringLiteral("Genres"), QJsonArray::fromStringList(genres)},
        {QStringLiteral("Tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("RunTimeTicks"), orNull(runTimeTicks)},
        {QStringLiteral("Size"), orNull(size)},
        {QStringLiteral("Container"), orNull(container)},
        {QStringLiteral("ProviderIds"), providers},
        {QStringLiteral("SeriesId"), orNull(seriesId)},
        {QStringLiteral("SeriesName"), seriesName},
        {QStringLiteral("SeasonName"), seasonName},
        {QStringLiteral("ParentIndexNumber"), orNull(parentIndexNumber)},
        {QStringLiteral("IndexNumber"), orNull(indexNumber)},
        {QStringLiteral("ImageTags"), imageTags},
        {QStringLiteral("UserData"), QJsonObject{
             {QStringLiteral("PlaybackPositionTicks"), playbackPositionTicks},
             {QStringLiteral("Played"), played},
             {QStringLiteral("IsFavorite"), isFavorite},
         }},
        {QStringLiteral("People"), peopleJson},
        {QStringLiteral("ParentId"), orNull(parentId)},
    };
}

} // namespace tavimo

/*
 * Reads a server item into a MediaItem and writes it back under keys it can read again.
 * MediaItem::fromJson walks the object once, looks each key up in a shared table and passes typed
 * values to readers that convert them, take null as not given, or throw FormatError naming the
 * key. Genres and tags can come under several keys, so the walk only collects them and the choice
 * is made after it. toJson writes one key for each of the two, and null for optional values that
 * are not set, which the readers turn back into unset ones.
 */
#include "server_api/services/media_item.h"

#include "server_api/services/json_fields.h"

#include "core/errors.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace tavimo {

namespace {
constexpr QLatin1StringView itemRecord("MediaItem");
constexpr QLatin1StringView personRecord("MediaPerson");

using L1 = QLatin1StringView;

// An unset optional becomes a JSON null, not a missing key. The readers below map null back to
// nullopt, so the difference between "not given" and an empty text or a zero survives a round
// trip.
QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

// The keys an item is read from. Items arrive by the thousand, so each object is walked once
// and its keys dispatched here instead of being searched for one by one.
enum class ItemKey {
    // A new key needs an enumerator here, an entry in itemKeyTable and a case in
    // MediaItem::fromJson. The two spellings of a genre or tag key stay separate because each has
    // its own rank.
    Id, Name, Type, Overview, CommunityRating, PremiereDate, ProductionYear, Status,
    Genres, GenresLower, GenreItems, GenreItemsLower, Tags, TagsLower, TagItems, TagItemsLower,
    RunTimeTicks, Size, Container, ProviderIds, SeriesId, SeriesName, SeasonName, ParentIndexNumber,
    IndexNumber, ImageTags, BackdropImageTags, ImageTag, ParentId, UserData, People,
};

// Built on the first call and shared by later ones; C++ makes that first initialisation
// thread-safe. Lookup is case-sensitive, which is why "Genres" and "genres" are two entries, while
// four different image tag keys lead to the single ImageTag.
const QHash<QString, ItemKey> &itemKeyTable()
{
    static const QHash<QString, ItemKey> table{
        {QStringLiteral("Id"), ItemKey::Id},
        {QStringLiteral("Name"), ItemKey::Name},
        {QStringLiteral("Type"), ItemKey::Type},
        {QStringLiteral("Overview"), ItemKey::Overview},
        {QStringLiteral("CommunityRating"), ItemKey::CommunityRating},
        {QStringLiteral("PremiereDate"), ItemKey::PremiereDate},
        {QStringLiteral("ProductionYear"), ItemKey::ProductionYear},
        {QStringLiteral("Status"), ItemKey::Status},
        {QStringLiteral("Genres"), ItemKey::Genres},
        {QStringLiteral("genres"), ItemKey::GenresLower},
        {QStringLiteral("GenreItems"), ItemKey::GenreItems},
        {QStringLiteral("genreItems"), ItemKey::GenreItemsLower},
        {QStringLiteral("Tags"), ItemKey::Tags},
        {QStringLiteral("tags"), ItemKey::TagsLower},
        {QStringLiteral("TagItems"), ItemKey::TagItems},
        {QStringLiteral("tagItems"), ItemKey::TagItemsLower},
        {QStringLiteral("RunTimeTicks"), ItemKey::RunTimeTicks},
        {QStringLiteral("Size"), ItemKey::Size},
        {QStringLiteral("Container"), ItemKey::Container},
        {QStringLiteral("ProviderIds"), ItemKey::ProviderIds},
        {QStringLiteral("SeriesId"), ItemKey::SeriesId},
        {QStringLiteral("SeriesName"), ItemKey::SeriesName},
        {QStringLiteral("SeasonName"), ItemKey::SeasonName},
        {QStringLiteral("ParentIndexNumber"), ItemKey::ParentIndexNumber},
        {QStringLiteral("IndexNumber"), ItemKey::IndexNumber},
        {QStringLiteral("ImageTags"), ItemKey::ImageTags},
        {QStringLiteral("BackdropImageTags"), ItemKey::BackdropImageTags},
        {QStringLiteral("PrimaryImageTag"), ItemKey::ImageTag},
        {QStringLiteral("ThumbImageTag"), ItemKey::ImageTag},
        {QStringLiteral("ParentThumbImageTag"), ItemKey::ImageTag},
        {QStringLiteral("SeriesPrimaryImageTag"), ItemKey::ImageTag},
        {QStringLiteral("ParentId"), ItemKey::ParentId},
        {QStringLiteral("UserData"), ItemKey::UserData},
        {QStringLiteral("People"), ItemKey::People},
    };
    return table;
}

// Always throws. Because it is marked noreturn, the readers below can end with a call to it and
// need no return value for the failing path.
[[noreturn]] void wrongKind(const QString &key, QLatin1StringView kind)
{
    throw FormatError(QString(u"Invalid " + itemRecord + u" JSON: \"" + key + u"\" is not " + kind));
}

bool absent(QJsonValue::Type t) { return t == QJsonValue::Null || t == QJsonValue::Undefined; }

// Takes JSON strings only: the number 5 is refused, not turned into "5". An empty string is
// returned as an empty string, distinct from nullopt.
std::optional<QString> optText(QJsonValueConstRef v, const QString &key)
{
    const auto t = v.type();
    if (t == QJsonValue::String)
        return v.toString();
    if (absent(t))
        return std::nullopt;
    wrongKind(key, L1("text"));
}

// Returns a whole number, nullopt for null, and throws for anything else, including a fraction.
std::optional<qint64> optWhole(QJsonValueConstRef v, const QString &key)
{
    const auto t = v.type();
    if (absent(t))
        return std::nullopt;
    if (t == QJsonValue::Double) {
        // toInteger returns this default when the number has a fraction or does not fit qint64, so
        // 1994 passes while 1994.5 comes back as the marker and is refused. The price is that the
        // lowest qint64 itself is refused too.
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        const qint64 n = v.toInteger(notWhole);
        if (n != notWhole)
            return n;
    }
    wrongKind(key, L1("a whole number"));
}

std::optional<double> optNumber(QJsonValueConstRef v, const QString &key)
{
    const auto t = v.type();
    // JSON has one number type, so a whole number such as 7 passes here as well and becomes 7.0.
    if (t == QJsonValue::Double)
        return v.toDouble();
    if (absent(t))
        return std::nullopt;
    wrongKind(key, L1("a number"));
}

std::optional<QJsonObject> optObject(QJsonValueConstRef v, const QString &key)
{
    const auto t = v.type();
    if (t == QJsonValue::Object)
        return v.toObject();
    if (absent(t))
        return std::nullopt;
    wrongKind(key, L1("an object"));
}

// An empty list is returned as a list, not as nullopt; callers for which emptiness matters test it
// themselves.
std::optional<QJsonArray> optList(QJsonValueConstRef v, const QString &key)
{
    const auto t = v.type();
    if (t == QJsonValue::Array)
        return v.toArray();
    if (absent(t))
        return std::nullopt;
    wrongKind(key, L1("a list"));
}

// True when the value holds at least one character that is not a space. Unlike the readers above
// it accepts any kind of value and does not throw for a wrong one itself, since the caller wants
// only a yes or no.
bool hasText(QJsonValueConstRef v)
{
    if (absent(v.type()))
        return false;
    const QString text = v.type() == QJsonValue::String ? v.toString() : json::textForm(QJsonValue(v));
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

// The position in the array is the rank: the first candidate that is neither null nor undefined
// wins. An empty list counts as present, so {"Genres": [], "GenreItems": [...]} yields no genres
// and GenreItems is not consulted.
QJsonValue firstPresent(const QJsonValue (&candidates)[4])
{
    for (const QJsonValue &v : candidates)
        if (!v.isNull() && !v.isUndefined())
            return v;
    return QJsonValue(QJsonValue::Undefined);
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

OrderedJsonObject MediaPerson::toJson() const
{
    OrderedJsonObject o;
    o.insert(QStringLiteral("Name"), name);
    o.insert(QStringLiteral("Role"), role);
    o.insert(QStringLiteral("Type"), type);
    o.insert(QStringLiteral("Id"), id);
    o.insert(QStringLiteral("PrimaryImageTag"), orNull(primaryImageTag));
    return o;
}

// Keys may come in any order, so no case may rely on another having run. Id, name, type, overview
// and the series and season names become empty text when null; the optional fields keep the
// difference.
MediaItem MediaItem::fromJson(const QJsonObject &json)
{
    MediaItem m;
    // One slot per accepted key, in order of preference: capitalised names, lower-case names, then
    // the two item lists. A slot whose key does not occur stays undefined and is passed over.
    QJsonValue genreValues[4]{QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined};
    QJsonValue tagValues[4]{QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined};
    const QHash<QString, ItemKey> &keys = itemKeyTable();
    for (auto it = json.constBegin(), end = json.constEnd(); it != end; ++it) {
        const QString key = it.key();
        const auto found = keys.constFind(key);
        // Keys outside the table are skipped, so extra fields in the server's answer neither fail
        // nor get stored.
        if (found == keys.constEnd())
            continue;
        const QJsonValueConstRef v = it.value();
        switch (*found) {
        case ItemKey::Id: m.id = optText(v, key).value_or(QString()); break;
        case ItemKey::Name: m.name = optText(v, key).value_or(QString()); break;
        case ItemKey::Type: m.type = optText(v, key).value_or(QString()); break;
        case ItemKey::Overview: m.overview = optText(v, key).value_or(QString()); break;
        case ItemKey::CommunityRating: m.communityRating = optNumber(v, key); break;
        case ItemKey::PremiereDate: m.premiereDate = optText(v, key); break;
        case ItemKey::ProductionYear: m.productionYear = optWhole(v, key); break;
        case ItemKey::Status: m.status = optText(v, key); break;
        // Stored without a check or a decision. QJsonObject iterates in key order, where
        // "GenreItems" comes before "Genres", so taking the first one met would reverse the
        // intended preference.
        case ItemKey::Genres: genreValues[0] = v; break;
        case ItemKey::GenresLower: genreValues[1] = v; break;
        case ItemKey::GenreItems: genreValues[2] = v; break;
        case ItemKey::GenreItemsLower: genreValues[3] = v; break;
        case ItemKey::Tags: tagValues[0] = v; break;
        case ItemKey::TagsLower: tagValues[1] = v; break;
        case ItemKey::TagItems: tagValues[2] = v; break;
        case ItemKey::TagItemsLower: tagValues[3] = v; break;
        case ItemKey::RunTimeTicks: m.runTimeTicks = optWhole(v, key); break;
        case ItemKey::Size: m.size = optWhole(v, key); break;
        case ItemKey::Container: m.container = optText(v, key); break;
        case ItemKey::ProviderIds:
            if (const auto ids = optObject(v, key)) {
                // The ids need not be strings: each value is stored in its text form, so an id
                // sent as a number is kept, not refused.
                for (auto p = ids->constBegin(); p != ids->constEnd(); ++p)
                    m.providerIds.insert(p.key(), json::textForm(p.value()));
            }
            break;
        case ItemKey::SeriesId: m.seriesId = optText(v, key); break;
        case ItemKey::SeriesName: m.seriesName = optText(v, key).value_or(QString()); break;
        case ItemKey::SeasonName: m.seasonName = optText(v, key).value_or(QString()); break;
        case ItemKey::ParentIndexNumber: m.parentIndexNumber = optWhole(v, key); break;
        case ItemKey::IndexNumber: m.indexNumber = optWhole(v, key); break;
        case ItemKey::ImageTags:
            // The image cases only ever set hasImage to true. An empty object here therefore
            // cannot undo an image found under another key, whichever is met first.
            if (const auto tags = optObject(v, key); tags && !tags->isEmpty())
                m.hasImage = true;
            break;
        case ItemKey::BackdropImageTags:
            if (const auto tags = optList(v, key); tags && !tags->isEmpty())
                m.hasImage = true;
            break;
        case ItemKey::ImageTag:
            if (hasText(v))
                m.hasImage = true;
            break;
        case ItemKey::ParentId: m.parentId = optText(v, key); break;
        case ItemKey::UserData:
            if (const auto userData = optObject(v, key)) {
                m.playbackPositionTicks = json::whole(*userData, L1("PlaybackPositionTicks"), itemRecord);
                // Only a literal JSON true counts. A missing key, null, 1 or "true" gives false
                // and raises no error.
                m.played = userData->value(L1("Played")) == QJsonValue(true);
                m.isFavorite = userData->value(L1("IsFavorite")) == QJsonValue(true);
            }
            break;
        case ItemKey::People:
            if (const auto people = optList(v, key)) {
                m.people.reserve(people->size());
                for (const QJsonValue &p : *people) {
                    // One malformed person fails the whole item; it is not dropped silently. A
                    // null list, in contrast, simply leaves the cast empty.
                    if (!p.isObject())
                        throw FormatError(QString(u"Invalid " + itemRecord + u" JSON: an element of \"People\" is not an object"));
                    m.people.append(MediaPerson::fromJson(p.toObject()));
                }
            }
            break;
        }
    }
    // Must come after the loop, when all slots have been filled and the ranking can be applied.
    m.genres = json::nameList(firstPresent(genreValues));
    m.tags = json::nameList(firstPresent(tagValues));
    return m;
}

// Writes every key whether or not it has a value, so that fromJson finds the same picture again.
OrderedJsonObject MediaItem::toJson() const
{
    OrderedJsonObject providers;
    for (auto it = providerIds.constBegin(); it != providerIds.constEnd(); ++it)
        providers.insert(it.key(), it.value());
    QList<OrderedJsonObject> peopleJson;
    peopleJson.reserve(people.size());
    for (const MediaPerson &p : people)
        peopleJson.append(p.toJson());
    // Image tags are not kept; this marker lets a cached item still report that it has one.
    OrderedJsonObject imageTags;
    // Without an image the object stays empty but is still written; fromJson takes an empty
    // ImageTags as no image, and the single marker entry as one.
    if (hasImage)
        imageTags.insert(QStringLiteral("Primary"), QStringLiteral("cached"));
    OrderedJsonObject userData;
    userData.insert(QStringLiteral("PlaybackPositionTicks"), playbackPositionTicks);
    userData.insert(QStringLiteral("Played"), played);
    userData.insert(QStringLiteral("IsFavorite"), isFavorite);

    OrderedJsonObject o;
    o.insert(QStringLiteral("Id"), id);
    o.insert(QStringLiteral("Name"), name);
    o.insert(QStringLiteral("Type"), type);
    o.insert(QStringLiteral("Overview"), overview);
    o.insert(QStringLiteral("CommunityRating"), orNull(communityRating));
    o.insert(QStringLiteral("PremiereDate"), orNull(premiereDate));
    o.insert(QStringLiteral("ProductionYear"), orNull(productionYear));
    o.insert(QStringLiteral("Status"), orNull(status));
    // Whichever key the genres or tags came from, they are written under the top-ranked one, so
    // reading back finds them in the first slot.
    o.insert(QStringLiteral("Genres"), QJsonArray::fromStringList(genres));
    o.insert(QStringLiteral("Tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("RunTimeTicks"), orNull(runTimeTicks));
    o.insert(QStringLiteral("Size"), orNull(size));
    o.insert(QStringLiteral("Container"), orNull(container));
    o.insert(QStringLiteral("ProviderIds"), providers);
    o.insert(QStringLiteral("SeriesId"), orNull(seriesId));
    o.insert(QStringLiteral("SeriesName"), seriesName);
    o.insert(QStringLiteral("SeasonName"), seasonName);
    o.insert(QStringLiteral("ParentIndexNumber"), orNull(parentIndexNumber));
    o.insert(QStringLiteral("IndexNumber"), orNull(indexNumber));
    o.insert(QStringLiteral("ImageTags"), imageTags);
    o.insert(QStringLiteral("UserData"), userData);
    o.insert(QStringLiteral("People"), peopleJson);
    o.insert(QStringLiteral("ParentId"), orNull(parentId));
    return o;
}

} // namespace tavimo

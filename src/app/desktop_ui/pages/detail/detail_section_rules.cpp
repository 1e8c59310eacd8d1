/*
 * Turns media items and cast entries into the labels and picture URLs for the detail page's
 * season, episode, cast and similar cards. The functions are free and keep nothing between calls
 * except one compiled pattern, so item, server access and language come in as arguments. Worded
 * labels go through pick for English or Chinese. URLs come from the access's adapter, and without
 * an access or adapter the URL functions give back an empty list, an empty string or nullopt.
 */
#include "app/desktop_ui/pages/detail/detail_section_rules.h"

#include "server_adapters/server_adapter.h"

#include <QRegularExpression>

#include <cmath>

namespace tavimo::detail_sections {

namespace {

QString pick(DesktopUiLanguage language, const QString &english, const QString &chinese)
{
    return DesktopUiLanguageX::pick(language, english, chinese);
}

QString typeOf(const MediaItem &item) { return item.type.trimmed().toLower(); }

// The order of the add calls is the order in which a card tries the pictures. Blank ids and blank
// URLs are skipped, and a URL already listed is dropped, as when parent and series share an id and
// both Primary calls yield the same URL.
QStringList candidates(const std::optional<ServerAccess> &access, const MediaItem &item, int primaryWidth)
{
    QStringList urls;
    if (!access || !access->adapter)
        return urls;
    auto add = [&](const QString &id, const QString &type, int width) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty())
            return;
        const QString url = access->adapter->imageUrl(access->session, trimmed, width, type);
        if (url.trimmed().isEmpty() || urls.contains(url))
            return;
        urls.append(url);
    };
    add(item.id, u"Primary"_qs, primaryWidth);
    add(item.id, u"Thumb"_qs, primaryWidth);
    add(item.id, u"Backdrop"_qs, 1280);
    add(item.parentId.value_or(QString()), u"Primary"_qs, primaryWidth);
    add(item.seriesId.value_or(QString()), u"Primary"_qs, primaryWidth);
    add(item.seriesId.value_or(QString()), u"Backdrop"_qs, 1280);
    return urls;
}

} // namespace

QString seasonSectionTitle(const MediaItem &item, DesktopUiLanguage language)
{
    const QString type = typeOf(item);
    qint64 n = 1;
    // Other types keep 1. An episode with parentIndexNumber 3 gives "More from: Season 3".
    if (type == u"episode" || type == u"season")
        n = item.parentIndexNumber ? *item.parentIndexNumber : item.indexNumber.value_or(1);
    return pick(language, u"More from: Season %1"_qs.arg(n), u"更多来自：第 %1 季"_qs.arg(n));
}

QString episodeListLabel(const MediaItem &episode, DesktopUiLanguage language)
{
    const qint64 n = episode.indexNumber.value_or(0);
    const QString name = episode.name.trimmed();
    // The number is filled in first, so a "%1" inside the episode's own name arrives last and is
    // not replaced. A missing number shows as 0.
    if (!name.isEmpty())
        return u"%1. %2"_qs.arg(n).arg(name);
    return pick(language, u"%1. Episode %1"_qs.arg(n), u"%1. 第%1集"_qs.arg(n));
}

QString seasonLabel(const MediaItem &season, int position, DesktopUiLanguage language)
{
    // The position counts from 0, so an unnumbered season at position 0 becomes "Season 1". A
    // stored number 0 is kept.
    const qint64 n = season.parentIndexNumber ? *season.parentIndexNumber
                                              : season.indexNumber.value_or(position + 1);
    return pick(language, u"Season %1"_qs.arg(n), u"第%1季"_qs.arg(n));
}

bool seasonSelected(const MediaItem &season, const std::optional<QString> &currentSeasonId)
{
    // A blank current id selects nothing, even a season whose own id is blank. The ids themselves
    // are compared untrimmed.
    return currentSeasonId && !currentSeasonId->trimmed().isEmpty() && *currentSeasonId == season.id;
}

QStringList seasonImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &season)
{
    return candidates(access, season, 720);
}

QStringList episodeImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &episode)
{
    return candidates(access, episode, 920);
}

PersonRoleParts resolveRoleParts(const QString &role)
{
    const QString trimmed = role.trimmed();
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression marker(u"\\(\\s*voice\\s*\\)"_qs, QRegularExpression::CaseInsensitiveOption);
    PersonRoleParts parts;
    // The flag must be read before the marker is cut out: "Max (Voice)" gives the text "Max" with
    // isVoice true, and "(voice)" alone gives an empty text with isVoice true.
    parts.isVoice = trimmed.contains(marker);
    parts.roleText = QString(trimmed).remove(marker).trimmed();
    return parts;
}

QString roleLine(const MediaPerson &person, const QString &roleText, DesktopUiLanguage language)
{
    const QString role = roleText.trimmed();
    if (role.isEmpty())
        return {};
    if (person.type.trimmed().toLower() == u"actor")
        return pick(language, u"As: "_qs, u"饰演: "_qs) + role;
    return role;
}

QString personPictureUrl(const std::optional<ServerAccess> &access, const MediaPerson &person)
{
    if (!access || !access->adapter)
        return {};
    return access->adapter->personImageUrl(access->session, 520, person.id);
}

QString avatarLetter(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? u"?"_qs : trimmed.left(1).toUpper();
}

QString nameOrDash(const QString &name) { return name.trimmed().isEmpty() ? u"--"_qs : name; }

std::optional<QString> imageUrl(const std::optional<ServerAccess> &access, const MediaItem &item, int maxWidth,
                                const QString &imageType)
{
    if (!access || !access->adapter || item.id.trimmed().isEmpty())
        return std::nullopt;
    // The adapter's answer goes back as it is, without the blank check that candidates makes.
    return access->adapter->imageUrl(access->session, item.id, maxWidth, imageType);
}

std::optional<QString> similarPosterUrl(const std::optional<ServerAccess> &access, const MediaItem &item)
{
    if (!item.hasImage)
        return std::nullopt;
    return imageUrl(access, item, 520, u"Primary"_qs);
}

QString badgeText(const MediaItem &item)
{
    // A usable rating wins over the numbers below; NaN, infinity and zero fall through to them. A
    // rating of 8.0 is shown as "8" and 7.5 as "7.5".
    if (item.communityRating && std::isfinite(*item.communityRating) && *item.communityRating > 0) {
        QString text = QString::number(*item.communityRating, 'f', 1);
        if (text.endsWith(u".0"))
            text.chop(2);
        return text;
    }
    const QString type = typeOf(item);
    // value_or(0) > 0 also proves that the optional holds a value before it is dereferenced.
    if (type == u"episode" && item.indexNumber.value_or(0) > 0)
        return QString::number(*item.indexNumber);
    if (type == u"season" && item.parentIndexNumber.value_or(0) > 0)
        return QString::number(*item.parentIndexNumber);
    return {};
}

} // namespace tavimo::detail_sections

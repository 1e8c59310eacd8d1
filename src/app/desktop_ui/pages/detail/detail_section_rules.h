#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo::detail_sections {

// Seasons and episodes.
QString seasonSectionTitle(const MediaItem &item, DesktopUiLanguage language);
QString episodeListLabel(const MediaItem &episode, DesktopUiLanguage language);
// The season at `position` of the sorted rail.
QString seasonLabel(const MediaItem &season, int position, DesktopUiLanguage language);
bool seasonSelected(const MediaItem &season, const std::optional<QString> &currentSeasonId);
// Picture URLs a card tries in turn: own pictures, then the parent's and the series'.
QStringList seasonImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &season);
QStringList episodeImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &episode);

// Cast.
struct PersonRoleParts
{
    QString roleText;
    bool isVoice = false;
};
PersonRoleParts resolveRoleParts(const QString &role);
// Empty when the card shows no role line.
QString roleLine(const MediaPerson &person, const QString &roleText, DesktopUiLanguage language);
QString personPictureUrl(const std::optional<ServerAccess> &access, const MediaPerson &person);
// First letter upper-cased, "?" for a blank name.
QString avatarLetter(const QString &name);
QString nameOrDash(const QString &name);

// Similar items.
std::optional<QString> imageUrl(const std::optional<ServerAccess> &access, const MediaItem &item, int maxWidth,
                                const QString &imageType);
std::optional<QString> similarPosterUrl(const std::optional<ServerAccess> &access, const MediaItem &item);
QString badgeText(const MediaItem &item);

} // namespace tavimo::detail_sections

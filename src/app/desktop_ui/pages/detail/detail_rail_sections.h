#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavimo {

class DetailRail;

// The detail page's rail sections. Each is built afresh on every page rebuild and keeps no
// state of its own beyond its rail's scroll position.
namespace detail_rail_sections {

using ItemTap = std::function<void(const MediaItem &)>;
using PersonTap = std::function<void(const MediaPerson &)>;

QWidget *seasons(const QString &title, const QList<MediaItem> &seasons, const std::optional<QString> &currentSeasonId,
                 const std::optional<ServerAccess> &access, DesktopUiLanguage language, ItemTap onSeasonTap,
                 QWidget *parent);
QWidget *episodes(const QString &title, const QList<MediaItem> &episodes, bool loading,
                  const QString &currentEpisodeId, const std::optional<ServerAccess> &access,
                  DesktopUiLanguage language, QWidget *trailing, ItemTap onEpisodeTap, QWidget *parent);
QWidget *people(const QList<MediaPerson> &people, const std::optional<ServerAccess> &access,
                DesktopUiLanguage language, PersonTap onPersonTap, QWidget *parent);
QWidget *similar(const QList<MediaItem> &items, const std::optional<ServerAccess> &access, DesktopUiLanguage language,
                 ItemTap onItemTap, QWidget *parent);
// The bare similar rail, also used by the person page for a person's works.
DetailRail *similarRail(const QList<MediaItem> &items, const std::optional<ServerAccess> &access,
                        DesktopUiLanguage language, ItemTap onItemTap, QWidget *parent);
// Centres the episode at index, or with a negative index the current one when it is listed.
void centreEpisode(DetailRail *rail, const QList<MediaItem> &episodes, const QString &currentEpisodeId, int index,
                   bool animate);

} // namespace detail_rail_sections

} // namespace tavimo

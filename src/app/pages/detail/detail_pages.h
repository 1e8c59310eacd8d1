#pragma once

#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/person_controller.h"
#include "app/pages/detail/season_episodes_controller.h"
#include "app/pages/detail/show_detail_controller.h"

#include <QCoroTask>
#include "ui/navigator.h"

#include <QPointer>

namespace tavimo {

class AppState;
class Navigator;

// The detail pages pushed on a navigator; each completes when its page is left.
QCoro::Task<> openShowDetailPage(QPointer<Navigator> navigator, AppState &appState, ShowDetailArgs args);
QCoro::Task<> openEpisodeDetailPage(QPointer<Navigator> navigator, AppState &appState, EpisodeDetailArgs args);
QCoro::Task<> openPersonPage(QPointer<Navigator> navigator, AppState &appState, PersonPageArgs args);
QCoro::Task<> openSeasonEpisodesPage(QPointer<Navigator> navigator, AppState &appState, SeasonEpisodesArgs args);

// The page a list opens for one of its items: an episode opens its episode page, anything else
// the show page.
QCoro::Task<> openMediaItemDetail(QPointer<Navigator> navigator, AppState &appState, MediaItem item,
                                  std::optional<ServerProfile> server = {}, bool isTv = false);

// Navigation of the detail pages bound to a navigator: playback, episode and item pages.
DetailPageServices detailNavigationServices(QPointer<Navigator> navigator, AppState &appState,
                                            std::optional<ServerProfile> server, bool isTv);

} // namespace tavimo

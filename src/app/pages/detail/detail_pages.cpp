/*
 * Opens the detail pages and gives each one the functions with which it opens the next. Every
 * opener first builds a set of services for the same navigator, server and TV mode, then creates
 * its page and waits in pushAndWait until it is left. Those services call the openers again, so a
 * chain from show to season to episode stays on one server. Navigators are held as QPointer
 * because they may be gone when a stored function is finally called.
 */
#include "app/pages/detail/detail_pages.h"

#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/person_page.h"
#include "app/pages/detail/season_episodes_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/pages/network_playback/play_network_page.h"
#include "ui/navigator.h"

namespace tavimo {

namespace {

// Takes charge of a page that has been created but not yet shown. The value the page closes with
// is dropped; callers learn just that it was left.
QCoro::Task<> pushAndWait(QPointer<Navigator> navigator, QWidget *page)
{
    if (!navigator) {
        // With no navigator to take the page, nothing else would free it.
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushing = navigator->open(page);
    co_await std::move(pushing);
}

// Ends quietly when the navigator is gone, so code waiting for playback goes on as if the player
// had been left at once.
QCoro::Task<> playOn(QPointer<Navigator> navigator, AppState *appState, PlayNetworkPageArgs args)
{
    if (!navigator)
        co_return;
    QCoro::Task<QVariant> playing = PlayNetworkPage::open(*navigator, *appState, std::move(args));
    co_await std::move(playing);
}

} // namespace

DetailPageServices detailNavigationServices(QPointer<Navigator> navigator, AppState &appState,
                                            std::optional<ServerProfile> server, bool isTv)
{
    DetailPageServices services;
    // The functions keep this plain pointer long after the call returns, so the app state must
    // outlive every copy of the services. The other captures are copies for the same reason.
    AppState *state = &appState;
    services.playNetwork = [navigator, state](PlayNetworkPageArgs args) {
        return playOn(navigator, state, std::move(args));
    };
    // The server is copied on each call and not moved, since one page may open many episodes.
    services.openEpisode = [navigator, state, server, isTv](MediaItem episode) {
        return openEpisodeDetailPage(navigator, *state, {std::move(episode), server, isTv});
    };
    // Just the id and name go along for a show, while episodes and seasons are handed over as
    // whole items.
    services.openItem = [navigator, state, server, isTv](MediaItem item) {
        return openShowDetailPage(navigator, *state, {item.id, item.name, server, isTv});
    };
    services.openSeason = [navigator, state, server, isTv](MediaItem season, bool synthetic) {
        return openSeasonEpisodesPage(navigator, *state, {std::move(season), server, isTv, synthetic});
    };
    services.openPerson = [navigator, state, server, isTv](MediaPerson person) {
        return openPersonPage(navigator, *state, {person.id, server, person.name, isTv});
    };
    return services;
}

QCoro::Task<> openShowDetailPage(QPointer<Navigator> navigator, AppState &appState, ShowDetailArgs args)
{
    // Built before the page, because args is moved into the page on the next line and its server
    // could no longer be read.
    const DetailPageServices services = detailNavigationServices(navigator, appState, args.server, args.isTv);
    co_await pushAndWait(navigator, new ShowDetailPage(std::move(args), appState, navigator, services));
}

QCoro::Task<> openEpisodeDetailPage(QPointer<Navigator> navigator, AppState &appState, EpisodeDetailArgs args)
{
    // Reads args before the move below, as in openShowDetailPage.
    const DetailPageServices services = detailNavigationServices(navigator, appState, args.server, args.isTv);
    co_await pushAndWait(navigator, new EpisodeDetailPage(std::move(args), appState, navigator, services));
}

QCoro::Task<> openSeasonEpisodesPage(QPointer<Navigator> navigator, AppState &appState, SeasonEpisodesArgs args)
{
    // This page and the person page get no navigator of their own; they are handed the services
    // alone.
    const DetailPageServices services = detailNavigationServices(navigator, appState, args.server, args.isTv);
    co_await pushAndWait(navigator, new SeasonEpisodesPage(std::move(args), appState, services));
}

QCoro::Task<> openPersonPage(QPointer<Navigator> navigator, AppState &appState, PersonPageArgs args)
{
    // Passes the person's server on, so items opened from this page are looked up on that same
    // server.
    const DetailPageServices services = detailNavigationServices(navigator, appState, args.server, args.isTv);
    co_await pushAndWait(navigator, new PersonPage(std::move(args), appState, services));
}

// The type is compared without regard to case, so "episode" and "Episode" lead to the same page.
// An empty or unknown type goes to the show page.
QCoro::Task<> openMediaItemDetail(QPointer<Navigator> navigator, AppState &appState, MediaItem item,
                                  std::optional<ServerProfile> server, bool isTv)
{
    // The arguments are named, never temporaries of the co_await expression: GCC 12 destroys
    // those twice, which took the opened item's name from the library's cached items.
    if (item.type.compare(u"Episode", Qt::CaseInsensitive) == 0) {
        // The whole item moves into the arguments, so it must not be read after this line.
        EpisodeDetailArgs args{std::move(item), std::move(server), isTv};
        QCoro::Task<> opening = openEpisodeDetailPage(navigator, appState, std::move(args));
        co_await std::move(opening);
    } else {
        // The id and name are copied out; the rest of the item is not passed on.
        ShowDetailArgs args{item.id, item.name, std::move(server), isTv};
        QCoro::Task<> opening = openShowDetailPage(navigator, appState, std::move(args));
        co_await std::move(opening);
    }
}

} // namespace tavimo

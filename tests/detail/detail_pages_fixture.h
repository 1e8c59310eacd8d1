/*
 * Gives the detail page tests an app state connected to one demo server that the whole program
 * shares, and records what the pages ask to open. Because the server outlives each test, the
 * Fixture constructor first wipes its requests, its faults and the user data of three items, so
 * test-specific setup must come after construction. The show() and episode() helpers return
 * controllers, by default already loaded.
 */
#pragma once

#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/detail/detail_page_services.h"
#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/show_detail_controller.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QTest>

#include <memory>

namespace tavimo::test {

// The detail pages over the demo server (one for the program, no clips), on a manual clock.
inline DemoMediaServer &demo()
{
    static DemoMediaServer server({.makeClips = false});
    return server;
}

inline QCoro::Task<> noWait()
{
    co_return;
}

struct Fixture
{
    // The order matters: the store's path comes from dirs, and the state is built on the store and
    // secrets.
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    QList<PlayNetworkPageArgs> played; // what the stub playback page was opened with
    QList<MediaItem> openedEpisodes;
    DetailPageServices services;

    explicit Fixture(bool connected = true)
    {
        demo().clearRequests();
        demo().clearFaults();
        for (const QString &id : {u"101"_qs, u"201-1-1"_qs, u"201-1-2"_qs})
            demo().library().setUserData(id, {});
        await(state.loadFromStorage());
        // With connected false no active server is set, which is how a test gets a failing load.
        if (connected)
            state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                       demo().baseUrl().toString(), demo().issueToken(),
                                                       demo().userId()});
        services.clock = &clock;
        // These callbacks capture this, so the Fixture must outlive pages and controllers using
        // them.
        services.playNetwork = [this](PlayNetworkPageArgs args) {
            played.append(args);
            return noWait();
        };
        services.openEpisode = [this](MediaItem episode) {
            openedEpisodes.append(episode);
            return noWait();
        };
    }

    std::unique_ptr<ShowDetailController> show(const QString &id)
    {
        auto c = std::make_unique<ShowDetailController>(ShowDetailArgs{id, u"T"_qs, std::nullopt, false}, state, services);
        c->start();
        // QTRY macros may expand to a bare return, which this function's return type forbids; the
        // lambda absorbs it. After a timeout the controller is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c->state().loading, 20000); }();
        return c;
    }

    std::unique_ptr<EpisodeDetailController> episode(const QString &id, bool start = true)
    {
        MediaItem e;
        e.id = id;
        auto c = std::make_unique<EpisodeDetailController>(EpisodeDetailArgs{e, std::nullopt, false}, state, services);
        if (start) {
            c->start();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!c->state().loading && !c->state().loadingSeriesEpisodes, 20000); }();
        }
        return c;
    }

    // Counts from the last clearRequests(), which the constructor also calls.
    int detailFetches(const QString &id) const { return int(demo().requestsTo(u"/Users/*/Items/" + id).size()); }
};

} // namespace tavimo::test

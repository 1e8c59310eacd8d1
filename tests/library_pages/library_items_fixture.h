#pragma once

// The library items page's tests: the demo server with one more library of 1,234 movies, shared
// by a whole run, and a state active on it.

#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/library/library_items_page.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QTest>

#include <memory>

namespace tavimo::test {

inline const QString big = QStringLiteral("lib-big");
inline constexpr int bigCount = 1234;
inline const QString itemsPath = QStringLiteral("/Users/*/Items");

inline DemoItem bigMovie(int i)
{
    DemoItem m;
    m.id = u"big-" + QString::number(i);
    m.name = u"Movie " + QString::number(i);
    m.type = u"Movie"_qs;
    m.libraryId = big;
    m.parentId = big;
    m.productionYear = 1900 + i % 120;
    m.communityRating = 1 + i % 9;
    m.genres = {u"G" + QString::number(i % 25)};
    m.addedOrder = 10000 + i;
    return m;
}

// The demo server with one more library of 1,234 movies, shared by the whole run.
inline DemoMediaServer &demo()
{
    static DemoMediaServer *server = [] {
        DemoMediaServerOptions options;
        options.makeClips = false;
        auto *s = new DemoMediaServer(options);
        s->library().addMoviesLibrary(big, u"Big"_qs, bigCount, bigMovie);
        return s;
    }();
    return *server;
}

inline QList<DemoMediaServer::Request> itemRequests(const QString &limit = {})
{
    QList<DemoMediaServer::Request> out;
    for (const DemoMediaServer::Request &r : demo().requestsTo(itemsPath))
        if (r.queryValue(u"ParentId"_qs) == big && (limit.isEmpty() || r.queryValue(u"Limit"_qs) == limit))
            out.append(r);
    return out;
}

inline QStringList column(const QList<DemoMediaServer::Request> &requests, const QString &name)
{
    QStringList out;
    for (const DemoMediaServer::Request &r : requests)
        out.append(r.queryValue(name));
    return out;
}

struct LibraryItemsFixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;

    LibraryItemsFixture()
    {
        demo().clearRequests();
        demo().clearFaults();
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
    }

    QString prefsKey() const { return u"libraryItemsPrefs_v1:" + demo().serverId() + u":" + big; }
    QString cacheKey(const QString &types = u"Series,Movie"_qs) const
    {
        return u"libraryGenresCache_v1:" + demo().serverId() + u":" + big + u":" + types;
    }

    std::unique_ptr<LibraryItemsPage> page(LibraryItemsController::Options options = {})
    {
        options.clock = &clock;
        auto p = std::make_unique<LibraryItemsPage>(state, big, u"Big"_qs, std::move(options));
        p->resize(900, 700);
        return p;
    }

    // The page on screen at a size with its first load done. Covers fail: the demo server draws
    // every cover it serves, which would take most of a scrolling test's time.
    std::unique_ptr<LibraryItemsPage> shownPage(QSize size)
    {
        demo().setFault(u"/Items/*/Images/*"_qs, {.status = 404});
        auto p = page();
        p->resize(size);
        p->show();
        if (!QTest::qWaitForWindowExposed(p.get()))
            qFatal("the library page never reached the screen");
        settle(p->controller());
        return p;
    }

    // Starts the page and waits for its first load and background checks.
    void settle(LibraryItemsController &c)
    {
        const auto idle = [&] {
            const LibraryFilterLists &lists = c.filterLists();
            return !c.loading() && !lists.genresLoading() && !lists.yearsScanning() && !lists.libraryCheckRunning();
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        QTest::qWait(20);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    }
};

} // namespace tavimo::test

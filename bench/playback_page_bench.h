#pragma once

// What the benchmarks that push the network playback page share: the demo media server in a
// child process, the application's state signed in to it, and a shown navigator that tells
// its pages when they are covered, as the app's own does.
#include "await.h"
#include "demo_media_server.h"
#include "demo_server_child.h"

#include "app/services/app_route_observer.h"
#include "core/allocator_pools.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "player/mpv_player.h"
#include "state/app_state.h"
#include "ui/kit_style.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

// A whole number from the environment; fallback when it is unset, not a number or under least.
inline int envInt(const char *name, int fallback, int least = 0)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= least ? value : fallback;
}

// Runs the event loop for ms, sleeping pollMs between turns.
inline void spin(int ms, int pollMs = 1)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(pollMs);
    }
}

// A serving child's first step: it ends with its parent, also when that one is killed and cannot
// stop it. False when the parent is gone already.
inline bool endWithParent()
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return false;
#endif
    return true;
}

// The child's part, run with "--serve": the demo server with its clips; prints how to reach it.
inline int serveDemoMediaServer(int argc, char **argv)
{
    if (!endWithParent())
        return 1;
    QGuiApplication app(argc, argv);
    tavimo::test::DemoMediaServer server;
    std::printf("%s %s %s %s\n", qPrintable(server.baseUrl().toString()), qPrintable(server.issueToken()),
                qPrintable(server.userId()), qPrintable(server.serverId()));
    std::fflush(stdout);
    return app.exec();
}

// As the application starts, before its application object: the allocator's pools capped, and
// the configuration, cache and data folders in dirs.
inline void prepareAppProcess(const QTemporaryDir &dirs)
{
    tavimo::AllocatorPools::limitForProcess();
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, dirs.path().toUtf8());
}

// Whether this process was started as its parent's demo server child ("--serve").
inline bool isDemoServerChild(int argc, char **argv)
{
    return argc > 1 && qstrcmp(argv[1], "--serve") == 0;
}

// The application's process as a benchmark of it runs: its folders in a temporary directory,
// then its application object.
struct AppBenchProcess
{
    QTemporaryDir dirs;
    bool prepared = (prepareAppProcess(dirs), true);
    QApplication app;

    AppBenchProcess(int &argc, char **argv) : app(argc, argv) {}
};

struct PlaybackPageBench
{
    QProcess server;
    std::unique_ptr<tavimo::SettingsStore> store;
    tavimo::InMemorySecretStore secrets;
    std::unique_ptr<tavimo::AppState> state;
    // Owns its home page.
    tavimo::Navigator navigator{new QWidget};

    ~PlaybackPageBench()
    {
        server.kill();
        server.waitForFinished();
    }

    // Starts the server (the first start makes the clips with ffmpeg) and loads the state with
    // its settings file in folder; how to reach the server (address, token, user, server id),
    // or none, said on stderr, when it did not start.
    std::optional<QStringList> startServerAndState(const QString &folder)
    {
        using namespace tavimo;
        KitStyle::install();
        MpvPlayer::ensureInitialized();
        std::optional<QStringList> reach = startDemoServerChild(server, 600000);
        if (!reach)
            return std::nullopt;
        store = std::make_unique<SettingsStore>(folder + u"/settings.json");
        state = std::make_unique<AppState>(*store, secrets);
        test::await(state->loadFromStorage());
        // Danmaku would load from the public API by default; the benchmark stays on loopback.
        test::await(state->danmakuSettings().setDanmakuApiUrls({}));
        return reach;
    }

    // As startServerAndState, then the state signed in to the server and the navigator shown at
    // 1280x720; false, said on stderr, when a step failed.
    bool start(const QString &folder)
    {
        using namespace tavimo;
        const std::optional<QStringList> reach = startServerAndState(folder);
        if (!reach)
            return false;
        state->setActiveServerInfo(
            ActiveServerInfo{reach->at(3), MediaServerType::Emby, u"Demo"_qs, reach->at(0), reach->at(1), reach->at(2)});
        QObject::connect(&navigator, &Navigator::routePushed, [](QWidget *route, QWidget *previous) {
            AppRouteObserver::instance().didPush(route, previous);
        });
        QObject::connect(&navigator, &Navigator::routePopped, [](QWidget *route, QWidget *current) {
            AppRouteObserver::instance().didPop(route, current);
        });
        navigator.resize(1280, 720);
        navigator.show();
        if (!QTest::qWaitForWindowExposed(&navigator)) {
            std::fprintf(stderr, "the window was not shown\n");
            return false;
        }
        return true;
    }
};

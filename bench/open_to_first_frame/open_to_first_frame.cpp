// From the play action to the first decoded frame through the whole network playback page path
// (playback information from a loopback Emby server, stream URL, redirect check, proxy choice,
// player), against a bare libmpv client in the same process opening the final stream URL
// directly. Both are warmed up once and run alternately. Last line: "ratio: X" (target <= 1.3).
#include "../bare_mpv_open.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "network_playback/fake_emby_server.h"
#include "player/media_route.h"
#include "player/mpv_player.h"
#include "player/signal_wait.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tavimo;
using namespace std::chrono_literals;

namespace {

constexpr int runs = 7;

QByteArray makeClip(const QString &dir)
{
    const QString path = dir + u"/open_to_first_frame.mkv";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"testsrc2=size=1280x720:rate=30:duration=20"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"sine=frequency=440:sample_rate=48000:duration=20"_qs, u"-c:v"_qs, u"libx264"_qs,
                                u"-preset"_qs, u"veryfast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, u"-g"_qs, u"60"_qs,
                                u"-c:a"_qs, u"aac"_qs, u"-shortest"_qs, path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read the clip");
    return f.readAll();
}

struct PageRun
{
    double ms = 0;
    QString url;
    PlayerHeaders headers;
};

// The play action: a new page controller opens the item; the clock stops at its first frame.
QCoro::Task<PageRun> pageRun(AppState &state)
{
    // Every open asks the server afresh, as a new play session would.
    StreamRedirectResolver::clearCache();
    QElapsedTimer timer;
    timer.start();
    PlayNetworkPageArgs args;
    args.title = u"Clip"_qs;
    args.itemId = test::FakeEmbyServer::itemId.toString();
    PlayNetworkController::Options options;
    options.outputs = PlayerOutputs{.renderVideo = false, .audio = false};
    PlayNetworkController page(args, state, options);
    page.start();
    while (!page.playerReady()) {
        QCoro::Task<bool> waiting = waitForSignal(&page, &PlayNetworkController::changed, std::chrono::milliseconds(20000));
        if (!co_await std::move(waiting) || page.error())
            qFatal("the page did not open: %s", qPrintable(page.error().value_or(QString())));
    }
    MpvPlayer *player = page.playerService().player();
    while (player && player->position() <= 0.0) {
        QCoro::Task<bool> waiting = waitForSignal(player, &MpvPlayer::positionChanged, std::chrono::milliseconds(20000));
        if (!co_await std::move(waiting))
            qFatal("no frame within 20 s");
    }
    PageRun run{timer.nsecsElapsed() / 1e6, page.streamUrl(), page.streamHeaders()};
    page.dispose();
    co_return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    test::FakeEmbyServer server(makeClip(dir.path()));
    SettingsStore store(dir.path() + u"/settings.json");
    InMemorySecretStore secrets;
    AppState state(store, secrets);

    QList<double> page;
    QList<double> bare;
    auto bench = [&]() -> QCoro::Task<> {
        co_await state.loadFromStorage();
        state.setActiveServerInfo(ActiveServerInfo{u"bench"_qs, MediaServerType::Emby, u"Bench"_qs, server.baseUrl(),
                                                   test::FakeEmbyServer::token.toString(),
                                                   test::FakeEmbyServer::userId.toString()});
        // Warm-up: libmpv, the codec tables, the loopback connection paths.
        QCoro::Task<PageRun> warming = pageRun(state);
        const PageRun first = co_await std::move(warming);
        bareMpvFirstFrameMs(first.url, first.headers);
        for (int i = 0; i < runs; ++i) {
            QCoro::Task<PageRun> running = pageRun(state);
            const PageRun run = co_await std::move(running);
            page << run.ms;
            bare << bareMpvFirstFrameMs(run.url, run.headers);
            // The page's player is torn down off the UI thread; let it go before the next run.
            co_await QCoro::sleepFor(200ms);
        }
        app.quit();
    };
    QTimer::singleShot(0, &app, [&] { startGuarded(bench()); });
    app.exec();

    const double a = median(page);
    const double b = median(bare);
    std::printf("play action to first frame through the page, median of %d: %.1f ms\n", runs, a);
    std::printf("bare libmpv client to first frame, median of %d: %.1f ms\n", runs, b);
    std::printf("ratio: %.3f\n", a / b);
    return 0;
}

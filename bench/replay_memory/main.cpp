// One episode after another: the network playback page pushed on a navigator in a shown window,
// as the play action does, on a stream of the demo media server, played until its first frame
// is on screen plus one second, and left with a system back; 50 times. After each play, once the
// page's players are destroyed, it prints the resident memory and what the C library's allocator
// holds. The demo server runs in a child process, as a real server runs outside the app, so its
// memory is not counted. Last line: the resident memory after the first play and the growth per
// play over plays 5 to 50 (least squares). Run it under Xvfb.
#include "await.h"
#include "demo_media_server.h"
#include "demo_server_child.h"

#include "app/pages/network_playback/play_network_page.h"
#include "app/services/app_route_observer.h"
#include "core/allocator_pools.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/kit_style.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <malloc.h>

using namespace tavimo;
using namespace std::chrono_literals;

namespace {

constexpr int plays = 50;
constexpr int firstFittedPlay = 5;
constexpr int afterFirstFrameMs = 1000;
constexpr int frameLimitMs = 60000;
// Lets the popped page's deferred deletions and the last player events run.
constexpr int settleMs = 300;
const QString movie = QStringLiteral("101");

double statusMb(const char *field)
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() / 1024.0;
    return 0;
}

// The allocator's pools: how many, and the bytes they hold in use and free.
struct Pools
{
    int count = 0;
    double inUseMb = 0;
    double freeMb = 0;
};

Pools pools()
{
    Pools p;
    const struct mallinfo2 info = mallinfo2();
    p.inUseMb = double(info.uordblks + info.hblkhd) / 1048576.0;
    p.freeMb = double(info.fordblks) / 1048576.0;
    char *text = nullptr;
    size_t size = 0;
    if (FILE *out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        p.count = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
        std::free(text);
    }
    return p;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Least-squares slope of y over x.
double slope(const QList<double> &x, const QList<double> &y)
{
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The child: the demo server with its clips; prints how to reach it.
int serve(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    test::DemoMediaServer server;
    std::printf("%s %s %s %s\n", qPrintable(server.baseUrl().toString()), qPrintable(server.issueToken()),
                qPrintable(server.userId()), qPrintable(server.serverId()));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);

    // As the application starts.
    AllocatorPools::limitForProcess();
    QTemporaryDir dirs;
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, dirs.path().toUtf8());
    QApplication app(argc, argv);
    KitStyle::install();
    MpvPlayer::ensureInitialized();

    QProcess server;
    // The first start makes the clips with ffmpeg.
    const std::optional<QStringList> started = startDemoServerChild(server, 600000);
    if (!started)
        return 1;
    const QStringList &reach = *started;

    SettingsStore store(dirs.path() + u"/settings.json");
    InMemorySecretStore secrets;
    AppState state(store, secrets);
    test::await(state.loadFromStorage());
    // Danmaku would load from the public API by default; the benchmark stays on loopback.
    test::await(state.danmakuSettings().setDanmakuApiUrls({}));
    state.setActiveServerInfo(ActiveServerInfo{reach[3], MediaServerType::Emby, u"Demo"_qs, reach[0], reach[1], reach[2]});

    // The navigator owns its home page; it tells subscribed pages when they are covered.
    Navigator navigator{new QWidget};
    QObject::connect(&navigator, &Navigator::routePushed,
                     [](QWidget *route, QWidget *previous) { AppRouteObserver::instance().didPush(route, previous); });
    QObject::connect(&navigator, &Navigator::routePopped,
                     [](QWidget *route, QWidget *current) { AppRouteObserver::instance().didPop(route, current); });
    navigator.resize(1280, 720);
    navigator.show();
    if (!QTest::qWaitForWindowExposed(&navigator)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    spin(settleMs);
    const double before = statusMb("VmRSS:");
    std::printf("resident before the first play: %.1f MB\n", before);

    QList<double> cycles, resident;
    double firstMb = 0;
    for (int play = 1; play <= plays; ++play) {
        PlayNetworkPageArgs args;
        args.title = u"Demo"_qs;
        args.itemId = movie;
        QCoro::Task<QVariant> playing = PlayNetworkPage::open(navigator, state, args);
        auto *page = qobject_cast<PlayNetworkPage *>(navigator.top());
        if (!page) {
            std::fprintf(stderr, "the page was not pushed\n");
            return 1;
        }
        QElapsedTimer waited;
        waited.start();
        auto shown = [&] {
            const MpvVideoController *video = page->videoWidget() ? page->videoWidget()->controller() : nullptr;
            return page->controller().playerReady() && video && video->renderedFrames() > 0;
        };
        while (!shown()) {
            if (page->controller().error() || waited.elapsed() > frameLimitMs) {
                std::fprintf(stderr, "play %d showed no frame: %s\n", play,
                             qPrintable(page->controller().error().value_or(u"time-out"_qs)));
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        const qint64 firstFrameMs = waited.elapsed();
        spin(afterFirstFrameMs);
        if (!navigator.maybePop()) {
            std::fprintf(stderr, "the page refused to leave\n");
            return 1;
        }
        test::await(std::move(playing));
        MpvReaper::waitForAll();
        spin(settleMs);
        const double mb = statusMb("VmRSS:");
        const Pools p = pools();
        std::printf("play %2d: first frame %5lld ms, resident %6.1f MB, allocator: %d pools, %5.1f MB in use, "
                    "%6.1f MB free\n",
                    play, firstFrameMs, mb, p.count, p.inUseMb, p.freeMb);
        std::fflush(stdout);
        if (play == 1)
            firstMb = mb;
        if (play >= firstFittedPlay) {
            cycles << play;
            resident << mb;
        }
    }
    server.kill();
    server.waitForFinished();
    std::printf("resident_after_first_play_mb: %.1f, growth_mb_per_play: %.2f\n", firstMb, slope(cycles, resident));
    return 0;
}

// One episode after another: the network playback page pushed on a navigator in a shown window,
// as the play action does, on a stream of the demo media server, played until its first frame
// is on screen plus one second, and left with a system back; 50 times. Odd plays start right
// after the previous one was left; even plays start once the page's players are destroyed and
// the reaper is done with the freed memory, and at least REPLAY_MEMORY_GAP_MS (default 5000)
// after leaving (REPLAY_MEMORY_PLAYS sets the number of plays). Before each even play it prints
// the resident memory and what the allocator holds. Then the interface: a list in the window
// scrolled by wheel notches, each step painted at once, over the 4 s after leaving a last play
// (REPLAY_MEMORY_KEEP_WARM_MS shortens the time the freed memory is kept warm, and the watch then
// lasts until its return in steps is over), and over 4 s ten seconds after that; the longest step
// of each. The demo server runs in a child process, as a real server runs outside the app, so its
// memory is not counted. Last line: the resident memory after the first play, the growth per
// play over plays 5 to 50 (least squares, settled plays), the median Play-to-first-frame of the
// plays started right after leaving and of those started after the gap, and their ratio, and
// the interface's longest step during the return and 10 s later. Run it under Xvfb.
#include "playback_page_bench.h"

#include "app/pages/network_playback/play_network_page.h"
#include "core/allocator_pools.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>
#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace tavimo;
using namespace std::chrono_literals;

namespace {

const int plays = envInt("REPLAY_MEMORY_PLAYS", 50, 1);
const int gapMs = envInt("REPLAY_MEMORY_GAP_MS", 5000, 1);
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

// The event loop's polling between the measured moments.
constexpr int pollMs = 2;

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Scrolls the list one wheel notch at a time, each step painted at once, every 16 ms for ms;
// returns the longest step.
double longestScrollStep(QListWidget &list, int ms)
{
    QWidget *viewport = list.viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QElapsedTimer run;
    run.start();
    double longest = 0;
    int direction = -1;
    while (run.elapsed() < ms) {
        QScrollBar *bar = list.verticalScrollBar();
        if (bar->value() == bar->maximum())
            direction = 1;
        else if (bar->value() == bar->minimum())
            direction = -1;
        QElapsedTimer step;
        step.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        list.repaint();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(16);
    }
    return longest;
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

} // namespace

int main(int argc, char **argv)
{
    if (isDemoServerChild(argc, argv))
        return serveDemoMediaServer(argc, argv);
    AppBenchProcess process(argc, argv);

    // A shorter warm time puts the return itself into the interface's measured time.
    const int warmMs = envInt("REPLAY_MEMORY_KEEP_WARM_MS", 0, 1);
    if (warmMs > 0)
        MpvReaper::setKeepWarmFor(std::chrono::milliseconds(warmMs));
    PlaybackPageBench bench;
    if (!bench.start(process.dirs.path()))
        return 1;
    Navigator &navigator = bench.navigator;
    AppState &state = *bench.state;
    spin(settleMs, pollMs);
    const double before = statusMb("VmRSS:");
    std::printf("resident before the first play: %.1f MB\n", before);

    QList<double> cycles, resident;
    QList<double> rightAfter, afterGap;
    double firstMb = 0;
    // Plays one round to its first frame plus a second and leaves it; the time to the first frame.
    auto playOnce = [&](int play) -> std::optional<qint64> {
        PlayNetworkPageArgs args;
        args.title = u"Demo"_qs;
        args.itemId = movie;
        QCoro::Task<QVariant> playing = PlayNetworkPage::open(navigator, state, args);
        auto *page = qobject_cast<PlayNetworkPage *>(navigator.top());
        if (!page) {
            std::fprintf(stderr, "the page was not pushed\n");
            return std::nullopt;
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
                return std::nullopt;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        const qint64 firstFrameMs = waited.elapsed();
        spin(afterFirstFrameMs, pollMs);
        if (!navigator.maybePop()) {
            std::fprintf(stderr, "the page refused to leave\n");
            return std::nullopt;
        }
        test::await(std::move(playing));
        return firstFrameMs;
    };
    QElapsedTimer sinceLeft;
    for (int play = 1; play <= plays; ++play) {
        const bool settled = play % 2 == 0;
        if (settled) {
            // After the reaper is done and the gap has passed: the memory is measured here.
            MpvReaper::waitForAll();
            spin(settleMs, pollMs);
            spin(std::max(0, int(gapMs - sinceLeft.elapsed())), pollMs);
            const double mb = statusMb("VmRSS:");
            const AllocatorPools::Usage p = AllocatorPools::usage();
            std::printf("before play %2d, %lld ms after leaving: resident %6.1f MB, allocator: %d pools, %5.1f MB in "
                        "use, %6.1f MB free\n",
                        play, sinceLeft.elapsed(), mb, p.pools, p.inUseBytes / 1048576.0, p.freeBytes / 1048576.0);
            if (play - 1 >= firstFittedPlay) {
                cycles << play - 1;
                resident << mb;
            }
        } else {
            spin(settleMs / 3, pollMs);
        }
        const std::optional<qint64> firstFrameMs = playOnce(play);
        if (!firstFrameMs)
            return 1;
        sinceLeft.start();
        std::printf("play %2d: first frame %5lld ms (%s)\n", play, *firstFrameMs,
                    play == 1 ? "first" : settled ? "after the gap" : "right after leaving");
        std::fflush(stdout);
        if (play == 1) {
            MpvReaper::waitForAll();
            spin(settleMs, pollMs);
            firstMb = statusMb("VmRSS:");
        } else {
            (settled ? afterGap : rightAfter) << double(*firstFrameMs);
        }
    }

    // The interface while the freed memory is dealt with, and ten seconds later.
    QListWidget list;
    for (int i = 0; i < 3000; ++i)
        list.addItem(u"Row %1 of a long list, scrolled while the player's memory goes back"_qs.arg(i));
    list.resize(1280, 720);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list)) {
        std::fprintf(stderr, "the list was not shown\n");
        return 1;
    }
    longestScrollStep(list, 1000);
    list.hide();
    if (!playOnce(plays + 1))
        return 1;
    sinceLeft.start();
    list.show();
    (void)QTest::qWaitForWindowExposed(&list);
    // The first 4 s after leaving; with the warm time shortened, until the return is done.
    const int watchedMs = warmMs > 0 ? std::max(4000, warmMs + AllocatorPools::returnStepsForMs + 3000) : 4000;
    const std::uint64_t returnsBefore = MpvReaper::returnCount();
    const double residentBefore = statusMb("VmRSS:");
    const double duringReturn = longestScrollStep(list, watchedMs - int(sinceLeft.elapsed()));
    const double residentAfter = statusMb("VmRSS:");
    const bool returned = MpvReaper::returnCount() > returnsBefore;
    spin(std::max(0, int(watchedMs + 10000 - sinceLeft.elapsed())), pollMs);
    const double later = longestScrollStep(list, 4000);
    MpvReaper::waitForAll();
    std::printf("interface: longest scroll step %.2f ms in the %.1f s after leaving (%s, resident %.1f to %.1f MB), "
                "%.2f ms ten seconds later\n",
                duringReturn, watchedMs / 1000.0, returned ? "the memory went back" : "no return", residentBefore,
                residentAfter, later);

    const double quick = median(rightAfter);
    const double late = median(afterGap);
    std::printf("resident_after_first_play_mb: %.1f, growth_mb_per_play: %.2f, first_frame_right_after_ms: %.0f, "
                "first_frame_after_return_ms: %.0f, after_return_ratio: %.2f, ui_step_during_return_ms: %.2f, "
                "ui_step_10s_later_ms: %.2f\n",
                firstMb, slope(cycles, resident), quick, late, quick > 0 ? late / quick : 0.0, duringReturn, later);
    return 0;
}

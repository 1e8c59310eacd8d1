// A fast re-open, over and over: the network playback page pushed on a navigator in a shown
// window, as the play action does, on a movie of the demo media server (in a child process),
// left with a system back as soon as its picture moves, and pushed again within 0.13 s (the gap
// drawn each time), the previous player still being destroyed meanwhile. An open whose picture
// has not moved after stallMs is a stall: it is said on stderr with what the page shows, and
// the page is left when its picture moves or after giveUpMs. FAST_REOPEN_OPENS sets the number
// of opens (300); FAST_REOPEN_WATCH_MS the longest time the picture is watched before leaving
// (0, drawn each time). Last line: the stalled opens, and the median and slowest time from the push to
// the moving picture; the exit status is 2 when any open stalled or failed.
#include "playback_page_bench.h"

#include "app/pages/network_playback/play_network_page.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavimo;

namespace {

// A moving picture: two frames rendered.
constexpr quint64 movingFrames = 2;
constexpr qint64 stallMs = 8000;
constexpr qint64 giveUpMs = 45000;
// The gap between leaving and the next push, as a quick second click gives it: 0 to 130 ms,
// drawn anew each time (a fixed seed, so that runs compare).
constexpr int longestGapMs = 130;
const QString movie = QStringLiteral("101");

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serveDemoMediaServer(argc, argv);

    QTemporaryDir dirs;
    prepareAppProcess(dirs);
    QApplication app(argc, argv);

    PlaybackPageBench bench;
    if (!bench.start(dirs.path()))
        return 1;
    Navigator &navigator = bench.navigator;
    AppState &state = *bench.state;
    spin(300);

    const int opens = std::max(1, envInt("FAST_REOPEN_OPENS", 300));
    // Up to this long watched after the picture moves (drawn each time): resumes further on.
    const int longestWatchMs = envInt("FAST_REOPEN_WATCH_MS", 0);
    QRandomGenerator gaps(80);
    std::vector<QCoro::Task<QVariant>> leaving;
    QList<qint64> times;
    int stalls = 0;
    int failures = 0;
    QElapsedTimer total;
    total.start();
    for (int open = 1; open <= opens; ++open) {
        PlayNetworkPageArgs args;
        args.title = u"Demo"_qs;
        args.itemId = movie;
        QCoro::Task<QVariant> playing = PlayNetworkPage::open(navigator, state, args);
        QPointer<PlayNetworkPage> page = qobject_cast<PlayNetworkPage *>(navigator.top());
        if (!page) {
            std::fprintf(stderr, "the page was not pushed\n");
            return 1;
        }
        QElapsedTimer waited;
        waited.start();
        auto frames = [&]() -> quint64 {
            const MpvVideoController *video = page && page->videoWidget() ? page->videoWidget()->controller() : nullptr;
            return video ? video->renderedFrames() : 0;
        };
        bool stalled = false;
        while (page && frames() < movingFrames && !page->controller().error() && waited.elapsed() < giveUpMs) {
            if (!stalled && waited.elapsed() > stallMs) {
                stalled = true;
                std::fprintf(stderr, "open %d: no moving picture after %lld ms (%llu frames, buffering %d)\n", open,
                             waited.elapsed(), frames(), int(page->controller().buffering()));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        const qint64 ms = waited.elapsed();
        if (!page) {
            std::fprintf(stderr, "open %d: the page went away\n", open);
            return 1;
        }
        if (page->controller().error()) {
            ++failures;
            std::fprintf(stderr, "open %d: failed after %lld ms: %s\n", open, ms, qPrintable(*page->controller().error()));
        }
        if (stalled) {
            ++stalls;
            std::fprintf(stderr, "open %d: picture moved after %lld ms\n", open, ms);
        }
        times << ms;
        std::printf("open %3d: moving picture after %5lld ms%s\n", open, ms, stalled ? " (stalled)" : "");
        std::fflush(stdout);
        if (longestWatchMs > 0)
            spin(int(gaps.bounded(longestWatchMs + 1)));
        if (!navigator.maybePop()) {
            std::fprintf(stderr, "the page refused to leave\n");
            return 1;
        }
        // Not waited for: the next push comes within the gap, whatever the page still winds up.
        leaving.push_back(std::move(playing));
        spin(int(gaps.bounded(longestGapMs + 1)));
    }
    for (QCoro::Task<QVariant> &left : leaving)
        test::await(std::move(left));
    MpvReaper::waitForAll();
    std::sort(times.begin(), times.end());
    std::printf("opens: %d in %.1f s, failed: %d\n", opens, total.elapsed() / 1000.0, failures);
    std::printf("stalled_opens: %d, median_open_ms: %lld, slowest_open_ms: %lld\n", stalls, times.at(times.size() / 2),
                times.last());
    return stalls == 0 && failures == 0 ? 0 : 2;
}

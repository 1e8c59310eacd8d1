// A fast re-open, over and over: the network playback page pushed on a navigator in a shown
// window, as the play action does, on a movie of the demo media server (in a child process),
// left with a system back as soon as its picture moves, and pushed again within 0.13 s (the gap
// drawn each time), the previous player still being destroyed meanwhile. An open whose picture
// has not moved after stallMs is a stall: it is said on stderr with what the page shows, and
// the page is left when its picture moves or after giveUpMs. FAST_REOPEN_OPENS sets the number
// of opens (300); FAST_REOPEN_WATCH_MS the longest time the picture is watched before leaving
// (0, drawn each time). Last line: the stalled opens, and the median and slowest time from the push to
// the moving picture; the exit status is 2 when any open stalled or failed.
#include "open_watch.h"
#include "playback_page_bench.h"

#include "app/pages/network_playback/play_network_page.h"
#include "core/app_diagnostics_logger.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavimo;

namespace {

// The gap between leaving and the next push, as a quick second click gives it: 0 to 130 ms,
// drawn anew each time (a fixed seed, so that runs compare).
constexpr int longestGapMs = 130;
const QString movie = QStringLiteral("101");

} // namespace

int main(int argc, char **argv)
{
    if (isDemoServerChild(argc, argv))
        return serveDemoMediaServer(argc, argv);
    AppBenchProcess process(argc, argv);

    PlaybackPageBench bench;
    if (!bench.start(process.dirs.path()))
        return 1;
    Navigator &navigator = bench.navigator;
    AppState &state = *bench.state;
    spin(300);

    const int opens = std::max(1, envInt("FAST_REOPEN_OPENS", 300));
    // Up to this long watched after the picture moves (drawn each time): resumes further on.
    const int longestWatchMs = envInt("FAST_REOPEN_WATCH_MS", 0);
    QRandomGenerator gaps(80);
    std::vector<QCoro::Task<QVariant>> leaving;
    OpenTally tally;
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
        if (!tally.watch(open, page, waited, [] { return AppDiagnosticsLogger::instance().dumpText(40); }))
            return 1;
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
    return tally.report(opens, total.elapsed());
}

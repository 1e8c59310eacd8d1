// The fast re-open as a user does it: the whole app window on the demo media server (in a child
// process), a movie's detail page, its play button clicked with the mouse, Escape pressed at the
// window as soon as the picture moves, and the play button clicked again 0 to 130 ms later (the
// gap drawn each time) or as soon as the detail shows again, the previous page and player still
// winding up and the detail reloading meanwhile. An open whose picture has not moved after stallMs is a stall: it is said on stderr
// with what the page shows and the app's latest diagnostics lines, and the page is left when its
// picture moves or after giveUpMs. FAST_REOPEN_OPENS sets the number of opens (300). Last line:
// the stalled opens, and the median and slowest time from the click to the moving picture; the
// exit status is 2 when any open stalled or failed.
#include "open_watch.h"
#include "playback_page_bench.h"

#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/tavimo_app.h"
#include "core/app_config.h"
#include "core/app_diagnostics_logger.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "state/server_profile.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tavimo;

namespace {

// A page or button that takes longer than this to appear ends the run.
constexpr qint64 uiLimitMs = 30000;
constexpr int longestGapMs = 130;

// Runs the event loop until done() holds or limitMs passed; whether it holds.
bool waitFor(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QPushButton *shownPlayButton(QWidget *root)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(QStringLiteral("detailPlay")))
        if (button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

// The playback page on show; one being left may still exist hidden.
PlayNetworkPage *shownPlaybackPage(QWidget *root)
{
    for (PlayNetworkPage *page : root->findChildren<PlayNetworkPage *>())
        if (page->isVisible())
            return page;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (isDemoServerChild(argc, argv))
        return serveDemoMediaServer(argc, argv);
    AppBenchProcess process(argc, argv);
    PlaybackPageBench bench;
    const std::optional<QStringList> reach = bench.startServerAndState(process.dirs.path());
    if (!reach)
        return 1;
    AppState &state = *bench.state;
    ServerProfile profile;
    profile.id = reach->at(3);
    profile.serverType = MediaServerType::Emby;
    profile.name = u"Demo"_qs;
    profile.baseUrl = reach->at(0);
    profile.token = reach->at(1);
    profile.userId = reach->at(2);
    profile.username = u"demo"_qs;
    test::await(state.replaceServers({profile}, profile.id));

    TavimoApp window(state, AppConfig::fromValues(u"tavimo", u"", u""));
    window.resize(TavimoApp::initialSize);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    const auto workspace = [&]() -> DesktopWorkspace * {
        auto *shell = qobject_cast<DesktopShell *>(window.navigator()->home());
        return shell ? qobject_cast<DesktopWorkspace *>(shell->home()) : nullptr;
    };
    if (!waitFor([&] { return workspace() != nullptr; }, uiLimitMs)) {
        std::fprintf(stderr, "the workspace was not shown\n");
        return 1;
    }
    MediaItem movie;
    movie.id = u"101"_qs;
    movie.type = u"Movie"_qs;
    workspace()->controller()->openDetail(movie);

    const int opens = std::max(1, envInt("FAST_REOPEN_OPENS", 300));
    QRandomGenerator gaps(80);
    OpenTally tally;
    QElapsedTimer total;
    total.start();
    for (int open = 1; open <= opens; ++open) {
        QPushButton *play = nullptr;
        if (!waitFor([&] { return (play = shownPlayButton(workspace())) != nullptr; }, uiLimitMs)) {
            std::fprintf(stderr, "open %d: the detail's play button was not shown\n", open);
            return 1;
        }
        QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
        QElapsedTimer waited;
        waited.start();
        QPointer<PlayNetworkPage> page;
        if (!waitFor([&] { return (page = shownPlaybackPage(&window)) != nullptr; }, uiLimitMs)) {
            std::fprintf(stderr, "open %d: the click opened no playback page\n", open);
            return 1;
        }
        if (!tally.watch(open, page, waited, [] { return AppDiagnosticsLogger::instance().dumpText(40); }))
            return 1;
        // The next click comes as soon as the detail shows again after the gap, the page left
        // perhaps still winding up.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        spin(int(gaps.bounded(longestGapMs + 1)));
        if (!waitFor([&] { return shownPlaybackPage(&window) == nullptr; }, uiLimitMs)) {
            std::fprintf(stderr, "open %d: Escape did not leave the playback page\n", open);
            return 1;
        }
    }
    MpvReaper::waitForAll();
    const int status = tally.report(opens, total.elapsed());
    return status;
}

/*
 * Plays one demo episode and checks that its comments move over the picture while the danmaku
 * panel is open. The action starts the page without awaiting its result, polls until the player is
 * ready, then brings up the controls and clicks the panel's chip. The check goes from the page to
 * playback errors, loaded sources, the stage and finally the panel, so its message names the
 * earliest stage that is not there.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_danmaku_panel.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_danmaku_stage_view.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"

#include <QAbstractButton>
#include <QCoroTimer>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

constexpr QStringView episodeTitle = u"Harbor Detectives";

// Discards the page's QVariant result to give startGuarded a plain Task<>.
QCoro::Task<> playForget(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

// Matches on the item id as well as the type, because a playback page showing some other item
// would otherwise be taken for this episode's.
PlayNetworkPage *episodePage(TourContext &ctx)
{
    auto *page = ctx.visible<PlayNetworkPage>();
    return page && page->controller().args().itemId == u"201-1-2" ? page : nullptr;
}

} // namespace

QList<TourStep> networkDanmakuTourSteps()
{
    QList<TourStep> steps;
    // A demo episode playing with its comments flying over the picture and the danmaku panel open.
    steps.append({u"network-playback-danmaku"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      PlayNetworkPageArgs args;
                      args.title = episodeTitle.toString();
                      args.itemId = u"201-1-2"_qs;
                      startGuarded(playForget(PlayNetworkPage::open(*ctx.window().navigator(), ctx.state(), args)));
                      // Sleeps at most 300 times 100 ms, about 30 seconds, and leaves the loop as
                      // soon as the player is ready and loading is over. Running out of turns is
                      // no failure here; the check reports what is missing.
                      for (int i = 0; i < 300; ++i) {
                          // Looked up again on each turn, since the page may appear or go away
                          // while the coroutine is suspended.
                          PlayNetworkPage *page = episodePage(ctx);
                          if (page && page->controller().playerReady() && !page->controller().loading())
                              break;
                          co_await QCoro::sleepFor(100ms);
                      }
                      // Fetched once more because the pointer in the loop is out of scope, and the
                      // wait may have ended without a page.
                      if (PlayNetworkPage *page = episodePage(ctx)) {
                          // Shows the control bar before the chip on it is clicked.
                          page->chrome().setBarHover(true, false);
                          if (auto *chip = page->chromeView()->findChild<QAbstractButton *>(u"danmakuChip"_qs))
                              chip->click();
                      }
                  },
                  [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = episodePage(ctx);
                      if (!page)
                          return u"the episode's playback page is not shown"_qs;
                      if (page->controller().error())
                          return u"playback failed: "_qs + *page->controller().error();
                      const NetworkDanmakuController &danmaku = page->controller().danmaku();
                      if (danmaku.sources().isEmpty())
                          return u"no danmaku were loaded for the episode"_qs;
                      auto *stage = page->findChild<NetworkDanmakuStageView *>();
                      if (!stage || !stage->isVisible())
                          return u"the danmaku stage is not over the video"_qs;
                      // Counts only the scrolling comments active at this moment, so sources that
                      // are loaded but have fewer than three comments under way do not pass yet.
                      if (stage->state().activeScrolling().size() < 3)
                          return u"fewer than three comments fly over the picture"_qs;
                      auto *panel = page->findChild<DesktopDanmakuPanel *>();
                      // Both the side panel and the danmaku panel must be visible, so a side panel
                      // open with other content does not count.
                      if (!page->chromeView()->sidePanel()->isVisible() || !panel || !panel->isVisible())
                          return u"the danmaku panel is not open"_qs;
                      if (!ctx.showsText(u"加载在线弹幕"_qs) || !ctx.showsText(u"弹幕同步"_qs))
                          return u"the panel's controls are not shown"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

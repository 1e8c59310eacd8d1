/*
 * Builds four tour steps that bring up the TV playback bars and read them back. Each step pairs an
 * action with a check, and a check answers with an empty string when nothing is missing or with a
 * sentence naming the first thing that is. The first step opens the playback page; the other three
 * only switch panels on that page, so they need it to have run. Page pointers are not kept between
 * calls: actions and checks look the page up again through tvPage.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "app/pages/network_playback/tv_chip.h"
#include "app/pages/network_playback/tv_playback_bars.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"

#include <QDialog>

namespace tavimo::tour {

namespace {

// Awaits the page's QVariant result and drops it, which gives startGuarded a task without a value.
// The task is taken by value so that the coroutine frame owns it while it is suspended.
QCoro::Task<> playEpisode(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

PlayNetworkPage *tvPage(TourContext &ctx)
{
    // The TV page's picture covers all of it, so it is found among the shown pages by its flag.
    for (PlayNetworkPage *page : ctx.window().findChildren<PlayNetworkPage *>())
        if (page->isVisible() && page->tvBars())
            return page;
    return nullptr;
}

// Conditions go from the page itself to details of its bars, and the first unmet one is returned.
// An empty answer therefore also tells the caller that tvPage is not null.
QString barsMissing(TourContext &ctx)
{
    PlayNetworkPage *page = tvPage(ctx);
    if (!page)
        return u"the TV playback page is not shown"_qs;
    PlayNetworkController &c = page->controller();
    if (c.error())
        return u"playback failed: "_qs + *c.error();
    if (!c.playerReady() || c.loading())
        return u"the player is not ready"_qs;
    // Searched from the window, so a snack bar parented outside the page is found too.
    for (QWidget *snack : page->window()->findChildren<QWidget *>(QString::fromLatin1(SnackBar::objectName)))
        if (snack->isVisible())
            return u"a snack bar still covers the bars"_qs;
    if (!page->tvBars()->isVisible() || !page->tvBars()->bottomBar()->isVisible())
        return u"the TV bars are hidden"_qs;
    if (!ctx.showsText(page->tvBars()->titleText()))
        return u"the top bar does not show the title"_qs;
    return {};
}

// Opens a panel of the bottom bar with the controls held on screen.
std::function<QCoro::Task<>(TourContext &)> openPanel(int panel)
{
    // The panel number lives in the closure, not in the coroutine frame. Nothing suspends before
    // it is read; a co_await added above that would require the closure to outlive the call.
    return [panel](TourContext &ctx) -> QCoro::Task<> {
        if (PlayNetworkPage *page = tvPage(ctx)) {
            page->chrome().setBarHover(true, false);
            page->chrome().showControls(false);
            page->tvBars()->controller().setPanel(panel);
        }
        co_return;
    };
}

std::function<QString(TourContext &)> panelShows(QStringList labels)
{
    // Looks only for absent labels: extra chips and a different order both pass.
    return [labels](TourContext &ctx) -> QString {
        if (const QString missing = barsMissing(ctx); !missing.isEmpty())
            return missing;
        QStringList shown;
        for (TvChip *chip : tvPage(ctx)->tvBars()->chips())
            shown << chip->label();
        for (const QString &label : labels)
            if (!shown.contains(label))
                return u"the panel has no chip %1"_qs.arg(label);
        return {};
    };
}

} // namespace

QList<TourStep> tvBarsTourSteps()
{
    QList<TourStep> steps;
    // The TV layout is never opened in this build; the tour forces its flag to show the bars.
    steps.append({u"tv-bars-playback-row"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Sheets left open by earlier steps would cover the bars.
                      for (QDialog *dialog : ctx.window().window()->findChildren<QDialog *>())
                          if (dialog->isVisible())
                              dialog->reject();
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      PlayNetworkPageArgs args;
                      args.title = u"Fog Signals"_qs;
                      args.itemId = u"201-1-2"_qs;
                      args.seriesId = u"201"_qs;
                      args.isTv = true;
                      // Not awaited, so the action ends without waiting for playback; readiness is
                      // left to the check.
                      startGuarded(playEpisode(PlayNetworkPage::open(*navigator, ctx.state(), args)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // The page may come up after the action has ended, so the check itself asks
                      // for the controls, each time it runs, before it looks for the bars.
                      if (PlayNetworkPage *page = tvPage(ctx)) {
                          page->chrome().setBarHover(true, false);
                          page->chrome().showControls(false);
                      }
                      if (const QString missing = barsMissing(ctx); !missing.isEmpty())
                          return missing;
                      // Only the prefix is compared, since the time after it moves with playback.
                      if (!tvPage(ctx)->tvBars()->timeText().startsWith(u"当前观看时长（"_qs))
                          return u"the playback row shows no time"_qs;
                      return {};
                  }});
    steps.append({u"tv-bars-audio-panel"_qs, openPanel(TvBarsController::Audio), panelShows({u"国语"_qs, u"English"_qs})});
    steps.append({u"tv-bars-episodes-panel"_qs, openPanel(TvBarsController::Episodes),
                  panelShows({u"1"_qs, u"2"_qs, u"3"_qs})});
    steps.append({u"tv-bars-core-panel"_qs, openPanel(TvBarsController::Core),
                  panelShows({u"mpv"_qs, u"Exo（仅 Android）"_qs})});
    return steps;
}

} // namespace tavimo::tour

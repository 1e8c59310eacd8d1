/*
 * Checks the desktop playback controls in two steps: first both bars with the speed chooser, then
 * the side panel with the Anime4K presets. Neither step opens a page, so a playback page with the
 * demo movie must already be visible. The second step builds on the first, which holds the bars
 * and leaves the speed chooser open for the panel to replace. Both checks begin with the same test
 * of the bars, title, network speed and seek bar.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/play_network_page.h"
#include "ui/components/app_slider.h"
#include "ui/components/snack_bar.h"

#include <QAbstractButton>

namespace tavimo::tour {

namespace {

// The chrome as a user sees it after moving the mouse onto the control bar and pressing the
// speed chip: both bars and the speed chooser shown and held.
QCoro::Task<> holdControls(TourContext &ctx)
{
    // With no playback page the action does nothing, and the check then reports the page as not
    // shown.
    if (auto *page = ctx.visible<PlayNetworkPage>()) {
        // The hover comes first so that the bars are held by the time the chip is clicked.
        page->chrome().setBarHover(true, false);
        if (auto *chip = page->chromeView()->findChild<QAbstractButton *>(u"speedChip"_qs))
            chip->click();
    }
    co_return;
}

// Returns the first thing missing from the bars, or an empty string. An empty result also
// guarantees a visible playback page, which lets both checks use ctx.visible without testing it
// again.
QString chromeMissing(TourContext &ctx)
{
    auto *page = ctx.visible<PlayNetworkPage>();
    if (!page)
        return u"the playback page is not shown"_qs;
    if (!page->controller().playerReady())
        return u"the player is not ready"_qs;
    DesktopPlaybackChrome *view = page->chromeView();
    if (!view->topBar()->isVisible())
        return u"the top status bar is hidden"_qs;
    if (!view->controlBar()->isVisible())
        return u"the control bar is hidden"_qs;
    if (!ctx.showsText(u"Northern Lights"_qs))
        return u"the title of the demo movie is not shown"_qs;
    // Only the label and its trailing space are compared, so the figure after them may be
    // anything.
    if (!view->netSpeedText().startsWith(u"缓冲网速 "))
        return u"no network speed in the top bar"_qs;
    // A ready player is not enough: the length must be above zero and the slider enabled as well.
    if (page->controller().playerService().duration().count() <= 0 || !view->seekSlider()->isEnabled())
        return u"the seek bar has no duration"_qs;
    // A notice (no sound device on the tour's machine) covers the transport buttons until it goes.
    for (QWidget *snack : page->window()->findChildren<QWidget *>(QString::fromLatin1(SnackBar::objectName)))
        if (snack->isVisible())
            return u"a snack bar still covers the controls"_qs;
    return {};
}

} // namespace

QList<TourStep> networkPlaybackChromeTourSteps()
{
    QList<TourStep> steps;
    // The playback page with its controls shown over the demo movie.
    steps.append({u"network-playback-controls"_qs, holdControls, [](TourContext &ctx) -> QString {
                      if (const QString missing = chromeMissing(ctx); !missing.isEmpty())
                          return missing;
                      if (!ctx.visible<PlayNetworkPage>()->chromeView()->speedChooser()->isVisible())
                          return u"the speed chooser is not open"_qs;
                      if (!ctx.showsText(u"倍速"_qs))
                          return u"the speed chooser has no header"_qs;
                      return {};
                  }});
    // The Anime4K chip pressed: the side panel with the seven presets.
    steps.append({u"network-playback-side-panel"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (auto *page = ctx.visible<PlayNetworkPage>()) {
                          // No hover is set here; the bars are still held from the step before,
                          // and chromeMissing fails if they are not.
                          if (auto *chip = page->chromeView()->findChild<QAbstractButton *>(u"anime4kChip"_qs))
                              chip->click();
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      if (const QString missing = chromeMissing(ctx); !missing.isEmpty())
                          return missing;
                      auto *page = ctx.visible<PlayNetworkPage>();
                      if (!page->chromeView()->sidePanel()->isVisible())
                          return u"the side panel is not open"_qs;
                      // Guards the switch from chooser to panel: the chooser opened by the step
                      // before has to be gone.
                      if (page->chromeView()->speedChooser()->isVisible())
                          return u"the speed chooser stayed open beside the panel"_qs;
                      // Each id completes a row's object name, so "off" looks for anime4kRow_off
                      // and "ca" for anime4kRow_ca. Renaming a row breaks this lookup.
                      for (const QString &id : {u"off"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"aa"_qs, u"bb"_qs, u"ca"_qs}) {
                          auto *row = page->chromeView()->findChild<QWidget *>(u"anime4kRow_"_qs + id);
                          if (!row || !row->isVisible())
                              return u"the Anime4K preset %1 is not listed"_qs.arg(id);
                      }
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

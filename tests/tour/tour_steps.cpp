/*
 * Builds the tour's ordered list of steps, each pairing a coroutine that drives the real window to
 * a page with a check that names what is still absent. The runner repeats the check until its text
 * is empty, so a check reports a half-finished state as text instead of waiting for it. Steps
 * share one window and one app state and leave both as they end, so the order counts: the
 * empty-server look comes before the demo server is added, and the rate list needs the local
 * screen left on top by the steps before it.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_screen_chrome.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/local_playback/player_screen_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/playback_chrome/rate_list.h"
#include "app/pages/server/server_page.h"
#include "core/guarded_task.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "state/app_state.h"
#include "app/tavimo_app.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTest>
#include <QToolButton>

namespace tavimo::tour {

namespace {

// For a page that is already on screen when its step begins. The co_return makes this a coroutine,
// so it can stand where a step's enter is expected.
QCoro::Task<> stay(TourContext &)
{
    co_return;
}

// A tab of the server page, chosen by clicking it as a user would.
TourStep serverPageTab(const QString &name, int index)
{
    // Both lambdas hold the index by value because the step outlives this call.
    return {name,
            [index](TourContext &ctx) -> QCoro::Task<> {
                // Without the page there is nothing to click; the step's check then reports it.
                if (auto *page = ctx.visible<DesktopServerPage>())
                    page->shell()->tabButton(index)->click();
                co_return;
            },
            [index](TourContext &ctx) -> QString {
                auto *page = ctx.visible<DesktopServerPage>();
                if (!page)
                    return u"the server page is not shown"_qs;
                if (page->selectedTab() != index)
                    return u"tab %1 is not selected"_qs.arg(index);
                // The exact comparison holds only once the tabs' change of look has ended. For
                // index 1 the amounts must read 0, 1 and then 0 for each later tab; a value such
                // as 0.7 keeps the runner polling.
                for (int i = 0; i < int(desktopServerPageTabs().size()); ++i)
                    if (page->shell()->tabSelectionAmount(i) != (i == index ? 1.0 : 0.0))
                        return u"the tabs still change their look"_qs;
                const QString label = desktopServerPageTabs().at(index).label;
                QWidget *view = page->tabView(index);
                auto *placeholder = qobject_cast<DesktopTabPlaceholder *>(view);
                // A real view only has to be visible, while a placeholder must also carry this
                // tab's label as its object name, or another tab's placeholder would pass. The
                // cast of a null view gives null, so the first test covers that case.
                if (!view || !view->isVisible() || (placeholder && placeholder->objectName() != label))
                    return u"the %1 tab's view is not shown"_qs.arg(label);
                return {};
            }};
}

// Share of pixels that are clearly not black.
double litShare(const QImage &image)
{
    // An empty image counts as black; without this the division below would be 0 by 0.
    if (image.isNull())
        return 0;
    qsizetype lit = 0;
    // Every second pixel of every second row is read, about a quarter of the image. Gray runs from
    // 0 to 255, and only values above 24 count as lit.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) > 24)
                ++lit;
    // The sides are halved rounding up to match the loops: a width of 5 reads x = 0, 2 and 4, and
    // (5 + 1) / 2 is 3.
    return double(lit) / double(((image.width() + 1) / 2) * ((image.height() + 1) / 2));
}

// Takes the task by value so that this coroutine's frame owns it across the wait, and drops the
// page's result.
QCoro::Task<> playAndForget(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

} // namespace

QList<TourStep> tourSteps()
{
    QList<TourStep> steps;
    // Before any server: the server page in its frame, with no active server in the chip.
    steps.append({u"server-page"_qs, stay, [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<DesktopServerPage>();
                      if (!page)
                          return u"the server page is not shown"_qs;
                      // True only while no server is active, so this step has to stay ahead of the
                      // ones that add the demo server.
                      if (page->shell()->statusText() != noActiveServerText)
                          return u"the status chip reads \"%1\""_qs.arg(page->shell()->statusText());
                      return {};
                  }});
    steps.append(serverPageTab(u"server-page-local"_qs, 1));
    steps.append(serverPageTab(u"server-page-settings"_qs, 2));

    // The saved servers, their sheets, and the demo server added through the add sheet.
    steps.append(serverPageTourSteps());

    // The play action on a demo movie: its picture in the network playback page.
    steps.append({u"network-playback"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      PlayNetworkPageArgs args;
                      args.title = u"Northern Lights"_qs;
                      args.itemId = u"101"_qs;
                      // Started without being awaited, so that enter returns and the check can
                      // follow the loading.
                      startGuarded(playAndForget(PlayNetworkPage::open(*ctx.window().navigator(), ctx.state(), args)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<PlayNetworkPage>();
                      if (!page)
                          return u"the playback page is not shown"_qs;
                      PlayNetworkController &c = page->controller();
                      // Asked before readiness so that the log names the cause. The text does not
                      // end the polling: the runner still waits out its limit before it tries
                      // again.
                      if (c.error())
                          return u"playback failed: "_qs + *c.error();
                      if (!c.playerReady() || c.loading())
                          return u"the player is not ready"_qs;
                      MpvVideoController *output = page->videoWidget()->controller();
                      if (!output || output->renderedFrames() < 3)
                          return u"no frame of the clip was drawn"_qs;
                      // Drawn frames can still be black, so the pixels are measured too. At
                      // 1280x720, 640 x 360 = 230400 pixels are read and at least 69120 must be
                      // lit.
                      if (litShare(page->videoWidget()->grabFramebuffer()) < 0.3)
                          return u"the picture is black"_qs;
                      return {};
                  }});
    steps.append(networkPlaybackChromeTourSteps());
    steps.append(workspaceTourSteps());
    steps.append(settingsTourSteps());
    steps.append(localPlaybackTourSteps());
    steps.append(libraryTourSteps());
    steps.append(detailTourSteps());
    steps.append(networkDanmakuTourSteps());
    steps.append(localPanelsTourSteps());
    // The local screen's rate list, opened from its rate button over the playing episode.
    steps.append({u"local-rate-list"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      auto *screen = qobject_cast<PlayerScreen *>(ctx.window().navigator()->top());
                      DesktopTransportBar *bar = screen ? screen->transportBar() : nullptr;
                      // A list that is already open, as on a second attempt, is not clicked again.
                      if (!bar || bar->speedPanel()->isVisible())
                          co_return;
                      // The side panel of the previous step would stand beside the list.
                      LocalScreenChrome &chrome = screen->controller().chrome();
                      if (chrome.desktopPanel() != PlayerScreenController::SidePanel::None)
                          chrome.toggleDesktopPanel(PlayerScreenController::SidePanel::None);
                      // The button has to be visible before the click, which goes to its centre.
                      chrome.showControls(false);
                      co_await waitFor([bar] { return bar->rateButton()->isVisible(); });
                      QTest::mouseClick(bar->rateButton(), Qt::LeftButton);
                  },
                  [](TourContext &ctx) -> QString {
                      auto *screen = qobject_cast<PlayerScreen *>(ctx.window().navigator()->top());
                      DesktopTransportBar *bar = screen ? screen->transportBar() : nullptr;
                      if (!bar)
                          return u"the local playback screen is not shown"_qs;
                      if (!bar->speedPanel()->isVisible())
                          return u"the rate list is not open"_qs;
                      if (bar->speedPanel()->chips().isEmpty() || !bar->speedPanel()->currentChip())
                          return u"the rate list holds no marked rate"_qs;
                      // This check also acts: the passing poll asks for the controls once more,
                      // just before the runner's settling wait and the picture.
                      screen->controller().chrome().showControls(false);
                      return {};
                  }});
    steps.append(desktopDetailTourSteps());
    steps.append(pluginsTourSteps());
    steps.append(networkPlaybackTracksTourSteps());
    steps.append(desktopHomeTourSteps());
    steps.append(personTourSteps());
    steps.append(serverActionsTourSteps());
    steps.append(detailRailsTourSteps());
    steps.append(pluginSlotTourSteps());
    steps.append(detailTvTourSteps());
    steps.append(tvBarsTourSteps());
    steps.append(touchPlaybackTourSteps());
    steps.append(tvLayersTourSteps());
    steps.append(detailSheetsTourSteps());
    // The server page with its local playback entry, as touch devices open it first.
    steps.append({u"server-page-local-entry"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The search starts at the top-level window, so it also finds dialogs nested
                      // deep in a page.
                      for (QDialog *dialog : ctx.window().window()->findChildren<QDialog *>())
                          if (dialog->isVisible())
                              dialog->reject();
                      Navigator *navigator = ctx.window().navigator();
                      // Back to the first page, so the new one opens directly above it and not
                      // over what earlier steps left open.
                      navigator->popUntilFirst();
                      startGuarded(playAndForget(navigator->open(new ServerPage(ctx.state(), true))));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<ServerPage>();
                      if (!page || !page->localEntry() || !page->localEntry()->isVisible())
                          return u"the server page's local entry is not shown"_qs;
                      // Both texts are matched as written here, so a change of the app's wording
                      // or language has to be repeated in this check.
                      if (!ctx.showsText(u"本地播放"_qs) || !ctx.showsText(u"无需登录，直接播放本地文件"_qs))
                          return u"the local entry lacks its title or subtitle"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

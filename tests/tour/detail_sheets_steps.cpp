// The desktop detail page's external links with their icons, a series' episode sheet and a
// movie's subtitle sheet.
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_external_links_section.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/pages/detail/detail_pages.h"
#include "app/pages/detail/episode_pick_sheet.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// Takes the first visible bottom sheet that is not an episode sheet. Without that exclusion, an
// episode sheet still open from the step before could be taken for the subtitle sheet. Gives null
// when there is none, which the check turns into its message.
BottomSheet *openPickSheet()
{
    // The application's list holds hidden top-level widgets too, so a sheet that was closed but
    // not yet deleted has to be ruled out by its visibility.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<BottomSheet *>(top);
            sheet && sheet->isVisible() && !qobject_cast<EpisodePickSheet *>(sheet))
            return sheet;
    return nullptr;
}

// Serves two steps: the episode step's check reads the sheet's stage through it, and the subtitle
// step's action uses it to find the sheet it must close first.
EpisodePickSheet *openSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<EpisodePickSheet *>(top); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace

// Each step pairs an action that drives the window with a check that returns an empty string when
// the screen is right, or else the reason it is not. The order matters: the episode step leaves
// its sheet open, and the subtitle step starts by closing it.
QList<TourStep> detailSheetsTourSteps()
{
    QList<TourStep> steps;
    // A movie's detail scrolled to its links: three buttons with their icons.
    steps.append({u"detail-external-links"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      QCoro::Task<QPointer<DesktopWorkspace>> preparing = englishWorkspace(ctx);
                      // Held in a QPointer because the workspace may be destroyed while this
                      // coroutine is suspended; the pointer then reads as null instead of
                      // dangling.
                      const QPointer<DesktopWorkspace> w = co_await std::move(preparing);
                      if (!w)
                          co_return;
                      // Only the id and the type are filled in; the waiting below is for the rest
                      // of the detail to load.
                      MediaItem item;
                      item.id = u"101"_qs;
                      item.type = u"Movie"_qs;
                      w->controller()->openDetail(item);
                      // Ends the wait in two cases: the workspace is gone, or its detail has
                      // finished loading and the section switch is over. A view model that does
                      // not exist yet counts as still loading. Measuring the links before the
                      // switch ends could give a position that still changes.
                      std::function<bool()> loaded = [w] {
                          const auto &vm = w ? w->controller()->detailViewModel() : nullptr;
                          return !w || (vm && !vm->loading() && !w->sections()->switching());
                      };
                      QCoro::Task<> loading = waitFor(loaded);
                      co_await std::move(loading);
                      // The page is fetched after the wait, and it and its links section are
                      // tested for null, because the result of the wait is not looked at.
                      DesktopDetailPage *page = detailPage(ctx);
                      auto *links = page ? page->findChild<DetailExternalLinksSection *>() : nullptr;
                      // Maps the section's top into the scrolled content and stops 200 pixels
                      // short, so the links do not stick to the upper edge. With the links at y
                      // 1400 the bar goes to 1200. The scroll bar clamps the value, so a short
                      // page or a negative result does no harm.
                      if (links)
                          page->verticalScrollBar()->setValue(links->mapTo(page->widget(), QPoint()).y() - 200);
                  },
                  [](TourContext &ctx) -> QString {
                      DesktopDetailPage *page = detailPage(ctx);
                      auto *links = page ? page->findChild<DetailExternalLinksSection *>() : nullptr;
                      if (!links || !links->isVisible())
                          return u"no external links"_qs;
                      if (links->buttons().size() != 3)
                          return u"%1 link buttons"_qs.arg(links->buttons().size());
                      // isVisible() stays true for a widget that is merely scrolled away. The
                      // visible region is clipped by the parent widgets, so it is empty exactly
                      // when the scrolling above did not bring the links into view.
                      if (links->visibleRegion().isEmpty())
                          return u"the links are scrolled out of view"_qs;
                      return {};
                  }});
    // A series' show page with its episode sheet open over it.
    steps.append({u"detail-episode-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(
                          openShowDetailPage(navigator, ctx.state(), {u"201"_qs, QString(), std::nullopt, false}));
                      // The predicate looks the page up anew on each call, since the page may not
                      // be there on the first ones. It is a local of the coroutine, so it lives on
                      // while the wait is suspended.
                      std::function<bool()> loaded = [&ctx] {
                          auto *page = ctx.visible<ShowDetailPage>();
                          // The button must be enabled as well as present: click() on a disabled
                          // button does nothing, and the sheet would not open.
                          return page && !page->controller().state().loading
                                 && page->findChild<QPushButton *>(u"episodePickerButton"_qs)
                                 && page->findChild<QPushButton *>(u"episodePickerButton"_qs)->isEnabled();
                      };
                      QCoro::Task<> loading = waitFor(loaded);
                      co_await std::move(loading);
                      if (auto *page = ctx.visible<ShowDetailPage>())
                          if (auto *button = page->findChild<QPushButton *>(u"episodePickerButton"_qs))
                              button->click();
                  },
                  [](TourContext &) -> QString {
                      EpisodePickSheet *sheet = openSheet();
                      if (!sheet)
                          return u"the episode sheet is not open"_qs;
                      // An open sheet is not enough: it passes through other stages, and the step
                      // is right only once the episodes are listed.
                      if (sheet->stage() != EpisodePickSheet::Stage::listed)
                          return u"the episodes are not listed"_qs;
                      return {};
                  }});
    // A movie's show page with the subtitle sheet of its dock open: off, default, the streams.
    steps.append({u"detail-subtitle-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The previous step's sheet is a top-level window of its own, so it is
                      // closed explicitly before the pages under it are popped.
                      if (EpisodePickSheet *sheet = openSheet())
                          sheet->reject();
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(
                          openShowDetailPage(navigator, ctx.state(), {u"101"_qs, QString(), std::nullopt, false}));
                      std::function<bool()> loaded = [&ctx] {
                          auto *page = ctx.visible<ShowDetailPage>();
                          return page && !page->controller().state().loading
                                 && page->findChild<QToolButton *>(u"dockSubtitle"_qs);
                      };
                      QCoro::Task<> loading = waitFor(loaded);
                      co_await std::move(loading);
                      if (auto *page = ctx.visible<ShowDetailPage>())
                          if (auto *button = page->findChild<QToolButton *>(u"dockSubtitle"_qs))
                              button->click();
                  },
                  [](TourContext &) -> QString {
                      BottomSheet *sheet = openPickSheet();
                      if (!sheet)
                          return u"the subtitle sheet is not open"_qs;
                      // Off and default account for two rows, so three is the smallest count that
                      // proves at least one subtitle stream is listed.
                      if (sheet->findChildren<QPushButton *>(u"pickRow"_qs).size() < 3)
                          return u"the subtitle sheet lists too few rows"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

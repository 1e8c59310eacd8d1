/*
 * Builds three tour steps that reach the route manager sheet by two ways: for the active server
 * through the workspace controller, and for one saved server through the handler of the sidebar's
 * actions, with that sidebar's popup menu shown in between. The order matters, as the second and
 * third steps begin by closing the sheet or menu left open before them. missingSheet() is both the
 * condition the two sheet steps wait on and their final check, so waiting and checking agree on
 * what a ready sheet is. No step passes a pointer on: sheet, menu and workspace are looked up
 * afresh each time.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/actions/desktop_route_manager_sheet.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_sidebar.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace tavimo::tour {

namespace {

// Looks through the top-level windows first, then through the whole widget list, which also finds
// a sheet embedded in another window. Hidden sheets are passed over, so null means that none is on
// screen, even if a closed one still exists.
DesktopRouteManagerSheet *openSheet()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<DesktopRouteManagerSheet *>(w); sheet && sheet->isVisible())
            return sheet;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *sheet = qobject_cast<DesktopRouteManagerSheet *>(w); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

// Returns the first selected row, or null if no row is selected. The workspace must not be null.
DesktopSidebarItem *activeRow(DesktopWorkspace *w)
{
    for (DesktopSidebarItem *row : w->sidebar()->items())
        if (row->selected())
            return row;
    return nullptr;
}

// Names the first thing that keeps the sheet from being ready, or returns an empty string.
// perServer tells which kind is wanted: true for one saved server's sheet, false for the active
// server's.
QString missingSheet(bool perServer)
{
    DesktopRouteManagerSheet *sheet = openSheet();
    if (!sheet)
        return u"no route manager is open"_qs;
    DesktopRouteManagerController *c = sheet->controller();
    // The two flags are opposites, so equal values mean the wrong sheet. With perServer false, a
    // sheet whose forActiveServer() is false gives false == false and is turned down.
    if (c->forActiveServer() == perServer)
        return u"the route manager is not the expected one"_qs;
    // Tested ahead of the rows, so that a list still being fetched is not reported as having no
    // route.
    if (c->fetching())
        return u"the routes are still loading"_qs;
    // Held in a local so that begin() and end() below belong to the same list, even if rows()
    // returns a new one on each call.
    const auto rows = c->rows();
    if (rows.isEmpty())
        return u"the route manager lists no route"_qs;
    if (std::none_of(rows.begin(), rows.end(), [](const auto &r) { return r.current; }))
        return u"no route carries the current mark"_qs;
    return {};
}

} // namespace

QList<TourStep> serverActionsTourSteps()
{
    QList<TourStep> steps;

    // The active server's route manager from the top bar: its routes, the current one marked.
    steps.append({u"workspace-route-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      QCoro::Task<QPointer<DesktopWorkspace>> showing = shownWorkspace(ctx);
                      // A QPointer turns null if the workspace is destroyed in the meantime, which
                      // the test below relies on.
                      const QPointer<DesktopWorkspace> w = co_await std::move(showing);
                      if (!w)
                          co_return;
                      w->controller()->hideSidebar();
                      // The opening is started and not awaited; the step does its own waiting,
                      // until the sheet lists its routes.
                      startGuarded(w->controller()->openRouteManager());
                      const std::function<bool()> listed = [] { return missingSheet(false).isEmpty(); };
                      QCoro::Task<> listing = waitFor(listed);
                      co_await std::move(listing);
                  },
                  [](TourContext &) { return missingSheet(false); }});

    // The sidebar's menu of one saved server's actions.
    steps.append({u"workspace-server-actions-menu"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (DesktopRouteManagerSheet *sheet = openSheet())
                          sheet->reject();
                      const std::function<bool()> closed = [] { return openSheet() == nullptr; };
                      QCoro::Task<> closing = waitFor(closed);
                      co_await std::move(closing);
                      // Fetched after the wait, since this is a plain pointer that would not
                      // notice the workspace going away meanwhile.
                      DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
                      if (!w)
                          co_return;
                      // The first step hid the sidebar. The call toggles, so it must be skipped
                      // when the sidebar is already visible, or it would hide it.
                      if (!w->sidebar()->isVisible())
                          w->controller()->toggleSidebar();
                      // The inner w is looked up on each poll and hides the outer one. A missing
                      // workspace ends the wait too, as no row could appear then.
                      const std::function<bool()> opened = [&ctx] {
                          DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
                          return !w || (w->sidebar()->isVisible() && activeRow(w));
                      };
                      QCoro::Task<> opening = waitFor(opened);
                      co_await std::move(opening);
                      // The zero timer only queues the click, so this coroutine reaches its wait
                      // below before the menu opens. With the button as the timer's context, the
                      // click is dropped if the button is destroyed first.
                      if (DesktopSidebarItem *row = activeRow(w))
                          if (QAbstractButton *button = row->menuButton())
                              // The menu runs its own loop; the tour goes on inside it.
                              QTimer::singleShot(0, button, &QAbstractButton::click);
                      const std::function<bool()> menuShown = [] {
                          return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr;
                      };
                      QCoro::Task<> showingMenu = waitFor(menuShown);
                      co_await std::move(showingMenu);
                  },
                  [](TourContext &) -> QString {
                      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                      if (!menu)
                          return u"the server actions menu is not open"_qs;
                      // actions() counts separators as well as entries, so five is a lower bound
                      // on both together.
                      if (menu->actions().size() < 5)
                          return u"the menu lacks actions"_qs;
                      return {};
                  }});

    // Its route entry: that server's own route manager, fetched on opening.
    steps.append({u"workspace-server-route-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The menu of the step before is still open and would stay above the sheet.
                      if (QWidget *menu = QApplication::activePopupWidget())
                          menu->close();
                      DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
                      if (!w || !ctx.state().activeServerId())
                          co_return;
                      // Calls the handler directly in place of picking the menu entry. The id is
                      // the active server's, yet the sheet has to be the per-server kind, which is
                      // why the wait and the check pass true.
                      w->controller()->handleSidebarServerAction(*ctx.state().activeServerId(),
                                                                 DesktopSidebarServerAction::editRoute);
                      const std::function<bool()> listed = [] { return missingSheet(true).isEmpty(); };
                      QCoro::Task<> listing = waitFor(listed);
                      co_await std::move(listing);
                  },
                  [](TourContext &) { return missingSheet(true); }});

    return steps;
}

} // namespace tavimo::tour

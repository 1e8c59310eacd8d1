/*
 * Builds three tour steps on the desktop workspace: its home with the sidebar closed, the home in
 * English with the sidebar open, and a movie's detail from which playback is started. The first
 * two share missingHome as their check and differ in the sidebar state they expect. The steps
 * build on each other, as the third closes the sidebar and sets the language back before it opens
 * the detail. Its check then follows the navigator's top route to the playback page and waits for
 * drawn frames.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_sidebar.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/tavimo_app.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "state/app_state.h"
#include "ui/desktop_page_route.h"
#include "ui/desktop_theme_extension.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QPushButton>

namespace tavimo::tour {

namespace {

// The demo library: eight movies and two series; the item the workspace plays.
constexpr int demoMovies = 8;
// Both counts are part of the text expected in the badge, so they must change together with the
// demo library.
constexpr int demoSeries = 2;
// Used twice: to open the detail and to confirm that the playback page got the same item.
const QString playedId = QStringLiteral("102");

DesktopWorkspace *workspace(TourContext &ctx) { return ctx.visible<DesktopWorkspace>(); }

// What the badge must read, in the workspace's language.
QString countsLine(DesktopWorkspaceController &c)
{
    // The text follows the controller's current language; in English it becomes "Movies 8 | Series
    // 2".
    return c.pick(u"Movies %1 | Series %2"_qs, u"电影 %1 | 剧集 %2"_qs).arg(demoMovies).arg(demoSeries);
}

// sidebarOpen is the state the caller expects, not a request to change it. The first unmet
// condition is returned, and empty means the home is complete.
QString missingHome(TourContext &ctx, bool sidebarOpen)
{
    DesktopWorkspace *w = workspace(ctx);
    if (!w)
        return u"the workspace is not shown"_qs;
    DesktopWorkspaceController &c = *w->controller();
    const AppTheme &window = ctx.window().theme();
    // Read from the top bar rather than the window, which shows that the theme has reached a
    // widget inside the workspace.
    if (DesktopThemeExtension::of(w->topBar())
        != (window.scheme.isDark() ? DesktopThemeExtension::dark() : DesktopThemeExtension::light()))
        return u"the workspace's palette is not the window's brightness"_qs;
    if (ThemeScope::of(w->topBar()).fontFamily != window.fontFamily)
        return u"the workspace's font is not the window's"_qs;
    if (w->topBar()->serverLine() != ctx.demo().serverName)
        return u"the badge names \"%1\""_qs.arg(w->topBar()->serverLine());
    if (w->topBar()->countsLine() != countsLine(c))
        return u"the badge counts read \"%1\""_qs.arg(w->topBar()->countsLine());
    if (c.navigation().section() != DesktopSection::library)
        return u"the library home is not on show"_qs;
    if (w->sidebar()->isVisible() != sidebarOpen)
        return sidebarOpen ? u"the sidebar is closed"_qs : u"the sidebar is open"_qs;
    if (sidebarOpen) {
        // Kept in a local so that begin and end belong to one list even if items() returns a new
        // one on each call.
        const QList<DesktopSidebarItem *> rows = w->sidebar()->items();
        if (std::none_of(rows.begin(), rows.end(), [](DesktopSidebarItem *r) { return r->selected(); }))
            return u"no sidebar row is the active server"_qs;
    }
    if (w->sections()->switching())
        return u"the section is still moving"_qs;
    return {};
}

} // namespace

QList<TourStep> workspaceTourSteps()
{
    QList<TourStep> steps;

    // Back on the workspace: the top bar with the demo server's name and its counts.
    steps.append({u"workspace-home"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The pointer this yields is not used; the check looks the workspace up for
                      // itself.
                      QCoro::Task<QPointer<DesktopWorkspace>> showing = shownWorkspace(ctx);
                      co_await std::move(showing);
                  },
                  [](TourContext &ctx) { return missingHome(ctx, false); }});

    // In English, with the sidebar opened from the menu button over its scrim.
    steps.append({u"workspace-sidebar"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Awaited before the click; the check then builds the expected counts in
                      // whatever language the controller has by that time.
                      co_await ctx.state().appearanceSettings().setDesktopUiLanguage(u"enUs"_qs);
                      if (DesktopWorkspace *w = workspace(ctx))
                          w->topBar()->button(DesktopGlyph::menu)->click();
                  },
                  [](TourContext &ctx) { return missingHome(ctx, true); }});

    // A movie's detail, then its play button: the network playback page over the workspace.
    steps.append({u"workspace-play"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      co_await ctx.state().appearanceSettings().setDesktopUiLanguage(u"zhCn"_qs);
                      DesktopWorkspace *w = workspace(ctx);
                      if (!w)
                          co_return;
                      // The workspace may be destroyed while the wait below is suspended; the
                      // guard then reads as null, where the plain pointer would dangle.
                      QPointer<DesktopWorkspace> guard(w);
                      w->controller()->hideSidebar();
                      // Only the id and type are filled in; the name that the wait looks for has
                      // to come from the loaded detail.
                      MediaItem item;
                      item.id = playedId;
                      item.type = u"Movie"_qs;
                      w->controller()->openDetail(item);
                      // Also true once the workspace is gone, so the wait does not go on for a
                      // detail that can no longer arrive; the guard is tested again after it. The
                      // name is required because "not loading" alone would also hold before
                      // loading has begun.
                      const std::function<bool()> loaded = [guard] {
                          const auto &vm = guard ? guard->controller()->detailViewModel() : nullptr;
                          return !guard || (vm && !vm->loading() && !vm->detail().name.isEmpty()
                                            && !guard->sections()->switching());
                      };
                      QCoro::Task<> loading = waitFor(loaded);
                      co_await std::move(loading);
                      if (!guard)
                          co_return;
                      // If the button is not found nothing is clicked, and the check reports what
                      // is on top of the navigator instead.
                      if (auto *play = guard->findChild<QPushButton *>(u"detailPlay"_qs))
                          play->click();
                  },
                  [](TourContext &ctx) -> QString {
                      Navigator *nav = ctx.window().navigator();
                      auto *route = nav ? qobject_cast<DesktopPageRoute *>(nav->top()) : nullptr;
                      if (!route)
                          return u"no page was pushed over the workspace"_qs;
                      // The route is already on top during its entrance, so being there is not
                      // enough.
                      if (route->progress() < 1)
                          return u"the page is still entering"_qs;
                      auto *page = qobject_cast<PlayNetworkPage *>(route->page());
                      if (!page)
                          return u"the pushed page is not the playback page"_qs;
                      PlayNetworkController &c = page->controller();
                      if (c.error())
                          return u"playback failed: "_qs + *c.error();
                      if (c.args().itemId != playedId)
                          return u"item %1 plays"_qs.arg(c.args().itemId);
                      if (!c.playerReady() || c.loading())
                          return u"the player is not ready"_qs;
                      MpvVideoController *output = page->videoWidget()->controller();
                      // A ready player may not have drawn yet; three rendered frames show that the
                      // picture really reaches the view.
                      if (!output || output->renderedFrames() < 3)
                          return u"no frame of the clip was drawn"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

/*
 * Supplies the tour steps for the desktop home in several looks and for the continue-watching,
 * favourites and search pages reached from it. A step's action drives the real controllers, and
 * its check then reads the widgets and returns the first thing still missing, or an empty string.
 * Every step begins by returning to the home tab, so pages pushed by an earlier step are popped
 * and its look does not leak into the next. The search step also changes shared state: it adds a
 * second server, which stays.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_continue_watching_page.h"
#include "app/desktop_ui/pages/desktop_favorites_items_page.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/desktop_search_page.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "ui/navigator.h"


namespace tavimo::tour {

namespace {

DesktopWorkspace *workspace(TourContext &ctx) { return ctx.visible<DesktopWorkspace>(); }

// Null both without a visible workspace and while another section is on show, so a non-null result
// also proves that workspace(ctx) is non-null.
DesktopLibraryPage *home(TourContext &ctx)
{
    DesktopWorkspace *w = workspace(ctx);
    return w ? qobject_cast<DesktopLibraryPage *>(w->sections()->view()) : nullptr;
}

// Back on the workspace's home tab in the given look; without one, in the run's own look.
QCoro::Task<> showHome(TourContext &ctx, std::optional<UiTemplate> look, QString theme)
{
    // Pushed pages go first, since they would cover the workspace that the waits below look for.
    if (Navigator *nav = ctx.window().navigator())
        nav->popUntilFirst();
    // The run's look is restored only when neither argument is given. With one of them, just that
    // setting changes and the other stays as it was.
    if (!look && theme.isEmpty())
        co_await ctx.restoreRunLook();
    if (look)
        co_await ctx.state().appearanceSettings().setUiTemplate(*look);
    if (!theme.isEmpty())
        co_await ctx.state().appearanceSettings().setThemeMode(settings_edits::decodeThemeMode(theme));
    // The workspace is looked up again on each poll and after each wait; a pointer held across a
    // co_await could belong to a widget deleted meanwhile.
    const std::function<bool()> shown = [&ctx] { return workspace(ctx) != nullptr; };
    QCoro::Task<> showing = waitFor(shown);
    co_await std::move(showing);
    if (DesktopWorkspace *w = workspace(ctx)) {
        w->controller()->hideSidebar();
        w->controller()->handleHomeTabChanged(DesktopHomeTab::home);
    }
    // The tab value alone is not enough, as the section may still be moving to it.
    const std::function<bool()> atHome = [&ctx] {
        DesktopLibraryPage *page = home(ctx);
        return page && page->controller()->tab() == DesktopHomeTab::home && !workspace(ctx)->sections()->switching();
    };
    QCoro::Task<> settling = waitFor(atHome);
    co_await std::move(settling);
}

int loadedCovers(const QList<DesktopMediaCard *> &cards)
{
    int n = 0;
    for (const DesktopMediaCard *card : cards)
        if (card->image().image())
            ++n;
    return n;
}

} // namespace

// Tests run from the outermost condition inwards, so the message names the first obstacle: the
// page, its movement, its loading, then the libraries strip and the rails. Later tests rely on
// earlier ones, for instance on the page not being null.
QString missingDesktopHome(TourContext &ctx)
{
    DesktopLibraryPage *page = home(ctx);
    if (!page)
        return u"the library home is not on show"_qs;
    if (workspace(ctx)->sections()->switching())
        return u"the section is still moving"_qs;
    if (page->showsProgress())
        return u"the home is still loading"_qs;
    if (!page->categoryStrip() || page->categoryStrip()->cards().size() < 2)
        return u"the libraries strip does not show the demo libraries"_qs;
    for (const DesktopCategoryCard *card : page->categoryStrip()->cards())
        if (!card->image().image())
            return u"the cover of library %1 is not shown"_qs.arg(card->name());
    if (page->rails().size() < 3)
        return u"the continue rail and the two library rails are not all shown"_qs;
    for (const DesktopPosterRail *rail : page->rails()) {
        if (rail->cards().isEmpty())
            return u"the rail \"%1\" is empty"_qs.arg(rail->inputs().title);
        // Covers are required for the first four cards, or for all of a shorter rail: six cards
        // need four covers, two cards need two.
        const int shown = std::min<int>(4, int(rail->cards().size()));
        if (loadedCovers(rail->cards().mid(0, shown)) < shown)
            return u"covers of the rail \"%1\" are missing"_qs.arg(rail->inputs().title);
    }
    return {};
}

namespace {

// Look and theme are captured by copy, because the step runs after this function has returned. The
// check is the same for every look, as the content must not depend on it.
TourStep homeIn(const QString &name, std::optional<UiTemplate> look, const QString &theme)
{
    return {name, [look, theme](TourContext &ctx) { return showHome(ctx, look, theme); }, missingDesktopHome};
}

// Finds a page of the given type inside the navigator's top widget. The search covers descendants
// and not the top widget itself, and it gives null when there is no navigator, nothing on top or
// another kind of page.
template<typename Page>
Page *pushedPage(TourContext &ctx)
{
    Navigator *nav = ctx.window().navigator();
    QWidget *top = nav ? nav->top() : nullptr;
    return top ? top->findChild<Page *>() : nullptr;
}

QString missingGrid(DesktopCardGrid *grid, const QString &what)
{
    if (!grid)
        return what + u" grid is not shown"_qs;
    // Only the cards the grid reports as visible must have covers; an empty list is an error of
    // its own, or a grid without cards would pass.
    const QList<DesktopMediaCard *> cards = grid->visibleCards();
    if (cards.isEmpty())
        return what + u" grid has no card"_qs;
    if (loadedCovers(cards) < int(cards.size()))
        return u"covers of the "_qs + what + u" grid are missing"_qs;
    return {};
}

// A second saved server with the same library, so that search finds each title on both.
QCoro::Task<> addSecondServer(TourContext &ctx)
{
    QList<ServerProfile> servers = ctx.state().servers();
    const std::optional<ServerProfile> active = ctx.state().activeServer();
    if (!active)
        co_return;
    ServerProfile copy = *active;
    copy.id = active->id + u"-mirror"_qs;
    // Makes a repeated call harmless: the mirror's id is derived from the active server's, so a
    // second run finds it and adds nothing.
    if (ctx.state().serverById(copy.id))
        co_return;
    copy.name = active->name + u" Mirror"_qs;
    servers.append(copy);
    // The same server stays active. The copy differs from it in id and name alone, so both entries
    // lead to the same library.
    co_await ctx.state().replaceServers(servers, active->id);
}

} // namespace

QList<TourStep> desktopHomeTourSteps()
{
    QList<TourStep> steps;
    // Without look and theme this one shows the run's own appearance; the four after it set both
    // explicitly.
    steps.append(homeIn(u"desktop-home"_qs, std::nullopt, QString()));
    steps.append(homeIn(u"desktop-home-light-candy"_qs, UiTemplate::CandyGlass, u"light"_qs));
    steps.append(homeIn(u"desktop-home-dark-candy"_qs, UiTemplate::CandyGlass, u"dark"_qs));
    steps.append(homeIn(u"desktop-home-light-minimal"_qs, UiTemplate::MinimalCovers, u"light"_qs));
    steps.append(homeIn(u"desktop-home-dark-minimal"_qs, UiTemplate::MinimalCovers, u"dark"_qs));

    steps.append({u"desktop-continue-watching"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      co_await showHome(ctx, std::nullopt, QString());
                      // Started without being awaited, so this action can end while the task still
                      // runs. The check finds out when the page is there and has loaded.
                      if (DesktopLibraryPage *page = home(ctx))
                          startGuarded(page->openContinueWatchingPage());
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = pushedPage<DesktopContinueWatchingPage>(ctx);
                      if (!page)
                          return u"the continue-watching page is not shown"_qs;
                      if (page->loading())
                          return u"the list is still loading"_qs;
                      return missingGrid(page->grid(), u"the continue-watching"_qs);
                  }});

    steps.append({u"desktop-favorites"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      co_await showHome(ctx, std::nullopt, QString());
                      DesktopLibraryPage *page = home(ctx);
                      if (!page)
                          co_return;
                      const QList<MediaItem> movies = page->controller()->librarySection(u"lib-movies"_qs);
                      // The call is a toggle, so movies that are already favourites are skipped;
                      // toggling them would take them off the list. With fewer than five movies,
                      // mid returns what there is.
                      for (const MediaItem &m : movies.mid(0, 5))
                          if (!page->controller()->isFavorite(m.id))
                              page->controller()->toggleFavorite(m.id);
                      startGuarded(page->openFavoriteItemsPage(movies.mid(0, 5), u"喜欢 · Movies"_qs));
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = pushedPage<DesktopFavoritesItemsPage>(ctx);
                      if (!page)
                          return u"the favourites page is not shown"_qs;
                      return missingGrid(page->grid(), u"the favourites"_qs);
                  }});

    steps.append({u"desktop-search-results"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      co_await showHome(ctx, std::nullopt, QString());
                      co_await addSecondServer(ctx);
                      // The server list has just been replaced, so a visible workspace is waited
                      // for again before the search is submitted.
                      const std::function<bool()> shown = [&ctx] { return workspace(ctx) != nullptr; };
                      QCoro::Task<> showing = waitFor(shown);
                      co_await std::move(showing);
                      // Ignoring case, "Light" occurs in both titles the check looks for: Northern
                      // Lights and Starlight Kitchen.
                      if (DesktopWorkspace *w = workspace(ctx))
                          w->controller()->handleSearchSubmitted(u"Light"_qs);
                      const std::function<bool()> searched = [&ctx] {
                          DesktopWorkspace *w = workspace(ctx);
                          return w && qobject_cast<DesktopSearchPage *>(w->sections()->view());
                      };
                      QCoro::Task<> searching = waitFor(searched);
                      co_await std::move(searching);
                      // Aggregate search is switched on only when it is off, since the call would
                      // otherwise turn it off. The results page must exist first, because the
                      // switch sits on its controller.
                      if (DesktopWorkspace *w = workspace(ctx))
                          if (auto *page = qobject_cast<DesktopSearchPage *>(w->sections()->view()))
                              if (!page->controller()->aggregate())
                                  page->controller()->toggleAggregateSearch();
                  },
                  [](TourContext &ctx) -> QString {
                      DesktopWorkspace *w = workspace(ctx);
                      auto *page = w ? qobject_cast<DesktopSearchPage *>(w->sections()->view()) : nullptr;
                      if (!page)
                          return u"the search results are not shown"_qs;
                      if (page->controller()->loading() || !page->controller()->aggregate())
                          return u"the aggregate search has not finished"_qs;
                      if (!page->groupTitles().contains(u"Northern Lights"_qs))
                          return u"Northern Lights is not among the results"_qs;
                      // Titles and rows are parallel lists, so the index of a title also selects
                      // its rows.
                      const int i = int(page->groupTitles().indexOf(u"Starlight Kitchen"_qs));
                      if (i < 0)
                          return u"Starlight Kitchen is not among the results"_qs;
                      // Two rows are expected, one from the active server and one from its mirror.
                      // The message adds the failure text, so a server that did not answer can be
                      // told from one without a match.
                      if (page->groupRows().at(i).size() != 2)
                          return u"Starlight Kitchen is not found on both servers (rows: %1; failures: %2)"_qs.arg(
                              page->groupRows().at(i).join(u", "_qs), page->failureTooltip());
                      // A row holds "..." until its episode count arrives, so finished rows are
                      // free of it.
                      for (const QString &row : page->groupRows().at(i))
                          if (row.contains(u"..."_qs))
                              return u"the episode counts are still loading"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour

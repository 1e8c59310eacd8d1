/*
 * Joins a controller, which answers for navigation and content, to the widgets that show them.
 * Actions from the top bar, the sidebar, the back action and the scroll watcher go into the
 * controller; its changed signal, like the app state's, comes back through rebuild, which hands
 * fresh state to the panels and swaps the section view only when its key changes. Theme changes
 * run applyTheme before rebuild, since rebuild reads the palette set there.
 */
#include "app/desktop_ui/desktop_workspace.h"

#include "app/desktop_ui/panels/desktop_navigation_layout.h"
#include "app/desktop_ui/panels/desktop_shortcut_wrapper.h"
#include "app/desktop_ui/panels/desktop_sidebar.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/panels/desktop_unified_background.h"
#include "app/desktop_ui/panels/focus_traversal_manager.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/workspace/content_scroll_watcher.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/workspace/desktop_home_sections_glue.h"
#include "app/desktop_ui/workspace/desktop_section_views.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/services/app_back_intent.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/snack_bar.h"
#include "ui/desktop_theme_extension.h"
#include "ui/theme_scope.h"

#include <QPointer>

namespace tavimo {

DesktopWorkspace::DesktopWorkspace(AppState &appState, QWidget *parent)
    : DesktopWorkspace(appState, DesktopWorkspacePages::standard(appState), parent)
{
}

DesktopWorkspace::DesktopWorkspace(AppState &appState, DesktopWorkspacePages pages, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
    m_controller = new DesktopWorkspaceController(appState, std::move(pages), this);
    DesktopWorkspaceController *c = m_controller;

    m_themed = new QWidget(this);
    m_themed->setObjectName(u"desktopWorkspaceTheme"_qs);
    // Both scopes sit on m_themed, not on the workspace, so looking up the theme from the
    // workspace still finds the outer one that applyTheme derives from.
    m_themeScope = new ThemeScope(m_themed, ThemeScope::of(this));
    m_paletteScope = new DesktopPaletteScope(m_themed, DesktopThemeExtension::dark());

    // The empty colour is only a start value; applyTheme sets the real base colour before the
    // constructor ends.
    m_background = new DesktopUnifiedBackground(appState, QColor(), m_themed);
    // The callbacks are matched by position. Several take no arguments, so swapping two of them
    // would still compile but would wire the wrong buttons.
    m_topBar = new DesktopTopBar(
        DesktopTopBarActions{
            [c](const QString &text) { c->handleSearchSubmitted(text); },
            [c](const QString &text) { c->handleSearchChanged(text); },
            [c] { c->onBackRequested(); },
            [c] { c->toggleSidebar(); },
            [c] { c->refreshCurrentPage(); },
            [c] { startGuarded(c->openLibraryManager()); },
            [c] { startGuarded(c->openRouteManager()); },
            [c] { startGuarded(c->openSettings()); },
            [c](DesktopHomeTab tab) { c->handleHomeTabChanged(tab); },
        });
    m_sidebar = new DesktopSidebar([c](const QString &id) { c->handleServerSelected(id); },
                                   [c](const QString &id, DesktopSidebarServerAction action) {
                                       c->handleSidebarServerAction(id, action);
                                   });
    m_sections = new DesktopSectionSwitcher;
    m_layout = new DesktopNavigationLayout(m_sidebar, m_topBar, m_sections, [c] { c->hideSidebar(); }, m_themed);

    // Escape, unless an inner view took it, and the application's back action go to the
    // workspace's own back order.
    new DesktopShortcutWrapper(this, {{QKeyCombination(Qt::Key_Escape), u"AppBackIntent"_qs}},
                               {{u"AppBackIntent"_qs, [c] { c->onBackRequested(); }}});
    AppBackIntent::bind(this, [c] { c->onBackRequested(); });
    new FocusTraversalManager(this);
    // Takes the focus when first shown so keys reach the workspace; traversal passes it by.
    setFocusPolicy(Qt::ClickFocus);

    connect(m_sections, &DesktopSectionSwitcher::viewChanged, this, &DesktopWorkspace::watchScroll);
    connect(c, &DesktopWorkspaceController::changed, this, &DesktopWorkspace::rebuild);
    connect(c, &DesktopWorkspaceController::searchTextReplaced, m_topBar, &DesktopTopBar::setSearchText);
    QPointer<DesktopWorkspace> self(this);
    // A message that arrives while the workspace is hidden is dropped, not kept for the next show.
    connect(c, &DesktopWorkspaceController::info, this, [this](const QString &text) {
        if (isVisible())
            SnackBar::show(this, text);
    });
    connect(&m_appState, &AppState::changed, this, &DesktopWorkspace::rebuild);
    // The palette must be in place before the first rebuild, which takes the gradient colours from
    // it.
    applyTheme();
    rebuild();
}

void DesktopWorkspace::applyTheme()
{
    // The outer theme is read here, where no palette scope is in force yet.
    const AppTheme &outer = ThemeScope::of(this);
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(outer, nullptr);
    const AppTheme theme = withDesktopTheme(outer, palette);
    // Palette and font are set on the themed host so that Qt passes them down to its child
    // widgets, leaving the workspace's own unchanged.
    m_themed->setPalette(theme.palette());
    m_themed->setFont(theme.font(theme.text.bodyMedium));
    m_paletteScope->setPalette(palette);
    m_themeScope->setTheme(theme);
    m_background->setBaseColor(palette.background);
}

bool DesktopWorkspace::event(QEvent *event)
{
    // The derived theme is a copy of values, so an outer change has to be worked through again
    // before the panels are refreshed.
    if (event->type() == InheritedScope::changeEventType()) {
        applyTheme();
        rebuild();
        return true;
    }
    // The theme in force is first known once the workspace stands in the window: the shell
    // builds it before the shell itself is placed, so no parent change reaches it then.
    if (event->type() == QEvent::ParentChange)
        applyTheme();
    if (event->type() == QEvent::Polish) {
        applyTheme();
        rebuild();
    }
    return QWidget::event(event);
}

// Makes a new view for the current section. rebuild calls it only when the section's key has
// changed or no view exists yet, so state kept inside a view is lost when it is replaced.
QWidget *DesktopWorkspace::buildContent()
{
    DesktopWorkspaceController *c = m_controller;
    const DesktopWorkspaceNavigation &nav = c->navigation();
    switch (nav.section()) {
    case DesktopSection::library:
        return buildDesktopLibrarySection(*c);
    case DesktopSection::search:
        return buildDesktopSearchSection(*c);
    case DesktopSection::detail:
        // The detail page needs a view model, so a placeholder stands in while the controller has
        // none.
        if (!c->detailViewModel())
            return buildDesktopDetailPlaceholder(*c);
        return new DesktopDetailPage(
            c->detailViewModel(), c->language(),
            [c](const MediaItem &item, const std::optional<ServerProfile> &server) { c->openDetail(item, server); },
            [c] { c->onPlayCurrentDetail(); });
    }
    return new QWidget;
}

void DesktopWorkspace::watchScroll(QWidget *view)
{
    // The section's scrollables at depth 0 drive the top bar's collapse while the section is on
    // show. A view on its way out has no say: hiding it moves the focus on, and a scroll area
    // brings its focused child into sight then (a poster cut by the window's edge, say).
    QPointer<DesktopWorkspaceController> c = m_controller;
    // Guarded pointers turn null when their object is destroyed, so a scroll during teardown is
    // ignored. The raw view pointer is used only after it has been found equal to the section on
    // show.
    QPointer<DesktopSectionSwitcher> sections = m_sections;
    new ContentScrollWatcher(view, [c, sections, view](int delta, int pixels) {
        if (c && sections && sections->view() == view && view->isVisible())
            c->handleContentScroll(delta, pixels);
    });
}

void DesktopWorkspace::rebuild()
{
    // A changed signal raised while a rebuild is running leads back here and returns at once,
    // which keeps the two from calling each other without end.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    DesktopWorkspaceController *c = m_controller;
    const DesktopWorkspaceNavigation &nav = c->navigation();
    const DesktopThemeExtension &palette = m_paletteScope->palette();

    m_background->refresh();
    const auto [start, end] = c->gradientColors(palette);
    m_layout->setGradient(start, end);
    m_layout->setSidebarVisible(!nav.sidebarCollapsed());
    m_layout->setTopBarVisibility(nav.topBarVisibility());

    const std::optional<ServerProfile> active = m_appState.activeServer();
    DesktopTopBarState bar;
    bar.title = c->title();
    bar.serverName = active ? active->name : QString();
    // Without statistics the counts keep the defaults of DesktopTopBarState; statsLoading is
    // passed separately.
    if (const auto &stats = c->mediaStats()) {
        bar.movieCount = stats->movieCount;
        bar.seriesCount = stats->seriesCount;
    }
    bar.statsLoading = c->loadingMediaStats();
    bar.language = c->language();
    bar.showSearch = nav.section() != DesktopSection::library;
    bar.canGoBack = nav.canGoBack(m_appState.hasActiveServer());
    bar.homeTab = nav.homeTab();
    bar.searchHint = c->pick(u"Search series or movies"_qs, u"搜索剧集或电影"_qs);
    m_topBar->setState(bar);

    m_sidebar->setServers(c->sidebarServers(), m_appState.activeServerId());

    const QString key = c->sectionKey();
    // The key identifies the content on show. A different key brings a new view with the
    // navigation's transition; with the same key the view stays and is only updated in place, so a
    // plain state change does not throw it away.
    if (key != m_sections->key() || !m_sections->view()) {
        m_sections->setView(key, buildContent(), nav.transition());
    } else {
        updateDesktopSectionLanguage(m_sections->view(), *c);
        updateDesktopLibrarySection(m_sections->view(), *c);
    }
    m_rebuilding = false;
    emit rebuilt();
}

void DesktopWorkspace::resizeEvent(QResizeEvent *)
{
    // No Qt layout manages these widgets, so they are sized by hand: m_themed first, because the
    // background and the navigation layout both take its rectangle.
    m_themed->setGeometry(rect());
    m_background->setGeometry(m_themed->rect());
    m_layout->setGeometry(m_themed->rect());
}

void DesktopWorkspace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus; later shows leave it where it is.
    if (!m_focusTaken) {
        m_focusTaken = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tavimo

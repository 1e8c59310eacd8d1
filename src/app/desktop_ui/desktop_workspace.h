#pragma once

#include "app/desktop_ui/workspace/desktop_workspace_pages.h"

#include <QWidget>

#include <optional>

namespace tavimo {

class AppState;
class DesktopNavigationLayout;
class DesktopPaletteScope;
class DesktopSectionSwitcher;
class DesktopSidebar;
class DesktopTopBar;
class DesktopUnifiedBackground;
class DesktopWorkspaceController;
class ThemeScope;

// The per-server workspace where an Emby-like server's media are browsed: the background, the
// navigation layout with its top bar and sidebar, and the section on show, all under the
// desktop theme. The desktop shell makes a new one for each server.
class DesktopWorkspace : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopWorkspace(AppState &appState, QWidget *parent = nullptr);
    DesktopWorkspace(AppState &appState, DesktopWorkspacePages pages, QWidget *parent = nullptr);

    DesktopWorkspaceController *controller() const { return m_controller; }
    DesktopTopBar *topBar() const { return m_topBar; }
    DesktopSidebar *sidebar() const { return m_sidebar; }
    DesktopNavigationLayout *navigationLayout() const { return m_layout; }
    DesktopSectionSwitcher *sections() const { return m_sections; }
    DesktopUnifiedBackground *background() const { return m_background; }
    // The host of the desktop theme's subtree.
    QWidget *themedHost() const { return m_themed; }

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    void applyTheme();
    QWidget *buildContent();
    void watchScroll(QWidget *view);

    AppState &m_appState;
    DesktopWorkspaceController *m_controller;
    QWidget *m_themed;
    ThemeScope *m_themeScope;
    DesktopPaletteScope *m_paletteScope;
    DesktopUnifiedBackground *m_background;
    DesktopNavigationLayout *m_layout;
    DesktopTopBar *m_topBar;
    DesktopSidebar *m_sidebar;
    DesktopSectionSwitcher *m_sections;
    bool m_focusTaken = false;
    bool m_rebuilding = false;
};

} // namespace tavimo

/*
 * Builds all three tab views up front, puts them in the stack and leaves the wiring to the base
 * page's finishSetup. The first tab is a browser for the active server if a matching WebDAV
 * profile exists, otherwise a placeholder. That choice is made once, in the constructor; later
 * state changes refresh only the shell's selection and status.
 */
#include "app/desktop_ui/desktop_webdav_home_page.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/webdav/webdav_browser_page.h"
#include "ui/navigator.h"
#include "state/app_state.h"

#include <QStackedLayout>

namespace tavimo {

DesktopWebDavHomePage::DesktopWebDavHomePage(AppState &appState, QWidget *parent)
    : DesktopTabHostPage(appState, parent)
{
    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_stack->setContentsMargins(0, 0, 0, 0);
    const auto tabs = desktopWebDavHomeTabs();
    // The browser needs an active WebDAV server with an address to start from.
    m_views[0] = nullptr;
    if (const std::optional<QString> id = appState.activeServerId()) {
        for (const ServerProfile &server : appState.servers())
            if (server.id == *id && server.serverType == MediaServerType::WebDav && !server.baseUrl.trimmed().isEmpty())
                m_views[0] = new Navigator(new WebDavBrowserPage(appState, server));
    }
    // With an active server but no usable profile the placeholder reads "WebDAV"; with no active
    // server it reads "No active server".
    if (!m_views[0])
        m_views[0] = new DesktopTabPlaceholder(appState.activeServerInfo() ? tabs[0].label
                                                                           : noActiveServerText.toString());
    m_views[1] = new PlayerScreen(appState, false);
    m_views[2] = new SettingsPage(appState);
    // Each view's place in the stack must equal its tab index, as rebuild selects by that number.
    for (QWidget *view : m_views)
        m_stack->addWidget(view);
    finishSetup(new DesktopCinematicShell(appState, tabs, m_selectedTab, [this](int index) { selectTab(index); }, body,
                                          desktopTabHostTitle.toString(), desktopTabHostStatusText(appState),
                                          DesktopIcon::Cloud));
}

} // namespace tavimo

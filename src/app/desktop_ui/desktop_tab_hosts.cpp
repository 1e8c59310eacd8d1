/*
 * Supplies the fixed tab lists of the tab hosts and the status text taken from the active server.
 */
#include "app/desktop_ui/desktop_tab_hosts.h"

#include "state/app_state.h"

namespace tavimo {

QString desktopTabHostStatusText(const AppState &appState)
{
    const auto &active = appState.activeServerInfo();
    return active ? active->name : noActiveServerText.toString();
}

QList<DesktopCinematicTab> desktopServerPageTabs()
{
    // The order matters: DesktopServerPage makes its views by index, 0 for servers, 1 for local
    // playback, 2 for settings.
    return {{u"Servers"_qs, DesktopIcon::Storage},
            {u"Local"_qs, DesktopIcon::FolderOpen},
            {u"Settings"_qs, DesktopIcon::Settings}};
}

QList<DesktopCinematicTab> desktopWebDavHomeTabs()
{
    return {{u"WebDAV"_qs, DesktopIcon::Cloud},
            {u"Local"_qs, DesktopIcon::FolderOpen},
            {u"Settings"_qs, DesktopIcon::Settings}};
}

} // namespace tavimo

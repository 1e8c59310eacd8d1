#include "app/pages/server/server_page_services.h"

#include "ui/desktop_url_launcher.h"

namespace tavimo {

ServerPageServices ServerPageServices::forApp(AppState &appState)
{
    static DesktopUrlLauncher launcher;
    ServerPageServices services;
    services.appState = &appState;
    services.urlLauncher = &launcher;
    return services;
}

} // namespace tavimo

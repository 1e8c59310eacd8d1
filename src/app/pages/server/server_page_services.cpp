/*
 * Fills in the application's services: the launcher is one static shared by all callers, while the
 * application state stays borrowed.
 */
#include "app/pages/server/server_page_services.h"

#include "app/desktop_url_launcher.h"
#include "ui/device/device_type.h"

namespace tavimo {

ServerPageServices ServerPageServices::forApp(AppState &appState)
{
    static DesktopUrlLauncher launcher;
    ServerPageServices services;
    services.appState = &appState;
    services.urlLauncher = &launcher;
    services.tvMode = DeviceType::isTv();
    return services;
}

} // namespace tavimo

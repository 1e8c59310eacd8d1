/*
 * Picks the desktop's home from the active server's type, address and session, falling back to the
 * server page.
 */
#include "app/desktop_ui/desktop_home_choice.h"

namespace tavimo {

DesktopHomeChoice chooseDesktopHome(const std::optional<ActiveServerInfo> &active)
{
    if (active && active->trimmedBaseUrl()) {
        if (active->type == MediaServerType::WebDav)
            return {DesktopHomeKind::WebDavHome, {}};
        if (active->hasBrowsableSession()) {
            // An empty id gives the key "desktop-none", so a workspace's key is never empty.
            const QString id = active->id.isEmpty() ? QStringLiteral("none") : active->id;
            return {DesktopHomeKind::Workspace, u"desktop-" + id};
        }
    }
    return {DesktopHomeKind::ServerPage, {}};
}

} // namespace tavimo

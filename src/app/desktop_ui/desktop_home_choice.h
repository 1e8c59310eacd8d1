#pragma once

#include "state/active_server_info.h"

#include <QString>

#include <optional>

namespace tavimo {

enum class DesktopHomeKind { ServerPage, WebDavHome, Workspace };

// Which home the desktop shell shows for the active server, and the identity of a workspace:
// a new key means a fresh workspace.
struct DesktopHomeChoice
{
    DesktopHomeKind kind = DesktopHomeKind::ServerPage;
    // "desktop-" and the server id (or "none"); empty for the other homes.
    QString workspaceKey;

    bool operator==(const DesktopHomeChoice &) const = default;
};

// A WebDAV server with a base URL gets the WebDAV home, an Emby-like server with a complete
// session the workspace; anything else, Plex and no server included, the server page.
DesktopHomeChoice chooseDesktopHome(const std::optional<ActiveServerInfo> &active);

} // namespace tavimo

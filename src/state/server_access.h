#pragma once

#include "server_adapters/server_adapter.h"
#include "server_adapters/server_auth_session.h"
#include "state/server_profile.h"

#include <memory>
#include <optional>

namespace tavimo {

class AppState;

// The operations and credentials a page uses to talk to one Emby-like server; made anew by every
// call and owned by the caller.
struct ServerAccess
{
    std::shared_ptr<MediaServerAdapter> adapter;
    ServerAuthSession session;
};

// Access to the given profile, or to the active server when none is given. A given profile is
// used alone: its own address with its own token and user, never another server's. None for
// Plex and WebDAV servers and when the base URL, the token or the user id is missing.
std::optional<ServerAccess> resolveServerAccess(AppState &appState, const std::optional<ServerProfile> &server = {});

} // namespace tavimo

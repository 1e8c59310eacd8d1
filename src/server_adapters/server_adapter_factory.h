#pragma once

#include "core/app_config.h"
#include "core/media_server_type.h"
#include "server_adapters/server_adapter.h"

#include <memory>

namespace tavimo {

// Chooses the adapter for an Emby-like server; Plex and WebDAV servers never come here.
class ServerAdapterFactory
{
public:
    static std::unique_ptr<MediaServerAdapter> forLogin(const QString &deviceId, MediaServerType serverType);
    // The same choice for a given edition.
    static std::unique_ptr<MediaServerAdapter> forLogin(const QString &deviceId, MediaServerType serverType,
                                                        AppProduct edition);
};

} // namespace tavimo

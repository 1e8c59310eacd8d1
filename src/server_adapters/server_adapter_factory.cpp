/*
 * Picks the adapter class from the server type and the edition and gives the caller sole ownership
 * of the new object. The shorter overload fills in the edition from the current app configuration.
 */
#include "server_adapters/server_adapter_factory.h"

#include "server_adapters/brolt_emby_like_adapter.h"
#include "server_adapters/brolt_server_adapter.h"
#include "server_adapters/tavimo_emby_adapter.h"

namespace tavimo {

std::unique_ptr<MediaServerAdapter> ServerAdapterFactory::forLogin(const QString &deviceId,
                                                                   MediaServerType serverType)
{
    return forLogin(deviceId, serverType, AppConfig::current().product());
}

std::unique_ptr<MediaServerAdapter> ServerAdapterFactory::forLogin(const QString &deviceId,
                                                                   MediaServerType serverType, AppProduct edition)
{
    // Tested before the edition, so a Brolt server gets its own layout whichever edition runs.
    if (serverType == MediaServerType::Brolt)
        return std::make_unique<BroltEmbyLikeAdapter>(deviceId);
    if (isSecondEdition(edition))
        return std::make_unique<BroltServerAdapter>(serverType, deviceId);
    return std::make_unique<TavimoEmbyAdapter>(serverType, deviceId);
}

} // namespace tavimo

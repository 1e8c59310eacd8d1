/*
 * Applies process-wide HTTP and identity settings through static setters, so adapters need not be
 * handed them.
 */
#include "server_adapters/server_api_bootstrap.h"

#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

#include <chrono>

namespace tavimo {

void ServerApiBootstrap::configure(QStringView appVersion, QStringView clientName, QStringView userAgentProduct,
                                   std::optional<bool> allowBadCertificates)
{
    using namespace std::chrono_literals;
    // Starts from the current configuration to keep the settings not named here; an absent
    // certificate choice becomes false, even after an earlier true.
    TavimoHttpClientFactory::setConfig(TavimoHttpClientFactory::config().copyWith(
        {.allowBadCertificates = allowBadCertificates.value_or(false), .connectionTimeout = 6s}));
    EmbyApi::setUserAgentProduct(userAgentProduct);
    EmbyApi::setDefaultClientName(clientName);
    EmbyApi::setAppVersion(appVersion);
}

} // namespace tavimo

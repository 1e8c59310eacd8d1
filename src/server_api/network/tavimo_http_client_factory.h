#pragma once

#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_config.h"

#include <memory>
#include <optional>

namespace tavimo {

// Holds the one global HTTP configuration and makes every client from it.
class TavimoHttpClientFactory
{
public:
    static const TavimoHttpClientConfig &config();
    static void setConfig(TavimoHttpClientConfig config);
    // Moves on with every change of the configuration, so a client kept for reuse can tell it
    // was made with an older one.
    static quint64 configGeneration();

    static QString userAgent();
    // Blank text changes nothing.
    static void setUserAgent(QStringView userAgent);
    static void setAllowBadCertificates(bool allow);

    // Set only by the built-in proxy service while its proxy runs; wins over every resolver.
    static ProxyResolver proxyOverride();
    static void setProxyOverride(ProxyResolver resolver);

    // Low-level client from the given configuration, or the global one at the moment of the call.
    static std::unique_ptr<HttpClient> createHttpClient(std::optional<TavimoHttpClientConfig> config = {});
    // Request-level client over the global configuration.
    static std::unique_ptr<HttpClient> createClient();
};

} // namespace tavimo

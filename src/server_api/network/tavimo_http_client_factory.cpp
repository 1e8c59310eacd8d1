/*
 * Keeps the process-wide client configuration, a counter of its replacements and the proxy
 * override, and builds clients from them on request. The single-field setters copy the
 * configuration, change one field and go through setConfig, so the counter moves with them as
 * well. The override stands apart: it has its own mutex and leaves the counter alone.
 */
#include "server_api/network/tavimo_http_client_factory.h"

#include <QMutex>

namespace tavimo {

namespace {
TavimoHttpClientConfig &globalConfig()
{
    static TavimoHttpClientConfig config;
    return config;
}
quint64 &generation()
{
    static quint64 value = 0;
    return value;
}
// Clients on other threads ask for the override while the interface thread may set it.
QMutex overrideMutex;
ProxyResolver &globalOverride()
{
    static ProxyResolver resolver;
    return resolver;
}
} // namespace

const TavimoHttpClientConfig &TavimoHttpClientFactory::config()
{
    return globalConfig();
}

void TavimoHttpClientFactory::setConfig(TavimoHttpClientConfig config)
{
    globalConfig() = std::move(config);
    ++generation();
}

quint64 TavimoHttpClientFactory::configGeneration()
{
    return generation();
}

QString TavimoHttpClientFactory::userAgent()
{
    return globalConfig().userAgent;
}

void TavimoHttpClientFactory::setUserAgent(QStringView userAgent)
{
    const QString trimmed = userAgent.trimmed().toString();
    if (trimmed.isEmpty())
        return;
    setConfig(globalConfig().copyWith({.userAgent = trimmed}));
}

void TavimoHttpClientFactory::setAllowBadCertificates(bool allow)
{
    setConfig(globalConfig().copyWith({.allowBadCertificates = allow}));
}

ProxyResolver TavimoHttpClientFactory::proxyOverride()
{
    QMutexLocker lock(&overrideMutex);
    // The copy is made under the lock, so the caller can run the resolver without holding it.
    return globalOverride();
}

void TavimoHttpClientFactory::setProxyOverride(ProxyResolver resolver)
{
    QMutexLocker lock(&overrideMutex);
    // After the swap the parameter holds the old resolver, which is destroyed only once the lock
    // is released.
    std::swap(globalOverride(), resolver);
}

std::unique_ptr<HttpClient> TavimoHttpClientFactory::createHttpClient(std::optional<TavimoHttpClientConfig> config)
{
    // A given configuration means the global one isn't read, as when HttpThread's worker calls
    // this.
    return std::make_unique<HttpClient>(config ? std::move(*config) : globalConfig());
}

std::unique_ptr<HttpClient> TavimoHttpClientFactory::createClient()
{
    return createHttpClient();
}

} // namespace tavimo

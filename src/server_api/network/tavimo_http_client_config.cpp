/*
 * Derives a new configuration by copying the current one and overwriting the fields that the
 * changes carry, leaving the original as it was.
 */
#include "server_api/network/tavimo_http_client_config.h"

namespace tavimo {

TavimoHttpClientConfig TavimoHttpClientConfig::copyWith(const Changes &changes) const
{
    TavimoHttpClientConfig next = *this;
    if (changes.userAgent) next.userAgent = *changes.userAgent;
    if (changes.allowBadCertificates) next.allowBadCertificates = *changes.allowBadCertificates;
    // Assigned as an optional, since the target is one too; the test keeps an absent change from
    // clearing it.
    if (changes.connectionTimeout) next.connectionTimeout = changes.connectionTimeout;
    if (changes.idleTimeout) next.idleTimeout = *changes.idleTimeout;
    if (changes.maxConnectionsPerHost) next.maxConnectionsPerHost = changes.maxConnectionsPerHost;
    if (changes.proxyResolver) next.proxyResolver = changes.proxyResolver;
    return next;
}

} // namespace tavimo

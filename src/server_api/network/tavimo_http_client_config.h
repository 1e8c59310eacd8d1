#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

// Answers "DIRECT" or "PROXY host:port" (also "SOCKS host:port") for a request URL.
using ProxyResolver = std::function<QString(const QUrl &)>;

// The one configuration every HTTP client is made from. Replaced wholesale, never changed in place.
struct TavimoHttpClientConfig
{
    QString userAgent = QStringLiteral("Tavimo/1.0.0"); // blank: the HTTP library's default
    bool allowBadCertificates = false;
    std::optional<std::chrono::milliseconds> connectionTimeout;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(15);
    std::optional<int> maxConnectionsPerHost;
    ProxyResolver proxyResolver;

    // Fields to replace; an absent field keeps the current value, so a copy never clears one.
    struct Changes
    {
        std::optional<QString> userAgent;
        std::optional<bool> allowBadCertificates;
        std::optional<std::chrono::milliseconds> connectionTimeout;
        std::optional<std::chrono::milliseconds> idleTimeout;
        std::optional<int> maxConnectionsPerHost;
        ProxyResolver proxyResolver;
    };
    TavimoHttpClientConfig copyWith(const Changes &changes) const;
};

} // namespace tavimo

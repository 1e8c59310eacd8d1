#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// "DIRECT" -> no proxy; "PROXY host:port" -> HTTP proxy; "SOCKS host:port" / "SOCKS5 host:port" -> SOCKS5.
// Anything else is not a directive.
std::optional<QNetworkProxy> parseProxyDirective(QStringView directive);

// The process environment's proxy for a URL: http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY,
// honouring no_proxy/NO_PROXY ("*", exact hosts and domain suffixes).
QNetworkProxy environmentProxyFor(const QUrl &url);

} // namespace tavimo

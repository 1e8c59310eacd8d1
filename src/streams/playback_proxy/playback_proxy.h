#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// Whether the player may reach this address through a proxy: remote http(s) only, never
// loopback or private IPv4 networks.
bool shouldProxyPlaybackUri(const QUrl &uri);
bool isPrivateIpv4Host(QStringView host);

// The proxy URL to hand to the player, or none. customMode is the "custom" playback proxy
// mode; the proxy URL is passed on as stored, trimmed.
std::optional<QString> resolvePlaybackHttpProxyForUri(bool customMode, const QString &proxyUrl, const QUrl &uri);

} // namespace tavimo

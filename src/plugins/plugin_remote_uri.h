#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace tavimo {

// The code host's web host is core's codeHost; raw file contents come from this host.
inline constexpr QStringView codeHostRawContent = u"raw.githubusercontent.com";

// Cuts the fragment, then turns a code-host file page (owner/repo/blob|raw/ref/path...) into the
// file's raw-content URL; anything else comes back unchanged.
QUrl normalizePluginRemoteUriV1(const QUrl &url);

// Whether a manifest's network domains allow the host (whole labels; "*" allows every host).
bool pluginDomainAllowedV1(const QStringList &domains, const QString &host);
// An absolute http(s) URL whose host passes pluginDomainAllowedV1.
bool pluginUrlAllowedV1(const QStringList &domains, const QUrl &url);

// The file of a plugin source next to its "plugins" folder: the path up to the first segment
// "plugins" followed by fileName; scheme, host, port and query stay. Nothing without that segment.
std::optional<QUrl> pluginSourceFileUrl(const QUrl &url, QStringView fileName);

// The URL's directory: its last path segment replaced by an empty one (ends with "/").
QUrl pluginDirectoryUrl(const QUrl &url);

} // namespace tavimo

#pragma once

#include "streams/stream_resolver/stream_headers.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// URL rules that the STRM reader and the stream probes share.
class StreamUrlRules
{
public:
    // Scheme "http" or "https" (any case) and a non-blank host.
    static bool isHttpUrl(const QUrl &url);
    static bool looksLikeNetworkUrl(QStringView text);
    // Parses a trimmed text leniently; none when it is no URI reference.
    static std::optional<QUrl> parse(QStringView text);

    // "localhost", "127.0.0.1", "0.0.0.0" or "::1", trimmed, any case.
    static bool isLoopbackLikeHost(QStringView host);
    // A loopback target named by a server on a real host means that host: the host is replaced
    // by base's, the port kept when explicit, else base's explicit port, else none.
    static QUrl rewriteLocalhostToBaseHost(const QUrl &base, const QUrl &target);

    // Same scheme, host and effective port (443 for https, else 80 when none is given).
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // Headers unchanged for the same origin; otherwise without the credential headers.
    static StreamHeaders stripSensitiveHeadersIfCrossOrigin(const StreamHeaders &headers, const QUrl &from,
                                                            const QUrl &to);
};

} // namespace tavimo

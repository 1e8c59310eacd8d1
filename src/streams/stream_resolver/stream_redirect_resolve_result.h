#pragma once

#include "streams/stream_resolver/stream_headers.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// One redirect followed: where it led after loopback rewriting; none when its Location gave no
// usable URI (then it is the last hop).
struct StreamRedirectHop
{
    std::optional<QUrl> uri;
};

// What a redirect probe found. Shared read-only between callers while cached.
struct StreamRedirectResolveResult
{
    QUrl finalUri;
    int statusCode = 0; // 0 when the walk ended without a final response
    std::optional<QString> mimeType; // type/subtype without parameters
    std::optional<QString> acceptRanges;
    std::optional<QString> contentRange;
    std::optional<qint64> contentLength;
    QList<StreamRedirectHop> hops;
    StreamHeaders headers; // request headers for finalUri, gathered cookies included
};

} // namespace tavimo

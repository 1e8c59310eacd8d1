#pragma once

#include "streams/stream_resolver/redirect_cookie_jar.h"
#include "streams/stream_resolver/stream_headers.h"
#include "streams/stream_resolver/stream_redirect_resolve_result.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class Clock;

// Follows a stream URL's redirects itself, one cheap request per hop (HEAD, or a one-byte GET
// where HEAD is refused), carrying cookies in a jar of its own, and remembers answers for 60 s.
class StreamRedirectResolver
{
public:
    using Result = std::shared_ptr<const StreamRedirectResolveResult>;

    static constexpr int maxRedirects = 5;
    static constexpr int maxCacheEntries = 128;
    static constexpr std::chrono::seconds cacheTtl{60};
    static constexpr std::chrono::seconds openLimit{4};
    static constexpr std::chrono::seconds headLimit{4};

    // None when `uri` is no HTTP URL or a hop got no answer; never throws. A cached answer is
    // handed out as the same object.
    static QCoro::Task<Result> resolve(QUrl uri, StreamHeaders headers);

    // Time source of the cache and the request limits; nullptr restores the system clock.
    static void setClock(Clock *clock);
    static void clearCache();

private:
    struct ResponseMeta;
    static QCoro::Task<std::optional<ResponseMeta>> requestMeta(QUrl uri, const RedirectCookieJar *jar,
                                                               StreamHeaders headers, QByteArray method);
    static QString cacheKey(const QUrl &uri, const StreamHeaders &headers);
    static void pruneCache();
    static std::optional<QUrl> resolveLocation(const QUrl &current, const QString &location);
    static Clock &clock();
};

} // namespace tavimo

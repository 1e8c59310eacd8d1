#pragma once

#include "streams/stream_resolver/playable_source.h"
#include "streams/stream_resolver/stream_redirect_resolve_result.h"
#include "streams/stream_resolver/stream_resolve_request.h"
#include "streams/stream_resolver/stream_resolve_result.h"

#include <QCoroTask>
#include <QStringList>

namespace tavimo {

// Turns one playback input into the ordered candidates the player tries. A plain input is one
// candidate; an STRM input is read, and each target is probed for redirects and body links.
class StreamResolver
{
public:
    static constexpr QStringView desktopBrowserUserAgent =
        u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

    // Failures of reading and probing become results; nothing escapes as an exception.
    static QCoro::Task<StreamResolveResult> resolve(StreamResolveRequest request);

private:
    static QCoro::Task<QList<PlayableSource>> candidatesFor(QString url, StreamHeaders targetHeaders);

    static bool looksLikeNetworkUrl(QStringView text);
    static StreamHeaders mergeHeaders(const StreamHeaders &first, const StreamHeaders &second);
    static StreamMediaType mediaTypeHintForUrl(QStringView text);
    static StreamMediaType mediaTypeHintForMime(const std::optional<QString> &mime);
    static std::optional<bool> supportsByteRangeHint(const StreamRedirectResolveResult &result);
    static QStringList redirectChainFor(const QString &requested, const StreamRedirectResolveResult &result);
    static bool shouldResolveBodyLink(const StreamRedirectResolveResult &result);
    static QString summarizeCandidate(const PlayableSource &candidate);
};

} // namespace tavimo

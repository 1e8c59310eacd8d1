/*
 * Puts a loopback copy in front of each playable candidate that qualifies, so the player can try
 * the proxied URL first and the direct one after it. A candidate must come from a STRM source,
 * must not be HLS or DASH, and must have an absolute http or https URL on a host other than the
 * local machine. Its URL and headers are registered with the stream proxy server, and the copy
 * carries the local URL with the same hints. A failed registration costs only the copy.
 */
#include "streams/stream_proxy/local_http_stream_proxy.h"

#include "core/app_diagnostics_logger.h"
#include "streams/relay/http_stream_proxy.h"

#include <QUrl>

namespace tavimo {

namespace {
// Surrounding blanks are tolerated, but the URL itself is parsed strictly and must have a scheme.
std::optional<QUrl> parsed(const QString &url)
{
    const QUrl uri(url.trimmed(), QUrl::StrictMode);
    if (!uri.isValid() || uri.isRelative())
        return std::nullopt;
    return uri;
}

QCoro::Task<std::optional<PlayableSource>> wrapCandidate(PlayableSource candidate, HttpStreamProxyServer *server)
{
    const auto uri = parsed(candidate.url());
    if (!uri || !LocalHttpStreamProxy::shouldProxy(candidate))
        co_return std::nullopt;
    try {
        HeaderList headers;
        for (const auto &[name, value] : candidate.httpHeaders())
            headers.append({name, value});
        const QUrl local = co_await server->registerStream(*uri, headers, LocalHttpStreamProxy::suggestFileName(*uri));
        // Serves only the log line, which summarizes the header keys; the list above is what gets
        // registered, in its order and with repeated names.
        QMap<QString, QString> headerMap;
        for (const auto &[name, value] : candidate.httpHeaders())
            headerMap.insert(name, value);
        AppDiagnosticsLogger::instance().info(
            u"loopback_proxy", u"Wrapped STRM HTTP candidate with loopback proxy",
            {{QStringLiteral("remote"), AppDiagnosticsLogger::summarizeUrl(candidate.url())},
             {QStringLiteral("proxy"), AppDiagnosticsLogger::summarizeUrl(local.toString(QUrl::FullyEncoded))},
             {QStringLiteral("headers"), AppDiagnosticsLogger::summarizeHeaderKeys(headerMap)}});
        // The headers are not among the options, as they were handed to the server with the
        // registration.
        PlayableSource::Options options;
        options.redirectChain = candidate.redirectChain();
        options.contentTypeHint = candidate.contentTypeHint();
        options.supportsByteRange = candidate.supportsByteRange();
        options.httpStatusHint = candidate.httpStatusHint();
        co_return PlayableSource(local.toString(QUrl::FullyEncoded), candidate.mediaType(), candidate.fromStrm(), options);
    } catch (...) {
        co_return std::nullopt; // the listener could not be bound: the candidate plays directly
    }
}
} // namespace

bool LocalHttpStreamProxy::shouldProxy(const PlayableSource &candidate)
{
    if (!candidate.fromStrm() || candidate.mediaType() == StreamMediaType::Hls
        || candidate.mediaType() == StreamMediaType::Dash)
        return false;
    const auto uri = parsed(candidate.url());
    if (!uri)
        return false;
    const QString scheme = uri->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString host = uri->host().trimmed().toLower();
    // Loopback hosts are refused, so a URL that already points at a local proxy is not wrapped
    // again. QUrl::host() returns an IPv6 address without brackets, hence the bare ::1.
    return !host.isEmpty() && host != u"localhost" && host != u"127.0.0.1" && host != u"::1";
}

// Takes the last path segment, decoded: /v/film.mkv gives film.mkv, while /v/ or an empty path
// gives stream.bin.
QString LocalHttpStreamProxy::suggestFileName(const QUrl &uri)
{
    const QString path = uri.path(QUrl::FullyDecoded);
    const QString last = path.isEmpty() ? QString() : path.section(u'/', -1).trimmed();
    return last.isEmpty() ? QStringLiteral("stream.bin") : last;
}

QCoro::Task<QList<PlayableSource>> LocalHttpStreamProxy::wrapCandidates(QList<PlayableSource> candidates,
                                                                        HttpStreamProxyServer *server)
{
    if (candidates.isEmpty())
        co_return candidates;
    // A null server means the shared instance.
    HttpStreamProxyServer *relay = server ? server : &HttpStreamProxyServer::instance();
    QList<PlayableSource> out;
    for (const PlayableSource &candidate : candidates) {
        auto copyTask = wrapCandidate(candidate, relay);
        const std::optional<PlayableSource> copy = co_await std::move(copyTask);
        if (copy)
            out.append(*copy);
        // The original is kept in every case, right after its copy: with A wrapped and B not, the
        // result is A's copy, A, B.
        out.append(candidate);
    }
    co_return out;
}

} // namespace tavimo

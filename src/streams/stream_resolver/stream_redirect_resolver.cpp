/*
 * Walks a redirect chain by hand and caches what it finds. resolve looks for a live cache entry,
 * then lets requestMeta fetch the response head of one address at a time, feeds the cookies into a
 * jar local to the call, and moves on through resolveLocation until an answer is final, a loop
 * closes or a Location is unusable. Only walks that end in a response are cached. The cache and
 * the injected clock are process-wide statics, while the visited set, hops and jar belong to one
 * call.
 */
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include "streams/relay/upstream_open.h"
#include "streams/stream_resolver/stream_url_rules.h"
#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCryptographicHash>
#include <QSet>

namespace tavimo {

// Carries what one probe read from a response head. The optional fields stay empty when a header
// is missing or blank, so callers can tell "not said" from a real value.
struct StreamRedirectResolver::ResponseMeta
{
    int status = 0;
    std::optional<QString> location;
    QList<RedirectCookieJar::SetCookie> cookies;
    std::optional<QString> mimeType;
    std::optional<QString> acceptRanges;
    std::optional<QString> contentRange;
    std::optional<qint64> contentLength;
};

namespace {

constexpr QStringView logCategory = u"redirect";

struct CacheEntry
{
    QString key;
    StreamRedirectResolver::Result result;
    QDateTime expiry;
};

// One list for the whole process, built on first use. The reference stays valid across
// suspensions, but positions in the list do not, because other resolve calls may change it
// meanwhile.
QList<CacheEntry> &cache()
{
    static QList<CacheEntry> entries; // insertion order
    return entries;
}

Clock *&redirectInjectedClock()
{
    static Clock *clock = nullptr;
    return clock;
}

// QNetworkReply gives an empty value for an absent header, so absent and blank headers both become
// none here.
std::optional<QString> nonEmpty(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

// Only the pointer is kept, so the clock must outlive each resolve in progress: the jar and the
// waiting requests are given its address.
void StreamRedirectResolver::setClock(Clock *clock)
{
    redirectInjectedClock() = clock;
}

Clock &StreamRedirectResolver::clock()
{
    return redirectInjectedClock() ? *redirectInjectedClock() : Clock::system();
}

void StreamRedirectResolver::clearCache()
{
    cache().clear();
}

QCoro::Task<StreamRedirectResolver::Result> StreamRedirectResolver::resolve(QUrl uri, StreamHeaders headers)
{
    if (!StreamUrlRules::isHttpUrl(uri))
        co_return Result();

    const QString key = cacheKey(uri, headers);
    QList<CacheEntry> &entries = cache();
    for (qsizetype at = 0; at < entries.size(); ++at) {
        if (entries[at].key != key)
            continue;
        // An entry is stale at the very moment of its expiry, which agrees with the <= test in
        // pruneCache.
        if (entries[at].expiry > clock().now()) {
            // QCoro moves from a non-const lvalue given to co_return: hand out a copy.
            Result hit = entries[at].result;
            co_return hit;
        }
        // Stopping after one removal is enough, because storing an answer first drops entries with
        // the same key.
        entries.removeAt(at);
        break;
    }

    QSet<QString> visited;
    QList<StreamRedirectHop> hops;
    RedirectCookieJar jar(&clock());
    // The starting address stays in uri while current moves. Credentials and loopback rewriting
    // are judged against uri on every hop, so credentials return if the chain comes back to the
    // first origin.
    QUrl current = uri;
    int followed = 0;
    const QByteArray head("HEAD");
    const QByteArray get("GET");
    while (true) {
        const QString currentText = current.toString();
        // Ends a loop before asking the same address again. For A to B to A, the third pass stops
        // here with the hops B and A, and current at A.
        if (visited.contains(currentText))
            break;
        visited.insert(currentText);

        // Credentials go only to the origin the caller gave them for.
        const StreamHeaders hopHeaders = StreamUrlRules::stripSensitiveHeadersIfCrossOrigin(headers, uri, current);
        // Tasks are bound to names: GCC 12 mishandles temporaries in co_await inside loops.
        auto headProbe = requestMeta(current, &jar, hopHeaders, head);
        std::optional<ResponseMeta> meta = co_await headProbe;
        // Only a missing answer or 405 leads to the GET. Other errors, such as 403 or 404, count
        // as the server's answer and end the walk as its final status.
        if (!meta || meta->status == 405) {
            const QString reason = meta ? QStringLiteral("status_405") : QStringLiteral("head_failed");
            AppDiagnosticsLogger::instance().info(logCategory, u"HEAD probe unavailable, falling back to GET",
                                                  {{QStringLiteral("url"), AppDiagnosticsLogger::summarizeUrl(currentText)},
                                                   {QStringLiteral("reason"), reason}});
            auto getProbe = requestMeta(current, &jar, hopHeaders, get);
            meta = co_await getProbe;
        }
        if (!meta)
            co_return Result();
        // Must come before the redirect is followed, since a redirect may set the cookie that the
        // next address asks for.
        jar.storeFromResponse(current, meta->cookies);

        // After five followed redirects a sixth one fails this test and is reported as the final
        // response, with its 3xx status. A redirect status without a Location ends the same way.
        if (isRedirectStatus(meta->status) && meta->location && followed < maxRedirects) {
            std::optional<QUrl> target = resolveLocation(current, *meta->location);
            if (target)
                target = StreamUrlRules::rewriteLocalhostToBaseHost(uri, *target);
            // An answer from the network may only lead on to the network, never to a local file.
            if (target && !StreamUrlRules::isHttpUrl(*target))
                target.reset();
            // Recorded even when the target is unusable, so the hop list shows that a redirect was
            // answered.
            hops.append({target});
            ++followed;
            if (!target)
                break;
            current = *target;
            continue;
        }

        auto result = std::make_shared<StreamRedirectResolveResult>();
        result->finalUri = current;
        result->statusCode = meta->status;
        result->mimeType = meta->mimeType;
        result->acceptRanges = meta->acceptRanges;
        result->contentRange = meta->contentRange;
        result->contentLength = meta->contentLength;
        result->hops = hops;
        result->headers = jar.applyToHeaders(current, hopHeaders);
        const Result stored = result;
        const QDateTime expiry = clock().now().addSecs(cacheTtl.count());
        // Another call with the same key may have stored its answer while this one was suspended.
        // Removing it first keeps one entry per key.
        entries.removeIf([&key](const CacheEntry &e) { return e.key == key; });
        entries.append({key, stored, expiry});
        pruneCache();
        // pruneCache may have emptied the whole list, the new entry included, so the newest answer
        // is put back.
        if (entries.isEmpty())
            entries.append({key, stored, expiry});
        co_return stored;
    }

    // A loop or an unusable Location: no final response, and nothing worth remembering.
    auto stopped = std::make_shared<StreamRedirectResolveResult>();
    stopped->finalUri = current;
    stopped->hops = hops;
    stopped->headers =
        jar.applyToHeaders(current, StreamUrlRules::stripSensitiveHeadersIfCrossOrigin(headers, uri, current));
    co_return stopped;
}

// Sends one request and reads only its head; none means that no head arrived. The arguments are
// values because the coroutine outlives the calling expression, but jar is a plain pointer and
// must live until the task is done, as it does in the frame of resolve.
QCoro::Task<std::optional<StreamRedirectResolver::ResponseMeta>>
StreamRedirectResolver::requestMeta(QUrl uri, const RedirectCookieJar *jar, StreamHeaders headers, QByteArray method)
{
    auto client = TavimoHttpClientFactory::createHttpClient();
    HttpRequest request;
    request.method = method;
    request.url = uri;
    // Each redirect has to come back to resolve, which applies the cookie, credential and loopback
    // rules between hops.
    request.followRedirects = false;
    headers.addTrimmedTo(request.headers);
    const std::optional<QString> cookie = jar->cookieHeaderFor(uri, headers.value(u"cookie"));
    if (cookie && !cookie->isEmpty())
        StreamHeaders::setWireHeader(request.headers, QStringLiteral("cookie"), *cookie);
    // Asks for one byte. A server that honours this answers 206 with a Content-Length of 1, which
    // is then the size of the part and not of the resource.
    if (method == "GET")
        StreamHeaders::setWireHeader(request.headers, QStringLiteral("range"), QStringLiteral("bytes=0-0"));

    std::optional<ResponseMeta> meta;
    try {
        ReplyPtr reply = co_await client->start(std::move(request));
        QNetworkReply *r = reply.get();
        // Sending and waiting for the head have separate limits of 4 seconds, so one probe can
        // wait about 8 seconds, and a HEAD followed by a GET about twice that.
        bool answered = co_await waitForReplyStage(r, ReplyStage::RequestSent, &clock(), openLimit);
        if (answered)
            answered = co_await waitForReplyStage(r, ReplyStage::Head, &clock(), headLimit);
        if (answered && replyHasHead(r)) {
            ResponseMeta m;
            m.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m.location = nonEmpty(QString::fromUtf8(r->rawHeader("Location")));
            // Set-Cookie may occur more than once and in any letter case, so the header pairs are
            // walked instead of looking up a single value.
            for (const auto &[name, value] : r->rawHeaderPairs())
                if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
                    m.cookies += RedirectCookieJar::parseSetCookie(value);
            // Parameters are cut off: "text/html; charset=utf-8" becomes "text/html".
            m.mimeType = nonEmpty(QString::fromUtf8(r->rawHeader("Content-Type")).section(u';', 0, 0));
            m.acceptRanges = nonEmpty(QString::fromUtf8(r->rawHeader("Accept-Ranges")));
            m.contentRange = nonEmpty(QString::fromUtf8(r->rawHeader("Content-Range")));
            // toLongLong returns 0 on failure, so without this flag a missing or malformed length
            // would pass for an empty body.
            bool ok = false;
            const qint64 length = r->rawHeader("Content-Length").trimmed().toLongLong(&ok);
            if (ok)
                m.contentLength = length;
            meta = m;
        }
        // Only the head matters: drop the body and the connection.
        r->abort();
    } catch (const std::exception &) {
        // A failed request looks like a missing head to resolve, which then tries GET after a HEAD
        // or gives up after a GET.
        meta.reset();
    }
    co_return meta;
}

// The address and one "name:value" line per header are hashed to a key of 40 hex digits, however
// long the headers are.
QString StreamRedirectResolver::cacheKey(const QUrl &uri, const StreamHeaders &headers)
{
    // Every caller header takes part: the answer hands them back, and any of them may change
    // where the server sends the request.
    QString text = uri.toString(QUrl::FullyEncoded);
    for (const auto &[name, value] : headers)
        text += u'\n' + name + u':' + value;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Does nothing up to 128 entries. Beyond that, expired entries go first, and if 129 are still live
// the whole list is cleared instead of picking victims.
void StreamRedirectResolver::pruneCache()
{
    QList<CacheEntry> &entries = cache();
    if (entries.size() <= maxCacheEntries)
        return;
    const QDateTime now = clock().now();
    entries.removeIf([&now](const CacheEntry &e) { return e.expiry <= now; });
    if (entries.size() > maxCacheEntries)
        entries.clear();
}

// A Location with a scheme is returned as it is, and resolve checks afterwards that it is HTTP.
// Others are resolved against the current address: "../b.mp4" received at path /x/y/a.mp4 gives
// /x/b.mp4.
std::optional<QUrl> StreamRedirectResolver::resolveLocation(const QUrl &current, const QString &location)
{
    const QString trimmed = location.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto parsed = StreamUrlRules::parse(trimmed);
    if (!parsed)
        return std::nullopt;
    if (!parsed->scheme().isEmpty())
        return *parsed;
    const QUrl resolved = current.resolved(*parsed);
    if (!resolved.isValid())
        return std::nullopt;
    return resolved;
}

} // namespace tavimo

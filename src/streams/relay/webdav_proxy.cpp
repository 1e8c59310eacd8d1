/*
 * Serves registered WebDAV files on loopback URLs and adds the login on the way to the remote
 * server. Registration stores the remote URL and its authentication state under a random id, which
 * becomes the second path segment of the local URL. A request is matched by that id, opened
 * upstream, repeated once if a 401 challenge can be answered, and then its status, selected
 * headers and body are passed on. The player may leave at each suspension, so the response is
 * checked for null after the upstream work.
 */
#include "streams/relay/webdav_proxy.h"

#include "core/errors.h"
#include "core/guarded_task.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/relay/loopback_http_server.h"
#include "streams/relay/raw_http_upstream.h"
#include "streams/relay/upstream_open.h"

#include <QPointer>

namespace tavimo {

namespace {
// Names are lower case because relay() lowers each upstream name before looking it up here.
// Upstream headers outside this list do not reach the player.
const QList<QByteArray> &webDavPassedResponseHeaders()
{
    static const QList<QByteArray> names = {"content-type", "content-length", "accept-ranges", "content-range",
                                            "etag",         "last-modified",  "cache-control"};
    return names;
}
} // namespace

WebDavProxyServer &WebDavProxyServer::instance()
{
    static auto *server = new WebDavProxyServer; // lives until the process ends
    return *server;
}

WebDavProxyServer::WebDavProxyServer(QObject *parent)
    : QObject(parent),
      m_server(new LoopbackHttpServer([this](const LoopbackRequest &r, LoopbackResponse *w) { handle(r, w); }, this))
{
}

WebDavProxyServer::~WebDavProxyServer() = default;

QCoro::Task<QUrl> WebDavProxyServer::ensureStarted()
{
    if (!m_server->listen())
        throw AppError(QStringLiteral("WebDAV proxy could not listen on 127.0.0.1"));
    co_return m_server->baseUrl();
}

QCoro::Task<QUrl> WebDavProxyServer::registerFile(QString displayName, QUrl remote, QString username, QString password)
{
    const QUrl base = co_await ensureStarted();
    const QString id = HttpStreamProxyServer::randomId();
    // The authentication state is shared, not copied: what one request learns from a challenge is
    // there for later requests for the same file, though each works on its own Entry.
    m_entries.insert(id, Entry{remote, std::make_shared<WebDavAuth>(username, password)});
    QString name = displayName.trimmed();
    if (name.isEmpty()) {
        const QString path = remote.path(QUrl::FullyDecoded);
        // The last path segment names the file: /films/a.mkv gives a.mkv, while a path ending in a
        // slash gives nothing and falls through to the default below.
        name = path.isEmpty() || path == u"/" ? QString() : path.section(u'/', -1);
    }
    if (name.isEmpty())
        name = QStringLiteral("file");
    QUrl local = base;
    // The name is already percent-encoded, so a slash in it cannot add a segment. TolerantMode
    // keeps those escapes; the default DecodedMode would encode their percent signs again.
    local.setPath(u"/webdav/" + id + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::TolerantMode);
    co_return local;
}

void WebDavProxyServer::handle(const LoopbackRequest &request, LoopbackResponse *response)
{
    const QStringList segments = request.url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    // Only the prefix and the id are checked. The file name after them is not compared with
    // anything.
    if (segments.size() < 2 || segments[0] != u"webdav") {
        response->respond(404, {});
        return;
    }
    const auto it = m_entries.constFind(segments[1]);
    if (it == m_entries.cend()) {
        response->respond(404, {});
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response->respond(405, {{"allow", "GET, HEAD"}});
        return;
    }
    // relay() takes the request and entry by value, since it outlives this call and a later
    // registration may rehash m_entries and invalidate the iterator.
    startGuarded(relay(request, response, *it));
}

QCoro::Task<> WebDavProxyServer::relay(LoopbackRequest request, LoopbackResponse *rawResponse, Entry entry)
{
    // The response can be destroyed while the coroutine waits for the upstream; the QPointer then
    // turns null.
    QPointer<LoopbackResponse> response(rawResponse);
    const QByteArray range = request.header("range").trimmed();
    const QByteArray ifRange = request.header("if-range").trimmed();

    const CancelToken gone = rawResponse->whenGone();
    // Run again for the retry, so that the authorization header is computed from the state the
    // challenge has just updated. The player's range headers are repeated with it.
    auto buildRequest = [&] {
        UpstreamRequest upstream;
        upstream.method = request.method;
        upstream.cancel = gone;
        upstream.url = entry.remote;
        upstream.productUserAgent = true;
        upstream.setHeader("accept", "*/*");
        if (const auto authorization = entry.auth->buildAuthorizationHeader(request.method, entry.remote);
            authorization && !authorization->isEmpty())
            upstream.setHeader("authorization", authorization->toUtf8());
        if (!range.isEmpty())
            upstream.setHeader("range", range);
        if (!ifRange.isEmpty())
            upstream.setHeader("if-range", ifRange);
        return upstream;
    };

    std::unique_ptr<RawHttpUpstream> reply;
    bool failed = false;
    try {
        reply = co_await openRawUpstream(buildRequest(), readBufferBytes);
        // There is one retry at most: a 401 on the second attempt is relayed like any other
        // status.
        if (reply->status() == 401) {
            QList<QByteArray> challenges;
            for (const auto &[name, value] : reply->headers())
                if (name.compare("www-authenticate", Qt::CaseInsensitive) == 0)
                    challenges.append(value);
            bool retry = false;
            try {
                retry = entry.auth->updateFromChallenges(challenges);
            } catch (const std::exception &) {
                retry = false; // a Digest form we cannot answer: the 401 goes to the player
            }
            if (retry) {
                // Closes the refused connection before the second one opens, so the two are never
                // held together.
                reply.reset();
                reply = co_await openRawUpstream(buildRequest(), readBufferBytes);
            }
        }
    } catch (...) {
        failed = true;
    }
    // Failures of either attempt end here, and no head has been written yet, so a 502 can still be
    // sent.
    if (failed || !reply) {
        if (response)
            response->respond(502, {{"content-type", "text/plain; charset=utf-8"}}, "WebDAV proxy error");
        co_return;
    }
    if (!response)
        co_return;

    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : reply->headers()) {
        const QByteArray lower = name.toLower();
        if (webDavPassedResponseHeaders().contains(lower))
            headers.append({lower, value});
    }
    response->writeHead(reply->status(), reply->reason(), headers);
    // Returning here destroys the upstream, which reply still owns.
    if (request.method == "HEAD") {
        response->close();
        co_return;
    }
    // The upstream is read by hand, only while little waits for the client: a reader that stalls
    // holds at most both bounds (plus one read), however large the file.
    response->setPendingLimit(pendingBytes);
    // Entries of destroyed responses are dropped here, when the next body starts, so the list does
    // not grow with every request served.
    m_responses.removeIf([](const auto &r) { return r.isNull(); });
    m_responses.append(response);
    // From here the body is no longer owned by this coroutine. It is deleted through the last
    // pumpBody callback or when the response is destroyed, whichever comes first; a repeated
    // deleteLater() still deletes it once.
    RawHttpUpstream *body = reply.release();
    response->pumpBody(
        body, [body] { return body->finishedBody(); }, [body] { body->abortConnection(); },
        [body] { body->deleteLater(); });
    connect(response, &QObject::destroyed, body, [body] { body->deleteLater(); });
}

qint64 WebDavProxyServer::bufferedBytes() const
{
    // Destroyed responses may still be in the list until the next body starts, hence the null
    // check.
    qint64 total = 0;
    for (const auto &response : m_responses)
        if (response)
            total += response->bufferedBytes();
    return total;
}

} // namespace tavimo

/*
 * Opens an upstream HTTP request and follows its redirects by hand, through either Qt's client or
 * a raw connection. Both loops start each hop from the caller's headers, remove the credentials
 * when the hop's URL has another origin than the first one, and stop at the first answer that is
 * not a usable redirect. The caller gets that answer whatever its status, so a 404 or 401 arrives
 * as a reply, not as an exception.
 */
#include "streams/relay/upstream_open.h"

#include "core/credential_headers.h"
#include "core/errors.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "streams/relay/raw_http_upstream.h"

#include <QNetworkReply>

namespace tavimo {

bool isCredentialHeader(const QByteArray &name)
{
    return isCredentialHeaderName(QByteArrayView(name));
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void UpstreamRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QCoro::Task<ReplyPtr> openUpstream(HttpClient &client, UpstreamRequest request)
{
    // The comparison below is with this first URL, not with the previous hop. Since each hop
    // copies request.headers afresh, a chain that leaves the origin and returns to it carries the
    // credentials again on the returning hop.
    const QUrl origin = request.url;
    QUrl url = request.url;
    for (int hop = 0;; ++hop) {
        HttpRequest http;
        http.method = request.method;
        http.url = url;
        http.followRedirects = false;
        http.stallTimeout = std::chrono::milliseconds(0);
        http.headers = request.headers;
        if (!sameOrigin(url, origin))
            http.headers.removeIf([](const auto &h) { return isCredentialHeader(h.first); });
        http.headers.append(std::make_pair(QByteArray("Accept-Encoding"), QByteArray("identity")));

        ReplyPtr reply = co_await client.start(http);
        co_await HttpClient::waitForHead(reply.get());
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer came. The transport error is thrown first if there is
        // one, and the general error covers the rest.
        if (!statusAttr.isValid()) {
            HttpClient::throwIfTransportError(reply.get());
            throw NetworkError(QStringLiteral("Upstream closed without a response"), NetworkError::Kind::Other);
        }
        const int status = statusAttr.toInt();
        const QByteArray location = reply->rawHeader("Location");
        // A redirect status without a Location cannot be followed, so it goes to the caller as the
        // final answer.
        if (!isRedirectStatus(status) || location.isEmpty())
            co_return reply;
        // hop counts the redirects already followed: with maxRedirects 5, hops 0 to 4 may
        // redirect, and a redirect answering the sixth request throws.
        if (hop >= request.maxRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"), NetworkError::Kind::Other);
        // Location may be relative, so it is resolved against the current hop's URL, not the first
        // one.
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
            throw NetworkError(QStringLiteral("Invalid redirect target"), NetworkError::Kind::Other);
        // Only 303 changes the method; the other redirect codes repeat it. HEAD stays HEAD,
        // because a GET would bring a body nobody asked for.
        if (status == 303)
            request.method = request.method == "HEAD" ? "HEAD" : "GET";
        url = next;
    }
}

QCoro::Task<std::unique_ptr<RawHttpUpstream>> openRawUpstream(UpstreamRequest request, qint64 readBufferBytes)
{
    const TavimoHttpClientConfig config = request.productUserAgent
        ? TavimoHttpClientFactory::config()
        : TavimoHttpClientFactory::config().copyWith({.userAgent = QString()});
    const QUrl origin = request.url;
    QUrl url = request.url;
    for (int hop = 0;; ++hop) {
        HttpHeaders headers = request.headers;
        if (!sameOrigin(url, origin))
            headers.removeIf([](const auto &h) { return isCredentialHeader(h.first); });
        // The connection belongs to this turn of the loop, so a redirecting one is destroyed
        // before the next hop opens.
        auto upstream = co_await RawHttpUpstream::open(config, request.method, url, headers, readBufferBytes, request.cancel);
        const int status = upstream->status();
        const QByteArray location = upstream->header("Location");
        if (!isRedirectStatus(status) || location.isEmpty())
            co_return upstream;
        if (hop >= request.maxRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"), NetworkError::Kind::Other);
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
            throw NetworkError(QStringLiteral("Invalid redirect target"), NetworkError::Kind::Other);
        if (status == 303 && request.method != "HEAD")
            request.method = "GET";
        url = next;
    }
}

} // namespace tavimo

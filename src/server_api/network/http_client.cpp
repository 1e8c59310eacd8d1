#include "server_api/network/http_client.h"

#include "core/credential_headers.h"
#include "core/errors.h"
#include "core/user_failure_text.h"
#include "core/url_origin.h"
#include "server_api/network/proxy_directive.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/running_http_replies.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QScopeGuard>
#include <QSslError>
#include <QTimer>

#include <atomic>
#include <cstring>

namespace tavimo {

namespace {

// A transport failure in the system's words, with the common cause the interface words for the user.
using CausedNetworkError = WithSystemCause<NetworkError>;

constexpr const char *timeoutProperty = "tavimoTimeout";

// Asks the process-wide override, then the configuration's resolver, then the environment.
class ConfiguredProxyFactory final : public QNetworkProxyFactory
{
public:
    explicit ConfiguredProxyFactory(ProxyResolver resolver) : m_resolver(std::move(resolver)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QUrl url = query.url();
        const ProxyResolver override = TavimoHttpClientFactory::proxyOverride();
        const ProxyResolver &resolver = override ? override : m_resolver;
        if (resolver) {
            if (auto proxy = parseProxyDirective(resolver(url)))
                return {*proxy};
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return {environmentProxyFor(url)};
    }

private:
    ProxyResolver m_resolver;
};

constexpr int maxRedirects = 5;

std::atomic<int> liveReplies{0};

// A body the library can read only once. It resends a request whose connection drops before the
// answer, which a server may have acted on already; with this body the resend fails instead.
// (Not a QBuffer: the library reads those through their byte array and rewinds them itself.)
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min(max, m_data.size() - m_read);
        std::memcpy(out, m_data.constData() + m_read, static_cast<size_t>(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

bool mayBeResent(const QByteArray &method)
{
    return method != "POST" && method != "PATCH";
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The library passes the read buffer to its HTTP thread only while a request is under way there: a
// request with a body starts on the next turn of the loop, and each redirect the library follows
// starts afresh, so a size set before either is dropped and the body read without bound. It is set
// again once each has started (queued behind the library's own start).
void limitReadAhead(QNetworkReply *reply, qint64 bytes)
{
    reply->setReadBufferSize(bytes);
    const auto again = [reply, bytes] {
        if (!reply->isFinished())
            reply->setReadBufferSize(bytes);
    };
    QMetaObject::invokeMethod(reply, again, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, again] { QMetaObject::invokeMethod(reply, again, Qt::QueuedConnection); });
}

// A body read by the reply reader is inflated there: the library inflates a stream cut short without
// an error, so the compression is asked for here and the library leaves the body as sent.
bool asksCompression(const HttpRequest &request)
{
    return request.readBufferBytes > 0 && std::none_of(request.headers.cbegin(), request.headers.cend(), [](const auto &h) {
        return h.first.compare("accept-encoding", Qt::CaseInsensitive) == 0;
    });
}

QString hostKey(const QUrl &url)
{
    return url.scheme().toLower() + u"://" + url.host().toLower() + u':' + QString::number(url.port());
}

} // namespace

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QByteArray();
}

QList<QByteArray> HttpResponse::headerValues(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            out.append(v);
    return out;
}

ResponseTooLargeError::ResponseTooLargeError(qint64 limit)
    : m_limit(limit), m_text("Response body exceeds " + QByteArray::number(limit) + " bytes")
{
}

void DeleteLater::operator()(QObject *o) const
{
    if (o)
        o->deleteLater();
}

HttpClient::HttpClient(TavimoHttpClientConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxyFactory(new ConfiguredProxyFactory(m_config.proxyResolver));
    // Redirect handling is chosen per request (see start()).
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() = default;

QNetworkRequest HttpClient::buildRequest(const HttpRequest &request) const
{
    QNetworkRequest req(request.url);
    const QString agent = m_config.userAgent.trimmed();
    if (!agent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, agent);
    for (const auto &[name, value] : request.headers) {
        // A pair that could split the request (CR, LF, other controls) never goes out.
        if (isSafeHeaderName(QByteArrayView(name)) && isSafeHeaderValue(QByteArrayView(value)))
            req.setRawHeader(name, value);
    }
    // A credentialed request's redirects are followed in start(), hop by hop: the library would
    // copy every header, the credentials included, to whatever host a server names.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    req.setMaximumRedirectsAllowed(maxRedirects);
    if (asksCompression(request))
        req.setRawHeader("Accept-Encoding", askedContentEncodings.toByteArray());
    const auto stall = request.stallTimeout.value_or(m_config.idleTimeout);
    req.setTransferTimeout(static_cast<int>(stall.count()));
    if (!request.peerVerifyName.isEmpty()) {
        req.setPeerVerifyName(request.peerVerifyName);
        // HTTP/2 names the server from the URL, not from the Host header.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    return req;
}

void HttpClient::armConnectTimer(QNetworkReply *reply)
{
    if (!m_config.connectionTimeout)
        return;
    // Qt has no connect timeout of its own: abort when the request has not gone out in time.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timeoutProperty, QStringLiteral("connect"));
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(*m_config.connectionTimeout);
}

void HttpClient::trackSlot(QNetworkReply *reply, const QString &key)
{
    ++m_activePerHost[key];
    auto released = std::make_shared<bool>(false);
    auto release = [this, key, released, self = QPointer<HttpClient>(this)] {
        if (*released || !self)
            return;
        *released = true;
        if (--m_activePerHost[key] <= 0)
            m_activePerHost.remove(key);
        auto waiters = m_slotWaiters.find(key);
        if (waiters != m_slotWaiters.end() && !waiters->isEmpty()) {
            const std::coroutine_handle<> next = waiters->takeFirst();
            if (waiters->isEmpty())
                m_slotWaiters.erase(waiters);
            // Resume on the next loop turn; dropped if this client is gone by then.
            QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::finished, this, release);
    QObject::connect(reply, &QObject::destroyed, this, release);
}

struct HttpClient::SlotAwaiter
{
    HttpClient *client;
    QString key;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { client->m_slotWaiters[key].append(handle); }
    void await_resume() const noexcept {}
};

QCoro::Task<ReplyPtr> HttpClient::startOne(HttpRequest request)
{
    const QString key = hostKey(request.url);
    if (m_config.maxConnectionsPerHost && *m_config.maxConnectionsPerHost > 0) {
        while (m_activePerHost.value(key) >= *m_config.maxConnectionsPerHost) {
            // A named awaiter: GCC 12 mishandles non-trivial temporaries in co_await expressions.
            SlotAwaiter waiter{this, key};
            co_await waiter;
        }
    }

    if (request.cancel.isCancelled())
        throw NetworkError(QStringLiteral("Request cancelled"), NetworkError::Kind::Aborted);
    const QNetworkRequest req = buildRequest(request);
    QNetworkReply *reply = nullptr;
    if (!mayBeResent(request.method)) {
        QNetworkRequest once = req;
        once.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new OneShotBody(request.body);
        reply = m_manager->sendCustomRequest(once, request.method, body);
        body->setParent(reply);
    } else if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD")) {
        reply = request.method == "HEAD" ? m_manager->head(req) : m_manager->get(req);
    } else {
        reply = m_manager->sendCustomRequest(req, request.method, request.body);
    }

    if (request.readBufferBytes > 0)
        limitReadAhead(reply, request.readBufferBytes);
    if (asksCompression(request))
        reply->setProperty(inflateBodyProperty, true);
    ++liveReplies;
    QObject::connect(reply, &QObject::destroyed, [] { --liveReplies; });
    const bool allowBad = m_config.allowBadCertificates;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, allowBad](const QList<QSslError> &) {
        if (allowBad)
            reply->ignoreSslErrors();
    });
    armConnectTimer(reply);
    if (request.timeout.count() > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] {
            reply->setProperty(timeoutProperty, QStringLiteral("request"));
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
        timer->start(request.timeout);
    }
    request.cancel.onCancel(reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(timeoutProperty, QStringLiteral("cancel"));
        reply->abort();
    });
    trackSlot(reply, key);
    co_return ReplyPtr(reply);
}

QCoro::Task<ReplyPtr> HttpClient::start(HttpRequest request)
{
    const bool credentialed = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto &h) {
        return isCredentialHeaderName(QByteArrayView(h.first));
    });
    // Without credentials the library follows redirects (never from https to http) and the reply
    // comes back at once, so that callers can bound the wait for its head themselves. A one-shot
    // body cannot be sent again by the library, so a 307 or 308 for it is followed here too.
    if (!request.followRedirects || (!credentialed && mayBeResent(request.method)))
        co_return co_await startOne(std::move(request));
    request.followRedirects = false; // each hop by hand

    // The exchange's time limit covers every hop together.
    const std::optional<QDeadlineTimer> deadline = request.timeout.count() > 0
        ? std::optional<QDeadlineTimer>(QDeadlineTimer(request.timeout))
        : std::nullopt;
    const QUrl origin = request.url;
    for (int hop = 0;; ++hop) {
        if (deadline)
            request.timeout = std::max(std::chrono::milliseconds(1),
                                       std::chrono::milliseconds(deadline->remainingTime()));
        ReplyPtr reply = co_await startOne(request);
        // Readers that pace the body turn the stall limit off and bound the head themselves;
        // they only see the final hop, so every head is bounded here by the idle limit.
        const auto stall = request.stallTimeout.value_or(m_config.idleTimeout);
        std::unique_ptr<QTimer> headLimit;
        if (stall.count() == 0 && request.timeout.count() == 0 && m_config.idleTimeout.count() > 0) {
            headLimit = std::make_unique<QTimer>();
            headLimit->setSingleShot(true);
            QNetworkReply *raw = reply.get();
            QObject::connect(headLimit.get(), &QTimer::timeout, raw, [raw] { raw->abort(); });
            headLimit->start(m_config.idleTimeout);
        }
        co_await waitForHead(reply.get());
        headLimit.reset();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (!isFollowedRedirect(status) || location.isEmpty() || hop >= maxRedirects)
            co_return reply;
        const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
        const bool downgrade = request.url.scheme() == u"https" && next.scheme() != u"https";
        // A redirect that is not followed reaches the caller as the 3xx answer it is.
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https") || downgrade)
            co_return reply;
        reply->abort();
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            if (request.method != "HEAD")
                request.method = "GET";
            request.body.clear();
        }
        if (!sameOrigin(next, origin))
            request.headers.removeIf([](const auto &h) { return isCredentialHeaderName(QByteArrayView(h.first)); });
        request.url = next;
    }
}

namespace {

// A 3xx head that the library is still following is not the answer the caller waits for.
bool hasFinalHead(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const auto policy = reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    const bool libraryFollows = !policy.isValid() || policy.toInt() != QNetworkRequest::ManualRedirectPolicy;
    // The library does not always expose a followed redirect's Location; one it cannot follow
    // finishes the reply, which counts as final above.
    return !(libraryFollows && isFollowedRedirect(status.toInt()));
}

struct HeadAwaiter
{
    QNetworkReply *reply;
    bool await_ready() const { return hasFinalHead(reply); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Two signals may both fire; the shared flag makes the resume happen once. Queued, so
        // the coroutine never runs inside the reply's own signal emission.
        auto fired = std::make_shared<bool>(false);
        auto conns = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        auto resume = [handle, fired, conns] {
            if (*fired)
                return;
            *fired = true;
            QObject::disconnect(conns->first);
            QObject::disconnect(conns->second);
            handle.resume();
        };
        conns->first = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, resume, Qt::QueuedConnection);
        conns->second = QObject::connect(reply, &QNetworkReply::finished, reply, resume, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<> HttpClient::waitForHead(QNetworkReply *reply)
{
    while (!hasFinalHead(reply)) {
        HeadAwaiter awaiter{reply};
        co_await awaiter;
    }
}

int runningHttpReplies()
{
    return liveReplies;
}

HttpResponse HttpClient::responseHead(QNetworkReply *reply)
{
    HttpResponse r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs())
        r.headers.append({pair.first, pair.second});
    r.url = reply->url();
    return r;
}

void HttpClient::throwIfTransportError(QNetworkReply *reply)
{
    // The reader aborts a body it cannot inflate; that is the failure, not the abort.
    const QString bodyError = reply->property(bodyErrorProperty).toString();
    if (!bodyError.isEmpty())
        throw NetworkError(bodyError, NetworkError::Kind::Other);
    const auto err = reply->error();
    if (err == QNetworkReply::NoError)
        return;
    const QString timeout = reply->property(timeoutProperty).toString();
    if (timeout == u"connect")
        throw CausedNetworkError(SystemCause::timedOut, connectionTimedOutText.toString(), NetworkError::Kind::Timeout);
    if (timeout == u"request")
        throw CausedNetworkError(SystemCause::timedOut, requestTimedOutText.toString(), NetworkError::Kind::Timeout);
    if (timeout == u"cancel")
        throw NetworkError(QStringLiteral("Request cancelled"), NetworkError::Kind::Aborted);
    // Codes from 200 up stand for an error status (400 and above) the caller judges by itself;
    // lower codes are transport failures, even after the head arrived (the body is then
    // incomplete). The same codes beside a status below 400 come from the body itself (one that
    // cannot be inflated, say) and are failures too, except a refused resend: the library asks
    // to send a one-shot body again for a redirect that the caller answers itself.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (err >= QNetworkReply::ContentAccessDenied
        && (status >= 400 || (status > 0 && err == QNetworkReply::ContentReSendError)))
        return;
    switch (err) {
    case QNetworkReply::SslHandshakeFailedError:
        throw CausedNetworkError(SystemCause::tlsRefused, reply->errorString(), NetworkError::Kind::Tls);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // Our own aborts are labelled above; an unlabelled cancel is the library's stall limit.
        throw CausedNetworkError(SystemCause::timedOut, transferStalledText.toString(), NetworkError::Kind::Timeout);
    case QNetworkReply::ContentReSendError:
        // Only a one-shot body refuses a resend, which the library wants after the server
        // dropped the connection without an answer.
        throw CausedNetworkError(SystemCause::connectionClosed, connectionClosedText.toString() + u" before it answered",
                                 NetworkError::Kind::Other);
    case QNetworkReply::RemoteHostClosedError:
        // The server was reached and ended the connection: not a network that cannot be reached.
        throw CausedNetworkError(SystemCause::connectionClosed, connectionClosedText.toString() + u" (" + reply->errorString() + u')',
                                 NetworkError::Kind::Other);
    case QNetworkReply::ConnectionRefusedError:
        throw CausedNetworkError(SystemCause::connectionRefused, reply->errorString(), NetworkError::Kind::Connect);
    case QNetworkReply::HostNotFoundError:
        throw CausedNetworkError(SystemCause::hostNotFound, reply->errorString(), NetworkError::Kind::Connect);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        throw NetworkError(reply->errorString(), NetworkError::Kind::Connect);
    default:
        throw NetworkError(reply->errorString(), NetworkError::Kind::Other);
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, qint64 maxBodyBytes)
{
    if (request.readBufferBytes == 0)
        request.readBufferBytes = bodyReadBufferBytes;
    ReplyPtr reply = co_await start(std::move(request));
    QNetworkReply *r = reply.get();
    BoundedBody body = co_await readBoundedBody(r, maxBodyBytes, OverCap::Refuse);
    if (body.overCap)
        throw ResponseTooLargeError(maxBodyBytes);
    throwIfTransportError(r);
    HttpResponse response = responseHead(r);
    response.body = std::move(body.bytes);
    co_return response;
}

} // namespace tavimo

#include "streams/relay/raw_http_upstream.h"

#include "core/credential_headers.h"
#include "core/errors.h"
#include "server_api/network/proxy_directive.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <algorithm>
#include <QSslSocket>
#include <QTimer>

#include <fcntl.h>

namespace tavimo {

namespace {

constexpr qsizetype maxHeadBytes = 64 * 1024;
// A chunk-size line with its extensions; real ones are a few bytes. Without a bound an upstream
// that trickles a line without end holds the relay for as long as it goes on.
constexpr qsizetype maxChunkLineBytes = 4 * 1024;

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<RawHttpUpstream::ParsedHead> RawHttpUpstream::parseResponseHead(QByteArrayView head)
{
    // Lines end at CR LF only: a lone CR or LF inside a line is refused, never read as a break.
    const QList<QByteArrayView> lines = [head] {
        QList<QByteArrayView> out;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = head.indexOf(QByteArrayView("\r\n"), from);
            out.append(head.sliced(from, (at < 0 ? head.size() : at) - from));
            if (at < 0)
                return out;
            from = at + 2;
        }
    }();
    const auto hasBreak = [](QByteArrayView line) { return line.contains('\r') || line.contains('\n'); };

    const QByteArrayView statusLine = lines.value(0);
    if (hasBreak(statusLine) || !statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' '
        || !isDigits(statusLine.sliced(9, 3)) || (statusLine.size() > 12 && statusLine.at(12) != ' '))
        return std::nullopt;
    ParsedHead out;
    out.status = statusLine.sliced(9, 3).toInt();
    out.reason = statusLine.size() > 13 ? statusLine.sliced(13).toByteArray() : QByteArray();
    // Control characters (NUL, ESC and the like) would reach the player's parser through the relay.
    if (!isSafeHeaderValue(QByteArrayView(out.reason)))
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (hasBreak(line))
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toByteArray();
        const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (!isSafeHeaderValue(QByteArrayView(value)))
            return std::nullopt;
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &coding : value.split(','))
                if (const QByteArray c = coding.trimmed().toLower(); !c.isEmpty())
                    out.transferCodings.append(c);
        }
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // One length, in digits, that fits: a second, different one or anything else could
            // frame the body differently here and in the player.
            if (!isDigits(value) || value.size() > 18)
                return std::nullopt;
            const qint64 length = value.toLongLong();
            if (out.contentLength && *out.contentLength != length)
                return std::nullopt;
            out.contentLength = length;
        }
        out.headers.append({name, value});
    }
    return out;
}

namespace {

QNetworkProxy proxyFor(const TavimoHttpClientConfig &config, const QUrl &url)
{
    const ProxyResolver override = TavimoHttpClientFactory::proxyOverride();
    const ProxyResolver &resolver = override ? override : config.proxyResolver;
    if (resolver)
        return parseProxyDirective(resolver(url)).value_or(QNetworkProxy(QNetworkProxy::NoProxy));
    return environmentProxyFor(url);
}

// Resumes once the given condition holds after socket activity, or throws on error/timeout.
struct SocketWait
{
    QTcpSocket *socket;
    std::function<bool()> ready;
    int timeoutMs;
    CancelToken cancel;
    QString error;

    bool await_ready() const { return ready() || cancel.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = std::make_shared<bool>(false);
        auto timer = std::make_shared<QTimer>();
        auto conns = std::make_shared<QList<QMetaObject::Connection>>();
        auto finish = [this, handle, state, timer, conns](QString failure) {
            if (*state)
                return;
            *state = true;
            timer->stop();
            for (const auto &c : *conns)
                QObject::disconnect(c);
            error = failure;
            QMetaObject::invokeMethod(socket, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        auto check = [this, finish] {
            if (ready())
                finish({});
        };
        conns->append(QObject::connect(socket, &QTcpSocket::readyRead, socket, check));
        conns->append(QObject::connect(socket, &QTcpSocket::connected, socket, check));
        conns->append(QObject::connect(socket, &QTcpSocket::bytesWritten, socket, check));
        if (auto *ssl = qobject_cast<QSslSocket *>(socket))
            conns->append(QObject::connect(ssl, &QSslSocket::encrypted, socket, check));
        conns->append(QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, finish] {
            if (!ready())
                finish(socket->errorString());
        }));
        conns->append(QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, finish] {
            if (!ready())
                finish(QStringLiteral("Connection closed"));
        }));
        // The connection the answer was for has gone: the wait ends now, not at its limit.
        cancel.onCancel(socket, [finish] { finish(QStringLiteral("cancel")); });
        if (timeoutMs > 0) {
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, socket, [finish] { finish(QStringLiteral("timeout")); });
            timer->start(timeoutMs);
        }
    }
    void await_resume() const
    {
        if (error == u"cancel" || (error.isEmpty() && !ready() && cancel.isCancelled()))
            throw NetworkError(QStringLiteral("Request cancelled"), NetworkError::Kind::Aborted);
        if (error == u"timeout")
            throw NetworkError(connectionTimedOutText.toString(), NetworkError::Kind::Timeout);
        if (!error.isEmpty())
            throw NetworkError(error, NetworkError::Kind::Connect);
    }
};

// A connect can fail inside connectToHost itself (no descriptor left for the socket, an unusable
// proxy): its error signal has gone by before any wait listens, which would then sit out the whole
// connect time and blame a time-out.
void throwIfFailedAtOnce(QTcpSocket *socket)
{
    if (socket->state() == QAbstractSocket::UnconnectedState)
        throw NetworkError(socket->errorString(), NetworkError::Kind::Connect);
}

} // namespace

RawHttpUpstream::~RawHttpUpstream()
{
    abortConnection();
}

void RawHttpUpstream::abortConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

QByteArray RawHttpUpstream::header(QByteArrayView name) const
{
    for (const auto &[n, v] : m_headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QByteArray();
}

QCoro::Task<std::unique_ptr<RawHttpUpstream>> RawHttpUpstream::open(TavimoHttpClientConfig config, QByteArray method,
                                                                    QUrl url,
                                                                    QList<std::pair<QByteArray, QByteArray>> headers,
                                                                    qint64 readBufferBytes, CancelToken cancel)
{
    std::unique_ptr<RawHttpUpstream> up(new RawHttpUpstream);
    const bool tls = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    QTcpSocket *socket = tls ? new QSslSocket : new QTcpSocket;
    up->m_socket = socket;
    socket->setProxy(proxyFor(config, url));
    up->m_bufferBytes = readBufferBytes;
    socket->setReadBufferSize(readBufferBytes);
    const int port = url.port(tls ? 443 : 80);
    const int connectMs = config.connectionTimeout ? static_cast<int>(config.connectionTimeout->count()) : 30000;
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        if (config.allowBadCertificates)
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHostEncrypted(url.host(), static_cast<quint16>(port));
        throwIfFailedAtOnce(socket);
        SocketWait wait{socket, [ssl] { return ssl->isEncrypted(); }, connectMs, cancel, {}};
        co_await wait;
    } else {
        socket->connectToHost(url.host(), static_cast<quint16>(port));
        throwIfFailedAtOnce(socket);
        SocketWait wait{socket, [socket] { return socket->state() == QAbstractSocket::ConnectedState; }, connectMs,
                        cancel, {}};
        co_await wait;
    }

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toLatin1();
    if (hostHeader.contains(':'))
        hostHeader = '[' + hostHeader + ']'; // an IPv6 literal
    if (url.port() != -1)
        hostHeader += ':' + QByteArray::number(url.port());
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
    const QString agent = config.userAgent.trimmed();
    bool hasAgent = false;
    for (const auto &[name, value] : headers)
        hasAgent = hasAgent || name.compare("user-agent", Qt::CaseInsensitive) == 0;
    if (!hasAgent && !agent.isEmpty())
        request += "User-Agent: " + agent.toUtf8() + "\r\n";
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "connection" || lower == "accept-encoding")
            continue;
        request += name + ": " + value + "\r\n";
    }
    request += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    socket->write(request);

    RawHttpUpstream *raw = up.get();
    const qint64 stallMs = config.idleTimeout.count() > 0 ? config.idleTimeout.count() : 15000;
    // Interim answers (100 Continue, 103 Early Hints) come before the final one; together they
    // stay within the one head limit.
    qsizetype interimBytes = 0;
    std::optional<ParsedHead> head;
    for (;;) {
        SocketWait headWait{socket,
                            [raw, socket, interimBytes] {
                                raw->m_raw += socket->readAll();
                                return raw->m_raw.contains("\r\n\r\n")
                                    || raw->m_raw.size() > maxHeadBytes - interimBytes;
                            },
                            static_cast<int>(stallMs),
                            cancel,
                            {}};
        co_await headWait;
        const qsizetype end = raw->m_raw.indexOf("\r\n\r\n");
        // The limit holds however the head arrived, also when its end came in the same read.
        if (end < 0 || interimBytes + end + 4 > maxHeadBytes)
            throw NetworkError(QStringLiteral("Response head too large"), NetworkError::Kind::Other);
        head = parseResponseHead(raw->m_raw.left(end));
        if (!head)
            throw NetworkError(QStringLiteral("Malformed response"), NetworkError::Kind::Other);
        raw->m_raw.remove(0, end + 4);
        if (head->status >= 200)
            break;
        // Nothing here asked for another protocol.
        if (head->status == 101)
            throw NetworkError(QStringLiteral("Unexpected protocol switch"), NetworkError::Kind::Other);
        interimBytes += end + 4;
    }
    raw->m_status = head->status;
    raw->m_reason = head->reason;
    raw->m_headers = head->headers;
    // A transfer coding frames the body instead of any length sent with it, and the relay sends
    // the body decoded: a length forwarded beside it would be the wrong one.
    if (!head->transferCodings.isEmpty())
        raw->m_headers.removeIf([](const auto &h) { return h.first.compare("Content-Length", Qt::CaseInsensitive) == 0; });

    const bool noBody = method == "HEAD" || raw->m_status == 204 || raw->m_status == 304;
    if (noBody) {
        raw->m_framing = Framing::None;
        raw->m_raw.clear();
    } else if (!head->transferCodings.isEmpty()) {
        // Only chunked is decoded here; anything else would reach the player still encoded.
        if (head->transferCodings != QList<QByteArray>{"chunked"})
            throw NetworkError(QStringLiteral("Unsupported transfer coding"), NetworkError::Kind::Other);
        raw->m_framing = Framing::Chunked;
    } else if (head->contentLength) {
        raw->m_framing = Framing::Length;
        raw->m_remaining = *head->contentLength;
    } else {
        raw->m_framing = Framing::UntilClose;
    }
    raw->m_stallTimer = new QTimer(raw);
    raw->m_stallTimer->setSingleShot(true);
    raw->m_stallTimer->setInterval(static_cast<int>(stallMs));
    connect(raw->m_stallTimer, &QTimer::timeout, raw, &RawHttpUpstream::onStall);
    raw->QIODevice::open(QIODevice::ReadOnly);
    connect(socket, &QTcpSocket::readyRead, raw, &RawHttpUpstream::onSocketData);
    connect(socket, &QTcpSocket::disconnected, raw, [raw] {
        raw->m_peerClosed = true;
        raw->onSocketData();
        emit raw->readChannelFinished();
    });
    connect(socket, &QTcpSocket::errorOccurred, raw, [raw](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            raw->m_failed = true;
    });
    raw->onSocketData();
    co_return up;
}

std::optional<RawHttpUpstream::Descriptor> RawHttpUpstream::takeDescriptor()
{
    if (!readsSocketDirectly() || !m_socket || qobject_cast<QSslSocket *>(m_socket)
        || m_socket->proxy().type() != QNetworkProxy::NoProxy || m_socket->state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    m_raw += m_socket->readAll(); // what Qt has buffered by now belongs to the body
    const qintptr socketFd = m_socket->socketDescriptor();
    const int fd = socketFd < 0 ? -1 : ::fcntl(static_cast<int>(socketFd), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    Descriptor out;
    out.fd = fd;
    if (m_framing == Framing::Length) {
        out.buffered = m_raw.left(m_remaining);
        out.remaining = m_remaining - out.buffered.size();
    } else {
        out.buffered = m_raw;
        out.remaining = -1;
    }
    m_raw.clear();
    m_remaining = 0;
    m_framing = Framing::None;
    if (m_stallTimer) {
        out.idleLimit = std::chrono::milliseconds(m_stallTimer->interval());
        m_stallTimer->stop(); // the new reader keeps the time from here
    }
    // Closing Qt's descriptor leaves the connection open through the duplicate.
    abortConnection();
    return out;
}

bool RawHttpUpstream::readsSocketDirectly() const
{
    return m_framing == Framing::Length || m_framing == Framing::UntilClose;
}

void RawHttpUpstream::watchForStall(bool arrived)
{
    if (!m_stallTimer)
        return;
    // Only a reader left waiting counts: while body waits unread, the reader sets the pace.
    if (finishedBody() || bytesAvailable() > 0)
        m_stallTimer->stop();
    else if (arrived || !m_stallTimer->isActive())
        m_stallTimer->start();
}

void RawHttpUpstream::onStall()
{
    if (finishedBody() || bytesAvailable() > 0)
        return;
    m_failed = true;
    m_peerClosed = true;
    abortConnection();
    emit readChannelFinished();
}

void RawHttpUpstream::onSocketData()
{
    if (readsSocketDirectly()) {
        // Bytes stay in the socket's bounded buffer until read: that is the back-pressure.
        if (bytesAvailable() > 0)
            emit readyRead();
        if (finishedBody())
            emit readChannelFinished();
        watchForStall(true);
        return;
    }
    if (m_framing == Framing::Chunked) {
        // Take from the socket only while there is room: what stays there stops the peer.
        if (m_socket) {
            const qint64 room = m_bufferBytes - m_decoded.size() - m_raw.size();
            if (room > 0)
                m_raw += m_socket->read(room);
        }
        decodeChunks();
    } else {
        m_raw.clear();
    }
    if (!m_decoded.isEmpty())
        emit readyRead();
    if (finishedBody())
        emit readChannelFinished();
    watchForStall(true);
}

bool RawHttpUpstream::decodeChunks()
{
    while (!m_chunkedDone) {
        if (m_remaining > 0) {
            const qint64 take = std::min<qint64>(m_remaining, m_raw.size());
            if (take == 0)
                return false;
            m_decoded += m_raw.left(take);
            m_raw.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return false;
            m_remaining = -2; // the CRLF after the data
        }
        if (m_remaining == -2) {
            if (m_raw.size() < 2)
                return false;
            // Anything else there means the size line lied: what follows is not the next chunk.
            if (!m_raw.startsWith("\r\n"))
                return failChunks();
            m_raw.remove(0, 2);
            m_remaining = 0;
        }
        const qsizetype eol = m_raw.indexOf("\r\n");
        if (eol < 0 && m_raw.size() < maxChunkLineBytes)
            return false;
        bool ok = false;
        const qint64 size = eol < 0 || eol > maxChunkLineBytes
            ? -1
            : m_raw.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
        m_raw.remove(0, eol < 0 ? m_raw.size() : eol + 2);
        if (!ok || size < 0)
            return failChunks();
        if (size == 0) {
            m_chunkedDone = true;
            return true;
        }
        m_remaining = size;
    }
    return true;
}

bool RawHttpUpstream::failChunks()
{
    m_failed = true;
    m_chunkedDone = true;
    return false;
}

bool RawHttpUpstream::finishedBody() const
{
    if (bytesAvailable() > 0)
        return false;
    switch (m_framing) {
    case Framing::None: return true;
    case Framing::Length: return m_remaining == 0 || m_peerClosed;
    case Framing::Chunked: return m_chunkedDone || m_peerClosed;
    case Framing::UntilClose: return m_peerClosed;
    }
    return true;
}

qint64 RawHttpUpstream::bytesAvailable() const
{
    qint64 n = m_decoded.size() + QIODevice::bytesAvailable();
    if (readsSocketDirectly()) {
        qint64 fromSocket = m_raw.size() + (m_socket ? m_socket->bytesAvailable() : 0);
        if (m_framing == Framing::Length)
            fromSocket = std::min(fromSocket, m_remaining);
        n += fromSocket;
    }
    return n;
}

qint64 RawHttpUpstream::readData(char *data, qint64 maxSize)
{
    if (readsSocketDirectly()) {
        qint64 limit = maxSize;
        if (m_framing == Framing::Length)
            limit = std::min(limit, m_remaining);
        qint64 got = 0;
        if (!m_raw.isEmpty()) { // body bytes that arrived with the head
            got = std::min<qint64>(limit, m_raw.size());
            memcpy(data, m_raw.constData(), static_cast<size_t>(got));
            m_raw.remove(0, got);
        }
        if (got < limit && m_socket) {
            const qint64 n = m_socket->read(data + got, limit - got);
            if (n > 0)
                got += n;
        }
        if (m_framing == Framing::Length)
            m_remaining -= got;
        watchForStall(false);
        return got;
    }
    const qint64 n = std::min<qint64>(maxSize, m_decoded.size());
    memcpy(data, m_decoded.constData(), static_cast<size_t>(n));
    m_decoded.remove(0, n);
    // Reading frees room: let the socket refill the decode buffer.
    if (m_socket && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RawHttpUpstream::onSocketData, Qt::QueuedConnection);
    watchForStall(false);
    return n;
}

} // namespace tavimo

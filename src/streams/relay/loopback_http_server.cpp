#include "streams/relay/loopback_http_server.h"

#include "core/credential_headers.h"
#include "streams/relay/relay_worker_pool.h"
#include "streams/relay/socket_body_relay.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/socket.h>

namespace tavimo {

namespace {
constexpr qint64 pumpChunk = 1024 * 1024;
// A whole answer is handed to the socket this much per turn of the event loop, so that a long
// one (a rewritten manifest) does not hold the loop while the kernel copies it.
constexpr qsizetype answerPiece = 256 * 1024;

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}
} // namespace

LoopbackResponse::LoopbackResponse(QTcpSocket *socket, bool moveBodiesToWorkers)
    : QObject(socket), m_socket(socket), m_moveBodiesToWorkers(moveBodiesToWorkers)
{
    // A larger kernel window means fewer partial sends per chunk on fast local players.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(maxPendingBytes));
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        writeAnswerPiece();
        pump();
        startRelayWhenFlushed();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_gone.cancel();
        pump();
        finishRelay();
        emit clientGone();
    });
}

LoopbackResponse::~LoopbackResponse()
{
    m_gone.cancel();
    // The relay may live on another thread: it stops there, closing its descriptors.
    if (m_relay)
        m_relay->deleteLater();
}

bool LoopbackResponse::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closed;
}

qint64 LoopbackResponse::bufferedBytes() const
{
    return (m_socket ? m_socket->bytesToWrite() : 0) + (m_source ? m_source->bytesAvailable() : 0);
}

void LoopbackResponse::writeHead(int status, const QByteArray &reason,
                                 const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    if (!isOpen() || m_headSent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + (reason.isEmpty() ? reasonFor(status) : reason)
        + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "connection: close\r\n\r\n";
    m_socket->write(head);
    m_headSent = true;
}

void LoopbackResponse::respond(int status, const QList<std::pair<QByteArray, QByteArray>> &headers,
                               const QByteArray &body)
{
    auto all = headers;
    all.append({"content-length", QByteArray::number(body.size())});
    writeHead(status, {}, all);
    m_answer = body;
    m_answerSent = 0;
    writeAnswerPiece();
}

void LoopbackResponse::writeAnswerPiece()
{
    if (m_answerSent < 0)
        return;
    // The next piece once the socket has handed the last one to the kernel.
    if (isOpen() && m_socket->bytesToWrite() > 0 && m_answerSent > 0)
        return;
    if (isOpen() && m_answerSent < m_answer.size()) {
        const qsizetype n = std::min(answerPiece, m_answer.size() - m_answerSent);
        m_socket->write(m_answer.constData() + m_answerSent, n);
        m_answerSent += n;
        if (m_answerSent < m_answer.size())
            return;
    }
    m_answer.clear();
    m_answerSent = -1;
    close();
}

void LoopbackResponse::pumpBody(QNetworkReply *reply, std::function<void()> done)
{
    // Qt stops reading the upstream socket once this much is buffered: back-pressure.
    reply->setReadBufferSize(maxPendingBytes);
    connect(reply, &QNetworkReply::finished, this, &LoopbackResponse::pump);
    pumpBody(reply, [reply] { return reply->isFinished(); }, [reply] { reply->abort(); }, std::move(done));
}

void LoopbackResponse::pumpBody(QIODevice *source, std::function<bool()> finished, std::function<void()> abort,
                                std::function<void()> done)
{
    m_source = source;
    m_finished = std::move(finished);
    m_abort = std::move(abort);
    m_done = std::move(done);
    connect(source, &QIODevice::readyRead, this, &LoopbackResponse::pump);
    connect(source, &QIODevice::readChannelFinished, this, &LoopbackResponse::pump);
    pump();
}

void LoopbackResponse::pumpDescriptor(int sourceFd, QByteArray buffered, qint64 remaining,
                                      std::chrono::milliseconds idleLimit, std::function<void()> done)
{
    m_done = std::move(done);
    const qintptr client = isOpen() ? m_socket->socketDescriptor() : -1;
    // The relay gets a descriptor of its own for the client, so the socket closing here can never
    // leave it writing into a number the process has since reused.
    const int target = client < 0 ? -1 : ::fcntl(static_cast<int>(client), F_DUPFD_CLOEXEC, 0);
    m_relay = new SocketBodyRelay(sourceFd, target, std::move(buffered), remaining, SocketBodyRelay::Mode::Splice);
    m_relay->takeTargetOwnership();
    m_relay->setIdleLimit(idleLimit);
    if (m_moveBodiesToWorkers)
        RelayWorkerPool::instance().adopt(m_relay);
    // Queued also when the relay stayed here: finished() must not delete it from inside its own step.
    connect(m_relay, &SocketBodyRelay::finished, this, &LoopbackResponse::finishRelay, Qt::QueuedConnection);
    if (target < 0) {
        finishRelay();
        return;
    }
    m_socket->flush();
    startRelayWhenFlushed();
}

void LoopbackResponse::startRelayWhenFlushed()
{
    // The head still queued in Qt's buffer must reach the client before the relay writes behind it.
    if (m_relay && !m_relayStarted && isOpen() && m_socket->bytesToWrite() == 0) {
        m_relayStarted = true;
        QMetaObject::invokeMethod(m_relay, &SocketBodyRelay::start, Qt::QueuedConnection);
    }
}

void LoopbackResponse::finishRelay()
{
    SocketBodyRelay *relay = std::exchange(m_relay, nullptr);
    if (!relay)
        return;
    // Deleted in its own thread, where its destructor stops it and closes both of its descriptors.
    relay->deleteLater();
    close();
    if (auto done = std::exchange(m_done, nullptr))
        done();
}

void LoopbackResponse::pump()
{
    if (!m_source)
        return;
    if (isOpen()) {
        const qint64 chunk = std::min(pumpChunk, m_pendingLimit);
        if (m_chunk.size() != chunk)
            m_chunk.resize(chunk);
        while (m_socket->bytesToWrite() < m_pendingLimit && m_source->bytesAvailable() > 0) {
            const qint64 n = m_source->read(m_chunk.data(), chunk);
            if (n <= 0)
                break;
            writeToClient(m_chunk.constData(), n);
        }
        if (!m_finished() || m_source->bytesAvailable() > 0)
            return;
    }
    finishPump();
}

void LoopbackResponse::writeToClient(const char *data, qint64 size)
{
    // With nothing queued, hand the bytes to the kernel at once: going through Qt's write buffer
    // costs a copy and an event-loop turn per chunk. What the kernel does not take is queued.
    qint64 sent = 0;
    if (m_socket->bytesToWrite() == 0) {
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0) {
            const ssize_t n = ::send(static_cast<int>(fd), data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent = n;
        }
    }
    if (sent < size)
        m_socket->write(data + sent, size - sent);
}

void LoopbackResponse::finishPump()
{
    // Cleared first: aborting may emit signals that re-enter pump().
    QPointer<QIODevice> source = std::exchange(m_source, nullptr);
    if (!source)
        return;
    disconnect(source, nullptr, this, nullptr);
    if (!m_finished())
        m_abort();
    close();
    if (auto done = std::exchange(m_done, nullptr))
        done();
}

void LoopbackResponse::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket)
        m_socket->disconnectFromHost(); // sends what is queued first
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    resumeAcceptingAfterFailures(m_server);
}

void resumeAcceptingAfterFailures(QTcpServer *server, std::chrono::milliseconds pause)
{
    QObject::connect(server, &QTcpServer::acceptError, server, [server, pause] {
        QTimer::singleShot(pause, server, [server] {
            if (server->isListening())
                server->resumeAccepting();
        });
    });
}

bool LoopbackHttpServer::listen()
{
    if (m_server->isListening())
        return true;
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool LoopbackHttpServer::isListening() const
{
    return m_server->isListening();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort()));
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
        // A client that trickles its head (or sends none) must not hold a connection for ever.
        auto *headTimer = new QTimer(socket);
        headTimer->setSingleShot(true);
        connect(headTimer, &QTimer::timeout, socket, [socket] {
            if (socket->property("tavimoHandled").toBool())
                return;
            socket->setProperty("tavimoHandled", true);
            socket->setProperty("tavimoBuffer", QVariant());
            (new LoopbackResponse(socket))
                ->respond(408, {{"content-type", "text/plain; charset=utf-8"}}, "Request head not received in time");
        });
        headTimer->start(m_headTimeout);
    }
}

void LoopbackHttpServer::readHead(QTcpSocket *socket)
{
    if (socket->property("tavimoHandled").toBool()) {
        socket->readAll(); // one request per connection; ignore anything after it
        return;
    }
    QByteArray buffer = socket->property("tavimoBuffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    auto response = [socket, workers = m_relayBodiesOnWorkers] { return new LoopbackResponse(socket, workers); };
    if (end < 0) {
        if (buffer.size() > maxHeadBytes) {
            socket->setProperty("tavimoHandled", true);
            response()->respond(431, {{"content-type", "text/plain; charset=utf-8"}}, "Request head too large");
        } else {
            socket->setProperty("tavimoBuffer", buffer);
        }
        return;
    }
    socket->setProperty("tavimoHandled", true);
    socket->setProperty("tavimoBuffer", QVariant());
    // The limit holds however the head arrived, also when its end came in the same read.
    if (end + 4 > maxHeadBytes) {
        response()->respond(431, {{"content-type", "text/plain; charset=utf-8"}}, "Request head too large");
        return;
    }

    // Lines end at CR LF only: a lone CR or LF inside a line is refused, so no header can hide
    // behind one that another reader would see as a line break.
    const QByteArray head = buffer.left(end);
    const QList<QByteArray> lines = head.split('\n');
    bool clean = true;
    for (qsizetype i = 0; clean && i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const bool last = i + 1 == lines.size();
        // Every line but the last ends with the CR of its CR LF; no other CR may appear.
        const qsizetype crs = line.count('\r');
        clean = last ? crs == 0 : (crs == 1 && line.endsWith('\r'));
    }
    if (!clean) {
        response()->respond(400, {{"content-type", "text/plain; charset=utf-8"}}, "Bad request");
        return;
    }
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    LoopbackRequest request;
    bool ok = parts.size() == 3 && parts[2].startsWith("HTTP/1.") && parts[1].startsWith('/');
    if (ok) {
        request.method = parts[0].toUpper();
        request.target = parts[1];
        request.url = baseUrl().resolved(QUrl::fromEncoded(request.target, QUrl::StrictMode));
        ok = request.url.isValid() && !request.method.isEmpty();
    }
    for (qsizetype i = 1; ok && i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            ok = false;
            break;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            *it += ", " + value;
    }
    // The relays pass these two upstream: a control character in them would reach another parser.
    ok = ok && isSafeHeaderValue(QByteArrayView(request.header("range")))
        && isSafeHeaderValue(QByteArrayView(request.header("if-range")));
    if (!ok) {
        response()->respond(400, {{"content-type", "text/plain; charset=utf-8"}}, "Bad request");
        return;
    }
    m_handler(request, response());
}

} // namespace tavimo

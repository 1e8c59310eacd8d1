/*
 * Carries one TCP socket through a single HTTP exchange. onReadyRead() gathers the head, then the
 * body, and emits requestReady or webSocketRequest at most once; the owner answers with reply(),
 * abort() or takeSocket(). Each of these leads to finish(), which tells the owner and deletes the
 * object later. The flags m_headDone, m_dispatched, m_replied and m_finished only ever go from
 * false to true, and the idle timer acts on them.
 */
#include "app/services/tv_remote/tv_remote_connection.h"

#include "app/services/tv_remote/tv_remote_parsing.h"

#include <QTimer>

namespace tavimo {

namespace {

// The default keeps the status line complete for a status not listed here.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

TvRemoteConnection::TvRemoteConnection(QTcpSocket *socket, QString webSocketPath,
                                       std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent), m_socket(socket), m_webSocketPath(std::move(webSocketPath)), m_idleTimer(new QTimer(this))
{
    // As a child the socket dies with this object, unless takeSocket() releases it first.
    socket->setParent(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(idleTimeout);
    // While a handler works the timeout passes without effect and the single-shot timer stays
    // stopped; reply() starts it again for the writing phase.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (waitsOnPeer())
            abort();
    });
    // The head must be whole within the time; after it, each piece of body sent or of reply
    // taken starts the time again.
    m_idleTimer->start();
    connect(socket, &QTcpSocket::bytesWritten, m_idleTimer, qOverload<>(&QTimer::start));
    connect(socket, &QTcpSocket::readyRead, this, &TvRemoteConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &TvRemoteConnection::finish);
    // An error with reply bytes still queued does not end the object here; the disconnected signal
    // or the idle timer does.
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        if (!m_replied || m_socket->bytesToWrite() == 0)
            finish();
    });
    // Bytes that came in before the connects above may raise no further readyRead, so one pass is
    // queued. Queued rather than called, it lets the creator connect to the signals first.
    QMetaObject::invokeMethod(this, &TvRemoteConnection::onReadyRead, Qt::QueuedConnection);
}

TvRemoteConnection::~TvRemoteConnection()
{
    if (m_socket)
        m_socket->abort();
}

void TvRemoteConnection::onReadyRead()
{
    // After dispatch nothing more is read, so a second request on the same socket is never
    // handled.
    if (!m_socket || m_dispatched || m_finished)
        return;
    if (!m_headDone) {
        // Peek so that a WebSocket handshake stays in the socket for the WebSocket server.
        const QByteArray available = m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), maxHeadBytes + 4));
        // Until the blank line arrives each pass peeks from the start again. Once more than 65,536
        // bytes are there without it, the peer is dropped.
        const qsizetype end = available.indexOf("\r\n\r\n");
        if (end < 0) {
            if (available.size() > maxHeadBytes)
                abort();
            return;
        }
        std::optional<TvRemoteRequest> request = tv_remote_parsing::parseHead(QByteArrayView(available).first(end));
        if (!request) {
            abort();
            return;
        }
        m_request = std::move(*request);
        m_headDone = true;
        if (m_request.path == m_webSocketPath) {
            m_dispatched = true;
            emit webSocketRequest(m_request);
            return;
        }
        // Takes the head and its four ending bytes, so that what remains is body: with end at 120,
        // 124 bytes go.
        m_socket->read(end + 4);
        m_idleTimer->start();
        const QByteArray length = m_request.header("content-length").trimmed();
        if (!m_request.header("transfer-encoding").isEmpty()) {
            // Only sized bodies are read; a browser's fetch always sends one.
            m_dispatched = true;
            reply({500, {{"content-type", "text/plain; charset=utf-8"}}, "error: chunked request bodies are not supported"});
            return;
        }
        // Without a content-length m_bodyLength stays 0 and the request goes out at once with an
        // empty body. A length of 1,048,576 is accepted; 1,048,577 drops the peer before any body
        // is read.
        if (!length.isEmpty()) {
            bool ok = false;
            m_bodyLength = length.toLongLong(&ok);
            if (!ok || m_bodyLength < 0 || m_bodyLength > maxBodyBytes) {
                abort();
                return;
            }
        }
    }
    // Never reads past the announced length. With a length of 10 and 4 bytes here, the body holds
    // 4 and the method returns; the next pass reads at most 6.
    if (m_socket->bytesAvailable() > 0 && m_request.body.size() < m_bodyLength) {
        m_request.body += m_socket->read(m_bodyLength - m_request.body.size());
        m_idleTimer->start();
    }
    if (m_request.body.size() < m_bodyLength)
        return;
    m_dispatched = true;
    emit requestReady(m_request);
}

void TvRemoteConnection::reply(const TvRemoteReply &reply)
{
    // A second reply writes nothing, so one request cannot get two answers.
    if (m_replied || !m_socket) {
        finish();
        return;
    }
    m_replied = true;
    m_idleTimer->start();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "connection: close\r\n\r\n";
    out += reply.body;
    m_socket->write(out);
    // The socket closes only after the queued bytes are written, and disconnected then calls
    // finish(). If it is already unconnected that signal may never come, hence the check below.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void TvRemoteConnection::abort()
{
    // May emit disconnected at once and so run finish() before the call below, which then does
    // nothing.
    if (m_socket)
        m_socket->abort();
    finish();
}

QTcpSocket *TvRemoteConnection::takeSocket()
{
    QTcpSocket *socket = m_socket;
    if (socket) {
        // Cuts the signals to this object before letting go, so the new owner's reads and
        // disconnect no longer reach it. The result is null when the socket is already gone.
        socket->disconnect(this);
        socket->setParent(nullptr);
        m_socket = nullptr;
    }
    finish();
    return socket;
}

void TvRemoteConnection::finish()
{
    if (m_finished)
        return;
    // Set before the signal so that a nested call returns early. Deletion is deferred because
    // callers, and the socket's own signal, may still be on the stack.
    m_finished = true;
    emit finished();
    deleteLater();
}

} // namespace tavimo

/*
 * Runs a small HTTP/1.1 server on the loopback address for tests, plain or with TLS, that answers
 * from rules and records what it was asked. Bytes from a socket collect in a Connection until a
 * whole request is there; processBuffer() records it and respond() finds the rule and sends the
 * answer at once, after a delay or when a FakeHold is released. A response can also ask for bad
 * behaviour, such as closing early, stalling or trickling its body. Everything is driven by the
 * event loop of the thread the server lives in, so a test has to keep that loop running.
 */
#include "fake_http_server.h"

#include "test_certificate.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tavimo::test {

namespace {
// Applies while the end of the head has not been found, so that endless header data cannot fill
// the memory. Bodies are not limited by it.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// Codes that are not listed get the word "Status". A response that sets its own reason does not
// come here.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeader(const Headers &headers, QByteArrayView name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

// Parsing state of one client socket. It is created in onNewConnection() and freed when its socket
// is destroyed, so code that runs later has to check the socket before it touches this record.
struct FakeHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    // Bytes received but not yet used. It can hold part of a request, or further requests sent
    // before the first was answered.
    QByteArray buffer;
    // True from the moment a request is taken until its answer is written. It keeps a second
    // request waiting in the buffer, so answers go out in the order of the requests.
    bool busy = false;
};

// Returns the first match, ignoring case. A missing header and an empty one both give an empty
// array; headerValues() can tell them apart.
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

QList<QByteArray> RecordedRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            out.append(h.second);
    return out;
}

FakeResponse FakeResponse::text(int status, QByteArray body, QByteArray contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append({"Content-Type", std::move(contentType)});
    return r;
}

FakeResponse FakeResponse::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json; charset=utf-8");
}

// The server listens as soon as it is constructed, so port() and url() can be used at once. Rules
// can be added afterwards.
FakeHttpServer::FakeHttpServer(bool tls, QObject *parent) : QObject(parent), m_tls(tls)
{
    if (tls) {
        auto *ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate());
        config.setPrivateKey(privateKey());
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        // The default 5 s handshake limit drops clients that a loaded machine (ASan, parallel
        // tests) keeps slow; the server under test must never be what fails.
        ssl->setHandshakeTimeout(60000);
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    // Fires once a connection is in the pending queue. For the TLS server this is after the
    // handshake, so the handler only sees sockets that are ready for data.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::onNewConnection);
    // Qt stops accepting after one failed accept (a test that runs out of descriptors for a
    // moment) and never resumes by itself: every later request would hang unanswered.
    connect(m_server, &QTcpServer::acceptError, this, [this] {
        // The pause gives the shortage time to pass; resuming at once could fail again straight
        // away. Having this object as context cancels the timer if the server is destroyed first.
        QTimer::singleShot(200, this, [this] {
            if (m_server->isListening())
                m_server->resumeAccepting();
        });
    });
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // Without a port no test could work, so failure ends the program.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer: cannot listen: %s", qPrintable(m_server->errorString()));
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? u"https" : u"http").arg(port()));
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

QSslCertificate FakeHttpServer::certificate()
{
    return TestCertificate::shared().certificate;
}

QSslKey FakeHttpServer::privateKey()
{
    return TestCertificate::shared().key;
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, FakeResponse response)
{
    onHandler(method, path, [response](const RecordedRequest &) { return response; });
}

// Rules are only appended, and respond() searches them from the end, so a later rule for the same
// path replaces an earlier one during a test.
void FakeHttpServer::onHandler(const QByteArray &method, const QString &path, FakeHandler handler)
{
    m_rules.append({method, path, std::move(handler)});
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

void FakeHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        auto *c = new Connection{socket, {}, false};
        connect(socket, &QTcpSocket::readyRead, this, [this, c] {
            if (!c->socket)
                return;
            c->buffer += c->socket->readAll();
            processBuffer(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closedConnections; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Tied to the destruction of the socket and not to its disconnect, because deleteLater
        // keeps the socket alive for a while and its handlers still use this record.
        connect(socket, &QObject::destroyed, this, [c] { delete c; });
        // Data that arrived before readyRead was connected may cause no further signal, so it is
        // read here; otherwise such a request could wait forever.
        if (socket->bytesAvailable() > 0) {
            c->buffer += socket->readAll();
            processBuffer(c);
        }
    }
}

// Takes at most one request out of the buffer. It can be called at any time: with an incomplete
// request it leaves the buffer as it is and tries again from the start when more data comes.
void FakeHttpServer::processBuffer(Connection *c)
{
    if (c->busy || !c->socket)
        return;
    const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (c->buffer.size() > maxHeadBytes)
            c->socket->abort();
        return;
    }
    const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
    // Lines are split at the line feed alone; trimming removes the carriage return left at the
    // end.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        c->socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        c->socket->disconnectFromHost();
        return;
    }
    RecordedRequest req;
    req.method = requestLine[0];
    req.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon separates name and value, so "Host: a:80" keeps "a:80" as its
        // value. Lines without a colon, or with nothing before it, are skipped.
        if (colon > 0)
            req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing header reads as 0, which means no body. With the head ending at index 40 and a
    // length of 10, processing waits until 54 bytes are there, the 4 being the blank line.
    const qsizetype length = req.header("Content-Length").toLongLong();
    if (c->buffer.size() < headEnd + 4 + length)
        return;
    req.body = c->buffer.mid(headEnd + 4, length);
    // Removes just this request; anything after it belongs to the next one.
    c->buffer.remove(0, headEnd + 4 + length);

    // Absolute targets arrive when the client talks to us as a proxy.
    QUrl target = req.target.startsWith('/') ? QUrl(QString::fromLatin1("http://x" + req.target))
                                             : QUrl(QString::fromLatin1(req.target));
    // The path is stored decoded, so rules and requestsTo() are written with plain characters:
    // "/a%20b" is matched as "/a b". The query stays encoded so that tests can check exactly what
    // was sent.
    req.path = target.path(QUrl::FullyDecoded);
    req.rawQuery = target.query(QUrl::FullyEncoded).toLatin1();
    // Recorded before the signal and before any answer, so a listener or handler already finds the
    // request in the list.
    m_requests.append(req);
    emit requestReceived();
    c->busy = true;
    respond(c, req);
}

// Looks for a rule, falling back to a 404, and packs the sending into one function that can run
// now or later. That function works on copies, since the request and the local response are gone
// by the time a delayed answer is sent.
void FakeHttpServer::respond(Connection *c, const RecordedRequest &request)
{
    FakeResponse response;
    response.status = 404;
    response.body = "not found";
    // Backwards, so that the newest matching rule wins.
    for (qsizetype i = m_rules.size() - 1; i >= 0; --i) {
        const Rule &rule = m_rules[i];
        if (rule.method != "*" && rule.method != request.method)
            continue;
        const bool match = rule.path.endsWith(u'*') ? request.path.startsWith(rule.path.chopped(1))
                                                     : request.path == rule.path;
        if (match) {
            response = rule.handler(request);
            break;
        }
    }

    // The connection can be reused only if the client can tell where the answer ends. Without a
    // length the close itself marks the end, and the other cases break off on purpose.
    const bool keepAlive = request.header("Connection").toLower() != "close" && !response.omitContentLength
        && !response.closeAfterHead && !response.closeWithoutAnswer && !response.stallAfterHead;
    QPointer<QTcpSocket> socket = c->socket;
    auto send = [this, socket, response, keepAlive, isHead = request.method == "HEAD", c] {
        // The socket may have gone while the answer was delayed or held. The Connection went with
        // it, so nothing may be touched after this check fails.
        if (!socket)
            return;
        if (response.closeWithoutAnswer) {
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // An answer carries either chunked framing or a length. A Content-Length set by the rule
        // is left as it is, even if it does not fit the body, so tests can announce a wrong size.
        if (response.chunkedEncoding || response.endless)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!response.omitContentLength && !hasHeader(response.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        socket->write(head);
        // Flushing hands the head to the system before the close, so the client sees a promised
        // body that does not arrive.
        if (response.closeAfterHead) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        // The socket stays open and busy stays set, so the client waits and further requests on
        // this connection get no answer.
        if (response.stallAfterHead)
            return;
        // A HEAD request gets the same headers, including the length of the real body, but no
        // content.
        writeBody(socket, isHead ? QByteArray() : response.body, response, keepAlive);
        c->busy = false;
        // A request that is already in the buffer would not cause another readyRead, so it is
        // started here. Going through the event loop avoids nesting one answer inside another.
        if (keepAlive && !c->buffer.isEmpty())
            QTimer::singleShot(0, this, [this, c, socket] { if (socket) processBuffer(c); });
    };
    // A hold takes priority over a delay. It can outlive the server, hence the guarded pointer
    // around the call.
    if (response.hold && !response.hold->released())
        response.hold->whenReleased([guard = QPointer<FakeHttpServer>(this), send] {
            if (guard)
                send();
        });
    else if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

// Sends all the waiting answers in the order they were registered and returns how many there were.
// The flag is set first, so an answer registered during the loop goes out directly, and the list
// is emptied first, so a second call sends nothing twice.
int FakeHold::release()
{
    m_released = true;
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()> &send : waiting)
        send();
    return int(waiting.size());
}

// Runs the function at once if the release has already happened, so the caller need not care which
// came first.
void FakeHold::whenReleased(std::function<void()> send)
{
    if (m_released)
        send();
    else
        m_waiting.append(std::move(send));
}

// Sends the body in one of three ways: endlessly repeated, all at once, or in timed pieces. The
// last two end in finish(); the endless one goes on until the client leaves.
void FakeHttpServer::writeBody(QPointer<QTcpSocket> socket, QByteArray body, const FakeResponse &r, bool keepAlive)
{
    // Chunked framing puts the size in hexadecimal before the data: "hello" is sent after a line
    // with 5, and 26 bytes after a line with 1a.
    auto frame = [chunked = r.chunkedEncoding](const QByteArray &piece) -> QByteArray {
        if (!chunked)
            return piece;
        return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    };
    // The zero-size chunk marks the end of a chunked body. disconnectFromHost() still sends what
    // is waiting to be written before it closes.
    auto finish = [socket, chunked = r.chunkedEncoding, keepAlive] {
        if (!socket)
            return;
        if (chunked)
            socket->write("0\r\n\r\n");
        if (!keepAlive)
            socket->disconnectFromHost();
    };
    if (r.endless && !body.isEmpty()) {
        // Topped up as the client reads, so that only what the client takes is ever sent.
        const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
        auto topUp = [this, socket, chunk] {
            // At most about 256 KiB waits to be sent, so a client that stops reading also stops
            // the supply and memory use stays bounded.
            while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
                socket->write(chunk);
                // Counts the chunk framing as well as the body bytes.
                m_endlessBytes += chunk.size();
            }
        };
        connect(socket, &QIODevice::bytesWritten, socket, topUp);
        // The first call starts the cycle: bytesWritten comes only after something has been
        // written.
        topUp();
        return;
    }
    // An empty body is not framed, because a chunk of size zero would itself end the answer and
    // finish() would then send a second one.
    if (r.chunkSize <= 0 || body.isEmpty()) {
        if (!body.isEmpty())
            socket->write(frame(body));
        finish();
        return;
    }
    // Slow body: one piece per interval, driven by a timer owned by the socket.
    auto *timer = new QTimer(socket);
    // Shared, because the lambda holds its captures by value and cannot change them; the position
    // has to last from one tick to the next.
    auto offset = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [=] {
        if (!socket)
            return;
        // The last piece may be shorter: a body of 10 with a chunk size of 4 goes out as 4, 4 and
        // 2.
        const QByteArray piece = body.mid(*offset, r.chunkSize);
        *offset += piece.size();
        if (!piece.isEmpty())
            socket->write(frame(piece));
        // Checked right after writing, so the answer ends with the last piece and not one interval
        // later.
        if (*offset >= body.size()) {
            timer->stop();
            timer->deleteLater();
            finish();
        }
    });
    // The first piece also waits one interval, so the client gets the head before any of the body.
    timer->start(r.chunkIntervalMs);
}

} // namespace tavimo::test

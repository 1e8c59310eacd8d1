#pragma once

#include "core/cancel_token.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkReply;
class QTcpServer;

namespace tavimo {

class SocketBodyRelay;

struct LoopbackRequest
{
    QByteArray method; // upper case
    QByteArray target; // as on the request line
    QUrl url;          // target resolved against the server's base
    QHash<QByteArray, QByteArray> headers; // lower-case names; repeated names joined with ", "

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
};

// One response on a connection that closes after it. Writes are pumped with back-pressure.
class LoopbackResponse : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxPendingBytes = 4 * 1024 * 1024;

    explicit LoopbackResponse(QTcpSocket *socket, bool moveBodiesToWorkers = false);
    ~LoopbackResponse() override;

    bool isOpen() const;
    // Fires once the client has gone or this response ends: work still done for it can stop.
    const CancelToken &whenGone() const { return m_gone; }
    // Pumped bodies stop reading their source while this much waits for the client.
    void setPendingLimit(qint64 bytes) { m_pendingLimit = bytes; }
    // Body bytes this response holds in user space: queued for the client plus readable from the source.
    qint64 bufferedBytes() const;
    bool headSent() const { return m_headSent; }
    void writeHead(int status, const QByteArray &reason, const QList<std::pair<QByteArray, QByteArray>> &headers);
    // A complete small answer; content-length is set.
    void respond(int status, const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body = {});
    // Streams the reply's body to the client until the reply ends or the client goes away; the
    // client's pace decides how fast the upstream is read. Calls done() once.
    void pumpBody(QNetworkReply *reply, std::function<void()> done);
    // The same for any body source; finished() tells when it has nothing more to give.
    void pumpBody(QIODevice *source, std::function<bool()> finished, std::function<void()> abort,
                  std::function<void()> done);
    // The same for a body read straight from a socket descriptor (taken over and closed at the
    // end), relayed in the kernel where possible; see SocketBodyRelay. The body ends as broken
    // once the source has sent nothing for idleLimit while the relay waits for it (zero: never).
    void pumpDescriptor(int sourceFd, QByteArray buffered, qint64 remaining, std::chrono::milliseconds idleLimit,
                        std::function<void()> done);
    // Ends the response with what was sent so far.
    void close();

signals:
    void clientGone();

private:
    void pump();
    void finishPump();
    void startRelayWhenFlushed();
    void finishRelay();
    void writeToClient(const char *data, qint64 size);
    void writeAnswerPiece();

    QPointer<QAbstractSocket> m_socket; // not QTcpSocket: it still signals from ~QAbstractSocket
    CancelToken m_gone = CancelToken::create();
    QPointer<QIODevice> m_source;
    SocketBodyRelay *m_relay = nullptr; // owned; parentless, as it may live on a worker thread
    QByteArray m_chunk;
    QByteArray m_answer;        // what respond() still hands over, a piece per turn
    qsizetype m_answerSent = -1; // -1: no answer under way
    std::function<bool()> m_finished;
    std::function<void()> m_abort;
    std::function<void()> m_done;
    qint64 m_pendingLimit = maxPendingBytes;
    bool m_moveBodiesToWorkers;
    bool m_relayStarted = false;
    bool m_headSent = false;
    bool m_closed = false;
};

// A minimal HTTP/1.1 server on 127.0.0.1 for the loopback relays: one request per connection,
// no request bodies, clean 400/431 answers for malformed or oversized requests.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    // A client that has not sent its whole request head by then is answered 408 and dropped.
    static constexpr std::chrono::milliseconds defaultHeadTimeout{10000};
    using Handler = std::function<void(const LoopbackRequest &, LoopbackResponse *)>;

    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr);

    void setHeadTimeout(std::chrono::milliseconds timeout) { m_headTimeout = timeout; }
    // Bodies relayed from a socket descriptor move on RelayWorkerPool's threads instead of this
    // one; everything else about a connection stays here.
    void setRelayBodiesOnWorkers(bool on) { m_relayBodiesOnWorkers = on; }

    // Binds 127.0.0.1 with a system-chosen port once; false when it cannot be bound.
    bool listen();
    bool isListening() const;
    QUrl baseUrl() const; // http://127.0.0.1:PORT/

private:
    void accept();
    void readHead(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer *m_server;
    std::chrono::milliseconds m_headTimeout = defaultHeadTimeout;
    bool m_relayBodiesOnWorkers = false;
};

// Qt stops accepting on a listening socket after one failed accept (no descriptor left for a
// moment) and never resumes by itself, so every later client would wait on a connection nobody
// takes. This makes server resume after `pause` each time; waiting clients stay queued in the
// kernel meanwhile.
inline constexpr std::chrono::milliseconds acceptRetryPause{200};
void resumeAcceptingAfterFailures(QTcpServer *server, std::chrono::milliseconds pause = acceptRetryPause);

} // namespace tavimo

#pragma once

#include "app/services/tv_remote/tv_remote_request.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>

class QTimer;

namespace tavimo {

// Reads one request from a socket, with its head and body capped, and writes one reply
// before closing. A request for the WebSocket route is left unread so that the WebSocket
// server can read the handshake itself. A peer that lets idleTimeout pass without sending
// while its request is incomplete, or without reading while its reply is being written, is
// dropped: idle sockets must not fill the server's connection slots.
class TvRemoteConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultIdleTimeout{5000};

    TvRemoteConnection(QTcpSocket *socket, QString webSocketPath,
                       std::chrono::milliseconds idleTimeout = defaultIdleTimeout, QObject *parent = nullptr);
    ~TvRemoteConnection() override;

    // Whether the reply's head has been written.
    bool replied() const { return m_replied; }
    // True unless a handler is at work on the request: the connection waits for its peer.
    bool waitsOnPeer() const { return !m_dispatched || m_replied; }
    void reply(const TvRemoteReply &reply);
    // Drops the connection without a reply.
    void abort();
    // Gives the socket, head still unread, to a new owner; this connection then ends.
    QTcpSocket *takeSocket();

signals:
    void requestReady(const TvRemoteRequest &request);
    // The head of a request for the WebSocket route, left in the socket.
    void webSocketRequest(const TvRemoteRequest &request);
    void finished();

private:
    void onReadyRead();
    void finish();

    QPointer<QTcpSocket> m_socket;
    QString m_webSocketPath;
    QTimer *m_idleTimer;
    TvRemoteRequest m_request;
    bool m_headDone = false;
    bool m_dispatched = false;
    bool m_replied = false;
    bool m_finished = false;
    qint64 m_bodyLength = 0;
};

} // namespace tavimo

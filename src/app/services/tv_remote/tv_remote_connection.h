#pragma once

#include "app/services/tv_remote/tv_remote_request.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace tavimo {

// Reads one request from a socket, with its head and body capped, and writes one reply
// before closing. A request for the WebSocket route is left unread so that the WebSocket
// server can read the handshake itself.
class TvRemoteConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    TvRemoteConnection(QTcpSocket *socket, QString webSocketPath, QObject *parent = nullptr);
    ~TvRemoteConnection() override;

    // Whether the reply's head has been written.
    bool replied() const { return m_replied; }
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
    bool parseHead(const QByteArray &head);
    void finish();

    QPointer<QTcpSocket> m_socket;
    QString m_webSocketPath;
    TvRemoteRequest m_request;
    bool m_headDone = false;
    bool m_dispatched = false;
    bool m_replied = false;
    bool m_finished = false;
    qint64 m_bodyLength = 0;
};

} // namespace tavimo

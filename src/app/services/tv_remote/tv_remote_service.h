#pragma once

#include "app/services/tv_remote/tv_remote_request.h"

#include <QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace tavimo {

class AppState;
class Clock;
class SecretStore;
class TvRemoteConnection;

// The LAN server through which a phone adds servers, changes the TV settings and moves the
// focus. One per process; listeners hear changed() once per start and once per stop.
class TvRemoteService : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultPort = 17890;
    static constexpr int tokenLength = 20;
    static constexpr QLatin1StringView tokenKey{"tvRemoteToken_v1"};
    static constexpr QLatin1StringView portKey{"tvRemotePort_v1"};
    static constexpr qint64 maxFrameBytes = 64 * 1024;
    // Open HTTP connections and WebSockets together. When all are taken, a new connection
    // takes the place of the oldest one that waits on its peer.
    static constexpr int maxConnections = 32;
    static constexpr int stopAfterReplyMs = 60;

    static TvRemoteService &instance();
    explicit TvRemoteService(QObject *parent = nullptr);
    ~TvRemoteService() override;

    // Single-flight: a second call while starting waits for the same start; a call while running
    // returns at once. A failure to bind reaches every waiting caller.
    QCoro::Task<> start(AppState &appState);
    QCoro::Task<> stop();

    bool isRunning() const { return m_server != nullptr; }
    std::optional<int> port() const;
    QStringList ipv4Addresses() const { return m_addresses; }
    std::optional<QUrl> firstRemoteUrl() const;
    static std::optional<QUrl> remoteUrlFor(const QStringList &addresses, int port, const QString &token);
    // The stored port when it is a valid one, else the default.
    static int portToTry(std::optional<qint64> stored);
    // Where the listener binds; all IPv4 interfaces unless a test narrows it.
    void setListenAddress(QHostAddress address) { m_listenAddress = std::move(address); }
    // Replaces the interface listing (tests); the default lists the machine's interfaces.
    void setAddressLister(std::function<QStringList()> lister) { m_addressLister = std::move(lister); }
    static QStringList listIPv4();
    // The asset a request path names ("assets/tv_remote/..."), or none.
    static std::optional<QString> resolveAssetPath(const QString &path);
    static QByteArray contentTypeForAsset(const QString &asset);
    // Where the access token is kept; start-up hands in the platform's credential storage.
    void setSecretStore(SecretStore *secrets) { m_secrets = secrets; }
    // How long a connection may wait on its peer (TvRemoteConnection); tests shorten it.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    // Time source of the delayed stop and the pong's time stamp.
    void setClock(Clock &clock) { m_clock = &clock; }
    Clock &clock() const { return *m_clock; }

    AppState *appState() const;
    const QString &appVersion() const { return m_appVersion; }
    bool checkToken(QStringView candidate) const;
    int openWebSocketCount() const { return int(m_sockets.size()); }
    int openConnectionCount() const { return int(m_connections.size() + m_sockets.size()); }

signals:
    void changed();
    void startFinished(const QString &error);

private:
    QCoro::Task<> startInternal(AppState &appState);
    void onNewConnection();
    void onRequest(QPointer<TvRemoteConnection> connection, TvRemoteRequest request);
    QCoro::Task<> handle(QPointer<TvRemoteConnection> connection, TvRemoteRequest request);
    QCoro::Task<TvRemoteReply> route(TvRemoteRequest request, bool *stopAfterReply);
    void handleWebSocket(QPointer<TvRemoteConnection> connection, const TvRemoteRequest &request);
    void onWebSocket();
    void onWsMessage(QWebSocket *socket, const QString &message);
    void scheduleStop();
    QWebSocketServer *webSocketServer();

    QTcpServer *m_server = nullptr;
    QWebSocketServer *m_wsServer = nullptr;
    bool m_starting = false;
    QHash<TvRemoteConnection *, quint64> m_connections; // with the order of acceptance
    quint64 m_acceptedCount = 0;
    std::chrono::milliseconds m_idleTimeout;
    QSet<QWebSocket *> m_sockets;
    QString m_token;
    QStringList m_addresses;
    QPointer<AppState> m_appState;
    QString m_appVersion;
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
    std::function<QStringList()> m_addressLister;
    Clock *m_clock;
    SecretStore *m_secrets = nullptr;
};

} // namespace tavimo

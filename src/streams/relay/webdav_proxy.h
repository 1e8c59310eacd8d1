#pragma once

#include "server_api/services/webdav_auth.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>

namespace tavimo {

class HttpClient;
class LoopbackHttpServer;
class LoopbackResponse;
struct LoopbackRequest;

// Lets the player open files of a WebDAV server that needs a login: each registered file gets a
// loopback URL, and the relay fetches it with Basic or Digest authentication.
class WebDavProxyServer : public QObject
{
    Q_OBJECT
public:
    static WebDavProxyServer &instance();
    explicit WebDavProxyServer(QObject *parent = nullptr);
    ~WebDavProxyServer() override;

    QCoro::Task<QUrl> ensureStarted();
    // Fails (AppError) only when the listener cannot be bound.
    QCoro::Task<QUrl> registerFile(QString displayName, QUrl remote, QString username, QString password);

private:
    struct Entry
    {
        QUrl remote;
        std::shared_ptr<WebDavAuth> auth;
    };

    void handle(const LoopbackRequest &request, LoopbackResponse *response);
    QCoro::Task<> relay(LoopbackRequest request, LoopbackResponse *response, Entry entry);

    LoopbackHttpServer *m_server;
    std::unique_ptr<HttpClient> m_client;
    QHash<QString, Entry> m_entries;
};

} // namespace tavimo

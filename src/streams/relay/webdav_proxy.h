#pragma once

#include "server_api/services/webdav_auth.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace tavimo {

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

    // Per client: body read from the upstream but not yet taken, and body queued for the client.
    static constexpr qint64 readBufferBytes = 1024 * 1024;
    static constexpr qint64 pendingBytes = 1024 * 1024;

    QCoro::Task<QUrl> ensureStarted();
    // Fails (AppError) only when the listener cannot be bound.
    QCoro::Task<QUrl> registerFile(QString displayName, QUrl remote, QString username, QString password);
    // Body bytes held in this process for all open responses.
    qint64 bufferedBytes() const;

private:
    struct Entry
    {
        QUrl remote;
        std::shared_ptr<WebDavAuth> auth;
    };

    void handle(const LoopbackRequest &request, LoopbackResponse *response);
    QCoro::Task<> relay(LoopbackRequest request, LoopbackResponse *response, Entry entry);

    LoopbackHttpServer *m_server;
    QList<QPointer<LoopbackResponse>> m_responses;
    QHash<QString, Entry> m_entries;
};

} // namespace tavimo

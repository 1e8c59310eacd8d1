#pragma once

#include "plugins/plugin_manifest_v1.h"
#include "server_api/network/http_client.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QElapsedTimer;
class QHostAddress;
class QNetworkReply;

namespace tavimo {

// Looks up the addresses of a host name; an empty list means the name did not resolve.
using PluginHostResolverV1 = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

// The system's resolver.
QCoro::Task<QList<QHostAddress>> resolvePluginHostV1(QString host);

struct PluginNetRequestLimitsV1
{
    qint64 maxBodyBytes = 4LL * 1024 * 1024;
    std::chrono::milliseconds defaultTimeout{15000};
    int maxRedirects = 5;
    // Resolves every host name before it is connected to; the system's resolver when empty.
    PluginHostResolverV1 resolver;
};

// Whether a host is this machine or a private, link-local, shared or otherwise non-public
// address ("localhost" and its sub-domains included). Other names are judged by the domains alone.
bool pluginHostIsInternalV1(const QString &host);

// Whether a plugin request may reach the host: it must pass the manifest's domain test, and an
// internal host must also be named by one of the domains exactly (a wildcard never reaches it).
// Throws PluginRuntimeException with the refusal otherwise.
void checkPluginRequestHostV1(const QStringList &domains, const QString &host);

// Serves the "net.request" calls of one plugin runtime with a client of its own that follows
// redirects itself, so that every hop passes the same host checks as the first URL. A host name
// is resolved first and its addresses pass the same test as a literal address; the request then
// goes to the address that was checked (the name still in the Host header and the certificate
// check), so a name that resolves differently a moment later cannot reach an internal host.
class PluginNetRequesterV1 : public QObject
{
    Q_OBJECT
public:
    explicit PluginNetRequesterV1(PluginNetRequestLimitsV1 limits = {}, QObject *parent = nullptr);
    ~PluginNetRequesterV1() override;

    // {"status", "headers", "url", "body"}; throws PluginRuntimeException (or the transport's
    // NetworkError) with the designed messages.
    QCoro::Task<QJsonValue> request(PluginNetworkPermissionV1 permission, QJsonValue args);

    // Aborts every request in flight and refuses new ones.
    void close();

private:
    struct Prepared;
    Prepared prepare(const PluginNetworkPermissionV1 &permission, const QJsonValue &args) const;
    // Sends one hop to the first of the addresses (none: the URL's literal host) that connects and
    // resolves once its head has arrived; throws the timeout or the last address's failure.
    QCoro::Task<ReplyPtr> reachHead(const Prepared &p, QUrl current, QList<QHostAddress> addresses,
                                    const QElapsedTimer &clock);

    PluginNetRequestLimitsV1 m_limits;
    std::unique_ptr<HttpClient> m_client;
    QList<QPointer<QNetworkReply>> m_inFlight;
    bool m_closed = false;
};

} // namespace tavimo

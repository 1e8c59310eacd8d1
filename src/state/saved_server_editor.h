#pragma once

#include "state/custom_domain.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tavimo {

class AppState;
struct ServerProfile;

// Editing saved servers: their route, user name, name, remark and icon, and their custom domains
// with remarks. The calls without a server id act on the active server; an unknown id changes
// nothing. Each change writes the server list and notifies through the state.
class SavedServerEditor
{
public:
    explicit SavedServerEditor(AppState &state);

    QCoro::Task<> updateServerRoute(QString serverId, QString routeUrl);
    // Why a route address with a user name or password in it is refused (routes of a server that
    // signs in with a token, custom routes); a WebDAV server's own address takes them over.
    static constexpr QStringView routeUserInfoRefused =
        u"Remove the user name and password from the route address: routes cannot carry them.";
    QCoro::Task<> setBaseUrl(QString routeUrl);
    QCoro::Task<> updateServerMeta(QString serverId, std::optional<QString> username = {},
                                   std::optional<QString> name = {}, std::optional<QString> remark = {},
                                   std::optional<QString> iconUrl = {});
    QCoro::Task<> addCustomDomainForServer(QString name, std::optional<QString> remark, QString serverId, QString url);
    QCoro::Task<> addCustomDomain(QString name, std::optional<QString> remark, QString url);
    QCoro::Task<> updateCustomDomainForServer(QString serverId, QString name, QString oldUrl,
                                              std::optional<QString> remark, QString newUrl);
    QCoro::Task<> removeCustomDomainForServer(QString serverId, QString url);
    QCoro::Task<> removeCustomDomain(QString url);
    QCoro::Task<> setServerDomainRemark(QString serverId, QString url, std::optional<QString> remark);
    std::optional<QString> serverDomainRemark(const QString &serverId, const QString &url) const;
    std::optional<QString> domainRemark(const QString &url) const;
    QList<CustomDomain> customDomainsOfServer(const QString &serverId) const;
    QList<CustomDomain> customDomains() const;

private:
    // Readers look profiles up through the state's const lookups: a non-const one would detach the
    // shared server list under a profile pointer that a caller holds across a notification.
    const AppState &state() const { return m_state; }
    QString routeKey(const ServerProfile &profile, const QString &url) const;

    AppState &m_state;
};

} // namespace tavimo

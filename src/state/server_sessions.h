#pragma once

#include "core/cancel_token.h"
#include "core/media_server_type.h"
#include "state/custom_domain.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class EmbyApi;
struct ServerProfile;

// Signing in to saved servers and the active server's session: adding servers (Emby-like through
// their adapters, Plex by token, WebDAV by its root), entering, leaving and removing them, the
// start-up check, renewing a password, and refreshing the active server's routes and libraries.
// The server list, the active server and the loading flag and error are the state's; every
// change notifies through it.
class ServerSessions : public QObject
{
    Q_OBJECT
public:
    explicit ServerSessions(AppState &state);
    ~ServerSessions() override;

    // Adding servers: the id of the saved profile, or none when the type is not Emby-like.
    QCoro::Task<std::optional<QString>> addServer(std::optional<QString> displayName, QString address,
                                                  std::optional<QString> iconUrl, QString password,
                                                  std::optional<QString> port, std::optional<QString> remark,
                                                  QString scheme, QString username,
                                                  MediaServerType serverType = MediaServerType::Emby,
                                                  std::optional<QList<CustomDomain>> customDomains = {},
                                                  bool activate = true);
    QCoro::Task<> addPlexServer(QString baseUrl, std::optional<QString> displayName, std::optional<QString> iconUrl,
                                std::optional<QString> remark, QString token,
                                std::optional<QString> plexMachineIdentifier = {});
    QCoro::Task<> addWebDavServer(QString baseUrl, std::optional<QString> displayName, std::optional<QString> iconUrl,
                                  QString password, std::optional<QString> remark, QString username,
                                  bool activate = true);

    // Entering, leaving, removing and checking.
    QCoro::Task<bool> enterServer(QString serverId);
    QCoro::Task<> leaveServer();
    QCoro::Task<> removeServer(QString serverId);
    // The start-up check of the active server; start-up runs it without waiting.
    QCoro::Task<> validateActiveServerForDesktop();
    QCoro::Task<> refreshDomains();
    QCoro::Task<> refreshLibraries();
    QCoro::Task<> updateServerPassword(QString serverId, QString password, std::optional<QString> username = {});

private:
    // What a load of the active server began with; its result is kept only while they stand.
    struct ActiveLoad
    {
        QString serverId;
        quint64 generation = 0;
        QString base;
        QString secret;
        CancelToken cancel;
    };
    bool stillCurrent(const ActiveLoad &load) const;
    // Starts a load of the active server: none without its address and token; else loading() goes
    // on and the state notifies.
    std::optional<ActiveLoad> beginActiveLoad();
    // A client of the active server that the load's time limit can abort.
    std::shared_ptr<EmbyApi> apiFor(const ActiveLoad &load);
    // Awaits the steps of a load the user waits on, then ends it (endLoad) with their failure, if
    // any; nothing is touched once the state is gone.
    QCoro::Task<> settleLoad(QCoro::Task<> steps);
    // The end of a load: a failure's words go to error(); loading() goes off and the state notifies.
    void endLoad(const std::exception_ptr &failure = {});
    QCoro::Task<> readDomains(ActiveLoad load, std::shared_ptr<EmbyApi> api);
    QCoro::Task<> readLibraries(ActiveLoad load, std::shared_ptr<EmbyApi> api);
    QCoro::Task<> savePlexServer(QString baseUrl, std::optional<QString> displayName, std::optional<QString> iconUrl,
                                 std::optional<QString> remark, QString token,
                                 std::optional<QString> plexMachineIdentifier);
    void mergeCustomDomains(ServerProfile &profile, const QList<CustomDomain> &domains) const;

    AppState &m_state;
};

} // namespace tavimo

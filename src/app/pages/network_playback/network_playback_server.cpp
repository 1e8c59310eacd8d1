#include "app/pages/network_playback/network_playback_server.h"

#include "state/app_state.h"

namespace tavimo {

NetworkPlaybackServer::NetworkPlaybackServer(AppState &appState, std::optional<ServerProfile> profile, QObject *parent)
    : QObject(parent), m_appState(appState), m_profile(std::move(profile))
{
}

void NetworkPlaybackServer::resolve()
{
    setAccess(resolveServerAccess(m_appState, m_profile));
}

void NetworkPlaybackServer::refreshProfile()
{
    if (m_profile) {
        const QList<ServerProfile> servers = m_appState.servers();
        for (const ServerProfile &p : servers)
            if (p.id == m_profile->id)
                m_profile = p;
    }
    resolve();
}

void NetworkPlaybackServer::setAccess(std::optional<ServerAccess> access)
{
    m_access = std::move(access);
    emit accessChanged();
}

QString NetworkPlaybackServer::serverId() const
{
    if (m_profile && !m_profile->id.isEmpty())
        return m_profile->id;
    return m_appState.activeServerId().value_or(QString());
}

QString NetworkPlaybackServer::baseUrl() const
{
    if (m_profile && !m_profile->baseUrl.isEmpty())
        return m_profile->baseUrl;
    return m_appState.baseUrl().value_or(QString());
}

QString NetworkPlaybackServer::token() const
{
    if (m_profile && !m_profile->token.isEmpty())
        return m_profile->token;
    return m_appState.token().value_or(QString());
}

QString NetworkPlaybackServer::userId() const
{
    if (m_profile && !m_profile->userId.isEmpty())
        return m_profile->userId;
    return m_appState.userId().value_or(QString());
}

bool NetworkPlaybackServer::hasLogin() const
{
    return !baseUrl().isEmpty() && !token().isEmpty() && !userId().isEmpty();
}

} // namespace tavimo

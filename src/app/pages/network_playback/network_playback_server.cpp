/*
 * Works out which server a playback page uses and holds the access to it. The getters fall back
 * from the profile to the active server field by field, so a profile with an empty field still
 * supplies its others. resolve and refreshProfile both end in setAccess, the one place that
 * changes the access.
 */
#include "app/pages/network_playback/network_playback_server.h"

#include "state/app_state.h"

namespace tavimo {

namespace {

// The profile's own value when it has one, else the active server's.
QString profileOr(const std::optional<ServerProfile> &profile, QString ServerProfile::*field,
                  const std::optional<QString> &active)
{
    if (profile && !((*profile).*field).isEmpty())
        return (*profile).*field;
    return active.value_or(QString());
}

} // namespace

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
        // A profile that is no longer in the list keeps its last values, and the access is
        // resolved from those.
        for (const ServerProfile &p : servers)
            if (p.id == m_profile->id)
                m_profile = p;
    }
    resolve();
}

void NetworkPlaybackServer::setAccess(std::optional<ServerAccess> access)
{
    // Stored before the signal, so slots already read the new access. The signal is also sent when
    // the access is empty or the same as before.
    m_access = std::move(access);
    emit accessChanged();
}

QString NetworkPlaybackServer::serverId() const
{
    return profileOr(m_profile, &ServerProfile::id, m_appState.activeServerId());
}

QString NetworkPlaybackServer::baseUrl() const
{
    return profileOr(m_profile, &ServerProfile::baseUrl, m_appState.baseUrl());
}

QString NetworkPlaybackServer::token() const
{
    return profileOr(m_profile, &ServerProfile::token, m_appState.token());
}

QString NetworkPlaybackServer::userId() const
{
    return profileOr(m_profile, &ServerProfile::userId, m_appState.userId());
}

bool NetworkPlaybackServer::hasLogin() const
{
    return !baseUrl().isEmpty() && !token().isEmpty() && !userId().isEmpty();
}

} // namespace tavimo

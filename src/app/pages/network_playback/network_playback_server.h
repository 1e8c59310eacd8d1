#pragma once

#include "state/server_access.h"
#include "state/server_profile.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tavimo {

class AppState;

// The server a network playback page plays from: the opener's profile, else the active server,
// with the access the page talks to it through. A route switch changes the stored profile's
// address, and the page follows it.
class NetworkPlaybackServer : public QObject
{
    Q_OBJECT
public:
    NetworkPlaybackServer(AppState &appState, std::optional<ServerProfile> profile, QObject *parent = nullptr);

    const std::optional<ServerProfile> &profile() const { return m_profile; }
    const std::optional<ServerAccess> &access() const { return m_access; }
    // Access as the state has it now.
    void resolve();
    // The profile is read again from the stored list (its address changed), then the access.
    void refreshProfile();
    void setAccess(std::optional<ServerAccess> access);

    // The profile's values, else the active server's.
    QString serverId() const;
    QString baseUrl() const;
    QString token() const;
    QString userId() const;
    // An address, a token and a user are all known.
    bool hasLogin() const;

signals:
    // The access was resolved or set again.
    void accessChanged();

private:
    AppState &m_appState;
    std::optional<ServerProfile> m_profile;
    std::optional<ServerAccess> m_access;
};

} // namespace tavimo

#pragma once

#include "server_api/services/auth_result.h"
#include "state/backup_server_section.h"
#include "state/series_playback_override.h"
#include "state/server_profile.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace tavimo {

class AppState;

// The backup section over AppState's saved servers, their secrets, the active server and the
// series overrides.
class SavedServersBackupSection final : public BackupServerSection
{
public:
    explicit SavedServersBackupSection(AppState &state);

    QList<OrderedJsonObject> serverEntries(bool withTokens) const override;
    QList<OrderedJsonObject> serverLoginEntries(const BackupServerLogins &logins) const override;
    QString activeServerId() const override;
    QJsonObject seriesPlaybackOverrides() const override;

    QCoro::Task<QJsonArray> logInAgain(QJsonArray loginEntries, QString deviceId) override;

    QCoro::Task<QStringList> stage(QJsonArray serverEntries, QJsonObject overrides) override;
    void applyStaged(const QString &activeServerId) override;
    QCoro::Task<> persistStaged() override;
    void discardStaged() override;

    // The Emby login of a restored server: the address the user saved is split into host part,
    // scheme and port as the login form would give them. Throws FormatError "Missing baseUrl".
    static QCoro::Task<AuthResult> authenticateForBackup(QString baseUrl, QString username, QString password,
                                                         QString deviceId);
    // Same scheme, host and port (the scheme's default when none is written); false when either
    // has no scheme or host.
    static bool sameOrigin(QStringView a, QStringView b);

private:
    struct Staged
    {
        QList<ServerProfile> servers;
        QMap<QString, QMap<QString, SeriesPlaybackOverride>> overrides;
    };

    AppState &m_state;
    std::optional<Staged> m_staged;
};

} // namespace tavimo

#pragma once

#include "core/cancel_token.h"
#include "core/media_server_type.h"
#include "server_api/services/domain_info.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "state/active_credentials.h"
#include "state/active_server_info.h"
#include "state/app_settings.h"
#include "state/appearance_settings_editor.h"
#include "state/danmaku_settings_editor.h"
#include "state/interaction_settings_editor.h"
#include "state/local_playback_handoff.h"
#include "state/saved_server_editor.h"
#include "state/playback_settings_editor.h"
#include "state/series_playback_overrides.h"
#include "state/server_content.h"
#include "state/server_profile.h"
#include "state/server_sessions.h"
#include "state/shared_load.h"
#include "state/state_backup.h"
#include "state/stored_settings.h"
#include "state/tv_settings_editor.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace tavimo {

class OrderedJsonObject;
class Clock;
class EmbyApi;
class SecretStore;
class SettingsStore;

// The OS light or dark mode.
enum class SystemBrightness { Light, Dark };

// The one observable state of the application. Setters normalise or clamp, store the field at once,
// write the settings store (secrets go to the secret store), and emit changed(). A value the store
// refuses puts the field back, records the failure in error(), emits changed() and fails the
// setter's task. The store writes its file off the interface thread: a write that fails there
// keeps the new value, records the failure in error() and emits changed() once more.
// The settings setters live in one editor per group (playbackSettings() and the others).
class AppState : public QObject
{
    Q_OBJECT
public:
    static constexpr int randomIdLength = 16;

    AppState(SettingsStore &store, SecretStore &secrets, QObject *parent = nullptr);
    ~AppState() override;

    // Time source of the request limits; the system clock unless a test sets another.
    void setClock(Clock &clock) { m_clock = &clock; }
    Clock &clock() const { return *m_clock; }

    // Reads every setting in a fixed order, migrates legacy keys and secrets written in the clear,
    // writes back clamped values, and emits changed() once at the end.
    QCoro::Task<> loadFromStorage();
    // The same without touching protected storage, so that start-up never waits on it: secrets
    // read as empty and clear-text ones stay where they are until loadSecrets() runs.
    QCoro::Task<> loadFromStorageWithoutSecrets();
    // Reads what loadFromStorageWithoutSecrets() left out (server tokens, API keys) and moves
    // clear-text secrets into protected storage. False, with error() set to keyringUnavailableText,
    // when protected storage fails or has not answered within the limit; secrets that arrive
    // later are still taken.
    QCoro::Task<bool> loadSecrets(std::chrono::milliseconds limit);
    static constexpr QStringView keyringUnavailableText =
        u"The system keyring is locked or unavailable: saved server logins and API keys cannot be read yet.";
    // Replaces a missing or "system" theme mode by the OS mode of this moment.
    QCoro::Task<> applyDesktopThemeFromSystemIfNeeded(SystemBrightness brightness);

    const AppSettings &settings() const { return m_stored.values(); }
    SettingsStore &settingsStore() const { return m_store; }
    bool loading() const { return m_loading; }
    // The text of the last failure; empty when there is none.
    const QString &error() const { return m_stored.error(); }
    // Made on first use and kept for the life of this state; never stored.
    QString deviceId();

    QString tmdbApiKey() const;
    bool hasTmdbApiKeyOverride() const { return !tmdbApiKey().isEmpty(); }
    bool hasTmdbApiKeyFromEnv() const { return false; } // no key is built in
    std::optional<QDateTime> autoUpdateLastCheckedAt() const;

    // 16 characters of a-z and 0-9 from the system's secure random source.
    static QString randomId();

    // The settings groups; each setter writes through the stored settings and notifies through
    // changed().
    PlaybackSettingsEditor &playbackSettings() { return m_playbackSettings; }
    DanmakuSettingsEditor &danmakuSettings() { return m_danmakuSettings; }
    AppearanceSettingsEditor &appearanceSettings() { return m_appearanceSettings; }
    InteractionSettingsEditor &interactionSettings() { return m_interactionSettings; }
    TvSettingsEditor &tvSettings() { return m_tvSettings; }

    // ---- Active server as the root view and the shell see it
    int savedServerCount() const { return static_cast<int>(m_servers.size()); }
    // The active saved server; none when no server is active.
    std::optional<ActiveServerInfo> activeServerInfo() const;
    // Makes a profile with these values the active one, in memory only (views and their tests
    // use it; saving goes through the server operations). None leaves the active server.
    void setActiveServerInfo(std::optional<ActiveServerInfo> info);

    // ---- Saved servers
    static constexpr QLatin1StringView serversKey{"servers_v1"};
    static constexpr QLatin1StringView activeServerIdKey{"activeServerId_v1"};
    // Name of a profile's entry in protected storage.
    static QString serverSecretName(const QString &serverId);

    // Every saved profile with its secret, in list order (a copy).
    QList<ServerProfile> servers() const { return m_servers; }
    std::optional<ServerProfile> serverById(const QString &id) const;
    // Writes the whole list (without secrets) and brings protected storage up to date.
    QCoro::Task<> persistServers();
    // persistServers(), then one notification while the state still stands.
    QCoro::Task<> persistServersAndNotify();
    // The secret stored for a profile id, if any (backup import of entries without a token).
    QCoro::Task<std::optional<QString>> readServerSecret(QString serverId);
    // Replaces the list and the active server as an import does: the active server's routes,
    // libraries and content caches are dropped; writes the list and the active id; notifies.
    QCoro::Task<> replaceServers(QList<ServerProfile> servers, std::optional<QString> activeServerId);

    // ---- Active server
    std::optional<QString> activeServerId() const { return m_activeServerId; }
    std::optional<ServerProfile> activeServer() const;
    // The active profile's value when it is not blank, else none.
    std::optional<QString> baseUrl() const;
    std::optional<QString> token() const;
    std::optional<QString> userId() const;
    MediaServerType serverType() const; // emby without an active server
    QString apiPrefix() const;          // "emby" without an active server
    // An Emby-like active profile with base URL, token and user id.
    bool hasActiveServer() const;
    const QList<DomainInfo> &domains() const { return m_domains; }
    const QList<LibraryInfo> &libraries() const { return m_libraries; }

    // Adding, entering, leaving, removing and checking servers; the active server's routes and
    // libraries.
    ServerSessions &serverSessions() { return m_serverSessions; }

    // The active server's libraries as the user arranges them.
    bool isLibraryHidden(const QString &libraryId) const;
    QCoro::Task<> toggleLibraryHidden(QString libraryId);
    void sortLibrariesByName();

    // Editing saved servers: routes, names and custom domains.
    SavedServerEditor &serverEditor() { return m_serverEditor; }
    const SavedServerEditor &serverEditor() const { return m_serverEditor; }

    // The content of the active server: items, home, continue watching and statistics.
    ServerContent &content() { return m_content; }
    const ServerContent &content() const { return m_content; }
    // The per-series playback choices of every saved server.
    SeriesPlaybackOverrides &seriesOverrides() { return m_seriesOverrides; }
    const SeriesPlaybackOverrides &seriesOverrides() const { return m_seriesOverrides; }
    // Export and import of every setting, the saved servers and the series choices.
    StateBackup &backup() { return m_backup; }

    std::optional<LocalPlaybackHandoff> pendingLocalPlaybackHandoff;
    std::optional<LocalPlaybackHandoff> takeLocalPlaybackHandoff() { return std::exchange(pendingLocalPlaybackHandoff, {}); }

signals:
    void changed();
    // The active server's id, type, base URL, token or user id changed.
    void activeServerChanged();
    // A change did not reach the disk: the text to show the user, with the system's reason.
    void settingsNotSaved(const QString &text);

private:
    // Reads and replaces the saved servers, their secrets and the overrides during an import.
    friend class SavedServersBackupSection;
    // Read the active server's credentials and notify through the state.
    friend class ServerContent;
    friend class StateBackup;
    friend class SavedServerEditor;
    friend class ServerSessions;

    QCoro::Task<QString> loadSecret(QString key);

    // Saved servers with their secrets.
    QCoro::Task<> loadSavedServers();
    // True once everything was read (the time limit needs a value).
    QCoro::Task<bool> readDeferredSecrets();

    // ---- Saved servers and their content
    struct ActiveSnapshot
    {
        std::optional<QString> id;
        MediaServerType type = MediaServerType::Emby;
        std::optional<QString> baseUrl, token, userId;
        bool operator==(const ActiveSnapshot &) const = default;
    };

    // changed(), and activeServerChanged() when the active server's identity or access changed.
    void notify();
    ActiveSnapshot activeSnapshot() const;
    ServerProfile *findServer(const QString &id);
    const ServerProfile *findServer(const QString &id) const;
    ServerProfile *activeProfile() { return m_activeServerId ? findServer(*m_activeServerId) : nullptr; }
    const ServerProfile *activeProfile() const { return m_activeServerId ? findServer(*m_activeServerId) : nullptr; }
    // Base URL, token and user id of the active server, trimmed and all present; else none.
    std::optional<ActiveCredentials> activeCredentials() const;
    // Whether a load begun for these credentials may still write its result.
    bool stillCurrent(const ActiveCredentials &credentials) const;
    std::shared_ptr<EmbyApi> makeEmbyApi(const QString &baseUrl, const QString &apiPrefix, MediaServerType type,
                                         const CancelToken &cancel = {});
    void recordServerFailure(ServerProfile &profile, const QString &text);
    void setActiveServerIdKey(const std::optional<QString> &id);
    // Makes a profile active with these routes and libraries and restores its cached content.
    void switchToServer(const QString &serverId, QList<DomainInfo> domains, QList<LibraryInfo> libraries);
    // Writes a copy of what could not be read beside the settings file, and logs it; false (with
    // the system's reason) when the disk did not take it.
    bool keepUnreadableServers(const QByteArray &bytes, const QString &count, QString *failure = nullptr);
    bool keepUnreadableServerEntries(const QJsonArray &entries);

    QList<ServerProfile> m_servers;
    std::optional<QString> m_activeServerId;
    QList<DomainInfo> m_domains;
    QList<LibraryInfo> m_libraries;
    // Secrets known to be in protected storage, by profile id, so a write touches only changes.
    QHash<QString, QString> m_storedServerSecrets;
    // Saved entries that could not be read and whose copy is not on disk yet: written back with
    // the list, so that no rewrite drops them first.
    QJsonArray m_heldServerEntries;
    // The stored list when it could not be read at all and its copy is not on disk yet: until
    // it is, the list is not rewritten.
    std::optional<QString> m_unreadableServerList;
    // Start-up reads settings first and secrets after the first frame.
    bool m_secretsDeferred = false;
    bool m_secretReadFailed = false;
    bool m_clearTokensPending = false;
    bool m_legacyTokenPending = false;
    // Advances whenever the active server changes; loads of an earlier one drop their results.
    quint64 m_serverGeneration = 0;
    ActiveSnapshot m_lastActiveSnapshot;

    Clock *m_clock;

    SettingsStore &m_store;
    SecretStore &m_secrets;
    StoredSettings m_stored;
    // The live settings, held by m_stored; loading reads into them.
    AppSettings &m_settings;
    PlaybackSettingsEditor m_playbackSettings;
    DanmakuSettingsEditor m_danmakuSettings;
    AppearanceSettingsEditor m_appearanceSettings;
    InteractionSettingsEditor m_interactionSettings;
    TvSettingsEditor m_tvSettings;
    SavedServerEditor m_serverEditor;
    ServerSessions m_serverSessions;
    ServerContent m_content;
    SeriesPlaybackOverrides m_seriesOverrides;
    StateBackup m_backup;
    bool m_loading = false;
    QString m_deviceId;
};

} // namespace tavimo

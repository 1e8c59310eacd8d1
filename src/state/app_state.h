#pragma once

#include "core/cancel_token.h"
#include "core/media_server_type.h"
#include "server_api/services/domain_info.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "state/active_server_info.h"
#include "state/app_settings.h"
#include "state/appearance_settings_editor.h"
#include "state/backup_import_result.h"
#include "state/backup_server_login.h"
#include "state/backup_server_secret_mode.h"
#include "state/danmaku_settings_editor.h"
#include "state/interaction_settings_editor.h"
#include "state/local_playback_handoff.h"
#include "state/media_stats.h"
#include "state/playback_settings_editor.h"
#include "state/series_playback_override.h"
#include "state/server_profile.h"
#include "state/shared_load.h"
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
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace tavimo {

class BackupServerSection;
class OrderedJsonObject;
class SavedServersBackupSection;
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
    static QStringList readStringList(const QJsonValue &value);
    static ThemeMode decodeThemeMode(QStringView text);
    static QString normalizePlaybackProxyUrl(QStringView text);
    static QString normalizeDanmakuApiUrl(QStringView text);
    static QString normalizeDesktopUiLanguage(QStringView text);
    static QString normalizeServerIconLibraryUrl(QStringView text);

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
    bool isLibraryHidden(const QString &libraryId) const;
    QCoro::Task<> toggleLibraryHidden(QString libraryId);
    void sortLibrariesByName();

    // Editing saved servers.
    QCoro::Task<> updateServerRoute(QString serverId, QString routeUrl);
    // Why a route address with a user name or password in it is refused (routes of a server that
    // signs in with a token, custom routes); a WebDAV server's own address takes them over.
    static constexpr QStringView routeUserInfoRefused =
        u"Remove the user name and password from the route address: routes cannot carry them.";
    QCoro::Task<> setBaseUrl(QString routeUrl);
    QCoro::Task<> updateServerPassword(QString serverId, QString password, std::optional<QString> username = {});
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

    // ---- Content caches of the active server
    static QString librariesCacheKey(const QString &serverId) { return u"serverLibrariesCache_v1:" + serverId; }
    static QString homeCacheKey(const QString &serverId) { return u"serverHomeCache_v1:" + serverId; }
    static QString continueWatchingCacheKey(const QString &serverId)
    {
        return u"serverContinueWatchingCache_v1:" + serverId;
    }
    static constexpr int homeSectionLimit = 12;

    QList<MediaItem> getItems(const QString &parentId) const { return m_itemsCache.value(parentId); }
    qint64 getTotal(const QString &id) const { return m_itemTotals.value(id, 0); }
    // Room for a list that grows page by page towards total items: reserved once, so that no
    // page arrival moves thousands of items into freshly mapped memory. A server's claim is
    // bounded; past the bound the list grows as usual.
    static qsizetype itemListCapacity(qint64 total) { return qsizetype(std::clamp<qint64>(total, 0, 100'000)); }
    // Throws AppError "No server selected" without an active server with base URL, token and user.
    QCoro::Task<> loadItems(QString parentId, QString includeItemTypes, int limit, int startIndex, QString sortBy,
                            QString sortOrder, QStringList genres = {}, QList<int> years = {},
                            std::optional<double> minCommunityRating = {}, std::optional<bool> isPlayed = {},
                            std::optional<bool> isFavorite = {}, QStringList seriesStatus = {});
    // Section key "lib_" + library id.
    QList<MediaItem> getHome(const QString &sectionKey) const { return m_homeSections.value(sectionKey); }
    QStringList homeSectionKeys() const { return m_homeSections.keys(); }
    QCoro::Task<> loadHome(bool force);

    // ---- Continue watching
    QList<MediaItem> continueWatching() const { return m_continueWatching.value_or(QList<MediaItem>{}); }
    bool hasCachedContinueWatching() const { return !continueWatching().isEmpty(); }
    QCoro::Task<QList<MediaItem>> loadContinueWatching(bool force, bool forceNewRequest = false);
    QCoro::Task<> updateContinueWatchingAfterPlaybackMark(MediaItem item, bool played);

    // ---- Statistics, series overrides, local playback hand-off
    QCoro::Task<MediaStats> loadMediaStats(bool forceRefresh = false);
    static constexpr QLatin1StringView seriesPlaybackOverridesKey{"seriesPlaybackOverrides_v1"};
    std::optional<SeriesPlaybackOverride> seriesPlaybackOverride(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesMediaSourceIndex(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesAudioStreamIndex(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesSubtitleStreamIndex(const QString &serverId, const QString &seriesId) const;
    QCoro::Task<> setSeriesMediaSourceIndex(std::optional<int> index, QString serverId, QString seriesId);
    QCoro::Task<> setSeriesAudioStreamIndex(std::optional<int> index, QString serverId, QString seriesId);
    QCoro::Task<> setSeriesSubtitleStreamIndex(std::optional<int> index, QString serverId, QString seriesId);
    const QMap<QString, QMap<QString, SeriesPlaybackOverride>> &seriesPlaybackOverrides() const
    {
        return m_seriesPlaybackOverrides;
    }

    std::optional<LocalPlaybackHandoff> pendingLocalPlaybackHandoff;
    std::optional<LocalPlaybackHandoff> takeLocalPlaybackHandoff() { return std::exchange(pendingLocalPlaybackHandoff, {}); }


    // Backups. The plain document (version 1) carries every setting and no secret; the
    // encrypted one (version 2) carries the secrets inside its sealed payload.
    QJsonObject exportBackupMap() const;
    QString exportBackupJson() const;
    QCoro::Task<QString> exportEncryptedBackupJson(BackupServerSecretMode mode, QString passphrase,
                                                   BackupServerLogins logins = {});
    // A failure changes nothing. The passphrase is used only for version 2 documents.
    QCoro::Task<BackupImportResult> importBackupJson(QString text, QString passphrase = {});
    QCoro::Task<BackupImportResult> importBackupMap(QJsonObject document);
    QCoro::Task<BackupImportResult> importEncryptedBackupMap(QJsonObject document, QString passphrase);
    // The saved servers' part of a backup: the saved servers of this state unless another section
    // is set; null sets them back.
    void setBackupServerSection(BackupServerSection *section);
    BackupServerSection &backupServerSection() const { return *m_backupServers; }

signals:
    void changed();
    // The active server's id, type, base URL, token or user id changed.
    void activeServerChanged();
    // A change did not reach the disk: the text to show the user, with the system's reason.
    void settingsNotSaved(const QString &text);

private:
    // Reads and replaces the saved servers, their secrets and the overrides during an import.
    friend class SavedServersBackupSection;

    QCoro::Task<QString> loadSecret(QString key);

    // Saved servers with their secrets, and the per-series playback overrides.
    QCoro::Task<> loadSeriesPlaybackOverrides();
    QCoro::Task<> loadSavedServers();
    // True once everything was read (the time limit needs a value).
    QCoro::Task<bool> readDeferredSecrets();

    OrderedJsonObject backupData(bool withSecrets) const;
    OrderedJsonObject backupDocument(int version) const;
    QList<StoredSettings::StoreWrite> backupStoreWrites() const;
    QCoro::Task<> restoreSecrets(QList<std::pair<QString, QString>> previous);

    // ---- Saved servers and their content
    struct ActiveCredentials
    {
        QString serverId;
        QString baseUrl;
        QString token;
        QString userId;
        QString apiPrefix;
        MediaServerType serverType = MediaServerType::Emby;
        quint64 generation = 0;
    };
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
    // One client for the content loads of these credentials, kept while they and the HTTP
    // configuration stay: a client of its own per load would start and join an HTTP thread and
    // open a connection for every page of items.
    std::shared_ptr<EmbyApi> contentApi(const ActiveCredentials &credentials);
    void recordServerFailure(ServerProfile &profile, const QString &text);
    void setActiveServerIdKey(const std::optional<QString> &id);
    // Makes a profile active with these routes and libraries and restores its cached content.
    void switchToServer(const QString &serverId, QList<DomainInfo> domains, QList<LibraryInfo> libraries);
    // Drops the items, totals, home sections and continue-watching list of the active server.
    void dropPerServerContent();
    void resetPerServerCaches();
    void mergeCustomDomains(ServerProfile &profile, const QList<CustomDomain> &domains) const;
    QString routeKey(const ServerProfile &profile, const QString &url) const;
    void keepUnreadableServerEntries(const QJsonArray &entries);

    void restoreServerCaches(const QString &serverId);
    void restoreLibrariesFromCache(const QString &serverId);
    void restoreHomeFromCache(const QString &serverId);
    void restoreContinueWatchingFromCache(const QString &serverId);
    void persistLibrariesCache();
    void persistHomeCache();
    void persistContinueWatchingCache();
    // Caches are best effort: a failed write is logged, never raised.
    void writeCache(const QString &key, const std::optional<QString> &text);

    QCoro::Task<> loadHomeInternal(bool force);
    QCoro::Task<QList<MediaItem>> fetchContinueWatching(ActiveCredentials credentials);
    QCoro::Task<QList<MediaItem>> runContinueWatchingFetch(quint64 generation, QList<MediaItem> snapshot,
                                                          ActiveCredentials credentials);
    QCoro::Task<QList<MediaItem>> fetchSeriesEpisodesForContinueWatching(ActiveCredentials credentials,
                                                                        QString seriesId);
    QCoro::Task<std::optional<MediaItem>> tryResolveNextEpisodeAfterLatestPlayedEpisode(ActiveCredentials credentials,
                                                                                       MediaItem item, QString itemId);
    QCoro::Task<std::optional<MediaItem>> tryResolveNextUpAfterEpisode(ActiveCredentials credentials, MediaItem item,
                                                                      QString itemId);
    QCoro::Task<MediaStats> fetchMediaStats(std::optional<ActiveCredentials> credentials);
    QCoro::Task<MediaStats> runMediaStatsLoad(std::optional<ActiveCredentials> credentials);
    QCoro::Task<> setSeriesPlaybackOverride(QString serverId, QString seriesId, SeriesPlaybackOverride next);
    void persistSeriesPlaybackOverrides();

    QList<ServerProfile> m_servers;
    std::optional<QString> m_activeServerId;
    QList<DomainInfo> m_domains;
    QList<LibraryInfo> m_libraries;
    // Secrets known to be in protected storage, by profile id, so a write touches only changes.
    QHash<QString, QString> m_storedServerSecrets;
    // Start-up reads settings first and secrets after the first frame.
    bool m_secretsDeferred = false;
    bool m_secretReadFailed = false;
    bool m_clearTokensPending = false;
    bool m_legacyTokenPending = false;
    // Advances whenever the active server changes; loads of an earlier one drop their results.
    quint64 m_serverGeneration = 0;
    ActiveSnapshot m_lastActiveSnapshot;

    QHash<QString, QList<MediaItem>> m_itemsCache;
    QHash<QString, qint64> m_itemTotals;
    struct ContentApi
    {
        QString key;
        quint64 configGeneration = 0;
        std::shared_ptr<EmbyApi> api;
    };
    ContentApi m_contentApi;
    QMap<QString, QList<MediaItem>> m_homeSections;
    std::optional<SharedLoad<void>> m_homeLoad;
    std::optional<QList<MediaItem>> m_continueWatching;
    std::optional<SharedLoad<QList<MediaItem>>> m_continueWatchingLoad;
    quint64 m_continueWatchingGeneration = 0;
    std::optional<MediaStats> m_mediaStats;
    std::optional<SharedLoad<MediaStats>> m_mediaStatsLoad;
    QMap<QString, QMap<QString, SeriesPlaybackOverride>> m_seriesPlaybackOverrides;
    Clock *m_clock;

    SettingsStore &m_store;
    SecretStore &m_secrets;
    std::unique_ptr<SavedServersBackupSection> m_savedServersSection;
    BackupServerSection *m_backupServers;
    StoredSettings m_stored;
    // The live settings, held by m_stored; loading reads into them.
    AppSettings &m_settings;
    PlaybackSettingsEditor m_playbackSettings;
    DanmakuSettingsEditor m_danmakuSettings;
    AppearanceSettingsEditor m_appearanceSettings;
    InteractionSettingsEditor m_interactionSettings;
    TvSettingsEditor m_tvSettings;
    bool m_loading = false;
    QString m_deviceId;
};

} // namespace tavimo

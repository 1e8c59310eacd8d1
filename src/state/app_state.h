#pragma once

#include "state/active_server_info.h"
#include "state/app_settings.h"
#include "state/backup_import_result.h"
#include "state/backup_server_login.h"
#include "state/backup_server_secret_mode.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tavimo {

class BackupServerSection;
class OrderedJsonObject;
class SecretStore;
class SettingsStore;

// The OS light or dark mode.
enum class SystemBrightness { Light, Dark };

// The one observable state of the application. Setters normalise or clamp, store the field at once,
// write the settings store (secrets go to the secret store), and emit changed(). A failed write puts
// the field back, records the failure in error(), emits changed() and fails the setter's task.
class AppState : public QObject
{
    Q_OBJECT
public:
    static constexpr int randomIdLength = 16;

    AppState(SettingsStore &store, SecretStore &secrets, QObject *parent = nullptr);

    // Reads every setting in a fixed order, migrates legacy keys and secrets written in the clear,
    // writes back clamped values, and emits changed() once at the end.
    QCoro::Task<> loadFromStorage();
    // Replaces a missing or "system" theme mode by the OS mode of this moment.
    QCoro::Task<> applyDesktopThemeFromSystemIfNeeded(SystemBrightness brightness);

    const AppSettings &settings() const { return m_settings; }
    SettingsStore &settingsStore() const { return m_store; }
    bool loading() const { return m_loading; }
    // The text of the last failure; empty when there is none.
    const QString &error() const { return m_error; }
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

    // Playback, buffer and proxy.
    QCoro::Task<> setPlayerCore(PlayerCore core);
    QCoro::Task<> setPreferredAudioLang(QString lang);
    QCoro::Task<> setPreferredSubtitleLang(QString lang);
    QCoro::Task<> setPreferredVideoVersion(VideoVersionPreference preference);
    QCoro::Task<> setMpvCacheSizeMb(int megabytes);
    QCoro::Task<> setPlaybackBufferPreset(PlaybackBufferPreset preset);
    QCoro::Task<> setPlaybackBufferBackRatio(double ratio);
    QCoro::Task<> setFlushBufferOnSeek(bool enabled);
    QCoro::Task<> setUnlimitedStreamCache(bool enabled);
    QCoro::Task<> setAutoSkipIntro(bool enabled);
    QCoro::Task<> setPreloadEnabled(bool enabled);
    QCoro::Task<> setMarkPlayedThresholdPercent(int percent);
    QCoro::Task<> setPlaybackProxyMode(PlaybackProxyMode mode);
    QCoro::Task<> setPlaybackProxyUrl(QString url);
    QCoro::Task<> setExternalMpvPath(QString path);
    QCoro::Task<> setAnime4kPreset(Anime4kPreset preset);
    QCoro::Task<> setAllowBadCertificates(bool allow);

    // Danmaku.
    QCoro::Task<> setDanmakuEnabled(bool enabled);
    QCoro::Task<> setDanmakuLoadMode(DanmakuLoadMode mode);
    QCoro::Task<> setDanmakuApiUrls(QStringList urls);
    QCoro::Task<> addDanmakuApiUrl(QString url);
    QCoro::Task<> removeDanmakuApiUrlAt(int index);
    QCoro::Task<> reorderDanmakuApiUrls(int from, int to);
    QCoro::Task<> setDanmakuOpacity(double opacity);
    QCoro::Task<> setDanmakuScale(double scale);
    QCoro::Task<> setDanmakuSpeed(double speed);
    QCoro::Task<> setDanmakuBold(bool bold);
    QCoro::Task<> setDanmakuMaxLines(int lines);
    QCoro::Task<> setDanmakuTopMaxLines(int lines);
    QCoro::Task<> setDanmakuBottomMaxLines(int lines);
    QCoro::Task<> setDanmakuRememberSelectedSource(bool remember);
    QCoro::Task<> setDanmakuLastSelectedSourceName(QString name);
    QCoro::Task<> setDanmakuMergeDuplicates(bool merge);
    QCoro::Task<> setDanmakuMergeRelated(bool merge);
    QCoro::Task<> setDanmakuShowHeatmap(bool show);
    QCoro::Task<> setDanmakuPreventOverlap(bool prevent);
    QCoro::Task<> setDanmakuBlockWords(QString words);
    QCoro::Task<> setDanmakuMatchMode(DanmakuMatchMode mode);
    QCoro::Task<> setDanmakuChConvert(DanmakuChConvert convert);

    // Appearance and general.
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setUiScaleFactor(double factor);
    QCoro::Task<> setDesktopUiLanguage(QString language);
    QCoro::Task<> setUseDynamicColor(bool enabled);
    QCoro::Task<> setUiTemplate(UiTemplate uiTemplate);
    QCoro::Task<> setServerListLayout(ServerListLayout layout);
    QCoro::Task<> setDesktopBackgroundImage(QString image);
    QCoro::Task<> setDesktopBackgroundOpacity(double opacity);
    QCoro::Task<> setDesktopBackgroundBlurSigma(double sigma);
    QCoro::Task<> setShowHomeLibraryQuickAccess(bool show);
    QCoro::Task<> setLibraryFilterPanelPinned(bool pinned);
    QCoro::Task<> setLibraryCustomPrefixFiltersEnabled(bool enabled);
    QCoro::Task<> setServerIconLibraryUrls(QStringList urls);
    // False when the URL is unusable or already listed (ignoring case).
    QCoro::Task<bool> addServerIconLibraryUrl(QString url);
    QCoro::Task<> removeServerIconLibraryUrlAt(int index);
    QCoro::Task<> reorderServerIconLibraryUrls(int from, int to);
    QCoro::Task<> setAutoUpdateEnabled(bool enabled);
    // Stored without notifying.
    QCoro::Task<> setAutoUpdateLastCheckedAt(QDateTime at);

    // Interaction and player controls.
    QCoro::Task<> setGestureLongPressSpeed(bool enabled);
    QCoro::Task<> setLongPressSpeedMultiplier(double multiplier);
    QCoro::Task<> setLongPressSlideSpeed(bool enabled);
    QCoro::Task<> setDoubleTapLeft(DoubleTapAction action);
    QCoro::Task<> setDoubleTapCenter(DoubleTapAction action);
    QCoro::Task<> setDoubleTapRight(DoubleTapAction action);
    QCoro::Task<> setReturnHomeBehavior(ReturnHomeBehavior behavior);
    QCoro::Task<> setShowSystemTimeInControls(bool show);
    QCoro::Task<> setShowBufferSpeed(bool show);
    QCoro::Task<> setBufferSpeedRefreshSeconds(double seconds);
    QCoro::Task<> setShowBatteryInControls(bool show);
    QCoro::Task<> setSeekBackwardSeconds(int seconds);
    QCoro::Task<> setSeekForwardSeconds(int seconds);
    QCoro::Task<> setForceRemoteControlKeys(bool force);
    QCoro::Task<> setEpisodePickerShowTitle(bool show);
    QCoro::Task<> setDesktopShortcutKeyBinding(DesktopShortcutAction action, std::optional<DesktopKeyBinding> binding);
    QCoro::Task<> setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction action);
    QCoro::Task<> setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction action);
    QCoro::Task<> resetDesktopShortcutBindings();

    // TV section.
    QCoro::Task<> setTvRemoteEnabled(bool enabled);
    QCoro::Task<> setTvBuiltInProxyEnabled(bool enabled);
    QCoro::Task<> setTvBackgroundMode(TvBackgroundMode mode);
    QCoro::Task<> setTvBackgroundColor(qint64 argb);
    QCoro::Task<> setTvBackgroundImage(QString image);
    QCoro::Task<> setTvBackgroundRandomApiUrl(QString url);
    QCoro::Task<> bumpTvBackgroundRandomNonce();
    QCoro::Task<> setTvBackgroundOpacity(double opacity);
    QCoro::Task<> setTvBackgroundBlurSigma(double sigma);
    QCoro::Task<> setTmdbApiKey(QString key);

    // ---- Active server seam ----
    // The saved-servers work fills these from the server profiles and activeServerId_v1;
    // until then no server is ever active and the validation has nothing to check.
    //
    // The number of saved servers.
    int savedServerCount() const { return 0; }
    // The active saved server; none when no server is active.
    const std::optional<ActiveServerInfo> &activeServerInfo() const { return m_activeServerInfo; }
    // Replaces the active server, then emits activeServerChanged() and changed().
    void setActiveServerInfo(std::optional<ActiveServerInfo> info);
    // Checks the active server's session at start-up; never throws.
    QCoro::Task<> validateActiveServerForDesktop();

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
    // The saved servers' part of a backup; until the saved-server store provides it, backups
    // carry no servers.
    void setBackupServerSection(BackupServerSection *section);
    BackupServerSection &backupServerSection() const { return *m_backupServers; }

signals:
    void changed();
    void activeServerChanged();

private:
    // One settings-store write: std::monostate removes the key.
    using StoredValue = std::variant<std::monostate, bool, qint64, double, QString, QStringList>;
    struct StoreWrite
    {
        QString key;
        StoredValue value;
    };

    // Writes in order and notifies; on a failed write, restores `before` and the keys already
    // written, then reports and throws.
    void commit(const AppSettings &before, const QList<StoreWrite> &writes, bool notify = true);
    // Sets one field and writes one key.
    template<typename T>
    void update(T AppSettings::*field, T value, const QString &key, StoredValue stored);
    bool write(const QString &key, const StoredValue &value);
    [[noreturn]] void failChange(const QString &key, const QString &reason);
    void clearSettingsError();

    QCoro::Task<QString> loadSecret(QString key);
    QCoro::Task<> storeSecret(QString key, QString value);
    QCoro::Task<> setSecretSetting(QString AppSettings::*field, QString key, QString value);
    void persistDesktopShortcutBindings(const AppSettings &before);

    // Saved servers, their caches and the series overrides load here; they arrive with the server
    // profiles and are no-ops until then.
    QCoro::Task<> loadSeriesPlaybackOverrides();
    QCoro::Task<> loadSavedServers();

    OrderedJsonObject backupData(bool withSecrets) const;
    OrderedJsonObject backupDocument(int version) const;
    QList<StoreWrite> backupStoreWrites() const;
    QCoro::Task<> restoreSecrets(QList<std::pair<QString, QString>> previous);

    SettingsStore &m_store;
    SecretStore &m_secrets;
    BackupServerSection *m_backupServers;
    AppSettings m_settings;
    bool m_loading = false;
    QString m_error;
    bool m_errorFromSettings = false;
    QString m_lastWriteFailure;
    QString m_deviceId;
    std::optional<ActiveServerInfo> m_activeServerInfo;
};

} // namespace tavimo

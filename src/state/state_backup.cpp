// Backup export and import of the application state.
#include "state/state_backup.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/media_server_type.h"
#include "core/ordered_json_object.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "state/backup_crypto.h"
#include "state/backup_server_section.h"
#include "state/backup_settings.h"
#include "state/backup_value_reader.h"
#include "state/saved_servers_backup_section.h"

#include <QDateTime>
#include <QPointer>
#include <QJsonArray>

namespace tavimo {

namespace keys = settings_keys;
using R = BackupValueReader;
using StoredValue = StoredSettings::StoredValue;

namespace {

// Written by backupDocument() and required by checkBackupHeader(), so changing it makes existing
// backup files unreadable.
inline constexpr QStringView backupType = u"tavimo_backup";
inline constexpr QStringView logCategory = u"backup";

// Throws FormatError unless the type and the version both match. Each import path calls it for its
// own version, because both map imports are public and can be reached without importBackupJson().
void checkBackupHeader(const QJsonObject &document, int version)
{
    const QString type = trimText(R::text(document.value(u"type")));
    if (type != backupType)
        throw FormatError(u"Invalid backup type: " + type);
    // A version that cannot be read becomes 0, which matches neither caller's 1 or 2 and is
    // therefore refused.
    const qint64 found = R::readInt(document.value(u"version"), 0);
    if (found != version)
        throw FormatError(u"Unsupported backup version: " + QString::number(found));
}

} // namespace

// m_settings is bound to the live values inside the StoredSettings object, so assigning to it
// during an import changes the application's settings directly. m_backupServers takes its pointer
// from m_savedServersSection, which must therefore stay declared before it in the class.
StateBackup::StateBackup(AppState &state, StoredSettings &stored, SettingsStore &store)
    : m_state(state), m_stored(stored), m_settings(stored.values()), m_store(store),
      m_savedServersSection(std::make_unique<SavedServersBackupSection>(state)),
      m_backupServers(m_savedServersSection.get())
{
}

// Defined here because the header only forward-declares SavedServersBackupSection, and the
// unique_ptr needs the complete type to delete it.
StateBackup::~StateBackup() = default;

void StateBackup::setBackupServerSection(BackupServerSection *section)
{
    // The pointer is not owned: a section passed in must outlive its use here, or be replaced by
    // passing null first. The built-in section stays allocated meanwhile, so falling back to it
    // needs no rebuilding.
    m_backupServers = section ? section : m_savedServersSection.get();
}

// Builds the "data" object shared by the plain and the encrypted exports. withSecrets goes both to
// the settings and to the server section, so one flag decides for the whole object.
OrderedJsonObject StateBackup::backupData(bool withSecrets) const
{
    OrderedJsonObject data = BackupSettings::toJson(m_settings, withSecrets);
    const BackupServerSection &servers = *m_backupServers;
    data.insert(u"seriesPlaybackOverrides"_qs, BackupSettings::seriesPlaybackOverridesJson(servers.seriesPlaybackOverrides()));
    const QString active = servers.activeServerId();
    // No active server is written as JSON null, not as an empty string, so the key is present in
    // either case.
    data.insert(u"activeServerId"_qs, active.isEmpty() ? QJsonValue() : QJsonValue(active));
    data.insert(u"servers"_qs, servers.serverEntries(withSecrets));
    return data;
}

// Starts a document with the header that checkBackupHeader() verifies; callers append "data" for
// version 1 or "crypto" for version 2. It is static so that the encrypted export can call it after
// its suspension without touching the object.
OrderedJsonObject StateBackup::backupDocument(int version)
{
    OrderedJsonObject document;
    document.insert(u"type"_qs, backupType.toString());
    document.insert(u"version"_qs, version);
    document.insert(u"createdAt"_qs, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    return document;
}

QJsonObject StateBackup::exportBackupMap() const
{
    OrderedJsonObject document = backupDocument(1);
    document.insert(u"data"_qs, backupData(false));
    // QJsonObject sorts its keys, so the insertion order kept by OrderedJsonObject is lost here;
    // exportBackupJson() writes its text straight from the ordered object instead.
    return document.toJsonObject();
}

QString StateBackup::exportBackupJson() const
{
    OrderedJsonObject document = backupDocument(1);
    document.insert(u"data"_qs, backupData(false));
    return document.toIndentedJson(2);
}

QCoro::Task<QString> StateBackup::exportEncryptedBackupJson(BackupServerSecretMode mode, QString passphrase,
                                                            BackupServerLogins logins)
{
    // Everything that depends on the state is gathered before the first suspension, so the backup
    // is a snapshot of the moment of the call.
    OrderedJsonObject data = backupData(true);
    // In Password mode the server entries come from the logins given by the caller, and importing
    // such a backup has to log in to the servers again.
    if (mode == BackupServerSecretMode::Password)
        data.insert(u"servers"_qs, m_backupServers->serverLoginEntries(logins));
    OrderedJsonObject payload;
    // The mode travels inside the encrypted text, where importEncryptedBackupMap() reads it to
    // decide whether the servers need a new login.
    payload.insert(u"mode"_qs, toId(mode));
    payload.insert(u"data"_qs, data);
    const QString plaintext = payload.toCompactJson();
    // The key derivation takes seconds; the state may be gone by its end, and what follows reads
    // none of it.
    const OrderedJsonObject envelope = co_await BackupCrypto::encryptJson(passphrase, plaintext);
    OrderedJsonObject document = backupDocument(2);
    document.insert(u"crypto"_qs, envelope);
    co_return document.toIndentedJson(2);
}

QCoro::Task<BackupImportResult> StateBackup::importBackupJson(QString text, QString passphrase)
{
    const QJsonValue decoded = R::parseJson(text);
    if (!decoded.isObject())
        throw FormatError(QStringLiteral("Invalid backup JSON"));
    const QJsonObject document = decoded.toObject();
    // Only version 2 is picked out here. Anything else, including a missing version, goes to
    // importBackupMap(), whose header check accepts 1 and rejects the rest.
    if (R::readInt(document.value(u"version"), 0) == 2) {
        const QString secret = trimText(passphrase);
        if (secret.isEmpty())
            throw FormatError(QStringLiteral("Missing passphrase"));
        co_return co_await importEncryptedBackupMap(document, secret);
    }
    co_return co_await importBackupMap(document);
}

// Decrypts the payload, turns it into a plain version 1 document and hands that to
// importBackupMap(), so both formats share one path for applying and undoing. Nothing is changed
// in the settings before that hand-over.
QCoro::Task<BackupImportResult> StateBackup::importEncryptedBackupMap(QJsonObject document, QString passphrase)
{
    checkBackupHeader(document, 2);
    const QJsonValue crypto = document.value(u"crypto");
    if (!crypto.isObject())
        throw FormatError(QStringLiteral("Missing crypto payload"));
    // Taken before the first suspension: the coroutine can outlive this object, and the QPointer
    // turns null when the object is destroyed. It has to be tested after each co_await that is
    // followed by a use of a member.
    const QPointer<StateBackup> self(this);
    const QString plaintext = co_await BackupCrypto::decryptJson(crypto.toObject(), passphrase);
    if (!self)
        throw AppError(QStringLiteral("Backup import stopped: the app closed"));
    const QJsonValue payload = R::parseJson(plaintext);
    if (!payload.isObject() || !payload.toObject().value(u"data").isObject())
        throw FormatError(QStringLiteral("Invalid backup payload"));
    QJsonObject data = payload.toObject().value(u"data").toObject();
    const BackupServerSecretMode mode = backupServerSecretModeFromId(R::text(payload.toObject().value(u"mode")));
    if (mode == BackupServerSecretMode::Password) {
        const QJsonValue servers = data.value(u"servers");
        // Stricter than importBackupMap(), which treats a missing server list as an empty one: in
        // this mode the entries are the input for the new logins.
        if (!servers.isArray())
            throw FormatError(QStringLiteral("Invalid backup payload: missing servers"));
        const QString device = m_state.deviceId();
        const QJsonArray rebuilt = co_await m_backupServers->logInAgain(servers.toArray(), device);
        if (!self)
            throw AppError(QStringLiteral("Backup import stopped: the app closed"));
        // Replaces the login entries with the ones logInAgain() returned, so that the later import
        // sees ordinary server entries.
        data.insert(u"servers", rebuilt);
    }
    // The version is 1 because importBackupMap() checks the header again and would refuse the 2 of
    // the outer document.
    const QJsonObject plain{{u"type"_qs, backupType.toString()}, {u"version"_qs, 1}, {u"data"_qs, data}};
    co_return co_await importBackupMap(plain);
}

QCoro::Task<BackupImportResult> StateBackup::importBackupMap(QJsonObject document)
{
    // 1-4: check and read everything; nothing is applied yet.
    checkBackupHeader(document, 1);
    const QJsonValue dataValue = document.value(u"data");
    if (!dataValue.isObject())
        throw FormatError(QStringLiteral("Invalid backup payload: missing data"));
    const QJsonObject data = dataValue.toObject();
    BackupSettingsRead read = BackupSettings::read(data, m_settings);

    // A document must not choose by itself which program runs or where playback traffic goes.
    BackupImportResult result;
    // A reference into read, so the values put back below are also the ones that reach m_settings
    // and the store later.
    AppSettings &next = read.settings;
    // With no path set now and "/opt/mpv" in the document, the result offers "/opt/mpv" while next
    // keeps the empty path. The rest of the import goes on as usual.
    if (next.externalMpvPath != m_settings.externalMpvPath) {
        result.heldBackSettings.append(QStringLiteral("externalMpvPath"));
        result.offeredExternalMpvPath = next.externalMpvPath;
        next.externalMpvPath = m_settings.externalMpvPath;
    }
    // Mode and URL are held back as a pair: if only the URL differs, the mode is still offered
    // along with it, and both current values stay, so no mixture of old and new is ever applied.
    if (next.playbackProxyMode != m_settings.playbackProxyMode || next.playbackProxyUrl != m_settings.playbackProxyUrl) {
        result.heldBackSettings.append(QStringLiteral("playbackProxy"));
        result.offeredPlaybackProxyMode = next.playbackProxyMode;
        result.offeredPlaybackProxyUrl = next.playbackProxyUrl;
        next.playbackProxyMode = m_settings.playbackProxyMode;
        next.playbackProxyUrl = m_settings.playbackProxyUrl;
    }

    const QJsonValue servers = data.value(u"servers");
    // A "servers" value that is missing or not an array counts as an empty list and does not stop
    // the import.
    const QJsonArray serverEntries = servers.isArray() ? servers.toArray() : QJsonArray{};
    const QJsonObject overrides = BackupSettings::readSeriesPlaybackOverrides(data.value(u"seriesPlaybackOverrides"));
    // Bound once, so staging, discarding, applying and persisting all go to the same section even
    // if setBackupServerSection() is called while the import is suspended.
    BackupServerSection &section = *m_backupServers;
    const QPointer<StateBackup> self(this);
    // Only when the app is torn down mid-import: nothing after this may touch the state.
    const auto stopIfGone = [&self] {
        if (!self)
            throw AppError(QStringLiteral("Backup import stopped: the app closed"));
    };
    // Staging comes before any write, so a failure thrown here needs no undoing of secrets or
    // settings. The returned ids tell which servers can become active.
    const QStringList keptIds = co_await section.stage(serverEntries, overrides);
    stopIfGone();
    const QString wantedActive = trimText(R::text(data.value(u"activeServerId")));
    // An active id that was not kept becomes empty. With kept ids "a" and "c", a wanted "b" gives
    // an empty id, while "c" is used as it is.
    const QString activeId = keptIds.contains(wantedActive) ? wantedActive : QString();

    // Secrets first: they are the writes that wait, and are put back when a later step fails.
    QList<std::pair<QString, QString>> previousSecrets;
    // Failures are recorded here and handled after the try blocks, because C++ does not allow
    // co_await inside a catch handler and putting the secrets back has to be awaited.
    std::exception_ptr failure;
    const QList<std::tuple<QString, std::optional<QString>, QString>> secrets = {
        {keys::danmakuAppId, read.danmakuAppId, m_settings.danmakuAppId},
        {keys::danmakuAppSecret, read.danmakuAppSecret, m_settings.danmakuAppSecret},
        {keys::tmdbApiKey, read.tmdbApiKey, m_settings.tmdbApiKey},
    };
    for (const auto &[key, value, previous] : secrets) {
        // No value means the document brings no such secret, and the current one stays. An empty
        // value differs from that: if a secret is set now, storeSecret() gets the empty text and
        // removes it.
        if (!value || *value == previous)
            continue;
        const QString name = key;
        const QString secret = *value;
        try {
            co_await m_stored.storeSecret(name, secret);
        } catch (...) {
            failure = std::current_exception();
        }
        stopIfGone();
        if (failure)
            break;
        // Recorded only after the write succeeded. If the first secret is written and the second
        // fails, the list holds the first alone and the third is not tried.
        previousSecrets.append({name, previous});
    }
    // m_settings and the settings store are still untouched at this point, so only the staged
    // servers and the secrets already written have to be undone.
    if (failure) {
        section.discardStaged();
        co_await restoreSecrets(previousSecrets);
        std::rethrow_exception(failure);
    }

    // 5-6: memory at once, then the store key by key; a failed write puts both back.
    const AppSettings before = m_settings;
    m_settings = next;
    m_stored.resetErrors();
    m_state.m_loading = false;
    // Must follow the assignment to m_settings, since the list is built from the values in memory.
    const QList<StoredSettings::StoreWrite> writes = backupStoreWrites();
    // The raw values are read before commit() overwrites them. A key that was not stored reads as
    // undefined, which restoreRaw() turns back into a removal.
    QList<std::pair<QString, QJsonValue>> previousStored;
    for (const StoredSettings::StoreWrite &w : writes)
        previousStored.append({w.key, m_store.raw(w.key)});
    try {
        // When the store refuses a write at once, commit() itself restores memory and the keys
        // already written before it throws, so the handler only records the failure. Notification
        // is off because the servers are not applied yet.
        m_stored.commit(before, writes, /*notify=*/false);
    } catch (...) {
        failure = std::current_exception();
    }
    // The import is the one change that waits for the disk, so that a failed write puts it all
    // back; the store has already told error() why.
    if (!failure) {
        try {
            co_await m_store.whenWritten();
        } catch (const std::exception &e) {
            stopIfGone();
            // commit() has already returned, so its own undo no longer helps, and memory and store
            // are put back here. The error text kept by m_stored is preferred for the new
            // exception, with the text of the caught one as fallback.
            m_settings = before;
            m_stored.restoreRaw(previousStored);
            failure = std::make_exception_ptr(AppError(m_stored.error().isEmpty() ? failureText(e) : m_stored.error()));
        }
    }
    stopIfGone();
    // Reached both by a write refused in commit() and by a failed wait for the disk. Settings are
    // already back in either case, which leaves the staged servers and the secrets.
    if (failure) {
        section.discardStaged();
        co_await restoreSecrets(previousSecrets);
        std::rethrow_exception(failure);
    }
    // The staged servers become live only now, after the settings are known to be on disk, so the
    // failure branches above can simply discard them.
    section.applyStaged(activeId);

    // 7-8: the server section, then one notification.
    co_await section.persistStaged();
    stopIfGone();
    if (!result.heldBackSettings.isEmpty())
        AppDiagnosticsLogger::instance().warn(logCategory, u"Backup settings held back for confirmation",
                                              {{u"settings"_qs, result.heldBackSettings}});
    // One changed(), and activeServerChanged() when the import moved the active server.
    m_state.notify();
    co_return result;
}

// Puts secrets back in reverse order of writing. A failure is logged and swallowed, so the
// remaining secrets still get their turn and the caller can rethrow the failure that stopped the
// import. An empty previous value removes the key again.
QCoro::Task<> StateBackup::restoreSecrets(QList<std::pair<QString, QString>> previous)
{
    for (auto it = previous.crbegin(); it != previous.crend(); ++it) {
        const QString name = it->first;
        const QString value = it->second;
        try {
            co_await m_stored.storeSecret(name, value);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().error(logCategory, u"Secret not restored after a failed import",
                                                   failureText(e), {{u"key"_qs, name}});
        }
    }
}

// Lists the store writes for the current m_settings, in the order commit() performs them. The
// three secrets are left out because they go through storeSecret(). A new setting that backups
// should restore needs an entry here, otherwise an import changes it in memory only.
QList<StoredSettings::StoreWrite> StateBackup::backupStoreWrites() const
{
    const AppSettings &s = m_settings;
    // An empty StoredValue makes StoredSettings::write() remove the key, so an empty text leaves
    // no entry behind.
    auto textOrRemove = [](const QString &text) { return text.isEmpty() ? StoredValue{} : StoredValue{text}; };
    const QString bindings = s.desktopShortcutBindings.toJsonText();
    // Compared as JSON text; bindings equal to the defaults are removed from the store instead of
    // being written out.
    const bool defaultBindings = bindings == DesktopShortcutBindings::defaults().toJsonText();
    // The qint64 casts select the integer form that write() passes to setInt(). Block words are
    // trimmed only to test for blankness: "  " removes the key, while " a " is stored with its
    // spaces. The episode title setting is written under two keys, which must keep the same value.
    return {
        {keys::themeMode, toId(s.themeMode)},
        {keys::uiScaleFactor, s.uiScaleFactor},
        {keys::desktopUiLanguage, s.desktopUiLanguage},
        {keys::dynamicColor, s.useDynamicColor},
        {keys::compactMode, s.compactMode},
        {keys::uiTemplate, toId(s.uiTemplate)},
        {keys::preferHardwareDecode, s.preferHardwareDecode},
        {keys::playerCore, toId(s.playerCore)},
        {keys::preferredAudioLang, s.preferredAudioLang},
        {keys::preferredSubtitleLang, s.preferredSubtitleLang},
        {keys::preferredVideoVersion, toId(s.preferredVideoVersion)},
        {keys::appIconId, s.appIconId},
        {keys::serverListLayout, toId(s.serverListLayout)},
        {keys::mpvCacheSizeMb, qint64(s.mpvCacheSizeMb)},
        {keys::playbackBufferPreset, toId(s.playbackBufferPreset)},
        {keys::playbackBufferBackRatio, s.playbackBufferBackRatio},
        {keys::flushBufferOnSeek, s.flushBufferOnSeek},
        {keys::unlimitedStreamCache, s.unlimitedStreamCache},
        {keys::autoSkipIntro, s.autoSkipIntro},
        {keys::preloadEnabled, s.preloadEnabled},
        {keys::markPlayedThresholdPercent, qint64(s.markPlayedThresholdPercent)},
        {keys::playbackProxyMode, toId(s.playbackProxyMode)},
        {keys::playbackProxyUrl, textOrRemove(s.playbackProxyUrl)},
        {keys::enableBlurEffects, s.enableBlurEffects},
        {keys::desktopBackgroundImage, textOrRemove(s.desktopBackgroundImage)},
        {keys::desktopBackgroundOpacity, s.desktopBackgroundOpacity},
        {keys::desktopBackgroundBlurSigma, s.desktopBackgroundBlurSigma},
        {keys::showHomeLibraryQuickAccess, s.showHomeLibraryQuickAccess},
        {keys::showHomeRandomRecommendations, s.showHomeRandomRecommendations},
        {keys::libraryFilterPanelPinned, s.libraryFilterPanelPinned},
        {keys::libraryCustomPrefixFiltersEnabled, s.libraryCustomPrefixFiltersEnabled},
        {keys::autoUpdateEnabled, s.autoUpdateEnabled},
        {keys::externalMpvPath, textOrRemove(s.externalMpvPath)},
        {keys::anime4kPreset, s.anime4kPreset == Anime4kPreset::Off ? StoredValue{} : StoredValue{toId(s.anime4kPreset)}},
        {keys::serverIconLibraryUrls, s.serverIconLibraryUrls},

        {keys::danmakuEnabled, s.danmakuEnabled},
        {keys::danmakuLoadMode, toId(s.danmakuLoadMode)},
        {keys::danmakuApiUrls, s.danmakuApiUrls},
        {keys::danmakuOpacity, s.danmakuOpacity},
        {keys::danmakuScale, s.danmakuScale},
        {keys::danmakuSpeed, s.danmakuSpeed},
        {keys::danmakuBold, s.danmakuBold},
        {keys::danmakuMaxLines, qint64(s.danmakuMaxLines)},
        {keys::danmakuTopMaxLines, qint64(s.danmakuTopMaxLines)},
        {keys::danmakuBottomMaxLines, qint64(s.danmakuBottomMaxLines)},
        {keys::danmakuRememberSelectedSource, s.danmakuRememberSelectedSource},
        {keys::danmakuLastSelectedSourceName, textOrRemove(s.danmakuLastSelectedSourceName)},
        {keys::danmakuMergeDuplicates, s.danmakuMergeDuplicates},
        {keys::danmakuMergeRelated, s.danmakuMergeRelated},
        {keys::danmakuShowHeatmap, s.danmakuShowHeatmap},
        {keys::danmakuPreventOverlap, s.danmakuPreventOverlap},
        {keys::danmakuBlockWords, textOrRemove(trimText(s.danmakuBlockWords).isEmpty() ? QString() : s.danmakuBlockWords)},
        {keys::danmakuMatchMode, toId(s.danmakuMatchMode)},
        {keys::danmakuChConvert, toId(s.danmakuChConvert)},

        {keys::gestureBrightness, s.gestureBrightness},
        {keys::gestureVolume, s.gestureVolume},
        {keys::gestureSeek, s.gestureSeek},
        {keys::gestureLongPressSpeed, s.gestureLongPressSpeed},
        {keys::longPressSpeedMultiplier, s.longPressSpeedMultiplier},
        {keys::longPressSlideSpeed, s.longPressSlideSpeed},
        {keys::doubleTapLeft, toId(s.doubleTapLeft)},
        {keys::doubleTapCenter, toId(s.doubleTapCenter)},
        {keys::doubleTapRight, toId(s.doubleTapRight)},
        {keys::returnHomeBehavior, toId(s.returnHomeBehavior)},
        {keys::showSystemTimeInControls, s.showSystemTimeInControls},
        {keys::showBufferSpeed, s.showBufferSpeed},
        {keys::bufferSpeedRefreshSeconds, s.bufferSpeedRefreshSeconds},
        {keys::showBatteryInControls, s.showBatteryInControls},
        {keys::seekBackwardSeconds, qint64(s.seekBackwardSeconds)},
        {keys::seekForwardSeconds, qint64(s.seekForwardSeconds)},
        {keys::forceRemoteControlKeys, s.forceRemoteControlKeys},
        {keys::desktopShortcutBindings, defaultBindings ? StoredValue{} : StoredValue{bindings}},

        {keys::tvRemoteEnabled, s.tvRemoteEnabled},
        {keys::tvBuiltInProxyEnabled, s.tvBuiltInProxyEnabled},
        {keys::tvBackgroundMode, toId(s.tvBackgroundMode)},
        {keys::tvBackgroundColor, s.tvBackgroundColor},
        {keys::tvBackgroundImage, s.tvBackgroundImage},
        {keys::tvBackgroundRandomApiUrl, s.tvBackgroundRandomApiUrl},
        {keys::tvBackgroundRandomNonce, s.tvBackgroundRandomNonce},
        {keys::tvBackgroundOpacity, s.tvBackgroundOpacity},
        {keys::tvBackgroundBlurSigma, s.tvBackgroundBlurSigma},

        {keys::episodePickerShowTitle, s.episodePickerShowTitle},
        {keys::legacyEpisodePickerShowCover, s.episodePickerShowTitle},
    };
}

} // namespace tavimo

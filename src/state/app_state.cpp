/*
 * Holds the application's state and fills it from two places: ordinary settings from the settings
 * store, and tokens and API keys from the secret store. Loading can run in one pass, or as
 * loadFromStorageWithoutSecrets followed by loadSecrets, which lets the state come up before the
 * secret store has answered. The loading steps are coroutines that may outlive the object, so each
 * holds a QPointer to it and checks that after a wait before touching members. Values that are
 * migrated or corrected on load are written back, and listeners hear of new state through changed
 * and notify.
 */
#include "state/app_state.h"

#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/media_server_type.h"
#include "core/random_id.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/app_icon_ids.h"
#include "state/app_settings_keys.h"
#include "state/settings_edits.h"
#include "state/task_timeout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using namespace settings_edits;

namespace {

// A QJsonDocument holds only objects and arrays; wrapping accepts any JSON text.
std::optional<QJsonValue> decodeJson(const QString &text)
{
    // The added brackets make the result an array, so the one element inside is the decoded value.
    // For example, 5 is parsed as [5] and yields the number 5.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QString(u'[' + text + u']').toUtf8(), &error);
    // The size check rejects what the brackets would otherwise let through: empty text becomes []
    // with no element, and 1,2 becomes [1,2] with two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

} // namespace

// Members are initialized in the order of their declaration, so m_stored has to be declared before
// m_settings and the settings groups that are built from it. Several members receive *this while
// construction is still under way; their constructors must not use members that come later.
AppState::AppState(SettingsStore &store, SecretStore &secrets, QObject *parent)
    : QObject(parent), m_clock(&Clock::system()), m_store(store), m_secrets(secrets), m_stored(store, secrets),
      m_settings(m_stored.values()), m_playbackSettings(m_stored), m_danmakuSettings(m_stored),
      m_appearanceSettings(m_stored), m_interactionSettings(m_stored), m_tvSettings(m_stored),
      m_serverEditor(*this), m_serverSessions(*this), m_content(*this, store), m_seriesOverrides(store, m_stored, [this] { notify(); }),
      m_backup(*this, m_stored, store)
{
    // Signals are chained to signals, so a listener needs to connect only to AppState, whichever
    // settings group made the change.
    connect(&m_stored, &StoredSettings::changed, this, &AppState::changed);
    connect(&m_stored, &StoredSettings::notSaved, this, &AppState::settingsNotSaved);
    // Written by the update check for itself: lost, the next start only checks again.
    m_store.addQuietKeyPrefix(keys::autoUpdateLastCheckedAtMs);
}

AppState::~AppState() = default;

QString AppState::randomId()
{
    // The namespace must be spelled out: inside the class the plain name finds this member, which
    // takes no argument, and the call would not compile.
    return tavimo::randomId(randomIdLength);
}

QString AppState::deviceId()
{
    // The id is made on first use and kept in m_deviceId, so later calls return the same one as
    // long as that field stays filled.
    if (m_deviceId.isEmpty())
        m_deviceId = randomId();
    return m_deviceId;
}

// Trimmed on each read; the settings field keeps the text as it was entered or loaded.
QString AppState::tmdbApiKey() const { return trimText(m_settings.tmdbApiKey); }

std::optional<QDateTime> AppState::autoUpdateLastCheckedAt() const
{
    // Zero is what loading supplies for a missing entry, so it stands for no check yet, and
    // negative values are treated the same. The smallest value that gives a date is 1.
    if (m_settings.autoUpdateLastCheckedAtMs < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_settings.autoUpdateLastCheckedAtMs);
}

// ---- Secrets ----

QCoro::Task<QString> AppState::loadSecret(QString key)
{
    // The key is taken by value, so it lives in the coroutine's own frame across the waits below.
    const QPointer<AppState> self(this);
    // During a deferred load the secret store is not touched. A clear-text entry is still
    // returned, but it stays where it is; the later call from readDeferredSecrets moves it.
    if (m_secretsDeferred)
        co_return m_store.getString(key).value_or(QString());
    if (m_store.contains(key)) {
        // Written in the clear by an earlier version: move it into protected storage.
        const QString plain = m_store.getString(key).value_or(QString());
        // An empty entry holds nothing worth moving. It is dropped, and control goes on to the
        // secret store below, which may hold the real value.
        if (plain.isEmpty()) {
            m_store.remove(key);
        } else {
            try {
                // The write must finish before the clear entry is removed. If the write throws, or
                // the state is gone by then, the entry remains and can be moved on another start.
                co_await m_secrets.write(key, plain);
                if (self)
                    m_store.remove(key);
            } catch (const std::exception &e) {
                // Keep the only copy where it is rather than lose it; the next start tries again.
                AppDiagnosticsLogger::instance().error(u"settings", u"Secret migration failed", failureText(e),
                                                       {{u"key"_qs, key}});
            }
            // Returned whether or not the move succeeded, so this session can use the value either
            // way.
            co_return plain;
        }
    }
    try {
        const std::optional<QString> stored = co_await m_secrets.read(key);
        // A secret that was never stored gives an empty string and is not a failure; only an
        // exception sets m_secretReadFailed. Callers see an empty string in both cases, and
        // loadSecrets tells them apart by the flag.
        co_return stored.value_or(QString());
    } catch (const std::exception &e) {
        if (self)
            m_secretReadFailed = true;
        AppDiagnosticsLogger::instance().error(u"settings", u"Secret read failed", failureText(e),
                                               {{u"key"_qs, key}});
    }
    co_return QString();
}

// ---- Loading ----

QCoro::Task<> AppState::loadFromStorage()
{
    const QPointer<AppState> self(this); // a secret read can outlast a state that is torn down
    // This reference points into the object, so after each wait it may be used only once self has
    // been checked.
    AppSettings &s = m_settings;
    const SettingsStore &store = m_store;
    auto readBool = [&store](const QString &key, bool fallback) { return store.getBool(key).value_or(fallback); };
    auto readString = [&store](const QString &key) { return store.getString(key).value_or(QString()); };
    auto readDouble = [&store](const QString &key, double fallback, double lo, double hi) {
        // The limits apply to the fallback too, and only the loaded value is corrected, not the
        // store. A stored uiScaleFactor of 3.0 loads as 2.0 and stays 3.0 in the store.
        return std::clamp(store.getDouble(key).value_or(fallback), lo, hi);
    };
    auto readInt = [&store](const QString &key, int fallback, int lo, int hi) {
        // Limiting happens in 64 bits, before the cast. A stored 5000000000 for a range of 1 to
        // 120 gives 120; casting first would cut it down to an unrelated number.
        return int(std::clamp<qint64>(store.getInt(key).value_or(fallback), lo, hi));
    };

    // 1-4: theme, scale, language, colour and density.
    s.themeMode = decodeThemeMode(readString(keys::themeMode));
    s.uiScaleFactor = readDouble(keys::uiScaleFactor, 1.0, 0.25, 2.0);
    s.desktopUiLanguage = normalizeDesktopUiLanguage(readString(keys::desktopUiLanguage));
    s.useDynamicColor = readBool(keys::dynamicColor, true);
    s.compactMode = readBool(keys::compactMode, true);

    // 5: the template, migrating the key of earlier versions.
    if (const auto id = store.getString(keys::uiTemplate)) {
        s.uiTemplate = uiTemplateFromId(*id);
    } else {
        const std::optional<QString> legacy = store.getString(keys::legacyThemeTemplate);
        s.uiTemplate = uiTemplateFromId(legacy.value_or(QString()));
        // Written only if there was an old entry, so a fresh store gets no entry for a template
        // nobody chose. Once the new key exists, the old one is no longer consulted.
        if (legacy)
            m_store.setString(keys::uiTemplate, toId(s.uiTemplate));
    }

    // 6: decoding and track preferences.
    s.preferHardwareDecode = readBool(keys::preferHardwareDecode, true);
    s.playerCore = playerCoreFromId(readString(keys::playerCore));
    s.preferredAudioLang = readString(keys::preferredAudioLang);
    s.preferredSubtitleLang = readString(keys::preferredSubtitleLang);
    s.preferredVideoVersion = videoVersionPreferenceFromId(readString(keys::preferredVideoVersion));

    // 7: launcher icon.
    const std::optional<QString> iconId = store.getString(keys::appIconId);
    s.appIconId = iconId.value_or(QStringLiteral("default"));
    // An id outside the allowed list is replaced in the store as well, so the next load finds a
    // valid one. A missing entry already becomes the default here and causes no write.
    if (std::find(std::begin(allowedAppIconIds), std::end(allowedAppIconIds), QStringView(s.appIconId))
        == std::end(allowedAppIconIds)) {
        s.appIconId = QStringLiteral("default");
        m_store.setString(keys::appIconId, s.appIconId);
    }

    // 8-11: server list and buffer.
    s.serverListLayout = serverListLayoutFromId(readString(keys::serverListLayout));
    const qint64 storedCacheSize = store.getInt(keys::mpvCacheSizeMb).value_or(500);
    s.mpvCacheSizeMb = int(std::clamp<qint64>(storedCacheSize, 200, 2048));
    // The comparison uses the unlimited 64-bit value: 100 becomes 200 and is saved, while the 500
    // used for a missing entry passes unchanged and is not saved.
    if (s.mpvCacheSizeMb != storedCacheSize)
        m_store.setInt(keys::mpvCacheSizeMb, s.mpvCacheSizeMb);
    s.playbackBufferPreset = playbackBufferPresetFromId(readString(keys::playbackBufferPreset));
    // The preset's suggestion is only a fallback, with 0.05 for a preset that suggests none. A
    // stored ratio takes precedence over both.
    const double suggested = suggestedBackRatio(s.playbackBufferPreset).value_or(0.05);
    s.playbackBufferBackRatio = readDouble(keys::playbackBufferBackRatio, suggested, 0.0, 0.3);
    s.flushBufferOnSeek = readBool(keys::flushBufferOnSeek, true);

    // 12: stream cache, migrating the key of earlier versions.
    if (const auto unlimited = store.getBool(keys::unlimitedStreamCache)) {
        // A stored false counts as present and ends the search, so an old true cannot override a
        // later choice.
        s.unlimitedStreamCache = *unlimited;
    } else if (const auto legacy = store.getBool(keys::legacyUnlimitedCoverCache)) {
        s.unlimitedStreamCache = *legacy;
        m_store.setBool(keys::unlimitedStreamCache, *legacy);
    } else {
        s.unlimitedStreamCache = false;
    }

    // 13-14.
    s.autoSkipIntro = readBool(keys::autoSkipIntro, false);
    s.preloadEnabled = readBool(keys::preloadEnabled, false);
    const qint64 storedThreshold = store.getInt(keys::markPlayedThresholdPercent).value_or(90);
    s.markPlayedThresholdPercent = int(std::clamp<qint64>(storedThreshold, 75, 100));
    // Works like the cache size: a stored 50 is saved back as 75, and the fallback of 90 causes no
    // write.
    if (s.markPlayedThresholdPercent != storedThreshold)
        m_store.setInt(keys::markPlayedThresholdPercent, s.markPlayedThresholdPercent);

    // 15: proxy and certificates.
    s.playbackProxyMode = playbackProxyModeFromId(readString(keys::playbackProxyMode));
    // There are three outcomes. A usable address whose normalized form differs from the trimmed
    // text is rewritten, an entry that normalizes to nothing is removed, and otherwise the store
    // is left alone. Mere surrounding spaces therefore cause no write.
    const QString storedProxy = readString(keys::playbackProxyUrl);
    s.playbackProxyUrl = normalizePlaybackProxyUrl(storedProxy);
    if (!s.playbackProxyUrl.isEmpty() && s.playbackProxyUrl != trimText(storedProxy))
        m_store.setString(keys::playbackProxyUrl, s.playbackProxyUrl);
    else if (s.playbackProxyUrl.isEmpty() && store.contains(keys::playbackProxyUrl))
        m_store.remove(keys::playbackProxyUrl);
    s.allowBadCertificates = readBool(keys::allowBadCertificates, false);
    // The factory keeps its own copy of this switch outside the settings, so loading has to pass
    // the value on; setting the field alone would not reach it.
    TavimoHttpClientFactory::setAllowBadCertificates(s.allowBadCertificates);

    // 16-18: desktop background, home and library switches, updates, external player, Anime4K.
    s.enableBlurEffects = readBool(keys::enableBlurEffects, true);
    s.desktopBackgroundImage = readString(keys::desktopBackgroundImage);
    s.desktopBackgroundOpacity = readDouble(keys::desktopBackgroundOpacity, 0.65, 0.0, 1.0);
    s.desktopBackgroundBlurSigma = readDouble(keys::desktopBackgroundBlurSigma, 12.0, 0.0, 30.0);
    s.showHomeLibraryQuickAccess = readBool(keys::showHomeLibraryQuickAccess, true);
    s.showHomeRandomRecommendations = readBool(keys::showHomeRandomRecommendations, true);
    s.libraryFilterPanelPinned = readBool(keys::libraryFilterPanelPinned, false);
    s.libraryCustomPrefixFiltersEnabled = readBool(keys::libraryCustomPrefixFiltersEnabled, false);
    s.autoUpdateEnabled = readBool(keys::autoUpdateEnabled, false);
    s.autoUpdateLastCheckedAtMs = store.getInt(keys::autoUpdateLastCheckedAtMs).value_or(0);
    s.externalMpvPath = readString(keys::externalMpvPath);
    s.anime4kPreset = anime4kPresetFromId(readString(keys::anime4kPreset));

    // 19-21: danmaku sources and icon libraries.
    s.danmakuEnabled = readBool(keys::danmakuEnabled, true);
    const std::optional<QString> loadMode = store.getString(keys::danmakuLoadMode);
    s.danmakuLoadMode = loadMode ? danmakuLoadModeFromId(*loadMode) : DanmakuLoadMode::Online;
    // A missing list leaves the field at the value it already has, unlike the read helpers, which
    // assign a fallback. The icon library list below follows the same rule.
    if (const auto urls = store.getStringList(keys::danmakuApiUrls))
        s.danmakuApiUrls = normalizedDanmakuApiUrls(*urls);
    if (const auto urls = store.getStringList(keys::serverIconLibraryUrls))
        s.serverIconLibraryUrls = normalizedServerIconLibraryUrls(*urls);

    // 22: danmaku API credentials.
    const QString appIdKey = keys::danmakuAppId;
    // The result goes into a local first, because the object may have been destroyed during the
    // wait. Assigning straight to the settings field would write before self could be checked.
    QString appId = co_await loadSecret(appIdKey);
    if (!self)
        co_return;
    s.danmakuAppId = std::move(appId);
    const QString appSecretKey = keys::danmakuAppSecret;
    QString appSecret = co_await loadSecret(appSecretKey);
    if (!self)
        co_return;
    s.danmakuAppSecret = std::move(appSecret);

    // 23: danmaku look and matching.
    s.danmakuOpacity = readDouble(keys::danmakuOpacity, 1.0, 0.0, 1.0);
    s.danmakuScale = readDouble(keys::danmakuScale, 1.0, 0.1, 3.0);
    s.danmakuSpeed = readDouble(keys::danmakuSpeed, 1.0, 0.1, 3.0);
    s.danmakuBold = readBool(keys::danmakuBold, true);
    // For these limits a stored 5 loads as 10 and a stored 500 as 200.
    s.danmakuMaxLines = readInt(keys::danmakuMaxLines, 30, 10, 200);
    s.danmakuTopMaxLines = readInt(keys::danmakuTopMaxLines, 30, 10, 200);
    s.danmakuBottomMaxLines = readInt(keys::danmakuBottomMaxLines, 30, 10, 200);
    s.danmakuRememberSelectedSource = readBool(keys::danmakuRememberSelectedSource, false);
    s.danmakuLastSelectedSourceName = readString(keys::danmakuLastSelectedSourceName);
    s.danmakuMergeDuplicates = readBool(keys::danmakuMergeDuplicates, false);
    s.danmakuMergeRelated = readBool(keys::danmakuMergeRelated, true);
    s.danmakuShowHeatmap = readBool(keys::danmakuShowHeatmap, true);
    s.danmakuPreventOverlap = readBool(keys::danmakuPreventOverlap, true);
    s.danmakuBlockWords = readString(keys::danmakuBlockWords);
    s.danmakuMatchMode = danmakuMatchModeFromId(readString(keys::danmakuMatchMode));
    s.danmakuChConvert = danmakuChConvertFromId(readString(keys::danmakuChConvert));

    // 24-27: gestures, double taps, background behaviour, controls.
    s.gestureBrightness = readBool(keys::gestureBrightness, true);
    s.gestureVolume = readBool(keys::gestureVolume, true);
    s.gestureSeek = readBool(keys::gestureSeek, true);
    s.gestureLongPressSpeed = readBool(keys::gestureLongPressSpeed, true);
    s.longPressSpeedMultiplier = readDouble(keys::longPressSpeedMultiplier, 2.0, 0.25, 5.0);
    s.longPressSlideSpeed = readBool(keys::longPressSlideSpeed, true);
    if (const auto id = store.getString(keys::doubleTapLeft))
        s.doubleTapLeft = doubleTapActionFromId(*id);
    // As with the other double taps, a missing entry keeps the field's current action, so no
    // fallback id has to be decoded.
    if (const auto id = store.getString(keys::doubleTapCenter))
        s.doubleTapCenter = doubleTapActionFromId(*id);
    if (const auto id = store.getString(keys::doubleTapRight))
        s.doubleTapRight = doubleTapActionFromId(*id);
    const std::optional<QString> returnHome = store.getString(keys::returnHomeBehavior);
    // The decoder is bypassed for a missing entry, since its answer for empty text could not take
    // the platform into account.
    s.returnHomeBehavior = returnHome ? returnHomeBehaviorFromId(*returnHome) : defaultReturnHomeBehaviorForPlatform();
    s.showSystemTimeInControls = readBool(keys::showSystemTimeInControls, false);
    s.showBufferSpeed = readBool(keys::showBufferSpeed, true);
    s.bufferSpeedRefreshSeconds = readDouble(keys::bufferSpeedRefreshSeconds, 0.5, 0.2, 3.0);
    s.showBatteryInControls = readBool(keys::showBatteryInControls, false);
    s.seekBackwardSeconds = readInt(keys::seekBackwardSeconds, 10, 1, 120);
    s.seekForwardSeconds = readInt(keys::seekForwardSeconds, 20, 1, 120);
    s.forceRemoteControlKeys = readBool(keys::forceRemoteControlKeys, false);

    // 28: desktop bindings; an undecodable text is dropped.
    s.desktopShortcutBindings = DesktopShortcutBindings::defaults();
    const QString bindingsText = readString(keys::desktopShortcutBindings);
    // The defaults are already set at this point, so missing, blank or unparsable text all leave
    // them in force. Only the unparsable text is removed from the store.
    if (!trimText(bindingsText).isEmpty()) {
        if (const auto decoded = decodeJson(bindingsText))
            s.desktopShortcutBindings = DesktopShortcutBindings::fromJson(*decoded);
        else
            m_store.remove(keys::desktopShortcutBindings);
    }

    // 29: TV section.
    s.tvRemoteEnabled = readBool(keys::tvRemoteEnabled, false);
    s.tvBuiltInProxyEnabled = readBool(keys::tvBuiltInProxyEnabled, false);
    s.tvBackgroundMode = tvBackgroundModeFromId(readString(keys::tvBackgroundMode));
    // Read directly and not through readInt, which returns int: this default is larger than a
    // signed 32-bit number can hold.
    s.tvBackgroundColor = store.getInt(keys::tvBackgroundColor).value_or(0xFF0B0B0B);
    s.tvBackgroundImage = readString(keys::tvBackgroundImage);
    s.tvBackgroundRandomApiUrl =
        store.getString(keys::tvBackgroundRandomApiUrl).value_or(defaultTvBackgroundRandomApiUrl.toString());
    s.tvBackgroundRandomNonce = store.getInt(keys::tvBackgroundRandomNonce).value_or(0);
    s.tvBackgroundOpacity = readDouble(keys::tvBackgroundOpacity, 1.0, 0.0, 1.0);
    s.tvBackgroundBlurSigma = readDouble(keys::tvBackgroundBlurSigma, 0.0, 0.0, 30.0);

    // 30: episode picker, falling back to the key of earlier versions.
    s.episodePickerShowTitle = store.getBool(keys::episodePickerShowTitle)
                                   .value_or(store.getBool(keys::legacyEpisodePickerShowCover).value_or(true));

    // 31: TMDB key.
    const QString tmdbKey = keys::tmdbApiKey;
    // Same pattern as the danmaku credentials: a local first, then the check, then the field.
    QString tmdbApiKey = co_await loadSecret(tmdbKey);
    if (!self)
        co_return;
    s.tmdbApiKey = std::move(tmdbApiKey);

    // 32-35: series overrides, saved servers, the single server of earlier versions, active server.
    m_seriesOverrides.load();
    // Runs after the settings are filled in. An exception from it would leave this coroutine
    // before the signal below is sent.
    co_await loadSavedServers();
    if (!self)
        co_return;

    // Sent once at the end, when settings, series overrides and servers are all in place. A load
    // that ends early because the state is gone sends nothing.
    emit changed();
}

QCoro::Task<> AppState::loadFromStorageWithoutSecrets()
{
    // The flag makes loadSecret answer from the settings store alone, so the load does not wait
    // for the secret store on the three API keys.
    m_secretsDeferred = true;
    // The guard lives in the coroutine frame, so the flag stays set through all waits and is
    // cleared on normal return and on an exception alike. It must be cleared before
    // readDeferredSecrets runs, or loadSecret would skip the secret store again.
    const auto restore = qScopeGuard([self = QPointer<AppState>(this)] {
        if (self)
            self->m_secretsDeferred = false;
    });
    // The load has to be awaited here, not just returned: otherwise the guard would clear the flag
    // while the load was still running.
    co_await loadFromStorage();
}

QCoro::Task<bool> AppState::readDeferredSecrets()
{
    // The result is false only when the state was destroyed. Failed reads are reported through
    // m_secretReadFailed, which is why loadSecrets looks at the flag and not at the result.
    QPointer<AppState> self(this);
    // Cleared first, so that a failure from an earlier attempt does not count against this one.
    m_secretReadFailed = false;
    // Server tokens first: the home's requests wait for them, nothing waits for the API keys.
    // Profiles are looked up again after each wait: the list may have changed meanwhile.
    QStringList ids;
    for (const ServerProfile &p : std::as_const(m_servers))
        if (p.token.isEmpty())
            ids.append(p.id);
    for (const QString &id : std::as_const(ids)) {
        std::optional<QString> secret;
        try {
            auto secretRead = m_secrets.read(serverSecretName(id));
            secret = co_await std::move(secretRead);
        } catch (const std::exception &e) {
            if (!self)
                co_return false;
            m_secretReadFailed = true;
            AppDiagnosticsLogger::instance().error(u"servers", u"Server secret read failed", failureText(e));
            // One unreadable token does not stop the rest: the failure is recorded and the next
            // server is tried.
            continue;
        }
        if (!self)
            co_return false;
        ServerProfile *profile = findServer(id);
        // The token is tested again after the wait. If one was set in the meantime, it is newer
        // than the stored secret and must not be overwritten; a removed profile is skipped.
        if (secret && profile && profile->token.isEmpty()) {
            profile->token = *secret;
            m_storedServerSecrets.insert(id, *secret);
        }
    }
    // The shell shows the signed-in home as soon as the tokens are in.
    notify();
    const QString appIdKey = keys::danmakuAppId;
    // For a credential still in clear text, this call does the move that the deferred load left
    // out, because the flag is no longer set.
    const QString appId = co_await loadSecret(appIdKey);
    if (!self)
        co_return false;
    const QString appSecretKey = keys::danmakuAppSecret;
    const QString appSecret = co_await loadSecret(appSecretKey);
    if (!self)
        co_return false;
    const QString tmdbKey = keys::tmdbApiKey;
    const QString tmdb = co_await loadSecret(tmdbKey);
    if (!self)
        co_return false;
    // The three values are assigned together after the last wait, so nobody sees a new id beside
    // an old secret in between.
    m_settings.danmakuAppId = appId;
    m_settings.danmakuAppSecret = appSecret;
    m_settings.tmdbApiKey = tmdb;

    if (m_clearTokensPending || m_legacyTokenPending) {
        try {
            // The servers must be saved before the old token entry is removed and the flags are
            // cleared. If saving throws, the old entry and both flags remain, and a later call can
            // try again; the failure is logged and does not change this function's result.
            co_await persistServers();
            if (!self)
                co_return false;
            if (m_legacyTokenPending)
                m_store.remove(QStringLiteral("token"));
            m_clearTokensPending = m_legacyTokenPending = false;
        } catch (...) {
            if (!self)
                co_return false;
            AppDiagnosticsLogger::instance().error(u"servers", u"Server secret migration failed",
                                                   failureText());
        }
    }
    // The earlier notification covered only the tokens; this one makes the API keys known too.
    notify();
    co_return true;
}

QCoro::Task<bool> AppState::loadSecrets(std::chrono::milliseconds limit)
{
    QPointer<AppState> self(this);
    bool answered = true;
    try {
        // Waits for the deferred read, but no longer than the limit, measured on m_clock.
        auto reading = withTimeout(readDeferredSecrets(), limit, *m_clock);
        co_await std::move(reading);
    } catch (...) {
        // Whatever is thrown while waiting counts as no answer; the caller gets a result and not
        // an exception.
        answered = false;
    }
    if (!self)
        co_return false;
    // Both conditions are needed. If one of two server tokens cannot be read, the reading still
    // finishes normally, so answered is true and only the flag shows that something is missing.
    if (answered && !m_secretReadFailed)
        co_return true;
    // Leaves a message in the stored settings before notifying, so listeners that react to the
    // notification find it already set.
    m_stored.setError(keyringUnavailableText.toString());
    notify();
    co_return false;
}

std::optional<ActiveServerInfo> AppState::activeServerInfo() const
{
    // The result is a copy of the active profile's fields, so it stays valid when the server list
    // changes, but does not follow later edits.
    const ServerProfile *p = activeProfile();
    if (!p)
        return std::nullopt;
    return ActiveServerInfo{p->id, p->serverType, p->name, p->baseUrl, p->token, p->userId};
}

void AppState::setActiveServerInfo(std::optional<ActiveServerInfo> info)
{
    // Passing nothing only ends the active selection; the profile stays in the list with its
    // token.
    if (!info) {
        m_activeServerId.reset();
        notify();
        return;
    }
    ServerProfile *profile = findServer(info->id);
    if (!profile) {
        m_servers.append(ServerProfile{});
        // The pointer is taken after the append, because growing the list can move its elements.
        profile = &m_servers.last();
        profile->id = info->id;
    }
    // An existing profile is overwritten field by field, so an empty token or name in info
    // replaces the old one. Other fields of the profile are left as they are.
    profile->serverType = info->type;
    profile->name = info->name;
    profile->baseUrl = info->baseUrl;
    profile->token = info->token;
    profile->userId = info->userId;
    // Set after the profile is complete and before notify, so listeners find an active id that
    // matches a filled entry.
    m_activeServerId = info->id;
    notify();
}

QCoro::Task<> AppState::applyDesktopThemeFromSystemIfNeeded(SystemBrightness brightness)
{
    const std::optional<QString> stored = m_store.getString(keys::themeMode);
    // A stored mode other than System is an explicit choice and ends the call. A missing or blank
    // entry, or System, lets the brightness decide.
    if (stored && !trimText(*stored).isEmpty() && decodeThemeMode(*stored) != ThemeMode::System)
        co_return;
    // Anything other than Dark is taken as light.
    const ThemeMode mode = brightness == SystemBrightness::Dark ? ThemeMode::Dark : ThemeMode::Light;
    m_stored.update(&AppSettings::themeMode, mode, keys::themeMode, toId(mode));
}

} // namespace tavimo

// Settings setters: playback, buffer and proxy.
#include "state/app_state.h"

#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/app_settings_keys.h"
#include "state/app_state_setting_update.h"
#include "state/settings_edits.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using namespace settings_edits;

// Selecting the core already in use does nothing; otherwise the field gets the enum and the key
// its toId form.
QCoro::Task<> AppState::setPlayerCore(PlayerCore core)
{
    if (core != m_settings.playerCore)
        update(&AppSettings::playerCore, core, keys::playerCore, toId(core));
    co_return;
}

// update is called without a comparison first. A blank language is stored as an empty text, not as
// an empty StoredValue.
QCoro::Task<> AppState::setPreferredAudioLang(QString lang)
{
    const QString next = trimText(lang);
    update(&AppSettings::preferredAudioLang, next, keys::preferredAudioLang, next);
    co_return;
}

QCoro::Task<> AppState::setPreferredSubtitleLang(QString lang)
{
    const QString next = trimText(lang);
    update(&AppSettings::preferredSubtitleLang, next, keys::preferredSubtitleLang, next);
    co_return;
}

// There is no guard here either: choosing the held preference again still calls update.
QCoro::Task<> AppState::setPreferredVideoVersion(VideoVersionPreference preference)
{
    update(&AppSettings::preferredVideoVersion, preference, keys::preferredVideoVersion, toId(preference));
    co_return;
}

QCoro::Task<> AppState::setMpvCacheSizeMb(int megabytes)
{
    // 100 becomes 200 and 4096 becomes 2048, so the field keeps a size within these bounds
    // whatever is passed.
    const int next = std::clamp(megabytes, 200, 2048);
    if (next != m_settings.mpvCacheSizeMb)
        update(&AppSettings::mpvCacheSizeMb, next, keys::mpvCacheSizeMb, qint64(next));
    co_return;
}

// A preset and its back ratio change together. A preset without a suggested ratio keeps the
// present one: with 0.12 held, the ratio stays 0.12 and only the preset changes.
QCoro::Task<> AppState::setPlaybackBufferPreset(PlaybackBufferPreset preset)
{
    const double ratio = std::clamp(suggestedBackRatio(preset).value_or(m_settings.playbackBufferBackRatio), 0.0, 0.3);
    // Both parts must be unchanged to skip the write; the same preset with a ratio that has
    // drifted from the suggestion is written again.
    if (preset == m_settings.playbackBufferPreset && !differs(m_settings.playbackBufferBackRatio, ratio, finestThreshold))
        co_return;
    const AppSettings before = m_settings;
    m_settings.playbackBufferPreset = preset;
    m_settings.playbackBufferBackRatio = ratio;
    // One commit carries both keys, so the preset and ratio are handed over as a pair.
    commit(before, {{keys::playbackBufferPreset, toId(preset)}, {keys::playbackBufferBackRatio, ratio}});
}

// Setting a ratio by hand also selects the Custom preset, since the ratio may no longer match what
// another preset suggests.
QCoro::Task<> AppState::setPlaybackBufferBackRatio(double ratio)
{
    if (std::isnan(ratio))
        co_return; // no number: the setting stays as it is
    // The bounds are those of setPlaybackBufferPreset: 0.5 becomes 0.3.
    const double next = std::clamp(ratio, 0.0, 0.3);
    // The ratio alone does not decide: if another preset is active, the same ratio still gets
    // through, because the preset has to change to Custom.
    if (m_settings.playbackBufferPreset == PlaybackBufferPreset::Custom
        && !differs(m_settings.playbackBufferBackRatio, next, finestThreshold))
        co_return;
    const AppSettings before = m_settings;
    m_settings.playbackBufferPreset = PlaybackBufferPreset::Custom;
    m_settings.playbackBufferBackRatio = next;
    commit(before, {{keys::playbackBufferPreset, toId(PlaybackBufferPreset::Custom)},
                    {keys::playbackBufferBackRatio, next}});
}

QCoro::Task<> AppState::setFlushBufferOnSeek(bool enabled)
{
    if (enabled != m_settings.flushBufferOnSeek)
        update(&AppSettings::flushBufferOnSeek, enabled, keys::flushBufferOnSeek, enabled);
    co_return;
}

QCoro::Task<> AppState::setUnlimitedStreamCache(bool enabled)
{
    if (enabled != m_settings.unlimitedStreamCache)
        update(&AppSettings::unlimitedStreamCache, enabled, keys::unlimitedStreamCache, enabled);
    co_return;
}

QCoro::Task<> AppState::setAutoSkipIntro(bool enabled)
{
    if (enabled != m_settings.autoSkipIntro)
        update(&AppSettings::autoSkipIntro, enabled, keys::autoSkipIntro, enabled);
    co_return;
}

QCoro::Task<> AppState::setPreloadEnabled(bool enabled)
{
    if (enabled != m_settings.preloadEnabled)
        update(&AppSettings::preloadEnabled, enabled, keys::preloadEnabled, enabled);
    co_return;
}

QCoro::Task<> AppState::setMarkPlayedThresholdPercent(int percent)
{
    // The threshold cannot go below 75 percent: 50 becomes 75, and 120 becomes 100.
    const int next = std::clamp(percent, 75, 100);
    if (next != m_settings.markPlayedThresholdPercent)
        update(&AppSettings::markPlayedThresholdPercent, next, keys::markPlayedThresholdPercent, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setPlaybackProxyMode(PlaybackProxyMode mode)
{
    if (mode != m_settings.playbackProxyMode)
        update(&AppSettings::playbackProxyMode, mode, keys::playbackProxyMode, toId(mode));
    co_return;
}

QCoro::Task<> AppState::setPlaybackProxyUrl(QString url)
{
    const QString next = normalizePlaybackProxyUrl(url);
    // The normalized address is compared, so another spelling of the same proxy that normalizes
    // alike is not written again. An empty result clears the field and sends an empty StoredValue.
    if (next != m_settings.playbackProxyUrl)
        update(&AppSettings::playbackProxyUrl, next, keys::playbackProxyUrl,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

// The path is trimmed but not checked here for existence. Blank input clears it.
QCoro::Task<> AppState::setExternalMpvPath(QString path)
{
    const QString next = trimText(path);
    if (next != m_settings.externalMpvPath)
        update(&AppSettings::externalMpvPath, next, keys::externalMpvPath,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

// Off is stored as an empty StoredValue; other presets are stored by their toId form.
QCoro::Task<> AppState::setAnime4kPreset(Anime4kPreset preset)
{
    if (preset != m_settings.anime4kPreset)
        update(&AppSettings::anime4kPreset, preset, keys::anime4kPreset,
               preset == Anime4kPreset::Off ? StoredValue{} : StoredValue{toId(preset)});
    co_return;
}

// The flag lives in two places, the settings and the HTTP client factory, and both have to change
// together. An unchanged value returns before either is touched.
QCoro::Task<> AppState::setAllowBadCertificates(bool allow)
{
    if (allow == m_settings.allowBadCertificates)
        co_return;
    update(&AppSettings::allowBadCertificates, allow, keys::allowBadCertificates, allow);
    TavimoHttpClientFactory::setAllowBadCertificates(allow);
}

} // namespace tavimo

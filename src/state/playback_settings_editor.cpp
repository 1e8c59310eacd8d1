// Settings setters: playback, buffer and proxy.
#include "state/playback_settings_editor.h"

#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "state/stored_settings.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using StoredValue = StoredSettings::StoredValue;
using namespace settings_edits;

// m_settings refers to the values inside stored, so the checks below see the current state and
// direct assignments change the shared settings. The StoredSettings must outlive this editor.
PlaybackSettingsEditor::PlaybackSettingsEditor(StoredSettings &stored)
    : m_stored(stored), m_settings(stored.values())
{
}

QCoro::Task<> PlaybackSettingsEditor::setPlayerCore(PlayerCore core)
{
    if (core != m_settings.playerCore)
        m_stored.update(&AppSettings::playerCore, core, keys::playerCore, toId(core));
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPreferredAudioLang(QString lang)
{
    // Trimmed first, so surrounding spaces never reach the field or the store. There is no
    // comparison here: update() runs on each call, even for the value already held, and blank
    // input is passed on as an empty string. The subtitle setter does the same.
    const QString next = trimText(lang);
    m_stored.update(&AppSettings::preferredAudioLang, next, keys::preferredAudioLang, next);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPreferredSubtitleLang(QString lang)
{
    const QString next = trimText(lang);
    m_stored.update(&AppSettings::preferredSubtitleLang, next, keys::preferredSubtitleLang, next);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPreferredVideoVersion(VideoVersionPreference preference)
{
    m_stored.update(&AppSettings::preferredVideoVersion, preference, keys::preferredVideoVersion, toId(preference));
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setMpvCacheSizeMb(int megabytes)
{
    // 100 becomes 200 and 4096 becomes 2048.
    const int next = std::clamp(megabytes, 200, 2048);
    if (next != m_settings.mpvCacheSizeMb)
        m_stored.update(&AppSettings::mpvCacheSizeMb, next, keys::mpvCacheSizeMb, qint64(next));
    co_return;
}

// Changes the preset and the back ratio together, so that the two are saved in one commit and do
// not drift apart.
QCoro::Task<> PlaybackSettingsEditor::setPlaybackBufferPreset(PlaybackBufferPreset preset)
{
    // A preset without a suggested ratio keeps the present one. The clamp covers both sources: a
    // held ratio of 0.1 stays 0.1, while 0.5 from either side becomes 0.3.
    const double ratio = std::clamp(suggestedBackRatio(preset).value_or(m_settings.playbackBufferBackRatio), 0.0, 0.3);
    // Both parts have to match before the write is skipped, so choosing the held preset again
    // still restores a ratio that has moved away from its suggestion.
    if (preset == m_settings.playbackBufferPreset && !differs(m_settings.playbackBufferBackRatio, ratio, finestThreshold))
        co_return;
    // Copied before the two assignments, since m_settings is the live object and commit() needs
    // the earlier state.
    const AppSettings before = m_settings;
    m_settings.playbackBufferPreset = preset;
    m_settings.playbackBufferBackRatio = ratio;
    m_stored.commit(before, {{keys::playbackBufferPreset, toId(preset)}, {keys::playbackBufferBackRatio, ratio}});
}

// A ratio set by hand always belongs to the Custom preset, so an accepted call moves the preset
// there as well.
QCoro::Task<> PlaybackSettingsEditor::setPlaybackBufferBackRatio(double ratio)
{
    // NaN would pass through std::clamp unchanged, as both of its comparisons are false.
    if (std::isnan(ratio))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(ratio, 0.0, 0.3);
    // An equal ratio alone is not enough to stop. With another preset active and a ratio of 0.2,
    // setting 0.2 again goes on and switches the preset to Custom.
    if (m_settings.playbackBufferPreset == PlaybackBufferPreset::Custom
        && !differs(m_settings.playbackBufferBackRatio, next, finestThreshold))
        co_return;
    const AppSettings before = m_settings;
    m_settings.playbackBufferPreset = PlaybackBufferPreset::Custom;
    m_settings.playbackBufferBackRatio = next;
    m_stored.commit(before, {{keys::playbackBufferPreset, toId(PlaybackBufferPreset::Custom)},
                    {keys::playbackBufferBackRatio, next}});
}

QCoro::Task<> PlaybackSettingsEditor::setFlushBufferOnSeek(bool enabled)
{
    if (enabled != m_settings.flushBufferOnSeek)
        m_stored.update(&AppSettings::flushBufferOnSeek, enabled, keys::flushBufferOnSeek, enabled);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setUnlimitedStreamCache(bool enabled)
{
    if (enabled != m_settings.unlimitedStreamCache)
        m_stored.update(&AppSettings::unlimitedStreamCache, enabled, keys::unlimitedStreamCache, enabled);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setAutoSkipIntro(bool enabled)
{
    if (enabled != m_settings.autoSkipIntro)
        m_stored.update(&AppSettings::autoSkipIntro, enabled, keys::autoSkipIntro, enabled);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPreloadEnabled(bool enabled)
{
    if (enabled != m_settings.preloadEnabled)
        m_stored.update(&AppSettings::preloadEnabled, enabled, keys::preloadEnabled, enabled);
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setMarkPlayedThresholdPercent(int percent)
{
    // 50 becomes 75 and 120 becomes 100.
    const int next = std::clamp(percent, 75, 100);
    if (next != m_settings.markPlayedThresholdPercent)
        m_stored.update(&AppSettings::markPlayedThresholdPercent, next, keys::markPlayedThresholdPercent, qint64(next));
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPlaybackProxyMode(PlaybackProxyMode mode)
{
    if (mode != m_settings.playbackProxyMode)
        m_stored.update(&AppSettings::playbackProxyMode, mode, keys::playbackProxyMode, toId(mode));
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setPlaybackProxyUrl(QString url)
{
    // The normalised form is what gets compared, so a different spelling of the held address that
    // normalises to the same text writes nothing.
    const QString next = settings_edits::normalizePlaybackProxyUrl(url);
    // An empty address is an empty string in the field but an empty StoredValue in the store, not
    // an empty text. The external player path below follows the same rule.
    if (next != m_settings.playbackProxyUrl)
        m_stored.update(&AppSettings::playbackProxyUrl, next, keys::playbackProxyUrl,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setExternalMpvPath(QString path)
{
    const QString next = trimText(path);
    if (next != m_settings.externalMpvPath)
        m_stored.update(&AppSettings::externalMpvPath, next, keys::externalMpvPath,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setAnime4kPreset(Anime4kPreset preset)
{
    // Off is saved as an empty StoredValue; the other presets are saved as their toId() value.
    if (preset != m_settings.anime4kPreset)
        m_stored.update(&AppSettings::anime4kPreset, preset, keys::anime4kPreset,
               preset == Anime4kPreset::Off ? StoredValue{} : StoredValue{toId(preset)});
    co_return;
}

QCoro::Task<> PlaybackSettingsEditor::setAllowBadCertificates(bool allow)
{
    if (allow == m_settings.allowBadCertificates)
        co_return;
    // The setting has two holders: AppSettings and the HTTP client factory, which needs its own
    // call. Dropping the second call would leave the factory on the former value. The order counts
    // as well: if update() throws, the factory is not reached.
    m_stored.update(&AppSettings::allowBadCertificates, allow, keys::allowBadCertificates, allow);
    TavimoHttpClientFactory::setAllowBadCertificates(allow);
}

} // namespace tavimo

#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavimo {

class StoredSettings;

// Setters of the settings group: playback, buffer and proxy. Each normalises or clamps, and writes
// through the stored settings (see StoredSettings for what a refused write does).
class PlaybackSettingsEditor
{
public:
    explicit PlaybackSettingsEditor(StoredSettings &stored);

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

private:
    StoredSettings &m_stored;
    AppSettings &m_settings;
};

} // namespace tavimo

#pragma once

#include "core/clock.h"
#include "player/player_service.h"
#include "player/player_track.h"
#include "prefs/anime4k_preferences.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
struct AppSettings;
class LocalDanmakuController;
class MpvThumbnailGenerator;

// The local screen's open player and what it reports: position, length, buffering, the network
// speed, the tracks, the video parameters and the error, with the player options an opening
// reads (hardware decoding, Anime4K). The other parts of the screen read it and repaint through it.
class LocalPlayerState : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView logCategory = u"player_local_mpv";
    static constexpr QStringView anime4kFailedText = u"Anime4K 加载失败，已自动关闭";
    static constexpr std::chrono::milliseconds positionRefreshInterval{250};
    static constexpr std::chrono::milliseconds snackDuration{4000};

    LocalPlayerState(AppState &appState, bool fullScreen, Clock &clock, std::shared_ptr<PlayerService> service,
                     QObject *parent = nullptr);
    ~LocalPlayerState() override;

    // ---- the screen
    AppState &appState() const { return m_appState; }
    const AppSettings &settings() const;
    Clock &clock() const { return m_clock; }
    bool fullScreen() const { return m_fullScreen; }
    bool isDesktopCinematicMode() const { return !m_fullScreen; }
    bool disposed() const { return m_disposed; }
    // Leaving the screen: stops the speed readout and the player's subscriptions.
    void dispose();
    void repaint() { emit changed(); }
    void snack(const QString &text, std::chrono::milliseconds duration = snackDuration) { emit snackBar(text, duration); }

    // ---- the player
    PlayerService &playerService() const { return *m_service; }
    const std::shared_ptr<PlayerService> &sharedService() const { return m_service; }
    bool playerOpen() const;
    // The player is open and no error is held.
    bool ready() const { return playerOpen() && !m_error; }
    bool isPlaying() const;
    // The player's rate while it is open, else 1.
    double currentRate() const;
    MpvThumbnailGenerator *thumbnailGenerator() const { return m_thumbnailGenerator.get(); }
    bool hasThumbnailGenerator() const { return m_thumbnailGenerator != nullptr; }
    void setThumbnailGenerator(std::unique_ptr<MpvThumbnailGenerator> generator);
    // Lets the thumbnails go without waiting.
    void releaseThumbnailGenerator();
    // The comments follow the position, the seeks and the pauses.
    void followWithComments(LocalDanmakuController *danmaku) { m_danmaku = danmaku; }

    // ---- what it reports
    Micros position() const { return m_position; }
    Micros duration() const { return m_duration; }
    Micros bufferedPosition() const { return m_bufferedPosition; }
    bool buffering() const { return m_buffering; }
    std::optional<double> bufferFillRate() const { return m_bufferFillRate; }
    bool isNetworkSource() const { return m_isNetworkSource; }
    std::optional<double> netSpeedBytesPerSecond() const { return m_netSpeedBytesPerSecond; }
    bool netSpeedTimerActive() const { return m_netSpeedTimer != 0; }
    const QVariantMap &videoParams() const { return m_videoParams; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<PlayerTrack> &tracks() const { return m_tracks; }
    QList<PlayerTrack> tracksOfType(QStringView type) const;
    bool preferredAudioApplied() const { return m_preferredAudioApplied; }
    bool preferredSubtitleApplied() const { return m_preferredSubtitleApplied; }
    bool hwdecOn() const { return m_hwdecOn; }
    Anime4kPreset anime4kPreset() const { return m_anime4kPreset; }

    // ---- changes by the opening and the controls
    void setError(std::optional<QString> error) { m_error = std::move(error); }
    void setNetworkSource(bool network) { m_isNetworkSource = network; }
    void setSelectedUrl(QString url) { m_selectedUrl = std::move(url); }
    void setPosition(Micros position) { m_position = position; }
    void setDuration(Micros duration) { m_duration = duration; }
    void setHwdecOn(bool on) { m_hwdecOn = on; }
    void setAnime4kPreset(Anime4kPreset preset) { m_anime4kPreset = preset; }
    // Anime4K switched off, also in the settings.
    void turnOffAnime4k();
    // The player's tracks read again.
    void refreshTracks();
    // After every seek: the position is the target and the comments restart from there.
    void seeked(Micros target);
    // The comments pause while the player pauses or buffers.
    void updateDanmakuPause();
    // A new file starts: what the last one reported goes; `fileName` names it in the log.
    void resetForFileStart(bool networkSource, QString fileName);
    // The opened player: its tracks, the preferred ones, and its track, error and buffer reports.
    void attachPlayer();
    // The last step of an opening: the video parameters and the position reports.
    void followPlayer();
    void cancelSubscriptions();

    // ---- network speed
    QCoro::Task<> pollNetSpeed();
    void scheduleNetSpeedTick();

signals:
    // Any field the view reads may have changed.
    void changed();
    void snackBar(const QString &text, std::chrono::milliseconds duration);

private:
    void maybeApplyPreferredTracks();
    void onPosition(double seconds);
    void onBuffering(bool buffering);
    void onBuffered(double seconds);
    void onPlayerError(const QString &text);
    void armNetSpeedTick(std::chrono::milliseconds delay);
    static QCoro::Task<> runNetSpeedTimer(QPointer<LocalPlayerState> self, Clock *clock, std::chrono::milliseconds delay,
                                          quint64 id);
    QCoro::Task<> netSpeedTick();

    AppState &m_appState;
    const bool m_fullScreen;
    Clock &m_clock;
    std::shared_ptr<PlayerService> m_service;
    std::unique_ptr<MpvThumbnailGenerator> m_thumbnailGenerator;
    LocalDanmakuController *m_danmaku = nullptr;
    bool m_disposed = false;

    QList<QMetaObject::Connection> m_subscriptions;
    QMetaObject::Connection m_positionSubscription;
    QVariantMap m_videoParams;
    Micros m_position{0};
    Micros m_duration{0};
    std::optional<QString> m_error;
    bool m_hwdecOn = true;
    Anime4kPreset m_anime4kPreset = Anime4kPreset::Off;
    QList<PlayerTrack> m_tracks;
    std::optional<qint64> m_lastPositionRefreshAtMs;
    bool m_preferredAudioApplied = false;
    bool m_preferredSubtitleApplied = false;

    bool m_buffering = false;
    Micros m_bufferedPosition{0};
    std::optional<qint64> m_bufferSampleAtMs;
    Micros m_bufferSampleValue{0};
    std::optional<double> m_bufferFillRate;
    bool m_isNetworkSource = false;
    bool m_netSpeedPolling = false;
    std::optional<double> m_netSpeedBytesPerSecond;
    QString m_selectedUrl;
    QString m_fileName;
    quint64 m_netSpeedTimer = 0;
    quint64 m_timerSerial = 0;
};

} // namespace tavimo

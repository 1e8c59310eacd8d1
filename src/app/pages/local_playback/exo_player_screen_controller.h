#pragma once

#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_playlist_entry.h"
#include "app/pages/local_playback/platform_video_player.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;

// State of the local screen's variant on the platform video player: the same hand-off and
// stream resolution as the local screen, playback on the platform player polled by a 250 ms
// tick, and the local screen's danmaku without offset or heat map.
class ExoPlayerScreenController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    static constexpr QStringView logCategory = u"player_local_exo";
    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr std::chrono::milliseconds controlsHideDelay{3000};

    struct Options
    {
        Clock *clock = &Clock::system();
        PlatformVideoPlayer::Factory playerFactory = PlatformVideoPlayer::unavailableFactory();
    };

    ExoPlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent = nullptr);
    ~ExoPlayerScreenController() override;

    void setUp();
    // Another page covers the screen: the player and the tick go; nothing reopens later.
    void didPushNext();
    void dispose();
    QCoro::Task<> playFile(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition = std::nullopt,
                           std::optional<bool> autoPlay = std::nullopt);
    void scheduleControlsHide();
    void setScrubbing(bool scrubbing) { m_scrubbing = scrubbing; }

    const QList<LocalPlaylistEntry> &files() const { return m_files; }
    int currentIndex() const { return m_currentIndex; }
    const std::optional<QString> &error() const { return m_error; }
    Micros position() const { return m_position; }
    bool buffering() const { return m_buffering; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool hasPlayer() const { return m_player != nullptr; }
    bool tickRunning() const { return m_tickId != 0; }
    LocalDanmakuController &danmaku() { return *m_danmaku; }

signals:
    void changed();
    void snackBar(const QString &text);
    void openFinished();

private:
    void startTick();
    void tick();
    QCoro::Task<> releasePlayer();

    AppState &m_appState;
    const bool m_fullScreen;
    Options m_options;
    Clock &m_clock;
    LocalDanmakuController *m_danmaku;
    std::unique_ptr<PlatformVideoPlayer> m_player;
    bool m_disposed = false;
    bool m_setUp = false;
    quint64 m_generation = 0;
    quint64 m_tickId = 0;
    quint64 m_hideId = 0;
    quint64 m_serial = 0;
    std::optional<qint64> m_lastTickRebuildMs;

    QList<LocalPlaylistEntry> m_files;
    int m_currentIndex = -1;
    std::optional<QString> m_error;
    Micros m_position{0};
    bool m_buffering = false;
    bool m_controlsVisible = true;
    bool m_scrubbing = false;
};

} // namespace tavimo

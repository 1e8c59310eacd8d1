#pragma once

#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_stream_url.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "core/clock.h"
#include "player/player_service.h"
#include "prefs/anime4k_preferences.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class MpvThumbnailGenerator;
class EpisodePickerController;
class MediaVersionsController;
class NetworkPlaybackReports;
class NetworkPlaybackServer;
class NetworkTracksController;
class NextEpisodePreloader;
class PlaybackRoutesController;
class StreamPreloadService;

// State and rules of the network playback page: opening a server item in the page's own player
// and resuming it, with the player's state the view renders. The reports and the local progress,
// the server, the tracks, versions, routes and episodes are objects of their own; the parts reach
// the page only through NetworkPlaybackHost (PlaybackSwitchHost for the version and route
// switches). The view only renders it and forwards the user's actions.
class PlayNetworkController : public QObject, private PlaybackSwitchHost
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView unsupportedServerText = u"Unsupported server";
    static constexpr QStringView externalPlaybackText = u"已使用外部播放器播放";
    static constexpr QStringView anime4kFailedText = u"Anime4K 加载失败，已自动关闭";
    static constexpr QStringView noAudioDeviceText = u"无法打开音频设备，将无声播放";
    static constexpr std::chrono::milliseconds hintDuration{5000};
    static constexpr std::chrono::milliseconds resumeLandingTolerance{1000};
    static constexpr std::chrono::milliseconds hintSeekLimit{3000};
    static constexpr std::chrono::milliseconds positionRepaintInterval{250};

    struct Options
    {
        Clock *clock = &Clock::system();
        PlayerOutputs outputs;
        StreamPreloadService *preload = nullptr; // the process-wide one when null
        // Always true in this build; the tests and the tour clear it to reach the touch layout.
        bool desktopPlatform = true;
    };

    PlayNetworkController(PlayNetworkPageArgs args, AppState &appState, Options options, QObject *parent = nullptr);
    PlayNetworkController(PlayNetworkPageArgs args, AppState &appState, QObject *parent = nullptr);
    // Runs the leave sequence when the page did not.
    ~PlayNetworkController() override;

    // ---- life cycle
    // Set-up: server access, progress reports, settings copies, then the first open (not awaited).
    void start();
    // The open sequence; a failed open ends in error() and never throws. Overlapping opens run
    // one after another, and only the newest of those waiting runs at all.
    QCoro::Task<> open();
    // Reload (and the decoding toggle): a fresh open of the same item.
    QCoro::Task<> reload();
    QCoro::Task<> toggleHardwareDecoding();
    // Another page covers this one: the stop sequence runs and the player goes.
    void didPushNext();
    void appLifecycleChanged(Qt::ApplicationState state);
    // Leaving the page: stop sequence, timers, player. Idempotent.
    void dispose();

    // ---- state the view renders
    const PlayNetworkPageArgs &args() const override { return m_args; }
    PlayerService &playerService() override { return *m_playerService; }
    bool playerReady() const override;
    bool controlsEnabled() const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool hardwareDecoding() const { return m_hwdecOn; }
    Anime4kPreset anime4kPreset() const { return m_anime4kPreset; }
    const QString &streamUrl() const { return m_streamUrl; }
    const std::optional<QString> &playSessionId() const { return m_playSessionId; }
    const std::optional<QString> &mediaSourceId() const { return m_mediaSourceId; }
    const std::optional<qint64> &streamSizeBytes() const { return m_streamSizeBytes; }
    bool isExternalStream() const { return m_isExternalStream; }
    const std::optional<QString> &httpProxy() const override { return m_httpProxy; }
    const PlayerHeaders &streamHeaders() const { return m_streamHeaders; }
    Micros lastPosition() const override { return m_lastPosition; }
    bool buffering() const { return m_buffering; }
    std::optional<double> bufferingPercentage() const { return m_bufferingPercentage; }
    Micros bufferedPosition() const { return m_bufferedPosition; }
    std::optional<double> bufferSpeedRatio() const { return m_bufferSpeedRatio; }
    bool resumeSeekPending() const { return m_resumeSeekPending; }
    bool showResumeHint() const { return m_showResumeHint; }
    std::optional<Micros> resumeHintTarget() const { return m_resumeHintTarget; }
    bool showStartOverHint() const { return m_showStartOverHint; }
    std::optional<Micros> startOverHintPosition() const { return m_startOverHintPosition; }
    MpvThumbnailGenerator *thumbnailGenerator() const { return m_thumbnailGenerator.get(); }
    int openCount() const { return m_openCount; }
    NetworkDanmakuController &danmaku() const { return *m_danmaku; }
    bool openRunning() const { return m_openRunning; }

    // The choices the next open asks the server for; the panels' choices change them.
    StreamSelection &selection() override { return m_selection; }
    const StreamSelection &selection() const override { return m_selection; }
    NetworkPlaybackServer &server() const override { return *m_server; }
    AppState &appState() override { return m_appState; }
    Clock &clock() { return m_clock; }
    bool disposed() const override { return m_disposed; }

    // ---- the page's parts
    NetworkTracksController &tracks() { return *m_tracks; }
    MediaVersionsController &versions() { return *m_versions; }
    PlaybackRoutesController &routes() { return *m_routes; }
    EpisodePickerController &episodes() { return *m_episodes; }
    NextEpisodePreloader &nextEpisodePreload() { return *m_nextEpisode; }
    NetworkPlaybackReports &reports() { return *m_reports; }

    // ---- the view's actions
    // The chrome's seeks and seek-bar drags move the shown position.
    void setLastPosition(Micros position);
    // The page's preset (the Anime4K panel stores and applies it itself).
    void setAnime4kPreset(Anime4kPreset preset);

    // ---- the hint actions
    QCoro::Task<> resumeToHistoryPosition();
    QCoro::Task<> restartFromBeginning();


signals:
    // Any field the view reads may have changed.
    void changed();
    void snackBar(const QString &text);
    // An open attempt begins; its per-open state is reset.
    void openStarted();
    // One open attempt has ended (successfully, failed or overtaken).
    void openFinished();
    // Every position the player reports.
    void positionReported(std::chrono::microseconds position);

private:
    static constexpr QStringView logCategory = u"player";
    struct OpenState;
    QCoro::Task<> runOpen(quint64 generation);
    // After each wait of the open: whether it goes on. False when a newer open or a dispose took
    // over, or when the page itself is gone (its player is then disposed here).
    static QCoro::Task<bool> openGoesOn(std::shared_ptr<bool> alive, PlayerService *service,
                                        const PlayNetworkController *self, quint64 generation);
    QCoro::Task<NetworkStreamTarget> buildStreamTarget();
    QCoro::Task<> followServerRedirects();
    void resetPerOpenFields();
    void cancelSubscriptions();
    void wirePlayerStreams();
    void onPosition(double seconds);
    void onPlaying(bool playing);
    void onBuffering(bool buffering);
    void onBuffer(double seconds);
    void onCompleted(bool completed);
    void onPlayerError(const QString &text);
    void onAudioOutputUnavailable();
    void startResumeHintTimer();
    void startStartOverHintTimer();
    void releaseResumeWait();
    QCoro::Task<> preloadFromHistoryPositionBestEffort(Micros position);
    // Hands the preview generator of the last open to its own disposal.
    void releaseThumbnails();

    // ---- what the parts reach (PlaybackSwitchHost)
    QString playingSourceId() const override;
    void notify(const QString &text) override { emit snackBar(text); }
    bool failed() const override { return m_error.has_value(); }
    void keepPosition(Micros position) override;
    QCoro::Task<> reopenWith(StreamSelection selection) override;
    void settleAfterSwitchSeek(Micros target) override;
    void repaint() override { emit changed(); }
    NetworkDanmakuController::Hooks danmakuHooks();
    // The stage rests while the player pauses or buffers.
    void applyDanmakuPauseState();
    bool alive(quint64 generation) const { return !m_disposed && generation == m_openGeneration; }

    PlayNetworkPageArgs m_args;
    AppState &m_appState;
    Clock &m_clock;
    StreamPreloadService *m_preload;
    std::unique_ptr<PlayerService> m_playerService;
    std::unique_ptr<MpvThumbnailGenerator> m_thumbnailGenerator;
    NetworkPlaybackServer *m_server;
    NetworkPlaybackReports *m_reports;
    NetworkDanmakuController *m_danmaku;
    QList<QMetaObject::Connection> m_subscriptions;

    bool m_started = false;
    bool m_disposed = false;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_hwdecOn = true;
    Anime4kPreset m_anime4kPreset = Anime4kPreset::Off;

    // Opens are serialised: each takes a generation; a waiting open that is overtaken never runs.
    quint64 m_openGeneration = 0;
    bool m_openRunning = false;
    int m_openCount = 0;

    QString m_streamUrl;
    PlayerHeaders m_streamHeaders;
    std::optional<QString> m_playSessionId;
    std::optional<QString> m_mediaSourceId;
    StreamSelection m_selection;
    std::optional<qint64> m_streamSizeBytes;
    bool m_isExternalStream = false;
    std::optional<QString> m_httpProxy;

    Micros m_lastPosition{0};
    std::optional<qint64> m_lastPositionRepaintMs;
    bool m_buffering = false;
    bool m_audioNoticeShown = false;
    std::optional<double> m_bufferingPercentage;
    std::optional<qint64> m_bufferSpeedSampleMs;
    Micros m_bufferSpeedSampleBuffered{0};
    std::optional<double> m_bufferSpeedRatio;
    Micros m_bufferedPosition{0};

    bool m_resumeSeekPending = false;
    std::optional<Micros> m_resumeHintTarget;
    bool m_showResumeHint = false;
    quint64 m_resumeHintTimer = 0;
    std::optional<Micros> m_startOverHintPosition;
    bool m_showStartOverHint = false;
    quint64 m_startOverHintTimer = 0;
    quint64 m_timerGeneration = 0;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    NetworkTracksController *m_tracks = nullptr;
    MediaVersionsController *m_versions = nullptr;
    PlaybackRoutesController *m_routes = nullptr;
    EpisodePickerController *m_episodes = nullptr;
    NextEpisodePreloader *m_nextEpisode = nullptr;
};

} // namespace tavimo

#pragma once

#include "app/pages/local_playback/desktop_episode_info.h"
#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_playlist_entry.h"
#include "app/pages/playback_chrome/controls_auto_hide.h"
#include "core/clock.h"
#include "player/player_service.h"
#include "player/player_track.h"
#include "prefs/anime4k_preferences.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class MpvThumbnailGenerator;

// State and rules of the local playback screen: the hand-off intake, opening playlist entries
// through the stream resolver on the screen's own player, the player's events, folders and the
// playlist, the visibility of the controls and the transport actions. The view only renders it
// and forwards the user's input.
class PlayerScreenController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView logCategory = u"player_local_mpv";
    static constexpr QStringView unresolvedText = u"无法解析播放地址";
    static constexpr QStringView strmUnreadableText = u"STRM 解析失败";
    static constexpr QStringView pathUnreadableText = u"无法读取文件路径";
    static constexpr QStringView strmFailedPrefix = u"STRM 播放失败：";
    static constexpr QStringView strmFailedText = u"STRM 播放失败";
    static constexpr QStringView playbackFailedText = u"播放失败";
    static constexpr QStringView externalPlaybackText = u"已使用外部播放器播放";
    static constexpr QStringView anime4kFailedText = u"Anime4K 加载失败，已自动关闭";
    static constexpr QStringView fileMissingText = u"无法打开：文件不存在";
    static constexpr QStringView openFailedPrefix = u"打开失败：";
    static constexpr std::chrono::milliseconds desktopHideDelay{1000};
    static constexpr std::chrono::milliseconds phoneHideDelay{3000};
    static constexpr std::chrono::milliseconds overlayHideDelay{800};
    static constexpr std::chrono::milliseconds positionRefreshInterval{250};
    static constexpr std::chrono::milliseconds snackDuration{4000};
    static constexpr std::chrono::milliseconds orientationSnackDuration{800};
    static constexpr std::array<double, 11> rates{0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 5.0};

    enum class SidePanel { None, Line, Audio, Subtitle, Danmaku, Episode, Anime4k };
    enum class LevelTarget { Volume, Brightness };
    enum class OrientationMode { Auto, Landscape, Portrait };
    // Glyph of the centred overlay chip.
    enum class OverlayIcon { Info, Volume, VolumeMuted, Brightness, Rewind, Forward, Play, Pause, Speed, Seek };
    // Where the remote-control keys put the keyboard focus: the whole screen or the play/pause button.
    enum class FocusTarget { Surface, PlayPause };
    Q_ENUM(FocusTarget)

    struct Pickers
    {
        // A single video, or none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>()> pickVideo;
        std::function<QCoro::Task<std::optional<QString>>()> pickFolder;
        // Several videos for the phone layout's open button; empty when cancelled.
        std::function<QCoro::Task<QList<LocalPlaylistEntry>>()> pickVideos;
        // One danmaku XML file, or none when dismissed.
        std::function<QCoro::Task<std::optional<QString>>()> pickDanmakuXml;
        // One subtitle file, or none when dismissed.
        std::function<QCoro::Task<std::optional<QString>>()> pickSubtitle;
    };

    struct Options
    {
        Clock *clock = &Clock::system();
        PlayerOutputs outputs;
        Pickers pickers;
        // The window's borderless full screen; the main window's switch when empty.
        std::function<void(bool)> setBorderlessFullscreen;
        // The manual danmaku search dialog; without it the manual match does nothing.
        std::function<QCoro::Task<std::optional<DandanplaySearchCandidate>>(QStringList apiUrls, QString keyword)>
            danmakuSearchDialog;
    };

    PlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent = nullptr);
    ~PlayerScreenController() override;

    // ---- life cycle
    // Copies the settings, takes a parked hand-off and starts its opening (not awaited).
    void setUp();
    // Another page covers the screen: the player goes, nothing else changes.
    void didPushNext();
    void appLifecycleChanged(Qt::ApplicationState state);
    // Leaving the screen: leaves borderless full screen, stops every timer and subscription and
    // releases the player without waiting. Idempotent.
    void dispose();

    // ---- opening
    // Opens playlist entry `index`. Overlapping openings: only the newest applies its results;
    // the player's start and release never run for two openings at once.
    QCoro::Task<> playFile(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition = std::nullopt,
                           std::optional<bool> autoPlay = std::nullopt);
    QCoro::Task<> toggleHardwareDecode();
    QCoro::Task<> applyMpvSubtitleOptions();
    QCoro::Task<> pollNetSpeed();
    void scheduleNetSpeedTick();

    // ---- folders, pickers and the playlist
    QCoro::Task<> openLocalVideoFromPath(QString path);
    QCoro::Task<> setLocalFolder(QString path);
    QCoro::Task<> pickAndOpenLocalVideo();
    QCoro::Task<> pickLocalFolder();
    QCoro::Task<> pickFile();
    void setLocalDropHovering(bool hovering);
    // The first dropped path is opened; the others are ignored.
    void dropPaths(const QStringList &paths);
    void playPlaylistEntry(int index);
    void cycleOrientationMode();

    // ---- episodes and lines
    static constexpr std::chrono::milliseconds lineDurationPoll{120};
    static constexpr std::chrono::milliseconds lineDurationWait{2000};
    QStringList fileNames() const;
    DesktopEpisodeInfo desktopEpisodeInfoForIndex(int index) const;
    QMap<int, QList<int>> desktopSeasonMap() const;
    QList<int> desktopLineIndexesForCurrent() const;
    // The season the episode panel shows: the chosen one while it has entries, else the lowest.
    int shownEpisodePanelSeason() const;
    void setEpisodePanelSeason(int season);
    void toggleDesktopEpisodeGrid();
    bool desktopEpisodeGrid() const { return m_desktopEpisodeGrid; }
    bool switchingDesktopLine() const { return m_switchingDesktopLine; }
    // An episode tile: opens at the current position, keeping play or pause.
    void playEpisodeFromPanel(int index);
    // Opens another line of the current episode and seeks it to where the previous one was.
    QCoro::Task<> switchDesktopLine(int index);

    // ---- controls
    void showControls(bool scheduleHide = true);
    void scheduleControlsHide();
    void toggleControls();
    void toggleDesktopPanel(SidePanel panel);
    void setDesktopBarHover(bool hovered, bool top);
    std::chrono::milliseconds activeControlsAutoHideDelay() const;

    // ---- transport
    QCoro::Task<> seekRelative(Micros delta, bool showOverlay = true);
    QCoro::Task<> togglePlayPause(bool showOverlay = true);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    // A seek to a position, as the slider's release and the phone controls ask for it.
    QCoro::Task<> seekTo(Micros target);
    // The slider moves: the clock follows without a seek.
    void scrubTo(Micros position);
    void onScrubStart();
    void onScrubEnd();
    void toggleSpeedPanel();
    QCoro::Task<> setRate(double rate);
    void setDesktopLevelTarget(LevelTarget target);
    double desktopCurrentVolume() const;
    void desktopSetVolume(double value);
    void desktopSetBrightness(double value);
    void setGestureOverlay(OverlayIcon icon, QString text);
    // Levels set by a drag: unlike the level keys they leave the level bars' target alone.
    void setDragBrightness(double value);
    void setDragVolume(double value);
    // Remote Down: hides the controls but leaves the panels as they are; focus goes to the screen.
    void hideControlsForRemote();
    // Ask the view to focus the screen, or the play/pause button while the controls show, once
    // the current repaint has landed.
    void focusTvSurface();
    void focusTvPlayPause();
    // Sets the rate at once (the holds and the long press restore it on release).
    void setRateNow(double rate);
    void hideGestureOverlay();
    void toggleDesktopFullscreen();
    int seekBackSeconds() const;
    bool showBufferSpeed() const;
    bool showSystemTimeInControls() const;
    bool showBatteryInControls() const;
    int seekForwardSeconds() const;

    // ---- state the view renders
    LocalDanmakuController &danmaku() { return *m_danmaku; }
    const LocalDanmakuController &danmaku() const { return *m_danmaku; }
    bool fullScreen() const { return m_fullScreen; }
    AppState &appState() const { return m_appState; }
    Clock &clock() const { return m_clock; }
    bool isDesktopCinematicMode() const { return !m_fullScreen; }
    PlayerService &playerService() { return *m_service; }
    bool playerOpen() const;
    // The player is open and no error is held.
    bool ready() const { return playerOpen() && !m_error; }
    QString title() const;
    // The current entry, or none when the index lies outside the playlist.
    const LocalPlaylistEntry *currentEntry() const;
    const QList<LocalPlaylistEntry> &files() const { return m_files; }
    int currentIndex() const { return m_currentIndex; }
    const std::optional<QString> &error() const { return m_error; }
    bool localDropHovering() const { return m_localDropHovering; }
    bool localFolderLoading() const { return m_localFolderLoading; }
    const std::optional<QString> &localFolderPath() const { return m_localFolderPath; }
    const QStringList &localFolderFiles() const { return m_localFolderFiles; }
    const std::optional<QString> &localFolderError() const { return m_localFolderError; }
    OrientationMode orientationMode() const { return m_orientationMode; }
    Micros position() const { return m_position; }
    Micros duration() const { return m_duration; }
    Micros bufferedPosition() const { return m_bufferedPosition; }
    bool buffering() const { return m_buffering; }
    std::optional<double> bufferFillRate() const { return m_bufferFillRate; }
    bool isNetworkSource() const { return m_isNetworkSource; }
    std::optional<double> netSpeedBytesPerSecond() const { return m_netSpeedBytesPerSecond; }
    bool hwdecOn() const { return m_hwdecOn; }
    Anime4kPreset anime4kPreset() const { return m_anime4kPreset; }
    const QList<PlayerTrack> &tracks() const { return m_tracks; }
    bool preferredAudioApplied() const { return m_preferredAudioApplied; }
    bool preferredSubtitleApplied() const { return m_preferredSubtitleApplied; }
    const QVariantMap &videoParams() const { return m_videoParams; }
    double subtitleDelaySeconds() const { return m_subtitleDelaySeconds; }
    double subtitleFontSize() const { return m_subtitleFontSize; }
    int subtitlePosition() const { return m_subtitlePosition; }
    bool subtitleBold() const { return m_subtitleBold; }
    bool subtitleAssOverride() const { return m_subtitleAssOverride; }
    void setSubtitleOptions(double delaySeconds, double fontSize, int position, bool bold, bool assOverride);

    // ---- subtitle, audio and Anime4K panels
    static constexpr QStringView notStartedText = u"当前未开始播放";
    static constexpr QStringView subtitlePathUnreadableText = u"无法读取字幕文件路径";
    static constexpr QStringView subtitleAddFailedPrefix = u"添加字幕失败：";
    static constexpr QStringView anime4kInitFailedText = u"Anime4K 初始化失败";
    static QString subtitleTrackTitle(const PlayerTrack &track);
    static QString subtitleTrackSubtitle(const PlayerTrack &track);
    static QString audioTrackTitle(const PlayerTrack &track);
    static QString anime4kLabel(Anime4kPreset preset);
    static QString anime4kDescription(Anime4kPreset preset);
    // The typed delay: trimmed decimal text, none when it does not read as a number.
    static std::optional<double> parseSubtitleDelay(const QString &text);
    QList<PlayerTrack> tracksOfType(QStringView type) const;
    // The player's selected track of a type, none when off or no player.
    std::optional<qint64> selectedTrackId(QStringView type) const;
    // `apply` false changes only the overlay's copy (the sheet's sliders); true also sends it to the player.
    void setSubtitleDelay(double seconds, bool apply = true);
    void stepSubtitleDelay(double delta);
    void setSubtitleFontSize(double size, bool apply = true);
    void setSubtitlePosition(int position, bool apply = true);
    void setSubtitleBold(bool bold, bool apply = true);
    void setSubtitleAssOverride(bool force);
    // Selects a subtitle track by id; none turns subtitles off.
    void selectSubtitleTrack(std::optional<qint64> id);
    void selectAudioTrack(qint64 id);
    QCoro::Task<> pickAndAddSubtitle();
    QCoro::Task<> addSubtitleFile(QString path);
    QCoro::Task<> applyAnime4kFromPanel(Anime4kPreset preset);
    QCoro::Task<> applyAnime4kFromSheet(Anime4kPreset preset);
    bool controlsVisible() const { return m_controlsVisible; }
    bool controlsHideTimerActive() const { return m_autoHide.armed(); }
    bool netSpeedTimerActive() const { return m_timers[NetSpeedTimer] != 0; }
    bool scrubbing() const { return m_scrubbing; }
    SidePanel desktopPanel() const { return m_desktopPanel; }
    bool desktopTopBarHovered() const { return m_autoHide.topBarHovered(); }
    bool desktopBottomBarHovered() const { return m_autoHide.bottomBarHovered(); }
    bool desktopSpeedPanelOpen() const { return m_desktopSpeedPanelOpen; }
    bool desktopFullscreen() const { return m_desktopFullscreen; }
    LevelTarget desktopLevelTarget() const { return m_desktopLevelTarget; }
    double brightness() const { return m_brightness; }
    OverlayIcon gestureOverlayIcon() const { return m_gestureOverlayIcon; }
    const std::optional<QString> &gestureOverlayText() const { return m_gestureOverlayText; }
    bool remoteKeysActive() const;
    // The player's rate while it is open, else 1.
    double currentRate() const;
    bool isPlaying() const;
    bool hasThumbnailGenerator() const { return m_thumbnailGenerator != nullptr; }
    MpvThumbnailGenerator *thumbnailGenerator() const { return m_thumbnailGenerator.get(); }
    // The parameters handed to the phone app bar's plugin slot.
    QVariantMap appBarSlotParams() const;
    // The opening that has applied its results last; for tests of overtaken openings.
    quint64 openGeneration() const { return m_openGeneration; }

signals:
    // Any field the view reads may have changed.
    void changed();
    void snackBar(const QString &text, std::chrono::milliseconds duration);
    // One call of playFile has ended, whatever its outcome.
    void openFinished();
    // The player is about to be released: a view lets go of its picture first.
    void playerReleasing();
    // The player's start and release are free for the next opening.
    void serviceIdle();
    // The view moves the keyboard focus after the repaint (the play/pause only while the controls show).
    void focusRequested(PlayerScreenController::FocusTarget target);

private:
    enum TimerKind { GestureOverlayTimer, NetSpeedTimer, TimerCount };
    struct ServiceSection;
    friend struct ServiceSection;

    void armTimer(TimerKind kind, std::chrono::milliseconds delay);
    void cancelTimer(TimerKind kind) { m_timers[kind] = 0; }
    static QCoro::Task<> runTimer(QPointer<PlayerScreenController> self, Clock *clock, std::chrono::milliseconds delay,
                                  TimerKind kind, quint64 id);
    void timerFired(TimerKind kind);
    QCoro::Task<> netSpeedTick();
    void cancelSubscriptions();
    void subscribeToPlayer();
    void maybeApplyPreferredTracks();
    void onPosition(double seconds);
    void onBuffering(bool buffering);
    void onBuffered(double seconds);
    void onPlayerError(const QString &text);
    void releaseThumbnailGenerator();
    // After every seek: the comments restart from the new position.
    void onSeeked(Micros target);
    void updateDanmakuPause();
    // Shows the controls, plays or pauses, then the comments follow.
    QCoro::Task<> setPlaying(bool playing);
    void releaseService();
    bool current(quint64 generation) const { return !m_disposed && generation == m_openGeneration; }
    // After a wait of an opening: false while it still counts, else true once the player it
    // started is released.
    static QCoro::Task<bool> releaseIfOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                std::shared_ptr<PlayerService> service);
    // The same after a step that may outlast the screen: once it is gone or disposed, the player
    // is released without a word to the view.
    static QCoro::Task<bool> releaseIfGoneOrOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                      std::shared_ptr<PlayerService> service);
    void repaint() { emit changed(); }

    AppState &m_appState;
    const bool m_fullScreen;
    Options m_options;
    Clock &m_clock;
    std::shared_ptr<PlayerService> m_service;
    std::unique_ptr<MpvThumbnailGenerator> m_thumbnailGenerator;
    LocalDanmakuController *m_danmaku;

    bool m_setUp = false;
    bool m_disposed = false;
    quint64 m_openGeneration = 0;
    bool m_serviceBusy = false;

    QList<LocalPlaylistEntry> m_files;
    int m_currentIndex = -1;
    bool m_localDropHovering = false;
    bool m_localFolderLoading = false;
    std::optional<QString> m_localFolderPath;
    QStringList m_localFolderFiles;
    std::optional<QString> m_localFolderError;
    OrientationMode m_orientationMode = OrientationMode::Auto;
    int m_episodePanelSeason = 1;
    bool m_desktopEpisodeGrid = false;
    bool m_switchingDesktopLine = false;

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
    double m_subtitleDelaySeconds = 0.0;
    double m_subtitleFontSize = 32.0;
    int m_subtitlePosition = 5;
    bool m_subtitleBold = false;
    bool m_subtitleAssOverride = false;

    bool m_buffering = false;
    Micros m_bufferedPosition{0};
    std::optional<qint64> m_bufferSampleAtMs;
    Micros m_bufferSampleValue{0};
    std::optional<double> m_bufferFillRate;
    bool m_isNetworkSource = false;
    bool m_netSpeedPolling = false;
    std::optional<double> m_netSpeedBytesPerSecond;
    QString m_selectedUrl;

    std::array<quint64, TimerCount> m_timers{};
    ControlsAutoHide m_autoHide{this, m_clock};
    quint64 m_timerSerial = 0;
    bool m_controlsVisible = true;
    bool m_scrubbing = false;
    SidePanel m_desktopPanel = SidePanel::None;
    bool m_desktopSpeedPanelOpen = false;
    bool m_desktopFullscreen = false;
    LevelTarget m_desktopLevelTarget = LevelTarget::Volume;
    OverlayIcon m_gestureOverlayIcon = OverlayIcon::Info;
    std::optional<QString> m_gestureOverlayText;
    double m_brightness = 1.0;
    double m_desktopVolume = 1.0;
};

} // namespace tavimo

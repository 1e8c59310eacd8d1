#pragma once

#include "app/pages/playback_chrome/controls_auto_hide.h"
#include "core/clock.h"
#include "prefs/anime4k_preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class MpvPlayer;
class NetworkSpeedReadout;
class PlayNetworkController;

// Panel shown at the right edge of the desktop chrome, in index order.
enum class DesktopSidePanel { None, Route, Version, Audio, Subtitle, Danmaku, Anime4k, Episode };
// Level that the level keys change and the level bars highlight.
enum class DesktopLevelTarget { Volume, Brightness };
enum class PlaybackGestureMode { None, Brightness, Volume, Seek, Speed };
// Glyph of the toast over the picture.
enum class GestureIcon { Info, Rewind, FastForward, Play, Pause, Speed, Volume, Muted, Brightness, Swap };

QString desktopSidePanelTitle(DesktopSidePanel panel);

// The controls of the playback page's desktop layout, and the actions every button, key and
// gesture ends in: visibility with its auto-hide, the toast, relative seek and play/pause,
// brightness and volume, the gesture handlers, the side panel, the speed chooser, full screen,
// the network-speed readout and the Anime4K choice. The view only renders it.
class DesktopChromeController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr std::chrono::milliseconds controlsAutoHideDelay{1000};
    static constexpr std::chrono::milliseconds tvControlsAutoHideDelay{3000};
    static constexpr std::chrono::milliseconds gestureToastLinger{800};
    static constexpr int seekDragRangeCapSeconds = 300;
    static constexpr double minBrightness = 0.2;
    static constexpr double maxVeilOpacity = 0.8;
    static constexpr QStringView anime4kFailedText = u"Anime4K 初始化失败";

    struct Options
    {
        Clock *clock = &Clock::system();
        // Borderless full screen of the window; DesktopWindow's by default.
        std::function<QCoro::Task<>(bool)> setBorderlessFullscreen;
    };

    DesktopChromeController(PlayNetworkController &playback, AppState &appState, Options options,
                            QObject *parent = nullptr);
    ~DesktopChromeController() override;

    PlayNetworkController &playback() { return m_playback; }
    AppState &appState() { return m_appState; }
    Clock &clock() { return m_clock; }

    // Player, video controller, not loading, no error.
    bool gesturesEnabled() const;
    // The same and no route switch under way: whether the chrome's controls act.
    bool chromeEnabled() const;

    // ---- visibility
    bool controlsVisible() const { return m_controlsVisible; }
    // The pending hide and the hovered bars.
    const ControlsAutoHide &autoHide() const { return m_autoHide; }
    // How long the controls stay after the last action: 1 s in the desktop layout, 3 s in the TV one.
    std::chrono::milliseconds activeControlsAutoHideDelay() const;
    void showControls(bool scheduleHide = true);
    void scheduleControlsHide();
    void toggleControls();
    void hideControls();
    // The remote's down key: the controls go at once, with no hide pending.
    void hideControlsForRemote();
    // The touch layout's remote-key mode keeps the controls up until a key hides them.
    void setRemoteKeysHold(bool hold);
    void setBarHover(bool hovered, bool topBar);
    void onScrubStart();
    void onScrubEnd();
    bool scrubbing() const { return m_scrubbing; }

    // ---- toast
    const std::optional<QString> &gestureOverlayText() const { return m_gestureText; }
    GestureIcon gestureOverlayIcon() const { return m_gestureIcon; }
    void setGestureOverlay(GestureIcon icon, const QString &text);
    // Lets the toast go 800 ms from now.
    void hideGestureOverlay();

    // ---- playback actions
    QCoro::Task<> seekRelative(Micros delta, bool showOverlay = true);
    QCoro::Task<> togglePlayPause(bool showOverlay = true);
    // The seek bar: a drag moves the shown position only; its end seeks.
    void seekBarChanged(qint64 positionMs);
    QCoro::Task<> seekBarReleased(qint64 positionMs);
    double rate() const;
    void setRate(double rate);

    // ---- levels
    double brightness() const { return m_brightness; }
    // Opacity of the black veil over the picture; 0 draws none.
    double veilOpacity() const;
    double currentVolume() const;
    void setVolume(double value);
    void setBrightness(double value);
    DesktopLevelTarget levelTarget() const { return m_levelTarget; }
    void setLevelTarget(DesktopLevelTarget target);

    // ---- gestures over the picture (positions local to the layer)
    PlaybackGestureMode gestureMode() const { return m_gestureMode; }
    std::optional<Micros> seekDragTarget() const { return m_seekDragTarget; }
    QCoro::Task<> handleDoubleTap(std::optional<QPointF> position, double width);
    void onSideDragStart(QPointF position, double width);
    void onSideDragUpdate(QPointF position, double height);
    void onSideDragEnd();
    void onSeekDragStart(QPointF position);
    void onSeekDragUpdate(QPointF position, double width);
    QCoro::Task<> onSeekDragEnd();
    void onLongPressStart(QPointF position);
    void onLongPressMoveUpdate(QPointF position, double height);
    void onLongPressEnd();

    // ---- side panel, speed chooser, full screen
    DesktopSidePanel sidePanel() const { return m_sidePanel; }
    void toggleDesktopPanel(DesktopSidePanel panel);
    bool speedPanelOpen() const { return m_speedPanelOpen; }
    void toggleSpeedPanel();
    bool fullscreen() const { return m_fullscreen; }
    void toggleFullscreen();

    // ---- Anime4K panel
    // Whether the player was ready when the panel was last built; the view sets it.
    void setAnime4kPanelPlayerReady(bool ready) { m_anime4kPanelPlayerReady = ready; }
    QCoro::Task<> applyAnime4kPreset(Anime4kPreset preset);

    // ---- network speed (its changes repaint the chrome)
    NetworkSpeedReadout &netSpeed() { return *m_netSpeed; }
    const NetworkSpeedReadout &netSpeed() const { return *m_netSpeed; }

    // Leaving the page: timers stop and the window leaves full screen.
    void dispose();

signals:
    void changed();

private:
    static constexpr double maxRate = 5.0;
    // A number property of the player; none without a player or for a value that is not a finite number.
    static std::optional<double> readNumber(MpvPlayer *player, const QString &name);
    void repaint() { emit changed(); }
    bool holdsControls() const;
    void cancelHideTimer() { m_autoHide.cancel(); }
    void onOpenStarted();
    void onOpenFinished();
    QCoro::Task<> landSeek(Micros target);

    PlayNetworkController &m_playback;
    AppState &m_appState;
    Clock &m_clock;
    std::function<QCoro::Task<>(bool)> m_setFullscreen;
    bool m_disposed = false;
    quint64 m_timerIds = 0;

    bool m_controlsVisible = true;
    ControlsAutoHide m_autoHide{this, m_clock};
    bool m_scrubbing = false;
    bool m_remoteKeysHold = false;

    std::optional<QString> m_gestureText;
    GestureIcon m_gestureIcon = GestureIcon::Info;
    quint64 m_gestureTimer = 0;

    double m_brightness = 1.0;
    double m_volume = 1.0;
    DesktopLevelTarget m_levelTarget = DesktopLevelTarget::Volume;

    PlaybackGestureMode m_gestureMode = PlaybackGestureMode::None;
    std::optional<QPointF> m_gestureStart;
    Micros m_seekDragBase{0};
    std::optional<Micros> m_seekDragTarget;
    double m_dragStartBrightness = 1.0;
    double m_dragStartVolume = 1.0;
    std::optional<double> m_longPressBaseRate;
    std::optional<QPointF> m_longPressStart;

    DesktopSidePanel m_sidePanel = DesktopSidePanel::None;
    bool m_speedPanelOpen = false;
    bool m_fullscreen = false;
    bool m_anime4kPanelPlayerReady = false;

    NetworkSpeedReadout *m_netSpeed;
};

} // namespace tavimo

#pragma once

#include "app/pages/playback_chrome/controls_auto_hide.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class LocalPlayerState;
class LocalPlaylist;

// The chrome of the local screen: whether the controls show and when they hide, the side panel
// and the speed panel, borderless full screen, the brightness and volume levels, the centred
// overlay chip, and where the remote-control keys put the focus.
class LocalScreenChrome : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds desktopHideDelay{1000};
    static constexpr std::chrono::milliseconds phoneHideDelay{3000};
    static constexpr std::chrono::milliseconds overlayHideDelay{800};

    enum class SidePanel { None, Line, Audio, Subtitle, Danmaku, Episode, Anime4k };
    enum class LevelTarget { Volume, Brightness };
    // Glyph of the centred overlay chip.
    enum class OverlayIcon { Info, Volume, VolumeMuted, Brightness, Rewind, Forward, Play, Pause, Speed, Seek };
    // Where the remote-control keys put the keyboard focus: the whole screen or the play/pause button.
    enum class FocusTarget { Surface, PlayPause };
    Q_ENUM(FocusTarget)

    // `setBorderlessFullscreen` is the window's borderless full screen; the main window's switch when empty.
    LocalScreenChrome(LocalPlayerState &state, LocalPlaylist &playlist, std::function<void(bool)> setBorderlessFullscreen,
                      QObject *parent = nullptr);

    // Leaving the screen: leaves borderless full screen and drops the pending hides.
    void dispose();
    // A new file starts: the controls show, the panels close and no hide is pending.
    void resetForFileStart();

    // ---- controls
    void showControls(bool scheduleHide = true);
    void scheduleControlsHide();
    void toggleControls();
    void toggleDesktopPanel(SidePanel panel);
    void toggleSpeedPanel();
    void setDesktopBarHover(bool hovered, bool top);
    std::chrono::milliseconds activeControlsAutoHideDelay() const;
    void onScrubStart();
    void onScrubEnd();
    void toggleDesktopFullscreen();
    bool remoteKeysActive() const;
    // Remote Down: hides the controls but leaves the panels as they are; focus goes to the screen.
    void hideControlsForRemote();
    // Ask the view to focus the screen, or the play/pause button while the controls show, once
    // the current repaint has landed.
    void focusTvSurface();
    void focusTvPlayPause();

    bool controlsVisible() const { return m_controlsVisible; }
    bool controlsHideTimerActive() const { return m_autoHide.armed(); }
    bool scrubbing() const { return m_scrubbing; }
    SidePanel desktopPanel() const { return m_desktopPanel; }
    bool desktopTopBarHovered() const { return m_autoHide.topBarHovered(); }
    bool desktopBottomBarHovered() const { return m_autoHide.bottomBarHovered(); }
    bool desktopSpeedPanelOpen() const { return m_desktopSpeedPanelOpen; }
    bool desktopFullscreen() const { return m_desktopFullscreen; }

    // ---- levels
    void setDesktopLevelTarget(LevelTarget target);
    LevelTarget desktopLevelTarget() const { return m_desktopLevelTarget; }
    double desktopCurrentVolume() const;
    void desktopSetVolume(double value);
    void desktopSetBrightness(double value);
    // Levels set by a drag: unlike the level keys they leave the level bars' target alone.
    void setDragBrightness(double value);
    void setDragVolume(double value);
    double brightness() const { return m_brightness; }

    // ---- the overlay chip
    void setGestureOverlay(OverlayIcon icon, QString text);
    // Hides the chip a little later.
    void hideGestureOverlay();
    OverlayIcon gestureOverlayIcon() const { return m_gestureOverlayIcon; }
    const std::optional<QString> &gestureOverlayText() const { return m_gestureOverlayText; }

signals:
    // The view moves the keyboard focus after the repaint (the play/pause only while the controls show).
    void focusRequested(LocalScreenChrome::FocusTarget target);

private:
    void hideControls();
    void switchBorderlessFullscreen(bool on);

    LocalPlayerState &m_state;
    LocalPlaylist &m_playlist;
    std::function<void(bool)> m_setBorderlessFullscreen;
    ControlsAutoHide m_autoHide;
    ControlsAutoHide m_overlayHide;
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

// Controls, panels, full screen, levels and the overlay chip of the local screen.
#include "app/pages/local_playback/local_screen_chrome.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_playlist.h"
#include "app/services/desktop_window.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

// Decides when the local screen's controls and side panels show, and handles full screen, volume,
// brightness and the overlay chip. User actions change the fields here and ask the player state
// for a repaint; the view then reads them back. Two timers run beside this: one hides idle
// controls, the other clears the chip. Focus is never set here, only requested by signal.
// dispose() must run when the screen is left, as it cancels both timers and gives up full screen.
LocalScreenChrome::LocalScreenChrome(LocalPlayerState &state, LocalPlaylist &playlist,
                                     std::function<void(bool)> setBorderlessFullscreen, QObject *parent)
    : QObject(parent), m_state(state), m_playlist(playlist),
      m_setBorderlessFullscreen(std::move(setBorderlessFullscreen)), m_autoHide(this, state.clock()),
      m_overlayHide(this, state.clock())
{
}

void LocalScreenChrome::dispose()
{
    if (m_desktopFullscreen) {
        m_desktopFullscreen = false;
        switchBorderlessFullscreen(false);
    }
    m_overlayHide.cancel();
    m_autoHide.cancel();
}

void LocalScreenChrome::switchBorderlessFullscreen(bool on)
{
    if (m_setBorderlessFullscreen)
        m_setBorderlessFullscreen(on);
    else
        startGuarded(DesktopWindow::setBorderlessFullscreen(on));
}

// Full screen, the volume and the brightness carry over to the next file. No repaint is requested
// and no hide is scheduled, so both are left to the caller.
void LocalScreenChrome::resetForFileStart()
{
    m_controlsVisible = true;
    m_scrubbing = false;
    m_desktopPanel = SidePanel::None;
    m_autoHide.clearBarHover();
    m_desktopSpeedPanelOpen = false;
    m_autoHide.cancel();
}

// ---- controls

bool LocalScreenChrome::remoteKeysActive() const
{
    return !m_state.isDesktopCinematicMode() && m_state.settings().forceRemoteControlKeys;
}

std::chrono::milliseconds LocalScreenChrome::activeControlsAutoHideDelay() const
{
    return m_state.isDesktopCinematicMode() ? desktopHideDelay : phoneHideDelay;
}

void LocalScreenChrome::showControls(bool scheduleHide)
{
    if (m_state.disposed())
        return;
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        m_state.repaint();
    }
    // In remote-control key mode the controls never time out, since a control may hold the focus;
    // any pending hide is cancelled instead.
    if (scheduleHide && !remoteKeysActive())
        scheduleControlsHide();
    else
        m_autoHide.cancel();
}

void LocalScreenChrome::hideControls()
{
    m_controlsVisible = false;
    m_desktopPanel = SidePanel::None;
    m_desktopSpeedPanelOpen = false;
    m_state.repaint();
}

void LocalScreenChrome::scheduleControlsHide()
{
    // Cancelled before the checks, so each call either restarts the full delay or leaves no hide
    // pending.
    m_autoHide.cancel();
    if (m_state.disposed() || remoteKeysActive())
        return;
    const bool hovered = m_state.isDesktopCinematicMode() && m_autoHide.barHovered();
    if (hovered || m_desktopPanel != SidePanel::None || m_desktopSpeedPanelOpen || !m_controlsVisible || m_scrubbing)
        return;
    // Conditions are checked again when the delay ends, as they may have changed meanwhile. Panels
    // need no second check: opening one calls showControls(false), which cancels this timer.
    m_autoHide.arm(activeControlsAutoHideDelay(), [this] {
        if (m_state.disposed() || m_scrubbing || remoteKeysActive())
            return;
        if (m_state.isDesktopCinematicMode() && m_autoHide.barHovered())
            return;
        hideControls();
    });
}

void LocalScreenChrome::toggleControls()
{
    if (m_controlsVisible) {
        m_autoHide.cancel();
        hideControls();
        // The focused control may just have been hidden, so the screen takes the focus back and
        // keeps receiving keys.
        if (remoteKeysActive())
            focusTvSurface();
    } else {
        showControls();
    }
}

void LocalScreenChrome::toggleDesktopPanel(SidePanel panel)
{
    // Asking for the panel already open closes it.
    const SidePanel request = panel == m_desktopPanel ? SidePanel::None : panel;
    if (request == SidePanel::Episode)
        m_playlist.showCurrentSeason();
    m_desktopPanel = request;
    m_desktopSpeedPanelOpen = false;
    m_state.repaint();
    // Runs after m_desktopPanel has changed, because scheduleControlsHide() does nothing while a
    // panel is open.
    if (request == SidePanel::None)
        scheduleControlsHide();
    else
        showControls(false);
}

void LocalScreenChrome::toggleSpeedPanel()
{
    if (!m_state.ready())
        return;
    const bool open = !m_desktopSpeedPanelOpen;
    // The speed panel and the side panels exclude each other: opening either closes the other.
    m_desktopPanel = SidePanel::None;
    m_desktopSpeedPanelOpen = open;
    m_state.repaint();
    if (open)
        showControls(false);
    else
        scheduleControlsHide();
}

void LocalScreenChrome::setDesktopBarHover(bool hovered, bool top)
{
    if (!m_state.isDesktopCinematicMode() || m_state.disposed())
        return;
    m_autoHide.followBarHover(hovered, top, m_controlsVisible, [this] { m_state.repaint(); },
                              [this] { scheduleControlsHide(); });
}

void LocalScreenChrome::onScrubStart()
{
    m_scrubbing = true;
    m_autoHide.cancel();
    showControls(false);
}

void LocalScreenChrome::onScrubEnd()
{
    // Cleared first, as scheduleControlsHide() refuses to arm during a scrub.
    m_scrubbing = false;
    scheduleControlsHide();
}

void LocalScreenChrome::toggleDesktopFullscreen()
{
    // Leaving stays possible whatever the state of playback: nobody is trapped without a frame.
    if (!m_state.ready() && !m_desktopFullscreen)
        return;
    m_desktopFullscreen = !m_desktopFullscreen;
    m_desktopPanel = SidePanel::None;
    m_desktopSpeedPanelOpen = false;
    m_state.repaint();
    switchBorderlessFullscreen(m_desktopFullscreen);
    // Leaves the controls up with no hide pending, until a later call schedules one.
    showControls(false);
}

// Unlike hideControls(), this leaves the panel fields alone. The focus request goes out even when
// the controls were already hidden.
void LocalScreenChrome::hideControlsForRemote()
{
    m_autoHide.cancel();
    if (m_controlsVisible) {
        m_controlsVisible = false;
        m_state.repaint();
    }
    focusTvSurface();
}

void LocalScreenChrome::focusTvSurface()
{
    if (!m_state.disposed())
        emit focusRequested(FocusTarget::Surface);
}

void LocalScreenChrome::focusTvPlayPause()
{
    if (!m_state.disposed())
        emit focusRequested(FocusTarget::PlayPause);
}

// ---- levels

void LocalScreenChrome::setDesktopLevelTarget(LevelTarget target)
{
    if (target == m_desktopLevelTarget)
        return;
    m_desktopLevelTarget = target;
    m_state.repaint();
}

double LocalScreenChrome::desktopCurrentVolume() const
{
    const double fallback = std::clamp(m_desktopVolume, 0.0, 1.0);
    if (!m_state.playerOpen())
        return fallback;
    bool ok = false;
    // The player's volume runs from 0 to 100 and ours from 0 to 1: "65" becomes 0.65 and "130" is
    // clamped to 1. A missing property reads as an empty string, fails to parse and gives the last
    // volume set here.
    const double x =
        m_state.playerService().player()->propertyString(u"volume"_qs).value_or(QString()).toDouble(&ok) / 100.0;
    return ok && std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : fallback;
}

void LocalScreenChrome::desktopSetVolume(double value)
{
    if (!m_state.playerOpen())
        return;
    const double v = std::clamp(value, 0.0, 1.0);
    // A change too small to matter shows no chip and writes nothing to the player.
    if (std::abs(v - desktopCurrentVolume()) < 0.0001)
        return;
    m_desktopLevelTarget = LevelTarget::Volume;
    m_desktopVolume = v;
    // The player gets the fraction while the chip rounds: 0.654 is written as 65.4 and shown as
    // 65%.
    m_state.playerService().player()->setPropertyString(u"volume"_qs, QString::number(100.0 * v));
    m_state.repaint();
    setGestureOverlay(v == 0.0 ? OverlayIcon::VolumeMuted : OverlayIcon::Volume,
                      u"音量 "_qs + QString::number(std::llround(100.0 * v)) + u'%');
    // Must follow setGestureOverlay(), which cancels the hide timer; in the reverse order the chip
    // would stay up.
    hideGestureOverlay();
}

void LocalScreenChrome::desktopSetBrightness(double value)
{
    // The floor of 0.2 keeps the picture from being dimmed to nothing.
    const double b = std::clamp(value, 0.2, 1.0);
    if (std::abs(b - m_brightness) < 0.0001)
        return;
    m_desktopLevelTarget = LevelTarget::Brightness;
    m_brightness = b;
    m_state.repaint();
    setGestureOverlay(OverlayIcon::Brightness, u"亮度 "_qs + QString::number(std::llround(100.0 * b)) + u'%');
    hideGestureOverlay();
}

void LocalScreenChrome::setDragBrightness(double value)
{
    m_brightness = std::clamp(value, 0.2, 1.0);
    m_state.repaint();
}

void LocalScreenChrome::setDragVolume(double value)
{
    // Stored even without an open player, where it serves as the fallback of
    // desktopCurrentVolume(). Unlike desktopSetVolume(), a drag shows no chip from here.
    m_desktopVolume = std::clamp(value, 0.0, 1.0);
    if (m_state.playerOpen())
        m_state.playerService().player()->setPropertyString(u"volume"_qs, QString::number(100.0 * m_desktopVolume));
    m_state.repaint();
}

// ---- the overlay chip

void LocalScreenChrome::setGestureOverlay(OverlayIcon icon, QString text)
{
    // Stops an earlier hide from removing the new text too soon. The chip then stays until
    // hideGestureOverlay() is called.
    m_overlayHide.cancel();
    m_gestureOverlayIcon = icon;
    m_gestureOverlayText = std::move(text);
    m_state.repaint();
}

// Does not hide at once: the chip stays for overlayHideDelay, then loses its text and returns to
// the default icon.
void LocalScreenChrome::hideGestureOverlay()
{
    if (m_state.disposed())
        return;
    m_overlayHide.arm(overlayHideDelay, [this] {
        if (m_state.disposed())
            return;
        m_gestureOverlayText.reset();
        m_gestureOverlayIcon = OverlayIcon::Info;
        m_state.repaint();
    });
}

} // namespace tavimo

// Controls, transport and the screen settings the bars read.
#include "app/pages/local_playback/player_screen_controller.h"

#include "app/services/desktop_window.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {
using Micros = std::chrono::microseconds;
} // namespace

// ---- controls

bool PlayerScreenController::remoteKeysActive() const
{
    // Desktop cinematic mode takes precedence: the remote key setting has no effect there.
    return !isDesktopCinematicMode() && m_appState.settings().forceRemoteControlKeys;
}

std::chrono::milliseconds PlayerScreenController::activeControlsAutoHideDelay() const
{
    return isDesktopCinematicMode() ? desktopHideDelay : phoneHideDelay;
}

// While remote keys are active the controls do not hide by themselves, even when scheduleHide is
// true. A countdown that is already running is stopped in that case too.
void PlayerScreenController::showControls(bool scheduleHide)
{
    if (m_disposed)
        return;
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        repaint();
    }
    if (scheduleHide && !remoteKeysActive())
        scheduleControlsHide();
    else
        m_autoHide.cancel();
}

void PlayerScreenController::scheduleControlsHide()
{
    // Cancelling first makes each call restart the countdown, and also stops it when one of the
    // checks below returns early.
    m_autoHide.cancel();
    if (m_disposed || remoteKeysActive())
        return;
    const bool hovered = isDesktopCinematicMode() && m_autoHide.barHovered();
    // These states hold the controls open, and no countdown starts while one lasts. Code that ends
    // such a state has to change its field first and then call this method again, as onScrubEnd
    // does.
    if (hovered || m_desktopPanel != SidePanel::None || m_desktopSpeedPanelOpen || !m_controlsVisible || m_scrubbing)
        return;
    m_autoHide.arm(activeControlsAutoHideDelay(), [this] {
        // Checked again when the timer fires, since scrubbing, hovering or the remote key setting
        // may have changed during the delay.
        if (m_disposed || m_scrubbing || remoteKeysActive())
            return;
        if (isDesktopCinematicMode() && m_autoHide.barHovered())
            return;
        m_controlsVisible = false;
        m_desktopPanel = SidePanel::None;
        m_desktopSpeedPanelOpen = false;
        repaint();
    });
}

void PlayerScreenController::toggleControls()
{
    if (m_controlsVisible) {
        m_autoHide.cancel();
        m_controlsVisible = false;
        m_desktopPanel = SidePanel::None;
        m_desktopSpeedPanelOpen = false;
        repaint();
        // With the controls hidden, remote keys need somewhere to go, so focus is requested for
        // the surface.
        if (remoteKeysActive())
            focusTvSurface();
    } else {
        showControls();
    }
}

// Asking for the panel that is already open closes it. The side panels and the speed panel exclude
// each other, so opening one closes the other.
void PlayerScreenController::toggleDesktopPanel(SidePanel panel)
{
    const SidePanel request = panel == m_desktopPanel ? SidePanel::None : panel;
    // The episode panel opens on the season of the current entry, not on the one last browsed.
    if (request == SidePanel::Episode && currentEntry())
        m_episodePanelSeason = desktopEpisodeInfoForIndex(m_currentIndex).season;
    m_desktopPanel = request;
    m_desktopSpeedPanelOpen = false;
    repaint();
    // m_desktopPanel has been updated by now, which matters because scheduleControlsHide refuses
    // to start while a panel is open.
    if (request == SidePanel::None)
        scheduleControlsHide();
    else
        showControls(false);
}

void PlayerScreenController::setDesktopBarHover(bool hovered, bool top)
{
    if (!isDesktopCinematicMode() || m_disposed)
        return;
    m_autoHide.followBarHover(hovered, top, m_controlsVisible, [this] { repaint(); },
                              [this] { scheduleControlsHide(); });
}

// ---- transport

bool PlayerScreenController::isPlaying() const
{
    return m_service->isPlaying();
}

// The speed is read from the player as text. A missing, unreadable, zero or negative value counts
// as normal speed, 1.0.
double PlayerScreenController::currentRate() const
{
    if (!playerOpen())
        return 1.0;
    bool ok = false;
    const double rate = m_service->player()->propertyString(u"speed"_qs).value_or(QString()).toDouble(&ok);
    return ok && std::isfinite(rate) && rate > 0 ? rate : 1.0;
}

// m_position changes only after the seek has finished, so a seek that throws leaves the shown
// position alone.
QCoro::Task<> PlayerScreenController::seekTo(Micros target)
{
    if (!playerOpen())
        co_return;
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<> seeking = m_service->seek(target, m_appState.settings().flushBufferOnSeek);
    co_await std::move(seeking);
    if (!self)
        co_return;
    m_position = target;
    onSeeked(target);
    repaint();
}

QCoro::Task<> PlayerScreenController::seekRelative(Micros delta, bool showOverlay)
{
    if (!ready())
        co_return;
    // The service is asked for the length when m_duration is not set yet. If both are zero, the
    // target has no upper limit.
    Micros d = m_duration;
    if (d < Micros(1))
        d = m_service->duration();
    // The target is kept inside the file: from 5 s a step of -10 s gives 0, and from 118 s of a
    // 120 s file a step of +10 s gives 120 s.
    Micros target = m_position + delta;
    if (target.count() < 0)
        target = Micros(0);
    if (d.count() > 0 && target > d)
        target = d;
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<> seeking = seekTo(target);
    co_await std::move(seeking);
    if (!self)
        co_return;
    if (showOverlay) {
        // The overlay shows the requested step in whole seconds, even if the limits above made the
        // real move shorter.
        const qint64 seconds = std::abs(std::chrono::duration_cast<std::chrono::seconds>(delta).count());
        const bool back = delta.count() < 0;
        setGestureOverlay(back ? OverlayIcon::Rewind : OverlayIcon::Forward,
                          (back ? u"快退 "_qs : u"快进 "_qs) + QString::number(seconds) + u's');
        hideGestureOverlay();
    }
}

QCoro::Task<> PlayerScreenController::togglePlayPause(bool showOverlay)
{
    if (!ready())
        co_return;
    showControls();
    QPointer<PlayerScreenController> self(this);
    // Remembered before the await, because isPlaying may give the opposite answer afterwards and
    // the overlay has to name the action taken.
    const bool pausing = m_service->isPlaying();
    QCoro::Task<> acting = pausing ? m_service->pause() : m_service->play();
    co_await std::move(acting);
    if (!self)
        co_return;
    updateDanmakuPause();
    if (showOverlay) {
        setGestureOverlay(pausing ? OverlayIcon::Pause : OverlayIcon::Play, pausing ? u"暂停"_qs : u"播放"_qs);
        hideGestureOverlay();
    }
    repaint();
}

QCoro::Task<> PlayerScreenController::play()
{
    return setPlaying(true);
}

QCoro::Task<> PlayerScreenController::pause()
{
    return setPlaying(false);
}

// Takes the wanted state instead of flipping the present one, so repeating a call does not undo
// it. The danmaku state is updated after the await, when the service can report the new state.
QCoro::Task<> PlayerScreenController::setPlaying(bool playing)
{
    showControls();
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<> acting = playing ? m_service->play() : m_service->pause();
    co_await std::move(acting);
    if (self)
        updateDanmakuPause();
}

// Moves the shown position without seeking; the player itself is moved by seekTo.
void PlayerScreenController::scrubTo(Micros position)
{
    m_position = position;
    repaint();
}

// While m_scrubbing is set, neither a new countdown nor a timer that fires can hide the controls
// under the user's hand.
void PlayerScreenController::onScrubStart()
{
    m_scrubbing = true;
    m_autoHide.cancel();
    showControls(false);
}

void PlayerScreenController::onScrubEnd()
{
    // Must be cleared before the call below, which returns without starting a countdown while
    // scrubbing.
    m_scrubbing = false;
    scheduleControlsHide();
}

void PlayerScreenController::toggleSpeedPanel()
{
    if (!ready())
        return;
    const bool open = !m_desktopSpeedPanelOpen;
    m_desktopPanel = SidePanel::None;
    m_desktopSpeedPanelOpen = open;
    repaint();
    if (open)
        showControls(false);
    else
        scheduleControlsHide();
}

QCoro::Task<> PlayerScreenController::setRate(double rate)
{
    setRateNow(rate);
    co_return;
}

void PlayerScreenController::setDesktopLevelTarget(LevelTarget target)
{
    if (target == m_desktopLevelTarget)
        return;
    m_desktopLevelTarget = target;
    repaint();
}

// mpv counts volume from 0 to 100 and the screen from 0 to 1: "35" gives 0.35, and "130" is
// limited to 1.0. Without a player or a readable value, the stored volume is used.
double PlayerScreenController::desktopCurrentVolume() const
{
    const double fallback = std::clamp(m_desktopVolume, 0.0, 1.0);
    if (!playerOpen())
        return fallback;
    bool ok = false;
    const double x = m_service->player()->propertyString(u"volume"_qs).value_or(QString()).toDouble(&ok) / 100.0;
    return ok && std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : fallback;
}

void PlayerScreenController::desktopSetVolume(double value)
{
    if (!playerOpen())
        return;
    const double v = std::clamp(value, 0.0, 1.0);
    // A change too small to notice is dropped, so no overlay pops up for it.
    if (std::abs(v - desktopCurrentVolume()) < 0.0001)
        return;
    m_desktopLevelTarget = LevelTarget::Volume;
    m_desktopVolume = v;
    m_service->player()->setPropertyString(u"volume"_qs, QString::number(100.0 * v));
    repaint();
    setGestureOverlay(v == 0.0 ? OverlayIcon::VolumeMuted : OverlayIcon::Volume,
                      u"音量 "_qs + QString::number(std::llround(100.0 * v)) + u'%');
    hideGestureOverlay();
}

void PlayerScreenController::desktopSetBrightness(double value)
{
    // Brightness stops at 0.2, so a request for 0.05 gives 20% and the picture does not go fully
    // dark.
    const double b = std::clamp(value, 0.2, 1.0);
    if (std::abs(b - m_brightness) < 0.0001)
        return;
    m_desktopLevelTarget = LevelTarget::Brightness;
    m_brightness = b;
    repaint();
    setGestureOverlay(OverlayIcon::Brightness, u"亮度 "_qs + QString::number(std::llround(100.0 * b)) + u'%');
    hideGestureOverlay();
}

void PlayerScreenController::setDragBrightness(double value)
{
    m_brightness = std::clamp(value, 0.2, 1.0);
    repaint();
}

// The value is stored even without a player, and desktopCurrentVolume then falls back on it.
// Unlike desktopSetVolume, this shows no overlay of its own.
void PlayerScreenController::setDragVolume(double value)
{
    m_desktopVolume = std::clamp(value, 0.0, 1.0);
    if (playerOpen())
        m_service->player()->setPropertyString(u"volume"_qs, QString::number(100.0 * m_desktopVolume));
    repaint();
}

// Focus is requested even if the controls were already hidden, unlike in toggleControls.
void PlayerScreenController::hideControlsForRemote()
{
    m_autoHide.cancel();
    if (m_controlsVisible) {
        m_controlsVisible = false;
        repaint();
    }
    focusTvSurface();
}

void PlayerScreenController::focusTvSurface()
{
    if (!m_disposed)
        emit focusRequested(FocusTarget::Surface);
}

void PlayerScreenController::focusTvPlayPause()
{
    if (!m_disposed)
        emit focusRequested(FocusTarget::PlayPause);
}

// Without a player the rate is dropped, not remembered; currentRate reads it back from the player.
void PlayerScreenController::setRateNow(double rate)
{
    if (!playerOpen())
        return;
    m_service->player()->setPropertyString(u"speed"_qs, QString::number(rate));
    repaint();
}

void PlayerScreenController::setGestureOverlay(OverlayIcon icon, QString text)
{
    // A hide timer left from an earlier overlay would otherwise remove the new text too soon. The
    // caller then calls hideGestureOverlay to start a fresh delay.
    cancelTimer(GestureOverlayTimer);
    m_gestureOverlayIcon = icon;
    m_gestureOverlayText = std::move(text);
    repaint();
}

void PlayerScreenController::hideGestureOverlay()
{
    if (m_disposed)
        return;
    armTimer(GestureOverlayTimer, overlayHideDelay);
}

void PlayerScreenController::toggleDesktopFullscreen()
{
    // Leaving stays possible whatever the state of playback: nobody is trapped without a frame.
    if (!ready() && !m_desktopFullscreen)
        return;
    m_desktopFullscreen = !m_desktopFullscreen;
    m_desktopPanel = SidePanel::None;
    m_desktopSpeedPanelOpen = false;
    repaint();
    // A function supplied in the options takes the place of the desktop window call, so just one
    // of them changes the window.
    if (m_options.setBorderlessFullscreen)
        m_options.setBorderlessFullscreen(m_desktopFullscreen);
    else
        startGuarded(DesktopWindow::setBorderlessFullscreen(m_desktopFullscreen));
    // The controls are shown with no countdown, so they stay up after the change until something
    // schedules their hiding.
    showControls(false);
}

int PlayerScreenController::seekBackSeconds() const
{
    return m_appState.settings().seekBackwardSeconds;
}

bool PlayerScreenController::showBufferSpeed() const
{
    return m_appState.settings().showBufferSpeed;
}

bool PlayerScreenController::showSystemTimeInControls() const
{
    return m_appState.settings().showSystemTimeInControls;
}

bool PlayerScreenController::showBatteryInControls() const
{
    return m_appState.settings().showBatteryInControls;
}

int PlayerScreenController::seekForwardSeconds() const
{
    return m_appState.settings().seekForwardSeconds;
}

// The title also serves as file name and item id, so all three entries carry the same text.
QVariantMap PlayerScreenController::appBarSlotParams() const
{
    const QString name = title();
    return {{u"page"_qs, u"player"_qs},
            {u"source"_qs, u"local"_qs},
            {u"fileName"_qs, name},
            {u"playback"_qs, QVariantMap{{u"itemId"_qs, name}, {u"title"_qs, name}}}};
}

} // namespace tavimo

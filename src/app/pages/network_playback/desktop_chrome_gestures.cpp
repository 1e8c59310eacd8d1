// The desktop chrome's gestures on the picture: double tap, side drags for the levels, the
// horizontal seek drag and the long press for a faster rate.
#include "app/pages/network_playback/desktop_chrome_controller.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "app/pages/playback_chrome/long_press_speed.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

QCoro::Task<> DesktopChromeController::handleDoubleTap(std::optional<QPointF> position, double width)
{
    if (!gesturesEnabled())
        co_return;
    // Without a position the tap counts as central. At a width of 900, x below 300 is left, 300 up
    // to 600 is centre, and 600 or more is right; a width of 0 keeps the centre action.
    const double x = position ? position->x() : width / 2;
    const AppSettings &s = m_appState.settings();
    DoubleTapAction action = s.doubleTapCenter;
    if (width > 0 && x < width / 3)
        action = s.doubleTapLeft;
    else if (width > 0 && x >= 2 * width / 3)
        action = s.doubleTapRight;
    if (action == DoubleTapAction::None)
        co_return;
    // Only the chosen branch creates its task. The last one takes whatever remains, so a new
    // DoubleTapAction would seek forward until it gets a branch of its own.
    QCoro::Task<> acting = action == DoubleTapAction::PlayPause ? togglePlayPause()
        : action == DoubleTapAction::SeekBackward               ? seekRelative(-std::chrono::seconds(s.seekBackwardSeconds))
                                                                 : seekRelative(std::chrono::seconds(s.seekForwardSeconds));
    co_await std::move(acting);
}

void DesktopChromeController::onSideDragStart(QPointF position, double width)
{
    if (!gesturesEnabled())
        return;
    // Stored even if this side's gesture is switched off; the mode None then makes the updates
    // change nothing.
    m_gestureStart = position;
    const bool leftHalf = width <= 0 || position.x() < width / 2;
    const AppSettings &s = m_appState.settings();
    // The middle line belongs to the right half; without a width everything is the left half.
    if (leftHalf && s.gestureBrightness) {
        m_gestureMode = PlaybackGestureMode::Brightness;
        // Updates add the whole distance from the start point to this level, so sliding back to
        // where the drag began restores it.
        m_dragStartBrightness = m_brightness;
        setGestureOverlay(GestureIcon::Brightness, brightnessToastText(m_brightness));
    } else if (!leftHalf && s.gestureVolume) {
        m_gestureMode = PlaybackGestureMode::Volume;
        // Starts from the player's own volume, since m_volume may differ. An unreadable value
        // counts as 100 percent.
        const std::optional<double> volume =
            readNumber(m_playback.playerService().player(), QStringLiteral("volume"));
        m_volume = std::clamp(volume.value_or(100) / 100, 0.0, 1.0);
        m_dragStartVolume = m_volume;
        setGestureOverlay(GestureIcon::Volume, volumeToastText(m_volume));
    } else {
        m_gestureMode = PlaybackGestureMode::None;
    }
}

void DesktopChromeController::onSideDragUpdate(QPointF position, double height)
{
    if (!gesturesEnabled() || !m_gestureStart || height <= 0)
        return;
    // y grows downwards, hence the minus: 100 up in a height of 400 gives +0.25, which takes a
    // volume of 0.5 to 0.75.
    const double delta = std::clamp(-(position.y() - m_gestureStart->y()) / height, -1.0, 1.0);
    if (m_gestureMode == PlaybackGestureMode::Volume) {
        const double v = std::clamp(m_dragStartVolume + delta, 0.0, 1.0);
        m_volume = v;
        m_playback.playerService().player()->setPropertyString(QStringLiteral("volume"), QString::number(100 * v));
        setGestureOverlay(v == 0 ? GestureIcon::Muted : GestureIcon::Volume, volumeToastText(v));
    } else if (m_gestureMode == PlaybackGestureMode::Brightness) {
        const double b = std::clamp(m_dragStartBrightness + delta, minBrightness, 1.0);
        // An unchanged level, for example while dragging on below the minimum, causes no repaint.
        if (b != m_brightness) {
            m_brightness = b;
            setGestureOverlay(GestureIcon::Brightness, brightnessToastText(b));
        }
    }
}

void DesktopChromeController::onSideDragEnd()
{
    // The updates show the toast without a timer, so its linger starts here. The mode has to be
    // read before it is reset.
    if (m_gestureMode == PlaybackGestureMode::Brightness || m_gestureMode == PlaybackGestureMode::Volume)
        hideGestureOverlay();
    m_gestureMode = PlaybackGestureMode::None;
    m_gestureStart.reset();
}

void DesktopChromeController::onSeekDragStart(QPointF position)
{
    if (!gesturesEnabled() || !m_appState.settings().gestureSeek)
        return;
    m_gestureMode = PlaybackGestureMode::Seek;
    m_gestureStart = position;
    // The base stays fixed during the drag, so offsets do not add up. The target starts there too,
    // which makes a release without movement seek to the base.
    m_seekDragBase = m_playback.lastPosition();
    m_seekDragTarget = m_seekDragBase;
    // Keeps the controls up during the drag; onSeekDragEnd() schedules the hide again.
    showControls(false);
    setGestureOverlay(GestureIcon::Swap, fmtClock(m_seekDragBase));
}

void DesktopChromeController::onSeekDragUpdate(QPointF position, double width)
{
    if (m_gestureMode != PlaybackGestureMode::Seek || !m_gestureStart || width <= 0 || !gesturesEnabled())
        return;
    const Micros duration = m_playback.playerService().duration();
    if (duration.count() <= 0)
        return;
    // The full width stands for the duration, at most 300 s. A quarter of the width is thus 75 s
    // in a two-hour video and 15 s in a 60 s clip.
    const qint64 range = std::min<qint64>(duration.count() / 1000000, seekDragRangeCapSeconds);
    const qint64 offset = std::llround((position.x() - m_gestureStart->x()) / width * double(range));
    // The plain sum can fall outside the video, such as -65 s for a base of 10 s and an offset of
    // -75, so it goes through safeSeekTarget() before being stored.
    m_seekDragTarget = safeSeekTarget(m_seekDragBase + std::chrono::seconds(offset), duration);
    setGestureOverlay(offset < 0 ? GestureIcon::Rewind : GestureIcon::FastForward,
                      seekDragToastText(*m_seekDragTarget, offset));
}

QCoro::Task<> DesktopChromeController::onSeekDragEnd()
{
    if (m_gestureMode != PlaybackGestureMode::Seek)
        co_return;
    QPointer<DesktopChromeController> self(this);
    // Take the target and reset the gesture before waiting, so that a drag begun during the seek
    // is not wiped when it returns.
    const std::optional<Micros> target = m_seekDragTarget;
    m_gestureMode = PlaybackGestureMode::None;
    m_gestureStart.reset();
    m_seekDragTarget.reset();
    if (target && gesturesEnabled()) {
        try {
            QCoro::Task<> landing = landSeek(*target);
            co_await std::move(landing);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    // Also reached after a failed seek, so the toast and the controls still get their timers.
    hideGestureOverlay();
    scheduleControlsHide();
}

void DesktopChromeController::onLongPressStart(QPointF position)
{
    if (!gesturesEnabled() || !m_appState.settings().gestureLongPressSpeed)
        return;
    m_gestureMode = PlaybackGestureMode::Speed;
    m_longPressStart = position;
    const double base = rate();
    // The rate before the press serves as the base for slides and is restored at the end.
    m_longPressBaseRate = base;
    const double next = LongPressSpeed::pressRate(base, m_appState.settings().longPressSpeedMultiplier);
    setRate(next);
    // The toast shows the factor, not the rate: 3.0 from a base of 1.5 is passed as 2.
    setGestureOverlay(GestureIcon::Speed, speedMultiplierToastText(next / base));
}

void DesktopChromeController::onLongPressMoveUpdate(QPointF position, double height)
{
    if (m_gestureMode != PlaybackGestureMode::Speed || !gesturesEnabled() || !m_appState.settings().longPressSlideSpeed
        || !m_longPressBaseRate || !m_longPressStart || height <= 0)
        return;
    const double multiplier = LongPressSpeed::slidFactor(m_appState.settings().longPressSpeedMultiplier,
                                                         m_longPressStart->y(), position.y(), height);
    // Multiplies the base, not the current rate, so repeated updates do not compound: base 1.5 and
    // factor 2 give 3.0 on each move.
    setRate(LongPressSpeed::clamped(*m_longPressBaseRate * multiplier));
    setGestureOverlay(GestureIcon::Speed, speedMultiplierToastText(multiplier));
}

void DesktopChromeController::onLongPressEnd()
{
    if (m_gestureMode != PlaybackGestureMode::Speed)
        return;
    m_gestureMode = PlaybackGestureMode::None;
    const std::optional<double> base = m_longPressBaseRate;
    m_longPressBaseRate.reset();
    m_longPressStart.reset();
    // No gesture check is needed to restore the rate, because setRate() does nothing without a
    // ready player.
    if (base)
        setRate(*base);
    hideGestureOverlay();
}

} // namespace tavimo

/*
 * Turns key events from a remote into seeking, play/pause and a temporary speed-up. Events enter
 * through handleKeyEvent, which follows the TV rules when a bars controller was given and the
 * touch rules otherwise; both end in handleSelect for the select keys. A hold is spread over a
 * press, a delayed coroutine and a release, which share the hold id, the speed flag and the base
 * rate. The returned bool tells the caller whether the key was used up.
 */
#include "app/pages/network_playback/tv_remote_keys.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace tavimo {

namespace {

bool isSelectKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

// A non-null `m_bars` is what selects the TV rules in handleKeyEvent; the other constructor leaves
// it null.
TvRemoteKeys::TvRemoteKeys(DesktopChromeController &chrome, TvBarsController &bars, QObject *parent)
    : QObject(parent), m_chrome(chrome), m_bars(&bars)
{
}

TvRemoteKeys::TvRemoteKeys(DesktopChromeController &chrome, TouchHooks touch, QObject *parent)
    : QObject(parent), m_chrome(chrome), m_touch(std::move(touch))
{
}

// Any key other than left counts as forward, so callers check for an arrow first. A backward
// setting of 10 seconds gives -10,000,000 microseconds.
std::chrono::microseconds TvRemoteKeys::seekStep(int key) const
{
    const AppSettings &settings = m_chrome.appState().settings();
    return key == Qt::Key_Left ? -std::chrono::microseconds(std::chrono::seconds(settings.seekBackwardSeconds))
                               : std::chrono::microseconds(std::chrono::seconds(settings.seekForwardSeconds));
}

bool TvRemoteKeys::handleKeyEvent(const QKeyEvent &event, bool surfaceFocused)
{
    if (m_disposed)
        return false;
    if (!m_bars)
        return handleTouchKey(event, surfaceFocused);
    const int key = event.key();
    // Auto-repeats do not count as presses, so holding an arrow seeks once.
    const bool down = event.type() == QEvent::KeyPress && !event.isAutoRepeat();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right;
    if (down && arrow) {
        // This comes before the focus test, so an arrow brings up the controls even while one of
        // them has the focus. It is used up only when it seeks; with a panel open it is passed on.
        m_chrome.showControls();
        if (m_chrome.chromeEnabled() && m_bars->panel() == TvBarsController::PlaybackRow) {
            startGuarded(m_chrome.seekRelative(seekStep(key)));
            return true;
        }
    }
    // A control holding the focus keeps its keys.
    if (!surfaceFocused || !m_chrome.chromeEnabled())
        return false;
    if (!isSelectKey(key))
        return false; // the arrows were decided above: a panel is open
    return handleSelect(event);
}

bool TvRemoteKeys::handleTouchKey(const QKeyEvent &event, bool surfaceFocused)
{
    // A control holding the focus keeps its keys.
    if (!surfaceFocused)
        return false;
    const int key = event.key();
    const bool down = event.type() == QEvent::KeyPress && !event.isAutoRepeat();
    // Up and down are decided before the chromeEnabled test, so they work without it. Down is
    // passed on when the controls are already hidden.
    if (down && key == Qt::Key_Up) {
        m_chrome.showControls(false);
        if (m_touch.focusPlayPause)
            m_touch.focusPlayPause();
        return true;
    }
    if (down && key == Qt::Key_Down) {
        if (!m_chrome.controlsVisible())
            return false;
        m_chrome.hideControlsForRemote();
        if (m_touch.focusSurface)
            m_touch.focusSurface();
        return true;
    }
    if (!m_chrome.chromeEnabled())
        return false;
    if (!isSelectKey(key)) {
        if (!down || (key != Qt::Key_Left && key != Qt::Key_Right))
            return false;
        startGuarded(m_chrome.seekRelative(seekStep(key)));
        return true;
    }
    return handleSelect(event);
}

bool TvRemoteKeys::handleSelect(const QKeyEvent &event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (event.isAutoRepeat())
        return false;
    // With the long-press setting off there is no hold to wait for, so playback toggles on the
    // press and the release is ignored.
    if (!m_chrome.appState().settings().gestureLongPressSpeed) {
        if (!press)
            return false;
        startGuarded(m_chrome.togglePlayPause());
        return true;
    }
    if (press) {
        // A hold is already under way. Starting again would store the raised rate as the base and
        // lose the real one.
        if (m_selectHoldTimer != 0)
            return true;
        m_selectHoldSpeedActive = false;
        m_selectHoldBaseRate = m_chrome.rate();
        // Each hold gets its own id, since a sleeping coroutine is not cancelled. Press, release
        // at 100 ms and press again at 200 ms: the first sleeper wakes at 420 ms, finds id 2
        // instead of 1 and ends.
        const quint64 id = ++m_timerSerial;
        m_selectHoldTimer = id;
        // Everything comes in as parameters, which are copied into the coroutine's frame; captures
        // would die with the lambda object while the coroutine sleeps.
        auto fire = [](QPointer<TvRemoteKeys> self, Clock *clock, quint64 id) -> QCoro::Task<> {
            QCoro::Task<> sleeping = clock->sleep(selectHoldDelay);
            co_await std::move(sleeping);
            if (!self || self->m_disposed || self->m_selectHoldTimer != id || !self->m_chrome.playback().playerReady())
                co_return;
            DesktopChromeController &chrome = self->m_chrome;
            const double base = self->m_selectHoldBaseRate.value_or(chrome.rate());
            // A multiplier of 3 on a base of 2 gives 6, clamped to 5. The toast then shows 5 / 2 =
            // 2.5, the speed-up really applied.
            const double rate =
                std::clamp(chrome.appState().settings().longPressSpeedMultiplier * base, minHoldRate, maxHoldRate);
            self->m_selectHoldSpeedActive = true;
            chrome.setRate(rate);
            chrome.setGestureOverlay(GestureIcon::Speed, speedMultiplierToastText(rate / base));
        };
        startGuarded(fire(this, &m_chrome.clock(), id));
        return true;
    }
    // Clearing the id makes a coroutine that is still asleep end without effect. The flag then
    // tells a hold that reached the speed-up, which is undone, from a short press, which toggles
    // playback.
    m_selectHoldTimer = 0;
    if (m_selectHoldSpeedActive) {
        m_selectHoldSpeedActive = false;
        const std::optional<double> base = m_selectHoldBaseRate;
        m_selectHoldBaseRate.reset();
        if (base && m_chrome.playback().playerReady())
            m_chrome.setRate(*base);
        m_chrome.hideGestureOverlay();
    } else {
        m_selectHoldBaseRate.reset();
        startGuarded(m_chrome.togglePlayPause());
    }
    return true;
}

void TvRemoteKeys::dispose()
{
    // The flag turns away later keys, and clearing the id stops a pending hold from changing the
    // rate.
    m_disposed = true;
    m_selectHoldTimer = 0;
}

} // namespace tavimo

/*
 * Turns taps, drags, long presses, mouse buttons and keys into calls on the screen's chrome and
 * transport. Drags and the long press share one gesture mode. A start handler checks readiness and
 * settings, then records the mode and a base value; updates work from that base, so rounding never
 * builds up, and the end handler clears the mode. Keys go to the shared input map or to the
 * remote-control handler, depending on the layout and on whether the remote's keys are active.
 * Seeks and play/pause toggles run as coroutines, so code that resumes after a wait must not
 * assume the screen's objects still exist.
 */
#include "app/pages/local_playback/local_screen_input.h"

#include "app/pages/local_playback/desktop_episode_info.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_transport.h"
#include "app/pages/playback_chrome/long_press_speed.h"
#include "core/guarded_task.h"
#include "prefs/desktop_shortcuts.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using Icon = LocalScreenChrome::OverlayIcon;
using Level = LocalScreenChrome::LevelTarget;
using Panel = LocalScreenChrome::SidePanel;

// mapHooks() and levelKeyStep() convert between the two enums with plain casts, so their numeric
// values must agree; a mismatch would make a brightness key move the volume.
static_assert(int(Level::Volume) == int(PlaybackInputMap::Level::Volume)
              && int(Level::Brightness) == int(PlaybackInputMap::Level::Brightness));

// Rounds to the nearest whole percent: 0.456 gives "46%".
QString percent(double value)
{
    return QString::number(std::llround(value * 100.0)) + u'%';
}

// The number is a multiple of the rate before the press, not the playback rate itself: going from
// 1.5 to 3.0 reads ×2.00.
QString factorText(double factor)
{
    return u"倍速 ×"_qs + QString::number(factor, 'f', 2);
}

// The route key opens this screen's line panel; there is no version panel here.
std::optional<Panel> panelFor(DesktopShortcutAction action)
{
    switch (action) {
    case DesktopShortcutAction::TogglePanelRoute: return Panel::Line;
    case DesktopShortcutAction::TogglePanelAudio: return Panel::Audio;
    case DesktopShortcutAction::TogglePanelSubtitle: return Panel::Subtitle;
    case DesktopShortcutAction::TogglePanelDanmaku: return Panel::Danmaku;
    case DesktopShortcutAction::TogglePanelEpisode: return Panel::Episode;
    case DesktopShortcutAction::TogglePanelAnime4k: return Panel::Anime4k;
    // No value makes the togglePanel hook return false, which tells the map that this screen has
    // no panel for the action.
    default: return std::nullopt;
    }
}

// The transport comes as a QPointer by value, so the coroutine keeps its own guard and ends
// quietly if the transport is already gone. Step lengths are read on each call; a back step of 10
// becomes a delta of -10 s.
QCoro::Task<> seekBy(QPointer<LocalTransport> transport, bool forward, bool overlay)
{
    if (!transport)
        co_return;
    const auto delta = forward ? std::chrono::seconds(transport->seekForwardSeconds())
                               : -std::chrono::seconds(transport->seekBackSeconds());
    QCoro::Task<> seeking = transport->seekRelative(delta, overlay);
    co_await std::move(seeking);
}

} // namespace

// m_map is the last member declared, so it is built after everything its hooks reach through
// `this` and destroyed before it.
LocalScreenInput::LocalScreenInput(LocalPlayerState &state, LocalScreenChrome &chrome, LocalTransport &transport,
                                   QObject *parent)
    : QObject(parent), m_state(state), m_chrome(chrome), m_transport(transport),
      m_map(state.appState(), state.clock(), mapHooks())
{
}

PlaybackInputMap::Hooks LocalScreenInput::mapHooks()
{
    PlaybackInputMap::Hooks h;
    h.keysReady = [this] { return m_state.ready(); };
    // Stricter than keysReady: during external playback the keys stay usable while the map's
    // pointer input does not.
    h.pointerReady = [this] { return m_state.ready() && !m_state.playerService().isExternalPlayback(); };
    // Asks for an open player, not a ready one, so a raised rate can still be put back when
    // playback has stopped being ready.
    h.rateRestorable = [this] { return m_state.playerOpen() && !m_state.playerService().isExternalPlayback(); };
    h.showControls = [this] { m_chrome.showControls(); };
    h.togglePlayPause = [this] { startGuarded(m_transport.togglePlayPause(false)); };
    h.seekStep = [this](bool forward) { startGuarded(seekBy(&m_transport, forward, false)); };
    h.toggleFullscreen = [this] { m_chrome.toggleDesktopFullscreen(); };
    h.togglePanel = [this](DesktopShortcutAction action) {
        const std::optional<Panel> panel = panelFor(action);
        if (panel)
            m_chrome.toggleDesktopPanel(*panel);
        return panel.has_value();
    };
    h.levelTarget = [this] { return PlaybackInputMap::Level(m_chrome.desktopLevelTarget()); };
    // The delta is added to the level as it stands now, so successive key presses add up, unlike a
    // drag, which works from the level at its start.
    h.nudgeLevel = [this](PlaybackInputMap::Level level, double delta) {
        if (level == PlaybackInputMap::Level::Brightness)
            m_chrome.desktopSetBrightness(m_chrome.brightness() + delta);
        else
            m_chrome.desktopSetVolume(m_chrome.desktopCurrentVolume() + delta);
    };
    h.rate = [this] { return m_state.currentRate(); };
    h.setRate = [this](double rate) { m_transport.setRateNow(rate); };
    h.showSpeedOverlay = [this](const QString &text) { m_chrome.setGestureOverlay(Icon::Speed, text); };
    h.hideOverlay = [this] { m_chrome.hideGestureOverlay(); };
    return h;
}

LocalScreenInput::~LocalScreenInput()
{
    dispose();
}

// Runs again from the destructor after an earlier explicit call, so every step here,
// m_map.dispose() included, has to bear repeating. Hold ids start at 1, so zeroing m_selectTimer
// makes a sleeping select hold give up when it wakes.
void LocalScreenInput::dispose()
{
    m_disposed = true;
    m_selectTimer = 0;
    m_map.dispose();
}

const AppSettings &LocalScreenInput::settings() const
{
    return m_state.settings();
}

// Splits the width into thirds. For a width of 900, x below 300 is left, 600 and above is right,
// and the rest is centre. An unknown width counts as centre.
LocalScreenInput::Zone LocalScreenInput::zoneFor(double x, double width)
{
    if (width <= 0)
        return Zone::Centre;
    if (x < width / 3)
        return Zone::Left;
    if (x >= 2 * width / 3)
        return Zone::Right;
    return Zone::Centre;
}

// A drag across the full width moves by the whole window. With a width of 800 and dx of 200, a
// two-hour file uses the 300 s cap and moves 75 s, while a 60 s file moves 15 s. Files shorter
// than one second give 0.
qint64 LocalScreenInput::seekDragDeltaSeconds(double dx, double width, Micros duration)
{
    if (width <= 0 || duration.count() <= 0)
        return 0;
    const qint64 window = std::min<qint64>(duration.count() / 1'000'000, seekWindowCapSeconds);
    if (window <= 0)
        return 0;
    return std::llround(dx / width * static_cast<double>(window));
}

// ---- pointer gestures

void LocalScreenInput::tap()
{
    // Outside full screen a tap only shows the controls and never hides them.
    if (m_state.fullScreen())
        m_chrome.toggleControls();
    else
        m_chrome.showControls();
}

// Without a position the middle of the width is used, which selects the centre action. No member
// is touched after either co_await, so this object may go away during the wait.
QCoro::Task<> LocalScreenInput::handleDoubleTap(std::optional<QPointF> position, double width)
{
    if (m_disposed || !m_state.ready())
        co_return;
    const QPointF at = position.value_or(QPointF(width / 2, 0));
    const AppSettings &s = m_state.appState().settings();
    DoubleTapAction action = s.doubleTapCenter;
    switch (zoneFor(at.x(), width)) {
    case Zone::Left: action = s.doubleTapLeft; break;
    case Zone::Right: action = s.doubleTapRight; break;
    case Zone::Centre: break;
    }
    QPointer<LocalTransport> transport(&m_transport);
    switch (action) {
    case DoubleTapAction::None:
        break;
    case DoubleTapAction::PlayPause: {
        QCoro::Task<> toggling = m_transport.togglePlayPause();
        co_await std::move(toggling);
        break;
    }
    case DoubleTapAction::SeekBackward:
    case DoubleTapAction::SeekForward: {
        QCoro::Task<> seeking = seekBy(transport, action == DoubleTapAction::SeekForward, true);
        co_await std::move(seeking);
        break;
    }
    }
}

void LocalScreenInput::onSideDragStart(QPointF position, double width)
{
    if (m_disposed || !m_state.ready())
        return;
    m_dragStart = position;
    const AppSettings &s = m_state.appState().settings();
    // Level drags split the picture in halves, not in the thirds used for double taps. If the
    // setting for the touched half is off, the mode becomes None and later updates are ignored.
    const bool left = width <= 0 || position.x() < width / 2;
    if (left && s.gestureBrightness) {
        m_mode = GestureMode::Brightness;
        m_sideStartBrightness = m_chrome.brightness();
        m_chrome.setGestureOverlay(Icon::Brightness, u"亮度 "_qs + percent(m_sideStartBrightness));
    } else if (!left && s.gestureVolume) {
        m_mode = GestureMode::Volume;
        m_sideStartVolume = m_chrome.desktopCurrentVolume();
        m_chrome.setDragVolume(m_sideStartVolume);
        m_chrome.setGestureOverlay(Icon::Volume, u"音量 "_qs + percent(m_sideStartVolume));
    } else {
        m_mode = GestureMode::None;
    }
}

void LocalScreenInput::onSideDragUpdate(QPointF position, double height)
{
    if (m_disposed || !m_state.ready() || !m_dragStart || height <= 0
        || (m_mode != GestureMode::Brightness && m_mode != GestureMode::Volume))
        return;
    // Screen y grows downwards, so the subtraction makes an upward drag positive. Moving from y
    // 400 to 300 in a height of 500 gives +0.2, taking a starting volume of 0.5 to 0.7.
    const double delta = std::clamp((m_dragStart->y() - position.y()) / height, -1.0, 1.0);
    if (m_mode == GestureMode::Volume) {
        const double v = std::clamp(m_sideStartVolume + delta, 0.0, 1.0);
        m_chrome.setDragVolume(v);
        // The exact comparison with zero works because the clamp returns its lower bound itself.
        m_chrome.setGestureOverlay(v == 0.0 ? Icon::VolumeMuted : Icon::Volume, u"音量 "_qs + percent(v));
        return;
    }
    // Brightness stops at 0.2 so that a drag cannot turn the picture fully dark. Updates that
    // leave the value unchanged, such as dragging on past a limit, are skipped.
    const double b = std::clamp(m_sideStartBrightness + delta, 0.2, 1.0);
    if (b != m_chrome.brightness()) {
        m_chrome.setDragBrightness(b);
        m_chrome.setGestureOverlay(Icon::Brightness, u"亮度 "_qs + percent(b));
    }
}

void LocalScreenInput::onSideDragEnd()
{
    // The chip is hidden only if a level drag was really under way; the mode and start point are
    // cleared in every case.
    if (m_mode == GestureMode::Brightness || m_mode == GestureMode::Volume)
        m_chrome.hideGestureOverlay();
    m_mode = GestureMode::None;
    m_dragStart.reset();
}

void LocalScreenInput::onSeekDragStart(QPointF position)
{
    if (m_disposed || !m_state.ready() || !m_state.appState().settings().gestureSeek)
        return;
    m_mode = GestureMode::Seek;
    m_dragStart = position;
    m_seekDragBase = m_state.position();
    // Starts at the current position, so a drag that ends without an update seeks to where it
    // began.
    m_seekDragTarget = m_state.position();
    // No hide is scheduled, so the controls stay up during the drag; onSeekDragEnd() schedules it.
    m_chrome.showControls(false);
    m_chrome.setGestureOverlay(Icon::Seek, LocalPlaybackFormat::clock(m_state.position()));
}

void LocalScreenInput::onSeekDragUpdate(QPointF position, double width)
{
    const Micros duration = m_state.duration();
    if (m_mode != GestureMode::Seek || !m_dragStart || width <= 0 || !m_state.ready() || duration.count() <= 0)
        return;
    // A file shorter than one second has no window to drag in, so the target and the chip keep
    // their starting values.
    if (std::min<qint64>(duration.count() / 1'000'000, seekWindowCapSeconds) <= 0)
        return;
    const qint64 delta = seekDragDeltaSeconds(position.x() - m_dragStart->x(), width, duration);
    // Only the target moves here; the seek itself waits for the end of the drag. From 100 s, a dx
    // of -80 over a width of 800 in a long file gives -30 s, a target of 70 s.
    const Micros target = DesktopEpisodeInfo::safeSeekTarget(m_seekDragBase + std::chrono::seconds(delta), duration);
    m_seekDragTarget = target;
    m_chrome.setGestureOverlay(delta < 0 ? Icon::Rewind : Icon::Forward,
                               LocalPlaybackFormat::clock(target) + u"（"_qs + (delta < 0 ? u"-"_qs : u"+"_qs)
                                   + QString::number(std::abs(delta)) + u"s）"_qs);
}

QCoro::Task<> LocalScreenInput::onSeekDragEnd()
{
    if (m_mode != GestureMode::Seek)
        co_return;
    const std::optional<Micros> target = m_seekDragTarget;
    // The gesture state is cleared before the wait, so that a gesture begun during the seek is not
    // wiped when this resumes. From there on only the guarded local pointer is used, never a
    // member.
    m_mode = GestureMode::None;
    m_dragStart.reset();
    m_seekDragTarget.reset();
    QPointer<LocalScreenChrome> chrome(&m_chrome);
    if (target && m_state.ready()) {
        QCoro::Task<> seeking = m_transport.seekTo(*target);
        co_await std::move(seeking);
    }
    if (!chrome)
        co_return;
    chrome->hideGestureOverlay();
    chrome->scheduleControlsHide();
}

void LocalScreenInput::onLongPressStart(QPointF position)
{
    if (m_disposed || !m_state.ready() || !m_state.appState().settings().gestureLongPressSpeed)
        return;
    m_mode = GestureMode::Speed;
    m_longPressOrigin = position;
    const double base = m_state.currentRate();
    // Kept so that the release returns to the viewer's own rate, say 1.25, and not to normal
    // speed.
    m_longPressBaseRate = base;
    const double rate = LongPressSpeed::pressRate(base, m_state.appState().settings().longPressSpeedMultiplier);
    m_transport.setRateNow(rate);
    m_chrome.setGestureOverlay(Icon::Speed, factorText(rate / base));
}

void LocalScreenInput::onLongPressMoveUpdate(QPointF position, double height)
{
    const AppSettings &s = m_state.appState().settings();
    if (m_mode != GestureMode::Speed || !m_state.ready() || !s.longPressSlideSpeed || !m_longPressBaseRate
        || !m_longPressOrigin || height <= 0)
        return;
    // The factor comes from the setting and the distance to the press origin, not from the
    // previous factor, so sliding back undoes the change.
    const double factor = LongPressSpeed::slidFactor(s.longPressSpeedMultiplier, m_longPressOrigin->y(), position.y(), height);
    m_transport.setRateNow(LongPressSpeed::clamped(*m_longPressBaseRate * factor));
    m_chrome.setGestureOverlay(Icon::Speed, factorText(factor));
}

void LocalScreenInput::onLongPressEnd()
{
    if (m_mode != GestureMode::Speed)
        return;
    m_mode = GestureMode::None;
    const std::optional<double> base = m_longPressBaseRate;
    m_longPressBaseRate.reset();
    m_longPressOrigin.reset();
    // An open player is enough here; asking for readiness could leave the raised rate in place.
    if (base && m_state.playerOpen())
        m_transport.setRateNow(*base);
    m_chrome.hideGestureOverlay();
}

// ---- mouse buttons

void LocalScreenInput::pointerDown(int pointerId, Qt::MouseButtons buttons)
{
    if (m_disposed)
        return;
    // Side buttons first, then the right-button hold.
    m_map.sideButtonsDown(buttons);
    m_map.secondaryPointerDown(pointerId, buttons);
}

// ---- keys

bool LocalScreenInput::handleKeyEvent(const QKeyEvent &event, bool editableTextFocused, bool rootHasFocus)
{
    if (m_disposed)
        return false;
    // The desktop shortcuts act in the cinematic layout while the remote's keys are off.
    if (m_state.isDesktopCinematicMode() && !m_chrome.remoteKeysActive()
        && m_map.handleKeyEvent(event, editableTextFocused))
        return true;
    // Also reached when the map declines a key; it returns false unless the remote's keys are
    // active.
    return handleRemoteKey(event, rootHasFocus);
}

// Up and Down come before the readiness check, so the controls can be shown and hidden while
// nothing is ready to play. Left, Right and the select keys need playback to be ready.
bool LocalScreenInput::handleRemoteKey(const QKeyEvent &event, bool rootHasFocus)
{
    if (!m_chrome.remoteKeysActive() || !rootHasFocus)
        return false;
    const bool press = event.type() == QEvent::KeyPress;
    const bool down = press && !event.isAutoRepeat();
    const int key = event.key();
    if (key == Qt::Key_Up && down) {
        // The controls must show before the focus request, since the play/pause button takes focus
        // only while they are visible.
        m_chrome.showControls(false);
        m_chrome.focusTvPlayPause();
        return true;
    }
    if (key == Qt::Key_Down && down) {
        if (!m_chrome.controlsVisible())
            return false;
        m_chrome.hideControlsForRemote();
        return true;
    }
    if (!m_state.ready())
        return false;
    const bool select = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    QPointer<LocalTransport> transport(&m_transport);
    if (!select) {
        if (!down)
            return false;
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            startGuarded(seekBy(transport, key == Qt::Key_Right, true));
            return true;
        }
        return false;
    }
    // With the hold turned off, the press toggles at once. Otherwise the toggle waits for the
    // release, because the press may still become a hold.
    if (!m_state.appState().settings().gestureLongPressSpeed) {
        if (!down)
            return false;
        startGuarded(m_transport.togglePlayPause());
        return true;
    }
    if (down) {
        // A non-zero id means a select key is already down, so pressing a second one, such as
        // Enter while Space is held, starts no second hold.
        if (m_selectTimer == 0) {
            m_selectSpeedActive = false;
            m_selectBaseRate = m_state.currentRate();
            // Each press gets a new id. If a press is released at 200 ms and another starts at 300
            // ms, the first coroutine wakes at 420 ms, finds a different id and stops.
            const quint64 id = ++m_timerSerial;
            m_selectTimer = id;
            // Captures nothing and takes parameters instead: they are copied into the coroutine
            // frame, whereas captures would die with the lambda object while the coroutine sleeps.
            auto fire = [](QPointer<LocalScreenInput> self, Clock *clock, quint64 id) -> QCoro::Task<> {
                QCoro::Task<> sleeping = clock->sleep(selectHoldDelay);
                co_await std::move(sleeping);
                // The guard on self has to be tested first, as the other checks read its members.
                if (!self || self->m_disposed || self->m_selectTimer != id || !self->m_state.playerOpen())
                    co_return;
                const double base = self->m_selectBaseRate.value_or(self->m_state.currentRate());
                const double rate =
                    LongPressSpeed::pressRate(base, self->m_state.appState().settings().longPressSpeedMultiplier);
                self->m_selectSpeedActive = true;
                self->m_transport.setRateNow(rate);
                self->m_chrome.setGestureOverlay(Icon::Speed, factorText(rate / base));
            };
            startGuarded(fire(this, &m_state.clock(), id));
        }
        return true;
    }
    if (press) // a repeat
        return false;
    // Qt can send releases marked as auto-repeat while a key is held; taking one as real would end
    // the hold early.
    if (event.isAutoRepeat())
        return false;
    // Makes a hold that is still sleeping give up. A release at 200 ms then toggles play/pause,
    // while one at 600 ms finds the speed active, restores the rate and does not toggle.
    m_selectTimer = 0;
    if (m_selectSpeedActive) {
        m_selectSpeedActive = false;
        const std::optional<double> base = m_selectBaseRate;
        m_selectBaseRate.reset();
        if (base && m_state.playerOpen())
            m_transport.setRateNow(*base);
        m_chrome.hideGestureOverlay();
    } else {
        m_selectBaseRate.reset();
        startGuarded(m_transport.togglePlayPause());
    }
    return true;
}

double LocalScreenInput::levelKeyStep(int direction, Level target)
{
    return m_map.levelKeyStep(direction, PlaybackInputMap::Level(target));
}

} // namespace tavimo

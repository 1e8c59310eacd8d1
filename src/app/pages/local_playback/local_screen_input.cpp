#include "app/pages/local_playback/local_screen_input.h"

#include "app/pages/local_playback/local_playback_format.h"
#include "core/guarded_task.h"
#include "prefs/desktop_shortcuts.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using Icon = PlayerScreenController::OverlayIcon;
using Level = PlayerScreenController::LevelTarget;
using Panel = PlayerScreenController::SidePanel;

static_assert(int(Level::Volume) == int(PlaybackInputMap::Level::Volume)
              && int(Level::Brightness) == int(PlaybackInputMap::Level::Brightness));

QString percent(double value)
{
    return QString::number(std::llround(value * 100.0)) + u'%';
}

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
    default: return std::nullopt;
    }
}

QCoro::Task<> seekBy(QPointer<PlayerScreenController> screen, bool forward, bool overlay)
{
    if (!screen)
        co_return;
    const AppSettings &s = screen->appState().settings();
    const auto delta = forward ? std::chrono::seconds(s.seekForwardSeconds) : -std::chrono::seconds(s.seekBackwardSeconds);
    QCoro::Task<> seeking = screen->seekRelative(delta, overlay);
    co_await std::move(seeking);
}

} // namespace

LocalScreenInput::LocalScreenInput(PlayerScreenController &screen, QObject *parent)
    : QObject(parent), m_screen(screen), m_map(screen.appState(), screen.clock(), mapHooks())
{
}

PlaybackInputMap::Hooks LocalScreenInput::mapHooks()
{
    PlayerScreenController &s = m_screen;
    PlaybackInputMap::Hooks h;
    h.keysReady = [&s] { return s.ready(); };
    h.pointerReady = [&s] { return s.ready() && !s.playerService().isExternalPlayback(); };
    h.rateRestorable = [&s] { return s.playerOpen() && !s.playerService().isExternalPlayback(); };
    h.showControls = [&s] { s.showControls(); };
    h.togglePlayPause = [&s] { startGuarded(s.togglePlayPause(false)); };
    h.seekStep = [&s](bool forward) { startGuarded(seekBy(&s, forward, false)); };
    h.toggleFullscreen = [&s] { s.toggleDesktopFullscreen(); };
    h.togglePanel = [&s](DesktopShortcutAction action) {
        const std::optional<Panel> panel = panelFor(action);
        if (panel)
            s.toggleDesktopPanel(*panel);
        return panel.has_value();
    };
    h.levelTarget = [&s] { return PlaybackInputMap::Level(s.desktopLevelTarget()); };
    h.nudgeLevel = [&s](PlaybackInputMap::Level level, double delta) {
        if (level == PlaybackInputMap::Level::Brightness)
            s.desktopSetBrightness(s.brightness() + delta);
        else
            s.desktopSetVolume(s.desktopCurrentVolume() + delta);
    };
    h.rate = [&s] { return s.currentRate(); };
    h.setRate = [&s](double rate) { s.setRateNow(rate); };
    h.showSpeedOverlay = [&s](const QString &text) { s.setGestureOverlay(Icon::Speed, text); };
    h.hideOverlay = [&s] { s.hideGestureOverlay(); };
    return h;
}

LocalScreenInput::~LocalScreenInput()
{
    dispose();
}

void LocalScreenInput::dispose()
{
    m_disposed = true;
    m_selectTimer = 0;
    m_map.dispose();
}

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
    if (m_screen.fullScreen())
        m_screen.toggleControls();
    else
        m_screen.showControls();
}

QCoro::Task<> LocalScreenInput::doubleTap(std::optional<QPointF> position, double width)
{
    if (m_disposed || !m_screen.ready())
        co_return;
    const QPointF at = position.value_or(QPointF(width / 2, 0));
    const AppSettings &s = m_screen.appState().settings();
    DoubleTapAction action = s.doubleTapCenter;
    switch (zoneFor(at.x(), width)) {
    case Zone::Left: action = s.doubleTapLeft; break;
    case Zone::Right: action = s.doubleTapRight; break;
    case Zone::Centre: break;
    }
    QPointer<PlayerScreenController> screen(&m_screen);
    switch (action) {
    case DoubleTapAction::None:
        break;
    case DoubleTapAction::PlayPause: {
        QCoro::Task<> toggling = m_screen.togglePlayPause();
        co_await std::move(toggling);
        break;
    }
    case DoubleTapAction::SeekBackward:
    case DoubleTapAction::SeekForward: {
        QCoro::Task<> seeking = seekBy(screen, action == DoubleTapAction::SeekForward, true);
        co_await std::move(seeking);
        break;
    }
    }
}

void LocalScreenInput::sideDragStart(QPointF position, double width)
{
    if (m_disposed || !m_screen.ready())
        return;
    m_dragStart = position;
    const AppSettings &s = m_screen.appState().settings();
    const bool left = width <= 0 || position.x() < width / 2;
    if (left && s.gestureBrightness) {
        m_mode = GestureMode::Brightness;
        m_sideStartBrightness = m_screen.brightness();
        m_screen.setGestureOverlay(Icon::Brightness, u"亮度 "_qs + percent(m_sideStartBrightness));
    } else if (!left && s.gestureVolume) {
        m_mode = GestureMode::Volume;
        m_sideStartVolume = m_screen.desktopCurrentVolume();
        m_screen.setDragVolume(m_sideStartVolume);
        m_screen.setGestureOverlay(Icon::Volume, u"音量 "_qs + percent(m_sideStartVolume));
    } else {
        m_mode = GestureMode::None;
    }
}

void LocalScreenInput::sideDragUpdate(QPointF position, double height)
{
    if (m_disposed || !m_screen.ready() || !m_dragStart || height <= 0
        || (m_mode != GestureMode::Brightness && m_mode != GestureMode::Volume))
        return;
    const double delta = std::clamp((m_dragStart->y() - position.y()) / height, -1.0, 1.0);
    if (m_mode == GestureMode::Volume) {
        const double v = std::clamp(m_sideStartVolume + delta, 0.0, 1.0);
        m_screen.setDragVolume(v);
        m_screen.setGestureOverlay(v == 0.0 ? Icon::VolumeMuted : Icon::Volume, u"音量 "_qs + percent(v));
        return;
    }
    const double b = std::clamp(m_sideStartBrightness + delta, 0.2, 1.0);
    if (b != m_screen.brightness()) {
        m_screen.setDragBrightness(b);
        m_screen.setGestureOverlay(Icon::Brightness, u"亮度 "_qs + percent(b));
    }
}

void LocalScreenInput::sideDragEnd()
{
    if (m_mode == GestureMode::Brightness || m_mode == GestureMode::Volume)
        m_screen.hideGestureOverlay();
    m_mode = GestureMode::None;
    m_dragStart.reset();
}

void LocalScreenInput::seekDragStart(QPointF position)
{
    if (m_disposed || !m_screen.ready() || !m_screen.appState().settings().gestureSeek)
        return;
    m_mode = GestureMode::Seek;
    m_dragStart = position;
    m_seekDragBase = m_screen.position();
    m_seekDragTarget = m_screen.position();
    m_screen.showControls(false);
    m_screen.setGestureOverlay(Icon::Seek, LocalPlaybackFormat::clock(m_screen.position()));
}

void LocalScreenInput::seekDragUpdate(QPointF position, double width)
{
    const Micros duration = m_screen.duration();
    if (m_mode != GestureMode::Seek || !m_dragStart || width <= 0 || !m_screen.ready() || duration.count() <= 0)
        return;
    if (std::min<qint64>(duration.count() / 1'000'000, seekWindowCapSeconds) <= 0)
        return;
    const qint64 delta = seekDragDeltaSeconds(position.x() - m_dragStart->x(), width, duration);
    const Micros target = DesktopEpisodeInfo::safeSeekTarget(m_seekDragBase + std::chrono::seconds(delta), duration);
    m_seekDragTarget = target;
    m_screen.setGestureOverlay(delta < 0 ? Icon::Rewind : Icon::Forward,
                               LocalPlaybackFormat::clock(target) + u"（"_qs + (delta < 0 ? u"-"_qs : u"+"_qs)
                                   + QString::number(std::abs(delta)) + u"s）"_qs);
}

QCoro::Task<> LocalScreenInput::seekDragEnd()
{
    if (m_mode != GestureMode::Seek)
        co_return;
    const std::optional<Micros> target = m_seekDragTarget;
    m_mode = GestureMode::None;
    m_dragStart.reset();
    m_seekDragTarget.reset();
    QPointer<PlayerScreenController> screen(&m_screen);
    if (target && m_screen.ready()) {
        QCoro::Task<> seeking = m_screen.seekTo(*target);
        co_await std::move(seeking);
    }
    if (!screen)
        co_return;
    screen->hideGestureOverlay();
    screen->scheduleControlsHide();
}

void LocalScreenInput::longPressStart(QPointF position)
{
    if (m_disposed || !m_screen.ready() || !m_screen.appState().settings().gestureLongPressSpeed)
        return;
    m_mode = GestureMode::Speed;
    m_longPressOrigin = position;
    const double base = m_screen.currentRate();
    m_longPressBaseRate = base;
    const double rate = std::clamp(base * m_screen.appState().settings().longPressSpeedMultiplier, 0.25, 5.0);
    m_screen.setRateNow(rate);
    m_screen.setGestureOverlay(Icon::Speed, factorText(rate / base));
}

void LocalScreenInput::longPressMove(QPointF position, double height)
{
    const AppSettings &s = m_screen.appState().settings();
    if (m_mode != GestureMode::Speed || !m_screen.ready() || !s.longPressSlideSpeed || !m_longPressBaseRate
        || !m_longPressOrigin || height <= 0)
        return;
    const double factor =
        std::clamp(s.longPressSpeedMultiplier + (m_longPressOrigin->y() - position.y()) / height * 2.0, 0.25, 5.0);
    m_screen.setRateNow(std::clamp(*m_longPressBaseRate * factor, 0.25, 5.0));
    m_screen.setGestureOverlay(Icon::Speed, factorText(factor));
}

void LocalScreenInput::longPressEnd()
{
    if (m_mode != GestureMode::Speed)
        return;
    m_mode = GestureMode::None;
    const std::optional<double> base = m_longPressBaseRate;
    m_longPressBaseRate.reset();
    m_longPressOrigin.reset();
    if (base && m_screen.playerOpen())
        m_screen.setRateNow(*base);
    m_screen.hideGestureOverlay();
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
    if (m_screen.isDesktopCinematicMode() && !m_screen.remoteKeysActive()
        && m_map.handleKeyEvent(event, editableTextFocused))
        return true;
    return handleRemoteKey(event, rootHasFocus);
}

bool LocalScreenInput::handleRemoteKey(const QKeyEvent &event, bool rootHasFocus)
{
    if (!m_screen.remoteKeysActive() || !rootHasFocus)
        return false;
    const bool press = event.type() == QEvent::KeyPress;
    const bool down = press && !event.isAutoRepeat();
    const int key = event.key();
    if (key == Qt::Key_Up && down) {
        m_screen.showControls(false);
        m_screen.focusTvPlayPause();
        return true;
    }
    if (key == Qt::Key_Down && down) {
        if (!m_screen.controlsVisible())
            return false;
        m_screen.hideControlsForRemote();
        return true;
    }
    if (!m_screen.ready())
        return false;
    const bool select = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    QPointer<PlayerScreenController> screen(&m_screen);
    if (!select) {
        if (!down)
            return false;
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            startGuarded(seekBy(screen, key == Qt::Key_Right, true));
            return true;
        }
        return false;
    }
    if (!m_screen.appState().settings().gestureLongPressSpeed) {
        if (!down)
            return false;
        startGuarded(m_screen.togglePlayPause());
        return true;
    }
    if (down) {
        if (m_selectTimer == 0) {
            m_selectSpeedActive = false;
            m_selectBaseRate = m_screen.currentRate();
            const quint64 id = ++m_timerSerial;
            m_selectTimer = id;
            auto fire = [](QPointer<LocalScreenInput> self, Clock *clock, quint64 id) -> QCoro::Task<> {
                QCoro::Task<> sleeping = clock->sleep(selectHoldDelay);
                co_await std::move(sleeping);
                if (!self || self->m_disposed || self->m_selectTimer != id || !self->m_screen.playerOpen())
                    co_return;
                const double base = self->m_selectBaseRate.value_or(self->m_screen.currentRate());
                const double rate =
                    std::clamp(self->m_screen.appState().settings().longPressSpeedMultiplier * base, 0.25, 5.0);
                self->m_selectSpeedActive = true;
                self->m_screen.setRateNow(rate);
                self->m_screen.setGestureOverlay(Icon::Speed, factorText(rate / base));
            };
            startGuarded(fire(this, &m_screen.clock(), id));
        }
        return true;
    }
    if (press) // a repeat
        return false;
    if (event.isAutoRepeat())
        return false;
    m_selectTimer = 0;
    if (m_selectSpeedActive) {
        m_selectSpeedActive = false;
        const std::optional<double> base = m_selectBaseRate;
        m_selectBaseRate.reset();
        if (base && m_screen.playerOpen())
            m_screen.setRateNow(*base);
        m_screen.hideGestureOverlay();
    } else {
        m_selectBaseRate.reset();
        startGuarded(m_screen.togglePlayPause());
    }
    return true;
}

double LocalScreenInput::levelKeyStep(int direction, Level target)
{
    return m_map.levelKeyStep(direction, PlaybackInputMap::Level(target));
}

} // namespace tavimo

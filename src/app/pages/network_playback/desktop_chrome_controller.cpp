/*
 * Keeps the chrome's state and turns buttons, keys and gestures into calls on the playback
 * controller and its player. Visible changes are announced through changed(). Visibility hangs on
 * one hide timer: finished actions arm it, while a hovered bar, an open panel, a scrub or the
 * remote-key hold prevents that. Seeks go through landSeek(), and coroutines that use members
 * after a wait hold a QPointer, because the controller can be destroyed meanwhile.
 */
#include "app/pages/network_playback/desktop_chrome_controller.h"

#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "app/services/desktop_window.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// Awaits a task and drops its exception, for work whose failure must not stop the caller, such as
// the full-screen switch.
QCoro::Task<> swallow(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace

std::optional<double> DesktopChromeController::readNumber(MpvPlayer *player, const QString &name)
{
    if (!player)
        return std::nullopt;
    const std::optional<QString> text = player->propertyString(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

QString desktopSidePanelTitle(DesktopSidePanel panel)
{
    switch (panel) {
    case DesktopSidePanel::None: return {};
    case DesktopSidePanel::Route: return QStringLiteral("线路选择");
    case DesktopSidePanel::Version: return QStringLiteral("版本选择");
    case DesktopSidePanel::Audio: return QStringLiteral("音轨选择");
    case DesktopSidePanel::Subtitle: return QStringLiteral("字幕选择");
    case DesktopSidePanel::Danmaku: return QStringLiteral("弹幕");
    case DesktopSidePanel::Anime4k: return QStringLiteral("Anime4K");
    case DesktopSidePanel::Episode: return QStringLiteral("选集");
    }
    return {};
}

// options.clock is dereferenced at once, so it must not be null, and the clock must outlive the
// controller. An empty full-screen function is replaced by the one of DesktopWindow.
DesktopChromeController::DesktopChromeController(PlayNetworkController &playback, AppState &appState, Options options,
                                                 QObject *parent)
    : QObject(parent), m_playback(playback), m_appState(appState), m_clock(*options.clock),
      m_setFullscreen(options.setBorderlessFullscreen ? std::move(options.setBorderlessFullscreen)
                                                      : std::function<QCoro::Task<>(bool)>(&DesktopWindow::setBorderlessFullscreen))
{
    m_netSpeed = new NetworkSpeedReadout(m_playback, m_clock, this);
    connect(m_netSpeed, &NetworkSpeedReadout::changed, this, &DesktopChromeController::changed);
    connect(&m_playback, &PlayNetworkController::openStarted, this, &DesktopChromeController::onOpenStarted);
    connect(&m_playback, &PlayNetworkController::openFinished, this, &DesktopChromeController::onOpenFinished);
}

DesktopChromeController::~DesktopChromeController()
{
    dispose();
}

bool DesktopChromeController::gesturesEnabled() const
{
    return m_playback.controlsEnabled();
}

bool DesktopChromeController::chromeEnabled() const
{
    return gesturesEnabled() && !m_playback.routes().switching();
}

// A new open shows the controls and drops a scrub or panel left from before. No hide is armed
// here; onOpenFinished() does that once loading is over.
void DesktopChromeController::onOpenStarted()
{
    m_controlsVisible = true;
    m_scrubbing = false;
    cancelHideTimer();
    m_sidePanel = DesktopSidePanel::None;
    m_speedPanelOpen = false;
    repaint();
}

void DesktopChromeController::onOpenFinished()
{
    if (m_disposed)
        return;
    scheduleControlsHide();
}

// ---- visibility

bool DesktopChromeController::holdsControls() const
{
    // Any one of these keeps scheduleControlsHide() from arming the timer. A direct call of
    // hideControls() still works.
    return m_autoHide.barHovered() || m_sidePanel != DesktopSidePanel::None || m_speedPanelOpen
        || m_scrubbing || m_remoteKeysHold;
}

void DesktopChromeController::setRemoteKeysHold(bool hold)
{
    if (hold == m_remoteKeysHold)
        return;
    m_remoteKeysHold = hold;
    // Ending the hold arms nothing; the next scheduleControlsHide() starts the delay.
    if (hold)
        cancelHideTimer();
}

void DesktopChromeController::hideControlsForRemote()
{
    cancelHideTimer();
    if (m_controlsVisible)
        hideControls();
}

void DesktopChromeController::showControls(bool scheduleHide)
{
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        repaint();
    }
    // An open panel or speed chooser turns the request into a cancel, so the controls do not
    // vanish while it is in use.
    if (scheduleHide && m_sidePanel == DesktopSidePanel::None && !m_speedPanelOpen)
        scheduleControlsHide();
    else
        cancelHideTimer();
}

void DesktopChromeController::scheduleControlsHide()
{
    // Cancel before the checks: this restarts the delay after a new action, and it also removes a
    // pending hide when something now holds the controls.
    cancelHideTimer();
    if (m_disposed || holdsControls() || !m_controlsVisible)
        return;
    m_autoHide.arm(activeControlsAutoHideDelay(), [this] {
        // Scrubbing and hover are tested again when the delay ends, as they may have begun after
        // the timer was armed.
        if (!m_disposed && !m_scrubbing && !m_autoHide.barHovered())
            hideControls();
    });
}

std::chrono::milliseconds DesktopChromeController::activeControlsAutoHideDelay() const
{
    return m_playback.args().isTv ? tvControlsAutoHideDelay : controlsAutoHideDelay;
}

// Closes the panel and the speed chooser too; left open, they would keep the auto-hide blocked
// after the next show.
void DesktopChromeController::hideControls()
{
    m_controlsVisible = false;
    m_sidePanel = DesktopSidePanel::None;
    m_speedPanelOpen = false;
    repaint();
}

void DesktopChromeController::toggleControls()
{
    if (m_controlsVisible) {
        cancelHideTimer();
        hideControls();
    } else {
        showControls();
    }
}

void DesktopChromeController::setBarHover(bool hovered, bool topBar)
{
    m_autoHide.followBarHover(hovered, topBar, m_controlsVisible, [this] { repaint(); },
                              [this] { scheduleControlsHide(); });
}

void DesktopChromeController::onScrubStart()
{
    m_scrubbing = true;
    cancelHideTimer();
    showControls(false);
}

void DesktopChromeController::onScrubEnd()
{
    // Clear the flag first, because scheduleControlsHide() arms nothing while a scrub is on.
    m_scrubbing = false;
    scheduleControlsHide();
}

// ---- toast

void DesktopChromeController::setGestureOverlay(GestureIcon icon, const QString &text)
{
    // Timer ids start at 1, so 0 matches none: a linger still running for an earlier toast wakes,
    // sees the mismatch and leaves this text up.
    m_gestureTimer = 0;
    m_gestureIcon = icon;
    m_gestureText = text;
    repaint();
}

void DesktopChromeController::hideGestureOverlay()
{
    // A later call replaces the id. With calls at 0 ms and 500 ms, the first wakes at 800 ms and
    // does nothing, and the second clears the toast at 1300 ms.
    const quint64 id = ++m_timerIds;
    m_gestureTimer = id;
    // The lambda takes its values as parameters instead of captures: a coroutine keeps parameters
    // in its own frame, while captures would die with this local closure before the sleep ends.
    auto fire = [](QPointer<DesktopChromeController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        co_await clock->sleep(gestureToastLinger);
        if (!self || self->m_disposed || self->m_gestureTimer != id)
            co_return;
        self->m_gestureTimer = 0;
        self->m_gestureText.reset();
        self->m_gestureIcon = GestureIcon::Info;
        self->repaint();
    };
    startGuarded(fire(this, &m_clock, id));
}

// ---- playback actions

QCoro::Task<> DesktopChromeController::landSeek(Micros target)
{
    QPointer<DesktopChromeController> self(this);
    QCoro::Task<> seeking = m_playback.playerService().seek(target, m_appState.settings().flushBufferOnSeek);
    co_await std::move(seeking);
    // Members may be touched only after this check, since the controller can be gone once the seek
    // returns.
    if (!self)
        co_return;
    // Position and report follow a successful seek; an exception from seek() goes to the caller
    // and skips both.
    m_playback.setLastPosition(target);
    m_playback.reports().maybeReportPlaybackProgress(target, true);
}

QCoro::Task<> DesktopChromeController::seekRelative(Micros delta, bool showOverlay)
{
    if (!gesturesEnabled())
        co_return;
    QPointer<DesktopChromeController> self(this);
    // The target is kept inside the video: from 5 s a step of -10 s lands on 0, and from 95 s of
    // 100 s a step of +10 s lands on 100 s. A duration of 0 sets no upper bound.
    Micros target = m_playback.lastPosition() + delta;
    if (target.count() < 0)
        target = Micros(0);
    const Micros duration = m_playback.playerService().duration();
    if (duration.count() > 0 && target > duration)
        target = duration;
    try {
        QCoro::Task<> landing = landSeek(target);
        co_await std::move(landing);
    } catch (...) {
        co_return;
    }
    if (!self || !showOverlay)
        co_return;
    // The division drops fractions, so -1500000 microseconds gives -1. The icon takes its
    // direction from delta itself, which keeps the sign even for steps under a second.
    const int seconds = int(delta.count() / 1000000);
    setGestureOverlay(delta.count() < 0 ? GestureIcon::Rewind : GestureIcon::FastForward, relativeSeekToastText(seconds));
    hideGestureOverlay();
}

QCoro::Task<> DesktopChromeController::togglePlayPause(bool showOverlay)
{
    if (!gesturesEnabled())
        co_return;
    QPointer<DesktopChromeController> self(this);
    showControls();
    PlayerService &service = m_playback.playerService();
    // Read before acting: it selects the call and later the toast, when isPlaying() may already
    // report the new state.
    const bool pausing = service.isPlaying();
    try {
        QCoro::Task<> acting = pausing ? service.pause() : service.play();
        co_await std::move(acting);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    if (showOverlay) {
        setGestureOverlay(pausing ? GestureIcon::Pause : GestureIcon::Play, pausing ? u"暂停"_qs : u"播放"_qs);
        hideGestureOverlay();
    }
    repaint();
}

void DesktopChromeController::seekBarChanged(qint64 positionMs)
{
    m_playback.setLastPosition(Micros(positionMs * 1000));
}

QCoro::Task<> DesktopChromeController::seekBarReleased(qint64 positionMs)
{
    QPointer<DesktopChromeController> self(this);
    if (chromeEnabled()) {
        try {
            QCoro::Task<> landing = landSeek(Micros(positionMs * 1000));
            co_await std::move(landing);
        } catch (...) {
        }
    }
    // The scrub ends even if the seek failed or the controls were disabled; otherwise m_scrubbing
    // would go on blocking the auto-hide.
    if (self)
        onScrubEnd();
}

double DesktopChromeController::rate() const
{
    MpvPlayer *player = m_playback.playerReady() ? const_cast<PlayNetworkController &>(m_playback).playerService().player()
                                                 : nullptr;
    // Without a ready player or a readable value the rate counts as 1.0.
    return readNumber(player, QStringLiteral("speed")).value_or(1.0);
}

void DesktopChromeController::setRate(double rate)
{
    if (!m_playback.playerReady())
        return;
    // The rate is limited to 0.1 to 5.0, so a request for 8 sets 5. No copy is kept here; rate()
    // reads it back from the player.
    m_playback.playerService().player()->setPropertyString(QStringLiteral("speed"),
                                                           QString::number(std::clamp(rate, 0.1, maxRate)));
    repaint();
}

// ---- levels

double DesktopChromeController::veilOpacity() const
{
    // Nearly full brightness draws no veil. Below that the opacity is the missing part: 0.7 gives
    // 0.3, and the minimum of 0.2 gives the cap of 0.8.
    if (m_brightness >= 0.999)
        return 0;
    return std::clamp(1 - m_brightness, 0.0, maxVeilOpacity);
}

double DesktopChromeController::currentVolume() const
{
    if (!m_playback.playerReady())
        return std::clamp(m_volume, 0.0, 1.0);
    MpvPlayer *player = const_cast<PlayNetworkController &>(m_playback).playerService().player();
    const std::optional<double> volume = readNumber(player, QStringLiteral("volume"));
    // The player's volume is a percentage, so "50" becomes 0.5 and values above 100 count as 1.
    // m_volume stands in when no number can be read.
    return std::clamp(volume ? *volume / 100 : m_volume, 0.0, 1.0);
}

void DesktopChromeController::setVolume(double value)
{
    if (!m_playback.playerReady())
        return;
    const double v = std::clamp(value, 0.0, 1.0);
    // Compares with the player's volume, as m_volume can lag behind it. A negligible change
    // returns before the toast, so raising the volume at its maximum shows nothing.
    if (std::abs(v - currentVolume()) < 0.0001)
        return;
    m_levelTarget = DesktopLevelTarget::Volume;
    m_volume = v;
    m_playback.playerService().player()->setPropertyString(QStringLiteral("volume"), QString::number(100 * v));
    setGestureOverlay(v == 0 ? GestureIcon::Muted : GestureIcon::Volume, volumeToastText(v));
    hideGestureOverlay();
}

void DesktopChromeController::setBrightness(double value)
{
    // Brightness lives in this class and is drawn as the veil, so no player is needed. A request
    // for 0.1 is raised to 0.2.
    const double b = std::clamp(value, minBrightness, 1.0);
    if (std::abs(b - m_brightness) < 0.0001)
        return;
    m_levelTarget = DesktopLevelTarget::Brightness;
    m_brightness = b;
    setGestureOverlay(GestureIcon::Brightness, brightnessToastText(b));
    hideGestureOverlay();
}

void DesktopChromeController::setLevelTarget(DesktopLevelTarget target)
{
    if (m_levelTarget == target)
        return;
    m_levelTarget = target;
    repaint();
}

// ---- side panel, speed chooser, full screen

void DesktopChromeController::toggleDesktopPanel(DesktopSidePanel panel)
{
    if (panel == DesktopSidePanel::None) {
        m_sidePanel = DesktopSidePanel::None;
        m_speedPanelOpen = false;
        repaint();
        scheduleControlsHide();
        return;
    }
    // Asking for the open panel closes it, while asking for another switches directly: Audio with
    // Route open gives Audio.
    const DesktopSidePanel request = panel == m_sidePanel ? DesktopSidePanel::None : panel;
    m_sidePanel = request;
    m_speedPanelOpen = false;
    repaint();
    if (request != DesktopSidePanel::None)
        showControls(false);
    else
        scheduleControlsHide();
}

void DesktopChromeController::toggleSpeedPanel()
{
    // The chooser and the side panel exclude each other. Both fields are set before the calls
    // below, which read them to decide whether a hide may be armed.
    m_speedPanelOpen = !m_speedPanelOpen;
    m_sidePanel = DesktopSidePanel::None;
    repaint();
    if (m_speedPanelOpen)
        showControls(false);
    else
        scheduleControlsHide();
}

void DesktopChromeController::toggleFullscreen()
{
    // Records the requested state without waiting for the window, so dispose() knows that full
    // screen must be left.
    m_fullscreen = !m_fullscreen;
    m_sidePanel = DesktopSidePanel::None;
    m_speedPanelOpen = false;
    repaint();
    startGuarded(swallow(m_setFullscreen(m_fullscreen)));
    // This cancels a pending hide; the next action that schedules one starts the delay again.
    showControls(false);
}

// ---- Anime4K

QCoro::Task<> DesktopChromeController::applyAnime4kPreset(Anime4kPreset preset)
{
    if (preset == m_playback.anime4kPreset())
        co_return;
    QPointer<DesktopChromeController> self(this);
    // The choice is set and stored even without a ready player. The player is touched only if it
    // was ready when the panel was built and still is.
    m_playback.setAnime4kPreset(preset);
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(preset));
    if (!m_anime4kPanelPlayerReady || !m_playback.playerReady())
        co_return;
    MpvPlayer *player = m_playback.playerService().player();
    // C++ forbids co_await inside a catch block, so the handler just records the failure and the
    // recovery below does the waiting.
    bool failed = false;
    try {
        QCoro::Task<> applying = preset == Anime4kPreset::Off ? Anime4k::clear(player) : Anime4k::apply(player, preset);
        co_await std::move(applying);
    } catch (...) {
        failed = true;
    }
    // self must be tested before m_disposed, which cannot be read once the controller is
    // destroyed.
    if (!failed || !self || m_disposed)
        co_return;
    // A failed preset falls back to Off, not to the previous choice, in both the page and the
    // stored settings; then the player is cleared.
    m_playback.setAnime4kPreset(Anime4kPreset::Off);
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
    emit m_playback.snackBar(anime4kFailedText.toString());
    if (m_playback.playerReady()) {
        QCoro::Task<> clearing = swallow(Anime4k::clear(m_playback.playerService().player()));
        co_await std::move(clearing);
    }
}

void DesktopChromeController::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that a late timer callback or open signal finds it and does nothing. It also
    // makes a second call, such as the destructor's after the page's, return at once.
    m_disposed = true;
    m_autoHide.cancel();
    m_gestureTimer = 0;
    m_netSpeed->dispose();
    // Full screen is left only if this controller had requested it.
    if (m_fullscreen) {
        m_fullscreen = false;
        startGuarded(swallow(m_setFullscreen(false)));
    }
}

} // namespace tavimo

/*
 * Runs the playback page from its first open until it is left, and keeps the state that the view
 * draws. The constructor builds the parts and gives them callbacks or a host interface; start then
 * reads the settings and begins the first open. Opens run one at a time under a generation number,
 * which dispose and didPushNext also raise to overtake them. Player signals update the fields,
 * feed the progress reports and the parts, and end in a repaint. Most player work is started
 * without waiting, so code that resumes after a wait checks that the page still exists before it
 * touches a member.
 */
#include "app/pages/network_playback/play_network_controller.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/next_episode_preloader.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "app/pages/network_playback/safe_seek_target.h"

#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/preload/stream_preload_service.h"
#include "player/signal_wait.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// Owns the raw pointer it is given. The generator is deleted only after its own disposal has
// finished, which may be after the page is gone, so nothing here refers to the page.
QCoro::Task<> disposeNetworkThumbnails(MpvThumbnailGenerator *generator)
{
    co_await generator->dispose();
    delete generator;
}

} // namespace

PlayNetworkController::PlayNetworkController(PlayNetworkPageArgs args, AppState &appState, QObject *parent)
    : PlayNetworkController(std::move(args), appState, Options{}, parent)
{
}

PlayNetworkController::PlayNetworkController(PlayNetworkPageArgs args, AppState &appState, Options options,
                                             QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_appState(appState), m_clock(*options.clock),
      m_preload(options.preload ? options.preload : &StreamPreloadService::instance()),
      m_playerService(getPlayerService(options.outputs))
{
    m_selection.selectedMediaSourceId = m_args.mediaSourceId;
    m_selection.audioStreamIndex = m_args.audioStreamIndex;
    m_selection.subtitleStreamIndex = m_args.subtitleStreamIndex;
    m_server = new NetworkPlaybackServer(m_appState, m_args.server, this);

    NetworkPlaybackReports::Sources sources;
    // The callbacks read the members each time they are called, so one reports object serves all
    // opens and sees the ids of the current one. Without a ready player the position falls back to
    // the last one known.
    sources.progress.positionOf = [this] { return playerReady() ? m_playerService->position() : m_lastPosition; };
    sources.progress.isPlayingOf = [this] { return m_playerService->isPlaying(); };
    sources.progress.playSessionIdOf = [this] { return m_playSessionId; };
    sources.progress.mediaSourceIdOf = [this] { return m_mediaSourceId; };
    sources.lastPosition = [this] { return m_lastPosition; };
    sources.duration = [this] { return m_playerService ? m_playerService->duration() : Micros(0); };
    sources.resumePending = [this] { return m_resumeSeekPending; };
    m_reports = new NetworkPlaybackReports(m_appState, *m_server, m_args.itemId, std::move(sources), m_clock, this);
    // Progress goes to the server's current address (a route switch changes it).
    connect(m_server, &NetworkPlaybackServer::accessChanged, this, [this] {
        if (m_started && !m_disposed)
            m_reports->followServerAccess();
    });

    m_danmaku = new NetworkDanmakuController(m_appState, danmakuHooks(), this);
    connect(m_danmaku, &NetworkDanmakuController::snackBar, this, &PlayNetworkController::snackBar);
    connect(this, &PlayNetworkController::openStarted, m_danmaku, &NetworkDanmakuController::onOpenStarted);
    connect(this, &PlayNetworkController::positionReported, m_danmaku, &NetworkDanmakuController::onPosition);
    // The host interface is a private base, so this conversion is possible only inside the class.
    // The parts get the interface and not the whole controller.
    PlaybackSwitchHost &host = *this;
    m_tracks = new NetworkTracksController(host, this);
    m_versions = new MediaVersionsController(host, this);
    m_routes = new PlaybackRoutesController(host, *m_versions, this);
    m_episodes = new EpisodePickerController(host, this);
    m_nextEpisode = new NextEpisodePreloader(host, *m_preload, this);
    connect(this, &PlayNetworkController::openStarted, m_tracks, &NetworkTracksController::onOpenStarted);
    connect(this, &PlayNetworkController::openStarted, m_versions, &MediaVersionsController::onOpenStarted);
    connect(this, &PlayNetworkController::openStarted, m_nextEpisode, &NextEpisodePreloader::onOpenStarted);
    connect(this, &PlayNetworkController::positionReported, m_nextEpisode, &NextEpisodePreloader::maybePreload);
}

QString PlayNetworkController::playingSourceId() const
{
    // The id set for the current open wins over the selected one; the result is empty when there
    // is neither.
    return m_mediaSourceId.value_or(m_selection.selectedMediaSourceId.value_or(QString())).trimmed();
}

void PlayNetworkController::keepPosition(Micros position)
{
    m_reports->maybeReportPlaybackProgress(position, true);
}

QCoro::Task<> PlayNetworkController::reopenWith(StreamSelection selection)
{
    // Replaced before the open, which asks the server for the choices held here.
    m_selection = std::move(selection);
    // The page shows as opening until the switch's open has run.
    m_loading = true;
    m_error.reset();
    repaint();
    co_await open();
}

void PlayNetworkController::settleAfterSwitchSeek(Micros target)
{
    // Zero disowns a hint timer that is still sleeping: it wakes, finds another id and does
    // nothing. The position is set before the resume wait is released, because the release reports
    // that position.
    m_resumeHintTimer = 0;
    m_lastPosition = target;
    m_resumeHintTarget.reset();
    m_showResumeHint = false;
    releaseResumeWait();
    repaint();
}

NetworkDanmakuController::Hooks PlayNetworkController::danmakuHooks()
{
    NetworkDanmakuController::Hooks hooks;
    hooks.title = m_args.title;
    hooks.itemId = m_args.itemId;
    hooks.lastPosition = [this] { return m_lastPosition; };
    hooks.playerDuration = [this] { return playerReady() ? m_playerService->duration() : Micros(0); };
    hooks.resolveAccess = [this] { return resolveServerAccess(m_appState, m_server->profile()); };
    hooks.pageAccess = [this] { return m_server->access(); };
    return hooks;
}

void PlayNetworkController::applyDanmakuPauseState()
{
    // The order matters: isPlaying is asked only once playerReady has shown that there is a player
    // service.
    m_danmaku->applyPauseState(m_buffering || !playerReady() || !m_playerService->isPlaying());
}

PlayNetworkController::~PlayNetworkController()
{
    // Does nothing when the page has already been left. The shared flag is cleared afterwards, so
    // an open that is still suspended finds it false and leaves the members alone.
    dispose();
    *m_alive = false;
    // An open still inside the player's start owns the service from here and frees it itself.
    if (m_openRunning)
        (void)m_playerService.release();
}

bool PlayNetworkController::playerReady() const
{
    return m_playerService && m_playerService->player() && m_playerService->controller();
}

bool PlayNetworkController::controlsEnabled() const
{
    return playerReady() && !m_loading && !m_error;
}

// ---- set-up and the open (the sequence itself is in play_network_open.cpp)

void PlayNetworkController::start()
{
    if (m_started || m_disposed)
        return;
    // Set before the server is resolved, since the access handler ignores changes on a page that
    // has not started.
    m_started = true;
    m_server->resolve();
    const AppSettings &settings = m_appState.settings();
    m_hwdecOn = settings.preferHardwareDecode;
    m_anime4kPreset = settings.anime4kPreset;

    // Works on the audio and subtitle indexes of the selection, so it has to come before the first
    // open uses them.
    m_args.restoreSeriesStreams(m_appState, m_server->serverId(), m_selection.audioStreamIndex,
                                m_selection.subtitleStreamIndex);
    startGuarded(open());
    startGuarded(m_episodes->loadItem());
}

QCoro::Task<> PlayNetworkController::reload()
{
    m_loading = true;
    m_error.reset();
    repaint();
    co_await open();
}

QCoro::Task<> PlayNetworkController::toggleHardwareDecoding()
{
    m_hwdecOn = !m_hwdecOn;
    co_await reload();
}

QCoro::Task<> PlayNetworkController::open()
{
    QPointer<PlayNetworkController> self(this);
    // Each call takes a number and thereby overtakes the earlier ones. If open 1 is running while
    // 2 and 3 wait, both wake when it ends; 2 finds the counter at 3 and returns, and 3 runs.
    const quint64 generation = ++m_openGeneration;
    while (m_openRunning) {
        QCoro::Task<bool> previous = waitForSignal(this, &PlayNetworkController::openFinished, std::nullopt);
        co_await std::move(previous);
        if (!self || m_disposed || generation != m_openGeneration)
            co_return;
    }
    // Catches a call made after dispose when no open is running, because such a call never enters
    // the loop above.
    if (m_disposed)
        co_return;
    // Set before openStarted is emitted, so an open requested from one of its slots waits instead
    // of running alongside this one.
    m_openRunning = true;
    ++m_openCount;
    emit openStarted();
    // A copy of the shared flag outlives the page, so it can still be read after the wait when the
    // members are gone.
    auto alive = m_alive;
    QCoro::Task<> running = runOpen(generation);
    co_await std::move(running);
    if (!*alive)
        co_return;
    // Cleared before the signal. In the other order a waiting open could wake, see the flag still
    // set and wait again for a signal that has already passed.
    m_openRunning = false;
    emit openFinished();
}

void PlayNetworkController::cancelSubscriptions()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

// Clears what belongs to a single open. The last position, the error and the stream selection are
// not touched here, and zeroing the hint timer ids makes sleeping timers harmless.
void PlayNetworkController::resetPerOpenFields()
{
    m_bufferedPosition = Micros(0);
    m_bufferSpeedSampleMs.reset();
    m_bufferSpeedSampleBuffered = Micros(0);
    m_bufferSpeedRatio.reset();
    m_playSessionId.reset();
    m_mediaSourceId.reset();
    m_reports->resetForOpen();
    m_lastPositionRepaintMs.reset();
    m_resumeHintTimer = 0;
    m_resumeHintTarget.reset();
    m_showResumeHint = false;
    m_startOverHintTimer = 0;
    m_startOverHintPosition.reset();
    m_showStartOverHint = false;
    m_resumeSeekPending = false;
    m_httpProxy.reset();
    m_audioNoticeShown = false;
}

void PlayNetworkController::wirePlayerStreams()
{
    // Without a player nothing is connected, the service's own signals included.
    MpvPlayer *player = m_playerService->player();
    if (!player)
        return;
    // Tracks end with their player and are not kept.
    connect(player, &MpvPlayer::tracksChanged, this, [this] { repaint(); });
    m_subscriptions.append(connect(player, &MpvPlayer::bufferingChanged, this, &PlayNetworkController::onBuffering));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferingPercentageChanged, this, [this](double percent) {
        m_bufferingPercentage = percent;
        repaint();
    }));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferChanged, this, &PlayNetworkController::onBuffer));
    m_subscriptions.append(connect(player, &MpvPlayer::positionChanged, this, &PlayNetworkController::onPosition));
    m_subscriptions.append(connect(player, &MpvPlayer::playingChanged, this, &PlayNetworkController::onPlaying));
    m_subscriptions.append(connect(player, &MpvPlayer::completedChanged, this, &PlayNetworkController::onCompleted));
    m_subscriptions.append(connect(player, &MpvPlayer::durationChanged, this, [this] { repaint(); }));
    m_subscriptions.append(connect(player, &MpvPlayer::videoParamsChanged, this, [this] { repaint(); }));
    m_subscriptions.append(connect(m_playerService.get(), &PlayerService::playerError, this, &PlayNetworkController::onPlayerError));
    m_subscriptions.append(connect(m_playerService.get(), &PlayerService::audioOutputUnavailable, this,
                                   &PlayNetworkController::onAudioOutputUnavailable));
    // The device may already have failed while the player started.
    if (m_playerService->audioOutputMissing())
        onAudioOutputUnavailable();
}

void PlayNetworkController::onAudioOutputUnavailable()
{
    // libmpv goes on without sound; the picture keeps playing, so this is a notice, not an error.
    if (m_audioNoticeShown)
        return;
    // Keeps the notice to one per open, since the signal and the check made while wiring can both
    // lead here; resetPerOpenFields allows it again.
    m_audioNoticeShown = true;
    emit snackBar(noAudioDeviceText.toString());
}

void PlayNetworkController::setLastPosition(Micros position)
{
    // Moves only the position shown and the danmaku; the player itself is not asked to seek here.
    m_lastPosition = position;
    m_danmaku->onSeeked(position);
    repaint();
}

void PlayNetworkController::setAnime4kPreset(Anime4kPreset preset)
{
    if (m_anime4kPreset == preset)
        return;
    m_anime4kPreset = preset;
    repaint();
}

void PlayNetworkController::onBuffering(bool buffering)
{
    // Both the start and the end of buffering drop the speed sample, so a new measurement never
    // includes time from before the change.
    m_buffering = buffering;
    m_bufferSpeedRatio.reset();
    m_bufferSpeedSampleMs.reset();
    m_bufferSpeedSampleBuffered = m_bufferedPosition;
    applyDanmakuPauseState();
    repaint();
}

void PlayNetworkController::onBuffer(double seconds)
{
    // Stored before the early return, because the buffered position is needed even when no speed
    // is shown.
    m_bufferedPosition = Micros(std::llround(seconds * 1e6));
    if (!m_appState.settings().showBufferSpeed || !m_buffering)
        return;
    // Seconds of media buffered per second of wall time, sampled once per refresh interval.
    const double refresh = std::clamp(m_appState.settings().bufferSpeedRefreshSeconds, 0.2, 3.0);
    // The clamp keeps the interval usable: a setting of 0 gives 200 ms and a setting of 10 gives
    // 3,000 ms.
    const qint64 intervalMs = std::llround(refresh * 1000);
    const qint64 now = m_clock.monotonicMs();
    // The first report after a change of buffering state only sets the baseline; a ratio needs a
    // second sample.
    if (!m_bufferSpeedSampleMs) {
        m_bufferSpeedRatio.reset();
        m_bufferSpeedSampleMs = now;
        m_bufferSpeedSampleBuffered = m_bufferedPosition;
        repaint();
        return;
    }
    const qint64 elapsedMs = now - *m_bufferSpeedSampleMs;
    if (elapsedMs < intervalMs)
        return;
    const qint64 grownMs = (m_bufferedPosition - m_bufferSpeedSampleBuffered).count() / 1000;
    // If the buffer grows from 10 s to 12.5 s of media in 1,250 ms, the ratio is 2500 / 1250 =
    // 2.0. A buffer end that moved backwards, as a seek can cause, gives no ratio instead of a
    // negative one.
    m_bufferSpeedRatio = elapsedMs < 1 || grownMs < 0 ? std::nullopt : std::optional(double(grownMs) / double(elapsedMs));
    m_bufferSpeedSampleMs = now;
    m_bufferSpeedSampleBuffered = m_bufferedPosition;
    repaint();
}

void PlayNetworkController::onPosition(double seconds)
{
    const Micros position(std::llround(seconds * 1e6));
    // Updated first, because the reports read this field through their callbacks.
    m_lastPosition = position;
    m_reports->notePositionObtained();
    m_reports->maybeReportPlaybackProgress(position);
    emit positionReported(position);
    const qint64 now = m_clock.monotonicMs();
    // Only the repaint is limited; reports and listeners get every position. With positions
    // arriving at 0, 100, 200 and 300 ms, the view is repainted at 0 and 300.
    if (!m_lastPositionRepaintMs || now - *m_lastPositionRepaintMs >= positionRepaintInterval.count()) {
        m_lastPositionRepaintMs = now;
        repaint();
    }
}

void PlayNetworkController::onPlaying(bool)
{
    applyDanmakuPauseState();
    m_reports->maybeReportPlaybackProgress(m_lastPosition, true);
    repaint();
}

void PlayNetworkController::onCompleted(bool completed)
{
    // Playing to the end passes true to the stop report, while leaving or covering the page passes
    // false. A change back to not completed needs no report.
    if (completed)
        startGuarded(m_reports->reportPlaybackStoppedBestEffort(true));
}

void PlayNetworkController::onPlayerError(const QString &text)
{
    // The service hands over masked lines; masking again keeps this page safe on its own.
    const QString masked = maskLogText(text);
    const QString lower = masked.toLower();
    // A shader message is put down to Anime4K only while a preset is active. The preset is then
    // switched off on the page, in the stored settings and in the player, and no page error is
    // set. With the preset off, the same text becomes the page's error.
    if ((lower.contains(u"glsl") || lower.contains(u"shader")) && m_anime4kPreset != Anime4kPreset::Off) {
        m_anime4kPreset = Anime4kPreset::Off;
        repaint();
        startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
        if (MpvPlayer *player = m_playerService->player())
            startGuarded(Anime4k::clear(player));
        emit snackBar(anime4kFailedText.toString());
        return;
    }
    m_error = masked;
    repaint();
}

// ---- hints

void PlayNetworkController::startResumeHintTimer()
{
    // Sleeping timers are not cancelled but outdated. If the hint is started with id 4 and again
    // with id 5, the first timer wakes, finds 5 and returns. Both hints draw from one counter
    // whose first id is 1, which leaves zero free to mean no timer.
    const quint64 id = ++m_timerGeneration;
    m_resumeHintTimer = id;
    // The lambda captures nothing on purpose: it is gone while the coroutine sleeps, whereas
    // parameters are copied into the coroutine and stay valid.
    auto fire = [](QPointer<PlayNetworkController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        co_await clock->sleep(hintDuration);
        if (!self || self->m_disposed || self->m_resumeHintTimer != id || !self->m_showResumeHint)
            co_return;
        self->m_resumeHintTimer = 0;
        self->m_showResumeHint = false;
        // Letting the hint run out counts as declining to resume, so the start report that was
        // held back goes out now.
        self->releaseResumeWait();
        self->repaint();
    };
    startGuarded(fire(this, &m_clock, id));
}

void PlayNetworkController::startStartOverHintTimer()
{
    // Works like the resume hint's timer, except that no report waits on this hint and so nothing
    // is released when it ends.
    const quint64 id = ++m_timerGeneration;
    m_startOverHintTimer = id;
    auto fire = [](QPointer<PlayNetworkController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        co_await clock->sleep(hintDuration);
        if (!self || self->m_disposed || self->m_startOverHintTimer != id || !self->m_showStartOverHint)
            co_return;
        self->m_startOverHintTimer = 0;
        self->m_showStartOverHint = false;
        self->repaint();
    };
    startGuarded(fire(this, &m_clock, id));
}

void PlayNetworkController::releaseResumeWait()
{
    if (!m_resumeSeekPending)
        return;
    // Cleared before the reports are made, because they read this flag through their callback. The
    // check above lets the timer, the resume action and a switch all call this while only the
    // first one reports the start.
    m_resumeSeekPending = false;
    startGuarded(m_reports->reportPlaybackStartBestEffort());
    m_reports->maybeReportPlaybackProgress(m_lastPosition, true);
}

QCoro::Task<> PlayNetworkController::resumeToHistoryPosition()
{
    if (!m_resumeHintTarget || m_resumeHintTarget->count() <= 0 || !playerReady())
        co_return;
    QPointer<PlayNetworkController> self(this);
    // Worked out before the wait and kept in a local, since a new open can reset the hint's target
    // in the meantime.
    const Micros target = safeSeekTarget(*m_resumeHintTarget, m_playerService->duration());
    QCoro::Task<> seeking = m_playerService->seek(target, m_appState.settings().flushBufferOnSeek);
    try {
        // The limit is the landing's own; a slower server leaves the position where it is.
        co_await std::move(seeking);
        // Reached only when the seek succeeded. After a failed one the position stays as it was,
        // but the hint below still closes and the held start report is still released.
        if (self) {
            m_lastPosition = target;
            m_danmaku->onSeeked(target);
        }
    } catch (...) {
    }
    if (!self || m_disposed)
        co_return;
    m_resumeHintTimer = 0;
    m_showResumeHint = false;
    releaseResumeWait();
    repaint();
}

QCoro::Task<> PlayNetworkController::restartFromBeginning()
{
    if (!playerReady())
        co_return;
    QPointer<PlayNetworkController> self(this);
    try {
        QCoro::Task<> seeking = m_playerService->seek(Micros(0), m_appState.settings().flushBufferOnSeek);
        co_await std::move(seeking);
    } catch (...) {
    }
    if (!self || m_disposed)
        co_return;
    m_lastPosition = Micros(0);
    m_danmaku->onSeeked(Micros(0));
    m_reports->maybeReportPlaybackProgress(Micros(0), true);
    m_startOverHintTimer = 0;
    m_showStartOverHint = false;
    repaint();
}

void PlayNetworkController::releaseThumbnails()
{
    // Releasing empties the member, so a second call finds nothing to do and the disposal
    // coroutine becomes the sole owner.
    if (m_thumbnailGenerator)
        startGuarded(disposeNetworkThumbnails(m_thumbnailGenerator.release()));
}

void PlayNetworkController::dispose()
{
    if (m_disposed)
        return;
    // Begun while the player is still there, because the report callbacks take position and
    // duration from it. A page that was never started has nothing to report.
    if (m_started)
        startGuarded(m_reports->reportPlaybackStoppedBestEffort(false));
    m_disposed = true;
    m_danmaku->dispose();
    // Overtakes a running open as well as waiting ones, since their numbers no longer match.
    ++m_openGeneration;
    m_resumeHintTimer = 0;
    m_startOverHintTimer = 0;
    m_reports->stopProgress();
    cancelSubscriptions();
    releaseThumbnails();
    if (m_playerService)
        startGuarded(m_playerService->dispose());
}

// ---- life-cycle hooks

void PlayNetworkController::didPushNext()
{
    if (m_disposed)
        return;
    // Follows the same order as dispose, with the report ahead of the player's disposal, but does
    // not mark the page as disposed, so a later reload can open the item again.
    m_reports->stopProgress();
    startGuarded(m_reports->reportPlaybackStoppedBestEffort(false));
    // A waiting or running open must not bring a player back under the covering page.
    ++m_openGeneration;
    cancelSubscriptions();
    startGuarded(m_playerService->dispose());
    repaint();
}

void PlayNetworkController::appLifecycleChanged(Qt::ApplicationState state)
{
    // Only losing the foreground matters here; coming back to the active state does not resume
    // playback.
    if (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden)
        return;
    if (m_appState.settings().returnHomeBehavior != ReturnHomeBehavior::Pause)
        return;
    if (playerReady() && m_playerService->isPlaying()) {
        startGuarded(m_playerService->pause());
        // Pauses the danmaku at once instead of waiting for the player to report that it has
        // paused.
        m_danmaku->applyPauseState(true);
    }
}

} // namespace tavimo

#include "app/pages/network_playback/play_network_controller.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/next_episode_preloader.h"
#include "app/pages/network_playback/playback_routes_controller.h"

#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/preload/stream_preload_service.h"
#include "player/server_playback_progress_sync.h"
#include "player/signal_wait.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// The adapter calls are free coroutines over copies, so a call outlives whatever started it.
QCoro::Task<> sendProgress(std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session,
                           PlaybackProgressReport r)
{
    co_await adapter->reportPlaybackProgress(session, r.isPaused, r.itemId, r.mediaSourceId, r.playSessionId,
                                             r.positionTicks);
}

QCoro::Task<> sendPosition(std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session, QString itemId,
                           qint64 ticks, std::optional<bool> played)
{
    co_await adapter->updatePlaybackPosition(session, itemId, ticks, played);
}

QCoro::Task<qint64> fetchResumeTicks(std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session,
                                     QString itemId)
{
    const MediaItem item = co_await adapter->fetchItemDetail(session, itemId);
    co_return item.playbackPositionTicks;
}

ProgressSyncServer progressServerFor(const ServerAccess &access)
{
    ProgressSyncServer s;
    s.baseUrl = access.session.baseUrl;
    s.token = access.session.token;
    s.userId = access.session.userId;
    s.reportPlaybackProgress = [adapter = access.adapter, session = access.session](PlaybackProgressReport r) {
        return sendProgress(adapter, session, std::move(r));
    };
    s.updatePlaybackPosition = [adapter = access.adapter, session = access.session](QString itemId, qint64 ticks) {
        return sendPosition(adapter, session, std::move(itemId), ticks, std::nullopt);
    };
    s.fetchPlaybackPositionTicks = [adapter = access.adapter, session = access.session](QString itemId) {
        return fetchResumeTicks(adapter, session, std::move(itemId));
    };
    return s;
}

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
    m_selectedMediaSourceId = m_args.mediaSourceId;
    m_audioStreamIndex = m_args.audioStreamIndex;
    m_subtitleStreamIndex = m_args.subtitleStreamIndex;
    m_danmaku = new NetworkDanmakuController(m_appState, danmakuHooks(), this);
    connect(m_danmaku, &NetworkDanmakuController::snackBar, this, &PlayNetworkController::snackBar);
    connect(this, &PlayNetworkController::openStarted, m_danmaku, &NetworkDanmakuController::onOpenStarted);
    connect(this, &PlayNetworkController::positionReported, m_danmaku, &NetworkDanmakuController::onPosition);
    m_tracks = new NetworkTracksController(*this, this);
    m_versions = new MediaVersionsController(*this, this);
    m_routes = new PlaybackRoutesController(*this, *m_versions, this);
    m_episodes = new EpisodePickerController(*this, this);
    m_nextEpisode = new NextEpisodePreloader(*this, this);
}

void PlayNetworkController::makeProgressSync()
{
    if (m_progressSync)
        m_progressSync->stop();
    m_progressSync.reset();
    if (!m_serverAccess)
        return;
    ServerPlaybackProgressSync::Sources sources;
    sources.positionOf = [this] { return playerReady() ? m_playerService->position() : m_lastPosition; };
    sources.isPlayingOf = [this] { return m_playerService->isPlaying(); };
    sources.playSessionIdOf = [this] { return m_playSessionId; };
    sources.mediaSourceIdOf = [this] { return m_mediaSourceId; };
    m_progressSync = std::make_unique<ServerPlaybackProgressSync>(progressServerFor(*m_serverAccess), m_args.itemId,
                                                                  std::move(sources), m_clock);
}

void PlayNetworkController::refreshServerProfile()
{
    if (m_args.server) {
        const QList<ServerProfile> servers = m_appState.servers();
        for (const ServerProfile &p : servers)
            if (p.id == m_args.server->id)
                m_args.server = p;
    }
    m_serverAccess = resolveServerAccess(m_appState, m_args.server);
    // Progress goes to the new address too.
    if (m_started && !m_disposed)
        makeProgressSync();
}

void PlayNetworkController::settleAfterSwitchSeek(Micros target)
{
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
    hooks.resolveAccess = [this] { return resolveServerAccess(m_appState, m_args.server); };
    hooks.pageAccess = [this] { return m_serverAccess; };
    return hooks;
}

void PlayNetworkController::applyDanmakuPauseState()
{
    m_danmaku->applyPauseState(m_buffering || !playerReady() || !m_playerService->isPlaying());
}

PlayNetworkController::~PlayNetworkController()
{
    dispose();
    *m_alive = false;
    // An open still inside the player's start owns the service from here and frees it itself.
    if (m_openRunning)
        (void)m_playerService.release();
}

// ---- server identity

QString PlayNetworkController::serverId() const
{
    if (m_args.server && !m_args.server->id.isEmpty())
        return m_args.server->id;
    return m_appState.activeServerId().value_or(QString());
}

QString PlayNetworkController::baseUrl() const
{
    if (m_args.server && !m_args.server->baseUrl.isEmpty())
        return m_args.server->baseUrl;
    return m_appState.baseUrl().value_or(QString());
}

QString PlayNetworkController::token() const
{
    if (m_args.server && !m_args.server->token.isEmpty())
        return m_args.server->token;
    return m_appState.token().value_or(QString());
}

QString PlayNetworkController::userId() const
{
    if (m_args.server && !m_args.server->userId.isEmpty())
        return m_args.server->userId;
    return m_appState.userId().value_or(QString());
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
    m_started = true;
    m_serverAccess = resolveServerAccess(m_appState, m_args.server);
    makeProgressSync();
    const AppSettings &settings = m_appState.settings();
    m_hwdecOn = settings.preferHardwareDecode;
    m_anime4kPreset = settings.anime4kPreset;

    m_args.restoreSeriesStreams(m_appState, serverId(), m_audioStreamIndex, m_subtitleStreamIndex);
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
    const quint64 generation = ++m_openGeneration;
    while (m_openRunning) {
        QCoro::Task<bool> previous = waitForSignal(this, &PlayNetworkController::openFinished, std::nullopt);
        co_await std::move(previous);
        if (!self || m_disposed || generation != m_openGeneration)
            co_return;
    }
    if (m_disposed)
        co_return;
    m_openRunning = true;
    ++m_openCount;
    emit openStarted();
    auto alive = m_alive;
    QCoro::Task<> running = runOpen(generation);
    co_await std::move(running);
    if (!*alive)
        co_return;
    m_openRunning = false;
    emit openFinished();
}

void PlayNetworkController::cancelSubscriptions()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

void PlayNetworkController::resetPerOpenFields()
{
    m_bufferedPosition = Micros(0);
    m_bufferSpeedSampleMs.reset();
    m_bufferSpeedSampleBuffered = Micros(0);
    m_bufferSpeedRatio.reset();
    m_playSessionId.reset();
    m_mediaSourceId.reset();
    m_lastLocalProgressSecond = -1;
    m_pendingLocalProgressTicks.reset();
    m_localProgressWriting = false;
    if (m_progressSync) {
        m_progressSync->stop();
        m_progressSync->reset();
    }
    m_startReported = false;
    m_stopReported = false;
    m_playedMarked = false;
    m_autoMarkAttempted = false;
    m_positionObtained = false;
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
    m_audioNoticeShown = true;
    emit snackBar(noAudioDeviceText.toString());
}

void PlayNetworkController::setLastPosition(Micros position)
{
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
    m_buffering = buffering;
    m_bufferSpeedRatio.reset();
    m_bufferSpeedSampleMs.reset();
    m_bufferSpeedSampleBuffered = m_bufferedPosition;
    applyDanmakuPauseState();
    repaint();
}

void PlayNetworkController::onBuffer(double seconds)
{
    m_bufferedPosition = Micros(std::llround(seconds * 1e6));
    if (!m_appState.settings().showBufferSpeed || !m_buffering)
        return;
    // Seconds of media buffered per second of wall time, sampled once per refresh interval.
    const double refresh = std::clamp(m_appState.settings().bufferSpeedRefreshSeconds, 0.2, 3.0);
    const qint64 intervalMs = std::llround(refresh * 1000);
    const qint64 now = m_clock.monotonicMs();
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
    m_bufferSpeedRatio = elapsedMs < 1 || grownMs < 0 ? std::nullopt : std::optional(double(grownMs) / double(elapsedMs));
    m_bufferSpeedSampleMs = now;
    m_bufferSpeedSampleBuffered = m_bufferedPosition;
    repaint();
}

void PlayNetworkController::onPosition(double seconds)
{
    const Micros position(std::llround(seconds * 1e6));
    m_lastPosition = position;
    m_positionObtained = true;
    maybeReportPlaybackProgress(position);
    emit positionReported(position);
    const qint64 now = m_clock.monotonicMs();
    if (!m_lastPositionRepaintMs || now - *m_lastPositionRepaintMs >= positionRepaintInterval.count()) {
        m_lastPositionRepaintMs = now;
        repaint();
    }
}

void PlayNetworkController::onPlaying(bool)
{
    applyDanmakuPauseState();
    maybeReportPlaybackProgress(m_lastPosition, true);
    repaint();
}

void PlayNetworkController::onCompleted(bool completed)
{
    if (completed)
        startGuarded(reportPlaybackStoppedBestEffort(true));
}

void PlayNetworkController::onPlayerError(const QString &text)
{
    // The service hands over masked lines; masking again keeps this page safe on its own.
    const QString masked = maskLogText(text);
    const QString lower = masked.toLower();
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
    const quint64 id = ++m_timerGeneration;
    m_resumeHintTimer = id;
    auto fire = [](QPointer<PlayNetworkController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        co_await clock->sleep(hintDuration);
        if (!self || self->m_disposed || self->m_resumeHintTimer != id || !self->m_showResumeHint)
            co_return;
        self->m_resumeHintTimer = 0;
        self->m_showResumeHint = false;
        self->releaseResumeWait();
        self->repaint();
    };
    startGuarded(fire(this, &m_clock, id));
}

void PlayNetworkController::startStartOverHintTimer()
{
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
    m_resumeSeekPending = false;
    startGuarded(reportPlaybackStartBestEffort());
    maybeReportPlaybackProgress(m_lastPosition, true);
}

QCoro::Task<> PlayNetworkController::resumeToHistoryPosition()
{
    if (!m_resumeHintTarget || m_resumeHintTarget->count() <= 0 || !playerReady())
        co_return;
    QPointer<PlayNetworkController> self(this);
    const Micros target = safeSeekTarget(*m_resumeHintTarget, m_playerService->duration());
    QCoro::Task<> seeking = m_playerService->seek(target, m_appState.settings().flushBufferOnSeek);
    try {
        // The limit is the landing's own; a slower server leaves the position where it is.
        co_await std::move(seeking);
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
    maybeReportPlaybackProgress(Micros(0), true);
    m_startOverHintTimer = 0;
    m_showStartOverHint = false;
    repaint();
}

void PlayNetworkController::releaseThumbnails()
{
    if (m_thumbnailGenerator)
        startGuarded(disposeNetworkThumbnails(m_thumbnailGenerator.release()));
}

void PlayNetworkController::dispose()
{
    if (m_disposed)
        return;
    if (m_started)
        startGuarded(reportPlaybackStoppedBestEffort(false));
    m_disposed = true;
    m_danmaku->dispose();
    ++m_openGeneration;
    m_resumeHintTimer = 0;
    m_startOverHintTimer = 0;
    if (m_progressSync) {
        m_progressSync->stop();
        m_progressSync.reset();
    }
    cancelSubscriptions();
    releaseThumbnails();
    if (m_playerService)
        startGuarded(m_playerService->dispose());
}

} // namespace tavimo

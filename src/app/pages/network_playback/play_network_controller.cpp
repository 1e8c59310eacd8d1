#include "app/pages/network_playback/play_network_controller.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/next_episode_preloader.h"
#include "app/pages/network_playback/playback_routes_controller.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/preload/stream_preload_service.h"
#include "player/server_playback_progress_sync.h"
#include "player/signal_wait.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"
#include "streams/playback_proxy/playback_proxy.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr QStringView logCategory = u"player";

qint64 toTicks(Micros position)
{
    return std::max<qint64>(0, position.count()) * 10;
}

PlayerHeaders toPlayerHeaders(const HttpHeaders &headers)
{
    PlayerHeaders out;
    for (const auto &[name, value] : headers)
        out.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    return out;
}

HttpHeaders toHttpHeaders(const PlayerHeaders &headers)
{
    HttpHeaders out;
    for (const auto &[name, value] : headers)
        out.append({name.toUtf8(), value.toUtf8()});
    return out;
}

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

QCoro::Task<PlaybackInfoResult> fetchInfo(std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session,
                                          QString itemId, bool exoPlayer)
{
    PlaybackInfoResult info = co_await adapter->fetchPlaybackInfo(session, itemId, exoPlayer);
    co_return info;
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

StreamPreloadServer preloadServerFor(const ServerAccess &access, const QString &deviceId)
{
    StreamPreloadServer s;
    s.baseUrl = access.session.baseUrl;
    s.token = access.session.token;
    s.userId = access.session.userId;
    s.apiPrefix = access.session.apiPrefix;
    s.deviceId = deviceId;
    s.fetchPlaybackInfo = [adapter = access.adapter, session = access.session](QString itemId, bool exoPlayer) {
        return fetchInfo(adapter, session, std::move(itemId), exoPlayer);
    };
    s.buildStreamHeaders = [adapter = access.adapter, session = access.session] {
        return adapter->buildStreamHeaders(session);
    };
    return s;
}

QCoro::Task<> disposeNetworkThumbnails(MpvThumbnailGenerator *generator)
{
    co_await generator->dispose();
    delete generator;
}

// What the stop sequence sends, taken before its first wait.
struct StopReport
{
    std::shared_ptr<MediaServerAdapter> adapter;
    ServerAuthSession session;
    QString itemId;
    std::optional<QString> mediaSourceId;
    std::optional<QString> playSessionId;
    qint64 ticks = 0;
    bool played = false;
    bool sendPosition = true;
};

QCoro::Task<> sendStopReports(StopReport r)
{
    if (!r.adapter || r.session.baseUrl.isEmpty() || r.session.token.isEmpty())
        co_return;
    if (r.playSessionId && !r.playSessionId->isEmpty() && r.mediaSourceId && !r.mediaSourceId->isEmpty()) {
        try {
            co_await r.adapter->reportPlaybackStopped(r.session, r.itemId, *r.mediaSourceId, *r.playSessionId, r.ticks);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Stop report failed: " + maskLogText(QString::fromUtf8(e.what()))));
        }
    }
    if (r.sendPosition && !r.session.userId.isEmpty()) {
        try {
            co_await r.adapter->updatePlaybackPosition(r.session, r.itemId, r.ticks, r.played);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Position update failed: " + maskLogText(QString::fromUtf8(e.what()))));
        }
    }
}

// Counts the stop sequences that still send, process-wide.
class StopReportsInFlight : public QObject
{
    Q_OBJECT
public:
    static StopReportsInFlight &instance()
    {
        static StopReportsInFlight tracker;
        return tracker;
    }
    int count = 0;
    void begin() { ++count; }
    void end()
    {
        if (--count == 0)
            emit idle();
    }

signals:
    void idle();
};

QCoro::Task<std::optional<Micros>> noResume()
{
    co_return std::nullopt;
}

QCoro::Task<> disposeOrphan(PlayerService *service)
{
    co_await service->dispose();
    delete service;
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

// ---- set-up and the open sequence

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

QCoro::Task<> PlayNetworkController::runOpen(quint64 generation)
{
    auto alive = m_alive;
    PlayerService *service = m_playerService.get();

    // A re-open ends the old play session on the server first, so it is not left open there.
    if (m_startReported && !m_stopReported) {
        QCoro::Task<> stopping = reportPlaybackStoppedBestEffort(false);
        startGuarded(std::move(stopping));
    }
    cancelSubscriptions();
    resetPerOpenFields();
    if (m_thumbnailGenerator)
        startGuarded(disposeNetworkThumbnails(m_thumbnailGenerator.release()));

    QCoro::Task<std::optional<Micros>> serverLookup = noResume();
    std::optional<Micros> localResume;
    std::optional<QString> failure;
    try {
        if (m_args.isTv && m_appState.settings().tvBuiltInProxyEnabled) {
            try {
                QCoro::Task<> starting = BuiltInProxyService::instance().start();
                co_await std::move(starting);
            } catch (...) {
            }
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
        }

        // Both lookups overlap with the playback information and the player's start.
        if (m_progressSync)
            serverLookup = m_progressSync->fetchServerProgressDurationBestEffort();
        localResume = readLocalProgressDuration();

        QCoro::Task<NetworkStreamTarget> building = buildStreamTarget();
        const NetworkStreamTarget target = co_await std::move(building);
        if (!*alive) {
            co_await disposeOrphan(service);
            co_return;
        }
        if (m_disposed || generation != m_openGeneration)
            co_return;
        if (!m_serverAccess)
            throw AppError(unsupportedServerText.toString());

        m_streamHeaders = m_isExternalStream ? PlayerHeaders()
                                             : toPlayerHeaders(m_serverAccess->adapter->buildStreamHeaders(m_serverAccess->session));
        if (!m_isExternalStream && !m_streamUrl.isEmpty()) {
            QCoro::Task<> following = followServerRedirects();
            co_await std::move(following);
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
            if (m_disposed || generation != m_openGeneration)
                co_return;
        }
        const QUrl uri(m_streamUrl, QUrl::StrictMode);
        if (!m_streamUrl.isEmpty() && uri.isValid()) {
            const bool builtInRunning = m_args.isTv && m_appState.settings().tvBuiltInProxyEnabled
                && BuiltInProxyService::instance().status().state == BuiltInProxyState::Running;
            const AppSettings &settings = m_appState.settings();
            m_httpProxy = builtInRunning ? BuiltInProxyService::proxyUrlForUri(uri)
                                         : resolvePlaybackHttpProxyForUri(
                                               settings.playbackProxyMode == PlaybackProxyMode::Custom,
                                               settings.playbackProxyUrl, uri);
            m_thumbnailGenerator = std::make_unique<MpvThumbnailGenerator>(
                m_httpProxy, ThumbnailMedia{m_streamUrl, m_streamHeaders}, m_clock);
        }

        const AppSettings &settings = m_appState.settings();
        PlayerInitOptions init;
        init.hardwareDecoding = m_hwdecOn;
        init.httpHeaders = m_streamHeaders;
        init.cacheSizeMb = settings.mpvCacheSizeMb;
        init.streamSizeBytes = m_streamSizeBytes;
        init.backRatio = settings.playbackBufferBackRatio;
        init.url = m_streamUrl;
        init.unlimitedStreamCache = settings.unlimitedStreamCache;
        if (!settings.externalMpvPath.trimmed().isEmpty())
            init.externalMpvPath = settings.externalMpvPath;
        init.httpProxy = m_httpProxy;
        repaint();
        QCoro::Task<> initializing = service->initialize(init);
        co_await std::move(initializing);
        if (!*alive) {
            co_await disposeOrphan(service);
            co_return;
        }
        if (m_disposed || generation != m_openGeneration)
            co_return;

        if (service->isExternalPlayback()) {
            m_error = service->externalPlaybackNotice().value_or(externalPlaybackText.toString());
        } else {
            MpvPlayer *player = service->player();
            try {
                QCoro::Task<> applying = Anime4k::apply(player, m_anime4kPreset);
                co_await std::move(applying);
            } catch (...) {
                if (*alive) {
                    m_anime4kPreset = Anime4kPreset::Off;
                    startGuarded(m_appState.setAnime4kPreset(Anime4kPreset::Off));
                }
            }
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
            if (m_disposed || generation != m_openGeneration)
                co_return;

            QCoro::Task<bool> injecting = m_tracks->injectServerSubtitles();
            const bool subtitleAdded = co_await std::move(injecting);
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
            if (m_disposed || generation != m_openGeneration)
                co_return;
            if (subtitleAdded)
                m_tracks->setInitialSubtitleApplied(true);
            QCoro::Task<> subtitleOptions = m_tracks->applySubtitleOptions();
            co_await std::move(subtitleOptions);
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
            if (m_disposed || generation != m_openGeneration)
                co_return;

            // The resume target is the largest of the opener's, the server's and the local one.
            std::optional<Micros> resumeTarget = m_args.startPosition;
            const std::optional<Micros> fromServer = co_await std::move(serverLookup);
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
            if (m_disposed || generation != m_openGeneration)
                co_return;
            for (const std::optional<Micros> &candidate : {fromServer, localResume}) {
                if (candidate && (!resumeTarget || *resumeTarget < *candidate))
                    resumeTarget = candidate;
            }

            const bool skipHistory = m_skipHistoryResumeOnce;
            m_skipHistoryResumeOnce = false;
            if (!skipHistory && resumeTarget && resumeTarget->count() > 0) {
                startGuarded(preloadFromHistoryPositionBestEffort(*resumeTarget));
                const Micros duration = service->duration();
                const Micros seekTarget = duration.count() <= 0 ? *resumeTarget : safeSeekTarget(*resumeTarget, duration);
                m_resumeSeekPending = true;
                QCoro::Task<> seeking = service->seek(seekTarget, settings.flushBufferOnSeek);
                co_await std::move(seeking);
                if (!*alive) {
                    co_await disposeOrphan(service);
                    co_return;
                }
                if (m_disposed || generation != m_openGeneration)
                    co_return;
                m_lastPosition = service->position();
                m_positionObtained = true;
                m_danmaku->onSeeked(m_lastPosition);
                const qint64 offMs = (m_lastPosition - seekTarget).count() / 1000;
                if (std::abs(offMs) <= resumeLandingTolerance.count()) {
                    m_resumeSeekPending = false;
                    if (m_lastPosition.count() > 0) {
                        m_startOverHintPosition = m_lastPosition;
                        m_showStartOverHint = true;
                    }
                } else {
                    m_resumeHintTarget = seekTarget;
                    m_showResumeHint = true;
                }
            }

            m_tracks->followPlayerTracks(service->player());
            wirePlayerStreams();
            applyDanmakuPauseState();
            if (!m_resumeSeekPending) {
                m_positionObtained = true;
                startGuarded(reportPlaybackStartBestEffort());
            }
            m_danmaku->maybeAutoLoad();
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!*alive) {
        co_await disposeOrphan(service);
        co_return;
    }
    if (failure) {
        if (m_disposed || generation != m_openGeneration)
            co_return;
        const QString text = maskLogText(*failure);
        AppDiagnosticsLogger::instance().warn(logCategory, QString(u"Network playback failed: " + text));
        m_error = text;
        m_resumeHintTarget.reset();
        m_startOverHintPosition.reset();
        m_showResumeHint = false;
        m_showStartOverHint = false;
        m_resumeSeekPending = false;
    }

    if (m_disposed)
        co_return;
    m_loading = false;
    if (m_showResumeHint && m_resumeHintTarget)
        startResumeHintTimer();
    if (m_showStartOverHint && m_startOverHintPosition)
        startStartOverHintTimer();
    repaint();
}

QCoro::Task<NetworkStreamTarget> PlayNetworkController::buildStreamTarget()
{
    auto alive = m_alive;
    NetworkStreamUrl::Server server;
    server.baseUrl = baseUrl();
    server.token = token();
    server.userId = userId();
    server.deviceId = m_appState.deviceId();
    server.itemId = m_args.itemId;
    server.audioStreamIndex = m_audioStreamIndex;
    server.subtitleStreamIndex = m_subtitleStreamIndex;
    m_playSessionId.reset();
    m_mediaSourceId.reset();
    m_streamSizeBytes.reset();
    m_isExternalStream = false;
    const NetworkStreamUrl builder(server); // throws for a missing login or an unusable address

    NetworkStreamTarget target;
    std::optional<PlaybackInfoResult> info;
    if (m_serverAccess) {
        try {
            QCoro::Task<PlaybackInfoResult> fetching =
                fetchInfo(m_serverAccess->adapter, m_serverAccess->session, m_args.itemId, false);
            info = co_await std::move(fetching);
        } catch (const std::exception &e) {
            if (*alive)
                AppDiagnosticsLogger::instance().debug(QString(u"Playback information failed: " + maskLogText(QString::fromUtf8(e.what()))));
        }
        if (!*alive)
            co_return target;
    }
    if (info) {
        std::optional<int> seriesIndex;
        const QString series = m_args.seriesId.value_or(QString()).trimmed();
        const QString serverKey = serverId().trimmed();
        if (m_selectedMediaSourceId.value_or(QString()).trimmed().isEmpty() && !series.isEmpty() && !serverKey.isEmpty())
            seriesIndex = m_appState.seriesMediaSourceIndex(serverKey, series);
        const QString wanted = NetworkStreamUrl::wantedSourceId(info->mediaSources, m_selectedMediaSourceId, seriesIndex,
                                                                m_appState.settings().preferredVideoVersion);
        target = builder.fromPlaybackInfo(*info, wanted);
        m_mediaSources = target.mediaSources;
        if (target.sourceChosen)
            m_selectedMediaSourceId = target.selectedMediaSourceId;
    } else {
        target = builder.fallback();
    }
    m_playSessionId = target.playSessionId;
    m_mediaSourceId = target.mediaSourceId;
    m_streamSizeBytes = target.streamSizeBytes;
    m_isExternalStream = target.isExternalStream;
    m_streamUrl = target.url;
    co_return target;
}

QCoro::Task<> PlayNetworkController::followServerRedirects()
{
    // libmpv sends its header list again after a redirect, to whatever host that names; so the
    // redirects are followed here first, and credentials never leave the server's origin.
    auto alive = m_alive;
    const QUrl uri(m_streamUrl, QUrl::StrictMode);
    StreamHeaders headers;
    for (const auto &[name, value] : std::as_const(m_streamHeaders))
        headers.set(name, value);
    QCoro::Task<StreamRedirectResolver::Result> resolving = StreamRedirectResolver::resolve(uri, headers);
    const StreamRedirectResolver::Result result = co_await std::move(resolving);
    if (!*alive)
        co_return;
    PlayerHeaders kept;
    if (!result || result->statusCode == 0) {
        // Unknown where a GET would lead: the token stays in the server's own query only.
        for (const auto &entry : headers.withoutCredentials())
            kept.append(entry);
        m_streamHeaders = kept;
        co_return;
    }
    const bool finalOnServer = NetworkStreamUrl::sameOrigin(result->finalUri, uri);
    const bool passesElsewhere = std::any_of(result->hops.begin(), result->hops.end(), [&](const StreamRedirectHop &hop) {
        return hop.uri && !NetworkStreamUrl::sameOrigin(*hop.uri, uri);
    });
    if (finalOnServer && !passesElsewhere)
        co_return;
    // The player opens where the walk ended, and gets credentials only when that is the server.
    m_streamUrl = result->finalUri.toString(QUrl::FullyEncoded);
    if (!finalOnServer) {
        for (const auto &entry : result->headers.withoutCredentials())
            kept.append(entry);
        m_streamHeaders = kept;
    }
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
        startGuarded(m_appState.setAnime4kPreset(Anime4kPreset::Off));
        if (MpvPlayer *player = m_playerService->player())
            startGuarded(Anime4k::clear(player));
        emit snackBar(anime4kFailedText.toString());
        return;
    }
    m_error = masked;
    repaint();
}

Micros PlayNetworkController::safeSeekTarget(Micros target, Micros duration)
{
    if (target.count() <= 0)
        return Micros(0);
    if (duration.count() <= 0 || target < duration)
        return target;
    const Micros backed = duration - std::chrono::duration_cast<Micros>(safeSeekMargin);
    return backed.count() > 0 ? backed : Micros(0);
}

QCoro::Task<> PlayNetworkController::preloadFromHistoryPositionBestEffort(Micros position)
{
    if (!m_serverAccess || !m_appState.settings().preloadEnabled || m_preload->disabled() || position.count() <= 0)
        co_return;
    QPointer<PlayNetworkController> self(this);
    StreamPreloadRequest request;
    request.itemId = m_args.itemId;
    request.audioStreamIndex = m_audioStreamIndex;
    request.subtitleStreamIndex = m_subtitleStreamIndex;
    request.preference = m_appState.settings().preferredVideoVersion;
    request.startPosition = position;
    request.selectedMediaSourceId = m_selectedMediaSourceId;
    request.httpProxyUrl = m_httpProxy;
    QCoro::Task<StreamPreloadResult> preloading =
        m_preload->preloadFirst3Seconds(preloadServerFor(*m_serverAccess, m_appState.deviceId()), request);
    const StreamPreloadResult result = co_await std::move(preloading);
    if (self && !m_disposed && result.status == StreamPreloadStatus::FailedDisabled)
        emit snackBar(preloadDisabledText.toString());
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

// ---- reports and local progress

QCoro::Task<> PlayNetworkController::reportPlaybackStartBestEffort()
{
    if (m_startReported || m_stopReported || !m_serverAccess)
        co_return;
    const ServerAuthSession session = m_serverAccess->session;
    if (session.baseUrl.isEmpty() || session.token.isEmpty())
        co_return;
    m_startReported = true;
    if (m_progressSync)
        m_progressSync->start();
    if (!m_playSessionId || m_playSessionId->isEmpty() || !m_mediaSourceId || m_mediaSourceId->isEmpty())
        co_return;
    const auto adapter = m_serverAccess->adapter;
    try {
        co_await adapter->reportPlaybackStart(session, !m_playerService->isPlaying(), m_args.itemId, *m_mediaSourceId,
                                              *m_playSessionId, toTicks(m_lastPosition));
    } catch (const std::exception &e) {
        AppDiagnosticsLogger::instance().debug(QString(u"Start report failed: " + maskLogText(QString::fromUtf8(e.what()))));
    }
}

void PlayNetworkController::maybeReportPlaybackProgress(Micros position, bool force)
{
    if (m_stopReported || m_resumeSeekPending)
        return;
    persistLocalProgress(position, force);
    maybeAutoMarkPlayed(position);
}

bool PlayNetworkController::isPlayedByThreshold(Micros position, Micros duration) const
{
    if (duration.count() <= 0)
        return false;
    const qint64 threshold = std::clamp(m_appState.settings().markPlayedThresholdPercent, 75, 100);
    return position.count() * 100 >= duration.count() * threshold;
}

void PlayNetworkController::maybeAutoMarkPlayed(Micros position)
{
    if (m_stopReported || m_autoMarkAttempted)
        return;
    if (!isPlayedByThreshold(position, m_playerService->duration()))
        return;
    m_playedMarked = true;
    m_autoMarkAttempted = true;
    if (!m_serverAccess)
        return;
    const ServerAuthSession &s = m_serverAccess->session;
    if (s.baseUrl.isEmpty() || s.token.isEmpty() || s.userId.isEmpty())
        return;
    auto marking = [](std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session, QString itemId,
                      qint64 ticks) -> QCoro::Task<> {
        try {
            co_await adapter->updatePlaybackPosition(session, itemId, ticks, true);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Played mark failed: " + maskLogText(QString::fromUtf8(e.what()))));
        }
    };
    startGuarded(marking(m_serverAccess->adapter, s, m_args.itemId, toTicks(position)));
}

QCoro::Task<> PlayNetworkController::reportPlaybackStoppedBestEffort(bool completed)
{
    if (m_stopReported)
        co_return;
    m_stopReported = true;
    if (m_progressSync)
        m_progressSync->stop();
    const Micros position = playerReady() ? m_playerService->position() : m_lastPosition;
    const Micros duration = m_playerService ? m_playerService->duration() : Micros(0);
    const bool played = completed || m_playedMarked || isPlayedByThreshold(position, duration);
    // An open that never had a position from its player leaves every stored position alone.
    const bool hasPosition = m_positionObtained;
    if (hasPosition) {
        persistLocalProgress(position, true);
        flushPendingLocalProgress();
    }

    StopReport report;
    if (m_serverAccess) {
        report.adapter = m_serverAccess->adapter;
        report.session = m_serverAccess->session;
    }
    report.itemId = m_args.itemId;
    report.mediaSourceId = m_mediaSourceId;
    report.playSessionId = m_playSessionId;
    report.ticks = toTicks(position);
    report.played = played;
    report.sendPosition = hasPosition;
    if (!hasPosition)
        report.playSessionId.reset(); // nothing started, nothing to stop

    QPointer<PlayNetworkController> self(this);
    QPointer<SettingsStore> store(&m_appState.settingsStore());
    const QString key = localProgressKey();
    StopReportsInFlight::instance().begin();
    QCoro::Task<> sending = sendStopReports(std::move(report));
    co_await std::move(sending);
    StopReportsInFlight::instance().end();
    if (played && hasPosition && store) {
        store->remove(key);
        if (self) {
            m_lastLocalProgressSecond = -1;
            m_pendingLocalProgressTicks.reset();
        }
    }
    if (self)
        emit stopSequenceFinished();
}

QCoro::Task<> PlayNetworkController::waitForStopReports(std::chrono::milliseconds limit)
{
    StopReportsInFlight &tracker = StopReportsInFlight::instance();
    if (tracker.count == 0)
        co_return;
    QCoro::Task<bool> waiting = waitForSignal(&tracker, &StopReportsInFlight::idle, limit);
    co_await std::move(waiting);
}

QString PlayNetworkController::localProgressKeyFor(const QString &serverPart, const QString &itemId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString part = serverPart;
    part.replace(unsafe, QStringLiteral("_"));
    return localProgressKeyPrefix + part + u':' + itemId;
}

QString PlayNetworkController::localProgressKey() const
{
    QString part = serverId().trimmed();
    if (part.isEmpty())
        part = baseUrl();
    return localProgressKeyFor(part, m_args.itemId);
}

std::optional<Micros> PlayNetworkController::readLocalProgressDuration() const
{
    const std::optional<qint64> ticks = m_appState.settingsStore().getInt(localProgressKey());
    if (!ticks || *ticks <= 0)
        return std::nullopt;
    return Micros(std::llround(static_cast<double>(*ticks) / 10.0));
}

void PlayNetworkController::persistLocalProgress(Micros position, bool force)
{
    const Micros clamped = std::max(position, Micros(0));
    const qint64 second = clamped.count() / 1000000;
    if (!force && second == m_lastLocalProgressSecond)
        return;
    m_lastLocalProgressSecond = second;
    m_pendingLocalProgressTicks = clamped.count() * 10;
    flushPendingLocalProgress();
}

void PlayNetworkController::flushPendingLocalProgress()
{
    if (m_localProgressWriting)
        return;
    m_localProgressWriting = true;
    // The store keeps the value at once and writes the file on its worker, coalescing a burst;
    // the loop still hands it only the newest pending value.
    while (m_pendingLocalProgressTicks) {
        const qint64 ticks = *m_pendingLocalProgressTicks;
        m_pendingLocalProgressTicks.reset();
        if (!m_appState.settingsStore().setInt(localProgressKey(), ticks)) {
            AppDiagnosticsLogger::instance().warn(logCategory, u"Could not store the playback position");
            break;
        }
    }
    m_localProgressWriting = false;
}

void PlayNetworkController::clearLocalProgress()
{
    m_appState.settingsStore().remove(localProgressKey());
    m_lastLocalProgressSecond = -1;
    m_pendingLocalProgressTicks.reset();
}

// ---- life-cycle hooks

void PlayNetworkController::didPushNext()
{
    if (m_disposed)
        return;
    if (m_progressSync)
        m_progressSync->stop();
    startGuarded(reportPlaybackStoppedBestEffort(false));
    // A waiting or running open must not bring a player back under the covering page.
    ++m_openGeneration;
    cancelSubscriptions();
    startGuarded(m_playerService->dispose());
    repaint();
}

void PlayNetworkController::appLifecycleChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden)
        return;
    if (m_appState.settings().returnHomeBehavior != ReturnHomeBehavior::Pause)
        return;
    if (playerReady() && m_playerService->isPlaying()) {
        startGuarded(m_playerService->pause());
        m_danmaku->applyPauseState(true);
    }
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
    if (m_thumbnailGenerator)
        startGuarded(disposeNetworkThumbnails(m_thumbnailGenerator.release()));
    if (m_playerService)
        startGuarded(m_playerService->dispose());
}

} // namespace tavimo

#include "play_network_controller.moc"

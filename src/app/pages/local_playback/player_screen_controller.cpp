#include "app/pages/local_playback/player_screen_controller.h"

#include "app/pages/local_playback/local_playback_candidates.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/services/desktop_window.h"
#include "core/app_config.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/signal_wait.h"
#include "player/track_preferences.h"
#include "state/app_state.h"
#include "streams/playback_proxy/playback_proxy.h"

#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

bool isNetworkUrl(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

PlayerHeaders toPlayerHeaders(const StreamHeaders &headers)
{
    PlayerHeaders out;
    for (const auto &[name, value] : headers)
        out.append({name, value});
    return out;
}

QString summarizeHeaders(const StreamHeaders &headers)
{
    QMap<QString, QString> map;
    for (const auto &[name, value] : headers)
        map.insert(name, value);
    return AppDiagnosticsLogger::summarizeHeaderKeys(map);
}

QCoro::Task<> disposeService(std::shared_ptr<PlayerService> service)
{
    QCoro::Task<> disposing = service->dispose();
    co_await std::move(disposing);
}

QCoro::Task<> disposeThumbnails(MpvThumbnailGenerator *generator)
{
    QCoro::Task<> disposing = generator->dispose();
    co_await std::move(disposing);
    delete generator;
}

} // namespace

// Holds the player's start and release for one opening; the next waits for serviceIdle().
struct PlayerScreenController::ServiceSection
{
    QPointer<PlayerScreenController> owner;
    explicit ServiceSection(PlayerScreenController *c) : owner(c) { c->m_serviceBusy = true; }
    ~ServiceSection()
    {
        if (owner) {
            owner->m_serviceBusy = false;
            emit owner->serviceIdle();
        }
    }
};

PlayerScreenController::PlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent)
    : QObject(parent), m_appState(appState), m_fullScreen(fullScreen), m_options(std::move(options)),
      m_clock(*m_options.clock), m_service(getPlayerService(m_options.outputs))
{
    LocalDanmakuController::Context context;
    context.position = [this] { return m_position; };
    context.duration = [this] { return m_duration; };
    context.currentEntry = [this]() -> std::optional<LocalPlaylistEntry> {
        if (const LocalPlaylistEntry *entry = currentEntry())
            return *entry;
        return std::nullopt;
    };
    context.pickXml = m_options.pickers.pickDanmakuXml;
    context.searchDialog = m_options.danmakuSearchDialog;
    m_danmaku = new LocalDanmakuController(appState, std::move(context), this);
    connect(m_danmaku, &LocalDanmakuController::changed, this, [this] { repaint(); });
    connect(m_danmaku, &LocalDanmakuController::snackBar, this,
            [this](const QString &text) { emit snackBar(text, snackDuration); });
}

PlayerScreenController::~PlayerScreenController()
{
    dispose();
}

// ---- life cycle

void PlayerScreenController::setUp()
{
    if (m_setUp || m_disposed)
        return;
    m_setUp = true;
    const AppSettings &settings = m_appState.settings();
    m_hwdecOn = settings.preferHardwareDecode;
    m_anime4kPreset = settings.anime4kPreset;

    const std::optional<LocalPlaybackHandoff> handoff = m_appState.takeLocalPlaybackHandoff();
    if (!handoff || handoff->items.isEmpty())
        return;
    QList<LocalPlaylistEntry> kept;
    for (const LocalPlaybackItem &item : handoff->items) {
        if (item.url.trimmed().isEmpty())
            continue;
        kept.append(LocalPlaylistEntry{item.url, item.name, std::max<qint64>(0, item.size), {}});
    }
    if (kept.isEmpty())
        return;
    m_files.append(kept);
    const int index = std::clamp(handoff->startIndex, 0, static_cast<int>(kept.size()) - 1);
    startGuarded(playFile(kept.at(index), index, std::chrono::duration_cast<Micros>(handoff->startPosition),
                          handoff->autoPlay));
}

void PlayerScreenController::didPushNext()
{
    if (m_disposed)
        return;
    // An opening under way must not bring a player back under the covering page.
    ++m_openGeneration;
    cancelSubscriptions();
    releaseService();
    repaint();
}

void PlayerScreenController::appLifecycleChanged(Qt::ApplicationState state)
{
    if (m_disposed || (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended))
        return;
    if (m_appState.settings().returnHomeBehavior != ReturnHomeBehavior::Pause || !playerOpen())
        return;
    if (m_service->isPlaying())
        startGuarded(m_service->pause());
}

void PlayerScreenController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_openGeneration;
    m_danmaku->dispose();
    if (m_desktopFullscreen) {
        m_desktopFullscreen = false;
        if (m_options.setBorderlessFullscreen)
            m_options.setBorderlessFullscreen(false);
        else
            startGuarded(DesktopWindow::setBorderlessFullscreen(false));
    }
    m_timers.fill(0);
    m_autoHide.cancel();
    cancelSubscriptions();
    releaseThumbnailGenerator();
    releaseService();
}

void PlayerScreenController::releaseService()
{
    emit playerReleasing();
    startGuarded(disposeService(m_service));
}

void PlayerScreenController::releaseThumbnailGenerator()
{
    if (m_thumbnailGenerator)
        startGuarded(disposeThumbnails(m_thumbnailGenerator.release()));
}

void PlayerScreenController::cancelSubscriptions()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    disconnect(m_positionSubscription);
}

// ---- timers on the injectable clock

void PlayerScreenController::armTimer(TimerKind kind, std::chrono::milliseconds delay)
{
    const quint64 id = ++m_timerSerial;
    m_timers[kind] = id;
    startGuarded(runTimer(QPointer<PlayerScreenController>(this), &m_clock, delay, kind, id));
}

QCoro::Task<> PlayerScreenController::runTimer(QPointer<PlayerScreenController> self, Clock *clock,
                                               std::chrono::milliseconds delay, TimerKind kind, quint64 id)
{
    QCoro::Task<> sleeping = clock->sleep(delay);
    co_await std::move(sleeping);
    if (!self || self->m_disposed || self->m_timers[kind] != id)
        co_return;
    self->m_timers[kind] = 0;
    self->timerFired(kind);
}

void PlayerScreenController::timerFired(TimerKind kind)
{
    switch (kind) {
    case GestureOverlayTimer:
        m_gestureOverlayText.reset();
        m_gestureOverlayIcon = OverlayIcon::Info;
        repaint();
        return;
    case NetSpeedTimer:
        startGuarded(netSpeedTick());
        return;
    case TimerCount:
        return;
    }
}

QCoro::Task<> PlayerScreenController::netSpeedTick()
{
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<> polling = pollNetSpeed();
    co_await std::move(polling);
    if (!self || m_disposed)
        co_return;
    scheduleNetSpeedTick();
}

// ---- opening

bool PlayerScreenController::playerOpen() const
{
    return m_service->player() && m_service->controller();
}

const LocalPlaylistEntry *PlayerScreenController::currentEntry() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_files.size())
        return nullptr;
    return &m_files.at(m_currentIndex);
}

QString PlayerScreenController::title() const
{
    if (const LocalPlaylistEntry *entry = currentEntry())
        return entry->name;
    return AppConfig::current().displayName();
}

QCoro::Task<bool> PlayerScreenController::releaseIfOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                            std::shared_ptr<PlayerService> service)
{
    if (self && self->current(generation))
        co_return false;
    // Overtaken or covered: the player this opening started goes with it.
    if (self)
        emit self->playerReleasing();
    QCoro::Task<> releasing = disposeService(std::move(service));
    co_await std::move(releasing);
    co_return true;
}

QCoro::Task<bool> PlayerScreenController::releaseIfGoneOrOvertaken(QPointer<PlayerScreenController> self,
                                                                  quint64 generation,
                                                                  std::shared_ptr<PlayerService> service)
{
    if (!self || self->m_disposed) {
        QCoro::Task<> releasing = disposeService(std::move(service));
        co_await std::move(releasing);
        co_return true;
    }
    QCoro::Task<bool> overtaken = releaseIfOvertaken(std::move(self), generation, std::move(service));
    co_return co_await std::move(overtaken);
}

QCoro::Task<> PlayerScreenController::playFile(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition,
                                               std::optional<bool> autoPlay)
{
    QPointer<PlayerScreenController> self(this);
    const quint64 generation = ++m_openGeneration;
    std::shared_ptr<PlayerService> service = m_service;
    const auto finished = qScopeGuard([self] {
        if (self)
            emit self->openFinished();
    });

    // 1-2: resolve, and put the loopback copies before the STRM-derived remote candidates.
    QCoro::Task<LocalPlaybackCandidates> resolving = LocalPlaybackCandidates::resolve(entry);
    const LocalPlaybackCandidates found = co_await std::move(resolving);
    if (!self || !current(generation))
        co_return;
    const QList<PlayableSource> &candidates = found.list();
    const bool looksLikeStrm = found.looksLikeStrm();

    // 3-4: nothing to try leaves the playlist, the index and a playing file alone.
    if (const std::optional<QString> unplayable = found.check(logCategory)) {
        m_error = *unplayable;
        repaint();
        co_return;
    }

    // 5-8: reset for the new entry.
    m_currentIndex = index;
    m_episodePanelSeason = desktopEpisodeInfoForIndex(index).season;
    m_error.reset();
    m_preferredAudioApplied = false;
    m_preferredSubtitleApplied = false;
    m_buffering = false;
    m_controlsVisible = true;
    m_scrubbing = false;
    m_isNetworkSource = isNetworkUrl(candidates.first().url().trimmed());
    m_desktopPanel = SidePanel::None;
    m_autoHide.clearBarHover();
    m_desktopSpeedPanelOpen = false;
    m_tracks.clear();
    m_videoParams.clear();
    m_position = Micros(0);
    m_duration = Micros(0);
    m_lastPositionRefreshAtMs.reset();
    m_autoHide.cancel();
    cancelSubscriptions();
    m_bufferedPosition = Micros(0);
    m_bufferSampleAtMs.reset();
    m_bufferSampleValue = Micros(0);
    m_bufferFillRate.reset();
    cancelTimer(NetSpeedTimer);
    m_netSpeedPolling = false;
    m_netSpeedBytesPerSecond.reset();
    m_danmaku->resetForFileStart();
    repaint();

    // The player's release and start belong to one opening at a time.
    while (m_serviceBusy) {
        QCoro::Task<bool> waiting = waitForSignal(this, &PlayerScreenController::serviceIdle, std::nullopt);
        co_await std::move(waiting);
        if (!self || !current(generation))
            co_return;
    }
    ServiceSection section(this);

    // 9: release the old player and its thumbnails.
    emit playerReleasing();
    try {
        QCoro::Task<> disposing = service->dispose();
        co_await std::move(disposing);
    } catch (...) {
    }
    if (!self || !current(generation))
        co_return;
    releaseThumbnailGenerator();

    // 10: the candidate loop.
    AppDiagnosticsLogger &logger = AppDiagnosticsLogger::instance();
    const AppSettings &settings = m_appState.settings();
    std::optional<QString> lastFailure;
    bool selected = false;
    bool selectedIsNetwork = false;
    QString selectedUrl;
    PlayerHeaders selectedHeaders;
    std::optional<QString> selectedProxy;
    for (const PlayableSource &candidate : candidates) {
        const QString url = candidate.url().trimmed();
        if (url.isEmpty())
            continue;
        const bool network = isNetworkUrl(url);
        const std::optional<QString> proxy =
            network ? resolvePlaybackHttpProxyForUri(settings.playbackProxyMode == PlaybackProxyMode::Custom,
                                                     settings.playbackProxyUrl, QUrl(url))
                    : std::nullopt;
        const LogData data{{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(url)},
                           {u"headers"_qs, summarizeHeaders(candidate.httpHeaders())},
                           {u"network"_qs, network},
                           {u"httpProxy"_qs, proxy ? AppDiagnosticsLogger::summarizeUrl(*proxy) : QString()}};
        logger.info(logCategory, u"Trying local playback candidate", found.withName(data));

        PlayerInitOptions init;
        if (network)
            init.url = url;
        else
            init.filePath = url;
        init.hardwareDecoding = m_hwdecOn;
        if (!candidate.httpHeaders().isEmpty())
            init.httpHeaders = toPlayerHeaders(candidate.httpHeaders());
        init.cacheSizeMb = settings.mpvCacheSizeMb;
        if (network && !looksLikeStrm && entry.size > 0)
            init.streamSizeBytes = entry.size;
        init.backRatio = settings.playbackBufferBackRatio;
        init.unlimitedStreamCache = settings.unlimitedStreamCache;
        if (!settings.externalMpvPath.trimmed().isEmpty())
            init.externalMpvPath = settings.externalMpvPath;
        init.httpProxy = proxy;

        std::optional<QString> failure;
        try {
            QCoro::Task<> initializing = service->initialize(init);
            co_await std::move(initializing);
        } catch (const std::exception &e) {
            failure = failureText(e);
        } catch (...) {
            failure = QString();
        }
        if (QCoro::Task<bool> left = releaseIfGoneOrOvertaken(self, generation, service); co_await std::move(left))
            co_return;
        if (!failure) {
            logger.info(logCategory, u"Selected local playback candidate", found.withName(data));
            selected = true;
            selectedIsNetwork = network;
            selectedUrl = url;
            selectedHeaders = init.httpHeaders.value_or(PlayerHeaders());
            selectedProxy = proxy;
            break;
        }
        logger.warn(logCategory, u"Local playback candidate failed",
                    found.withName({{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(url)},
                                    {u"error"_qs, AppDiagnosticsLogger::summarizeError(maskLogText(*failure))}}));
        lastFailure = failure;
    }

    // 11: every candidate failed.
    if (!selected) {
        const QString message = found.allFailedMessage(lastFailure);
        logger.warn(logCategory, u"All local playback candidates failed", found.withName({{u"error"_qs, message}}));
        m_error = message;
        repaint();
        co_return;
    }

    // 12
    if (m_isNetworkSource != selectedIsNetwork) {
        m_isNetworkSource = selectedIsNetwork;
        repaint();
    }
    m_selectedUrl = selectedUrl;

    std::optional<QString> unhandled;
    try {
        // 13: handed to the external player.
        if (service->isExternalPlayback()) {
            logger.info(logCategory, u"External MPV playback launched",
                        found.withName({{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(selectedUrl)}}));
            m_error = service->externalPlaybackNotice().value_or(externalPlaybackText.toString());
            repaint();
            co_return;
        }

        // 14: the network speed readout.
        startGuarded(pollNetSpeed());
        scheduleNetSpeedTick();

        // 15: Anime4K; a preset that cannot be applied is switched off for good.
        try {
            QCoro::Task<> applying = Anime4k::apply(service->player(), m_anime4kPreset);
            co_await std::move(applying);
        } catch (...) {
            if (self) {
                m_anime4kPreset = Anime4kPreset::Off;
                startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
            }
        }
        if (QCoro::Task<bool> left = releaseIfGoneOrOvertaken(self, generation, service); co_await std::move(left))
            co_return;

        // 16-18
        QCoro::Task<> subtitleOptions = applyMpvSubtitleOptions();
        co_await std::move(subtitleOptions);
        if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
            co_return;
        m_tracks = service->player()->tracks();
        maybeApplyPreferredTracks();
        subscribeToPlayer();

        // 19
        m_duration = service->duration();
        if (!selectedUrl.isEmpty())
            m_thumbnailGenerator = std::make_unique<MpvThumbnailGenerator>(
                selectedProxy, ThumbnailMedia{selectedUrl, selectedHeaders}, m_clock);

        // 20: the start position, never beyond a known duration.
        if (startPosition && startPosition->count() > 0) {
            Micros target = *startPosition;
            if (m_duration.count() > 0 && m_duration < target)
                target = m_duration;
            QCoro::Task<> seeking = service->seek(target, settings.flushBufferOnSeek);
            co_await std::move(seeking);
            if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
                co_return;
            m_position = target;
        }

        // 21
        if (autoPlay == false) {
            QCoro::Task<> pausing = service->pause();
            co_await std::move(pausing);
            if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
                co_return;
        }

        // 23-25
        m_videoParams = service->player()->videoParams();
        MpvPlayer *player = service->player();
        m_subscriptions.append(connect(player, &MpvPlayer::videoParamsChanged, this, [this, player] {
            m_videoParams = player->videoParams();
            repaint();
        }));
        m_positionSubscription = connect(player, &MpvPlayer::positionChanged, this, &PlayerScreenController::onPosition);
        updateDanmakuPause();
        m_danmaku->maybeAutoLoad(entry);
        scheduleControlsHide();
    } catch (const std::exception &e) {
        unhandled = maskLogText(failureText(e));
    }
    if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
        co_return;
    if (unhandled) {
        logger.error(logCategory, u"Unhandled local playback error", *unhandled, found.withName({}));
        m_error = unhandled;
    }
    repaint();
}

} // namespace tavimo

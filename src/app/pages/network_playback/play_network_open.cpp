/*
 * Takes one open attempt from ending the previous play session to a playing or failed page, as a
 * coroutine. buildStreamTarget() sets the member fields for URL, session, source and size,
 * followServerRedirects() may then change URL and headers, and the proxy, thumbnails and player
 * options are derived from the outcome, so these steps keep their order. The controller can be
 * destroyed or re-opened during a wait: a shared alive flag and a generation number are therefore
 * checked before its members are used again. A standard exception thrown on the way ends in one
 * handler and becomes the page's message.
 */
#include "app/pages/network_playback/play_network_controller.h"

// The open sequence of PlayNetworkController: server access, the stream and its headers, the
// player, its tracks and the position to start from.

#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/network_preload_server.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/next_episode_preloader.h"
#include "app/pages/network_playback/safe_seek_target.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"
#include "streams/playback_proxy/playback_proxy.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <algorithm>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// Decodes names and values as UTF-8 and keeps the iteration order; each entry gives exactly one
// entry, so nothing is merged here.
PlayerHeaders toPlayerHeaders(const HttpHeaders &headers)
{
    PlayerHeaders out;
    for (const auto &[name, value] : headers)
        out.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    return out;
}

// Ends a player whose controller is gone. The delete waits for dispose() to finish, so the object
// outlives its own shutdown. The caller must be its last owner and must not use the pointer
// afterwards.
QCoro::Task<> disposeOrphan(PlayerService *service)
{
    co_await service->dispose();
    delete service;
}

} // namespace

// The flag is held as a shared pointer by value and stays readable when the controller is gone;
// self is dereferenced only while the flag is true. Callers answer false with co_return in both of
// its cases: either the controller is gone and the player has been disposed of here, or the
// generation is no longer current and the player is left untouched, as the living controller still
// holds it.
QCoro::Task<bool> PlayNetworkController::openGoesOn(std::shared_ptr<bool> alive, PlayerService *service,
                                                    const PlayNetworkController *self, quint64 generation)
{
    if (!*alive) {
        // The page went while the open waited and left the player to it.
        co_await disposeOrphan(service);
        co_return false;
    }
    co_return self->alive(generation);
}

QCoro::Task<> PlayNetworkController::runOpen(quint64 generation)
{
    // Both locals live in the coroutine frame and remain usable after this object is destroyed,
    // when reading m_alive or m_playerService would touch freed memory.
    auto alive = m_alive;
    PlayerService *service = m_playerService.get();

    // A re-open ends the old play session on the server first, so it is not left open there.
    if (m_reports->startReported() && !m_reports->stopReported()) {
        // Started but not awaited, so the server's answer does not hold up the new open.
        QCoro::Task<> stopping = m_reports->reportPlaybackStoppedBestEffort(false);
        startGuarded(std::move(stopping));
    }
    cancelSubscriptions();
    resetPerOpenFields();
    releaseThumbnails();

    // Kept outside the try and filled later. A QCoro task starts running when it is created, so
    // the assignment below sends the request, and only its answer is awaited once the player is
    // ready.
    std::optional<QCoro::Task<std::optional<Micros>>> serverLookup;
    std::optional<Micros> localResume;
    // C++ allows no co_await inside a catch handler. The handler below therefore only records both
    // texts, and disposal and display follow after it.
    std::optional<QString> failure;
    QString shownFailure;
    try {
        if (m_args.isTv && m_appState.settings().tvBuiltInProxyEnabled) {
            // A failed start is swallowed and the open goes on; the status test further down
            // decides whether this proxy is used.
            try {
                QCoro::Task<> starting = BuiltInProxyService::instance().start();
                co_await std::move(starting);
            } catch (...) {
            }
            // Only the controller's life is tested at this point; the generation is tested after
            // the stream target is built.
            if (!*alive) {
                co_await disposeOrphan(service);
                co_return;
            }
        }

        // Both lookups overlap with the playback information and the player's start.
        serverLookup = m_reports->fetchServerResume();
        localResume = m_reports->readLocalProgressDuration();

        QCoro::Task<NetworkStreamTarget> building = buildStreamTarget();
        const NetworkStreamTarget target = co_await std::move(building);
        QCoro::Task<bool> goesOnAfterTarget = openGoesOn(alive, service, this, generation);
        if (!co_await std::move(goesOnAfterTarget))
            co_return;
        // buildStreamTarget() gets by without access through its fallback URL, but the headers
        // need the adapter and session, so missing access ends the open here.
        const std::optional<ServerAccess> &access = m_server->access();
        if (!access)
            throw AppError(unsupportedServerText.toString());

        // An external stream gets an empty list, so nothing built from the session is sent along
        // with it. It also skips the redirect walk below.
        m_streamHeaders = m_isExternalStream ? PlayerHeaders()
                                             : toPlayerHeaders(access->adapter->buildStreamHeaders(access->session));
        if (!m_isExternalStream && !m_streamUrl.isEmpty()) {
            QCoro::Task<> following = followServerRedirects();
            co_await std::move(following);
            QCoro::Task<bool> goesOnAfterRedirects = openGoesOn(alive, service, this, generation);
            if (!co_await std::move(goesOnAfterRedirects))
                co_return;
        }
        // Strict parsing rejects a malformed address instead of repairing it. In that case no
        // proxy is chosen here and no thumbnail generator is made, while the player still receives
        // m_streamUrl as it stands.
        const QUrl uri(m_streamUrl, QUrl::StrictMode);
        if (!m_streamUrl.isEmpty() && uri.isValid()) {
            // The built-in proxy counts only if it reports Running at this moment; otherwise the
            // configured playback proxy is resolved. The address is the one left by the redirect
            // walk, so the choice fits the host that is really opened.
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
        // A path of nothing but blanks counts as unset; any other path is passed on untrimmed.
        if (!settings.externalMpvPath.trimmed().isEmpty())
            init.externalMpvPath = settings.externalMpvPath;
        init.httpProxy = m_httpProxy;
        repaint();
        QCoro::Task<> initializing = service->initialize(init);
        co_await std::move(initializing);
        QCoro::Task<bool> goesOnAfterInit = openGoesOn(alive, service, this, generation);
        if (!co_await std::move(goesOnAfterInit))
            co_return;

        // External playback puts its notice into m_error and skips the whole branch below: tracks,
        // resume seek, danmaku and the start report all belong to the embedded player.
        if (service->isExternalPlayback()) {
            m_error = service->externalPlaybackNotice().value_or(externalPlaybackText.toString());
        } else {
            MpvPlayer *player = service->player();
            try {
                QCoro::Task<> applying = Anime4k::apply(player, m_anime4kPreset);
                co_await std::move(applying);
            } catch (...) {
                // A preset that can't be applied does not stop the open; it is switched off here
                // and in the playback settings. The flag protects the member accesses, and the
                // check after the handler does the disposal, which needs co_await.
                if (*alive) {
                    m_anime4kPreset = Anime4kPreset::Off;
                    startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
                }
            }
            QCoro::Task<bool> goesOnAfterAnime4k = openGoesOn(alive, service, this, generation);
            if (!co_await std::move(goesOnAfterAnime4k))
                co_return;

            QCoro::Task<bool> injecting = m_tracks->injectServerSubtitles();
            const bool subtitleAdded = co_await std::move(injecting);
            QCoro::Task<bool> goesOnAfterSubtitles = openGoesOn(alive, service, this, generation);
            if (!co_await std::move(goesOnAfterSubtitles))
                co_return;
            // Noted only after the check above, because m_tracks must not be touched once the
            // controller is gone.
            if (subtitleAdded)
                m_tracks->setInitialSubtitleApplied(true);
            QCoro::Task<> subtitleOptions = m_tracks->applySubtitleOptions();
            co_await std::move(subtitleOptions);
            QCoro::Task<bool> goesOnAfterSubtitleOptions = openGoesOn(alive, service, this, generation);
            if (!co_await std::move(goesOnAfterSubtitleOptions))
                co_return;

            // The resume target is the largest of the opener's, the server's and the local one.
            std::optional<Micros> resumeTarget = m_args.startPosition;
            // The task is always filled here, as each path to this point passes its assignment. An
            // exception from the lookup surfaces at this await and would end the open.
            const std::optional<Micros> fromServer = co_await std::move(*serverLookup);
            QCoro::Task<bool> goesOnAfterLookup = openGoesOn(alive, service, this, generation);
            if (!co_await std::move(goesOnAfterLookup))
                co_return;
            // Empty candidates are skipped and a tie keeps the earlier value. With 60 s from the
            // opener, 90 s from the server and 75 s stored locally, the target goes from 60 to 90
            // and stays there.
            for (const std::optional<Micros> &candidate : {fromServer, localResume}) {
                if (candidate && (!resumeTarget || *resumeTarget < *candidate))
                    resumeTarget = candidate;
            }

            // Read and cleared together, so it holds for a single open even when there is nothing
            // to resume. It suppresses the opener's start position as well, since that is already
            // merged into resumeTarget.
            const bool skipHistory = m_selection.skipHistoryResumeOnce;
            m_selection.skipHistoryResumeOnce = false;
            if (!skipHistory && resumeTarget && resumeTarget->count() > 0) {
                startGuarded(preloadFromHistoryPositionBestEffort(*resumeTarget));
                const Micros duration = service->duration();
                // Without a positive duration there is nothing to limit the target against, so it
                // is used unchanged.
                const Micros seekTarget = duration.count() <= 0 ? *resumeTarget : safeSeekTarget(*resumeTarget, duration);
                // Raised before the seek, so code that runs during the wait already finds it set.
                // It is lowered below only when the player lands close enough to the target.
                m_resumeSeekPending = true;
                QCoro::Task<> seeking = service->seek(seekTarget, settings.flushBufferOnSeek);
                co_await std::move(seeking);
                QCoro::Task<bool> goesOnAfterSeek = openGoesOn(alive, service, this, generation);
                if (!co_await std::move(goesOnAfterSeek))
                    co_return;
                m_lastPosition = service->position();
                m_reports->notePositionObtained();
                m_danmaku->onSeeked(m_lastPosition);
                // Whole milliseconds, cut towards zero: landing at 59.2 s for a target of 60 s
                // gives -800, which is compared without its sign.
                const qint64 offMs = (m_lastPosition - seekTarget).count() / 1000;
                if (std::abs(offMs) <= resumeLandingTolerance.count()) {
                    m_resumeSeekPending = false;
                    if (m_lastPosition.count() > 0) {
                        m_startOverHintPosition = m_lastPosition;
                        m_showStartOverHint = true;
                    }
                } else {
                    // The landing missed, so m_resumeSeekPending stays set and the hint keeps the
                    // limited target, not the position reached.
                    m_resumeHintTarget = seekTarget;
                    m_showResumeHint = true;
                }
            }

            // No co_await lies between the last check and the end of this block, so that check
            // covers all of these calls.
            m_tracks->followPlayerTracks(service->player());
            wirePlayerStreams();
            applyDanmakuPauseState();
            // While a resume is still outstanding no start is reported from here, as the position
            // reached is not the one wanted.
            if (!m_resumeSeekPending) {
                m_reports->notePositionObtained();
                startGuarded(m_reports->reportPlaybackStartBestEffort());
            }
            m_danmaku->maybeAutoLoad();
        }
    } catch (const std::exception &e) {
        failure = failureText(e);
        shownFailure = userFailureText(e);
    }
    // An exception jumps over the openGoesOn() checks, so the controller's life has to be tested
    // again before any member is read.
    if (!*alive) {
        co_await disposeOrphan(service);
        co_return;
    }
    if (failure) {
        // The error may belong to an open that a newer one has replaced; showing it would
        // overwrite the state of the newer one.
        if (m_disposed || generation != m_openGeneration)
            co_return;
        // The log keeps the system's words; the page shows them worded for the user.
        AppDiagnosticsLogger::instance().warn(logCategory, QString(u"Network playback failed: " + maskLogText(*failure)));
        m_error = maskLogText(shownFailure);
        // The throw can come after the seek has prepared a hint, which would then offer a position
        // in a play that failed.
        m_resumeHintTarget.reset();
        m_startOverHintPosition.reset();
        m_showResumeHint = false;
        m_showStartOverHint = false;
        m_resumeSeekPending = false;
    }

    // Success, external playback and a shown failure all meet here to end the loading state. An
    // open given up earlier leaves m_loading alone, because a newer open may still be using it.
    if (m_disposed)
        co_return;
    m_loading = false;
    if (m_showResumeHint && m_resumeHintTarget)
        startResumeHintTimer();
    if (m_showStartOverHint && m_startOverHintPosition)
        startStartOverHintTimer();
    repaint();
}

// Chooses the media source and its URL. If access is missing or the request for playback
// information fails, the builder's fallback URL is used instead of giving up. The outcome is also
// copied into the member fields. If the controller goes during the request, an empty target is
// returned and no member is written; the check in runOpen() then ends the open.
QCoro::Task<NetworkStreamTarget> PlayNetworkController::buildStreamTarget()
{
    auto alive = m_alive;
    NetworkStreamUrl::Server server;
    server.baseUrl = m_server->baseUrl();
    server.token = m_server->token();
    server.userId = m_server->userId();
    server.deviceId = m_appState.deviceId();
    server.itemId = m_args.itemId;
    server.audioStreamIndex = m_selection.audioStreamIndex;
    server.subtitleStreamIndex = m_selection.subtitleStreamIndex;
    // Cleared before the builder can throw and before the request is awaited, so a failed build
    // leaves no session, source or size of the previous stream behind.
    m_playSessionId.reset();
    m_mediaSourceId.reset();
    m_streamSizeBytes.reset();
    m_isExternalStream = false;
    const NetworkStreamUrl builder(server); // throws for a missing login or an unusable address

    NetworkStreamTarget target;
    std::optional<PlaybackInfoResult> info;
    // Held by value in the coroutine frame, so the access object itself outlasts the wait even if
    // the controller does not.
    if (const std::optional<ServerAccess> access = m_server->access()) {
        try {
            QCoro::Task<PlaybackInfoResult> fetching =
                fetchPlaybackInfoOf(access->adapter, access->session, m_args.itemId, false);
            info = co_await std::move(fetching);
        } catch (const std::exception &e) {
            if (*alive)
                AppDiagnosticsLogger::instance().debug(QString(u"Playback information failed: " + maskLogText(failureText(e))));
        }
        if (!*alive)
            co_return target;
    }
    if (info) {
        // The index stored for the series is consulted only when no source is selected and both
        // parts of its key, server and series, are known.
        std::optional<int> seriesIndex;
        const QString series = m_args.seriesId.value_or(QString()).trimmed();
        const QString serverKey = m_server->serverId().trimmed();
        std::optional<QString> &selected = m_selection.selectedMediaSourceId;
        if (selected.value_or(QString()).trimmed().isEmpty() && !series.isEmpty() && !serverKey.isEmpty())
            seriesIndex = m_appState.seriesOverrides().seriesMediaSourceIndex(serverKey, series);
        const QString wanted = NetworkStreamUrl::wantedSourceId(info->mediaSources, selected, seriesIndex,
                                                                m_appState.settings().preferredVideoVersion);
        target = builder.fromPlaybackInfo(*info, wanted);
        m_selection.mediaSources = target.mediaSources;
        // selected refers to m_selection, so a source chosen by the builder is also used by later
        // opens and by the preload request. Otherwise the earlier selection stays.
        if (target.sourceChosen)
            selected = target.selectedMediaSourceId;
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

// There are four outcomes. A walk without a usable result keeps the URL but drops the credentials;
// one that stays on the server changes nothing; one that ends elsewhere takes the final URL
// without credentials; one that leaves and comes back takes the final URL and keeps the headers.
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
    // The end alone is not enough. If the server sends to another host that sends back, the end is
    // on the server, yet the player would pass the other host with its headers; given the final
    // URL, it skips that hop.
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
// runOpen() starts this beside the seek and does not wait for it. The request is filled completely
// before the await, so nothing is read from the controller while the preload runs.
QCoro::Task<> PlayNetworkController::preloadFromHistoryPositionBestEffort(Micros position)
{
    const std::optional<ServerAccess> access = m_server->access();
    if (!access || !m_appState.settings().preloadEnabled || m_preload->disabled() || position.count() <= 0)
        co_return;
    QPointer<PlayNetworkController> self(this);
    StreamPreloadRequest request;
    request.itemId = m_args.itemId;
    request.audioStreamIndex = m_selection.audioStreamIndex;
    request.subtitleStreamIndex = m_selection.subtitleStreamIndex;
    request.preference = m_appState.settings().preferredVideoVersion;
    request.startPosition = position;
    request.selectedMediaSourceId = m_selection.selectedMediaSourceId;
    request.httpProxyUrl = m_httpProxy;
    QCoro::Task<StreamPreloadResult> preloading =
        m_preload->preloadFirst3Seconds(preloadServerFor(*access, m_appState.deviceId()), request);
    const StreamPreloadResult result = co_await std::move(preloading);
    // self is tested first, since m_disposed is itself a member. Only FailedDisabled is shown to
    // the user; other results pass silently.
    if (self && !m_disposed && result.status == StreamPreloadStatus::FailedDisabled)
        emit snackBar(NextEpisodePreloader::preloadDisabledText.toString());
}

} // namespace tavimo

/*
 * Opens playlist entries on one shared player and wires the parts of the local playback screen to
 * each other. An opening runs as a coroutine: it resolves the entry to candidate sources, releases
 * the old player, tries the candidates in order, then applies settings, start position and event
 * subscriptions to the one that started. Because the page can be covered, closed or given another
 * file during a wait, an opening takes a generation number and compares it again after its waits;
 * a stale one releases what it started and leaves. A busy flag makes openings take turns on the
 * player, and a wait may also outlive the controller, so the coroutines hold it weakly and the
 * player service strongly.
 */
#include "app/pages/local_playback/player_screen_controller.h"

#include "app/pages/local_playback/local_playback_candidates.h"
#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/signal_wait.h"
#include "state/app_state.h"
#include "streams/playback_proxy/playback_proxy.h"

#include <QScopeGuard>
#include <QUrl>

#include <algorithm>

namespace tavimo {

namespace {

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

// Goes through a map, so a repeated header name is summarized once; toPlayerHeaders() appends pair
// by pair and keeps repeats.
QString summarizeHeaders(const StreamHeaders &headers)
{
    QMap<QString, QString> map;
    for (const auto &[name, value] : headers)
        map.insert(name, value);
    return AppDiagnosticsLogger::summarizeHeaderKeys(map);
}

// Takes the shared pointer by value so that the coroutine itself keeps the service alive until the
// release ends, even when the controller that started it has been destroyed.
QCoro::Task<> disposeService(std::shared_ptr<PlayerService> service)
{
    QCoro::Task<> disposing = service->dispose();
    co_await std::move(disposing);
}

} // namespace

// Holds the player's start and release for one opening; the next waits for serviceIdle().
struct PlayerScreenController::ServiceSection
{
    // Weak because the section lives in a coroutine that may end after the controller is deleted.
    QPointer<PlayerScreenController> owner;
    explicit ServiceSection(PlayerScreenController *c) : owner(c) { c->m_serviceBusy = true; }
    ~ServiceSection()
    {
        if (owner) {
            // Cleared before the signal, so that an opening woken by it finds the player free.
            owner->m_serviceBusy = false;
            emit owner->serviceIdle();
        }
    }
};

// Build order matters: the state comes first since the other parts take it by reference, the
// chrome needs the playlist, and the transport needs the chrome. The pickers are read several
// times and therefore copied, while the two callbacks used once are moved out of the options.
PlayerScreenController::PlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent)
    : QObject(parent), m_appState(appState),
      m_state(new LocalPlayerState(appState, fullScreen, *options.clock, getPlayerService(options.outputs), this))
{
    connect(m_state, &LocalPlayerState::changed, this, &PlayerScreenController::changed);
    connect(m_state, &LocalPlayerState::snackBar, this, &PlayerScreenController::snackBar);
    // The playlist starts openings through this weak pointer, so a call that arrives after the
    // controller is gone ends without doing anything.
    QPointer<PlayerScreenController> self(this);
    m_playlist = new LocalPlaylist(
        *m_state, options.pickers,
        [self](LocalPlaylistEntry entry, int index, std::optional<Micros> at, std::optional<bool> autoPlay) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<> opening = self->playFile(std::move(entry), index, at, autoPlay);
            co_await std::move(opening);
        },
        this);
    m_chrome = new LocalScreenChrome(*m_state, *m_playlist, std::move(options.setBorderlessFullscreen), this);
    m_transport = new LocalTransport(*m_state, *m_chrome, this);
    m_panels = new LocalTrackPanels(*m_state, options.pickers.pickSubtitle, this);

    LocalDanmakuController::Context context;
    context.position = [this] { return m_state->position(); };
    context.duration = [this] { return m_state->duration(); };
    context.currentEntry = [this]() -> std::optional<LocalPlaylistEntry> {
        // Returned as a copy, so the danmaku part keeps no pointer into a playlist that may change
        // during its own waits.
        if (const LocalPlaylistEntry *entry = m_playlist->currentEntry())
            return *entry;
        return std::nullopt;
    };
    context.pickXml = options.pickers.pickDanmakuXml;
    context.searchDialog = std::move(options.danmakuSearchDialog);
    m_danmaku = new LocalDanmakuController(appState, std::move(context), this);
    m_state->followWithComments(m_danmaku);
    connect(m_danmaku, &LocalDanmakuController::changed, this, [this] { m_state->repaint(); });
    connect(m_danmaku, &LocalDanmakuController::snackBar, this, [this](const QString &text) { m_state->snack(text); });
}

PlayerScreenController::~PlayerScreenController()
{
    // Runs while the parts still exist; as child objects they are deleted later, by the QObject
    // base. If dispose() was already called, this does nothing.
    dispose();
}

// ---- life cycle

void PlayerScreenController::setUp()
{
    if (m_setUp || m_state->disposed())
        return;
    m_setUp = true;
    const AppSettings &settings = m_appState.settings();
    // Copied before the hand-off is looked at, because playFile() reads the hardware decoding flag
    // and the preset from the state, and because a screen without a hand-off needs them too.
    m_state->setHwdecOn(settings.preferHardwareDecode);
    m_state->setAnime4kPreset(settings.anime4kPreset);

    const std::optional<LocalPlaybackHandoff> handoff = m_appState.takeLocalPlaybackHandoff();
    if (!handoff || handoff->items.isEmpty())
        return;
    QList<LocalPlaylistEntry> kept;
    for (const LocalPlaybackItem &item : handoff->items) {
        if (item.url.trimmed().isEmpty())
            continue;
        // A negative size becomes 0, which playFile() treats as unknown and does not pass on as a
        // stream size.
        kept.append(LocalPlaylistEntry{item.url, item.name, std::max<qint64>(0, item.size), {}});
    }
    if (kept.isEmpty())
        return;
    m_playlist->append(kept);
    // With three kept entries, a start index of 7 becomes 2 and -1 becomes 0. The empty list has
    // returned above, so the upper bound is at least 0, as std::clamp requires.
    const int index = std::clamp(handoff->startIndex, 0, static_cast<int>(kept.size()) - 1);
    startGuarded(playFile(kept.at(index), index, std::chrono::duration_cast<Micros>(handoff->startPosition),
                          handoff->autoPlay));
}

void PlayerScreenController::didPushNext()
{
    if (m_state->disposed())
        return;
    // An opening under way must not bring a player back under the covering page.
    ++m_openGeneration;
    m_state->cancelSubscriptions();
    releaseService();
    m_state->repaint();
}

void PlayerScreenController::appLifecycleChanged(Qt::ApplicationState state)
{
    // Reacts to the application becoming inactive or suspended; other states, including the return
    // to active, change nothing, so playback paused here is not resumed by this method.
    if (m_state->disposed() || (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended))
        return;
    if (m_appState.settings().returnHomeBehavior != ReturnHomeBehavior::Pause || !m_state->playerOpen())
        return;
    if (m_state->isPlaying())
        startGuarded(m_state->playerService().pause());
}

void PlayerScreenController::dispose()
{
    if (m_state->disposed())
        return;
    // Marks the state as disposed first: from then on current() is false for openings still
    // waiting, and a second dispose() returns at the check above.
    m_state->dispose();
    ++m_openGeneration;
    m_danmaku->dispose();
    m_chrome->dispose();
    releaseService();
}

void PlayerScreenController::releaseService()
{
    // Sent before the release starts, so that the view drops its picture while the player still
    // exists. The release is not awaited; the task holds its own share of the service.
    emit playerReleasing();
    startGuarded(disposeService(m_state->sharedService()));
}

QVariantMap PlayerScreenController::appBarSlotParams() const
{
    // The playlist's title doubles as file name, item id and title.
    const QString name = m_playlist->title();
    return {{u"page"_qs, u"player"_qs},
            {u"source"_qs, u"local"_qs},
            {u"fileName"_qs, name},
            {u"playback"_qs, QVariantMap{{u"itemId"_qs, name}, {u"title"_qs, name}}}};
}

QCoro::Task<> PlayerScreenController::toggleHardwareDecode()
{
    // Flipped before reopening, because playFile() reads it when it fills the player's options.
    // Without a current entry the new value waits for the next opening.
    m_state->setHwdecOn(!m_state->hwdecOn());
    m_state->repaint();
    if (const LocalPlaylistEntry *entry = m_playlist->currentEntry()) {
        // No start position is passed, so the file starts over instead of continuing where it was.
        QCoro::Task<> opening = playFile(*entry, m_playlist->currentIndex());
        co_await std::move(opening);
    }
}

// ---- opening

QCoro::Task<bool> PlayerScreenController::releaseIfOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                            std::shared_ptr<PlayerService> service)
{
    // Static with a weak pointer, since the controller may vanish during the wait below. The
    // caller still holds its ServiceSection at this point, so a newer opening gets the player
    // after this release has finished, not in the middle of it.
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
    // No playerReleasing() here: dispose() has already sent it, or there is no controller left to
    // send it.
    if (!self || self->m_state->disposed()) {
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
    // Taking a new number makes earlier openings stale at once; they notice at their next check.
    const quint64 generation = ++m_openGeneration;
    // A share of its own, so the player can still be released after the controller is gone.
    std::shared_ptr<PlayerService> service = m_state->sharedService();
    // Covers every way out, early returns and exceptions included. It is declared before the
    // ServiceSection and so destroyed after it: serviceIdle() goes out before openFinished().
    const auto finished = qScopeGuard([self] {
        if (self)
            emit self->openFinished();
    });

    // 1-2: resolve, and put the loopback copies before the STRM-derived remote candidates.
    QCoro::Task<LocalPlaybackCandidates> resolving = LocalPlaybackCandidates::resolve(entry);
    const LocalPlaybackCandidates found = co_await std::move(resolving);
    // The weak pointer must be tested first, because current() reads members of this object.
    // Nothing has been started yet, so there is no player to release.
    if (!self || !current(generation))
        co_return;
    const QList<PlayableSource> &candidates = found.list();
    const bool looksLikeStrm = found.looksLikeStrm();

    // 3-4: nothing to try leaves the playlist, the index and a playing file alone.
    if (const std::optional<QString> unplayable = found.check(logCategory)) {
        m_state->setError(*unplayable);
        m_state->repaint();
        co_return;
    }

    // 5-8: reset for the new entry.
    m_playlist->setCurrent(index);
    // Judged by the first candidate for now; if a later one of the other kind is selected, the
    // flag is corrected after the loop.
    m_state->resetForFileStart(isNetworkUrl(candidates.first().url().trimmed()), entry.name);
    m_chrome->resetForFileStart();
    m_danmaku->resetForFileStart();
    m_state->repaint();

    // The player's release and start belong to one opening at a time.
    while (m_serviceBusy) {
        // Several openings can wait here and wake on the same signal, so the flag is tested again
        // after each wake-up. Those overtaken meanwhile leave without touching the player.
        QCoro::Task<bool> waiting = waitForSignal(this, &PlayerScreenController::serviceIdle, std::nullopt);
        co_await std::move(waiting);
        if (!self || !current(generation))
            co_return;
    }
    // There is no wait between the last test of the flag and this line, so no other opening can
    // slip in. The section is held until the coroutine ends, through start, seek and any release
    // of a stale player.
    ServiceSection section(this);

    // 9: release the old player and its thumbnails.
    emit playerReleasing();
    try {
        // An exception from releasing the old player is swallowed: it must not keep the new file
        // from opening.
        QCoro::Task<> disposing = service->dispose();
        co_await std::move(disposing);
    } catch (...) {
    }
    if (!self || !current(generation))
        co_return;
    m_state->releaseThumbnailGenerator();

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
        // Resolved for each candidate separately, since the proxy depends on its URL; a file path
        // gets none.
        const std::optional<QString> proxy =
            network ? resolvePlaybackHttpProxyForUri(settings.playbackProxyMode == PlaybackProxyMode::Custom,
                                                     settings.playbackProxyUrl, QUrl(url))
                    : std::nullopt;
        const LogData data{{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(url)},
                           {u"headers"_qs, summarizeHeaders(candidate.httpHeaders())},
                           {u"network"_qs, network},
                           {u"httpProxy"_qs, proxy ? AppDiagnosticsLogger::summarizeUrl(*proxy) : QString()}};
        logger.info(logCategory, u"Trying local playback candidate", found.withName(data));

        // Built afresh for each candidate, so that headers, proxy or path of a failed one do not
        // leak into the next attempt.
        PlayerInitOptions init;
        if (network)
            init.url = url;
        else
            init.filePath = url;
        init.hardwareDecoding = m_state->hwdecOn();
        if (!candidate.httpHeaders().isEmpty())
            init.httpHeaders = toPlayerHeaders(candidate.httpHeaders());
        init.cacheSizeMb = settings.mpvCacheSizeMb;
        // For a STRM entry the known size is that of the small text file holding the link, not of
        // the media behind it, so it is not passed on. A size of 0 means unknown.
        if (network && !looksLikeStrm && entry.size > 0)
            init.streamSizeBytes = entry.size;
        init.backRatio = settings.playbackBufferBackRatio;
        init.unlimitedStreamCache = settings.unlimitedStreamCache;
        if (!settings.externalMpvPath.trimmed().isEmpty())
            init.externalMpvPath = settings.externalMpvPath;
        init.httpProxy = proxy;

        // The handlers only store the texts, because C++ does not allow co_await inside a catch
        // block; the stale check and the logging follow after it.
        std::optional<QString> failure;
        QString shown;
        try {
            QCoro::Task<> initializing = service->initialize(init);
            co_await std::move(initializing);
        } catch (const std::exception &e) {
            failure = failureText(e);
            shown = userFailureText(e);
        } catch (...) {
            // An empty string still fills the optional, so an exception of an unknown type counts
            // as a failure.
            failure = QString();
        }
        // Comes before the result is looked at: even a successful start is undone when the screen
        // has closed or another file was chosen meanwhile.
        if (QCoro::Task<bool> left = releaseIfGoneOrOvertaken(self, generation, service); co_await std::move(left))
            co_return;
        if (!failure) {
            logger.info(logCategory, u"Selected local playback candidate", found.withName(data));
            selected = true;
            selectedIsNetwork = network;
            selectedUrl = url;
            // Kept together with the URL and proxy, because the thumbnail generator has to reach
            // the same source in the same way.
            selectedHeaders = init.httpHeaders.value_or(PlayerHeaders());
            selectedProxy = proxy;
            break;
        }
        logger.warn(logCategory, u"Local playback candidate failed",
                    found.withName({{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(url)},
                                    {u"error"_qs, AppDiagnosticsLogger::summarizeError(maskLogText(*failure))}}));
        // Each candidate's failure is logged in the system's words; the page shows the last worded.
        lastFailure = shown;
    }

    // 11: every candidate failed.
    if (!selected) {
        const QString message = found.allFailedMessage(lastFailure);
        logger.warn(logCategory, u"All local playback candidates failed", found.withName({{u"error"_qs, message}}));
        m_state->setError(message);
        m_state->repaint();
        co_return;
    }

    // 12
    if (m_state->isNetworkSource() != selectedIsNetwork) {
        m_state->setNetworkSource(selectedIsNetwork);
        m_state->repaint();
    }
    m_state->setSelectedUrl(selectedUrl);

    std::optional<QString> unhandled, unhandledShown;
    try {
        // 13: handed to the external player.
        if (service->isExternalPlayback()) {
            logger.info(logCategory, u"External MPV playback launched",
                        found.withName({{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(selectedUrl)}}));
            // The notice uses the error text's place on the page, though nothing failed. Returning
            // here skips the seek, thumbnails and subscriptions.
            m_state->setError(service->externalPlaybackNotice().value_or(externalPlaybackText.toString()));
            m_state->repaint();
            co_return;
        }

        // 14: the network speed readout.
        startGuarded(m_state->pollNetSpeed());
        m_state->scheduleNetSpeedTick();

        // 15: Anime4K; a preset that cannot be applied is switched off for good.
        try {
            QCoro::Task<> applying = Anime4k::apply(service->player(), m_state->anime4kPreset());
            co_await std::move(applying);
        } catch (...) {
            // A failing preset does not fail the opening. The pointer is tested because the
            // exception may arrive after the controller is gone.
            if (self)
                m_state->turnOffAnime4k();
        }
        // Must precede the next step, which uses members of this object.
        if (QCoro::Task<bool> left = releaseIfGoneOrOvertaken(self, generation, service); co_await std::move(left))
            co_return;

        // 16-18
        QCoro::Task<> subtitleOptions = m_panels->applyMpvSubtitleOptions();
        co_await std::move(subtitleOptions);
        if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
            co_return;
        m_state->attachPlayer();

        // 19
        m_state->setDuration(service->duration());
        if (!selectedUrl.isEmpty())
            m_state->setThumbnailGenerator(std::make_unique<MpvThumbnailGenerator>(
                selectedProxy, ThumbnailMedia{selectedUrl, selectedHeaders}, m_state->clock()));

        // 20: the start position, never beyond a known duration.
        if (startPosition && startPosition->count() > 0) {
            // A start at 95 minutes in a 90-minute file becomes 90 minutes. A duration of 0 means
            // unknown and leaves the target as it is; a start of zero or less skips the seek.
            Micros target = *startPosition;
            const Micros duration = m_state->duration();
            if (duration.count() > 0 && duration < target)
                target = duration;
            QCoro::Task<> seeking = service->seek(target, settings.flushBufferOnSeek);
            co_await std::move(seeking);
            if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
                co_return;
            // Set after the seek and the stale check, with the limited target, so an overtaken
            // opening does not move the position shown for the newer file.
            m_state->setPosition(target);
        }

        // 21
        if (autoPlay == false) {
            QCoro::Task<> pausing = service->pause();
            co_await std::move(pausing);
            if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
                co_return;
        }

        // 23-25
        m_state->followPlayer();
        m_danmaku->maybeAutoLoad(entry);
        m_chrome->scheduleControlsHide();
    } catch (const std::exception &e) {
        // Both texts are masked and carried out of the handler, because the check that follows has
        // to wait.
        unhandled = maskLogText(failureText(e));
        unhandledShown = maskLogText(userFailureText(e));
    }
    // Also runs after an exception, so an overtaken opening releases its player and does not put
    // its error over the newer file.
    if (QCoro::Task<bool> stale = releaseIfOvertaken(self, generation, service); co_await std::move(stale))
        co_return;
    if (unhandled) {
        logger.error(logCategory, u"Unhandled local playback error", *unhandled, found.withName({}));
        m_state->setError(unhandledShown);
    }
    m_state->repaint();
}

} // namespace tavimo

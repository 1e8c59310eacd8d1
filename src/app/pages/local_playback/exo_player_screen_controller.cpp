/*
 * Opens one file at a time on the platform player and follows it by polling. setUp() takes the
 * hand-off and starts playFile(), which tries the resolved candidates in order; the first that
 * starts gets the tick, the danmaku load and the timer that hides the controls. This work runs in
 * coroutines that can outlive the call, the file or the controller. They therefore hold a QPointer
 * and a generation or id, and stop once didPushNext(), dispose() or a newer call has changed that
 * number.
 */
#include "app/pages/local_playback/exo_player_screen_controller.h"

#include "app/pages/local_playback/local_playback_candidates.h"
#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/log_masking.h"
#include "state/app_state.h"

#include <QPointer>
#include <QScopeGuard>

namespace tavimo {

namespace {

// Takes the player by value, so the coroutine keeps it alive until its dispose() has ended, even
// if the controller is gone by then. Failures are swallowed, and a null player is accepted.
QCoro::Task<> disposeQuietly(std::unique_ptr<PlatformVideoPlayer> player)
{
    if (!player)
        co_return;
    try {
        QCoro::Task<> disposing = player->dispose();
        co_await std::move(disposing);
    } catch (...) {
    }
}

} // namespace

ExoPlayerScreenController::ExoPlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent)
    : QObject(parent), m_appState(appState), m_fullScreen(fullScreen), m_options(std::move(options)),
      m_clock(*m_options.clock)
{
    LocalDanmakuController::Context context;
    context.position = [this] { return m_position; };
    // This screen knows no duration: the loader gets 0 s and the heat map stays empty.
    context.duration = [] { return Micros(0); };
    context.currentEntry = [this]() -> std::optional<LocalPlaylistEntry> {
        // The index is -1 until a file has passed its candidate check, so the danmaku controller
        // sees no current entry before that.
        if (m_currentIndex < 0 || m_currentIndex >= m_files.size())
            return std::nullopt;
        return m_files.at(m_currentIndex);
    };
    m_danmaku = new LocalDanmakuController(appState, std::move(context), this);
    connect(m_danmaku, &LocalDanmakuController::snackBar, this, &ExoPlayerScreenController::snackBar);
    connect(m_danmaku, &LocalDanmakuController::changed, this, &ExoPlayerScreenController::changed);
}

ExoPlayerScreenController::~ExoPlayerScreenController()
{
    // The danmaku controller is a child and still exists here, as children are deleted by the base
    // destructor. A second call after the screen's own dispose() returns at once.
    dispose();
}

void ExoPlayerScreenController::setUp()
{
    if (m_setUp || m_disposed)
        return;
    m_setUp = true;
    m_danmaku->copyDisplaySettings();
    const std::optional<LocalPlaybackHandoff> handoff = m_appState.takeLocalPlaybackHandoff();
    if (!handoff)
        return;
    QList<LocalPlaylistEntry> kept;
    for (const LocalPlaybackItem &item : handoff->items)
        if (!item.url.trimmed().isEmpty())
            kept.append(LocalPlaylistEntry{item.url, item.name, std::max<qint64>(0, item.size), {}});
    if (kept.isEmpty())
        return;
    m_files = kept;
    // std::clamp needs a list with at least one entry, which the check above ensures. With three
    // entries kept, 7 becomes 2 and -1 becomes 0.
    const int index = std::clamp(handoff->startIndex, 0, static_cast<int>(kept.size()) - 1);
    startGuarded(playFile(kept.at(index), index, std::chrono::duration_cast<Micros>(handoff->startPosition),
                          handoff->autoPlay));
}

void ExoPlayerScreenController::didPushNext()
{
    if (m_disposed)
        return;
    // The new generation ends a playFile() that is waiting, and the zeroed ids end the tick and
    // the pending hide when they next wake.
    ++m_generation;
    m_hideId = 0;
    m_tickId = 0;
    // The move empties m_player at once, so hasPlayer() is already false when changed() goes out,
    // while the disposal may still be running.
    startGuarded(disposeQuietly(std::move(m_player)));
    emit changed();
}

void ExoPlayerScreenController::dispose()
{
    if (m_disposed)
        return;
    // Set before anything is released, so coroutines that wake later see it. Unlike didPushNext(),
    // this emits no changed().
    m_disposed = true;
    ++m_generation;
    m_hideId = 0;
    m_tickId = 0;
    m_danmaku->dispose();
    startGuarded(disposeQuietly(std::move(m_player)));
}

// Each call takes a new generation and so supersedes the one before it. After a wait, self is
// tested before any member is read, because the controller may have been deleted meanwhile.
QCoro::Task<> ExoPlayerScreenController::playFile(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition,
                                                  std::optional<bool> autoPlay)
{
    QPointer<ExoPlayerScreenController> self(this);
    const quint64 generation = ++m_generation;
    // Emits openFinished() on each way out, whether the file plays, fails or is superseded, as
    // long as the controller still exists.
    const auto finished = qScopeGuard([self] {
        if (self)
            emit self->openFinished();
    });

    QCoro::Task<LocalPlaybackCandidates> resolving = LocalPlaybackCandidates::resolve(entry);
    const LocalPlaybackCandidates found = co_await std::move(resolving);
    if (!self || m_disposed || generation != m_generation)
        co_return;
    // An unplayable entry returns before anything is reset: the current index, the position, the
    // player and its tick stay as they are, and only the error changes.
    if (const std::optional<QString> unplayable = found.check(logCategory)) {
        m_error = *unplayable;
        emit changed();
        co_return;
    }

    m_currentIndex = index;
    m_error.reset();
    m_buffering = false;
    m_position = Micros(0);
    m_controlsVisible = true;
    m_scrubbing = false;
    m_danmaku->resetForFileStart();
    m_danmaku->applyPauseState(false);
    // Zeroed ids mean that no tick or hide of the previous file is running; startTick() and
    // scheduleControlsHide() set new ones once a candidate plays.
    m_hideId = 0;
    m_tickId = 0;
    emit changed();
    {
        // The old player's disposal is awaited, so it has ended before the first candidate's
        // player is created.
        QCoro::Task<> releasing = disposeQuietly(std::move(m_player));
        co_await std::move(releasing);
    }
    if (!self || m_disposed || generation != m_generation)
        co_return;

    AppDiagnosticsLogger &logger = AppDiagnosticsLogger::instance();
    std::optional<QString> lastFailure;
    bool selected = false;
    try {
        for (const PlayableSource &candidate : found.list()) {
            const QString address = candidate.url().trimmed();
            if (address.isEmpty())
                continue;
            QList<std::pair<QString, QString>> headers;
            for (const auto &[name, value] : candidate.httpHeaders())
                headers.append({name, value});
            const PlatformVideoPlayer::Source source = PlatformVideoPlayer::sourceFor(address, headers);
            const LogData data{{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(address)},
                               {u"network"_qs, source.network}};
            logger.info(logCategory, u"Trying local playback candidate", found.withName(data));
            // The factory is called outside the inner try: if it throws, the outer catch reports
            // the error and the remaining candidates are not tried.
            m_player = m_options.playerFactory(source);
            PlatformVideoPlayer *player = m_player.get();
            std::optional<QString> failure;
            QString shown;
            try {
                QCoro::Task<> initializing = player->initialize();
                co_await std::move(initializing);
                if (startPosition && startPosition->count() > 0) {
                    QCoro::Task<> seeking = player->seekTo(*startPosition);
                    co_await std::move(seeking);
                    if (self)
                        m_position = *startPosition;
                }
                // An unset autoPlay does not compare equal to false, so it plays; only an explicit
                // false pauses.
                QCoro::Task<> starting = autoPlay == false ? player->pause() : player->play();
                co_await std::move(starting);
            } catch (const std::exception &e) {
                // C++ allows no co_await inside a catch handler, so the failure is only noted here
                // and the player is released further down.
                failure = failureText(e);
                shown = userFailureText(e);
            }
            if (!self || m_disposed || generation != m_generation)
                co_return;
            if (!failure) {
                logger.info(logCategory, u"Selected local playback candidate", found.withName(data));
                selected = true;
                break;
            }
            logger.warn(logCategory, u"Local playback candidate failed",
                        found.withName({{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(address)},
                                        {u"error"_qs,
                                         AppDiagnosticsLogger::summarizeError(maskLogText(*failure)).left(220)}}));
            // Each candidate's failure is logged in the system's words; the page shows the last worded.
            lastFailure = shown;
            // Releases the failed player before the next candidate is tried, and only if m_player
            // still holds the one made in this round.
            if (m_player.get() == player) {
                QCoro::Task<> releasing = disposeQuietly(std::move(m_player));
                co_await std::move(releasing);
                if (!self || m_disposed || generation != m_generation)
                    co_return;
            }
        }
        // Also reached when the list was empty or held only blank addresses; lastFailure is then
        // unset.
        if (!selected) {
            const QString message = found.allFailedMessage(lastFailure);
            logger.warn(logCategory, u"All local playback candidates failed", found.withName({{u"error"_qs, message}}));
            m_error = message;
            emit changed();
            co_return;
        }
        startTick();
        m_danmaku->maybeAutoLoad(entry);
        scheduleControlsHide();
        emit changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        logger.error(logCategory, u"Unhandled local playback error", maskLogText(failureText(e)),
                     found.withName({}));
        m_error = maskLogText(userFailureText(e));
        emit changed();
    }
}

void ExoPlayerScreenController::startTick()
{
    // The tick and the hide timer draw their ids from one growing counter, so an id is not reused
    // and 0 can stand for "none".
    const quint64 id = ++m_serial;
    m_tickId = id;
    // The lambda captures nothing and gets its values as parameters: these are copied into the
    // coroutine frame, while captures would vanish with the lambda object when startTick()
    // returns.
    auto loop = [](QPointer<ExoPlayerScreenController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        while (true) {
            QCoro::Task<> sleeping = clock->sleep(tickInterval);
            co_await std::move(sleeping);
            if (!self || self->m_disposed || self->m_tickId != id)
                co_return;
            self->tick();
        }
    };
    startGuarded(loop(this, &m_clock, id));
}

void ExoPlayerScreenController::tick()
{
    if (!m_player)
        return;
    const PlatformVideoPlayer::Value value = m_player->value();
    m_buffering = value.buffering;
    m_position = value.position;
    // Buffering counts as a pause, so the comments do not run ahead of a picture that stands
    // still.
    m_danmaku->applyPauseState(value.buffering || !value.playing);
    m_danmaku->drain(value.position);
    const qint64 now = m_clock.monotonicMs();
    // Listeners hear at most one change per 250 ms from the tick, while the danmaku is drained
    // each time. After an emit at 1000 ms, a tick at 1249 stays quiet and one at 1250 emits.
    if (!m_lastTickRebuildMs || now - *m_lastTickRebuildMs >= 250) {
        m_lastTickRebuildMs = now;
        emit changed();
    }
}

void ExoPlayerScreenController::scheduleControlsHide()
{
    // Cancels a pending hide even when no new one follows, so each call restarts the full delay.
    m_hideId = 0;
    if (!m_controlsVisible || m_scrubbing || m_disposed)
        return;
    const quint64 id = ++m_serial;
    m_hideId = id;
    auto wait = [](QPointer<ExoPlayerScreenController> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(controlsHideDelay);
        co_await std::move(sleeping);
        // setScrubbing() leaves m_hideId alone, so a drag begun during the wait is checked here.
        // The controls then stay until scheduleControlsHide() is called again.
        if (!self || self->m_disposed || self->m_hideId != id || self->m_scrubbing)
            co_return;
        self->m_hideId = 0;
        self->m_controlsVisible = false;
        emit self->changed();
    };
    startGuarded(wait(this, &m_clock, id));
}

} // namespace tavimo

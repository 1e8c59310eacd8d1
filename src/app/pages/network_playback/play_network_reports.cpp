/*
 * Reports the start and end of playback to the media server and mirrors the position in the
 * settings store. Positions handed to maybeReportPlaybackProgress are stored locally and, past a
 * threshold, mark the item as played. The first stop sets m_stopReported, after which the start,
 * progress and stop paths return at once. The stop sequence copies what it needs before it waits,
 * so it can finish after the controller is gone. A server call that throws a std::exception is
 * logged and not passed on.
 */
#include "app/pages/network_playback/play_network_controller.h"

// What PlayNetworkController tells the server and keeps in the settings store while and after an
// item plays, the stop sequence, and the page's life-cycle hooks.

#include "app/pages/network_playback/network_danmaku_controller.h"

#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "player/log_masking.h"
#include "player/server_playback_progress_sync.h"
#include "player/signal_wait.h"
#include "state/app_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// Server ticks are 100 ns long: 1.5 s is 1,500,000 µs and becomes 15,000,000. A negative position
// becomes 0.
qint64 toTicks(Micros position)
{
    return std::max<qint64>(0, position.count()) * 10;
}

// What the stop sequence sends, taken before its first wait.
struct StopReport
{
    // Shared ownership keeps the adapter alive for the sends even when the controller has gone.
    std::shared_ptr<MediaServerAdapter> adapter;
    ServerAuthSession session;
    QString itemId;
    std::optional<QString> mediaSourceId;
    std::optional<QString> playSessionId;
    qint64 ticks = 0;
    bool played = false;
    bool sendPosition = true;
};

// Takes the report by value so that the coroutine frame owns it across both waits. Each send has
// its own required ids and its own catch, so a failed stop report does not hold back the position
// update.
QCoro::Task<> sendStopReports(StopReport r)
{
    if (!r.adapter || r.session.baseUrl.isEmpty() || r.session.token.isEmpty())
        co_return;
    if (r.playSessionId && !r.playSessionId->isEmpty() && r.mediaSourceId && !r.mediaSourceId->isEmpty()) {
        try {
            co_await r.adapter->reportPlaybackStopped(r.session, r.itemId, *r.mediaSourceId, *r.playSessionId, r.ticks);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Stop report failed: " + maskLogText(failureText(e))));
        }
    }
    if (r.sendPosition && !r.session.userId.isEmpty()) {
        try {
            co_await r.adapter->updatePlaybackPosition(r.session, r.itemId, r.ticks, r.played);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Position update failed: " + maskLogText(failureText(e))));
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
        // With two sequences running, the first end() leaves the count at 1 and stays silent; the
        // second emits.
        if (--count == 0)
            emit idle();
    }

signals:
    void idle();
};

} // namespace

// ---- reports and local progress

QCoro::Task<> PlayNetworkController::reportPlaybackStartBestEffort()
{
    if (m_startReported || m_stopReported || !m_serverAccess)
        co_return;
    const ServerAuthSession session = m_serverAccess->session;
    if (session.baseUrl.isEmpty() || session.token.isEmpty())
        co_return;
    // Set before the request is awaited, so a second call in the meantime returns early.
    m_startReported = true;
    // The sync starts even when the ids checked next are missing; only the start report itself
    // needs them.
    if (m_progressSync)
        m_progressSync->start();
    if (!m_playSessionId || m_playSessionId->isEmpty() || !m_mediaSourceId || m_mediaSourceId->isEmpty())
        co_return;
    const auto adapter = m_serverAccess->adapter;
    try {
        co_await adapter->reportPlaybackStart(session, !m_playerService->isPlaying(), m_args.itemId, *m_mediaSourceId,
                                              *m_playSessionId, toTicks(m_lastPosition));
    } catch (const std::exception &e) {
        AppDiagnosticsLogger::instance().debug(QString(u"Start report failed: " + maskLogText(failureText(e))));
    }
}

void PlayNetworkController::maybeReportPlaybackProgress(Micros position, bool force)
{
    // Before the resume seek is done the position is not the resumed one, and storing it would
    // overwrite the saved place.
    if (m_stopReported || m_resumeSeekPending)
        return;
    persistLocalProgress(position, force);
    maybeAutoMarkPlayed(position);
}

bool PlayNetworkController::isPlayedByThreshold(Micros position, Micros duration) const
{
    if (duration.count() <= 0)
        return false;
    // The setting is held to 75 to 100 percent. Cross-multiplying avoids a division: at 90 percent
    // of a 100 s item, 90 s gives 9,000,000,000 on both sides and counts as played, while 89 s
    // does not.
    const qint64 threshold = std::clamp(m_appState.settings().markPlayedThresholdPercent, 75, 100);
    return position.count() * 100 >= duration.count() * threshold;
}

void PlayNetworkController::maybeAutoMarkPlayed(Micros position)
{
    if (m_stopReported || m_autoMarkAttempted)
        return;
    if (!isPlayedByThreshold(position, m_playerService->duration()))
        return;
    // Set before the session checks, so without a usable session the stop sequence still treats
    // the item as played, even after a seek back.
    m_playedMarked = true;
    m_autoMarkAttempted = true;
    if (!m_serverAccess)
        return;
    const ServerAuthSession &s = m_serverAccess->session;
    if (s.baseUrl.isEmpty() || s.token.isEmpty() || s.userId.isEmpty())
        return;
    // The lambda object is gone once this method returns, perhaps before the request ends. It
    // therefore captures nothing and takes copies as parameters, which live in the coroutine
    // frame.
    auto marking = [](std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session, QString itemId,
                      qint64 ticks) -> QCoro::Task<> {
        try {
            co_await adapter->updatePlaybackPosition(session, itemId, ticks, true);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Played mark failed: " + maskLogText(failureText(e))));
        }
    };
    startGuarded(marking(m_serverAccess->adapter, s, m_args.itemId, toTicks(position)));
}

QCoro::Task<> PlayNetworkController::reportPlaybackStoppedBestEffort(bool completed)
{
    if (m_stopReported)
        co_return;
    // Claimed before any wait, so an overlapping second call returns without sending anything or
    // emitting stopSequenceFinished.
    m_stopReported = true;
    if (m_progressSync)
        m_progressSync->stop();
    // Read before the first wait, because a caller may dispose the player as soon as this
    // coroutine suspends.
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

    // The controller and the store may both be destroyed during the wait. After it, members are
    // touched only behind these pointers, and the key is computed now because that needs the
    // controller.
    QPointer<PlayNetworkController> self(this);
    QPointer<SettingsStore> store(&m_appState.settingsStore());
    const QString key = localProgressKey();
    StopReportsInFlight::instance().begin();
    QCoro::Task<> sending = sendStopReports(std::move(report));
    co_await std::move(sending);
    StopReportsInFlight::instance().end();
    // A played item loses its stored position, so the next read finds no place to resume from.
    if (played && hasPosition && store) {
        store->remove(key);
        if (self) {
            m_lastLocalProgressSecond = -1;
            m_pendingLocalProgressTicks.reset();
        }
    }
    // Emitted also when there was no session and nothing was sent, so a listener is not left
    // waiting.
    if (self)
        emit stopSequenceFinished();
}

// Returns when no stop sequence is sending any more or when the limit runs out, without telling
// the caller which. The count is shared by the whole process, so sequences of other pages are
// waited for too.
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
    // The server id keeps equal item ids on different servers apart; the base URL stands in when
    // the id is blank.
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

// Unforced calls write at most once per whole second: after 12.1 s is stored, 12.9 s is skipped
// and 13.0 s is written. A forced call, as on stop, keeps the exact last position.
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
    // A call made while the loop runs only leaves its value pending, and the running loop picks it
    // up.
    if (m_localProgressWriting)
        return;
    m_localProgressWriting = true;
    // The store keeps the value at once and writes the file on its worker, coalescing a burst;
    // the loop still hands it only the newest pending value.
    while (m_pendingLocalProgressTicks) {
        const qint64 ticks = *m_pendingLocalProgressTicks;
        // Taken out before the write, so a value that arrives during it is seen by the next pass
        // and a failed one is not tried again.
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
    // No clamped position falls in second -1, so the next position is written whatever its second.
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
    // The task runs up to its first wait right here, so it reads the player's position before
    // dispose() below. Swapping the two would lose that position.
    startGuarded(reportPlaybackStoppedBestEffort(false));
    // A waiting or running open must not bring a player back under the covering page.
    ++m_openGeneration;
    cancelSubscriptions();
    startGuarded(m_playerService->dispose());
    repaint();
}

void PlayNetworkController::appLifecycleChanged(Qt::ApplicationState state)
{
    // Inactive counts as leaving too, so with the Pause setting a window that merely loses
    // activation also pauses.
    if (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden)
        return;
    if (m_appState.settings().returnHomeBehavior != ReturnHomeBehavior::Pause)
        return;
    if (playerReady() && m_playerService->isPlaying()) {
        startGuarded(m_playerService->pause());
        m_danmaku->applyPauseState(true);
    }
}

} // namespace tavimo

#include "play_network_reports.moc"

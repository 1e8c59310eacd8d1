/*
 * Reports one item's playback to its media server and keeps its position in the settings store.
 * followServerAccess builds the periodic sync from the current access, and resetForOpen clears
 * what the previous open left behind. The start report then starts that sync, position updates go
 * to the local store and the played check, and the stop sequence ends it all. The stop flag is set
 * before any wait, so later updates and a second stop return at once. Failures of the start,
 * played-mark and stop calls are only logged.
 */
#include "app/pages/network_playback/network_playback_reports.h"

#include "app/pages/network_playback/network_playback_server.h"

#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "player/log_masking.h"
#include "player/signal_wait.h"
#include "state/app_state.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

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
    // These callbacks are plain lambdas that forward to the free coroutines above. A lambda that
    // was itself a coroutine would read its captures from the closure after resuming, when the
    // closure may be gone.
    s.reportPlaybackProgress = [adapter = access.adapter, session = access.session](PlaybackProgressReport r) {
        return sendProgress(adapter, session, std::move(r));
    };
    s.updatePlaybackPosition = [adapter = access.adapter, session = access.session](QString itemId, qint64 ticks) {
        // The periodic update passes no played value; only the played mark and the stop sequence
        // pass one.
        return sendPosition(adapter, session, std::move(itemId), ticks, std::nullopt);
    };
    s.fetchPlaybackPositionTicks = [adapter = access.adapter, session = access.session](QString itemId) {
        return fetchResumeTicks(adapter, session, std::move(itemId));
    };
    return s;
}

qint64 toTicks(Micros position)
{
    // A tick is 100 ns, ten to a microsecond: 1.5 s is 1,500,000 µs and becomes 15,000,000 ticks.
    // A negative position counts as 0.
    return std::max<qint64>(0, position.count()) * 10;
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
    // The adapter is null when the page had no access at the stop. Returning here still lets the
    // caller finish its sequence.
    if (!r.adapter || r.session.baseUrl.isEmpty() || r.session.token.isEmpty())
        co_return;
    // The stop report needs both ids, the position update only a user id. Each has its own try
    // block, so a failed stop report does not hold back the position update.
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
        // Sequences can overlap. With two under way, the first to end takes the count from 2 to 1
        // silently, and only the second emits idle.
        if (--count == 0)
            emit idle();
    }

signals:
    void idle();
};

} // namespace

// The app state, the server and the clock are kept as references, so they must outlive this
// object.
NetworkPlaybackReports::NetworkPlaybackReports(AppState &appState, const NetworkPlaybackServer &server, QString itemId,
                                               Sources sources, Clock &clock, QObject *parent)
    : QObject(parent), m_appState(appState), m_server(server), m_itemId(std::move(itemId)),
      m_sources(std::move(sources)), m_clock(clock)
{
    // Stored every second while playing: on a failing disk the position is lost without a
    // message, and the log notes the run of failures once.
    m_appState.settingsStore().addQuietKeyPrefix(localProgressKeyPrefix.toString());
}

NetworkPlaybackReports::~NetworkPlaybackReports() = default;

void NetworkPlaybackReports::followServerAccess()
{
    // The sync works on copies of the session and adapter, so a changed access reaches it only
    // through a new sync. The old one is stopped before it is destroyed.
    if (m_progressSync)
        m_progressSync->stop();
    m_progressSync.reset();
    const std::optional<ServerAccess> &access = m_server.access();
    if (!access)
        return;
    m_progressSync = std::make_unique<ServerPlaybackProgressSync>(progressServerFor(*access), m_itemId,
                                                                  m_sources.progress, m_clock);
}

void NetworkPlaybackReports::stopProgress()
{
    if (m_progressSync)
        m_progressSync->stop();
}

// Has to run before the new open reports anything: while m_stopReported is still set from the
// previous open, the start report and the position updates return at once.
void NetworkPlaybackReports::resetForOpen()
{
    // No clamped position has the second -1, so the first position of the open is written even
    // without force.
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
}

QCoro::Task<std::optional<Micros>> NetworkPlaybackReports::fetchServerResume()
{
    if (!m_progressSync)
        co_return std::nullopt;
    QCoro::Task<std::optional<Micros>> fetching = m_progressSync->fetchServerProgressDurationBestEffort();
    co_return co_await std::move(fetching);
}

// ---- reports and local progress

QCoro::Task<> NetworkPlaybackReports::reportPlaybackStartBestEffort()
{
    const std::optional<ServerAccess> &access = m_server.access();
    if (m_startReported || m_stopReported || !access)
        co_return;
    // Session and adapter are copied because a change of access during the wait would replace what
    // the reference points to.
    const ServerAuthSession session = access->session;
    if (session.baseUrl.isEmpty() || session.token.isEmpty())
        co_return;
    // Set before the wait, so a second call during it returns above. It stays set when the ids are
    // missing or the call fails; the start is not tried again in this open.
    m_startReported = true;
    // The sync starts even if the ids checked below are missing and no start report goes out.
    if (m_progressSync)
        m_progressSync->start();
    const std::optional<QString> playSessionId = m_sources.progress.playSessionIdOf();
    const std::optional<QString> mediaSourceId = m_sources.progress.mediaSourceIdOf();
    if (!playSessionId || playSessionId->isEmpty() || !mediaSourceId || mediaSourceId->isEmpty())
        co_return;
    const auto adapter = access->adapter;
    try {
        co_await adapter->reportPlaybackStart(session, !m_sources.progress.isPlayingOf(), m_itemId, *mediaSourceId,
                                              *playSessionId, toTicks(m_sources.lastPosition()));
    } catch (const std::exception &e) {
        AppDiagnosticsLogger::instance().debug(QString(u"Start report failed: " + maskLogText(failureText(e))));
    }
}

void NetworkPlaybackReports::maybeReportPlaybackProgress(Micros position, bool force)
{
    // Until a pending resume seek lands, the position is not yet the resumed one, and storing it
    // would overwrite the saved resume point. This method sends no progress report itself; it
    // stores locally and checks the played threshold.
    if (m_stopReported || m_sources.resumePending())
        return;
    persistLocalProgress(position, force);
    maybeAutoMarkPlayed(position);
}

bool NetworkPlaybackReports::isPlayedByThreshold(Micros position, Micros duration) const
{
    // An unknown duration never counts as played; without this check, position 0 of duration 0
    // would pass the comparison below.
    if (duration.count() <= 0)
        return false;
    const qint64 threshold = std::clamp(m_appState.settings().markPlayedThresholdPercent, 75, 100);
    // Multiplying both sides keeps the test in whole numbers: at a threshold of 90, an item of
    // 1000 s counts as played from 900 s on.
    return position.count() * 100 >= duration.count() * threshold;
}

void NetworkPlaybackReports::maybeAutoMarkPlayed(Micros position)
{
    if (m_stopReported || m_autoMarkAttempted)
        return;
    if (!isPlayedByThreshold(position, m_sources.duration()))
        return;
    // Both flags are set before the access is checked. The stop sequence therefore treats the item
    // as played even if no mark could be sent or the viewer seeks back afterwards, and the mark is
    // attempted only once per open.
    m_playedMarked = true;
    m_autoMarkAttempted = true;
    const std::optional<ServerAccess> &access = m_server.access();
    if (!access)
        return;
    const ServerAuthSession &s = access->session;
    if (s.baseUrl.isEmpty() || s.token.isEmpty() || s.userId.isEmpty())
        return;
    // The lambda captures nothing and takes its values as parameters, which are kept in the
    // coroutine frame. Captures would be lost with the lambda when this function returns.
    auto marking = [](std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session, QString itemId,
                      qint64 ticks) -> QCoro::Task<> {
        try {
            co_await adapter->updatePlaybackPosition(session, itemId, ticks, true);
        } catch (const std::exception &e) {
            AppDiagnosticsLogger::instance().debug(QString(u"Played mark failed: " + maskLogText(failureText(e))));
        }
    };
    startGuarded(marking(access->adapter, s, m_itemId, toTicks(position)));
}

QCoro::Task<> NetworkPlaybackReports::reportPlaybackStoppedBestEffort(bool completed)
{
    if (m_stopReported)
        co_return;
    m_stopReported = true;
    if (m_progressSync)
        m_progressSync->stop();
    const Micros position = m_sources.progress.positionOf();
    const Micros duration = m_sources.duration();
    // One of three is enough: the caller says the item completed, the threshold was crossed
    // earlier in this open, or the final position crosses it.
    const bool played = completed || m_playedMarked || isPlayedByThreshold(position, duration);
    // An open that never had a position from its player leaves every stored position alone.
    const bool hasPosition = m_positionObtained;
    if (hasPosition) {
        // Forced, so the exact final position is written even if its second was stored already. It
        // comes before the server calls, so a slow or failing server does not cost the local
        // position.
        persistLocalProgress(position, true);
        flushPendingLocalProgress();
    }

    StopReport report;
    if (const std::optional<ServerAccess> &access = m_server.access()) {
        report.adapter = access->adapter;
        report.session = access->session;
    }
    report.itemId = m_itemId;
    report.mediaSourceId = m_sources.progress.mediaSourceIdOf();
    report.playSessionId = m_sources.progress.playSessionIdOf();
    report.ticks = toTicks(position);
    report.played = played;
    report.sendPosition = hasPosition;
    if (!hasPosition)
        report.playSessionId.reset(); // nothing started, nothing to stop

    // This object and the store may be gone after the wait, so both are reached through QPointer
    // from then on, and the key is built now while the members can still be read.
    QPointer<NetworkPlaybackReports> self(this);
    QPointer<SettingsStore> store(&m_appState.settingsStore());
    const QString key = localProgressKey();
    // Must be paired with end() below: a count that never got back to 0 would make later calls of
    // waitForStopReports run to their limit.
    StopReportsInFlight::instance().begin();
    QCoro::Task<> sending = sendStopReports(std::move(report));
    co_await std::move(sending);
    StopReportsInFlight::instance().end();
    // A played item loses its local position, so the next open finds no local resume point. This
    // needs only the store and the key, and so works even when this object is gone.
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

QCoro::Task<> NetworkPlaybackReports::waitForStopReports(std::chrono::milliseconds limit)
{
    StopReportsInFlight &tracker = StopReportsInFlight::instance();
    // Without this check a caller would wait the whole limit for an idle signal that had already
    // been emitted.
    if (tracker.count == 0)
        co_return;
    QCoro::Task<bool> waiting = waitForSignal(&tracker, &StopReportsInFlight::idle, limit);
    // The result is ignored: the caller goes on whether the reports finished or the limit ran out.
    co_await std::move(waiting);
}

QString NetworkPlaybackReports::localProgressKeyFor(const QString &serverPart, const QString &itemId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString part = serverPart;
    // Colons are replaced too, so the one added below stays the separator: server part "a:b/c" and
    // item "42" give a key ending in "a_b_c:42".
    part.replace(unsafe, QStringLiteral("_"));
    return localProgressKeyPrefix + part + u':' + itemId;
}

QString NetworkPlaybackReports::localProgressKey() const
{
    QString part = m_server.serverId().trimmed();
    // Without a server id the key is built from the address, so positions stored under one address
    // are not found under another.
    if (part.isEmpty())
        part = m_server.baseUrl();
    return localProgressKeyFor(part, m_itemId);
}

std::optional<Micros> NetworkPlaybackReports::readLocalProgressDuration() const
{
    const std::optional<qint64> ticks = m_appState.settingsStore().getInt(localProgressKey());
    // A stored 0 is treated like no entry, as there is nothing to resume.
    if (!ticks || *ticks <= 0)
        return std::nullopt;
    return Micros(std::llround(static_cast<double>(*ticks) / 10.0));
}

void NetworkPlaybackReports::persistLocalProgress(Micros position, bool force)
{
    const Micros clamped = std::max(position, Micros(0));
    const qint64 second = clamped.count() / 1000000;
    // At most one write per second of playback: 12.3 s and 12.9 s both fall in second 12, so the
    // later one is skipped unless forced.
    if (!force && second == m_lastLocalProgressSecond)
        return;
    m_lastLocalProgressSecond = second;
    m_pendingLocalProgressTicks = clamped.count() * 10;
    flushPendingLocalProgress();
}

void NetworkPlaybackReports::flushPendingLocalProgress()
{
    // Should a write lead back here, the nested call returns and leaves its value pending for the
    // loop below, which picks it up next.
    if (m_localProgressWriting)
        return;
    m_localProgressWriting = true;
    // The store keeps the value at once and writes the file on its worker, coalescing a burst;
    // the loop still hands it only the newest pending value.
    while (m_pendingLocalProgressTicks) {
        const qint64 ticks = *m_pendingLocalProgressTicks;
        // Emptied before the write, so that a value arriving during it is not wiped out
        // afterwards.
        m_pendingLocalProgressTicks.reset();
        if (!m_appState.settingsStore().setInt(localProgressKey(), ticks)) {
            AppDiagnosticsLogger::instance().warn(logCategory, u"Could not store the playback position");
            // The failed value is dropped rather than tried again in a loop; the next position to
            // be stored makes a new attempt.
            break;
        }
    }
    m_localProgressWriting = false;
}

void NetworkPlaybackReports::clearLocalProgress()
{
    m_appState.settingsStore().remove(localProgressKey());
    // Forgetting the last second lets the same second be stored again after the clear, and
    // dropping the pending value keeps the removed position from coming back.
    m_lastLocalProgressSecond = -1;
    m_pendingLocalProgressTicks.reset();
}

} // namespace tavimo

#include "network_playback_reports.moc"

/*
 * A sleep loop reports the playback position to the server, with each server call limited in time
 * and its failure only logged. The loop in tick starts syncBestEffort, which reads the sources and
 * hands its calls one after another to bestEffort. There the call and a sleep compete to settle
 * one shared Race, and the first to do so wakes the waiter. These coroutines can outlive the
 * object, so they test a shared alive flag after a wait before touching members.
 */
#include "player/server_playback_progress_sync.h"

#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "player/log_masking.h"

#include <QCoreApplication>

#include <cmath>
#include <coroutine>

namespace tavimo {

namespace {

// Outcome shared by the call, its time limit and the waiter. It has no lock, so all three must run
// on one thread.
struct Race
{
    bool settled = false;
    bool finished = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void settle(bool callFinished, std::exception_ptr failure)
    {
        // The first result wins. A call that ends after its time limit, or a limit that expires
        // after the call, changes nothing.
        if (settled)
            return;
        settled = true;
        finished = callFinished;
        error = failure;
        // Resuming through the event queue keeps the waiter from running inside the coroutine that
        // settles. Without a waiter yet, await_ready later sees the settled flag and skips the
        // suspension.
        if (waiter)
            QMetaObject::invokeMethod(qApp, [h = waiter] { h.resume(); }, Qt::QueuedConnection);
    }
};

struct RaceAwaiter
{
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<> runCall(std::shared_ptr<Race> race, QCoro::Task<> call)
{
    try {
        co_await std::move(call);
        race->settle(true, nullptr);
    } catch (...) {
        race->settle(true, std::current_exception());
    }
}

QCoro::Task<> runLimit(std::shared_ptr<Race> race, Clock *clock, std::chrono::milliseconds limit)
{
    co_await clock->sleep(limit);
    race->settle(false, nullptr);
}

// Waits for a server call at most `limit`; its failure or lateness is logged and swallowed.
QCoro::Task<> bestEffort(Clock &clock, std::chrono::milliseconds limit, QCoro::Task<> call, QStringView what)
{
    auto race = std::make_shared<Race>();
    startGuarded(runCall(race, std::move(call)));
    // The call may have settled already, and then no timer is needed. Otherwise the timer is not
    // cancelled when the call wins, so the clock must outlive its sleep.
    if (!race->settled)
        startGuarded(runLimit(race, &clock, limit));
    RaceAwaiter awaiter{race};
    co_await awaiter;
    if (!race->finished) {
        AppDiagnosticsLogger::instance().warn(u"progress_sync", QString(what + u" timed out"));
    } else if (race->error) {
        // Server texts can echo URLs with tokens.
        const QString text = maskLogText(failureText(race->error));
        AppDiagnosticsLogger::instance().warn(u"progress_sync", QString(what + u" failed"), {{u"error"_qs, text}});
    }
}

QCoro::Task<> storeTicks(std::shared_ptr<std::optional<qint64>> out, QCoro::Task<qint64> call)
{
    *out = co_await std::move(call);
}

} // namespace

ServerPlaybackProgressSync::ServerPlaybackProgressSync(ProgressSyncServer server, QString itemId, Sources sources,
                                                       Clock &clock, QObject *parent)
    : QObject(parent), m_server(std::move(server)), m_itemId(std::move(itemId)), m_sources(std::move(sources)),
      m_clock(clock)
{
}

ServerPlaybackProgressSync::~ServerPlaybackProgressSync()
{
    *m_alive = false;
}

void ServerPlaybackProgressSync::start()
{
    if (m_running || !m_server.hasCredentials())
        return;
    m_running = true;
    startGuarded(tick(++m_generation));
}

void ServerPlaybackProgressSync::stop()
{
    m_running = false;
    ++m_generation;
}

QCoro::Task<> ServerPlaybackProgressSync::tick(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    for (;;) {
        co_await m_clock.sleep(interval);
        // The generation ends an old loop after a quick stop and start: m_running is true again
        // when it wakes, but its number is stale, so two loops never keep going side by side.
        if (!*alive || !m_running || generation != m_generation)
            co_return;
        // Not awaited: a slow sync must not delay the schedule; overlapping ones drop themselves.
        startGuarded(syncBestEffort());
    }
}

QCoro::Task<> ServerPlaybackProgressSync::syncBestEffort()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_server.hasCredentials() || m_busy)
        co_return;
    std::chrono::microseconds position = m_sources.positionOf();
    if (position.count() < 0)
        position = std::chrono::microseconds(0);
    const qint64 second = position.count() / 1000000;
    // Positions are compared in whole seconds, so 12.1 s and 12.9 s count as the same one and the
    // second is not sent.
    if (second == m_lastReportedSecond)
        co_return;

    m_busy = true;
    PlaybackProgressReport report;
    try {
        report.positionTicks = toTicks(position);
        report.isPaused = !m_sources.isPlayingOf();
        report.playSessionId = m_sources.playSessionIdOf().value_or(QString());
        report.mediaSourceId = m_sources.mediaSourceIdOf().value_or(QString());
        report.itemId = m_itemId;
    } catch (...) {
        // Without this reset, a source that throws would leave the object busy and block later
        // syncs.
        m_busy = false;
        throw;
    }

    // The progress report needs both ids, while the position update below goes out regardless.
    if (!report.playSessionId.isEmpty() && !report.mediaSourceId.isEmpty()) {
        QCoro::Task<> call = m_server.reportPlaybackProgress(report);
        QCoro::Task<> reporting = bestEffort(m_clock, requestTimeout, std::move(call), u"Playback progress report");
        co_await std::move(reporting);
        if (!*alive)
            co_return;
    }
    QCoro::Task<> update = m_server.updatePlaybackPosition(m_itemId, report.positionTicks);
    QCoro::Task<> updating = bestEffort(m_clock, requestTimeout, std::move(update), u"Playback position update");
    co_await std::move(updating);
    if (!*alive)
        co_return;
    // Also reached when the calls failed or timed out, so the same second is not tried again until
    // the position moves or reset() is called.
    m_lastReportedSecond = second;
    m_busy = false;
}

QCoro::Task<std::optional<std::chrono::microseconds>> ServerPlaybackProgressSync::fetchServerProgressDurationBestEffort()
{
    if (!m_server.hasCredentials())
        co_return std::nullopt;
    // Shared with storeTicks, which may still write its result after the time limit has let this
    // function return.
    auto ticks = std::make_shared<std::optional<qint64>>();
    QCoro::Task<> call = storeTicks(ticks, m_server.fetchPlaybackPositionTicks(m_itemId));
    QCoro::Task<> reading = bestEffort(m_clock, requestTimeout, std::move(call), u"Resume position read");
    co_await std::move(reading);
    if (!*ticks || **ticks < 1)
        co_return std::nullopt;
    // Ten ticks make one microsecond, and halves round away from zero: 15 ticks give 2 µs.
    co_return std::chrono::microseconds(std::llround(static_cast<double>(**ticks) / 10.0));
}

} // namespace tavimo

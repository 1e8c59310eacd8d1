/*
 * Time here is a start date plus an elapsed count that only advance() moves. A sleep either
 * advances that count itself or parks its coroutine in m_waiters, from where a later advance()
 * resumes it through the event loop.
 */
#include "manual_clock.h"

#include <QCoroTimer>
#include <QTimer>

namespace tavimo::test {

struct ManualClock::SleepAwaiter
{
    ManualClock *clock;
    qint64 due;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { clock->m_waiters.append({due, handle}); }
    void await_resume() const noexcept {}
};


ManualClock::ManualClock(QDateTime start, bool autoAdvance) : m_start(std::move(start)), m_autoAdvance(autoAdvance) {}

QDateTime ManualClock::now() const
{
    return m_start.addMSecs(m_elapsedMs);
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration)
{
    const qint64 due = m_elapsedMs + duration.count();
    if (m_autoAdvance) {
        // A zero or negative sleep leaves the time as it is, but still yields one loop turn below.
        if (due > m_elapsedMs)
            advance(std::chrono::milliseconds(due - m_elapsedMs));
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        co_return;
    }
    if (due <= m_elapsedMs)
        co_return;
    SleepAwaiter waiter{this, due};
    co_await waiter;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_elapsedMs += by.count();
    // Wake every sleeper that is due, each once, on the next loop turn.
    QList<Waiter> keep;
    // Resumption is queued, so a coroutine that sleeps again appends after m_waiters is replaced,
    // not during this walk.
    for (const Waiter &w : std::as_const(m_waiters)) {
        // Reaching due exactly counts: a 200 ms sleep begun at 500 wakes at 700.
        if (w.due <= m_elapsedMs)
            QMetaObject::invokeMethod(this, [h = w.handle] { h.resume(); }, Qt::QueuedConnection);
        else
            keep.append(w);
    }
    m_waiters = keep;
}

} // namespace tavimo::test

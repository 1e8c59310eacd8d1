#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>

#include <coroutine>

namespace tavimo::test {

// A clock that moves only when told. With autoAdvance, sleep() moves time forward itself and
// resumes on the next event-loop turn, so schedules of minutes run in milliseconds.
class ManualClock : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000), bool autoAdvance = false);

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_elapsedMs; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    void advance(std::chrono::milliseconds by);
    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    int pendingSleepers() const { return static_cast<int>(m_waiters.size()); }

private:
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    bool m_autoAdvance;
    struct Waiter
    {
        qint64 due;
        std::coroutine_handle<> handle;
    };
    struct SleepAwaiter;
    QList<Waiter> m_waiters;
};

} // namespace tavimo::test

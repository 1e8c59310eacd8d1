#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>

namespace tavimo {

// Time source for everything with timers, TTLs or retry schedules, so tests can drive it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // now() as milliseconds since the epoch, for stamps that need no calendar.
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    virtual qint64 monotonicMs() const = 0;
    // Resumes on the event loop after the duration has passed on this clock.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    static Clock &system();
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

} // namespace tavimo

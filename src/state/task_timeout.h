#pragma once

#include "core/clock.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace tavimo {

namespace detail {

template<typename T>
struct TimeoutRace
{
    bool done = false;
    bool timedOut = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void settle()
    {
        done = true;
        if (std::coroutine_handle<> h = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter
    {
        std::shared_ptr<TimeoutRace> race;
        bool await_ready() const noexcept { return race->done; }
        void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
        void await_resume() const noexcept {}
    };
};

template<typename T>
QCoro::Task<> runRace(std::shared_ptr<TimeoutRace<T>> race, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        if (!race->done) {
            race->value.emplace(std::move(value));
            race->settle();
        }
    } catch (...) {
        if (!race->done) {
            race->error = std::current_exception();
            race->settle();
        }
    }
}

template<typename T>
QCoro::Task<> runTimer(std::shared_ptr<TimeoutRace<T>> race, Clock *clock, std::chrono::milliseconds limit)
{
    co_await clock->sleep(limit);
    if (!race->done) {
        race->timedOut = true;
        race->settle();
    }
}

} // namespace detail

// The task's value, or a NetworkError of kind Timeout when it has not finished within the limit
// on the clock. The task itself runs on to its end and its late result is dropped, so it must own
// whatever it uses.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock &clock)
{
    auto race = std::make_shared<detail::TimeoutRace<T>>();
    auto runner = detail::runRace<T>(race, std::move(task));
    Q_UNUSED(runner);
    if (!race->done) {
        auto timer = detail::runTimer<T>(race, &clock, limit);
        Q_UNUSED(timer);
    }
    co_await typename detail::TimeoutRace<T>::Awaiter{race};
    if (race->timedOut) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        throw NetworkError(QStringLiteral("Request timed out after %1 s").arg(seconds), NetworkError::Kind::Timeout);
    }
    if (race->error)
        std::rethrow_exception(race->error);
    T out = std::move(*race->value);
    co_return out;
}

} // namespace tavimo

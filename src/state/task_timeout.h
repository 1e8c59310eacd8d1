#pragma once

#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/user_failure_text.h"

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
    CancelToken cancel;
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

// Shared state and task come in by reference and are taken over before the first suspension:
// GCC 12 miscounts by-value parameters of a coroutine that finishes without suspending.
template<typename T>
QCoro::Task<> runRace(const std::shared_ptr<TimeoutRace<T>> &raceRef, QCoro::Task<T> &taskRef)
{
    const std::shared_ptr<TimeoutRace<T>> race = raceRef;
    QCoro::Task<T> task = std::move(taskRef);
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
QCoro::Task<> runTimer(const std::shared_ptr<TimeoutRace<T>> &raceRef, Clock *clock, std::chrono::milliseconds limit)
{
    const std::shared_ptr<TimeoutRace<T>> race = raceRef;
    auto sleeping = clock->sleep(limit);
    co_await std::move(sleeping);
    if (!race->done) {
        race->timedOut = true;
        race->settle();
        race->cancel.cancel();
    }
}

} // namespace detail

// The task's value, or a NetworkError of kind Timeout when it has not finished within the limit
// on the clock. On a timeout, cancel fires: the task should have been given that token so that
// its requests are aborted. Whatever the task still does afterwards is dropped, so it must own
// whatever it uses.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock &clock,
                           CancelToken cancel = {})
{
    auto race = std::make_shared<detail::TimeoutRace<T>>();
    race->cancel = std::move(cancel);
    auto runner = detail::runRace<T>(race, task);
    Q_UNUSED(runner);
    if (!race->done) {
        auto timer = detail::runTimer<T>(race, &clock, limit);
        Q_UNUSED(timer);
    }
    // A named awaiter: GCC 12 destroys non-trivial temporaries of a co_await expression twice.
    typename detail::TimeoutRace<T>::Awaiter awaiter{race};
    co_await awaiter;
    if (race->timedOut) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        throw WithSystemCause<NetworkError>(SystemCause::timedOut, QString(requestTimedOutText.toString() + u" after %1 s").arg(seconds),
                                            NetworkError::Kind::Timeout);
    }
    if (race->error)
        std::rethrow_exception(race->error);
    T out = std::move(*race->value);
    co_return out;
}

} // namespace tavimo

#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace tavimo {

// One pending result shared by every caller that asks while it runs and after it ended: a
// capture of one thumbnail bucket, the creation of a thumbnail player, one preload run. Copies
// share the same state.
template<typename T>
class SharedPending
{
public:
    SharedPending() : m_state(std::make_shared<State>()) {}

    // Runs the task to its end; its value or failure goes to every waiter.
    void run(QCoro::Task<T> task) { startDriver(m_state, std::move(task)); }

    bool isFinished() const { return m_state->finished; }
    // Resumes on a later event-loop turn when the result is not there yet.
    QCoro::Task<T> wait() const { return waitFor(m_state); }

    bool operator==(const SharedPending &other) const { return m_state == other.m_state; }

private:
    struct State
    {
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;
        QList<std::coroutine_handle<>> waiters;
    };

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.append(handle); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    static void startDriver(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        // Eager and detached: the driver owns the task until it ends.
        auto driver = drive(std::move(state), std::move(task));
        Q_UNUSED(driver);
    }

    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            T value = co_await std::move(task);
            state->value.emplace(std::move(value));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        const QList<std::coroutine_handle<>> waiters = std::exchange(state->waiters, {});
        for (const std::coroutine_handle<> handle : waiters)
            QMetaObject::invokeMethod(qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    static QCoro::Task<T> waitFor(std::shared_ptr<State> state)
    {
        Awaiter awaiter{std::move(state)};
        T value = co_await awaiter;
        co_return value;
    }

    std::shared_ptr<State> m_state;
};

} // namespace tavimo

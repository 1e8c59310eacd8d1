#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace tavimo {

// A task that several callers await: it runs once, and every waiter gets a copy of its value or
// its failure. Waiters resume on a later event-loop turn, never inside the finishing task.
template<typename T>
class SharedLoad
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State
    {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void finish()
        {
            done = true;
            for (std::coroutine_handle<> h : std::exchange(waiters, {}))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    };

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    // Taken by reference and copied before the first suspension: GCC 12 miscounts by-value
    // parameters of a coroutine that finishes without suspending.
    static QCoro::Task<> run(const std::shared_ptr<State> &stateRef, QCoro::Task<T> &taskRef)
    {
        const std::shared_ptr<State> state = stateRef;
        QCoro::Task<T> task = std::move(taskRef);
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value = true;
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

public:
    // Starts the task at once.
    static SharedLoad start(QCoro::Task<T> task)
    {
        SharedLoad load;
        load.m_state = std::make_shared<State>();
        auto runner = run(load.m_state, task);
        Q_UNUSED(runner);
        return load;
    }

    bool isDone() const { return m_state->done; }
    // Identity: two copies of one load compare equal.
    bool operator==(const SharedLoad &other) const { return m_state == other.m_state; }

    QCoro::Task<T> wait() const
    {
        const std::shared_ptr<State> state = m_state;
        // A named awaiter: GCC 12 destroys non-trivial temporaries of a co_await expression twice.
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            T copy = *state->value;
            co_return copy;
        }
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tavimo

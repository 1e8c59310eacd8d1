/*
 * Lets many coroutines wait for one task. start() launches run(), which awaits the task, stores
 * its value or exception and resumes the handles that get() queued; a get() after that returns
 * without suspending. Nothing here is locked, so readers and the task must share a thread.
 */
#pragma once

#include <QCoroTask>
#include <QList>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace tavimo {

// One asynchronous load that any number of callers await: the task starts at once, its value
// or failure is kept, and every later reader gets the same outcome without running it again.
template<typename T>
class SharedResult : public std::enable_shared_from_this<SharedResult<T>>
{
public:
    static std::shared_ptr<SharedResult> start(QCoro::Task<T> task)
    {
        auto shared = std::make_shared<SharedResult>();
        auto running = run(shared, std::move(task));
        // The handle may go: the coroutine runs on, and its self argument keeps the result alive.
        Q_UNUSED(running);
        return shared;
    }

    bool isDone() const { return m_done; }
    bool failed() const { return m_done && m_error; }

    QCoro::Task<T> get()
    {
        // Keeps the object alive while suspended, even if the caller drops its pointer.
        auto self = this->shared_from_this();
        if (!m_done) {
            Awaiter awaiter{this};
            co_await awaiter;
        }
        if (m_error)
            std::rethrow_exception(m_error);
        // Copied, not moved, so later readers still find the value.
        T value = *m_value;
        co_return value;
    }

private:
    struct Awaiter
    {
        SharedResult *owner;
        bool await_ready() const noexcept { return owner->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { owner->m_waiters.append(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> run(std::shared_ptr<SharedResult> self, QCoro::Task<T> task)
    {
        try {
            T value = co_await std::move(task);
            self->m_value = std::move(value);
        } catch (...) {
            self->m_error = std::current_exception();
        }
        // Set before resuming, and the list is taken out first, so a resumed reader can call get()
        // again without changing the list being walked.
        self->m_done = true;
        const QList<std::coroutine_handle<>> waiters = std::exchange(self->m_waiters, {});
        for (std::coroutine_handle<> handle : waiters)
            handle.resume();
    }

    bool m_done = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    QList<std::coroutine_handle<>> m_waiters;
};

} // namespace tavimo

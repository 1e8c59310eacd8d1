#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace tavimo {

namespace detail {
struct OneShotWait
{
    std::coroutine_handle<> waiter;
    bool fired = false;
    bool result = false;
    QList<QMetaObject::Connection> connections;
    QPointer<QTimer> timer;

    void finish(bool value)
    {
        if (fired)
            return;
        fired = true;
        result = value;
        for (const auto &c : std::as_const(connections))
            QObject::disconnect(c);
        if (timer)
            timer->deleteLater();
        if (waiter)
            QMetaObject::invokeMethod(qApp, [h = waiter] { h.resume(); }, Qt::QueuedConnection);
    }
};

struct OneShotAwaiter
{
    std::shared_ptr<OneShotWait> state;
    bool await_ready() const noexcept { return state->fired; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    bool await_resume() const noexcept { return state->result; }
};
} // namespace detail

// Waits for the first emission of a signal, resuming once on a later event-loop turn (a signal
// that fires again before the waiter runs cannot resume it twice). False on timeout or when the
// sender is destroyed first.
template<typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> timeout)
{
    auto state = std::make_shared<detail::OneShotWait>();
    state->connections.append(QObject::connect(sender, signal, qApp, [state](auto &&...) { state->finish(true); }));
    state->connections.append(QObject::connect(sender, &QObject::destroyed, qApp, [state] { state->finish(false); }));
    if (timeout) {
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, qApp, [state] { state->finish(false); });
        state->timer = timer;
        timer->start(*timeout);
    }
    // A named awaiter: GCC 12 mishandles non-trivial temporaries inside co_await.
    detail::OneShotAwaiter awaiter{state};
    const bool fired = co_await awaiter;
    co_return fired;
}

} // namespace tavimo

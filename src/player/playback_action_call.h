#pragma once

#include <QCoroTask>

#include <functional>

namespace tavimo {

// Runs an action when there is one; a synchronous failure becomes the task's failure, and no
// action gives a task that is already complete.
inline QCoro::Task<> callMaybe(std::function<QCoro::Task<>()> action)
{
    if (!action)
        co_return;
    co_await action();
}

template<typename T>
QCoro::Task<> call1(std::function<QCoro::Task<>(T)> action, T value)
{
    if (!action)
        co_return;
    co_await action(value);
}

} // namespace tavimo

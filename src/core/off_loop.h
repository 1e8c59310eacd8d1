#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace tavimo {

// Runs work on the global thread pool and resumes the caller with its result, so that work over
// outside text of any size never holds the calling thread's event loop. work owns what it reads.
// In a coroutine, name the work before awaiting it: GCC 12 destroys a lambda written inside a
// co_await expression twice, so what its captures own (a shared manifest's bytes) is released
// once too often and freed under its other holders.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offLoop(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tavimo

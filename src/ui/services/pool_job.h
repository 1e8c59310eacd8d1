#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

// Awaited, runs a job on a pool thread and resumes the coroutine on the context object's thread
// with the job's result. The two threads share nothing but the queued call that carries the
// result: with a QFuture the interface thread takes the future's lock, which a worker the
// machine has put off while holding it keeps for as long as it waits for a core.
//
// The job must not throw. The context must outlive the job: the pool that runs it belongs to
// the context (a member, waited for when it goes). A context destroyed after the job leaves the
// coroutine suspended for good.
template<typename Result>
class PoolJob
{
public:
    PoolJob(QThreadPool &pool, QObject *context, std::function<Result()> job)
        : m_pool(pool), m_context(context), m_job(std::move(job))
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_pool.start([job = std::move(m_job), result = m_result, context = m_context, handle]() mutable {
            Result value = job();
            QMetaObject::invokeMethod(
                context,
                [result, handle, value = std::move(value)]() mutable {
                    *result = std::move(value);
                    handle.resume();
                },
                Qt::QueuedConnection);
        });
    }

    Result await_resume() { return std::move(**m_result); }

private:
    QThreadPool &m_pool;
    QObject *m_context;
    std::function<Result()> m_job;
    std::shared_ptr<std::optional<Result>> m_result = std::make_shared<std::optional<Result>>();
};

} // namespace tavimo

#pragma once

#include "core/worker_lane.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

// Awaited, runs a job on a worker lane and resumes the coroutine on the lane owner's thread with
// the job's result. The job must not throw. The lane must outlive the job: a lane destroyed
// first leaves the coroutine suspended for good.
template<typename Result>
class LaneJob
{
public:
    LaneJob(WorkerLane &lane, std::function<Result()> job) : m_lane(lane), m_job(std::move(job)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_lane.run([job = std::move(m_job), result = m_result] { *result = job(); }, [handle] { handle.resume(); });
    }

    Result await_resume() { return std::move(**m_result); }

private:
    WorkerLane &m_lane;
    std::function<Result()> m_job;
    std::shared_ptr<std::optional<Result>> m_result = std::make_shared<std::optional<Result>>();
};

} // namespace tavimo

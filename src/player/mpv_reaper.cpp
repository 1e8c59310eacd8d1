#include "player/mpv_reaper.h"

#include "core/allocator_pools.h"
#include "player/mpv_library.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavimo {

namespace {
// How often a return in steps is moved on.
constexpr std::chrono::milliseconds returnStep{250};

struct Reaper
{
    using Clock = std::chrono::steady_clock;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Worker> workers;
    // Hands the reserve back once no player was left for keepWarm.
    std::thread returner;
    // Players made and not yet handed over; handles destroyed since the memory last went back.
    int live = 0;
    bool freedSinceReturn = false;
    Clock::time_point lastDestroy;
    std::uint64_t destroyed = 0;
    std::uint64_t returns = 0;
    std::chrono::milliseconds keepWarm = MpvReaper::keepWarmFor;
    bool exiting = false;

    ~Reaper()
    {
        {
            std::lock_guard guard(lock);
            exiting = true;
        }
        changed.notify_all();
        join();
        if (returner.joinable())
            returner.join();
    }
    void join()
    {
        std::vector<Worker> pending;
        {
            std::lock_guard guard(lock);
            pending.swap(workers);
        }
        for (Worker &w : pending)
            w.thread.join();
    }
    // Joins the workers that have finished, so a long session does not keep one thread's
    // resources per player it ever closed. Called with the lock held.
    void joinFinished()
    {
        std::erase_if(workers, [](Worker &w) {
            if (!w.done->load())
                return false;
            w.thread.join();
            return true;
        });
    }
    void noteDestroyed(std::unique_lock<std::mutex> &guard)
    {
        ++destroyed;
        freedSinceReturn = true;
        lastDestroy = Clock::now();
        if (!returner.joinable())
            returner = std::thread([this] { returnWhenLongIdle(); });
        guard.unlock();
        changed.notify_all();
    }
    // Waits for a destroy with no player left, then for keepWarm with none made and none
    // destroyed, and only then hands the allocator's free pages back.
    void returnWhenLongIdle()
    {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return exiting || (live == 0 && freedSinceReturn); });
            if (exiting)
                return;
            const std::uint64_t seen = destroyed;
            const bool quiet = !changed.wait_until(guard, lastDestroy + keepWarm, [&] {
                return exiting || live > 0 || destroyed != seen;
            });
            if (exiting)
                return;
            if (!quiet)
                continue;
            freedSinceReturn = false;
            if (AllocatorPools::returnsInSteps()) {
                // Only sets the pace, under the lock, so that a player made meanwhile keeps what
                // is left; the allocator's threads return the pages, woken for each next step.
                AllocatorPools::returnFreeMemory();
                ++returns;
                changed.notify_all();
                // The last few pages may stay below the allocator's least step: not woken forever.
                const auto stepsEnd = Clock::now() + 3 * std::chrono::milliseconds(AllocatorPools::returnStepsForMs);
                while (Clock::now() < stepsEnd && AllocatorPools::continueReturn()
                       && !changed.wait_for(guard, returnStep, [&] { return exiting || live > 0; })) {
                }
            } else {
                guard.unlock();
                AllocatorPools::returnFreeMemory();
                guard.lock();
                ++returns;
                changed.notify_all();
            }
        }
    }
};

Reaper &reaper()
{
    static Reaper instance;
    return instance;
}
} // namespace

void MpvReaper::playerCreated()
{
    Reaper &r = reaper();
    {
        std::lock_guard guard(r.lock);
        ++r.live;
        AllocatorPools::keepFreeMemory();
    }
    r.changed.notify_all();
}

void MpvReaper::destroyLater(mpv_handle *handle)
{
    Reaper &r = reaper();
    std::lock_guard guard(r.lock);
    r.joinFinished();
    if (r.live > 0)
        --r.live;
    // A handle exists only once the library was loaded.
    const MpvLibrary &mpv = MpvLibrary::instance();
    auto done = std::make_shared<std::atomic<bool>>(false);
    r.workers.push_back({std::thread([&mpv, &r, handle, done] {
                             mpv.terminate_destroy(handle);
                             std::unique_lock destroyedGuard(r.lock);
                             r.noteDestroyed(destroyedGuard);
                             done->store(true);
                         }),
                         done});
}

void MpvReaper::waitForAll()
{
    reaper().join();
}

int MpvReaper::unjoinedCount()
{
    Reaper &r = reaper();
    std::lock_guard guard(r.lock);
    r.joinFinished();
    return static_cast<int>(r.workers.size());
}

std::uint64_t MpvReaper::returnCount()
{
    Reaper &r = reaper();
    std::lock_guard guard(r.lock);
    return r.returns;
}

void MpvReaper::setKeepWarmFor(std::chrono::milliseconds period)
{
    Reaper &r = reaper();
    {
        std::lock_guard guard(r.lock);
        r.keepWarm = period;
    }
    r.changed.notify_all();
}

} // namespace tavimo

#include "player/mpv_reaper.h"

#include "core/allocator_pools.h"
#include "player/mpv_library.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavimo {

namespace {
struct Reaper
{
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Worker> workers;
    // Players made and not yet handed over, players made ever, handles destroyed ever.
    int live = 0;
    std::uint64_t created = 0;
    std::uint64_t destroyed = 0;
    bool exiting = false;

    ~Reaper()
    {
        {
            std::lock_guard guard(lock);
            exiting = true;
        }
        changed.notify_all();
        join();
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
    // After the last destroy of a run, with no player left and none made for the idle time,
    // the allocator hands its free pages back.
    void returnMemoryWhenIdle()
    {
        std::unique_lock guard(lock);
        const std::uint64_t mine = ++destroyed;
        const std::uint64_t seen = created;
        // An earlier destroy still waiting leaves the return to this one.
        changed.notify_all();
        const bool busy = changed.wait_for(guard, MpvReaper::idleBeforeReturn, [&] {
            return exiting || live > 0 || created != seen || destroyed != mine;
        });
        guard.unlock();
        if (!busy)
            AllocatorPools::returnFreeMemory();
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
        ++r.created;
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
                             r.returnMemoryWhenIdle();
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

} // namespace tavimo

#include "player/mpv_reaper.h"

#include "core/allocator_pools.h"
#include "player/mpv_library.h"

#include <atomic>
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
    std::vector<Worker> workers;

    ~Reaper() { join(); }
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
};

Reaper &reaper()
{
    static Reaper instance;
    return instance;
}
} // namespace

void MpvReaper::destroyLater(mpv_handle *handle)
{
    Reaper &r = reaper();
    std::lock_guard guard(r.lock);
    r.joinFinished();
    // A handle exists only once the library was loaded.
    const MpvLibrary &mpv = MpvLibrary::instance();
    auto done = std::make_shared<std::atomic<bool>>(false);
    r.workers.push_back({std::thread([&mpv, handle, done] {
                             mpv.terminate_destroy(handle);
                             // A played stream leaves a hundred MB and more of freed buffers in
                             // the allocator's pools; the system gets them back now, not never.
                             AllocatorPools::returnFreeMemory();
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

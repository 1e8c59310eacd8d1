#include "player/mpv_reaper.h"

#include "player/mpv_library.h"

#include <mutex>
#include <thread>
#include <vector>

namespace tavimo {

namespace {
struct Reaper
{
    std::mutex lock;
    std::vector<std::thread> threads;

    ~Reaper() { join(); }
    void join()
    {
        std::vector<std::thread> pending;
        {
            std::lock_guard guard(lock);
            pending.swap(threads);
        }
        for (std::thread &t : pending)
            t.join();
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
    // A handle exists only once the library was loaded.
    const MpvLibrary &mpv = MpvLibrary::instance();
    r.threads.emplace_back([&mpv, handle] { mpv.terminate_destroy(handle); });
}

void MpvReaper::waitForAll()
{
    reaper().join();
}

} // namespace tavimo

#include "player/mpv_reaper.h"

#include "core/allocator_pools.h"
#include "player/mpv_library.h"

#include <algorithm>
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
// The reserve kept while players come and go: the most any player held at its end since the
// memory last went back, and a quarter more. Pieces freed by earlier players that later ones did
// not fit back into would otherwise gather beside it, a megabyte and more a play. The most, not
// the last: a player made before its predecessor is gone takes from what is read as freed.
constexpr std::size_t reserveMargin = 4;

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
    // The most a player held at its end since the last return, and the reserve above which the
    // rest of the free memory goes back.
    std::size_t mostHeld = 0;
    std::size_t reserve = 0;
    bool trimPending = false;
    // While the free memory is trimmed, a player made keeps the allocator's pace for the trim.
    bool trimming = false;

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
    void noteDestroyed(std::unique_lock<std::mutex> &guard, std::size_t heldBytes, std::size_t keptBytes)
    {
        ++destroyed;
        freedSinceReturn = true;
        lastDestroy = Clock::now();
        if (AllocatorPools::returnsInSteps()) {
            mostHeld = std::max(mostHeld, heldBytes);
            reserve = mostHeld + mostHeld / reserveMargin;
            if (keptBytes > reserve)
                trimPending = true;
        }
        if (!returner.joinable())
            returner = std::thread([this] { returnWhenLongIdle(); });
        guard.unlock();
        changed.notify_all();
    }
    // Trims the free memory to the reserve when more gathered in it; waits for a destroy with no
    // player left, then for keepWarm with none made and none destroyed, and only then hands the
    // allocator's free pages back.
    void returnWhenLongIdle()
    {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return exiting || trimPending || (live == 0 && freedSinceReturn); });
            if (exiting)
                return;
            if (trimPending) {
                trimPending = false;
                returnInSteps(guard, reserve, false);
                continue;
            }
            const std::uint64_t seen = destroyed;
            const bool quiet = !changed.wait_until(guard, lastDestroy + keepWarm, [&] {
                return exiting || trimPending || live > 0 || destroyed != seen;
            });
            if (exiting)
                return;
            if (!quiet)
                continue;
            freedSinceReturn = false;
            if (AllocatorPools::returnsInSteps()) {
                ++returns;
                mostHeld = 0;
                changed.notify_all();
                returnInSteps(guard, 0, true);
            } else {
                guard.unlock();
                AllocatorPools::returnFreeMemory();
                guard.lock();
                ++returns;
                changed.notify_all();
            }
        }
    }
    // Sets the allocator's pace and moves it on until no more than keepBytes is left free. A
    // player made meanwhile ends a whole return, keeping what is left; a trim goes on beside it
    // and keeps its reserve when done.
    void returnInSteps(std::unique_lock<std::mutex> &guard, std::size_t keepBytes, bool untilPlayer)
    {
        trimming = !untilPlayer;
        AllocatorPools::returnFreeMemory();
        guard.unlock();
        // The last few pages may stay below the allocator's least step: not woken forever.
        const auto stepsEnd = Clock::now() + 3 * std::chrono::milliseconds(AllocatorPools::returnStepsForMs);
        for (;;) {
            const bool more = Clock::now() < stepsEnd && AllocatorPools::continueReturn(keepBytes);
            guard.lock();
            if (!more || changed.wait_for(guard, returnStep, [&] { return exiting || (untilPlayer && live > 0); }))
                break;
            guard.unlock();
        }
        if (trimming) {
            trimming = false;
            AllocatorPools::keepFreeMemory();
            changed.notify_all();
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
        if (!r.trimming)
            AllocatorPools::keepFreeMemory();
    }
    r.changed.notify_all();
}

void MpvReaper::destroyLater(mpv_handle *handle, std::optional<std::size_t> heldBytes)
{
    const std::size_t inUseBefore = heldBytes ? *heldBytes : AllocatorPools::playersInUseBytes();
    Reaper &r = reaper();
    std::lock_guard guard(r.lock);
    r.joinFinished();
    if (r.live > 0)
        --r.live;
    // A handle exists only once the library was loaded.
    const MpvLibrary &mpv = MpvLibrary::instance();
    auto done = std::make_shared<std::atomic<bool>>(false);
    r.workers.push_back({std::thread([&mpv, &r, handle, done, inUseBefore] {
                             mpv.terminate_destroy(handle);
                             // A player made meanwhile may have taken some already: the reserve
                             // keeps the largest of the last few.
                             const std::size_t inUseAfter = AllocatorPools::playersInUseBytes();
                             const std::size_t keptAfter = AllocatorPools::keptFreeBytes();
                             std::unique_lock destroyedGuard(r.lock);
                             r.noteDestroyed(destroyedGuard, inUseBefore > inUseAfter ? inUseBefore - inUseAfter : 0,
                                             keptAfter);
                             done->store(true);
                         }),
                         done});
}

void MpvReaper::waitForAll()
{
    reaper().join();
}

void MpvReaper::waitForTrim()
{
    Reaper &r = reaper();
    std::unique_lock guard(r.lock);
    r.changed.wait(guard, [&] { return r.exiting || (!r.trimPending && !r.trimming); });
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

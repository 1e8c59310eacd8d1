#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct mpv_handle;

namespace tavimo {

// Destroys released libmpv handles on worker threads, so that a stream stuck in the network
// never blocks the UI thread; the process waits for all of them before it exits.
//
// A played stream leaves a hundred MB and more of freed buffers in the allocator's pools, and the
// next player (the next episode, another version, the same film again a minute later) reuses
// nearly all of them: handed back, the next player faults every page in again. So what the last
// players held is kept as a warm reserve while players come and go and for keepWarmFor after the
// last one, and goes back only after that long without any player, in small steps where the
// allocator can (a walk of each pool under its lock would hold up the interface thread). Where it
// can, free memory gathered beyond that reserve goes back in steps as soon as it shows.
class MpvReaper
{
public:
    static constexpr std::chrono::milliseconds keepWarmFor{std::chrono::minutes(5)};

    // A player's handle was made and initialised; it is handed over here when released.
    static void playerCreated();
    // heldBytes: what the players' pools had in use before the player was stopped (its read-ahead
    // and frames, which the next player will want again); read when handed over otherwise.
    static void destroyLater(mpv_handle *handle, std::optional<std::size_t> heldBytes = {});
    // Waits until every handle handed over so far is destroyed.
    static void waitForAll();
    // Waits until free memory gathered beyond the reserve is trimmed, for tests.
    static void waitForTrim();
    // Workers not yet joined; finished ones are joined first.
    static int unjoinedCount();
    // Times the free memory began to go back to the system (went back, where not in steps).
    static std::uint64_t returnCount();
    // Another time without players before the memory goes back, for tests; keepWarmFor otherwise.
    static void setKeepWarmFor(std::chrono::milliseconds period);
};

} // namespace tavimo

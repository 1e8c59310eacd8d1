#pragma once

#include <chrono>

struct mpv_handle;

namespace tavimo {

// Destroys released libmpv handles on worker threads, so that a stream stuck in the network
// never blocks the UI thread; the process waits for all of them before it exits.
//
// A played stream leaves a hundred MB and more of freed buffers in the allocator's pools. While
// players come and go (the next episode, another version) they reuse those pages at once; once
// the process has had no player for idleBeforeReturn, the pages go back to the system.
class MpvReaper
{
public:
    static constexpr std::chrono::milliseconds idleBeforeReturn{2000};

    // A player's handle was made and initialised; it is handed over here when released.
    static void playerCreated();
    static void destroyLater(mpv_handle *handle);
    // Waits until every handle handed over so far is destroyed and, when no player was left,
    // until the free memory went back.
    static void waitForAll();
    // Workers not yet joined; finished ones are joined first.
    static int unjoinedCount();
};

} // namespace tavimo

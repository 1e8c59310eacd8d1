#pragma once

namespace tavimo {

// The C library allocator's per-thread pools. Every libmpv player brings its own demuxer,
// decoder and output threads; uncapped, the allocator gives each new thread a pool of its own
// and keeps what a player freed spread over them after the player is gone, megabytes a play.
class AllocatorPools
{
public:
    // The most pools the process keeps; threads beyond share them.
    static constexpr int limit = 2;

    // Caps the pools; call first thing in main, before any other thread starts.
    static void limitForProcess();
    // Hands the pages of the pools' free memory back to the system. Walks every pool under its
    // lock: call it off the UI thread, after a large owner of memory went away.
    static void returnFreeMemory();
};

} // namespace tavimo

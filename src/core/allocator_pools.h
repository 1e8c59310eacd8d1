#pragma once

#include <cstddef>

namespace tavimo {

// The process allocator's pools: jemalloc's arenas where the build links it, the C library's
// per-thread pools otherwise. Every libmpv player brings its own demuxer, decoder and output
// threads; uncapped, the allocator gives each new thread a pool of its own and keeps what a player
// freed spread over them after the player is gone, megabytes a play.
class AllocatorPools
{
public:
    // The most pools the process keeps; threads beyond share them.
    static constexpr int limit = 2;

    // Caps the pools; call first thing in main, before any other thread starts.
    static void limitForProcess();
    // Keeps the pages of freed memory from now on, for the next player to reuse without
    // faulting them in again, until returnFreeMemory.
    static void keepFreeMemory();
    // Hands the pages of the pools' free memory back to the system. With jemalloc its own
    // threads do it in small steps over about returnStepsFor, moved on by continueReturn; the C
    // library's allocator walks every pool under its lock at once: call it off the UI thread.
    static void returnFreeMemory();
    // Whether returnFreeMemory hands the pages back in steps rather than at once; only then can a
    // return stop part-way, at what continueReturn is told to keep.
    static bool returnsInSteps();
    // Moves a return in steps on (the allocator's pace would otherwise leave the next steps until
    // more memory is freed); false once no more than keepBytes of free memory is left. Call it
    // every few hundred milliseconds after returnFreeMemory until then, and keepFreeMemory after
    // it where what is left is to stay.
    static bool continueReturn(std::size_t keepBytes = 0);
    // The free memory the players' pools keep for reuse, and the memory in use there; 0 where
    // that cannot be read apart from the interface thread's.
    static std::size_t keptFreeBytes();
    static std::size_t playersInUseBytes();
    static constexpr int returnStepsForMs = 10000;

    struct Usage
    {
        int pools = 0;
        std::size_t inUseBytes = 0;
        // Freed and kept by the pools (the C library's count keeps what went back to the system).
        std::size_t freeBytes = 0;
    };
    static Usage usage();
};

} // namespace tavimo

#include "core/allocator_pools.h"

#if defined(TAVIMO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <cstdio>
#include <string>
#elif __has_include(<malloc.h>)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#if defined(TAVIMO_WITH_JEMALLOC)
// Read by jemalloc before the first allocation. Freed pages are purged on its background threads,
// each step a small part of them, over returnStepsForMs (its default); none go half-way through
// lazy freeing, so that what is returned leaves the resident memory. Every other thread shares one
// arena, allocations of any size included, so that what one player freed is there for the next.
extern "C" const char *malloc_conf;
const char *malloc_conf = "background_thread:true,narenas:1,oversize_threshold:0,muzzy_decay_ms:0";
#endif

namespace tavimo {

#if defined(TAVIMO_WITH_JEMALLOC)
// The shared arena and the interface thread's.
static_assert(AllocatorPools::limit == 2, "malloc_conf's narenas and the interface thread's arena");

namespace {

unsigned arenaCount()
{
    unsigned arenas = 0;
    size_t size = sizeof arenas;
    return mallctl("arenas.narenas", &arenas, &size, nullptr, 0) == 0 ? arenas : 0;
}

// The arena every thread but the interface thread allocates from.
constexpr unsigned sharedArena = 0;

// Sets the time the shared arena keeps freed pages before they go back; -1 keeps them. The
// interface thread's own arena keeps the allocator's pace throughout.
void setDirtyDecay(long ms)
{
    ssize_t value = ms;
    char name[48];
    std::snprintf(name, sizeof name, "arena.%u.dirty_decay_ms", sharedArena);
    mallctl(name, nullptr, nullptr, &value, sizeof value);
}

// The statistics are a snapshot taken when the epoch advances.
void refreshStatistics()
{
    uint64_t epoch = 1;
    size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
}

std::size_t readSize(const char *name)
{
    size_t value = 0;
    size_t size = sizeof value;
    return mallctl(name, &value, &size, nullptr, 0) == 0 ? value : 0;
}

} // namespace
#endif

void AllocatorPools::limitForProcess()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    // The players' threads share the one arena of malloc_conf; the calling (interface) thread
    // gets one of its own, so that it never waits for their locks nor for their memory's return.
    unsigned own = 0;
    size_t size = sizeof own;
    if (mallctl("arenas.create", &own, &size, nullptr, 0) == 0)
        mallctl("thread.arena", nullptr, nullptr, &own, sizeof own);
#elif defined(M_ARENA_MAX)
    mallopt(M_ARENA_MAX, limit);
#endif
}

void AllocatorPools::keepFreeMemory()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    setDirtyDecay(-1);
#endif
    // The C library's pools keep freed pages until they are trimmed.
}

void AllocatorPools::returnFreeMemory()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    setDirtyDecay(returnStepsForMs);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool AllocatorPools::returnsInSteps()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    return true;
#else
    return false;
#endif
}

bool AllocatorPools::continueReturn(std::size_t keepBytes)
{
#if defined(TAVIMO_WITH_JEMALLOC)
    if (keptFreeBytes() <= keepBytes)
        return false;
    char name[48];
    std::snprintf(name, sizeof name, "arena.%u.decay", sharedArena);
    mallctl(name, nullptr, nullptr, nullptr, 0);
    return true;
#else
    (void)keepBytes;
    return false;
#endif
}

std::size_t AllocatorPools::keptFreeBytes()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    refreshStatistics();
    char name[48];
    std::snprintf(name, sizeof name, "stats.arenas.%u.pdirty", sharedArena);
    return readSize(name) * readSize("arenas.page");
#else
    return 0;
#endif
}

std::size_t AllocatorPools::playersInUseBytes()
{
#if defined(TAVIMO_WITH_JEMALLOC)
    refreshStatistics();
    char name[64];
    std::size_t inUse = 0;
    for (const char *kind : {"small", "large"}) {
        std::snprintf(name, sizeof name, "stats.arenas.%u.%s.allocated", sharedArena, kind);
        inUse += readSize(name);
    }
    return inUse;
#else
    return 0;
#endif
}

AllocatorPools::Usage AllocatorPools::usage()
{
    Usage usage;
#if defined(TAVIMO_WITH_JEMALLOC)
    refreshStatistics();
    usage.pools = int(arenaCount());
    usage.inUseBytes = readSize("stats.allocated");
    const std::size_t page = readSize("arenas.page");
    const std::string dirty = "stats.arenas." + std::to_string(MALLCTL_ARENAS_ALL) + ".pdirty";
    usage.freeBytes = readSize(dirty.c_str()) * page;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    usage.inUseBytes = info.uordblks + info.hblkhd;
    usage.freeBytes = info.fordblks;
    char *text = nullptr;
    size_t size = 0;
    if (FILE *out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        for (const char *at = text; (at = std::strstr(at, "<heap nr=")); ++at)
            ++usage.pools;
        std::free(text);
    }
#endif
    return usage;
}

} // namespace tavimo

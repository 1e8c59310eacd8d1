#include "core/allocator_pools.h"

// The pools are the GNU C library's; elsewhere both steps do nothing.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace tavimo {

void AllocatorPools::limitForProcess()
{
#if defined(M_ARENA_MAX)
    mallopt(M_ARENA_MAX, limit);
#endif
}

void AllocatorPools::returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace tavimo

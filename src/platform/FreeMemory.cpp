/*
 * On glibc, hands trimming of free heap memory to the global thread pool. On other platforms it
 * does nothing.
 */
#include "platform/FreeMemory.h"

#include "platform/DispatchQueue.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) {
        return;
    }
    GlobalQueue::async([] {
        // A call made while a trim is queued merges into it. The flag is cleared before trimming,
        // so a call during the trim queues another.
        pending = false;
        malloc_trim(0);
    });
#endif
}

}  // namespace platform

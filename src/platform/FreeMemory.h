#pragma once

namespace platform {

// Hands the memory that the allocator keeps free back to the system, soon, on a background thread.
// glibc keeps the blocks of large pictures freed on any thread in its arenas and gives back only
// what lies at an arena's top, so after a burst of them the process stays as large as at the
// burst's height; call this when such a burst is over. Calls while one is pending add nothing.
void releaseFreeMemory();

}  // namespace platform

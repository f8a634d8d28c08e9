#pragma once

// Tells ThreadSanitizer about the ordering that Qt's event queues give (Qt itself is not built
// with the sanitizer, so the locks inside its queues are invisible to it): work posted to a queue
// happens after everything its poster did before posting, and a blocking call returns after the
// work it waited for. Without these, every hand-over through a queue would be reported as a race.
// Outside a ThreadSanitizer build both are empty.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define ZP_HAPPENS_BEFORE(addr) __tsan_release(const_cast<void*>(static_cast<const void*>(addr)))
#define ZP_HAPPENS_AFTER(addr) __tsan_acquire(const_cast<void*>(static_cast<const void*>(addr)))
#else
#define ZP_HAPPENS_BEFORE(addr) ((void)(addr))
#define ZP_HAPPENS_AFTER(addr) ((void)(addr))
#endif

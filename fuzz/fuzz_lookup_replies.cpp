// libFuzzer entry points around the harness zpfuzz::lookupReplies (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::lookupReplies)

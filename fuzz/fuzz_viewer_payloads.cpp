// libFuzzer entry points around the harness zpfuzz::viewerPayloads (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::viewerPayloads)

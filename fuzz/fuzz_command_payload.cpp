// libFuzzer entry points around the harness zpfuzz::commandPayload (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::commandPayload)

// libFuzzer entry points around the harness zpfuzz::pictures (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::pictures)

// libFuzzer entry points around the harness zpfuzz::xmlTree (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::xmlTree)

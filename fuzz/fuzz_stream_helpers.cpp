// libFuzzer entry points around the harness zpfuzz::streamHelpers (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::streamHelpers)

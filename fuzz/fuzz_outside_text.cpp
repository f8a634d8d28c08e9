// libFuzzer entry points around the harness zpfuzz::outsideText (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::outsideText)

// libFuzzer entry points around the harness zpfuzz::frameReader (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::frameReader)

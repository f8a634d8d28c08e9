// libFuzzer entry points around the harness zpfuzz::binaryReaders (fuzz/harnesses).
#include "harnesses/Harnesses.h"

ZPFUZZ_ENTRY_POINTS(zpfuzz::binaryReaders)

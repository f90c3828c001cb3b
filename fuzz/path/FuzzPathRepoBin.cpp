#include "PathFuzz.h"

// A binary path repository on any bytes; every path it makes is evaluated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return pathfuzz::RunRepository("data/art/fuzz.bin", "fuzz", data, size);
}

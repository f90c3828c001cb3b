// XM module bytes from memory: loader, measurement (one in 32), 25 rendered ticks and seeks.
#include "ModuleFuzz.h"

// One input in 32 has its length measured (MOD and S3M: one in sixteen). The grown corpus is
// full of songs that run to the measure's bound (256 orders of 64-row patterns over 32 and more
// channels, loops that clear their rows again): replaying 40,000 inputs from a 120 s campaign's
// corpus spent most of its time in the measure at one in sixteen.
constexpr size_t kMeasureEvery = 32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmodule::openAndPlay(data, size, 21, 0, kMeasureEvery);
    return 0;
}

// IT module bytes from memory: loader, measurement (one in 32), 25 rendered ticks and seeks.
#include "ModuleFuzz.h"

// 16 voices, as the open harnesses give the codecs that take a limit. By default an IT song has
// one voice per music channel (64), each with two pool channels and, when the song filters, two
// low-pass units: 128 channels and 128 units made and freed per input. Few inputs sound more
// than a handful of notes at once in 25 ticks, and a song with more now reaches the path where
// every voice is taken (its notes go to the silent dummy voice). Replaying a grown corpus of 430
// inputs took a sixth less processor time than with 64 (best of five runs each).
constexpr int kVoices = 16;

// One input in 32 has its length measured (the other module targets: one in sixteen). IT's
// measure runs every channel's effects on every tick (they draw from the shared random
// generator, so no tick can be skipped); with 16 voices it was still 23 % of a campaign's time.
constexpr size_t kMeasureEvery = 32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmodule::openAndPlay(data, size, 10, kVoices, kMeasureEvery);
    return 0;
}

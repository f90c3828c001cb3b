// Arbitrary bytes opened from memory through every registered codec as a stream that plays
// once, played for a few mixes so it refills, sought and released. The looping stream has its
// own target.
#include "OpenFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzopen::openStream(data, size, 0);
    return 0;
}

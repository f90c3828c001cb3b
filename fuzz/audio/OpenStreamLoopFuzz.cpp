// Arbitrary bytes opened from memory through every registered codec as a looping stream: the
// refills wrap at the end of the data and seek back to the loop start.
#include "OpenFuzz.h"

#include "audio/api/SonoFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzopen::openStream(data, size, SONO::MODE_LOOP_NORMAL);
    return 0;
}

// Arbitrary bytes opened from memory through every registered codec as a sample that reads no
// data at open: lock and read then reach the codec on demand.
#include "OpenFuzz.h"

#include "audio/api/SonoFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzopen::openSample(data, size, SONO::MODE_OPEN_ONLY);
    return 0;
}

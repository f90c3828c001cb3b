// Arbitrary bytes opened from memory through every registered codec as a sample decoded at
// open, then measured, read, locked, looped and released; each sound is also played with loops
// and a sentence of samples in its format taken from its last bytes, and with index -2 on
// channel handles made from the input; what opened is also opened kept compressed and played for
// a block. Open-only samples and streams have their own targets.
#include "OpenFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzopen::openSample(data, size, 0);
    return 0;
}

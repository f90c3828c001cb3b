// AIFF and AIFC bytes from memory: chunk walk, COMM, SSND, reads and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 2, {.compressed = false});
    return 0;
}

// VAG bytes from memory: header, blocks and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 23, {.compressed = false});
    return 0;
}

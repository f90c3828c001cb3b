// FLAC through libFLAC from memory: the engine's file callbacks, comments, blocks and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 7, {.compressed = false, .middleSeek = false});
    return 0;
}

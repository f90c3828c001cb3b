// MPEG audio bytes from memory, plain or inside RIFF WAVE: frame search, Xing frames,
// frame tables, reads and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 13, {.middleSeek = false});
    return 0;
}

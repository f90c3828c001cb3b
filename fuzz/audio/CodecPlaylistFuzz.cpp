// Playlist bytes from memory: every reader's line and tag scanning.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 15, {.compressed = false});
    return 0;
}

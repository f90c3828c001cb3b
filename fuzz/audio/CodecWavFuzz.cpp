// WAV bytes from memory: chunk walk, formats, ADPCM blocks, cues and labels.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 20);
    return 0;
}

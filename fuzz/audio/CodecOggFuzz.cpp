// Ogg Vorbis bytes from memory, plain or inside RIFF WAVE: the library's reader through
// the engine's file callbacks, comment tags, reads and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 14, {.compressed = false, .middleSeek = false});
    return 0;
}

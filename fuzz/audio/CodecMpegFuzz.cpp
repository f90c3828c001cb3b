// MPEG audio bytes from memory, plain or inside RIFF WAVE: frame search, Xing frames,
// frame tables, reads and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Blocks up to 128 KB: what the frames of an input up to 2 KB can decode to (some 24 K
    // samples of stereo at the lowest rates, under 100 KB) with room to spare. A header or
    // Xing frame claiming more makes the whole-sample load fail for memory instead of
    // mapping, clearing and unmapping up to a megabyte it never fills (page faults and
    // clearing were a third of the target's time); the open-only passes still read and seek
    // such a file, and the load's short-file path is reached by milder claims.
    fuzzaudio::mostBlockBytes = 128u << 10;
    // The seek past the end decodes the whole file again from its first frame: a quarter of the
    // inputs (chosen by their last byte) make it, the others skip it (see Passes).
    fuzzaudio::openReadSeek(data, size, 13, {.middleSeek = false, .loadedReads = false, .everyPastEndSeek = false});
    return 0;
}

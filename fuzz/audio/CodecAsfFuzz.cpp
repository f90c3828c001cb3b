// ASF/WMA through the libav reader from memory: the header's file properties, the demuxer, the
// WMA decoders, markers, reads and seeks.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 3, {.compressed = false});
    return 0;
}

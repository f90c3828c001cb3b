// Tag bytes from memory through the tag reader alone: ID3v1 and ID3v2 at both ends,
// footers, and the ASF header's objects.
#include "CodecMemoryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzaudio::openReadSeek(data, size, 1000, {.compressed = false});
    return 0;
}

// XM module bytes from memory: loader, measurement (one in sixteen), 25 rendered ticks and seeks.
#include "ModuleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmodule::openAndPlay(data, size, 21);
    return 0;
}

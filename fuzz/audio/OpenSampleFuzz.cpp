// Arbitrary bytes opened from memory through every registered codec as a sample (decoded at
// open, and open-only), then measured, read, locked, looped and released; each sound is also
// played with index -2 on channel handles made from the input. Streams have their own target.
#include "OpenFuzz.h"

#include "audio/api/CreateSoundInfo.h"
#include "audio/api/SonoFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SONO::SystemI* sys = fuzzopen::system();
    for (uint32_t mode : {uint32_t(SONO::MODE_OPEN_MEMORY), uint32_t(SONO::MODE_OPEN_MEMORY | SONO::MODE_OPEN_ONLY)}) {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(size);
        info.decodeBufferSize = 256;
        SONO::SoundI* s = nullptr;
        if (sys->createSound(data, mode, &info, &s) == 0 && s) {
            fuzzopen::exercise(s);
            fuzzopen::playOnHandles(sys, s, data, size);
            s->release(true);
        }
    }
    return 0;
}

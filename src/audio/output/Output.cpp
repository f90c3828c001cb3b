#include "audio/output/Output.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/FormatConverter.h"

namespace SONO {

Output::~Output()
{
    if (mixScratchMemory_)
        SONO_FREE(mixScratchMemory_);
}

Result Output::release()
{
    this->~Output();
    SONO_FREE(this);
    return RESULT_OK;
}

Result Output::mix(void* dest, uint32_t frames)
{
    if (!dest || frames == 0)
        return ERR_INVALID_PARAM;
    if (!system)
        return ERR_UNINITIALIZED;
    uint32_t block = 0;
    system->getDSPBufferSize(&block, nullptr);
    int channels = system->outputChannels();
    int format = system->softwareFormat();
    int bytes = formatBytes(format);
    if (!bytes || !block || channels <= 0)
        return ERR_FORMAT;
    if (!mixScratch_) {
        // Made once at the first mix, so the passes after it allocate nothing.
        mixScratchMemory_ = SONO_CALLOC(uint64_t(block) * uint64_t(channels) * 4u + 16u);
        if (!mixScratchMemory_)
            return ERR_MEMORY;
        mixScratch_ = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mixScratchMemory_) + 15) & ~uintptr_t(15));
    }
    uint8_t* out = static_cast<uint8_t*>(dest);
    Result first = RESULT_OK;
    while (frames > 0) {
        uint32_t n = frames < block ? frames : block;
        Result r = system->mixFloat(mixScratch_, n);
        if (r != RESULT_OK && first == RESULT_OK)
            first = r;
        convertFormat(out, format, mixScratch_, 5, n * uint32_t(channels));
        out += size_t(n) * size_t(channels) * size_t(bytes);
        frames -= n;
    }
    return first;
}

Result chooseDefaultOutputType(int* type)
{
    if (!type)
        return ERR_INVALID_PARAM;
    *type = OUTPUT_SDL2;
    return RESULT_OK;
}

} // namespace SONO

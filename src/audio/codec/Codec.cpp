#include "audio/codec/Codec.h"
#include "audio/core/MemoryManager.h"

#include <cstring>

namespace SONO {

Codec::Codec(SystemI* s, const CodecDescription& d) : system(s), description(d)
{
    soundType = d.soundType;
    state.codec = this;
    if (!description.getWaveFormat)
        description.getWaveFormat = &Codec::defaultGetWaveFormat;
}

Result Codec::defaultGetWaveFormat(CodecState* s, int index, CodecWaveFormat* format)
{
    if (!s || !format || !s->waveFormat || index < 0 || (s->numSubsounds && index >= s->numSubsounds))
        return ERR_INVALID_PARAM;
    std::memcpy(format, &s->waveFormat[index], sizeof(CodecWaveFormat));
    return RESULT_OK;
}

Result Codec::release()
{
    if (description.close)
        description.close(&state);
    if (ownedWaveFormat)
        SONO_FREE(ownedWaveFormat);
    removeNode();
    this->~Codec();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO

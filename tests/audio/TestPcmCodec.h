#pragma once
// A codec standing in for the MPEG codec in tests of samples kept compressed: its files are
// "TPCM", a 16-bit channel count, a 32-bit rate and 16-bit PCM; kept compressed it reports
// the MPEG format and builds the MPEG pool, and its "decoding" copies the PCM.
#include "audio/codec/Codec.h"
#include "audio/core/PluginFactory.h"
#include "audio/core/SystemI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <cstring>
#include <vector>

namespace sonotest {

using namespace SONO;

constexpr uint32_t kHeader = 10;

inline Result testOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    uint8_t head[kHeader];
    uint32_t got = 0;
    if (!c->file || c->file->seek(0) != RESULT_OK || c->file->read(head, 1, kHeader, &got) != RESULT_OK ||
        got != kHeader || std::memcmp(head, "TPCM", 4) != 0)
        return ERR_FORMAT;
    uint32_t size = 0;
    c->file->getSize(&size);
    auto* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!wf)
        return ERR_MEMORY;
    wf->format = (mode & MODE_COMPRESSED) ? DSPCodec::FORMAT_DECODE_MPEG : 2; // decoded: PCM16
    wf->channels = vossik::LoadLE16(head + 4);
    wf->frequency = int(vossik::LoadLE32(head + 6));
    wf->lengthBytes = size - kHeader;
    wf->blockAlign = 2 * wf->channels;
    wf->lengthPcm = wf->lengthBytes / uint32_t(wf->blockAlign);
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;
    c->dataOffset = kHeader;
    if ((mode & MODE_COMPRESSED) && !c->system->codecPool(DSPCodecPool::KIND_MPEG, 1152))
        return ERR_MEMORY;
    return RESULT_OK;
}

inline Result testRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    return Codec::fromState(s)->file->read(buffer, 1, size, read);
}

inline Result testSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    return c->file->seek(int64_t(c->dataOffset) + int64_t(position) * s->waveFormat->blockAlign);
}

inline CodecDescription testCodec()
{
    CodecDescription d;
    d.name = "Test PCM in the MPEG slot";
    d.version = 0x10100;
    d.timeUnits = TIMEUNIT_PCM;
    d.open = testOpen;
    d.read = testRead;
    d.setPosition = testSetPosition;
    d.soundType = 13;
    return d;
}

inline std::vector<uint8_t> tpcm(int channels, int rate, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> d(kHeader + samples.size() * 2);
    std::memcpy(d.data(), "TPCM", 4);
    vossik::StoreLE16(&d[4], uint16_t(channels));
    vossik::StoreLE32(&d[6], uint32_t(rate));
    for (size_t i = 0; i < samples.size(); ++i)
        vossik::StoreLE16(&d[kHeader + 2 * i], uint16_t(samples[i]));
    return d;
}

// Puts the test codec in the MPEG codec's registry slot, keeping the slot's handle.
inline Result installTestCodec(SystemI* si)
{
    CodecDescription* slot = nullptr;
    Result r = si->pluginFactory()->getCodec(uint32_t(si->codecHandle(DSPCodecPool::KIND_MPEG)), &slot);
    if (r != RESULT_OK)
        return r;
    CodecDescription d = testCodec();
    d.handle = slot->handle; // the registry finds entries by it
    *slot = d;
    return RESULT_OK;
}

} // namespace sonotest

#pragma once
// A codec standing in for the MPEG codec in tests of samples kept compressed: its files are
// "TPCM", a 16-bit channel count, a 32-bit rate and 16-bit PCM; kept compressed it reports
// the MPEG format and builds the MPEG pool, and its "decoding" copies the PCM.
#include "audio/codec/Codec.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <cstring>
#include <vector>

namespace sonotest {

using namespace SONO;

constexpr uint32_t kHeader = 10;

// "TPCS": the same header, then a 16-bit subsound count and each subsound's 32-bit frame
// count; the subsounds' PCM follows in order. Offsets come from the wave formats, so the codec
// keeps no private state.
inline Result testOpenSubsounds(CodecState* s, uint32_t mode, const uint8_t* head)
{
    Codec* c = Codec::fromState(s);
    uint8_t countBytes[2];
    uint32_t got = 0;
    if (c->file->read(countBytes, 1, 2, &got) != RESULT_OK || got != 2)
        return ERR_FORMAT;
    const int count = vossik::LoadLE16(countBytes);
    if (count < 1 || count > 16)
        return ERR_FORMAT;
    auto* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat) * size_t(count)));
    if (!wf)
        return ERR_MEMORY;
    c->ownedWaveFormat = wf;
    for (int k = 0; k < count; ++k) {
        uint8_t frames[4];
        if (c->file->read(frames, 1, 4, &got) != RESULT_OK || got != 4)
            return ERR_FORMAT;
        wf[k].format = (mode & MODE_COMPRESSED) ? DSPCodec::FORMAT_DECODE_MPEG : 2;
        wf[k].channels = vossik::LoadLE16(head + 4);
        wf[k].frequency = int(vossik::LoadLE32(head + 6));
        wf[k].blockAlign = 2 * wf[k].channels;
        wf[k].lengthPcm = vossik::LoadLE32(frames);
        wf[k].lengthBytes = wf[k].lengthPcm * uint32_t(wf[k].blockAlign);
    }
    s->waveFormat = wf;
    s->numSubsounds = count;
    c->dataOffset = kHeader + 2 + 4 * uint32_t(count);
    if ((mode & MODE_COMPRESSED) && !c->system->codecPool(DSPCodecPool::KIND_MPEG, 1152))
        return ERR_MEMORY;
    return RESULT_OK;
}

inline Result testOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    uint8_t head[kHeader];
    uint32_t got = 0;
    if (!c->file || c->file->seek(0) != RESULT_OK || c->file->read(head, 1, kHeader, &got) != RESULT_OK ||
        got != kHeader)
        return ERR_FORMAT;
    if (std::memcmp(head, "TPCS", 4) == 0)
        return testOpenSubsounds(s, mode, head);
    if (std::memcmp(head, "TPCM", 4) != 0)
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

inline Result testSetPosition(CodecState* s, int subsound, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    int64_t start = c->dataOffset;
    for (int k = 0; k < subsound && k < s->numSubsounds; ++k)
        start += s->waveFormat[k].lengthBytes;
    const int at = s->numSubsounds ? subsound : 0;
    return c->file->seek(start + int64_t(position) * s->waveFormat[at].blockAlign);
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

// A "TPCS" file of the given subsounds (each 16-bit PCM of `channels`).
inline std::vector<uint8_t> tpcs(int channels, int rate, const std::vector<std::vector<int16_t>>& subsounds)
{
    std::vector<uint8_t> d(kHeader + 2 + 4 * subsounds.size());
    std::memcpy(d.data(), "TPCS", 4);
    vossik::StoreLE16(&d[4], uint16_t(channels));
    vossik::StoreLE32(&d[6], uint32_t(rate));
    vossik::StoreLE16(&d[kHeader], uint16_t(subsounds.size()));
    for (size_t k = 0; k < subsounds.size(); ++k) {
        vossik::StoreLE32(&d[kHeader + 2 + 4 * k], uint32_t(subsounds[k].size() / size_t(channels)));
        for (int16_t v : subsounds[k]) {
            d.push_back(uint8_t(uint16_t(v) & 0xFF));
            d.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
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

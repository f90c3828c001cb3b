#pragma once
// A registered test codec for files of several subsounds.
#include "audio/codec/Codec.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"

#include <cstring>

namespace sonotest {

// A codec of three mono 16-bit subsounds at 48 kHz for files starting "SUB3": ramps of 1,000,
// 300 and 2,500 frames, frame i of subsound k holding 10,000 x k + i.
struct ThreeRamps {
    static constexpr int kCount = 3;
    static constexpr uint32_t kLengths[kCount] = {1000, 300, 2500};
    static inline SONO::CodecWaveFormat formats[kCount];
    static inline int current = 0;
    static inline uint32_t frame = 0;

    static SONO::Result open(SONO::CodecState* s, uint32_t, SONO::CreateSoundInfo*)
    {
        SONO::Codec* c = SONO::Codec::fromState(s);
        char magic[4] = {};
        uint32_t got = 0;
        if (!c->file || c->file->seek(0) != SONO::RESULT_OK || c->file->read(magic, 1, 4, &got) != SONO::RESULT_OK || got != 4 ||
            std::memcmp(magic, "SUB3", 4) != 0)
            return SONO::ERR_FORMAT;
        for (int k = 0; k < kCount; ++k) {
            SONO::CodecWaveFormat& wf = formats[k];
            std::memset(&wf, 0, sizeof wf);
            wf.format = 2;
            wf.channels = 1;
            wf.frequency = 48000;
            wf.lengthPcm = kLengths[k];
            wf.lengthBytes = kLengths[k] * 2;
            wf.blockAlign = 2;
            wf.loopEnd = int(kLengths[k]) - 1;
            wf.mode = 0x40;
        }
        s->waveFormat = formats;
        s->numSubsounds = kCount;
        c->soundType = 19;
        current = 0;
        frame = 0;
        return SONO::RESULT_OK;
    }
    static SONO::Result read(SONO::CodecState*, void* buffer, uint32_t size, uint32_t* read)
    {
        auto* out = static_cast<int16_t*>(buffer);
        uint32_t n = 0;
        for (; n < size / 2 && frame < kLengths[current]; ++n, ++frame)
            out[n] = int16_t(10000 * current + int(frame));
        *read = n * 2;
        return n ? SONO::RESULT_OK : SONO::ERR_FILE_EOF;
    }
    static SONO::Result setPosition(SONO::CodecState*, int subsound, uint32_t position, uint32_t)
    {
        current = subsound;
        frame = position;
        return SONO::RESULT_OK;
    }
};

// Registers the codec on a system, ahead of the built-in ones.
inline SONO::Result registerThreeRamps(SONO::SystemI* si)
{
    SONO::CodecDescription d;
    d.name = "Three ramps";
    d.version = 0x10000;
    d.timeUnits = SONO::TIMEUNIT_PCM;
    d.open = ThreeRamps::open;
    d.read = ThreeRamps::read;
    d.setPosition = ThreeRamps::setPosition;
    return si->pluginFactory()->registerCodec(&d, nullptr, 100);
}

} // namespace sonotest

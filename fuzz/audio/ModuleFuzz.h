#pragma once
// Module bytes from memory opened as a measured stream of one sound type; then 50 ticks are
// rendered, the song is set by order and by PCM sample, and released. The system has no
// stream thread (flag 1), so only this harness reads the codec; blocks above 1 MB are refused
// as in the other codec targets.
#include "CodecMemoryFuzz.h"
#include "audio/codec/music/MusicSong.h"

namespace fuzzmodule {

inline SONO::SystemI* system()
{
    static SONO::SystemI* s = [] {
        if (SONO::Memory_Initialize(nullptr, 0, fuzzaudio::cappedAlloc, fuzzaudio::cappedRealloc,
                                    fuzzaudio::cappedFree, 0xFFFFFFFFu) != 0)
            abort();
        SONO::System* sys = nullptr;
        if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0 ||
            sys->setDSPBufferSize(256, 4) != 0 || sys->init(8, 1, nullptr) != 0)
            abort();
        SONO::SystemI* si = nullptr;
        SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

inline void openAndPlay(const uint8_t* data, size_t size, int soundType)
{
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.suggestedSoundType = soundType;
    info.decodeBufferSize = 256; // the harness reads the codec itself: the stream's buffer stays small
    std::vector<uint8_t> bytes(data, data + size); // exactly the input: overruns are seen
    SONO::SoundI* s = nullptr;
    if (system()->createSound(bytes.data(), 0x800 | 0x40 | 0x80 | 0x4000, &info, &s) != SONO::RESULT_OK)
        return;
    SONO::MusicSong* song = s->codec ? static_cast<SONO::MusicSong*>(s->codec->state.pluginData) : nullptr;
    if (song) {
        static float buffer[4096 * 2];
        uint32_t got = 0;
        for (int tick = 0; tick < 50 && song->playing; ++tick) {
            const int frames = song->samplesLeft > 0 ? song->samplesLeft : song->samplesPerTick;
            // Slow tempos make long ticks: those advance the song without mixing.
            s->codec->read(frames <= 4096 ? buffer : nullptr, uint32_t(frames) * 8, &got);
        }
        s->codec->setPosition(0, 1, 0x100);
        s->codec->read(buffer, 1000 * 8, &got);
        s->codec->setPosition(0, 3000, SONO::TIMEUNIT_PCM);
        s->codec->setPosition(0, 100, SONO::TIMEUNIT_PCM);
        s->codec->read(buffer, 1000 * 8, &got);
    }
    s->release();
}

} // namespace fuzzmodule

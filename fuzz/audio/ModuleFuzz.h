#pragma once
// Module bytes from memory opened as a stream of one sound type (one input in sixteen, or as the
// target says, measured as well) and its buffer filled; then 25 ticks are rendered, the song is
// set by order and by PCM sample, and released. The system has no stream thread (flag 1), so
// only this harness reads the codec; blocks above 1 MB are refused as in the other codec
// targets. Each input starts from the engine's random state as a fresh process has it.
#include "BlockCacheFuzz.h"
#include "CodecMemoryFuzz.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/base/Globals.h"

#include <algorithm>

// ASan keeps freed blocks poisoned in a quarantine so that a late use is caught. Its default
// 256 MB meant every block a song opened (voices, pool channels, patterns: hundreds of KB an
// input) came from memory not touched for hundreds of inputs: page faults and cache misses
// took a third of the time. 32 MB still holds every block freed by the last dozens of inputs,
// far more than one input frees, so a use after free within an input is still caught.
// (One translation unit per target includes this header.)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

namespace fuzzmodule {

// The codec targets' block limit, over the kept large blocks (a song's seek marks and visited
// marks, its patterns and samples: see BlockCacheFuzz.h).
inline void* cappedAlloc(uint32_t size, uint32_t type)
{
    return size <= fuzzaudio::mostBlockBytes ? fuzzblocks::alloc(size, type) : nullptr;
}
inline void* cappedRealloc(void* block, uint32_t size, uint32_t type)
{
    return size <= fuzzaudio::mostBlockBytes ? fuzzblocks::realloc(block, size, type) : nullptr;
}

inline SONO::SystemI* system()
{
    static SONO::SystemI* s = [] {
        if (SONO::Memory_Initialize(nullptr, 0, cappedAlloc, cappedRealloc, fuzzblocks::free, 0xFFFFFFFFu) != 0)
            abort();
        SONO::System* sys = nullptr;
        // Mixed at 8 kHz, the lowest rate a system takes: a song's tick is a fixed share of a
        // second, so at 48 kHz each tick mixed six times the samples through the same code
        // (the voices' resampling and the song's units took most of an input's time).
        int format = 0, resampler = 0;
        if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0 ||
            sys->getSoftwareFormat(nullptr, &format, nullptr, nullptr, &resampler, nullptr) != 0 ||
            sys->setSoftwareFormat(8000, format, 0, 0, resampler) != 0 || sys->setDSPBufferSize(256, 4) != 0 ||
            sys->init(8, 1, nullptr) != 0)
            abort();
        SONO::SystemI* si = nullptr;
        SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

// The engine's shared random generator (random waveforms, random volume and pan) as the system
// left it once made: each input starts from it, as in a fresh process, so that an input plays
// the same whatever ran before it.
inline void freshRandom()
{
    static const uint32_t seed = (system(), SONO::gGlobal->randomSeed.load());
    SONO::gGlobal->randomSeed = seed;
}

// voices: the song's voice limit for the formats that take one (0: the format's own default).
// measureEvery: one input in so many, by its length, has its length measured.
inline void openAndPlay(const uint8_t* data, size_t size, int soundType, int voices = 0, size_t measureEvery = 16)
{
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.suggestedSoundType = soundType;
    info.maxPolyphony = voices;
    info.decodeBufferSize = 256; // the harness reads the codec itself: the stream's buffer stays small
    freshRandom();
    // The input is read where it lies: the fuzzer and the replay program both hand over a copy of
    // exactly its size, so a read past its end is seen.
    // Measuring the length (0x4000) walks every tick of the song, up to 2^20 ticks of every
    // channel, and took most of the time of the inputs that have it (12 s for one); the same
    // tick code also runs in the rendering below. One input in sixteen by default, by its
    // length, so a given input always takes the same path, is measured, and so visits the marks
    // and loop checks that only the measure keeps (one in eight still left the measure of songs
    // that loop for 2^16 rows the largest part of the IT and XM targets' time).
    const uint32_t measured = size % measureEvery == 0 ? 0x4000u : 0u;
    SONO::SoundI* s = nullptr;
    // Opened only (0x2000): the stream's first fill, which a plain open makes, is made below.
    if (system()->createSound(data, 0x800 | 0x40 | 0x80 | 0x2000 | measured, &info, &s) != SONO::RESULT_OK)
        return;
    SONO::MusicSong* song = s->codec ? static_cast<SONO::MusicSong*>(s->codec->state.pluginData) : nullptr;
    if (song) {
        // Every read and seek below is bounded in ticks as well as in samples. The grown corpus
        // leans to songs of ticks a few samples long (a header tempo in the thousands, past what
        // the effects can set, or a tick under one sample): read by samples, each such song ran
        // thousands of ticks over every channel, most of a campaign's time. Songs of the usual
        // tempos (up to 255, ticks of 78 samples and more at this rate) read as many samples as
        // before. The stream's first fill (512 samples) is made for those alone.
        const auto ticksOf = [song](uint32_t samples, uint32_t ticks) {
            return std::min(samples, ticks * uint32_t(std::max(song->samplesPerTick, 1)));
        };
        if (song->samplesPerTick >= 64 && (s->mode & SONO::MODE_STREAM))
            static_cast<SONO::Stream*>(s)->refill();
        static float buffer[4096 * 2];
        uint32_t got = 0;
        // 25 ticks (four rows at the usual speed of 6): rendering 50 was a third of the IT
        // target's time, and a row's effects show in its first ticks.
        for (int tick = 0; tick < 25 && song->playing; ++tick) {
            const int frames = song->samplesLeft > 0 ? song->samplesLeft : song->samplesPerTick;
            // Slow tempos make long ticks: those advance the song without mixing.
            s->codec->read(frames <= 4096 ? buffer : nullptr, uint32_t(frames) * 8, &got);
        }
        s->codec->setPosition(0, 1, 0x100);
        s->codec->read(buffer, ticksOf(1000, 13) * 8, &got);
        s->codec->setPosition(0, ticksOf(3000, 40), SONO::TIMEUNIT_PCM);
        s->codec->setPosition(0, ticksOf(100, 2), SONO::TIMEUNIT_PCM);
        s->codec->read(buffer, ticksOf(1000, 13) * 8, &got);
    }
    s->release();
}

} // namespace fuzzmodule

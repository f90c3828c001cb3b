#pragma once
// Memory bytes opened as one suggested sound type with the codec kept open, then read,
// sought and released. A system on the non-real-time silent output serves every input; it has
// no stream thread (flag 1), whose wake-ups every 10 ms took a twentieth of the targets' time.
// The engine's blocks come from callbacks that refuse any block above kMostBlockBytes, as the
// game's fixed pool refuses what it cannot hold: a header claiming millions of samples then
// fails its sample with an out-of-memory result instead of mapping, clearing and unmapping
// up to hundreds of megabytes per input (most of the targets' time went there).
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "LibavBlocksFuzz.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzaudio {

constexpr uint32_t kMostBlockBytes = 1u << 20;
// A target may lower the cap before its first input (the MPEG target: see there).
inline uint32_t mostBlockBytes = kMostBlockBytes;

inline void* cappedAlloc(uint32_t size, uint32_t) { return size <= mostBlockBytes ? std::malloc(size) : nullptr; }
inline void* cappedRealloc(void* block, uint32_t size, uint32_t)
{
    return size <= mostBlockBytes ? std::realloc(block, size) : nullptr;
}
inline void cappedFree(void* block, uint32_t) { std::free(block); }

inline SONO::SystemI* system()
{
    static SONO::SystemI* s = [] {
        if (SONO::Memory_Initialize(nullptr, 0, cappedAlloc, cappedRealloc, cappedFree, 0xFFFFFFFFu) != 0)
            abort();
        SONO::System* sys = nullptr;
        if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0 || sys->init(8, 1, nullptr) != 0)
            abort();
        SONO::SystemI* si = nullptr;
        SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

struct Passes {
    // Whether the sound type's codec can keep a sample compressed (and so opens differently with
    // the compressed mode bit): for the others an open-only pass with that bit reads exactly as
    // the one without it, and was a third of their time.
    bool compressed = true;
    // The seek to the middle: where a seek decodes a run of frames before its target (MPEG
    // primes its bit reservoir with up to nine) or searches the file by halves decoding as it
    // goes (the FLAC and Ogg libraries), it repeats what the seek to the last sample does.
    bool middleSeek = true;
    // Reads and seeks after the whole-sample load (mode 0) too. Off where the codec opens the
    // same for a load as for the open-only pass (MPEG: only the compressed bit changes its
    // open), whose reads and seeks then drive the same code, a seek starting the decoder over;
    // decoding every frame again, they were a third of the MPEG target's time.
    bool loadedReads = true;
    // The seek past the end for every input. Off: only for inputs whose last byte has its two low
    // bits clear, a choice the fuzzer can make. Where the codec finds no frame near a target past
    // the end it starts at the first frame and decodes the whole file to get there (MPEG), as much
    // as the whole-sample load, for one branch of its own.
    bool everyPastEndSeek = true;
};

inline void openReadSeek(const uint8_t* data, size_t size, int soundType, Passes passes = {})
{
    const SmallBlocksPerInput smallBlocks;
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.suggestedSoundType = soundType;
    std::vector<uint8_t> bytes(data, data + size); // exactly the input: overruns are seen
    for (uint32_t mode : {0x2000u, 0x2000u | 0x200u, 0u}) {
        if (mode == (0x2000u | 0x200u) && !passes.compressed)
            continue;
        SONO::SoundI* s = nullptr;
        if (system()->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s) != SONO::RESULT_OK)
            continue;
        if (s->codec && s->codec->file && (mode != 0u || passes.loadedReads)) {
            std::vector<uint8_t> buf(4096);
            uint32_t got = 0, length = 0;
            s->codec->read(buf.data(), uint32_t(buf.size()), &got);
            SONO::CodecWaveFormat wf{};
            if (s->codec->getWaveFormat(0, &wf) == SONO::RESULT_OK)
                length = wf.lengthPcm;
            const bool pastEnd = passes.everyPastEndSeek || (size && (data[size - 1] & 3) == 0);
            for (uint32_t at : {length / 2, length ? length - 1 : 0u, 1u, length + 5})
                if ((passes.middleSeek || at != length / 2) && (pastEnd || at != length + 5) &&
                    s->codec->setPosition(0, at, SONO::TIMEUNIT_PCM) == SONO::RESULT_OK)
                    s->codec->read(buf.data(), 1000, &got);
            s->codec->setPosition(0, 3, SONO::TIMEUNIT_RAWBYTES);
            s->codec->read(buf.data(), 17, &got);
        }
        s->release();
    }
}

} // namespace fuzzaudio

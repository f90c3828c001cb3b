#pragma once
// Shared by the sample and stream open targets: one system on the silent non-real-time output
// for every input, and plays with index -2 on handles made from the input. Each target opens an
// input in one mode only: a single target for all four spent most of an input's time starting
// voices and in libFuzzer's per-edge bookkeeping, well under 1,000 inputs a second.
#include "audio/core/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/SonoFlags.h"
#include "audio/api/Sono.h"
#include "audio/core/SoundI.h"
#include "audio/core/SystemI.h"
#include "audio/output/Output.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzopen {

inline SONO::SystemI* system()
{
    static SONO::SystemI* s = [] {
        SONO::System* sys = nullptr;
        // No device: the non-real-time NoSound output; flag 1: update runs the stream pass.
        // Blocks of 256 frames: each play clears a resampler ring sized by the block, and that
        // clearing, not the decoding, took most of an input's time with the default 1024.
        if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0 ||
            sys->setDSPBufferSize(256, 4) != 0 || sys->init(8, 1, nullptr) != 0)
            abort();
        SONO::SystemI* si = nullptr;
        SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

// A sample measured, locked, looped and read.
inline void exercise(SONO::SoundI* s)
{
    uint32_t len = 0;
    s->getLength(&len, 2);
    s->getLength(&len, 1);
    s->getLength(&len, 4);
    void *p1, *p2;
    uint32_t l1, l2;
    if (s->lock(0, len < 4096 ? len : 4096, &p1, &p2, &l1, &l2) == 0)
        s->unlock(p1, p2, l1, l2);
    s->setLoopPoints(len / 3, 2, len / 2, 2);
    s->setMode(4);
    s->setMode(2);
    s->setMode(1);
    // A global rather than a fresh heap block per input: its redzone still shows an overrun.
    static uint8_t buf[8192];
    uint32_t got;
    s->seekData(0);
    s->readData(buf, uint32_t(sizeof buf), &got);
}

inline uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Loop start, loop end, position (each a share of the length), mode, count and frequency from
// the last 16 bytes; the frequency may be negative and the position set mid-play.
inline void playWithLoops(SONO::SystemI* sys, SONO::SoundI* s, const uint8_t* data, size_t size)
{
    if (size < 16)
        return;
    const uint8_t* p = data + size - 16;
    uint32_t len = 0;
    s->getLength(&len, 2);
    if (len == 0)
        return;
    const uint32_t start = word(p) % len, end = word(p + 4) % len, at = word(p + 8) % (len + 1);
    static const uint32_t kModes[] = {1, 2, 4};
    const uint32_t mode = kModes[p[12] % 3];
    const int count = int(int8_t(p[13])) % 5;
    const float frequency = float(int16_t(uint16_t(p[14] | p[15] << 8))) * 8.0f;
    s->setMode(mode);
    s->setLoopPoints(start, 2, end, 2);
    s->setLoopCount(count);
    SONO::ChannelI* c = nullptr;
    if (sys->playSound(-1, s, true, &c) != 0 || !c)
        return;
    c->setFrequency(frequency);
    c->setPaused(false);
    static float out[256 * 8];
    for (int i = 0; i < 4; ++i) {
        sys->mixFloat(out, 256);
        if (i == 1) {
            c->setPosition(at, 2);
            c->setLoopPoints(end / 2, 2, end, 2);
            c->setFrequency(-frequency);
        }
        sys->update();
    }
    c->stop();
}

// Index -2 on live handles, stale ones and handles made of input bytes.
inline void playOnHandles(SONO::SystemI* sys, SONO::SoundI* s, const uint8_t* data, size_t size)
{
    SONO::Channel live;
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        const uint32_t made = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24;
        SONO::Channel ch((made & 4) ? live.handle : made);
        sys->handle()->playSound(-2, s->handle(), (made & 1) != 0, &ch);
        if (ch.handle)
            live = ch;
        if (made & 2)
            ch.stop();
    }
    sys->update();
}

// Opens the input as a stream in MODE (plus memory and stream bits) with small decode buffers,
// plays it for a few mixes so it refills, seeks, plays it on input handles and releases it.
inline void openStream(const uint8_t* data, size_t size, uint32_t mode)
{
    // Up to 8 output channels of 1,024 frames; a global, so no 32 KB heap block per input.
    static float mixed[1024 * 8];
    SONO::SystemI* sys = system();
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.decodeBufferSize = 256; // small buffers: many refills
    SONO::SoundI* s = nullptr;
    if (sys->createSound(data, SONO::MODE_OPEN_MEMORY | SONO::MODE_STREAM | mode, &info, &s) != 0 || !s)
        return;
    if (s->isStream()) {
        SONO::ChannelI* c = nullptr;
        if (sys->playSound(-1, s, false, &c) == 0 && c) {
            for (int i = 0; i < 4; ++i) {
                sys->mixFloat(mixed, 1024);
                sys->update();
            }
            c->setPosition(1, 2);
            sys->update();
        }
    } else {
        exercise(s);
    }
    playOnHandles(sys, s, data, size);
    s->release(true);
}

// Opens the input as a sample in MODE (plus the memory bit), exercises it, plays it with loops
// and a frequency from its last bytes and on input handles, and releases it.
inline void openSample(const uint8_t* data, size_t size, uint32_t mode)
{
    SONO::SystemI* sys = system();
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.decodeBufferSize = 256;
    SONO::SoundI* s = nullptr;
    if (sys->createSound(data, SONO::MODE_OPEN_MEMORY | mode, &info, &s) != 0 || !s)
        return;
    exercise(s);
    playWithLoops(sys, s, data, size);
    playOnHandles(sys, s, data, size);
    s->release(true);
}

} // namespace fuzzopen

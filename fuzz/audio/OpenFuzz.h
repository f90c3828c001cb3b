#pragma once
// Shared by the sample and stream open targets: one system on the silent non-real-time output
// for every input, and plays with index -2 on handles made from the input. Each target opens an
// input in one mode only: a single target for all four spent most of an input's time starting
// voices and in libFuzzer's per-edge bookkeeping, well under 1,000 inputs a second.
#include "audio/core/channels/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/SonoFlags.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/Output.h"
#include "audio/core/base/Globals.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"
#include "FuzzSanitizers.h"
#include "LibavBlocksFuzz.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The address sanitizer keeps freed blocks unused in a quarantine, 256 MB by default, to catch
// uses after free. An input here frees up to about 1.5 MB (a module's voices and channel pool,
// twice), so the default cycled every block through memory no cache held and pages the kernel
// had to fault in again: about half an input's time went to clearing blocks. At 32 MB the frees of
// the last twenty inputs or more stay poisoned, every use after free inside one input (or in the
// next, through the kept system) is still caught, and a replay of the sample corpus (1,278
// inputs, load 29) took 2.9 s of processor time instead of 5.8 s. Each target is one translation
// unit, so this is defined once per program; the environment's ASAN_OPTIONS still override it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

namespace fuzzopen {

// The engine's shared random generator (songs' random waveforms and volume and pan variations,
// noise) is process-wide and every draw moves it on: an input's song then played differently
// after other inputs than alone. Each input starts it where a fresh process has it.
inline void restartRandom() { SONO::gGlobal->randomSeed.store(0); }

// The connections from the channel groups' target down to the sound card outlive every sound.
// A connection whose levels nobody set takes default ones at its first mix and keeps them: a
// sound of 3, 5 or 7 channels (no speaker levels of its own, so its voice passes it on unmixed)
// ramped in from silence there on a fresh system, but started at full level after another such
// sound. The harness sets none of these levels, so each input puts them back as they are on a
// fresh system.
inline void resetSharedLevels(SONO::SystemI* sys)
{
    SONO::DSPI* unit = sys->channelGroupTarget();
    for (int depth = 0; unit && unit != sys->soundCardUnit() && depth < 8; ++depth) {
        SONO::DSPI* next = nullptr;
        SONO::DSPConnectionI* c = nullptr;
        if (unit->getOutput(0, &next, &c) != SONO::RESULT_OK || !c)
            break;
        c->reset();
        unit = next;
    }
}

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

// A stream's seek decodes up to its target (a module renders every tick up to it; an unmeasured
// song has length 2^32 - 1, up to three passes of its song), so a stream's mid-play position
// stays in its first 2^14 samples: a third of a second at 44.1 kHz, rows enough to cross a
// pattern's first effects. At 2^16 those renders were a twentieth of the open-only target's
// time. A sample's seek is a jump: its position takes any point of its length.
constexpr uint32_t kMostSeek = 1u << 14;

// Voices for the codecs that take a limit (IT and MIDI). An IT song otherwise gets one voice per
// channel, 64, each with two pool channels made, cleared and started at open, whatever the file
// holds (a replay of 150 IT inputs: 6.5 ms an input with 64, 5.9 with 16, at load 27). With 16,
// notes past the sixteenth go to the song's silent voice, a path the fuzzer then reaches too.
constexpr int kVoices = 16;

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
    const uint32_t start = word(p) % len, end = word(p + 4) % len;
    const uint32_t most = s->isStream() ? std::min(len, kMostSeek) : len; // see kMostSeek
    const uint32_t at = uint32_t(word(p + 8) % (uint64_t(most) + 1)); // len + 1 may not fit 32 bits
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
        // Each update of the silent non-real-time output mixes a block of its own: the float mix
        // runs once, for its own path, instead of doubling every block (mixing was a fifth of an
        // input's time).
        if (i == 0)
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

// The input repeated over n bytes. Without coverage hooks: a comparison hook per byte was a
// twentieth of the open targets' time, and the loop has nothing to steer by.
NO_COVERAGE inline void fillRepeating(uint8_t* out, uint32_t n, const uint8_t* data, size_t size)
{
    if (!size)
        return;
    for (uint32_t done = 0; done < n;) {
        const uint32_t piece = uint32_t(std::min<size_t>(size, n - done));
        std::memcpy(out + done, data, piece);
        done += piece;
    }
}

// A user-created sample of the input's format holding input bytes.
inline SONO::SoundI* entrySample(SONO::SystemI* sys, const SONO::SoundI* like, uint32_t frames, const uint8_t* data,
                                 size_t size)
{
    SONO::CreateSoundInfo info;
    const uint32_t bytes = frames * uint32_t(like->channels) * uint32_t(like->format == 1 ? 1 : like->format == 2 ? 2 : like->format == 3 ? 3 : 4);
    info.length = bytes;
    info.numChannels = like->channels;
    info.format = like->format;
    info.defaultFrequency = 44100;
    SONO::SoundI* s = nullptr;
    if (sys->createSound(nullptr, SONO::MODE_USER_DATA | SONO::MODE_SOFTWARE, &info, &s) != 0 || !s)
        return nullptr;
    void *p1, *p2;
    uint32_t l1 = 0, l2 = 0;
    if (s->lock(0, bytes, &p1, &p2, &l1, &l2) == 0) {
        fillRepeating(static_cast<uint8_t*>(p1), l1, data, size);
        s->unlock(p1, p2, l1, l2);
    }
    return s;
}

// A parent of four entries in the input's format (the last left empty) plays a sentence of up
// to six of them from the 8 bytes before the last 16: entry count, indices and lengths, a loop
// mode and count, a frequency (negative too), and positions in the sentence units mid-play.
inline void playSentence(SONO::SystemI* sys, const SONO::SoundI* like, const uint8_t* data, size_t size)
{
    if (size < 24 || like->format < 1 || like->format > 5 || like->channels < 1 || like->channels > 2)
        return;
    const uint8_t* p = data + size - 24;
    SONO::SoundI* parent = entrySample(sys, like, 1, data, size);
    if (!parent)
        return;
    if (parent->setNumSubSounds(4) == 0) {
        for (int k = 0; k < 3; ++k)
            if (SONO::SoundI* sub = entrySample(sys, like, 100 + (p[k] * 37u + p[7]) % 1200, data + k, size - size_t(k)))
                if (parent->setSubSound(k, sub) != 0)
                    sub->release(true);
        int entries[6];
        const int count = 1 + p[0] % 6;
        for (int i = 0; i < count; ++i)
            entries[i] = p[1 + i] % 4;
        static const uint32_t kModes[] = {1, 2, 4};
        static const uint32_t kUnits[] = {SONO::TIMEUNIT_SENTENCE_MS, SONO::TIMEUNIT_SENTENCE_PCM,
                                          SONO::TIMEUNIT_SENTENCE_PCMBYTES, SONO::TIMEUNIT_SENTENCE,
                                          SONO::TIMEUNIT_SENTENCE_SUBSOUND, SONO::TIMEUNIT_PCM};
        SONO::ChannelI* c = nullptr;
        if (parent->setSubSoundSentence(entries, count) == 0 && parent->setMode(kModes[p[7] % 3]) == 0 &&
            parent->setLoopCount(int(int8_t(p[6])) % 4) == 0 && sys->playSound(-1, parent, true, &c) == 0 && c) {
            const float frequency = float(int16_t(uint16_t(p[4] | p[5] << 8))) * 2.0f;
            c->setFrequency(frequency);
            c->setPosition(word(p) % 1500, kUnits[p[3] % 6]);
            c->setPaused(false);
            static float out[256 * 8];
            for (int i = 0; i < 6; ++i) {
                if (i == 0) // the updates mix the other blocks (see playWithLoops)
                    sys->mixFloat(out, 256);
                uint32_t at = 0;
                c->getPosition(&at, kUnits[(p[2] + i) % 6]);
                if (i == 2) {
                    c->setPosition(at, kUnits[(p[1] + i) % 6]);
                    c->setFrequency(-frequency);
                } else if (i == 3) { // a new entry length while it plays
                    SONO::SoundI* old = nullptr;
                    parent->getSubSound(p[5] % 3, &old);
                    SONO::SoundI* fresh = entrySample(sys, like, 1 + p[6] % 300, data, size);
                    if (fresh && parent->setSubSound(p[5] % 3, fresh) != 0)
                        fresh->release(true);
                    else if (fresh && old)
                        old->release(true);
                }
                sys->update();
            }
            c->stop();
        }
    }
    parent->release(true);
}

// Input that opened as a sample is opened again kept compressed (0x200) where its codec
// allows, and one block of it is played through a pooled decoder unit.
inline void playCompressed(SONO::SystemI* sys, const uint8_t* data, size_t size, uint32_t mode)
{
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    // Small buffers as in the other opens: a song kept compressed plays as a stream, and the
    // default buffer had it render most of a second of music before its first block.
    info.decodeBufferSize = 256;
    info.maxPolyphony = kVoices;
    SONO::SoundI* s = nullptr;
    if (sys->createSound(data, SONO::MODE_OPEN_MEMORY | SONO::MODE_COMPRESSED | mode, &info, &s) != 0 || !s)
        return;
    SONO::ChannelI* c = nullptr;
    if (sys->playSound(-1, s, false, &c) == 0 && c) {
        sys->update(); // mixes one block (see playWithLoops)
        c->stop();
    }
    s->release(true);
}

// Index -2 on live handles, stale ones and handles made of input bytes: six plays from the
// first 24 bytes. Each play starts a voice: sixteen were a seventh of an input's time, eight
// still a twelfth over the sample target's grown corpus; each play takes its kind of handle
// and its stop from bits of its own four bytes, so six reach them all as eight did.
inline void playOnHandles(SONO::SystemI* sys, SONO::SoundI* s, const uint8_t* data, size_t size)
{
    SONO::Channel live;
    for (size_t i = 0; i + 4 <= size && i < 24; i += 4) {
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
    const SmallBlocksPerInput smallBlocks;
    // Up to 8 output channels of 1,024 frames; a global, so no 32 KB heap block per input.
    static float mixed[1024 * 8];
    SONO::SystemI* sys = system();
    restartRandom();
    resetSharedLevels(sys);
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.decodeBufferSize = 256; // small buffers: many refills
    info.maxPolyphony = kVoices;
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
    const SmallBlocksPerInput smallBlocks;
    SONO::SystemI* sys = system();
    restartRandom();
    resetSharedLevels(sys);
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.decodeBufferSize = 256;
    info.maxPolyphony = kVoices;
    SONO::SoundI* s = nullptr;
    if (sys->createSound(data, SONO::MODE_OPEN_MEMORY | mode, &info, &s) != 0 || !s)
        return;
    exercise(s);
    playWithLoops(sys, s, data, size);
    // The sentence plays for the inputs of even size, half of them (the sentence seeds among
    // them): its entries, made and filled for each input, and its six mixes were a tenth of the
    // target's time over grown corpora, the most of any play; its paths (every entry format,
    // position unit and loop) are reached by either half alike.
    if (size % 2 == 0)
        playSentence(sys, s, data, size);
    playOnHandles(sys, s, data, size);
    // A codec that streams by default (songs, MIDI) made a stream of this sample request, and
    // the engine drops the kept-compressed bit for streams: the compressed open would repeat
    // this one exactly (for a song, its voices and channel pool again), so it is left out.
    const bool streamed = s->isStream();
    s->release(true);
    // The decoded-at-open target reopens only a quarter of its inputs kept compressed, those
    // whose size is a multiple of four (the open repeats the whole open and frame walk, and the
    // block decodes through a pooled unit: with every other input reopened that was still a
    // seventh of its time over its grown corpus); the open-only target reopens every input, so
    // the pooled decoders are still reached by both kinds of sample.
    if (!streamed && (mode == SONO::MODE_OPEN_ONLY || size % 4 == 0))
        playCompressed(sys, data, size, mode);
}

} // namespace fuzzopen

#include "CodecFixtures.h"
#include "SonoScene.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/codec/Codec.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/sounds/Sample.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/ReverbI.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace SONO;

namespace {

std::atomic<uint32_t> gNow{1000};
uint32_t nowMs() { return gNow; }

// A 16-bit PCM WAV whose frame n holds n + 1 in every channel (channel c adds c * 10000),
// so what plays tells which frame it was.
std::vector<uint8_t> rampWav(uint32_t frames, int channels = 1, int rate = 48000)
{
    return sonotest::pcm16Wav(channels, rate, frames,
                              [](uint32_t n, int c) { return (n % 30000) + 1 + uint32_t(c) * 10000; });
}

// A voice's levels ramp in over its first 64 frames.
constexpr int kRamp = 64;

// Splits a played ramp into runs of consecutive frame values: {first value, count}. The
// first `skip` frames (a level ramp) are left out.
std::vector<std::pair<int, int>> runs(const std::vector<int>& v, size_t skip = kRamp)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = skip; i < v.size(); ++i) {
        if (v[i] == 0)
            continue;
        if (!out.empty() && i > 0 && v[i] == v[i - 1] + 1 && v[i - 1] != 0)
            ++out.back().second;
        else
            out.push_back({v[i], 1});
    }
    return out;
}

class SonoStreams : public ::testing::Test {
protected:
    void start(uint32_t flags = 1, int softwareVoices = 8, int speakerMode = -1)
    {
        osSetTimeSourceMs(nowMs);
        gNow = 1000;
        bytesBefore = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        ASSERT_EQ(sys->setSoftwareFormat(48000, 2, 2, 0, 1), RESULT_OK);
        ASSERT_EQ(sys->setDSPBufferSize(1024, 4), RESULT_OK);
        ASSERT_EQ(si->setSoftwareChannels(softwareVoices), RESULT_OK);
        if (speakerMode >= 0) {
            ASSERT_EQ(sys->setSpeakerMode(speakerMode), RESULT_OK);
        }
        ASSERT_EQ(sys->init(16, flags, nullptr), RESULT_OK);
        si->output()->description.update = nullptr; // the tests mix each block themselves
        ASSERT_EQ(sys->update(), RESULT_OK);
    }
    void TearDown() override
    {
        if (sys) {
            EXPECT_EQ(sys->release(), RESULT_OK);
            EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
        }
        osSetTimeSourceMs(nullptr);
    }
    Stream* openStream(const std::vector<uint8_t>& image, uint32_t mode = 0, uint32_t decodeBuffer = 4096)
    {
        CreateSoundInfo info;
        info.length = uint32_t(image.size());
        info.decodeBufferSize = decodeBuffer;
        SoundI* s = nullptr;
        EXPECT_EQ(si->createStream(image.data(), 0x800 | mode, &info, &s), RESULT_OK);
        EXPECT_TRUE(s && s->isStream());
        return static_cast<Stream*>(s);
    }
    ChannelI* play(SoundI* s, bool paused = false)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(-1, s, true, &c), RESULT_OK);
        if (c) {
            c->setPan(-1.0f); // mono to the left at full level: the value plays as it is
            if (!paused)
                c->setPaused(false);
        }
        return c;
    }
    // Mixes blocks, updating after each, and returns the left channel as frame values.
    std::vector<int> mix(int blocks, ChannelI* until = nullptr)
    {
        std::vector<int> values;
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                values.push_back(int(std::lround(block[size_t(i) * 2] * 32768.0f)));
            EXPECT_EQ(sys->update(), RESULT_OK);
            bool playing = true;
            if (until && (until->isPlaying(&playing) != RESULT_OK || !playing))
                break;
        }
        return values;
    }
    bool playing(ChannelI* c)
    {
        bool p = false;
        c->isPlaying(&p);
        return p;
    }
    int openState(SoundI* s)
    {
        int st = -1;
        s->getOpenState(&st, nullptr, nullptr);
        return st;
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    uint32_t bytesBefore = 0;
};

TEST_F(SonoStreams, BufferSizeFirstFillAndShape)
{
    start();
    std::vector<uint8_t> wav = rampWav(20000);
    Stream* st = openStream(wav, 0, 100);
    SoundI* s = st;
    ASSERT_TRUE(s && s->isStream());
    EXPECT_EQ(st->chunk, 300u);
    ASSERT_NE(st->buffer, nullptr);
    EXPECT_EQ(st->buffer->length, 600u);
    EXPECT_EQ(st->length, 20000u);
    // The first fill holds the start of the stream.
    const int16_t* pcm = reinterpret_cast<const int16_t*>(st->buffer->pcm);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(pcm[i], i + 1) << i;
    uint32_t mode = 0;
    s->getMode(&mode);
    EXPECT_TRUE(mode & 0x80);
    EXPECT_TRUE(mode & 1); // loop off unless asked
    EXPECT_EQ(s->release(), RESULT_OK);

    // Open only: nothing is read until it plays.
    s = st = openStream(wav, 0x2000, 100);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(st->buffer->pcm)[0], 0);
    EXPECT_TRUE(st->state & Stream::STATE_REFILL);
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoStreams, LongStreamPlaysWholeThroughRefills)
{
    start();
    std::vector<uint8_t> wav = rampWav(30000);
    Stream* s = openStream(wav);
    EXPECT_EQ(s->buffer->length, 8192u);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    auto* cs = dynamic_cast<ChannelStream*>(c->voices[0]);
    ASSERT_NE(cs, nullptr);
    EXPECT_FALSE(s->state & Stream::STATE_WHOLE);
    std::vector<int> v = mix(60, c);
    std::vector<std::pair<int, int>> r = runs(v);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, kRamp + 1);
    EXPECT_EQ(r[0].second, 30000 - kRamp);
    EXPECT_GT(cs->filled, 20000u); // it did refill
    EXPECT_FALSE(playing(c));
    EXPECT_TRUE(s->state & Stream::STATE_FINISHED);
    uint32_t pos = 0;
    EXPECT_EQ(s->release(), RESULT_OK);
    EXPECT_NE(c->getPosition(&pos, 2), RESULT_OK); // the channel went with it
}

// A stream with no file plays what its read callback writes, from the first fill through every
// refill, and the callback is handed the stream itself.
TEST_F(SonoStreams, AUserStreamPlaysWhatItsReadCallbackWrites)
{
    start();
    struct Producer {
        uint32_t next = 1; // the value of the next frame written
        int calls = 0;
        bool ownSound = true;
        Sound* stream = nullptr;
        static Result read(Sound* sound, void* data, uint32_t length)
        {
            void* user = nullptr;
            sound->getUserData(&user);
            auto* p = static_cast<Producer*>(user);
            if (!p)
                return ERR_INVALID_PARAM;
            ++p->calls;
            p->ownSound = p->ownSound && sound == p->stream;
            auto* out = static_cast<int16_t*>(data);
            for (uint32_t i = 0; i < length / 2; ++i)
                out[i] = int16_t(p->next++ % 30000);
            return RESULT_OK;
        }
    } producer;
    CreateSoundInfo info;
    info.length = 0xFFFFFFFFu;
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = FORMAT_PCM16;
    info.decodeBufferSize = 2048;
    info.pcmReadCallback = &Producer::read;
    info.userData = &producer;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound(nullptr, MODE_OPEN_ONLY | MODE_USER_DATA | MODE_STREAM | MODE_LOOP_OFF, &info, &s), RESULT_OK);
    ASSERT_TRUE(s && s->isStream());
    producer.stream = s->handle();
    const uint32_t bufferFrames = static_cast<Stream*>(s)->buffer->length;
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    std::vector<int> v = mix(12);
    std::vector<std::pair<int, int>> r = runs(v);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, kRamp + 1);
    EXPECT_GT(uint32_t(r[0].second), 2 * bufferFrames); // through refills, no frame lost or repeated
    EXPECT_GT(producer.calls, 2);
    EXPECT_TRUE(producer.ownSound);
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoStreams, ShortStreamPlaysFromMemoryWithoutRefill)
{
    start();
    std::vector<uint8_t> wav = rampWav(1500);
    Stream* s = openStream(wav);
    EXPECT_EQ(s->buffer->length, 1500u);
    ChannelI* c = play(s);
    auto* cs = dynamic_cast<ChannelStream*>(c->voices[0]);
    ASSERT_NE(cs, nullptr);
    EXPECT_TRUE(s->state & Stream::STATE_WHOLE);
    std::vector<int> v = mix(6, c);
    std::vector<std::pair<int, int>> r = runs(v);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, 1500 - kRamp);
    EXPECT_EQ(cs->filled, 0u);
    EXPECT_FALSE(playing(c));
    // Played again, it starts from the beginning.
    c = play(s);
    r = runs(mix(6, c));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, kRamp + 1);
    EXPECT_EQ(r[0].second, 1500 - kRamp);
}

TEST_F(SonoStreams, LoopCountPlaysTheLoopThatManyMoreTimes)
{
    start();
    std::vector<uint8_t> wav = rampWav(5000);
    struct Case {
        uint32_t decodeBuffer; // 1024: streamed; 8192: whole in memory
        int loops;
    } cases[] = {{2048, 2}, {8192, 2}, {2048, 0}};
    for (const Case& k : cases) {
        Stream* s = openStream(wav, 0x2, k.decodeBuffer);
        ASSERT_EQ(s->setLoopCount(k.loops), RESULT_OK);
        ChannelI* c = play(s);
        std::vector<std::pair<int, int>> r = runs(mix(40, c));
        ASSERT_EQ(r.size(), size_t(k.loops + 1)) << k.decodeBuffer;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].first, i ? 1 : kRamp + 1);
            EXPECT_EQ(r[i].second, i ? 5000 : 5000 - kRamp);
        }
        EXPECT_FALSE(playing(c));
        EXPECT_EQ(s->release(), RESULT_OK);
    }
    // Forever: still playing after many rounds.
    Stream* s = openStream(wav, 0x2, 2048);
    ChannelI* c = play(s);
    std::vector<std::pair<int, int>> r = runs(mix(40, c));
    EXPECT_GE(r.size(), 8u);
    EXPECT_TRUE(playing(c));
}

TEST_F(SonoStreams, SeekRefillsBeforePlayAndKeepsThePauseState)
{
    start();
    std::vector<uint8_t> wav = rampWav(30000);
    Stream* s = openStream(wav);
    ChannelI* c = play(s, true);
    ASSERT_EQ(c->setPosition(12000, 2), RESULT_OK);
    uint32_t pos = 0;
    ASSERT_EQ(c->getPosition(&pos, 2), RESULT_OK);
    EXPECT_EQ(pos, 12000u);
    auto* cs = dynamic_cast<ChannelStream*>(c->voices[0]);
    ASSERT_NE(cs, nullptr);
    bool paused = false;
    cs->real[0]->getPaused(&paused);
    EXPECT_TRUE(paused); // paused before the seek, paused after it
    EXPECT_EQ(reinterpret_cast<const int16_t*>(s->buffer->pcm)[0], 12001);
    c->setPaused(false);
    std::vector<int> v = mix(1);
    std::vector<std::pair<int, int>> r = runs(v);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, 12001 + kRamp);
    // A seek while playing leaves it playing, in milliseconds too.
    ASSERT_EQ(c->setPosition(500, 1), RESULT_OK);
    cs->real[0]->getPaused(&paused);
    EXPECT_FALSE(paused);
    r = runs(mix(1));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, 24001 + kRamp);
    EXPECT_EQ(c->setPosition(30000, 2), ERR_INVALID_POSITION);
    // Units the stream channel does not know.
    EXPECT_EQ(c->getPosition(&pos, 0x20000), ERR_INVALID_PARAM);
}

struct FailingReader {
    const std::vector<uint8_t>* image = nullptr;
    uint32_t failAt = 0;
    uint32_t pos = 0;
} gReader;

Result readerOpen(const char*, int, uint32_t* size, void** handle, void**)
{
    *size = uint32_t(gReader.image->size());
    *handle = &gReader;
    gReader.pos = 0;
    return RESULT_OK;
}
Result readerClose(void*, void*) { return RESULT_OK; }
Result readerRead(void*, void* buffer, uint32_t size, uint32_t* read, void*)
{
    if (gReader.pos + size > gReader.failAt)
        return ERR_FILE_BAD;
    uint32_t n = std::min<uint32_t>(size, uint32_t(gReader.image->size()) - gReader.pos);
    std::memcpy(buffer, gReader.image->data() + gReader.pos, n);
    gReader.pos += n;
    *read = n;
    return n < size ? ERR_FILE_EOF : RESULT_OK;
}
Result readerSeek(void*, uint32_t pos, void*)
{
    gReader.pos = pos;
    return RESULT_OK;
}

TEST_F(SonoStreams, DecodeErrorInTheMiddleEndsInAnOrderlyWay)
{
    start();
    std::vector<uint8_t> wav = rampWav(30000);
    gReader.image = &wav;
    gReader.failAt = 44 + 20000 * 2;
    CreateSoundInfo info;
    info.decodeBufferSize = 4096;
    info.userOpen = readerOpen;
    info.userClose = readerClose;
    info.userRead = readerRead;
    info.userSeek = readerSeek;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createStream("ramp.wav", 0, &info, &s), RESULT_OK);
    ChannelI* c = play(s);
    mix(40, c);
    EXPECT_FALSE(playing(c));
    EXPECT_EQ(openState(s), 2);
    EXPECT_EQ(static_cast<Stream*>(s)->openResult, ERR_FILE_BAD);
    // A sound in error does not play.
    ChannelI* again = nullptr;
    EXPECT_EQ(si->playSound(-1, s, false, &again), ERR_NOTREADY);
}

// A codec of mono 48 kHz frames ("HALT" and nothing else in the file) that, like a song which
// has stopped, writes nothing past a frame of its data yet reports every request read in full.
// Frame n holds (n % 100 + 1) / 128 of full scale in the format of the case.
struct HaltingCodec {
    int format = 2;
    uint32_t frames = 0;  // the length it states (exact)
    uint32_t written = 0; // frames it writes; reads past them leave the buffer as it was
    uint32_t pos = 0;
    CodecWaveFormat wave{};
} gHalting;

int haltingBytes() { return gHalting.format == 1 ? 1 : gHalting.format == 2 ? 2 : 4; }

Result haltingOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    char magic[4];
    uint32_t got = 0;
    if (!c->file || c->file->seek(0) != RESULT_OK || c->file->read(magic, 1, 4, &got) != RESULT_OK || got != 4 ||
        std::memcmp(magic, "HALT", 4) != 0)
        return ERR_FORMAT;
    gHalting.wave = CodecWaveFormat{};
    gHalting.wave.format = gHalting.format;
    gHalting.wave.channels = 1;
    gHalting.wave.frequency = 48000;
    gHalting.wave.lengthPcm = gHalting.frames;
    gHalting.wave.lengthBytes = gHalting.frames * uint32_t(haltingBytes());
    gHalting.wave.blockAlign = haltingBytes();
    s->waveFormat = &gHalting.wave;
    s->numSubsounds = 0;
    c->flags |= Codec::FLAG_EXACT_LENGTH;
    gHalting.pos = 0;
    return RESULT_OK;
}

Result haltingRead(CodecState*, void* buffer, uint32_t size, uint32_t* read)
{
    const uint32_t bytes = uint32_t(haltingBytes());
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < size / bytes; ++i, ++gHalting.pos) {
        if (gHalting.pos >= gHalting.written)
            continue;
        const int k = int(gHalting.pos % 100) + 1;
        if (gHalting.format == 1) {
            out[i] = uint8_t(k);
        } else if (gHalting.format == 2) {
            const int16_t v = int16_t(k * 256);
            std::memcpy(out + i * 2, &v, 2);
        } else {
            const float v = float(k) / 128.0f;
            std::memcpy(out + i * 4, &v, 4);
        }
    }
    *read = size;
    return RESULT_OK;
}

Result haltingSeek(CodecState*, int, uint32_t position, uint32_t)
{
    gHalting.pos = position;
    return RESULT_OK;
}

Result haltingLength(CodecState*, uint32_t* length, uint32_t unit)
{
    *length = unit == 2 ? gHalting.frames : gHalting.frames * uint32_t(haltingBytes());
    return RESULT_OK;
}

// What a codec reports but never writes plays as silence, and so does the buffer past the end of
// the data: whatever the stream's scratch held before (it is dirtied after the first fill), and
// in every sample format (8-bit samples are signed: their silence is 0, not 0x80). The stream
// refills through both halves of its buffer before the codec stops writing and ends mid-block.
TEST_F(SonoStreams, WhatNoCodecWrotePlaysAsSilence)
{
    start();
    static CodecDescription halting = [] {
        CodecDescription d;
        d.name = "halting";
        d.timeUnits = 2;
        d.open = haltingOpen;
        d.read = haltingRead;
        d.setPosition = haltingSeek;
        d.getLength = haltingLength;
        d.soundType = 700;
        return d;
    }();
    ASSERT_EQ(si->pluginFactory()->registerCodec(&halting, nullptr, 50), RESULT_OK);
    const std::vector<uint8_t> image = {'H', 'A', 'L', 'T'};
    struct Case {
        const char* name;
        int format;
        uint32_t written, frames;
    } cases[] = {{"8-bit", 1, 12000, 20000}, {"16-bit", 2, 12000, 20000}, {"float", 5, 12000, 20000},
                 {"16-bit, stops in the first fill", 2, 3000, 20000}, {"8-bit, writes to its end", 1, 20000, 20000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gHalting.format = k.format;
        gHalting.written = k.written;
        gHalting.frames = k.frames;
        Stream* s = openStream(image);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->length, k.frames);
        ASSERT_EQ(s->buffer->length, 8192u);
        ASSERT_NE(s->scratch, nullptr);
        std::memset(s->scratch, 0x3C, Stream::kScratchBytes);
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        const std::vector<int> v = mix(40, c);
        EXPECT_FALSE(playing(c));
        ASSERT_GT(v.size(), size_t(k.frames));
        int wrong = 0, firstWrong = -1;
        for (size_t i = kRamp; i < v.size(); ++i) {
            const int expected = i < k.written ? int(i % 100 + 1) * 256 : 0;
            if (v[i] != expected && wrong++ == 0)
                firstWrong = int(i);
        }
        EXPECT_EQ(wrong, 0) << "first at frame " << firstWrong << ": " << v[size_t(std::max(firstWrong, 0))];
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

TEST_F(SonoStreams, StereoStreamPlaysAsOneVoiceThatPans)
{
    start();
    std::vector<uint8_t> wav = rampWav(3000, 2);
    Stream* s = openStream(wav);
    ChannelI* c = play(s);
    auto* cs = dynamic_cast<ChannelStream*>(c->voices[0]);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->realCount, 1);
    EXPECT_EQ(s->channels, 2);
    c->setPan(0.0f); // a stereo input keeps its sides
    std::vector<float> block(2048);
    ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
    EXPECT_EQ(std::lround(block[200] * 32768.0f), 101);
    EXPECT_EQ(std::lround(block[201] * 32768.0f), 10101);
}

// What the channel sets for placement, 3D, reverb and analysis reaches the voices that play the
// stream's buffer, as it reaches a sample's voice.
TEST_F(SonoStreams, StreamVoicesTakePlacementReverbAnd3DAndAnswerAnalysis)
{
    start(1, 8, SPEAKERMODE_STEREO); // panning: levels by the stereo rules, not raw channels
    Stream* s = openStream(rampWav(20000));
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    ChannelReal** voices = nullptr;
    int count = 0;
    ASSERT_EQ(c->getRealChannel(&voices, &count), RESULT_OK);
    ASSERT_EQ(count, 1);
    auto* voice = dynamic_cast<ChannelSoftware*>(voices[0]);
    ASSERT_NE(voice, nullptr) << "the stream's own voice, not its stream channel";
    ASSERT_NE(voice->connection, nullptr);

    // A speaker mix of a mono stream is the voice's matrix as it stands (not a pan's).
    const float mix[8] = {0.5f, 0.25f, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(c->setSpeakerMix(mix), RESULT_OK);
    EXPECT_FLOAT_EQ(voice->connection->target[0][0], 0.5f);
    EXPECT_FLOAT_EQ(voice->connection->target[1][0], 0.25f);

    // Reverb properties reach the voice's sends (a stream's channel once refused them).
    ReverbChannelRecord record = ReverbChannelRecord::defaults(0);
    record.room = -1000;
    ASSERT_EQ(c->setReverbProperties(&record), RESULT_OK);
    EXPECT_EQ(c->voices[0]->setReverbProperties(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(c->voices[0]->getReverbProperties(nullptr), ERR_INVALID_PARAM);
    ReverbChannelRecord back = ReverbChannelRecord::defaults(0);
    ASSERT_EQ(c->getReverbProperties(&back), RESULT_OK);
    EXPECT_EQ(back.room, -1000);

    // The voice's output as the mixer last sent it (kept from the first query on): consecutive
    // frames of the ramp.
    float wave[16] = {};
    ASSERT_EQ(c->voices[0]->getWaveData(wave, 16, 0), RESULT_OK);
    std::vector<float> block(2048);
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
    ASSERT_EQ(c->voices[0]->getWaveData(wave, 16, 0), RESULT_OK);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(std::lround((wave[i] - wave[i - 1]) * 32768.0f), 1) << i;
    float spectrum[64] = {};
    EXPECT_EQ(c->voices[0]->getSpectrum(spectrum, 64, 0, 0), RESULT_OK);
    EXPECT_EQ(c->voices[0]->getSpectrum(spectrum, 100, 0, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(c->voices[0]->getWaveData(wave, 16, 1), ERR_INVALID_PARAM) << "a mono stream has one channel";

    // 3D: distances and a place to the right reach the voice's levels at the next update.
    ASSERT_EQ(c->setMode(MODE_3D), RESULT_OK);
    EXPECT_EQ(c->set3DMinMaxDistance(2.0f, 40.0f), RESULT_OK);
    const float right[3] = {10, 0, 0};
    EXPECT_EQ(c->set3DAttributes(right, nullptr), RESULT_OK);
    ASSERT_EQ(sys->update(), RESULT_OK);
    EXPECT_EQ(c->voices[0]->update3DLevels(), RESULT_OK);
    EXPECT_GT(voice->connection->target[1][0], voice->connection->target[0][0]);
    EXPECT_FLOAT_EQ(c->distanceVolume, 0.2f) << "minimum 2 over distance 10";
    EXPECT_EQ(c->stop(), RESULT_OK);
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoStreams, VirtualStreamAdvancesAndComesBackAtItsPosition)
{
    start(1 | 0x80, 1);
    std::vector<uint8_t> wav = rampWav(30000);
    Stream* loud = openStream(wav);
    Stream* quiet = openStream(wav);
    ChannelI* a = play(loud);
    ChannelI* b = play(quiet);
    a->setPriority(10);
    b->setPriority(200);
    EXPECT_EQ(sys->update(), RESULT_OK);
    bool virt = false;
    b->isVirtual(&virt);
    ASSERT_TRUE(virt);
    EXPECT_FALSE(b->voices[0]->isStream()); // a virtual stream plays on the emulated voice itself
    gNow += 100;
    ASSERT_EQ(sys->update(), RESULT_OK);
    uint32_t pos = 0;
    b->getPosition(&pos, 2);
    EXPECT_EQ(pos, 4800u); // 100 ms at 48 kHz
    a->stop();
    ASSERT_EQ(sys->update(), RESULT_OK);
    b->isVirtual(&virt);
    ASSERT_FALSE(virt);
    ASSERT_TRUE(b->voices[0]->isStream());
    b->getPosition(&pos, 2);
    EXPECT_EQ(pos, 4800u);
    std::vector<std::pair<int, int>> r = runs(mix(1));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, 4801 + kRamp);
}

// Non-blocking opens run on the process's loader thread.
struct NonBlockLog {
    std::mutex lock;
    std::vector<std::pair<Sound*, Result>> calls;
} gNonBlock;

Result nonBlockCallback(Sound* s, Result r)
{
    std::lock_guard<std::mutex> g(gNonBlock.lock);
    gNonBlock.calls.push_back({s, r});
    return RESULT_OK;
}

bool waitFor(const std::function<bool()>& done, SystemI* pump = nullptr)
{
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        if (pump)
            pump->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST_F(SonoStreams, NonBlockingOpensShareOneLoaderInQueueOrder)
{
    start();
    {
        std::lock_guard<std::mutex> g(gNonBlock.lock);
        gNonBlock.calls.clear();
    }
    System* sys2 = nullptr;
    SystemI* si2 = nullptr;
    ASSERT_EQ(System_Create(&sys2), RESULT_OK);
    SystemI::validate(sys2, &si2);
    ASSERT_EQ(sys2->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(sys2->init(8, 1, nullptr), RESULT_OK);

    std::vector<uint8_t> wav = rampWav(6000);
    CreateSoundInfo info;
    info.length = uint32_t(wav.size());
    info.nonBlockCallback = nonBlockCallback;
    SoundI* first = nullptr;
    SoundI* second = nullptr;
    SoundI* missing = nullptr;
    ASSERT_EQ(si->createSound(wav.data(), 0x800 | 0x10000, &info, &first), RESULT_OK);
    ASSERT_EQ(si2->createStream(wav.data(), 0x800 | 0x10000, &info, &second), RESULT_OK);
    CreateSoundInfo plain;
    plain.nonBlockCallback = nonBlockCallback;
    ASSERT_EQ(si->createSound("/nonexistent/sono_missing.wav", 0x10000, &plain, &missing), RESULT_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(AsyncThread::running());
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(gNonBlock.lock);
        return gNonBlock.calls.size() == 3;
    }));
    {
        std::lock_guard<std::mutex> g(gNonBlock.lock);
        ASSERT_EQ(gNonBlock.calls.size(), 3u);
        EXPECT_EQ(gNonBlock.calls[0].first, first->handle());
        EXPECT_EQ(gNonBlock.calls[0].second, RESULT_OK);
        EXPECT_EQ(gNonBlock.calls[1].first, second->handle());
        EXPECT_EQ(gNonBlock.calls[2].first, missing->handle());
        EXPECT_EQ(gNonBlock.calls[2].second, ERR_FILE_NOTFOUND);
    }
    EXPECT_EQ(openState(first), 0);
    EXPECT_EQ(openState(missing), 2);
    uint32_t len = 0;
    first->getLength(&len, 2);
    EXPECT_EQ(len, 6000u);
    EXPECT_TRUE(second->isStream());
    ChannelI* c = nullptr;
    EXPECT_EQ(si->playSound(-1, missing, false, &c), ERR_NOTREADY);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(si->playSound(-1, first, false, &c), RESULT_OK);

    // Closing the last system stops the loader; the next open starts a new one.
    ASSERT_EQ(sys2->release(), RESULT_OK);
    EXPECT_TRUE(AsyncThread::running());
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;
    EXPECT_FALSE(AsyncThread::running());
    EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
    start();
    SoundI* later = nullptr;
    ASSERT_EQ(si->createSound(wav.data(), 0x800 | 0x10000, &info, &later), RESULT_OK);
    EXPECT_TRUE(AsyncThread::running());
    EXPECT_TRUE(waitFor([&] { return openState(later) == 0; }));
}

// A callback may release the sound it reports on; the request the loader still holds is
// freed after the callback returns (the fixture's teardown checks nothing is left).
std::atomic<int> gReleasedInCallback{0};

Result releasingCallback(Sound* s, Result)
{
    gReleasedInCallback = s->release() == RESULT_OK ? 1 : -1;
    return RESULT_OK;
}

TEST_F(SonoStreams, ACallbackMayReleaseItsOwnSound)
{
    start();
    gReleasedInCallback = 0;
    std::vector<uint8_t> wav = rampWav(6000);
    CreateSoundInfo info;
    info.length = uint32_t(wav.size());
    info.nonBlockCallback = releasingCallback;
    SoundI* sound = nullptr;
    ASSERT_EQ(si->createSound(wav.data(), 0x800 | 0x10000, &info, &sound), RESULT_OK);
    EXPECT_TRUE(waitFor([] { return gReleasedInCallback.load() != 0; }));
    EXPECT_EQ(gReleasedInCallback.load(), 1);
}

TEST_F(SonoStreams, NonBlockingSeekAnswersAtOnceAndBusyMeanwhile)
{
    start();
    std::vector<uint8_t> wav = rampWav(30000);
    SoundI* s = openStream(wav, 0x10000, 4096);
    ASSERT_TRUE(waitFor([&] { return openState(s) == 0; }));
    ChannelI* c = play(s);
    mix(1);
    ASSERT_EQ(c->setPosition(20000, 2), RESULT_OK);
    // Until the loader has run, the stream answers "not ready".
    if (s->openState.load() == 7) {
        EXPECT_EQ(c->setPosition(100, 2), ERR_NOTREADY);
    }
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }, si)); // (reported as 6 while it plays)
    uint32_t pos = 0;
    c->getPosition(&pos, 2);
    EXPECT_EQ(pos, 20000u);
    EXPECT_FALSE(static_cast<Stream*>(s)->channel->status & ChannelStream::STATUS_SEEK_PENDING);
    std::vector<std::pair<int, int>> r = runs(mix(1));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, 20001 + kRamp);
}

} // namespace

namespace {

int oneChannelVoices(Output*, uint32_t, int) { return 1; }

TEST_F(SonoStreams, StereoSplitOverTwoMonoVoicesPansThemApart)
{
    start();
    si->output()->description.sampleChannelLimit = oneChannelVoices; // an output whose voices are mono
    std::vector<uint8_t> wav = rampWav(3000, 2);
    CreateSoundInfo info;
    info.length = uint32_t(wav.size());
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound(wav.data(), 0x800, &info, &s), RESULT_OK);
    ASSERT_EQ(s->numSubsamples(), 2);
    EXPECT_EQ(s->channels, 2);
    auto* left = static_cast<SampleSoftware*>(s->subsamples[0]);
    auto* right = static_cast<SampleSoftware*>(s->subsamples[1]);
    EXPECT_EQ(left->channels, 1);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(left->pcm)[99], 100);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(right->pcm)[99], 10100);

    // The parent locks as one interleaved stereo block; what is written goes back apart.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(s->lock(400, 8, &p1, &p2, &l1, &l2), RESULT_OK);
    ASSERT_EQ(l1, 8u);
    int16_t* v = static_cast<int16_t*>(p1);
    EXPECT_EQ(v[0], 101);
    EXPECT_EQ(v[1], 10101);
    EXPECT_EQ(v[2], 102);
    v[1] = -5;
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), RESULT_OK);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(right->pcm)[100], -5);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(left->pcm)[100], 101);
    reinterpret_cast<int16_t*>(right->pcm)[100] = 10101;

    ChannelI* c = play(s);
    ASSERT_EQ(c->voiceCount, 2);
    ASSERT_EQ(c->setPan(0.3f), RESULT_OK); // whatever the pan: hard left, hard right
    EXPECT_EQ(c->voices[0]->sentPanLR, -1.0f);
    EXPECT_EQ(c->voices[1]->sentPanLR, 1.0f);

    // A stereo stream's buffer splits the same way: two mono voices loop over it.
    std::vector<uint8_t> longWav = rampWav(30000, 2);
    Stream* st = openStream(longWav);
    ASSERT_EQ(st->buffer->numSubsamples(), 2);
    c->stop();
    c = play(st);
    auto* cs = dynamic_cast<ChannelStream*>(c->voices[0]);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->realCount, 2);
    EXPECT_EQ(cs->real[0]->sentPanLR, -1.0f);
    EXPECT_EQ(cs->real[1]->sentPanLR, 1.0f);
    mix(12);
    EXPECT_GE(cs->filled, 8192u);
    // Through several refills each mono buffer holds its own side of the same frames.
    auto* b0 = static_cast<SampleSoftware*>(st->buffer->subsamples[0]);
    auto* b1 = static_cast<SampleSoftware*>(st->buffer->subsamples[1]);
    const int16_t* d0 = reinterpret_cast<const int16_t*>(b0->pcm);
    const int16_t* d1 = reinterpret_cast<const int16_t*>(b1->pcm);
    uint32_t len = st->buffer->length;
    bool newer = false;
    for (uint32_t j = 0; j < len; ++j) {
        ASSERT_EQ(uint32_t(d0[j] - 1) % len, j) << j;
        ASSERT_EQ(d1[j] - d0[j], 10000) << j;
        newer = newer || d0[j] > int(len);
    }
    EXPECT_TRUE(newer);
}

} // namespace

namespace {

TEST_F(SonoStreams, StopsAndSeeksWhileTheStreamThreadServices)
{
    start(0); // the stream thread runs its pass every 10 ms
    ASSERT_TRUE(si->streamThreadRunning());
    std::vector<uint8_t> wav = rampWav(30000);
    Stream* streams[3] = {openStream(wav, 0, 1024), openStream(wav, 0x2, 1024), openStream(wav, 0, 1024)};
    std::vector<float> block(2048);
    uint32_t seed = 1;
    for (int i = 0; i < 60; ++i) {
        Stream* s = streams[i % 3];
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        for (int b = 0; b < 3; ++b) {
            ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seed = seed * 214013u + 2531011u;
        c->setPosition((seed >> 16) % 29000u, 2);
        ASSERT_EQ(sys->update(), RESULT_OK);
        if (i % 2)
            c->stop(); // else the next play of the stream takes it over
    }
    for (Stream* s : streams)
        EXPECT_EQ(s->release(), RESULT_OK);
}

// A file behind the caller's callbacks whose reads from `stallAt` on (but not those of its last
// bytes, where tags are looked for at open) hold, as a slow disk or network would, until the test
// lets them go.
struct StallingHost {
    static inline std::vector<uint8_t> image;
    static inline uint32_t position = 0, stallAt = 0;
    static inline std::mutex lock;
    static inline std::condition_variable released;
    static inline bool free = false;
    static inline std::atomic<bool> holding{false}, resumed{false};
    static Result open(const char*, int, uint32_t* size, void** handle, void**)
    {
        position = 0;
        *size = uint32_t(image.size());
        *handle = &image;
        return RESULT_OK;
    }
    static Result close(void*, void*) { return RESULT_OK; }
    static Result read(void*, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        if (position + size > stallAt && position + 4096 < image.size()) {
            std::unique_lock<std::mutex> l(lock);
            holding = true;
            released.wait_for(l, std::chrono::seconds(30), [] { return free; });
            resumed = true;
        }
        const uint32_t n = position >= image.size() ? 0 : std::min<uint32_t>(size, uint32_t(image.size()) - position);
        std::memcpy(buffer, image.data() + position, n);
        position += n;
        *got = n;
        return n < size ? ERR_FILE_EOF : RESULT_OK;
    }
    static Result seek(void*, uint32_t to, void*)
    {
        position = to;
        return RESULT_OK;
    }
    static void release()
    {
        std::lock_guard<std::mutex> l(lock);
        free = true;
        released.notify_all();
    }
};

// A stream whose file holds up its reads while the mix goes on: once the voice has played what
// was refilled it plays silence, and when the reads go on it plays on from the next frame, no
// frame played twice and none lost. It looped over its buffer meanwhile, playing old blocks again
// (0.3 s of stale audio for seconds, with a damaged MPEG file that waited on its file thread).
TEST_F(SonoStreams, AStreamThatCannotFillInTimeIsSilentThenGoesOnWhereItStopped)
{
    start(0); // the stream thread refills beside the mix
    StallingHost::image = rampWav(150000);
    StallingHost::stallAt = 70000; // frame 35,000 of the 16-bit mono data
    StallingHost::free = false;
    StallingHost::holding = StallingHost::resumed = false;
    CreateSoundInfo info;
    info.decodeBufferSize = 4096;
    info.userOpen = StallingHost::open;
    info.userClose = StallingHost::close;
    info.userRead = StallingHost::read;
    info.userSeek = StallingHost::seek;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createStream("stalling.wav", 0x40, &info, &s), RESULT_OK);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    std::vector<float> block(1024 * 2);
    std::vector<int> values;
    const auto mixBlock = [&] {
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
        for (int i = 0; i < 1024; ++i)
            values.push_back(int(std::lround(block[size_t(i) * 2] * 32768.0f)));
    };
    // Played (faster than the clock, the stream thread refilling as it can) until the file holds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StallingHost::holding && std::chrono::steady_clock::now() < until) {
        mixBlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(StallingHost::holding.load());
    for (int b = 0; b < 40; ++b) // more than the buffer holds, several times over
        mixBlock();
    StallingHost::release();
    ASSERT_TRUE(waitFor([&] { return StallingHost::resumed.load(); }));
    for (int b = 0; b < 40; ++b) {
        mixBlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c->stop();

    const std::vector<std::pair<int, int>> r = runs(values);
    ASSERT_GE(r.size(), 2u); // the wait was heard as silence
    // Each run goes on from the frame after the last run's (the ramp's values count 1 to 30,000 and
    // start again; its first 64 frames are left out).
    int last = kRamp, played = kRamp;
    for (size_t k = 0; k < r.size(); ++k) {
        EXPECT_EQ(r[k].first, last % 30000 + 1) << "run " << k;
        last = r[k].first + r[k].second - 1;
        played += r[k].second;
    }
    EXPECT_GT(played, 35000 + 8192); // past the frame where the reads held
    EXPECT_EQ(s->release(), RESULT_OK);
}

// A channel stopped on the main thread while the loader carries out its non-blocking seek: the
// loader waits for the stream thread (or the stop), then clears the channel's seek-pending bit
// under the real-channel lock, while the stop rewrites the same status word. Half the stops are
// the user's, half the update's of a stream the stream thread has marked as run out. After each
// the channel is stopped, free and not waiting on a seek, and the stream plays again.
TEST_F(SonoStreams, StopDuringANonBlockingSeekLeavesTheChannelFree)
{
    start(0); // the stream thread runs its pass every 10 ms, beside the loader
    ASSERT_TRUE(si->streamThreadRunning());
    std::vector<uint8_t> wav = rampWav(30000);
    Stream* s = openStream(wav, 0x10000, 1024);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }));
    std::vector<float> block(2048);
    for (int i = 0; i < 40; ++i) {
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        // A stream played before decodes its start again on the loader first.
        ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; })) << i;
        ChannelStream* cs = s->channel;
        ASSERT_EQ(c->voices[0], cs);
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
        ASSERT_EQ(c->setPosition(2000u + uint32_t(i) * 500u, 2), RESULT_OK);
        if (i % 2) {
            ASSERT_EQ(c->stop(), RESULT_OK);
        } else {
            cs->finished = true; // as the stream thread marks a stream that ran out
            ASSERT_EQ(sys->update(), RESULT_OK); // stops the channel that no longer plays
        }
        // No update meanwhile: the main thread leaves the stream locks alone while the loader ends.
        ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; })) << i;
        EXPECT_TRUE(cs->status & ChannelReal::STATUS_STOPPED) << i;
        EXPECT_FALSE(cs->status & ChannelReal::STATUS_IN_USE) << i;
        EXPECT_FALSE(cs->status & ChannelStream::STATUS_SEEK_PENDING) << i;
        EXPECT_EQ(c->voices[0], nullptr) << i;
    }
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }));
    EXPECT_TRUE(playing(c));
    // Whether the last seek was carried out before its stop or not, the stream plays on unbroken.
    std::vector<std::pair<int, int>> r = runs(mix(2));
    ASSERT_FALSE(r.empty());
    EXPECT_GE(r[0].second, 1024);
    EXPECT_EQ(s->release(), RESULT_OK);
}

} // namespace

namespace {

TEST_F(SonoStreams, SeekOfAFinishedNonBlockingStreamLeavesItReady)
{
    start();
    std::vector<uint8_t> wav = rampWav(30000);
    SoundI* s = openStream(wav, 0x10000, 4096);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }));
    ChannelI* c = play(s);
    mix(1);
    auto* cs = static_cast<Stream*>(s)->channel;
    cs->finished = true; // as the stream thread marks a stream that ran out
    ASSERT_EQ(c->setPosition(20000, 2), RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }, si));
    EXPECT_FALSE(cs->status & ChannelStream::STATUS_SEEK_PENDING);
    uint32_t pos = 0;
    c->getPosition(&pos, 2);
    EXPECT_LT(pos, 20000u); // it did not move
}

} // namespace

namespace {

// A stream's position is the frame being heard, as a sample's is, also when a block was mixed
// after the stream was last serviced; through a loop too (the second pass wraps as the sample's).
TEST_F(SonoStreams, PositionIsTheFrameHeardAsASamplesIs)
{
    start();
    const struct {
        uint32_t frames;
        uint32_t mode;
        int blocks;
    } cases[] = {{200000, 0x1, 10}, {30000, 0x2, 40}, {30000, 0x2, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        const std::vector<uint8_t> wav = rampWav(c.frames);
        Stream* st = openStream(wav, c.mode);
        CreateSoundInfo info;
        info.length = uint32_t(wav.size());
        SoundI* sample = nullptr;
        ASSERT_EQ(si->createSound(wav.data(), 0x800 | c.mode, &info, &sample), RESULT_OK);
        ChannelI* cs = play(st);
        ChannelI* cp = play(sample);
        mix(c.blocks - 1); // each block followed by an update, which services the stream
        std::vector<float> block(1024 * 2);
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK); // and one mixed since
        for (uint32_t unit : {uint32_t(TIMEUNIT_PCM), uint32_t(TIMEUNIT_MS), uint32_t(TIMEUNIT_PCMBYTES)}) {
            uint32_t heard = 0, expected = 0;
            ASSERT_EQ(cs->getPosition(&heard, unit), RESULT_OK);
            ASSERT_EQ(cp->getPosition(&expected, unit), RESULT_OK);
            EXPECT_EQ(heard, expected) << "unit " << unit;
        }
        uint32_t frame = 0;
        cs->getPosition(&frame, TIMEUNIT_PCM);
        EXPECT_EQ(frame, uint32_t(c.blocks) * 1024 % c.frames);
        cs->stop();
        cp->stop();
        EXPECT_EQ(st->release(), RESULT_OK);
        EXPECT_EQ(sample->release(), RESULT_OK);
    }
}

// A loop shorter than a mix block is passed several times between two services of its stream:
// the stream's position is still the frame heard, as a sample's of the same file is, before and
// after each service, whether the stream is refilled as it plays or sits whole in its buffer and
// whether it loops for ever or three times (and then plays on to the file's end, never past it).
TEST_F(SonoStreams, PositionsOfALoopShorterThanABlockAreASamples)
{
    start();
    constexpr uint32_t kFrames = 5000, kLoopStart = 1000, kLoopEnd = 1299;
    const std::vector<uint8_t> wav = rampWav(kFrames);
    const struct {
        uint32_t decodeBuffer; // 2048: refilled; 8192: whole
        int loops;
    } cases[] = {{2048, -1}, {2048, 3}, {8192, -1}, {8192, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE("decode buffer " + std::to_string(k.decodeBuffer) + ", loop count " + std::to_string(k.loops));
        Stream* st = openStream(wav, 0x2, k.decodeBuffer);
        CreateSoundInfo info;
        info.length = uint32_t(wav.size());
        SoundI* sample = nullptr;
        ASSERT_EQ(si->createSound(wav.data(), 0x800 | 0x2, &info, &sample), RESULT_OK);
        for (SoundI* s : {static_cast<SoundI*>(st), sample}) {
            ASSERT_EQ(s->setLoopPoints(kLoopStart, TIMEUNIT_PCM, kLoopEnd, TIMEUNIT_PCM), RESULT_OK);
            ASSERT_EQ(s->setLoopCount(k.loops), RESULT_OK);
        }
        ChannelI* cs = play(st);
        ChannelI* cp = play(sample);
        std::vector<float> block(1024 * 2);
        int compared = 0;
        for (int b = 0; b < 12; ++b) {
            ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
            for (const char* when : {"mixed", "serviced"}) {
                uint32_t heard = 0, expected = 0;
                const bool streamOn = cs->getPosition(&heard, TIMEUNIT_PCM) == RESULT_OK;
                const bool sampleOn = cp->getPosition(&expected, TIMEUNIT_PCM) == RESULT_OK;
                if (streamOn && sampleOn) {
                    EXPECT_EQ(heard, expected) << "block " << b << ", " << when;
                    ++compared;
                }
                if (streamOn) {
                    EXPECT_LE(heard, kFrames) << "block " << b << ", " << when;
                }
                if (when[0] == 'm') {
                    ASSERT_EQ(sys->update(), RESULT_OK);
                }
            }
        }
        // Three loops end in block 6: the stream has ended by then too.
        EXPECT_GE(compared, k.loops < 0 ? 24 : 10);
        EXPECT_EQ(playing(cs), k.loops < 0);
        cs->stop();
        cp->stop();
        EXPECT_EQ(st->release(), RESULT_OK);
        EXPECT_EQ(sample->release(), RESULT_OK);
    }
}

// The halting codec writing all its frames; once armed, its next read asks the channel's position
// from another thread, while the refill that read decodes.
struct PositionProbe {
    static inline ChannelI* channel = nullptr;
    static inline bool armed = false;
    static inline int probes = 0;
    static inline uint32_t seen = 0;
    static Result read(CodecState* s, void* buffer, uint32_t size, uint32_t* got)
    {
        if (armed) {
            armed = false;
            ++probes;
            std::thread([] { channel->getPosition(&seen, TIMEUNIT_PCM); }).join();
        }
        return haltingRead(s, buffer, size, got);
    }
};

// The position asked while a refill decodes is the frame heard: it was a block behind (the read
// position taken, the stream's not yet moved), so a caller beside the stream thread saw its
// stream jump back and forth by a block at random.
TEST_F(SonoStreams, PositionAskedWhileARefillDecodesIsTheFrameHeard)
{
    start(); // update refills on this thread, the probe asks from another
    static CodecDescription probing = [] {
        CodecDescription d;
        d.name = "probing";
        d.timeUnits = 2;
        d.open = haltingOpen;
        d.read = PositionProbe::read;
        d.setPosition = haltingSeek;
        d.getLength = haltingLength;
        d.soundType = 701;
        return d;
    }();
    ASSERT_EQ(si->pluginFactory()->registerCodec(&probing, nullptr, 50), RESULT_OK);
    gHalting.format = 2;
    gHalting.written = gHalting.frames = 200000;
    Stream* s = openStream({'H', 'A', 'L', 'T'}, 0, 1024); // a refill after each block
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    PositionProbe::channel = c;
    PositionProbe::probes = 0;
    std::vector<float> block(1024 * 2);
    for (int b = 0; b < 12; ++b) {
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
        uint32_t heard = 0;
        ASSERT_EQ(c->getPosition(&heard, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_EQ(heard, uint32_t(b + 1) * 1024);
        const int before = PositionProbe::probes;
        PositionProbe::armed = true;
        ASSERT_EQ(sys->update(), RESULT_OK);
        PositionProbe::armed = false;
        if (PositionProbe::probes > before) {
            EXPECT_EQ(PositionProbe::seen, heard) << "block " << b;
        }
    }
    EXPECT_GE(PositionProbe::probes, 11);
    c->stop();
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoStreams, ClosingWithOpensStillQueuedLeavesThemUnopened)
{
    start();
    std::vector<uint8_t> wav = rampWav(200000);
    CreateSoundInfo info;
    info.length = uint32_t(wav.size());
    std::vector<SoundI*> sounds(8, nullptr);
    for (SoundI*& s : sounds)
        ASSERT_EQ(si->createSound(wav.data(), 0x800 | 0x10000, &info, &s), RESULT_OK);
    ASSERT_EQ(sys->close(), RESULT_OK); // the last system: the loader stops
    EXPECT_FALSE(AsyncThread::running());
    for (SoundI* s : sounds) {
        int st = s->openState.load();
        EXPECT_TRUE(st == 0 || st == 2) << st;
    }
    // Released after the loader has gone: nothing waits for ever.
    for (SoundI* s : sounds)
        EXPECT_EQ(s->release(), RESULT_OK);
}

} // namespace

namespace {

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// PCM streams from disk (files sox writes). On the non-real-time output, which mixes a block in
// each update far faster than real time, no read waits for the file thread: 600 updates take
// about their processor time. On a real-time output the open's first fill reads its blocks at
// once: the thread is woken for a read-ahead, or the reader reads a block the thread has not
// started, so the open takes about what the same open takes without a file thread (each open
// used to wait out the thread's sleeps, 80-120 ms more). Best of three opens each: a busy
// machine may hold up one or two.
TEST(SonoStreamFiles, PcmStreamsFromDiskNeverWaitForTheFileThread)
{
    codectest::Scratch scratch;
    for (const char* type : {"wav", "aiff"}) {
        SCOPED_TRACE(type);
        const std::string path = scratch(std::string("stream.") + type);
        ASSERT_TRUE(codectest::run("sox -D -n -r 44100 -c 2 -b 16 " + path + " synth 20 sine 300 sine 500"));
        double fastestOpenMs[2] = {1e9, 1e9};
        for (const int output : {int(OUTPUT_NOSOUND_NRT), int(OUTPUT_NOSOUND)}) {
            SCOPED_TRACE(output);
            const bool nrt = output == OUTPUT_NOSOUND_NRT;
            for (int attempt = 0; attempt < 3; ++attempt) {
                System* sys = nullptr;
                SystemI* si = nullptr;
                ASSERT_EQ(System_Create(&sys), RESULT_OK);
                ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
                ASSERT_EQ(sys->setOutput(output), RESULT_OK);
                ASSERT_EQ(sys->init(16, 0, nullptr), RESULT_OK);
                const auto opened = std::chrono::steady_clock::now();
                SoundI* s = nullptr;
                ASSERT_EQ(si->createStream(path.c_str(), 0, nullptr, &s), RESULT_OK);
                fastestOpenMs[nrt] = std::min(fastestOpenMs[nrt], msSince(opened));
                File* f = s->codec->file;
                ASSERT_NE(f, nullptr);
                ASSERT_NE(f->fileThread(), nullptr);
                if (nrt) {
                    EXPECT_EQ(f->starvedReads(), 0u) << "the open waited";
                }
                if (nrt && attempt == 0) {
                    ChannelI* c = nullptr;
                    ASSERT_EQ(si->playSound(-1, s, false, &c), RESULT_OK);
                    const double cpu0 = threadCpuSeconds();
                    const auto w0 = std::chrono::steady_clock::now();
                    for (int i = 0; i < 600; ++i)
                        ASSERT_EQ(sys->update(), RESULT_OK);
                    const double wallMs = msSince(w0), cpuMs = (threadCpuSeconds() - cpu0) * 1000.0;
                    uint32_t position = 0;
                    ASSERT_EQ(c->getPosition(&position, TIMEUNIT_PCM), RESULT_OK);
                    EXPECT_GT(position, 44100u * 10) << "the stream played";
                    EXPECT_EQ(f->starvedReads(), 0u) << "an update waited";
                    // Loose: only a machine too busy to run the test at all would take longer.
                    EXPECT_LT(wallMs, 500.0 + 4.0 * cpuMs);
                }
                EXPECT_EQ(s->release(), RESULT_OK);
                EXPECT_EQ(sys->release(), RESULT_OK);
            }
        }
        EXPECT_LT(fastestOpenMs[0], 2.0 * fastestOpenMs[1] + 20.0);
    }
}

} // namespace

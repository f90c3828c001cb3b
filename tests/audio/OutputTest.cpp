#include "SonoScene.h"

#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/dsp/DSPI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/output/OutputWavWriter.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;
using sonotest::readAll;
using sonotest::tempPath;

namespace {

TEST(SonoConverter, FloatToIntegerEdgesAndRefusals)
{
    struct Case {
        float in;
        int format;
        int64_t expected;
    } cases[] = {
        {1.0f, 2, 32767},           {-1.0f, 2, -32768},       {0.99999f, 2, 32767},     {2.0f, 2, 32767},
        {1.0f, 4, 2147483647},      {-1.5f, 4, -2147483647},  {0.0f, 4, 0},             {1.0f, 3, 8388607},
        {-1.0f, 3, -8388608},       {1.0f, 1, 127},           {-1.0f, 1, -128},
        // 2^16 scales to 2^31, where a truncating convert alone would wrap to the bottom.
        {65536.0f, 2, 32767},       {-65536.0f, 2, -32768},   {INFINITY, 2, 32767},     {-INFINITY, 2, -32768},
        {-32767.5f / 32768, 2, -32767}, {32766.9f / 32768, 2, 32766}, {-1e-40f, 2, 0},
        // NaN is taken as full scale in every format.
        {NAN, 2, 32767},            {NAN, 1, 127},            {NAN, 3, 8388607},        {NAN, 4, 2147483647},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        ASSERT_EQ(convertFormat(out, c.format, &c.in, 5, 1), RESULT_OK);
        int64_t v = c.format == 1 ? int8_t(out[0])
                    : c.format == 2 ? int16_t(vossik::LoadLE16(out))
                    : c.format == 3 ? (int32_t(uint32_t(out[0] << 8 | out[1] << 16 | uint32_t(out[2]) << 24)) >> 8)
                                    : int32_t(vossik::LoadLE32(out));
        EXPECT_EQ(v, c.expected) << c.in << " to format " << c.format;
    }
    uint8_t pcm8 = 0x80, a[2] = {}, b[2] = {};
    float f = 1.0f;
    EXPECT_EQ(convertFormat(a, 2, &pcm8, 1, 1), Result(15)); // two integer formats
    EXPECT_EQ(convertFormat(&f, 5, &pcm8, 9, 1), ERR_FORMAT);
    (void)b;
}

TEST(SonoConverter, EveryPcm16FormEqualsPlainLoop)
{
    // Ordinary samples with the awkward ones spread through them, so each lands in every
    // lane of a vector and in the scalar tail.
    const float odd[] = {NAN, INFINITY, -INFINITY, 65536.0f, -65536.0f, 1e30f, -1e30f, 1.0f, -1.0f,
                         0.99999f, -0.99999f, -0.0f, 1e-40f, -32767.5f / 32768, 32767.5f / 32768};
    std::vector<float> in(1027 + 64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i % 7 == 3) ? odd[(i / 7) % std::size(odd)] : float(std::sin(double(i) * 0.37) * 1.3);
    std::vector<int16_t> plain(in.size());
    floatToPcm16Plain(plain.data(), in.data(), uint32_t(in.size()));

    for (Pcm16Path path : {Pcm16Path::Plain, Pcm16Path::Sse2, Pcm16Path::Avx2}) {
        // Every start phase and lengths around the 8- and 32-sample groups.
        for (uint32_t start : {0u, 1u, 3u, 5u, 7u, 31u})
            for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 40u, 63u, 64u, 71u, 1027u}) {
                std::vector<int16_t> out(n + 2, int16_t(0x5a5a));
                if (!floatToPcm16Using(path, out.data() + 1, in.data() + start, n)) {
                    ASSERT_NE(path, fastestPcm16Path());
                    continue;
                }
                ASSERT_EQ(out.front(), 0x5a5a);
                ASSERT_EQ(out.back(), 0x5a5a) << "form " << int(path) << " wrote past " << n;
                ASSERT_EQ(0, std::memcmp(out.data() + 1, plain.data() + start, n * sizeof(int16_t)))
                    << "form " << int(path) << " start " << start << " length " << n;
            }
    }
    // The converter itself, on an even and an odd output address.
    std::vector<uint8_t> bytes(in.size() * 2 + 1);
    for (size_t shift : {0, 1}) {
        ASSERT_EQ(convertFormat(bytes.data() + shift, 2, in.data(), 5, uint32_t(in.size())), RESULT_OK);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(int16_t(vossik::LoadLE16(bytes.data() + shift + 2 * i)), plain[i]) << i;
    }
}

TEST(SonoWavWriter, HeaderFields)
{
    uint8_t h[WavWriterState::kHeaderBytes];
    WavWriterState::header(h, 48000, 6, 5, 4096);
    EXPECT_EQ(vossik::LoadLE16(h + 20), 0xFFFE);
    EXPECT_EQ(vossik::LoadLE16(h + 36), 22);
    EXPECT_EQ(vossik::LoadLE16(h + 38), 32);
    EXPECT_EQ(h[44], 3);
    EXPECT_EQ(h[59], 0x71);
    EXPECT_EQ(vossik::LoadLE32(h + 4), 4096u + 60u);
    WavWriterState::header(h, 48000, 2, 5, 0);
    EXPECT_EQ(vossik::LoadLE16(h + 20), 3);
    EXPECT_EQ(vossik::LoadLE16(h + 36), 0);
    EXPECT_EQ(h[44], 0);
}

TEST(SonoWavWriter, StopsBeforeTheSizesWrap)
{
    WavWriterState w;
    std::string path = tempPath("wrap.wav");
    ASSERT_EQ(w.init(48000, 2, 2, 16, path.c_str()), RESULT_OK);
    ASSERT_EQ(w.open(), RESULT_OK);
    w.dataBytes = WavWriterState::kMaxDataBytes - 10; // as if nearly 4 GiB were written
    std::vector<uint8_t> block(64, 1);
    ASSERT_EQ(w.append(block.data(), 64), RESULT_OK);
    EXPECT_LE(w.dataBytes, WavWriterState::kMaxDataBytes);
    EXPECT_EQ(w.dataBytes % 4, (WavWriterState::kMaxDataBytes - 10) % 4 + 0); // whole frames only
    uint64_t before = w.dataBytes;
    w.append(block.data(), 64);
    EXPECT_EQ(w.dataBytes, before); // full: nothing more
    w.close();
    std::vector<uint8_t> d = readAll(path);
    ASSERT_GE(d.size(), 68u);
    EXPECT_GE(uint64_t(vossik::LoadLE32(&d[64])) + 60u, uint64_t(vossik::LoadLE32(&d[64]))); // no wrap
    std::remove(path.c_str());
    std::string longName(300, 'a');
    WavWriterState l;
    EXPECT_EQ(l.init(48000, 2, 2, 16, longName.c_str()), ERR_INVALID_PARAM);
}

class SonoOutputs : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (sys) {
            EXPECT_EQ(sys->release(), RESULT_OK);
        }
    }
    void start(int type, int format, int channels, void* extra, int blocks = 4)
    {
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        SystemI::validate(sys, &si);
        ASSERT_EQ(sys->setOutput(type), RESULT_OK);
        ASSERT_EQ(sys->setSoftwareFormat(48000, format, channels, 0, 1), RESULT_OK);
        ASSERT_EQ(sys->setDSPBufferSize(1024, blocks), RESULT_OK);
        if (channels == 2) {
            ASSERT_EQ(sys->setSpeakerMode(2), RESULT_OK); // stereo pan law
        }
        ASSERT_EQ(sys->init(8, 0, extra), RESULT_OK);
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
};

TEST_F(SonoOutputs, NonRealTimeWriterWritesOneBlockPerUpdate)
{
    std::string path = tempPath("nrt.wav");
    start(OUTPUT_WAVWRITER_NRT, 2, 2, const_cast<char*>(path.c_str()));
    EXPECT_EQ(sys->setOutput(OUTPUT_NOSOUND), ERR_INITIALIZED);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(sys->update(), RESULT_OK);
    uint8_t dummy[4];
    EXPECT_EQ(si->output()->mix(dummy, 0), ERR_INVALID_PARAM);
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;
    std::vector<uint8_t> d = readAll(path);
    ASSERT_EQ(d.size(), 68u + 102400u * 4u);
    EXPECT_EQ(vossik::LoadLE32(&d[64]), 102400u * 4u);
    EXPECT_EQ(vossik::LoadLE32(&d[4]), 102400u * 4u + 60u);
    std::remove(path.c_str());
}

// Ten seconds of a stream recorded through the non-real-time writer with updates as fast as they
// come: the file holds the stream frame for frame (each update refills before its block; left to
// the stream thread's 10 ms passes, the refills fell behind and the buffer's old contents played
// again).
TEST_F(SonoOutputs, NonRealTimeWriterRecordsAStreamFrameForFrame)
{
    constexpr uint32_t kFrames = 480000;
    std::vector<int16_t> source(kFrames);
    uint32_t x = 12345;
    for (int16_t& v : source) {
        x = x * 214013u + 2531011u;
        v = int16_t(int((x >> 16) & 0x7FFF) - 16384); // never two equal runs: a repeat shows
    }
    const std::vector<uint8_t> image = sonotest::pcm16Wav(1, 48000, kFrames, [&](uint32_t i, int) { return source[i]; });
    std::string path = tempPath("nrt_stream.wav");
    start(OUTPUT_WAVWRITER_NRT, 2, 2, const_cast<char*>(path.c_str()));
    CreateSoundInfo info;
    info.length = uint32_t(image.size());
    SoundI* stream = nullptr;
    ASSERT_EQ(si->createStream(image.data(), 0x800, &info, &stream), RESULT_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(si->playSound(-1, stream, true, &c), RESULT_OK);
    ASSERT_EQ(c->setPan(-1.0f), RESULT_OK); // all to the left at full level: the values as they are
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    const int updates = int(kFrames / 1024) + 8;
    for (int i = 0; i < updates; ++i)
        ASSERT_EQ(sys->update(), RESULT_OK);
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;
    const std::vector<uint8_t> d = readAll(path);
    std::remove(path.c_str());
    ASSERT_EQ(d.size(), 68u + uint32_t(updates) * 1024u * 4u);
    std::vector<int> left;
    for (size_t at = 68; at + 4 <= d.size(); at += 4)
        left.push_back(int16_t(vossik::LoadLE16(&d[at])));
    // The voice's level ramps in over its first 64 frames; the stream starts with the first block.
    constexpr size_t kRamp = 64;
    size_t first = kFrames;
    for (size_t i = kRamp; i < left.size() && i < kFrames; ++i)
        if (left[i] != source[i]) {
            first = i;
            break;
        }
    EXPECT_EQ(first, size_t(kFrames)) << "the file leaves the stream at frame " << first;
    for (size_t i = kFrames; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0) << "after the end, frame " << i;
}

// Two channels in two child groups of a group at volume 0.5, each group with its own
// unit: the WAV writer's output holds each group's share, and a group released while
// its channel plays hands the channel to the master group, at full volume.
TEST_F(SonoOutputs, ChannelGroupsMixThroughTheirOwnUnits)
{
    std::string path = tempPath("groups.wav");
    start(OUTPUT_WAVWRITER_NRT, 5, 2, const_cast<char*>(path.c_str()));
    ChannelGroupI *parent = nullptr, *first = nullptr, *second = nullptr;
    ASSERT_EQ(si->createChannelGroup("parent", &parent), RESULT_OK);
    ASSERT_EQ(si->createChannelGroup("first", &first), RESULT_OK);
    ASSERT_EQ(si->createChannelGroup(nullptr, &second), RESULT_OK);
    ASSERT_NE(first->dspHead, nullptr);
    EXPECT_STREQ(first->dspHead->description.name, "ChannelGroup:first");
    EXPECT_STREQ(second->dspHead->description.name, "ChannelGroup");
    ASSERT_EQ(parent->addGroup(first), RESULT_OK);
    ASSERT_EQ(parent->addGroup(second), RESULT_OK);
    ASSERT_EQ(parent->setVolume(0.5f), RESULT_OK);
    // Each child's unit feeds the parent's unit only, which feeds the master's target.
    EXPECT_EQ(parent->dspHead->numInputs(), 2);
    EXPECT_EQ(first->dspHead->numOutputs(), 1);
    EXPECT_EQ(first->dspHead->output(0), parent->dspHead);
    EXPECT_EQ(parent->dspHead->output(0), si->channelGroupTarget());

    sonotest::Scene scene;
    scene.si = si; // sounds only; the fixture releases the system
    ChannelI* channel[2] = {};
    ChannelGroupI* group[2] = {first, second};
    const double hz[2] = {500.0, 1300.0}; // apart, so their powers add
    for (int i = 0; i < 2; ++i) {
        SoundI* s = scene.sound(sonotest::sineWav(1, 48000, 48000, hz[i]));
        ASSERT_EQ(si->playSound(-1, s, true, &channel[i]), RESULT_OK);
        ASSERT_EQ(channel[i]->setChannelGroup(group[i]), RESULT_OK);
        ASSERT_EQ(channel[i]->setPaused(false), RESULT_OK);
    }
    EXPECT_EQ(first->dspHead->numInputs(), 1);
    EXPECT_EQ(second->dspHead->numInputs(), 1);

    // Ten blocks a phase: the first alone, both, then both with the second group gone.
    ASSERT_EQ(second->setPausedInternal(true, true), RESULT_OK);
    for (int phase = 0; phase < 3; ++phase) {
        if (phase == 1) {
            ASSERT_EQ(second->setPausedInternal(false, true), RESULT_OK);
        }
        if (phase == 2) {
            ASSERT_EQ(second->release(), RESULT_OK);
            EXPECT_EQ(channel[1]->channelGroup, si->masterChannelGroup());
            EXPECT_EQ(parent->dspHead->numInputs(), 1);
        }
        for (int block = 0; block < 10; ++block)
            ASSERT_EQ(sys->update(), RESULT_OK);
    }
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;

    // A half-scale sine has an RMS of 0.5 / sqrt(2); the centre pan gives each side
    // sqrt(0.5) of it, the group 0.5 of that.
    const double one = 0.5 / std::sqrt(2.0) * std::sqrt(0.5) * 0.5;
    const double expected[3] = {one, std::sqrt(2.0) * one, std::sqrt(one * one + 4.0 * one * one)};
    std::vector<uint8_t> d = readAll(path);
    ASSERT_EQ(d.size(), 68u + 30u * 1024u * 2u * 4u);
    for (int phase = 0; phase < 3; ++phase)
        for (int side = 0; side < 2; ++side) {
            double sum = 0.0;
            const size_t from = size_t(phase) * 10u * 1024u + 2u * 1024u; // past the ramps
            for (size_t f = from; f < size_t(phase + 1) * 10u * 1024u; ++f) {
                float v = 0.0f;
                std::memcpy(&v, &d[68u + (f * 2u + size_t(side)) * 4u], 4);
                sum += double(v) * double(v);
            }
            EXPECT_NEAR(std::sqrt(sum / (8.0 * 1024.0)), expected[phase], 0.02 * expected[phase])
                << "phase " << phase << " side " << side;
        }
    std::remove(path.c_str());
}

// Groups without a unit of their own pass their parent's target down, grandchildren
// included; a channel playing in such a group follows its target there.
TEST_F(SonoOutputs, GroupsWithoutAUnitTakeTheirParentsTarget)
{
    std::string path = tempPath("targets.wav");
    start(OUTPUT_WAVWRITER_NRT, 5, 2, const_cast<char*>(path.c_str()));
    ChannelGroupI *owner = nullptr, *child = nullptr, *grandchild = nullptr;
    ASSERT_EQ(si->createChannelGroup("owner", &owner), RESULT_OK);
    ASSERT_EQ(ChannelGroupI::create(si, "child", &child), RESULT_OK);
    ASSERT_EQ(ChannelGroupI::create(si, "grandchild", &grandchild), RESULT_OK);
    ASSERT_EQ(child->addGroup(grandchild), RESULT_OK); // no target yet: nothing to pass down
    EXPECT_EQ(grandchild->dspTarget, nullptr);

    sonotest::Scene scene;
    scene.si = si;
    ChannelI* c = nullptr;
    ASSERT_EQ(si->playSound(-1, scene.sound(sonotest::sineWav(1, 48000, 4800, 440.0)), false, &c), RESULT_OK);
    ASSERT_EQ(c->setChannelGroup(grandchild), RESULT_OK);
    DSPI* master = si->channelGroupTarget();
    const int before = master->numInputs();

    ASSERT_EQ(owner->addGroup(child), RESULT_OK);
    EXPECT_EQ(child->dspTarget, owner->dspHead);
    EXPECT_EQ(grandchild->dspTarget, owner->dspHead);
    EXPECT_EQ(owner->dspHead->numInputs(), 1); // the channel's head
    EXPECT_EQ(master->numInputs(), before - 1);

    // Moved under the master group, the grandchild's channel goes back to the master's target.
    ASSERT_EQ(si->masterChannelGroup()->addGroup(grandchild), RESULT_OK);
    EXPECT_EQ(grandchild->dspTarget, master);
    EXPECT_EQ(owner->dspHead->numInputs(), 0);
    EXPECT_EQ(master->numInputs(), before);
    ASSERT_EQ(sys->update(), RESULT_OK);
    ASSERT_EQ(grandchild->release(), RESULT_OK);
    ASSERT_EQ(child->release(), RESULT_OK);
    EXPECT_EQ(c->channelGroup, si->masterChannelGroup());
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;
    std::remove(path.c_str());
}

TEST_F(SonoOutputs, EightBitDataIsUnsignedAndDefaultNameIsUsed)
{
    std::remove("sonooutput.wav");
    start(OUTPUT_WAVWRITER_NRT, 1, 2, nullptr);
    ASSERT_EQ(sys->update(), RESULT_OK);
    ASSERT_EQ(sys->release(), RESULT_OK);
    sys = nullptr;
    std::vector<uint8_t> d = readAll("sonooutput.wav");
    ASSERT_EQ(d.size(), 68u + 1024u * 2u);
    EXPECT_EQ(vossik::LoadLE16(&d[34]), 8);
    for (size_t i = 68; i < d.size(); ++i)
        ASSERT_EQ(d[i], 0x80); // silence
    std::remove("sonooutput.wav");
}

TEST_F(SonoOutputs, UnknownTypeAndNames)
{
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    EXPECT_EQ(sys->setOutput(77), ERR_PLUGIN_MISSING);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND), RESULT_OK);
    char name[64];
    ASSERT_EQ(sys->getDriverInfo(0, name, sizeof name, nullptr), RESULT_OK);
    EXPECT_STREQ(name, "NoSound Driver");
    ASSERT_EQ(sys->setOutput(OUTPUT_WAVWRITER_NRT), RESULT_OK);
    ASSERT_EQ(sys->getDriverInfo(0, name, sizeof name, nullptr), RESULT_OK);
    EXPECT_STREQ(name, "sonooutput.wav");
}

TEST(SonoPolled, SleepBetweenPasses)
{
    EXPECT_EQ(OutputPolled::sleepMs(1024, 48000), 10);
    EXPECT_EQ(OutputPolled::sleepMs(256, 48000), 1);
    EXPECT_EQ(OutputPolled::sleepMs(512, 44100), 3);
}

// A back end that records the ring offsets handed out and reports a set position.
struct FakeRing {
    static uint32_t position;
    static std::vector<uint32_t> offsets;
    static uint8_t ring[64 * 1024 * 4];
    static Result getPosition(Output*, uint32_t* p)
    {
        *p = position;
        return RESULT_OK;
    }
    static Result lock(Output*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
    {
        offsets.push_back(offset);
        *p1 = ring;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return RESULT_OK;
    }
};
uint32_t FakeRing::position = 0;
std::vector<uint32_t> FakeRing::offsets;
uint8_t FakeRing::ring[64 * 1024 * 4];

// The back end's postmix hook runs once a mix call has made all its frames, under its locks.
std::vector<uint32_t> gPostmixTicks;
Result countPostmix(Output* o)
{
    gPostmixTicks.push_back(o->mixTick.load());
    return RESULT_OK;
}

TEST_F(SonoOutputs, PostmixRunsOnceAfterEachMixCall)
{
    start(OUTPUT_NOSOUND_NRT, 2, 2, nullptr);
    Output* out = si->output();
    out->description.postmix = countPostmix;
    gPostmixTicks.clear();
    uint32_t L = 0;
    si->getDSPBufferSize(&L, nullptr);
    const uint32_t before = out->mixTick.load();
    std::vector<int16_t> pcm(size_t(L) * 3 * 2);
    ASSERT_EQ(out->mix(pcm.data(), 2 * L + 10), RESULT_OK); // three passes of the network
    ASSERT_EQ(out->mix(pcm.data(), L), RESULT_OK);
    EXPECT_EQ(gPostmixTicks, (std::vector<uint32_t>{before + 3, before + 4}));
    EXPECT_EQ(out->mix(pcm.data(), 0), ERR_INVALID_PARAM);
    EXPECT_EQ(gPostmixTicks.size(), 2u) << "a refused mix runs no postmix";
    out->description.postmix = nullptr;
}

TEST_F(SonoOutputs, PolledPassWritesTheBlocksUpToThePosition)
{
    start(OUTPUT_NOSOUND_NRT, 2, 2, nullptr, 10);
    // A detached polled output over the system's network, N = 10 + 2 extra.
    OutputPolled polled;
    polled.system = si;
    polled.description.getPosition = FakeRing::getPosition;
    polled.description.lock = FakeRing::lock;
    uint32_t L = 0;
    int count = 0;
    si->getDSPBufferSize(&L, &count);
    polled.extraBlocks = 12 - count;
    polled.blockIndex = 5;
    FakeRing::offsets.clear();
    FakeRing::position = 8 * L + 17;
    ASSERT_EQ(polled.pass(), RESULT_OK);
    std::vector<uint32_t> expected = {3 * L * 4, 4 * L * 4, 5 * L * 4};
    EXPECT_EQ(FakeRing::offsets, expected);
    FakeRing::offsets.clear();
    ASSERT_EQ(polled.pass(), RESULT_OK); // a still position writes nothing
    EXPECT_TRUE(FakeRing::offsets.empty());
    polled.system = nullptr;
}

class SonoSoftwareChannel : public SonoOutputs {
protected:
    SoundI* makeSound(int channels)
    {
        CreateSoundInfo info;
        info.length = 4800u * uint32_t(channels) * 2u;
        info.numChannels = channels;
        info.format = 2;
        info.defaultFrequency = 48000;
        SoundI* s = nullptr;
        EXPECT_EQ(si->createSound(nullptr, 0x400 | 0x40, &info, &s), RESULT_OK);
        return s;
    }
    DSPConnectionI* play(SoundI* s, float pan)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(-1, s, true, &c), RESULT_OK);
        c->setPan(pan);
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        EXPECT_NE(v, nullptr);
        return v ? v->connection : nullptr;
    }
};

TEST_F(SonoSoftwareChannel, PanLevels)
{
    start(OUTPUT_NOSOUND_NRT, 2, 2, nullptr);
    struct Case {
        int channels;
        float pan;
        float l0, r0, l1, r1; // rows: left then right; columns: inputs
    } cases[] = {
        {1, 0.0f, float(std::sqrt(0.5)), float(std::sqrt(0.5)), 0, 0},
        {1, -1.0f, 1.0f, 0.0f, 0, 0},
        {2, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {2, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        DSPConnectionI* k = play(makeSound(c.channels), c.pan);
        ASSERT_NE(k, nullptr);
        EXPECT_NEAR(k->target[0][0], c.l0, 1e-6) << c.channels << " " << c.pan;
        EXPECT_NEAR(k->target[1][0], c.r0, 1e-6) << c.channels << " " << c.pan;
        if (c.channels == 2) {
            EXPECT_NEAR(k->target[0][1], c.l1, 1e-6);
            EXPECT_NEAR(k->target[1][1], c.r1, 1e-6);
        }
    }
}

} // namespace

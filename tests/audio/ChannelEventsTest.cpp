#include "SonoScene.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/Output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

using namespace SONO;

namespace {

std::atomic<uint32_t> gNow{1000};
uint32_t nowMs() { return gNow; }

struct Event {
    int type;
    intptr_t a;
};
std::vector<Event> gEvents;
float gSeenDirect = -1.0f;

Result logEvent(uint32_t, int type, intptr_t a, intptr_t b)
{
    gEvents.push_back({type, a});
    if (type == 3) {
        gSeenDirect = *reinterpret_cast<float*>(a);
        (void)b;
    }
    return RESULT_OK;
}

std::vector<intptr_t> syncs()
{
    std::vector<intptr_t> out;
    for (const Event& e : gEvents)
        if (e.type == 2)
            out.push_back(e.a);
    return out;
}

class SonoChannelEvents : public ::testing::Test {
protected:
    void start(int softwareVoices, uint32_t flags = 0)
    {
        osSetTimeSourceMs(nowMs);
        gNow = 1000;
        gEvents.clear();
        bytesBefore = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        ASSERT_EQ(si->setSoftwareChannels(softwareVoices), RESULT_OK);
        ASSERT_EQ(sys->init(8, flags, nullptr), RESULT_OK);
        // The tests' clock times each update: no block is mixed in it (which would time it instead).
        si->output()->description.update = nullptr;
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
    SoundI* makeSound(uint32_t frames, uint32_t mode = 0)
    {
        return sonotest::userSound(si, frames, mode);
    }
    ChannelI* play(SoundI* s)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(-1, s, true, &c), RESULT_OK);
        if (c) {
            c->setCallback(logEvent);
            c->setPaused(false);
            advance(0); // the voice manager lets a new virtual voice run
        }
        return c;
    }
    void advance(uint32_t ms)
    {
        gNow += ms;
        EXPECT_EQ(sys->update(), RESULT_OK);
    }
    bool isVirtual(ChannelI* c) { return sonotest::isVirtual(c); }
    System* sys = nullptr;
    SystemI* si = nullptr;
    uint32_t bytesBefore = 0;
};

TEST_F(SonoChannelEvents, SyncPointsFireOnceAsThePositionPassesThem)
{
    start(0); // virtual voices: the position follows the clock
    SoundI* s = makeSound(44100);
    for (uint32_t at : {3000u, 1000u, 2000u, 40000u})
        ASSERT_EQ(s->addSyncPoint(at, 2, "p", nullptr), RESULT_OK);
    ChannelI* c = play(s);
    ASSERT_TRUE(isVirtual(c));
    advance(50); // checks at 0, then moves to 2205
    EXPECT_TRUE(syncs().empty());
    advance(50); // 1000 and 2000 now lie behind
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{0, 1}));
    advance(50);
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{0, 1, 2}));
    advance(2000); // runs off the end: the last point fires before the end of play
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{0, 1, 2, 3}));
    EXPECT_EQ(gEvents.back().type, 0);
}

TEST_F(SonoChannelEvents, SyncPointsAfterLoopsAndSeeks)
{
    start(0);
    SoundI* s = makeSound(10000, 0x2);
    ASSERT_EQ(s->addSyncPoint(8000, 2, "late", nullptr), RESULT_OK);
    ASSERT_EQ(s->addSyncPoint(2000, 2, "early", nullptr), RESULT_OK);
    ChannelI* c = play(s);
    for (int i = 0; i < 6; ++i)
        advance(100); // 4,410 samples a step: each round passes both points once
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{0, 1, 0, 1, 0}));

    // A seek moves the next point without firing what it jumps over.
    gEvents.clear();
    ASSERT_EQ(c->setPosition(5000, 2), RESULT_OK);
    advance(0);
    EXPECT_TRUE(syncs().empty());
    advance(100);
    advance(0);
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{1}));

    // Deleting the point a channel waits for leaves it nothing dangling.
    gEvents.clear();
    ASSERT_EQ(c->setPosition(0, 2), RESULT_OK);
    SyncPoint* first = nullptr;
    ASSERT_EQ(s->getSyncPoint(0, &first), RESULT_OK);
    ASSERT_EQ(s->deleteSyncPoint(first), RESULT_OK);
    advance(100);
    advance(100);
    EXPECT_TRUE(syncs().empty()); // 2,000 is gone
    advance(100);
    EXPECT_EQ(syncs(), (std::vector<intptr_t>{0})); // the one left, renumbered 0
}

TEST_F(SonoChannelEvents, UserOcclusionClampsAndDecidesTheVirtualVoice)
{
    start(4, 0x80); // volume 0 goes virtual
    SoundI* flat = makeSound(44100);
    SoundI* spatial = makeSound(44100, 0x10);
    ChannelI* c2d = play(flat);
    EXPECT_EQ(c2d->set3DOcclusion(0.5f, 0.5f), 49);
    ChannelI* c = play(spatial);
    ASSERT_FALSE(isVirtual(c));
    ASSERT_EQ(c->set3DOcclusion(2.0f, -1.0f), RESULT_OK);
    float d = -1, r = -1;
    ASSERT_EQ(c->get3DOcclusion(&d, &r), RESULT_OK);
    EXPECT_EQ(d, 1.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(c->audibility(true), 0.0f);
    EXPECT_FALSE(isVirtual(c)); // no direct sound, but its reverb is heard
    ASSERT_EQ(c->set3DOcclusion(1.0f, 1.0f), RESULT_OK);
    EXPECT_TRUE(isVirtual(c)); // nothing of it is heard
    // Reverb heard again keeps it real: the next update gives it a voice again.
    ASSERT_EQ(c->set3DOcclusion(1.0f, 0.5f), RESULT_OK);
    advance(10);
    EXPECT_FALSE(isVirtual(c));
    ASSERT_EQ(c->set3DOcclusion(0.0f, 0.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(c->audibility(true), 1.0f);
}

TEST_F(SonoChannelEvents, GeometryOcclusionMovesTowardsItsTargetOverTime)
{
    start(4);
    SoundI* spatial = makeSound(441000, 0x10);
    ChannelI* c = play(spatial);
    c->setOcclusionTargets(1.0f, 0.5f);
    advance(250); // half of the 500 ms fade
    ASSERT_EQ(std::count_if(gEvents.begin(), gEvents.end(), [](const Event& e) { return e.type == 3; }), 1);
    EXPECT_EQ(gSeenDirect, 1.0f);
    EXPECT_NEAR(c->directOcclusion, 0.5f, 1e-4);
    EXPECT_NEAR(c->reverbOcclusion, 0.25f, 1e-4);
    EXPECT_NEAR(c->audibility(true), 0.5f, 1e-4);
    advance(1000); // never past the target
    EXPECT_FLOAT_EQ(c->directOcclusion, 1.0f);
    EXPECT_FLOAT_EQ(c->reverbOcclusion, 0.5f);
    float d = -1;
    c->get3DOcclusion(&d, nullptr);
    EXPECT_EQ(d, 0.0f); // the user's own value is apart

    // Ignoring geometry leaves only the user's occlusion.
    ASSERT_EQ(c->setMode(0x40000000u), RESULT_OK);
    c->setOcclusionTargets(0.0f, 0.0f);
    advance(250);
    EXPECT_FLOAT_EQ(c->directOcclusion, 1.0f);
}

TEST_F(SonoChannelEvents, CpuUsageWithNullOutputsAndTheTotal)
{
    start(4);
    EXPECT_EQ(si->getCPUUsage(nullptr, nullptr, nullptr, nullptr, nullptr), RESULT_OK);
    EXPECT_EQ(sys->getCPUUsage(nullptr, nullptr, nullptr, nullptr, nullptr), RESULT_OK);
    for (int i = 0; i < 5; ++i)
        advance(16);
    float m = -1, s = -1, g = -1, u = -1, t = -1;
    ASSERT_EQ(si->getCPUUsage(&m, &s, &g, &u, &t), RESULT_OK);
    EXPECT_GE(m, 0.0f);
    EXPECT_GE(s, 0.0f);
    EXPECT_GE(g, 0.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_FLOAT_EQ(t, m + s + g + u);
}

} // namespace

namespace {

TEST_F(SonoChannelEvents, EmptyLoopingSoundForcedVirtualFinishes)
{
    start(4);
    // A WAV whose data chunk is empty, opened looping.
    std::vector<uint8_t> d(44, 0);
    std::memcpy(&d[0], "RIFF", 4);
    d[4] = 36;
    std::memcpy(&d[8], "WAVEfmt ", 8);
    d[16] = 16;
    d[20] = 1;
    d[22] = 1;
    d[24] = 0x44, d[25] = 0xAC; // 44,100 Hz
    d[28] = 0x88, d[29] = 0x58, d[30] = 0x01;
    d[32] = 2;
    d[34] = 16;
    std::memcpy(&d[36], "data", 4);
    CreateSoundInfo info;
    info.length = uint32_t(d.size());
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound(d.data(), 0x800 | 0x2, &info, &s), RESULT_OK);
    EXPECT_EQ(s->length, 0u);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->forceVirtual(true), RESULT_OK);
    EXPECT_TRUE(isVirtual(c));
    for (int i = 0; i < 3 && !c->isInList(si->freeChannels()); ++i)
        advance(20);
    EXPECT_TRUE(c->isInList(si->freeChannels()));
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(gEvents.back().type, 0); // ended, once
}

} // namespace

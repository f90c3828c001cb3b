/*
 * Exercises the public audio calls as a host program would and checks both what they accept and
 * what they refuse. The first two tests need no System: one looks up error texts, the other calls
 * a Channel built from a handle that names nothing. The remaining tests share a fixture that
 * creates and initialises a System, and they release the groups, effect units, zones and sounds
 * they make before the fixture releases it. The last test also resolves its Channel to the
 * internal ChannelI, so that stored fields can be compared with what was set.
 */
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace SONO;

namespace {

// Texts are compared character by character, so tabs and trailing spaces count. Codes 21 and 94
// fall in gaps, 96 and 200 lie above the highest known code listed here and -1 lies below zero;
// all of them must give the same fallback text.
TEST(SonoErrorString, KnownCodesKeepTheirTabsAndGapsReadUnknown)
{
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "No errors. "},
        {23, "File not found.\t"},
        {36, "An invalid object handle was used. "},
        {58, "Error creating hardware\tsound buffer. "},
        {95, "Music system is not initialized probably because no music data is loaded."},
        {21, "Unknown error"},
        {94, "Unknown error"},
        {96, "Unknown error"},
        {200, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SONO_ErrorString(c.code), c.text) << c.code;
}

TEST(SonoEngineEntries, StaleChannelHandlesAreRefused)
{
    for (uint32_t h : {0u, 0x1FFF0001u, 0xF0000000u}) {
        // The handle is put in directly, without playSound. Distances 1 and 2 would suit a live
        // channel, so that refusal has to come from the handle.
        Channel stale(h);
        EXPECT_EQ(stale.set3DMinMaxDistance(1, 2), ERR_INVALID_HANDLE) << std::hex << h;
        EXPECT_EQ(stale.setChannelGroup(nullptr), ERR_INVALID_HANDLE) << std::hex << h;
        const float p[3] = {};
        EXPECT_EQ(stale.set3DAttributes(p, nullptr), ERR_INVALID_HANDLE) << std::hex << h;
    }
}

class SonoEngineSystem : public ::testing::Test {
protected:
    // The output is chosen before init. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND), RESULT_OK);
        ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    }
    void TearDown() override { EXPECT_EQ(sys->release(), RESULT_OK); }
    System* sys = nullptr;
};

TEST_F(SonoEngineSystem, GroupsAndListenersGoThroughTheSystem)
{
    ChannelGroup* g = nullptr;
    EXPECT_EQ(sys->createChannelGroup("music", nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(sys->createChannelGroup("music", &g), RESULT_OK);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->setVolume(0.25f), RESULT_OK);
    EXPECT_EQ(g->setMute(true), RESULT_OK);
    EXPECT_EQ(g->setPaused(true), RESULT_OK);
    EXPECT_EQ(sys->set3DNumListeners(1), RESULT_OK);
    // The refused count of 0 must leave one listener in place, because index 0 is used
    // successfully below while index 7 is out of range.
    EXPECT_EQ(sys->set3DNumListeners(0), ERR_INVALID_PARAM);
    const float pos[3] = {1, 2, 3}, fwd[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    EXPECT_EQ(sys->set3DListenerAttributes(0, pos, nullptr, fwd, up), RESULT_OK);
    EXPECT_EQ(sys->set3DListenerAttributes(7, pos, nullptr, fwd, up), ERR_INVALID_PARAM);
    EXPECT_EQ(g->release(), RESULT_OK);
}

TEST_F(SonoEngineSystem, EffectUnitsTakeParametersFlagsAndConnections)
{
    DSP* echo = nullptr;
    DSP* low = nullptr;
    EXPECT_EQ(sys->createDSPByType(6, nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(sys->createDSPByType(6, &echo), RESULT_OK);
    ASSERT_EQ(sys->createDSPByType(3, &low), RESULT_OK);
    // Starts at a value other than 6, so the check passes only if getType really writes its
    // result.
    int type = 0;
    EXPECT_EQ(echo->getType(&type), RESULT_OK);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(echo->setParameter(0, 250.0f), RESULT_OK);
    float v = 0;
    EXPECT_EQ(echo->getParameter(0, &v), RESULT_OK);
    EXPECT_FLOAT_EQ(v, 250.0f);

    struct FlagCase {
        bool bypass, active;
    };
    // The three pairs show that bypass and active are held separately: setting one must not change
    // what the other reads back.
    for (FlagCase f : {FlagCase{true, false}, FlagCase{false, true}, FlagCase{true, true}}) {
        // Both start as the opposite of the expected value, so a getter that returns success
        // without writing is caught.
        bool b = !f.bypass, a = !f.active;
        EXPECT_EQ(echo->setBypass(f.bypass), RESULT_OK);
        EXPECT_EQ(echo->setActive(f.active), RESULT_OK);
        EXPECT_EQ(echo->getBypass(&b), RESULT_OK);
        EXPECT_EQ(echo->getActive(&a), RESULT_OK);
        EXPECT_EQ(b, f.bypass);
        EXPECT_EQ(a, f.active);
    }

    // The unit added first becomes input 0, which getInput must return as the very same pointer.
    EXPECT_EQ(echo->addInput(low), RESULT_OK);
    EXPECT_EQ(echo->getInput(0, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(echo->getParameter(0, nullptr), ERR_INVALID_PARAM);
    DSP* in = nullptr;
    EXPECT_EQ(echo->getInput(0, &in), RESULT_OK);
    EXPECT_EQ(in, low);
    EXPECT_EQ(echo->disconnectFrom(low), RESULT_OK);
    // No particular error is demanded here, only a failure. The out pointer still holds low from
    // the earlier call, so it must be actively reset to null.
    EXPECT_NE(echo->getInput(0, &in), RESULT_OK);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(low->release(), RESULT_OK);
    EXPECT_EQ(echo->release(), RESULT_OK);
}

TEST_F(SonoEngineSystem, ReverbZoneReadsBackItsPlaceAndState)
{
    Reverb* zone = nullptr;
    ASSERT_EQ(sys->createReverb(&zone), RESULT_OK);
    const float at[3] = {1, 2, 3};
    ASSERT_EQ(zone->set3DAttributes(at, 5, 15), RESULT_OK);
    float back[3] = {}, lo = 0, hi = 0;
    ASSERT_EQ(zone->get3DAttributes(back, &lo, &hi), RESULT_OK);
    EXPECT_EQ(back[2], 3.0f);
    EXPECT_EQ(lo, 5.0f);
    EXPECT_EQ(hi, 15.0f);
    EXPECT_EQ(zone->get3DAttributes(nullptr, nullptr, &hi), RESULT_OK) << "any out may be null";
    // A NaN or infinite centre, or a NaN distance, would put the zone's full presence everywhere:
    // refused, the place as it was.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One bad coordinate is enough for refusal: NaN sits in the first component here and negative
    // infinity in the second.
    const float nanAt[3] = {nan, 2, 3}, infAt[3] = {1, -inf, 3};
    EXPECT_EQ(zone->set3DAttributes(nanAt, 5, 15), ERR_INVALID_PARAM);
    EXPECT_EQ(zone->set3DAttributes(infAt, 5, 15), ERR_INVALID_PARAM);
    EXPECT_EQ(zone->set3DAttributes(at, nan, 15), ERR_INVALID_PARAM);
    EXPECT_EQ(zone->set3DAttributes(at, 5, nan), ERR_INVALID_PARAM);
    // Reads the zone again after four refused calls; a partly applied change to centre or
    // distances would show here.
    ASSERT_EQ(zone->get3DAttributes(back, &lo, &hi), RESULT_OK);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 2.0f);
    EXPECT_EQ(lo, 5.0f);
    EXPECT_EQ(hi, 15.0f);
    // Starts false, so the true read back shows that a new zone is active without being told to
    // be.
    bool active = false;
    EXPECT_EQ(zone->getActive(&active), RESULT_OK);
    EXPECT_TRUE(active);
    ASSERT_EQ(zone->setActive(false), RESULT_OK);
    EXPECT_EQ(zone->getActive(&active), RESULT_OK);
    EXPECT_FALSE(active);
    EXPECT_EQ(zone->getActive(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(zone->release(), RESULT_OK);
}

TEST_F(SonoEngineSystem, ChannelTakesGroupAndDistancesByTheSoundRule)
{
    ChannelGroup* g = nullptr;
    ASSERT_EQ(sys->createChannelGroup("sample", &g), RESULT_OK);
    CreateSoundInfo info;
    info.length = 4410 * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 44100;
    Sound* snd = nullptr;
    ASSERT_EQ(sys->createSound(nullptr, 0x400 | 0x40 | 0x10, &info, &snd), RESULT_OK);
    Channel ch;
    ASSERT_EQ(sys->playSound(-1, snd, true, &ch), RESULT_OK);
    ChannelI* c = nullptr;
    // Turns the public handle into the internal object behind it. The pointer is only used while
    // the channel is still playing, before stop below.
    ASSERT_EQ(ChannelI::validate(ch.handle, &c), RESULT_OK);

    EXPECT_EQ(ch.setChannelGroup(g), RESULT_OK);
    // The cast holds because the public group pointer and the internal group object share one
    // address.
    EXPECT_EQ(c->channelGroup, reinterpret_cast<ChannelGroupI*>(g));

    struct Case {
        float lo, hi;
        Result expected;
        float wantLo, wantHi;
    };
    // The rows depend on their order: the two refused rows expect the 1e7 left by the row before
    // them. Equal distances are allowed, a maximum below the minimum (5, 4) and a negative minimum
    // are not.
    const Case cases[] = {
        {2, 10, RESULT_OK, 2, 10},
        {1e7f, 1e7f, RESULT_OK, 1e7f, 1e7f},
        {5, 4, ERR_INVALID_PARAM, 1e7f, 1e7f},
        {-1, 4, ERR_INVALID_PARAM, 1e7f, 1e7f},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ch.set3DMinMaxDistance(k.lo, k.hi), k.expected) << k.lo << " " << k.hi;
        EXPECT_EQ(c->minDistance, k.wantLo);
        EXPECT_EQ(c->maxDistance, k.wantHi);
    }
    const float at[3] = {4, 5, 6};
    EXPECT_EQ(ch.set3DAttributes(at, nullptr), RESULT_OK);
    EXPECT_EQ(c->position3D[2], 6.0f);

    // The channel is stopped before the sound it plays and the group it belongs to are released.
    EXPECT_EQ(ch.stop(), RESULT_OK);
    EXPECT_EQ(snd->release(), RESULT_OK);
    EXPECT_EQ(g->release(), RESULT_OK);
}

} // namespace

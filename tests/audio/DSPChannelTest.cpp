// A DSP unit played on a channel, the channel's getters and added units, through the public
// handles: heard through the mix, across moves between a real and a virtual voice.
#include "SonoScene.h"
#include "audio/api/Sono.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/ReverbI.h"
#include "audio/output/Output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace SONO;

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBlock = 1024;

struct Heard {
    double hz = 0;   // from the rising zero crossings of the left channel
    double rms = 0;  // of the left channel
};

class SonoDSPChannel : public sonotest::FreeingSceneTest {
protected:
    void SetUp() override
    {
        FreeingSceneTest::SetUp();
        // Float output, no device: the test pulls every block itself. Silent channels go virtual.
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, INIT_VOL0_BECOMES_VIRTUAL, 2, 8), RESULT_OK);
        sys = scene.sys;
    }
    // The next blocks of the mix; the first is dropped (the levels ramp in over it).
    Heard listen(int blocks = 8)
    {
        std::vector<float> block(kBlock * 2);
        std::vector<float> left;
        for (int b = 0; b <= blocks; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
            if (b > 0)
                for (uint32_t i = 0; i < kBlock; ++i)
                    left.push_back(block[2 * i]);
        }
        Heard h;
        int crossings = 0;
        size_t first = 0, last = 0;
        double sum = 0;
        for (size_t i = 1; i < left.size(); ++i) {
            sum += double(left[i]) * left[i];
            if (left[i - 1] < 0 && left[i] >= 0) {
                if (!crossings)
                    first = i;
                last = i;
                ++crossings;
            }
        }
        h.rms = std::sqrt(sum / double(left.size()));
        if (crossings > 1)
            h.hz = double(crossings - 1) * kRate / double(last - first);
        return h;
    }
    DSP* oscillator(float hz)
    {
        DSP* osc = nullptr;
        EXPECT_EQ(sys->createDSPByType(DSP_TYPE_OSCILLATOR, &osc), RESULT_OK);
        if (osc) {
            EXPECT_EQ(osc->setParameter(1, hz), RESULT_OK);
            // Read at the mixer's rate, the unit's tone is heard at its own pitch.
            EXPECT_EQ(osc->setDefaults(float(kRate), 1.0f, 0.0f, 128), RESULT_OK);
        }
        return osc;
    }
    System* sys = nullptr;
};

TEST_F(SonoDSPChannel, OscillatorIsHeardAcrossAVirtualSwapWithItsAddedUnit)
{
    DSP* osc = oscillator(1000.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, false, &ch), RESULT_OK);
    ASSERT_NE(ch.handle, 0u);
    Heard real = listen();
    EXPECT_NEAR(real.hz, 1000.0, 10.0);
    EXPECT_NEAR(real.rms, 0.5, 0.05) << "a full-scale sine at the centre: sqrt(0.5) x sqrt(0.5)";

    // What the channel plays, and how.
    DSP* unit = nullptr;
    Sound* sound = reinterpret_cast<Sound*>(&ch); // anything but null, to see it cleared
    uint32_t mode = 0;
    int loops = 0;
    float hz = 0, audibility = 0;
    EXPECT_EQ(ch.getCurrentDSP(&unit), RESULT_OK);
    EXPECT_EQ(unit, osc);
    EXPECT_EQ(ch.getCurrentSound(&sound), RESULT_OK);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(ch.getMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, uint32_t(MODE_2D | MODE_SOFTWARE));
    EXPECT_EQ(ch.getLoopCount(&loops), RESULT_OK);
    EXPECT_EQ(loops, -1);
    EXPECT_EQ(ch.getFrequency(&hz), RESULT_OK);
    EXPECT_EQ(hz, float(kRate));
    EXPECT_EQ(ch.getAudibility(&audibility), RESULT_OK);
    EXPECT_FLOAT_EQ(audibility, 1.0f);
    uint32_t start = 1, end = 1;
    EXPECT_EQ(ch.getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM), ERR_INVALID_PARAM) << "a unit has no loop";

    // Half the rate, half the pitch: the channel's frequency reads the unit.
    ASSERT_EQ(ch.setFrequency(kRate / 2.0f), RESULT_OK);
    EXPECT_NEAR(listen().hz, 500.0, 10.0);
    ASSERT_EQ(ch.setFrequency(float(kRate)), RESULT_OK);

    // A high-pass at 5 kHz in front of the channel all but silences the 1 kHz tone.
    DSP* highPass = nullptr;
    ASSERT_EQ(sys->createDSPByType(DSP_TYPE_HIGHPASS, &highPass), RESULT_OK);
    ASSERT_EQ(highPass->setParameter(0, 5000.0f), RESULT_OK);
    ASSERT_EQ(ch.addDSP(highPass), RESULT_OK);
    const double filtered = listen().rms;
    EXPECT_LT(filtered, 0.1 * real.rms);

    // Silent, the channel goes virtual: nothing is heard, and it still plays the unit.
    ASSERT_EQ(ch.setVolume(0.0f), RESULT_OK);
    bool isVirtual = false;
    EXPECT_EQ(ch.isVirtual(&isVirtual), RESULT_OK);
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(listen(2).rms, 0.0);
    EXPECT_EQ(ch.getCurrentDSP(&unit), RESULT_OK);
    EXPECT_EQ(unit, osc);
    bool playing = false;
    EXPECT_EQ(ch.isPlaying(&playing), RESULT_OK);
    EXPECT_TRUE(playing);

    // Heard again, it comes back on a real voice with its tone and its added unit.
    ASSERT_EQ(ch.setVolume(1.0f), RESULT_OK);
    ASSERT_EQ(sys->update(), RESULT_OK);
    EXPECT_EQ(ch.isVirtual(&isVirtual), RESULT_OK);
    EXPECT_FALSE(isVirtual);
    Heard back = listen();
    EXPECT_LT(back.rms, 0.1 * real.rms) << "the high-pass is in front of the new voice too";

    // Released, the added unit leaves the chain and the tone is whole again.
    ASSERT_EQ(highPass->release(), RESULT_OK);
    back = listen();
    EXPECT_NEAR(back.hz, 1000.0, 10.0);
    EXPECT_NEAR(back.rms, real.rms, 0.05);

    // Releasing the played unit stops the channel: its handle goes stale.
    ASSERT_EQ(osc->release(), RESULT_OK);
    EXPECT_EQ(ch.isPlaying(&playing), ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    EXPECT_EQ(listen(2).rms, 0.0);
}

TEST_F(SonoDSPChannel, ChannelOperationsRefuseBadInput)
{
    DSP* osc = oscillator(440.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, true, &ch), RESULT_OK);
    Channel stale(ch.handle);
    Channel other;
    ChannelI* internal = nullptr;
    ASSERT_EQ(ChannelI::validate(ch.handle, &internal), RESULT_OK);
    Channel nowhere(0x1FFF0001u); // a system index no system has
    float levels[16] = {};
    uint32_t u = 0;
    int n = 0;
    float f = 0;
    struct Case {
        const char* what;
        Result got, want;
    };
    const Case cases[] = {
        {"playDSP without a unit", sys->playDSP(-1, nullptr, false, &other), ERR_INVALID_PARAM},
        {"getMode null", ch.getMode(nullptr), ERR_INVALID_PARAM},
        {"getLoopCount null", ch.getLoopCount(nullptr), ERR_INVALID_PARAM},
        {"getAudibility null", ch.getAudibility(nullptr), ERR_INVALID_PARAM},
        {"getCurrentDSP null", ch.getCurrentDSP(nullptr), ERR_INVALID_PARAM},
        {"getCurrentSound null", ch.getCurrentSound(nullptr), ERR_INVALID_PARAM},
        {"addDSP null", ch.addDSP(nullptr), ERR_INVALID_PARAM},
        {"getLoopPoints unit 8", ch.getLoopPoints(&u, TIMEUNIT_RAWBYTES, nullptr, TIMEUNIT_PCM), ERR_FORMAT},
        {"getSpeakerLevels null", ch.getSpeakerLevels(0, nullptr, 2), ERR_INVALID_PARAM},
        {"getSpeakerLevels count 0", ch.getSpeakerLevels(0, levels, 0), ERR_INVALID_PARAM},
        {"getSpeakerLevels count 17", ch.getSpeakerLevels(0, levels, 17), ERR_INVALID_PARAM},
        {"getSpeakerLevels centre in stereo", ch.getSpeakerLevels(2, levels, 1), ERR_INVALID_PARAM},
        {"setSpeakerLevels centre in stereo", ch.setSpeakerLevels(2, levels, 1), ERR_INVALID_SPEAKER},
        {"set3DMinMaxDistance on 2D", ch.set3DMinMaxDistance(1, 2), ERR_NEEDS3D},
        {"getMode on a dead system", nowhere.getMode(&u), ERR_INVALID_HANDLE},
        {"getVolume on a dead system", nowhere.getVolume(&f), ERR_INVALID_HANDLE},
        {"getRealChannel null", internal->getRealChannel(nullptr, &n), ERR_INVALID_PARAM},
        {"getDSPHead null", internal->getDSPHead(nullptr), ERR_INVALID_PARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // A stopped channel's handle answers 36 everywhere and reads 0.
    ASSERT_EQ(ch.stop(), RESULT_OK);
    n = 7;
    u = 7;
    DSP* unit = osc;
    EXPECT_EQ(stale.getLoopCount(&n), ERR_INVALID_HANDLE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(stale.getMode(&u), ERR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(stale.getCurrentDSP(&unit), ERR_INVALID_HANDLE);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(stale.addDSP(osc), ERR_INVALID_HANDLE);
    EXPECT_EQ(osc->release(), RESULT_OK);
}

TEST_F(SonoDSPChannel, SpeakerLevelsReadBackAsSetAndPlaceTheTone)
{
    DSP* osc = oscillator(1000.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, false, &ch), RESULT_OK);
    float got[2] = {9, 9};
    ASSERT_EQ(ch.getSpeakerLevels(1, got, 2), RESULT_OK);
    EXPECT_EQ(got[0], 0.0f) << "no matrix yet reads zeros";
    const float right[1] = {0.5f}, left[1] = {0.0f};
    ASSERT_EQ(ch.setSpeakerLevels(0, left, 1), RESULT_OK);
    ASSERT_EQ(ch.setSpeakerLevels(1, right, 1), RESULT_OK);
    ASSERT_EQ(ch.getSpeakerLevels(1, got, 1), RESULT_OK);
    EXPECT_EQ(got[0], 0.5f);
    const float loud[1] = {3.0f};
    ASSERT_EQ(ch.setSpeakerLevels(0, loud, 1), RESULT_OK);
    ASSERT_EQ(ch.getSpeakerLevels(0, got, 1), RESULT_OK);
    EXPECT_EQ(got[0], 1.0f) << "clamped to 0..1";
    ASSERT_EQ(ch.setSpeakerLevels(0, left, 1), RESULT_OK);
    // Left silent, right at half: the mix agrees.
    std::vector<float> block(kBlock * 2);
    for (int b = 0; b < 3; ++b)
        ASSERT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
    float peakL = 0, peakR = 0;
    for (uint32_t i = 0; i < kBlock; ++i) {
        peakL = std::max(peakL, std::fabs(block[2 * i]));
        peakR = std::max(peakR, std::fabs(block[2 * i + 1]));
    }
    EXPECT_EQ(peakL, 0.0f);
    EXPECT_NEAR(peakR, 0.5f, 0.02f);
    EXPECT_EQ(osc->release(), RESULT_OK);
}

// A channel placed by a speaker mix, with its own reverb sends, keeps both when it comes back from
// a virtual voice.
TEST_F(SonoDSPChannel, SpeakerMixAndReverbSendsSurviveAVirtualSwap)
{
    ReverbProperties hall = ReverbProperties::off();
    hall.instance = 0;
    hall.environment = 0;
    ASSERT_EQ(scene.si->setReverbProperties(&hall), RESULT_OK); // the reverb the channel sends to
    DSP* osc = oscillator(1000.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, false, &ch), RESULT_OK);
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(ch.handle, &c), RESULT_OK);
    const float rightOnly[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(c->setSpeakerMix(rightOnly), RESULT_OK);
    ReverbChannelRecord record = ReverbChannelRecord::defaults(0);
    record.room = -10000; // no send at all
    ASSERT_EQ(c->setReverbProperties(&record), RESULT_OK);
    auto peaks = [&](float* left, float* right) {
        std::vector<float> block(kBlock * 2);
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(scene.si->output()->mix(block.data(), kBlock), RESULT_OK);
        *left = *right = 0;
        for (uint32_t i = 0; i < kBlock; ++i) {
            *left = std::max(*left, std::fabs(block[2 * i]));
            *right = std::max(*right, std::fabs(block[2 * i + 1]));
        }
    };
    float left = 0, right = 0;
    peaks(&left, &right);
    EXPECT_LT(left, 1e-6f); // the reverb adds no more than its anti-denormal offset
    EXPECT_NEAR(right, 1.0f, 0.02f);
    ASSERT_EQ(ch.setVolume(0.0f), RESULT_OK);
    ASSERT_TRUE(sonotest::isVirtual(c));
    ASSERT_EQ(ch.setVolume(1.0f), RESULT_OK);
    ASSERT_EQ(sys->update(), RESULT_OK);
    ASSERT_FALSE(sonotest::isVirtual(c));
    peaks(&left, &right);
    EXPECT_LT(left, 1e-6f) << "still on the right alone";
    EXPECT_NEAR(right, 1.0f, 0.02f);
    ReverbChannelRecord back = ReverbChannelRecord::defaults(0);
    ASSERT_EQ(c->getReverbProperties(&back), RESULT_OK);
    EXPECT_EQ(back.room, -10000) << "the new voice's send has the channel's room";
    EXPECT_EQ(osc->release(), RESULT_OK);
}

// A voice with only a volume and a pan (a virtual one) turns the channel's matrix column into
// them: the power of the column (centre and LFE aside) and its lean.
TEST_F(SonoDSPChannel, VoiceWithoutMatrixTakesTheColumnAsVolumeAndPan)
{
    DSP* osc = oscillator(1000.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, false, &ch), RESULT_OK);
    ASSERT_EQ(ch.setVolume(0.0f), RESULT_OK); // onto a virtual voice
    ChannelI* c = nullptr;
    ASSERT_EQ(ChannelI::validate(ch.handle, &c), RESULT_OK);
    ASSERT_TRUE(sonotest::isVirtual(c));
    c->volume = 0.8f; // as the volume the voice would be sent back
    struct Case {
        float left, right, volume, pan;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.8f, -1.0f},
        {0.0f, 0.6f, 0.48f, 1.0f},
        {0.6f, 0.8f, 0.8f, 0.2f}, // power 1: the pan leans by the shares 0.6 and 0.8
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(c->setSpeakerLevels(0, &k.left, 1), RESULT_OK);
        ASSERT_EQ(c->setSpeakerLevels(1, &k.right, 1), RESULT_OK);
        EXPECT_NEAR(c->voices[0]->sentVolume, k.volume, 1e-5f) << k.left << " " << k.right;
        EXPECT_NEAR(c->voices[0]->sentPanLR, k.pan, 1e-5f) << k.left << " " << k.right;
    }
    EXPECT_EQ(osc->release(), RESULT_OK);
}

TEST_F(SonoDSPChannel, UnitHandleAnswersItsQueries)
{
    DSP* osc = oscillator(440.0f);
    System* owner = nullptr;
    EXPECT_EQ(osc->getSystemObject(&owner), RESULT_OK);
    EXPECT_EQ(owner, sys);
    int count = 0;
    EXPECT_EQ(osc->getNumParameters(&count), RESULT_OK);
    EXPECT_EQ(count, 2);
    char name[16] = {}, label[16] = {}, text[8] = {};
    float lo = -1, hi = -1;
    ASSERT_EQ(osc->getParameterInfo(1, name, label, text, sizeof text, &lo, &hi), RESULT_OK);
    EXPECT_STRNE(name, "");
    EXPECT_LT(std::strlen(text), sizeof text) << "the description is cut to fit";
    EXPECT_LT(lo, hi);
    char unitName[32] = {};
    uint32_t version = 0;
    int channels = -1;
    ASSERT_EQ(osc->getInfo(unitName, &version, &channels, nullptr, nullptr), RESULT_OK);
    EXPECT_STREQ(unitName, "SONO Oscillator");
    EXPECT_EQ(channels, 1);
    int target = 0;
    EXPECT_EQ(osc->setTargetFrequency(22050), RESULT_OK);
    EXPECT_EQ(osc->getTargetFrequency(&target), RESULT_OK);
    EXPECT_EQ(target, 22050);
    int mine = 0;
    void* data = nullptr;
    EXPECT_EQ(osc->setUserData(&mine), RESULT_OK);
    EXPECT_EQ(osc->getUserData(&data), RESULT_OK);
    EXPECT_EQ(data, &mine);
    float f = 0, v = 0, p = 0;
    int prio = 0;
    EXPECT_EQ(osc->setDefaults(22050.0f, 2.0f, -3.0f, 300), RESULT_OK);
    EXPECT_EQ(osc->getDefaults(&f, &v, &p, &prio), RESULT_OK);
    EXPECT_EQ(f, 22050.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(prio, 256);

    const struct {
        const char* what;
        Result got, want;
    } cases[] = {
        {"parameter info past the rows", osc->getParameterInfo(2, name, label, nullptr, 0, nullptr, nullptr), ERR_INVALID_PARAM},
        {"parameter info below 0", osc->getParameterInfo(-1, name, label, nullptr, 0, nullptr, nullptr), ERR_INVALID_PARAM},
        {"null count", osc->getNumParameters(nullptr), ERR_INVALID_PARAM},
        {"null target", osc->getTargetFrequency(nullptr), ERR_INVALID_PARAM},
        {"null user data", osc->getUserData(nullptr), ERR_INVALID_PARAM},
        {"null system", osc->getSystemObject(nullptr), ERR_INVALID_PARAM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    DSPI* checked = nullptr;
    EXPECT_EQ(DSPI::validate(nullptr, &checked), ERR_INVALID_HANDLE) << "a null unit handle";
    EXPECT_EQ(DSPI::validate(reinterpret_cast<DSPI*>(osc), nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(osc->release(), RESULT_OK);
}

TEST_F(SonoDSPChannel, GroupPauseReadsItsOwnState)
{
    ChannelGroup* parent = nullptr;
    ASSERT_EQ(sys->createChannelGroup("parent", &parent), RESULT_OK);
    bool paused = true;
    EXPECT_EQ(parent->getPaused(&paused), RESULT_OK);
    EXPECT_FALSE(paused);
    ASSERT_EQ(parent->setPaused(true), RESULT_OK);
    EXPECT_EQ(parent->getPaused(&paused), RESULT_OK);
    EXPECT_TRUE(paused);
    DSP* osc = oscillator(1000.0f);
    Channel ch;
    ASSERT_EQ(sys->playDSP(-1, osc, false, &ch), RESULT_OK);
    ASSERT_EQ(ch.setChannelGroup(parent), RESULT_OK);
    bool channelPaused = true;
    EXPECT_EQ(ch.getPaused(&channelPaused), RESULT_OK);
    EXPECT_FALSE(channelPaused) << "the group's pause is not the channel's own";
    EXPECT_EQ(listen(2).rms, 0.0) << "but it holds the channel";
    ASSERT_EQ(parent->setPaused(false), RESULT_OK);
    EXPECT_GT(listen(2).rms, 0.3);
    EXPECT_EQ(parent->getPaused(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(osc->release(), RESULT_OK);
    EXPECT_EQ(parent->release(), RESULT_OK);
}

} // namespace

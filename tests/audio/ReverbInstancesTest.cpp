// Reverb instances: property limits, what reaches the instance's unit, the per-channel send
// records, the presence of a zone around the listener and the blend of zones.
#include "EffectsFixture.h"

#include "audio/core/system/PluginFactory.h"
#include "audio/dsp/ReverbI.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace SONO;

namespace {

// A stand-in for the SFX reverb's description that records every set it receives.
std::vector<std::pair<int, float>> gSets;

// Appends each set in arrival order and ignores the state, so the list doesn't tell one unit from
// another. It is shared by the whole file and outlives a test, so it has to be cleared before each
// step whose sets are counted.
Result recordSet(DSPState*, int index, float value)
{
    gSets.emplace_back(index, value);
    return RESULT_OK;
}

// Returns the factory's own entry, not a copy: a write through the pointer changes what reverb
// instances created afterwards are built from, or whether type 18 is found at all.
DSPDescription* sfxReverbDescriptionOf(EffectSystem& s)
{
    return s.si->pluginFactory()->findDSPByType(18);
}

ReverbProperties defaultsOf(int instance)
{
    ReverbProperties p = ReverbProperties::off();
    p.instance = instance;
    return p;
}

} // namespace

// Each case pushes one field past a limit and reads the stored value back. Out-of-range fields are
// clamped and the call still succeeds, while an instance out of range is refused with an error.
TEST(ReverbInstances, SetClampsEachField)
{
    EffectSystem s;
    ReverbI reverb;
    ASSERT_EQ(reverb.init(s.si), RESULT_OK);
    // The edit and its check are plain function pointers, so the lambdas in the table must stay
    // without captures.
    struct Case {
        const char* field;
        void (*set)(ReverbProperties&);
        bool (*stored)(const ReverbProperties&);
    };
    // Both ends of the ranges occur: a decay time of 50 comes back as its upper limit 20, an
    // hfReference of 50 as its lower limit 1000.
    const Case cases[] = {
        {"DecayTime 50", [](ReverbProperties& p) { p.decayTime = 50; }, [](const ReverbProperties& p) { return p.decayTime == 20; }},
        {"Room 500", [](ReverbProperties& p) { p.room = 500; }, [](const ReverbProperties& p) { return p.room == 0; }},
        {"Reflections 2000", [](ReverbProperties& p) { p.reflections = 2000; }, [](const ReverbProperties& p) { return p.reflections == 1000; }},
        {"HFReference 50", [](ReverbProperties& p) { p.hfReference = 50; }, [](const ReverbProperties& p) { return p.hfReference == 1000; }},
        {"Reverb -20000", [](ReverbProperties& p) { p.reverb = -20000; }, [](const ReverbProperties& p) { return p.reverb == -10000; }},
        {"environment 40", [](ReverbProperties& p) { p.environment = 40; }, [](const ReverbProperties& p) { return p.environment == 25; }},
        {"LFReference 5", [](ReverbProperties& p) { p.lfReference = 5; }, [](const ReverbProperties& p) { return p.lfReference == 20; }},
        {"echo time 1", [](ReverbProperties& p) { p.echoTime = 1; }, [](const ReverbProperties& p) { return p.echoTime == 0.25f; }},
        {"ReverbDelay 0.5", [](ReverbProperties& p) { p.reverbDelay = 0.5f; }, [](const ReverbProperties& p) { return p.reverbDelay == 0.1f; }},
    };
    for (const Case& c : cases) {
        // Starting from the defaults each time keeps one case's extreme value out of the next.
        // Instance 2 has no unit here, since createInstance was not called; its properties are
        // stored all the same.
        ReverbProperties p = defaultsOf(2);
        c.set(p);
        ASSERT_EQ(reverb.setProperties(p), RESULT_OK) << c.field;
        ReverbProperties back{};
        // The instance field is an input to getProperties: it selects which instance fills the
        // rest of the struct.
        back.instance = 2;
        ASSERT_EQ(reverb.getProperties(&back), RESULT_OK);
        EXPECT_TRUE(c.stored(back)) << c.field;
    }
    for (int instance : {4, -1}) {
        ReverbProperties p = defaultsOf(0);
        p.instance = instance;
        EXPECT_EQ(reverb.setProperties(p), ERR_REVERB_INSTANCE);
        EXPECT_EQ(reverb.getProperties(&p), ERR_REVERB_INSTANCE);
    }
    EXPECT_EQ(reverb.getProperties(nullptr), ERR_INVALID_PARAM);
}

TEST(ReverbInstances, InitGivesEveryInstanceTheDefaults)
{
    EffectSystem s;
    ReverbI reverb;
    ASSERT_EQ(reverb.init(s.si), RESULT_OK);
    for (int i = 0; i < ReverbI::kInstances; ++i) {
        ReverbProperties back{};
        back.instance = i;
        ASSERT_EQ(reverb.getProperties(&back), RESULT_OK);
        ReverbProperties expected = defaultsOf(i);
        // A comparison of bytes covers every field, including ones added later, but is stricter
        // than ==: -0.0f against 0.0f, or differing padding, would fail.
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof(back)), 0) << "instance " << i;
    }
}

// Only changed fields reach the unit, in parameter order; the unit starts with its dry level
// at -10000 mB.
TEST(ReverbInstances, ChangedFieldsReachTheUnit)
{
    EffectSystem s;
    // The entry must be replaced before createInstance, because the instance's unit is made from
    // it.
    DSPDescription* d = sfxReverbDescriptionOf(s);
    ASSERT_NE(d, nullptr);
    *d = DSPDescription{}; // a plain unit that only records its sets
    std::strcpy(d->name, "recording reverb");
    d->type = 18;
    // Parameters 0 to 14, which takes in the highest index expected below, 14 for lfReference.
    d->numParameters = 15;
    d->setParameter = recordSet;
    ReverbI reverb;
    ASSERT_EQ(reverb.init(s.si), RESULT_OK);
    gSets.clear();
    ASSERT_EQ(reverb.createInstance(1), RESULT_OK);
    ASSERT_NE(reverb.unit(1), nullptr);
    // Creation sends this one set and no others; the properties still at their defaults cause
    // none.
    ASSERT_EQ(gSets.size(), 1u);
    EXPECT_EQ(gSets[0], std::make_pair(0, -10000.0f));

    gSets.clear();
    ReverbProperties p = defaultsOf(1);
    p.lfReference = 300;
    p.decayTime = 2.5f;
    p.room = -500;
    p.density = 40;
    p.echoDepth = 0.5f; // no unit parameter
    ASSERT_EQ(reverb.setProperties(p), RESULT_OK);
    // Comparing whole vectors checks values, count and order together: five fields were changed,
    // four sets arrive, and echoDepth adds none.
    const std::vector<std::pair<int, float>> expected = {{1, -500.0f}, {4, 2.5f}, {11, 40.0f}, {14, 300.0f}};
    EXPECT_EQ(gSets, expected);
    gSets.clear();
    ASSERT_EQ(reverb.setProperties(p), RESULT_OK);
    EXPECT_TRUE(gSets.empty()) << "nothing changed";

    DSPI* target = s.si->channelGroupTarget();
    ASSERT_NE(target, nullptr);
    // Connection changes are queued, so the inputs are counted only after a flush. Releasing the
    // instance must also take its unit out of the target, which brings the count back to this
    // value.
    int before = target->numInputs();
    ASSERT_EQ(target->addInput(reverb.unit(1), nullptr), RESULT_OK);
    s.si->flushDSPConnectionRequests(true);
    ASSERT_EQ(target->numInputs(), before + 1);
    ASSERT_EQ(reverb.releaseInstance(1), RESULT_OK);
    s.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(reverb.unit(1), nullptr);
    EXPECT_EQ(target->numInputs(), before);
    EXPECT_EQ(reverb.releaseInstance(4), ERR_REVERB_INSTANCE);
    EXPECT_EQ(reverb.createInstance(4), ERR_REVERB_INSTANCE);

    // The lookup goes by type, so renumbering the entry hides it from createInstance. It is put
    // back before the last check, which fails for another reason: that object never had init
    // called.
    d->type = 99; // no SFX reverb registered any more
    EXPECT_EQ(reverb.createInstance(2), ERR_PLUGIN_MISSING);
    d->type = 18;
    ReverbI unbound;
    EXPECT_EQ(unbound.createInstance(0), ERR_INITIALIZATION);
}

TEST(ReverbInstances, ChannelRecords)
{
    EffectSystem s;
    ReverbI reverb;
    ASSERT_EQ(reverb.init(s.si), RESULT_OK);
    ReverbChannelRecord r{};
    // Instance 0 has its channel records straight after init, whereas instance 2 below gets them
    // only from createInstance.
    ASSERT_EQ(reverb.getChanProperties(0, 3, &r), RESULT_OK);
    EXPECT_EQ(r.flags, 0x17u);
    EXPECT_EQ(r.direct, 0);
    EXPECT_EQ(r.room, 0);
    EXPECT_EQ(r.occlusionLFRatio, 0.25f);
    EXPECT_EQ(r.occlusionRoomRatio, 1.5f);
    EXPECT_EQ(r.occlusionDirectRatio, 1.0f);
    EXPECT_EQ(r.exclusionLFRatio, 1.0f);
    EXPECT_EQ(r.airAbsorptionFactor, 1.0f);
    EXPECT_EQ(r.rolloffFactor, 0.0f);
    EXPECT_EQ(r.connection, nullptr);

    EXPECT_EQ(reverb.getChanProperties(2, 0, &r), ERR_REVERB_INSTANCE) << "no records before the instance exists";
    ASSERT_EQ(reverb.createInstance(2), RESULT_OK);
    ASSERT_EQ(reverb.getChanProperties(2, 0, &r), RESULT_OK);
    EXPECT_EQ(r.flags, 0x47u);

    // Traced through the store: 0x91 goes in for instance 2, 0x10 and 0x80 are dropped, 0x40 is
    // added and 0x01 stays, which gives 0x41.
    r.flags = 0x10 | 0x80 | 0x01;
    r.room = -1200;
    ASSERT_EQ(reverb.setChanProperties(2, 5, r), RESULT_OK);
    ReverbChannelRecord back{};
    ASSERT_EQ(reverb.getChanProperties(2, 5, &back), RESULT_OK);
    EXPECT_EQ(back.flags, 0x41u) << "its own instance bit, the others cleared";
    EXPECT_EQ(back.room, -1200);
    ASSERT_EQ(reverb.setChanLevel(2, 5, 0.25f), RESULT_OK);
    float level = 0;
    ASSERT_EQ(reverb.getChanLevel(2, 5, &level), RESULT_OK);
    EXPECT_EQ(level, 0.25f);
    ASSERT_EQ(reverb.resetChanProperties(2, 5), RESULT_OK);
    ASSERT_EQ(reverb.getChanProperties(2, 5, &back), RESULT_OK);
    EXPECT_EQ(back.room, 0);
    EXPECT_EQ(back.flags, 0x47u);

    // Valid channels run from 0 to numChannels() - 1, so the count itself is the first index
    // refused and the last channel is still accepted.
    const int channels = s.si->numChannels();
    ASSERT_GT(channels, 0);
    EXPECT_EQ(reverb.getChanProperties(0, channels, &r), ERR_INVALID_PARAM);
    EXPECT_EQ(reverb.setChanProperties(0, -1, r), ERR_INVALID_PARAM);
    EXPECT_EQ(reverb.setChanLevel(4, 0, 1), ERR_REVERB_INSTANCE);
    EXPECT_EQ(reverb.setChanLevel(0, channels - 1, 1), RESULT_OK);
}

TEST(ReverbInstances, ZonePresence)
{
    EffectSystem s;
    ReverbI zone, flat;
    ASSERT_EQ(zone.init(s.si, true, 2), RESULT_OK);
    ASSERT_EQ(flat.init(s.si, false, 0), RESULT_OK);
    const float centre[3] = {1, 2, 3};
    zone.set3DAttributes(centre, 10, 20);
    flat.set3DAttributes(centre, 10, 20);
    struct Case {
        float distance, gain, weight;
    };
    // Between the radii the weight falls linearly and the gain is 10^(-3 * (1 - weight)). At 15
    // the weight is (20 - 15) / (20 - 10) = 0.5 and the gain 10^-1.5; at 17.5 they are 0.25 and
    // 10^-2.25. At 20 the gain is exactly 0 rather than 10^-3.
    const Case cases[] = {{0, 1, 1},     {10, 1, 1},  {15, float(std::pow(10.0, -1.5)), 0.5f},
                          {17.5f, float(std::pow(10.0, -2.25)), 0.25f}, {20, 0, 0}, {25, 0, 0}};
    for (const Case& c : cases) {
        // The offsets 0.6 and 0.8 form a unit vector, since 0.36 + 0.64 = 1, so the listener is
        // c.distance from the centre: 15 gives 9 along y and 12 along z.
        const float listener[3] = {1, 2 + c.distance * 0.6f, 3 + c.distance * 0.8f};
        // Neither result can be -1, so an output left unwritten fails the checks.
        float gain = -1, weight = -1;
        ASSERT_EQ(zone.getPresence(listener, &gain, &weight), RESULT_OK);
        EXPECT_NEAR(gain, c.gain, 1e-5f) << c.distance;
        EXPECT_NEAR(weight, c.weight, 1e-5f) << c.distance;
        ASSERT_EQ(flat.getPresence(listener, &gain, &weight), RESULT_OK);
        EXPECT_EQ(gain, 1.0f) << "no 3D flag";
        EXPECT_EQ(weight, 1.0f);
    }
}

TEST(ReverbInstances, BlendOnTheMillibelScale)
{
    ReverbProperties a = defaultsOf(0), b = defaultsOf(0);
    a.room = -1000;
    b.room = -3000;
    a.hfReference = 1000;
    b.hfReference = 4000;
    a.decayTime = 1;
    b.decayTime = 3;
    ReverbBlend sum;
    ReverbI::accumulateProperties(sum, a, 1);
    ReverbI::accumulateProperties(sum, b, 1);
    ReverbProperties out;
    // The factor 0.5 is one over the summed weights, 1 + 1. Fields blend on different scales:
    // decayTime takes the plain mean, (1 + 3) / 2 = 2; hfReference the geometric mean, sqrt(1000 *
    // 4000) = 2000; room is averaged as a linear amount, so the louder zone dominates and the
    // result is -1336 instead of -2000.
    ReverbI::blendedProperties(&out, sum, 0.5f);
    EXPECT_EQ(out.room, -1336);
    EXPECT_NEAR(out.hfReference, 2000.0f, 0.05f);
    EXPECT_FLOAT_EQ(out.decayTime, 2.0f);

    ReverbBlend roomOnly;
    // Adds the room alone, as exp(-1000 / 500) = exp(-2) at weight 1, and leaves the other sums at
    // 0. Zero has no logarithm, so blending gives such a level the floor of -10000.
    ReverbI::accumulateRoom(roomOnly, a, 1);
    EXPECT_FLOAT_EQ(roomOnly.room, float(std::exp(-2.0)));
    EXPECT_EQ(roomOnly.reverb, 0.0f);
    ReverbI::blendedProperties(&out, roomOnly, 1);
    EXPECT_EQ(out.reverb, -10000) << "a sum not above 0";
}

#include "../core/ErrorCapture.h"
#include "audio/api/Sono.h"
#include "audio/sound/SoundFxMaster.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/objects/AttInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {

// Records what reaches the unit, in order.
class RECORDINGFX : public SOUNDFXSONOMASTER {
public:
    using SOUNDFXSONOMASTER::SOUNDFXSONOMASTER;
    std::vector<std::pair<int, float>> sent;

protected:
    void SendParameter(int index, float value) override
    {
        sent.emplace_back(index, value);
        SOUNDFXSONOMASTER::SendParameter(index, value);
    }
};

class SoundFxTemplate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem()); }
    void TearDown() override { SOUNDSONOMANAGER::ShutdownSONOSystem(); }
    static int UnitType(SONO::DSP* unit)
    {
        int type = -1;
        EXPECT_EQ(unit->getType(&type), SONO::RESULT_OK);
        return type;
    }
    ERRORCAPTURE errors;
};

using SENT = std::vector<std::pair<int, float>>;

TEST_F(SoundFxTemplate, SettingTheKindMakesItsUnitAndSendsTheBlockByIndex)
{
    struct Case {
        int32_t type;
        int unitType;
        SENT sent;
    };
    const Case cases[] = {
        {SOUNDFXMASTER::kEcho, 6, {{0, 500.0f}, {1, 0.5f}, {2, 0.0f}, {3, 1.0f}, {4, 1.0f}}},
        {SOUNDFXMASTER::kPitchShift, 11, {{0, 1.0f}, {1, 1024.0f}, {3, 0.0f}}},
        {SOUNDFXMASTER::kLowPass, 3, {{0, 5000.0f}, {1, 1.0f}}},
        {SOUNDFXMASTER::kOscillator, 2, {{0, 0.0f}, {1, 220.0f}}},
        {SOUNDFXMASTER::kLowPassSimple, 19, {{0, 5000.0f}}},
    };
    for (const Case& c : cases) {
        RECORDINGFX fx("fx", nullptr);
        fx.SetEffectType(c.type);
        ASSERT_NE(fx.Unit(), nullptr) << c.type;
        EXPECT_EQ(UnitType(fx.Unit()), c.unitType);
        EXPECT_EQ(fx.sent, c.sent) << c.type;
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundFxTemplate, ReverbFreezeIsSentAsOne)
{
    RECORDINGFX fx("fx", nullptr);
    fx.SetEffectType(SOUNDFXMASTER::kReverb);
    fx.sent.clear();
    fx.SetSlotChoice<5>(1); // Mode FREEZE
    EXPECT_EQ(fx.sent, (SENT{{5, 1.0f}}));
    EXPECT_EQ(fx.GetSlotChoice<5>(), 1);
}

TEST_F(SoundFxTemplate, ParametersSetAfterTheKindReachTheRunningUnit)
{
    RECORDINGFX fx("fx", nullptr);
    fx.SetEffectType(SOUNDFXMASTER::kLowPass);
    fx.sent.clear();
    fx.SetSlot<0>(800.0f); // LPCutoff
    EXPECT_EQ(fx.sent, (SENT{{0, 800.0f}}));
    float cutoff = 0;
    ASSERT_EQ(fx.Unit()->getParameter(0, &cutoff), SONO::RESULT_OK);
    EXPECT_FLOAT_EQ(cutoff, 800.0f);
    // The same kind again: a fresh unit with the stored block.
    fx.SetEffectType(SOUNDFXMASTER::kLowPass);
    EXPECT_EQ(fx.sent.back(), (std::pair<int, float>{1, 1.0f}));
    ASSERT_EQ(fx.Unit()->getParameter(0, &cutoff), SONO::RESULT_OK);
    EXPECT_FLOAT_EQ(cutoff, 800.0f);
}

TEST_F(SoundFxTemplate, SlotsAreSharedAcrossAttributeNamesAndUnknownKindsHaveNone)
{
    RECORDINGFX fx("fx", nullptr);
    fx.SetEffectType(SOUNDFXMASTER::kEcho);
    fx.SetSlot<0>(250.0f);               // LPCutoff writes the echo's Delay
    EXPECT_EQ(fx.GetSlot<0>(), 250.0f); // Delay
    EXPECT_EQ(fx.GetSlot<1>(), 0.5f);   // Rate reads DecayRatio
    EXPECT_EQ(fx.GetSlot<7>(), 0.0f);   // beyond the echo's five slots

    RECORDINGFX odd("odd", nullptr);
    odd.SetEffectType(20);
    EXPECT_EQ(odd.Unit(), nullptr);
    odd.SetSlot<0>(3.0f);
    EXPECT_EQ(odd.GetSlot<0>(), 0.0f);
    EXPECT_TRUE(odd.sent.empty());

    // A fresh template reads the defaults of its kind (OSCILLATOR).
    SOUNDFXMASTER plain("plain", nullptr);
    EXPECT_EQ(plain.GetSlot<1>(), 220.0f);
}

TEST_F(SoundFxTemplate, CopyTakesTheKindAndItsParameters)
{
    SOUNDFXMASTER a("a", nullptr);
    a.SetEffectType(SOUNDFXMASTER::kChorus);
    a.SetSlot<7>(0.25f);
    RECORDINGFX b("b", nullptr);
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_EQ(b.GetEffectType(), SOUNDFXMASTER::kChorus);
    EXPECT_EQ(b.GetSlot<7>(), 0.25f);
    EXPECT_EQ(b.sent.back(), (std::pair<int, float>{7, 0.25f}));
}

TEST_F(SoundFxTemplate, AttributeTableHasSixtyRowsWithTheirSlots)
{
    int rows = 0;
    while (SOUNDFXMASTER::s_attributes[rows].type != ATT_END)
        ++rows;
    EXPECT_EQ(rows, 60);
    struct Row {
        int at;
        const char* name;
    };
    for (Row r : {Row{0, "EffectType"}, Row{3, "LPCutoff"}, Row{25, "PSMaxChannels"}, Row{39, "Mode"},
                  Row{58, "LFReference"}, Row{59, "SCutOff"}}) {
        EXPECT_STREQ(SOUNDFXMASTER::s_attributes[r.at].name, r.name);
    }
    // Writing a row through the table writes the slot the row names.
    SOUNDFXMASTER fx("fx", nullptr);
    fx.SetEffectType(SOUNDFXMASTER::kSfxReverb);
    SOUNDFXMASTER::s_attributes[58].setter.f(&fx, 0, 123.0f);
    EXPECT_EQ(fx.GetSlot<14>(), 123.0f);
    EXPECT_EQ(SOUNDFXMASTER::s_attributes[54].getter.f(&fx, 0), 100.0f); // Diffusion
}

} // namespace

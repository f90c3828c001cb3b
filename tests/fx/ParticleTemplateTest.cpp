// Particle emitter templates: attribute rows and defaults, the flag word, key-text storage,
// flipbook values, the material held while copies exist, and copying.
#include "../core/RowText.h"
#include "ParticleWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

// One expected attribute row. The value is the text that RowText gives for an element, so an unset
// string row is written as two quote marks, and in a row with several elements the same text must
// match each of them.
struct ROWDEFAULT {
    const char* name;
    int32_t type;
    int32_t count;
    const char* value;
};

// Compared by index with s_attributes, so the order here is part of the contract. Adding, removing
// or moving an attribute means changing this table in the same place, together with the size of
// 53. Moving a boolean row also changes the flag bit that the next test expects for it.
const ROWDEFAULT kRows[53] = {
    {"EmitterSize", ATT_V3, 1, "1,1,1"},         {"PositionOffset", ATT_V3, 1, "0,0,0"},
    {"RelativeScale", ATT_BOOL, 1, "false"},     {"EmitterShape", ATT_ENUM, 1, "0"},
    {"RateRange", ATT_V2, 1, "10,20"},           {"MaxParticles", ATT_INT, 1, "10"},
    {"ParticleLimit", ATT_INT, 1, "-1"},         {"ParticleCount", ATT_INT, 1, "-1"},
    {"ParticleTimer", ATT_FLOAT, 1, "-1"},       {"SimulateTime", ATT_FLOAT, 1, "0"},
    {"AutoEnabled", ATT_BOOL, 1, "true"},        {"EmittAllAtOnce", ATT_BOOL, 1, "false"},
    {"ReleaseOnDetach", ATT_BOOL, 1, "true"},    {"RelativeSpeed", ATT_BOOL, 1, "false"},
    {"LifeRange", ATT_V2, 1, "1,1"},             {"MassRange", ATT_V2, 1, "1,1"},
    {"BirthSpeedRange", ATT_V2, 1, "1,1"},       {"BirthAxis", ATT_ENUM, 1, "0"},
    {"BirthAxisConeX", ATT_V2, 1, "0,0"},        {"BirthAxisConeY", ATT_V2, 1, "0,0"},
    {"BirthForceType", ATT_ENUM, 1, "0"},        {"BirthForce", ATT_V2, 1, "0,0"},
    {"BirthForceTime", ATT_V2, 1, "0,0"},        {"BirthOpacity", ATT_V2, 1, "1,1"},
    {"FollowSpeed", ATT_BOOL, 1, "true"},        {"BirthYaw", ATT_V2, 1, "0,0"},
    {"BirthYawSpeed", ATT_V2, 1, "0,0"},         {"BirthYrot", ATT_V2, 1, "0,0"},
    {"BirthYrotSpeed", ATT_V2, 1, "0,0"},        {"BirthXrot", ATT_V2, 1, "0,0"},
    {"BirthXrotSpeed", ATT_V2, 1, "0,0"},        {"BirthColorStart", ATT_RGB, 1, "255,255,255"},
    {"BirthColorEnd", ATT_RGB, 1, "255,255,255"}, {"BirthSizeRange", ATT_V2, 1, "1,1"},
    {"ParticleType", ATT_ENUM, 1, "0"},          {"Shader", ATT_STRING, 1, "''"},
    {"UseSourceUV", ATT_BOOL, 1, "false"},       {"FlipbookType", ATT_ENUM, 1, "0"},
    {"FlipbookX", ATT_INT, 1, "1"},              {"FlipbookY", ATT_INT, 1, "1"},
    {"FlipbookFrame", ATT_INT, 1, "1"},          {"FlipbookFPS", ATT_INT, 1, "1"},
    {"Gravity", ATT_V3, 1, "0,-9.81,0"},         {"SceneCollision", ATT_BOOL, 1, "false"},
    {"SceneCollisionFriction", ATT_FLOAT, 1, "1"}, {"ForceFields", ATT_BOOL, 1, "false"},
    {"AirResistance", ATT_FLOAT, 1, "0"},        {"Relative", ATT_BOOL, 1, "false"},
    {"KeyFrames", ATT_INT, 1, "0"},              {"KeyTime", ATT_FLOAT, 10, "0"},
    {"KeyColor", ATT_STRING, 10, "''"},          {"KeyOpacity", ATT_STRING, 10, "''"},
    {"KeyScale", ATT_STRING, 10, "''"},
};

TEST(ParticleTemplate, RowsInOrderWithTheirDefaults)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("smoke");
    ASSERT_NE(t, nullptr);
    const ATTINFO* rows = PARTICLEEMITTERMASTER::s_attributes;
    int32_t n = 0;
    // The attribute table carries no length; a row of type ATT_END closes it.
    while (rows[n].type != ATT_END)
        ++n;
    // Must stop the test on a mismatch, because the loop below uses n to index kRows and would
    // read past its end if the class had more rows.
    ASSERT_EQ(n, 53);
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kRows[i].name);
        EXPECT_STREQ(rows[i].name, kRows[i].name);
        EXPECT_EQ(rows[i].type, kRows[i].type);
        EXPECT_EQ(rows[i].count, kRows[i].count);
        // KeyTime and the three key text rows have ten elements. Nothing has been stored yet, so
        // this also reads elements that have no storage behind them.
        for (int32_t e = 0; e < rows[i].count; ++e)
            EXPECT_EQ(RowText(rows[i], t, e), kRows[i].value) << "element " << e;
    }
    EXPECT_FALSE(t->GetMaterialId().IsSet());
    EXPECT_FALSE(t->KeysDirty());
    // The colour rows hold bytes while these getters give fractions, so the default of 255 has to
    // read as 1.
    EXPECT_EQ(t->GetColorStartFloats()[0], 1.0f);
    EXPECT_EQ(t->GetColorEndFloats()[2], 1.0f);
}

// Ties each boolean row to one bit of the flag word by its rank among the boolean rows:
// RelativeScale is bit 0, AutoEnabled bit 1, and so on to Relative at bit 9. Other row types do
// not use up a bit.
TEST(ParticleTemplate, BooleansAreBitsZeroToNineInRowOrder)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("bits");
    ASSERT_NE(t, nullptr);
    const ATTINFO* rows = PARTICLEEMITTERMASTER::s_attributes;
    // All off first, then each row on alone must light exactly its bit.
    for (int32_t i = 0; rows[i].type != ATT_END; ++i)
        if (rows[i].type == ATT_BOOL)
            rows[i].setter.b(t, 0, false);
    // Some booleans default to true, such as AutoEnabled and FollowSpeed. Without the clearing
    // pass their bits would show up in every comparison below.
    EXPECT_EQ(t->GetFlags(), 0u);
    uint32_t bit = 0;
    for (int32_t i = 0; rows[i].type != ATT_END; ++i) {
        if (rows[i].type != ATT_BOOL)
            continue;
        rows[i].setter.b(t, 0, true);
        // Compares the whole word and not just the one bit, so a setter that also touches a
        // neighbour fails here. The fourth boolean, ReleaseOnDetach, must give 1 << 3, which is 8.
        EXPECT_EQ(t->GetFlags(), 1u << bit) << rows[i].name;
        EXPECT_TRUE(rows[i].getter.b(t, 0)) << rows[i].name;
        // Switched off again so that the next row starts from an empty word.
        rows[i].setter.b(t, 0, false);
        ++bit;
    }
    // Guards against a table with missing booleans, for which the loop would pass with fewer
    // checks.
    EXPECT_EQ(bit, 10u);
}

// Storage for key times and texts is made on the first write and grows in steps of four entries,
// with ten as the limit. Index 4 needs five entries and gets 8; index 9 needs ten, and the step to
// 12 is cut to 10.
TEST(ParticleTemplate, KeyTextsGrowInStepsAndRefuseNegativeTimes)
{
    PARTICLEWORLD world;
    ERRORCAPTURE errors;
    const struct {
        int32_t index;
        uint32_t count;
    } growth[] = {{4, 8}, {9, 10}, {0, 4}, {3, 4}, {7, 8}};
    for (const auto& row : growth) {
        // A new template for each row, because the block keeps its size once grown and a later row
        // with a smaller index would see the earlier count.
        PARTICLEEMITTERMASTER* t = world.Emitter(("grow" + std::to_string(row.index)).c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetKeyTextCount(), 0u);
        t->SetKeyTime(row.index, 0.25f);
        EXPECT_EQ(t->GetKeyTextCount(), row.count) << row.index;
        EXPECT_EQ(t->GetKeyTime(row.index), 0.25f);
        // Entries not yet set read as time 0 and empty texts; past the count too.
        for (int32_t i = 0; i < 12; ++i) {
            if (i == row.index)
                continue;
            EXPECT_EQ(t->GetKeyTime(i), 0.0f) << i;
            EXPECT_STREQ(t->GetKeyColor(i).CStr(), "") << i;
            EXPECT_STREQ(t->GetKeyScale(i).CStr(), "") << i;
        }
    }
    // Index 1 needs two entries, so this template starts with a block of four.
    PARTICLEEMITTERMASTER* t = world.Emitter("negative");
    t->SetKeyColor(1, LITESTRING("1,0,0"));
    t->SetKeyTime(1, 0.5f);
    // The refused time must leave the stored 0.5 and the text of the same entry alone, and report
    // exactly one message.
    t->SetKeyTime(1, -1.0f);
    EXPECT_EQ(t->GetKeyTime(1), 0.5f);
    EXPECT_STREQ(t->GetKeyColor(1).CStr(), "1,0,0");
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Key Frame Time cannot be a negative number."});
    // Texts survive the growth that moves them to a larger block.
    t->SetKeyOpacity(9, LITESTRING("%0.5"));
    // Writing entry 9 takes the block from 4 to 10 entries, so entry 1 has to be carried over.
    EXPECT_EQ(t->GetKeyTextCount(), 10u);
    EXPECT_STREQ(t->GetKeyColor(1).CStr(), "1,0,0");
    EXPECT_EQ(t->GetKeyTime(1), 0.5f);
    EXPECT_STREQ(t->GetKeyOpacity(9).CStr(), "%0.5");
    // Out of the ten rows: nothing stored, no growth.
    t->SetKeyScale(10, LITESTRING("2,2"));
    t->SetKeyScale(-1, LITESTRING("2,2"));
    EXPECT_EQ(t->GetKeyTextCount(), 10u);
    EXPECT_STREQ(t->GetKeyScale(10).CStr(), "");
}

// Only the upper end is limited: 12 becomes 10, but -2 is stored as it is. The first two rows both
// end at 10, which shows that setting the value already stored still marks the keys dirty.
TEST(ParticleTemplate, KeyFramesClampsToTenAndMarksKeysDirty)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("keys");
    const struct {
        int32_t set, stored;
    } rows[] = {{12, 10}, {10, 10}, {3, 3}, {0, 0}, {-2, -2}};
    for (const auto& row : rows) {
        // A step rebuilds the key table and clears the mark, so each row starts clean and the mark
        // seen afterwards comes from its own SetKeyFrames call.
        t->Step();
        EXPECT_FALSE(t->KeysDirty());
        t->SetKeyFrames(row.set);
        EXPECT_EQ(t->GetKeyFrames(), row.stored) << row.set;
        EXPECT_TRUE(t->KeysDirty()) << row.set;
    }
    // Texts alone leave the table as it is until KeyFrames is set again.
    t->SetKeyFrames(1);
    t->SetKeyColor(0, LITESTRING("0.5,0.5,0.5"));
    t->Step();
    EXPECT_EQ(t->GetKey(0).mode, PARTICLEKEY::kColor);
    t->SetKeyColor(0, LITESTRING("0.1,0.2,0.3"));
    t->Step();
    // The step found no dirty mark, so the table still holds the colour parsed before the text
    // changed.
    EXPECT_EQ(t->GetKey(0).color[0], 0.5f);
    t->SetKeyFrames(1);
    t->Step();
    EXPECT_EQ(t->GetKey(0).color[0], 0.1f);
}

// The derived values are cell width 1 / columns, cell height 1 / rows and cycle frames / frames
// per second. With 4, 2, 16 and 8 that gives 0.25, 0.5 and 2 seconds. They stay zero until
// OnCreate works them out; after that each setter refreshes what depends on it.
TEST(ParticleTemplate, FlipbookValuesComeWithCreationAndFollowTheSetters)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("book");
    t->SetFlipbookX(4);
    t->SetFlipbookY(2);
    t->SetFlipbookFrame(16);
    t->SetFlipbookFPS(8);
    // Before creation only the attributes change.
    EXPECT_EQ(t->GetFlipbookX(), 4);
    EXPECT_EQ(t->GetCellWidth(), 0.0f);
    EXPECT_EQ(t->GetFlipbookCycle(), 0.0f);
    t->OnCreate();
    EXPECT_EQ(t->GetCellWidth(), 0.25f);
    EXPECT_EQ(t->GetCellHeight(), 0.5f);
    EXPECT_EQ(t->GetFlipbookCycle(), 2.0f);
    EXPECT_EQ(t->GetColumnCountF(), 4.0f);
    EXPECT_EQ(t->GetFrameCountF(), 16.0f);
    EXPECT_EQ(t->GetFramesPerSecondF(), 8.0f);
    // The rows run in order on one template and build on each other, so they can't be reordered. A
    // zero divisor gives zero: with fps 0 the cycle stays 0 even when the frames change to 8, and
    // fps 4 then yields 8 / 4 = 2 from the frames stored meanwhile.
    const struct {
        const char* step;
        void (PARTICLEEMITTERMASTER::*set)(int32_t);
        int32_t value;
        float cycle, width, height;
    } rows[] = {
        {"fps 0", &PARTICLEEMITTERMASTER::SetFlipbookFPS, 0, 0.0f, 0.25f, 0.5f},
        {"frames with fps 0", &PARTICLEEMITTERMASTER::SetFlipbookFrame, 8, 0.0f, 0.25f, 0.5f},
        {"fps 4", &PARTICLEEMITTERMASTER::SetFlipbookFPS, 4, 2.0f, 0.25f, 0.5f},
        {"frames 12", &PARTICLEEMITTERMASTER::SetFlipbookFrame, 12, 3.0f, 0.25f, 0.5f},
        {"columns 0", &PARTICLEEMITTERMASTER::SetFlipbookX, 0, 3.0f, 0.0f, 0.5f},
        {"columns 8", &PARTICLEEMITTERMASTER::SetFlipbookX, 8, 3.0f, 0.125f, 0.5f},
        {"rows 0", &PARTICLEEMITTERMASTER::SetFlipbookY, 0, 3.0f, 0.125f, 0.0f},
        {"rows 4", &PARTICLEEMITTERMASTER::SetFlipbookY, 4, 3.0f, 0.125f, 0.25f},
    };
    for (const auto& row : rows) {
        (t->*row.set)(row.value);
        // All three values are checked after each step, so a setter that disturbs a value it does
        // not own is caught.
        EXPECT_EQ(t->GetFlipbookCycle(), row.cycle) << row.step;
        EXPECT_EQ(t->GetCellWidth(), row.width) << row.step;
        EXPECT_EQ(t->GetCellHeight(), row.height) << row.step;
    }
}

// The first copy looks up the material by the template's shader name, then falls back to
// "default", and takes one use for the template as a whole. Destroying the copies gives that use
// back and clears the id.
TEST(ParticleTemplate, FirstCopyHoldsTheMaterialUntilTheLastIsGone)
{
    const struct {
        const char* shader;
        bool makeNamed, makeDefault;
        const char* held; // null: none and the message
    } rows[] = {
        {"smoke", true, true, "smoke"},
        {"missing", false, true, "default"},
        {"", false, true, "default"},
        {"missing", false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shader);
        // World and error capture are made anew for each row, so use counts start at zero and a
        // material from one row can't satisfy the lookup of the next.
        PARTICLEWORLD world;
        ERRORCAPTURE errors;
        SHADERMASTER* named = row.makeNamed ? world.Material(row.shader) : nullptr;
        SHADERMASTER* fallback = row.makeDefault ? world.Material("default") : nullptr;
        PARTICLEEMITTERMASTER* t = world.Emitter("puff");
        ASSERT_NE(t, nullptr);
        t->SetShader(LITESTRING(row.shader));
        t->CreateCopy(); // as precaching makes them
        t->CreateCopy();
        ASSERT_EQ(t->copiesCreated, 2);
        // The copies were created but not activated, so they wait in the free list, where their
        // class can be checked.
        EXPECT_NE(dynamic_cast<PARTICLEEMITTERRESOURCE*>(t->firstFree), nullptr);
        // The material made under the shader's own name wins; the default counts only when there
        // is none.
        SHADERMASTER* held = row.held ? (named ? named : fallback) : nullptr;
        if (held) {
            EXPECT_EQ(t->GetMaterialId(), held->id);
            EXPECT_EQ(held->GetUseCount(), 1); // the second copy takes no second use
            EXPECT_STREQ(held->ShortName(), row.held);
            EXPECT_TRUE(errors.Take().empty());
        } else {
            // With neither material present the copies still exist and only the id stays unset,
            // with one message for the two copies.
            EXPECT_FALSE(t->GetMaterialId().IsSet());
            EXPECT_EQ(errors.Take(),
                      std::vector<std::string>{"PARTICLEEMITTERMASTER::OnCopyCreated() - Can't get shader default!!!!"});
        }
        EXPECT_TRUE(t->InUse());
        // When the named material was found, the default must not have been taken as well.
        if (fallback && fallback != held) {
            EXPECT_EQ(fallback->GetUseCount(), 0);
        }
        t->DestroyCopies(true);
        EXPECT_FALSE(t->InUse());
        EXPECT_FALSE(t->GetMaterialId().IsSet());
        if (held) {
            EXPECT_EQ(held->GetUseCount(), 0);
        }
        EXPECT_TRUE(errors.Take().empty());
    }
}

// Copies a template with changed rows onto one that already has its own key texts, then compares
// all rows as text.
TEST(ParticleTemplate, CopyFromTakesEveryRowAndReplacesKeyTexts)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* from = world.Emitter("from");
    PARTICLEEMITTERMASTER* to = world.Emitter("to");
    // Flipbook values are worked out only from creation on, so both templates are created before
    // the setters and the copy.
    from->OnCreate();
    to->OnCreate();
    from->SetEmitterSize(VECTOR3(2, 3, 4));
    from->SetRateRange(VECTOR2(1, 2));
    from->SetMaxParticles(77);
    from->SetReleaseOnDetach(false);
    from->SetRelative(true);
    from->SetBirthColorStart(RGB(51, 102, 0));
    from->SetShader(LITESTRING("glow"));
    from->SetFlipbookX(4);
    from->SetFlipbookFrame(6);
    from->SetFlipbookFPS(3);
    from->SetGravity(VECTOR3(0, -1, 0));
    from->SetAirResistance(0.5f);
    from->SetKeyFrames(2);
    from->SetKeyTime(1, 0.75f);
    from->SetKeyColor(0, LITESTRING("0,0,0"));
    from->SetKeyScale(1, LITESTRING("%(2,3)"));
    // Entry 8 gives the target a block of ten, while the source needs only four. Leftovers of this
    // text or the next would show up in the row comparison below.
    to->SetKeyColor(8, LITESTRING("1,1,1"));
    to->SetKeyOpacity(5, LITESTRING("0.2"));

    ASSERT_TRUE(to->CopyFrom(from));
    const ATTINFO* rows = PARTICLEEMITTERMASTER::s_attributes;
    for (int32_t i = 0; rows[i].type != ATT_END; ++i)
        for (int32_t e = 0; e < rows[i].count; ++e)
            EXPECT_EQ(RowText(rows[i], to, e), RowText(rows[i], from, e)) << rows[i].name << " " << e;
    EXPECT_EQ(to->GetKeyTextCount(), 4u); // the old block of ten is gone
    // Bytes turn into fractions of 255: 51 / 255 is 0.2 and 102 / 255 is 0.4.
    EXPECT_EQ(to->GetColorStartFloats()[0], 0.2f);
    EXPECT_EQ(to->GetColorStartFloats()[1], 0.4f);
    // The derived values must follow the copied rows: 1 / 4 columns is 0.25, and 6 frames at 3 per
    // second make a cycle of 2.
    EXPECT_EQ(to->GetCellWidth(), 0.25f);
    EXPECT_EQ(to->GetFlipbookCycle(), 2.0f);
    EXPECT_TRUE(to->KeysDirty());

    // Another class: refused.
    SHADERMASTER* material = world.Material("glow");
    EXPECT_FALSE(to->CopyFrom(material));
}

} // namespace

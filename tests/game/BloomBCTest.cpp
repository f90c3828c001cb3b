// The game's bloom callback: its three attributes and its copy.
#include "game/look/BloomBC.h"
#include "game/play/GameLeastClasses.h"
#include "render/dx9/PassCallbacksDX9.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vossik;

namespace {

// Checks the bloom callback through its attribute table, the way generic code would read and write
// it, and then through its copy. Row finds a table entry by name, and both tests use its getters
// and setters on plain BLOOMBC objects. A name that is not in the table fails the test but still
// yields the first row, so the reference stays valid.
const ATTINFO& Row(const char* name)
{
    for (const ATTINFO* row = BLOOMBC::s_attributes; row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return *row;
    ADD_FAILURE() << name;
    return BLOOMBC::s_attributes[0];
}

const char* const kNames[] = {"FinalComposeSceneFiltering", "FinalComposeBrightFiltering", "AuraLevel"};

TEST(BloomCallback, AttributesStartAtThreeAndReadBackAsStored)
{
    EXPECT_EQ(leastclass::BLOOMBC.attributes, BLOOMBC::s_attributes);
    const int32_t types[] = {ATT_ENUM, ATT_ENUM, ATT_INT};
    BLOOMBC bloom;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i]);
        const ATTINFO& row = Row(kNames[i]);
        EXPECT_EQ(row.type, types[i]);
        EXPECT_EQ(row.count, 1);
        // Reading 3 before each write also shows that the attributes don't share storage: if the
        // first setter reached the second value, that would read 10 here.
        EXPECT_EQ(row.getter.i(&bloom, 0), 3);
        row.setter.i(&bloom, 0, int32_t(10 + i));
        EXPECT_EQ(row.getter.i(&bloom, 0), int32_t(10 + i));
    }
    // The filter names are the texture-filter modes 0 to 4.
    const ATTINFO& filtering = Row("FinalComposeSceneFiltering");
    const char* const modes[] = {"none", "lineal", "bilineal", "trilineal", "anisotropic"};
    // The names lie in one block at a fixed stride, and an empty name after the fifth ends the
    // list.
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(filtering.enumNames + i * kEnumNameField, modes[i]);
    EXPECT_STREQ(filtering.enumNames + 5 * kEnumNameField, "");
}

TEST(BloomCallback, CopiesOnlyFromItsOwnClass)
{
    BLOOMBC from;
    from.SetFinalComposeSceneFiltering(FILTER_NONE);
    from.SetFinalComposeBrightFiltering(FILTER_ANISOTROPIC);
    from.SetAuraLevel(-7);
    BLOOMBC to;
    EXPECT_TRUE(to.CopyFrom(&from));
    EXPECT_EQ(to.GetFinalComposeSceneFiltering(), FILTER_NONE);
    EXPECT_EQ(to.GetFinalComposeBrightFiltering(), FILTER_ANISOTROPIC);
    EXPECT_EQ(to.GetAuraLevel(), -7);

    BLOOMBC untouched;
    RCBBLOOM3 other(nullptr);
    EXPECT_FALSE(untouched.CopyFrom(&other));
    EXPECT_FALSE(untouched.CopyFrom(nullptr));
    // FILTER_TRILINEAL is 3, which is also AuraLevel's starting value, so one constant serves all
    // three rows.
    for (const char* name : kNames)
        EXPECT_EQ(Row(name).getter.i(&untouched, 0), FILTER_TRILINEAL) << name;
}

} // namespace

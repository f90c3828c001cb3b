// The navigation configuration template: defaults, setter clamps, and the navigation mesh
// reading it by attribute name.
#include "../core/ErrorCapture.h"
#include "ai/NavMesh.h"
#include "core/base/CallbackList.h"
#include "core/objects/SResult.h"
#include "game/templates/NavMeshConfig.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;

namespace {

// Members are built before the constructor body runs, so `master` exists before its class is
// registered; the attribute lookups come later, in the tests. `errors` is declared first and
// therefore outlives `master`.
struct NavMeshConfig : ::testing::Test {
    NavMeshConfig()
    {
        LoadRunnersInformation();
        RegisterNavMeshConfigClass();
    }
    // Integer attributes are widened to float so that one table can hold both kinds. A name that
    // is not found fails the test and gives -1, which neither table expects, so the value
    // comparison fails too.
    float Read(const char* name)
    {
        const ATTINFO* row = master.FindAttribute(name, -1);
        EXPECT_NE(row, nullptr) << name;
        if (!row)
            return -1.0f;
        SRESULT r;
        master.GetAttribute(r, *row, 0);
        return row->type == ATT_INT ? float(r.GetInt()) : r.GetFloat();
    }
    // An integer attribute takes the value cut towards zero. ASSERT_NE leaves only this function,
    // so after an unknown name the calling test goes on.
    void Write(const char* name, float v)
    {
        const ATTINFO* row = master.FindAttribute(name, -1);
        ASSERT_NE(row, nullptr) << name;
        SRESULT r;
        if (row->type == ATT_INT)
            r.SetInt(int32_t(v));
        else
            r.SetFloat(v);
        master.SetAttribute(*row, r, 0);
    }
    ERRORCAPTURE errors;
    NAVMESHCONFIGMASTER master{"default", nullptr};
};

TEST_F(NavMeshConfig, DefaultsByName)
{
    const struct {
        const char* name;
        float value;
    } kDefaults[] = {
        {"TacticalDBMaxRange", 20},  {"TacticsAttackHeight", 1.8f}, {"TacticsCoverHeight", 1.0f},
        {"TileSize", 32},            {"MaxPolysPerTile", 16},       {"AgentHeight", 2.0f},
        {"AgentRadius", 0.6f},       {"AgentMaxSlope", 45},         {"AgentMaxClimb", 0.9f},
        {"CellSize", 0.3f},          {"CellHeight", 0.15f},         {"EdgeMaxLen", 12},
        {"EdgeMaxError", 1.3f},      {"MaxVertsPerPoly", 6},        {"RegionMinSize", 50},
        {"RegionMergeSize", 20},     {"DetailSampleDist", 6},       {"DetailSampleMaxError", 1},
        {"Revision", 0},
    };
    for (const auto& d : kDefaults)
        EXPECT_FLOAT_EQ(Read(d.name), d.value) << d.name;
}

TEST_F(NavMeshConfig, SettersClamp)
{
    // Many attributes have a row beyond each end of their range: EdgeMaxLen -3 becomes 0 and 80
    // becomes 50. AgentHeight 50 shows a value inside the range passing unchanged. The rows share
    // one template, but each writes its attribute before reading it, so their order does not
    // matter.
    const struct {
        const char* name;
        float set, expected;
    } kCases[] = {
        {"AgentHeight", 0.05f, 0.1f},     {"AgentHeight", 50, 50},          {"AgentRadius", -1, 0.1f},
        {"AgentMaxSlope", 0, 1},          {"AgentMaxSlope", 120, 90},       {"AgentMaxClimb", 0, 0.1f},
        {"CellSize", 0.01f, 0.1f},        {"CellSize", 2, 1},               {"CellHeight", 5, 1},
        {"EdgeMaxLen", -3, 0},            {"EdgeMaxLen", 80, 50},           {"EdgeMaxError", 0, 0.1f},
        {"EdgeMaxError", 9, 3},           {"MaxVertsPerPoly", 2, 3},        {"MaxVertsPerPoly", 12, 6},
        {"RegionMinSize", 200, 150},      {"RegionMergeSize", -1, 0},       {"DetailSampleDist", 20, 16},
        {"DetailSampleMaxError", -2, 0},  {"TileSize", 500, 496},           {"TacticalDBMaxRange", 0, 0},
    };
    for (const auto& c : kCases) {
        Write(c.name, c.set);
        EXPECT_FLOAT_EQ(Read(c.name), c.expected) << c.name << " set to " << c.set;
    }
}

TEST_F(NavMeshConfig, NavigationMeshReadsTheTemplateByName)
{
    // The five values differ from the defaults (cell size 0.2 against 0.3, tile size 48 against
    // 32), so finding them in the mesh shows that they came from the template.
    Write("CellSize", 0.2f);
    Write("AgentRadius", 0.5f);
    Write("TileSize", 48);
    Write("DetailSampleDist", 0.5f);
    Write("TacticsCoverHeight", 1.1f);
    NAVMESH nav;
    nav.UseConfigTemplate(&master);
    EXPECT_EQ(nav.ConfigTemplate(), &master);
    EXPECT_FLOAT_EQ(nav.Config().cellSize, 0.2f);
    EXPECT_EQ(nav.Config().tileSize, 48);
    EXPECT_FLOAT_EQ(nav.Config().tacticsCoverHeight, 1.1f);
    EXPECT_EQ(nav.BuildConfig().walkableRadius, 3); // ceil(0.5 / 0.2)
    EXPECT_EQ(nav.BuildConfig().borderSize, 8);
    // The tile's 48 cells plus a border of 8 on both sides: 48 + 2 * 8 = 64.
    EXPECT_EQ(nav.BuildConfig().width, 64);
    // A sample distance of 0.5 reaches the build as 0, not as 0.5 * 0.2 = 0.1. With 0, Recast adds
    // no sample points to the detail mesh.
    EXPECT_FLOAT_EQ(nav.BuildConfig().detailSampleDist, 0.0f);
    nav.UseConfigTemplate(nullptr); // back to the defaults
    EXPECT_FLOAT_EQ(nav.Config().cellSize, 0.3f);

    NAVMESHCONFIGMASTER copy("copy", nullptr);
    // The copy is read through the typed getters rather than by name, so this also ties the named
    // attributes to the fields behind them.
    ASSERT_TRUE(copy.CopyFrom(&master));
    EXPECT_EQ(copy.GetTileSize(), 48);
    EXPECT_FLOAT_EQ(copy.GetCellSize(), 0.2f);
}

} // namespace

// The AI templates: the squad defaults made after loading, the navigation clamps, and the
// obstacle-avoidance query sized by its keys.
#include "../core/ErrorCapture.h"
#include "GameTemplateTestUtil.h"
#include "game/common/AITemplates.h"
#include "game/templates/NavMeshConfig.h"

#include <DetourObstacleAvoidance.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// Exercises the AI templates mostly through the text interface their files use: SetText hands a
// key its text, the setter clamps it, and GetText or DumpKeys shows what was stored. GAMETEMPLATES
// supplies the managers and makes the templates. ERRORCAPTURE collects reports until Take() hands
// them over and empties the list, so a check sees what came since the previous Take(). The squad
// tests go through LoadMasters instead, and the obstacle tests also look at the Detour query
// behind the template.
struct AITemplates : ::testing::Test {
    GAMETEMPLATES templates;
    ERRORCAPTURE errors;
};

TEST_F(AITemplates, SquadDefaultsExistAfterLoadingWithoutAFile)
{
    RESOURCEMANAGER* squads = templates.Manager("SQUADCONFIG");
    // The process id keeps the path apart from that of another run sharing the same temporary
    // directory.
    const std::string missing = ::testing::TempDir() + "no_such_squad_file_" + std::to_string(::getpid());
    // A false answer means no file was read; it does not mean an empty manager, as the five
    // defaults are there afterwards.
    EXPECT_FALSE(squads->LoadMasters(missing.c_str()));
    EXPECT_EQ(squads->masterCount, 5);
    for (const char* name : {"defaults/player/idle", "defaults/player/attacking", "defaults/player/orders_idle",
                             "defaults/player/orders_attack", "defaults/enemy"}) {
        // The cast gives null for a missing name and for a master of another type, so the
        // assertion covers both before the pointer is used.
        auto* squad = dynamic_cast<SQUADCONFIGMASTER*>(squads->FindMaster(name));
        ASSERT_NE(squad, nullptr) << name;
        EXPECT_EQ(squad->GetDesiredRange(), 10.0f);
        EXPECT_EQ(squad->GetPrimaryThreatCoverScore(), 25.0f);
    }
    // A second read neither doubles them nor resets one that was changed.
    dynamic_cast<SQUADCONFIGMASTER*>(squads->FindMaster("defaults/enemy"))->SetDesiredRange(3.0f);
    squads->LoadMasters(missing.c_str());
    EXPECT_EQ(squads->masterCount, 5);
    EXPECT_EQ(dynamic_cast<SQUADCONFIGMASTER*>(squads->FindMaster("defaults/enemy"))->GetDesiredRange(), 3.0f);
}

TEST_F(AITemplates, SquadFileKeepsItsOwnDefaultsEntry)
{
    const std::string dir = ::testing::TempDir() + "squads_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // LoadMasters opens the file.
    std::ofstream(dir + "squads.qxr", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n <object type=\"SQUADCONFIGMASTER\" "
           "name=\"defaults/enemy\" version=\"0\"><properties><p n=\"DesiredRange\">4</p></properties></object>\n"
           "</Vossik>\n";
    RESOURCEMANAGER* squads = templates.Manager("SQUADCONFIG");
    // The path goes in without its extension, while the file on disk is squads.qxr.
    ASSERT_TRUE(squads->LoadMasters((dir + "squads").c_str()));
    // Five and not six: the file's defaults/enemy takes the place of the built-in one, and the
    // other four are filled in beside it.
    EXPECT_EQ(squads->masterCount, 5);
    EXPECT_EQ(dynamic_cast<SQUADCONFIGMASTER*>(squads->FindMaster("defaults/enemy"))->GetDesiredRange(), 4.0f);
    EXPECT_EQ(dynamic_cast<SQUADCONFIGMASTER*>(squads->FindMaster("defaults/player/idle"))->GetDesiredRange(), 10.0f);
    std::filesystem::remove_all(dir);
}

TEST_F(AITemplates, NavigationKeysClampAsTheirSettersSay)
{
    // Float keys read back with six decimals, so the expected text must be spelled that way.
    // Revision and TacticalDBMaxRange have no lower bound at zero: -7 and -2 come back as they
    // went in.
    const struct {
        const char* key;
        const char* set;
        const char* stored;
    } cases[] = {
        {"TileSize", "40", "32"},          {"TileSize", "8", "16"},           {"TileSize", "16", "16"},
        {"TileSize", "-3", "16"},          {"TileSize", "47", "32"},          {"MaxPolysPerTile", "0", "1"},
        {"MaxPolysPerTile", "-9", "1"},    {"MaxPolysPerTile", "7", "7"},     {"MaxVertsPerPoly", "8", "6"},
        {"MaxVertsPerPoly", "2", "3"},     {"CellSize", "0.05", "0.100000"},  {"CellSize", "2", "1.000000"},
        {"EdgeMaxLen", "-1", "0.000000"},  {"EdgeMaxLen", "60", "50.000000"}, {"AgentMaxSlope", "0", "1.000000"},
        {"AgentMaxSlope", "100", "90.000000"}, {"Revision", "-7", "-7"},      {"TacticalDBMaxRange", "-2", "-2.000000"},
    };
    CMDBASE* nav = templates.Make("NAVMESHCONFIG", "clamps");
    // One template serves all cases, so it ends with the last value of each key, such as TileSize
    // 32 and MaxVertsPerPoly 3. The copy below starts from that mix.
    for (const auto& c : cases) {
        SetText(nav, c.key, 0, c.set);
        EXPECT_EQ(GetText(nav, c.key, 0), c.stored) << c.key << " set to " << c.set;
    }
    // A copy goes through the setters, clamps included.
    CMDBASE* copy = templates.Make("NAVMESHCONFIG", "copy");
    ASSERT_TRUE(copy->CopyFrom(nav));
    // Equal dumps also need the clamps to leave an already clamped value alone when it passes
    // through a setter a second time.
    EXPECT_EQ(DumpKeys(copy), DumpKeys(nav));
}

TEST_F(AITemplates, ObstacleQueryIsSizedByItsCounts)
{
    auto* query = templates.Make<OBSTACLEAVOIDANCEQUERYMASTER>("OBSTACLEAVOIDANCEQUERY", "steer");
    ASSERT_NE(query, nullptr);
    // The query exists before any key is set, with room for nothing.
    ASSERT_NE(query->Query(), nullptr);
    EXPECT_EQ(query->Query()->getObstacleCircleCount(), 0);
    EXPECT_EQ(query->Query()->getObstacleSegmentCount(), 0);
    const float pos[3] = {0, 0, 0}, vel[3] = {1, 0, 0}, q[3] = {1, 0, 1};
    query->Query()->addCircle(pos, 1.0f, vel, vel); // no storage: ignored
    EXPECT_EQ(query->Query()->getObstacleCircleCount(), 0);

    // The counts go in before anything is added, because they decide how much the query can hold.
    SetText(query, "MaxCircles", 0, "3");
    SetText(query, "MaxSegments", 0, "2");
    SetText(query, "GridSize", 0, "33");
    SetText(query, "GridDepth", 0, "5");
    SetText(query, "DesiredVelWeight", 0, "2");
    SetText(query, "TimeHorizon", 0, "2.5");
    // Five of each are offered against room for 3 circles and 2 segments; the surplus is dropped
    // without a report.
    for (int i = 0; i < 5; ++i) {
        query->Query()->addCircle(pos, 1.0f, vel, vel);
        query->Query()->addSegment(pos, q);
    }
    EXPECT_EQ(query->Query()->getObstacleCircleCount(), 3);
    EXPECT_EQ(query->Query()->getObstacleSegmentCount(), 2);
    EXPECT_EQ(GetText(query, "MaxCircles", 0), "3");
    EXPECT_EQ(GetText(query, "GridSize", 0), "33");

    // The struct starts zeroed, so the 7 and the 2 checked below can come only from FillParams.
    dtObstacleAvoidanceParams params{};
    query->FillParams(params);
    EXPECT_EQ(params.gridSize, 33);
    EXPECT_EQ(params.adaptiveDepth, 5);
    EXPECT_EQ(params.weightDesVel, 2.0f);
    EXPECT_EQ(params.horizTime, 2.5f);
    EXPECT_EQ(params.weightCurVel, 0.0f);
    // The pattern's divisions and rings have no keys: the library's own numbers (zero would
    // leave the adaptive sampling one direction to try).
    EXPECT_EQ(params.adaptiveDivs, 7);
    EXPECT_EQ(params.adaptiveRings, 2);

    auto* copy = templates.Make<OBSTACLEAVOIDANCEQUERYMASTER>("OBSTACLEAVOIDANCEQUERY", "copy");
    ASSERT_TRUE(copy->CopyFrom(query));
    // The copy must have sized its own query: had it kept the starting capacity of zero, both
    // counts would stay 0.
    for (int i = 0; i < 5; ++i) {
        copy->Query()->addCircle(pos, 1.0f, vel, vel);
        copy->Query()->addSegment(pos, q);
    }
    EXPECT_EQ(copy->Query()->getObstacleCircleCount(), 3);
    EXPECT_EQ(copy->Query()->getObstacleSegmentCount(), 2);
    EXPECT_EQ(DumpKeys(copy), DumpKeys(query));
    EXPECT_TRUE(errors.Take().empty());
}

// Counts no query needs are reported and capped rather than allocated.
TEST_F(AITemplates, ObstacleCountsOutsideTheirRangeAreCapped)
{
    // The accepted range is 0..256. The last case is the largest 32-bit signed value, which must
    // be capped like the others.
    const struct {
        const char* set;
        const char* stored;
    } cases[] = {{"-4", "0"}, {"100000", "256"}, {"2147483647", "256"}};
    auto* query = templates.Make<OBSTACLEAVOIDANCEQUERYMASTER>("OBSTACLEAVOIDANCEQUERY", "capped");
    for (const auto& c : cases) {
        SetText(query, "MaxSegments", 0, c.set);
        EXPECT_EQ(GetText(query, "MaxSegments", 0), c.stored);
        // Comparing the whole list demands exactly one report per set. The message names the count
        // that was asked for, not the capped one.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{"OBSTACLEAVOIDANCEQUERYMASTER::SetMaxSegments> count " +
                                                          std::string(c.set) + " is outside 0..256"});
    }
}

} // namespace

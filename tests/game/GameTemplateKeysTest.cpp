// Every key of the game's small templates as the attribute interface gives it (order, type,
// element count, default); a fixture file setting every key; copies between templates.
#include "../core/ErrorCapture.h"
#include "GameTemplateTestUtil.h"
#include "game/common/AITemplates.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"
#include "game/templates/LeaderboardMaster.h"
#include "game/templates/LevelConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// One expected row of a class's attribute table. For a key with several elements, value is the
// text expected from each of them, so an array cannot list differing defaults here.
struct KEY {
    const char* name;
    int32_t type;
    // Elements are addressed from 0 to count - 1, and a single-valued key has count 1.
    int32_t count;
    const char* value; // the default's text
};

// The keys must stand in the same order as the class's attribute table, because the defaults test
// steps through both side by side. typeName is the kind passed to Make and Manager, not the class
// name, which ClassOfKind looks up.
struct CLASSKEYS {
    const char* typeName; // the kind
    std::vector<KEY> keys;
};

// Short names for the attribute types, so that a row of the table below fits on part of a line.
constexpr int32_t F = ATT_FLOAT, I = ATT_INT, E = ATT_ENUM, B = ATT_BOOL, S = ATT_STRING, V2 = ATT_V2, V3 = ATT_V3,
                  V4 = ATT_V4, C = ATT_RGB, T = ATT_TEXTURE, X = ATT_SCRIPT;

// Defaults are compared as exact text, so the format matters: floats carry six decimals, vectors
// four decimals per component, booleans are 0 or 1, and enum defaults are numbers, not names. A
// texture's text is a name, a space and a number, which is why an empty one reads " 0" with its
// leading space.
const CLASSKEYS kClassKeys[] = {
    {"GAMECONFIG",
     {{"CameraDistance", F, 1, "10.000000"}, {"VehicleCameraDistanceFactor", F, 1, "5.000000"},
      {"MaxDistanceFactor", F, 1, "2.000000"}, {"InfluenceRadius", F, 1, "20.000000"},
      {"VehicleInfluenceRadius", F, 1, "1.000000"}, {"InfluenceHeigh", F, 1, "3.000000"},
      {"CameraLookAt", V3, 1, "0.0000 1.8000 0.0000"}, {"CameraPitch", F, 1, "75.000000"},
      {"CameraYaw", F, 1, "0.000000"}, {"MinFocusRadius", F, 1, "10.000000"},
      {"LookForwardXLimits", V2, 1, "-6.0000 6.0000"}, {"LookForwardZLimits", V2, 1, "-2.0000 4.0000"},
      {"LookForwardSpeed", F, 1, "2.000000"}, {"InterestRadius", F, 1, "10.000000"}, {"PosSpring", F, 1, "3.000000"},
      {"PosTolerance", F, 1, "1.000000"}, {"PosDamping", F, 1, "0.050000"}, {"TargetSpring", F, 1, "3.000000"},
      {"TargetTolerance", F, 1, "0.500000"}, {"TargetDamping", F, 1, "0.050000"}, {"ControlMode", E, 1, "1"},
      {"ReviveTime", F, 1, "2.000000"}, {"ReviveDistance", F, 1, "1.000000"}, {"ReviveWaitTime", F, 1, "1.000000"},
      {"Character", S, 4, "spy"}, {"PlayerColor", C, 4, "255 0 0"}, {"AiLifeFactor", F, 1, "1.250000"},
      {"AiDamageFactor", F, 1, "0.500000"}, {"AiScoreFactor", F, 1, "3.000000"}, {"LoadingGroup", S, 1, ""},
      {"HudGroup", S, 1, ""}, {"PauseGroup", S, 1, ""}, {"ScoresGroup", S, 1, ""}, {"GameOverGroup", S, 1, ""},
      {"ReviveGroup", S, 1, ""}, {"ScoreGui", S, 1, ""}, {"ScoreGuiOffset", V3, 1, "0.0000 2.0000 0.0000"},
      {"ScoreGuiScale", V2, 1, "1.0000 1.0000"}, {"TargetOpacity", F, 1, "0.000000"}, {"FadeTimer", F, 1, "1.000000"},
      {"FadeInStartTimer", F, 1, "1.000000"}, {"RankA", I, 1, "1000"}, {"RankB", I, 1, "800"}, {"RankC", I, 1, "600"},
      {"RankD", I, 1, "400"}, {"RankE", I, 1, "200"}, {"Song", S, 16, ""}, {"MusicCategory", E, 16, "7"},
      {"UseAIPlayers", B, 1, "1"}, {"HumanReviveBonus", F, 1, "1000.000000"}, {"OnHumanRevive", X, 1, ""},
      {"SpreeMultiplierLimit", I, 1, "10"}, {"SpreeMultiplierTimer", F, 1, "1.000000"},
      {"SurvivorBonus", F, 1, "10000.000000"}, {"FirstKnockdownPenalty", F, 1, "5000.000000"},
      {"KnockdownPenalty", F, 1, "500.000000"}, {"ReviveCountForAchievement", I, 1, "20"},
      {"SafeSpawnHelpers", B, 1, "0"}, {"SteeringHelpers", B, 1, "0"}, {"AutoKickTimeout", F, 1, "50.000000"},
      {"AutoKickWarningTime", F, 1, "10.000000"}}},
    {"LEVELCONFIG",
     {{"LevelMap", S, 1, ""}, {"LevelName", S, 1, ""}, {"LevelId", I, 1, "0"}, {"Hidden", B, 1, "0"},
      {"Thumbnail", T, 1, " 0"}, {"AltThumbnail", T, 1, " 0"}, {"Cinematic", S, 1, ""},
      {"RelicsInThisLevel", I, 1, "0"}, {"RankA", I, 1, "3000"}, {"RankB", I, 1, "2500"}, {"RankC", I, 1, "2000"},
      {"RankD", I, 1, "1500"}, {"RankE", I, 1, "1000"}}},
    {"LEADERBOARD",
     {{"PageHint", I, 1, "-1"}, {"TimeFrame", E, 1, "0"}, {"DataType", E, 1, "0"}, {"Title", S, 1, ""},
      {"LevelId", I, 1, "-1"}, {"XenonId", I, 1, "-1"}, {"PS3Id", I, 1, "-1"}}},
    {"COMIC",
     {{"ComicPage", S, 1, ""}, {"FadeInTime", F, 1, "1.000000"}, {"FadeOutTime", F, 1, "1.000000"},
      {"AreaFrame", V4, 15, "0.0000 0.0000 0.0000 0.0000"}, {"Time", F, 15, "1.000000"},
      {"TimeToNext", F, 15, "1.000000"}}},
    {"DAMAGE", {{"Damage", F, 5, "0.000000"}}},
    {"FXCONFIG",
     {{"EdgeWidth", F, 1, "0.800000"}, {"EdgeIntensity", F, 1, "0.600000"}, {"NormalThreshold", F, 1, "0.500000"},
      {"DepthThreshold", F, 1, "0.100000"}, {"NormalSensitivity", F, 1, "1.000000"},
      {"DepthSensitivity", F, 1, "10.000000"}}},
    {"INTERACTION",
     {{"UseText", S, 1, ""}, {"UseScript", X, 1, ""}, {"UseScriptPlayer", X, 1, ""}, {"AvatarAbility", I, 1, "0"},
      {"InteractionOptions", I, 1, "0"}}},
    {"SQUADCONFIG",
     {{"UpdateTimer", F, 1, "1.000000"}, {"DesiredRange", F, 1, "10.000000"},
      {"InDesiredRangeScore", F, 1, "20.000000"}, {"DesiredSquadRange", F, 1, "10.000000"},
      {"InDesiredSquadRangeScore", F, 1, "20.000000"}, {"MaxSquadRange", F, 1, "20.000000"},
      {"FriendProximityPenalty", F, 1, "20.000000"}, {"FightingRange", V2, 1, "2.0000 10.0000"},
      {"PrimaryThreatAttackScore", F, 1, "20.000000"}, {"PrimaryThreatCoverScore", F, 1, "25.000000"},
      {"PrimaryThreatInRangeScore", F, 1, "10.000000"}, {"SecondaryThreatCoverScore", F, 1, "20.000000"},
      {"FriendlyFirePenalty", F, 1, "20.000000"}, {"EnemyFirePenalty", F, 1, "15.000000"},
      {"ReviveRange", F, 1, "10.000000"}}},
    {"WORKTASK",
     {{"ToolTip", S, 1, ""}, {"Time", F, 1, "1.000000"}, {"OnEndWork", S, 1, ""}, {"OnEndWorkScript", X, 1, ""},
      {"GuiWorkGroup", S, 1, ""}}},
    {"NAVMESHCONFIG",
     {{"TacticalDBMaxRange", F, 1, "20.000000"}, {"TacticsAttackHeight", F, 1, "1.800000"},
      {"TacticsCoverHeight", F, 1, "1.000000"}, {"TileSize", I, 1, "32"}, {"MaxPolysPerTile", I, 1, "16"},
      {"AgentHeight", F, 1, "2.000000"}, {"AgentRadius", F, 1, "0.600000"}, {"AgentMaxSlope", F, 1, "45.000000"},
      {"AgentMaxClimb", F, 1, "0.900000"}, {"CellSize", F, 1, "0.300000"}, {"CellHeight", F, 1, "0.150000"},
      {"EdgeMaxLen", F, 1, "12.000000"}, {"EdgeMaxError", F, 1, "1.300000"}, {"MaxVertsPerPoly", I, 1, "6"},
      {"RegionMinSize", F, 1, "50.000000"}, {"RegionMergeSize", F, 1, "20.000000"},
      {"DetailSampleDist", F, 1, "6.000000"}, {"DetailSampleMaxError", F, 1, "1.000000"}, {"Revision", I, 1, "0"}}},
    {"OBSTACLEAVOIDANCEQUERY",
     {{"MaxCircles", I, 1, "0"}, {"MaxSegments", I, 1, "0"}, {"GridSize", I, 1, "0"}, {"GridDepth", I, 1, "0"},
      {"VelocitySelectionBias", F, 1, "0.000000"}, {"DesiredVelWeight", F, 1, "0.000000"},
      {"CurrentVelWeight", F, 1, "0.000000"}, {"PreferredSideWeight", F, 1, "0.000000"},
      {"CollisionTimeWeight", F, 1, "0.000000"}, {"TimeHorizon", F, 1, "0.000000"}}},
};

// Maps a kind to the name of its class by a linear search of kGameTemplateKinds. An unknown kind
// gives an empty string rather than null, so callers can compare it or append it without a check.
const char* ClassOfKind(const char* typeName)
{
    // Building a std::string makes this compare the characters; comparing two const char pointers
    // would compare addresses.
    for (const GAMEKIND& k : kGameTemplateKinds)
        if (std::string(k.kind.typeName) == typeName)
            return k.className;
    return "";
}

// A text for the element that differs from every default and survives the setters' clamps.
std::string OtherValue(const ATTINFO& row, int32_t index, const std::string& defaultText)
{
    // The offset of 3 keeps elements of one key apart and away from the integer defaults in the
    // table: element 0 gives 3 and element 15 gives 18.
    const std::string n = std::to_string(index + 3);
    switch (row.type) {
    // No float key defaults to 0.75, and the value is exact in binary, so it survives the trip
    // through text unchanged.
    case ATT_FLOAT: return "0.75";
    case ATT_INT: return n;
    case ATT_ENUM: {
        // The fourth name, or for a shorter list another one than the default.
        const std::string fourth = GetEnumName(row.enumNames, 3);
        // An empty fourth name means the list is too short. The choice then depends on the
        // default's number: with default 1 the first name is taken, with default 0 the second.
        return fourth.empty() ? GetEnumName(row.enumNames, defaultText == "1" ? 0 : 1) : fourth;
    }
    // A boolean has one other value, so the default must be known to pick it.
    case ATT_BOOL: return defaultText == "1" ? "0" : "1";
    case ATT_STRING: return "text" + n;
    // In the vector and colour texts just the last component changes with the index, which is
    // enough to show an element stored in the wrong place.
    case ATT_V2: return "0.75 " + n;
    case ATT_V3: return "0.75 0.25 " + n;
    case ATT_V4: return "0.75 0.25 0.5 " + n;
    case ATT_RGB: return "1 2 " + n;
    case ATT_TEXTURE: return "thumb" + n + " " + n;
    case ATT_SCRIPT: return "print(" + n + ")";
    // A type without a case yields empty text; a new attribute type needs its own case here, or
    // the fixture test has no distinct value to load.
    default: return "";
    }
}

// Writes the objects inside the root element to a .qxr file and returns its path without the
// extension, the form LoadMasters is given. An existing file of that name is overwritten.
std::string WriteEntityFile(const std::string& name, const std::string& objects)
{
    // The process id keeps test processes running at the same time out of each other's files.
    const std::string dir = ::testing::TempDir() + "game_templates_" + std::to_string(::getpid()) + "/";
    // An existing directory is no error here, so repeated calls from one process are fine.
    std::filesystem::create_directories(dir);
    const std::string base = dir + name;
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a caller loads it.
    std::ofstream(base + ".qxr", std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n"
                                                    << objects << "</Vossik>\n";
    // Clears away a .qbr with the same base name, so none from an earlier run stays beside the new
    // .qxr. A missing file just makes remove return false.
    std::filesystem::remove(base + ".qbr");
    return base;
}

// The framework builds a new fixture for each test, so templates made in one test are not there in
// the next. Members are built in order, so the capture starts after the templates are set up and
// ends before they are destroyed.
struct GameTemplateKeys : ::testing::Test {
    GAMETEMPLATES templates;
    ERRORCAPTURE errors;
};

TEST_F(GameTemplateKeys, EveryKeyReadsBackInTableOrderWithItsDefault)
{
    for (const CLASSKEYS& c : kClassKeys) {
        SCOPED_TRACE(c.typeName);
        CMDBASE* t = templates.Make(c.typeName, "fresh");
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->GetTypeName(), ClassOfKind(c.typeName));
        // The table is found by the type id and closed by a row of type ATT_END, so no length is
        // stored; row moves on once per expected key.
        const ATTINFO* row = g_RunnerRegistry.attributeTable[t->GetTypeId()];
        for (const KEY& k : c.keys) {
            SCOPED_TRACE(k.name);
            // This must be an ASSERT: if the class has fewer keys than expected, the test stops at
            // the closing row instead of stepping past it.
            ASSERT_NE(row->type, ATT_END);
            EXPECT_STREQ(row->name, k.name);
            EXPECT_EQ(row->type, k.type);
            EXPECT_EQ(row->count, k.count);
            // Compares row addresses, so the lookup by name must reach this very row and not
            // another one of the same name.
            EXPECT_EQ(t->FindAttribute(k.name, -1), row);
            // Each element must show the one listed default; MusicCategory, for example, must read
            // 7 sixteen times.
            for (int32_t i = 0; i < k.count; ++i)
                EXPECT_EQ(GetText(t, *row, i), k.value) << i;
            ++row;
        }
        // Catches the opposite mismatch: a key added at the end of the class but not to kClassKeys
        // leaves row short of the closing entry.
        EXPECT_EQ(row->type, ATT_END);
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A file sets every element of every key; a copy into a fresh template reads the same; a copy
// from a template of another class is refused and changes nothing.
TEST_F(GameTemplateKeys, FixtureSettingEveryKeyLoadsAndCopies)
{
    for (const CLASSKEYS& c : kClassKeys) {
        SCOPED_TRACE(c.typeName);
        // Stays at its defaults throughout the loop body, first as the source of default texts,
        // then as the target of a copy that must be refused.
        CMDBASE* fresh = templates.Make(c.typeName, "defaults");
        const std::string defaults = DumpKeys(fresh);
        std::string properties;
        // Walks the class's own table rather than kClassKeys, so a newly added key is written and
        // checked here without further work.
        for (const ATTINFO* row = g_RunnerRegistry.attributeTable[fresh->GetTypeId()]; row->type != ATT_END; ++row)
            for (int32_t i = 0; i < row->count; ++i) {
                // Elements are addressed by name where the row has an elementName function,
                // otherwise by number.
                const std::string where = row->elementName ? std::string(" s=\"") + row->elementName(i) + "\""
                                                           : " i=\"" + std::to_string(i) + "\"";
                // The value goes in unescaped, so OtherValue must not return markup characters.
                // Float element 0 of a row without element names ends as i="0">0.75</p>.
                properties += std::string("<p n=\"") + row->name + "\"" + where + ">" +
                              OtherValue(*row, i, GetText(fresh, *row, i)) + "</p>";
            }
        const std::string path =
            WriteEntityFile(c.typeName, std::string(" <object type=\"") + ClassOfKind(c.typeName) +
                                            "\" name=\"loaded\" version=\"0\"><properties>" + properties +
                                            "</properties></object>\n");
        RESOURCEMANAGER* manager = templates.Manager(c.typeName);
        // The lookup below depends on the load, so a failure ends the test here.
        ASSERT_TRUE(manager->LoadMasters(path.c_str()));
        CMDBASE* loaded = manager->FindMaster("loaded");
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(errors.Take().empty());
        // An element still equal to its default was either not loaded or given a text that does
        // not differ, so this checks OtherValue as well as the loader.
        for (const ATTINFO* row = g_RunnerRegistry.attributeTable[loaded->GetTypeId()]; row->type != ATT_END; ++row)
            for (int32_t i = 0; i < row->count; ++i)
                EXPECT_NE(GetText(loaded, *row, i), GetText(fresh, *row, i)) << row->name << " " << i;

        CMDBASE* copy = templates.Make(c.typeName, "copy");
        ASSERT_TRUE(copy->CopyFrom(loaded));
        EXPECT_EQ(DumpKeys(copy), DumpKeys(loaded));
        // Copying a template onto itself must succeed and lose nothing. The separate copy made
        // before serves as the reference, so damage to loaded would show in the next comparison.
        EXPECT_TRUE(loaded->CopyFrom(loaded));
        EXPECT_EQ(DumpKeys(copy), DumpKeys(loaded));

        // Another class: every kind but this one offers a template.
        const char* other = std::string(c.typeName) == "DAMAGE" ? "COMIC" : "DAMAGE";
        // The kind is part of the name because the same fixture makes a DAMAGE stranger in many
        // rounds of the loop, and each needs its own name.
        CMDBASE* stranger = templates.Make(other, (std::string("stranger") + c.typeName).c_str());
        // Index 2 is valid for both choices, as Damage has 5 elements and Time has 15. The changed
        // value gives the stranger something that a wrongly accepted copy could carry over.
        SetText(stranger, other == std::string("DAMAGE") ? "Damage" : "Time", 2, "9");
        EXPECT_FALSE(fresh->CopyFrom(stranger));
        // The return value alone would not reveal a copy that changed some keys before refusing,
        // hence the comparison with the dump taken at the start.
        EXPECT_EQ(DumpKeys(fresh), defaults);
        // The refusal must hold in the other direction too, with the loaded template as the
        // source.
        EXPECT_FALSE(stranger->CopyFrom(loaded));
    }
    EXPECT_TRUE(errors.Take().empty());
}

// The leaderboard template: found through the registry by name, no identifier on this platform,
// a title of at most 511 characters.
TEST_F(GameTemplateKeys, LeaderboardsHaveNoPlatformIdAndAShortTitle)
{
    // The board is made under the name that FindBoard is later asked for.
    auto* career = templates.Make<LEADERBOARDMASTER>("LEADERBOARD", LEADERBOARDMANAGER::kCareer);
    ASSERT_NE(career, nullptr);
    EXPECT_STREQ(templates.Manager("LEADERBOARD")->GetTypeCode(), "LEAD");
    ASSERT_NE(Leaderboards(), nullptr);
    EXPECT_EQ(Leaderboards()->FindBoard(LEADERBOARDMANAGER::kCareer), career);
    // No template was made under this name, so the lookup gives null; a null name in the next
    // check gives null too.
    EXPECT_EQ(Leaderboards()->FindBoard(LEADERBOARDMANAGER::kSurvivor), nullptr);
    EXPECT_EQ(Leaderboards()->FindBoard(nullptr), nullptr);
    EXPECT_EQ(career->GetPlatformId(), -1);
    career->SetXenonId(12);
    career->SetPS3Id(7);
    EXPECT_EQ(career->GetPlatformId(), -1) << "the consoles' ids are not this platform's";
    // 600 characters exceed the limit by 89, so the title must come back as its first 511, with
    // the rest dropped and no error reported.
    const std::string longTitle(600, 'x');
    career->SetTitle(LITESTRING(longTitle.c_str()));
    EXPECT_EQ(std::string(career->GetTitle().CStr()), longTitle.substr(0, 511));
    // Sets the enum by its name as text, while the getter returns the matching constant.
    SetText(career, "DataType", 0, "Time");
    EXPECT_EQ(career->GetDataType(), LEADERBOARDMASTER::DATATYPE_TIME);
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

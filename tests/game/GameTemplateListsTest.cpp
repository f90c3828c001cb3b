// The indexed keys of the game templates: how their tables grow, what reads past the count
// answer, which indices the attribute interface refuses, and where the blocks go back to.
#include "../core/ErrorCapture.h"
#include "GameTemplateTestUtil.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// One expected answer: the text that element of a key must give once all of its case's writes are
// done.
struct READ {
    const char* key;
    int32_t index;
    const char* text;
};

// One write through the attribute interface and the table size it must leave. The size is checked
// straight after the write, so a table that grows late or too far fails at the step that caused
// it.
struct WRITE {
    const char* key;
    int32_t index;
    const char* text;
    uint32_t countAfter; // of the key's table
};

// The writes and reads of one case share a single new template, so a later write meets the tables
// left by the earlier ones.
struct GROWCASE {
    const char* typeName;
    std::vector<WRITE> writes;
    std::vector<READ> reads;
};

// Maps a key to the size of the table that holds it. Keys that share a table share its count, so
// writing one of them also brings entries into being for the other.
uint32_t TableCount(CMDBASE* t, const std::string& key)
{
    // Character and PlayerColor are two fields of one table. Every other key of this class is
    // counted in the song table, which holds Song and MusicCategory.
    if (auto* g = dynamic_cast<GAMECONFIGMASTER*>(t))
        return key == "Character" || key == "PlayerColor" ? g->CharacterCount() : g->SongCount();
    if (auto* c = dynamic_cast<COMICMASTER*>(t))
        return c->AreaCount();
    if (auto* d = dynamic_cast<DAMAGEMASTER*>(t))
        return d->DamageCount();
    // A template of another class counts as 0, which matches no expected count below, so a wrong
    // type name in a case fails instead of passing unnoticed.
    return 0;
}

// The size after a write is the index rounded up to the next multiple of four and held at the
// key's cap. Song 5 gives 8 and Song 15 gives 16, while Time 13 would give 16 but stops at 15, and
// Damage 4 would give 8 but stops at 5. The reads check that growth keeps old entries and fills
// new ones with defaults. MusicCategory takes a name such as BOSS but reads back as its number, 4.
const GROWCASE kGrowCases[] = {
    {"GAMECONFIG",
     {{"Character", 2, "ninja", 4}},
     {{"Character", 0, "spy"}, {"Character", 1, "spy"}, {"Character", 2, "ninja"}, {"Character", 3, "spy"},
      {"PlayerColor", 0, "255 0 0"}, {"PlayerColor", 1, "255 0 0"}, {"PlayerColor", 3, "255 0 0"}}},
    {"GAMECONFIG",
     {{"PlayerColor", 0, "1 2 3", 4}, {"Character", 3, "brute", 4}},
     {{"PlayerColor", 0, "1 2 3"}, {"Character", 0, "spy"}, {"Character", 3, "brute"}}},
    {"GAMECONFIG",
     {{"Song", 5, "theme", 8}, {"Song", 15, "last", 16}},
     {{"Song", 4, ""}, {"Song", 5, "theme"}, {"Song", 6, ""}, {"Song", 7, ""}, {"MusicCategory", 0, "7"},
      {"MusicCategory", 6, "7"}, {"Song", 15, "last"}, {"MusicCategory", 15, "7"}}},
    {"GAMECONFIG", {{"MusicCategory", 3, "BOSS", 4}}, {{"MusicCategory", 3, "4"}, {"Song", 3, ""}}},
    {"COMIC",
     {{"Time", 13, "4", 15}},
     {{"Time", 12, "1.000000"}, {"Time", 13, "4.000000"}, {"Time", 14, "1.000000"},
      {"AreaFrame", 0, "0.0000 0.0000 0.0000 0.0000"}, {"TimeToNext", 14, "1.000000"}}},
    {"COMIC", {{"AreaFrame", 2, "1 2 3 4", 4}}, {{"AreaFrame", 2, "1.0000 2.0000 3.0000 4.0000"}, {"Time", 3, "1.000000"}}},
    {"DAMAGE",
     {{"Damage", 1, "2", 4}, {"Damage", 4, "7", 5}},
     {{"Damage", 0, "0.000000"}, {"Damage", 1, "2.000000"}, {"Damage", 2, "0.000000"}, {"Damage", 3, "0.000000"},
      {"Damage", 4, "7.000000"}}},
};

// Each test gets its own registry. Because templates is declared before errors, the registry is
// built before the capture object and destroyed after it.
struct GameTemplateLists : ::testing::Test {
    GAMETEMPLATES templates;
    ERRORCAPTURE errors;
    int made = 0;
    // The running number gives the templates of one test different names: t0, t1 and so on.
    CMDBASE* Make(const char* typeName) { return templates.Make(typeName, ("t" + std::to_string(made++)).c_str()); }
};

TEST_F(GameTemplateLists, WritesGrowTablesInStepsOfFourUpToTheirCaps)
{
    for (const GROWCASE& c : kGrowCases) {
        CMDBASE* t = Make(c.typeName);
        for (const WRITE& w : c.writes) {
            SCOPED_TRACE(std::string(c.typeName) + " " + w.key + " " + std::to_string(w.index));
            // SetText does nothing when the key is not found, so it is the count check and the
            // reads further down that show the write took place.
            SetText(t, w.key, w.index, w.text);
            EXPECT_EQ(TableCount(t, w.key), w.countAfter);
        }
        for (const READ& r : c.reads)
            EXPECT_EQ(GetText(t, r.key, r.index), r.text) << c.typeName << " " << r.key << " " << r.index;
    }
    // All indices written above lie within their caps, so not one of the writes may have been
    // reported as refused.
    EXPECT_TRUE(errors.Take().empty());
}

// Damage elements are named by the damage types; a four-element table reads 0 for SPECIAL.
TEST_F(GameTemplateLists, DamageElementsByTypeName)
{
    auto* damage = dynamic_cast<DAMAGEMASTER*>(Make("DAMAGE"));
    const ATTINFO* row = damage->FindAttribute("Damage", -1);
    ASSERT_NE(row, nullptr);
    // The element functions are optional pointers in the key's row, and they are called directly
    // below, so a missing one has to end the test here.
    ASSERT_NE(row->elementIndex, nullptr);
    const char* const names[] = {"DEFAULT", "RED", "BLUE", "YELLOW", "SPECIAL"};
    for (int32_t i = 0; i < 5; ++i) {
        // The two functions must be inverses: RED gives 1 and 1 gives RED. If they drifted apart,
        // a value saved by name would load into another element.
        EXPECT_EQ(row->elementIndex(names[i]), i);
        EXPECT_STREQ(row->elementName(i), names[i]);
    }
    // An unknown name answers -1, which the attribute interface then refuses as out of range.
    EXPECT_EQ(row->elementIndex("PURPLE"), -1);
    // RED is element 1, so the table grows to four entries and element 4 has no stored entry.
    // Factors() still has to fill all five factors, giving 0 for the last, and the largest one, 3
    // at element 1, makes the type DAMAGE_RED.
    SetText(damage, "Damage", row->elementIndex("RED"), "3");
    ASSERT_EQ(damage->DamageCount(), 4u);
    const DAMAGEFACTORS f = damage->Factors();
    EXPECT_EQ(f.factor[1], 3.0f);
    EXPECT_EQ(f.factor[4], 0.0f);
    EXPECT_EQ(f.GetDamageType(), DAMAGE_RED);
}

TEST_F(GameTemplateLists, ReadsPastTheCountAnswerTheEntryDefaults)
{
    auto* config = dynamic_cast<GAMECONFIGMASTER*>(Make("GAMECONFIG"));
    auto* comic = dynamic_cast<COMICMASTER*>(Make("COMIC"));
    auto* damage = dynamic_cast<DAMAGEMASTER*>(Make("DAMAGE"));
    // The first round reads empty tables. The writes at its end give every table entries, so the
    // second round takes the same reads through tables that exist.
    for (int round = 0; round < 2; ++round) {
        EXPECT_STREQ(config->GetCharacter(7).CStr(), "spy");
        // The direct getters accept a negative index and answer the default, unlike the attribute
        // interface, which reports it as an error.
        EXPECT_EQ(config->GetPlayerColor(-1), RGB(255, 0, 0));
        EXPECT_STREQ(config->GetSong(20).CStr(), "");
        EXPECT_EQ(config->GetMusicCategory(16), 7);
        EXPECT_EQ(comic->GetTime(40), 1.0f);
        EXPECT_EQ(damage->GetDamage(9), 0.0f);
        // With entries present the same reads past the count still answer the defaults.
        config->SetCharacter(0, LITESTRING("ghost"));
        config->SetSong(0, LITESTRING("intro"));
        comic->SetTime(0, 3.0f);
        damage->SetDamage(0, 1.0f);
    }
}

// The refusals of the attribute interface: the index-out-of-range message and an unchanged template.
TEST_F(GameTemplateLists, OutOfRangeElementsAreRefusedAndChangeNothing)
{
    // Most cases use the first index past a key's cap, such as 4 for Character or 15 for Time,
    // where an off-by-one in the range check would show. The others use -1, either given directly
    // or produced by an unknown element name.
    const struct {
        const char* typeName;
        const char* key;
        int32_t index;
        const char* elementName; // set: the index comes from the element name
    } cases[] = {
        {"GAMECONFIG", "Character", -1, nullptr}, {"GAMECONFIG", "Character", 4, nullptr},
        {"GAMECONFIG", "PlayerColor", 4, nullptr}, {"GAMECONFIG", "Song", 16, nullptr},
        {"GAMECONFIG", "MusicCategory", 16, nullptr}, {"COMIC", "Time", 15, nullptr},
        {"COMIC", "AreaFrame", -1, nullptr},   {"DAMAGE", "Damage", 5, nullptr},
        {"DAMAGE", "Damage", 0, "PURPLE"},
    };
    for (const auto& c : cases) {
        CMDBASE* t = Make(c.typeName);
        SetText(t, c.key, 0, c.typeName == std::string("DAMAGE") ? "1" : "2"); // a table to keep
        // Drops whatever the preparing write reported, so that the comparison below sees the
        // refusal's message alone.
        errors.Take();
        // The dump covers every element of every key, so a refused value that landed in a
        // neighbouring entry or key would show as well.
        const std::string before = DumpKeys(t);
        const ATTINFO* row = t->FindAttribute(c.key, -1);
        ASSERT_NE(row, nullptr);
        // PURPLE gives -1 here and the case's own index of 0 is ignored, so the expected message
        // names index -1.
        const int32_t index = c.elementName ? row->elementIndex(c.elementName) : c.index;
        SRESULT value;
        value.SetString("9");
        t->SetAttribute(*row, value, index);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{"CMDBASE::SetAttribute> ERROR: Index " +
                                                          std::to_string(index) + ", of the attribute " + c.key +
                                                          " is out of range"})
            << c.typeName << " " << c.key;
        EXPECT_EQ(DumpKeys(t), before) << c.typeName << " " << c.key;
    }
}

// Corrupt entity files: indices at or past a key's element count get the object model's refusal
// and are passed over; a negative index, or an element name no damage type has, stops the
// object at that row with the reader's message. Either way the template keeps its defaults.
TEST_F(GameTemplateLists, CorruptFixtureFilesLeaveDefaults)
{
    // In the last two cases a valid row follows the bad one. Damage RED and CameraDistance must
    // keep their defaults, which proves that the reader stopped at the bad row and did not skip
    // over it.
    const struct {
        const char* typeName;
        const char* className;
        const char* properties;
        std::string message;
    } cases[] = {
        {"GAMECONFIG", "GAMECONFIGMASTER", R"(<p n="Character" i="4">ninja</p>)",
         "CMDBASE::SetAttribute> ERROR: Index 4, of the attribute Character is out of range"},
        {"GAMECONFIG", "GAMECONFIGMASTER", R"(<p n="Song" i="16">theme</p>)",
         "CMDBASE::SetAttribute> ERROR: Index 16, of the attribute Song is out of range"},
        {"COMIC", "COMICMASTER", R"(<p n="Time" i="15">3</p>)",
         "CMDBASE::SetAttribute> ERROR: Index 15, of the attribute Time is out of range"},
        {"DAMAGE", "DAMAGEMASTER", R"(<p n="Damage" s="PURPLE">3</p><p n="Damage" s="RED">2</p>)",
         "CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute Damage in entity corrupt"},
        {"GAMECONFIG", "GAMECONFIGMASTER", R"(<p n="PlayerColor" i="-1">1 2 3</p><p n="CameraDistance">4</p>)",
         "CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute PlayerColor in entity corrupt"},
    };
    // The process id in the path keeps test processes that run at the same time from overwriting
    // each other's file.
    const std::string dir = ::testing::TempDir() + "game_lists_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        RESOURCEMANAGER* manager = templates.Manager(c.typeName);
        const std::string defaults = DumpKeys(Make(c.typeName));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the manager reads it. Each case overwrites the same file.
        std::ofstream(dir + "corrupt.qxr", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n <object type=\"" << c.className
            << "\" name=\"corrupt\" version=\"0\"><properties>" << c.properties << "</properties></object>\n</Vossik>\n";
        // The path is passed without the .qxr extension that the file was written with.
        manager->LoadMasters((dir + "corrupt").c_str());
        EXPECT_EQ(errors.Take(), std::vector<std::string>{c.message});
        CMDBASE* loaded = manager->FindMaster("corrupt");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(DumpKeys(loaded), defaults);
        // Three cases load a GAMECONFIG under the same name, so each must be unloaded before the
        // next, or FindMaster could answer with the earlier one.
        static_cast<RESOURCEMASTER*>(loaded)->manager->UnloadMaster(static_cast<RESOURCEMASTER*>(loaded));
    }
    std::filesystem::remove_all(dir);
}

// Every block taken for a table goes back to its pool when the template is unloaded.
TEST_F(GameTemplateLists, BlocksReturnWhenTheTemplateDies)
{
    // The counters run on from earlier use, so the test compares differences from this starting
    // point.
    const TEMPLATELISTCOUNTS start = TemplateListCounts();
    CMDBASE* config = Make("GAMECONFIG");
    CMDBASE* comic = Make("COMIC");
    CMDBASE* damage = Make("DAMAGE");
    SetText(config, "Song", 5, "a");
    SetText(config, "Song", 15, "b");
    SetText(config, "Character", 1, "c");
    SetText(comic, "Time", 13, "2");
    SetText(damage, "Damage", 1, "2");
    SetText(damage, "Damage", 4, "2");
    // Six takes: Song twice (8, then 16 entries), Character once, Time once and Damage twice (4,
    // then 5). The second Song and Damage blocks each replace a smaller one, which makes the two
    // returns. The four tables still in use account for the other four after unloading.
    EXPECT_EQ(TemplateListCounts().takes - start.takes, 6u);
    EXPECT_EQ(TemplateListCounts().returns - start.returns, 2u); // the grown tables' old blocks
    for (CMDBASE* t : {config, comic, damage}) {
        auto* master = static_cast<RESOURCEMASTER*>(t);
        master->manager->UnloadMaster(master);
    }
    EXPECT_EQ(TemplateListCounts().returns - start.returns, 6u);
}

TEST(DamageFactors, LargestFactorTiesGoLow)
{
    // The largest factor wins and a tie goes to the lower index: {1, 3, 3, 0, 2} answers 1, not 2.
    // With all factors negative, -1 at index 0 is still the largest.
    const struct {
        float f[5];
        int32_t type;
    } cases[] = {
        {{1, 3, 3, 0, 2}, 1}, {{0, 0, 0, 0, 0}, 0}, {{1, 1, 1, 1, 2}, 4}, {{-1, -2, -3, -4, -5}, 0}, {{0, 0, 0, 5, 5}, 3},
    };
    for (const auto& c : cases) {
        DAMAGEFACTORS d;
        for (int i = 0; i < 5; ++i)
            d.factor[i] = c.f[i];
        EXPECT_EQ(d.GetDamageType(), c.type) << c.f[0] << " " << c.f[1] << " " << c.f[2] << " " << c.f[3] << " " << c.f[4];
    }
    // Multiply writes its result into the second argument, while Scale writes into the object it
    // is called on. All the values here are exact in binary floating point, so plain equality is
    // enough.
    DAMAGEFACTORS a, b, product, scaled;
    for (int i = 0; i < 5; ++i) {
        a.factor[i] = float(i + 1);
        b.factor[i] = 0.5f * float(i);
    }
    EXPECT_EQ(a.Sum(), 15.0f);
    a.Multiply(b, product);
    scaled.Scale(a, 2.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(product.factor[i], float(i + 1) * 0.5f * float(i));
        EXPECT_EQ(scaled.factor[i], 2.0f * float(i + 1));
    }
}

// The edge pass reads the "default" effect configuration, and the defaults without one.
TEST_F(GameTemplateLists, EdgePassReadsTheDefaultEffectConfiguration)
{
    // This template is not called "default", so the pass must not pick it up, and the constants
    // read below are the built-in ones.
    auto* fresh = dynamic_cast<FXCONFIGMASTER*>(Make("FXCONFIG"));
    EXPECT_EQ(fresh->GetDepthThreshold(), 0.1f);
    EXPECT_EQ(fresh->GetDepthSensitivity(), 10.0f);
    VECTOR4 edge, sensitivity;
    ReadEdgeConstants(edge, sensitivity);
    EXPECT_EQ(edge.x, 0.8f);
    EXPECT_EQ(edge.w, 0.1f);
    EXPECT_EQ(sensitivity.y, 10.0f);

    auto* loaded = templates.Make<FXCONFIGMASTER>("FXCONFIG", "default");
    ASSERT_NE(loaded, nullptr);
    // Three values are changed and the rest left alone, so the checks show both that set keys
    // reach their own component and that unset ones keep their defaults, such as 0.6 in edge.y.
    SetText(loaded, "EdgeWidth", 0, "2");
    SetText(loaded, "DepthThreshold", 0, "0.25");
    SetText(loaded, "NormalSensitivity", 0, "3");
    ReadEdgeConstants(edge, sensitivity);
    EXPECT_EQ(edge.x, 2.0f);
    EXPECT_EQ(edge.y, 0.6f);
    EXPECT_EQ(edge.z, 0.5f);
    EXPECT_EQ(edge.w, 0.25f);
    EXPECT_EQ(sensitivity.x, 3.0f);
    EXPECT_EQ(sensitivity.y, 10.0f);
    EXPECT_EQ(sensitivity.z, 0.5f);
    EXPECT_EQ(sensitivity.w, 0.25f);
    // Destroyed: the pass forgets it.
    loaded->manager->UnloadMaster(loaded);
    // The edge width must fall back from 2 to 0.8. A pass that held on to the template would be
    // reading a destroyed object here.
    ReadEdgeConstants(edge, sensitivity);
    EXPECT_EQ(edge.x, 0.8f);
}

} // namespace

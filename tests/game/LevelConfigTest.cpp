// The level list: visible configurations sorted by name in byte order, one selected entry,
// moves by the unlocked level, lookups by name, number and map, and rebuilding.
#include "../core/ErrorCapture.h"
#include "GameTemplateTestUtil.h"
#include "game/templates/LevelConfig.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// Kept at file scope so that the lambda set as the hook can read it without a capture. A test
// changes the unlocked level by writing here, and the next move sees the new value.
int32_t g_unlocked = 0;

// Gives each test its own set of templates and a hook that answers with g_unlocked. Levels() looks
// the manager up again on each call, and a failed lookup or cast gives null, which the first test
// checks before using it.
struct LevelList : ::testing::Test {
    LevelList()
    {
        // The variable outlives a test, so a value left by an earlier one must not decide which
        // levels are locked here.
        g_unlocked = 0;
        LEVELCONFIGMANAGER::s_unlockedLevel = [] { return g_unlocked; };
    }
    // The hook is static and would stay set for whatever runs after this fixture.
    ~LevelList() override { LEVELCONFIGMANAGER::s_unlockedLevel = nullptr; }
    LEVELCONFIGMANAGER* Levels() { return dynamic_cast<LEVELCONFIGMANAGER*>(templates.Manager("LEVELCONFIG")); }
    // The id, the hidden flag and the map are set only after Make has returned, so the list must
    // be read after Add is done for these values to count.
    LEVELCONFIGMASTER* Add(const char* name, int32_t id = 0, bool hidden = false, const char* map = "")
    {
        auto* level = templates.Make<LEVELCONFIGMASTER>("LEVELCONFIG", name);
        level->SetLevelId(id);
        level->SetHidden(hidden);
        level->SetLevelMap(LITESTRING(map));
        return level;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (LEVELCONFIGMASTER* level : Levels()->List())
            out.emplace_back(level->ShortName());
        return out;
    }
    GAMETEMPLATES templates;
    ERRORCAPTURE errors;
};

TEST_F(LevelList, VisibleLevelsInNameOrder)
{
    ASSERT_NE(Levels(), nullptr);
    // With no configurations at all, the selection and both moves give null.
    EXPECT_EQ(Levels()->GetSelectedLevel(), nullptr);
    EXPECT_EQ(Levels()->SelectNextLevel(true), nullptr);
    EXPECT_EQ(Levels()->SelectPrevLevel(), nullptr);
    // Added out of order, and with a hidden third, so that both the sorting and the filter show in
    // Names().
    Add("b");
    Add("a");
    Add("c", 0, true);
    // Nothing was picked by hand: the first entry in order is the selection.
    ASSERT_NE(Levels()->GetSelectedLevel(), nullptr);
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(Levels()->SelectNextLevel(true)->ShortName(), "b");
    // From the last entry the move wraps round to the first.
    EXPECT_STREQ(Levels()->SelectNextLevel(true)->ShortName(), "a");
    Add("B"); // byte order, with case
    // 'B' is 0x42 and 'a' is 0x61, so the new entry sorts first. The new configuration also puts
    // the selection back on the first entry.
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "B");
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "a", "b"}));
}

// The order of 200 random names, high bytes among them, is that of the C locale's sort.
TEST_F(LevelList, OrderMatchesTheCLocaleSort)
{
    // A fixed seed gives the same names on every run, so a failure can be repeated.
    SeedRandom(95);
    // Holds the lower-case form of each accepted name. Names that differ only in the case of ASCII
    // letters count as one here, and the loop goes on until 200 distinct ones are found.
    std::set<std::string> folded;
    std::vector<std::string> names;
    while (names.size() < 200) {
        std::string name;
        const int length = 1 + Random15() % 12;
        for (int i = 0; i < length; ++i) {
            // Each byte is a small letter, a capital or a value from 0x80 to 0xFF. None can be a
            // zero or a line feed, so a name survives both the C string and the one-name-per-line
            // file.
            const int pick = Random15() % 3;
            name += pick == 0 ? char('a' + Random15() % 26) : pick == 1 ? char('A' + Random15() % 26)
                                                                        : char(0x80 + Random15() % 0x80);
        }
        std::string key = name;
        // The parameter is unsigned char because tolower is undefined for negative values other
        // than EOF, which high bytes would be where char is signed.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (folded.insert(key).second)
            names.push_back(name);
    }
    for (const std::string& n : names)
        Add(n.c_str());
    ASSERT_NE(Levels()->GetSelectedLevel(), nullptr);

    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "level_names_" + std::to_string(::getpid()) + ".txt";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (const std::string& n : names)
        std::fprintf(out, "%s\n", n.c_str());
    std::fclose(out);
    // LC_ALL=C makes sort compare plain bytes, whatever locale the machine uses. The file must be
    // closed before this, or buffered names could be missing.
    FILE* sorted = ::popen(("LC_ALL=C sort '" + path + "'").c_str(), "r");
    ASSERT_NE(sorted, nullptr);
    std::vector<std::string> oracle;
    // Names have at most 12 bytes, so one fgets call takes in a whole line with its line feed.
    char line[256];
    while (std::fgets(line, sizeof line, sorted)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        oracle.push_back(s);
    }
    ::pclose(sorted);
    std::remove(path.c_str());
    EXPECT_EQ(Names(), oracle);
}

// A locked level is skipped when its id is above the unlocked level, but an id above 12 is open
// regardless.
TEST_F(LevelList, MovesSkipLockedLevelsUpToTwelve)
{
    g_unlocked = 3;
    Add("l1", 1);
    Add("l2", 5);
    Add("l3", 13);
    Add("l4", 4);
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "l1");
    // With 3 unlocked, l2 (5) is skipped and l3 (13) is taken. The next move skips l4 (4) and
    // wraps to l1.
    EXPECT_EQ(Levels()->SelectNextLevel(false)->GetLevelId(), 13);
    EXPECT_EQ(Levels()->SelectNextLevel(false)->GetLevelId(), 1);
    // Backwards the same levels are skipped: l1 wraps past l4 to l3, then passes l2 to reach l1.
    EXPECT_EQ(Levels()->SelectPrevLevel()->GetLevelId(), 13);
    EXPECT_EQ(Levels()->SelectPrevLevel()->GetLevelId(), 1);
    g_unlocked = 5;
    // The limit is inclusive: id 5 opens once 5 is unlocked.
    EXPECT_EQ(Levels()->SelectNextLevel(false)->GetLevelId(), 5);
    EXPECT_EQ(Levels()->SelectNextLevel(true)->GetLevelId(), 13);
    EXPECT_EQ(Levels()->SelectNextLevel(true)->GetLevelId(), 4);
}

// Nothing selectable: one full turn, and the selection stays.
TEST_F(LevelList, MoveWithNothingSelectableStops)
{
    // The fixture leaves the unlocked level at 0 and no id here is above 12, so all three are
    // locked.
    Add("x", 5);
    Add("y", 6);
    Add("z", 7);
    // Selecting by name takes a locked level too, which puts the start in the middle of the list.
    ASSERT_STREQ(Levels()->SelectLevelByName("y")->ShortName(), "y");
    EXPECT_STREQ(Levels()->SelectNextLevel(false)->ShortName(), "y");
    EXPECT_STREQ(Levels()->SelectPrevLevel()->ShortName(), "y");
    EXPECT_EQ(Levels()->SelectedIndex(), 1u);
}

TEST_F(LevelList, LookupsByNameNumberAndMap)
{
    Add("alpha", 2, false, "maps/alpha.xml");
    Add("beta", 7, false, "maps/beta.xml");
    Add("secret", 9, true, "maps/secret.xml");
    ASSERT_STREQ(Levels()->SelectLevelByName("beta")->ShortName(), "beta");
    // A lookup that fails returns null and leaves the selection on beta, as checked below.
    EXPECT_EQ(Levels()->SelectLevelByName("gamma"), nullptr);
    EXPECT_EQ(Levels()->SelectLevelByName("BETA"), nullptr);
    EXPECT_EQ(Levels()->SelectLevelByName("secret"), nullptr); // hidden levels are not listed
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "beta");
    EXPECT_EQ(Levels()->SelectLevelById(42), nullptr);
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "beta");
    EXPECT_STREQ(Levels()->SelectLevelById(2)->ShortName(), "alpha");

    // The search by map also finds hidden levels, is case-sensitive and does not move the
    // selection, which is still alpha at the end.
    LEVELCONFIGMASTER* found = Levels()->FindLevelByMap("maps/secret.xml");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->ShortName(), "secret");
    EXPECT_EQ(Levels()->FindLevelByMap("MAPS/SECRET.XML"), nullptr);
    EXPECT_EQ(Levels()->FindLevelByMap("maps/none.xml"), nullptr);
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "alpha");
}

TEST_F(LevelList, NewOrUnloadedConfigurationsRebuildTheList)
{
    Add("a");
    Add("c");
    ASSERT_STREQ(Levels()->SelectLevelByName("c")->ShortName(), "c");
    Add("b");
    // The rebuilt list starts from its first entry again, and the earlier choice of c is dropped.
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));

    auto* b = dynamic_cast<LEVELCONFIGMASTER*>(Levels()->FindMaster("b"));
    // The entry about to be unloaded is made the selected one, so the selection has to move off
    // it.
    ASSERT_STREQ(Levels()->SelectLevelByName("b")->ShortName(), "b");
    Levels()->UnloadMaster(b);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"})); // it left at once
    EXPECT_STREQ(Levels()->GetSelectedLevel()->ShortName(), "a");
    EXPECT_STREQ(Levels()->SelectNextLevel(true)->ShortName(), "c");
}

TEST(LevelConfigRelics, BitsZeroToTwentyNineCount)
{
    // Bits 30 and 31 are ignored: -1 has all 32 bits set but counts 30, and 0xC0000000 has only
    // those two and counts 0. 0x20000001 has bits 29 and 0, the two ends of the range, and counts
    // 2.
    const struct {
        int32_t relics;
        int32_t count;
    } cases[] = {{-1, 30}, {0, 0}, {5, 2}, {0x3FFFFFFF, 30}, {int32_t(0xC0000000u), 0}, {0x20000001, 2}};
    for (const auto& c : cases) {
        LEVELCONFIGMASTER level("relics", nullptr);
        level.SetRelicsInThisLevel(c.relics);
        EXPECT_EQ(level.CountRelics(), c.count) << c.relics;
    }
}

} // namespace

// Path templates read from their text and binary files and from path repositories.
#include "PathWorld.h"

#include "core/objects/AttInfo.h"

#include <cmath>
#include <cstring>

using namespace vossik;
using namespace vossik_test;

namespace {

// Matches a whole message, not a part of it. It serves tests where other reports may come along
// with the expected one.
bool HasMessage(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m == text)
            return true;
    return false;
}

// Brackets show where each message starts and ends in the failure output.
std::string Joined(const std::vector<std::string>& messages)
{
    std::string out;
    for (const std::string& m : messages)
        out += "[" + m + "] ";
    return out;
}

} // namespace

// Fields absent from a line read as zero and are not an error, so the log must stay empty. The
// tolerance of 0 in ExpectNear asks for exact values.
TEST(PathTextFile, ShortLineGivesZerosAndLabelsAreNotRead)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("short");
    ASSERT_EQ(path->PointCount(), 2);
    const PATHPOINT& full = path->Points()[0];
    EXPECT_EQ(full.value, 5.0f);
    EXPECT_EQ(full.radius, 6.0f);
    EXPECT_EQ(full.flagWord, 7);
    ExpectNear(full.position, VECTOR3(1, 2, 3), 0);
    // The line ends after the position: zeros, not the point defaults.
    ExpectNear(full.up, VECTOR3(0, 0, 0), 0);
    ExpectNear(full.tangent, VECTOR3(0, 0, 0), 0);
    const PATHPOINT& bare = path->Points()[1];
    EXPECT_EQ(bare.value, 0.0f);
    EXPECT_EQ(bare.radius, 0.0f);
    EXPECT_EQ(bare.flagWord, 0);
    EXPECT_TRUE(full.command.IsEmpty());
    EXPECT_TRUE(world.errors.Take().empty());
}

// A command is only stored at load: the source text is kept and code stays null. Lines without a
// usable command leave the point with an empty one, and loading goes on to the next point.
TEST(PathTextFile, CommandsByInterpreterName)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("commands");
    ASSERT_EQ(path->PointCount(), 5);
    const SCRIPTVALUE& first = path->Points()[0].command;
    // The semicolon and the double quote inside the command belong to its text and must come
    // through unchanged.
    EXPECT_STREQ(first.source.CStr(), "a;b\"c");
    EXPECT_EQ(first.scriptType, kScriptTypeLua);
    EXPECT_EQ(first.code, nullptr);
    struct CASE {
        int point;
        const char* why;
    };
    const CASE none[] = {
        {1, "token 21 begins with a double quote"},
        {2, "no interpreter has that name"},
        {3, "no Command= on the line"},
    };
    for (const CASE& c : none)
        EXPECT_TRUE(path->Points()[size_t(c.point)].command.IsEmpty()) << c.why;
    // An empty command still gets a script type, the default one, so the type alone does not tell
    // whether there is anything to run.
    const SCRIPTVALUE& empty = path->Points()[4].command;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.scriptType, GetDefaultScriptType());
}

// The second argument of Load decides whether a copy of the points is kept. With it, ResetPoints
// brings point 0 back to (1, 0, 0); without it, the point stays where it was moved and the call
// reports.
TEST(PathTextFile, BackupRestoresMovedPointsOnlyWhenStored)
{
    PATHWORLD world;
    PATHMASTER* kept = world.Load("backup", true);
    ASSERT_EQ(kept->PointCount(), 2);
    kept->SetPointPos(0, VECTOR3(50, 50, 50));
    kept->ResetPoints();
    ExpectNear(kept->GetPointPos(0), VECTOR3(1, 0, 0), 0);

    // The second world has its own error log, so the exact comparison at the end covers the load
    // without a backup only.
    PATHWORLD other;
    PATHMASTER* plain = other.Load("backup", false);
    plain->SetPointPos(0, VECTOR3(50, 50, 50));
    plain->ResetPoints();
    ExpectNear(plain->GetPointPos(0), VECTOR3(50, 50, 50), 0);
    EXPECT_EQ(other.errors.Take(),
              std::vector<std::string>{"Cant reset the path backup, need to set the store poins backup to true"});
}

// A missing template file gives an empty path and no report, unlike a missing repository file,
// which is reported. A caller has to look at the point count to notice.
TEST(PathTextFile, MissingFileAndShortFile)
{
    PATHWORLD world;
    EXPECT_EQ(world.Load("nothere")->PointCount(), 0);
    EXPECT_TRUE(world.errors.Take().empty());
    PATHMASTER* few = world.Load("fewlines");
    ASSERT_EQ(few->PointCount(), 2);
    ExpectNear(few->GetPointPos(1), VECTOR3(2, 0, 0), 0);
}

TEST(PathTextFile, LongLineIsCutWithTheLineReadersReport)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("longline");
    ASSERT_EQ(path->PointCount(), 2);
    ExpectNear(path->GetPointPos(0), VECTOR3(1, 2, 3), 0);
    // The second point reads correctly, so the rest of the overlong line is dropped and not taken
    // for the next point's line.
    ExpectNear(path->GetPointPos(1), VECTOR3(4, 5, 6), 0);
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Only partial buffer"), std::string::npos) << messages[0];
    // The cut text still becomes the command, at most one line buffer long.
    EXPECT_LT(std::strlen(path->Points()[0].command.source.CStr()), 2048u);
}

// When a template has both files, the points must come from the binary one. Value, radius, flags,
// up and tangent are checked on point 1 as well, because a field read at the wrong offset would
// shift those after it.
TEST(PathBinaryFile, PreferredOverText)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("preferred");
    ASSERT_EQ(path->PointCount(), 2);
    ExpectNear(path->GetPointPos(0), VECTOR3(1, 2, 3), 0);
    ExpectNear(path->GetPointPos(1), VECTOR3(4, 5, 6), 0);
    EXPECT_EQ(path->Points()[1].value, 1.5f);
    EXPECT_EQ(path->Points()[1].radius, 4.0f);
    EXPECT_EQ(path->Points()[1].flagWord, 5);
    ExpectNear(path->Points()[1].up, VECTOR3(1, 0, 0), 0);
    ExpectNear(path->Points()[1].tangent, VECTOR3(0, 1, 0), 0);
    // Each axis differs by 3 between the points, so the length is the root of 9 + 9 + 9. It is
    // ready right after the load.
    EXPECT_FLOAT_EQ(path->GetTotalLength(), std::sqrt(27.0f));
}

// The binary load keeps the backup copy as the text load does, so a moved point can be reset.
TEST(PathBinaryFile, BackupRestoresMovedPoints)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("preferred", true);
    ASSERT_EQ(path->PointCount(), 2);
    path->SetPointPos(1, VECTOR3(50, 50, 50));
    path->ResetPoints();
    ExpectNear(path->GetPointPos(1), VECTOR3(4, 5, 6), 0);
    EXPECT_TRUE(world.errors.Take().empty());
}

// The four records carry different payloads: none, empty text, a compiled chunk and source text.
// Compiled bytes end up in code with source empty, and text ends up in source with code null, so
// exactly one of the two is filled when there is a command.
TEST(PathBinaryFile, Payloads)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("payloads");
    ASSERT_EQ(path->PointCount(), 4);
    // Each point's position shows the payload before it was skipped by the right count.
    for (int i = 0; i < 4; ++i)
        ExpectNear(path->GetPointPos(i), VECTOR3(float(i), 0, 0), 0);
    const SCRIPTVALUE& none = path->Points()[0].command;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.code, nullptr);
    const SCRIPTVALUE& emptyText = path->Points()[1].command;
    EXPECT_TRUE(emptyText.source.Empty());
    EXPECT_EQ(emptyText.scriptType, GetDefaultScriptType());
    const SCRIPTVALUE& compiled = path->Points()[2].command;
    ASSERT_EQ(compiled.codeSize, 4u);
    // Compiled code is raw bytes and need not end in a zero, so the string is built with an
    // explicit length. The four bytes are the signature that opens a compiled Lua chunk.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(compiled.code), 4), "\x1bLua");
    EXPECT_EQ(compiled.scriptType, 2);
    EXPECT_TRUE(compiled.source.Empty());
    const SCRIPTVALUE& text = path->Points()[3].command;
    EXPECT_STREQ(text.source.CStr(), "go()");
    EXPECT_EQ(text.scriptType, 2);
    EXPECT_EQ(text.code, nullptr);
    EXPECT_TRUE(world.runs.empty()); // stored, not run
}

// A damaged binary file is refused as a whole: points read before the damage must not survive
// beside those of the text file. The position (7, 7, 7) marks the text file's data.
TEST(PathBinaryFile, CorruptFilesAreRefusedAndTheTextFileRead)
{
    struct CASE {
        const char* name;
        int points; // from the text file beside it
    };
    const CASE cases[] = {
        {"corrupt_count", 2},      // N = 0xFFFFFFFF
        {"corrupt_payload", 2},    // L past the end
        {"corrupt_halfrecord", 2}, // the second record cut in half
        {"corrupt_alone", 0},      // no text file to fall back to
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        PATHMASTER* path = world.Load(c.name);
        ASSERT_EQ(path->PointCount(), c.points) << c.name;
        if (c.points)
            ExpectNear(path->GetPointPos(0), VECTOR3(7, 7, 7), 0);
        const std::vector<std::string> messages = world.errors.Take();
        // Exactly one report is expected, so neither the fallback nor a missing text file adds
        // another.
        EXPECT_EQ(messages, std::vector<std::string>{"PATHMASTER::LoadBinary> Corrupt path file: data/paths/" +
                                                      std::string(c.name) + ".txt.bin"})
            << Joined(messages);
    }
}

TEST(PathAttributes, TotalLengthFromAFileIsIgnoredAndDisplaySwitchesExclude)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("attrs", {VECTOR3(0, 0, 0), VECTOR3(3, 4, 0)});
    // The attribute is found by name for the path's type, and the value is then set through its
    // row, as a generic property load would do it.
    const ATTINFO* row = path->FindAttribute("TotalLength", path->GetTypeId());
    ASSERT_NE(row, nullptr);
    SRESULT value;
    value.SetFloat(99.0f);
    path->SetAttribute(*row, value, 0);
    // The length stays derived from the points, 5 for a step of (3, 4, 0), and the 99 set above
    // has no effect.
    EXPECT_FLOAT_EQ(path->GetTotalLength(), 5.0f);

    // Turning on either display switch turns the other off, checked in both directions.
    path->SetDisplayUp(true);
    EXPECT_TRUE(path->GetDisplayUp());
    path->SetDisplayRadius(true);
    EXPECT_TRUE(path->GetDisplayRadius());
    EXPECT_FALSE(path->GetDisplayUp());
    path->SetDisplayUp(true);
    EXPECT_FALSE(path->GetDisplayRadius());
}

// Text repositories list the last two coordinates in the opposite order, so "1 2 3" becomes (1, 3,
// 2). Path templates and binary repositories keep the order, so the swap must stay in this one
// reader.
TEST(PathRepository, TextRepositorySwapsTheLastTwoNumbers)
{
    PATHWORLD world;
    // A path that exists already is filled, not made again.
    auto* existing = static_cast<PATHMASTER*>(world.paths->CreateAndAddMaster("beta"));
    world.LoadRepository("repo.txt");
    EXPECT_TRUE(world.errors.Take().empty());
    PATHMASTER* alpha = FindPath("alpha");
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->PointCount(), 2);
    ExpectNear(alpha->GetPointPos(0), VECTOR3(1, 3, 2), 0); // "1 2 3"
    ExpectNear(alpha->GetPointPos(1), VECTOR3(4, 6, 5), 0); // " [4,5,6]"
    EXPECT_EQ(alpha->GetFrameDelta(), 4);
    EXPECT_FALSE(alpha->GetIsParamLength());
    EXPECT_TRUE(alpha->GetSmoothFwd());
    EXPECT_TRUE(alpha->IsLoaded());
    // Comparing pointers shows that the earlier object was filled in place, so pointers held
    // before the load stay valid. The lookup also accepts the name with its "PATH:" prefix.
    EXPECT_EQ(FindPath("PATH:beta"), existing);
    ASSERT_EQ(existing->PointCount(), 3);
    // The length of 3 equals the gap between the outer points, so the path is straight. The middle
    // tangent is the full difference of its two neighbours, (3, 0, 0), and not half of it.
    EXPECT_FLOAT_EQ(existing->GetTotalLength(), 3.0f);
    // Tangents come from the neighbours.
    ExpectNear(existing->Points()[1].tangent, VECTOR3(3, 0, 0), 0);
}

// Only the exact lower-case word "false" turns the option off. "False" with a capital counts as
// true, so a comparison that ignored case would change how such files load.
TEST(PathRepository, ParamLengthWordsOtherThanFalse)
{
    const char* words[] = {"true", "yes", "False"};
    for (const char* word : words) {
        PATHWORLD world;
        const std::string file = std::string("param_") + word + ".txt";
        world.LoadRepository(file.c_str());
        PATHMASTER* path = FindPath((std::string("param_") + word).c_str());
        ASSERT_NE(path, nullptr) << word;
        EXPECT_TRUE(path->GetIsParamLength()) << word;
        EXPECT_FLOAT_EQ(path->Points()[1].distance, 1.5f) << word; // equal shares of 3
    }
}

// Coordinates are taken in file order here, with no swap. Finding the second path with the right
// length shows that the reader stood at the correct offset after the first one.
TEST(PathRepository, BinaryRepositoryKeepsTheAxes)
{
    PATHWORLD world;
    world.LoadRepository("brepo");
    EXPECT_TRUE(world.errors.Take().empty());
    PATHMASTER* a = FindPath("bin_a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->PointCount(), 2);
    ExpectNear(a->GetPointPos(0), VECTOR3(1, 2, 3), 0);
    ExpectNear(a->GetPointPos(1), VECTOR3(4, 5, 6), 0);
    EXPECT_EQ(a->GetFrameDelta(), 3);
    EXPECT_TRUE(a->GetIsParamLength());
    ASSERT_NE(FindPath("bin_b"), nullptr);
    EXPECT_FLOAT_EQ(FindPath("bin_b")->GetTotalLength(), 2.0f);
}

// A failure does not undo what was read before it: paths already created stay registered, and
// pathMade names one of them. Where it is null, the repository must leave no path at all.
TEST(PathRepository, EachMessageFromItsFixture)
{
    struct CASE {
        const char* file;
        const char* message;
        const char* pathMade; // a path the repository leaves, or null
    };
    const CASE cases[] = {
        {"nototal.txt", "PathRepository 'nototal.txt': expecting 'Total:'", nullptr},
        {"nocount.txt", "PathRepository: Pointcount missing (nocount.txt)", "lonely"},
        {"noname.txt", "PathRepository: path name missing (noname.txt)", "first"},
        {"totalabove.txt", "PathRepository: path name missing (totalabove.txt)", "got"},
        {"blankname.txt", "PathRepository 'blankname.txt': expecting new path name", "same"},
        {"badcount.txt", "PathRepository 'badcount.txt': expecting point count", "badcount"},
        {"missingline.txt", "PathRepository:Line missing", "shortpath"},
        {"nofile.txt", "PATHREPOSITORYMASTER::SetFileName - Could not load:nofile.txt", nullptr},
        {"brepo_namepast", "PATHREPOSITORYMASTER::LoadBinary> Corrupt path file: data\\art\\brepo_namepast.bin",
         "fromtext"},
        {"brepo_manypaths", "PATHREPOSITORYMASTER::LoadBinary> Corrupt path file: data\\art\\brepo_manypaths.bin",
         nullptr},
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        world.LoadRepository(c.file);
        const std::vector<std::string> messages = world.errors.Take();
        // Some fixtures may cause further reports, so the message only has to be among them; the
        // others are printed if it is not.
        EXPECT_TRUE(HasMessage(messages, c.message)) << c.file << ": " << Joined(messages);
        if (c.pathMade)
            EXPECT_NE(FindPath(c.pathMade), nullptr) << c.file;
        else
            EXPECT_EQ(world.paths->masterCount, 0) << c.file;
    }
}

// A blank name is reported, as checked above, but reading goes on with the previous name. The
// single point at (2, 2, 2) shows that the later points replace the earlier ones and are not
// appended, and the count of 1 shows that no second path was made.
TEST(PathRepository, BlankNameReusesTheNameBefore)
{
    PATHWORLD world;
    world.LoadRepository("blankname.txt");
    PATHMASTER* same = FindPath("same");
    ASSERT_NE(same, nullptr);
    ASSERT_EQ(same->PointCount(), 1);
    ExpectNear(same->GetPointPos(0), VECTOR3(2, 2, 2), 0);
    EXPECT_EQ(world.paths->masterCount, 1);
}

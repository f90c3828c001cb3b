/*
 * Checks how precache lists become sets of full template names, and how those sets decide which
 * templates gain or lose copies. A set is filled from a file in the game folder or from bytes in
 * memory, then handed to the functions that create or trim copies. The fixture builds its own
 * registry of four kinds for each test. Results are read from the templates' copy counters and
 * from the messages an ERRORCAPTURE collects, and the last test drives the same operations as
 * script commands.
 */
#include "FileTestUtil.h"
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "Resources/system/Precache.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

class PrecacheTest : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        kinds = std::make_unique<OWNREGISTRY>();
        // Each kind gets its own runner because kind flags belong to the template class. KEEP and
        // SHDR carry 0x10, and the set loader and PrecacheAllTemplates give their templates no
        // copies. TEST (0x00) and DECL (0x22) lack that bit.
        tests = kinds->Add("TESTKIND", "TEST", 0x00, g_testMasterRunner);
        keeps = kinds->Add("KEEPKIND", "KEEP", 0x10, g_otherMasterRunner);
        decals = kinds->Add("DECAL", "DECL", 0x22, g_decalKindRunner);
        shaders = kinds->Add("SHADER", "SHDR", 0x10, g_shaderKindRunner);
        for (const char* name : {"a", "b", "_hidden"})
            tests->CreateAndAddMaster(name);
        keeps->CreateAndAddMaster("k");
        decals->CreateAndAddMaster("existing");
        shaders->CreateAndAddMaster("glow");
    }
    void TearDown() override
    {
        // The registry goes before the base class cleans up, the reverse of SetUp.
        kinds.reset();
        GAMEFOLDERTEST::TearDown();
    }
    RESOURCEMASTER* Master(const char* fullName) { return kinds->registry->FindMasterByName(fullName); }
    // Gives -1 for a template that does not exist, so a check for 0 also proves that the template
    // is there.
    int Copies(const char* fullName)
    {
        RESOURCEMASTER* m = Master(fullName);
        return m ? m->copiesCreated : -1;
    }
    PRECACHESET Read(const char* name)
    {
        PRECACHESET set;
        PRECACHE::AddFileToSet(name, set);
        return set;
    }

    std::unique_ptr<OWNREGISTRY> kinds;
    TESTMANAGER *tests = nullptr, *keeps = nullptr, *decals = nullptr, *shaders = nullptr;
};

TEST_F(PrecacheTest, ListLinesBecomeFullNames)
{
    ERRORCAPTURE errors;
    // "test:A" with its carriage return must come out as "TEST:a", spelled as the kind and
    // template are registered. The comment, the blank line and the line without a colon are
    // dropped without a message.
    Write("data/precache/lvl1.txt", "# a comment\n\ntest:A\r\nKEEP:k\nnot a template\nDECL:fresh\nDECL:existing\n"
                                    "TEST:_hidden\n");
    const PRECACHESET expected{"DECL:existing", "DECL:fresh", "KEEP:k", "TEST:_hidden", "TEST:a"};
    EXPECT_EQ(Read("lvl1"), expected);
    EXPECT_EQ(Read("lvl1.qxm"), expected);
    EXPECT_EQ(Read("lvl1.txt"), expected);
    EXPECT_NE(Master("DECL:fresh"), nullptr); // created on demand
    EXPECT_TRUE(errors.Take().empty());
    // The capture was emptied just above, so this checks the empty set only, not whether a missing
    // file is reported.
    EXPECT_TRUE(Read("missing").empty());
}

TEST_F(PrecacheTest, LoadPrecacheSetSkipsKeptKindsAndHiddenNames)
{
    ERRORCAPTURE errors;
    // "TEST:nothing" has no template. Loading a set passes over it in silence, while
    // PrecacheByName below reports the same name.
    PRECACHESET set{"TEST:a", "TEST:_hidden", "KEEP:k", "TEST:nothing"};
    PRECACHE::LoadPrecacheSet(set);
    EXPECT_EQ(Copies("TEST:a"), 1);
    EXPECT_EQ(Copies("TEST:_hidden"), 0);
    EXPECT_EQ(Copies("KEEP:k"), 0);
    PRECACHE::LoadPrecacheSet(set); // one copy is enough
    EXPECT_EQ(Copies("TEST:a"), 1);

    // The leading underscore holds a template back only when a whole set is loaded. Asked for by
    // name, it gets its copy.
    PRECACHE::PrecacheByName("TEST:_hidden");
    EXPECT_EQ(Copies("TEST:_hidden"), 1);
    PRECACHE::PrecacheByName("SHDR:glow"); // stands for its decal
    EXPECT_EQ(Copies("SHDR:glow"), 0);
    // SetUp made no decal called "glow", so 1 instead of -1 shows that the template was created as
    // well as its copy.
    EXPECT_EQ(Copies("DECL:glow"), 1);
    EXPECT_TRUE(errors.Take().empty());
    PRECACHE::PrecacheByName("TEST:nothing");
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"PRECACHE::Precache> cannot precache unexisting master TEST:nothing"});
}

TEST_F(PrecacheTest, RemoveAllButTheListTrimsListedAndEmptiesTheRest)
{
    RESOURCEMASTER* a = Master("TEST:a");
    RESOURCEMASTER* b = Master("TEST:b");
    RESOURCEMASTER* k = Master("KEEP:k");
    for (int i = 0; i < 3; ++i) {
        a->CreateCopy();
        b->CreateCopy();
    }
    k->CreateCopy();
    // Takes one of the three free copies, so the count stays at 3 with one in use.
    RESOURCE* used = a->AcquireCopy();
    ASSERT_EQ(a->copiesCreated, 3);
    Write("data/precache/lvl2.txt", "TEST:a\n");
    PRECACHESET set = Read("lvl2");
    PRECACHE::RemoveAllButPrecacheSet(set);
    // The listed template goes from 3 copies to 1, and the survivor is the one in use. The
    // unlisted b goes from 3 to 0.
    EXPECT_EQ(a->copiesCreated, 1);
    EXPECT_EQ(a->copiesInUse, 1);
    EXPECT_EQ(b->copiesCreated, 0);
    EXPECT_EQ(k->copiesCreated, 0); // no kind flag is consulted
    used->Release();
}

TEST_F(PrecacheTest, PrecacheAllGivesEveryTemplateOfKindsWithoutKeptCopiesOne)
{
    PRECACHE precache;
    precache.PrecacheAllTemplates();
    EXPECT_EQ(Copies("TEST:a"), 1);
    // Unlike LoadPrecacheSet, this call does not pass over names with a leading underscore.
    EXPECT_EQ(Copies("TEST:_hidden"), 1);
    EXPECT_EQ(Copies("KEEP:k"), 0);
    EXPECT_EQ(Copies("DECL:existing"), 1);
    EXPECT_EQ(Copies("DECL:glow"), 1);
    EXPECT_EQ(Copies("SHDR:glow"), 0);
}

TEST_F(PrecacheTest, CorruptListsAddNothingHarmful)
{
    ERRORCAPTURE errors;
    std::string garbage;
    // 131 is odd, so the low byte takes all 256 values before it repeats (7, 138, 13 and so on).
    // The file therefore holds zeros, colons and line ends too.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 131 + 7) & 0xFF);
    Write("data/precache/garbage.txt", garbage);
    for (const std::string& name : Read("garbage"))
        EXPECT_NE(Master(name.c_str()), nullptr) << name;

    // "TEST:a" and 1994 more letters make the 2000 bytes named in the message. The long line is
    // dropped whole and reading resumes at TEST:b. The bare "DECL:" causes the second message.
    Write("data/precache/long.txt", "TEST:a" + std::string(1994, 'x') + "\nTEST:b\nDECL:\n");
    const PRECACHESET set = Read("long");
    EXPECT_EQ(set, PRECACHESET{"TEST:b"});
    const auto messages = errors.Take();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2],
              "Only partial buffer will be sotred, please make the read buffer bigger, now it's 1024 and we need 2000");
    EXPECT_EQ(messages.back(),
              "PRECACHE::AddShaderToSet> DECL> master '' not found (remove it from the precache list)!!!!");
}

// A decal asked on demand under a name whose full form passes the 511-byte name limit is
// refused with one report: no template under a cut name, nothing in the set. The longest name
// that fits still works.
TEST_F(PrecacheTest, DecalNamesPastTheNameLimitAreRefused)
{
    const std::string tooLong(600, 'd');
    // "DECL:" takes 5 bytes: 5 + 507 = 512 is one too many, 5 + 506 = 511 just fits.
    const std::string justOver(507, 'o');
    const std::string longest(506, 'f');
    struct CASE {
        std::string line;
        PRECACHESET expected;
        size_t reports;
    };
    const CASE cases[] = {
        {"DECL:" + tooLong, {}, 1},
        {"DECL:" + justOver, {}, 1},
        {"DECL:" + longest, {"DECL:" + longest}, 0},
        {"DECL:" + tooLong + "\nDECL:fresh", {"DECL:fresh"}, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 16) + "... of " + std::to_string(c.line.size()));
        ERRORCAPTURE errors;
        // Templates made by earlier cases stay in the registry, so each case compares the growth
        // and not the total.
        const int before = decals->masterCount;
        PRECACHESET set;
        // No length is passed, so the string's closing zero ends the list.
        PRECACHE::AddListToSet(reinterpret_cast<const uint8_t*>(c.line.c_str()), set);
        EXPECT_EQ(set, c.expected);
        for (const std::string& name : set)
            EXPECT_NE(Master(name.c_str()), nullptr);
        EXPECT_EQ(decals->masterCount, before + int(c.expected.size()));
        const auto messages = errors.Take();
        ASSERT_EQ(messages.size(), c.reports);
        if (c.reports) {
            EXPECT_NE(messages[0].find("PRECACHE::AddShaderToSet> DECL> name of"), std::string::npos) << messages[0];
        }
    }
    // Nothing was made under the cut name either.
    EXPECT_EQ(Master(("DECL:" + tooLong.substr(0, 506)).c_str()), nullptr);
    ERRORCAPTURE errors;
    PRECACHESET set;
    // Called directly, the function takes the bare decal name without "DECL:", and the limit must
    // hold here too.
    PRECACHE::AddShaderToSet(tooLong.c_str(), set);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(errors.Take().size(), 1u);
}

} // namespace

namespace {

// The script commands, called through their table rows as a script would.
TEST_F(PrecacheTest, ScriptCommands)
{
    ERRORCAPTURE errors;
    Write("data/precache/lvl3.txt", "TEST:a\nTEST:_hidden\n");
    PRECACHE precache;
    auto run = [&](const char* command, const char* argument) {
        const CMDINFO* row = FindCommand(runner::PRECACHE.id, command);
        EXPECT_NE(row, nullptr) << command;
        SRESULT values[2];
        values[0].SetString(command);
        values[1].SetString(argument ? argument : "");
        // The count includes the command's own name in element 0. Without an argument it is 1,
        // which hides the empty second element.
        const CMDARGS args(values, argument ? 2u : 1u, 1, SAFEID());
        SRESULT result;
        if (row)
            precache.RunCommand(result, *row, args);
        return result.GetBool();
    };
    EXPECT_TRUE(run("LoadPrecacheFile", "lvl3.qxm"));
    EXPECT_EQ(Copies("TEST:a"), 1);
    EXPECT_EQ(Copies("TEST:_hidden"), 0);
    EXPECT_TRUE(run("Precache", "TEST:b"));
    EXPECT_EQ(Copies("TEST:b"), 1);
    // The list names a but not b, so b loses its only copy and a keeps its one.
    EXPECT_TRUE(run("RemoveAllButFile", "lvl3"));
    EXPECT_EQ(Copies("TEST:b"), 0);
    EXPECT_EQ(Copies("TEST:a"), 1);
    EXPECT_TRUE(run("PrecacheAll", nullptr));
    EXPECT_EQ(Copies("TEST:b"), 1);
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

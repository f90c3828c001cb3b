/*
 * Feeds one-line scripts to the interpreter and compares the result, the commands called and the
 * messages reported. EvaluateCommand takes the text as a single command and gives its value, while
 * RunCommandScript splits it at semicolons and tells whether everything succeeded. Calls gather in
 * the shared g_calls, which is cleared before each table row, and errors.Take empties the
 * messages, so one row can't affect the next.
 */
#include "AttributeFixture.h"
#include "ErrorCapture.h"
#include "ScriptFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;
using STRINGS = std::vector<std::string>;

namespace {

struct OneLineTest : ::testing::Test {
    SCRIPTWORLD world;
    ERRORCAPTURE errors;
};

// Joins kind and text with a space, as in "FLOAT 3.500000". An unset result has no text, so it
// reads "NOTSET " with the space at the end.
std::string Describe(const SRESULT& r)
{
    char text[512];
    r.ToText(text, sizeof text);
    return std::string(SRKindName(r.KindCode())) + " " + text;
}

struct EVALCASE {
    const char* text;
    std::string value; // kind and text form
    STRINGS calls;
    STRINGS messages;
};

// A failing command makes ok false but doesn't stop the script: "Fail;A" still calls A.
struct SCRIPTCASE {
    const char* text;
    bool ok;
    STRINGS calls;
    STRINGS messages;
};

} // namespace

TEST_F(OneLineTest, EvaluateCommand)
{
    TARGET& t = world.AddTarget("t");
    // The table keeps only pointers to the texts, so these two strings must outlive it. Both names
    // are far too long to match anything and must end as unset without a message.
    const std::string longName(600, 'n');
    const std::string longPath = std::string(200, 'p') + ".SetPos 1 2 3";
    // A text starting like a number is read as far as it goes, so "+2abc" gives 2 and "-x" gives
    // 0. RandInt answers with its lower bound here, which keeps the results fixed. Inside quotes
    // "#:" stands for a semicolon, so 'a#:b' reaches Log as a;b. A wrong number of parameters is
    // reported before the command is called.
    const EVALCASE cases[] = {
        {"", "BOOL true", {}, {}},
        {"# x", "BOOL true", {}, {}},
        {"/x", "BOOL true", {}, {}},
        {"3.5", "FLOAT 3.500000", {}, {}},
        {"-x", "FLOAT 0.000000", {}, {}},
        {"+2abc", "FLOAT 2.000000", {}, {}},
        {"@hello world", "STRING hello world", {}, {}},
        {"{A;B}", "BOOL true", {"A", "B"}, {}},
        {"{Fail}", "NOTSET ", {"Fail"}, {"Vossik> Error in \"Fail\" "}},
        {"{A", "NOTSET ", {}, {"Parse> Error parsing \"{A\""}},
        {"Add (Add 1 2) 4", "FLOAT 7.000000", {"Add", "Add"}, {}},
        {"randint 5 9", "INT 5", {"RandInt"}, {}},
        {"RANDINT 6 9", "INT 6", {"RandInt"}, {}},
        {"Add 1", "NOTSET ", {}, {"Too few parameters: 'Add'"}},
        {"Add 1 2 3", "NOTSET ", {}, {"Too many parameters: 'Add'"}},
        {"Speed", "FLOAT 3.500000", {}, {}},
        {"Mode", "STRING On", {}, {}},
        {"Row 2", "FLOAT 30.000000", {}, {}},
        {"Row 5", "NOTSET ", {}, {"CMDBASE::GetPropValue> trying to get value of variable Row at invalid range 5 (size=3)"}},
        {"TimeFactor", "NOTSET ", {}, {}},
        {"nosuch", "NOTSET ", {}, {}},
        {"nosuchobject.SetPos 0 0 0", "NOTSET ", {}, {}},
        {"T.SetPos 1 2 3", "BOOL true", {"SetPos:t"}, {}},
        {"t.Speed", "FLOAT 0.000000", {}, {}},
        {"Log 'a#:b' \"x y\" (Log z)", "BOOL true", {"Log|a;b|x y|Log z"}, {}},
        {"A;B", "NOTSET ", {}, {}}, // one command
        {"Log \"open", "NOTSET ", {}, {"Parse> Error parsing \"Log \"open\""}},
        {longName.c_str(), "NOTSET ", {}, {}},
        {longPath.c_str(), "NOTSET ", {}, {}},
    };
    for (const EVALCASE& c : cases) {
        g_calls.clear();
        EXPECT_EQ(Describe(EvaluateCommand(c.text, SAFEID())), c.value) << c.text;
        EXPECT_EQ(g_calls, c.calls) << c.text;
        EXPECT_EQ(errors.Take(), c.messages) << c.text;
    }
    // Set by the row "T.SetPos 1 2 3", which finds the target despite the capital letter.
    EXPECT_EQ(t.pos, VECTOR3(1, 2, 3));
}

// Semicolons inside braces don't split the outer script, so "If 1 {A;B};A" is two commands and
// calls A, B and A. With RandInt giving 0, the block after If is skipped and the script still
// succeeds.
TEST_F(OneLineTest, RunCommandScript)
{
    const SCRIPTCASE cases[] = {
        {"", true, {}, {}},
        {"   ", true, {}, {}},
        {"# comment;/also", true, {}, {}},
        {"A;;B;", true, {"A", "B"}, {}},
        {"If 1 {A;B};A", true, {"If:true", "A", "B", "A"}, {}},
        {"If (RandInt 0 1) {A;B}", true, {"RandInt", "If:false"}, {}},
        {"If 1 {If 1 {A;B};B}", true, {"If:true", "If:true", "A", "B", "B"}, {}},
        {"Add 1;A", false, {"A"}, {"Too few parameters: 'Add'", "Vossik> Error in \"Add 1\" "}},
        {"Fail;A", false, {"Fail", "A"}, {"Vossik> Error in \"Fail\" "}},
        {"nosuchobject.SetPos 0 0 0", false, {}, {"Vossik> Error in \"nosuchobject.SetPos 0 0 0\" "}},
        {"Log \"open;A",
         false,
         {"A"},
         {"Parse> Error parsing \"Log \"open\"", "Parse error in \"Log \"open\" , command skipped"}},
        {"A;{B", false, {"A"}, {"Parse error in \"{B\" , command skipped"}},
        {"Log 'a#:b'", true, {"Log|a;b"}, {}},
    };
    for (const SCRIPTCASE& c : cases) {
        g_calls.clear();
        EXPECT_EQ(RunCommandScript(c.text, SAFEID()), c.ok) << c.text;
        EXPECT_EQ(g_calls, c.calls) << c.text;
        EXPECT_EQ(errors.Take(), c.messages) << c.text;
    }
    // A plain ';' inside quotes splits the script.
    g_calls.clear();
    // The pieces are "Log 'a" and "b'". The open quote gives two messages, as in the table above,
    // and the second piece adds the third.
    EXPECT_FALSE(RunCommandScript("Log 'a;b'", SAFEID()));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(errors.Take().size(), 3u);
}

TEST_F(OneLineTest, ContextObject)
{
    TARGET& t = world.AddTarget("t");
    EXPECT_TRUE(RunCommandScript("my.SetPos 4 5 6;Exist my", t.id));
    EXPECT_EQ(t.pos, VECTOR3(4, 5, 6));
    EXPECT_EQ(Describe(EvaluateCommand("Exist my", t.id)), "BOOL true");
    EXPECT_EQ(Describe(EvaluateCommand("Exist me", SAFEID())), "BOOL false");
    // The id is copied while the target still exists; after the removal it is stale and must find
    // nothing, without any message.
    const SAFEID old = t.id;
    world.RemoveTarget(t);
    EXPECT_EQ(Describe(EvaluateCommand("Exist my", old)), "BOOL false");
    EXPECT_EQ(Describe(EvaluateCommand("my.SetPos 1 1 1", old)), "NOTSET ");
    EXPECT_TRUE(errors.Take().empty());

    // Through the interpreter: a script value runs; as an expression the text is one command.
    SCRIPTVALUE script = MakeScriptValue("A;B", 0);
    SCRIPTINTERPRETER* vsk = world.manager->GetInterpreter(0);
    g_calls.clear();
    EXPECT_TRUE(vsk->RunScript(script, SAFEID(), nullptr));
    EXPECT_EQ(g_calls, (STRINGS{"A", "B"}));
    SRESULT r;
    script = MakeScriptValue("Add 2 3", 0);
    EXPECT_EQ(Describe(vsk->EvaluateExpression(r, script, SAFEID())), "FLOAT 5.000000");
    SCRIPTVALUE none = MakeScriptValue("", 0);
    EXPECT_TRUE(vsk->EvaluateExpression(r, none, SAFEID()).Is(SRKIND::NOTSET));
}

// The text must be exactly a name and a frame, with quotes around a name that contains spaces.
// Anything else leaves the earlier value untouched.
TEST(AttributeText, TextureTextIsNameAndFrame)
{
    RegisterFixtureClasses();
    FIXTURE f;
    CMDBASE::SetAttributeFromText(&f, Row("Skin"), 0, 0, "stone 3");
    EXPECT_STREQ(f.skin.name.CStr(), "stone");
    EXPECT_EQ(f.skin.frame, 3);
    CMDBASE::SetAttributeFromText(&f, Row("Skin"), 0, 0, "\"big stone\" 4");
    EXPECT_STREQ(f.skin.name.CStr(), "big stone");
    EXPECT_EQ(f.skin.frame, 4);
    ERRORCAPTURE errors;
    // A missing frame or an extra part is ignored silently; only the unclosed quote is reported.
    for (const char* text : {"moss", "moss 1 2", "", "\"moss 1"})
        CMDBASE::SetAttributeFromText(&f, Row("Skin"), 0, 0, text);
    EXPECT_STREQ(f.skin.name.CStr(), "big stone");
    EXPECT_EQ(f.skin.frame, 4);
    EXPECT_EQ(errors.Take(), STRINGS{"Parse> Error parsing \"\"moss 1\""});
}

// The limit of 256 levels lies between the two scripts: 300 braces are refused before the inner A
// is reached, and 200 still run it.
TEST_F(OneLineTest, DeepNestingIsRefused)
{
    std::string deep = "A";
    for (int i = 0; i < 300; ++i)
        deep = "{" + deep + "}";
    EXPECT_FALSE(RunCommandScript(deep.c_str(), SAFEID()));
    EXPECT_TRUE(g_calls.empty());
    const STRINGS messages = errors.Take();
    // Stops the test here if there is no message, since front() needs at least one.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "EvaluateCommand> commands nested deeper than 256, command skipped");
    std::string fine = "A";
    for (int i = 0; i < 200; ++i)
        fine = "{" + fine + "}";
    EXPECT_TRUE(RunCommandScript(fine.c_str(), SAFEID()));
    // The refused script added no calls, so the single A comes from the second one.
    EXPECT_EQ(g_calls, STRINGS{"A"});
}

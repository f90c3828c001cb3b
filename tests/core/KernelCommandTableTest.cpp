// Every row of the global command object's table: its argument counts as both languages enforce
// them, and one representative call with its result, reports and stand-in calls.
#include "KernelWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IGame.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <set>

using namespace vossik;
using namespace vossik_test;

namespace {

// Chooses between OneLine and Lua for the row's representative call. The argument counts are tried
// in both languages whatever this says.
enum LANG { ONELINE, LUA };

// The name, the counts and the handler number are held against the real table. The rest describes
// one call and what it must bring about.
struct ROW {
    const char* name;
    int32_t minArgs;
    int32_t maxArgs;
    // A label for comparing rows, not an index into the table. Rows with the same number must
    // share one function and rows with different numbers must not, as with ToUniString and
    // ToUnistring, which both have 74.
    int handler;
    LANG lang;
    const char* call;
    SRESULT expected;
    // Null is strict: the call may then report nothing at all. With a text set, other messages
    // beside it are accepted.
    const char* report; // a message the call reports, or null for none
    const char* logged; // a stand-in call it makes, or null
    // Set for the calls that need a running game. The default lets the other rows leave it out.
    bool withGame = false;
};

// These helpers fix the kind of the expected value as well as its content, so I(3) and F(3) are
// different expectations.
SRESULT B(bool v) { SRESULT r; r.SetBool(v); return r; }
SRESULT I(int32_t v) { SRESULT r; r.SetInt(v); return r; }
SRESULT F(float v) { SRESULT r; r.SetFloat(v); return r; }
SRESULT S(const char* v) { SRESULT r; r.SetString(v); return r; }
SRESULT W(const char16_t* v) { SRESULT r; r.SetUnicodeString(v); return r; }
// A value left as constructed, expected from GetZ and GetW when the argument lacks that component.
SRESULT N() { return SRESULT(); }

// Stands for no upper limit. The count test skips the call with too many arguments for these rows.
const int32_t A = kUnlimitedArgs;

// The rows must stand in the order of s_commands, because the first test compares the two by
// index. A command added to the table needs its row at the same place here, and the counts and
// indexes in that test move with it.
std::vector<ROW> Rows()
{
    TEXTUREVALUE texture;
    texture.name.Assign("stone");
    texture.frame = 2;
    VECTOR4 v4;
    v4.x = 1, v4.y = 2, v4.z = 3, v4.w = 4;
    // Equal limits make the random commands predictable: RandInt 3 3 can only give 3. CreateRgb
    // keeps the low byte of each part, so 300 becomes 300 - 256 = 44. ToUniBinary 18 4 keeps the
    // last four digits of 10010, which are 0010. Sub works by component, (1, 2, 3) - (1, 1, 1) =
    // (0, 1, 2), and Add gives a float even for whole numbers. Lt and Le get the same vector
    // twice, so only Le holds.
    return {
        {"CreateActor", 2, 2, 1, ONELINE, "CreateActor Dummy hero", B(true), nullptr, "ACTOR::SetActive hero 1"},
        {"Create", 2, 2, 2, ONELINE, "Create Dummy {Log x}", B(true), nullptr, "SCENE::CreateActorByTypeName Dummy"},
        {"CreateAttached", 2, 2, 3, ONELINE, "CreateAttached Dummy {Log x}", B(false), nullptr, nullptr},
        {"SpawnPos", 1, 1, 4, ONELINE, "SpawnPos hero", B(false), nullptr, nullptr},
        {"Delay", 2, 2, 5, ONELINE, "Delay 0 {Log x}", B(true), nullptr, nullptr},
        {"DelayFrames", 2, 2, 6, ONELINE, "DelayFrames 1 {Log x}", B(true), nullptr, nullptr},
        {"RandInt", 2, 2, 19, ONELINE, "RandInt 3 3", I(3), nullptr, nullptr},
        {"RandFloat", 2, 2, 20, ONELINE, "RandFloat 2 2", F(2), nullptr, nullptr},
        {"RandomDelay", 3, 3, 7, ONELINE, "RandomDelay 1 0 {Log x}", B(true), nullptr, nullptr},
        {"If", 2, A, 8, ONELINE, "If 0 {Quit}", B(true), nullptr, nullptr},
        {"While", 2, 2, 9, ONELINE, "While 0 {Quit}", B(true), nullptr, nullptr},
        {"LoadScene", 1, 1, 10, ONELINE, "LoadScene harbour", B(true), nullptr, "SCENE::Load harbour"},
        {"DetectGamepads", 0, 0, 24, ONELINE, "DetectGamepads", B(true), nullptr, "INPUT::DetectGamepads"},
        {"Quit", 0, 0, 11, ONELINE, "Quit", B(true), nullptr, nullptr},
        {"StartGame", 0, 1, 12, ONELINE, "StartGame docks", B(true), nullptr, "GAME::LoadLevel docks"},
        {"RestartLevel", 0, 0, 13, ONELINE, "RestartLevel", B(true), nullptr, "GAME::RestartLevel", true},
        {"QuitGame", 0, 1, 14, ONELINE, "QuitGame menus/x", B(true), nullptr, "~GAME", true},
        {"OrthoProject", 1, 1, 16, ONELINE, "OrthoProject 1", B(true), nullptr, "CAMERA::SetOrthoProjection 1"},
        {"CreateFX", 3, 4, 17, ONELINE, "CreateFX spark '1 2 3' 5", B(true), nullptr,
         "RESOURCES::CreateFXResource spark 1 2 3 5"},
        {"StartLevel", 0, 0, 15, ONELINE, "StartLevel", B(true), nullptr, "GAME::StartLevel", true},
        {"Eq", 2, 2, 25, ONELINE, "Eq 1 1.0", B(true), nullptr, nullptr},
        {"Ne", 2, 2, 26, ONELINE, "Ne 1 2", B(true), nullptr, nullptr},
        {"Lt", 2, 2, 27, ONELINE, "Lt (CreateV3 1 2 3) (CreateV3 1 2 3)", B(false), nullptr, nullptr},
        {"Le", 2, 2, 28, ONELINE, "Le (CreateV3 1 2 3) (CreateV3 1 2 3)", B(true), nullptr, nullptr},
        {"Gt", 2, 2, 29, ONELINE, "Gt 2 1", B(true), nullptr, nullptr},
        {"Ge", 2, 2, 30, ONELINE, "Ge 1 1", B(true), nullptr, nullptr},
        {"Not", 1, 1, 33, ONELINE, "Not 0", B(true), nullptr, nullptr},
        {"And", 2, A, 31, ONELINE, "And 1 1 0", B(false), nullptr, nullptr},
        {"Add", 2, A, 34, ONELINE, "Add 2 3", F(5), nullptr, nullptr},
        {"Sub", 2, A, 35, ONELINE, "Sub (CreateV3 1 2 3) '1 1 1'", SRESULT(VECTOR3(0, 1, 2)), nullptr, nullptr},
        {"Mult", 2, A, 36, ONELINE, "Mult 2 3 4", F(24), nullptr, nullptr},
        {"Div", 2, A, 37, ONELINE, "Div 1.0 4", F(0.25f), nullptr, nullptr},
        {"Or", 2, A, 32, ONELINE, "Or 0 0 1", B(true), nullptr, nullptr},
        {"Max", 2, A, 38, ONELINE, "Max 1 5 3", F(5), nullptr, nullptr},
        {"Min", 2, A, 39, ONELINE, "Min 4 1 3", F(1), nullptr, nullptr},
        {"StrLen", 1, 1, 44, ONELINE, "StrLen (ToString harbour)", I(7), nullptr, nullptr},
        {"Log", 1, 1, 40, ONELINE, "Log hello", B(true), nullptr, nullptr},
        {"LogVal", 1, 1, 41, ONELINE, "LogVal (GetW (CreateV3 1 2 3))", B(false),
         "GETW - evaluated expression has not W component", nullptr},
        {"InEditor", 0, 0, 18, ONELINE, "InEditor", B(false), nullptr, nullptr},
        {"CleanDelayedIngameCommands", 0, 0, 42, ONELINE, "CleanDelayedIngameCommands", B(true), nullptr, nullptr},
        {"CleanAllDelayedCommands", 0, 0, 43, ONELINE, "CleanAllDelayedCommands", B(true), nullptr, nullptr},
        {"GetX", 1, 1, 45, ONELINE, "GetX (CreateRgb 10 20 30)", I(10), nullptr, nullptr},
        {"GetY", 1, 1, 46, ONELINE, "GetY (CreateV3 1 2 3)", F(2), nullptr, nullptr},
        {"GetZ", 1, 1, 47, ONELINE, "GetZ (CreateV2 1 2)", N(), "GETZ - evaluated expression has not Z component",
         nullptr},
        {"GetW", 1, 1, 48, ONELINE, "GetW (CreateV3 1 2 3)", N(), "GETW - evaluated expression has not W component",
         nullptr},
        {"CreateV2", 2, 2, 49, ONELINE, "CreateV2 1 2", SRESULT(VECTOR2(1, 2)), nullptr, nullptr},
        {"CreateV3", 3, 3, 50, ONELINE, "CreateV3 1 2 3", SRESULT(VECTOR3(1, 2, 3)), nullptr, nullptr},
        {"CreateV4", 4, 4, 51, ONELINE, "CreateV4 1 2 3 4", SRESULT(v4), nullptr, nullptr},
        {"CreateAng3", 3, 3, 52, ONELINE, "CreateAng3 90 10 0", SRESULT(QUATERNION::FromAngles(90, 10, 0)), nullptr,
         nullptr},
        {"CreateRgb", 3, 3, 53, ONELINE, "CreateRgb 10 20 300", SRESULT(RGB(10, 20, 44)), nullptr, nullptr},
        {"CreateTextureDesc", 2, 2, 54, ONELINE, "CreateTextureDesc stone 2", SRESULT(texture), nullptr, nullptr},
        {"CreateInterpolation", 3, 4, 61, ONELINE, "CreateInterpolation nobody Pos \"'0 0 0' '1 0 0' 1\"", B(true),
         nullptr, nullptr},
        {"Interpolate", 5, 6, 62, ONELINE, "Interpolate nobody Speed 0 1 1", B(true), nullptr, nullptr},
        {"RemoveInterpolation", 2, 2, 63, ONELINE, "RemoveInterpolation nobody Speed", B(true), nullptr, nullptr},
        {"IncTimer", 1, 1, 64, ONELINE, "IncTimer 0", B(true), nullptr, nullptr},
        {"IsDev", 0, 0, 55, ONELINE, "IsDev", B(false), nullptr, nullptr},
        {"IsDebug", 0, 0, 56, ONELINE, "IsDebug", B(false), nullptr, nullptr},
        {"IsXenon", 0, 0, 57, ONELINE, "IsXenon", B(false), nullptr, nullptr},
        {"IsWii", 0, 0, 60, ONELINE, "IsWii", B(false), nullptr, nullptr},
        {"IsPs3", 0, 0, 58, ONELINE, "IsPs3", B(false), nullptr, nullptr},
        {"IsWindows", 0, 0, 59, ONELINE, "IsWindows", B(true), nullptr, nullptr},
        {"GetTimeElapsed", 0, 0, 65, ONELINE, "GetTimeElapsed", F(0.25f), nullptr, nullptr},
        {"GetGameTimeElapsed", 0, 0, 66, ONELINE, "GetGameTimeElapsed", F(0.125f), nullptr, nullptr},
        {"GetGameTotalTime", 0, 0, 67, ONELINE, "GetGameTotalTime", F(3), nullptr, nullptr},
        {"GetRealTotalTime", 0, 0, 68, ONELINE, "GetRealTotalTime", F(4), nullptr, nullptr},
        {"Wait", 1, 1, 69, ONELINE, "Wait 0.5", B(false),
         "Failed to wait 0.500000 seconds! -- unsupported for this scripting language?", nullptr},
        {"WaitFrames", 1, 1, 70, ONELINE, "WaitFrames 0", B(false), "Cannot wait 0 frames!", nullptr},
        {"ToString", 1, 1, 73, ONELINE, "ToString harbour", S("harbour"), nullptr, nullptr},
        {"ToUniString", 1, 1, 74, LUA, "ToUniString(12)", W(u"12.000000"), nullptr, nullptr},
        {"ToUnistring", 1, 1, 74, ONELINE, "ToUnistring reeds", W(u"reeds"), nullptr, nullptr},
        {"ToFormattedUniString", 2, 2, 75, LUA, "ToFormattedUniString(\"%d\", true)", W(u"1"), nullptr, nullptr},
        {"ToBinary", 1, 2, 77, ONELINE, "ToBinary 5", S("101"), nullptr, nullptr},
        {"ToUniBinary", 1, 2, 76, ONELINE, "ToUniBinary 18 4", W(u"0010"), nullptr, nullptr},
        {"GetUnistring", 1, 1, 71, ONELINE, "GetUnistring nothing", W(u""), nullptr, nullptr},
        {"UniStringCat", 2, 2, 72, LUA, "UniStringCat(ToUniString('a'), ToUniString('b'))", W(u"ab"), nullptr,
         nullptr},
        {"UnistringCat", 2, 2, 72, LUA, "UnistringCat(ToUniString('c'), ToUniString('d'))", W(u"cd"), nullptr,
         nullptr},
        {"VerifyString", 3, 3, 78, ONELINE, "VerifyString x hero Text", B(true),
         "CALLBACK_GET_ARGUMENT is not supported for wchar_t* in VSK, use SRESULT instead and evaluate if necessary",
         nullptr},
        {"PlaySound", 1, 1, 21, ONELINE, "PlaySound loop", B(false),
         "using PlaySound with non-looping may lead to the sound looping for ever for the master loop", nullptr},
        {"PlayMusic", 1, 2, 22, ONELINE, "PlayMusic theme", B(true), nullptr, "SOUND::PlayMusic theme 1"},
        {"StopMusic", 0, 1, 23, ONELINE, "StopMusic", B(true), nullptr, "SOUND::StopMusic 0"},
        {"LogSwitch", 2, 2, 79, ONELINE, "LogSwitch a 1", B(true), nullptr, nullptr},
        {"SetLogConfig", 1, 1, 80, ONELINE, "SetLogConfig a", B(true), nullptr, nullptr},
        {"SetLogLevel", 1, 1, 81, ONELINE, "SetLogLevel 2", B(true), nullptr, nullptr},
        {"SetDefaultInterpreter", 1, 1, 82, ONELINE, "SetDefaultInterpreter python", B(true),
         "script interpreter python not recognized!", nullptr},
        {"KeyFxPlayAll", 0, 0, 83, ONELINE, "KeyFxPlayAll", B(true), nullptr, "FX::RestartAllKeyFx"},
        {"KeyFxPauseAll", 0, 0, 84, ONELINE, "KeyFxPauseAll", B(true), nullptr, "FX::TogglePauseAllKeyFx"},
        {"GetRenderPassMask", 1, 1, 85, ONELINE, "GetRenderPassMask bloom", I(64), nullptr, nullptr},
        {"SupportsMRT", 0, 0, 86, ONELINE, "SupportsMRT", B(true), nullptr, nullptr},
    };
}

std::string TextOf(const SRESULT& v)
{
    // Longer texts would have to fit 512 bytes, which the short values in the rows do easily.
    char text[512];
    v.ToText(text, sizeof text);
    return text;
}

// Puts the separator between the words only: Repeat("1", 3, ",") gives "1,1,1". A count of 0 gives
// an empty string, which makes a call without arguments.
std::string Repeat(const char* word, int32_t n, const char* separator)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i)
        out += (i ? separator : "") + std::string(word);
    return out;
}

bool Contains(const std::vector<std::string>& messages, const std::string& m)
{
    // The whole message must be equal, so a changed word or number in a report fails the test.
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

} // namespace

TEST(KernelCommandTable, RowsInOrderWithCountsAndHandlers)
{
    KERNELWORLD world;
    const std::vector<ROW> rows = Rows();
    // Stops before the loop if the list is out of step, since each index is used on both tables.
    ASSERT_EQ(rows.size(), 88u);
    std::map<int, CMDHANDLER> handlerOf;
    std::set<CMDHANDLER> distinct;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CMDINFO& row = KERNELCOMMANDS::s_commands[i];
        ASSERT_NE(row.name, nullptr);
        EXPECT_STREQ(row.name, rows[i].name) << "row " << i;
        EXPECT_EQ(row.minArgs, rows[i].minArgs) << row.name;
        EXPECT_EQ(row.maxArgs, rows[i].maxArgs) << row.name;
        // For a number seen before, emplace keeps the first entry and returns it with fresh false.
        // The next line then compares this row's function with the one stored first.
        auto [it, fresh] = handlerOf.emplace(rows[i].handler, row.handler);
        EXPECT_TRUE(fresh || it->second == row.handler) << row.name << " shares handler " << rows[i].handler;
        distinct.insert(row.handler);
    }
    // The entry after the last command has a null name and ends the table.
    EXPECT_EQ(KERNELCOMMANDS::s_commands[88].name, nullptr);
    // The 88 rows hold two pairs that share a function, which leaves 86. The loop proves that
    // equal numbers mean equal functions, and this count proves that different numbers do not
    // share one.
    EXPECT_EQ(distinct.size(), 86u);
    // Counted from zero, 68 and 69 are ToUniString and ToUnistring, and 74 and 75 are UniStringCat
    // and UnistringCat.
    EXPECT_EQ(KERNELCOMMANDS::s_commands[68].handler, KERNELCOMMANDS::s_commands[69].handler);
    EXPECT_EQ(KERNELCOMMANDS::s_commands[74].handler, KERNELCOMMANDS::s_commands[75].handler);
    EXPECT_STREQ(RunnerTypeName(runner::KERNELCOMMANDS.id), "KERNELCOMMANDS");
    EXPECT_EQ(RunnerParentId(runner::KERNELCOMMANDS.id), runner::CMDBASE.id);
}

TEST(KernelCommandTable, ArgumentCountsAreEnforcedInBothLanguages)
{
    // One world serves all rows, because a call with a wrong count must be refused before it
    // changes anything. The check after the loop relies on this.
    KERNELWORLD world;
    for (const ROW& row : Rows()) {
        SCOPED_TRACE(row.name);
        char lua[160];
        // Lua gives the same message for too few and too many arguments and names both limits,
        // while the one-line language says which of the two it was.
        std::snprintf(lua, sizeof lua, "Incorrect argument count for function 'KERNELCOMMANDS:%s' (min:%d max:%d)",
                      row.name, row.minArgs, row.maxArgs);
        // A minimum of 0 cannot be missed, so those rows skip this part. For CreateFX, with 3 to 4
        // arguments, the calls tried are one with 2 here and one with 5 below.
        if (row.minArgs > 0) {
            const std::string oneLine = std::string(row.name) + " " + Repeat("1", row.minArgs - 1, " ");
            world.OneLine(oneLine.c_str());
            EXPECT_TRUE(Contains(world.errors.Take(), std::string("Too few parameters: '") + row.name + "'"));
            const std::string call = std::string(row.name) + "(" + Repeat("1", row.minArgs - 1, ",") + ")";
            world.RunLua(call.c_str());
            EXPECT_TRUE(Contains(world.errors.Take(), lua)) << call;
        }
        // Without an upper limit there is no count to exceed, and maxArgs + 1 would not be a
        // sensible number of words to build.
        if (row.maxArgs < kUnlimitedArgs) {
            const std::string oneLine = std::string(row.name) + " " + Repeat("1", row.maxArgs + 1, " ");
            world.OneLine(oneLine.c_str());
            EXPECT_TRUE(Contains(world.errors.Take(), std::string("Too many parameters: '") + row.name + "'"));
            const std::string call = std::string(row.name) + "(" + Repeat("1", row.maxArgs + 1, ",") + ")";
            world.RunLua(call.c_str());
            EXPECT_TRUE(Contains(world.errors.Take(), lua)) << call;
        }
    }
    // The message after the check is evaluated only on failure, so front() is not called on an
    // empty log. The empty expectations in the next test rely on the same.
    EXPECT_TRUE(rec::g_log.empty()) << "a refused call reached a stand-in: " << rec::g_log.front();
}

TEST(KernelCommandTable, RepresentativeCalls)
{
    for (const ROW& row : Rows()) {
        SCOPED_TRACE(row.call);
        // Made anew for each row so that actors, delayed commands and settings from one call
        // cannot affect the next.
        KERNELWORLD world;
        // Some calls name this actor, such as SpawnPos hero. The interpolation rows use "nobody"
        // instead, which is not added here.
        world.AddActor("hero");
        // Four different values, so a time command that reads the wrong clock gives a wrong
        // answer. All four are exact in binary and compare without rounding.
        world.kernel->realStep = 0.25f;
        world.kernel->gameStep = 0.125f;
        world.kernel->gameTime = 3;
        world.kernel->realTime = 4;
        // Has to be in place before the call. In the QuitGame row the expected "~GAME" entry shows
        // that the command destroys this object.
        if (row.withGame)
            g_Game = new rec::GAMER();
        // Drops whatever the preparation above has logged, so that the count at the end covers the
        // tested call alone.
        rec::g_log.clear();
        const SRESULT r = row.lang == ONELINE ? world.OneLine(row.call) : world.Lua(row.call);
        // The kind is compared apart from the text, so the right characters in the wrong type
        // still fail, such as a plain string where a Unicode string is due.
        EXPECT_EQ(r.KindCode(), row.expected.KindCode()) << TextOf(r);
        EXPECT_EQ(TextOf(r), TextOf(row.expected));
        // Taken once and kept, since both branches below need the same messages.
        const std::vector<std::string> messages = world.errors.Take();
        if (row.report)
            EXPECT_TRUE(Contains(messages, row.report)) << (messages.empty() ? "no report" : messages.front());
        else
            EXPECT_TRUE(messages.empty()) << messages.front();
        if (row.logged) {
            // Exactly one is asked for, so a command that does its work twice fails as well as one
            // that does nothing.
            EXPECT_EQ(rec::Count(row.logged), 1);
        }
    }
}

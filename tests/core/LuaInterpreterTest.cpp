// The Lua interpreter: evaluation, compiling, runs in coroutines, suspension, "me", the sweep.
#include "ErrorCapture.h"
#include "LuaFixture.h"

#include "core/kernel/Kernel.h"
#include "core/script/LuaBinding.h"
#include "core/script/ScriptInterpreterLua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;
using namespace vossik_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Reads the globals table raw, so a metatable on it can neither answer for a missing name nor
// raise an error. A global holding false still counts as present. The key is replaced by the value
// and the value popped, so the stack ends as it began.
bool HasGlobal(lua_State* L, const std::string& name)
{
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return present;
}

TEST(LuaInterpreter, EvaluatesExpressions)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    SRESULT r = world.Eval("1+2");
    ASSERT_TRUE(r.Is(SRKIND::FLOAT));
    EXPECT_EQ(r.GetFloat(), 3.0f);
    // A compiled form that returns several values gives the last of them.
    SCRIPTVALUE several = MakeScriptValue("return 1, 'two', 7", kScriptTypeLua);
    // The value is compiled by hand first, so EvaluateExpression receives a ready compiled form
    // instead of expression text.
    ASSERT_TRUE(world.lua->CompileScript(several));
    world.lua->EvaluateExpression(r, several, SAFEID());
    ASSERT_TRUE(r.Is(SRKIND::FLOAT));
    EXPECT_EQ(r.GetFloat(), 7.0f);
    // Empty text is no error: it yields an unset result and reports nothing, as the next check
    // confirms.
    EXPECT_TRUE(world.Eval("").Is(SRKIND::NOTSET));
    EXPECT_TRUE(errors.Take().empty());

    r = world.Eval("1 +* 2");
    EXPECT_TRUE(r.Is(SRKIND::NOTSET));
    // A bad expression is reported twice, first by the compile step and then by the evaluation
    // that had nothing to run. The evaluation names the context, here the empty default one.
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], StartsWith("LUA COMPILER ERROR:> "));
    EXPECT_THAT(messages[1], StartsWith("LUA status 1: "));
    EXPECT_THAT(messages[1], HasSubstr(" from me:UNKNOWN <-> -1 -1"));
    // Evaluation leaves the main state's stack as it found it.
    EXPECT_EQ(lua_gettop(world.lua->MainState()), 0);
}

TEST(LuaInterpreter, SyntaxErrorIsReportedAsTextAndRunFailsWithStatus3)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    SCRIPTVALUE script = MakeScriptValue("x = = %d %s", kScriptTypeLua);
    EXPECT_FALSE(world.lua->RunScript(script, SAFEID(), nullptr));
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 2u);
    // The library's message is taken as text: its %d and %s stay as they are.
    EXPECT_THAT(messages[0], StartsWith("LUA COMPILER ERROR:> "));
    EXPECT_THAT(messages[0], HasSubstr("%d %s"));
    EXPECT_THAT(messages[1], StartsWith("LUA status 3: "));
    // A failed compile stores nothing in the value, so no half-made code can be taken for a cached
    // form later.
    EXPECT_EQ(script.code, nullptr);
}

TEST(LuaInterpreter, SameValueCompilesOnce)
{
    LUAWORLD world;
    SCRIPTVALUE script = MakeScriptValue("Record(1)", kScriptTypeLua);
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), nullptr));
    ASSERT_NE(script.code, nullptr);
    // Comparing addresses shows that the second run used the stored code: the buffer has to be the
    // very same one, not merely equal bytes.
    const uint8_t* first = script.code;
    EXPECT_EQ(script.code[script.codeSize - 1], 0);
    // 0x1B is the escape byte that opens every precompiled Lua chunk, so the value holds bytecode
    // and not source text.
    EXPECT_EQ(script.code[0], 0x1B);
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), nullptr));
    EXPECT_EQ(script.code, first);
    EXPECT_EQ(g_luaCalls.size(), 2u);
}

TEST(LuaInterpreter, CommandSuspendsScriptUntilTheDelayedUpdate)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    uint32_t thread = 0;
    SCRIPTVALUE script = MakeScriptValue("Record('before') Wait(2) Record('after')", kScriptTypeLua);
    // Suspending counts as success: RunScript answers true although the script has only reached
    // Wait, and the thread id is what identifies the rest of the run.
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), &thread));
    ASSERT_NE(thread, 0u);
    lua_State* co = world.lua->ThreadOf(thread);
    ASSERT_NE(co, nullptr);
    // Lua may collect a coroutine that nothing refers to. While the script is suspended, a global
    // named after its thread exists in the main state, and it must be gone once the script ends.
    EXPECT_TRUE(HasGlobal(world.lua->MainState(), SCRIPTINTERPRETERLUA::AnchorName(co)));
    EXPECT_EQ(LuaBindingState().pendingYields, 0);
    // Wait records its own call too, so the two entries are Record('before') and Wait(2);
    // Record('after') becomes the third, at index 2.
    ASSERT_EQ(g_luaCalls.size(), 2u);
    EXPECT_EQ(world.manager->DelayedCount(CMDMGR::GAMETIME), 1u);

    // Wait(2) was issued at game time 0. The update at 1.0 comes too early and leaves the script
    // suspended, while the one at 2.5 is past the due time and resumes it.
    SCRIPTCLOCKS clocks;
    clocks.gameTime = 1.0f;
    world.manager->UpdateDelayedScripts(clocks);
    EXPECT_EQ(g_luaCalls.size(), 2u);
    clocks.gameTime = 2.5f;
    world.manager->UpdateDelayedScripts(clocks);
    ASSERT_EQ(g_luaCalls.size(), 3u);
    EXPECT_EQ(std::string(g_luaCalls[2].args[0].GetString()), "after");
    EXPECT_FALSE(HasGlobal(world.lua->MainState(), SCRIPTINTERPRETERLUA::AnchorName(co)));
    EXPECT_EQ(world.lua->ThreadOf(thread), nullptr);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(LuaInterpreter, CancelledSuspensionReleasesTheThread)
{
    LUAWORLD world;
    uint32_t thread = 0;
    SCRIPTVALUE script = MakeScriptValue("Wait(5) Record('never')", kScriptTypeLua);
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), &thread));
    // Dropping the delayed entry must also drop the thread behind it, otherwise the coroutine
    // would stay suspended with nothing left to resume it. The one call recorded is Wait itself.
    world.manager->CleanDelayedScripts(CMDMGR::GAMETIME, SAFEID(), false);
    EXPECT_EQ(world.lua->ThreadOf(thread), nullptr);
    EXPECT_FALSE(world.lua->ResumeScript(thread, SAFEID()));
    EXPECT_EQ(g_luaCalls.size(), 1u);
}

TEST(LuaInterpreter, StrayYieldsAndWaitsThatCannotSuspend)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    uint32_t thread = 0;
    // The script yields by itself, with no command having asked for a suspension. Nothing would
    // ever resume it, so the run fails and its thread is released. Status 1 is Lua's yield status,
    // hence no error text.
    SCRIPTVALUE script = MakeScriptValue("coroutine.yield() Record('never')", kScriptTypeLua);
    EXPECT_FALSE(world.lua->RunScript(script, SAFEID(), &thread));
    EXPECT_EQ(world.lua->ThreadOf(thread), nullptr);
    auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("LUA status 1, no error msg from me:"));

    EXPECT_EQ(world.lua->YieldScript(), 0u);
    EXPECT_THAT(errors.Take(), ElementsAre("cannot invoke YieldScript from outside a script callback!"));

    // An expression runs on the main state: nothing to suspend.
    world.Eval("Wait(1)");
    messages = errors.Take();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], "could not yield lua!");
    // Inside a protected call the script goes on and nothing stays pending.
    EXPECT_TRUE(world.Run("pcall(Wait, 1) Record('went on')"));
    EXPECT_EQ(g_luaCalls.back().args[0].GetString(), std::string("went on"));
    // Lua 5.1 cannot yield across pcall, which is a C function. The request made by Wait therefore
    // has to be withdrawn as well as refused.
    EXPECT_EQ(LuaBindingState().pendingYields, 0);
}

TEST(LuaInterpreter, MeNamesEachRunsContextAndIsRestored)
{
    LUAWORLD world;
    PROBE& a = world.AddProbe("alpha");
    PROBE& b = world.AddProbe("beta");
    a.pos = VECTOR3(1, 2, 3);
    EXPECT_EQ(world.RunOut("out = V3ToString(me.Pos)", a.id), "1,2,3");
    SRESULT r = world.Eval("me.___data_type", b.id);
    EXPECT_EQ(r.GetFloat(), float(ProbeClassId()));
    // No object behind the context: class -1 during the run, the class 0 of start-up afterwards.
    EXPECT_EQ(world.Eval("me.___data_type").GetFloat(), -1.0f);
    lua_State* L = world.lua->MainState();
    lua_getglobal(L, "me");
    lua_getfield(L, -1, "___data_type");
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);
    lua_pop(L, 2);
    EXPECT_EQ(LuaBindingState().currentContext, SAFEID());
    // A suspended script resumes with the context the delayed entry carries.
    ASSERT_TRUE(world.Run("Wait(1) Record(me.Speed)", a.id));
    // The speed was 0 when the script suspended. Recording 4 shows that me.Speed is read from the
    // live object after the resume, with alpha as the context again.
    a.speed = 4;
    SCRIPTCLOCKS clocks;
    clocks.gameTime = 2;
    world.manager->UpdateDelayedScripts(clocks);
    EXPECT_EQ(g_luaCalls.back().args[0].GetFloat(), 4.0f);
}

TEST(LuaInterpreter, LibrariesAreLimitedToSafeOnes)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    EXPECT_EQ(world.RunOut("out = type(io) .. type(package) .. type(debug) .. type(require) .. type(dofile) .. "
                           "type(loadfile) .. type(os.execute) .. type(os.getenv)"),
              "nilnilnilnilnilnilnilnil");
    EXPECT_EQ(world.RunOut("out = loadstring('return 40 + 2')() .. ':' .. coroutine.wrap(function() "
                           "coroutine.yield('w') end)() .. ':' .. type(os.clock()) .. string.rep('a', 2) .. math.floor(2.5)"),
              "42:w:numberaa2");
}

TEST(LuaInterpreter, CustomAttributeSweepRunsEveryTenSecondsOfGameTime)
{
    LUAWORLD world;
    KERNEL kernel;
    KERNEL* saved = g_Kernel;
    g_Kernel = &kernel;
    PROBE& a = world.AddProbe("alpha");
    PROBE& b = world.AddProbe("beta");
    // The id is copied while beta still exists, because the lookup key further down is built from
    // it after the object is removed.
    const SAFEID gone = b.id;
    ASSERT_TRUE(world.Run("alpha.AddProp('Score') beta.AddProp('Score') beta.Score = 3"));
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 2u);
    world.RemoveProbe(b);
    // Game time stands still at 0: no sweep.
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 2u);
    // The sweep at time 3 drops beta and sets the next one to 3 + 10 = 13. A run at 12 therefore
    // leaves alpha's entry in place, and the run at 13.5 removes it.
    kernel.gameTime = 3;
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 1u);
    EXPECT_EQ(world.lua->NextSweepTime(), 13.0f);
    char key[64];
    // tostring turns a missing entry into the text "nil". RunOut answers "" for anything but a
    // string, so a bare nil could not be told from other non-string values.
    snprintf(key, sizeof key, "out = tostring(___CustomAttsMetatable['%d_%d_%d'])", gone.serial, int(gone.index),
             int(gone.type));
    EXPECT_EQ(world.RunOut(key), "nil");
    // Removed again within ten seconds: stays until the next sweep time.
    world.RemoveProbe(a);
    kernel.gameTime = 12;
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 1u);
    kernel.gameTime = 13.5f;
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 0u);
    // The kernel is a local of this test, so the global pointer has to be put back before it goes
    // out of scope.
    g_Kernel = saved;
}

TEST(LuaInterpreter, CorruptCompiledFormsFailToLoad)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    SCRIPTVALUE good = MakeScriptValue("Record(1, 2, 3)", kScriptTypeLua);
    ASSERT_TRUE(world.lua->CompileScript(good));
    std::vector<uint8_t> bytes(good.code, good.code + good.codeSize);

    // The source text is valid on purpose: if the interpreter fell back to compiling it, Record
    // would run and the final check for no calls would fail.
    SCRIPTVALUE truncated = MakeScriptValue("Record(1)", kScriptTypeLua);
    truncated.SetCompiled(bytes.data(), uint32_t(bytes.size() / 2));
    EXPECT_FALSE(world.lua->RunScript(truncated, SAFEID(), nullptr));
    auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("LUA status 3: "));

    std::vector<uint8_t> narrow = bytes;
    // Lua's loader compares the chunk header with the one its own build would write, so a single
    // differing size byte rejects the whole chunk, however intact the rest is.
    narrow[8] = 4; // a 32-bit header: 4-byte size_t
    SCRIPTVALUE header = MakeScriptValue("Record(1)", kScriptTypeLua);
    header.SetCompiled(narrow.data(), uint32_t(narrow.size()));
    EXPECT_FALSE(world.lua->RunScript(header, SAFEID(), nullptr));
    SRESULT r;
    world.lua->EvaluateExpression(r, header, SAFEID());
    EXPECT_TRUE(r.Is(SRKIND::NOTSET));
    EXPECT_EQ(errors.Take().size(), 2u);
    EXPECT_TRUE(g_luaCalls.empty());
}

} // namespace

namespace {

// The head of a thread record as Debian's 5.1.5 library lays it out. Foreign layouts are made
// from it: one more word before the status (the same fields from there on, 8 bytes later), and
// the C-call counters swapped.
struct HEAD515 {
    // Order and widths have to match the library's record, since live threads are copied into this
    // struct byte for byte. With 8-byte pointers, next fills bytes 0 to 7, type and marked follow,
    // and status sits at offset 10.
    void* next;
    uint8_t type, marked, status;
    const uint8_t *top, *base;
    void* global;
    void *callInfo;
    const void* savedPc;
    const uint8_t *stackLast, *stack;
    void *endCallInfo, *baseCallInfo;
    int stackSize, callInfoSize;
    unsigned short cCalls, baseCCalls;
};
constexpr size_t kStatusOffset = offsetof(HEAD515, status);

// Reaches the callback as a bare pointer in a closure upvalue, so it must outlive every run of the
// coroutine.
struct RECORDCHECKS {
    const void* global = nullptr;
    std::vector<std::string> failures;
    int calls = 0;
};

// Called by the coroutine with its true verdict: each record must be judged as the rows say.
int CheckRecords(lua_State* L)
{
    auto* checks = static_cast<RECORDCHECKS*>(lua_touserdata(L, lua_upvalueindex(1)));
    const bool mayYield = lua_toboolean(L, 1) != 0;
    ++checks->calls;
    HEAD515 own;
    // The copy is a snapshot of the running call. Nothing may push or pop on L between here and
    // the comparisons, or the own record would no longer describe the current frame.
    std::memcpy(&own, L, sizeof own);
    alignas(HEAD515) uint8_t extra[sizeof(HEAD515) + 8];
    std::memcpy(extra, &own, kStatusOffset);
    // With status at offset 10, the filler covers bytes 10 to 17 and the real status moves to 18.
    // A shift of exactly 8 keeps the pointers after it aligned, so only their position is wrong.
    std::memset(extra + kStatusOffset, 0x5A, 8); // a word of flags the mirror does not know
    std::memcpy(extra + kStatusOffset + 8, reinterpret_cast<const uint8_t*>(&own) + kStatusOffset,
                sizeof(HEAD515) - kStatusOffset);
    HEAD515 swapped = own;
    std::swap(swapped.cCalls, swapped.baseCCalls);
    HEAD515 shortFrame = own;
    // One Lua value takes 16 bytes here, so the copied frame appears to hold one argument fewer
    // than the real one.
    shortFrame.top -= 16;
    HEAD515 otherState = own;
    otherState.global = &otherState;
    const struct {
        const char* what;
        const void* record;
        bool yield;
        bool agrees;
    } rows[] = {
        {"own record", &own, mayYield, true},
        {"own record, wrong verdict", &own, !mayYield, false},
        {"a word more before the status", extra, mayYield, false},
        {"a frame one value short", &shortFrame, mayYield, false},
        {"another state's", &otherState, mayYield, false},
    };
    // Mismatches are gathered as text and checked after the coroutine has finished, so one run
    // names each row that was misjudged.
    for (const auto& row : rows)
        if (LuaThreadRecordAgrees(row.record, L, checks->global, row.yield) != row.agrees)
            checks->failures.push_back(std::string(row.what) + (mayYield ? " (may yield)" : " (may not)"));
    // Counters read in the other order give the other verdict wherever they differ.
    if (own.cCalls != own.baseCCalls && LuaThreadRecordAgrees(&swapped, L, checks->global, mayYield))
        checks->failures.push_back(std::string("counters swapped") + (mayYield ? " (may yield)" : " (may not)"));
    return 0;
}

} // namespace

// The yield check reads the library's thread record: the library installed here is the one it
// mirrors, and records laid out otherwise are refused by the start-up probe's test.
TEST(LuaInterpreter, TheThreadRecordCheckKnowsThisLibraryAndRefusesOtherLayouts)
{
    EXPECT_TRUE(LuaThreadLayoutMatches());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    RECORDCHECKS checks;
    checks.global = reinterpret_cast<const HEAD515*>(L)->global;
    // The new thread stays on L's stack until lua_close, which keeps the collector from freeing it
    // while it is used.
    lua_State* co = lua_newthread(L);
    // The chunk receives the checker as its only argument. It calls it directly, through pcall,
    // with a larger frame, and from a sort comparison. The calls that pass false have a C function
    // beneath them, which a 5.1 coroutine cannot yield across.
    ASSERT_EQ(luaL_loadstring(co, "local check = ... check(true) pcall(check, false) check(true, 1, 2) "
                                  "table.sort({3, 2, 1}, function(a, b) check(false) return a < b end)"),
              0);
    lua_pushlightuserdata(co, &checks);
    // The closure takes the pointer off the stack as its first upvalue, leaving the chunk and one
    // argument, which is the count passed to lua_resume.
    lua_pushcclosure(co, &CheckRecords, 1);
    EXPECT_EQ(lua_resume(co, 1), 0) << lua_tostring(co, -1);
    // Three calls are written out, and sorting three elements needs at least one comparison, so
    // four is the lower bound. The exact number depends on the sort.
    EXPECT_GE(checks.calls, 4);
    EXPECT_THAT(checks.failures, ::testing::IsEmpty());
    lua_close(L);
}

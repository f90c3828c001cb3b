// The Lua interpreter: evaluation, compiling, runs in coroutines, suspension, "me", the sweep.
#include "ErrorCapture.h"
#include "LuaFixture.h"

#include "core/Kernel.h"
#include "core/script/LuaBinding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

using namespace vossik;
using namespace vossik_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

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
    ASSERT_TRUE(world.lua->CompileScript(several));
    world.lua->EvaluateExpression(r, several, SAFEID());
    ASSERT_TRUE(r.Is(SRKIND::FLOAT));
    EXPECT_EQ(r.GetFloat(), 7.0f);
    EXPECT_TRUE(world.Eval("").Is(SRKIND::NOTSET));
    EXPECT_TRUE(errors.Take().empty());

    r = world.Eval("1 +* 2");
    EXPECT_TRUE(r.Is(SRKIND::NOTSET));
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
    EXPECT_EQ(script.code, nullptr);
}

TEST(LuaInterpreter, SameValueCompilesOnce)
{
    LUAWORLD world;
    SCRIPTVALUE script = MakeScriptValue("Record(1)", kScriptTypeLua);
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), nullptr));
    ASSERT_NE(script.code, nullptr);
    const uint8_t* first = script.code;
    EXPECT_EQ(script.code[script.codeSize - 1], 0);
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
    ASSERT_TRUE(world.lua->RunScript(script, SAFEID(), &thread));
    ASSERT_NE(thread, 0u);
    lua_State* co = world.lua->ThreadOf(thread);
    ASSERT_NE(co, nullptr);
    EXPECT_TRUE(HasGlobal(world.lua->MainState(), SCRIPTINTERPRETERLUA::AnchorName(co)));
    EXPECT_EQ(LuaBindingState().pendingYields, 0);
    ASSERT_EQ(g_luaCalls.size(), 2u);
    EXPECT_EQ(world.manager->DelayedCount(CMDMGR::GAMETIME), 1u);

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
    const SAFEID gone = b.id;
    ASSERT_TRUE(world.Run("alpha.AddProp('Score') beta.AddProp('Score') beta.Score = 3"));
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 2u);
    world.RemoveProbe(b);
    // Game time stands still at 0: no sweep.
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 2u);
    kernel.gameTime = 3;
    world.Run("x = 1");
    EXPECT_EQ(world.lua->CustomAttributeObjectCount(), 1u);
    EXPECT_EQ(world.lua->NextSweepTime(), 13.0f);
    char key[64];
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
    g_Kernel = saved;
}

TEST(LuaInterpreter, CorruptCompiledFormsFailToLoad)
{
    LUAWORLD world;
    ERRORCAPTURE errors;
    SCRIPTVALUE good = MakeScriptValue("Record(1, 2, 3)", kScriptTypeLua);
    ASSERT_TRUE(world.lua->CompileScript(good));
    std::vector<uint8_t> bytes(good.code, good.code + good.codeSize);

    SCRIPTVALUE truncated = MakeScriptValue("Record(1)", kScriptTypeLua);
    truncated.SetCompiled(bytes.data(), uint32_t(bytes.size() / 2));
    EXPECT_FALSE(world.lua->RunScript(truncated, SAFEID(), nullptr));
    auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("LUA status 3: "));

    std::vector<uint8_t> narrow = bytes;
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

// Engine objects and boxed values as Lua sees them.
#include "ErrorCapture.h"
#include "LuaFixture.h"

#include "core/script/LuaBinding.h"
#include "core/script/LuaBoxedValue.h"
#include "core/objects/RunnerRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <functional>

using namespace vossik;
using namespace vossik_test;
using ::testing::ElementsAre;

namespace {

struct SNIPPET {
    const char* code; // sets the global "out"
    const char* out;
    std::vector<std::string> reports;
};

// Snippets over a probe "obj" (Pos 1,2,3; Arr 1,2,3; Mode Idle) with a child "Parent" and the
// holder "holder" as its context.
TEST(LuaBinding, SnippetsOnFixtureObjects)
{
    const SNIPPET cases[] = {
        {"out = type(obj.Pos) .. V3ToString(obj.Pos)", "userdata1,2,3", {}},
        {"obj.Pos = obj.Pos * 2 out = V3ToString(obj.Pos)", "2,4,6", {}},
        {"local p = obj.Pos p.x = 9 out = V3ToString(obj.Pos) .. '|' .. V3ToString(p)", "9,2,3|9,2,3", {}},
        {"local c = ___CopyUserData(obj.Pos) c.x = 7 out = V3ToString(obj.Pos) .. '|' .. V3ToString(c)",
         "1,2,3|7,2,3", {}},
        {"obj.Remove = 1 out = type(obj.Remove) .. tostring(obj.Remove())", "functiontrue", {}},
        {"out = obj.Arr[0] .. ',' .. obj.Arr[2] .. ',' .. tostring(obj.Arr[3])", "1,3,nil",
         {"getting index 3 out of bounds of attribute Arr"}},
        {"obj.Arr[1] = 5 obj.Arr[-1] = 5 out = tostring(obj.Arr[1])", "5", {"setting index -1 out of bounds of attribute Arr"}},
        {"out = obj.Mode obj.Mode = 'Run' out = out .. obj.Mode", "IdleRun", {}},
        {"obj.Mode = 'Fly' out = obj.Mode", "Idle", {"Invalid code Fly in enum"}},
        {"out = tostring(obj.Cmd())", "nil", {"Incorrect argument count for function 'Probe:Cmd' (min:1 max:1)"}},
        {"out = type(obj.Cmd(obj))", "userdata",
         {"LUA_TTABLE is not supported as argument for scripting methods!"}},
        {"local v = obj.Cmd(nil) out = type(v) .. tostring(v == nil) if v then out = out .. 'T' end",
         "userdatafalseT", {}},
        {"out = obj.parent.___data_type .. obj.Parent.___data_type .. tostring(obj.nobody)", "", {}},
        {"obj.AddProp('Score') obj.Score = 5 out = obj.Score .. tostring(obj.ExistProp('Score')) "
         "obj.DelProp('Score') obj.Score = 6 out = out .. tostring(obj.ExistProp('Score')) .. tostring(obj.Score)",
         "5truefalsenil", {}},
        {"obj.AddProp('Pos') out = tostring(obj.ExistProp('Pos'))", "false", {}},
        {"obj.Speed = 3 out = tostring(obj.Speed + 1)", "4", {}},
    };
    for (const SNIPPET& c : cases) {
        SCOPED_TRACE(c.code);
        LUAWORLD world;
        PROBE& holder = world.AddProbe("holder");
        PROBE& obj = world.AddProbe("obj");
        PROBE& child = world.AddProbe("Parent");
        obj.context = &holder;
        obj.children.push_back(&child);
        obj.pos = VECTOR3(1, 2, 3);
        ERRORCAPTURE errors;
        const std::string out = world.RunOut(c.code);
        if (std::string(c.code).rfind("out = obj.parent", 0) == 0) {
            const std::string id = std::to_string(ProbeClassId());
            EXPECT_EQ(out, id + id + "nil");
        } else {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_EQ(errors.Take(), c.reports);
    }
}

TEST(LuaBinding, CommandArgumentsAndResults)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    ERRORCAPTURE errors;
    ASSERT_TRUE(world.Run("obj.Cmd(3) obj.Cmd(true) obj.Cmd('t') obj.Cmd(obj.___id) Record(obj.Pos, nil)"));
    ASSERT_EQ(g_luaCalls.size(), 5u);
    EXPECT_TRUE(g_luaCalls[0].args[0].Is(SRKIND::FLOAT));
    EXPECT_EQ(g_luaCalls[0].args[0].GetFloat(), 3.0f);
    EXPECT_TRUE(g_luaCalls[1].args[0].Is(SRKIND::BOOL));
    EXPECT_EQ(std::string(g_luaCalls[2].args[0].GetString()), "t");
    EXPECT_EQ(g_luaCalls[3].args[0].GetId(), obj.id);
    EXPECT_TRUE(g_luaCalls[4].args[0].Is(SRKIND::V3));
    EXPECT_TRUE(g_luaCalls[4].args[1].Is(SRKIND::NOTSET));
    EXPECT_TRUE(errors.Take().empty());
}

TEST(LuaBinding, GoneObjectsAndTheInvalidHandle)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    ASSERT_TRUE(world.Run("kept = obj"));
    world.RemoveProbe(obj);
    ERRORCAPTURE errors;
    // A command on an object that existed answers nil silently.
    EXPECT_EQ(world.RunOut("out = tostring(kept.Cmd(1))"), "nil");
    EXPECT_TRUE(errors.Take().empty());
    // Reading a name the class does not publish gives the removed-object table, which reads as
    // itself and ignores writes.
    EXPECT_EQ(world.RunOut("local d = kept.child out = d.___data_type .. tostring(d.anything == d) d.x = 1 "
                           "out = out .. tostring(rawget(d, 'x'))"),
              "-88truenil");
    EXPECT_TRUE(errors.Take().empty());
    const std::string call = "out = tostring(___CallMethod(" + std::to_string(MakeRowId(ProbeClassId(), 0)) + ", nil, 1))";
    EXPECT_EQ(world.RunOut(call.c_str()), "nil");
    EXPECT_THAT(errors.Take(), ElementsAre("SRESULT::GetId> Error - Wrong value type (NOTSET)",
                                           "Trying to run command 'Cmd' over unexisting object."));
    EXPECT_EQ(world.RunOut("out = ___GetSafeId(nil)"), "-1_-1_0");
    errors.Take();
}

// Reads repeated through the same object tables, as a script's loop makes them: each table keeps
// answering for its own object, values are read afresh, custom attributes added later and a
// rebuilt command table are seen.
TEST(LuaBinding, RepeatedReadsFollowTheirObjectAndTheCommandTable)
{
    LUAWORLD world;
    PROBE& a = world.AddProbe("a");
    PROBE& b = world.AddProbe("b");
    a.pos = VECTOR3(1, 2, 3);
    b.pos = VECTOR3(4, 5, 6);
    ERRORCAPTURE errors;
    ASSERT_TRUE(world.Run("pa = a pb = b "
                          "function reads() return V3ToString(pa.Pos) .. '|' .. V3ToString(pb.Pos) .. '|' .. pa.Arr[1] .. "
                          "'|' .. pb.Arr[1] .. '|' .. tostring(pa.Cmd(1)) .. tostring(pb.Cmd(2)) end"));
    struct STEP {
        std::function<void()> change;
        const char* out;
    };
    const STEP steps[] = {
        {[] {}, "1,2,3|4,5,6|2|2|12"},
        {[] {}, "1,2,3|4,5,6|2|2|12"},
        {[&] {
             a.pos = VECTOR3(7, 8, 9);
             b.arr[1] = 5;
         },
         "7,8,9|4,5,6|2|5|12"},
        {[&] { world.RunOut("pa.AddProp('Score') pa.Score = 3"); }, "7,8,9|4,5,6|2|5|12"},
    };
    for (const STEP& step : steps) {
        step.change();
        EXPECT_EQ(world.RunOut("out = reads()"), step.out);
    }
    EXPECT_EQ(world.RunOut("out = pa.Score .. tostring(pa.ExistProp('Score'))"), "3true");
    EXPECT_TRUE(errors.Take().empty());

    // A gone object's table answers nil, the other its own object still.
    world.RemoveProbe(b);
    EXPECT_EQ(world.RunOut("out = tostring(pa.Cmd(1)) .. tostring(pb.Cmd(2))"), "1nil");
    EXPECT_TRUE(errors.Take().empty());

    // A name read once, then pointed at another row: seen once the command table is built again.
    lua_State* L = world.lua->MainState();
    const std::string cls = "___datas[" + std::to_string(ProbeClassId()) + "]";
    a.speed = 42;
    EXPECT_EQ(world.RunOut((cls + ".Alias = " + cls + ".Arr out = tostring(pa.Alias[2])").c_str()), "3");
    ASSERT_TRUE(world.Run((cls + ".Alias = " + cls + ".Speed").c_str()));
    BuildLuaCommandTable(L);
    EXPECT_EQ(world.RunOut("out = tostring(pa.Alias)"), "42");
    EXPECT_TRUE(errors.Take().empty());
}

// What a read built is kept with the table's handle box: a table given another handle or class
// reads for those at once, a command read earlier stays bound to its own object, a shared box
// read through tables of two classes answers each for its own (a class given as text or a fraction
// is none), no key a script can write
// reaches what is kept, and a custom attribute comes first.
TEST(LuaBinding, ReadsFollowTheHandleAndClassTheirTableHoldsNow)
{
    LUAWORLD world;
    PROBE& a = world.AddProbe("a");
    PROBE& b = world.AddProbe("b");
    a.pos = VECTOR3(1, 2, 3);
    b.pos = VECTOR3(4, 5, 6);
    const std::string probe = std::to_string(ProbeClassId());
    ERRORCAPTURE errors;
    g_luaCalls.clear();
    ASSERT_TRUE(world.Run("t = { ___data_type = a.___data_type, ___id = a.___id } setmetatable(t, getmetatable(a)) "
                          "f = t.Cmd t.Pos.x = 0"));
    struct STEP {
        std::string code;
        const char* out;
    };
    const STEP steps[] = {
        {"rawset(t, '___id', b.___id) out = V3ToString(t.Pos) .. '|' .. tostring(t.Cmd(1)) .. tostring(f(2))", "4,5,6|12"},
        {"rawset(t, '___data_type', -1) out = tostring(t.Pos) .. tostring(t.Cmd)", "nilnil"},
        {"rawset(t, '___data_type', " + probe + ") out = V3ToString(t.Pos)", "4,5,6"},
        // The class as text or as a fraction next to it is no class: nothing built for it answers.
        {"rawset(t, '___data_type', '" + probe + "') out = tostring(t.Pos)", "nil"},
        {"rawset(t, '___data_type', " + probe + " + 0.5) out = tostring(t.Pos) rawset(t, '___data_type', " + probe +
             ")",
         "nil"},
        {"u = { ___data_type = -1, ___id = t.___id } setmetatable(u, getmetatable(t)) "
         "out = V3ToString(t.Pos) .. tostring(u.Pos) .. V3ToString(t.Pos) .. tostring(u.Cmd)",
         "4,5,6nil4,5,6nil"},
        {"out = tostring(t[1]) .. tostring(a[1]) .. tostring(a[true]) .. tostring(a.Arr[0])", "nilnilnil1"},
        // A custom attribute added through the class without that name shadows the command
        // read earlier through the other.
        {"v = { ___data_type = -1, ___id = ___CopyUserData(t.___id) } setmetatable(v, getmetatable(t)) "
         "out = type(t.Cmd) v.AddProp('Cmd') out = out .. tostring(t.Cmd) .. tostring(v.ExistProp('Cmd')) .. type(a.Cmd)",
         "function0truefunction"},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.code);
        EXPECT_EQ(world.RunOut(step.code.c_str()), step.out);
    }
    EXPECT_EQ(a.pos, VECTOR3(0, 2, 3));
    EXPECT_EQ(b.pos, VECTOR3(4, 5, 6));
    EXPECT_TRUE(errors.Take().empty());
    // Each call hands its command its own name, whichever rows ran before it.
    g_luaCalls.clear();
    ASSERT_TRUE(world.Run("for i = 1, 3 do Record(i) Nothing() a.Cmd(i) end"));
    std::vector<std::string> names;
    for (const LUACALL& call : g_luaCalls)
        names.push_back(call.name);
    EXPECT_THAT(names, ElementsAre("Record", "Nothing", "Cmd", "Record", "Nothing", "Cmd", "Record", "Nothing", "Cmd"));
}

TEST(LuaBinding, CommandTableKeepsTheMostDistantAncestorsRow)
{
    LUAWORLD world;
    lua_State* L = world.lua->MainState();
    auto entry = [&](int32_t cls, const char* name, const char* field) {
        lua_getglobal(L, "___datas");
        lua_rawgeti(L, -1, cls);
        lua_getfield(L, -1, name);
        double v = -1;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            v = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 3);
        return int32_t(v);
    };
    const int32_t sub = SubProbeClassId(), probe = ProbeClassId();
    EXPECT_EQ(entry(sub, "Base", "id"), MakeRowId(probe, 2));
    EXPECT_EQ(entry(sub, "Base", "varSize"), 0);
    // The reserved row is skipped but counted.
    EXPECT_EQ(entry(sub, "Hidden", "id"), -1);
    EXPECT_EQ(entry(sub, "Extra", "id"), MakeRowId(sub, 1));
    EXPECT_EQ(entry(probe, "Arr", "varSize"), 3);
    EXPECT_EQ(entry(-1, "___dummy", "varSize"), 0);
    // Inherited base commands of every object are there too.
    EXPECT_GE(entry(probe, "Exist", "id"), 0);
    world.AddProbe("s", true);
    EXPECT_EQ(world.RunOut("out = s.Base() .. s.Extra"), "probe0");
}

TEST(LuaBoxedValues, FieldsAndOperators)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    obj.pos = VECTOR3(1, 2, 3);
    obj.dir = QUATERNION::FromAngles(10, 20, 30);
    ERRORCAPTURE errors;
    EXPECT_EQ(world.RunOut("out = tostring(obj.Pos.w) .. tostring(obj.Pos.xy)"), "nilnil");
    EXPECT_THAT(errors.Take(), ElementsAre("unrecognized key 'w' for value of type V3!",
                                           "unrecognized key 'xy' for value of type V3!"));
    EXPECT_EQ(world.RunOut("out = string.format('%.3f %.3f %.3f', obj.Dir.y, obj.Dir.x, obj.Dir.z)"),
              "10.000 20.000 30.000");
    ASSERT_TRUE(world.Run("obj.Dir.y = 90"));
    EXPECT_NEAR(obj.dir.GetYaw(), 90.0f, 1e-3);
    EXPECT_NEAR(obj.dir.GetPitch(), 20.0f, 1e-3);
    EXPECT_NEAR(obj.dir.GetRoll(), 30.0f, 1e-3);
    ASSERT_TRUE(world.Run("obj.Color.r = 300"));
    EXPECT_EQ(obj.color.r, 44);
    obj.v4 = VECTOR4(2, 4, 6, 8);
    obj.v2 = VECTOR2(1, 1);
    EXPECT_EQ(world.RunOut("out = V3ToString(obj.Pos / 0) .. '|' .. V4ToString(obj.Quad / 0) .. '|' .. "
                           "V4ToString(obj.Quad / 2) .. '|' .. V3ToString(obj.Pos * 2)"),
              "0,0,0|1,1,1,1|1,2,3,4|2,4,6");
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(world.RunOut("out = tostring(obj.Pos + obj.Flat) .. tostring(2 * obj.Pos)"), "nilnil");
    EXPECT_THAT(errors.Take(), ElementsAre("Trying to add two uncompatible types",
                                           "Trying to multiply two uncompatible types"));
    EXPECT_EQ(world.RunOut("out = V3ToString(obj.Pos - obj.Pos) .. '|' .. RgbToString(obj.Color * 10)"),
              "0,0,0|255,0,0");
    ASSERT_TRUE(world.Run("combined = obj.Dir * obj.Dir"));
    SRESULT combined = world.Eval("combined");
    const QUATERNION expect = QUATERNION::Multiply(obj.dir, obj.dir);
    ASSERT_TRUE(combined.Is(SRKIND::ANG));
    EXPECT_EQ(combined.GetANG().x, expect.x);
    EXPECT_EQ(combined.GetANG().w, expect.w);
    EXPECT_EQ(world.RunOut("local n = Nothing() out = tostring(___EqSresult(n, 1)) .. "
                           "tostring(___EqSresult(n, Nothing())) .. tostring(obj.Pos == obj.Pos) .. "
                           "tostring(___LeSresult(1, 2)) .. tostring(___LeSresult(2, 1))"),
              "falsetruetruetruefalse");
    EXPECT_TRUE(errors.Take().empty());
}

// Vectors, rotations and colours set from text read it as entity files do; a value of their own
// kind still sets them as it is.
TEST(LuaBoxedValues, StructuredAttributesSetFromTextReadItAsEntityFilesDo)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    ERRORCAPTURE errors;
    ASSERT_TRUE(world.Run("obj.Color = '255 0 0' obj.Pos = '1 2.5 -3' obj.Dir = '90 0 0' "
                          "obj.Quad = '1 2 3 4' obj.Flat = '5 6'"));
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(obj.color.r, 255);
    EXPECT_EQ(obj.color.g, 0);
    EXPECT_EQ(obj.color.b, 0);
    EXPECT_EQ(obj.pos, VECTOR3(1, 2.5f, -3));
    EXPECT_NEAR(obj.dir.GetYaw(), 90.0f, 1e-3);
    EXPECT_EQ(obj.v4, VECTOR4(1, 2, 3, 4));
    EXPECT_EQ(obj.v2, VECTOR2(5, 6));
    // Short text leaves the rest at 0, as in an entity file.
    ASSERT_TRUE(world.Run("obj.Color = '12'"));
    EXPECT_EQ(obj.color.r, 12);
    EXPECT_EQ(obj.color.g, 0);
    ASSERT_TRUE(world.Run("obj.Color = obj.Color * 2 obj.Pos = obj.Pos"));
    EXPECT_EQ(obj.color.r, 24);
    EXPECT_EQ(obj.pos, VECTOR3(1, 2.5f, -3));
    EXPECT_TRUE(errors.Take().empty());
}

// A field key counts up to its first zero byte; a report shows at most 63 of its characters, and
// a key that is no text is converted (and reported) before the field is looked at.
TEST(LuaBoxedValues, FieldKeysAsTheirText)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    obj.pos = VECTOR3(1, 2, 3);
    ERRORCAPTURE errors;
    EXPECT_EQ(world.RunOut("local p = obj.Pos p['z\\0w'] = 7 out = p['y\\0x'] .. ',' .. obj.Pos.z"), "2,7");
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(world.RunOut("local p = obj.Pos out = tostring(p[string.rep('k', 70)]) .. tostring(p['\\0x']) "
                           "p.q = 1 out = out .. tostring((___GetSresultField({}, 'x'))) .. tostring(p[{}])"),
              "nilnilnilnil");
    const std::string cut = "unrecognized key '" + std::string(63, 'k') + "' for value of type V3!";
    EXPECT_THAT(errors.Take(),
                ElementsAre(cut, "unrecognized key '' for value of type V3!", "unrecognized key 'q' for value of type V3!",
                            "unrecognized key 'x' for value of type NOTSET!",
                            "LUA_TTABLE is not supported as argument for scripting methods!",
                            "unrecognized key '' for value of type V3!"));
}

// Boxes of every kind, those holding plain values in their own bytes and those holding an engine
// value, answer getmetatable with "___SresultMetatable", share its metamethods (an order
// comparison across them reaches the binding instead of failing), can be cleared through its
// __gc, and a replaced "___SresultMetatable" (or the original put back) reaches the boxes made
// after it.
TEST(LuaBoxedValues, EveryKindOfBoxAnswersToTheSresultMetatable)
{
    LUAWORLD world;
    PROBE& obj = world.AddProbe("obj");
    obj.pos = VECTOR3(1, 2, 3);
    lua_State* L = world.lua->MainState();
    SRESULT texture;
    texture.SetTexture("stone", 2);
    PushSResult(L, texture);
    lua_setglobal(L, "tex");
    ERRORCAPTURE errors;
    EXPECT_EQ(world.RunOut("local m = ___SresultMetatable out = '' "
                           "for _, v in ipairs({obj.Pos, obj.___id, obj.Color, obj.Dir, obj.Quad, obj.Flat, Nothing(), "
                           "tex, ___CopyUserData(obj.Pos)}) do "
                           "out = out .. (getmetatable(v) == m and getmetatable(v).__gc == ___DestroySresult and 'y' or 'n') end"),
              "yyyyyyyyy");
    EXPECT_EQ(world.RunOut("out = tex.s .. tex.n .. tostring(pcall(function() return obj.Pos < tex end)) .. "
                           "tostring(pcall(function() return tex <= obj.Pos end)) .. tostring(obj.Pos + tex) .. "
                           "tostring(tex * obj.Pos)"),
              "stone2truetruenilnil");
    EXPECT_THAT(errors.Take(), ElementsAre("Trying to add two uncompatible types",
                                           "Trying to multiply two uncompatible types"));
    // __gc clears the stored value; an attached box still reads its attribute afresh.
    EXPECT_EQ(world.RunOut("local c, a = ___CopyUserData(obj.Pos), obj.Pos getmetatable(c).__gc(c) "
                           "getmetatable(a).__gc(a) Record(c, a, tex) getmetatable(tex).__gc(tex) "
                           "out = tostring(c.x) .. a.y .. tostring(tex.s)"),
              "nil2nil");
    EXPECT_THAT(errors.Take(), ElementsAre("unrecognized key 'x' for value of type NOTSET!",
                                           "unrecognized key 's' for value of type NOTSET!"));
    ASSERT_EQ(g_luaCalls.back().args.size(), 3u);
    EXPECT_TRUE(g_luaCalls.back().args[0].Is(SRKIND::NOTSET));
    EXPECT_TRUE(g_luaCalls.back().args[1].Is(SRKIND::NOTSET));
    EXPECT_TRUE(g_luaCalls.back().args[2].Is(SRKIND::TEXTURE));
    // A kept object table (o) reads its boxes through the binding's own index, which remembers
    // the metatable it last met: the replacement and the original put back are both seen.
    EXPECT_EQ(world.RunOut("local m0, o = ___SresultMetatable, obj local before = getmetatable(obj.Pos) "
                           "local kept = getmetatable(o.Pos) == before and getmetatable(o.Pos) == before "
                           "___SresultMetatable = { __index = function(v, k) return k .. '!' end } "
                           "local p, q = obj.Pos, o.Pos out = p.x .. q.x .. tostring(getmetatable(p) == ___SresultMetatable) .. "
                           "tostring(getmetatable(q) == ___SresultMetatable) .. tostring(getmetatable(Nothing()) == before) "
                           "___SresultMetatable = m0 "
                           "out = out .. tostring(kept) .. tostring(getmetatable(o.Pos) == m0) .. o.Pos.x"),
              "x!x!truetruefalsetruetrue1");
    EXPECT_TRUE(errors.Take().empty());
}

// A box of a plain value owns nothing, so one full collection frees it (a finalized userdata
// would stay until the next); a box of another kind gives its engine value back when collected.
TEST(LuaBoxedValues, CollectionFreesBoxesAndWhatTheyHold)
{
    LUAWORLD world;
    world.AddProbe("obj");
    ASSERT_TRUE(world.Run("collectgarbage() collectgarbage() base = collectgarbage('count') "
                          "local t = {} for i = 1, 20000 do t[i] = obj.Pos t[-i] = obj.___id end t = nil "
                          "collectgarbage() held = collectgarbage('count') - base"));
    EXPECT_LT(world.Eval("held").GetFloat(), 64.0f); // kilobytes; the boxes alone take over 3,000
    lua_State* L = world.lua->MainState();
    SRESULT texture;
    texture.SetTexture("stone", 2);
    PushSResult(L, texture);
    lua_setglobal(L, "tex");
    ASSERT_TRUE(world.Run("copy = ___CopyUserData(tex)"));
    EXPECT_EQ(texture.BoxCount(), 3u);
    ASSERT_TRUE(world.Run("tex = nil copy = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(texture.BoxCount(), 1u);
}

} // namespace

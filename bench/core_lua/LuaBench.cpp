// A script command called from Lua through the binding, beside a bare C function doing the same
// conversions in the same state, and an attribute component read with its two halves.
#include "LuaFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/script/LuaBoxedValue.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

using namespace vossik;
using namespace vossik_test;

namespace {

constexpr int kCallsPerIteration = 1000;

SAFEID g_target;

// The same work as the binding's call without its Lua side: convert the argument, resolve the
// object, run the command row with a typed argument list, push the result.
int Bare(lua_State* L)
{
    SRESULT args[2];
    args[0].SetString("Ping");
    args[1] = ToSResult(L, 1);
    CMDBASE* object = GetObjectFromSafeId(g_target);
    SRESULT result;
    if (object)
        object->RunCommand(result, PROBE::s_commands[3], CMDARGS(args, 2, 1, SAFEID()));
    PushSResult(L, result);
    return 1;
}

void RunLoop(benchmark::State& state, const char* loop)
{
    LUAWORLD world;
    g_target = world.AddProbe("obj").id;
    lua_State* L = world.lua->MainState();
    lua_pushcfunction(L, Bare);
    lua_setglobal(L, "bare");
    world.Run(loop);
    for (auto _ : state) {
        lua_getglobal(L, "loop");
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerIteration);
}

void BM_CommandThroughBinding(benchmark::State& state)
{
    RunLoop(state, "local o = obj function loop(n) for i = 1, n do o.Ping(1) end end");
}
BENCHMARK(BM_CommandThroughBinding);

void BM_BareCFunction(benchmark::State& state)
{
    RunLoop(state, "local b = bare function loop(n) for i = 1, n do b(1) end end");
}
BENCHMARK(BM_BareCFunction);

void BM_AttributeComponentRead(benchmark::State& state)
{
    RunLoop(state, "local o = obj function loop(n) local x for i = 1, n do x = o.Pos.x end end");
}
BENCHMARK(BM_AttributeComponentRead);

// The two halves of the read above, to show where its time goes: the attribute read through the
// binding without the new boxed value (a FLOAT attribute is pushed as a plain number), and the
// component read of a box kept from one attribute read (which still reads the attribute afresh).
// What the component read costs beyond their sum is making the box and collecting it.
void BM_AttributeReadWithoutBox(benchmark::State& state)
{
    RunLoop(state, "local o = obj function loop(n) local x for i = 1, n do x = o.Speed end end");
}
BENCHMARK(BM_AttributeReadWithoutBox);

void BM_ComponentReadOfAKeptBox(benchmark::State& state)
{
    RunLoop(state, "local o = obj function loop(n) local x local p = o.Pos for i = 1, n do x = p.x end end");
}
BENCHMARK(BM_ComponentReadOfAKeptBox);

// The step the read takes beside its two halves, alone: one C call that makes a new box (a
// free-standing copy of a kept one) for Lua to collect. Beyond BM_BareCFunction, which makes none,
// it costs making the box and collecting it.
void BM_NewBoxPerCall(benchmark::State& state)
{
    RunLoop(state, "local k, c = ___CopyUserData(obj.Pos), ___CopyUserData "
                   "function loop(n) local x for i = 1, n do x = c(k) end end");
}
BENCHMARK(BM_NewBoxPerCall);

} // namespace

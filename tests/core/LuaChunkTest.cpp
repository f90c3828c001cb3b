// The chunk writer against luac5.1, the prelude against stock lua5.1, and the state's allocator.
#include "LuaFixture.h"

#include "core/script/LuaChunkWriter.h"
#include "core/script/LuaPrelude.h"

#include "../ShellCommand.h"
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// The process id in the name keeps two test runs on one machine from writing over each other's
// files. The tests folder under the binary directory has to exist, since opening a stream creates
// no folders.
std::string TempPath(const char* name)
{
    return std::string(VOSSIK_BINARY_DIR) + "/tests/lua_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // command is run on it.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so callers check for that before
// comparing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunCommand(const std::string& command) { return testshell::Run(command).out; }

// Has the shape of a Lua chunk writer: the last pointer is the string Dump handed over, and
// returning 0 asks for the next block.
int Collect(lua_State*, const void* p, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(p), n);
    return 0;
}

std::string Dump(const std::string& source, bool strip, bool swap)
{
    lua_State* L = luaL_newstate();
    std::string out;
    EXPECT_EQ(luaL_loadstring(L, source.c_str()), 0);
    EXPECT_EQ(DumpLuaChunk(L, &Collect, &out, strip, swap), 0);
    // Dumping must leave the stack as it was, with just the loaded function on it.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_close(L);
    return out;
}

// Source meant to reach many parts of the chunk format: closures inside closures that share
// upvalues, varargs, and constants of each type, one a string with a zero byte inside. The 300
// keys and 300 different numbers put more constants into one function than the 256 an instruction
// operand can address, so the longer load form is needed too.
std::string Corpus()
{
    std::string s = "local up = 1\n"
                    "local function outer(a, ...)\n"
                    "  local n = select('#', ...)\n"
                    "  local function inner(b) up = up + b return function() return up + a + n end end\n"
                    "  return inner(2)()\n"
                    "end\n"
                    "local t = { nil, true, false, 1.5, -0.0, 1e300, 'text', \"\\0z\" }\n"
                    "local big = {\n";
    for (int i = 0; i < 300; ++i)
        s += "  k" + std::to_string(i) + " = " + std::to_string(i) + ".25,\n";
    s += "}\nreturn outer(3, 4, 5) + big.k299 + #t\n";
    return s;
}

TEST(LuaChunkWriter, StripOutputEqualsLuacAndRunsLikeTheFullChunk)
{
    const std::string source = Corpus();
    const std::string file = TempPath("corpus.lua"), out = TempPath("corpus.luac");
    WriteFile(file, source);
    // With -s luac drops the source name and debug data, so the temporary path can't cause a
    // difference.
    ASSERT_EQ(system(("luac5.1 -s -o " + out + " " + file).c_str()), 0);
    const std::string luac = ReadFile(out);
    ASSERT_FALSE(luac.empty());

    LUAWORLD world;
    SCRIPTVALUE script = MakeScriptValue(source.c_str(), kScriptTypeLua);
    ASSERT_TRUE(world.lua->CompileScript(script));
    // The stored code is one byte longer than luac's output because a zero byte follows the chunk,
    // checked below.
    ASSERT_EQ(script.codeSize, luac.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script.code), luac.size()), luac);
    EXPECT_EQ(script.code[luac.size()], 0);

    const std::string full = Dump(source, false, false);
    const std::string stripped = Dump(source, true, false);
    EXPECT_LT(stripped.size(), full.size());
    double results[2];
    int i = 0;
    for (const std::string* chunk : {&full, &stripped}) {
        // Both chunks run in a plain Lua state, so the writer's output has to load without help
        // from the engine.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(luaL_loadbuffer(L, chunk->data(), chunk->size(), "c"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        results[i++] = lua_tonumber(L, -1);
        lua_close(L);
    }
    EXPECT_EQ(results[0], results[1]);
    // outer(3, 4, 5) has a = 3 and n = 2, and inner(2) raises up from 1 to 3, giving 3 + 3 + 2 =
    // 8. Then k299 adds 299.25 and #t adds 8: the leading nil still takes a slot.
    EXPECT_EQ(results[0], 8.0 + 299.25 + 8);
    remove(file.c_str());
    remove(out.c_str());
}

TEST(LuaChunkWriter, SwapReversesScalarsAndLeavesTheFunctionAlone)
{
    const std::string a = Dump("return 1.0", true, true);
    const std::string b = Dump("return 1.0", true, true);
    EXPECT_EQ(a, b);
    ASSERT_GT(a.size(), 12u);
    // Byte 6 of the 12-byte Lua 5.1 header gives the byte order: 0 for big endian, 1 for little.
    // The unswapped check below therefore expects a little endian host.
    EXPECT_EQ(a[6], 0);
    // The length is given because the literal holds zero bytes and would otherwise end after two.
    // These are the bytes of the double 1.0, highest first.
    const std::string one("\x3F\xF0\0\0\0\0\0\0", 8);
    EXPECT_NE(a.find(one), std::string::npos);
    const std::string plain = Dump("return 1.0", true, false);
    EXPECT_EQ(plain[6], 1);
    EXPECT_EQ(plain.find(one), std::string::npos);
    EXPECT_EQ(plain.size(), a.size());
}

TEST(LuaChunkWriter, FailingWriterGetsNoMoreBlocks)
{
    lua_State* L = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(L, "return 1, 2, 'three'"), 0);
    int calls = 0;
    const int status = DumpLuaChunk(
        L,
        [](lua_State*, const void*, size_t, void* user) {
            // Counts the blocks offered. The 7 is nonzero, so the dump must stop after the first
            // block and hand that same number back as its status.
            ++*static_cast<int*>(user);
            return 7;
        },
        &calls, true, false);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(calls, 1);
    lua_close(L);
}

// The prelude's pure functions here and under stock lua5.1 with stand-ins for the native ones.
TEST(LuaPrelude, PureFunctionsMatchStockLua)
{
    // The table holds itself and holds one subtable under two names, so Copy must end on the cycle
    // and keep c.a and c.b one table. Of the ToBool inputs just "yes" and 0 give false, and
    // Ang3ToString writes y before x, so x = 20, y = 10 reads 10,20,30.
    const char* script = R"LUA(
local t = { a = { 1 }, n = 2 }
t.self = t
t.b = t.a
local c = Copy(t)
local parts = {
  tostring(c ~= t), tostring(c.self == c), tostring(c.a == c.b), tostring(c.a ~= t.a), tostring(c.a[1]), tostring(c.n),
  tostring(ToBool(1)), tostring(ToBool("1")), tostring(ToBool("true")), tostring(ToBool(true)), tostring(ToBool("yes")),
  tostring(ToBool(0)), Ang3ToString({ x = 20, y = 10, z = 30 }), NumToString(1.5), NumToString(3), BoolToString(true), BoolToString(1), tostring(ToNumber("12")),
}
out = table.concat(parts, ",")
)LUA";
    // Stock Lua lacks these functions, so they are defined ahead of the prelude text that is run
    // with them.
    const std::string standIns = "tlog = function() end\n___GetSafeId = function() return 'x' end\n"
                                 "___CopyUserData = function(x) return x end\n";
    const std::string file = TempPath("prelude.lua");
    WriteFile(file, standIns + LuaPreludeText() + script + "\nprint(out)\n");
    const std::string stock = RunCommand("lua5.1 " + file);
    remove(file.c_str());
    ASSERT_FALSE(stock.empty());

    LUAWORLD world;
    const std::string here = world.RunOut(script);
    // The newline is the one print adds in the stock run.
    EXPECT_EQ(here + "\n", stock);
    EXPECT_EQ(here, "true,true,true,true,1,2,true,true,true,true,false,false,10,20,30,1.5,3,true,false,12");
}

TEST(LuaAllocator, BlocksStayInTheirClassAndGoBackWhereTheyCameFrom)
{
    // Counts are compared with those at entry, not with zero, so blocks held elsewhere in the
    // process don't matter.
    int64_t before[kLuaSizeClasses];
    for (int k = 0; k < kLuaSizeClasses; ++k)
        before[k] = LuaPoolOutstanding(k);
    void* a = LuaPoolAlloc(nullptr, nullptr, 0, 150);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LuaPoolOutstanding(2), before[2] + 1);
    // Each call passes the size last asked for as the old size, as Lua does. 150 and 100 fall in
    // the same class, so the block may stay where it is.
    EXPECT_EQ(LuaPoolAlloc(nullptr, a, 150, 100), a); // still 192
    void* small = LuaPoolAlloc(nullptr, a, 100, 40);  // leaves its class
    EXPECT_NE(small, a);
    EXPECT_EQ(LuaPoolOutstanding(2), before[2]);
    EXPECT_EQ(LuaPoolOutstanding(1), before[1] + 1);
    // One byte over the largest pool, so it is counted under index 6, the heap blocks.
    void* big = LuaPoolAlloc(nullptr, nullptr, 0, 4097);
    EXPECT_EQ(LuaPoolOutstanding(6), before[6] + 1);
    void* shrunk = LuaPoolAlloc(nullptr, big, 4097, 4000); // heap block into the 4096 pool
    EXPECT_EQ(LuaPoolOutstanding(6), before[6]);
    EXPECT_EQ(LuaPoolOutstanding(5), before[5] + 1);
    // A new size of 0 frees the block, which goes back to the class its old size names.
    LuaPoolAlloc(nullptr, small, 40, 0);
    LuaPoolAlloc(nullptr, shrunk, 4000, 0);
    for (int k = 0; k < kLuaSizeClasses; ++k)
        EXPECT_EQ(LuaPoolOutstanding(k), before[k]) << k;
    {
        LUAWORLD world;
        // i stops below 5000, so the strings run from 1 to 3000 bytes and spread over the pools,
        // while the table's growing array passes 4096 and needs the heap. The scope ends the world
        // before the counts are read again.
        world.Run("local t = {} for i = 1, 3000 do t[i] = string.rep('x', i % 5000) end");
    }
    for (int k = 0; k < kLuaSizeClasses; ++k)
        EXPECT_EQ(LuaPoolOutstanding(k), before[k]) << k;
}

} // namespace

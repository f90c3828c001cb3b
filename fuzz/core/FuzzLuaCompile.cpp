// Arbitrary source through the Lua interpreter's CompileScript. Whenever it succeeds, the stored
// form is a stripped chunk plus one zero byte that loads with the library's loader and dumps
// again to the same bytes.
#include "core/base/ErrorLog.h"
#include "core/script/LuaChunkWriter.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

using namespace vossik;

namespace {

int Append(lua_State*, const void* p, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(p), n);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        ERRORLOG::SetTestHook([](const char*) {});
        return true;
    }();
    (void)quiet;
    static SCRIPTINTERPRETERLUA interpreter;
    const std::string source(reinterpret_cast<const char*>(data), size);
    SCRIPTVALUE script = MakeScriptValue(source.c_str(), kScriptTypeLua);
    if (!interpreter.CompileScript(script))
        return 0;
    if (!script.code || script.codeSize < 2 || script.code[script.codeSize - 1] != 0)
        __builtin_trap();
    const size_t chunkSize = script.codeSize - 1;
    lua_State* L = luaL_newstate();
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(script.code), chunkSize, "") != 0)
        __builtin_trap();
    std::string again;
    if (DumpLuaChunk(L, &Append, &again, true, false) != 0)
        __builtin_trap();
    if (again.size() != chunkSize || std::memcmp(again.data(), script.code, chunkSize) != 0)
        __builtin_trap();
    lua_close(L);
    return 0;
}

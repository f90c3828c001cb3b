#include "core/script/LuaBinding.h"

#include "core/CmdArgs.h"
#include "core/CmdBase.h"
#include "core/ErrorLog.h"
#include "core/script/LuaBoxedValue.h"
#include "core/RunnerRegistry.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vossik {

namespace {

constexpr int32_t kRemovedObjectClass = -88;
constexpr int kInlineArgs = 9;

bool SplitRowId(int32_t rowId, int32_t& classId, int32_t& row)
{
    classId = rowId & 1023;
    row = rowId >> 10;
    return classId < g_RunnerRegistry.count && row >= 0;
}

int32_t IndexArg(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNUMBER ? int32_t(lua_tointeger(L, index)) : 0;
}

int LuaLog(lua_State*) { return 0; }

int LuaCallMethod(lua_State* L)
{
    bool yield = false;
    {
        const CMDINFO* row = CommandRowFromId(IndexArg(L, 1));
        const SAFEID id = ToSafeId(L, 2);
        const int n = lua_gettop(L) - 2;
        if (!row) {
            ERRORLOG::LogError("___CallMethod> Unknown command row %d", IndexArg(L, 1));
            lua_pushnil(L);
            return 1;
        }
        if (n < row->minArgs || (row->maxArgs != kUnlimitedArgs && n > row->maxArgs)) {
            ERRORLOG::LogError("Incorrect argument count for function '%s:%s' (min:%d max:%d)",
                               RunnerDisplayName(IndexArg(L, 1) & 1023), row->name, row->minArgs, row->maxArgs);
            lua_pushnil(L);
            return 1;
        }
        CMDBASE* object = GetObjectFromSafeId(id);
        if (!object) {
            if (id.type <= 0)
                ERRORLOG::LogError("Trying to run command '%s' over unexisting object.", row->name);
            lua_pushnil(L);
            return 1;
        }
        // Most commands take a few arguments: no heap block for those.
        SRESULT inlineArgs[kInlineArgs];
        std::vector<SRESULT> heapArgs(n + 1 > kInlineArgs ? size_t(n) + 1 : 0);
        SRESULT* args = n + 1 > kInlineArgs ? heapArgs.data() : inlineArgs;
        args[0].SetString(row->name);
        for (int i = 1; i <= n; ++i)
            args[i] = ToSResult(L, i + 2);
        LUABINDINGSTATE& state = LuaBindingState();
        const CMDARGS list(args, uint32_t(n + 1), 1, state.currentContext);
        const int32_t pendingBefore = state.pendingYields;
        SRESULT result;
        state.callStack.push_back(L);
        object->RunCommand(result, *row, list);
        state.callStack.pop_back();
        yield = state.pendingYields > pendingBefore;
        if (!yield)
            PushSResult(L, result);
    }
    if (yield)
        return lua_yield(L, 0);
    return 1;
}

int LuaGetAttribute(lua_State* L)
{
    const ATTINFO* row = AttributeRowFromId(IndexArg(L, 1));
    const SAFEID id = ToSafeId(L, 2);
    const int32_t index = IndexArg(L, 3);
    if (!row) {
        ERRORLOG::LogError("___GetAttribute> Unknown attribute row %d", IndexArg(L, 1));
        lua_pushnil(L);
        return 1;
    }
    if (index < 0 || index >= row->count) {
        ERRORLOG::LogError("getting index %d out of bounds of attribute %s", index, row->name);
        lua_pushnil(L);
        return 1;
    }
    SRESULT value;
    if (CMDBASE* object = GetObjectFromSafeId(id))
        object->GetAttribute(value, *row, index);
    if (row->type == ATT_ENUM)
        lua_pushstring(L, GetEnumName(row->enumNames, value.GetInt()));
    else
        PushSResult(L, value, id, row, index);
    return 1;
}

int LuaSetAttribute(lua_State* L)
{
    const ATTINFO* row = AttributeRowFromId(IndexArg(L, 1));
    const SAFEID id = ToSafeId(L, 2);
    const int32_t index = IndexArg(L, 3);
    if (!row) {
        ERRORLOG::LogError("___SetAttribute> Unknown attribute row %d", IndexArg(L, 1));
        return 0;
    }
    if (index < 0 || index >= row->count) {
        ERRORLOG::LogError("setting index %d out of bounds of attribute %s", index, row->name);
        return 0;
    }
    SRESULT value = ToSResult(L, 4);
    if (row->type == ATT_ENUM && value.Is(SRKIND::STRING)) {
        const int32_t position = GetEnumIndex(row->enumNames, value.GetString());
        if (position < 0) {
            ERRORLOG::LogError("Invalid code %s in enum", value.GetString());
            return 0;
        }
        value.SetInt(position);
    }
    if (CMDBASE* object = GetObjectFromSafeId(id))
        object->SetAttribute(*row, value, index);
    return 0;
}

int LuaGetObject(lua_State* L)
{
    const char* name = lua_tostring(L, 1);
    const SAFEID id = ToSafeId(L, 2);
    CMDBASE* object = GetObjectFromSafeId(id);
    if (!object) {
        if (id.type > 0) {
            lua_createtable(L, 0, 2);
            MakeLuaObjectTable(L, -1, kRemovedObjectClass, id);
            return 1;
        }
        ERRORLOG::LogError("Trying to resolve '%s' on invalid context object", name ? name : "");
        lua_pushnil(L);
        return 1;
    }
    CMDBASE* found = nullptr;
    if (name)
        found = strcmp(name, "parent") == 0 ? object->GetMyContext() : object->FindObjectInMyContext(name);
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 2);
    MakeLuaObjectTable(L, -1, found->GetTypeId(), found->id);
    return 1;
}

int LuaGetSafeId(lua_State* L)
{
    const SAFEID id = ToSafeId(L, 1);
    char text[48];
    snprintf(text, sizeof text, "%d_%d_%d", id.serial, int(id.index), int(id.type));
    lua_pushstring(L, text);
    return 1;
}

int LuaCopyUserData(lua_State* L)
{
    PushSResult(L, ToSResult(L, 1));
    return 1;
}

int LuaRegisterCustomAttribute(lua_State* L)
{
    AddCustomAttributeObject(ToSafeId(L, 1));
    lua_pushnil(L);
    return 1;
}

const luaL_Reg kBinding[] = {
    {"tlog", LuaLog},
    {"___SetAttribute", LuaSetAttribute},
    {"___GetAttribute", LuaGetAttribute},
    {"___CallMethod", LuaCallMethod},
    {"___GetObject", LuaGetObject},
    {"___GetSafeId", LuaGetSafeId},
    {"___CopyUserData", LuaCopyUserData},
    {"___DestroySresult", LuaDestroySresult},
    {"___GetSresultField", LuaGetSresultField},
    {"___SetSresultField", LuaSetSresultField},
    {"___AddSresult", LuaAddSresult},
    {"___SubSresult", LuaSubSresult},
    {"___MulSresult", LuaMulSresult},
    {"___DivSresult", LuaDivSresult},
    {"___ModSresult", LuaModSresult},
    {"___PowSresult", LuaPowSresult},
    {"___EqSresult", LuaEqSresult},
    {"___LtSresult", LuaLtSresult},
    {"___LeSresult", LuaLeSresult},
    {"___RegisterCustomAttribute", LuaRegisterCustomAttribute},
    {nullptr, nullptr},
};

// datas[classId][name] = {varSize = size, id = rowId}; datas is at the top of the stack.
void AddEntry(lua_State* L, int32_t classId, const char* name, int32_t varSize, int32_t rowId)
{
    lua_rawgeti(L, -1, classId);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, classId);
    }
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, varSize);
    lua_setfield(L, -2, "varSize");
    lua_pushnumber(L, rowId);
    lua_setfield(L, -2, "id");
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

LUABINDINGSTATE& LuaBindingState()
{
    static LUABINDINGSTATE state;
    return state;
}

bool LuaCheckStack(lua_State* L, int extra) { return lua_gettop(L) + extra <= kLuaStackLimit && lua_checkstack(L, extra); }

const CMDINFO* CommandRowFromId(int32_t rowId)
{
    int32_t classId, row;
    if (!SplitRowId(rowId, classId, row))
        return nullptr;
    CMDINFO* table = g_RunnerRegistry.commandTable[classId];
    for (int32_t i = 0; table && table[i].name; ++i)
        if (i == row)
            return &table[i];
    return nullptr;
}

const ATTINFO* AttributeRowFromId(int32_t rowId)
{
    int32_t classId, row;
    if (!SplitRowId(rowId, classId, row))
        return nullptr;
    ATTINFO* table = g_RunnerRegistry.attributeTable[classId];
    for (int32_t i = 0; table && table[i].type != ATT_END && table[i].name; ++i)
        if (i == row)
            return table[i].type >= 15 && table[i].type <= 17 ? nullptr : &table[i];
    return nullptr;
}

void RegisterLuaBinding(lua_State* L)
{
    luaL_register(L, "_G", kBinding);
    lua_pop(L, 1);
}

void BuildLuaCommandTable(lua_State* L)
{
    lua_getglobal(L, "___datas");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "___datas");
    }
    AddEntry(L, -1, "___dummy", 0, 0);
    for (int32_t c = 0; c < g_RunnerRegistry.count; ++c) {
        int32_t k = c;
        for (int guard = 0; k >= 0 && k < g_RunnerRegistry.count && guard < kMaxRunners; ++guard) {
            if (const CMDINFO* commands = g_RunnerRegistry.commandTable[k])
                for (int32_t i = 0; commands[i].name; ++i)
                    AddEntry(L, c, commands[i].name, 0, MakeRowId(k, i));
            if (const ATTINFO* atts = g_RunnerRegistry.attributeTable[k])
                for (int32_t i = 0; atts[i].type != ATT_END && atts[i].name; ++i)
                    if (atts[i].type < 15 || atts[i].type > 17)
                        AddEntry(L, c, atts[i].name, atts[i].count, MakeRowId(k, i));
            k = g_RunnerRegistry.parentId[k];
        }
    }
    lua_pop(L, 1);
}

void MakeLuaObjectTable(lua_State* L, int index, int32_t classId, const SAFEID& id)
{
    const int table = (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
    lua_pushnumber(L, classId);
    lua_setfield(L, table, "___data_type");
    SRESULT handle;
    handle.SetId(id);
    PushSResult(L, handle);
    lua_setfield(L, table, "___id");
    lua_pushstring(L, "___VossikMetatable");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_setmetatable(L, table);
}

} // namespace vossik

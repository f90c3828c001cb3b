#include "core/script/LuaBinding.h"

#include "core/CmdArgs.h"
#include "core/CmdBase.h"
#include "core/ErrorLog.h"
#include "core/script/LuaBoxedValue.h"
#include "core/RunnerRegistry.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <new>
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

// Argument values of one call, count of them made empty: up to kInlineArgs in place, more on
// the heap.
struct ARGBUFFER {
    explicit ARGBUFFER(int count) : count(count)
    {
        args = count > kInlineArgs ? static_cast<SRESULT*>(::operator new(sizeof(SRESULT) * size_t(count)))
                                   : reinterpret_cast<SRESULT*>(inlineStorage);
        for (int i = 0; i < count; ++i)
            new (&args[i]) SRESULT();
    }
    ~ARGBUFFER()
    {
        for (int i = 0; i < count; ++i)
            args[i].~SRESULT();
        if (count > kInlineArgs)
            ::operator delete(args);
    }
    ARGBUFFER(const ARGBUFFER&) = delete;
    ARGBUFFER& operator=(const ARGBUFFER&) = delete;

    int count;
    SRESULT* args;
    alignas(SRESULT) unsigned char inlineStorage[sizeof(SRESULT) * kInlineArgs];
};

// Runs command row rowId (a number at stack index rowIndex) over the object whose handle is at
// idIndex, with the stack values from firstArg up as its arguments.
int CallRow(lua_State* L, int rowIndex, int idIndex, int firstArg)
{
    bool yield = false;
    {
        const CMDINFO* row = CommandRowFromId(IndexArg(L, rowIndex));
        const SAFEID id = ToSafeId(L, idIndex);
        const int n = lua_gettop(L) - firstArg + 1;
        if (!row) {
            ERRORLOG::LogError("___CallMethod> Unknown command row %d", IndexArg(L, rowIndex));
            lua_pushnil(L);
            return 1;
        }
        if (n < row->minArgs || (row->maxArgs != kUnlimitedArgs && n > row->maxArgs)) {
            ERRORLOG::LogError("Incorrect argument count for function '%s:%s' (min:%d max:%d)",
                               RunnerDisplayName(IndexArg(L, rowIndex) & 1023), row->name, row->minArgs, row->maxArgs);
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
        // Most commands take a few arguments: no heap block for those, and only the values
        // the call has are made.
        ARGBUFFER buffer(n + 1);
        SRESULT* args = buffer.args;
        args[0].SetString(row->name);
        for (int i = 1; i <= n; ++i)
            args[i] = ToSResult(L, firstArg + i - 1);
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

int LuaCallMethod(lua_State* L) { return CallRow(L, 1, 2, 3); }

// A command bound to its row and object: the row id and handle are the closure's upvalues, so
// calling it runs no Lua code of its own.
int LuaBoundMethod(lua_State* L) { return CallRow(L, lua_upvalueindex(1), lua_upvalueindex(2), 1); }

int LuaBindMethod(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushcclosure(L, LuaBoundMethod, 2);
    return 1;
}

// Reads element `index` of attribute row rowId (a number at rowIndex) of the object whose handle
// is at idIndex.
int GetAttributeAt(lua_State* L, int rowIndex, int idIndex, int32_t index)
{
    const ATTINFO* row = AttributeRowFromId(IndexArg(L, rowIndex));
    const SAFEID id = ToSafeId(L, idIndex);
    if (!row) {
        ERRORLOG::LogError("___GetAttribute> Unknown attribute row %d", IndexArg(L, rowIndex));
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

int LuaGetAttribute(lua_State* L) { return GetAttributeAt(L, 1, 2, IndexArg(L, 3)); }

// The object metatable's __index (o, k) in front of the prelude's (upvalue 1). The prelude keeps
// what it built per object table in holder (upvalue 3): holder[1] maps an object table to a table
// of name -> bound command, attribute array proxy or (a number) the row of a one-element
// attribute, which also holds, under the keys holder[3] and holder[4], the handle and class the
// object table had then; holder[2] is the command-table build those came from. A hit is
// answered here when nothing could make the prelude answer otherwise: the object is not a
// removed one, k is not one of the custom-attribute commands (upvalue 2), no object has custom
// attributes, and the table still stands for the same object (the context table "me" changes).
int LuaObjectIndex(lua_State* L)
{
    // Every value read below keeps a slot of its own, so nothing is popped on the way (each pop
    // is a library call of its own).
    enum { O = 1, K, TYPE, ID, PROP, CUSTOMS, BUILD, HELD_BUILD, BUILT, ENTRIES, VALUE, HELD_ID, HELD_TYPE };
    lua_settop(L, 2);
    const int holder = lua_upvalueindex(3);
    lua_pushvalue(L, lua_upvalueindex(4)); // "___data_type"
    lua_rawget(L, O);
    lua_pushvalue(L, lua_upvalueindex(7)); // "___id"
    lua_rawget(L, O);
    bool fast = !(lua_type(L, TYPE) == LUA_TNUMBER && lua_tonumber(L, TYPE) == kRemovedObjectClass);
    if (fast) {
        lua_pushvalue(L, K);
        lua_rawget(L, lua_upvalueindex(2));
        fast = lua_type(L, PROP) == LUA_TNIL;
    }
    if (fast) {
        lua_pushvalue(L, lua_upvalueindex(5)); // "___CustomAttsMetatable"
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_type(L, CUSTOMS) == LUA_TTABLE) {
            lua_pushnil(L);
            fast = lua_next(L, CUSTOMS) == 0;
            lua_settop(L, CUSTOMS);
        } else {
            fast = false;
        }
    }
    if (fast) {
        lua_pushvalue(L, lua_upvalueindex(6)); // "___datasBuild"
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_rawgeti(L, holder, 2);
        fast = lua_rawequal(L, BUILD, HELD_BUILD) != 0;
    }
    if (fast) {
        lua_rawgeti(L, holder, 1);
        lua_pushvalue(L, O);
        lua_rawget(L, BUILT);
        fast = lua_type(L, ENTRIES) == LUA_TTABLE;
    }
    if (fast) {
        lua_pushvalue(L, K);
        lua_rawget(L, ENTRIES);
        lua_rawgeti(L, holder, 3);
        lua_rawget(L, ENTRIES);
        lua_rawgeti(L, holder, 4);
        lua_rawget(L, ENTRIES);
        fast = lua_rawequal(L, HELD_ID, ID) != 0 && lua_rawequal(L, HELD_TYPE, TYPE) != 0;
    }
    if (fast) {
        const int type = lua_type(L, VALUE);
        if (type == LUA_TFUNCTION || type == LUA_TTABLE) {
            lua_settop(L, VALUE);
            return 1;
        }
        if (type == LUA_TNUMBER)
            return GetAttributeAt(L, VALUE, ID, 0);
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

int LuaMakeObjectIndex(lua_State* L)
{
    lua_settop(L, 3);
    // The keys it reads, made once: interning a text costs more than the lookups themselves.
    for (const char* key : {"___data_type", "___CustomAttsMetatable", "___datasBuild", "___id"})
        lua_pushstring(L, key);
    lua_pushcclosure(L, LuaObjectIndex, 7);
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
    {"___BindMethod", LuaBindMethod},
    {"___MakeObjectIndex", LuaMakeObjectIndex},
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
    // The prelude drops what it built from the old table when this number moves on.
    lua_pushstring(L, "___datasBuild");
    lua_rawget(L, LUA_GLOBALSINDEX);
    const lua_Number build = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, "___datasBuild");
    lua_pushnumber(L, build + 1);
    lua_rawset(L, LUA_GLOBALSINDEX);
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

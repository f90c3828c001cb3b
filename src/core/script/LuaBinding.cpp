// The Lua binding of scriptable objects: row ids, method calls and bound methods, attribute reads
// and writes through the object tables' index functions.
#include "core/script/LuaBinding.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/script/LuaBoxedValue.h"
#include "core/objects/RunnerRegistry.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace vossik {

namespace {

constexpr int32_t kRemovedObjectClass = -88;
constexpr int kInlineArgs = 9;

// A row id packs the class id in its low 10 bits and the row's position above them.
bool SplitRowId(int32_t rowId, int32_t& classId, int32_t& row)
{
    classId = rowId & 1023;
    row = rowId >> 10;
    return classId < g_RunnerRegistry.count && row >= 0;
}

// An integer argument, or 0 when it is not a number.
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

// The command's name as a STRING: every call of a row hands its command the same shared text
// box instead of copying the name into a new one. Rows and their names live as long as the
// process, so a slot is keyed by the name's address.
const SRESULT& CommandNameValue(const CMDINFO& row)
{
    struct SLOT {
        const char* name = nullptr;
        SRESULT value;
    };
    static SLOT slots[256];
    SLOT& slot = slots[(reinterpret_cast<uintptr_t>(row.name) >> 3) & 255];
    if (slot.name != row.name) {
        slot.value.SetString(row.name);
        slot.name = row.name;
    }
    return slot.value;
}

// Runs command row rowId (row: its row now, null when there is none) over the object with handle
// id, with the stack values from firstArg up as its arguments.
int CallRow(lua_State* L, int32_t rowId, const CMDINFO* row, const SAFEID& id, int firstArg)
{
    bool yield = false;
    {
        const int n = lua_gettop(L) - firstArg + 1;
        if (!row) {
            ERRORLOG::LogError("___CallMethod> Unknown command row %d", rowId);
            lua_pushnil(L);
            return 1;
        }
        if (n < row->minArgs || (row->maxArgs != kUnlimitedArgs && n > row->maxArgs)) {
            ERRORLOG::LogError("Incorrect argument count for function '%s:%s' (min:%d max:%d)",
                               RunnerDisplayName(rowId & 1023), row->name, row->minArgs, row->maxArgs);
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
        args[0] = CommandNameValue(*row);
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

// ___CallMethod(rowId, object, ...): runs the command row on the object with the rest as arguments.
int LuaCallMethod(lua_State* L)
{
    const int32_t rowId = IndexArg(L, 1);
    const SAFEID id = ToSafeId(L, 2);
    return CallRow(L, rowId, CommandRowFromId(rowId), id, 3);
}

// What a bound command reads at each call, taken from its row id and handle when it is made.
struct BOUNDROW {
    int32_t rowId = 0;
    SAFEID id;
    bool idRead = false; // false: the handle is read (and reported) at each call, as ___CallMethod does
    // The row found when made, and its class's table then: valid while the registry holds that
    // table for the class (rows are found by walking the table, which is not worth doing each call).
    const CMDINFO* table = nullptr;
    const CMDINFO* row = nullptr;

    const CMDINFO* Row() const
    {
        const int32_t classId = rowId & 1023;
        if (row && classId < g_RunnerRegistry.count && g_RunnerRegistry.commandTable[classId] == table)
            return row;
        return CommandRowFromId(rowId);
    }
};

// A command bound to its row and object: upvalues are the row id, the handle and their BOUNDROW,
// so calling it runs no Lua code of its own and converts neither.
int LuaBoundMethod(lua_State* L)
{
    const auto* bound = static_cast<const BOUNDROW*>(lua_touserdata(L, lua_upvalueindex(3)));
    const SAFEID id = bound->idRead ? bound->id : ToSafeId(L, lua_upvalueindex(2));
    return CallRow(L, bound->rowId, bound->Row(), id, 1);
}

// Makes a closure that calls the command row on the object, with the row looked up once.
int LuaBindMethod(lua_State* L)
{
    lua_settop(L, 2);
    auto* bound = new (lua_newuserdata(L, sizeof(BOUNDROW))) BOUNDROW();
    bound->rowId = IndexArg(L, 1);
    if ((bound->row = CommandRowFromId(bound->rowId)))
        bound->table = g_RunnerRegistry.commandTable[bound->rowId & 1023];
    // A handle box's value never changes after it is made, so it is read once.
    if (const LUABOX* box = ToLuaBox(L, 2); box && box->kind == int32_t(SRKIND::SAFEID)) {
        bound->id = box->Handle();
        bound->idRead = true;
    }
    lua_pushcclosure(L, LuaBoundMethod, 3);
    return 1;
}

// Reads element `index` of attribute row rowId of the object with handle id. firstUpvalue: see
// PushSResult.
int GetAttributeAt(lua_State* L, int32_t rowId, const SAFEID& id, int32_t index, int firstUpvalue = 0)
{
    const ATTINFO* row = AttributeRowFromId(rowId);
    if (!row) {
        ERRORLOG::LogError("___GetAttribute> Unknown attribute row %d", rowId);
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
        PushSResult(L, value, id, row, index, firstUpvalue);
    return 1;
}

// ___GetAttribute(rowId, object, index): the attribute's value as a Lua value.
int LuaGetAttribute(lua_State* L)
{
    const int32_t rowId = IndexArg(L, 1);
    const SAFEID id = ToSafeId(L, 2);
    return GetAttributeAt(L, rowId, id, IndexArg(L, 3));
}

// Every build of a command table moves this on, in every state: what the prelude built from an
// older table is then no longer answered. Never 0, which marks a box with no table of built reads.
uint32_t g_commandTableBuild = 1;

// What LUABOX::builtFor holds for a table of built reads of class `classId` (a number, read from
// the stack) made under the current build: 0 when the number is no 32-bit integer, which no box
// holds as made for something.
uint64_t BuiltStamp(lua_Number classId)
{
    if (!(classId >= -2147483648.0 && classId <= 2147483647.0) || lua_Number(int32_t(classId)) != classId)
        return 0;
    return (uint64_t(g_commandTableBuild) << 32) | uint32_t(int32_t(classId));
}

// ___BuiltFor (handle box, class): the table of what the prelude built for reads through object
// tables holding this box (name -> bound command, attribute array proxy or, as a number, the row of
// a one-element attribute). It is the box's environment, so it lives and dies with the box and a
// table given another box (the context table "me") starts afresh; the box records what it was
// made for (LUABOX::builtFor). Made anew when the box has none, or one of another class or
// command-table build; nil for a value that is no box or a class that is no number or the
// removed-object class.
int LuaBuiltFor(lua_State* L)
{
    enum { ID = 1, CLASS };
    lua_settop(L, 2);
    LUABOX* box = ToLuaBox(L, ID);
    if (!box || lua_type(L, CLASS) != LUA_TNUMBER || lua_tonumber(L, CLASS) == kRemovedObjectClass) {
        lua_pushnil(L);
        return 1;
    }
    const uint64_t stamp = BuiltStamp(lua_tonumber(L, CLASS));
    if (stamp && box->builtFor == stamp) {
        lua_getfenv(L, ID);
        return 1;
    }
    // A class that is no 32-bit integer gets a table that is not kept for the next read (the
    // box keeps its environment and its record).
    lua_createtable(L, 0, 4);
    if (stamp) {
        lua_pushvalue(L, -1);
        lua_setfenv(L, ID);
        box->builtFor = stamp;
    }
    return 1;
}

// The object metatable's __index (o, k) in front of the prelude's (upvalue 1; upvalues 2-5 are
// the interned texts it reads, 6 and 7 PushSResult's cache of the box metatable's twin). A name
// the prelude built for o's handle box (see ___BuiltFor) is answered here when nothing could make
// the prelude answer otherwise: the box's table is of o's class and of the current command table
// (which also rules out a removed object: nothing is built for one), and no object has custom
// attributes. The custom-attribute commands are never
// built, so a hit is none of them.
int LuaObjectIndex(lua_State* L)
{
    // Every value read below keeps a slot of its own, so nothing is popped on the way (each pop
    // is a library call of its own).
    enum { O = 1, K, ID, CLASS, CUSTOMS, BUILT, VALUE };
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2)); // "___id"
    lua_rawget(L, O);
    // Only ___BuiltFor gives a box a table of built reads, as its environment, and records it in
    // the box: the build and class are checked against that record in one compare. Nothing else
    // sets a box's environment (scripts have no debug library, and setfenv takes no userdata).
    const LUABOX* box = ToLuaBox(L, ID);
    if (box && box->builtFor) {
        lua_pushvalue(L, lua_upvalueindex(3)); // "___data_type"
        lua_rawget(L, O);
        if (lua_type(L, CLASS) == LUA_TNUMBER && box->builtFor == BuiltStamp(lua_tonumber(L, CLASS))) {
            lua_pushvalue(L, lua_upvalueindex(4)); // "___CustomAttsMetatable"
            lua_rawget(L, LUA_GLOBALSINDEX);
            lua_pushnil(L);
            // An empty table pops the key and pushes nothing.
            if (lua_type(L, CUSTOMS) == LUA_TTABLE && lua_next(L, CUSTOMS) == 0) {
                lua_getfenv(L, ID);
                lua_pushvalue(L, K);
                lua_rawget(L, BUILT);
                const int type = lua_type(L, VALUE);
                if (type == LUA_TFUNCTION || type == LUA_TTABLE)
                    return 1;
                if (type == LUA_TNUMBER)
                    return GetAttributeAt(L, int32_t(lua_tointeger(L, VALUE)), box->Handle(), 0, 5);
            }
        }
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

int LuaMakeObjectIndex(lua_State* L)
{
    lua_settop(L, 1);
    // The keys it reads, made once: interning a text costs more than the lookups themselves.
    for (const char* key : {"___id", "___data_type", "___CustomAttsMetatable", "___SresultMetatable"})
        lua_pushstring(L, key);
    // The box metatable last met and its twin (see PushSResult).
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushcclosure(L, LuaObjectIndex, 7);
    return 1;
}

// ___SetAttribute(rowId, object, index, value): enum names are turned into their numbers first.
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
    CMDBASE* object = GetObjectFromSafeId(id);
    if (!object)
        return 0;
    // Vectors, rotations and colours given as text ("255 0 0") are read as entity files write
    // them: their value getters take no text.
    const bool textForm = row->type == ATT_V2 || row->type == ATT_V3 || row->type == ATT_V4 ||
                          row->type == ATT_ANG || row->type == ATT_RGB;
    if (textForm && value.Is(SRKIND::STRING))
        CMDBASE::SetAttributeFromText(object, *row, index, 0, value.GetString());
    else
        object->SetAttribute(*row, value, index);
    return 0;
}

// Resolves a name from an object's context ("parent" is the context itself) to an object table.
// A removed context object still answers with a table of the removed-object class.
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

// The object's id as "serial_index_type" text.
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
    {"___BuiltFor", LuaBuiltFor},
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
    if (++g_commandTableBuild == 0)
        g_commandTableBuild = 1;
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

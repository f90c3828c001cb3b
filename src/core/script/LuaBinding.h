#pragma once
#include "core/objects/SafeId.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace vossik {

struct ATTINFO;
struct CMDINFO;

// Row ids name a command or attribute row of a class: class id + 1024 x the row's index.
inline int32_t MakeRowId(int32_t classId, int32_t row) { return classId + 1024 * row; }
// The row of a row id; null when the class or the row does not exist.
const CMDINFO* CommandRowFromId(int32_t rowId);
const ATTINFO* AttributeRowFromId(int32_t rowId);

// Registers the binding's native functions (objects, attributes, boxes) into the global table.
void RegisterLuaBinding(lua_State* L);
// Builds "___datas": per class id, every command and attribute name the class and its ancestors
// publish, the most distant ancestor's row winning.
void BuildLuaCommandTable(lua_State* L);
// Makes the table at `index` an object table: class id, handle as a free-standing value, and the
// metatable "___VossikMetatable".
void MakeLuaObjectTable(lua_State* L, int index, int32_t classId, const SAFEID& id);

// The process-wide state the binding shares with the interpreter.
struct LUABINDINGSTATE {
    // States inside an engine command call; the last one is the one YieldScript suspends.
    std::vector<lua_State*> callStack;
    int32_t pendingYields = 0;
    SAFEID currentContext;
};
LUABINDINGSTATE& LuaBindingState();

// Objects that received a custom attribute (by serial, each once), so the sweep can drop the
// attributes when the object goes.
void AddCustomAttributeObject(const SAFEID& id);

// The limit of stack slots our calls ask Lua for at once, whatever the library was built with.
inline constexpr int kLuaStackLimit = 2048;
// lua_checkstack under that limit.
bool LuaCheckStack(lua_State* L, int extra);

} // namespace vossik

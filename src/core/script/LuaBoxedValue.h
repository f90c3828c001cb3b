#pragma once
#include "core/objects/SResult.h"
#include "core/objects/SafeId.h"

#include <cstdint>

struct lua_State;

namespace vossik {

struct ATTINFO;

// A value Lua has no type for, as a full userdata with the metatable "___SresultMetatable".
// With an owner of type above 0 it is attached: a live view of one element of one attribute
// of its owner. Otherwise it is free-standing and holds its value itself.
// A value of a plain kind (NOTSET, V2, V3, V4, ANG, RGB, SAFEID) is held in the box's own bytes,
// so such a box owns nothing and needs no finalizer: Lua frees it in the collection that finds it
// dead, without a __gc call or a second cycle. A value of any other kind is held as an engine
// value by a LUAVALUEBOX, which is finalized.
struct LUABOX {
    static constexpr uint32_t kMagic = 0x5642584Fu;
    uint32_t magic = kMagic;
    int32_t kind = 0; // SRKIND code of the stored value
    SAFEID owner;
    const ATTINFO* attribute = nullptr;
    int32_t element = 0;
    bool holdsValue = false; // a LUAVALUEBOX
    // For a handle box: the command-table build (high half) and class (low half) its environment
    // was made for by ___BuiltFor, so the two are checked in one compare; 0 while it has none.
    uint64_t builtFor = 0;
    alignas(8) unsigned char plain[16] = {}; // payload of a plain kind

    static bool IsPlainKind(int32_t kind) { return uint32_t(kind) < 16u && ((0x8F81u >> kind) & 1u); }
    bool Attached() const { return owner.type > 0 && attribute; }
    // The stored value (for an attached box, as it was when read).
    SRESULT Stored() const;
    // Replaces the stored value; a box that holds no engine value is given plain kinds only.
    void Store(const SRESULT& v);
    // The attribute element afresh for an attached box (NOTSET when the owner is gone), else the value.
    SRESULT Current() const;
    // The stored handle, read in place; another kind is reported as SRESULT::GetId does.
    SAFEID Handle() const;
};

// A box for the kinds that are not plain: their engine value, released by the finalizer.
struct LUAVALUEBOX : LUABOX {
    SRESULT value;
};

// The box at a stack position; null for anything else.
LUABOX* ToLuaBox(lua_State* L, int index);
// A Lua value as an engine value: booleans and strings as they are, numbers as FLOAT, a box its
// stored value. Tables, functions, threads and light userdata cannot be arguments: reported and
// read as NOTSET.
SRESULT ToSResult(lua_State* L, int index);
// Pushes an engine value: CHAR, INT, STRING, FLOAT and BOOL as Lua values, every other kind as a
// new box with the shared metatable (attached when an owner of type above 0 and an attribute are
// given, so a field written through it writes the attribute).
void PushSResult(lua_State* L, const SRESULT& value, const SAFEID& owner = SAFEID(),
                 const ATTINFO* attribute = nullptr, int32_t element = 0);
// The same for a C closure that holds, from its upvalue number firstUpvalue on (0: none), the text
// "___SresultMetatable", the metatable it last gave a box of a plain kind, and that metatable's
// twin (see the .cpp; the two start as nil). The name is not interned again, and while the
// global names the same table its twin is pushed without a registry lookup.
void PushSResult(lua_State* L, const SRESULT& value, const SAFEID& owner, const ATTINFO* attribute, int32_t element,
                 int firstUpvalue);
// The object handle at a stack position (a SAFEID value); another kind is reported and read as
// the invalid handle.
SAFEID ToSafeId(lua_State* L, int index);

// Native functions on boxes, registered into the global table by the interpreter. LuaDestroySresult
// is the boxes' __gc: the engine value a box holds is released with it.
int LuaDestroySresult(lua_State* L);
int LuaGetSresultField(lua_State* L);
int LuaSetSresultField(lua_State* L);
int LuaAddSresult(lua_State* L);
int LuaSubSresult(lua_State* L);
int LuaMulSresult(lua_State* L);
int LuaDivSresult(lua_State* L);
int LuaModSresult(lua_State* L);
int LuaPowSresult(lua_State* L);
int LuaEqSresult(lua_State* L);
int LuaLtSresult(lua_State* L);
int LuaLeSresult(lua_State* L);

// The operators on engine values; NOTSET for pairs they do not take.
SRESULT AddValues(const SRESULT& a, const SRESULT& b);
SRESULT SubValues(const SRESULT& a, const SRESULT& b);
SRESULT MulValues(const SRESULT& a, const SRESULT& b);
SRESULT DivValues(const SRESULT& a, const SRESULT& b);
SRESULT ModValues(const SRESULT& a, const SRESULT& b);
SRESULT PowValues(const SRESULT& a, const SRESULT& b);
bool LessEqualValues(const SRESULT& a, const SRESULT& b);

} // namespace vossik

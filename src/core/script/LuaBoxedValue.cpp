// Values Lua has no type for (vectors, colours, rectangles and the like) as boxed userdata:
// attached views of an attribute element or plain copies, with their operators and fields.
#include "core/script/LuaBoxedValue.h"

#include "platform/Assert.h"

#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace vossik {

namespace {

// Components of a vector or orientation as plain floats.
struct COMPONENTS {
    float c[4] = {0, 0, 0, 0};
    int n = 0;
};

// A vector or rotation as its floats (a rotation as its quaternion x y z w); false for other kinds.
bool Load(const SRESULT& v, COMPONENTS& out)
{
    switch (v.Kind()) {
    case SRKIND::V2: out = {{v.GetV2().x, v.GetV2().y, 0, 0}, 2}; return true;
    case SRKIND::V3: out = {{v.GetV3().x, v.GetV3().y, v.GetV3().z, 0}, 3}; return true;
    case SRKIND::V4: out = {{v.GetV4().x, v.GetV4().y, v.GetV4().z, v.GetV4().w}, 4}; return true;
    case SRKIND::ANG: out = {{v.GetANG().x, v.GetANG().y, v.GetANG().z, v.GetANG().w}, 4}; return true;
    default: return false;
    }
}

// The inverse of Load for a kind.
SRESULT Store(SRKIND kind, const COMPONENTS& k)
{
    SRESULT r;
    switch (kind) {
    case SRKIND::V2: r.SetV2(VECTOR2(k.c[0], k.c[1])); break;
    case SRKIND::V3: r.SetV3(VECTOR3(k.c[0], k.c[1], k.c[2])); break;
    case SRKIND::V4: r.SetV4(VECTOR4(k.c[0], k.c[1], k.c[2], k.c[3])); break;
    case SRKIND::ANG: r.SetANG(QUATERNION(k.c[0], k.c[1], k.c[2], k.c[3])); break;
    default: break;
    }
    return r;
}

// Chars count as numbers in arithmetic, but only ints and floats scale vectors.
bool IsNumber(const SRESULT& v) { return v.Is(SRKIND::CHAR) || v.Is(SRKIND::INT) || v.Is(SRKIND::FLOAT); }
bool IsScalar(const SRESULT& v) { return v.Is(SRKIND::INT) || v.Is(SRKIND::FLOAT); }
bool IsVector(const SRESULT& v) { return v.Is(SRKIND::V2) || v.Is(SRKIND::V3) || v.Is(SRKIND::V4); }

// A colour channel from a float: NaN and negatives are 0, the rest truncated and capped at 255.
uint8_t ClampByte(float f)
{
    if (!(f > 0.0f))
        return 0;
    return f >= 255.0f ? 255 : uint8_t(f);
}

SRESULT Float(float f)
{
    SRESULT r;
    r.SetFloat(f);
    return r;
}

// Component-wise combination of two values of the same vector or orientation kind.
template <class OP>
SRESULT Zip(const SRESULT& a, const SRESULT& b, OP op)
{
    COMPONENTS x, y;
    if (a.Kind() != b.Kind() || !Load(a, x) || !Load(b, y))
        return SRESULT();
    for (int i = 0; i < x.n; ++i)
        x.c[i] = op(x.c[i], y.c[i]);
    return Store(a.Kind(), x);
}

template <class OP>
// Each component of a vector or rotation through op.
SRESULT Scale(const SRESULT& a, OP op)
{
    COMPONENTS x;
    if (!Load(a, x))
        return SRESULT();
    for (int i = 0; i < x.n; ++i)
        x.c[i] = op(x.c[i]);
    return Store(a.Kind(), x);
}

template <class OP>
// Channel by channel on two colours; op keeps the result in a byte.
SRESULT RgbZip(const SRESULT& a, const SRESULT& b, OP op)
{
    const RGB x = a.GetRGB(), y = b.GetRGB();
    SRESULT r;
    r.SetRGB(RGB(op(x.r, y.r), op(x.g, y.g), op(x.b, y.b)));
    return r;
}

template <class OP>
SRESULT RgbScale(const SRESULT& a, OP op)
{
    const RGB x = a.GetRGB();
    SRESULT r;
    r.SetRGB(RGB(ClampByte(op(float(x.r))), ClampByte(op(float(x.g))), ClampByte(op(float(x.b)))));
    return r;
}

// Numbers add as floats; two vectors (or rotations) of one kind add component-wise; colours add
// or subtract with the channels held in 0-255. Any other pair gives NOTSET, which the operator
// reports.
SRESULT AddOrSub(const SRESULT& a, const SRESULT& b, bool sub)
{
    if (IsNumber(a) && IsNumber(b))
        return Float(sub ? a.GetFloat() - b.GetFloat() : a.GetFloat() + b.GetFloat());
    if (a.Kind() != b.Kind())
        return SRESULT();
    if (a.Is(SRKIND::RGB))
        return RgbZip(a, b, [sub](int x, int y) { return uint8_t(sub ? std::max(x - y, 0) : std::min(x + y, 255)); });
    return Zip(a, b, [sub](float x, float y) { return sub ? x - y : x + y; });
}

// A Lua metamethod around an operation on two values: the result pushed, or nil (logged) when the
// operands do not combine.
int PushOperator(lua_State* L, SRESULT (*op)(const SRESULT&, const SRESULT&), const char* message)
{
    const SRESULT a = ToSResult(L, 1);
    const SRESULT b = ToSResult(L, 2);
    const SRESULT r = op(a, b);
    if (r.Is(SRKIND::NOTSET)) {
        ERRORLOG::LogError("%s", message);
        lua_pushnil(L);
        return 1;
    }
    PushSResult(L, r);
    return 1;
}

// A field key: its letter when it is exactly one character (else 0), and its text for reports.
// A text key's text is copied only for a report; any other key is converted (and reported)
// when it is read, as before the field is looked at.
struct FIELDKEY {
    char text[64];
    char letter;
    bool textMade;
};

FIELDKEY ReadKey(lua_State* L, int index)
{
    FIELDKEY key;
    if (lua_type(L, index) == LUA_TSTRING) {
        // The usual key ("x"): its letter straight from the interned text (a Lua text always
        // ends in a zero byte, also after an embedded one).
        const char* text = lua_tostring(L, index);
        key.letter = text[0] && !text[1] ? text[0] : 0;
        key.textMade = false;
        return key;
    }
    ToSResult(L, index).ToText(key.text, sizeof key.text);
    key.letter = strlen(key.text) == 1 ? key.text[0] : 0;
    key.textMade = true;
    return key;
}

// The key's text as its value would print (up to its first zero byte, at most 63 characters).
const char* KeyText(lua_State* L, int index, FIELDKEY& key)
{
    if (!key.textMade) {
        const char* text = lua_tostring(L, index);
        size_t n = 0;
        while (n + 1 < sizeof key.text && text[n]) {
            key.text[n] = text[n];
            ++n;
        }
        key.text[n] = 0;
        key.textMade = true;
    }
    return key.text;
}

// The component a vector key names; -1 when the vector has no such component.
// x, y, z, w name the components in order.
int VectorSlot(char letter, int components)
{
    const int slot = letter == 'x' ? 0 : letter == 'y' ? 1 : letter == 'z' ? 2 : letter == 'w' ? 3 : -1;
    return slot < components ? slot : -1;
}

// The component count of a vector kind (a rotation's four).
int VectorComponents(SRKIND kind) { return kind == SRKIND::V2 ? 2 : kind == SRKIND::V3 ? 3 : 4; }

// Pushes the interned text "___SresultMetatable", kept in the registry: every boxed value pushed
// looks the metatable up by it, and interning it anew costs as much as the rest of the push.
void PushSresultMetatableName(lua_State* L)
{
    static const char registryKey = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&registryKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TSTRING)
        return;
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&registryKey));
    lua_pushstring(L, "___SresultMetatable");
    lua_pushvalue(L, -1);
    lua_insert(L, -3);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// A key the value's kind has no field for.
void ReportKey(const char* key, int32_t kind)
{
    ERRORLOG::LogError("unrecognized key '%s' for value of type %s!", key, SRKindName(kind));
}

template <class T>
void PutPlain(unsigned char (&plain)[16], const T& v)
{
    static_assert(sizeof(T) <= sizeof plain && std::is_trivially_copyable_v<T>);
    std::memcpy(plain, &v, sizeof v);
}

template <class T>
T GetPlain(const unsigned char* plain)
{
    T v;
    std::memcpy(&v, plain, sizeof v);
    return v;
}

// Copies a plain kind's payload; false for the other kinds.
bool CopyPlain(const SRESULT& v, unsigned char (&plain)[16])
{
    switch (v.Kind()) {
    case SRKIND::NOTSET: return true;
    case SRKIND::V2: PutPlain(plain, v.GetV2()); return true;
    case SRKIND::V3: PutPlain(plain, v.GetV3()); return true;
    case SRKIND::V4: PutPlain(plain, v.GetV4()); return true;
    case SRKIND::ANG: PutPlain(plain, v.GetANG()); return true;
    case SRKIND::RGB: PutPlain(plain, v.GetRGB()); return true;
    case SRKIND::SAFEID: PutPlain(plain, v.GetId()); return true;
    default: return false;
    }
}

// What a field read looks at: a plain kind by its payload's address (in the box, or in the engine
// value read afresh for an attached box), or the engine value of another kind.
struct FIELDVALUE {
    int32_t kind = 0;
    const unsigned char* plain = nullptr;
    SRESULT held;
};

void ReadFieldValue(const LUABOX* box, FIELDVALUE& f)
{
    if (!box)
        return;
    if (!box->Attached()) {
        // A free-standing box is read in place, without making an engine value.
        f.kind = box->kind;
        if (LUABOX::IsPlainKind(f.kind))
            f.plain = box->plain;
        else if (box->holdsValue)
            f.held = static_cast<const LUAVALUEBOX*>(box)->value;
        return;
    }
    f.held = box->Current();
    f.kind = f.held.KindCode();
    f.plain = static_cast<const unsigned char*>(f.held.BoxPayload());
}

// Replaces the metatable at the top of the stack by its twin for boxes that own nothing: the
// same fields without __gc, and __metatable naming the original (unless it names something
// itself), so getmetatable answers as for any box. Lua 5.1 finalizes every userdata whose
// metatable has __gc, which would keep each dead box for a second collection and call into C
// for it. The twin is kept in the registry under the original, made the first time it is used
// (a script that changes the original's fields later changes the boxes of the other kinds only).
void SwapForPlainTwin(lua_State* L)
{
    const int original = lua_gettop(L);
    lua_pushvalue(L, original);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_replace(L, original);
        return;
    }
    lua_pop(L, 1);
    // Without room to build it, the box keeps the original (its __gc only clears the value).
    if (!lua_checkstack(L, 4))
        return;
    lua_createtable(L, 0, 16);
    const int twin = original + 1;
    lua_pushnil(L);
    while (lua_next(L, original)) {
        if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__gc") == 0) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, twin);
    }
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, twin);
    const bool named = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!named) {
        lua_pushliteral(L, "__metatable");
        lua_pushvalue(L, original);
        lua_rawset(L, twin);
    }
    lua_pushvalue(L, original);
    lua_pushvalue(L, twin);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_replace(L, original);
}

} // namespace

SRESULT LUABOX::Stored() const
{
    SRESULT r;
    switch (SRKIND(kind)) {
    case SRKIND::NOTSET: break;
    case SRKIND::V2: r.SetV2(GetPlain<VECTOR2>(plain)); break;
    case SRKIND::V3: r.SetV3(GetPlain<VECTOR3>(plain)); break;
    case SRKIND::V4: r.SetV4(GetPlain<VECTOR4>(plain)); break;
    case SRKIND::ANG: r.SetANG(GetPlain<QUATERNION>(plain)); break;
    case SRKIND::RGB: r.SetRGB(GetPlain<RGB>(plain)); break;
    case SRKIND::SAFEID: r.SetId(GetPlain<SAFEID>(plain)); break;
    default:
        if (holdsValue)
            r = static_cast<const LUAVALUEBOX*>(this)->value;
        break;
    }
    return r;
}

void LUABOX::Store(const SRESULT& v)
{
    if (CopyPlain(v, plain)) {
        kind = v.KindCode();
        if (holdsValue)
            static_cast<LUAVALUEBOX*>(this)->value.Clear();
        return;
    }
    VSK_ASSERT(holdsValue, "a kind that needs its own value stored in a plain box");
    if (!holdsValue)
        return;
    kind = v.KindCode();
    static_cast<LUAVALUEBOX*>(this)->value = v;
}

SRESULT LUABOX::Current() const
{
    if (!Attached())
        return Stored();
    SRESULT r;
    if (CMDBASE* o = GetObjectFromSafeId(owner))
        o->GetAttribute(r, *attribute, element);
    return r;
}

SAFEID LUABOX::Handle() const
{
    if (kind == int32_t(SRKIND::SAFEID))
        return GetPlain<SAFEID>(plain);
    return Stored().GetId();
}

LUABOX* ToLuaBox(lua_State* L, int index)
{
    // Null for anything but a userdata; a light userdata has length 0.
    auto* box = static_cast<LUABOX*>(lua_touserdata(L, index));
    if (!box)
        return nullptr;
    const size_t size = lua_objlen(L, index);
    if (size != sizeof(LUABOX) && size != sizeof(LUAVALUEBOX))
        return nullptr;
    return box->magic == LUABOX::kMagic && box->holdsValue == (size == sizeof(LUAVALUEBOX)) ? box : nullptr;
}

SRESULT ToSResult(lua_State* L, int index)
{
    SRESULT r;
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: r.SetBool(lua_toboolean(L, index) != 0); break;
    case LUA_TNUMBER: r.SetFloat(float(lua_tonumber(L, index))); break;
    case LUA_TSTRING: r.SetString(lua_tostring(L, index)); break;
    case LUA_TUSERDATA:
        if (const LUABOX* box = ToLuaBox(L, index))
            r = box->Stored();
        break;
    case LUA_TLIGHTUSERDATA:
        ERRORLOG::LogError("LUA_TLIGHTUSERDATA is not supported as argument for scripting methods!");
        break;
    case LUA_TTABLE: ERRORLOG::LogError("LUA_TTABLE is not supported as argument for scripting methods!"); break;
    case LUA_TFUNCTION:
        ERRORLOG::LogError("LUA_TFUNCTION is not supported as argument for scripting methods!");
        break;
    case LUA_TTHREAD: ERRORLOG::LogError("LUA_TTHREAD is not supported as argument for scripting methods!"); break;
    default: break;
    }
    return r;
}

void PushSResult(lua_State* L, const SRESULT& value, const SAFEID& owner, const ATTINFO* attribute, int32_t element)
{
    PushSResult(L, value, owner, attribute, element, 0);
}

void PushSResult(lua_State* L, const SRESULT& value, const SAFEID& owner, const ATTINFO* attribute, int32_t element,
                 int firstUpvalue)
{
    // Small kinds are pushed as Lua values, with no box.
    switch (value.Kind()) {
    case SRKIND::CHAR: {
        const char c = char(value.GetChar());
        lua_pushlstring(L, &c, 1);
        return;
    }
    case SRKIND::INT: lua_pushnumber(L, lua_Number(value.GetInt())); return;
    case SRKIND::FLOAT: lua_pushnumber(L, lua_Number(value.GetFloat())); return;
    case SRKIND::BOOL: lua_pushboolean(L, value.GetBool()); return;
    case SRKIND::STRING:
        if (const char* s = value.GetString())
            lua_pushstring(L, s);
        else
            lua_pushnil(L);
        return;
    default: break;
    }
    // Every other kind gets a box: a plain one, or one that keeps its own copy of the value.
    const bool plain = LUABOX::IsPlainKind(value.KindCode());
    LUABOX* box;
    if (plain) {
        box = new (lua_newuserdata(L, sizeof(LUABOX))) LUABOX();
    } else {
        box = new (lua_newuserdata(L, sizeof(LUAVALUEBOX))) LUAVALUEBOX();
        box->holdsValue = true;
    }
    box->Store(value);
    // Attached to the attribute it was read from, so a field written through it writes back.
    if (owner.type > 0 && attribute) {
        box->owner = owner;
        box->attribute = attribute;
        box->element = element;
    }
    // The shared metatable, by the name the closure keeps or the registry's; none leaves the box
    // bare.
    if (firstUpvalue)
        lua_pushvalue(L, lua_upvalueindex(firstUpvalue));
    else
        PushSresultMetatableName(L);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // Plain boxes take the metatable's plain twin, cached in the closure while the original stands.
    if (plain && firstUpvalue) {
        // The closure's upvalue keeps the metatable alive, so its address names it.
        const int cachedOriginal = lua_upvalueindex(firstUpvalue + 1), cachedTwin = lua_upvalueindex(firstUpvalue + 2);
        const void* original = lua_topointer(L, -1);
        if (original == lua_topointer(L, cachedOriginal)) {
            lua_pushvalue(L, cachedTwin);
            lua_setmetatable(L, -3);
            lua_pop(L, 1);
            return;
        }
        // box, original, twin (the original again when there was no room to make the twin,
        // which is then not kept)
        lua_pushvalue(L, -1);
        SwapForPlainTwin(L);
        if (lua_topointer(L, -1) != original) {
            lua_pushvalue(L, -1);
            lua_replace(L, cachedTwin);
            lua_pushvalue(L, -2);
            lua_replace(L, cachedOriginal);
        }
        lua_replace(L, -2);
    } else if (plain) {
        SwapForPlainTwin(L);
    }
    lua_setmetatable(L, -2);
}

SAFEID ToSafeId(lua_State* L, int index)
{
    // A handle is a boxed value: read it in place instead of sharing a copy of the box.
    if (const LUABOX* box = ToLuaBox(L, index))
        return box->Handle();
    return ToSResult(L, index).GetId();
}

int LuaDestroySresult(lua_State* L)
{
    if (LUABOX* box = ToLuaBox(L, 1))
        box->Store(SRESULT());
    return 0;
}

// value.field for a boxed value: x y z w of vectors, x y z (pitch, yaw, roll) of rotations, r g b
// of colours, s (name) and n (frame) of textures. Other keys are reported and read as nothing.
int LuaGetSresultField(lua_State* L)
{
    const LUABOX* box = ToLuaBox(L, 1);
    FIELDKEY key = ReadKey(L, 2);
    const char k = key.letter;
    FIELDVALUE v;
    ReadFieldValue(box, v);
    switch (SRKIND(v.kind)) {
    case SRKIND::V2:
    case SRKIND::V3:
    case SRKIND::V4: {
        const int slot = VectorSlot(k, VectorComponents(SRKIND(v.kind)));
        if (slot >= 0) {
            float component;
            std::memcpy(&component, v.plain + sizeof(float) * size_t(slot), sizeof component);
            lua_pushnumber(L, component);
            return 1;
        }
        break;
    }
    case SRKIND::ANG:
        if (k == 'x' || k == 'y' || k == 'z') {
            const auto q = GetPlain<QUATERNION>(v.plain);
            lua_pushnumber(L, k == 'x' ? q.GetPitch() : k == 'y' ? q.GetYaw() : q.GetRoll());
            return 1;
        }
        break;
    case SRKIND::RGB:
        if (k == 'r' || k == 'g' || k == 'b') {
            const auto c = GetPlain<RGB>(v.plain);
            lua_pushnumber(L, k == 'r' ? c.r : k == 'g' ? c.g : c.b);
            return 1;
        }
        break;
    case SRKIND::TEXTURE:
        if (k == 's') {
            const char* name = v.held.GetTexture().name.CStr();
            lua_pushstring(L, name ? name : "");
            return 1;
        }
        if (k == 'n') {
            lua_pushnumber(L, v.held.GetTexture().frame);
            return 1;
        }
        break;
    default: break;
    }
    ReportKey(KeyText(L, 2, key), v.kind);
    return 0;
}

// value.field = x for a boxed value. Steps:
//   1. the value and the field's key (a number or a name);
//   2. by the value's kind (vectors, colours, rectangles, quaternions ...) the field set, an
//      unknown key or a wrong value reported;
//   3. an attached value writes the changed element back to its owner's attribute.
int LuaSetSresultField(lua_State* L)
{
    LUABOX* box = ToLuaBox(L, 1);
    FIELDKEY key = ReadKey(L, 2);
    const char k = key.letter;
    const SRESULT input = ToSResult(L, 3);
    SRESULT v = box ? box->Current() : SRESULT();
    bool changed = false;
    switch (v.Kind()) {
    case SRKIND::V2:
    case SRKIND::V3:
    case SRKIND::V4: {
        COMPONENTS c;
        Load(v, c);
        const int slot = VectorSlot(k, c.n);
        if (slot >= 0) {
            c.c[slot] = input.GetFloat();
            v = Store(v.Kind(), c);
            changed = true;
        }
        break;
    }
    case SRKIND::ANG:
        if (k == 'x' || k == 'y' || k == 'z') {
            QUATERNION q = v.GetANG();
            const float a = input.GetFloat();
            if (k == 'x')
                q.SetPitch(a);
            else if (k == 'y')
                q.SetYaw(a);
            else
                q.SetRoll(a);
            v.SetANG(q);
            changed = true;
        }
        break;
    case SRKIND::RGB:
        if (k == 'r' || k == 'g' || k == 'b') {
            RGB c = v.GetRGB();
            const auto byte = uint8_t(uint32_t(int64_t(input.GetFloat())) & 0xFF);
            (k == 'r' ? c.r : k == 'g' ? c.g : c.b) = byte;
            v.SetRGB(c);
            changed = true;
        }
        break;
    case SRKIND::TEXTURE:
        if (k == 's' || k == 'n') {
            TEXTUREVALUE t = v.GetTexture();
            if (k == 's')
                v.SetTexture(input.Is(SRKIND::STRING) ? input.GetString() : "", t.frame);
            else
                v.SetTexture(t.name.CStr(), int32_t(input.GetFloat()));
            changed = true;
        }
        break;
    default: break;
    }
    if (!changed) {
        ReportKey(KeyText(L, 2, key), v.KindCode());
        return 0;
    }
    if (box->Attached()) {
        if (CMDBASE* o = GetObjectFromSafeId(box->owner))
            o->SetAttribute(*box->attribute, v, box->element);
    } else {
        box->Store(v);
    }
    return 0;
}

SRESULT AddValues(const SRESULT& a, const SRESULT& b) { return AddOrSub(a, b, false); }
SRESULT SubValues(const SRESULT& a, const SRESULT& b) { return AddOrSub(a, b, true); }

// Numbers multiply; rotations compose; a vector or rotation scales by a number; two vectors
// multiply component-wise; a colour scales by a number (clamped).
SRESULT MulValues(const SRESULT& a, const SRESULT& b)
{
    if (IsNumber(a) && IsNumber(b))
        return Float(a.GetFloat() * b.GetFloat());
    if (a.Is(SRKIND::ANG) && b.Is(SRKIND::ANG)) {
        SRESULT r;
        r.SetANG(QUATERNION::Multiply(a.GetANG(), b.GetANG()));
        return r;
    }
    if ((IsVector(a) || a.Is(SRKIND::ANG)) && IsScalar(b)) {
        const float f = b.GetFloat();
        return Scale(a, [f](float x) { return x * f; });
    }
    if (IsVector(a))
        return Zip(a, b, [](float x, float y) { return x * y; });
    if (a.Is(SRKIND::RGB) && IsScalar(b)) {
        const float f = b.GetFloat();
        return RgbScale(a, [f](float x) { return x * f; });
    }
    return SRESULT();
}

// As MulValues with division. A vector divided by zero gives the zero vector (a 4-vector all
// ones) instead of infinities.
SRESULT DivValues(const SRESULT& a, const SRESULT& b)
{
    if (IsNumber(a) && IsNumber(b))
        return Float(a.GetFloat() / b.GetFloat());
    if (IsVector(a) && IsScalar(b)) {
        const float f = b.GetFloat();
        if (f == 0.0f) {
            COMPONENTS zero;
            Load(a, zero);
            for (int i = 0; i < zero.n; ++i)
                zero.c[i] = a.Is(SRKIND::V4) ? 1.0f : 0.0f;
            return Store(a.Kind(), zero);
        }
        return Scale(a, [f](float x) { return x / f; });
    }
    if (IsVector(a))
        return Zip(a, b, [](float x, float y) { return x / y; });
    if (a.Is(SRKIND::ANG) && IsScalar(b)) {
        const float f = 1.0f / b.GetFloat();
        return Scale(a, [f](float x) { return x * f; });
    }
    if (a.Is(SRKIND::RGB) && IsScalar(b)) {
        const float f = b.GetFloat();
        return RgbScale(a, [f](float x) { return x / f; });
    }
    return SRESULT();
}

// Integer remainder of two chars or two ints; a zero divisor and INT_MIN % -1 give NOTSET.
SRESULT ModValues(const SRESULT& a, const SRESULT& b)
{
    SRESULT r;
    if (a.Is(SRKIND::CHAR) && b.Is(SRKIND::CHAR) && b.GetChar() != 0)
        r.SetInt(int32_t(a.GetChar()) % int32_t(b.GetChar()));
    else if (a.Is(SRKIND::INT) && b.Is(SRKIND::INT) && b.GetInt() != 0 &&
             !(a.GetInt() == INT32_MIN && b.GetInt() == -1))
        r.SetInt(a.GetInt() % b.GetInt());
    return r;
}

// Only two floats raise.
SRESULT PowValues(const SRESULT& a, const SRESULT& b)
{
    if (a.Is(SRKIND::FLOAT) && b.Is(SRKIND::FLOAT))
        return Float(std::pow(a.GetFloat(), b.GetFloat()));
    return SRESULT();
}

// <= for the number kinds in the combinations the language allows; anything else is false.
bool LessEqualValues(const SRESULT& a, const SRESULT& b)
{
    if (a.Is(SRKIND::CHAR) && b.Is(SRKIND::CHAR))
        return a.GetChar() <= b.GetChar();
    if (a.Is(SRKIND::INT) && (b.Is(SRKIND::CHAR) || b.Is(SRKIND::INT)))
        return a.GetInt() <= (b.Is(SRKIND::INT) ? b.GetInt() : int32_t(b.GetChar()));
    if ((a.Is(SRKIND::INT) && b.Is(SRKIND::FLOAT)) || (a.Is(SRKIND::FLOAT) && IsNumber(b))) {
        const float x = a.Is(SRKIND::INT) ? float(a.GetInt()) : a.GetFloat();
        const float y = b.Is(SRKIND::CHAR) ? float(b.GetChar()) : b.Is(SRKIND::INT) ? float(b.GetInt()) : b.GetFloat();
        return x <= y;
    }
    return false;
}

int LuaAddSresult(lua_State* L) { return PushOperator(L, AddValues, "Trying to add two uncompatible types"); }
int LuaSubSresult(lua_State* L) { return PushOperator(L, SubValues, "Trying to substract two uncompatible types"); }
int LuaMulSresult(lua_State* L) { return PushOperator(L, MulValues, "Trying to multiply two uncompatible types"); }
int LuaDivSresult(lua_State* L) { return PushOperator(L, DivValues, "Trying to divide two uncompatible types"); }
int LuaModSresult(lua_State* L) { return PushOperator(L, ModValues, "Trying to divide two uncompatible types"); }
int LuaPowSresult(lua_State* L) { return PushOperator(L, PowValues, "Trying to divide two uncompatible types"); }

// The comparison metamethods use the engine's own value order.
int LuaEqSresult(lua_State* L)
{
    lua_pushboolean(L, SRESULT::Equals(ToSResult(L, 1), ToSResult(L, 2)));
    return 1;
}

int LuaLtSresult(lua_State* L)
{
    lua_pushboolean(L, SRESULT::Less(ToSResult(L, 1), ToSResult(L, 2)));
    return 1;
}

int LuaLeSresult(lua_State* L)
{
    lua_pushboolean(L, LessEqualValues(ToSResult(L, 1), ToSResult(L, 2)));
    return 1;
}

} // namespace vossik

#pragma once
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <type_traits>

namespace vossik {

class CMDBASE;
class SCRIPTVALUE;
struct TEXTUREVALUE;

// Attribute type codes; the value types are those of ATTTRAITS below.
enum ATTTYPE : int32_t {
    ATT_INT = 0,
    ATT_ENUM = 1,     // int32 position in the row's name table
    ATT_BOOL = 2,
    ATT_FLOAT = 3,
    ATT_WSTRING = 4,  // wide LITESTRING by reference
    ATT_WBUFFER = 5,  // wide text; the setter gets at most 511 units
    ATT_STRING = 6,   // LITESTRING by reference
    ATT_BUFFER = 7,   // text; the setter gets at most 511 characters
    ATT_V2 = 8,
    ATT_V3 = 9,
    ATT_V4 = 10,
    ATT_ANG = 11,
    ATT_RGB = 12,
    ATT_TEXTURE = 13,
    ATT_SCRIPT = 14,
    // 15 to 17 are reserved: nothing reads or writes them.
    ATT_OBJECT = 18,  // a nested CMDBASE the owner holds
    ATT_END = 19,
};

// Width of one field of an enumeration's name table; the table ends with an empty field.
inline constexpr int kEnumNameField = 30;

// Getter and setter signatures by type code. A getter is called with the element index when the
// row's count is above 1; a setter likewise, index first.
template <class T> using ATTGET = T (*)(CMDBASE* object, int32_t index);
template <class T> using ATTSET = void (*)(CMDBASE* object, int32_t index, T value);

union ATTGETTER {
    ATTGET<int32_t> i;                  // 0, 1
    ATTGET<bool> b;                     // 2
    ATTGET<float> f;                    // 3
    ATTGET<const LITESTRINGW&> ws;      // 4
    ATTGET<const char16_t*> wbuf;       // 5
    ATTGET<const LITESTRING&> s;        // 6
    ATTGET<const char*> buf;            // 7
    ATTGET<const VECTOR2&> v2;          // 8
    ATTGET<const VECTOR3&> v3;          // 9
    ATTGET<const VECTOR4&> v4;          // 10
    ATTGET<const QUATERNION&> ang;      // 11
    ATTGET<RGB> rgb;                    // 12
    ATTGET<const TEXTUREVALUE&> tex;    // 13
    ATTGET<const SCRIPTVALUE&> script;  // 14
    ATTGET<CMDBASE*> object;            // 18
    void (*none)();
};

union ATTSETTER {
    ATTSET<int32_t> i;
    ATTSET<bool> b;
    ATTSET<float> f;
    ATTSET<const LITESTRINGW&> ws;
    ATTSET<const char16_t*> wbuf;
    ATTSET<const LITESTRING&> s;
    ATTSET<const char*> buf;
    ATTSET<const VECTOR2&> v2;
    ATTSET<const VECTOR3&> v3;
    ATTSET<const VECTOR4&> v4;
    ATTSET<const QUATERNION&> ang;
    ATTSET<RGB> rgb;
    ATTSET<const TEXTUREVALUE&> tex;
    ATTSET<const SCRIPTVALUE&> script;
    ATTSET<CMDBASE*> object;
    void (*none)();
};

// Nested-object rows: hands the nested object over and clears the owner's reference.
using ATTDETACH = CMDBASE* (*)(CMDBASE* object);

// One typed attribute of a class. Tables end with a row of type ATT_END and no name.
struct ATTINFO {
    const char* name = nullptr;
    uint32_t hash = 0;
    int32_t type = ATT_END;
    const char* enumNames = nullptr; // ATT_ENUM: the name table; ATT_OBJECT: the nested object's class
    int32_t count = 1;
    int32_t flags = 0;
    ATTGETTER getter{.none = nullptr};
    ATTSETTER setter{.none = nullptr};
    ATTDETACH detach = nullptr;
    int32_t (*elementIndex)(const char* name) = nullptr; // negative for an unknown element name
    const char* (*elementName)(int32_t index) = nullptr;  // "" beyond the last element
};

template <int Code> struct ATTTRAITS;
#define VSK_ATTTRAITS(Code, Type, Member)                                                                              \
    template <> struct ATTTRAITS<Code> {                                                                               \
        using Value = Type;                                                                                            \
        static void Bind(ATTGETTER& g, ATTGET<Type> f) { g.Member = f; }                                               \
        static void Bind(ATTSETTER& s, ATTSET<Type> f) { s.Member = f; }                                               \
    };
VSK_ATTTRAITS(ATT_INT, int32_t, i)
VSK_ATTTRAITS(ATT_ENUM, int32_t, i)
VSK_ATTTRAITS(ATT_BOOL, bool, b)
VSK_ATTTRAITS(ATT_FLOAT, float, f)
VSK_ATTTRAITS(ATT_WSTRING, const LITESTRINGW&, ws)
VSK_ATTTRAITS(ATT_WBUFFER, const char16_t*, wbuf)
VSK_ATTTRAITS(ATT_STRING, const LITESTRING&, s)
VSK_ATTTRAITS(ATT_BUFFER, const char*, buf)
VSK_ATTTRAITS(ATT_V2, const VECTOR2&, v2)
VSK_ATTTRAITS(ATT_V3, const VECTOR3&, v3)
VSK_ATTTRAITS(ATT_V4, const VECTOR4&, v4)
VSK_ATTTRAITS(ATT_ANG, const QUATERNION&, ang)
VSK_ATTTRAITS(ATT_RGB, RGB, rgb)
VSK_ATTTRAITS(ATT_TEXTURE, const TEXTUREVALUE&, tex)
VSK_ATTTRAITS(ATT_SCRIPT, const SCRIPTVALUE&, script)
VSK_ATTTRAITS(ATT_OBJECT, CMDBASE*, object)
#undef VSK_ATTTRAITS

// Thunks binding members of C (or of any base of C): a getter `T C::Get()` or `T C::Get(int32_t)`,
// a setter `void C::Set(T)` or `void C::Set(int32_t, T)`.
template <class C, int Code, auto Getter>
typename ATTTRAITS<Code>::Value AttGetThunk(CMDBASE* object, int32_t index)
{
    using V = typename ATTTRAITS<Code>::Value;
    C* o = static_cast<C*>(object);
    if constexpr (std::is_invocable_v<decltype(Getter), C*, int32_t>) {
        static_assert(!std::is_reference_v<V> || std::is_reference_v<std::invoke_result_t<decltype(Getter), C*, int32_t>>,
                      "a by-reference attribute needs a getter returning a reference");
        return (o->*Getter)(index);
    } else {
        static_assert(!std::is_reference_v<V> || std::is_reference_v<std::invoke_result_t<decltype(Getter), C*>>,
                      "a by-reference attribute needs a getter returning a reference");
        return (o->*Getter)();
    }
}

// The value type of a setter `void C::Set(T)`: an enumeration's setter may take its enum, to
// which the row's int32 is cast (the setter checks the range, as for a call in code).
template <class F> struct ATTSETTERVALUE;
template <class C, class T> struct ATTSETTERVALUE<void (C::*)(T)> { using Type = T; };

template <class C, int Code, auto Setter>
void AttSetThunk(CMDBASE* object, int32_t index, typename ATTTRAITS<Code>::Value value)
{
    C* o = static_cast<C*>(object);
    if constexpr (std::is_invocable_v<decltype(Setter), C*, int32_t, typename ATTTRAITS<Code>::Value>) {
        (o->*Setter)(index, value);
    } else if constexpr (std::is_invocable_v<decltype(Setter), C*, typename ATTTRAITS<Code>::Value>) {
        (o->*Setter)(value);
    } else {
        using T = typename ATTSETTERVALUE<decltype(Setter)>::Type;
        static_assert(Code == ATT_ENUM && std::is_enum_v<T>, "a setter of another type than its row's");
        (o->*Setter)(static_cast<T>(value));
    }
}

template <class C, auto Detach>
CMDBASE* AttDetachThunk(CMDBASE* object)
{
    return (static_cast<C*>(object)->*Detach)();
}

// A table row of type Code binding C's getter and setter. enumNames: the name table of an
// enumeration, or the class name a nested object must be of.
template <class C, int Code, auto Getter, auto Setter>
ATTINFO MakeAttRow(const char* name, int32_t count = 1, const char* enumNames = nullptr)
{
    ATTINFO row;
    row.name = name;
    row.type = Code;
    row.enumNames = enumNames;
    row.count = count < 1 ? 1 : count;
    ATTTRAITS<Code>::Bind(row.getter, &AttGetThunk<C, Code, Getter>);
    ATTTRAITS<Code>::Bind(row.setter, &AttSetThunk<C, Code, Setter>);
    return row;
}

template <class C, auto Getter, auto Setter, auto Detach>
ATTINFO MakeObjectAttRow(const char* name, const char* className)
{
    ATTINFO row = MakeAttRow<C, ATT_OBJECT, Getter, Setter>(name, 1, className);
    row.detach = &AttDetachThunk<C, Detach>;
    return row;
}

#define VSK_ATT(Class, Name, Code, Getter, Setter, ...)                                                                \
    ::vossik::MakeAttRow<Class, (Code), &Class::Getter, &Class::Setter>((Name)__VA_OPT__(, ) __VA_ARGS__)

} // namespace vossik

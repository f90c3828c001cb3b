#pragma once
#include <cstddef>
#include <typeinfo>

namespace vossik {

// A dynamic_cast remembered by the object's dynamic type. The cast compares class names (a strcmp)
// at every level of the hierarchy it walks, and the interface makes the same few casts for every
// control it builds (a template to a control template, the renderer to its class). For an object
// reached through single inheritance the cast's result is the object's address moved by an offset
// that depends on its dynamic type alone, so the last type seen and its offset are kept: an
// object of that type takes the offset, any other is cast again. Each thread keeps its own.
template <class TO, class FROM> TO* CastByType(FROM* object)
{
    thread_local const std::type_info* s_type = nullptr;
    thread_local std::ptrdiff_t s_offset = 0;
    thread_local bool s_castable = false;
    if (!object)
        return nullptr;
    const std::type_info* type = &typeid(*object);
    if (type != s_type) {
        TO* cast = dynamic_cast<TO*>(object);
        s_type = type;
        s_castable = cast != nullptr;
        s_offset = cast ? reinterpret_cast<const char*>(cast) - reinterpret_cast<const char*>(object) : 0;
        return cast;
    }
    return s_castable ? reinterpret_cast<TO*>(reinterpret_cast<char*>(object) + s_offset) : nullptr;
}

} // namespace vossik

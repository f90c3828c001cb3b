#pragma once
// FastCast<T>(p): the answer of dynamic_cast<T*>(p), remembered per dynamic type. The library's
// cast compares type names along the hierarchy on every call (hundreds of instructions); the
// frame's hot paths cast the same few kinds thousands of times. For one most-derived type and one
// place of p inside it the cast always moves the pointer by the same amount (or fails), so that
// amount is kept, keyed by the type's identity and p's offset in the whole object, which
// dynamic_cast<const void*> gives without any name compare. A miss asks the library. Each thread
// has its own small table per pair of types.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace vossik {

template <class T, class S>
T* FastCast(S* p)
{
    if (!p)
        return nullptr;
    struct ENTRY {
        const std::type_info* type = nullptr;
        std::ptrdiff_t from = 0; // p's offset in the whole object
        std::ptrdiff_t to = 0;   // the answer's offset in it
        bool found = false;      // false: the cast fails for this type and place
    };
    constexpr std::size_t kEntries = 8;
    thread_local ENTRY s_entries[kEntries];
    const std::type_info* type = &typeid(*p);
    const char* whole = static_cast<const char*>(dynamic_cast<const void*>(p));
    const std::ptrdiff_t from = reinterpret_cast<const char*>(p) - whole;
    ENTRY& e = s_entries[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kEntries];
    if (e.type != type || e.from != from) {
        T* answer = dynamic_cast<T*>(p);
        e.type = type;
        e.from = from;
        e.found = answer != nullptr;
        e.to = answer ? reinterpret_cast<const char*>(answer) - whole : 0;
        return answer;
    }
    if (!e.found)
        return nullptr;
    return reinterpret_cast<T*>(const_cast<char*>(whole) + e.to);
}

} // namespace vossik

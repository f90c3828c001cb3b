#pragma once
// The allocation counter with the nothrow and array forms of operator new counted too: the
// skeletal library's pools take their chunks through them (and new and delete stay paired under
// ASan). Include from exactly one source file of a test program.
#include "../audio/AllocationCounter.h"

void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    ++gNews;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n)
{
    ++gNews;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    ++gNews;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

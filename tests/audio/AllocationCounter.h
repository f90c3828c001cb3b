#pragma once
// Counts allocations: operator new for the whole test program, and the audio engine's
// memory callbacks once Memory_Initialize is given countAlloc, countRealloc, countFree.
// Include from exactly one source file of a test program.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the counting operator new is malloc underneath

namespace {
std::atomic<long> gNews{0};
std::atomic<long> gAllocs{0};
} // namespace

void* operator new(size_t n)
{
    ++gNews;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }

namespace {

[[maybe_unused]] void* countAlloc(uint32_t n, uint32_t)
{
    ++gAllocs;
    return std::malloc(n);
}
[[maybe_unused]] void* countRealloc(void* p, uint32_t n, uint32_t)
{
    ++gAllocs;
    return std::realloc(p, n);
}
[[maybe_unused]] void countFree(void* p, uint32_t) { std::free(p); }

} // namespace

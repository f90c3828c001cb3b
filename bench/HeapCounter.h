#pragma once
// Counts the heap allocations made through operator new, so that a benchmark can report those of
// its timed steps. Replaces the global operator new and delete: include it in exactly one source
// file of a benchmark program. Not for threaded benchmarks (the count is a plain integer).
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
size_t g_heapAllocations = 0;
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    ++g_heapAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

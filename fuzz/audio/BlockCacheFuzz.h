#pragma once
// Engine memory callbacks for the audio fuzz harnesses that keep large blocks for the next
// request of the same size. ASan serves each block above 128 KB from a mapping of its own, unmaps
// it at the free and hands its shadow back: the mapping, the page faults of the first touch and
// the cache flushes of the unmapping took a fifth to a third of the effects and module targets'
// time (effect lines and rings, a song's seek marks, made and freed by every input). A kept block
// is poisoned until it is handed out again, so a use after free is still caught; it is the same
// exact-size block with its red zones, so an overrun is too. The engine clears what it asks to be
// cleared. Without ASan (the replay tests) blocks come and go as usual.
#include "FuzzSanitizers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(FUZZ_ASAN)
// Declared here: clang ships it in <sanitizer/allocator_interface.h>, gcc only in its runtime.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace fuzzblocks {

class BlockCache {
public:
    void* alloc(size_t size)
    {
#if defined(FUZZ_ASAN)
        if (size >= kLeast)
            for (Slot& s : slots_)
                if (s.block && s.size == size) {
                    void* block = s.block;
                    s.block = nullptr;
                    kept_ -= size;
                    ASAN_UNPOISON_MEMORY_REGION(block, size);
                    return block;
                }
#endif
        return std::malloc(size);
    }

    void free(void* block)
    {
#if defined(FUZZ_ASAN)
        const size_t size = block ? __sanitizer_get_allocated_size(block) : 0;
        if (size >= kLeast && kept_ + size <= kMostKept)
            for (Slot& s : slots_)
                if (!s.block) {
                    s = {block, size};
                    kept_ += size;
                    ASAN_POISON_MEMORY_REGION(block, size);
                    return;
                }
#endif
        std::free(block);
    }

    void* realloc(void* block, size_t size)
    {
        if (!block)
            return alloc(size);
#if defined(FUZZ_ASAN)
        const size_t old = __sanitizer_get_allocated_size(block);
        if (old >= kLeast || size >= kLeast) {
            void* fresh = alloc(size);
            if (fresh) {
                std::memcpy(fresh, block, old < size ? old : size);
                free(block);
            }
            return fresh;
        }
#endif
        return std::realloc(block, size);
    }

private:
    // Blocks from 64 KB up are kept, at most 64 of them and 256 MB in all; a free past that goes
    // back to the system.
    static constexpr size_t kLeast = 64 * 1024;
    static constexpr size_t kMostKept = size_t(256) << 20;
#if defined(FUZZ_ASAN)
    struct Slot {
        void* block;
        size_t size;
    };
    Slot slots_[64] = {};
    size_t kept_ = 0;
#endif
};

inline BlockCache cache;
inline void* alloc(uint32_t size, uint32_t) { return cache.alloc(size); }
inline void* realloc(void* block, uint32_t size, uint32_t) { return cache.realloc(block, size); }
inline void free(void* block, uint32_t) { cache.free(block); }

} // namespace fuzzblocks

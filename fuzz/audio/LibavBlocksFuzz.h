#pragma once
// The media library's large blocks kept for the next request of the same size, in the audio
// harnesses that open ASF files (the ASF target and the open targets). Each open allocates the
// demuxer's state (158 KB) and the WMA decoder's (172 KB) zeroed, and frees both at the close:
// above 128 KB, ASan serves each from a mapping of its own, so every open paid the mapping, the
// page faults of clearing it and, at the free, the unmapping's cross-processor cache flushes,
// about two thirds of the ASF target's time. The library's allocation entry points are taken
// here (the other libraries call them through their import tables); a block comes from the
// library's own allocator as before and only its free is deferred. A kept block is poisoned
// until it is handed out again, so a use after free is still caught, and it is the same
// exact-size block with its red zones, so an overrun is too. Without ASan nothing is taken.
// Small blocks are kept the same way in slots of their own: a header may claim tens of thousands
// of descriptors past the file's end, and the demuxer then makes and frees a 22-byte tag for each
// (80,000 allocations in one 1 KB input), each through the sanitizer's allocator, its stack
// record and its quarantine; one such input cost as much as a hundred others. The small ones go
// back at the end of each input (ReleaseSmallBlocks): libFuzzer runs an input again under the leak
// checker whenever it made more blocks than it freed, and a cache fuller at the end than at the
// start looked so (twice the processor time per input in a campaign).
// Include in one source of a program only: it defines the entry points.
#include "FuzzSanitizers.h"

#if defined(FUZZ_ASAN)
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Declared here: clang ships it in <sanitizer/allocator_interface.h>, gcc only in its runtime.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace fuzzlibav {

template <class F>
F Real(const char* name)
{
    F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (!f)
        std::abort();
    return f;
}

inline void* RealMalloc(size_t size)
{
    static const auto f = Real<void* (*)(size_t)>("av_malloc");
    return f(size);
}

inline void RealFree(void* block)
{
    static const auto f = Real<void (*)(void*)>("av_free");
    f(block);
}

class LargeBlocks {
public:
    // Without coverage hooks: the slot searches run for every block the library makes and
    // frees, and their comparisons give the fuzzer nothing to steer by.
    NO_COVERAGE void* Take(size_t size)
    {
        Slots& slots = size >= kLeast ? large_ : small_;
        for (Slot& s : slots.slot)
            if (s.block && s.size == size) {
                void* block = s.block;
                s.block = nullptr;
                ASAN_UNPOISON_MEMORY_REGION(block, size);
                return block;
            }
        return RealMalloc(size);
    }
    NO_COVERAGE void ReleaseSmall()
    {
        for (Slot& s : small_.slot)
            if (s.block) {
                ASAN_UNPOISON_MEMORY_REGION(s.block, s.size);
                RealFree(s.block);
                s.block = nullptr;
            }
    }
    NO_COVERAGE void Give(void* block)
    {
        if (!block)
            return;
        // Only blocks aligned as the library's allocator aligns them (one it reallocated may not
        // be) go to a later request.
        const size_t size = __sanitizer_get_allocated_size(block);
        if (size == 0 || reinterpret_cast<uintptr_t>(block) % kAlign != 0) {
            RealFree(block);
            return;
        }
        // An empty slot, else the one given longest ago: blocks of a size an input made up
        // (a packet or table whose size its header gave) once took every slot for good, and from
        // then on the demuxer's and decoder's states were mapped and unmapped at every open again.
        Slots& slots = size >= kLeast ? large_ : small_;
        Slot* slot = &slots.slot[0];
        for (Slot& s : slots.slot)
            if (!s.block || (slot->block && s.given < slot->given))
                slot = &s;
        if (slot->block) {
            ASAN_UNPOISON_MEMORY_REGION(slot->block, slot->size);
            RealFree(slot->block);
        }
        *slot = {block, size, ++given_};
        ASAN_POISON_MEMORY_REGION(block, size);
    }

private:
    // Large from 64 KB up, at most 16 blocks (a few megabytes): an open holds two or three. At
    // most 16 small ones besides.
    static constexpr size_t kLeast = 64 * 1024;
    static constexpr uintptr_t kAlign = 64;
    struct Slot {
        void* block;
        size_t size;
        uint64_t given; // when it was kept, to let the oldest go first
    };
    struct Slots {
        Slot slot[16] = {};
    };
    Slots large_, small_;
    uint64_t given_ = 0;
};

inline LargeBlocks& Blocks()
{
    static LargeBlocks blocks;
    return blocks;
}

} // namespace fuzzlibav

// Called by the harness after each input (see above).
inline void ReleaseSmallBlocks() { fuzzlibav::Blocks().ReleaseSmall(); }

extern "C" void* av_malloc(size_t size)
{
    return fuzzlibav::Blocks().Take(size);
}

extern "C" void* av_mallocz(size_t size)
{
    void* block = fuzzlibav::Blocks().Take(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

extern "C" void av_free(void* block)
{
    fuzzlibav::Blocks().Give(block);
}

extern "C" void av_freep(void* slot)
{
    void* block = nullptr;
    std::memcpy(&block, slot, sizeof block);
    std::memset(slot, 0, sizeof block);
    fuzzlibav::Blocks().Give(block);
}
#else
inline void ReleaseSmallBlocks() {}
#endif

// Declared first in an input's entry point: the small blocks go back however the input ends.
struct SmallBlocksPerInput {
    SmallBlocksPerInput() = default;
    SmallBlocksPerInput(const SmallBlocksPerInput&) = delete;
    ~SmallBlocksPerInput() { ReleaseSmallBlocks(); }
};

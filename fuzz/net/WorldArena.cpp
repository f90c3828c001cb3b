// The world arena: size-classed chunks in one reserved mapping, the program's operator new and
// OpenSSL's allocator routed to it while a scope is on, and the copy of its bytes and sanitizer
// state that a save keeps and a restore puts back.
#include "WorldArena.h"

#include <openssl/crypto.h>
#include <sanitizer/asan_interface.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define WORLDARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORLDARENA_ASAN 1
#endif
#endif
#ifndef WORLDARENA_ASAN
#define WORLDARENA_ASAN 0
#endif

// The allocator reads and writes headers and free-list links inside poisoned chunks.
#define WORLDARENA_UNCHECKED __attribute__((no_sanitize_address))

// Out of libFuzzer's coverage: which of its paths an allocation takes (a free chunk or a new one)
// says nothing of the code under test, and as features it would keep inputs that only allocate
// differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif

namespace vossik_fuzz {

namespace {

constexpr size_t kReserve = size_t(2) << 30;
constexpr size_t kLargestBlock = size_t(1) << 28;
constexpr size_t kHeader = 16;
constexpr int kSmallClasses = 128; // chunks of 16 to 2048 bytes in 16-byte steps
constexpr int kClasses = kSmallClasses + 4 * 18; // then four a doubling, to 512 MB
constexpr uint32_t kMagic = 0xA7E4A7E4u;

// In front of every block, inside its chunk.
struct HEADER {
    uint32_t magic;
    uint16_t sizeClass;
    uint8_t live;
    uint8_t unused;
    uint32_t size;   // bytes asked for
    uint32_t offset; // from the chunk's start to the block
};
static_assert(sizeof(HEADER) == kHeader);

struct LIST {
    uint8_t* head = nullptr;
    uint8_t* tail = nullptr;
};

// What a save keeps of the allocator besides the bytes.
struct STATE {
    uint8_t* top = nullptr;
    LIST lists[kClasses];
};

uint8_t* g_base = nullptr;
STATE g_state;
uint8_t* g_highest = nullptr; // the highest top since the last restore
thread_local bool t_inArena = false;

[[noreturn]] void Fail(const char* what, const void* where, size_t size)
{
    std::fprintf(stderr, "world arena: %s (block %p, %zu bytes)\n", what, where, size);
    std::abort();
}

// Above 2 KB four classes a doubling (2.5, 3, 3.5, 4 KB, 5 KB ...): a restore copies the arena up
// to its top, rounding included, and the world's tables are hundreds of kilobytes each.
size_t ChunkSize(int sizeClass)
{
    if (sizeClass < kSmallClasses)
        return size_t(sizeClass + 1) * 16;
    const int large = sizeClass - kSmallClasses;
    const size_t base = size_t(2048) << (large / 4);
    return base + base / 4 * size_t(large % 4 + 1);
}

int ClassOf(size_t chunk)
{
    if (chunk <= 2048)
        return int((chunk + 15) / 16) - 1;
    int sizeClass = kSmallClasses;
    while (ChunkSize(sizeClass) < chunk)
        ++sizeClass;
    return sizeClass;
}

// Wider for larger blocks, as the sanitizer's own.
size_t RedZone(size_t size) { return size <= 64 ? 16 : size <= 512 ? 32 : size <= 4096 ? 64 : 128; }

bool Owns(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return g_base && b >= g_base && b < g_base + kReserve;
}

// A free chunk's link to the next one of its list, where its first block would start.
WORLDARENA_UNCHECKED uint8_t*& NextOf(uint8_t* chunk) { return *reinterpret_cast<uint8_t**>(chunk + kHeader); }

WORLDARENA_UNCHECKED void* Allocate(size_t size, size_t align)
{
    if (!g_base) {
        void* map = mmap(nullptr, kReserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED)
            Fail("no address space for the arena", nullptr, kReserve);
        g_base = static_cast<uint8_t*>(map);
        g_state.top = g_highest = g_base;
    }
    if (align < 16)
        align = 16;
    if (size > kLargestBlock || align > 4096)
        Fail("a block larger than the arena serves", nullptr, size);
    const size_t body = (size + 15) & ~size_t(15);
    const int sizeClass = ClassOf(kHeader + (align - 16) + body + RedZone(size));
    const size_t chunkSize = ChunkSize(sizeClass);
    LIST& list = g_state.lists[sizeClass];
    uint8_t* chunk = list.head;
    if (chunk) {
        list.head = NextOf(chunk);
        if (!list.head)
            list.tail = nullptr;
    } else {
        if (size_t(g_base + kReserve - g_state.top) < chunkSize)
            Fail("the arena is full", nullptr, size);
        chunk = g_state.top;
        g_state.top += chunkSize;
        if (g_state.top > g_highest)
            g_highest = g_state.top;
        ASAN_POISON_MEMORY_REGION(chunk, chunkSize);
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(chunk) + kHeader;
    auto* block = reinterpret_cast<uint8_t*>((first + align - 1) & ~uintptr_t(align - 1));
    auto* header = reinterpret_cast<HEADER*>(block - kHeader);
    *header = HEADER{kMagic, uint16_t(sizeClass), 1, 0, uint32_t(size), uint32_t(block - chunk)};
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

WORLDARENA_UNCHECKED HEADER& HeaderOf(void* p)
{
    auto* header = reinterpret_cast<HEADER*>(static_cast<uint8_t*>(p) - kHeader);
    if (header->magic != kMagic || header->sizeClass >= kClasses)
        Fail("a block the arena never handed out", p, 0);
    return *header;
}

WORLDARENA_UNCHECKED void Release(void* p)
{
    HEADER& header = HeaderOf(p);
    if (!header.live)
        Fail("a block freed twice", p, header.size);
    header.live = 0;
    uint8_t* chunk = static_cast<uint8_t*>(p) - header.offset;
    ASAN_POISON_MEMORY_REGION(chunk, ChunkSize(header.sizeClass));
    LIST& list = g_state.lists[header.sizeClass];
    NextOf(chunk) = nullptr;
    if (list.tail)
        NextOf(list.tail) = chunk;
    else
        list.head = chunk;
    list.tail = chunk;
}

WORLDARENA_UNCHECKED size_t SizeOf(void* p) { return HeaderOf(p).size; }

void* NewBlock(size_t size, size_t align, bool nothrow)
{
    void* p = nullptr;
    if (t_inArena)
        p = Allocate(size, align);
    else if (align <= 16)
        p = std::malloc(size ? size : 1);
    else if (posix_memalign(&p, align, size ? size : 1) != 0)
        p = nullptr;
    if (!p && !nothrow)
        throw std::bad_alloc();
    return p;
}

void DeleteBlock(void* p)
{
    if (!p)
        return;
    if (Owns(p))
        Release(p);
    else
        std::free(p);
}

void* CryptoMalloc(size_t size, const char*, int) { return NewBlock(size, 16, true); }

void* CryptoRealloc(void* p, size_t size, const char*, int)
{
    if (!p)
        return NewBlock(size, 16, true);
    if (!Owns(p))
        return std::realloc(p, size);
    void* moved = NewBlock(size, 16, true);
    if (moved) {
        const size_t kept = SizeOf(p);
        std::memcpy(moved, p, kept < size ? kept : size);
        Release(p);
    }
    return moved;
}

void CryptoFree(void* p, const char*, int) { DeleteBlock(p); }

#if WORLDARENA_ASAN
uint8_t* ShadowOf(const uint8_t* p)
{
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) >> scale) + offset);
}

size_t ShadowBytes(size_t bytes)
{
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    return bytes >> scale;
}

// A copy the sanitizer does not check: the arena holds poisoned chunks, which its checked memcpy
// would report, and shadow memory has no shadow of its own. The C library's own memcpy, taken
// from the library itself (the program's memcpy is the sanitizer's, and so is the next one in
// the search order when the sanitizer's runtime is a library of its own).
void CopyUnchecked(uint8_t* to, const uint8_t* from, size_t size)
{
    using MEMCPY = void* (*)(void*, const void*, size_t);
    static const MEMCPY libraryCopy = [] {
        void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* found = library ? dlsym(library, "memcpy") : nullptr;
        if (!found)
            Fail("no memcpy in the C library", nullptr, 0);
        return reinterpret_cast<MEMCPY>(found);
    }();
    libraryCopy(to, from, size);
}
#endif

} // namespace

bool WORLDARENA::Install() { return CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1; }

WORLDARENA::SCOPE::SCOPE(bool on) : m_was(t_inArena) { t_inArena = on; }
WORLDARENA::SCOPE::~SCOPE() { t_inArena = m_was; }

size_t WORLDARENA::Used() { return g_base ? size_t(g_state.top - g_base) : 0; }

void WORLDARENA::Save(SAVED& out)
{
    SCOPE heap(false);
    const size_t used = Used();
    out.lists.resize(sizeof g_state);
    std::memcpy(out.lists.data(), &g_state, sizeof g_state);
    out.bytes.resize(used);
    if (used == 0)
        return;
#if WORLDARENA_ASAN
    out.shadow.resize(ShadowBytes(used));
    CopyUnchecked(out.shadow.data(), ShadowOf(g_base), out.shadow.size());
    CopyUnchecked(out.bytes.data(), g_base, used);
#else
    std::memcpy(out.bytes.data(), g_base, used);
#endif
}

void WORLDARENA::Restore(const SAVED& saved)
{
    const size_t used = saved.bytes.size();
    if (!g_base || saved.lists.size() != sizeof g_state)
        Fail("a restore without a save", g_base, used);
#if WORLDARENA_ASAN
    const size_t dirty = size_t(g_highest - g_base);
    CopyUnchecked(g_base, saved.bytes.data(), used);
    CopyUnchecked(ShadowOf(g_base), saved.shadow.data(), saved.shadow.size());
    // What the input used past the saved top is free space again.
    if (dirty > used)
        ASAN_POISON_MEMORY_REGION(g_base + used, dirty - used);
#else
    std::memcpy(g_base, saved.bytes.data(), used);
#endif
    std::memcpy(&g_state, saved.lists.data(), sizeof g_state);
    g_highest = g_state.top;
}

} // namespace vossik_fuzz

// The program's allocation operators: the world's arena inside a scope, the heap outside.
using vossik_fuzz::DeleteBlock;
using vossik_fuzz::NewBlock;

void* operator new(size_t size) { return NewBlock(size, 16, false); }
void* operator new[](size_t size) { return NewBlock(size, 16, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, 16, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, 16, true); }
void* operator new(size_t size, std::align_val_t align) { return NewBlock(size, size_t(align), false); }
void* operator new[](size_t size, std::align_val_t align) { return NewBlock(size, size_t(align), false); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return NewBlock(size, size_t(align), true);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return NewBlock(size, size_t(align), true);
}
void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(p); }

#if defined(__clang__)
#pragma clang attribute pop
#endif

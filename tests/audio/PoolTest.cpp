/*
 * Exercises the fixed pool allocator on memory that the tests own: chunk rounding, creation
 * limits, reuse of freed space, resizing, damaged heads and a long random run. A Region supplies
 * the bytes, poolCreate keeps its own state in them too, and blocks are cut from what remains, at
 * first from the top. Once a test has changed the heap, poolCheck usually walks it, through
 * expectSound or directly. Blocks point into their Region, so it has to outlive the use of the
 * pool.
 */
#include "audio/core/base/FixedPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace SONO;

namespace {

// Storage made of uint64_t starts 8-aligned, which poolCreate demands. The word count is rounded
// up, so 505 bytes would take 64 words, while length keeps the figure asked for.
struct Region {
    explicit Region(size_t bytes) : words((bytes + 7) / 8, 0), length(bytes) {}
    void* data() { return words.data(); }
    std::vector<uint64_t> words;
    size_t length;
};

void expectSound(PoolState* pool)
{
    const char* why = nullptr;
    EXPECT_TRUE(poolCheck(pool, nullptr, &why)) << why;
}

TEST(SonoPool, ChunkSizesOfSmallRequests)
{
    Region r(1 << 16);
    PoolState* pool = poolCreate(r.data(), r.length);
    ASSERT_NE(pool, nullptr);
    // The chunk is n + 5 rounded up to a multiple of 8, and at least 16: 11 gives 16, 12 gives 17
    // and so 24, 244 gives 249 and so 256. The rows sit on both sides of such steps.
    const std::pair<size_t, uint32_t> table[] = {{0, 16}, {1, 16}, {10, 16}, {11, 16}, {12, 24}, {19, 24}, {20, 32}, {243, 248}, {244, 256}, {245, 256}};
    for (auto [n, chunk] : table) {
        void* p = poolAlloc(pool, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(poolChunkSize(pool, p), chunk) << n;
    }
    EXPECT_EQ(poolAlloc(pool, kPoolMaxRequest), nullptr);
    expectSound(pool);
}

TEST(SonoPool, CreateLimits)
{
    Region r(1024);
    EXPECT_EQ(poolCreate(r.data(), 504), nullptr);
    EXPECT_EQ(poolCreate(static_cast<char*>(r.data()) + 4, 600), nullptr); // not 8-aligned
    // State and top foot take 504 bytes together, so 505 is the smallest length accepted and
    // leaves a top of one byte. Even a request for 0 bytes needs a chunk of 16, hence both
    // allocations below fail.
    PoolState* pool = poolCreate(r.data(), 505);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->topSize, 1u);
    EXPECT_EQ(poolAlloc(pool, 0), nullptr);
    EXPECT_EQ(poolAlloc(pool, 1), nullptr);
    EXPECT_EQ(pool->magic, kPoolMagic);
    EXPECT_EQ(pool->flags, 5u | 4u);
    EXPECT_EQ(pool->segFlags, 8u);
}

TEST(SonoPool, FreeBesideTopAndVictimReuse)
{
    Region r(1 << 16);
    PoolState* pool = poolCreate(r.data(), r.length);
    void* a = poolAlloc(pool, 100);
    void* b = poolAlloc(pool, 100);
    // Each block of 100 takes a 112-byte chunk. Freeing b moves the top down over it, so the next
    // equal request is cut from the same place and returns the same address.
    uint32_t top = pool->top;
    poolFree(pool, b); // beside the top: the top grows back
    EXPECT_LT(pool->top, top);
    EXPECT_EQ(poolAlloc(pool, 100), b);
    void* c = poolAlloc(pool, 40);
    void* d = poolAlloc(pool, 40);
    // Keeps d away from the top; without it, freeing d would merge it into the top instead of with
    // c.
    void* guard = poolAlloc(pool, 40);
    poolFree(pool, c);
    poolFree(pool, d); // merges with c
    // The merged chunk has 96 bytes, twice the 48 that a request for 40 takes, so it serves both
    // allocations below exactly.
    top = pool->top;
    EXPECT_EQ(poolAlloc(pool, 40), c);
    EXPECT_EQ(poolAlloc(pool, 40), d); // from the victim split off c's merged chunk
    EXPECT_EQ(pool->top, top);         // the top was not touched
    (void)a;
    (void)guard;
    expectSound(pool);
}

TEST(SonoPool, ReallocInPlaceAndFailure)
{
    Region r(8192);
    PoolState* pool = poolCreate(r.data(), r.length);
    void* a = poolAlloc(pool, 200);
    void* last = poolAlloc(pool, 100);
    std::memset(last, 0x33, 100);
    // The chunk shrinks from 208 bytes to 56, which leaves 152 to give back.
    EXPECT_EQ(poolRealloc(pool, a, 50), a); // shrink in place, remainder freed
    expectSound(pool);
    EXPECT_EQ(poolRealloc(pool, last, 3000), last); // grows into the top
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(last)[i], 0x33);
    EXPECT_EQ(poolRealloc(pool, last, 100000), nullptr); // cannot be met
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(last)[i], 0x33);
    EXPECT_EQ(poolChunkSize(pool, last), 3000u + 8u);
    // 400 bytes need a chunk of 408, but a's 56 and the free 152 behind it make only 208.
    void* moved = poolRealloc(pool, a, 400); // no room beside it: moves
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(poolReallocOrAlloc(pool, nullptr, 10) != nullptr, true);
    expectSound(pool);
}

TEST(SonoPool, NoCompaction)
{
    Region r(4096);
    PoolState* pool = poolCreate(r.data(), r.length);
    std::vector<void*> blocks;
    // Fills the pool with 208-byte chunks. Freeing every second one leaves used neighbours between
    // the holes, so they cannot merge, and no hole reaches the 608 bytes that a request for 600
    // needs, though their sum is far larger.
    while (void* p = poolAlloc(pool, 200))
        blocks.push_back(p);
    for (size_t i = 0; i < blocks.size(); i += 2)
        poolFree(pool, blocks[i]);
    EXPECT_EQ(poolAlloc(pool, 600), nullptr); // free space is scattered
    expectSound(pool);
}

// Damaged heads and foreign pointers leave every byte of the pool as it was.
TEST(SonoPool, BadPointersChangeNothing)
{
    Region r(1 << 14);
    PoolState* pool = poolCreate(r.data(), r.length);
    void* a = poolAlloc(pool, 64);
    void* b = poolAlloc(pool, 300);
    void* c = poolAlloc(pool, 64);
    // A pointer into the block, such as b + 8 below, then finds 0xABABABAB where a head would be:
    // low bits 3 and a size far beyond the pool.
    std::memset(b, 0xAB, 300);
    poolFree(pool, a); // b's previous chunk is free
    unsigned char* base = static_cast<unsigned char*>(r.data());
    // The head is the 32-bit word just before the block, with the size in its upper bits and flags
    // in the lowest three.
    uint32_t* bHead = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(b) - 4);
    const uint32_t original = *bHead;
    // In order: an empty head, bit 1 cleared, a size 1 MiB too large for a 16 KiB pool, a size
    // near 4 GiB, and a size of 8, below the smallest chunk of 16.
    const uint32_t damages[] = {0, original & ~2u, original + 0x100000, 0xFFFFFFF8u | 3u, (original & 7u) | 8u};
    std::vector<unsigned char> before;
    for (uint32_t damage : damages) {
        *bHead = damage;
        EXPECT_FALSE(poolCheck(pool, nullptr, nullptr)) << std::hex << damage; // the walk sees it
        // Taken after the damage, so the comparison shows only what the two calls change.
        before.assign(base, base + r.length);
        poolFree(pool, b);
        EXPECT_EQ(poolRealloc(pool, b, 20), nullptr);
        EXPECT_EQ(0, std::memcmp(before.data(), base, r.length)) << std::hex << damage;
        *bHead = original;
    }
    int local = 0;
    before.assign(base, base + r.length);
    void* foreign[] = {&local, base - 64, static_cast<unsigned char*>(b) + 8, static_cast<unsigned char*>(b) + 1, base + r.length + 16, base + 4};
    for (void* p : foreign) {
        poolFree(pool, p);
        EXPECT_EQ(poolRealloc(pool, p, 8), nullptr);
    }
    EXPECT_EQ(0, std::memcmp(before.data(), base, r.length));
    expectSound(pool);

    // a's chunk waits in its small bin; a forward link turned back on itself breaks the bin.
    uint32_t* aForward = static_cast<uint32_t*>(a);
    // A free chunk keeps its links in the first bytes of the old block, as offsets from the pool's
    // base. The chunk starts 8 bytes before the block, so a - 8 - base is its own offset.
    const uint32_t forward = *aForward;
    *aForward = uint32_t(static_cast<unsigned char*>(a) - 8 - base);
    const char* why = nullptr;
    EXPECT_FALSE(poolCheck(pool, nullptr, &why));
    EXPECT_STREQ(why, "small bin links");
    *aForward = forward;
    poolFree(pool, b);
    poolFree(pool, c);
    expectSound(pool);
}

// Random operations against a map of pattern-filled live blocks.
TEST(SonoPool, RandomOperationsKeepTheHeapSound)
{
    Region r(24u << 20);
    PoolState* pool = poolCreate(r.data(), r.length);
    ASSERT_NE(pool, nullptr);
    struct Block {
        size_t size;
        unsigned char fill;
    };
    std::map<unsigned char*, Block> live;
    // The fixed seed repeats the same sequence in each run, so an op number in a failure message
    // can be reached again.
    std::mt19937 rng(12345);
    // Four of five sizes are 16 to 244 bytes, the others 245 to 65535.
    auto pickSize = [&] { return (rng() % 100 < 80) ? 16 + rng() % 229 : 245 + rng() % (65536 - 245); };
    auto verify = [&](unsigned char* p, const Block& blk) {
        for (size_t i = 0; i < blk.size; ++i)
            if (p[i] != static_cast<unsigned char>(blk.fill + i))
                return false;
        return true;
    };
    auto fill = [&](unsigned char* p, size_t n, unsigned char f) {
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(f + i);
    };
    size_t failures = 0;
    for (int op = 1; op <= 1000000; ++op) {
        uint32_t dice = rng() % 100;
        // Below 1000 live blocks, 45 of 100 throws allocate, 30 free and 25 resize. An empty map
        // always allocates, so the other branch can divide by live.size().
        if (live.size() < 1000 && (dice < 45 || live.empty())) {
            size_t n = pickSize();
            unsigned char* p = static_cast<unsigned char*>(poolAlloc(pool, n));
            if (!p) {
                ++failures;
                continue;
            }
            ASSERT_EQ(live.count(p), 0u);
            unsigned char f = static_cast<unsigned char>(rng());
            fill(p, n, f);
            live[p] = {n, f};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_TRUE(verify(it->first, it->second)) << "block damaged at op " << op;
            if (dice < 75) {
                poolFree(pool, it->first);
                live.erase(it);
            } else {
                size_t n = pickSize();
                Block old = it->second;
                unsigned char* q = static_cast<unsigned char*>(poolRealloc(pool, it->first, n));
                if (!q) {
                    ++failures;
                    ASSERT_TRUE(verify(it->first, old));
                    continue;
                }
                size_t kept = std::min(n, old.size);
                for (size_t i = 0; i < kept; ++i)
                    ASSERT_EQ(q[i], static_cast<unsigned char>(old.fill + i));
                // Erased before q is entered, since a resize in place returns the same key and a
                // later erase would drop the new entry.
                live.erase(it);
                unsigned char f = static_cast<unsigned char>(rng());
                fill(q, n, f);
                live[q] = {n, f};
            }
        }
        if (op % 1000 == 0) {
            const char* why = nullptr;
            PoolWalk w;
            ASSERT_TRUE(poolCheck(pool, &w, &why)) << why << " at op " << op;
            ASSERT_EQ(w.inUseChunks, live.size());
            if (op % 100000 == 0) {
                for (auto& [p, blk] : live)
                    ASSERT_TRUE(verify(p, blk));
            }
        }
    }
    for (auto& [p, blk] : live)
        poolFree(pool, p);
    PoolWalk w;
    ASSERT_TRUE(poolCheck(pool, &w, nullptr));
    EXPECT_EQ(w.inUseChunks, 0u);
    EXPECT_EQ(pool->topSize, r.length - kPoolStateChunk - kPoolTopFoot); // everything merged back
    RecordProperty("failed_allocations", int(failures));
}

} // namespace

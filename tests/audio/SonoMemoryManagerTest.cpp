#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/RefCountedBuffer.h"
#include "audio/api/Sono.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace SONO;

namespace {

// The manager over a fresh pool, so every counter starts at 0.
class PoolManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        region.assign(1 << 20, 0);
        ASSERT_EQ(Memory_Initialize(region.data(), int(region.size() * 8), nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
        m = gGlobal->memory;
    }
    void TearDown() override
    {
        gGlobal->reportCallback = nullptr;
        EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    }
    std::vector<uint64_t> region;
    MemoryManager* m = nullptr;
};

struct Model {
    uint32_t blocks = 0, peakBlocks = 0, bytes = 0, peakBytes = 0, sec = 0, secPeak = 0, peakBlockBytes = 0, overhead = 0;
    static uint32_t ceilBlocks(uint32_t s) { return (s + 255) / 256; }
    void add(uint32_t s, uint32_t type)
    {
        if (type & MEMORY_SECONDARY) {
            sec += s;
            secPeak = std::max(secPeak, sec);
        } else {
            bytes += s;
            peakBytes = std::max(peakBytes, bytes);
        }
        blocks += ceilBlocks(s);
        if (blocks > peakBlocks) {
            peakBlocks = blocks;
            peakBlockBytes = blocks * 256;
            overhead = peakBlockBytes - peakBytes;
        }
    }
    void sub(uint32_t s, uint32_t type)
    {
        (type & MEMORY_SECONDARY ? sec : bytes) -= s;
        blocks -= ceilBlocks(s);
    }
};

void expectCounters(const MemoryManager* m, const Model& e, int step)
{
    SCOPED_TRACE(step);
    EXPECT_EQ(m->currentBlocks, e.blocks);
    EXPECT_EQ(m->peakBlocks, e.peakBlocks);
    EXPECT_EQ(m->currentBytes, e.bytes);
    EXPECT_EQ(m->peakBytes, e.peakBytes);
    EXPECT_EQ(m->secondaryCurrentBytes, e.sec);
    EXPECT_EQ(m->secondaryPeakBytes, e.secPeak);
    EXPECT_EQ(m->peakBlockBytes, e.peakBlockBytes);
    EXPECT_EQ(m->peakBlockOverhead, e.overhead);
}

TEST_F(PoolManager, CountersFollowAnAllocReallocFreeTable)
{
    struct Op {
        char kind; // a alloc, r realloc, f free
        int slot;
        uint32_t size;
        uint32_t type;
    };
    const Op ops[] = {
        {'a', 0, 100, 0},    {'a', 1, 300, MEMORY_SECONDARY}, {'a', 2, 600, 0},  {'a', 3, 0, 0},
        {'r', 0, 1000, 0},   {'f', 1, 0, 0},                  {'a', 4, 256, 0},  {'a', 5, 257, MEMORY_SECONDARY},
        {'r', 2, 10, 0},     {'f', 3, 0, 0},                  {'r', 5, 5000, MEMORY_SECONDARY},
        {'f', 0, 0, 0},      {'f', 2, 0, 0},                  {'f', 4, 0, 0},    {'f', 5, 0, 0},
    };
    Model e;
    void* p[6] = {};
    uint32_t size[6] = {}, type[6] = {};
    int step = 0;
    for (const Op& op : ops) {
        if (op.kind == 'a') {
            p[op.slot] = m->alloc(op.size, __FILE__, __LINE__, op.type);
            ASSERT_NE(p[op.slot], nullptr);
            e.add(op.size, op.type);
        } else if (op.kind == 'r') {
            e.sub(size[op.slot], type[op.slot]);
            p[op.slot] = m->realloc(p[op.slot], op.size, __FILE__, __LINE__, op.type);
            ASSERT_NE(p[op.slot], nullptr);
            e.add(op.size, op.type);
        } else {
            m->free(p[op.slot], __FILE__, __LINE__);
            e.sub(size[op.slot], type[op.slot]);
        }
        size[op.slot] = op.size;
        type[op.slot] = op.type;
        expectCounters(m, e, step++);
    }
    EXPECT_EQ(m->currentBlocks, 0u);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_TRUE(poolCheck(m->pool(), nullptr, nullptr));
}

TEST_F(PoolManager, ZeroBytesClearingAndFreeNull)
{
    void* z = m->alloc(0, __FILE__, __LINE__);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(m->currentBlocks, 0u);
    m->free(nullptr, __FILE__, __LINE__);
    unsigned char* c = static_cast<unsigned char*>(m->calloc(300, __FILE__, __LINE__));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(c[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
    m->free(c, __FILE__, __LINE__);
    m->free(z, __FILE__, __LINE__);
    EXPECT_EQ(m->currentBytes, 0u);
}

std::vector<std::string> gReports;
std::vector<uintptr_t> gReportSizes;
Result recordReport(void* arg, unsigned kind, void* text, void* size)
{
    EXPECT_EQ(arg, nullptr);
    EXPECT_EQ(kind, 2u);
    gReports.push_back(static_cast<const char*>(text));
    gReportSizes.push_back(reinterpret_cast<uintptr_t>(size));
    return RESULT_OK;
}

TEST_F(PoolManager, FailuresGiveNullAndOneReport)
{
    gReports.clear();
    gReportSizes.clear();
    gGlobal->reportCallback = recordReport;
    void* keep = m->alloc(64, "keep.cpp", 1);
    std::memset(keep, 0x5A, 64);
    uint32_t bytes = m->currentBytes, blocks = m->currentBlocks;

    EXPECT_EQ(m->alloc(16u << 20, "big.cpp", 42), nullptr); // larger than the pool
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], "big.cpp (42)");
    EXPECT_EQ(gReportSizes[0], uintptr_t(16u << 20));

    EXPECT_EQ(m->alloc(0xFFFFFFF8u, "wrap.cpp", 7), nullptr); // size + header would wrap
    EXPECT_EQ(gReports.size(), 2u);

    EXPECT_EQ(m->realloc(keep, 16u << 20, "grow.cpp", 9), nullptr);
    EXPECT_EQ(gReports.size(), 3u);
    EXPECT_EQ(gReports[2], "grow.cpp (9)");
    EXPECT_EQ(m->currentBytes, bytes); // the old block is still counted
    EXPECT_EQ(m->currentBlocks, blocks);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(keep)[i], 0x5A);
    m->free(keep, __FILE__, __LINE__);
    EXPECT_EQ(m->currentBytes, 0u);
}

TEST(SonoMemoryManager, InitPoolRoundsTo256)
{
    std::vector<uint64_t> region(8192);
    unsigned char* raw = reinterpret_cast<unsigned char*>(region.data()) + 3;
    MemoryManager local;
    EXPECT_EQ(local.initPool(nullptr, 1000), ERR_MEMORY);
    EXPECT_EQ(local.initPool(raw, 0), ERR_MEMORY);
    ASSERT_EQ(local.initPool(raw, 60000), RESULT_OK);
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + 255) & ~uintptr_t(255);
    uintptr_t len = (reinterpret_cast<uintptr_t>(raw) + 60000 - start) & ~uintptr_t(255);
    PoolState* pool = local.pool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool), start + 8); // state inside the first chunk
    EXPECT_EQ(pool->segSize, uint32_t(len));
    local.close();
    EXPECT_EQ(local.pool(), nullptr);
}

int gFailAfter = -1;
void* countingAlloc(uint32_t size, uint32_t) { return gFailAfter-- == 0 ? nullptr : std::malloc(size); }
void* plainRealloc(void* b, uint32_t size, uint32_t) { return std::realloc(b, size); }
void plainFree(void* b, uint32_t) { std::free(b); }

void* dirtyAlloc(uint32_t size, uint32_t)
{
    void* p = std::malloc(size);
    if (p)
        std::memset(p, 0xA5, size);
    return p;
}

// A cleared block reads zero whether it comes from the system's calloc (the default callbacks)
// or from a caller's allocator that hands back used memory; small, medium and large blocks,
// each after a dirty block of its size was freed.
TEST(SonoMemoryManager, ClearedBlocksReadZero)
{
    for (bool ownCallbacks : {false, true}) {
        SCOPED_TRACE(ownCallbacks ? "caller's callbacks" : "default callbacks");
        ASSERT_EQ(Memory_Initialize(nullptr, 0, ownCallbacks ? dirtyAlloc : nullptr, ownCallbacks ? plainRealloc : nullptr,
                                    ownCallbacks ? plainFree : nullptr, 0xFFFFFFFFu),
                  RESULT_OK);
        MemoryManager* m = gGlobal->memory;
        for (uint32_t size : {24u, 5000u, 1u << 20}) {
            void* used = m->alloc(size, __FILE__, __LINE__);
            ASSERT_NE(used, nullptr);
            std::memset(used, 0x5A, size);
            m->free(used, __FILE__, __LINE__);
            const uint32_t before = m->currentBytes;
            const auto* c = static_cast<const unsigned char*>(m->calloc(size, __FILE__, __LINE__));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(m->currentBytes - before, size);
            uint32_t nonZero = 0;
            for (uint32_t i = 0; i < size; ++i)
                nonZero += c[i] != 0;
            EXPECT_EQ(nonZero, 0u) << size;
            m->free(const_cast<unsigned char*>(c), __FILE__, __LINE__);
        }
    }
    ASSERT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

TEST(SonoMemoryInitialize, ArgumentRules)
{
    static std::vector<uint64_t> big(25165824 / 8);
    EXPECT_EQ(Memory_Initialize(big.data(), 1000, nullptr, nullptr, nullptr, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(big.data(), 25165824, countingAlloc, plainRealloc, plainFree, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(nullptr, 256, nullptr, nullptr, nullptr, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(big.data(), 0, nullptr, nullptr, nullptr, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, plainRealloc, nullptr, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(nullptr, 0, countingAlloc, nullptr, plainFree, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(Memory_Initialize(big.data(), 25165824, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    EXPECT_NE(gGlobal->memory->pool(), nullptr);
    EXPECT_EQ(gGlobal->memoryTypeMask, 0xFFFFFFFFu);
    EXPECT_EQ(Memory_Initialize(nullptr, 0, countingAlloc, plainRealloc, plainFree, 0x10), RESULT_OK);
    EXPECT_EQ(gGlobal->memoryTypeMask, 0x100010u);
    EXPECT_EQ(gGlobal->memory->pool(), nullptr);
    gFailAfter = 0;
    EXPECT_EQ(SONO_Memory_Alloc(10, __FILE__, __LINE__), nullptr);
    gFailAfter = -1;
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

TEST(SonoGlobals, SystemClosedWithoutInitIs33)
{
    EXPECT_EQ(gGlobal->initialisedSystems, 0);
    EXPECT_EQ(gGlobal->systemClosed(), ERR_INTERNAL);
    EXPECT_EQ(gGlobal->initialisedSystems, 0);
}

TEST(SonoGlobals, SharedFFTIsMadeOnceAndFreedWithTheLastSystem)
{
    uint32_t bytes = gGlobal->memory->currentBytes;
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(gGlobal->getSharedFFT(&a), RESULT_OK);
    ASSERT_EQ(gGlobal->getSharedFFT(&b), RESULT_OK);
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(static_cast<float*>(a)[4096], float(std::sin(M_PI / 4)));
    gGlobal->systemInitialised();
    EXPECT_EQ(gGlobal->systemClosed(), RESULT_OK);
    EXPECT_EQ(gGlobal->sharedFFT, nullptr);
    EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
}

TEST(SonoLists, SortedInsertKeepsOrderOfEqualPriorities)
{
    SortedLinkedListNode head, a, b, c, n;
    a.addSorted(head, 1);
    b.addSorted(head, 5);
    c.addSorted(head, 9);
    n.addSorted(head, 5);
    std::vector<SortedLinkedListNode*> order;
    for (LinkedListNode* p = head.next; p != &head; p = p->next)
        order.push_back(static_cast<SortedLinkedListNode*>(p));
    EXPECT_EQ(order, (std::vector<SortedLinkedListNode*>{&a, &b, &n, &c}));
    SortedLinkedListNode top;
    top.addSorted(head, 0xFFFFFFFFu); // reaches the head: lands at the tail
    EXPECT_EQ(head.prev, &top);
    EXPECT_TRUE(n.isInList(head));
    n.removeNode();
    EXPECT_FALSE(n.isInList(head));
    EXPECT_TRUE(n.isEmpty());
    EXPECT_EQ(head.count(), 4);
}

TEST(SonoMemoryTracker, AddAndSum)
{
    MemoryTracker t;
    t.add(false, 2, 10);
    t.add(false, 0x200000, 5);
    t.add(true, 1, 7);
    t.add(true, 0x2000000, 100);
    t.add(false, 3, 1000);        // not a single bit
    t.add(false, 0x400000, 1000); // no such ordinary counter
    EXPECT_EQ(t.total, 122u);
    EXPECT_EQ(t.sum(0xFFFFFFFFu, 0xFFFFFFFFu), 22u); // the 0x2000000 event counter is not summed
    EXPECT_EQ(t.sum(2, 0), 10u);
    t.clear();
    EXPECT_EQ(t.total, 0u);
}

TEST(SonoRefCountedBuffer, SharedUntilTheLastRelease)
{
    uint32_t bytes = gGlobal->memory->currentBytes;
    RefCountedBuffer b;
    void* p = b.acquire(16384, __FILE__, __LINE__);
    EXPECT_EQ(b.acquire(16384, __FILE__, __LINE__), p);
    b.release();
    EXPECT_EQ(b.buffer, p);
    b.release();
    EXPECT_EQ(b.buffer, nullptr);
    b.release(); // not below 0
    EXPECT_EQ(b.references, 0u);
    EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
}

} // namespace

namespace {

bool inside(const void* p, const std::vector<uint64_t>& region)
{
    auto* b = reinterpret_cast<const char*>(region.data());
    return static_cast<const char*>(p) >= b && static_cast<const char*>(p) < b + region.size() * 8;
}

PoolWalk walkPool(PoolState* pool)
{
    PoolWalk w;
    const char* reason = nullptr;
    EXPECT_TRUE(poolCheck(pool, &w, &reason)) << (reason ? reason : "");
    return w;
}

// Threads allocate, fill, hand over and free blocks of the process-wide manager side by side:
// small ones (kept per thread), large ones, secondary ones, reallocations and cleared blocks.
// The counters must come out as one serial count would give them, no block may be handed to two
// owners at once, and once every thread has ended the pool holds nothing.
TEST_F(PoolManager, ThreadsShareThePoolAndCountAsOne)
{
    constexpr int kThreads = 6;
    constexpr int kBlocks = 300;
    struct Block {
        unsigned char* p;
        uint32_t size;
        uint32_t type;
        unsigned char fill;
    };
    auto sizeOf = [](int t, int i) { return uint32_t(i % 5 == 4 ? 300 + (t * 977 + i * 131) % 5000 : 1 + (t * 31 + i * 7) % 240); };
    auto typeOf = [](int t, int i) { return (t + i) % 7 == 0 ? MEMORY_SECONDARY : 0u; };
    Model serial;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kBlocks; ++i)
            serial.add(sizeOf(t, i), typeOf(t, i));

    std::vector<std::vector<Block>> held(kThreads);
    std::mutex handMutex;
    std::vector<Block> handed; // blocks one thread gives another to free
    std::atomic<int> phase{0}, ready{0};
    std::atomic<int> damaged{0};
    auto check = [&](const Block& b) {
        for (uint32_t k = 0; k < b.size; ++k)
            if (b.p[k] != b.fill) {
                damaged.fetch_add(1);
                return;
            }
    };
    auto worker = [&](int t) {
        std::mt19937 rng(uint32_t(t) + 1);
        // Phase 1: only allocations, so the peaks are the totals.
        for (int i = 0; i < kBlocks; ++i) {
            Block b{static_cast<unsigned char*>(m->alloc(sizeOf(t, i), __FILE__, __LINE__, typeOf(t, i))), sizeOf(t, i), typeOf(t, i),
                    static_cast<unsigned char>(t * 40 + i)};
            if (!b.p) {
                damaged.fetch_add(1000);
                continue;
            }
            std::memset(b.p, b.fill, b.size);
            held[t].push_back(b);
        }
        ready.fetch_add(1);
        while (phase.load() == 0)
            std::this_thread::yield();
        // Phase 2: churn, freeing blocks of other threads too, until nothing is held.
        for (int round = 0; round < 2000; ++round) {
            std::vector<Block>& mine = held[t];
            const uint32_t pick = rng() % 8;
            if (pick < 3 && !mine.empty()) {
                size_t k = rng() % mine.size();
                check(mine[k]);
                if (pick == 0) {
                    std::lock_guard<std::mutex> g(handMutex);
                    handed.push_back(mine[k]);
                } else {
                    m->free(mine[k].p, __FILE__, __LINE__);
                }
                mine[k] = mine.back();
                mine.pop_back();
            } else if (pick == 3 && !mine.empty()) {
                Block& b = mine[rng() % mine.size()];
                check(b);
                const uint32_t size = 1 + rng() % 600;
                auto* p = static_cast<unsigned char*>(m->realloc(b.p, size, __FILE__, __LINE__, b.type));
                if (!p) {
                    damaged.fetch_add(1000);
                    continue;
                }
                for (uint32_t k = 0; k < std::min(size, b.size); ++k)
                    if (p[k] != b.fill)
                        damaged.fetch_add(1);
                b.p = p;
                b.size = size;
                std::memset(b.p, b.fill, b.size);
            } else if (pick == 4) {
                Block b{};
                {
                    std::lock_guard<std::mutex> g(handMutex);
                    if (!handed.empty()) {
                        b = handed.back();
                        handed.pop_back();
                    }
                }
                if (b.p) {
                    check(b);
                    m->free(b.p, __FILE__, __LINE__);
                }
            } else {
                const uint32_t size = rng() % 3 ? 1 + rng() % 250 : 1 + rng() % 9000;
                Block b{static_cast<unsigned char*>(m->calloc(size, __FILE__, __LINE__)), size, 0, static_cast<unsigned char>(rng())};
                if (!b.p) {
                    damaged.fetch_add(1000);
                    continue;
                }
                for (uint32_t k = 0; k < size; ++k)
                    if (b.p[k] != 0)
                        damaged.fetch_add(1);
                std::memset(b.p, b.fill, b.size);
                mine.push_back(b);
            }
        }
        for (const Block& b : held[t]) {
            check(b);
            m->free(b.p, __FILE__, __LINE__);
        }
        held[t].clear();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    while (ready.load() < kThreads)
        std::this_thread::yield();
    expectCounters(m, serial, 1); // every figure, the overhead at the block peak included
    phase.store(1);
    for (std::thread& th : threads)
        th.join();
    for (const Block& b : handed) {
        check(b);
        m->free(b.p, __FILE__, __LINE__);
    }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_EQ(m->secondaryCurrentBytes, 0u);
    EXPECT_EQ(m->currentBlocks, 0u);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
}

// A thread's kept blocks go back to the pool when it ends, even while other blocks stay live.
TEST_F(PoolManager, KeptBlocksGoBackWhenTheirThreadEnds)
{
    void* keep = m->alloc(4000, __FILE__, __LINE__); // too large to be kept by a thread
    ASSERT_NE(keep, nullptr);
    std::thread([this] {
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < 40; ++i)
            blocks.push_back(m->alloc(8 + i * 5, __FILE__, __LINE__));
        for (void* p : blocks)
            m->free(p, __FILE__, __LINE__);
    }).join();
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 1u);
    m->free(keep, __FILE__, __LINE__);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
}

// A thread serves its larger requests from the blocks it freed: the smallest that holds the request
// with at most a quarter more room, else a fresh one. A block keeps the room it had through every
// reuse, the counters follow the requested sizes, a cleared reuse reads zero, and the pool gets
// every block back when the counters come back to zero.
TEST_F(PoolManager, LargerFreedBlocksServeTheThreadsNextRequests)
{
    void* keep = m->alloc(64, __FILE__, __LINE__); // keeps the counters off zero until the end
    ASSERT_NE(keep, nullptr);
    const uint32_t sizes[] = {4000, 4400, 4800};
    void* freed[3] = {};
    for (int i = 0; i < 3; ++i) {
        freed[i] = m->alloc(sizes[i], __FILE__, __LINE__);
        ASSERT_NE(freed[i], nullptr);
        std::memset(freed[i], 0x5A, sizes[i]);
    }
    Model e;
    e.add(64, 0);
    for (uint32_t size : sizes)
        e.add(size, 0);
    for (int i = 0; i < 3; ++i) {
        m->free(freed[i], __FILE__, __LINE__);
        e.sub(sizes[i], 0);
    }
    struct Step {
        uint32_t size;
        int block; // the freed block it must get; -1: none of them
        bool clear;
    };
    const Step steps[] = {
        {3900, 0, false},  // all three hold it: the smallest
        {5000, -1, false}, // none holds it
        {1000, -1, false}, // all hold it with far too much room
        {4300, 1, true},   // the smaller of the two left, cleared
    };
    std::vector<void*> live;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.size);
        void* p = s.clear ? m->calloc(s.size, __FILE__, __LINE__) : m->alloc(s.size, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        if (s.block >= 0) {
            EXPECT_EQ(p, freed[s.block]);
        } else {
            for (void* f : freed)
                EXPECT_NE(p, f);
        }
        uint32_t nonZero = 0;
        for (uint32_t k = 0; s.clear && k < s.size; ++k)
            nonZero += static_cast<unsigned char*>(p)[k] != 0;
        EXPECT_EQ(nonZero, 0u);
        e.add(s.size, 0);
        expectCounters(m, e, int(live.size()));
        live.push_back(p);
    }
    // Given back after serving 3,900 bytes, the 4,000 block still holds 4,000.
    m->free(live[0], __FILE__, __LINE__);
    e.sub(3900, 0);
    void* again = m->alloc(3990, __FILE__, __LINE__);
    EXPECT_EQ(again, freed[0]);
    e.add(3990, 0);
    expectCounters(m, e, 10);
    live[0] = again;
    for (void* p : live)
        m->free(p, __FILE__, __LINE__);
    m->free(keep, __FILE__, __LINE__);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
    EXPECT_TRUE(poolCheck(m->pool(), nullptr, nullptr));
}

// Kept blocks are still the pool's: a request the pool can only meet by merging them is met.
TEST_F(PoolManager, AFullPoolTakesKeptBlocksBack)
{
    std::vector<void*> small;
    for (int i = 0; i < 16; ++i)
        small.push_back(m->alloc(100, __FILE__, __LINE__));
    std::vector<void*> filler;
    for (uint32_t size = 4u << 20; size >= 64; size /= 2)
        while (void* p = m->alloc(size, __FILE__, __LINE__))
            filler.push_back(p);
    for (void* p : small)
        m->free(p, __FILE__, __LINE__);
    void* merged = m->alloc(16 * 112 - 64, __FILE__, __LINE__);
    EXPECT_NE(merged, nullptr);
    m->free(merged, __FILE__, __LINE__);
    for (void* p : filler)
        m->free(p, __FILE__, __LINE__);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
}

// A new pool never hands out a block of the pool before it.
TEST(SonoMemoryManagerPools, ANewPoolForgetsTheBlocksKeptFromTheOldOne)
{
    std::vector<uint64_t> first(1 << 16), second(1 << 16);
    ASSERT_EQ(Memory_Initialize(first.data(), int(first.size() * 8), nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    void* live = SONO_Memory_Alloc(64, __FILE__, __LINE__); // keeps the counters off zero
    for (int i = 0; i < 8; ++i)
        SONO_Memory_Free(SONO_Memory_Alloc(40, __FILE__, __LINE__), __FILE__, __LINE__);
    ASSERT_TRUE(inside(live, first));
    ASSERT_EQ(Memory_Initialize(second.data(), int(second.size() * 8), nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    for (int i = 0; i < 8; ++i) {
        void* p = SONO_Memory_Alloc(40, __FILE__, __LINE__);
        EXPECT_TRUE(inside(p, second));
        SONO_Memory_Free(p, __FILE__, __LINE__);
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

// A thread below the peaks counts alone. When another thread passes a peak, the figures (peaks,
// the overhead at the block peak, and what the first thread counted alone) come out as one
// serial count; reading a current figure counts in what a live thread holds.
TEST_F(PoolManager, ThreadsCountingAloneStillCountAsOne)
{
    Model e;
    std::vector<void*> mine;
    for (int i = 0; i < 200; ++i) {
        mine.push_back(m->alloc(1000, __FILE__, __LINE__));
        e.add(1000, 0);
    }
    for (int i = 0; i < 100; ++i) { // room below the peaks
        m->free(mine.back(), __FILE__, __LINE__);
        mine.pop_back();
        e.sub(1000, 0);
    }
    std::atomic<int> step{0};
    std::vector<void*> theirs;
    std::thread alone([&] {
        for (int i = 0; i < 20; ++i)
            theirs.push_back(m->alloc(300, __FILE__, __LINE__));
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        for (void* p : theirs)
            m->free(p, __FILE__, __LINE__);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    for (int i = 0; i < 20; ++i)
        e.add(300, 0);
    expectCounters(m, e, 1);
    std::vector<void*> past;
    std::thread([&] {
        for (int i = 0; i < 150; ++i)
            past.push_back(m->alloc(700, __FILE__, __LINE__, i % 10 == 0 ? MEMORY_SECONDARY : 0));
    }).join();
    for (int i = 0; i < 150; ++i)
        e.add(700, i % 10 == 0 ? MEMORY_SECONDARY : 0);
    expectCounters(m, e, 2);
    step.store(2);
    alone.join();
    for (void* p : past)
        m->free(p, __FILE__, __LINE__);
    for (void* p : mine)
        m->free(p, __FILE__, __LINE__);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_EQ(m->currentBlocks, 0u);
    EXPECT_EQ(m->secondaryCurrentBytes, 0u);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
}

// Four threads that meet on the pool's lock cut their blocks from regions of it, free each
// other's blocks, move blocks to larger ones, and end while blocks they cut are still live: every
// block keeps its contents, the current figures add up, and the pool gets every byte back.
TEST_F(PoolManager, ThreadsThatMeetCutRegionsAndEveryByteComesBack)
{
    constexpr int kThreads = 4;
    constexpr int kBlocks = 60;
    struct Block {
        unsigned char* p;
        uint32_t size;
        unsigned char fill;
    };
    // Too large to be kept by a thread, small enough to be cut from a region.
    auto sizeOf = [](int t, int i) { return uint32_t(300 + (t * 613 + i * 197) % 2700); };
    Model live;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kBlocks; ++i)
            live.add(sizeOf(t, i), 0);
    std::vector<std::vector<Block>> held(kThreads);
    std::vector<std::vector<Block>> given(kThreads); // freed by the next thread
    std::atomic<int> round{0}, done{0}, emptied{0};
    std::atomic<int> damaged{0};
    auto check = [&](const Block& b) {
        for (uint32_t k = 0; k < b.size; ++k)
            if (b.p[k] != b.fill) {
                damaged.fetch_add(1);
                return;
            }
    };
    auto worker = [&](int t) {
        for (int r = 1;; ++r) {
            for (int i = 0; i < kBlocks; ++i) {
                Block b{static_cast<unsigned char*>(m->alloc(sizeOf(t, i), __FILE__, __LINE__)), sizeOf(t, i),
                        static_cast<unsigned char>(t * 50 + i + r)};
                if (!b.p) {
                    damaged.fetch_add(1000);
                    continue;
                }
                std::memset(b.p, b.fill, b.size);
                held[t].push_back(b);
            }
            done.fetch_add(1);
            while (round.load() == r)
                std::this_thread::yield();
            if (round.load() < 0)
                break;
            for (const Block& b : held[t])
                m->free(b.p, __FILE__, __LINE__);
            held[t].clear();
            emptied.fetch_add(1);
            while (emptied.load() < kThreads * r)
                std::this_thread::yield();
        }
        std::vector<Block>& mine = held[t];
        for (size_t k = 0; k < mine.size(); ++k) {
            Block& b = mine[k];
            check(b);
            if (k % 3 == 0) {
                given[(t + 1) % kThreads].push_back(b);
                continue;
            }
            if (k % 3 == 1) {
                m->free(b.p, __FILE__, __LINE__);
                continue;
            }
            // Grown past what a region gives out, so the block moves to one of the pool's own.
            const uint32_t size = k % 2 ? 600u << 10 : b.size * 2;
            auto* p = static_cast<unsigned char*>(m->realloc(b.p, size, __FILE__, __LINE__));
            if (!p) {
                damaged.fetch_add(1000);
                continue;
            }
            for (uint32_t j = 0; j < b.size; ++j)
                if (p[j] != b.fill)
                    damaged.fetch_add(1);
            m->free(p, __FILE__, __LINE__);
        }
        mine.clear();
    };
    // Holds the pool's lock most of the time (a cleared large block is cleared under it), so
    // the workers meet it there however the threads are scheduled.
    std::atomic<bool> stop{false};
    auto blocker = [&] {
        while (!stop.load())
            m->free(m->calloc(2u << 20, __FILE__, __LINE__), __FILE__, __LINE__);
    };
    std::vector<std::thread> threads;
    round.store(1);
    std::thread blocking(blocker);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    // Rounds until the threads have met: then the pool's walk sees fewer chunks than there are
    // blocks, as a region still being cut reads as one.
    bool sliced = false;
    for (int r = 1; !sliced && r <= 100; ++r) {
        while (done.load() < kThreads * r)
            std::this_thread::yield();
        stop.store(true);
        blocking.join();
        EXPECT_EQ(m->currentBytes, live.bytes); // what threads counted alone included
        EXPECT_EQ(m->currentBlocks, live.blocks);
        sliced = walkPool(m->pool()).inUseChunks < uint32_t(kThreads * kBlocks);
        if (!sliced) {
            stop.store(false);
            blocking = std::thread(blocker);
            round.store(r + 1);
        }
    }
    EXPECT_TRUE(sliced);
    round.store(-1);
    for (std::thread& th : threads)
        th.join();
    if (blocking.joinable()) {
        stop.store(true);
        blocking.join();
    }
    for (const std::vector<Block>& blocks : given) // the threads that cut them have ended
        for (const Block& b : blocks) {
            check(b);
            m->free(b.p, __FILE__, __LINE__);
        }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(m->currentBytes, 0u);
    EXPECT_EQ(m->currentBlocks, 0u);
    EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
}

// Four threads that met on the pool's lock fill it with equal blocks until it refuses them: they
// get exactly as many as one pool of the same bytes gives when it is filled in turn. Blocks cut
// from the threads' regions are blocks of the pool, a region is a whole number of blocks, and what
// a thread's region still holds goes back to the pool before any request fails.
TEST_F(PoolManager, FourThreadsFillThePoolToTheLastBlockOnePoolGives)
{
    constexpr int kThreads = 4;
    // The pool the manager made: the buffer's start rounded up to 256, its length down to 256.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(region.data()) + 255) / 256 * 256;
    const uintptr_t length = (reinterpret_cast<uintptr_t>(region.data()) + region.size() * 8 - begin) / 256 * 256;
    for (uint32_t size : {300u, 1500u, 7000u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Memory_Initialize(region.data(), int(region.size() * 8), nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
        m = gGlobal->memory;
        // One pool of the same bytes, filled in turn with the same requests (header included).
        std::vector<uint64_t> single(length / 8 + 1);
        PoolState* one = poolCreate(single.data(), length);
        ASSERT_NE(one, nullptr);
        uint32_t expected = 0;
        while (poolAlloc(one, size + MemoryManager::kHeader))
            ++expected;
        ASSERT_GT(expected, 100u);

        // A thread that holds the pool's lock while it clears a large block, so the workers meet
        // it there; its block is a whole number of the workers' chunks, so the hole it leaves is
        // filled to its last byte.
        const uint32_t chunk = (size + MemoryManager::kHeader + 12) & ~7u;
        const uint32_t large = 64 * chunk - MemoryManager::kHeader - 12;
        std::atomic<bool> stop{false};
        std::thread blocker([&] {
            while (!stop.load())
                m->free(m->calloc(large, __FILE__, __LINE__), __FILE__, __LINE__);
        });
        std::atomic<int> met{0}, go{0}, finished{0};
        std::vector<std::vector<void*>> held(kThreads);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                // Until this thread has met another on the lock: then it cuts its blocks.
                for (int i = 0; i < 100000 && met.load() < kThreads; ++i) {
                    void* p = m->alloc(size, __FILE__, __LINE__);
                    if (p)
                        held[t].push_back(p);
                    if (i == 64 || !p) {
                        met.fetch_add(1);
                        break;
                    }
                }
                while (!go.load())
                    std::this_thread::yield();
                while (void* p = m->alloc(size, __FILE__, __LINE__))
                    held[t].push_back(p);
                finished.fetch_add(1);
                while (go.load() != 2)
                    std::this_thread::yield();
            });
        while (met.load() < kThreads)
            std::this_thread::yield();
        stop.store(true);
        blocker.join();
        go.store(1);
        while (finished.load() < kThreads)
            std::this_thread::yield();
        uint32_t got = 0;
        for (const std::vector<void*>& h : held)
            got += uint32_t(h.size());
        EXPECT_EQ(got, expected);
        go.store(2);
        for (std::thread& w : workers)
            w.join();
        EXPECT_EQ(walkPool(m->pool()).inUseChunks, got);
        for (const std::vector<void*>& h : held)
            for (void* p : h)
                m->free(p, __FILE__, __LINE__);
        EXPECT_EQ(m->currentBytes, 0u);
        EXPECT_EQ(walkPool(m->pool()).inUseChunks, 0u);
    }
}

} // namespace

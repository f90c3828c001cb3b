// A pool of equal-sized blocks for the working strings and token arrays, which are taken and given
// back many times a frame on any thread. Blocks come in stack blocks of N; beside each stack
// block lies an array of N pointers, and the arrays together form one free stack of room for
// every block made: m_blockOfAvailables names the array in use and m_headIndex its top. Popping
// and pushing a pointer is all a call does under the lock, and the last block returned, still
// in the cache, is the next handed out.
// Invariants: the blocks out (m_objects) and the free entries add up to every block made, so a
// return finds room exactly when some block is out; each free entry is the start of a distinct
// block of a stack block. Nothing goes back to the heap before the shut-down at exit, and after
// it only when no block is out, since statics destroyed later may still hold and return theirs.
// Threads: any; every field but the alive flag is read and written under m_lock.
#include "core/memory/MemoryManager.h"

#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vossik {

MEMORYMANAGER::MEMORYMANAGER(size_t blockSize, int blocksPerStackBlock, int maxStackBlocks)
    : m_blockSize(blockSize), m_perStackBlock(blocksPerStackBlock), m_maxStackBlocks(maxStackBlocks),
      m_stackBlocks(new unsigned char*[maxStackBlocks]()), m_freeStacks(new void**[maxStackBlocks]())
{
}

MEMORYMANAGER::~MEMORYMANAGER()
{
    Shutdown();
    FreeAll();
    delete[] m_stackBlocks;
    delete[] m_freeStacks;
}

// Memory with blocks out is kept so that a late Dealloc from a static's destructor finds it.
void MEMORYMANAGER::Shutdown()
{
    VSK_ASSERT(Validate(), "a pool's free stack is broken");
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    if (!m_alive.load(std::memory_order_relaxed))
        return;
    if (m_objects > 0)
        ERRORLOG::LogError("MEMORYMANAGER - MEMORY LEAK DETECTED!!! there are %d objects that were never DeAllocated!",
                           m_objects);
    m_alive.store(false, std::memory_order_release);
    if (m_objects == 0)
        FreeAll();
}

// Frees every chunk and its free stack; only safe once no block is held.
void MEMORYMANAGER::FreeAll()
{
    for (int i = 0; i < m_numBlocks; ++i) {
        delete[] m_stackBlocks[i];
        delete[] m_freeStacks[i];
        m_stackBlocks[i] = nullptr;
        m_freeStacks[i] = nullptr;
    }
    m_numBlocks = 0;
    m_headIndex = -1;
    m_blockOfAvailables = -1;
}

// Adds a chunk of blocks; false (logged) at the chunk limit.
bool MEMORYMANAGER::Grow()
{
    VSK_ASSERT(m_lock.IsHeld(), "a pool grew outside its lock");
    VSK_ASSERT(m_headIndex == -1 && m_blockOfAvailables <= 0, "a pool grew while free blocks remained");
    if (m_numBlocks >= m_maxStackBlocks) {
        ERRORLOG::LogError("Allocation of a new block failded");
        return false;
    }
    const int n = m_perStackBlock;
    auto* block = new unsigned char[size_t(n) * m_blockSize];
    m_stackBlocks[m_numBlocks] = block;
    m_freeStacks[m_numBlocks] = new void*[n];
    // Every free-stack array is empty now: the new blocks go into array 0, the first block on
    // top; the new array only adds room for their returns.
    for (int i = 0; i < n; ++i)
        m_freeStacks[0][n - 1 - i] = block + size_t(i) * m_blockSize;
    m_headIndex = n - 1;
    m_blockOfAvailables = 0;
    ++m_numBlocks;
    return true;
}

// Pops the top free entry; stepping down to the array below when this one is empty, growing
// when array 0 is.
void* MEMORYMANAGER::Alloc()
{
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    if (!m_alive.load(std::memory_order_relaxed))
        return nullptr;
    if (m_headIndex == -1) {
        if (m_blockOfAvailables > 0) {
            --m_blockOfAvailables;
            m_headIndex = m_perStackBlock - 1;
        } else if (!Grow()) {
            ERRORLOG::LogError("Memory block allocation failed");
            return nullptr;
        }
    }
    ++m_objects;
    VSK_ASSERT(m_objects <= m_numBlocks * m_perStackBlock, "more blocks out than the pool made");
    return m_freeStacks[m_blockOfAvailables][m_headIndex--];
}

void MEMORYMANAGER::Dealloc(void*& block)
{
    if (!block)
        return;
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    // After shutdown the block stays with its holder.
    if (!m_alive.load(std::memory_order_relaxed))
        return;
    // A pool that never grew has no free stack to take a block back.
    if (m_headIndex == m_perStackBlock - 1 || m_numBlocks == 0) {
        if (m_numBlocks == 0 || m_blockOfAvailables >= m_numBlocks - 1) {
            ERRORLOG::LogError("Dealloc without space, num blocks: %d, m_blockOfAvailables: %d, m_headIndex: %d",
                               m_numBlocks, m_blockOfAvailables, m_perStackBlock - 1);
            return;
        }
        ++m_blockOfAvailables;
        m_headIndex = -1;
    }
    // Room on the free stack means a block is out: the two always add up to every block made.
    VSK_ASSERT(m_objects > 0, "room on the free stack while no block is out");
    --m_objects;
    m_freeStacks[m_blockOfAvailables][++m_headIndex] = block;
    block = nullptr;
}

int MEMORYMANAGER::LockedRead(const int& field) const
{
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    return field;
}

int MEMORYMANAGER::NumBlocks() const { return LockedRead(m_numBlocks); }
int MEMORYMANAGER::Objects() const { return LockedRead(m_objects); }
int MEMORYMANAGER::HeadIndex() const { return LockedRead(m_headIndex); }
int MEMORYMANAGER::BlockOfAvailables() const { return LockedRead(m_blockOfAvailables); }

bool MEMORYMANAGER::Owns(const void* block) const
{
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    auto* p = static_cast<const unsigned char*>(block);
    const size_t span = size_t(m_perStackBlock) * m_blockSize;
    for (int i = 0; i < m_numBlocks; ++i)
        if (p >= m_stackBlocks[i] && p < m_stackBlocks[i] + span)
            return true;
    return false;
}

bool MEMORYMANAGER::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    std::lock_guard<LIGHTLOCK> lock(m_lock);
    if (m_numBlocks < 0 || m_numBlocks > m_maxStackBlocks)
        return fail("more stack blocks than the pool may make");
    if (m_numBlocks == 0)
        return m_headIndex == -1 && m_blockOfAvailables == -1 && m_objects == 0
                   ? true
                   : fail("a pool without stack blocks has a free cursor or blocks out");
    if (m_blockOfAvailables < 0 || m_blockOfAvailables >= m_numBlocks || m_headIndex < -1 ||
        m_headIndex >= m_perStackBlock)
        return fail("the free cursor lies outside the free arrays");
    const int free = m_blockOfAvailables * m_perStackBlock + m_headIndex + 1;
    if (m_objects < 0 || m_objects + free != m_numBlocks * m_perStackBlock)
        return fail("the blocks out and the free ones do not add up to the blocks made");
    const size_t span = size_t(m_perStackBlock) * m_blockSize;
    std::vector<const unsigned char*> entries;
    entries.reserve(size_t(free));
    for (int i = 0; i < free; ++i) {
        auto* p = static_cast<const unsigned char*>(m_freeStacks[i / m_perStackBlock][i % m_perStackBlock]);
        int owner = 0;
        while (owner < m_numBlocks && !(p >= m_stackBlocks[owner] && p < m_stackBlocks[owner] + span))
            ++owner;
        if (owner == m_numBlocks || size_t(p - m_stackBlocks[owner]) % m_blockSize != 0)
            return fail("a free entry is not the start of one of the pool's blocks");
        entries.push_back(p);
    }
    std::sort(entries.begin(), entries.end());
    if (std::adjacent_find(entries.begin(), entries.end()) != entries.end())
        return fail("a block is on the free stack twice");
    return true;
}

namespace {
// Never deleted: strings held by statics may give their blocks back (or read them) after the
// shut-down at exit, so the pool object and its alive flag must stay valid to the very end.
MEMORYMANAGER* MakeExitReportedPool(size_t blockSize, int perStackBlock, int maxStackBlocks, void (*atExit)())
{
    auto* pool = new MEMORYMANAGER(blockSize, perStackBlock, maxStackBlocks);
    std::atexit(atExit);
    return pool;
}
} // namespace

MEMORYMANAGER& NarrowTextPool()
{
    static MEMORYMANAGER* pool = MakeExitReportedPool(512, 32, 32, [] { NarrowTextPool().Shutdown(); });
    return *pool;
}

MEMORYMANAGER& WideTextPool()
{
    static MEMORYMANAGER* pool = MakeExitReportedPool(1024, 32, 32, [] { WideTextPool().Shutdown(); });
    return *pool;
}

MEMORYMANAGER& TokenArrayPool()
{
    static MEMORYMANAGER* pool = MakeExitReportedPool(2048, 64, 64, [] { TokenArrayPool().Shutdown(); });
    return *pool;
}

namespace {
// The text pools exist from static initialisation on.
[[maybe_unused]] const bool g_textPoolsMade = (NarrowTextPool(), WideTextPool(), true);
} // namespace

} // namespace vossik

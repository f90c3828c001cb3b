#pragma once
#include "platform/LightLock.h"

#include <atomic>
#include <cstddef>

namespace vossik {

// A pool of equal-sized blocks with a stack of free blocks, under its own lock (a light one: a
// call holds it for a push or a pop). It grows by whole stack blocks of N blocks each up to a
// fixed number of them and gives nothing back to the heap before it is shut down. Returned blocks
// are handed out again last in, first out.
class MEMORYMANAGER {
public:
    // Blocks of blockSize bytes, made blocksPerStackBlock at a time, at most maxStackBlocks
    // times. Nothing is allocated until the first block is asked for.
    MEMORYMANAGER(size_t blockSize, int blocksPerStackBlock, int maxStackBlocks);
    // Reports the blocks still out, then frees every stack block.
    ~MEMORYMANAGER();
    MEMORYMANAGER(const MEMORYMANAGER&) = delete;
    MEMORYMANAGER& operator=(const MEMORYMANAGER&) = delete;

    // A block, or null after the shut-down, or (with the reports) when the pool cannot grow.
    void* Alloc();
    // Returns the block and nulls the caller's pointer; a refused return (more blocks than the
    // pool gave out: logged) or one after the shut-down leaves it set. Null is ignored.
    void Dealloc(void*& block);
    template <class T>
    void Dealloc(T*& block)
    {
        void* p = block;
        Dealloc(p);
        block = static_cast<T*>(p);
    }

    // End of use at exit: reports leaks and stops handing out and taking back blocks. Stack
    // blocks with blocks still out stay allocated, since their holders may still read them; the
    // pool object and its alive flag stay valid for late holders. An empty pool frees them at
    // once. A second call does nothing.
    void Shutdown();
    bool IsAlive() const { return m_alive.load(std::memory_order_acquire); }

    size_t BlockSize() const { return m_blockSize; }
    int BlocksPerStackBlock() const { return m_perStackBlock; }
    int MaxStackBlocks() const { return m_maxStackBlocks; }
    int NumBlocks() const;
    int Objects() const;
    int HeadIndex() const;
    int BlockOfAvailables() const;
    // The counters above are read under the lock, for tests.
    // True when the address lies in one of the pool's stack blocks.
    bool Owns(const void* block) const;
    // Whether the free stacks are whole: the cursor within the arrays made, the blocks out and
    // the free ones adding up to every block made, and each free entry a distinct block start
    // inside a stack block. O(blocks); *why names the first fault.
    bool Validate(const char** why = nullptr) const;

private:
    bool Grow();
    void FreeAll();
    int LockedRead(const int& field) const;

    const size_t m_blockSize;
    const int m_perStackBlock;
    const int m_maxStackBlocks;
    unsigned char** m_stackBlocks; // m_maxStackBlocks entries
    void*** m_freeStacks;          // one array of N free-block pointers per stack block
    int m_headIndex = -1;
    int m_blockOfAvailables = -1;
    int m_numBlocks = 0;
    int m_objects = 0;
    std::atomic<bool> m_alive{true};
    mutable LIGHTLOCK m_lock; // guards the blocks, the free list and the counts: pools are shared by threads
};

// The pools of the working strings: 512-byte narrow texts and 512-unit wide texts (32 blocks per
// stack block, at most 32 stack blocks), and the token indexes (2048 bytes, 64 and 64). They are
// never destroyed; at exit each is shut down, which reports its leaks.
MEMORYMANAGER& NarrowTextPool();
MEMORYMANAGER& WideTextPool();
MEMORYMANAGER& TokenArrayPool();

} // namespace vossik

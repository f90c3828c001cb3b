#pragma once
#include <boost/pool/pool.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

// One shared, unlocked pool per block size, used on one thread at a time. Arrays of n chunks come
// in one piece two ways:
// - ordered_malloc(n) / ordered_free(p, n), Boost's: each call walks the pool's free list (to
//   find n contiguous chunks, or the place of the returned ones), so they serve arrays made once,
//   while templates load;
// - TakeRun(n) / GiveRun(p, n), for arrays that come and go during play (particle records): a run
//   given back is kept whole on a free list of its length and is the next run of that length
//   taken; a length with none kept gets a run cut from the end of a block of runs (first 32
//   chunks, each further block twice the one before and at least the run). Both are constant
//   time: no list is walked and no block is threaded. Runs never return to the chunk free list,
//   nor blocks to the heap.
class POOLREGISTRY {
public:
    class POOL : public boost::pool<boost::default_user_allocator_malloc_free> {
    public:
        explicit POOL(uint32_t blockSize);
        ~POOL();

        // A run of n blocks (n x the block size, 16-byte aligned), or null for n = 0 or when the
        // heap has no room.
        void* TakeRun(size_t n);
        // Keeps a run that TakeRun(n) gave, for the next TakeRun(n); null does nothing.
        void GiveRun(void* run, size_t n);
        // Makes room for runs of n blocks in all without a heap call (a warm-up).
        void ReserveRuns(size_t n);
        // Keeps at least `count` runs of n blocks, cut now with their pages touched, so that the
        // next takes of that length neither cut a run nor fault a page (a level's load sets
        // aside what its first fight takes). Runs of that length already kept count.
        void KeepRuns(size_t n, size_t count);
        // Runs of that length kept for the next takes.
        size_t KeptRuns(size_t n) const;
        // Blocks of runs made, and runs cut from them, over the pool's life: a take served by a
        // kept run counts in neither.
        size_t RunBlockCount() const { return m_runBlocks.size(); }
        size_t RunsCut() const { return m_runsCut; }

        // Walks the kept runs: each lies whole in the cut part of a block of runs, on the
        // alignment, on one list once; the cut end lies in the newest block. False (with a
        // reason) when not, as after a run given back twice or one TakeRun never gave.
        bool Validate(const char** why = nullptr) const;

    private:
        struct RUNBLOCK {
            char* start;
            size_t bytes;
        };
        struct RUNLISTS; // the kept runs by length
        // A run cut from the newest block of runs (a new block when it has no room); null when
        // the heap has none.
        void* CutRun(size_t bytes, size_t n);
        std::unique_ptr<RUNLISTS> m_kept;
        std::vector<RUNBLOCK> m_runBlocks; // owned, oldest first
        char* m_cursor = nullptr; // the unused end of the newest block of runs
        char* m_end = nullptr;
        size_t m_nextRunBlock = 32; // blocks
        size_t m_runsCut = 0;
    };

    // The pool for a size, made on its first request (first block of 32 chunks, doubling).
    static POOL* GetPool(uint32_t blockSize);
    static size_t PoolCount();
    // Runs cut over every pool's life (see RunsCut).
    static size_t RunsCutTotal();
    // Each pool filed under its own block size and whole (POOL::Validate).
    static bool Validate(const char** why = nullptr);
};

} // namespace vossik

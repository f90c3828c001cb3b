#pragma once
// A per-thread stack of free chunks in front of a locked pool. Text and record owners free a
// chunk and take one of the same class moments later on the same thread, so the last chunk freed
// is kept on this thread's stack and handed out again without the pool's lock, warm in the cache.
// The stack is a trivial thread_local, so reading it costs no initialisation guard; a second,
// non-trivial thread_local (the returner) is made only at a thread's first free, and its
// destructor hands the thread's chunks back when the thread ends.
// Invariants: 0 <= count <= kPoolCacheChunks; the stack holds chunks only while OPEN (a CLOSED
// stack is empty, and frees after that go to the pool); every chunk on it came from POOL.
// Threads: a stack is touched by its own thread only; the pool below is locked.
#include "platform/Assert.h"

#include <cstdint>

namespace vossik {

inline constexpr int kPoolCacheChunks = 32;

// Per-thread stacks of free chunks in front of a process-wide locked pool (a LOCKEDPOOL): a
// thread that frees and then takes chunks of one pool, as every text and record owner does,
// takes no lock. A stack holds at most kPoolCacheChunks chunks, last freed first out; beyond
// that, chunks go straight back to the pool. A thread's chunks go back to the pool when the
// thread ends (the pool outlives every thread), and frees after that point bypass the stack.
template <class POOL>
class POOLCACHE {
public:
    static void* Malloc()
    {
        STACK& s = t_stack;
        VSK_ASSERT(s.count >= 0 && s.count <= kPoolCacheChunks, "a thread's chunk stack count is out of range");
        if (s.count > 0)
            return s.chunks[--s.count];
        return POOL::malloc();
    }

    static void Free(void* chunk)
    {
        STACK& s = t_stack;
        VSK_ASSERT(s.state != CLOSED || s.count == 0, "a thread's stack kept chunks after it was handed back");
        if (s.state == FRESH)
            Open();
        if (s.state == OPEN && s.count < kPoolCacheChunks) {
            s.chunks[s.count++] = chunk;
            return;
        }
        POOL::free(chunk);
    }

private:
    enum : uint8_t {
        FRESH,  // the thread has not freed a chunk yet
        OPEN,   // the stack takes chunks; its returner runs at thread end
        CLOSED, // the thread is ending: chunks go to the pool
    };
    struct STACK {
        void* chunks[kPoolCacheChunks];
        int32_t count;
        uint8_t state;
    };
    // Trivial, so reading it costs no initialisation check.
    static inline constinit thread_local STACK t_stack{};

    struct RETURNER {
        ~RETURNER()
        {
            STACK& s = t_stack;
            while (s.count > 0)
                POOL::free(s.chunks[--s.count]);
            s.state = CLOSED;
        }
    };
    static void Open()
    {
        thread_local RETURNER returner; // its destructor runs when this thread ends
        (void)returner;
        t_stack.state = OPEN;
    }
};

} // namespace vossik

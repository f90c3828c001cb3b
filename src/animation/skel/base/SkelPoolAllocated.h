#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/Assert.h"

#include <boost/pool/pool_alloc.hpp>
#include <boost/pool/singleton_pool.hpp>

#if defined(__SANITIZE_ADDRESS__)
#define SKEL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKEL_POOL_ASAN 1
#endif
#endif
#if defined(SKEL_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// Pooled allocation of the library's objects. Every class created with new derives from
// Skel::pool_allocated<Class>, which takes fixed-size chunks from a process-wide pool keyed by
// object size alone (one tag for all classes), so classes of equal size share a pool.
// Container nodes come from boost::fast_pool_allocator, whose pools are apart from these.
namespace Skel {

struct pool_tag {};

// Tests arm this to make allocations fail: `skip` more allocations succeed, then `count` fail.
void FailAllocations(int skip, int count);
// Called by every pool allocation; true when this one is to fail.
bool AllocationShouldFail();

// Objects of every pooled class alive right now (the sum over all pools), for leak checks.
long LiveObjectCount();
// Each pool enters its live-count reader here on first use.
void RegisterPool(long (*live)());

// One class's live count, entered in the list of its size's pool on the class's first use.
struct PoolClass {
    long* live;
    PoolClass* next;
};

// The pool of one chunk size, with its own lock. Boost's own locking is off: this lock also
// covers the live counts, so a trim never races an allocation and counting costs no atomics.
template <size_t Size>
class SizePool {
public:
    using pool_type = boost::singleton_pool<pool_tag, Size, boost::default_user_allocator_new_delete,
                                            boost::details::pool::null_mutex>;

    // `classLive` is the allocating class's own count, kept under this pool's lock.
    static void* Allocate(long& classLive)
    {
        static const bool registered = (RegisterPool(&Live), true);
        (void)registered;
        if (AllocationShouldFail())
            return nullptr;
        void* p;
        {
            std::lock_guard<std::mutex> guard(Lock());
            p = pool_type::malloc();
            if (p) {
                ++s_live;
                ++classLive;
            }
            VSK_ASSERT(ValidateLocked(), "a pool's live counts disagree after an allocation");
        }
#if defined(SKEL_POOL_ASAN)
        if (p)
            ASAN_UNPOISON_MEMORY_REGION(p, Size);
#endif
        return p;
    }

    static void Release(void* p, long& classLive)
    {
        if (!p)
            return;
        std::lock_guard<std::mutex> guard(Lock());
        VSK_ASSERT(pool_type::is_from(p), "a chunk given back to a pool it did not come from");
        pool_type::free(p);
#if defined(SKEL_POOL_ASAN)
        // The first word holds the free-list link; everything after it is dead until reused.
        if (Size > sizeof(void*))
            ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), Size - sizeof(void*));
#endif
        --s_live;
        --classLive;
        VSK_ASSERT(ValidateLocked(), "a pool's live counts disagree after a release");
    }

    // Enters a class whose objects this pool holds; each class once, before its first object.
    static void AddClass(PoolClass* entry)
    {
        std::lock_guard<std::mutex> guard(Lock());
        entry->next = s_classes;
        s_classes = entry;
    }

    // The pool's counts agree: its class list ends, no count is below 0, and the classes' live
    // objects add up to the chunks the pool has given out.
    static bool Validate()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return ValidateLocked();
    }

    // Gives the pool's blocks back to the heap, but only when no chunk is in use: chunks are
    // freed unordered, so freeing partially used blocks is not possible.
    static bool Trim()
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (s_live != 0)
            return false;
        return pool_type::purge_memory();
    }

    static long Live() { return Read(s_live); }
    static long Read(const long& counter)
    {
        std::lock_guard<std::mutex> guard(Lock());
        return counter;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static bool ValidateLocked()
    {
        long sum = 0;
        // The hare moves two links for each of ours: on a circle it comes round to us.
        const PoolClass* hare = s_classes;
        for (const PoolClass* entry = s_classes; entry; entry = entry->next) {
            if (*entry->live < 0)
                return false;
            sum += *entry->live;
            for (int step = 0; step < 2 && hare; ++step)
                hare = hare->next;
            if (hare && hare == entry->next)
                return false;
        }
        return s_live >= 0 && sum == s_live;
    }
    static inline long s_live = 0;
    static inline PoolClass* s_classes = nullptr;
};

template <class T>
class pool_allocated {
public:
    static void* operator new(size_t size) noexcept
    {
        static const bool entered = (SizePool<sizeof(T)>::AddClass(&s_class), true);
        (void)entered;
        if (size != sizeof(T))
            return nullptr;
        return SizePool<sizeof(T)>::Allocate(s_classLive);
    }
    static void operator delete(void* p) noexcept { SizePool<sizeof(T)>::Release(p, s_classLive); }

    // Objects of this class alive right now.
    static long LiveCount() { return SizePool<sizeof(T)>::Read(s_classLive); }
    // Chunks in use in this class's pool (shared with every class of the same size).
    static long PoolLiveCount() { return SizePool<sizeof(T)>::Live(); }
    // Returns the pool's memory to the heap when no chunk of it is in use.
    static bool ReleaseMemory() { return SizePool<sizeof(T)>::Trim(); }

private:
    static inline long s_classLive = 0;
    static inline PoolClass s_class{&s_classLive, nullptr};
};

// Allocator for the nodes of the library's lists and maps.
template <class T>
using node_allocator = boost::fast_pool_allocator<T>;

} // namespace Skel

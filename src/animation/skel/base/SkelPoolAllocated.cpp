// The registry of the library's object pools, their live counts and the test switch that makes
// allocations fail.
#include "animation/skel/base/SkelPoolAllocated.h"

#include <vector>

namespace Skel {
namespace {
std::mutex g_registryLock; // guards Registry(): pools enter as their classes are first used
std::vector<long (*)()>& Registry()
{
    static std::vector<long (*)()> pools;
    return pools;
}
std::atomic<bool> g_failArmed{false};
std::mutex g_failLock; // guards the failure test's skip and fail counts
int g_failSkip = 0;
int g_failCount = 0;
} // namespace

void FailAllocations(int skip, int count)
{
    std::lock_guard<std::mutex> guard(g_failLock);
    g_failSkip = skip < 0 ? 0 : skip;
    g_failCount = count < 0 ? 0 : count;
    g_failArmed.store(g_failCount > 0);
}

// The armed flag keeps the common case (not armed) free of the lock.
bool AllocationShouldFail()
{
    if (!g_failArmed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> guard(g_failLock);
    if (g_failCount <= 0)
        return false;
    if (g_failSkip > 0) {
        --g_failSkip;
        return false;
    }
    if (--g_failCount == 0)
        g_failArmed.store(false);
    return true;
}

void RegisterPool(long (*live)())
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Registry().push_back(live);
}

long LiveObjectCount()
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    long total = 0;
    for (long (*live)() : Registry())
        total += live();
    return total;
}

} // namespace Skel

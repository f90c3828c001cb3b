// Counting semaphore. Waiters sleep on a condition variable guarded by the counters' lock, so two
// releases before a waiter sleeps still wake two waiters.
#include "audio/core/base/MeteredSection.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <chrono>
#include <new>

namespace SONO {

MeteredSection* MeteredSection::create(int initialCount, int maximumCount, const char* name)
{
    if (maximumCount < 1 || initialCount > maximumCount || initialCount < 0)
        return nullptr;
    if (name) {
        int n = 0;
        while (name[n])
            ++n;
        // The name is only measured, not kept: 128 characters pass, 129 are refused.
        if (n > 128)
            return nullptr;
    }
    void* block = SONO_Memory_Alloc(sizeof(MeteredSection), __FILE__, __LINE__);
    if (!block)
        return nullptr;
    return new (block) MeteredSection(initialCount, maximumCount);
}

// No thread may still be waiting on the section or using it, since its mutex and condition
// variable are destroyed here.
void MeteredSection::close(MeteredSection* section)
{
    if (!section)
        return;
    section->~MeteredSection();
    SONO_Memory_Free(section, __FILE__, __LINE__);
}

int MeteredSection::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    auto ready = [this] { return available_ >= 1; };
    if (timeoutMs == kInfinite) {
        // Needs its own branch: as a millisecond count, kInfinite would end after about 49.7 days.
        wake_.wait(lock, ready);
    } else if (!wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        --waiting_;
        return kTimeout;
    }
    --waiting_;
    // Still under the lock that saw the count at 1 or more, so it cannot drop below 0.
    --available_;
    return 0;
}

int MeteredSection::release(int count, int* previousCount)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Written before the range test, so a refused release reports the count too.
    if (previousCount)
        *previousCount = available_;
    if (count < 0 || available_ + count > maximum_)
        return 0;
    available_ += count;
    // With count 2 and five waiting, n is 2 and all five are woken; those that find the count at 0
    // sleep again.
    int n = count < waiting_ ? count : waiting_;
    if (n == 1)
        wake_.notify_one();
    else if (n > 1)
        wake_.notify_all();
    return 1;
}

// A snapshot: other threads may change the count once the lock is dropped.
int MeteredSection::available() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return available_;
}

int MeteredSection::waiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

} // namespace SONO

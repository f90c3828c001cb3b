// The software mixer's voices.
#include "audio/output/OutputSoftware.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <new>

namespace SONO {

namespace {
// Makes an output on the engine's heap; release frees it through destroy.
template <class T>
Result make(SystemI* system, T** out)
{
    void* p = SONO_CALLOC(sizeof(T));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) T;
    (*out)->system = system;
    return RESULT_OK;
}

template <class T>
Result destroy(T* t)
{
    t->pool.release();
    t->~T();
    SONO_FREE(t);
    return RESULT_OK;
}

// Fills a pool with n voices of one kind, each on the engine's heap; the pool owns them and frees
// them in its release. A failure leaves the voices made so far in the pool.
template <class Voice>
Result fill(ChannelPool& pool, SystemI* system, void* owner, int n)
{
    if (n < 0)
        return ERR_INVALID_PARAM;
    Result r = pool.init(system, owner, n);
    for (int i = 0; r == RESULT_OK && i < n; ++i) {
        void* p = SONO_CALLOC(sizeof(Voice));
        if (!p)
            return ERR_MEMORY;
        r = pool.setChannel(i, new (p) Voice);
    }
    return r;
}
} // namespace

Result OutputSoftware::create(SystemI* system, OutputSoftware** out) { return make(system, out); }
Result OutputEmulated::create(SystemI* system, OutputEmulated** out) { return make(system, out); }

Result OutputSoftware::init(int n)
{
    channels = n;
    return fill<ChannelSoftware>(pool, system, this, n);
}

Result OutputEmulated::init(int n)
{
    channels = n;
    return fill<ChannelEmulated>(pool, system, this, n);
}

// Any free voice of the pool (-1: no particular index).
Result OutputSoftware::getFreeChannel(ChannelReal** voices, int count, int* found)
{
    return pool.allocateChannel(voices, -1, count, found);
}

Result OutputEmulated::getFreeChannel(ChannelReal** voices, int count, int* found)
{
    return pool.allocateChannel(voices, -1, count, found);
}

Result OutputSoftware::release() { return destroy(this); }
Result OutputEmulated::release() { return destroy(this); }

} // namespace SONO

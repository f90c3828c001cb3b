#include "audio/output/OutputSoftware.h"
#include "audio/core/MemoryManager.h"

#include <new>

namespace SONO {

namespace {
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
    t->~T();
    SONO_FREE(t);
    return RESULT_OK;
}
} // namespace

Result OutputSoftware::create(SystemI* system, OutputSoftware** out) { return make(system, out); }
Result OutputEmulated::create(SystemI* system, OutputEmulated** out) { return make(system, out); }

Result OutputSoftware::init(int n)
{
    if (n < 0)
        return ERR_INVALID_PARAM;
    channels = n;
    return RESULT_OK;
}

Result OutputEmulated::init(int n)
{
    if (n < 0)
        return ERR_INVALID_PARAM;
    channels = n;
    return RESULT_OK;
}

Result OutputSoftware::release() { return destroy(this); }
Result OutputEmulated::release() { return destroy(this); }

} // namespace SONO

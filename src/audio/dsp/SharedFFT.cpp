/*
 * Builds the shared block as raw memory that starts with its sine table, and frees it.
 */
#include "audio/dsp/SharedFFT.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <cmath>

namespace SONO {

SharedFFT* SharedFFT::create()
{
    void* p = gGlobal->memory->alloc(kBytes, __FILE__, __LINE__, MEMORY_PERSISTENT, true);
    if (!p)
        return nullptr;
    float* t = static_cast<float*>(p);
    // Covers 0 up to but excluding a quarter turn: entry 4096 is 0.7071, and 1.0 is never stored.
    for (int i = 0; i < kTableSize; ++i)
        t[i] = float(std::sin(double(i) * (M_PI / 2.0) / kTableSize));
    return static_cast<SharedFFT*>(p);
}

void SharedFFT::release(SharedFFT* fft)
{
    SONO_FREE(fft);
}

} // namespace SONO

// The globals' table of work done by the layers above the foundation: the shared FFT
// tables, the asynchronous loaders, and the file threads and CD drives.
#include "audio/core/base/Globals.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/dsp/DSPFFT.h"
#include "audio/file/File.h"

namespace SONO {

namespace {
void* createSharedFFT() { return DSPFFT::create(); }
void releaseSharedFFT(void* fft) { DSPFFT::release(static_cast<DSPFFT*>(fft)); }
} // namespace

constinit const GlobalHooks gGlobalHooks = {
    createSharedFFT,
    releaseSharedFFT,
    AsyncThread::shutdown,
    File::shutDown,
};

} // namespace SONO

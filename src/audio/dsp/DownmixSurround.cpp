/*
 * Stores set-up values unchecked, with a flag telling whether init has run since the last
 * shutdown.
 */
#include "audio/dsp/DownmixSurround.h"

namespace SONO {

Result DownmixSurround::init(int len, int r, int mode)
{
    bufferLength = len;
    rate = r;
    speakerMode = mode;
    initialised = true;
    return RESULT_OK;
}

Result DownmixSurround::shutdown()
{
    // Length, rate and mode keep their last values.
    initialised = false;
    return RESULT_OK;
}

} // namespace SONO

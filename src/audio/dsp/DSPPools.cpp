#include "audio/dsp/DSPPools.h"

namespace SONO {

Result HistoryBufferPool::init(int n, int ch)
{
    buffers = n;
    channels = ch;
    return RESULT_OK;
}

Result HistoryBufferPool::close()
{
    buffers = channels = 0;
    return RESULT_OK;
}

Result DSPCodecPool::init(int k, int frame, int n)
{
    kind = k;
    frameSamples = frame;
    count = n;
    return RESULT_OK;
}

Result DSPCodecPool::release()
{
    count = 0;
    return RESULT_OK;
}

} // namespace SONO

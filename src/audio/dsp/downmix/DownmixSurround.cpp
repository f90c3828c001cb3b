// Mixes in 7.1 and delivers stereo (speaker mode 2) or 5.1 (mode 5) through the surround encoder,
// in whole blocks of 256 frames.
#include "audio/dsp/downmix/DownmixSurround.h"

#include "audio/api/SonoFlags.h"

#include <cstring>

namespace SONO {

using surround::kBlock;

namespace {

// Interleaved 7.1 frames carry the back pair before the side pair; the encoder's planes the other way.
constexpr int kPlaneOfInput[8] = {0, 1, 2, 3, 6, 7, 4, 5};

} // namespace

// The mix buffer must be whole encoder blocks (a multiple of 256 frames). Stereo output takes the
// 7.1-to-matrix-stereo mode, 5.1 the mode that folds the back pair into the surrounds.
Result DownmixSurround::init(int bufferLength, int rate, int speakerMode)
{
    if ((bufferLength & 0xFF) != 0 || (speakerMode != SPEAKERMODE_STEREO && speakerMode != SPEAKERMODE_5POINT1))
        return ERR_INVALID_PARAM;
    speakerMode_ = speakerMode;
    mode_ = speakerMode == SPEAKERMODE_STEREO ? 2 : 4;
    outputChannels_ = speakerMode == SPEAKERMODE_STEREO ? 2 : 6;
    inputChannels_ = 8;
    settings_.mode = mode_;
    settings_.sampleRate = rate;
    if (encoder_.init(settings_, &states_) != surround::CODE_OK)
        return ERR_OUTPUT_INIT;
    return RESULT_OK;
}

Result DownmixSurround::shutdown()
{
    return RESULT_OK;
}

// Each block is split into channel planes, encoded, and interleaved again into the output.
Result DownmixSurround::encode(const float* in, float* out, uint32_t frames)
{
    if (!in || !out)
        return ERR_INVALID_PARAM;
    const float* planesIn[8];
    float* planesOut[6];
    for (int c = 0; c < 8; ++c)
        planesIn[c] = inPlanes_[c];
    for (int c = 0; c < 6; ++c)
        planesOut[c] = outPlanes_[c];
    const int inCh = inputChannels_, outCh = outputChannels_;
    const uint32_t blocks = frames / kBlock;
    for (uint32_t b = 0; b < blocks; ++b) {
        const float* src = in + size_t(b) * kBlock * inCh;
        for (int i = 0; i < kBlock; ++i)
            for (int c = 0; c < inCh; ++c)
                inPlanes_[kPlaneOfInput[c]][i] = src[i * inCh + c];
        if (encoder_.encode(planesIn, planesOut, settings_, &states_) != surround::CODE_OK)
            return ERR_INVALID_PARAM;
        float* dst = out + size_t(b) * kBlock * outCh;
        for (int i = 0; i < kBlock; ++i)
            for (int c = 0; c < outCh; ++c)
                dst[i * outCh + c] = outPlanes_[c][i];
    }
    // A part block cannot be encoded; silence rather than whatever the buffer held.
    std::memset(out + size_t(blocks) * kBlock * outCh, 0, size_t(frames - blocks * kBlock) * outCh * sizeof(float));
    return RESULT_OK;
}

} // namespace SONO

#include "audio/dsp/DSPResampler.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/FormatConverter.h"
#include "platform/Assert.h"

#include <cassert>
#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <new>

namespace SONO {

namespace {
// Bytes of one sample in the engine's formats 1-5 (8, 16, 24, 32-bit integer, float); 0 else.
int bytesPerSample(int format)
{
    static const int kBytes[] = {0, 1, 2, 3, 4, 4};
    return (format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT) ? kBytes[format] : 0;
}

// The system's DSP block in frames, which sizes the units' output buffers; 0 without a system.
[[maybe_unused]] uint32_t resamplerSystemBlock(SystemI* system)
{
    uint32_t block = 0;
    if (system)
        system->getDSPBufferSize(&block, nullptr);
    return block;
}
} // namespace

// Makes a resampler unit on the engine's heap; a failed set-up frees it again.
Result DSPResampler::create(SystemI* system, const DSPDescription& d, DSPResampler** out)
{
    void* p = SONO_CALLOC(sizeof(DSPResampler));
    if (!p)
        return ERR_MEMORY;
    DSPResampler* r = new (p) DSPResampler;
    r->system = system;
    Result res = r->allocResampler(&d);
    if (res != RESULT_OK) {
        DSPI::destroy(r);
        return res;
    }
    *out = r;
    return RESULT_OK;
}

DSPResampler::~DSPResampler()
{
    if (ringMemory_)
        SONO_FREE(ringMemory_);
}

// Sizes the ring: two source blocks (blockLength frames each, the system's DSP block by default)
// plus kPad frames of padding on either side, so the interpolation kernels may read a few frames
// before and after any position. Without its own block length the ring is sized for the system's
// widest input, as the channel count may change per sound.
Result DSPResampler::allocResampler(const DSPDescription* d)
{
    Result r = alloc(d);
    if (r != RESULT_OK)
        return r;
    outputRate = system ? system->sampleRate() : 48000;
    uint32_t systemBlock = 1024;
    if (system)
        system->getDSPBufferSize(&systemBlock, nullptr);
    blockLength = d->blockLength ? d->blockLength : int(systemBlock);
    int sizing = d->blockLength ? d->channels : (system ? system->maxInputChannels() : d->channels);
    channels = d->channels > 0 ? d->channels : sizing;
    if (channels <= 0)
        channels = 1;
    ringLength = 2 * blockLength;
    format = d->format ? d->format : FORMAT_PCMFLOAT;
    frameBytes = bytesPerSample(format) * channels;
    if (!frameBytes)
        return ERR_FORMAT;
    int capacity = (sizing > channels ? sizing : channels) * bytesPerSample(format);
    uint64_t bytes = uint64_t(2 * blockLength + 4 * kPad) * uint64_t(capacity) + 16;
    ringMemory_ = static_cast<uint8_t*>(SONO_CALLOC(bytes));
    if (!ringMemory_)
        return ERR_MEMORY;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(ringMemory_) + 15) & ~uintptr_t(15);
    ring = reinterpret_cast<uint8_t*>(aligned + uintptr_t(kPad * frameBytes));
    cursor = 0;
    blocksToFill = 2;
    endPosition = -1;
    ringPosition = 0;
    sourcePosition = 0;
    play.finishTick = 0; // finished until the channel starts it
    tickSource = d->tickSource ? d->tickSource : (system ? system->soundCardUnit() : nullptr);
    return RESULT_OK;
}

// The step is the source frames per output frame in 32.32 fixed point; a negative frequency
// plays backwards at the same speed.
void DSPResampler::setFrequency(float f)
{
    reverse = f < 0;
    frequency = std::fabs(f);
    step = uint64_t(double(frequency) / double(outputRate) * 4294967296.0);
}

// Seeks the source (the unit's own seek first, its inputs' with recurse): the ring starts over
// empty (both blocks to fill) and the padding before it is cleared, so no sample of the old
// position is interpolated into the new one.
Result DSPResampler::setPosition(uint32_t frame, bool recurse)
{
    const Result r = DSPI::setPosition(frame, recurse);
    endPosition = -1;
    cursor = 0;
    blocksToFill = 2;
    ringPosition = 0;
    sourcePosition = uint64_t(frame) << 32;
    std::memset(ring - kPad * frameBytes, 0, size_t(kPad * frameBytes));
    return r;
}

// Finishing can wait for the mixer: not now, the unit finishes after the tick source's next
// tick, so the block being mixed still plays out. Now does it at once under the mixer lock.
void DSPResampler::setFinished(bool finished, bool now)
{
    if (!finished) {
        play.finishTick = 0xFFFFFFFFu;
        setFlag(FLAG_FINISHED, false);
    } else if (now) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        play.finishTick = 0;
    } else if (tickSource) {
        play.finishTick = uint32_t(tickSource->lastTick.load() + 1);
    }
}

// A unit waiting to be cut is not finished yet; otherwise it is once its finish tick has passed
// or the finished flag is set.
bool DSPResampler::getFinished() const
{
    if (hasFlag(FLAG_DISCONNECT_PENDING))
        return false;
    if (tickSource && play.finishTick >= tickSource->lastTick.load() && !hasFlag(FLAG_FINISHED))
        return false;
    return true;
}

namespace {

bool linearAvx2Present()
{
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}

// The fractions of eight positions as floats: u = 65536 hi + lo is exact in both halves and
// rounded once by the sum, as float(u) rounds it; scaled by 2^-32 exactly.
__attribute__((target("avx2"))) inline __m256 positionFractions(__m256i u)
{
    const __m256 high = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(u, 16)), _mm256_set1_ps(65536.0f));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFF)));
    return _mm256_mul_ps(_mm256_add_ps(high, low), _mm256_set1_ps(0x1p-32f));
}

// Eight frames' positions a step: the fractions' low words add with a carry into the indices.
struct LANE_POSITIONS {
    __m256i fraction, index, fractionStep, indexStep;
};

__attribute__((target("avx2"))) inline void advancePositions(LANE_POSITIONS& p)
{
    const __m256i sign = _mm256_set1_epi32(int(0x80000000u));
    const __m256i next = _mm256_add_epi32(p.fraction, p.fractionStep);
    const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(p.fraction, sign), _mm256_xor_si256(next, sign));
    p.index = _mm256_sub_epi32(_mm256_add_epi32(p.index, p.indexStep), carry);
    p.fraction = next;
}

// Lanes k of `first` + k steps for k = 0..lanes - 1 (the rest repeat the last), the step between
// vectors `lanes` steps.
__attribute__((target("avx2"))) inline LANE_POSITIONS lanePositions(uint64_t first, uint64_t step, int lanes)
{
    alignas(32) int32_t fraction[8], index[8];
    for (int k = 0; k < 8; ++k) {
        const uint64_t p = first + uint64_t(k < lanes ? k : lanes - 1) * step;
        fraction[k] = int32_t(uint32_t(p));
        index[k] = int32_t(p >> 32);
    }
    const uint64_t jump = uint64_t(lanes) * step;
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(fraction)), _mm256_load_si256(reinterpret_cast<const __m256i*>(index)),
            _mm256_set1_epi32(int32_t(uint32_t(jump))), _mm256_set1_epi32(int32_t(jump >> 32))};
}

// interpolateLinear16's frames eight (mono) or four (stereo) at a time, each sample a gather of
// a frame and the one after it; the same operations as the plain loop. Returns the frames done.
__attribute__((target("avx2"))) uint32_t interpolateLinear16Avx2(const int16_t* src, int ch, float* out, uint32_t frames,
                                                                  uint64_t pos, uint64_t step)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f), one = _mm256_set1_ps(1.0f);
    uint32_t f = 0;
    if (ch == 1) {
        LANE_POSITIONS p = lanePositions(pos, step, 8);
        for (; f + 8 <= frames; f += 8) {
            const __m256 t = positionFractions(p.fraction);
            // Each lane reads the 16-bit sample and the next one as one 32-bit word.
            const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), p.index, 2);
            const __m256 x0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16)), scale);
            const __m256 x1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(pair, 16)), scale);
            _mm256_storeu_ps(out + f, _mm256_add_ps(_mm256_mul_ps(x0, _mm256_sub_ps(one, t)), _mm256_mul_ps(x1, t)));
            advancePositions(p);
        }
        return f;
    }
    // Stereo: a lane pair per frame; each frame and the next read as one 64-bit word.
    LANE_POSITIONS p = lanePositions(pos, step, 4);
    const __m256i framesFirst = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7), twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (; f + 4 <= frames; f += 4) {
        const __m256 t = _mm256_permutevar8x32_ps(positionFractions(p.fraction), twice);
        const __m256i pairs = _mm256_permutevar8x32_epi32(
            _mm256_i32gather_epi64(reinterpret_cast<const long long*>(src), _mm256_castsi256_si128(p.index), 4), framesFirst);
        const __m256 x0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(pairs))), scale);
        const __m256 x1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(pairs, 1))), scale);
        _mm256_storeu_ps(out + size_t(f) * 2, _mm256_add_ps(_mm256_mul_ps(x0, _mm256_sub_ps(one, t)), _mm256_mul_ps(x1, t)));
        advancePositions(p);
    }
    return f;
}

} // namespace

// The voice's common case. The vector paths work out the same values as the scalar loop, so
// results do not depend on the processor.
void interpolateLinear16(const int16_t* src, int ch, float* out, uint32_t frames, uint64_t* position, uint64_t step, bool simd)
{
    const float scale = 1.0f / 32768.0f;
    uint64_t pos = *position;
    auto fraction = [](uint64_t p) { return float(double(uint32_t(p)) / 4294967296.0); };
    uint32_t f = 0;
    if (simd && linearAvx2Present()) {
        f = interpolateLinear16Avx2(src, ch, out, frames, pos, step);
        pos += uint64_t(f) * step;
    } else if (simd && ch == 1) {
        // Four frames a step; the same operations in the same order as the plain loop.
        const __m128 sc = _mm_set1_ps(scale), one = _mm_set1_ps(1.0f);
        for (; f + 4 <= frames; f += 4) {
            uint64_t p0 = pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
            int i0 = int(p0 >> 32), i1 = int(p1 >> 32), i2 = int(p2 >> 32), i3 = int(p3 >> 32);
            __m128 t = _mm_set_ps(fraction(p3), fraction(p2), fraction(p1), fraction(p0));
            __m128 x0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(src[i3], src[i2], src[i1], src[i0])), sc);
            __m128 x1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(src[i3 + 1], src[i2 + 1], src[i1 + 1], src[i0 + 1])), sc);
            _mm_storeu_ps(out + f, _mm_add_ps(_mm_mul_ps(x0, _mm_sub_ps(one, t)), _mm_mul_ps(x1, t)));
            pos = p3 + step;
        }
    } else if (simd && ch == 2) {
        // Two stereo frames a step.
        const __m128 sc = _mm_set1_ps(scale), one = _mm_set1_ps(1.0f);
        for (; f + 2 <= frames; f += 2) {
            uint64_t p0 = pos, p1 = p0 + step;
            int i0 = int(p0 >> 32) * 2, i1 = int(p1 >> 32) * 2;
            float t0 = fraction(p0), t1 = fraction(p1);
            __m128 t = _mm_set_ps(t1, t1, t0, t0);
            __m128 x0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(src[i1 + 1], src[i1], src[i0 + 1], src[i0])), sc);
            __m128 x1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(src[i1 + 3], src[i1 + 2], src[i0 + 3], src[i0 + 2])), sc);
            _mm_storeu_ps(out + size_t(f) * 2, _mm_add_ps(_mm_mul_ps(x0, _mm_sub_ps(one, t)), _mm_mul_ps(x1, t)));
            pos = p1 + step;
        }
    }
    for (; f < frames; ++f) {
        int i = int(pos >> 32);
        float t = fraction(pos);
        for (int c = 0; c < ch; ++c) {
            float x0 = float(src[i * ch + c]) * scale, x1 = float(src[(i + 1) * ch + c]) * scale;
            out[size_t(f) * size_t(ch) + size_t(c)] = x0 * (1.0f - t) + x1 * t;
        }
        pos += step;
    }
    *position = pos;
}

// One sample of the ring as float, whatever the source format; frame may be negative (padding).
float DSPResampler::sample(int frame, int ch) const
{
    return readSample(ring + ptrdiff_t(frame) * frameBytes + ch * bytesPerSample(format), format);
}

// Kernels: 0 none (the nearest earlier frame), 1 linear, 2 cubic (four points), 3 a five-point
// spline over six frames. The position advances by step after each output frame.
void DSPResampler::interpolate(float* out, uint32_t frames, int kernel)
{
    if (kernel == 1 && format == FORMAT_PCM16 && channels <= 2) {
        // The common voice: 16-bit mono or stereo, linear.
        interpolateLinear16(reinterpret_cast<const int16_t*>(ring), channels, out, frames, &ringPosition, step, simdEnabled());
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        int i = int(ringPosition >> 32);
        float t = float(double(uint32_t(ringPosition)) / 4294967296.0);
        for (int c = 0; c < channels; ++c) {
            float x0 = sample(i, c);
            float v;
            if (kernel == 0) {
                v = x0;
            } else if (kernel == 1) {
                v = x0 * (1.0f - t) + sample(i + 1, c) * t;
            } else {
                float xm1 = sample(i - 1, c), x1 = sample(i + 1, c), x2 = sample(i + 2, c);
                if (kernel == 2) {
                    v = x0 + t * ((x1 - xm1) * 0.5f + t * ((2.0f * x1 + xm1 - (5.0f * x0 + x2) * 0.5f) + t * (x2 + 3.0f * (x0 - x1) - xm1) * 0.5f));
                } else {
                    float xm2 = sample(i - 2, c), x3 = sample(i + 3, c);
                    v = x0 + (t / 24.0f) *
                                 (2.0f * (xm2 - x2) + 16.0f * (x1 - xm1) +
                                  t * (16.0f * (xm1 + x1) - xm2 - 30.0f * x0 - x2 +
                                       t * (66.0f * x1 - 70.0f * x0 - 33.0f * x2 + 39.0f * xm1 + 7.0f * x3 - 9.0f * xm2 +
                                            t * (126.0f * x0 - 124.0f * x1 + 61.0f * x2 - 64.0f * xm1 - 12.0f * x3 + 13.0f * xm2 +
                                                 t * (25.0f * (xm1 - x2) + 50.0f * (x1 - x0) + 5.0f * (x3 - xm2))))));
                }
            }
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
        }
        ringPosition += step;
    }
}

// Through the description's read; the block is zeroed first, so a short read leaves silence.
bool DSPResampler::fetchBlock(uint8_t* dest, uint32_t)
{
    std::memset(dest, 0, size_t(blockLength) * size_t(frameBytes));
    if (!description.read)
        return true;
    return description.read(&state, nullptr, reinterpret_cast<float*>(dest), uint32_t(blockLength), channels, channels) != RESULT_OK;
}

// Fills the ring blocks that were read out. Once the source ended, further blocks are silence,
// and endPosition records the frame in the ring where the source's data stops.
void DSPResampler::fillBlocks(uint32_t tick)
{
    VSK_ASSERT(blockLength > 0 && ringLength == 2 * blockLength && cursor >= 0 && cursor < ringLength &&
                   cursor % blockLength == 0 && blocksToFill >= 0 && blocksToFill <= 2,
               "the ring's fill cursor is off its block boundaries, or more than its two blocks are owed");
    while (blocksToFill > 0) {
        bool ended = false;
        int blockStart = cursor;
        if (endPosition == -1) {
            sourceFramesInBlock = -1;
            ended = fetchBlock(ring + ptrdiff_t(cursor) * frameBytes, tick);
        }
        uint8_t* dest = ring + ptrdiff_t(cursor) * frameBytes;
        if (endPosition != -1) {
            std::memset(dest, 0, size_t(blockLength) * size_t(frameBytes));
        }
        int was = cursor;
        cursor += blockLength;
        if (cursor >= ringLength)
            cursor = 0;
        if (ended && endPosition == -1) {
            if (sourceFramesInBlock > 0 && sourceFramesInBlock < blockLength)
                endPosition = blockStart + sourceFramesInBlock;
            else if (sourceFramesInBlock == 0)
                endPosition = blockStart ? blockStart : ringLength;
            else
                endPosition = cursor ? cursor : ringLength;
        }
        if (was == 0) // interpolation past the ring's end reads its start
            std::memcpy(ring + ptrdiff_t(ringLength) * frameBytes, ring, size_t(2 * kPad) * size_t(frameBytes));
        --blocksToFill;
    }
}

// A resampler read by one output writes into a block of its own, made on first use.
float* DSPResampler::ownBlock(int C)
{
    if (!outputBuffer && system) {
        uint32_t block = 0;
        system->getDSPBufferSize(&block, nullptr);
        uint64_t bytes = uint64_t(channels > C ? channels : C) * block * 4u + 16u;
        ownBuffer = SONO_CALLOC(bytes);
        ownBufferSize = uint32_t(bytes);
        if (ownBuffer)
            outputBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(ownBuffer) + 15) & ~uintptr_t(15));
    }
    return outputBuffer;
}

// The stop, pause and start clocks cut the R frames of this tick from either end: a stop or
// a pause inside the tick shortens it, a start inside it moves the first frame to O.
void DSPResampler::applyClocks(uint32_t tick, uint32_t* R, uint32_t* O)
{
    uint64_t D = system ? system->mixerClock() : 0;
    if (play.stopClock && D + *R > play.stopClock) {
        uint64_t n = D + *R - play.stopClock;
        *R -= uint32_t(n < *R ? n : *R);
        play.finishTick = tick;
        setFlag(FLAG_FINISHED, true);
    }
    if (play.pauseClock && D + *R > play.pauseClock) {
        uint64_t n = D + *R - play.pauseClock;
        *R -= uint32_t(n < *R ? n : *R);
        setFlag(FLAG_ACTIVE, false);
        play.pauseClock = 0;
    }
    if (play.startClock && play.startClock > D) {
        uint64_t n = play.startClock - D;
        uint32_t skip = uint32_t(n < *R ? n : *R);
        *R -= skip;
        *O = skip;
    }
}

// Resamples R frames into buffer from frame O, block by block: each run ends at a ring block
// boundary (which asks for one more block) or at the source's end (silence after it, and the
// unit finishes). Returns the frames taken from the source.
// A step at or below 256 (a rate under 2^-24 of the output's) never reaches a boundary within a
// tick, so runs are only cut for faster steps.
uint32_t DSPResampler::resampleFrames(float* buffer, uint32_t R, uint32_t O, int kernel, uint32_t tick)
{
    uint32_t taken = R;
    while (R > 0) {
        fillBlocks(tick);
        uint32_t N = R;
        bool atEnd = false, atBoundary = false;
        if (step > 256) {
            int64_t ipos = int64_t(ringPosition >> 32);
            int64_t end = ((ipos - kPad) / blockLength + 1) * blockLength + kPad;
            bool sourceEnd = false;
            // The source's end is where its data stops, pad or not. An end behind the
            // read position lies past the ring's wrap: it is met after the wrap.
            if (endPosition != -1 && endPosition <= end && endPosition >= ipos) {
                end = endPosition;
                sourceEnd = true;
            }
            uint64_t endFixed = uint64_t(end) << 32;
            uint64_t n = endFixed > ringPosition ? (endFixed - ringPosition + step - 1) / step : 0;
            if (n <= 0xFFFFFFFFu && n <= R) {
                N = uint32_t(n);
                if (sourceEnd)
                    atEnd = true;
                else
                    atBoundary = true;
            }
        }
        assert(N <= R); // a run stops at a block boundary or the source's end, never past the tick
        interpolate(buffer + size_t(O) * size_t(channels), N, kernel);
        if ((ringPosition >> 32) >= uint64_t(ringLength + kPad))
            ringPosition -= uint64_t(ringLength) << 32;
        R -= N;
        O += N;
        // The source ended within the tick: the rest of the block is silence and the unit finishes.
        if (atEnd) {
            taken -= R;
            std::memset(buffer + size_t(O) * size_t(channels), 0, sizeof(float) * size_t(R) * size_t(channels));
            play.finishTick = tick;
            setFlag(FLAG_FINISHED, true);
            break;
        }
        if (atBoundary)
            ++blocksToFill;
    }
    return taken;
}

// The logical position in the sound moves by the frames taken, wrapped by the loop.
void DSPResampler::advanceSourcePosition(uint32_t taken)
{
    if (length >= 0 && play.loopStart + play.loopLength > length)
        play.loopLength = int(length - play.loopStart);
    bool looping = (play.loopMode & MODE_LOOP_NORMAL) && loopCount != 0 && play.loopLength > 0;
    int64_t moved = int64_t(uint64_t(taken) * step);
    // The loop bit alone wraps: a loop count run down to 0 still plays to the length,
    // then wraps like a loop.
    bool wraps = (play.loopMode & MODE_LOOP_NORMAL) || length < 0;
    if (!reverse) {
        int64_t pos = int64_t(sourcePosition) + moved;
        int64_t last = looping ? int64_t(play.loopStart) + play.loopLength - 1 : length - 1;
        if ((length >= 0 || looping) && (pos >> 32) > last) {
            if (wraps && play.loopLength > 0)
                pos -= int64_t(play.loopLength) << 32;
            else if (length >= 0)
                pos = length << 32;
        }
        sourcePosition = uint64_t(pos);
    } else {
        int64_t pos = int64_t(sourcePosition) - moved;
        int64_t first = looping ? play.loopStart : 0;
        if (moved && (pos >> 32) <= first) {
            if (wraps && play.loopLength > 0)
                pos += int64_t(play.loopLength) << 32;
            else
                pos = 0;
        }
        sourcePosition = uint64_t(pos < 0 ? 0 : pos);
    }
}

// Steps of one read:
//   1. past the finish tick: finished, no block;
//   2. the output block (its own when no output gave one); a second read in a tick reuses it;
//   3. the clocks cut the tick's frames; the kernel follows the system's resampler setting;
//   4. the frames are resampled from the ring, refilling it block by block;
//   5. the source position moves on by the frames taken.
Result DSPResampler::readInternal(float** out, int* outChannels, uint32_t* lengthInOut, int, int C, uint32_t tick)
{
    *out = nullptr;
    *outChannels = 0;
    if (tick >= play.finishTick) {
        if (!finishedSilently_)
            setFlag(FLAG_FINISHED, true);
        return RESULT_OK;
    }
    setFlag(FLAG_FINISHED | FLAG_IDLE, false);
    float* buffer = ownBlock(C);
    if (!buffer)
        return ERR_MEMORY;
    uint32_t L = *lengthInOut;
    VSK_ASSERT(L <= resamplerSystemBlock(system) || !system, "a read longer than the block its output buffer was sized for");
    if (lastTick.load() == tick) {
        *out = buffer;
        *outChannels = channels;
        return RESULT_OK;
    }
    ProfiledRead profile(*this, kind == 8 ? ProfiledRead::INCLUSIVE : ProfiledRead::FILTER, out, outChannels,
                         lengthInOut);
    std::memset(buffer, 0, sizeof(float) * size_t(L) * size_t(channels));
    uint32_t R = L, O = 0;
    applyClocks(tick, &R, &O);
    // The system's resampler setting picks the kernel; a rate equal to the output's (step of exactly
    // 1.0) needs none.
    int setting = resamplerOverride >= 0 ? resamplerOverride : (system ? system->resampler() : 1);
    int kernel = (step == (uint64_t(1) << 32) || setting == 0) ? 0 : (setting == 2 ? 2 : (setting == 3 ? 3 : 1));
    uint32_t taken = resampleFrames(buffer, R, O, kernel, tick);
    advanceSourcePosition(taken);
    *out = buffer;
    *outChannels = channels;
    return RESULT_OK;
}

// A resampler that pulls its inputs through the network (kind 8): the mix of its inputs is the
// source, read a block at a time at their own rate and played at the output's. It never reports
// finished on its own.
Result DSPResamplerMultiInput::create(SystemI* system, DSPResamplerMultiInput** out)
{
    void* p = SONO_CALLOC(sizeof(DSPResamplerMultiInput));
    if (!p)
        return ERR_MEMORY;
    DSPResamplerMultiInput* r = new (p) DSPResamplerMultiInput;
    r->kind = 8;
    r->system = system;
    r->finishedSilently_ = true;
    DSPDescription d;
    d.kind = 8;
    d.format = FORMAT_PCMFLOAT;
    Result res = r->allocResampler(&d);
    if (res == RESULT_OK && system) {
        uint32_t block = 0;
        system->getDSPBufferSize(&block, nullptr);
        uint64_t bytes = uint64_t(system->maxInputChannels() > system->outputChannels() ? system->maxInputChannels()
                                                                                          : system->outputChannels()) *
                             block * 4u + 16u;
        r->fillMemory_ = SONO_CALLOC(bytes);
        if (!r->fillMemory_)
            res = ERR_MEMORY;
    }
    if (res != RESULT_OK) {
        DSPI::destroy(r);
        return res;
    }
    *out = r;
    return RESULT_OK;
}

DSPResamplerMultiInput::~DSPResamplerMultiInput()
{
    if (fillMemory_)
        SONO_FREE(fillMemory_);
}

// Connects the source network; the ring starts over, so the first read fetches fresh blocks.
Result DSPResamplerMultiInput::connectSource(DSPI* unit)
{
    Result r = addInput(unit, nullptr, true);
    if (r != RESULT_OK)
        return r;
    cursor = 0;
    blocksToFill = 2;
    sourcePosition = 0;
    ringPosition = 0;
    return RESULT_OK;
}

// Marks the whole subtree as read in the previous tick, so the next read runs every unit again
// instead of handing out the block each kept.
void DSPResamplerMultiInput::stampTick(DSPI* unit, uint32_t tick)
{
    unit->lastTick = tick;
    for (int i = 0; i < unit->numInputs(); ++i)
        stampTick(unit->input(i), tick);
}

bool DSPResamplerMultiInput::fetchBlock(uint8_t* dest, uint32_t tick)
{
    // The inputs are read again for every block the ring needs.
    stampTick(this, tick - 1);
    // The subtree mixes into the unit's fill buffer, not its output block, which holds what the
    // ring has interpolated.
    float* saved = outputBuffer;
    outputBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(fillMemory_) + 15) & ~uintptr_t(15));
    float* block = nullptr;
    int n = 0;
    uint32_t len = uint32_t(blockLength);
    int outs = system ? system->outputChannels() : 2;
    lastError_ = DSPI::readInternal(&block, &n, &len, 0, outs, tick);
    outputBuffer = saved;
    if (n > 0 && n != channels && cursor == 0) { // the ring takes the mixed input's layout
        channels = n;
        frameBytes = 4 * n;
        dest = ring;
    }
    std::memset(dest, 0, size_t(blockLength) * size_t(frameBytes));
    if (lastError_ != RESULT_OK)
        return true;
    if (block && n == channels)
        std::memcpy(dest, block, size_t(len) * size_t(frameBytes));
    return false;
}

} // namespace SONO

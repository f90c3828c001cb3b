#pragma once
// Pieces the layer decoders share: the bit reader and the synthesis filterbank.
#include <cstdint>
#include <cstring>
#include "audio/codec/MpegDecoder.h"

// Fuzz builds: the filterbanks', the synthesis's and the PCM conversion's fixed-count loops
// would spend most of a run in comparison hooks that give the fuzzer nothing to steer by; they
// keep the sanitizers. (The dequantiser, alias butterflies and hybrid transform keep their
// coverage: their branches by block type guide the frame-decoder target. Only their per-line
// loops are kernels: a comparison hook on each line's index was a tenth of the MPEG targets'
// time.)
#if defined(__clang__)
#define SONO_MPEG_NUMERIC_KERNEL __attribute__((no_sanitize("coverage")))
#else
#define SONO_MPEG_NUMERIC_KERNEL
#endif

// The bit reader's steps are inlined into every caller: a caller's file then decides whether
// its reads carry comparison hooks (in fuzz builds, the layer III decoder's carry none), instead
// of one out-of-line copy from whichever file the linker kept (it kept an instrumented one, and
// its hooks were a twentieth of the MPEG target's time).
#if defined(__GNUC__)
#define SONO_MPEG_BITS __attribute__((always_inline))
#else
#define SONO_MPEG_BITS
#endif

namespace SONO {

class MpegBitReader {
public:
    MpegBitReader(const uint8_t* begin, const uint8_t* end) : begin_(begin), p_(begin), end_(end) {}

    // Zeros past the end of the buffer.
    SONO_MPEG_BITS uint32_t get(int n)
    {
        if (n <= 0)
            return 0;
        if (n > 24) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v = v << 1 | bit();
            return v;
        }
        // Four bytes hold the bit offset (at most 7) and 24 bits.
        const uint32_t v = (load4() << bit_) >> (32 - n);
        skip(n);
        return v;
    }
    SONO_MPEG_BITS uint32_t bit()
    {
        uint32_t b = p_ < end_ ? (*p_ >> (7 - bit_)) & 1u : 0u;
        if (++bit_ == 8) {
            bit_ = 0;
            ++p_;
        }
        return b;
    }
    // The next 25 bits or more from the top bit down, zeros past the end, without reading them.
    SONO_MPEG_BITS uint32_t window() const { return load4() << bit_; }
    // The next 8 bits, zeros past the end, without reading them.
    SONO_MPEG_BITS uint32_t peek8() const { return window() >> 24; }
    SONO_MPEG_BITS void skip(int n)
    {
        const int total = bit_ + n;
        p_ += total >> 3;
        bit_ = total & 7;
    }
    // The four bytes from the read pointer, big-endian, zeros past the end.
    SONO_MPEG_BITS uint32_t load4() const
    {
        if (end_ - p_ >= 4) {
            uint32_t v;
            std::memcpy(&v, p_, 4);
            return __builtin_bswap32(v);
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | (p_ + i < end_ ? p_[i] : 0u);
        return v;
    }
    // Bits read since the start.
    SONO_MPEG_BITS int64_t position() const { return int64_t(p_ - begin_) * 8 + bit_; }
    // Moves to a bit position counted from the start (it may lie past the end).
    SONO_MPEG_BITS void setPosition(int64_t bits)
    {
        p_ = begin_ + (bits >> 3);
        bit_ = int(bits & 7);
    }
    const uint8_t* begin() const { return begin_; }
    const uint8_t* end() const { return end_; }

private:
    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    int bit_ = 0;
};

// One time slot: 32 subband values per channel into 32 samples per channel at the stride.
void mpegSynthesize(MpegDecoderState* st, const float (*subbands)[32], int channels, int16_t* out, int stride);

// Whether the synthesis and the transforms may sum eight lanes at a time where the processor has
// AVX (they may by default); the samples are the same either way.
void mpegAllowEightLanes(bool allow);
// Whether they do: AVX is there and allowed.
bool mpegEightLanes();

// Layer III body (after the CRC) of the frame whose header the state holds.
Result mpegDecodeLayer3(MpegDecoderState* st, const uint8_t* body, int size, int16_t* out, int stride, uint32_t* bytes);
void mpegInitLayer3Tables();
// The bytes mpegDecodeLayer3 would give for this body without decoding it: 0 where its side
// information does not read.
uint32_t mpegLayer3Yield(MpegDecoderState* st, const uint8_t* body, int size);

} // namespace SONO

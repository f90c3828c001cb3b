#pragma once
// Pieces the layer decoders share: the bit reader and the synthesis filterbank.
#include <cstddef>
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

// Bits through a 64-bit cache: after a refill it holds at least 56 bits, so a layer III pair's
// code, linbits and signs (45 at most) or a layer II subband's three codes (48 at most) are read
// from registers. Zeros past the end, as MpegBitReader gives.
class CachedBits {
public:
    CachedBits(const uint8_t* begin, const uint8_t* end, int64_t position)
        : begin_(begin), size_(end - begin), next_(position >> 3)
    {
        refill();
        take(int(position & 7));
    }
    SONO_MPEG_BITS void refill()
    {
        if (size_ - next_ >= 8) {
            uint64_t v;
            std::memcpy(&v, begin_ + next_, 8);
            // Bits of a byte only partly taken in come in again with it next time: the same bits.
            cache_ |= __builtin_bswap64(v) >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        for (; count_ < 56; count_ += 8, ++next_)
            cache_ |= uint64_t(next_ < size_ ? begin_[next_] : 0u) << (56 - count_);
    }
    // The unread bits from the top down (at least 56 after a refill).
    SONO_MPEG_BITS uint64_t cache() const { return cache_; }
    SONO_MPEG_BITS int count() const { return count_; }
    SONO_MPEG_BITS void take(int n)
    {
        cache_ <<= n;
        count_ -= n;
    }
    // The next n bits (1 to 32), refilled first when fewer are cached.
    SONO_MPEG_BITS uint32_t get(int n)
    {
        if (count_ < n)
            refill();
        return next(n);
    }
    // The next n bits (1 to 32) of those cached, without a refill.
    SONO_MPEG_BITS uint32_t next(int n)
    {
        const uint32_t v = uint32_t(cache_ >> (64 - n));
        take(n);
        return v;
    }
    SONO_MPEG_BITS int64_t position() const { return int64_t(next_) * 8 - count_; }

private:
    const uint8_t* begin_;
    ptrdiff_t size_;
    ptrdiff_t next_; // the next byte to load, from begin_
    uint64_t cache_ = 0;
    int count_ = 0;
};

// One time slot: 32 subband values per channel into 32 samples per channel at the stride.
void mpegSynthesize(MpegDecoderState* st, const float (*subbands)[32], int channels, int16_t* out, int stride);

// How many lanes at most the synthesis and the transforms may sum at a time: 4 (SSE2), 8 where
// the processor has AVX, 16 where it has AVX-512 (the default: as wide as it has); the samples
// are the same whatever the width.
void mpegLimitLanes(int lanes);
// Whether they do: AVX is there and allowed.
bool mpegEightLanes();

// Layer III body (after the CRC) of the frame whose header the state holds, into 16-bit samples:
// out holds 576 samples a granule and channel.
Result mpegDecodeLayer3(MpegDecoderState* st, const uint8_t* body, int size, int16_t* out, int stride, uint32_t* bytes);
void mpegInitLayer3Tables();
// The bytes mpegDecodeLayer3 would give for this body without decoding it: 0 where its side
// information does not read.
uint32_t mpegLayer3Yield(MpegDecoderState* st, const uint8_t* body, int size);

} // namespace SONO

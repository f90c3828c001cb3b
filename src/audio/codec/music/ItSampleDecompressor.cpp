// IT 2.14/2.15 sample decompression: blocks of variable-width delta codes, once or twice
// integrated.
#include "audio/codec/music/ItSampleDecompressor.h"

#include <cstddef>

namespace SONO {

namespace {

// Bits of one block, least significant first; past the end they read as zeros. A read takes
// the (at most 17) bits from the four bytes at the read position at once.
class BlockBits {
public:
    BlockBits(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t read(int count)
    {
        const uint64_t byte = bit_ >> 3;
        uint32_t window = 0;
        if (byte + 4 <= size_) {
            const uint8_t* p = data_ + byte;
            window = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        } else {
            for (uint64_t k = byte; k < size_ && k < byte + 4; ++k)
                window |= uint32_t(data_[k]) << (8 * (k - byte));
        }
        const uint32_t v = (window >> (bit_ & 7)) & ((1u << count) - 1);
        bit_ += uint64_t(count);
        return v;
    }

    // Every bit of the block has been read: all further reads give 0.
    bool exhausted() const { return bit_ >= uint64_t(size_) * 8; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint64_t bit_ = 0;
};

// Bits: 8 or 16. Widths run from 1 to Bits + 1; the escapes below Bits + 1 name a new width
// in 3 (8-bit) or 4 (16-bit) bits, where a width at or above the current one is one higher.
template <int Bits, typename Out>
Result decompress(const uint8_t* data, uint32_t size, uint32_t* used, Out* out, uint32_t frames, uint32_t stride,
                  bool twoIntegrations)
{
    constexpr int kWidest = Bits + 1;
    constexpr int kEscapeBits = Bits == 8 ? 3 : 4;
    constexpr uint32_t kBlockFrames = Bits == 8 ? 32768 : 16384;
    constexpr uint32_t kMask = (1u << Bits) - 1;
    uint32_t at = 0;
    uint32_t done = 0;
    while (done < frames) {
        if (size - at < 2)
            return ERR_FORMAT;
        const uint32_t blockSize = uint32_t(data[at] | data[at + 1] << 8);
        at += 2;
        if (blockSize > size - at)
            return ERR_FORMAT;
        BlockBits bits(data + at, blockSize);
        at += blockSize;
        const uint32_t length = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        int width = kWidest;
        uint32_t acc1 = 0, acc2 = 0;
        auto changeTo = [&width](int w) { width = w < width ? w : w + 1; };
        for (uint32_t n = 0; n < length;) {
            if (width > kWidest) // a bad block: no wider codes exist
                return ERR_FORMAT;
            if (bits.exhausted()) {
                // Past the block's bits every code reads 0: at any width that is a delta of 0,
                // never an escape. The rest of the block integrates without reading.
                for (; n < length; ++n) {
                    acc2 += acc1;
                    out[std::size_t(done + n) * stride] = Out(twoIntegrations ? acc2 & kMask : acc1 & kMask);
                }
                break;
            }
            const uint32_t v = bits.read(width);
            if (width < 7) {
                if (v == 1u << (width - 1)) {
                    changeTo(int(bits.read(kEscapeBits)) + 1);
                    continue;
                }
            } else if (width < kWidest) {
                const uint32_t border = ((kMask) >> (kWidest - width)) - (Bits == 8 ? 4 : 8);
                if (v > border && v <= border + (Bits == 8 ? 8 : 16)) {
                    changeTo(int(v - border));
                    continue;
                }
            } else if (v & (1u << Bits)) { // the widest width
                width = int((v + 1) & 0xFF);
                if (width < 1)
                    return ERR_FORMAT;
                continue;
            }
            uint32_t delta = v;
            if (width < Bits) { // sign-extend from the width
                const uint32_t sign = 1u << (width - 1);
                delta = (v ^ sign) - sign;
            }
            acc1 += delta;
            acc2 += acc1;
            out[std::size_t(done + n) * stride] = Out(twoIntegrations ? acc2 & kMask : acc1 & kMask);
            ++n;
        }
        done += length;
    }
    if (used)
        *used = at;
    return RESULT_OK;
}

} // namespace

Result ItSampleDecompressor::decompress8(const uint8_t* data, uint32_t size, uint32_t* used, int8_t* out,
                                         uint32_t frames, uint32_t stride, bool twoIntegrations)
{
    return decompress<8>(data, size, used, out, frames, stride, twoIntegrations);
}

Result ItSampleDecompressor::decompress16(const uint8_t* data, uint32_t size, uint32_t* used, int16_t* out,
                                          uint32_t frames, uint32_t stride, bool twoIntegrations)
{
    return decompress<16>(data, size, used, out, frames, stride, twoIntegrations);
}

} // namespace SONO

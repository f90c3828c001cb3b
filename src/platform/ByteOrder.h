/*
 * Builds integers out of single bytes by shifting, so results do not depend on the host's byte
 * order and p needs no alignment. The Load and Store functions check no bounds; the caller must
 * supply the full width. BYTEREADER adds that check in Take, through which its reads pass, and
 * then picks a Load by m_order. BYTEWRITER mirrors it, picking a Store and appending the bytes.
 * Signed and floating values go through the unsigned form of the same width.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Explicit little- and big-endian access for file and wire formats. Formats are read field
// by field through these, never by copying structs.
namespace vossik {

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a p[3] of 0x80 or more shifted by 24
    // would not fit. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t(LoadLE32(p)) | (uint64_t(LoadLE32(p + 4)) << 32); }
inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | uint64_t(LoadBE32(p + 4)); }

inline void StoreLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) { StoreLE32(p, uint32_t(v)); StoreLE32(p + 4, uint32_t(v >> 32)); }
inline void StoreBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void StoreBE32(uint8_t* p, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void StoreBE64(uint8_t* p, uint64_t v) { StoreBE32(p, uint32_t(v >> 32)); StoreBE32(p + 4, uint32_t(v)); }

// memcpy carries the bits over unchanged; reading them through a cast pointer would break the
// aliasing rules.
inline float BitsToFloat(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }
inline uint32_t FloatToBits(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
inline double BitsToDouble(uint64_t b) { double d; std::memcpy(&d, &b, 8); return d; }
inline uint64_t DoubleToBits(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }

enum class Endian { Little, Big };

// Bounds-checked reader over a byte range. A read that would pass the end fails, leaves the
// output at zero and marks the reader failed; every later read fails too.
class BYTEREADER {
public:
    // The bytes are borrowed, not copied, so they must outlive the reader.
    BYTEREADER(const void* data, size_t size, Endian order = Endian::Little)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size), m_order(order) {}

    bool ReadU8(uint8_t& v);
    bool ReadU16(uint16_t& v);
    bool ReadU32(uint32_t& v);
    bool ReadU64(uint64_t& v);
    bool ReadI16(int16_t& v);
    bool ReadI32(int32_t& v);
    bool ReadI64(int64_t& v);
    bool ReadFloat(float& v);
    bool ReadDouble(double& v);
    bool ReadBytes(void* out, size_t n);
    bool Skip(size_t n);

    size_t Position() const { return m_pos; }
    // Cannot wrap, since Take keeps m_pos at or below m_size. A failed read does not move m_pos,
    // so this may be non-zero after a failure.
    size_t Remaining() const { return m_size - m_pos; }
    bool Failed() const { return m_failed; }
    // Affects later reads only; the position and the failed mark stay.
    void SetOrder(Endian order) { m_order = order; }

private:
    const uint8_t* Take(size_t n);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    Endian m_order;
    bool m_failed = false;
};

// Appends fields to a growing buffer in the chosen byte order.
class BYTEWRITER {
public:
    explicit BYTEWRITER(Endian order = Endian::Little) : m_order(order) {}

    void WriteU8(uint8_t v) { m_bytes.push_back(v); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteU64(uint64_t v);
    void WriteI16(int16_t v) { WriteU16(uint16_t(v)); }
    void WriteI32(int32_t v) { WriteU32(uint32_t(v)); }
    void WriteI64(int64_t v) { WriteU64(uint64_t(v)); }
    void WriteFloat(float v) { WriteU32(FloatToBits(v)); }
    void WriteDouble(double v) { WriteU64(DoubleToBits(v)); }
    void WriteBytes(const void* p, size_t n);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // Gives write access to bytes already appended, for example to fill in a length known only at
    // the end.
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    Endian m_order;
};

} // namespace vossik

// A growable bit buffer, the body of every network message.
#include "Scene/net/BitStream.h"

#include "core/base/ErrorLog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vossik {

BITSTREAM::~BITSTREAM() { ReleaseStorage(); }

void BITSTREAM::ReleaseStorage()
{
    if (ownsData && data != inlineBuffer)
        std::free(data);
    data = inlineBuffer;
    bitsAllocated = kInlineBits;
}

bool BITSTREAM::ReserveBits(uint32_t n)
{
    // Growth happens only when the byte that would hold the last needed bit lies beyond the byte of
    // the last allocated bit; it then doubles the need, so a stream written a byte at a time moves
    // to the heap once and reallocates only logarithmically often.
    const uint64_t need = uint64_t(bitsUsed) + n;
    if (need == 0)
        return true;
    // The doubled need below must still count in 32 bits.
    if (need > 0x7FFFFFF0u) {
        ERRORLOG::LogError("%s> stream cannot grow to %llu bits", "BITSTREAM::ReserveBits", (unsigned long long)need);
        return false;
    }
    const uint32_t lastNeeded = uint32_t(need - 1) & ~7u;
    const uint32_t lastAllocated = bitsAllocated > 0 ? (bitsAllocated - 1) & ~7u : 0;
    if (bitsAllocated > 0 && lastNeeded <= lastAllocated) {
        if (need > bitsAllocated)
            bitsAllocated = uint32_t(need);
        return true;
    }
    if (!ownsData) {
        ERRORLOG::LogError("%s> a read view cannot grow", "BITSTREAM::ReserveBits");
        return false;
    }
    const uint32_t newBits = uint32_t(2 * need);
    const uint32_t newBytes = (newBits + 7) / 8;
    if (data == inlineBuffer) {
        if (newBytes > kInlineBytes) {
            auto* block = static_cast<uint8_t*>(std::calloc(newBytes, 1));
            if (!block) {
                ERRORLOG::LogError("%s> out of memory for %u bytes", "BITSTREAM::ReserveBits", newBytes);
                return false;
            }
            std::memcpy(block, inlineBuffer, std::min<uint32_t>((bitsAllocated + 7) / 8, kInlineBytes));
            data = block;
        }
    } else {
        const uint32_t oldBytes = (bitsAllocated + 7) / 8;
        auto* block = static_cast<uint8_t*>(std::realloc(data, newBytes));
        if (!block) {
            ERRORLOG::LogError("%s> out of memory for %u bytes", "BITSTREAM::ReserveBits", newBytes);
            return false;
        }
        if (newBytes > oldBytes)
            std::memset(block + oldBytes, 0, newBytes - oldBytes);
        data = block;
    }
    if (newBits > bitsAllocated)
        bitsAllocated = newBits;
    return true;
}

void BITSTREAM::WriteBits(const void* source, uint32_t n)
{
    if (n == 0 || !ReserveBits(n))
        return;
    // Bits fill each byte from its most significant end; a last partial source byte gives its low
    // bits, moved to the top first.
    const auto* bytes = static_cast<const uint8_t*>(source);
    const uint32_t m = bitsUsed % 8;
    uint32_t remaining = n;
    if (m == 0 && remaining >= 8) {
        // On a byte boundary whole bytes are stored as they are.
        const uint32_t whole = remaining / 8;
        std::memcpy(data + bitsUsed / 8, bytes, whole);
        bytes += whole;
        bitsUsed += whole * 8;
        remaining -= whole * 8;
    }
    for (; remaining > 0; ++bytes) {
        const uint32_t take = remaining < 8 ? remaining : 8;
        uint8_t b = *bytes;
        if (take < 8)
            b = uint8_t(b << (8 - take));
        uint8_t* at = data + bitsUsed / 8;
        if (m == 0) {
            at[0] = b;
        } else {
            at[0] = uint8_t(at[0] | (b >> m));
            // The spill-over starts a fresh byte.
            if (8 - m < take)
                at[1] = uint8_t(b << (8 - m));
        }
        bitsUsed += take;
        remaining -= take;
    }
}

// One bit.
void BITSTREAM::WriteBool(bool b)
{
    const uint8_t bit = b ? 1 : 0;
    WriteBits(&bit, 1);
}

void BITSTREAM::WriteUInt8(uint8_t v) { WriteBits(&v, 8); }

// Values of several bytes go low byte first, whatever the machine's order.
void BITSTREAM::WriteUInt16(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBits(b, 16);
}

// Four bytes, low byte first.
void BITSTREAM::WriteUInt32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBits(b, 32);
}

// The float's bit pattern as a 32-bit value.
void BITSTREAM::WriteFloat(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    WriteUInt32(u);
}

// Three floats, x first.
void BITSTREAM::WriteVector3(const VECTOR3& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

// An id as its serial (32 bits), index and type (16 bits each).
void BITSTREAM::WriteSafeIdRef(const SAFEID& id)
{
    WriteInt32(id.serial);
    WriteInt16(id.index);
    WriteInt16(id.type);
}

namespace {
// |c| x 65535 truncated; components outside -1..1 (never in a unit quaternion) saturate.
uint16_t QuantiseComponent(float c)
{
    const float a = std::fabs(c);
    if (!(a < 1.0f))
        return a >= 1.0f ? 65535 : 0;
    return uint16_t(a * 65535.0f);
}
} // namespace

void BITSTREAM::WriteCompressedQuaternion(float x, float y, float z, float w)
{
    WriteBool(x < 0);
    WriteBool(y < 0);
    WriteBool(z < 0);
    WriteBool(w < 0);
    WriteUInt16(QuantiseComponent(y));
    WriteUInt16(QuantiseComponent(z));
    WriteUInt16(QuantiseComponent(w));
}

bool BITSTREAM::ReadBits(void* destination, uint32_t n)
{
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t outBytes = (n + 7) / 8;
    // A read past the end gives zeros and leaves the position where it was.
    if (uint64_t(readOffset) + n > bitsUsed) {
        std::memset(out, 0, outBytes);
        return false;
    }
    std::memset(out, 0, outBytes);
    uint32_t remaining = n;
    if (readOffset % 8 == 0 && remaining >= 8) {
        const uint32_t whole = remaining / 8;
        std::memcpy(out, data + readOffset / 8, whole);
        out += whole;
        readOffset += whole * 8;
        remaining -= whole * 8;
    }
    for (; remaining > 0; ++out) {
        const uint32_t take = remaining < 8 ? remaining : 8;
        const uint32_t m = readOffset % 8;
        const uint8_t* at = data + readOffset / 8;
        uint32_t v = uint32_t(at[0]) << m;
        // Only touch the next byte when the bits really run into it.
        if (m + take > 8)
            v |= uint32_t(at[1]) >> (8 - m);
        v &= 0xFF;
        if (take < 8)
            v >>= (8 - take);
        *out = uint8_t(v);
        readOffset += take;
        remaining -= take;
    }
    return true;
}

bool BITSTREAM::ReadBool(bool& out)
{
    uint8_t bit;
    if (!ReadBits(&bit, 1))
        return false;
    out = bit != 0;
    return true;
}

bool BITSTREAM::ReadUInt8(uint8_t& out) { return ReadBits(&out, 8); }

bool BITSTREAM::ReadUInt16(uint16_t& out)
{
    uint8_t b[2];
    const bool ok = ReadBits(b, 16);
    out = uint16_t(b[0] | (b[1] << 8));
    return ok;
}

bool BITSTREAM::ReadInt16(int16_t& out)
{
    uint16_t u;
    const bool ok = ReadUInt16(u);
    out = int16_t(u);
    return ok;
}

bool BITSTREAM::ReadUInt32(uint32_t& out)
{
    uint8_t b[4];
    const bool ok = ReadBits(b, 32);
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return ok;
}

bool BITSTREAM::ReadInt32(int32_t& out)
{
    uint32_t u;
    const bool ok = ReadUInt32(u);
    out = int32_t(u);
    return ok;
}

bool BITSTREAM::ReadFloat(float& out)
{
    uint32_t u;
    const bool ok = ReadUInt32(u);
    std::memcpy(&out, &u, 4);
    return ok;
}

// Three floats; zero and false when fewer than 96 bits are left.
bool BITSTREAM::ReadVector3(VECTOR3& out)
{
    if (BitsLeft() < 96) {
        out = VECTOR3();
        return false;
    }
    ReadFloat(out.x);
    ReadFloat(out.y);
    ReadFloat(out.z);
    return true;
}

// An id; the null id and false when fewer than 64 bits are left.
bool BITSTREAM::ReadSafeId(SAFEID& out)
{
    if (BitsLeft() < 64) {
        out = SAFEID(0, 0, 0);
        return false;
    }
    ReadInt32(out.serial);
    ReadInt16(out.index);
    ReadInt16(out.type);
    return true;
}

bool BITSTREAM::ReadCompressedQuaternion(float& x, float& y, float& z, float& w)
{
    // Rebuilds x's magnitude from the other three, then applies the four signs.
    bool sx = false, sy = false, sz = false, sw = false;
    ReadBool(sx);
    ReadBool(sy);
    ReadBool(sz);
    ReadBool(sw);
    uint16_t uy = 0, uz = 0, uw = 0;
    ReadUInt16(uy);
    ReadUInt16(uz);
    if (!ReadUInt16(uw))
        return false;
    const float fy = float(uy) / 65535.0f;
    const float fz = float(uz) / 65535.0f;
    const float fw = float(uw) / 65535.0f;
    // A sender's quaternion a little off unit length can put the three squares past 1: |x| is 0.
    float t = 1.0f - fy * fy - fz * fz - fw * fw;
    if (t < 0.0f)
        t = 0.0f;
    const float fx = std::sqrt(t);
    x = sx ? -fx : fx;
    y = sy ? -fy : fy;
    z = sz ? -fz : fz;
    w = sw ? -fw : fw;
    return true;
}

NETMSG::NETMSG(uint8_t type_) : type(type_) { WriteUInt8(type_); }

NETMSG::NETMSG(const uint8_t* bytes, uint32_t count, float time_) : time(time_)
{
    data = const_cast<uint8_t*>(bytes); // read only: a view never writes or frees
    ownsData = 0;
    bitsUsed = bitsAllocated = count * 8;
}

void NETMSG::Reset()
{
    bitsUsed = 0;
    readOffset = 0;
    // Writes start on a byte boundary and store whole bytes, so stale bits need no clearing.
    WriteUInt8(type);
    extraData = nullptr;
    extraSize = 0;
}

void NETMSG::InitReadView(const NETMSG& source)
{
    ReleaseStorage();
    bitsUsed = bitsAllocated = (source.bitsUsed + 7) & ~7u;
    ownsData = 0;
    data = source.data;
    time = source.time;
    readOffset = source.readOffset;
    extraData = nullptr;
    extraSize = 0;
    uint8_t t = 0;
    ReadBits(&t, 8);
    type = t;
}

} // namespace vossik

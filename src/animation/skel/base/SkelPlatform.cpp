// Byte-level encodings of the packed formats: little-endian 32-bit integers and floats, length-
// prefixed strings, and the big-endian forms of the mesh variant.
#include "animation/skel/base/SkelPlatform.h"

#include "platform/ByteOrder.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

using vossik::BitsToFloat;
using vossik::FloatToBits;

bool SkelPlatform::ReadBytes(std::istream& in, void* buffer, int length)
{
    if (!buffer || length < 0) {
        in.setstate(std::ios::failbit);
        return false;
    }
    in.read(static_cast<char*>(buffer), length);
    if (!in) {
        std::memset(buffer, 0, size_t(length));
        return false;
    }
    return true;
}

// A little-endian 32-bit integer; 0 when the read fails.
bool SkelPlatform::ReadInteger(std::istream& in, int& value)
{
    uint8_t b[4];
    value = 0;
    if (!ReadBytes(in, b, 4))
        return false;
    value = int(vossik::LoadLE32(b));
    return true;
}

// A little-endian float; 0 when the read fails.
bool SkelPlatform::ReadFloat(std::istream& in, float& value)
{
    uint8_t b[4];
    value = 0.0f;
    if (!ReadBytes(in, b, 4))
        return false;
    value = BitsToFloat(vossik::LoadLE32(b));
    return true;
}

std::string SkelPlatform::StringFromBytes(const char* bytes, size_t length)
{
    const void* zero = std::memchr(bytes, 0, length);
    return std::string(bytes, zero ? static_cast<const char*>(zero) - bytes : length);
}

// A string is a 32-bit length, then that many bytes (the writer includes a zero byte). Lengths
// over limit (what the source can still hold) are refused before the allocation.
bool SkelPlatform::ReadString(std::istream& in, std::string& text, uint64_t limit)
{
    int length = 0;
    if (!ReadInteger(in, length))
        return false;
    if (length < 0 || uint64_t(length) > limit) {
        in.setstate(std::ios::failbit);
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(length));
    if (length > 0 && !ReadBytes(in, bytes.data(), length))
        return false;
    text = StringFromBytes(bytes.data(), bytes.size());
    return true;
}

// Writers: raw bytes, then little-endian and big-endian numbers.
bool SkelPlatform::WriteBytes(std::ostream& out, const void* buffer, int length)
{
    out.write(static_cast<const char*>(buffer), length);
    return bool(out);
}

bool SkelPlatform::WriteInteger(std::ostream& out, int value)
{
    uint8_t b[4];
    vossik::StoreLE32(b, uint32_t(value));
    return WriteBytes(out, b, 4);
}

bool SkelPlatform::WriteFloat(std::ostream& out, float value)
{
    uint8_t b[4];
    vossik::StoreLE32(b, FloatToBits(value));
    return WriteBytes(out, b, 4);
}

bool SkelPlatform::WriteShort(std::ostream& out, uint16_t value)
{
    uint8_t b[2];
    vossik::StoreLE16(b, value);
    return WriteBytes(out, b, 2);
}

// Big-endian forms, for the byte-swapped file kind.
bool SkelPlatform::WriteIntegerBigEndian(std::ostream& out, int value)
{
    uint8_t b[4];
    vossik::StoreBE32(b, uint32_t(value));
    return WriteBytes(out, b, 4);
}

bool SkelPlatform::WriteFloatBigEndian(std::ostream& out, float value)
{
    uint8_t b[4];
    vossik::StoreBE32(b, FloatToBits(value));
    return WriteBytes(out, b, 4);
}

bool SkelPlatform::WriteShortBigEndian(std::ostream& out, uint16_t value)
{
    uint8_t b[2];
    vossik::StoreBE16(b, value);
    return WriteBytes(out, b, 2);
}

// The length counts the closing zero byte, which is written too.
bool SkelPlatform::WriteString(std::ostream& out, const std::string& text)
{
    if (!WriteInteger(out, int(text.size() + 1)))
        return false;
    return WriteBytes(out, text.c_str(), int(text.size() + 1));
}

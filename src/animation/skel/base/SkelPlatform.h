#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// Byte-level encodings of the packed formats: little-endian 32-bit integers and floats,
// length-prefixed strings, and the big-endian forms of the mesh variant.
class SkelPlatform {
public:
    virtual ~SkelPlatform() = default;

    // Stream reads: true when the stream has neither failed nor gone bad. A failed read leaves
    // the value 0. A string longer than `limit` bytes fails without being read.
    static bool ReadBytes(std::istream& in, void* buffer, int length);
    static bool ReadFloat(std::istream& in, float& value);
    static bool ReadInteger(std::istream& in, int& value);
    static bool ReadString(std::istream& in, std::string& text, uint64_t limit);

    // Text of a stored string's L bytes: up to the first zero byte, or all of them.
    static std::string StringFromBytes(const char* bytes, size_t length);

    static bool WriteBytes(std::ostream& out, const void* buffer, int length);
    static bool WriteFloat(std::ostream& out, float value);
    static bool WriteInteger(std::ostream& out, int value);
    static bool WriteShort(std::ostream& out, uint16_t value);
    static bool WriteFloatBigEndian(std::ostream& out, float value);
    static bool WriteIntegerBigEndian(std::ostream& out, int value);
    static bool WriteShortBigEndian(std::ostream& out, uint16_t value);
    static bool WriteString(std::ostream& out, const std::string& text);
};

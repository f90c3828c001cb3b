// Explicit little- and big-endian reads and writes for file and wire formats, and the bounded byte
// reader.
#include "platform/ByteOrder.h"

namespace vossik {

// Once a read fails every later read fails too, so a parser may check the reader once at the end.
// The comparison is written as n > size - pos so a huge n cannot wrap around.
const uint8_t* BYTEREADER::Take(size_t n)
{
    if (m_failed || n > m_size - m_pos) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_data + m_pos;
    m_pos += n;
    return p;
}

// A failed read stores 0, so a caller that ignores the answer still reads a defined value.
bool BYTEREADER::ReadU8(uint8_t& v)
{
    const uint8_t* p = Take(1);
    v = p ? *p : 0;
    return p != nullptr;
}

// Multi-byte reads follow the reader's byte order.
bool BYTEREADER::ReadU16(uint16_t& v)
{
    const uint8_t* p = Take(2);
    v = p ? (m_order == Endian::Little ? LoadLE16(p) : LoadBE16(p)) : 0;
    return p != nullptr;
}

bool BYTEREADER::ReadU32(uint32_t& v)
{
    const uint8_t* p = Take(4);
    v = p ? (m_order == Endian::Little ? LoadLE32(p) : LoadBE32(p)) : 0;
    return p != nullptr;
}

bool BYTEREADER::ReadU64(uint64_t& v)
{
    const uint8_t* p = Take(8);
    v = p ? (m_order == Endian::Little ? LoadLE64(p) : LoadBE64(p)) : 0;
    return p != nullptr;
}

// Signed reads take the unsigned bits as they are.
bool BYTEREADER::ReadI16(int16_t& v)
{
    uint16_t u;
    bool ok = ReadU16(u);
    v = int16_t(u);
    return ok;
}

bool BYTEREADER::ReadI32(int32_t& v)
{
    uint32_t u;
    bool ok = ReadU32(u);
    v = int32_t(u);
    return ok;
}

bool BYTEREADER::ReadI64(int64_t& v)
{
    uint64_t u;
    bool ok = ReadU64(u);
    v = int64_t(u);
    return ok;
}

// Floats travel as their bit patterns.
bool BYTEREADER::ReadFloat(float& v)
{
    uint32_t u;
    bool ok = ReadU32(u);
    v = BitsToFloat(u);
    return ok;
}

bool BYTEREADER::ReadDouble(double& v)
{
    uint64_t u;
    bool ok = ReadU64(u);
    v = BitsToDouble(u);
    return ok;
}

// Copies n bytes out; nothing is copied when the reader is short.
bool BYTEREADER::ReadBytes(void* out, size_t n)
{
    const uint8_t* p = Take(n);
    if (p && n)
        std::memcpy(out, p, n);
    return p != nullptr;
}

// Moves past n bytes.
bool BYTEREADER::Skip(size_t n) { return Take(n) != nullptr; }

// The writer only appends; it never fails.
void BYTEWRITER::WriteU16(uint16_t v)
{
    uint8_t b[2];
    m_order == Endian::Little ? StoreLE16(b, v) : StoreBE16(b, v);
    WriteBytes(b, 2);
}

void BYTEWRITER::WriteU32(uint32_t v)
{
    uint8_t b[4];
    m_order == Endian::Little ? StoreLE32(b, v) : StoreBE32(b, v);
    WriteBytes(b, 4);
}

void BYTEWRITER::WriteU64(uint64_t v)
{
    uint8_t b[8];
    m_order == Endian::Little ? StoreLE64(b, v) : StoreBE64(b, v);
    WriteBytes(b, 8);
}

// Appends raw bytes.
void BYTEWRITER::WriteBytes(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
}

} // namespace vossik

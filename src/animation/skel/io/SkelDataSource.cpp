// Where a packed reader takes its bytes from. A failed read leaves the value 0 and the source
// failed: Ok turns false and every later read fails too.
#include "animation/skel/io/SkelDataSource.h"

#include "animation/skel/base/SkelError.h"
#include "animation/skel/base/SkelPlatform.h"
#include "platform/ByteOrder.h"

#include <cstring>
#include <istream>

// A stream source is usable while its stream has not failed.
bool SkelStreamSource::Ok() const { return m_stream && !m_stream->fail(); }

// Records why the source failed: no stream, or a failed read.
void SkelStreamSource::SetError() const
{
    if (!m_stream)
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "streamsource", __LINE__);
    else
        SkelError::SetLastError(SkelError::SKELERR_BAD_SOURCE, "streamsource", __LINE__);
}

// Reads raw bytes; on a failed source the buffer is zeroed.
bool SkelStreamSource::ReadBytes(void* buffer, int length)
{
    if (!Ok()) {
        if (buffer && length > 0)
            std::memset(buffer, 0, size_t(length));
        return false;
    }
    return SkelPlatform::ReadBytes(*m_stream, buffer, length);
}

// A little-endian float or integer; 0 when the read fails.
bool SkelStreamSource::ReadFloat(float& value)
{
    value = 0.0f;
    return Ok() && SkelPlatform::ReadFloat(*m_stream, value);
}

bool SkelStreamSource::ReadInteger(int& value)
{
    value = 0;
    return Ok() && SkelPlatform::ReadInteger(*m_stream, value);
}

// A string's length may not exceed what the stream can still hold after its length word.
bool SkelStreamSource::ReadString(std::string& text)
{
    if (!Ok())
        return false;
    const uint64_t remaining = Remaining();
    return SkelPlatform::ReadString(*m_stream, text, remaining >= 4 ? remaining - 4 : 0);
}

// Bytes left in the stream, found by seeking to the end and back; unknown (a stream that cannot
// seek) counts as unlimited, and the stream's state is restored.
uint64_t SkelStreamSource::Remaining() const
{
    if (!Ok())
        return 0;
    const std::streampos here = m_stream->tellg();
    if (here == std::streampos(-1))
        return UINT64_MAX;
    m_stream->seekg(0, std::ios::end);
    const std::streampos end = m_stream->tellg();
    m_stream->seekg(here);
    if (end == std::streampos(-1) || !*m_stream) {
        m_stream->clear(m_stream->rdstate() & ~std::ios::failbit);
        m_stream->seekg(here);
        return UINT64_MAX;
    }
    return end > here ? uint64_t(end - here) : 0;
}

// Records why the source failed: no block, or a read past its end.
void SkelBufferSource::SetError() const
{
    if (!m_block)
        SkelError::SetLastError(SkelError::SKELERR_NULL_BUFFER, "buffersource", __LINE__);
    else
        SkelError::SetLastError(SkelError::SKELERR_BAD_SOURCE, "buffersource", __LINE__);
}

// The next length bytes of the block, or null (and the source failed) when fewer are left.
const uint8_t* SkelBufferSource::Take(size_t length)
{
    if (!Ok() || length > m_size - m_offset) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_block + m_offset;
    m_offset += length;
    return p;
}

// Copies the next length bytes out; a short block zeroes the buffer.
bool SkelBufferSource::ReadBytes(void* buffer, int length)
{
    if (!buffer || length < 0)
        return false;
    const uint8_t* p = Take(size_t(length));
    if (!p) {
        std::memset(buffer, 0, size_t(length));
        return false;
    }
    std::memcpy(buffer, p, size_t(length));
    return true;
}

// A little-endian float from the next four bytes; 0 past the end.
bool SkelBufferSource::ReadFloat(float& value)
{
    value = 0.0f;
    const uint8_t* p = Take(4);
    if (!p)
        return false;
    value = vossik::BitsToFloat(vossik::LoadLE32(p));
    return true;
}

// A little-endian integer from the next four bytes; 0 past the end.
bool SkelBufferSource::ReadInteger(int& value)
{
    value = 0;
    const uint8_t* p = Take(4);
    if (!p)
        return false;
    value = int(vossik::LoadLE32(p));
    return true;
}

// A string: its stored length, then that many bytes; the text ends at the first zero byte.
bool SkelBufferSource::ReadString(std::string& text)
{
    int length = 0;
    if (!ReadInteger(length))
        return false;
    if (length < 0) {
        m_failed = true;
        return false;
    }
    const uint8_t* p = Take(size_t(length));
    if (!p)
        return false;
    // Advances by exactly the stored length, as the stream source does, so a string without
    // its zero byte cannot shift the records after it.
    text = SkelPlatform::StringFromBytes(reinterpret_cast<const char*>(p), size_t(length));
    return true;
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// Where a packed reader takes its bytes from. A failed read leaves the value 0 and the source
// failed: Ok turns false and every later read fails too.
class SkelDataSource {
public:
    virtual ~SkelDataSource() = default;
    virtual bool Ok() const = 0;
    // Records why the source cannot be read.
    virtual void SetError() const = 0;
    virtual bool ReadBytes(void* buffer, int length) = 0;
    virtual bool ReadFloat(float& value) = 0;
    virtual bool ReadInteger(int& value) = 0;
    virtual bool ReadString(std::string& text) = 0;
    // Bytes left to read; UINT64_MAX when the source cannot tell. Readers check counts
    // against it before reserving anything.
    virtual uint64_t Remaining() const = 0;
};

// Reads a caller-owned input stream.
class SkelStreamSource : public SkelDataSource {
public:
    explicit SkelStreamSource(std::istream* stream) : m_stream(stream) {}
    explicit SkelStreamSource(std::istream& stream) : m_stream(&stream) {}

    bool Ok() const override;
    void SetError() const override;
    bool ReadBytes(void* buffer, int length) override;
    bool ReadFloat(float& value) override;
    bool ReadInteger(int& value) override;
    bool ReadString(std::string& text) override;
    uint64_t Remaining() const override;

private:
    std::istream* m_stream;
};

// Reads a caller-owned memory block of known size; a read past its end fails.
class SkelBufferSource : public SkelDataSource {
public:
    SkelBufferSource(const void* block, size_t size) : m_block(static_cast<const uint8_t*>(block)), m_size(size) {}

    bool Ok() const override { return m_block && !m_failed; }
    void SetError() const override;
    bool ReadBytes(void* buffer, int length) override;
    bool ReadFloat(float& value) override;
    bool ReadInteger(int& value) override;
    bool ReadString(std::string& text) override;
    uint64_t Remaining() const override { return m_failed ? 0 : m_size - m_offset; }
    size_t GetOffset() const { return m_offset; }

private:
    const uint8_t* Take(size_t length);

    const uint8_t* m_block;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};

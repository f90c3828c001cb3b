#pragma once
// A fuzz target's input read front to back; past its end every read gives zeros, so a target
// never has to check the length itself.
#include <cstddef>
#include <cstdint>
#include <string>

class FUZZBYTES {
public:
    FUZZBYTES(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
    bool More() const { return m_at < m_size; }
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t I32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(U8()) << (8 * i);
        return int32_t(v);
    }
    // At most n bytes as text.
    std::string Text(size_t n)
    {
        std::string out;
        while (n-- > 0 && m_at < m_size)
            out += char(m_data[m_at++]);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

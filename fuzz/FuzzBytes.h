#pragma once
// A fuzz target's input read front to back; past its end every read gives zeros, so a target
// never has to check the length itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // A float, often an edge value: a selector byte gives 0, -1, NaN, +inf or -inf (5 of its 8
    // values), else the next four bytes' bits.
    float Float()
    {
        switch (U8() % 8) {
        case 0: return 0.0f;
        case 1: return -1.0f;
        case 2: return NAN;
        case 3: return INFINITY;
        case 4: return -INFINITY;
        default: {
            const int32_t bits = I32();
            float v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        }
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

#pragma once
#include <cstdint>

namespace vossik {

// The plain string value held by objects: a pointer and a length, the buffer exactly
// length + 1 units taken from the size-class allocator (so the length tells its class).
// The empty string is (null, 0). Narrow form: LITESTRING; wide (UTF-16) form: LITESTRINGW.
template <class T>
class LITESTRINGT {
public:
    LITESTRINGT() = default;
    explicit LITESTRINGT(const T* text) { Assign(text); }
    LITESTRINGT(const LITESTRINGT& other) { Assign(other.m_text); }
    LITESTRINGT(LITESTRINGT&& other) noexcept : m_text(other.m_text), m_length(other.m_length)
    {
        other.m_text = nullptr;
        other.m_length = 0;
    }
    LITESTRINGT& operator=(const LITESTRINGT& other)
    {
        if (this != &other)
            Assign(other.m_text);
        return *this;
    }
    LITESTRINGT& operator=(LITESTRINGT&& other) noexcept;
    ~LITESTRINGT() { Clear(); }

    // The string's own buffer leaves it unchanged; null or empty empties it.
    void Assign(const T* text);
    void Clear();
    const T* CStr() const;
    const T* Data() const { return m_text; }
    uint32_t Length() const { return m_length; }
    bool Empty() const { return !m_text || !m_text[0]; }

    bool Equals(const LITESTRINGT& other) const;
    // True when the texts differ.
    bool Compare(const LITESTRINGT& other) const { return !Equals(other); }
    // A null or empty text equals only an empty string.
    bool EqualsText(const T* text) const;

    // A buffer of n units (0 empties the string), the length n - 1, the old text kept as far as it fits.
    void Reserve(uint32_t n);

protected:
    static T* Take(uint32_t units);
    static void Give(T* text, uint32_t units);

    T* m_text = nullptr;
    uint32_t m_length = 0;
};

extern template class LITESTRINGT<char>;
extern template class LITESTRINGT<char16_t>;

class LITESTRING : public LITESTRINGT<char> {
public:
    using LITESTRINGT<char>::LITESTRINGT;

    // The low byte of each wide unit, written into the present buffer (grown when too small);
    // the length stays that of the buffer.
    const char* NarrowFrom(const char16_t* wide);
};

class LITESTRINGW : public LITESTRINGT<char16_t> {
public:
    using LITESTRINGT<char16_t>::LITESTRINGT;

    void ReserveWide(uint32_t n) { Reserve(n); }
    void ClearWide() { Clear(); }
    // Each byte becomes one unit (0-255).
    void WidenFrom(const char* narrow);
    // "WC" followed by three alphabet characters per unit is decoded (written by tools for texts
    // past Latin-1); any other text, or one whose length does not fit, is widened as it is. A
    // decoded text that starts with unit 0 is empty.
    void AssignNarrowOrWC(const char* narrow);
    // At most 511 units into a 512-byte buffer; units above 255 become '?'.
    void ToNarrowBuffer(char* buffer512) const;
};

// The 6-bit value of a character of the WC alphabet (A-Z, a-z, 0-9, '*', '+'); 0 for any other.
int WCDigit(char c);

} // namespace vossik

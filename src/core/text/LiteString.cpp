// The plain string value held by objects: a pointer and a length in a buffer from the size-class
// allocator, narrow and wide, with the "WC" wide encoding.
#include "core/text/LiteString.h"

#include "core/memory/PooledAlloc.h"

#include <cstring>
#include <string>

namespace vossik {

namespace {
// The number of units before the terminator.
template <class T>
uint32_t TextLength(const T* text)
{
    return uint32_t(std::char_traits<T>::length(text));
}

// A shared empty text, so CStr never returns null.
template <class T>
const T* EmptyText()
{
    static const T empty[1] = {};
    return empty;
}
} // namespace

// The "WC" encoding stores a wide text in ASCII: "WC" then three base-64 digits per UTF-16 unit,
// least significant first.
int WCDigit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '*')
        return 62;
    if (c == '+')
        return 63;
    return 0;
}

// Buffers come from the size-class allocator, sized in units with the end mark.
template <class T>
T* LITESTRINGT<T>::Take(uint32_t units)
{
    return static_cast<T*>(PooledAlloc(size_t(units) * sizeof(T)));
}

// Returns a buffer of that many units to the allocator.
template <class T>
void LITESTRINGT<T>::Give(T* text, uint32_t units)
{
    PooledFree(size_t(units) * sizeof(T), text);
}

// A move takes the buffer over; the source is left empty.
template <class T>
LITESTRINGT<T>& LITESTRINGT<T>::operator=(LITESTRINGT&& other) noexcept
{
    if (this != &other) {
        Clear();
        m_text = other.m_text;
        m_length = other.m_length;
        other.m_text = nullptr;
        other.m_length = 0;
    }
    return *this;
}

// Copies a text in; an empty or null text leaves the string empty with no buffer. A failed
// allocation leaves it empty too.
template <class T>
void LITESTRINGT<T>::Assign(const T* text)
{
    if (text && text == m_text)
        return;
    T* old = m_text;
    const uint32_t oldLength = m_length;
    m_text = nullptr;
    m_length = 0;
    // The new text may lie inside the old buffer: copy it before the old buffer goes.
    if (text && text[0]) {
        const uint32_t length = TextLength(text);
        T* buffer = Take(length + 1);
        if (buffer) {
            std::memcpy(buffer, text, size_t(length + 1) * sizeof(T));
            m_text = buffer;
            m_length = length;
        }
    }
    if (old)
        Give(old, oldLength + 1);
}

// Frees the buffer; the string is empty again.
template <class T>
void LITESTRINGT<T>::Clear()
{
    if (m_text)
        Give(m_text, m_length + 1);
    m_text = nullptr;
    m_length = 0;
}

// The text, or the shared empty text when there is no buffer.
template <class T>
const T* LITESTRINGT<T>::CStr() const
{
    return m_text ? m_text : EmptyText<T>();
}

// Compared unit by unit; an empty string equals an empty text.
template <class T>
bool LITESTRINGT<T>::Equals(const LITESTRINGT& other) const
{
    const T* a = CStr();
    const T* b = other.CStr();
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A null text counts as empty.
template <class T>
bool LITESTRINGT<T>::EqualsText(const T* text) const
{
    if (!text || !text[0])
        return Empty();
    const T* a = CStr();
    while (*a && *a == *text) {
        ++a;
        ++text;
    }
    return *a == *text;
}

// Grows the buffer to n units, keeping what fits and zero-filling the rest; the length becomes
// n - 1, so the string reads as its old text until written.
template <class T>
void LITESTRINGT<T>::Reserve(uint32_t n)
{
    if (n == 0) {
        Clear();
        return;
    }
    T* buffer = Take(n);
    if (!buffer)
        return;
    std::memset(buffer, 0, size_t(n) * sizeof(T));
    if (m_text) {
        uint32_t keep = 0;
        while (keep < n - 1 && m_text[keep])
            ++keep;
        std::memcpy(buffer, m_text, size_t(keep) * sizeof(T));
        Give(m_text, m_length + 1);
    }
    m_text = buffer;
    m_length = n - 1;
}

// The narrow and wide strings are the only instances.
template class LITESTRINGT<char>;
template class LITESTRINGT<char16_t>;

const char* LITESTRING::NarrowFrom(const char16_t* wide)
{
    if (m_text)
        std::memset(m_text, 0, m_length + 1);
    const uint32_t length = wide ? TextLength(wide) : 0;
    if (m_length < length)
        Reserve(length + 1);
    if (!m_text)
        return EmptyText<char>();
    for (uint32_t i = 0; i < length; ++i)
        m_text[i] = char(wide[i] & 0xFF);
    m_text[length] = 0;
    return m_text;
}

void LITESTRINGW::WidenFrom(const char* narrow)
{
    Clear();
    if (!narrow || !narrow[0])
        return;
    const uint32_t length = TextLength(narrow);
    char16_t* buffer = Take(length + 1);
    if (!buffer)
        return;
    for (uint32_t i = 0; i <= length; ++i)
        buffer[i] = char16_t(static_cast<unsigned char>(narrow[i]));
    m_text = buffer;
    m_length = length;
}

void LITESTRINGW::AssignNarrowOrWC(const char* narrow)
{
    const uint32_t length = narrow ? TextLength(narrow) : 0;
    if (length < 2 || narrow[0] != 'W' || narrow[1] != 'C' || (length - 2) % 3 != 0) {
        WidenFrom(narrow);
        return;
    }
    Clear();
    const uint32_t units = (length - 2) / 3;
    if (units == 0)
        return;
    char16_t* buffer = Take(units + 1);
    if (!buffer)
        return;
    const char* p = narrow + 2;
    for (uint32_t i = 0; i < units; ++i, p += 3)
        buffer[i] = char16_t(WCDigit(p[0]) + 64 * WCDigit(p[1]) + 4096 * WCDigit(p[2]));
    buffer[units] = 0;
    if (buffer[0] == 0) {
        Give(buffer, units + 1);
        return;
    }
    m_text = buffer;
    m_length = units;
}

void LITESTRINGW::ToNarrowBuffer(char* buffer512) const
{
    const char16_t* src = CStr();
    int i = 0;
    for (; i < 511 && src[i]; ++i)
        buffer512[i] = src[i] < 256 ? char(src[i]) : '?';
    buffer512[i] = 0;
}

} // namespace vossik

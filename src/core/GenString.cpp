/*
 * Keeps one growable text buffer per string, in either character width, taken from a pool when
 * small and from the heap otherwise. Text enters through Assign, which has Reserve size the buffer
 * and then copies; Format builds its text first and hands it to Assign. One flag records where the
 * buffer came from, so that it goes back there, and another whether the cached length still holds.
 * Tokens are offsets into the buffer, kept in a separate array.
 */
#include "core/GenString.h"

#include "core/ErrorLog.h"
#include "core/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vossik {

namespace {
template <class T>
uint32_t TextLength(const T* text)
{
    return uint32_t(std::char_traits<T>::length(text));
}
} // namespace

template <class T>
MEMORYMANAGER& GENSTRINGT<T>::TextPool()
{
    if constexpr (kWide)
        return WideTextPool();
    else
        return NarrowTextPool();
}

template <class T>
GENSTRINGT<T>::GENSTRINGT() : m_tokens(&TokenArrayPool())
{
}

template <class T>
GENSTRINGT<T>::GENSTRINGT(const GENSTRINGT& other) : GENSTRINGT()
{
    // Only the text is copied; the new string starts without tokens.
    Assign(other.m_text);
}

template <class T>
GENSTRINGT<T>& GENSTRINGT<T>::operator=(const GENSTRINGT& other)
{
    if (this != &other)
        Assign(other.m_text);
    return *this;
}

template <class T>
GENSTRINGT<T>::~GENSTRINGT()
{
    m_tokens.Release();
    Release();
}

template <class T>
void GENSTRINGT<T>::ReleaseBuffer(T* text, bool heap)
{
    if (!text)
        return;
    if (heap) {
        delete[] text;
        return;
    }
    // After the pool's shut-down at exit the block stays with us.
    MEMORYMANAGER& pool = TextPool();
    if (pool.IsAlive())
        pool.Dealloc(text);
}

// n counts units, terminator included. The buffer never shrinks here, and its text is kept.
template <class T>
void GENSTRINGT<T>::Reserve(uint32_t n)
{
    if (m_capacity >= n)
        return;
    T* old = m_text;
    // Read before the flag changes below: the old buffer may come from the pool and the new one
    // from the heap.
    const bool oldHeap = (m_flags & kHeapBuffer) != 0;
    const uint32_t oldCapacity = m_capacity;
    T* buffer = nullptr;
    if (n <= kPoolUnits) {
        m_flags &= ~kHeapBuffer;
        m_capacity = kPoolUnits;
        buffer = static_cast<T*>(TextPool().Alloc());
    }
    // Also reached when the pool gives no block, so a small request then falls back to the heap.
    if (!buffer) {
        m_flags |= kHeapBuffer;
        // Rounds up past n: 1500 gives 2048, and exactly 1024 gives 2048 too.
        m_capacity = (n / 1024 + 1) * 1024;
        buffer = new T[m_capacity];
    }
    if (old) {
        uint32_t keep = 0;
        // Stops one unit short of the old capacity, which bounds the scan if no terminator is
        // found.
        while (keep + 1 < oldCapacity && old[keep])
            ++keep;
        std::memcpy(buffer, old, size_t(keep) * sizeof(T));
        buffer[keep] = 0;
        ReleaseBuffer(old, oldHeap);
    } else {
        buffer[0] = 0;
    }
    m_text = buffer;
    m_flags &= ~kLengthValid;
    m_length = 0;
}

template <class T>
void GENSTRINGT<T>::Assign(const T* text)
{
    if (!text || !text[0]) {
        Release();
        return;
    }
    // A text inside our own buffer keeps its offset when the buffer moves.
    const bool inside = m_text && text >= m_text && text < m_text + m_capacity;
    const size_t offset = inside ? size_t(text - m_text) : 0;
    const uint32_t length = TextLength(text);
    Reserve(length + 1);
    const T* source = inside ? m_text + offset : text;
    // The ranges can overlap: assigning "abcdef" from its third character moves "cdef" and the
    // terminator to the front.
    std::memmove(m_text, source, size_t(length + 1) * sizeof(T));
    m_flags &= ~kLengthValid;
}

void GENSTRINGW::Assign(const char* text)
{
    if (!text || !text[0]) {
        Release();
        return;
    }
    const uint32_t length = TextLength(text);
    Reserve(length + 1);
    // Through unsigned char, byte 0xE9 becomes 0x00E9; sign extension would make it 0xFFE9. The
    // last round copies the terminator.
    for (uint32_t i = 0; i <= length; ++i)
        m_text[i] = char16_t(static_cast<unsigned char>(text[i]));
    m_flags &= ~kLengthValid;
}

void GENSTRING::Format(const char* format, ...)
{
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        buffer[0] = 0;
    else if (written >= kFormatBuffer)
        ERRORLOG::LogError("ERROR!! - Tried to write more than %d chars to a string, it was truncated!", kFormatBuffer);
    // Built in a local buffer, so this string's own text may be among the arguments.
    Assign(buffer);
}

template <class T>
void GENSTRINGT<T>::Release()
{
    ReleaseBuffer(m_text, (m_flags & kHeapBuffer) != 0);
    m_text = nullptr;
    m_capacity = 0;
    m_length = 0;
    // An empty string has the known length 0, so Length need not scan.
    m_flags = kLengthValid;
}

template <class T>
const T* GENSTRINGT<T>::CStr() const
{
    static const T empty[1] = {};
    return m_text ? m_text : empty;
}

template <class T>
int32_t GENSTRINGT<T>::Length()
{
    if (!(m_flags & kLengthValid)) {
        m_length = m_text ? int32_t(TextLength(m_text)) : 0;
        m_flags |= kLengthValid;
    }
    return m_length;
}

template <class T>
const T* GENSTRINGT<T>::GetToken(int32_t i) const
{
    static const T empty[1] = {};
    if (i < 0 || i >= m_tokenCount || uint32_t(i) >= m_tokens.Size())
        return empty;
    // An offset stays usable when Reserve moves the text; a pointer would not.
    const uint32_t offset = m_tokens[uint32_t(i)];
    return m_text && offset < m_capacity ? m_text + offset : empty;
}

template <class T>
void GENSTRINGT<T>::AddToken(uint32_t offset)
{
    if (m_tokens.Add(offset))
        ++m_tokenCount;
}

template <class T>
void GENSTRINGT<T>::ClearTokens()
{
    m_tokens.Release();
    m_tokenCount = 0;
    m_tokensValid = false;
}

template class GENSTRINGT<char>;
template class GENSTRINGT<char16_t>;

} // namespace vossik

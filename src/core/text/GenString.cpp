// The working string of the command language and the user interface: its pooled or heap buffer,
// formatting, and the tokenizer of the one-line language.
#include "core/text/GenString.h"

#include "platform/Assert.h"

#include "core/base/ErrorLog.h"
#include "core/memory/MemoryManager.h"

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

// Short texts live in fixed blocks of a pool per character width; longer ones on the heap.
template <class T>
MEMORYMANAGER& GENSTRINGT<T>::TextPool()
{
    if constexpr (kWide)
        return WideTextPool();
    else
        return NarrowTextPool();
}

// The token offsets come from a pool of their own too.
template <class T>
GENSTRINGT<T>::GENSTRINGT() : m_tokens(&TokenArrayPool())
{
}

template <class T>
GENSTRINGT<T>::GENSTRINGT(const GENSTRINGT& other) : GENSTRINGT()
{
    Assign(other.m_text);
}

template <class T>
GENSTRINGT<T>& GENSTRINGT<T>::operator=(const GENSTRINGT& other)
{
    if (this != &other)
        Assign(other.m_text);
    return *this;
}

// The tokens go before the text they index.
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

// Grows the buffer to hold n units: a pool block (kPoolUnits) when n fits and the pool has one,
// else a heap buffer rounded up to a whole 1024 units. The old text is kept as far as it fits;
// the length is counted again on its next read.
template <class T>
void GENSTRINGT<T>::Reserve(uint32_t n)
{
    if (m_capacity >= n)
        return;
    T* old = m_text;
    const bool oldHeap = (m_flags & kHeapBuffer) != 0;
    const uint32_t oldCapacity = m_capacity;
    T* buffer = nullptr;
    if (n <= kPoolUnits) {
        m_flags &= ~kHeapBuffer;
        m_capacity = kPoolUnits;
        buffer = static_cast<T*>(TextPool().Alloc());
    }
    if (!buffer) {
        m_flags |= kHeapBuffer;
        m_capacity = (n / 1024 + 1) * 1024;
        buffer = new T[m_capacity];
    }
    if (old) {
        uint32_t keep = 0;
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

// Copies a text in; an empty or null text releases the buffer instead.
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
    Assign(buffer);
}

// Back to the empty string with no buffer.
template <class T>
void GENSTRINGT<T>::Release()
{
    ReleaseBuffer(m_text, (m_flags & kHeapBuffer) != 0);
    m_text = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_flags = kLengthValid;
}

// Never null: an empty string reads as "".
template <class T>
const T* GENSTRINGT<T>::CStr() const
{
    static const T empty[1] = {};
    return m_text ? m_text : empty;
}

// The length is counted once and kept until the text changes.
template <class T>
int32_t GENSTRINGT<T>::Length()
{
    if (!(m_flags & kLengthValid)) {
        m_length = m_text ? int32_t(TextLength(m_text)) : 0;
        m_flags |= kLengthValid;
    }
    return m_length;
}

// A token of the last split or tokenize, or "" for an index past them.
template <class T>
const T* GENSTRINGT<T>::GetToken(int32_t i) const
{
    static const T empty[1] = {};
    if (i < 0 || i >= m_tokenCount || uint32_t(i) >= m_tokens.Size())
        return empty;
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

namespace vossik {

namespace {

// A wide split keeps at most this many tokens; the rest of the text stays inside the last one.
constexpr uint32_t kMaxWideSplitTokens = 4096;

template <class T>
bool IsSeparator(T c, const T* separators)
{
    for (const T* s = separators; s && *s; ++s)
        if (*s == c)
            return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The escape after '#': "#:" is ';', "#n", "#r", "#t" the control characters, any other character
// itself (so "##" is '#').
char Escaped(char c)
{
    switch (c) {
    case ':': return ';';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
    }
}

} // namespace

// Splits a copy of the text at any of the separators, in place: each separator becomes an end
// mark and each run of other characters a token. Runs of separators give no empty tokens.
template <class T>
bool GENSTRINGT<T>::SplitText(const T* text, const T* separators, uint32_t maxTokens)
{
    Assign(text);
    ClearTokens();
    const uint32_t length = uint32_t(Length());
    m_tokens.Reserve(length ? length : 1);
    bool inPiece = false;
    for (uint32_t i = 0; i < length; ++i) {
        if (IsSeparator(m_text[i], separators)) {
            m_text[i] = 0;
            inPiece = false;
        } else if (!inPiece) {
            if (uint32_t(m_tokenCount) < maxTokens)
                AddToken(i);
            inPiece = true;
        }
    }
    return true;
}

bool GENSTRING::Split(const char* text, const char* separators) { return SplitText(text, separators, UINT32_MAX); }

bool GENSTRINGW::Split(const char16_t* text, const char16_t* separators)
{
    return SplitText(text, separators, kMaxWideSplitTokens);
}

// Grows the token buffer, during Tokenize, to the most a line can take: its length, the end mark,
// and two extra bytes per brace.
void GENSTRING::GrowTokenBuffer(const char* text, uint32_t written)
{
    const uint32_t length = TextLength(text);
    uint32_t braces = 0;
    for (uint32_t i = 0; i < length; ++i)
        braces += text[i] == '{';
    const std::string kept(m_text, written);
    Release();
    Reserve(length + 2 + 2 * braces);
    std::memcpy(m_text, kept.data(), written);
}

namespace {

// States of the tokenizer, one per kind of text it is inside.
enum TOKENSTATE : int {
    kBetween = 0,         // blanks and ';' between tokens
    kSingleQuoted = 1,    // '...': the quotes are dropped
    kDoubleQuoted = 2,    // "...": the quotes are dropped
    kParens = 3,          // (...): kept whole, nested parentheses counted
    kParensSingle = 4,    // '...' inside (...)
    kParensDouble = 5,    // "..." inside (...)
    kBraces = 6,          // {...}: kept whole with a blank after the '{', nesting counted
    kBracesSingle = 7,    // '...' inside {...}
    kBracesDouble = 8,    // "..." inside {...}
    kWord = 9,            // a plain word, up to a blank or a '('
    kEscape = 10,         // the character after '#', translated; then back to the state before
};

} // namespace

// Steps:
//   1. copy a text that lies in our own buffer, which the reserve below could move;
//   2. reserve the text's length plus one (grown once to the full bound when a brace token
//      needs more);
//   3. walk the text through the states above, writing each token's bytes;
//   4. accept the line when it ends between tokens or in a word; otherwise drop the tokens
//      and say why (an open brace to the caller that asked, anything else to the log).
bool GENSTRING::Tokenize(const char* text, bool* unclosedBrace)
{
    if (unclosedBrace)
        *unclosedBrace = false;
    if (!text)
        text = "";
    // A text inside our own buffer would move under us.
    std::string own;
    if (m_text && text >= m_text && text < m_text + m_capacity) {
        own = text;
        text = own.c_str();
    }
    const uint32_t length = TextLength(text);
    // Every character writes at most one byte, but for brace tokens ("{ " and the terminator
    // after '}' write two) and a final word's terminator. The text's length plus one is enough
    // for most lines and stays in a pooled block; the rare rest grows once to the full bound.
    Reserve(length + 1);
    ClearTokens();
    m_tokens.Reserve(length ? length : 1);
    char* out = m_text;
    uint32_t w = 0;
    uint32_t capacity = m_capacity; // a local: the bytes written could alias the member
    auto put = [&](char c) {
        if (w >= capacity) [[unlikely]] {
            GrowTokenBuffer(text, w);
            out = m_text;
            capacity = m_capacity;
        }
        out[w++] = c;
    };
    int state = kBetween, back = kBetween, parens = 0, depth = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        switch (state) {
        case kBetween:
            if (IsBlank(c) || c == ';')
                break;
            AddToken(w);
            if (c == '"') {
                state = kDoubleQuoted;
            } else if (c == '\'') {
                state = kSingleQuoted;
            } else if (c == '{') {
                put('{');
                put(' ');
                depth = 1;
                state = kBraces;
            } else if (c == '(') {
                parens = 1;
                state = kParens;
            } else {
                put(c);
                state = kWord;
            }
            break;
        case kSingleQuoted:
        case kDoubleQuoted:
            if (c == (state == kSingleQuoted ? '\'' : '"')) {
                put(0);
                state = kBetween;
            } else if (c == '#') {
                back = state;
                state = kEscape;
            } else {
                put(c);
            }
            break;
        case kParens:
            if (c == ')') {
                if (--parens == 0) {
                    put(0);
                    state = kBetween;
                } else {
                    put(')');
                }
                break;
            }
            put(c);
            if (c == '(')
                ++parens;
            else if (c == '"')
                state = kParensDouble;
            else if (c == '\'')
                state = kParensSingle;
            break;
        case kBraces:
            put(c);
            if (c == '{') {
                ++depth;
            } else if (c == '"') {
                state = kBracesDouble;
            } else if (c == '\'') {
                state = kBracesSingle;
            } else if (c == '}' && --depth == 0) {
                put(0);
                state = kBetween;
            }
            break;
        case kParensSingle:
        case kParensDouble:
        case kBracesSingle:
        case kBracesDouble: {
            // Quoted text inside (...) or {...}: the '#' stays, the next character is translated.
            put(c);
            const char quote = (state == kParensSingle || state == kBracesSingle) ? '\'' : '"';
            if (c == quote) {
                state = state <= kParensDouble ? kParens : kBraces;
            } else if (c == '#') {
                back = state;
                state = kEscape;
            }
            break;
        }
        case kWord:
            if (IsBlank(c)) {
                put(0);
                state = kBetween;
            } else if (c == '(') {
                put(0);
                AddToken(w);
                parens = 1;
                state = kParens;
            } else {
                put(c);
            }
            break;
        default: // kEscape
            put(Escaped(c));
            state = back;
            break;
        }
    }
    if (state == kWord)
        put(0);
    if (state == kBetween || state == kWord) {
        if (w == 0)
            out[0] = 0; // else the last byte written was a terminator
        VSK_ASSERT(out[w == 0 ? 0 : w - 1] == 0, "a token line that does not end in a terminator");
        m_flags &= ~kLengthValid;
        m_tokensValid = true;
        return true;
    }
    Release();
    ClearTokens();
    if (state == kBraces && unclosedBrace) {
        *unclosedBrace = true;
        return false;
    }
    ERRORLOG::LogError("Parse> Error parsing \"%s\"", text);
    return false;
}

bool GENSTRING::JoinTokens(int32_t first, int32_t last)
{
    if (m_tokenCount <= 0 || !m_text)
        return false;
    const int32_t top = m_tokenCount - 1;
    first = first < 0 ? 0 : (first > top ? top : first);
    last = last < 0 ? 0 : (last > top ? top : last);
    if (first >= last)
        return false;
    const uint32_t start = m_tokens[uint32_t(first)];
    const uint32_t end = m_tokens[uint32_t(last)] + TextLength(m_text + m_tokens[uint32_t(last)]);
    for (uint32_t i = start; i < end; ++i)
        if (m_text[i] == 0)
            m_text[i] = ';';
    const int32_t removed = last - first;
    for (int32_t k = last + 1; k < m_tokenCount; ++k)
        m_tokens[uint32_t(k - removed)] = m_tokens[uint32_t(k)];
    m_tokenCount -= removed;
    m_tokens.Truncate(uint32_t(m_tokenCount));
    return true;
}

void GENSTRING::Unescape(GENSTRING& destination, const GENSTRING& source)
{
    destination.ClearTokens();
    const uint32_t length = TextLength(source.CStr());
    if (!length) {
        destination.Release();
        return;
    }
    if (&destination != &source)
        destination.Reserve(length + 1);
    // Decoding never lengthens the text, so it also works in place.
    const char* in = source.CStr();
    char* out = destination.m_text;
    uint32_t w = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (in[i] != '#') {
            out[w++] = in[i];
        } else if (i + 1 < length) {
            out[w++] = Escaped(in[++i]);
        }
    }
    VSK_ASSERT(w <= length, "unescaping lengthened a text"); // in place is safe only because it never does
    out[w] = 0;
    destination.m_flags &= ~kLengthValid;
}

template bool GENSTRINGT<char>::SplitText(const char*, const char*, uint32_t);
template bool GENSTRINGT<char16_t>::SplitText(const char16_t*, const char16_t*, uint32_t);

} // namespace vossik

#pragma once
#include "core/memory/SafeArrays.h"

#include <cstdint>

namespace vossik {

class MEMORYMANAGER;

// The working string of the command language and the user interface: a buffer of at least 512
// units, a 512-unit block of the text pool while the text fits, else a heap buffer in steps of
// 1024 units; plus an index of token offsets. Narrow form GENSTRING, wide (UTF-16) GENSTRINGW.
template <class T>
class GENSTRINGT {
public:
    static constexpr bool kWide = sizeof(T) == 2;
    static constexpr uint8_t kLengthValid = 1; // the cached length is valid
    static constexpr uint8_t kHeapBuffer = 2;  // the buffer comes from the heap, not the pool
    static constexpr uint32_t kPoolUnits = 512;
    static constexpr int kFormatBuffer = 16384;

    GENSTRINGT();
    GENSTRINGT(const GENSTRINGT& other);
    GENSTRINGT& operator=(const GENSTRINGT& other);
    virtual ~GENSTRINGT();

    // Room for n units; the text is kept.
    void Reserve(uint32_t n);
    // Null or empty releases the string.
    void Assign(const T* text);
    void Release();

    const T* CStr() const;
    T* Text() { return m_text; }
    // The text's length; scanned when the cached one is stale.
    int32_t Length();
    uint32_t Capacity() const { return m_capacity; }
    uint8_t Flags() const { return m_flags; }

    // Token i (the text from offset i of the token index), or the empty text.
    const T* GetToken(int32_t i) const;
    void AddToken(uint32_t offset);
    void ClearTokens();
    int32_t TokenCount() const { return m_tokenCount; }
    bool TokensValid() const { return m_tokensValid; }
    void SetTokensValid(bool valid) { m_tokensValid = valid; }

    static MEMORYMANAGER& TextPool();

protected:
    void ReleaseBuffer(T* text, bool heap);
    // Split of either width; pieces past maxTokens are not entered.
    bool SplitText(const T* text, const T* separators, uint32_t maxTokens);

    T* m_text = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_length = 0;
    uint8_t m_flags = kLengthValid;
    SAFEARRAYS<uint32_t> m_tokens;
    int32_t m_tokenCount = 0;
    bool m_tokensValid = false;
};

extern template class GENSTRINGT<char>;
extern template class GENSTRINGT<char16_t>;

class GENSTRING : public GENSTRINGT<char> {
public:
    // printf-style; at most 16383 characters (longer texts are cut, with a report).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The command language's tokenizing. After Split or Tokenize the buffer holds the tokens,
    // each ended by a terminator, and the token index their offsets.
    // Splits a copy of text at each of the separator characters; empty pieces are not entered.
    bool Split(const char* text, const char* separators);
    // Tokens of a command line: blank-separated words, '...' and "..." texts (escape '#'),
    // (...) nested commands (parentheses dropped) and {...} nested scripts (braces kept).
    // An unfinished text fails, reported by "Parse> Error parsing" unless unclosedBrace is
    // given and the text ends inside braces: then the flag is set and nothing is reported.
    bool Tokenize(const char* text, bool* unclosedBrace = nullptr);
    // Puts ';' back between tokens first and last of a Split and makes them one token; false
    // (nothing done) unless first < last after limiting both to the tokens.
    bool JoinTokens(int32_t first, int32_t last);
    // Copies source's text into destination with the '#' escapes decoded (#: ; #n #r #t, '#'
    // before any other character gives that character, a final '#' is dropped); destination may
    // be source.
    static void Unescape(GENSTRING& destination, const GENSTRING& source);

private:
    // Room for the largest token output of text, keeping the first `written` bytes.
    [[gnu::noinline]] void GrowTokenBuffer(const char* text, uint32_t written);
};

class GENSTRINGW : public GENSTRINGT<char16_t> {
public:
    using GENSTRINGT<char16_t>::Assign;
    // Each byte widened (0-255).
    void Assign(const char* text);
    // As GENSTRING::Split; at most 4096 pieces (kMaxWideSplitTokens) are entered.
    bool Split(const char16_t* text, const char16_t* separators);
};

} // namespace vossik

// Arbitrary bytes through the command language's string operations: Tokenize, Split, JoinTokens
// and Unescape. Every token must lie inside the buffer and end before its end.
#include "core/text/GenString.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace vossik;

namespace {

// Bounds each token by the buffer's capacity, not its text length, and looks for the terminator
// only in the bytes left after the token's start, so the search itself cannot leave the buffer.
void CheckTokens(const GENSTRING& s)
{
    const char* base = s.CStr();
    for (int32_t i = 0; i < s.TokenCount(); ++i) {
        const char* t = s.GetToken(i);
        if (t < base || t >= base + s.Capacity())
            __builtin_trap();
        if (!std::memchr(t, 0, size_t(base + s.Capacity() - t)))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Read as signed, so the join below also gets negative and reversed bounds: 0xFF becomes -1.
    // Their low bits also choose the unclosed flag and the separator set.
    const int32_t first = int8_t(data[0]), last = int8_t(data[1]);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    GENSTRING s;
    bool unclosed = false;
    s.Tokenize(text.c_str(), (first & 1) ? &unclosed : nullptr);
    CheckTokens(s);

    GENSTRING pieces;
    pieces.Split(text.c_str(), (last & 1) ? ";" : "; \t#");
    CheckTokens(pieces);
    pieces.JoinTokens(first, last);
    CheckTokens(pieces);
    pieces.JoinTokens(0, pieces.TokenCount());
    CheckTokens(pieces);

    GENSTRING source, destination;
    source.Assign(text.c_str());
    GENSTRING::Unescape(destination, source);
    if (std::strlen(destination.CStr()) > std::strlen(source.CStr()))
        __builtin_trap();
    // Source is input and output at once here, which covers unescaping in place; it comes last
    // because it overwrites the text compared above.
    GENSTRING::Unescape(source, source);
    return 0;
}

// The text resource line breaker over any text and limit (0 and negative included). Each call
// moves on by at least one character and stays inside the text (a line feed ending the text
// gives its terminator as the next start); a line's end lies before the next line's start.
#include "gui/text/TextLineBreak.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Widths from 0 to 6000, some above any small limit.
int32_t Width(const void*, char16_t c) { return int32_t(c % 7) * 1000; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    int32_t limit = 0;
    std::memcpy(&limit, data, 4);
    vossik::SetTextResourceBreakRules((data[4] & 1) != 0);
    std::vector<char16_t> text;
    for (size_t i = 5; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (!c)
            break;
        text.push_back(c);
    }
    text.push_back(0);
    const char16_t* p = text.data();
    const char16_t* end = nullptr;
    bool forced = false;
    while (const char16_t* next = vossik::FindNextLine(p, limit, &end, &Width, nullptr, &forced)) {
        if (next <= p || next > text.data() + text.size() - 1 || (end && end >= next))
            __builtin_trap();
        p = next;
    }
    return 0;
}

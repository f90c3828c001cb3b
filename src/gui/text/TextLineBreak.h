#pragma once
// East Asian line breaking: ideographs break anywhere, closing punctuation and small kana may
// not begin a line, opening brackets and currency signs may not end one. Two variants: the rich
// text's classes also hold the quotation mark U+0022; the text resources' classes can be switched
// off. Main thread only: the switch is shared, unlocked state.
#include <cstdint>

namespace vossik {

enum class BREAKVARIANT : uint8_t {
    RICHTEXT = 0,     // quotation mark in both forbidden classes
    TEXTRESOURCE = 1, // forbidden classes follow the rule switch
};

bool IsLineStartForbidden(char16_t c, BREAKVARIANT variant);
bool IsLineEndForbidden(char16_t c, BREAKVARIANT variant);
bool IsBreakAnywhere(char16_t c);
bool IsBreakSpace(char16_t c);
// Whether a line may end after a and the next begin with b (0 stands for no neighbour).
bool CanBreakBetween(char16_t a, char16_t b, BREAKVARIANT variant);

// The rule switch of the text resource variant; off empties its forbidden classes.
void SetTextResourceBreakRules(bool on);
bool TextResourceBreakRules();

// Integer width of a character as the line breaker sums it.
using BREAKWIDTH = int32_t (*)(const void* context, char16_t c);

// One line of a terminated text from p within a width limit (in the width function's units):
// lineEnd receives the line's last drawn character (null for an empty line), forced is set when a
// word had to be cut. Returns the next line's start, or null at the end. Null width function or
// text: both null.
const char16_t* FindNextLine(const char16_t* p, int32_t limit, const char16_t** lineEnd, BREAKWIDTH width,
                             const void* context, bool* forced);

} // namespace vossik

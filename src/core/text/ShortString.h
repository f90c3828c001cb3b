#pragma once
#include <cstddef>

namespace vossik {

// Fixed 512-unit text buffers (narrow: 512 bytes, wide: 512 UTF-16 units) and the bounded
// operations on them; none writes past the 512th unit.
inline constexpr size_t kShortStringUnits = 512;

void ClearShortString(char* buffer);
void ClearShortWideString(char16_t* buffer);
// printf into a short buffer: at most 510 characters, always terminated. Returns the number of
// characters written; 0 and the empty text on a format error.
int FormatShortString(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// At most 511 units and the last unit 0; null copies "".
void CopyShortWideString(char16_t* buffer, const char16_t* text);
// Appends only when both lengths together are at most 510; otherwise the buffer is unchanged.
void SafeStrCat(const char* text, char* buffer);
// Every `from` becomes `to`, up to the terminator or the 512th unit.
void ReplaceChar(char* buffer, char from, char to);
void ReplaceChar(char16_t* buffer, char16_t from, char16_t to);
// The first place the pattern occurs in the text, ignoring ASCII case; an empty pattern gives the
// text's start, no match null.
const char* StrStrI(const char* text, const char* pattern);

} // namespace vossik

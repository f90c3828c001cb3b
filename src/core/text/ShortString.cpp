// Fixed 512-unit text buffers and the bounded operations on them.
#include "core/text/ShortString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

template <class T>
void ReplaceUnits(T* buffer, T from, T to)
{
    for (size_t i = 0; i < kShortStringUnits && buffer[i]; ++i)
        if (buffer[i] == from)
            buffer[i] = to;
}
} // namespace

// The last unit is kept 0 as a guard, so a buffer never runs past its end even if filled whole.
void ClearShortString(char* buffer)
{
    buffer[0] = 0;
    buffer[kShortStringUnits - 1] = 0;
}

void ClearShortWideString(char16_t* buffer)
{
    buffer[0] = 0;
    buffer[kShortStringUnits - 1] = 0;
}

int FormatShortString(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, kShortStringUnits - 1, format, args);
    va_end(args);
    if (written < 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[kShortStringUnits - 1] = 0;
    return written > int(kShortStringUnits - 2) ? int(kShortStringUnits - 2) : written;
}

void CopyShortWideString(char16_t* buffer, const char16_t* text)
{
    size_t i = 0;
    if (text)
        for (; i < kShortStringUnits - 1 && text[i]; ++i)
            buffer[i] = text[i];
    buffer[i] = 0;
    buffer[kShortStringUnits - 1] = 0;
}

// Whole or not at all: a cut text would end mid-word.
void SafeStrCat(const char* text, char* buffer)
{
    if (!text)
        return;
    const size_t have = strnlen(buffer, kShortStringUnits);
    const size_t add = strnlen(text, kShortStringUnits);
    if (have + add > kShortStringUnits - 2)
        return;
    std::memcpy(buffer + have, text, add);
    buffer[have + add] = 0;
}

void ReplaceChar(char* buffer, char from, char to) { ReplaceUnits(buffer, from, to); }
void ReplaceChar(char16_t* buffer, char16_t from, char16_t to) { ReplaceUnits(buffer, from, to); }

const char* StrStrI(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    if (!pattern[0])
        return text;
    for (const char* start = text; *start; ++start) {
        size_t i = 0;
        while (pattern[i] && start[i] && Lower(start[i]) == Lower(pattern[i]))
            ++i;
        if (!pattern[i])
            return start;
    }
    return nullptr;
}

} // namespace vossik

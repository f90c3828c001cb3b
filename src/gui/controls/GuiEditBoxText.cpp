// The edit box's unit walks: counting, masking, capping and joining its parts. They run over
// every unit of the value several times a frame (the value, the caption and its mask are built
// anew each update), so they are kept apart from the key and character handling.
#include "gui/controls/GuiEditBoxText.h"

#include <algorithm>

namespace vossik {

namespace {

// UTF-16 surrogate halves: a pair stands for one character past the BMP.
bool IsLeadHalf(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrailHalf(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units before a part's first end mark (all of them without one). A plain loop: the library's
// search is an inline function whose one kept copy may come from a file built with the hooks.
size_t UnitsBeforeEnd(std::u16string_view part)
{
    const char16_t* p = part.data();
    size_t n = 0;
    while (n < part.size() && p[n] != 0)
        ++n;
    return n;
}

} // namespace

size_t EditUnitCount(const char16_t* s)
{
    size_t n = 0;
    while (s && s[n] && n < kEditMaxUnits)
        ++n;
    return n;
}

size_t EditMaskedLength(std::u16string_view s)
{
    size_t pairs = 0;
    for (size_t i = 1; i < s.size(); ++i)
        pairs += IsTrailHalf(s[i]) && IsLeadHalf(s[i - 1]);
    return s.size() - pairs;
}

bool EditAppendCapped(std::u16string& out, std::u16string_view part)
{
    const size_t end = UnitsBeforeEnd(part);
    const size_t room = kEditMaxUnits - out.size();
    out.append(part.data(), std::min(end, room));
    return end == part.size() && end < room;
}

bool EditAppendStars(std::u16string& out, size_t count)
{
    const size_t room = kEditMaxUnits - out.size();
    out.append(std::min(count, room), u'*');
    return count < room;
}

size_t EditJoinParts(char16_t* value, std::u16string_view a, std::u16string_view b, std::u16string_view c)
{
    size_t n = 0;
    for (const std::u16string_view part : {a, b, c}) {
        const size_t end = std::min(UnitsBeforeEnd(part), kEditMaxUnits - n);
        std::char_traits<char16_t>::copy(value + n, part.data(), end);
        n += end;
        if (end < part.size())
            break;
    }
    value[n] = 0;
    return n;
}

} // namespace vossik

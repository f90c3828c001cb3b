// East Asian line breaking: where a line may break, and which characters may not begin or end a
// line.
#include "gui/text/TextLineBreak.h"

#include <algorithm>
#include <iterator>

namespace vossik {

namespace {

// Sorted, so membership is a binary search. Without U+0022 (the rich text adds it).
const char16_t kNotBegin[] = {
    0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00B0, 0x00B7, 0x2013,
    0x2014, 0x2019, 0x201D, 0x2022, 0x2026, 0x2027, 0x2032, 0x2033, 0x2103, 0x3001, 0x3002, 0x3009, 0x300B,
    0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085,
    0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FC,
    0xFE30, 0xFE50, 0xFE51, 0xFE52, 0xFE54, 0xFE55, 0xFE56, 0xFE57, 0xFE5A, 0xFE5C, 0xFE5E, 0xFF01, 0xFF05,
    0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F,
    0xFFE0,
};
const char16_t kNotEnd[] = {
    0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0x2018, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
    0x3014, 0x301D, 0xFE59, 0xFE5B, 0xFE5D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(std::size(kNotBegin) == 79 && std::size(kNotEnd) == 25);

// Whether plain texts use the East Asian rules (their callers switch it per language).
bool g_textResourceRules = false;

// Membership of a character in one of the two classes; the straight quote counts only for rich
// texts, and plain texts use the classes only while their rules are on.
bool InClass(const char16_t* first, const char16_t* last, char16_t c, BREAKVARIANT variant)
{
    if (variant == BREAKVARIANT::TEXTRESOURCE && !g_textResourceRules)
        return false;
    if (c == 0x0022)
        return variant == BREAKVARIANT::RICHTEXT;
    return std::binary_search(first, last, c);
}

bool IsLineEnd(char16_t c) { return c == u'\n' || c == u'\r'; }

// The last character at or before q (not before p) that is neither a break space nor a line end.
const char16_t* LastDrawn(const char16_t* p, const char16_t* q)
{
    for (const char16_t* x = q;; --x) {
        if (!IsBreakSpace(*x) && !IsLineEnd(*x) && *x)
            return x;
        if (x == p)
            return nullptr;
    }
}

// Past the spaces and one line end after a break; null at the end of the text.
const char16_t* Skip(const char16_t* x)
{
    while (IsBreakSpace(*x))
        ++x;
    if (IsLineEnd(*x))
        ++x;
    return *x ? x : nullptr;
}

} // namespace

bool IsLineStartForbidden(char16_t c, BREAKVARIANT variant)
{
    return InClass(std::begin(kNotBegin), std::end(kNotBegin), c, variant);
}

bool IsLineEndForbidden(char16_t c, BREAKVARIANT variant)
{
    return InClass(std::begin(kNotEnd), std::end(kNotEnd), c, variant);
}

// Hangul jamo, CJK (punctuation, kana, ideographs, syllables), compatibility ideographs and
// full-width forms may break before or after any character.
bool IsBreakAnywhere(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// Tab, space and the ideographic space.
bool IsBreakSpace(char16_t c) { return c == u'\t' || c == u' ' || c == 0x3000; }

// A break between a and b: before a space, around a character that breaks anywhere, or after a
// hyphen; never before a character that may not begin a line nor after one that may not end it.
bool CanBreakBetween(char16_t a, char16_t b, BREAKVARIANT variant)
{
    const bool allowed = IsBreakSpace(b) || IsBreakAnywhere(b) || IsBreakAnywhere(a) || a == u'-';
    return allowed && !IsLineStartForbidden(b, variant) && !IsLineEndForbidden(a, variant);
}

void SetTextResourceBreakRules(bool on) { g_textResourceRules = on; }
bool TextResourceBreakRules() { return g_textResourceRules; }

// A line breaks at a line end, else at the last break opportunity before the limit; with none, it is
// cut at the limit.
const char16_t* FindNextLine(const char16_t* p, int32_t limit, const char16_t** lineEnd, BREAKWIDTH width,
                             const void* context, bool* forced)
{
    *lineEnd = nullptr;
    if (!width || !p || !*p)
        return nullptr;
    // Sum widths up to a line end, the character that passes the limit or the last character.
    const char16_t* q = p;
    int64_t sum = 0;
    bool over = false;
    for (;;) {
        if (IsLineEnd(*q))
            break;
        sum += width(context, *q);
        if (sum > limit) {
            over = true;
            break;
        }
        if (!q[1]) {
            ++q;
            break;
        }
        ++q;
    }
    if (q == p) {
        // A line end first, or one character wider than the limit: a line of its own.
        *lineEnd = LastDrawn(p, q);
        return *q ? Skip(q + 1) : nullptr;
    }
    const char16_t* next = IsLineEnd(*q) ? q + 1 : q;
    const char16_t* r = next - 1;
    if (!over) {
        *lineEnd = LastDrawn(p, r);
        if (IsLineEnd(*r))
            return next;
        return *next ? Skip(next) : nullptr;
    }
    // Walk back for a break.
    for (const char16_t* x = next; x > p; --x) {
        if (IsBreakSpace(*x)) {
            const char16_t* y = x;
            while (y > p && (IsBreakSpace(*y) || IsLineEnd(*y)))
                --y;
            if (IsBreakSpace(*y) || IsLineEnd(*y)) {
                *lineEnd = nullptr;
                return Skip(x + 1);
            }
            *lineEnd = y;
            x = y + 1; // the first space of the run
        }
        if (CanBreakBetween(x[-1], *x, BREAKVARIANT::TEXTRESOURCE)) {
            *lineEnd = x - 1;
            return Skip(x);
        }
    }
    if (forced)
        *forced = true;
    *lineEnd = r;
    return *next ? next : nullptr;
}

} // namespace vossik

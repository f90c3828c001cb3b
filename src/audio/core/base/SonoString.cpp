// The audio engine's own string functions, narrow and wide (the engine calls no C-library string
// function).
#include "audio/core/base/SonoString.h"
#include "audio/core/base/SonoMemoryManager.h"

namespace {

// Differences are of signed characters, as the platform's C library gives them.
int diff(char a, char b) { return int(static_cast<signed char>(a)) - int(static_cast<signed char>(b)); }
int diffW(char16_t a, char16_t b) { return int(static_cast<int16_t>(a)) - int(static_cast<int16_t>(b)); }

} // namespace

namespace SONO {

// The difference of the first unequal characters; 0 when equal.
int osStrcmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return diff(*a, *b);
        if (!*a)
            return 0;
    }
}

// As osStrcmp, with ASCII letters compared without case.
int osStricmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = char(SONO_tolower(static_cast<unsigned char>(*a)));
        char cb = char(SONO_tolower(static_cast<unsigned char>(*b)));
        if (ca != cb)
            return diff(ca, cb);
        if (!ca)
            return 0;
    }
}

// The difference of the first unequal bytes, as a signed byte.
int osMemcmp(const void* a, const void* b, int n)
{
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    for (int i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return int(static_cast<signed char>(static_cast<unsigned char>(pa[i] - pb[i])));
    return 0;
}

} // namespace SONO

// Characters before the terminator.
int SONO_strlen(const char* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// Copies with the terminator; dst must have room.
char* SONO_strcpy(char* dst, const char* src)
{
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Copies at most n characters; a source shorter than n is copied with its terminator, but a
// longer one is not terminated (as the C library's strncpy, without the zero padding).
char* SONO_strncpy(char* dst, const char* src, int n)
{
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i])
            break;
    }
    return dst;
}

// Appends src at dst's terminator; dst must have room.
char* SONO_strcat(char* dst, const char* src)
{
    SONO_strcpy(dst + SONO_strlen(dst), src);
    return dst;
}

// Appends at most n characters and always terminates.
char* SONO_strncat(char* dst, const char* src, int n)
{
    if (n <= 0)
        return dst;
    char* d = dst + SONO_strlen(dst);
    int i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dst;
}

// ASCII letters only; other characters are returned as they are.
int SONO_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// ASCII letters to upper case, in place.
char* SONO_strupr(char* s)
{
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - ('a' - 'A'));
    return s;
}

// Compares at most n characters; n of 0 or below compares none and answers equal.
int SONO_strncmp(const char* a, const char* b, int n)
{
    if (n <= 0)
        return 0;
    int i = 0;
    do {
        if (a[i] != b[i])
            return diff(a[i], b[i]);
        if (!a[i])
            return 0;
    } while (++i < n);
    return 0;
}

int SONO_strnicmp(const char* a, const char* b, int n)
{
    if (n <= 0)
        return 0;
    int i = 0;
    do {
        char ca = char(SONO_tolower(static_cast<unsigned char>(a[i])));
        char cb = char(SONO_tolower(static_cast<unsigned char>(b[i])));
        if (ca != cb)
            return diff(ca, cb);
        if (!ca)
            return 0;
    } while (++i < n);
    return 0;
}

// Copies n bytes; the regions may overlap.
void* SONO_memmove(void* dst, const void* src, int n)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d > s) {
        for (int i = n - 1; i >= 0; --i)
            d[i] = s[i];
    } else {
        for (int i = 0; i < n; ++i)
            d[i] = s[i];
    }
    return dst;
}

// A copy on the engine's heap; the caller frees it with SONO_FREE.
char* SONO_strdup(const char* s)
{
    int len = SONO_strlen(s);
    char* p = static_cast<char*>(SONO_Memory_Alloc(uint32_t(len + 1), __FILE__, __LINE__));
    if (p)
        SONO_memmove(p, s, len + 1);
    return p;
}

// Skips spaces, tabs and line feeds.
const char* SONO_eatwhite(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n')
        ++s;
    return s;
}

// The first occurrence of needle in haystack; an empty needle matches at the start.
const char* SONO_strstr(const char* haystack, const char* needle)
{
    int n = SONO_strlen(needle);
    if (n == 0)
        return haystack;
    int h = SONO_strlen(haystack);
    for (int i = 0; i + n <= h; ++i)
        if (SONO::osMemcmp(haystack + i, needle, n) == 0)
            return haystack + i;
    return nullptr;
}

// The wide forms below work on 16-bit units; only ASCII letters change case.
int SONO_strlenW(const char16_t* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// As SONO_strncpy, for wide strings.
char16_t* SONO_strncpyW(char16_t* dst, const char16_t* src, int n)
{
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i])
            break;
    }
    return dst;
}

char16_t SONO_tolowerW(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Units compare as signed 16-bit values, as the narrow forms compare signed characters.
int SONO_strcmpW(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return diffW(*a, *b);
        if (!*a)
            return 0;
    }
}

int SONO_strnicmpW(const char16_t* a, const char16_t* b, int n)
{
    if (n <= 0)
        return 0;
    int i = 0;
    do {
        char16_t ca = SONO_tolowerW(a[i]), cb = SONO_tolowerW(b[i]);
        if (ca != cb)
            return diffW(ca, cb);
        if (!ca)
            return 0;
    } while (++i < n);
    return 0;
}

// Narrows a wide string in place to its characters' low bytes (the string's own memory holds
// the result) and returns it as narrow.
char* SONO_wideToAsciiInPlace(char16_t* s)
{
    if (!s)
        return nullptr;
    char* out = reinterpret_cast<char*>(s);
    int i = 0;
    do {
        out[i] = char(s[i] & 0xFF);
    } while (s[i++]);
    return out;
}

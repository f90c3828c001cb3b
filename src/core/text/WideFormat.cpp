// printf-style formatting of a wide format with exactly one typed value.
#include "core/text/WideFormat.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

bool IsOneOf(char16_t c, const char* set) { return c < 128 && c && std::strchr(set, int(c)) != nullptr; }

bool Fits(char16_t conversion, WIDEFORMATVALUE::TYPE type)
{
    switch (type) {
    case WIDEFORMATVALUE::INTEGER: return IsOneOf(conversion, "diuoxXc");
    case WIDEFORMATVALUE::FLOATING: return IsOneOf(conversion, "fFeEgGaA");
    case WIDEFORMATVALUE::TEXT: return IsOneOf(conversion, "sS");
    }
    return false;
}

// One conversion through the C formatter: flags, width and precision as written (digits only),
// length modifiers dropped, the value passed with the type the letter expects.
std::string FormatConversion(const std::string& flagsWidthPrecision, char conversion, const WIDEFORMATVALUE& v)
{
    char out[512];
    std::string spec = "%" + flagsWidthPrecision;
    int n = 0;
    if (v.type == WIDEFORMATVALUE::INTEGER) {
        spec += conversion;
        if (conversion == 'd' || conversion == 'i')
            n = std::snprintf(out, sizeof out, spec.c_str(), v.integer);
        else
            n = std::snprintf(out, sizeof out, spec.c_str(), uint32_t(v.integer));
    } else if (v.type == WIDEFORMATVALUE::FLOATING) {
        spec += conversion;
        n = std::snprintf(out, sizeof out, spec.c_str(), v.floating);
    } else {
        spec += 's';
        n = std::snprintf(out, sizeof out, spec.c_str(), v.text ? v.text : "");
    }
    if (n < 0)
        return std::string();
    return std::string(out, std::strlen(out));
}

} // namespace

// Steps, along the format:
//   1. plain units copied, "%%" as one '%';
//   2. at a conversion: its flags, width, precision, length modifiers and letter scanned;
//   3. only the first conversion, when its letter fits the value's type (and its width and
//      precision are plain digits), takes the value; other conversions are written as they stand;
//   4. the result cut at maxUnits.
std::u16string FormatWideOne(const char16_t* format, const WIDEFORMATVALUE& value, size_t maxUnits)
{
    std::u16string out;
    if (!format)
        return out;
    bool used = false;
    bool converted = false; // the first conversion has been met
    auto put = [&](char16_t c) {
        if (out.size() < maxUnits)
            out.push_back(c);
    };
    for (const char16_t* p = format; *p && out.size() < maxUnits;) {
        if (*p != u'%') {
            put(*p++);
            continue;
        }
        if (p[1] == u'%') {
            put(u'%');
            p += 2;
            continue;
        }
        // Scan flags, width, precision, length modifiers and the letter.
        const char16_t* start = p++;
        std::string spec;
        bool plain = true; // digits only in width and precision
        while (IsOneOf(*p, "-+ #0"))
            spec += char(*p++);
        // Width and precision: digits only, at most three of each (the result is cut at 511 anyway).
        auto number = [&] {
            int digits = 0;
            for (; *p == u'*' || (*p >= u'0' && *p <= u'9'); ++digits) {
                plain = plain && *p != u'*';
                spec += char(*p++);
            }
            plain = plain && digits <= 3;
        };
        number();
        if (*p == u'.') {
            spec += char(*p++);
            number();
        }
        while (IsOneOf(*p, "hlLqjztwI")) {
            if (*p++ == u'I' && ((p[0] == u'3' && p[1] == u'2') || (p[0] == u'6' && p[1] == u'4')))
                p += 2;
        }
        const char16_t conversion = *p;
        if (conversion)
            ++p;
        const bool first = !converted;
        converted = true;
        if (first && !used && plain && conversion && Fits(conversion, value.type)) {
            used = true;
            if (value.type == WIDEFORMATVALUE::INTEGER && conversion == u'c') {
                if (char16_t(value.integer))
                    put(char16_t(value.integer));
                continue;
            }
            for (unsigned char c : FormatConversion(spec, char(conversion), value))
                put(char16_t(c));
            continue;
        }
        for (const char16_t* q = start; q < p; ++q)
            put(*q);
    }
    return out;
}

} // namespace vossik

// What the four XML readers and writers share: finding the root under the optional header, name
// tests, element texts, number parsing and the writers' number form.
#include "animation/skel/io/SkelXml.h"

#include <tinyxml.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {
// White space as the C library counts it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first character that is not white space.
const char* SkipSpace(const char* p)
{
    while (*p && IsSpace(*p))
        ++p;
    return p;
}

// True when two names match, ignoring case.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return *a == *b;
}

// std::from_chars takes no '+', so a plus sign before a digit is skipped by hand.
// One integer at p: optional sign, decimal digits. Advances p past it.
bool ReadInt(const char*& p, int& value)
{
    const char* start = p;
    if (*p == '+' && p[1] >= '0' && p[1] <= '9')
        ++start;
    long long v = 0;
    const auto result = std::from_chars(start, start + std::strlen(start), v);
    if (result.ec != std::errc() || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    p = result.ptr;
    return true;
}

// Values beyond float become infinities of the text's sign; NaN and "inf" are read as from_chars
// reads them.
bool ReadReal(const char*& p, float& value)
{
    const char* start = p;
    if (*p == '+')
        ++start;
    double d = 0;
    const auto result = std::from_chars(start, start + std::strlen(start), d);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond double: the sign of the text decides, as with strtod.
        d = *start == '-' ? -HUGE_VAL : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return false;
    }
    if (d > FLT_MAX)
        value = HUGE_VALF;
    else if (d < -FLT_MAX)
        value = -HUGE_VALF;
    else
        value = float(d);
    p = result.ptr;
    return true;
}
} // namespace

void SkelXml::Setup()
{
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

bool SkelXml::LoadFile(TiXmlDocument& doc, const std::string& filename)
{
    Setup();
    return doc.LoadFile(filename.c_str(), TIXML_ENCODING_UNKNOWN);
}

// Text need not end in a zero byte: it is copied into a string first.
bool SkelXml::Parse(TiXmlDocument& doc, const void* data, size_t size)
{
    Setup();
    const std::string text(static_cast<const char*>(data), size);
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !doc.Error();
}

// Old exporters wrote names in either case.
bool SkelXml::Is(const TiXmlElement* element, const char* name)
{
    return element && EqualNoCase(element->Value(), name);
}

const char* SkelXml::Text(const TiXmlElement* element)
{
    if (!element)
        return nullptr;
    const TiXmlNode* first = element->FirstChild();
    if (!first || !first->ToText())
        return nullptr;
    return first->Value();
}

TiXmlElement* SkelXml::FindRoot(TiXmlDocument& doc, const char* tag, const char* root, int& code)
{
    code = 5;
    TiXmlElement* element = doc.FirstChildElement();
    if (!element)
        return nullptr;
    auto checkTagAndVersion = [&](const TiXmlElement* e, bool required) {
        const char* magic = e->Attribute("MAGIC");
        const char* version = e->Attribute("VERSION");
        if (required && (!magic || !version)) {
            code = 5;
            return false;
        }
        if (magic && !EqualNoCase(magic, tag)) {
            code = 5;
            return false;
        }
        int v = 0;
        if (version && (!ParseInt(version, v) || v < 699)) {
            code = ParseInt(version, v) ? 16 : 5;
            return false;
        }
        return true;
    };
    if (Is(element, "HEADER")) {
        if (!checkTagAndVersion(element, true))
            return nullptr;
        element = element->NextSiblingElement();
    }
    if (!Is(element, root)) {
        code = 5;
        return nullptr;
    }
    if (!checkTagAndVersion(element, false))
        return nullptr;
    code = 0;
    return element;
}

bool SkelXml::ParseInt(const char* text, int& value)
{
    if (!text)
        return false;
    const char* p = SkipSpace(text);
    if (!ReadInt(p, value)) {
        // No digits reads as 0; digits beyond 32 bits are refused.
        const char* q = p;
        if (*q == '+' || *q == '-')
            ++q;
        if (*q >= '0' && *q <= '9')
            return false;
        value = 0;
    }
    return true;
}

bool SkelXml::ParseReal(const char* text, float& value)
{
    if (!text)
        return false;
    const char* p = SkipSpace(text);
    if (!ReadReal(p, value))
        value = 0.0f;
    return true;
}

bool SkelXml::IntAttribute(const TiXmlElement* element, const char* name, int& value)
{
    return element && ParseInt(element->Attribute(name), value);
}

bool SkelXml::RealAttribute(const TiXmlElement* element, const char* name, float& value)
{
    return element && ParseReal(element->Attribute(name), value);
}

bool SkelXml::ParseReals(const char* text, float* values, int count)
{
    if (!text)
        return false;
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        p = SkipSpace(p);
        if (!ReadReal(p, values[i]))
            return false;
    }
    return true;
}

// count integers separated by white space; false when fewer than count read.
bool SkelXml::ParseInts(const char* text, int* values, int count)
{
    if (!text)
        return false;
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        p = SkipSpace(p);
        if (!ReadInt(p, values[i]))
            return false;
    }
    return true;
}

std::string SkelXml::Real(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

bool SkelXml::Save(const TiXmlDocument& doc, const std::string& filename)
{
    Setup();
    TiXmlPrinter printer;
    doc.Accept(&printer);
    std::ofstream out(filename, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.write(printer.CStr(), std::streamsize(printer.Size()));
    out.close();
    return !out.fail();
}

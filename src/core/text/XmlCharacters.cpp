// Undoes the five XML character references; any other '&' is dropped and reported.
#include "core/text/XmlCharacters.h"

#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

struct REFERENCE {
    const char* name; // after the '&'
    char value;
};
constexpr REFERENCE kReferences[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};

// A text compared unit by unit with an ASCII prefix.
template <class T>
bool StartsWith(const T* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text)
        if (*text != T(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Copies the text with each known reference replaced by its character; an unknown one loses only
// its '&'.
template <class T>
std::basic_string<T> Unescape(const T* text)
{
    std::basic_string<T> out;
    if (!text)
        return out;
    for (const T* p = text; *p;) {
        if (*p != T('&')) {
            out.push_back(*p++);
            continue;
        }
        ++p;
        bool known = false;
        for (const REFERENCE& r : kReferences) {
            if (StartsWith(p, r.name)) {
                out.push_back(T(r.value));
                p += std::char_traits<char>::length(r.name);
                known = true;
                break;
            }
        }
        if (!known)
            ERRORLOG::LogError("unknown escape character");
    }
    return out;
}

} // namespace

std::string UnescapeXmlCharacters(const char* text) { return Unescape(text); }
std::u16string UnescapeXmlCharacters(const char16_t* text) { return Unescape(text); }

} // namespace vossik

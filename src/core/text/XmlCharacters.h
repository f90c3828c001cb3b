#pragma once
#include <string>

namespace vossik {

// Undoes the XML character references &lt; &gt; &amp; &apos; &quot; (case-sensitive). Any other
// '&' is dropped, the text after it kept, and "unknown escape character" reported.
std::string UnescapeXmlCharacters(const char* text);
std::u16string UnescapeXmlCharacters(const char16_t* text);

} // namespace vossik

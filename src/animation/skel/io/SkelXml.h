#pragma once
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// What the four XML readers and writers share: finding the root under the optional header,
// name tests, element texts, number parsing and the writers' number form.
class SkelXml {
public:
    SkelXml() = delete;

    // TinyXML keeps white space as written (a map's file name keeps its blanks); set once for
    // all threads.
    static void Setup();

    // Loads a file or parses text into `doc`; false when TinyXML cannot (error 4 is the caller's).
    static bool LoadFile(TiXmlDocument& doc, const std::string& filename);
    static bool Parse(TiXmlDocument& doc, const void* data, size_t size);

    // Finds the root element named `root` under the optional "HEADER" (MAGIC and VERSION both
    // required there; the root's own are optional). On failure returns null with `code` 5 for a
    // format error, 16 for a version below 699.
    static TiXmlElement* FindRoot(TiXmlDocument& doc, const char* tag, const char* root, int& code);

    // Element name test without regard to letter case; null never matches.
    static bool Is(const TiXmlElement* element, const char* name);
    // The element's text: its first child node when that is a text node; null otherwise.
    static const char* Text(const TiXmlElement* element);

    // Whole-number and real forms, after leading blanks; text without a number reads as 0 (as
    // atoi and atof would). False for null text, or an integer beyond 32 bits.
    static bool ParseInt(const char* text, int& value);
    static bool ParseReal(const char* text, float& value);
    // Attribute forms: false when the attribute is missing or its value is refused.
    static bool IntAttribute(const TiXmlElement* element, const char* name, int& value);
    static bool RealAttribute(const TiXmlElement* element, const char* name, float& value);

    // Reads exactly `count` numbers from a value text, each on its own; extra ones are ignored.
    static bool ParseReals(const char* text, float* values, int count);
    static bool ParseInts(const char* text, int* values, int count);

    // The writers' number form: general notation with at most six significant digits, in the "C"
    // locale.
    static std::string Real(float value);
    // Writes the document; the stream is checked after closing. False on any failure.
    static bool Save(const TiXmlDocument& doc, const std::string& filename);
};

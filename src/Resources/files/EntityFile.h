#pragma once
#include <cstddef>
#include <cstdint>

namespace vossik {

class BYTEREADER;
class CMDBASE;
class XMLNODE;
struct ATTINFO;

// Reading objects of registered classes from entity files: XML (bytes, or UTF-16 after FF FE)
// and the compact binary form. Objects are created through CMDBASE::CreateEntity, so reading a
// template file again updates the templates in place. Failures are reported; objects read
// before a failure stay. An object of the nested kind belongs to the attribute that holds it: at
// the top of a file it is refused with a report, and one whose reading failed is deleted.
class ENTITYFILE {
public:
    // The binary file unless the XML one is strictly newer; false when neither exists.
    // The XML file is basePath with its extension replaced by xmlExtension, the binary one basePath
    // plus binaryExtension.
    static bool LoadEntitiesFromFile(const char* basePath, const char* xmlExtension, const char* binaryExtension);
    static bool LoadEntitiesFromXMLFile(const char* path);
    static bool LoadEntitiesFromBinaryFile(const char* path);
    // The same from bytes in memory; path only names the file in reports.
    static bool LoadEntitiesFromXMLBuffer(const uint8_t* data, size_t size, const char* path);
    static bool LoadEntitiesFromBinaryBuffer(const uint8_t* data, size_t size, const char* path);

    static CMDBASE* LoadEntityFromXMLNode(const XMLNODE& object, bool unicode);
    static bool LoadEntityAttsFromXMLNode(CMDBASE* object, int32_t classId, const XMLNODE& properties, bool unicode);
    // Decodes one element of the row's type and sets it; false only when the data ran out (the
    // reader is then unusable). A nested object (type 18) takes no bytes; a code outside the
    // table is reported and takes none; an unknown script mode is reported and takes its byte.
    static bool SetBinaryAttribute(CMDBASE* object, const ATTINFO& row, int32_t index, BYTEREADER& reader);
    // Steps over `count` elements of a type code; false as above. A code outside the table is
    // reported once and nothing more is read.
    static bool SkipBinaryElements(int32_t type, uint32_t count, BYTEREADER& reader);
};

} // namespace vossik

// Reading objects of registered classes from entity files: XML (bytes, or UTF-16 after FF FE) and
// the compact binary form.
#include "Resources/files/EntityFile.h"

#include "core/interfaces/IFileSystem.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/files/TextConvert.h"
#include "Resources/files/XmlNode.h"
#include "core/kernel/App.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/text/XmlCharacters.h"
#include "core/objects/ScriptValue.h"
#include "platform/ByteOrder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

namespace {

constexpr const char* kXmlFile = "CMDBASE::LoadEntitiesFromXMLFile";
constexpr const char* kBinaryFile = "CMDBASE::LoadEntitiesFromBinaryFile";
constexpr const char* kXmlObject = "CMDBASE::LoadEntityFromXMLNode";
constexpr const char* kXmlAtts = "CMDBASE::LoadEntityAttsFromXMLNode";
constexpr const char* kSetBinary = "CMDBASE::SetBinaryAttribute";
constexpr size_t kMaxBuffer = 511;
constexpr uint16_t kBinaryVersion = 2;

// Objects of the nested kind (behaviour-tree nodes and the like) are owned by the attribute that
// holds them: one no attribute took has no owner, so the reader deletes it.
bool OnlyNested(int32_t classId)
{
    return IsKindOf(classId, runner::NESTEDCMDBASE.id);
}

// An object refused before its OnCreate (a newer version, values that could not be read): one
// that only a parent object can hold is deleted, and an actor leaves the scene it was entered in
// (nothing can have found it yet). A template stays: its manager may have handed it out already.
void DropRefused(CMDBASE* object)
{
    if (!object)
        return;
    if (OnlyNested(object->GetTypeId()))
        delete object;
    else if (g_Scene && IsKindOf(object->GetTypeId(), runner::ACTOR.id))
        g_Scene->RemoveActorObject(object);
}

// Exact (case-sensitive) registered type name.
int32_t FindClassByExactName(const char* typeName)
{
    for (int32_t i = 0; i < g_RunnerRegistry.count; ++i)
        if (std::strcmp(g_RunnerRegistry.typeName[i], typeName) == 0)
            return i;
    return kUndefinedClassId;
}

// A 32-bit length then that many bytes; false when the length claims more than is left.
bool ReadString(BYTEREADER& reader, std::string& out)
{
    uint32_t length = 0;
    if (!reader.ReadU32(length) || length > reader.Remaining())
        return false;
    out.resize(length);
    return reader.ReadBytes(out.data(), length);
}

// count little 16-bit units as UTF-16 text; refused before sizing when they cannot all be there.
bool ReadUnits(BYTEREADER& reader, size_t count, std::u16string& out)
{
    if (count > reader.Remaining() / 2)
        return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint16_t u = 0;
        reader.ReadU16(u);
        out[i] = char16_t(u);
    }
    return true;
}

// Text elements: counted UTF-16 (ATT_WSTRING), a 16-bit counted UTF-16 buffer (ATT_WBUFFER),
// a string (ATT_STRING) or a 16-bit counted byte buffer (ATT_BUFFER); buffers keep at most
// kMaxBuffer units. Set through the row when object is given.
bool ReadTextElement(int32_t type, BYTEREADER& reader, CMDBASE* object, const ATTINFO* row, int32_t index)
{
    if (type == ATT_WSTRING || type == ATT_WBUFFER) {
        std::u16string text;
        if (type == ATT_WSTRING) {
            uint32_t units = 0;
            if (!reader.ReadU32(units) || !ReadUnits(reader, units, text))
                return false;
        } else {
            int16_t n = 0;
            if (!reader.ReadI16(n) || (n > 0 && !ReadUnits(reader, size_t(n), text)))
                return false;
            if (text.size() > kMaxBuffer)
                text.resize(kMaxBuffer);
        }
        if (object && type == ATT_WSTRING)
            row->setter.ws(object, index, LITESTRINGW(text.c_str()));
        else if (object)
            row->setter.wbuf(object, index, text.c_str());
        return true;
    }
    std::string text;
    if (type == ATT_STRING) {
        if (!ReadString(reader, text))
            return false;
        if (object)
            row->setter.s(object, index, LITESTRING(text.c_str()));
        return true;
    }
    int16_t n = 0;
    if (!reader.ReadI16(n))
        return false;
    text.assign(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0 && !reader.ReadBytes(text.data(), text.size()))
        return false;
    if (text.size() > kMaxBuffer)
        text.resize(kMaxBuffer);
    if (object)
        row->setter.buf(object, index, text.c_str());
    return true;
}

// Two, three or four floats: a vector, or for ATT_ANG three angles made into a rotation.
bool ReadVectorElement(int32_t type, BYTEREADER& reader, CMDBASE* object, const ATTINFO* row, int32_t index)
{
    const int n = type == ATT_V2 ? 2 : type == ATT_V4 ? 4 : 3;
    float f[4] = {};
    for (int i = 0; i < n; ++i)
        if (!reader.ReadFloat(f[i]))
            return false;
    if (!object)
        return true;
    if (type == ATT_V2)
        row->setter.v2(object, index, VECTOR2(f[0], f[1]));
    else if (type == ATT_V3)
        row->setter.v3(object, index, VECTOR3(f[0], f[1], f[2]));
    else if (type == ATT_V4)
        row->setter.v4(object, index, VECTOR4(f[0], f[1], f[2], f[3]));
    else
        row->setter.ang(object, index, QUATERNION::FromAngles(f[0], f[1], f[2]));
    return true;
}

// A script: a mode byte, then for mode 1 its type and source, for mode 2 its type and
// compiled code; mode 0 is an empty script.
bool ReadScriptElement(BYTEREADER& reader, CMDBASE* object, const ATTINFO* row, int32_t index)
{
    uint8_t mode = 0;
    if (!reader.ReadU8(mode))
        return false;
    SCRIPTVALUE script;
    if (mode == 1 || mode == 2) {
        if (!reader.ReadI32(script.scriptType))
            return false;
        if (mode == 1) {
            std::string source;
            if (!ReadString(reader, source))
                return false;
            script.SetSource(source.c_str());
        } else {
            uint32_t size = 0;
            if (!reader.ReadU32(size) || size > reader.Remaining())
                return false;
            std::vector<uint8_t> code(size);
            reader.ReadBytes(code.data(), size);
            script.SetCompiled(code.data(), size);
        }
    } else if (mode != 0) {
        // Only the mode byte is taken; reading goes on after it.
        ERRORLOG::LogError("%s> unknown script mode!", kSetBinary);
        return true;
    }
    if (object)
        row->setter.script(object, index, script);
    return true;
}

// One element of a type code; set through the row when object is given, else dropped. Steps:
//   1. the value read by its type code (numbers, texts, vectors, colours, scripts ...), a short
//      read failing the element;
//   2. handed to the row's setter for the element, when there is an object.
bool ReadElement(int32_t type, BYTEREADER& reader, CMDBASE* object, const ATTINFO* row, int32_t index)
{
    const bool set = object && row && row->setter.none;
    switch (type) {
    case ATT_INT:
    case ATT_ENUM: {
        int32_t v = 0;
        if (!reader.ReadI32(v))
            return false;
        if (set)
            row->setter.i(object, index, v);
        return true;
    }
    case ATT_BOOL: {
        uint8_t v = 0;
        if (!reader.ReadU8(v))
            return false;
        if (set)
            row->setter.b(object, index, v != 0);
        return true;
    }
    case ATT_FLOAT: {
        float v = 0;
        if (!reader.ReadFloat(v))
            return false;
        if (set)
            row->setter.f(object, index, v);
        return true;
    }
    case ATT_WSTRING:
    case ATT_WBUFFER:
    case ATT_STRING:
    case ATT_BUFFER:
        return ReadTextElement(type, reader, set ? object : nullptr, row, index);
    case ATT_V2:
    case ATT_V3:
    case ATT_V4:
    case ATT_ANG:
        return ReadVectorElement(type, reader, set ? object : nullptr, row, index);
    case ATT_RGB: {
        uint8_t c[3] = {};
        if (!reader.ReadBytes(c, 3))
            return false;
        if (set)
            row->setter.rgb(object, index, RGB(c[0], c[1], c[2]));
        return true;
    }
    case ATT_TEXTURE: {
        TEXTUREVALUE texture;
        std::string name;
        if (!reader.ReadI32(texture.frame) || !ReadString(reader, name))
            return false;
        texture.name.Assign(name.c_str());
        if (set)
            row->setter.tex(object, index, texture);
        return true;
    }
    case ATT_SCRIPT:
        return ReadScriptElement(reader, set ? object : nullptr, row, index);
    case ATT_OBJECT:
        // Nested objects have no binary form: the element takes no bytes.
        return true;
    default:
        ERRORLOG::LogError("%s> cannot read a value of type code %d", kSetBinary, int(type));
        return true; // nothing consumed
    }
}

// Codes whose elements have a binary form (a nested object has one of no bytes).
bool HasBinaryForm(int32_t type) { return (type >= ATT_INT && type <= ATT_SCRIPT) || type == ATT_OBJECT; }

// One attribute of a class as the file describes it, and the class row it was matched to.
struct DESCRIPTOR {
    std::string name;
    int32_t type = 0;
    const ATTINFO* row = nullptr;
};

// A class of the file's header table, with its descriptors and the registry class it names.
struct CLASSENTRY {
    uint16_t fileClassId = 0;
    int32_t classId = kUndefinedClassId;
    uint16_t classVersion = 0;
    bool resolved = false;
    std::vector<DESCRIPTOR> descriptors;
};

// The fewest bytes a class entry (id, name length, version, attribute count) and an attribute
// descriptor (name length, type) take: counts that need more than the rest of the file are
// corrupt, and are refused before anything is sized by them.
constexpr size_t kMinClassEntryBytes = 2 + 4 + 2 + 2;
constexpr size_t kMinDescriptorBytes = 4 + 1;

// Logs a short or corrupt file; always false, for return statements.
bool Truncated(const char* path)
{
    ERRORLOG::LogError("%s> %s is cut short or corrupt", kBinaryFile, path);
    return false;
}

// The whole file; empty when it could not be opened.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out)
{
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path))
        return false;
    const uint8_t* data = loader->GetFileInBuffer();
    const int size = loader->GetSize();
    if (data && size > 0)
        out.assign(data, data + size);
    loader->Close();
    return true;
}

// Keeps the low byte of each unit: the non-Unicode files hold single-byte text.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += char(*text & 0xFF);
    return out;
}

// An XML attribute as bytes, at most 511 of them.
std::string XmlAttribute(const XMLNODE& node, const char16_t* name)
{
    char buffer[512];
    return WideToNarrow(node.GetAttribute(name), buffer);
}

// The script type of the interpreter with that short name; -1 when none has it.
int32_t ScriptTypeOf(const char* shortName)
{
    if (!g_CmdMgr)
        return -1;
    SCRIPTINTERPRETER* found = g_CmdMgr->FindInterpreterByShortName(shortName);
    for (int32_t t = 0; found && t < kScriptTypeCount; ++t)
        if (g_CmdMgr->GetInterpreter(t) == found)
            return t;
    return -1;
}

// One class of the header table: its id in the file, name, version and attribute
// descriptors. The id is taken as the class id when the registry has that name there.
bool ReadClassEntry(BYTEREADER& reader, const char* path, CLASSENTRY& entry)
{
    std::string className;
    uint16_t attributeCount = 0;
    if (!reader.ReadU16(entry.fileClassId) || !ReadString(reader, className) || !reader.ReadU16(entry.classVersion)
        || !reader.ReadU16(attributeCount))
        return Truncated(path);
    const int32_t hinted = entry.fileClassId;
    if (hinted < g_RunnerRegistry.count && className == g_RunnerRegistry.typeName[hinted])
        entry.classId = hinted;
    else
        entry.classId = FindClassByExactName(className.c_str());
    if (entry.classId == kUndefinedClassId) {
        ERRORLOG::LogError("%s> %s includes an object of unrecognized CMDBASETYPE: %s", kBinaryFile, path, className.c_str());
        return false;
    }
    if (attributeCount > reader.Remaining() / kMinDescriptorBytes) // sized before reading: no claim past the data
        return Truncated(path);
    entry.descriptors.resize(attributeCount);
    for (DESCRIPTOR& d : entry.descriptors) {
        uint8_t type = 0;
        if (!ReadString(reader, d.name) || !reader.ReadU8(type))
            return Truncated(path);
        d.type = type;
    }
    return true;
}

// The header entry for a class id used in the file, or null.
CLASSENTRY* FindClassEntry(std::vector<CLASSENTRY>& entries, uint16_t fileClassId)
{
    for (CLASSENTRY& e : entries)
        if (e.fileClassId == fileClassId)
            return &e;
    return nullptr;
}

// The values of one object, in its class's descriptor order: a presence byte, then a count
// and the elements, last index first. Descriptors are matched to the class's rows on the
// class's first object; elements without a matching row are read and dropped. False when
// the data ran out.
bool ReadObjectValues(BYTEREADER& reader, CLASSENTRY& entry, CMDBASE* object)
{
    if (!entry.resolved) {
        entry.resolved = true;
        for (DESCRIPTOR& d : entry.descriptors) {
            const ATTINFO* row = object->FindAttribute(d.name.c_str(), object->GetTypeId());
            d.row = row && row->type == d.type ? row : nullptr;
        }
    }
    for (const DESCRIPTOR& d : entry.descriptors) {
        uint8_t presence = 0;
        if (!reader.ReadU8(presence))
            return false;
        if (presence == '0')
            continue;
        uint16_t count = 0;
        if (!reader.ReadU16(count))
            return false;
        bool ok = true;
        // A code without a binary form is reported once and the rest of this value is not read.
        for (int32_t i = int32_t(count) - 1; ok && i >= 0; --i) {
            if (d.row && (d.row->count <= 1 || i < d.row->count))
                ok = ENTITYFILE::SetBinaryAttribute(object, *d.row, i, reader);
            else
                ok = ReadElement(d.type, reader, nullptr, nullptr, 0);
            if (!HasBinaryForm(d.type))
                break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool ENTITYFILE::SetBinaryAttribute(CMDBASE* object, const ATTINFO& row, int32_t index, BYTEREADER& reader)
{
    return ReadElement(row.type, reader, object, &row, row.count > 1 ? index : 0);
}

bool ENTITYFILE::SkipBinaryElements(int32_t type, uint32_t count, BYTEREADER& reader)
{
    // A code without a binary form is reported once; its elements cannot be stepped over.
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadElement(type, reader, nullptr, nullptr, 0))
            return false;
        if (!HasBinaryForm(type))
            break;
    }
    return true;
}

// Reads the whole binary file into memory, then loads the objects from the buffer.
bool ENTITYFILE::LoadEntitiesFromBinaryFile(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        ERRORLOG::LogError("%s> Error loading binary file! %s", kBinaryFile, path);
        return false;
    }
    return LoadEntitiesFromBinaryBuffer(bytes.data(), bytes.size(), path);
}

// Steps:
//   1. the version;
//   2. the class table (ReadClassEntry);
//   3. each object: its class, its creation by name, a version check and its values
//      (ReadObjectValues);
//   4. the end signature. Any shortfall or inconsistency is logged and ends the load.
bool ENTITYFILE::LoadEntitiesFromBinaryBuffer(const uint8_t* data, size_t size, const char* path)
{
    if (!data || size == 0) {
        ERRORLOG::LogError("%s> invalid empty file %s", kBinaryFile, path);
        return false;
    }
    BYTEREADER reader(data, size);
    uint16_t version = 0;
    uint16_t classCount = 0;
    if (!reader.ReadU16(version))
        return Truncated(path);
    if (version > kBinaryVersion) {
        ERRORLOG::LogError("%s> %s is newer than the current application support, please load it with the newest version",
                           kBinaryFile, path);
        return false;
    }
    if (!reader.ReadU16(classCount))
        return Truncated(path);

    if (classCount > reader.Remaining() / kMinClassEntryBytes)
        return Truncated(path);
    std::vector<CLASSENTRY> entries(classCount);
    for (CLASSENTRY& entry : entries)
        if (!ReadClassEntry(reader, path, entry))
            return false;

    uint16_t objectCount = 0;
    if (!reader.ReadU16(objectCount))
        return Truncated(path);
    for (uint16_t o = 0; o < objectCount; ++o) {
        uint16_t fileClassId = 0;
        std::string name;
        if (!reader.ReadU16(fileClassId) || !ReadString(reader, name))
            return Truncated(path);
        if (name.empty() || std::strlen(name.c_str()) == 0) {
            ERRORLOG::LogError("%s> There isn't name. Not fully loaded file %s", kBinaryFile, path);
            return false;
        }
        CLASSENTRY* entry = FindClassEntry(entries, fileClassId);
        if (!entry) {
            ERRORLOG::LogError("%s> inconsistent entity %s with CMDBASETYPE not declared in header, file %s", kBinaryFile,
                               name.c_str(), path);
            return false;
        }
        CMDBASE* object = CMDBASE::CreateEntity(entry->classId, name.c_str());
        if (!object) {
            ERRORLOG::LogError("%s> could not create entity %s with CMDBASETYPE %s, file %s", kBinaryFile, name.c_str(),
                               RunnerTypeName(entry->classId), path);
            return false;
        }
        if (entry->classVersion > object->GetVersion()) {
            ERRORLOG::LogError("%s> object %s has a newer version than the current version of the object, file %s",
                               kBinaryFile, name.c_str(), path);
            DropRefused(object);
            return false;
        }
        const bool read = ReadObjectValues(reader, *entry, object);
        if (read && OnlyNested(entry->classId)) {
            // Its values are stepped over like any other; nothing can hold it.
            ERRORLOG::LogError("%s> %s %s can only be read inside another object, file %s", kBinaryFile,
                               RunnerTypeName(entry->classId), name.c_str(), path);
            DropRefused(object);
            continue;
        }
        if (!read) {
            DropRefused(object);
            return Truncated(path);
        }
        object->OnCreate();
    }

    uint8_t signature[5] = {};
    if (!reader.ReadBytes(signature, 5) || std::memcmp(signature, "_bin", 5) != 0) {
        ERRORLOG::LogError("%s> incorrect binary signature at the end of %s", kBinaryFile, path);
        return false;
    }
    return true;
}

// Reads the whole XML file into memory, then loads the objects from the buffer.
bool ENTITYFILE::LoadEntitiesFromXMLFile(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    return LoadEntitiesFromXMLBuffer(bytes.data(), bytes.size(), path);
}

bool ENTITYFILE::LoadEntitiesFromXMLBuffer(const uint8_t* data, size_t size, const char* path)
{
    // A UTF-16 file starts with the FF FE mark; other files are taken byte by byte. Every top-level
    // "object" element is created in turn; a parse error, a cut-short file or any object that fails
    // ends the load. Objects that can only live inside others are reported and skipped.
    if (!data || size == 0) {
        ERRORLOG::LogError("%s> invalid empty file %s", kXmlFile, path);
        return false;
    }
    const bool unicode = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    std::u16string text;
    if (unicode) {
        text.reserve(size / 2);
        for (size_t i = 2; i + 1 < size; i += 2)
            text += char16_t(data[i] | (data[i + 1] << 8));
    } else {
        text.assign(data, data + size);
    }
    XMLRESULTS results;
    XMLNODE root = XMLNODE::Parse(text, u"Vossik", &results);
    if (results.error != 0 && results.error != 1) {
        ERRORLOG::LogError("File %s is corrupt!\nXML file could not be parsed because an error was found in a tag at line "
                           "%d, column %d (the error may be some lines above that)\nPlease close the application and "
                           "manually check the file.",
                           path, results.line, results.column);
        return false;
    }
    // A file cut short would give its last object half its values and drop the rest without a
    // word (a map without its hordes plays as a won level): it is refused whole.
    if (results.truncated) {
        ERRORLOG::LogError("%s> %s is cut short: it ends inside an element", kXmlFile, path);
        return false;
    }
    int position = 0;
    for (XMLNODE object = root.FindChild(u"object", &position); !object.IsEmpty();
         object = root.FindChild(u"object", &position)) {
        const int32_t classId = FindClassByExactName(XmlAttribute(object, u"type").c_str());
        if (classId != kUndefinedClassId && OnlyNested(classId)) {
            ERRORLOG::LogError("%s> %s %s can only be read inside another object", kXmlObject,
                               RunnerTypeName(classId), XmlAttribute(object, u"name").c_str());
            continue;
        }
        if (!LoadEntityFromXMLNode(object, unicode))
            return false;
    }
    return true;
}

// Creates the object named by the node's type and name attributes, refuses one saved by a newer
// version, reads its properties and finishes it with OnCreate. Null on any failure (the
// half-built object is dropped).
CMDBASE* ENTITYFILE::LoadEntityFromXMLNode(const XMLNODE& node, bool unicode)
{
    const std::string type = XmlAttribute(node, u"type");
    const std::string name = XmlAttribute(node, u"name");
    const int32_t version = std::atoi(XmlAttribute(node, u"version").c_str());
    const int32_t classId = FindClassByExactName(type.c_str());
    if (classId == kUndefinedClassId) {
        ERRORLOG::LogError("%s> CMDBASETYPE for object %s not found!", kXmlObject, name.c_str());
        return nullptr;
    }
    CMDBASE* object = CMDBASE::CreateEntity(classId, name.c_str());
    if (!object) {
        ERRORLOG::LogError("%s> could not create object %s!", kXmlObject, name.c_str());
        return nullptr;
    }
    if (version > object->GetVersion()) {
        ERRORLOG::LogError("%s> %s was saved with a more recent editor", kXmlObject, type.c_str());
        DropRefused(object);
        return nullptr;
    }
    if (!LoadEntityAttsFromXMLNode(object, classId, node.FindChild(u"properties"), unicode)) {
        DropRefused(object);
        return nullptr;
    }
    object->OnCreate();
    return object;
}

// Sets the object's attributes from the "p" children of an entity node. Per property:
//   1. its name found in the class's attribute table (unknown names reported), its element;
//   2. a script type carried to the next property;
//   3. the value set from its text, or a nested object created and handed to the attribute
//      (deleted when no attribute took it).
bool ENTITYFILE::LoadEntityAttsFromXMLNode(CMDBASE* object, int32_t classId, const XMLNODE& properties, bool unicode)
{
    int32_t scriptType = 0; // carries from one "p" to the next
    int position = 0;
    for (XMLNODE p = properties.FindChild(u"p", &position); !p.IsEmpty(); p = properties.FindChild(u"p", &position)) {
        const std::string name = XmlAttribute(p, u"n");
        const std::string language = XmlAttribute(p, u"l");
        if (!language.empty()) {
            const int32_t type = ScriptTypeOf(language.c_str());
            if (type < 0) {
                ERRORLOG::LogError("%s> unknown language %s for script attribute %s in entity %s", kXmlAtts,
                                   language.c_str(), name.c_str(), object->GetName());
                continue;
            }
            scriptType = type;
        }
        const ATTINFO* row = object->FindAttribute(name.c_str(), classId);
        if (!row)
            continue;
        int32_t index = 0;
        if (row->elementIndex) {
            if (p.GetAttribute(u"s"))
                index = row->elementIndex(XmlAttribute(p, u"s").c_str());
        } else {
            index = std::atoi(XmlAttribute(p, u"i").c_str());
        }
        if (index < 0) {
            ERRORLOG::LogError("%s> invalid index when reading attribute %s in entity %s", kXmlAtts, name.c_str(),
                               object->GetName());
            return false;
        }
        if (row->count > 1 && index >= row->count) {
            // A nested object past the last element is never created, so nothing leaks.
            if (row->type == ATT_OBJECT)
                ERRORLOG::LogError("%s> invalid index when reading attribute %s in entity %s", kXmlAtts, name.c_str(),
                                   object->GetName());
            else
                ERRORLOG::LogError("CMDBASE::SetAttribute> ERROR: Index %d, of the attribute %s is out of range",
                                   index, name.c_str());
            continue;
        }
        if (row->count <= 1)
            index = 0;
        if (row->type == ATT_OBJECT) {
            XMLNODE nested = p.FindChild(u"object");
            if (nested.IsEmpty())
                continue;
            CMDBASE* child = LoadEntityFromXMLNode(nested, unicode);
            if (!child)
                ERRORLOG::LogError("%s> Couldn't load nested object for %s", kXmlAtts, object->GetName());
            else if (row->setter.none)
                row->setter.object(object, index, child);
            else if (OnlyNested(child->GetTypeId()))
                delete child; // no attribute took it: it has no owner
            continue;
        }
        const char16_t* value = p.GetText(0);
        if (!value || !value[0])
            value = p.GetClear().content;
        if (row->type == ATT_WSTRING && unicode) {
            if (row->setter.none)
                row->setter.ws(object, index, LITESTRINGW(UnescapeXmlCharacters(value ? value : u"").c_str()));
            continue;
        }
        CMDBASE::SetAttributeFromText(object, *row, index, scriptType, Narrow(value).c_str());
    }
    return true;
}

bool ENTITYFILE::LoadEntitiesFromFile(const char* basePath, const char* xmlExtension, const char* binaryExtension)
{
    std::string xmlPath = basePath;
    const size_t dot = xmlPath.rfind('.');
    if (dot != std::string::npos)
        xmlPath.resize(dot);
    xmlPath += xmlExtension;
    // No binary extension: the XML variant alone (localised strings' ".qxru").
    const std::string binaryPath = binaryExtension ? std::string(basePath) + binaryExtension : std::string();

    FILESYSTEM plain;
    IFILESYSTEM* fs = g_FileSystem ? g_FileSystem : &plain;
    const bool haveXml = fs->FileExists(xmlPath.c_str());
    if (binaryExtension && fs->FileExists(binaryPath.c_str())) {
        if (haveXml && fs->GetFileTime(xmlPath.c_str()) > fs->GetFileTime(binaryPath.c_str()))
            return LoadEntitiesFromXMLFile(xmlPath.c_str());
        return LoadEntitiesFromBinaryFile(binaryPath.c_str());
    }
    if (haveXml)
        return LoadEntitiesFromXMLFile(xmlPath.c_str());
    return false;
}

} // namespace vossik

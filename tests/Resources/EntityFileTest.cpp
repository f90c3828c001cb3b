/*
 * Loads entity sets from XML and binary input and checks the objects made, the returned flag and
 * the error reports. Binary input is mostly built field by field with a small writer, and XML
 * input is mostly literal text, in places re-encoded as UTF-16. The loader makes fixture objects
 * through a factory that appends them to one global list, which the tests search by name or dump
 * to text to compare formats. SetUp and TearDown manage that list and are also called in mid-test,
 * after which earlier object pointers are stale. Two tests put local managers behind global
 * pointers and reset these before the locals die.
 */
#include "../core/AttributeFixture.h"
#include "../core/ErrorCapture.h"
#include "../core/FixtureTemplates.h"

#include "Resources/files/EntityFile.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IResourceManager.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "platform/ByteOrder.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Owns the objects the factory made, in order of creation. Dump follows this order, so two loads
// compare equal only when they make their objects in the same sequence.
std::vector<FIXTURE*> g_made;

CMDBASE* MakeFixture()
{
    g_made.push_back(new FIXTURE);
    return g_made.back();
}

// Tests that load more than once call TearDown and SetUp by hand between loads, so both must stand
// being run repeatedly within one test. The capture member is not reset by them; it lives for the
// whole test.
struct EntityFileTest : ::testing::Test {
    void SetUp() override
    {
        RegisterFixtureClasses();
        // Starts from an empty factory table, so that the loader's request for the fixture class
        // id reaches MakeFixture and its objects land in g_made.
        CMDBASE::ClearObjectFactories();
        CMDBASE::RegisterObjectFactory(g_fixtureRunner.id, &MakeFixture);
    }
    void TearDown() override
    {
        CMDBASE::ClearObjectFactories();
        // Nested objects come from the same factory and are in this list as well, so a FIXTURE
        // must not delete its child itself, or the child would be freed twice.
        for (FIXTURE* f : g_made)
            delete f;
        g_made.clear();
    }
    // Returns the first object of that name in order of creation, or nullptr when there is none.
    // The pointer is good until the next TearDown.
    FIXTURE* Made(const char* name)
    {
        for (FIXTURE* f : g_made)
            if (std::string(f->GetName()) == name)
                return f;
        return nullptr;
    }
    ERRORCAPTURE capture;
};

// Per value: object, attribute, index and text form, for every row with a text form.
std::string Dump()
{
    // One line per value, such as "one Number[0] <type> = 7" for the first object of
    // AllTypesBinary, with the row's numeric type in the middle. Array attributes give a line per
    // index, so a value stored at the wrong index changes the dump.
    std::string out;
    for (FIXTURE* f : g_made) {
        for (const ATTINFO* row = FIXTURE::s_attributes; row->type != ATT_END; ++row) {
            if (row->type > ATT_SCRIPT)
                continue;
            for (int32_t i = 0; i < row->count; ++i) {
                char text[512];
                f->GetShortStringAttribute(text, row->name, i);
                out += std::string(f->GetName()) + " " + row->name + "[" + std::to_string(i) + "] " +
                       std::to_string(row->type) + " = " + text + "\n";
            }
        }
    }
    return out;
}

// Builds binary entity files field by field.
struct BINFILE {
    BYTEWRITER w;
    // A string is a 32-bit byte count followed by the bytes, with no terminator.
    void Str(const std::string& s)
    {
        w.WriteU32(uint32_t(s.size()));
        w.WriteBytes(s.data(), s.size());
    }
    // Writes the units without a count, because the width of the count depends on the type: Title
    // (4) takes 32 bits and WideBuf (5) a signed 16.
    void Units(const std::u16string& s)
    {
        for (char16_t c : s)
            w.WriteU16(c);
    }
    // Declares exactly one class, FIXTURE. The descriptors fix which values follow in every object
    // and in which order, since the values themselves carry no names. Objects refer to the class
    // by classId, so Object must be given the same number unless a mismatch is wanted.
    void Header(uint16_t version, const std::vector<std::pair<std::string, int>>& descriptors, uint16_t classId = 0)
    {
        w.WriteU16(version);
        w.WriteU16(1);
        w.WriteU16(classId);
        Str("FIXTURE");
        w.WriteU16(0);
        w.WriteU16(uint16_t(descriptors.size()));
        for (const auto& d : descriptors) {
            Str(d.first);
            w.WriteU8(uint8_t(d.second));
        }
    }
    void Object(const std::string& name, uint16_t classId = 0)
    {
        w.WriteU16(classId);
        Str(name);
    }
    // A present value is the byte 1, a 16-bit element count and then the elements, which the
    // caller writes next.
    void Present(uint16_t count)
    {
        w.WriteU8(1);
        w.WriteU16(count);
    }
    // Absence is the character '0', byte value 48, and not a zero byte. A reader that took any
    // nonzero byte as present would go wrong here. No count follows.
    void Absent() { w.WriteU8('0'); }
    // Five bytes, because the terminating zero of the literal belongs to the signature. A file
    // with just the four letters is refused in the Cases test.
    void Signature() { w.WriteBytes("_bin", 5); }
    const std::vector<uint8_t>& Bytes() const { return w.Bytes(); }
};

// The order here is the order in which AllTypesBinary writes its values. Adding or moving an entry
// means changing both objects there, including the run of absent values in "two".
const std::vector<std::pair<std::string, int>> kAllDescriptors = {
    {"Number", 0}, {"Switch", 1}, {"Flag", 2},   {"Speed", 3}, {"Title", 4}, {"WideBuf", 5},
    {"Label", 6},  {"Buf", 7},    {"Size", 8},   {"Pos", 9},   {"Plane", 10}, {"Ang", 11},
    {"Color", 12}, {"Skin", 13},  {"OnHit", 14}, {"Slots", 0},
};

// "one" with every value, "two" with a number and two slots.
std::vector<uint8_t> AllTypesBinary()
{
    BINFILE b;
    b.Header(2, kAllDescriptors);
    // The object count, which sits between the class declarations and the first object.
    b.w.WriteU16(2);
    b.Object("one");
    b.Present(1), b.w.WriteI32(7);
    b.Present(1), b.w.WriteI32(1);
    b.Present(1), b.w.WriteU8(1);
    b.Present(1), b.w.WriteFloat(2.5f);
    // The counts of the text types differ in width: 32 bits for Title and Label, signed 16 bits
    // for WideBuf and Buf. For the wide types the count is in units, so "hello" is 5 and not 10.
    b.Present(1), b.w.WriteU32(5), b.Units(u"hello");
    b.Present(1), b.w.WriteI16(4), b.Units(u"wide");
    b.Present(1), b.Str("lab");
    b.Present(1), b.w.WriteI16(3), b.w.WriteBytes("buf", 3);
    b.Present(1), b.w.WriteFloat(1), b.w.WriteFloat(2);
    b.Present(1), b.w.WriteFloat(1), b.w.WriteFloat(2), b.w.WriteFloat(3);
    b.Present(1), b.w.WriteFloat(1), b.w.WriteFloat(2), b.w.WriteFloat(3), b.w.WriteFloat(4);
    b.Present(1), b.w.WriteFloat(90), b.w.WriteFloat(0), b.w.WriteFloat(0);
    // The three bytes are 10, 20 and 30 in decimal, the "10 20 30" of the XML form.
    b.Present(1), b.w.WriteBytes("\x0A\x14\x1E", 3);
    // The number comes before the name here, while the XML text has them the other way round, as
    // "tex 3".
    b.Present(1), b.w.WriteI32(3), b.Str("tex");
    // A script is a mode byte, a 32-bit number and the source string. A mode the reader does not
    // know leaves it without a length for the rest, which later tests rely on.
    b.Present(1), b.w.WriteU8(1), b.w.WriteI32(0), b.Str("print(1)");
    b.Present(3), b.w.WriteI32(3), b.w.WriteI32(2), b.w.WriteI32(1); // highest index first
    b.Object("two");
    b.Present(1), b.w.WriteI32(-4);
    // Descriptors 1 to 14, Switch to OnHit, have no value in "two". With Number before them and
    // Slots after them this makes the 16 values the header announces.
    for (int i = 1; i < 15; ++i)
        b.Absent();
    b.Present(2), b.w.WriteI32(9), b.w.WriteI32(8);
    b.Signature();
    return b.Bytes();
}

// Holds the same values as AllTypesBinary in varied spellings: "ON" for 1, a CDATA section, slots
// given out of order by their "i", and a slot without "i", which means index 0. In "two",
// N="number" shows that case does not matter for the key or the attribute name. NoSuchAttribute
// has to be passed over without a report, as the test expects none.
const char* const kAllTypesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Vossik>
 <object type="FIXTURE" name="one" version="0">
  <properties>
   <p n="Number">7</p><p n="Switch">ON</p><p n="Flag">1</p><p n="Speed">2.5</p>
   <p n="Title">hello</p><p n="WideBuf">wide</p><p n="Label">lab</p><p n="Buf"><![CDATA[buf]]></p>
   <p n="Size">1 2</p><p n="Pos">1 2 3</p><p n="Plane">1 2 3 4</p><p n="Ang">90 0 0</p>
   <p n="Color">10 20 30</p><p n="Skin">tex 3</p><p n="OnHit">print(1)</p>
   <p n="Slots" i="2">3</p><p n="Slots" i="0">1</p><p n="Slots" i="1">2</p>
   <p n="NoSuchAttribute">5</p>
  </properties>
 </object>
 <object type="FIXTURE" name="two"><properties><p N="number">-4</p><p n="Slots" i="1">9</p><p n="Slots">8</p></properties></object>
</Vossik>
)";

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Puts the byte order mark FF FE in front and writes each unit low byte first. An XML declaration
// inside the text is not changed, so kAllTypesXml still says UTF-8 in its UTF-16 form and the
// loader has to go by the mark.
std::vector<uint8_t> Utf16FileOfUtf8(const std::string& utf8)
{
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (char16_t c : FromUtf8(utf8)) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

} // namespace

TEST_F(EntityFileTest, ByteXmlUtf16XmlAndBinaryLoadAlike)
{
    const std::vector<uint8_t> binary = AllTypesBinary();
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(binary.data(), binary.size(), "t.qbr"));
    EXPECT_TRUE(capture.Take().empty());
    // The dump is a copy in text form, so it outlives the objects and serves as the reference for
    // both XML loads below.
    const std::string fromBinary = Dump();
    FIXTURE* one = Made("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->number, 7);
    EXPECT_EQ(one->slots[0], 1);
    EXPECT_EQ(one->slots[2], 3);
    EXPECT_EQ(std::string(one->onHit.source.CStr()), "print(1)");
    EXPECT_EQ(one->onCreateCalls, 1);
    EXPECT_EQ(Made("two")->slots[0], 8); // stored 9, 8: the last one stored is index 0
    // Frees the binary objects, so the next dump holds just those of the XML load. The pointer
    // "one" is stale from here on.
    TearDown();
    SetUp();

    const std::vector<uint8_t> xml = Bytes(kAllTypesXml);
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(xml.data(), xml.size(), "t.qxr"));
    EXPECT_EQ(Dump(), fromBinary);
    TearDown();
    SetUp();

    const std::vector<uint8_t> wide = Utf16FileOfUtf8(kAllTypesXml);
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(wide.data(), wide.size(), "t.qxr"));
    EXPECT_EQ(Dump(), fromBinary);
    // Covers both XML loads, since nothing has taken the reports since the binary one.
    EXPECT_TRUE(capture.Take().empty());
}

TEST_F(EntityFileTest, WideTextKeepsEveryUnitInUtf16Files)
{
    // The UTF-8 bytes C3 A9 and E4 B8 AD are the characters U+00E9 and U+4E2D. The second does not
    // fit in one byte, so a loader narrowing the text to bytes on the way would lose it.
    const std::vector<uint8_t> wide =
        Utf16FileOfUtf8("<Vossik><object type=\"FIXTURE\" name=\"w\"><properties><p n=\"Title\">\xC3\xA9\xE4\xB8\xAD</p>"
                  "</properties></object></Vossik>");
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(wide.data(), wide.size(), "w.qxr"));
    EXPECT_EQ(std::u16string(Made("w")->title.CStr()), u"\u00E9\u4E2D");
}

TEST_F(EntityFileTest, Cases)
{
    // a descriptor of another type is stepped over; values 1, 2, 3 land at indexes 2, 1, 0
    BINFILE b;
    // Speed is a float in the class but is declared with type 0, a 32-bit integer, and Missing is
    // not in the class. The reader must still consume their elements by the declared type, or the
    // values after them and the signature would be read from the wrong place.
    b.Header(0, {{"Speed", 0}, {"Slots", 0}, {"Missing", 13}});
    b.w.WriteU16(1);
    b.Object("a");
    b.Present(2), b.w.WriteI32(5), b.w.WriteI32(6);
    b.Present(3), b.w.WriteI32(1), b.w.WriteI32(2), b.w.WriteI32(3);
    b.Present(1), b.w.WriteI32(0), b.Str("skipped");
    b.Signature();
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(b.Bytes().data(), b.Bytes().size(), "a.qbr"));
    FIXTURE* a = Made("a");
    EXPECT_EQ(a->speed, 0.0f);
    EXPECT_EQ(a->slots[0], 3);
    EXPECT_EQ(a->slots[1], 2);
    EXPECT_EQ(a->slots[2], 1);

    struct CASE {
        std::vector<uint8_t> file;
        bool binary;
        bool ok;
        const char* message; // the first report; "" for none
        int objects;         // objects made, including those before the failure
    };
    // Makes a file with objects named o0, o1 and so on, with the version and the signature left
    // open. The signature length is passed separately so that the terminating zero can be dropped.
    auto bin = [](uint16_t version, const char* signature, size_t signatureLength, int objects = 1) {
        BINFILE f;
        f.Header(version, {{"Number", 0}});
        f.w.WriteU16(uint16_t(objects));
        for (int i = 0; i < objects; ++i) {
            f.Object("o" + std::to_string(i));
            f.Present(1), f.w.WriteI32(i);
        }
        f.w.WriteBytes(signature, signatureLength);
        return f.Bytes();
    };
    // The value bytes are raw and include the presence byte and the two count bytes, so {1, 1, 0,
    // 7} is a present value with one element that begins with 7. It belongs to the second object,
    // and the first one is complete before it.
    auto withValue = [](int type, const std::vector<uint8_t>& value) {
        BINFILE f;
        f.Header(2, {{"X", type}});
        f.w.WriteU16(2);
        f.Object("first");
        f.Absent();
        f.Object("second");
        f.w.WriteBytes(value.data(), value.size());
        f.Signature();
        return f.Bytes();
    };
    const CASE cases[] = {
        {bin(0, "_bin", 5), true, true, "", 1},
        {bin(1, "_bin", 5), true, true, "", 1},
        {bin(2, "_bin", 5, 2), true, true, "", 2},
        {bin(3, "_bin", 5), true, false,
         "CMDBASE::LoadEntitiesFromBinaryFile> c.qbr is newer than the current application support, please load it with the newest version",
         0},
        {bin(2, "_bin", 4, 2), true, false, "CMDBASE::LoadEntitiesFromBinaryFile> incorrect binary signature at the end of c.qbr", 2},
        {bin(2, "_BIN", 5), true, false, "CMDBASE::LoadEntitiesFromBinaryFile> incorrect binary signature at the end of c.qbr", 1},
        {{}, true, false, "CMDBASE::LoadEntitiesFromBinaryFile> invalid empty file c.qbr", 0},
        {{}, false, false, "CMDBASE::LoadEntitiesFromXMLFile> invalid empty file c.qbr", 0},
        // a type code that cannot be stepped over, an unknown script mode: reported, reading goes on
        {withValue(16, {1, 1, 0}), true, true, "CMDBASE::SetBinaryAttribute> cannot read a value of type code 16", 2},
        {withValue(14, {1, 1, 0, 7}), true, true, "CMDBASE::SetBinaryAttribute> unknown script mode!", 2},
        // ...but the bytes left after such a value are not a signature
        {withValue(16, {1, 1, 0, 0}), true, false, "CMDBASE::SetBinaryAttribute> cannot read a value of type code 16", 2},
        {Bytes("<Vossik><object type=\"fixture\" name=\"x\"/></Vossik>"), false, false,
         "CMDBASE::LoadEntityFromXMLNode> CMDBASETYPE for object x not found!", 0},
        {Bytes("<Vossik><object type=\"FIXTURE\" name=\"x\"/><object type=\"Fixture\" name=\"y\"/><object type=\"FIXTURE\" "
               "name=\"z\"/></Vossik>"),
         false, false, "CMDBASE::LoadEntityFromXMLNode> CMDBASETYPE for object y not found!", 1},
        {Bytes("<Vossik><object type=\"FIXTURE\" name=\"x\" version=\"1\"/></Vossik>"), false, false,
         "CMDBASE::LoadEntityFromXMLNode> FIXTURE was saved with a more recent editor", 1},
        {Bytes("<Vossik><object type=\"FIXTURE\" name=\"x\"><properties><p n=\"Slots\" i=\"-1\">1</p></properties></object></Vossik>"),
         false, false, "CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute Slots in entity x", 1},
        {Bytes("<Vossik>\n<object type=\"FIXTURE\" name=\"x\">\n  <properties></object b></Vossik>"), false, false,
         "File c.qbr is corrupt!\nXML file could not be parsed because an error was found in a tag at line 3, column 24 "
         "(the error may be some lines above that)\nPlease close the application and manually check the file.",
         0},
        {Bytes("<other><object type=\"FIXTURE\" name=\"x\"/></other>"), false, true, "", 0},
        // a file cut short is refused whole, even where its first objects were complete
        {Bytes("<Vossik><object type=\"FIXTURE\" name=\"x\"/><object type=\"FIXTURE\" name=\"y\"><properties><p n=\"Sp"),
         false, false, "CMDBASE::LoadEntitiesFromXMLFile> c.qbr is cut short: it ends inside an element", 0},
        {Bytes("<?xml version=\"1.0\"?>\n<Vossik><object type=\"FIXTURE\" name=\"x\"/>\n"), false, false,
         "CMDBASE::LoadEntitiesFromXMLFile> c.qbr is cut short: it ends inside an element", 0},
        {Bytes("<?xml version=\"1.0\"?>\n<Vossik><object type=\"FIXTURE\" name=\"x\"/></Vossik>\n"), false, true, "", 1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        const CASE& c = cases[i];
        TearDown();
        SetUp();
        // Drops reports left from the previous row, so that messages[0] below belongs to this one.
        capture.Take();
        // The XML rows get the name c.qbr as well; the name serves for the messages, and the
        // loader is chosen by the call. For the empty rows data() may be null, with a size of 0.
        const bool ok = c.binary ? ENTITYFILE::LoadEntitiesFromBinaryBuffer(c.file.data(), c.file.size(), "c.qbr")
                                 : ENTITYFILE::LoadEntitiesFromXMLBuffer(c.file.data(), c.file.size(), "c.qbr");
        EXPECT_EQ(ok, c.ok);
        const std::vector<std::string> messages = capture.Take();
        // Compares the first report and ignores later ones, as one bad value may cause a further
        // report, for example about the signature.
        EXPECT_EQ(messages.empty() ? std::string() : messages[0], c.message);
        EXPECT_EQ(int(g_made.size()), c.objects);
    }
}

// A value whose elements take no bytes (a nested object) or cannot be read (a code outside the
// table, an unknown script mode) is passed over, reported where it cannot be read, and the values
// after it still arrive.
TEST_F(EntityFileTest, BinaryValuesWithoutAFormAreSteppedOver)
{
    // Each row puts one such value in front of a Number, whose 42 then shows whether the reader
    // stopped at the right byte.
    struct CASE {
        const char* descriptor;
        int type;
        std::vector<uint8_t> value; // after the presence byte and count
        uint16_t count;
        const char* message;        // "" for none
    } cases[] = {
        {"Child", 18, {}, 2, ""},                 // nested objects: no bytes in this form
        {"Missing", 18, {}, 3, ""},               // the same, for a name the class lacks
        {"Reserved", 15, {}, 4, "CMDBASE::SetBinaryAttribute> cannot read a value of type code 15"},
        {"Other", 17, {}, 2, "CMDBASE::SetBinaryAttribute> cannot read a value of type code 17"},
        {"OnHit", 14, {9}, 1, "CMDBASE::SetBinaryAttribute> unknown script mode!"},
        {"Missing", 14, {9}, 1, "CMDBASE::SetBinaryAttribute> unknown script mode!"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.descriptor) + " " + std::to_string(c.type));
        TearDown();
        SetUp();
        capture.Take();
        BINFILE f;
        f.Header(2, {{c.descriptor, c.type}, {"Number", 0}});
        f.w.WriteU16(1);
        f.Object("o");
        // The count may be above 1 with no bytes behind it: the row for code 15 announces 4
        // elements and writes none, so the presence byte of Number comes directly after the count.
        f.Present(c.count);
        f.w.WriteBytes(c.value.data(), c.value.size());
        f.Present(1), f.w.WriteI32(42);
        f.Signature();
        EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(f.Bytes().data(), f.Bytes().size(), "n.qbr"));
        ASSERT_NE(Made("o"), nullptr);
        EXPECT_EQ(Made("o")->number, 42);
        // A nested object announced in binary form leaves the child pointer null, also for the row
        // that names the real attribute.
        EXPECT_EQ(Made("o")->GetChild(), nullptr);
        const std::vector<std::string> messages = capture.Take();
        if (*c.message)
            EXPECT_EQ(messages, std::vector<std::string>{c.message}); // once, however many elements
        else
            EXPECT_TRUE(messages.empty());
    }
}

// Every field cut short, lengths and counts past the data: reported, false, nothing read past the end.
TEST_F(EntityFileTest, CorruptBinaryFiles)
{
    const std::vector<uint8_t> good = AllTypesBinary();
    // Starts at 1 because an empty file has its own message, and ends one byte short of the full
    // file, where just the last byte of the signature is missing.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + std::ptrdiff_t(cut)); // exact size
        EXPECT_FALSE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(part.data(), part.size(), "cut.qbr")) << cut;
        EXPECT_FALSE(capture.Take().empty()) << cut;
    }

    // The ASSERT inside leaves the lambda and not the test, so the later files are still tried.
    // Objects from these loads stay in g_made until the end of the test, which is why the files
    // use different object names.
    auto expectFailure = [&](const std::vector<uint8_t>& file, const std::string& message) {
        EXPECT_FALSE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(file.data(), file.size(), "bad.qbr"));
        const std::vector<std::string> messages = capture.Take();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], message);
    };
    BINFILE longString;
    // Version, one class and its id, then a class name that claims 4294967295 bytes with none
    // behind it.
    longString.w.WriteU16(2), longString.w.WriteU16(1), longString.w.WriteU16(0), longString.w.WriteU32(0xFFFFFFFFu);
    expectFailure(longString.Bytes(), "CMDBASE::LoadEntitiesFromBinaryFile> bad.qbr is cut short or corrupt");

    BINFILE manyElements;
    manyElements.Header(2, {{"Slots", 0}});
    // 60000 elements of 4 bytes would need 240000 bytes, but one element and the signature are all
    // that follows.
    manyElements.w.WriteU16(1), manyElements.Object("m"), manyElements.Present(60000), manyElements.w.WriteI32(1);
    manyElements.Signature();
    expectFailure(manyElements.Bytes(), "CMDBASE::LoadEntitiesFromBinaryFile> bad.qbr is cut short or corrupt");

    BINFILE undeclared;
    undeclared.Header(2, {});
    // The object refers to class 9, while the header declares class 0.
    undeclared.w.WriteU16(1), undeclared.Object("u", 9), undeclared.Signature();
    expectFailure(undeclared.Bytes(),
                  "CMDBASE::LoadEntitiesFromBinaryFile> inconsistent entity u with CMDBASETYPE not declared in header, file bad.qbr");

    BINFILE unnamed;
    unnamed.Header(2, {});
    unnamed.w.WriteU16(1), unnamed.Object(""), unnamed.Signature();
    expectFailure(unnamed.Bytes(), "CMDBASE::LoadEntitiesFromBinaryFile> There isn't name. Not fully loaded file bad.qbr");

    BINFILE unknownClass;
    // The class is refused from its declaration, although the object count is 0 and nothing uses
    // it.
    unknownClass.w.WriteU16(2), unknownClass.w.WriteU16(1), unknownClass.w.WriteU16(0), unknownClass.Str("NOPE");
    unknownClass.w.WriteU16(0), unknownClass.w.WriteU16(0), unknownClass.w.WriteU16(0), unknownClass.Signature();
    expectFailure(unknownClass.Bytes(),
                  "CMDBASE::LoadEntitiesFromBinaryFile> bad.qbr includes an object of unrecognized CMDBASETYPE: NOPE");

    // a class count the rest of the file cannot hold is refused before any class is read
    BINFILE manyClasses;
    // The same bytes as unknownClass except for the class count. The message changes from the
    // unrecognized class to a file cut short, which shows that the count is checked before the
    // name NOPE is looked at.
    manyClasses.w.WriteU16(2), manyClasses.w.WriteU16(60000), manyClasses.w.WriteU16(0), manyClasses.Str("NOPE");
    manyClasses.w.WriteU16(0), manyClasses.w.WriteU16(0), manyClasses.w.WriteU16(0), manyClasses.Signature();
    expectFailure(manyClasses.Bytes(), "CMDBASE::LoadEntitiesFromBinaryFile> bad.qbr is cut short or corrupt");

    // negative int16 counts of text buffers: empty, nothing follows
    BINFILE negative;
    negative.Header(2, {{"Buf", 7}, {"WideBuf", 5}, {"Number", 0}});
    negative.w.WriteU16(1), negative.Object("n");
    // Read as unsigned, -5 would be 65531 bytes and run past the end of the file. Number arriving
    // as 12 shows that no bytes were taken for either buffer.
    negative.Present(1), negative.w.WriteI16(-5);
    negative.Present(1), negative.w.WriteI16(-1);
    negative.Present(1), negative.w.WriteI32(12);
    negative.Signature();
    EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryBuffer(negative.Bytes().data(), negative.Bytes().size(), "n.qbr"));
    EXPECT_EQ(std::string(Made("n")->buf), "");
    EXPECT_EQ(Made("n")->number, 12);
}

// The binary file unless the XML one is strictly newer; neither: false.
TEST_F(EntityFileTest, ChoosesBetweenXmlAndBinary)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VOSSIK_BINARY_DIR) / "tests" / "entity_choice";
    fs::create_directories(dir);
    // The two forms get their names differently from the base "level.x": the XML extension
    // replaces ".x" and gives level.qxm, while the binary one is appended and gives level.x.qbm.
    const std::string base = (dir / "level.x").string();
    const std::string xmlPath = (dir / "level.qxm").string();
    const std::string binPath = base + ".qbm";
    std::ofstream(xmlPath, std::ios::binary) << "<Vossik><object type=\"FIXTURE\" name=\"fromxml\"/></Vossik>";
    BINFILE b;
    b.Header(2, {});
    b.w.WriteU16(1), b.Object("frombinary"), b.Signature();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its time is read below.
    std::ofstream(binPath, std::ios::binary).write(reinterpret_cast<const char*>(b.Bytes().data()), std::streamsize(b.Bytes().size()));

    const auto now = fs::last_write_time(binPath);
    struct CASE {
        int xmlAge; // seconds relative to the binary file
        const char* made;
    } cases[] = {{-10, "frombinary"}, {0, "frombinary"}, {10, "fromxml"}};
    for (const CASE& c : cases) {
        TearDown();
        SetUp();
        // Sets the time explicitly instead of relying on the order of writing, so that the equal
        // case, where the binary file wins, can be tested exactly.
        fs::last_write_time(xmlPath, now + std::chrono::seconds(c.xmlAge));
        EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromFile(base.c_str(), ".qxm", ".qbm"));
        ASSERT_EQ(g_made.size(), 1u);
        EXPECT_STREQ(g_made[0]->GetName(), c.made);
    }
    TearDown();
    SetUp();
    // With the binary file gone the XML one is enough on its own, and once that is removed too the
    // load fails.
    fs::remove(binPath);
    EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromFile(base.c_str(), ".qxm", ".qbm"));
    fs::remove(xmlPath);
    EXPECT_FALSE(ENTITYFILE::LoadEntitiesFromFile(base.c_str(), ".qxm", ".qbm"));
}

namespace {

CMDINFO g_templateCommands[1] = {};
// A template class (a kind of RESOURCEMASTER) with the fixture's attributes.
RUNNERCLASS g_templateRunner{"TESTTPLMASTER", "TESTTPLMASTER", &runner::RESOURCEMASTER, g_templateCommands,
                             FIXTURE::s_attributes};

// Stands in for the global resource registry. The class TESTTPLMASTER is looked up here as
// TESTTPL, without the ending, and other names get no manager.
class REGISTRY : public IRESOURCES {
public:
    IRESOURCEMANAGER* FindManager(const char* name) override
    {
        return std::string(name) == "TESTTPL" ? &manager : nullptr;
    }
    FIXTURETEMPLATES manager;
};

} // namespace

// Reading a template file again updates the templates in place and runs OnCreate again.
TEST_F(EntityFileTest, SecondReadUpdatesTemplatesInPlace)
{
    RegisterRunner(g_templateRunner);
    REGISTRY registry;
    // The global points at a local object and has to be cleared before the test returns. The loads
    // below therefore use EXPECT, which does not leave the function early as ASSERT would.
    g_Resources = &registry;
    auto file = [](int number) {
        return Bytes("<Vossik><object type=\"TESTTPLMASTER\" name=\"tpl\"><properties><p n=\"Number\">" +
                     std::to_string(number) + "</p></properties></object></Vossik>");
    };
    const std::vector<uint8_t> first = file(1);
    const std::vector<uint8_t> second = file(2);
    EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(first.data(), first.size(), "t.qxr"));
    EXPECT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(second.data(), second.size(), "t.qxr"));
    g_Resources = nullptr;
    // Both files name the template "tpl", so the second load has to find the existing one. A
    // single template with number 2 and two OnCreate calls rules out both a second object and a
    // replaced one.
    ASSERT_EQ(registry.manager.templates.size(), 1u);
    EXPECT_EQ(registry.manager.templates[0]->number, 2);
    EXPECT_EQ(registry.manager.templates[0]->onCreateCalls, 2);
}

// A nested object (type 18) is read from the "p" element's "object" child.
TEST_F(EntityFileTest, NestedObjectFromXml)
{
    const std::vector<uint8_t> xml =
        Bytes("<Vossik><object type=\"FIXTURE\" name=\"outer\"><properties><p n=\"Child\"><object type=\"FIXTURE\" "
              "name=\"inner\"><properties><p n=\"Number\">42</p></properties></object></p>"
              "<p n=\"Number\">1</p></properties></object></Vossik>");
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(xml.data(), xml.size(), "n.qxr"));
    FIXTURE* outer = Made("outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->child, Made("inner"));
    EXPECT_EQ(static_cast<FIXTURE*>(outer->child)->number, 42);
    // The Number after the nested object must go to the outer one again, so reading the child may
    // not disturb the state of its parent.
    EXPECT_EQ(outer->number, 1);
}

namespace {

class FAKELUA : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return false; }
};

} // namespace

// The language named by "l" stays for the script values after it; an unknown one skips its "p".
TEST_F(EntityFileTest, ScriptLanguageCarriesToTheNextScript)
{
    CMDMGR manager;
    g_CmdMgr = &manager;
    // SetUp made this call before g_CmdMgr pointed at the local manager, so it is repeated now
    // that the manager is in place.
    RegisterFixtureClasses();
    manager.RegisterInterpreter(kScriptTypeLua, new FAKELUA);
    // The first script names its language as "LUA", which matches "lua" regardless of case. The
    // second names none and keeps it. The third names an unknown one and is dropped, so "b()"
    // remains as the last source stored.
    const std::vector<uint8_t> xml = Bytes(
        "<Vossik><object type=\"FIXTURE\" name=\"s\"><properties><p n=\"OnHit\" l=\"LUA\">a()</p><p n=\"OnHit\">b()</p>"
        "<p n=\"OnHit\" l=\"cobol\">c()</p></properties></object></Vossik>");
    const bool ok = ENTITYFILE::LoadEntitiesFromXMLBuffer(xml.data(), xml.size(), "s.qxr");
    // Cleared before the ASSERT, which could otherwise leave the test with the global pointing at
    // a destroyed manager.
    g_CmdMgr = nullptr;
    // An unknown language costs one report and its own value, but does not make the load fail.
    ASSERT_TRUE(ok);
    FIXTURE* s = Made("s");
    EXPECT_EQ(std::string(s->onHit.source.CStr()), "b()");
    EXPECT_EQ(s->onHit.scriptType, kScriptTypeLua);
    const std::vector<std::string> messages = capture.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "CMDBASE::LoadEntityAttsFromXMLNode> unknown language cobol for script attribute OnHit in entity s");
}

// Files written by a Python writer from the format tables: byte XML, UTF-16 XML and binary
// give the same objects; the UTF-16 file keeps every unit of the wide text.
TEST_F(EntityFileTest, PythonWrittenFilesLoadAlike)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VOSSIK_BINARY_DIR) / "tests" / "entity_python";
    fs::create_directories(dir);
    // The paths are in single quotes so that the shell keeps spaces in them. The script gets the
    // output folder as its argument and writes set.qbr, set.qxr and setu.qxr there.
    const std::string command = "python3 '" + std::string(VOSSIK_SOURCE_DIR) + "/tests/Resources/entity_writer.py' '" +
                                dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromBinaryFile((dir / "set.qbr").string().c_str()));
    const std::string fromBinary = Dump();
    EXPECT_EQ(Made("all")->slots[0], 4);
    EXPECT_EQ(Made("all")->slots[2], 6);
    EXPECT_EQ(Made("nested")->number, 3);
    EXPECT_EQ(std::string(Made("all")->onHit.source.CStr()), "go()"); // the dump has no text form for scripts
    TearDown();
    SetUp();
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLFile((dir / "set.qxr").string().c_str()));
    ASSERT_NE(Made("all")->child, nullptr);
    EXPECT_EQ(std::string(Made("all")->onHit.source.CStr()), "go()");
    // XML makes "all", then its nested object, then the top-level "nested"; compare the top-level ones
    ASSERT_EQ(g_made.size(), 3u);
    EXPECT_EQ(Made("all")->child, g_made[1]);
    // The binary form holds no nested objects, so this one is taken out before the dumps are
    // compared. It must leave the list as well as be freed, or TearDown would delete it again. The
    // child pointer of "all" is stale afterwards and may not be followed.
    delete g_made[1];
    g_made.erase(g_made.begin() + 1);
    EXPECT_EQ(Dump(), fromBinary);
    TearDown();
    SetUp();
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLFile((dir / "setu.qxr").string().c_str()));
    EXPECT_EQ(std::u16string(Made("all")->title.CStr()), u"caf\u00E9 \u4E2D");
    ASSERT_EQ(g_made.size(), 3u);
    delete g_made[1];
    g_made.erase(g_made.begin() + 1);
    // The same objects apart from the wide title, which the other two files hold in plain letters.
    auto withoutTitle = [](const std::string& dump) {
        std::string out;
        // Goes through the dump line by line. Dump ends each line with a newline, so find succeeds
        // for the last line too; without one, end + 1 would wrap to 0 and the loop would start
        // over.
        for (size_t at = 0, end; at < dump.size(); at = end + 1) {
            end = dump.find('\n', at);
            // 13 is the length of the prefix "all Title[0] ", so the line is dropped whatever type
            // and text follow.
            if (dump.compare(at, 13, "all Title[0] ") != 0)
                out += dump.substr(at, end - at + 1);
        }
        return out;
    };
    EXPECT_EQ(withoutTitle(Dump()), withoutTitle(fromBinary));
    // Makes sure that the filter did remove a line, since a prefix that matched nothing would go
    // unnoticed otherwise.
    EXPECT_NE(withoutTitle(fromBinary), fromBinary);
    EXPECT_TRUE(capture.Take().empty());
}

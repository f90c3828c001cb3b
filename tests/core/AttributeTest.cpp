/*
 * Writes attribute rows of one object from text and from typed values, then checks the stored
 * fields, the values read back and the error reports. Text goes through Set() into a row's field;
 * it comes back as short text, through GetAttribute or through GetPropValue, and these can give
 * different forms of the same row. Each test starts with a new object and a new capture, so state
 * carries over only between the lines of one test. A report check covers whatever was gathered
 * since the last Take(), so the place of each Take() matters.
 */
#include "AttributeFixture.h"
#include "ErrorCapture.h"

#include "core/objects/RowText.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

struct AttributeTest : ::testing::Test {
    void SetUp() override { RegisterFixtureClasses(); }
    // The script type matters to script rows such as OnHit; the other rows here leave it at 1.
    void Set(const char* row, const char* text, int32_t index = 0, int32_t scriptType = 1)
    {
        CMDBASE::SetAttributeFromText(&object, Row(row), index, scriptType, text);
    }
    std::string Short(const char* name, int32_t index = 0)
    {
        // The buffer starts with text no test expects, so a read that fails to write it shows up
        // as "untouched" instead of passing for an empty result. Its 512 bytes hold 511 characters
        // and the terminator.
        char buffer[512] = "untouched";
        object.GetShortStringAttribute(buffer, name, index);
        return buffer;
    }
    FIXTURE object;
    ERRORCAPTURE capture;
};

// A turn of 90 degrees has sin 45 = cos 45 = 0.7071 in the axis component and in w, and 0 in the
// other two. Signs are dropped because q and -q are the same rotation, so the direction of the
// turn is not checked here.
void ExpectQuarterTurnAbout(const QUATERNION& q, int axis)
{
    const float s = std::sqrt(0.5f);
    const float parts[3] = {q.x, q.y, q.z};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(std::fabs(parts[k]), k == axis ? s : 0.0f, 1e-5) << "axis " << axis << " component " << k;
    EXPECT_NEAR(std::fabs(q.w), s, 1e-5);
}

} // namespace

TEST_F(AttributeTest, NumbersAndVectorsFromText)
{
    Set("Number", "12abc");
    EXPECT_EQ(object.number, 12);
    EXPECT_TRUE(capture.Take().empty()) << "a leading number is a number";
    // A text without a number still reads as 0, and is reported.
    const struct {
        const char* row;
        const char* text;
    } notNumbers[] = {{"Flag", "true"}, {"Number", "twelve"}, {"Speed", " x1"}};
    // All three fields start away from 0, so the zeros checked after the loop must come from the
    // failed texts.
    object.flag = true;
    object.number = 7;
    object.speed = 7;
    for (const auto& c : notNumbers) {
        Set(c.row, c.text);
        // The whole list is compared, so each bad text must give exactly one report, naming the
        // text and the row.
        EXPECT_EQ(capture.Take(), std::vector<std::string>{std::string("CMDBASE::SetAttribute> ERROR: '") + c.text +
                                                           "' is not a number for the attribute " + c.row});
    }
    EXPECT_FALSE(object.flag);
    EXPECT_EQ(object.number, 0);
    EXPECT_EQ(object.speed, 0.0f);
    Set("Number", " ");
    EXPECT_EQ(object.number, 0);
    EXPECT_TRUE(capture.Take().empty()) << "blank text is the empty value";
    Set("Flag", "2");
    EXPECT_TRUE(object.flag);
    Set("Speed", "2.5");
    EXPECT_EQ(object.speed, 2.5f);

    // Pos takes all three numbers or none: "1 2" gives neither (1, 2, 0) nor the old fives, but a
    // default vector. Size and Plane below keep the numbers they get and fill the rest with 0.
    object.pos = VECTOR3(5, 5, 5);
    Set("Pos", "1 2");
    EXPECT_EQ(object.pos, VECTOR3());
    Set("Pos", "1 2 3");
    EXPECT_EQ(object.pos, VECTOR3(1, 2, 3));
    Set("Size", "1");
    EXPECT_EQ(object.size, VECTOR2(1, 0));
    Set("Plane", "1 2");
    EXPECT_EQ(object.plane, VECTOR4(1, 2, 0, 0));

    // The first number turns about y (component 1) and the second about x (component 0), the same
    // yaw, pitch, roll order that the short text writes.
    Set("Ang", "90 0 0");
    ExpectQuarterTurnAbout(object.ang, 1);
    Set("Ang", "0 90 0");
    ExpectQuarterTurnAbout(object.ang, 0);
    // Missing numbers read as 0, as for the vectors.
    Set("Ang", "90");
    ExpectQuarterTurnAbout(object.ang, 1);
    Set("Ang", "");
    EXPECT_EQ(object.ang, QUATERNION());

    // Channels keep the low 8 bits instead of clamping: 257 - 256 = 1 and -1 + 256 = 255.
    Set("Color", "257 -1 3");
    EXPECT_EQ(object.color, RGB(1, 255, 3));
    Set("Color", "10 20");
    EXPECT_EQ(object.color, RGB(10, 20, 0));
    // Covers everything since the blank Number above: short vectors, angles and wrapped colours
    // are accepted without a report.
    EXPECT_TRUE(capture.Take().empty());
}

TEST_F(AttributeTest, EnumerationByName)
{
    // The text must be a name of the enumeration, in either case; the stored field is its code.
    Set("Switch", "ON");
    EXPECT_EQ(object.onOff, 1);
    SRESULT v;
    // One row reads in three forms: GetAttribute gives the code as an INT, GetPropValue the name,
    // and the short text the code as digits.
    object.GetAttribute(v, Row("Switch"), 0);
    EXPECT_EQ(v.Kind(), SRKIND::INT);
    EXPECT_EQ(v.GetInt(), 1);
    object.GetPropValue(v, Row("Switch"), 0);
    EXPECT_STREQ(v.GetString(), "ON");
    EXPECT_EQ(Short("Switch"), "1");

    object.onOff = 0;
    Set("Switch", "on");
    EXPECT_EQ(object.onOff, 1);
    EXPECT_TRUE(capture.Take().empty());
    // Back to 0 first, so a write of the digit 1 would be seen. A code given as digits is not a
    // name: it is reported and the field stays as it was.
    object.onOff = 0;
    Set("Switch", "1");
    EXPECT_EQ(object.onOff, 0);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"Invalid code 1 in enum"});
}

TEST_F(AttributeTest, WideTextAndTheWCForm)
{
    Set("Title", "WCpBA"); // p = 41, B = 1: 41 + 64 = 105
    EXPECT_EQ(std::u16string(object.title.CStr()), u"i");
    // After "WC" the characters are read in groups of three. A single "A" is no group, so the
    // whole text is kept as plain text.
    Set("Title", "WCA");
    EXPECT_EQ(std::u16string(object.title.CStr()), u"WCA");
    Set("Title", "WC!!!"); // characters outside the alphabet count 0
    EXPECT_EQ(object.title.CStr()[0], 0);
    Set("WideBuf", "WCpBApBA");
    EXPECT_EQ(std::u16string(object.wideBuf), u"ii");

    // 600 groups stand for 600 characters, more than the buffer takes; the write is cut to 511,
    // leaving room for the terminator.
    std::string longWc = "WC";
    for (int k = 0; k < 600; ++k)
        longWc += "pBA";
    Set("WideBuf", longWc.c_str());
    EXPECT_EQ(object.lastSetLength, 511u);

    // Narrowing keeps a code that fits one byte (0x00E9 becomes \xe9) and turns a larger one
    // (0x0416) into '?'. The fields are filled directly, so only the reading side is tested.
    const char16_t title[] = {0x00E9, 0x0416, 0};
    object.title.Assign(title);
    EXPECT_EQ(Short("Title"), "\xe9?");
    const char16_t buffered[] = {u'a', 0x0416, 0};
    std::memcpy(object.wideBuf, buffered, sizeof buffered);
    EXPECT_EQ(Short("WideBuf"), "a?");
}

TEST_F(AttributeTest, TextWithCharacterReferences)
{
    Set("Label", "a&lt;b&amp;c");
    EXPECT_STREQ(object.label.CStr(), "a<b&c");
    Set("Buf", "&quot;x&apos;&gt;");
    EXPECT_STREQ(object.buf, "\"x'>");
    EXPECT_TRUE(capture.Take().empty());
    // An unknown reference loses just its ampersand: the rest stays as text, with one report. A
    // lone '&' at the end is treated the same way.
    Set("Label", "a&nbsp;b");
    EXPECT_STREQ(object.label.CStr(), "anbsp;b");
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"unknown escape character"});
    Set("Label", "end&");
    EXPECT_STREQ(object.label.CStr(), "end");
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"unknown escape character"});

    // Buf is cut when it is written, as lastSetLength shows. For Label only the read is checked,
    // where the 512-byte buffer of Short() sets the limit.
    const std::string longText(700, 'k');
    Set("Buf", longText.c_str());
    EXPECT_EQ(object.lastSetLength, 511u);
    EXPECT_EQ(Short("Buf").size(), 511u);
    Set("Label", longText.c_str());
    EXPECT_EQ(Short("Label").size(), 511u);
}

TEST_F(AttributeTest, ScriptsAndUnsupportedCodes)
{
    // The default script type is global and outlives the test, so it is saved here and put back
    // below. The checks in between are EXPECTs, which do not leave the test early.
    const int32_t saved = GetDefaultScriptType();
    SetDefaultScriptType(1);
    Set("OnHit", "Print 1", 0, 0);
    EXPECT_STREQ(object.onHit.source.CStr(), "Print 1");
    EXPECT_EQ(object.onHit.scriptType, 0);
    // Empty text clears the script and gives it the default type 1, not the type 0 passed in.
    Set("OnHit", "", 0, 0);
    EXPECT_TRUE(object.onHit.IsEmpty());
    EXPECT_EQ(object.onHit.scriptType, 1);
    SetDefaultScriptType(saved);

    Set("Reserved", "1");
    Set("Child", "x");
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{"CMDBASE::SetAttribute> type not supported!",
                                                        "CMDBASE::SetAttribute> type not supported!"}));
    // Types without a short text write an empty one: the buffer never keeps what it held.
    EXPECT_EQ(Short("OnHit"), "");
    EXPECT_EQ(Short("Reserved"), "");
}

TEST_F(AttributeTest, ShortTextForms)
{
    // Vector components are written with four decimals, a single float with six.
    object.pos = VECTOR3(1, 2.5f, -3);
    EXPECT_EQ(Short("Pos"), "1.0000 2.5000 -3.0000");
    object.size = VECTOR2(1, 2);
    EXPECT_EQ(Short("Size"), "1.0000 2.0000");
    object.plane = VECTOR4(1, 2, 3, 4);
    EXPECT_EQ(Short("Plane"), "1.0000 2.0000 3.0000 4.0000");
    object.ang = QUATERNION::FromAngles(90, 0, 0);
    // The starting values differ from the expected 90, 0 and 0, so each must really be parsed. The
    // comparison has a tolerance because the angles pass through a quaternion.
    float yaw = 0, pitch = 1, roll = 1;
    ASSERT_EQ(std::sscanf(Short("Ang").c_str(), "%f %f %f", &yaw, &pitch, &roll), 3);
    EXPECT_NEAR(yaw, 90, 1e-3);
    EXPECT_NEAR(pitch, 0, 1e-3);
    EXPECT_NEAR(roll, 0, 1e-3);
    object.color = RGB(1, 2, 3);
    EXPECT_EQ(Short("Color"), "1 2 3");
    object.speed = 0.5f;
    EXPECT_EQ(Short("Speed"), "0.500000");
    object.flag = true;
    EXPECT_EQ(Short("Flag"), "1");
    object.skin.name.Assign("stone");
    object.skin.frame = 3;
    EXPECT_EQ(Short("Skin"), "stone 3");
    EXPECT_EQ(Short("Child"), "<EMPTY>");
    FIXTURE child;
    child.SetName("leaf");
    object.child = &child;
    EXPECT_EQ(Short("Child"), "leaf");
    object.slots[4] = 9;
    EXPECT_EQ(Short("Slots", 4), "9");
    object.SetName("me");
    EXPECT_EQ(Short("name"), "me");
    // An empty name gives an empty text without a report, unlike the unknown name "Nothing" below.
    EXPECT_EQ(Short(""), "");
    EXPECT_TRUE(capture.Take().empty());

    EXPECT_EQ(Short("Nothing"), "");
    // A bad index writes an empty text too: the caller never reads what the buffer held.
    EXPECT_EQ(Short("Slots", 5), "");
    // A negative index is refused even for a row with one element.
    EXPECT_EQ(Short("Pos", -1), "");
    EXPECT_EQ(capture.Take(),
              (std::vector<std::string>{
                  "CMDBASE::GetShortStringAttribute> ERROR: Unable to locate attribute: Nothing",
                  "CMDBASE::GetShortStringAttribute> trying to get value of variable Slots at invalid range 5 (size=5)",
                  "CMDBASE::GetShortStringAttribute> trying to get value of variable Pos at invalid range -1 (size=1)"}));
}

// The text of a row at hand is the text its name finds, for every row and element of the class
// (each type's form, the object's own name, a nested object) and for indices on both sides of a
// row's range, where the buffer is emptied and the same fault is reported.
TEST_F(AttributeTest, ShortTextOfARowAtHandReadsAsByName)
{
    object.SetName("me");
    object.number = -12;
    object.flag = true;
    object.speed = 2.5f;
    object.label.Assign("tag");
    object.pos = VECTOR3(1, -2, 3);
    object.color = RGB(4, 5, 6);
    object.skin.name.Assign("stone");
    object.skin.frame = 2;
    object.slots[0] = 7;
    object.slots[4] = 9;
    FIXTURE child;
    child.SetName("leaf");
    object.child = &child;
    int rows = 0;
    // The table ends at the ATT_END row. A row of count 5 is read at -1 to 5: five valid elements
    // and one fault on each side.
    for (const ATTINFO* row = FIXTURE::s_attributes; row->type != ATT_END; ++row, ++rows)
        for (int32_t index = -1; index <= row->count; ++index) {
            char byRow[512] = "untouched";
            GetShortStringOfRow(&object, byRow, *row, index);
            // Taken before the read by name, so the reports of the two reads stay apart and can be
            // compared.
            const std::vector<std::string> rowFaults = capture.Take();
            EXPECT_EQ(byRow, Short(row->name, index)) << row->name << "[" << index << "]";
            EXPECT_EQ(rowFaults, capture.Take()) << row->name << "[" << index << "]";
        }
    // An empty table would pass the loop without checking anything.
    EXPECT_GT(rows, 10);
    // The child dies at the end of this body while the object lives on in the fixture, so the link
    // is cut first.
    object.child = nullptr;
}

TEST_F(AttributeTest, ValuesByTypeCode)
{
    struct CASE {
        const char* row;
        SRKIND kind;
    };
    const CASE cases[] = {{"Number", SRKIND::INT},  {"Switch", SRKIND::INT},   {"Flag", SRKIND::BOOL},
                          {"Speed", SRKIND::FLOAT}, {"Title", SRKIND::UNICODESTRING},
                          {"WideBuf", SRKIND::UNICODESTRING},                  {"Label", SRKIND::STRING},
                          {"Buf", SRKIND::STRING},  {"Size", SRKIND::V2},      {"Pos", SRKIND::V3},
                          {"Plane", SRKIND::V4},    {"Ang", SRKIND::ANG},      {"Color", SRKIND::RGB},
                          {"Skin", SRKIND::TEXTURE}, {"OnHit", SRKIND::SCRIPT}, {"Slots", SRKIND::INT}};
    FIXTURE source;
    source.number = 3;
    source.onOff = 1;
    source.flag = true;
    source.speed = 1.5f;
    source.title.Assign(u"t");
    source.wideBuf[0] = u'w';
    source.label.Assign("l");
    std::strcpy(source.buf, "b");
    source.size = VECTOR2(1, 2);
    source.pos = VECTOR3(1, 2, 3);
    source.plane = VECTOR4(1, 2, 3, 4);
    source.ang = QUATERNION::FromAngles(10, 20, 30);
    source.color = RGB(4, 5, 6);
    source.skin.name.Assign("stone");
    source.skin.frame = 2;
    source.onHit = MakeScriptValue("Print 1", 0);
    source.slots[3] = 8;
    for (const CASE& c : cases) {
        SRESULT v;
        // Slots is the one array among the cases; element 3 shows that the index reaches both the
        // read and the write.
        const int32_t index = c.kind == SRKIND::INT && std::string(c.row) == "Slots" ? 3 : 0;
        source.GetAttribute(v, Row(c.row), index);
        EXPECT_EQ(v.Kind(), c.kind) << c.row;
        // Read back into a fresh object: every value round-trips through SetAttribute.
        object.SetAttribute(Row(c.row), v, index);
        SRESULT back;
        object.GetAttribute(back, Row(c.row), index);
        char a[512], b[512];
        v.ToText(a, sizeof a);
        back.ToText(b, sizeof b);
        EXPECT_STREQ(a, b) << c.row;
    }
    // A getter and setter sharing the same wrong element would agree in the loop, so the field
    // itself is checked.
    EXPECT_EQ(object.slots[3], 8);
    EXPECT_TRUE(capture.Take().empty());

    SRESULT v;
    // The old value 5 must be gone after the failed read, not left for the caller to take as an
    // answer.
    v.SetInt(5);
    object.GetAttribute(v, Row("Reserved"), 0);
    EXPECT_TRUE(v.Is(SRKIND::NOTSET));
    object.SetAttribute(Row("Reserved"), v, 0);
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{"Not supported type. Attribute Reserved value can't be returned.",
                                                        "Not supported type. Attribute Reserved can't be set."}));
}

TEST_F(AttributeTest, IndexesOutOfRange)
{
    SRESULT v;
    v.SetInt(77);
    // Slots has five elements, so 5 is the first index past the end.
    object.SetAttribute(Row("Slots"), v, 5);
    object.SetAttribute(Row("Slots"), v, -1);
    for (int32_t s : object.slots)
        EXPECT_EQ(s, 0);
    EXPECT_EQ(capture.Take(),
              (std::vector<std::string>{"CMDBASE::SetAttribute> ERROR: Index 5, of the attribute Slots is out of range",
                                        "CMDBASE::SetAttribute> ERROR: Index -1, of the attribute Slots is out of range"}));
    object.SetAttribute(Row("Number"), v, 5); // a single element ignores the index
    EXPECT_EQ(object.number, 77);
    Set("Slots", "4", 1000000);
    Set("Number", "4", 1000000);
    EXPECT_EQ(object.number, 4);
    // Only the write to Slots is reported; Number took its text despite the huge index.
    EXPECT_EQ(capture.Take().size(), 1u);

    object.GetPropValue(v, Row("Slots"), 5);
    EXPECT_TRUE(v.Is(SRKIND::NOTSET));
    // Reading is stricter than writing: GetPropValue checks the range of a single element too,
    // where SetAttribute ignored the index.
    object.GetPropValue(v, Row("Number"), 1);
    EXPECT_TRUE(v.Is(SRKIND::NOTSET));
    EXPECT_EQ(capture.Take(),
              (std::vector<std::string>{
                  "CMDBASE::GetPropValue> trying to get value of variable Slots at invalid range 5 (size=5)",
                  "CMDBASE::GetPropValue> trying to get value of variable Number at invalid range 1 (size=1)"}));
    // A row holding an object gives no value here, and this is not reported as an error.
    object.GetPropValue(v, Row("Child"), 0);
    EXPECT_TRUE(v.Is(SRKIND::NOTSET));
    EXPECT_TRUE(capture.Take().empty());
}

/*
 * Runs pairs of script values through Equals, Less and Greater and checks all three answers for
 * each pair. Small builders give each value its kind through the matching setter, because the kind
 * decides the outcome as much as the number does. The order of a pair counts too: INT 3 with CHAR
 * 3 is equal, while CHAR 3 with INT 3 is not. An error capture is open during the comparisons and
 * must end up empty.
 */
#include "ErrorCapture.h"

#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vossik;

namespace {

SRESULT Int(int32_t v)
{
    SRESULT r;
    r.SetInt(v);
    return r;
}
SRESULT Float(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}
SRESULT Bool(bool v)
{
    SRESULT r;
    r.SetBool(v);
    return r;
}
// Taking int8_t keeps the value signed whatever the platform's plain char is, so Char(-56) stays
// below zero and INT 200 must come out greater, although both have the same low byte.
SRESULT Char(int8_t v)
{
    SRESULT r;
    r.SetChar(v);
    return r;
}
SRESULT Text(const char* v)
{
    SRESULT r;
    r.SetString(v);
    return r;
}
SRESULT Wide(const char16_t* v)
{
    SRESULT r;
    r.SetUnicodeString(v);
    return r;
}
// The kind can be set apart from text and type, so one row can pair two values that differ in
// nothing but SCRIPT against SCRIPTEXPRESSION.
SRESULT Script(const char* text, int32_t type, SRKIND kind = SRKIND::SCRIPT)
{
    SCRIPTVALUE s = MakeScriptValue(text, type);
    return SRESULT(s, kind);
}

// One ordered pair, x on the left. Swapping the sides can change the answer: BOOL true equals INT
// 5, but INT 5 does not equal BOOL true.
struct CASE {
    const char* what;
    SRESULT x, y;
    // These are three separate expectations, as unequal does not imply less or greater. Two
    // different V3 values, or a text and a wide text, give false for all three.
    bool equal, less, greater;
};

} // namespace

TEST(ValueComparison, Table)
{
    // NaN equals nothing, itself included, and has no order, so its rows expect false three times
    // on either side.
    const float nan = std::nanf("");
    const CASE cases[] = {
        {"INT 3, FLOAT 3.0", Int(3), Float(3.0f), true, false, false},
        {"FLOAT 3.0, INT 3", Float(3.0f), Int(3), true, false, false},
        {"INT 2, FLOAT 2.5", Int(2), Float(2.5f), false, true, false},
        {"INT 7, INT -7", Int(7), Int(-7), false, false, true},
        {"ABC, abc", Text("ABC"), Text("abc"), true, false, false},
        {"apple, Banana", Text("apple"), Text("Banana"), false, true, false},
        {"Banana, apple", Text("Banana"), Text("apple"), false, false, true},
        {"wide Zebra, zed", Wide(u"Zebra"), Wide(u"zed"), false, true, false},
        {"wide ABC, abc", Wide(u"ABC"), Wide(u"abc"), true, false, false},
        {"text and wide text", Text("abc"), Wide(u"abc"), false, false, false},
        {"BOOL true, INT 5", Bool(true), Int(5), true, false, false},
        {"INT 5, BOOL true", Int(5), Bool(true), false, false, false},
        {"BOOL false, FLOAT 0", Bool(false), Float(0.0f), true, false, false},
        {"BOOL, BOOL", Bool(true), Bool(true), true, false, false},
        {"two V3", SRESULT(VECTOR3(1, 2, 3)), SRESULT(VECTOR3(4, 5, 6)), false, false, false},
        {"equal V3", SRESULT(VECTOR3(1, 2, 3)), SRESULT(VECTOR3(1, 2, 3)), true, false, false},
        {"V3, V2", SRESULT(VECTOR3(1, 2, 0)), SRESULT(VECTOR2(1, 2)), false, false, false},
        {"V4", SRESULT(VECTOR4(1, 2, 3, 4)), SRESULT(VECTOR4(1, 2, 3, 4)), true, false, false},
        {"opposite ANG", SRESULT(QUATERNION(0, 0, 0, 1)), SRESULT(QUATERNION(0, 0, 0, -1)), false, false, false},
        {"RGB", SRESULT(RGB(1, 2, 3)), SRESULT(RGB(1, 2, 3)), true, false, false},
        {"TEXTURE frames differ", SRESULT(TEXTUREVALUE{LITESTRING("stone"), 1}),
         SRESULT(TEXTUREVALUE{LITESTRING("stone"), 2}), false, false, false},
        {"TEXTURE names by byte", SRESULT(TEXTUREVALUE{LITESTRING("Stone"), 1}),
         SRESULT(TEXTUREVALUE{LITESTRING("stone"), 1}), false, false, false},
        {"NOTSET, NOTSET", SRESULT(), SRESULT(), true, false, false},
        {"NOTSET, INT 0", SRESULT(), Int(0), false, false, false},
        {"scripts of equal text and type", Script("A", 0), Script("A", 0), true, false, false},
        {"scripts of different types", Script("A", 0), Script("A", 1), false, false, false},
        {"script texts by byte", Script("a", 0), Script("A", 0), false, false, false},
        {"SCRIPT, SCRIPTEXPRESSION", Script("A", 0), Script("A", 0, SRKIND::SCRIPTEXPRESSION), false, false, false},
        {"NaN, NaN", Float(nan), Float(nan), false, false, false},
        {"NaN, INT 1", Float(nan), Int(1), false, false, false},
        {"INT 1, NaN", Int(1), Float(nan), false, false, false},
        {"CHAR -1, CHAR 1", Char(-1), Char(1), false, true, false},
        {"CHAR 3, INT 3", Char(3), Int(3), false, false, false},
        {"INT 3, CHAR 3", Int(3), Char(3), true, false, false},
        {"INT 200, CHAR -56", Int(200), Char(-56), false, false, true},
        {"FLOAT -1, CHAR -1", Float(-1.0f), Char(-1), true, false, false},
        {"BOOL true, CHAR 1", Bool(true), Char(1), true, false, false},
    };
    SRESULT id1, id2, id3;
    // The first two ids are separate objects with the same numbers, so equality has to come from
    // the content; the third differs in its last number only.
    id1.SetId(SAFEID(1, 2, 3));
    id2.SetId(SAFEID(1, 2, 3));
    id3.SetId(SAFEID(1, 2, 4));
    // Opened after the table is built, so only messages raised by the comparisons themselves are
    // collected.
    ERRORCAPTURE errors;
    for (const CASE& c : cases) {
        EXPECT_EQ(SRESULT::Equals(c.x, c.y), c.equal) << c.what;
        EXPECT_EQ(SRESULT::Less(c.x, c.y), c.less) << c.what;
        EXPECT_EQ(SRESULT::Greater(c.x, c.y), c.greater) << c.what;
    }
    EXPECT_TRUE(SRESULT::Equals(id1, id2));
    EXPECT_FALSE(SRESULT::Equals(id1, id3));
    // CHAR takes part without the getters' wrong-kind messages.
    EXPECT_TRUE(errors.Take().empty());
}

/*
 * Checks the variant value SRESULT, the script value it can hold, and the CMDARGS readers that
 * turn command arguments into typed outputs. Larger payloads live in counted boxes that copies
 * share, so the first tests follow box addresses and counts; later ones fix conversions, error
 * messages and text forms. Argument reading has two paths: with script type 0 the argument is text
 * that is evaluated and then parsed, with type 1 the stored value is read by its kind. Evaluation
 * goes through the global g_CmdMgr, which the tests that need it set and put back to null.
 * ERRORCAPTURE collects messages from its construction on, and Take empties it.
 */
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "core/objects/ScriptValue.h"

#include "ErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {

SRESULT Str(const char* s)
{
    SRESULT r;
    r.SetString(s);
    return r;
}
SRESULT Flt(float f)
{
    SRESULT r;
    r.SetFloat(f);
    return r;
}

// Text beyond 511 characters would be cut here, far above the lengths compared in these tests.
std::string Text(const SRESULT& v)
{
    char buffer[512];
    v.ToText(buffer, sizeof buffer);
    return buffer;
}

} // namespace

TEST(SResultBoxes, CopiesShareOneBoxUntilOneIsSetAnew)
{
    SRESULT original(VECTOR3(1, 2, 3));
    std::vector<SRESULT> copies(5, original);
    // Five copies and the original make six holders, so dropping the original leaves a count of 5.
    original.Clear();
    EXPECT_EQ(copies[0].BoxCount(), 5u);
    // The box is shared, so the setter has to take a new one. Writing in place would change the
    // other four copies too.
    copies[2].SetV3(VECTOR3(7, 8, 9));
    EXPECT_EQ(copies[2].GetV3(), VECTOR3(7, 8, 9));
    EXPECT_NE(copies[2].BoxPayload(), copies[0].BoxPayload());
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(copies[i].GetV3(), VECTOR3(1, 2, 3));
        // The count falls from 5 to 4 because the changed copy gave up its share.
        EXPECT_EQ(copies[i].BoxCount(), 4u);
    }
    EXPECT_EQ(copies[2].BoxCount(), 1u);
}

TEST(SResultBoxes, UniqueBoxesAreReusedInPlace)
{
    SRESULT v;
    v.SetV2(VECTOR2(1, 2));
    const void* chunk = v.BoxPayload();
    // Same pool, other kind: the chunk just returned is taken straight back.
    v.SetId(SAFEID(7, 3, 1));
    EXPECT_EQ(v.BoxPayload(), chunk);
    EXPECT_EQ(v.GetId(), SAFEID(7, 3, 1));

    SRESULT w(VECTOR3(1, 1, 1));
    const void* box = w.BoxPayload();
    // A sole owner may overwrite its box, so ten sets leave the address unchanged and the value
    // from the last round, 9, in place.
    for (int i = 0; i < 10; ++i)
        w.SetV3(VECTOR3(float(i), 0, 0));
    EXPECT_EQ(w.BoxPayload(), box);
    EXPECT_EQ(w.GetV3().x, 9.0f);
}

TEST(SResultBoxes, SelfAssignmentAndAliasedSettersKeepTheValue)
{
    SRESULT v(VECTOR3(4, 5, 6));
    SRESULT& alias = v;
    // The box has a single holder. Releasing it before taking the new share would free the value
    // that is about to be assigned.
    v = alias;
    EXPECT_EQ(v.GetV3(), VECTOR3(4, 5, 6));
    EXPECT_EQ(v.BoxCount(), 1u);

    // A move hands the box over without raising the count and leaves the source NOTSET.
    SRESULT moved(std::move(v));
    EXPECT_TRUE(v.Is(SRKIND::NOTSET));
    v = std::move(moved);
    EXPECT_EQ(v.BoxCount(), 1u);
    SRESULT shared = v;
    // Giving up one share and taking another of the same box must come out even, at 2.
    v.Assign(shared); // both hold the same box
    EXPECT_EQ(v.BoxCount(), 2u);
    EXPECT_EQ(v.GetV3(), VECTOR3(4, 5, 6));

    SRESULT s = Str("hello world");
    // The argument points 6 characters into the current text, past "hello ", so the setter has to
    // copy it before it lets go of the old box.
    s.SetString(s.GetString() + 6); // the text lies in the box being replaced
    EXPECT_STREQ(s.GetString(), "world");

    SRESULT t;
    t.SetTexture("stone", 3);
    SRESULT u = t;
    // The name passed in lies in the box that t shares with u. The new frame goes to a box of t's
    // own, and u keeps frame 3.
    t.SetTexture(t.GetTexture().name.CStr(), 4);
    EXPECT_STREQ(t.GetTexture().name.CStr(), "stone");
    EXPECT_EQ(t.GetTexture().frame, 4);
    EXPECT_EQ(u.GetTexture().frame, 3);

    SCRIPTVALUE script = MakeScriptValue("Print 1", 0);
    SRESULT sc(script, SRKIND::SCRIPT);
    sc.SetScript(sc.GetScript(), SRKIND::SCRIPTEXPRESSION); // new kind, payload from the old box
    EXPECT_STREQ(sc.GetScriptExpression().source.CStr(), "Print 1");
}

TEST(SResultGetters, ConversionTable)
{
    ERRORCAPTURE capture;
    struct CASE {
        const char* label;
        std::function<double()> read;
        // Kept as double so that one table can hold int, float, bool and char results; the values
        // used are exact in it.
        double expected;
        const char* message; // "" when none
    };
    SRESULT ch;
    ch.SetChar('x');
    SRESULT wide;
    wide.SetUnicodeString(u"w");
    SRESULT b;
    b.SetBool(true);
    SRESULT i;
    i.SetInt(-7);
    // Text is read up to the first character that does not fit, and integers are held at the ends
    // of the int32 range. NaN becomes 0 as an integer but true as a bool. A CHAR can be read as a
    // bool but not as an int.
    const CASE cases[] = {
        {"int of 12abc", [] { return Str("12abc").GetInt(); }, 12, ""},
        {"int of abc", [] { return Str("abc").GetInt(); }, 0, ""},
        {"int beyond range", [] { return Str("99999999999").GetInt(); }, 2147483647, ""},
        {"int below range", [] { return Str("-99999999999").GetInt(); }, -2147483648.0, ""},
        {"int of float", [] { return Flt(-2.7f).GetInt(); }, -2, ""},
        {"int of NaN", [] { return Flt(std::nanf("")).GetInt(); }, 0, ""},
        {"int of bool", [&] { return b.GetInt(); }, 1, ""},
        {"int of char", [&] { return ch.GetInt(); }, 0, "SRESULT::GetInt> Error - Wrong value type (CHAR)"},
        {"float of text", [] { return Str("2.5x").GetFloat(); }, 2.5, ""},
        {"float of int", [&] { return i.GetFloat(); }, -7, ""},
        {"float of wide", [&] { return wide.GetFloat(0.0f); }, 0,
         "SRESULT::GetFloat> Error - Wrong value type (UNICODESTRING)"},
        {"bool of NaN", [] { return Flt(std::nanf("")).GetBool(); }, 1, ""},
        {"bool of 0.0", [] { return Flt(0.0f).GetBool(); }, 0, ""},
        {"bool of text 2", [] { return Str("2").GetBool(); }, 1, ""},
        {"bool of char", [&] { return ch.GetBool(); }, 1, ""},
        {"char of char", [&] { return ch.GetChar(); }, 'x', ""},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.read(), c.expected) << c.label;
        // Taken after each row, so that a message is charged to the row that caused it.
        const std::vector<std::string> messages = capture.Take();
        if (c.message[0]) {
            ASSERT_EQ(messages.size(), 1u) << c.label;
            EXPECT_EQ(messages[0], c.message) << c.label;
        } else {
            EXPECT_TRUE(messages.empty()) << c.label;
        }
    }
}

TEST(SResultGetters, EveryGetterReportsNotSetAndGivesItsDefault)
{
    ERRORCAPTURE capture;
    const SRESULT v;
    EXPECT_EQ(v.GetChar(), 0);
    EXPECT_EQ(v.GetInt(), 0);
    // The caller's default comes back for an unset value, here and in GetRGB; getters called
    // without one fall back to zero, empty or identity values.
    EXPECT_EQ(v.GetFloat(3.5f), 3.5f);
    EXPECT_STREQ(v.GetString(), "");
    EXPECT_EQ(v.GetUnicodeString()[0], 0);
    EXPECT_FALSE(v.GetBool());
    EXPECT_EQ(v.GetV3(), VECTOR3());
    EXPECT_EQ(v.GetV4(), VECTOR4());
    EXPECT_EQ(v.GetV2(), VECTOR2());
    EXPECT_EQ(v.GetANG(), QUATERNION(0, 0, 0, 1));
    EXPECT_EQ(v.GetRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
    const TEXTUREVALUE& texture = v.GetTexture();
    EXPECT_STREQ(texture.name.CStr(), "");
    EXPECT_EQ(texture.frame, 0);
    EXPECT_TRUE(v.GetScript().IsEmpty());
    EXPECT_TRUE(v.GetScriptExpression().IsEmpty());
    // The default id is (-1, -1, 0) and not all zeros.
    EXPECT_EQ(v.GetId(), SAFEID(-1, -1, 0));
    // Must follow the order of the calls above, because names and messages are matched by
    // position.
    const char* getters[] = {"GetChar", "GetInt", "GetFloat", "GetString", "GetUnicodeString",
                             "GetBool", "GetV3",  "GetV4",    "GetV2",     "GetANG",
                             "GetRGB",  "GetTexture", "GetScript", "GetScriptExpression", "GetId"};
    const std::vector<std::string> messages = capture.Take();
    ASSERT_EQ(messages.size(), std::size(getters));
    for (size_t k = 0; k < messages.size(); ++k)
        EXPECT_EQ(messages[k], std::string("SRESULT::") + getters[k] + "> Error - Wrong value type (NOTSET)");
    // Reading through a getter of the wrong kind must not convert the stored value.
    EXPECT_EQ(v.Kind(), SRKIND::NOTSET);
}

TEST(SResultText, NarrowForms)
{
    SRESULT v;
    v.SetBool(true);
    EXPECT_EQ(Text(v), "true");
    v.SetV2(VECTOR2(1, 2));
    EXPECT_EQ(Text(v), "1.000000 2.000000");
    v.SetId(SAFEID(7, 3, 1));
    // The second constructor value is printed first, then the first; the third does not appear.
    EXPECT_EQ(Text(v), "3 7");
    v.SetRGB(RGB(1, 20, 255));
    EXPECT_EQ(Text(v), "1 20 255");
    v.SetV4(VECTOR4(1, 2, 3, 4));
    EXPECT_EQ(Text(v), "1.000000 2.000000 3.000000 4.000000");
    v.SetTexture("stone", 3);
    EXPECT_EQ(Text(v), "stone 3");
    v.SetInt(-12);
    EXPECT_EQ(Text(v), "-12");
    v.SetUnicodeString(u"a\u00e9\u0416");
    EXPECT_EQ(Text(v), "a\xe9?");

    const QUATERNION q = QUATERNION::FromAngles(90, 0, 0);
    v.SetANG(q);
    float yaw = 0, pitch = 0, roll = 0;
    // The angles are parsed back and compared with a tolerance, since the trip through a
    // quaternion is not exact to the last digit.
    ASSERT_EQ(std::sscanf(Text(v).c_str(), "%f %f %f", &yaw, &pitch, &roll), 3);
    EXPECT_NEAR(yaw, 90.0f, 1e-4);
    EXPECT_NEAR(pitch, 0.0f, 1e-4);
    EXPECT_NEAR(roll, 0.0f, 1e-4);

    SRESULT none;
    char buffer[8] = "xxxxxxx";
    // An unset value has a text of length 0, and the buffer is still terminated.
    EXPECT_EQ(none.ToText(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(SResultText, ACutFormIsTerminatedAndSaysSo)
{
    SRESULT v(VECTOR2(1, 2)); // "1.000000 2.000000", 17 characters
    char buffer[32];
    std::memset(buffer, 'z', sizeof buffer);
    // The size includes the terminator, so 5 leaves room for the four characters "1.00". A
    // negative return reports the cut.
    EXPECT_LT(v.ToText(buffer, 5), 0);
    EXPECT_STREQ(buffer, "1.00");
    // The first byte past the given size must keep its fill character.
    EXPECT_EQ(buffer[5], 'z');
    // 17 is the length of the text but leaves no place for the terminator, so only 16 characters
    // fit. 18 is the smallest size that holds it all.
    EXPECT_LT(v.ToText(buffer, 17), 0);
    EXPECT_EQ(std::strlen(buffer), 16u);
    EXPECT_EQ(v.ToText(buffer, 18), 17);
    EXPECT_STREQ(buffer, "1.000000 2.000000");

    SRESULT w;
    w.SetUnicodeString(u"abcdef");
    EXPECT_LT(w.ToText(buffer, 4), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST(SResultText, WideForms)
{
    char16_t buffer[512];
    SRESULT v = Str("ab\xe9");
    v.ToWideText(buffer);
    EXPECT_EQ(std::u16string(buffer), u"ab\u00e9");
    v.SetInt(42);
    v.ToWideText(buffer);
    EXPECT_EQ(std::u16string(buffer), u"42");
    // 700 characters do not fit the 512 units of the buffer, so 511 and the terminator remain.
    std::u16string longText(700, u'\u0416');
    v.SetUnicodeString(longText.c_str());
    v.ToWideText(buffer);
    EXPECT_EQ(std::u16string(buffer), longText.substr(0, 511));
}

TEST(ScriptValue, AssignTakesTheDefaultTypeForAnEmptySource)
{
    // The default script type is global, so it is saved here and restored at the end for the tests
    // that follow.
    const int32_t saved = GetDefaultScriptType();
    SetDefaultScriptType(1);
    SCRIPTVALUE empty;
    // This type must not survive the assignment: with neither source nor code the target takes the
    // default, 1.
    empty.scriptType = 3;
    SCRIPTVALUE target = MakeScriptValue("old", 0);
    target.Assign(empty);
    EXPECT_EQ(target.scriptType, 1);
    EXPECT_TRUE(target.IsEmpty());

    SCRIPTVALUE full = MakeScriptValue("Print 1", 0);
    const uint8_t code[5] = {1, 2, 3, 4, 5};
    full.SetCompiled(code, sizeof code);
    target.Assign(full);
    EXPECT_EQ(target.scriptType, 0);
    EXPECT_STREQ(target.source.CStr(), "Print 1");
    ASSERT_EQ(target.codeSize, 5u);
    // The compiled bytes are copied into memory of the target's own, so the two values do not
    // share a code pointer.
    EXPECT_NE(target.code, full.code);
    EXPECT_EQ(std::memcmp(target.code, code, 5), 0);

    // A compiled form alone also counts as a script.
    SCRIPTVALUE compiledOnly;
    compiledOnly.scriptType = 2;
    compiledOnly.SetCompiled(code, 2);
    // The target still holds "Print 1" from before. Its source has to be cleared, or it would no
    // longer belong to the code beside it.
    target.Assign(compiledOnly);
    EXPECT_EQ(target.scriptType, 2);
    EXPECT_EQ(target.codeSize, 2u);
    EXPECT_STREQ(target.source.CStr(), "");

    // The default also wins over the type passed in, 0, when the text is empty.
    EXPECT_EQ(MakeScriptValue("", 0).scriptType, 1);
    SetDefaultScriptType(saved);
}

namespace {
// Owns the values that a CMDARGS is built over. CMDARGS is given their address, so the vector
// should be filled before Make and stay alive while the arguments are in use.
struct ARGS {
    std::vector<SRESULT> values;
    // The count includes slot 0, the command's name.
    CMDARGS Make(int32_t scriptType) { return CMDARGS(values.data(), uint32_t(values.size()), scriptType, SAFEID()); }
};
} // namespace

TEST(CmdArgsTyped, ReadersByKind)
{
    ERRORCAPTURE capture;
    ARGS a;
    a.values.resize(3);
    a.values[0].SetString("Cmd");
    a.values[1].SetFloat(2.5f);
    a.values[2].SetInt(4);
    const CMDARGS args = a.Make(1);

    int32_t i = 0;
    // The float 2.5 is converted to an integer and loses its fraction.
    EXPECT_TRUE(CALLBACK_GET_ARGUMENT(args, 1, i));
    EXPECT_EQ(i, 2);
    VECTOR3 v3(9, 9, 9);
    // A number is not a vector. The reader returns false and resets the output to the default
    // instead of leaving the 9s.
    EXPECT_FALSE(args.GetV3Arg(2, v3));
    EXPECT_EQ(v3, VECTOR3());
    QUATERNION q(1, 1, 1, 1);
    EXPECT_FALSE(args.GetANGArg(2, q));
    EXPECT_EQ(q, QUATERNION());
    const char* text = nullptr;
    // A failed text read yields an empty string and not null, so the pointer can still be used.
    EXPECT_FALSE(args.GetStringArg(1, text));
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(args.GetStringArg(0, text));
    EXPECT_STREQ(text, "Cmd");
    EXPECT_TRUE(capture.Take().empty());

    EXPECT_TRUE(args.Arg(3).Is(SRKIND::NOTSET));
    float f = 7;
    // Returns true even though the argument does not exist: the value is read as NOTSET, which
    // gives 0 and a message. The return value alone therefore does not prove that an argument was
    // passed.
    EXPECT_TRUE(args.GetFloatArg(3, f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"SRESULT::GetFloat> Error - Wrong value type (NOTSET)"});
}

TEST(CmdArgsText, WideTextIsRefusedFromTheOneLineLanguage)
{
    ERRORCAPTURE capture;
    ARGS a;
    a.values.resize(2);
    a.values[0].SetString("Cmd");
    a.values[1].SetString("abc");
    const char16_t* w = nullptr;
    // With type 0 the read is refused with a message, and the output points to an empty wide
    // string.
    EXPECT_FALSE(a.Make(0).GetUnicodeStringArg(1, w));
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"CALLBACK_GET_ARGUMENT is not supported for wchar_t* in VSK, "
                                                       "use SRESULT instead and evaluate if necessary"});
    a.values[1].SetUnicodeString(u"\u0416");
    EXPECT_TRUE(a.Make(1).GetUnicodeStringArg(1, w));
    EXPECT_EQ(w[0], u'\u0416');
}

TEST(CmdArgsText, ArgumentTextOfOtherKindsIsTheirTextForm)
{
    ARGS a;
    a.values.resize(3);
    a.values[1].SetV2(VECTOR2(1, 2));
    std::string longText(600, 'q');
    a.values[2].SetUnicodeString(std::u16string(longText.begin(), longText.end()).c_str());
    const CMDARGS args = a.Make(0);
    EXPECT_STREQ(args.ArgText(1), "1.000000 2.000000");
    // The 600 characters are cut to 511, as in the other text forms.
    EXPECT_EQ(std::strlen(args.ArgText(2)), 511u);
    EXPECT_STREQ(args.ArgText(3), "");
}

namespace {
// The command manager with the one-line language only: no global command object, so a word
// evaluates to NOTSET.
struct STANDINMANAGER {
    STANDINMANAGER()
    {
        manager.RegisterInterpreter(0, new SCRIPTINTERPRETERVOSSIK());
        g_CmdMgr = &manager;
    }
    // The destructor body runs before members are destroyed, so the global pointer is cleared
    // while the manager still exists.
    ~STANDINMANAGER() { g_CmdMgr = nullptr; }
    CMDMGR manager;
};
} // namespace

TEST(CmdArgsText, ReadersEvaluateThenParse)
{
    STANDINMANAGER standIn;
    ERRORCAPTURE capture;
    ARGS a;
    a.values.resize(6);
    for (SRESULT& v : a.values)
        v.SetString("");
    a.values[1].SetString("2.5");
    a.values[2].SetString("1 2 3");
    a.values[3].SetString("1 2");
    a.values[4].SetString("90 0 0");
    a.values[5].SetString("x");
    const CMDARGS args = a.Make(0);

    int32_t i = 0;
    EXPECT_TRUE(args.GetIntArg(1, i));
    EXPECT_EQ(i, 2);
    VECTOR3 v3;
    EXPECT_TRUE(args.GetV3Arg(2, v3));
    EXPECT_EQ(v3, VECTOR3(1, 2, 3));
    v3 = VECTOR3(5, 5, 5);
    // Two numbers are too few for a VECTOR3, so the output falls back to the default. The same
    // text is complete for a VECTOR2 below.
    EXPECT_FALSE(args.GetV3Arg(3, v3));
    EXPECT_EQ(v3, VECTOR3());
    VECTOR2 v2;
    EXPECT_TRUE(args.GetV2Arg(3, v2));
    EXPECT_EQ(v2, VECTOR2(1, 2));
    QUATERNION q;
    EXPECT_TRUE(args.GetANGArg(4, q));
    EXPECT_NEAR(q.GetYaw(), 90.0f, 1e-4);
    const QUATERNION before(0.5f, 0.5f, 0.5f, 0.5f);
    q = before;
    // Unlike the vector reader, a failed angle read from text leaves the output as it was. The
    // typed path tested earlier resets it instead.
    EXPECT_FALSE(args.GetANGArg(5, q));
    EXPECT_EQ(q, before);
    EXPECT_TRUE(capture.Take().empty());

    float f = 3;
    EXPECT_TRUE(args.GetFloatArg(6, f)); // beyond the count: "" evaluates to NOTSET
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"SRESULT::GetFloat> Error - Wrong value type (NOTSET)"});
}

TEST(CmdArgsText, WithoutAnInterpreterTheTextReadsAsNotSet)
{
    ERRORCAPTURE capture;
    ARGS a;
    a.values.resize(2);
    a.values[1].SetString("4");
    bool b = true;
    // Evaluation fails first and leaves NOTSET, which the bool getter then reports in turn. That
    // makes two messages, while the call still returns true with the value false.
    EXPECT_TRUE(a.Make(0).GetBoolArg(1, b));
    EXPECT_FALSE(b);
    const std::vector<std::string> messages = capture.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "missing interpreter for type 0");
    EXPECT_EQ(messages[1], "SRESULT::GetBool> Error - Wrong value type (NOTSET)");
}

namespace {
// Answers to its short name only.
class NAMEONLY : public SCRIPTINTERPRETERVOSSIK {
public:
    // Differs from the inherited "vsk", so the printed prefix shows which interpreter was asked.
    const char* GetShortName() const override { return "lua"; }
};
} // namespace

TEST(SResultText, ScriptsPrintTheirInterpreterAndSource)
{
    CMDMGR manager;
    manager.RegisterInterpreter(0, new SCRIPTINTERPRETERVOSSIK());
    manager.RegisterInterpreter(1, new NAMEONLY());
    g_CmdMgr = &manager;
    // The prefix is the short name of the interpreter registered for the script's type, followed
    // by a space and the source.
    SRESULT v(MakeScriptValue("A", 0), SRKIND::SCRIPT);
    EXPECT_EQ(Text(v), "vsk A");
    v.SetScript(MakeScriptValue("return 1", 1), SRKIND::SCRIPTEXPRESSION);
    EXPECT_EQ(Text(v), "lua return 1");
    char16_t wide[512];
    v.ToWideText(wide);
    EXPECT_EQ(std::u16string(wide), u"lua return 1");
    // The manager is local and is destroyed at the end of this scope, so the global pointer must
    // not outlast it.
    g_CmdMgr = nullptr;
}

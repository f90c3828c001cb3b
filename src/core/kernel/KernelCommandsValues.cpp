// The global command object's value commands: comparison, logic, arithmetic, random numbers,
// vectors, text and clocks.
#include "core/kernel/FrameClock.h"
#include "core/kernel/KernelCommands.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommandsArgs.h"
#include "core/objects/SResult.h"
#include "core/text/WideFormat.h"
#include "platform/Random.h"

#include <cstring>
#include <string>

namespace vossik {

using namespace kcmd;

namespace {

// Texts made here are bounded like the engine's fixed text buffers: 511 units and the end mark.
constexpr int kTextUnits = 512;

// Comparisons evaluate both arguments as expressions in the caller's context, so they compare
// values of any kind the results know how to order.
template <class Compare>
void CompareArgs(SRESULT& result, const CMDARGS& args, Compare compare)
{
    // Both sides are evaluated, first argument first, before the comparison runs. Effects of the
    // second expression therefore happen whatever the first one yields, unlike in And and Or.
    SRESULT x, y;
    EvalArg(x, args, 1);
    EvalArg(y, args, 2);
    result.SetBool(compare(x, y));
}

// Typed arguments; a missing or unreadable one reads as zero.
VECTOR3 V3Arg(const CMDARGS& args, uint32_t n)
{
    VECTOR3 v;
    args.GetV3Arg(n, v);
    return v;
}

// Argument n as a float, or as an int; 0 when it is missing or does not convert.
float FloatArg(const CMDARGS& args, uint32_t n)
{
    // The answer of GetFloatArg is ignored and this start value remains when the read fails, so
    // callers cannot tell a missing argument from a real 0.
    float f = 0;
    args.GetFloatArg(n, f);
    return f;
}

// The int counterpart of FloatArg, with the same rule: 0 for an argument that is missing or does
// not convert.
int32_t IntArg(const CMDARGS& args, uint32_t n)
{
    int32_t i = 0;
    args.GetIntArg(n, i);
    return i;
}

// A wide result from a string the command built.
void SetWide(SRESULT& result, const std::u16string& text) { result.SetUnicodeString(text.c_str()); }

} // namespace

void KERNELCOMMANDS::Eq(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return SRESULT::Equals(x, y); });
}

void KERNELCOMMANDS::Ne(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return !SRESULT::Equals(x, y); });
}

void KERNELCOMMANDS::Lt(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return SRESULT::Less(x, y); });
}

void KERNELCOMMANDS::Le(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return !SRESULT::Greater(x, y); });
}

void KERNELCOMMANDS::Gt(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return SRESULT::Greater(x, y); });
}

void KERNELCOMMANDS::Ge(SRESULT& result, const CMDARGS& args)
{
    CompareArgs(result, args, [](const SRESULT& x, const SRESULT& y) { return !SRESULT::Less(x, y); });
}

void KERNELCOMMANDS::Not(SRESULT& result, const CMDARGS& args)
{
    // An argument that cannot be read leaves b false, so the command then answers true.
    bool b = false;
    args.GetBoolArg(1, b);
    result.SetBool(!b);
}

namespace {

// Reads the arguments as bools from the first on and stops at the first equal to `stop`:
// the answer is then `stop`, else its negation. Arguments after it are not evaluated.
bool StopsAt(const CMDARGS& args, bool stop)
{
    // Script arguments start at index 1 and count includes slot 0, so the last one is count - 1.
    // And(true, false, x) has stop = false: the first argument passes, the second equals stop and
    // ends the loop, and x is not read. Or(false, false) has stop = true, finds no match and
    // answers false.
    for (uint32_t i = 1; i < args.count; ++i) {
        bool b = false;
        args.GetBoolArg(i, b);
        if (b == stop)
            return stop;
    }
    return !stop;
}

// Every argument as float; the first one for which no later one is better stays.
template <class Better>
float Pick(const CMDARGS& args, Better better)
{
    // With no arguments the result is 0. The comparison is strict, so equal values keep the
    // earlier one. A NaN compares false both ways: in first place it stays, in a later place it is
    // passed over, so the order of arguments matters then.
    float best = FloatArg(args, 1);
    for (uint32_t i = 2; i < args.count; ++i) {
        const float f = FloatArg(args, i);
        if (better(f, best))
            best = f;
    }
    return best;
}

} // namespace

// Without arguments nothing can stop the scan, so the answer is true.
void KERNELCOMMANDS::And(SRESULT& result, const CMDARGS& args) { result.SetBool(StopsAt(args, false)); }

// Without arguments the answer is false, the opposite of And.
void KERNELCOMMANDS::Or(SRESULT& result, const CMDARGS& args) { result.SetBool(StopsAt(args, true)); }

void KERNELCOMMANDS::Add(SRESULT& result, const CMDARGS& args)
{
    // The first argument is evaluated without forcing a type, because its kind picks the branch.
    // Only a V3 counts as a vector; a V2, a V4 or a colour goes on to the float sum.
    SRESULT first;
    EvalArg(first, args, 1);
    if (first.Is(SRKIND::V3)) {
        VECTOR3 v = first.GetV3();
        for (uint32_t i = 2; i < args.count; ++i) {
            // A later argument that is no vector reads as zero and leaves the sum unchanged.
            // Adding (1, 2, 3) and (1, 0, 0) gives (2, 2, 3).
            const VECTOR3 w = V3Arg(args, i);
            v = VECTOR3(v.x + w.x, v.y + w.y, v.z + w.z);
        }
        result.SetV3(v);
        return;
    }
    // The 0.0f is the fallback for a first value that has no float form, so the sum then holds
    // only the remaining arguments.
    float sum = first.GetFloat(0.0f);
    for (uint32_t i = 2; i < args.count; ++i)
        sum += FloatArg(args, i);
    result.SetFloat(sum);
}

void KERNELCOMMANDS::Sub(SRESULT& result, const CMDARGS& args)
{
    SRESULT first;
    EvalArg(first, args, 1);
    if (first.Is(SRKIND::V3)) {
        const VECTOR3 v = first.GetV3();
        const VECTOR3 w = V3Arg(args, 2);
        result.SetV3(VECTOR3(v.x - w.x, v.y - w.y, v.z - w.z));
        return;
    }
    // A missing second argument reads as 0, so Sub(5) answers 5. The vector branch behaves alike,
    // since V3Arg then yields a zero vector.
    result.SetFloat(first.GetFloat(0.0f) - FloatArg(args, 2));
}

void KERNELCOMMANDS::Mult(SRESULT& result, const CMDARGS& args)
{
    SRESULT first;
    EvalArg(first, args, 1);
    if (first.Is(SRKIND::V3)) {
        VECTOR3 v = first.GetV3();
        // Only the arguments given are visited, so a vector without factors comes back unchanged.
        // One that is present but does not convert reads as 0 and turns the whole product into
        // zero. Factors are read as floats, so this is scaling and not a product of two vectors.
        for (uint32_t i = 2; i < args.count; ++i) {
            const float f = FloatArg(args, i);
            v = VECTOR3(v.x * f, v.y * f, v.z * f);
        }
        result.SetV3(v);
        return;
    }
    float product = first.GetFloat(0.0f);
    for (uint32_t i = 2; i < args.count; ++i)
        product *= FloatArg(args, i);
    result.SetFloat(product);
}

void KERNELCOMMANDS::Div(SRESULT& result, const CMDARGS& args)
{
    SRESULT first;
    EvalArg(first, args, 1);
    if (first.Is(SRKIND::V3)) {
        VECTOR3 v = first.GetV3();
        for (uint32_t i = 2; i < args.count; ++i) {
            // The reciprocal is taken once and applied to the three components, so the last digit
            // may differ from a direct division. With a divisor of 0 it is infinity: a component
            // of 1 becomes infinity, but a component of 0 becomes NaN, as 0 times infinity does.
            const float f = 1.0f / FloatArg(args, i);
            v = VECTOR3(v.x * f, v.y * f, v.z * f);
        }
        result.SetV3(v);
        return;
    }
    // The test is for the exact kind, so an INT first argument ends here too, and the divisors are
    // then not read at all. Add, Sub and Mult have no such test and go through GetFloat instead.
    if (!first.Is(SRKIND::FLOAT)) {
        result.SetInt(0);
        return;
    }
    float quotient = first.GetFloat(0.0f);
    // Division runs from left to right: 12.0 with divisors 2 and 3 becomes 6 and then 2.
    for (uint32_t i = 2; i < args.count; ++i)
        quotient /= FloatArg(args, i);
    result.SetFloat(quotient);
}

void KERNELCOMMANDS::Max(SRESULT& result, const CMDARGS& args)
{
    result.SetFloat(Pick(args, [](float f, float best) { return f > best; }));
}

void KERNELCOMMANDS::Min(SRESULT& result, const CMDARGS& args)
{
    result.SetFloat(Pick(args, [](float f, float best) { return f < best; }));
}

// 15 random bits scaled over the span in 64-bit arithmetic, so no bound overflows.
void KERNELCOMMANDS::RandInt(SRESULT& result, const CMDARGS& args)
{
    const int32_t low = IntArg(args, 1);
    const int32_t high = IntArg(args, 2);
    // Equal or reversed bounds skip the draw and fall through to low, so no random number is
    // consumed.
    if (low < high) {
        // The + 1 makes high reachable. The full int range gives a span of 4294967296, which does
        // not fit 32 bits.
        const int64_t span = int64_t(high) - int64_t(low) + 1;
        // For RandInt(1, 6) the span is 6: a draw of 0 gives 1 + 0 = 1, and the largest draw,
        // 32767, gives 196602 / 32768 = 5 after truncation, so 6. Dividing by 32768 and not 32767
        // keeps the result from passing high.
        result.SetInt(int32_t(int64_t(low) + int64_t(Random15()) * span / 32768));
        return;
    }
    result.SetInt(low);
}

void KERNELCOMMANDS::RandFloat(SRESULT& result, const CMDARGS& args)
{
    const float low = FloatArg(args, 1);
    const float high = FloatArg(args, 2);
    // The divisor is 32767 here, the largest draw, so the fraction reaches exactly 1 and high
    // itself can come out. RandFloat(2, 4) gives 2 for a draw of 0 and 4 for 32767. When high is
    // not above low, no draw is made.
    result.SetFloat(high > low ? low + float(Random15()) / 32767.0f * (high - low) : low);
}

// Vectors, rotations, colours and textures.

void KERNELCOMMANDS::CreateV2(SRESULT& result, const CMDARGS& args)
{
    // C++ does not fix the order in which call arguments are evaluated, so scripts should not
    // depend on the order of effects between components here. CreateV4 reads its components one
    // statement at a time, and so in order.
    result.SetV2(VECTOR2(FloatArg(args, 1), FloatArg(args, 2)));
}

void KERNELCOMMANDS::CreateV3(SRESULT& result, const CMDARGS& args)
{
    // Components left out read as 0: CreateV3(1, 2) is (1, 2, 0).
    result.SetV3(VECTOR3(FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3)));
}

void KERNELCOMMANDS::CreateV4(SRESULT& result, const CMDARGS& args)
{
    VECTOR4 v;
    v.x = FloatArg(args, 1);
    v.y = FloatArg(args, 2);
    v.z = FloatArg(args, 3);
    v.w = FloatArg(args, 4);
    result.SetV4(v);
}

void KERNELCOMMANDS::CreateAng3(SRESULT& result, const CMDARGS& args)
{
    // The angles are turned into a quaternion. GetX, GetY and GetZ later answer its pitch, yaw and
    // roll, not the quaternion's own fields.
    result.SetANG(QUATERNION::FromAngles(FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3)));
}

void KERNELCOMMANDS::CreateRgb(SRESULT& result, const CMDARGS& args)
{
    // The casts keep the low 8 bits and do not clamp: 255 stays 255, 256 becomes 0, 300 becomes 44
    // and -1 becomes 255.
    result.SetRGB(RGB(uint8_t(IntArg(args, 1)), uint8_t(IntArg(args, 2)), uint8_t(IntArg(args, 3))));
}

void KERNELCOMMANDS::CreateTextureDesc(SRESULT& result, const CMDARGS& args)
{
    // A frame left out reads as frame 0.
    result.SetTexture(Text(args, 1), IntArg(args, 2));
}

namespace {

// Component c (0 x, 1 y, 2 z, 3 w) of an evaluated value; NOTSET with the report when it has none.
void Component(SRESULT& result, const CMDARGS& args, int c)
{
    // Indexed by c, so the order must stay x, y, z, w and callers must pass 0 to 3.
    static const char* const kMessages[] = {
        "GETX - evaluated expression has not X component", "GETY - evaluated expression has not Y component",
        "GETZ - evaluated expression has not Z component", "GETW - evaluated expression has not W component"};
    SRESULT v;
    EvalArg(v, args, 1);
    switch (v.Kind()) {
    case SRKIND::V4: {
        const VECTOR4& q = v.GetV4();
        const float parts[] = {q.x, q.y, q.z, q.w};
        result.SetFloat(parts[c]);
        return;
    }
    case SRKIND::V3:
        // A component the kind lacks breaks out to the shared report below. The test also guards
        // the array: GetW passes c = 3, one past the end of the three parts.
        if (c < 3) {
            const VECTOR3& p = v.GetV3();
            const float parts[] = {p.x, p.y, p.z};
            result.SetFloat(parts[c]);
            return;
        }
        break;
    case SRKIND::V2:
        if (c < 2) {
            result.SetFloat(c == 0 ? v.GetV2().x : v.GetV2().y);
            return;
        }
        break;
    case SRKIND::ANG:
        if (c < 3) {
            const QUATERNION& q = v.GetANG();
            // A rotation answers its angles, x as pitch, y as yaw and z as roll. It has no fourth
            // component, although a quaternion stores four numbers.
            result.SetFloat(c == 0 ? q.GetPitch() : (c == 1 ? q.GetYaw() : q.GetRoll()));
            return;
        }
        break;
    case SRKIND::RGB:
        if (c < 3) {
            const RGB rgb = v.GetRGB();
            // Channels come back as an INT, whereas the other kinds answer a FLOAT.
            result.SetInt(c == 0 ? rgb.r : (c == 1 ? rgb.g : rgb.b));
            return;
        }
        break;
    default: break;
    }
    ERRORLOG::LogError("%s", kMessages[c]);
    result.Clear();
}

} // namespace

void KERNELCOMMANDS::GetX(SRESULT& result, const CMDARGS& args) { Component(result, args, 0); }
void KERNELCOMMANDS::GetY(SRESULT& result, const CMDARGS& args) { Component(result, args, 1); }
void KERNELCOMMANDS::GetZ(SRESULT& result, const CMDARGS& args) { Component(result, args, 2); }
void KERNELCOMMANDS::GetW(SRESULT& result, const CMDARGS& args) { Component(result, args, 3); }

// Text.

void KERNELCOMMANDS::StrLen(SRESULT& result, const CMDARGS& args)
{
    SRESULT v;
    EvalArg(v, args, 1);
    switch (v.Kind()) {
    case SRKIND::CHAR: result.SetInt(1); break;
    // strlen counts bytes, so a character stored in several bytes counts once for each. In the
    // wide case a surrogate pair counts as 2.
    case SRKIND::STRING: result.SetInt(int32_t(std::strlen(v.GetString()))); break;
    case SRKIND::UNICODESTRING: result.SetInt(int32_t(std::char_traits<char16_t>::length(v.GetUnicodeString()))); break;
    default: result.SetInt(0); break;
    }
}

void KERNELCOMMANDS::ToString(SRESULT& result, const CMDARGS& args)
{
    // The argument is taken as it stands and not passed through EvalArg as StrLen does, so a text
    // that looks like an expression stays text. A STRING returns before the buffer is involved and
    // is therefore not cut to its size.
    const SRESULT& v = args.Arg(1);
    if (v.Is(SRKIND::STRING)) {
        result = v;
        return;
    }
    char text[kTextUnits];
    v.ToText(text, sizeof text);
    result.SetString(text);
}

void KERNELCOMMANDS::ToUniString(SRESULT& result, const CMDARGS& args)
{
    const SRESULT& v = args.Arg(1);
    // The same early return as in ToString, for the wide kind: only values that need converting go
    // through the bounded buffer.
    if (v.Is(SRKIND::UNICODESTRING)) {
        result = v;
        return;
    }
    char16_t text[kTextUnits];
    v.ToWideText(text);
    result.SetUnicodeString(text);
}

void KERNELCOMMANDS::ToFormattedUniString(SRESULT& result, const CMDARGS& args)
{
    // The value is looked at before the format, so for a wide text the format is not even read.
    const SRESULT& v = args.Arg(2);
    if (v.Is(SRKIND::UNICODESTRING)) {
        result = v;
        return;
    }
    char16_t format[kTextUnits];
    args.Arg(1).ToWideText(format);
    // The format comes from the script: it is given exactly one typed value and cannot reach past it.
    WIDEFORMATVALUE value;
    switch (v.Kind()) {
    // CHAR, BOOL and INT share the integer member and leave the type at its default; the float and
    // text cases must set the type to match the member they fill.
    case SRKIND::CHAR: value.integer = v.GetChar(); break;
    case SRKIND::BOOL: value.integer = v.GetBool() ? 1 : 0; break;
    case SRKIND::INT: value.integer = v.GetInt(); break;
    case SRKIND::FLOAT:
        value.type = WIDEFORMATVALUE::FLOATING;
        value.floating = v.GetFloat(0.0f);
        break;
    case SRKIND::STRING:
        value.type = WIDEFORMATVALUE::TEXT;
        // Only the pointer is stored. That is enough because v outlives the FormatWideOne call
        // below.
        value.text = v.GetString();
        break;
    // Vectors, colours and other kinds have no place in a format; the script gets an empty wide
    // text, so the result is still of the text kind.
    default:
        ERRORLOG::LogError("Cannot use ToFormattedUniString with a %s", SRKindName(v.KindCode()));
        result.SetUnicodeString(u"");
        return;
    }
    SetWide(result, FormatWideOne(format, value, kTextUnits - 1));
}

std::string BinaryText(int32_t number, bool hasWidth, int32_t width)
{
    // The unsigned view makes the shifts below bring in zeros, so -1 prints as 32 ones.
    const uint32_t bits = uint32_t(number);
    // Zero has no highest set bit to start from, so it is answered here. With a width it goes on:
    // 0 with width 4 gives "0000".
    if (bits == 0 && (!hasWidth || width == 0))
        return "0";
    int start = 31;
    // A width sets the first bit printed: 5 with width 8 starts at bit 7 and gives "00000101",
    // while width 2 starts at bit 1 and gives "01", dropping the higher bit.
    if (hasWidth && width != 0) {
        // Taken as unsigned: a negative width prints all 32 bits.
        if (uint32_t(width) < 32)
            start = width - 1;
    } else {
        // Skips leading zeros: for 5 the scan goes from bit 31 down to bit 2 and the output is
        // "101".
        while (start > 0 && !(bits >> start & 1u))
            --start;
    }
    std::string out;
    for (int bit = start; bit >= 0; --bit)
        out.push_back((bits >> bit & 1u) ? '1' : '0');
    return out;
}

namespace {
std::string BinaryOfArgs(const CMDARGS& args)
{
    // Slot 0 and the number make a count of 2, so a third entry is the width. An explicit width of
    // 0 prints the same as none.
    const bool hasWidth = args.count > 2;
    return BinaryText(IntArg(args, 1), hasWidth, hasWidth ? IntArg(args, 2) : 0);
}
} // namespace

void KERNELCOMMANDS::ToBinary(SRESULT& result, const CMDARGS& args) { result.SetString(BinaryOfArgs(args).c_str()); }

void KERNELCOMMANDS::ToUniBinary(SRESULT& result, const CMDARGS& args)
{
    const std::string text = BinaryOfArgs(args);
    // The text holds only '0' and '1', so widening it character by character is exact.
    SetWide(result, std::u16string(text.begin(), text.end()));
}

void KERNELCOMMANDS::GetUnistring(SRESULT& result, const CMDARGS& args)
{
    // Set first, so each failed lookup below can simply return and still answer an empty wide
    // text.
    result.SetUnicodeString(u"");
    IRESOURCEMANAGER* strings = g_Resources ? g_Resources->FindManager("UNISTRINGS") : nullptr;
    CMDBASE* entry = strings ? strings->FindMaster(Text(args, 1)) : nullptr;
    const ATTINFO* row = entry ? entry->FindAttribute("Text", -1) : nullptr;
    // The type is checked before the read: only the two wide text types are accepted for the
    // "Text" attribute.
    if (!row || (row->type != ATT_WSTRING && row->type != ATT_WBUFFER) || !row->getter.none)
        return;
    // Read into a separate result, so an attribute that yields some other kind does not overwrite
    // the empty answer.
    SRESULT text;
    entry->GetAttribute(text, *row, 0);
    if (text.Is(SRKIND::UNICODESTRING))
        result = text;
}

void KERNELCOMMANDS::UniStringCat(SRESULT& result, const CMDARGS& args)
{
    const char16_t* a = u"";
    const char16_t* b = u"";
    args.GetUnicodeStringArg(1, a);
    args.GetUnicodeStringArg(2, b);
    // A null pointer is replaced by an empty text, since building a string from null is undefined
    // behaviour.
    std::u16string joined = std::u16string(a ? a : u"") + (b ? b : u"");
    // Texts of 400 and 200 units join to 600 and are cut to 511: all of the first and 111 units of
    // the second.
    if (joined.size() > size_t(kTextUnits - 1))
        joined.resize(kTextUnits - 1);
    SetWide(result, joined);
}

// Clocks.

void KERNELCOMMANDS::GetTimeElapsed(SRESULT& result, const CMDARGS& args)
{
    if (!g_Kernel) {
        result.SetFloat(0.0f);
        return;
    }
    const SCRIPTCLOCKS clocks = CMDMGR::KernelClocks();
    // The test is for an actor, not the real-time control test that delays use, so a control
    // running on game time still gets the real step here.
    result.SetFloat(args.context.type == SAFEID_ACTOR ? clocks.gameStep : clocks.realStep);
}

void KERNELCOMMANDS::GetGameTimeElapsed(SRESULT& result, const CMDARGS& args)
{
    // The caller's context plays no part, so this is the way for a caller that is not an actor to
    // get the game step.
    result.SetFloat(CMDMGR::KernelClocks().gameStep);
}

void KERNELCOMMANDS::GetGameTotalTime(SRESULT& result, const CMDARGS& args)
{
    // Totals come from KernelClock(), while the per-frame steps above come from
    // CMDMGR::KernelClocks().
    result.SetFloat(KernelClock().gameTime);
}

void KERNELCOMMANDS::GetRealTotalTime(SRESULT& result, const CMDARGS& args)
{
    result.SetFloat(KernelClock().realTime);
}

} // namespace vossik

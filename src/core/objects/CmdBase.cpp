// Root of every scriptable class: a name, a handle, a flag word, and the operations through which
// scripts and data files reach an object: run a command row, read and write attribute rows by type
// code and as text, copy into another object, be created by class id and name.
#include "core/objects/CmdBase.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RowText.h"
#include "core/objects/SResult.h"
#include "core/text/XmlCharacters.h"

#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

namespace vossik {

// Every scriptable object answers these; derived classes add their own rows.
CMDINFO CMDBASE::s_commands[] = {
    VSK_CMD(CMDBASE, RunScript, 1, 1),
    VSK_CMD(CMDBASE, CleanMyDelays, 0, 0),
    VSK_CMD(CMDBASE, InterpolateAtt, 4, 5),
    VSK_CMD(CMDBASE, Exist, 1, 1),
    CMDINFO{},
};

// The Name row goes through SetNameString, which calls the virtual SetName, so a class that
// overrides SetName also sees names written as an attribute. The empty row at the end marks where
// the table stops, because the header declares the array without a size.
ATTINFO CMDBASE::s_attributes[] = {
    VSK_ATT(CMDBASE, "Name", ATT_STRING, GetNameString, SetNameString),
    ATTINFO{},
};

namespace {

// The engine's short texts: 511 characters and the end mark.
constexpr int kShortBuffer = 512;
// The longest first step of a path ("name." before the rest) that is looked up.
constexpr int kMaxPathHead = 127;

// The factories of nested objects by class id, filled at start-up.
std::map<int32_t, CMDBASE::FACTORY>& ObjectFactoryMap()
{
    // Built on the first call, so a factory registered during static initialisation of another
    // source file already finds a usable map.
    static std::map<int32_t, CMDBASE::FACTORY> map;
    return map;
}

// Count-1 rows take no index; others must hold it.
bool IndexInRange(const ATTINFO& row, int32_t index) { return row.count <= 1 || uint32_t(index) < uint32_t(row.count); }

// Logs a write to an element past the attribute's array.
void ReportSetOutOfRange(const ATTINFO& row, int32_t index)
{
    ERRORLOG::LogError("CMDBASE::SetAttribute> ERROR: Index %d, of the attribute %s is out of range", index,
                       row.name ? row.name : "");
}

// Units below 256 as their byte, others as '?'; at most 511 characters, terminated.
void NarrowInto(char* buffer512, const char16_t* text)
{
    // A null text gives an empty buffer. The loop stops at i = 511 at the latest, which leaves the
    // last of the 512 places for the end mark.
    int i = 0;
    for (; text && text[i] && i < kShortBuffer - 1; ++i)
        buffer512[i] = text[i] < 256 ? char(text[i]) : '?';
    buffer512[i] = 0;
}

// At most 511 units of text, terminated.
template <class T>
void CopyInto(T* buffer512, const T* text)
{
    int i = 0;
    for (; text && text[i] && i < kShortBuffer - 1; ++i)
        buffer512[i] = text[i];
    buffer512[i] = 0;
}

// A decimal int from text, saturated to the int range instead of wrapping.
int ParseAttributeInt(const char* text)
{
    // Reading stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives
    // 0. The wider type lets the clamp below see the excess, so "3000000000" becomes 2147483647.
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v));
}

// A numeric attribute still reads such a text as 0; the report is for whoever wrote the file.
void ReportIfNotANumber(const ATTINFO& row, const char* text)
{
    // strtod leaves end at text when it could read no number at all. "abc" is therefore reported,
    // "12abc" is not, and an empty or blank text passes silently as 0.
    char* end = nullptr;
    std::strtod(text, &end);
    if (end == text && text[strspn(text, " \t\r\n")] != 0)
        ERRORLOG::LogError("CMDBASE::SetAttribute> ERROR: '%s' is not a number for the attribute %s", text,
                           row.name ? row.name : "");
}

} // namespace

int32_t CMDBASE::GetTypeId() const { return runner::CMDBASE.id; }
// Asks the virtual GetTypeId, as GetTypeName does, so a class that overrides only the id still
// gets its own parent and type name.
int32_t CMDBASE::GetParentTypeId() const { return RunnerParentId(GetTypeId()); }
const char* CMDBASE::GetTypeName() const { return RunnerTypeName(GetTypeId()); }

// A handler writes into a fresh result, so one that fails half-way leaves the caller's result
// as a whole value.
void CMDBASE::RunCommand(SRESULT& result, const CMDINFO& row, const CMDARGS& args)
{
    // A row without a handler leaves the caller's result untouched, whereas a handler that writes
    // nothing replaces it with a default SRESULT.
    if (!row.handler)
        return;
    SRESULT temporary;
    row.handler(this, temporary, args);
    result.Assign(temporary);
}

// The Name attribute, CopyTo, and the actor and factory branches of CreateEntity all set names
// through this virtual method, so an override must cope with being called on an object that is not
// yet filled in.
void CMDBASE::SetName(const char* text) { name.Assign(text); }

void CMDBASE::RunScript(SRESULT& result, const CMDARGS& args)
{
    // The text may lie in the buffer ArgText shares between calls, so it has to be used before
    // ArgText is called again.
    const char* templateName = args.ArgText(1);
    result.SetBool(g_CmdMgr && g_CmdMgr->RunScriptMasterByName(templateName, id));
}

void CMDBASE::CleanMyDelays(SRESULT& result, const CMDARGS& args)
{
    // The null id matches every entry: an object without a handle cancels every delayed script.
    if (g_CmdMgr)
        g_CmdMgr->CleanOwnerDelayedScripts(id);
    result.SetBool(true);
}

void CMDBASE::InterpolateAtt(SRESULT& result, const CMDARGS& args)
{
    // (name, from, to, duration) or (name, index, from, to, duration).
    const bool indexed = args.count > 5;
    // The count includes the command's name in element 0: four arguments make 5 and five make 6.
    // Without an index, from, to and duration are elements 2, 3 and 4; with one, they are 3, 4 and
    // 5.
    const uint32_t first = indexed ? 3 : 2;
    int32_t index = 0;
    if (indexed)
        args.GetIntArg(2, index);
    float duration = 0.0f;
    args.GetFloatArg(first + 2, duration);
    // From and to are handed over as the elements they are, since the kind they must have depends
    // on the attribute. The caller's context goes with them, because elements from the one-line
    // language are still unevaluated text.
    if (g_CmdMgr)
        g_CmdMgr->StartInterpolation(this, args.ArgText(1), args.Arg(first), args.Arg(first + 1), duration,
                                     args.context, 0, index);
    result.SetBool(true);
}

void CMDBASE::Exist(SRESULT& result, const CMDARGS& args)
{
    // The path starts at this object, but "my" and "me" inside it mean the caller's context, which
    // is why that is passed along.
    result.SetBool(ResolvePath(args.ArgText(1), args.context) != nullptr);
}

void CMDBASE::GetAttribute(SRESULT& result, const ATTINFO& row, int32_t index)
{
    // Rows of count 1 ignore the index; a bad index of an array row never reaches its getter.
    if (!IndexInRange(row, index)) {
        ERRORLOG::LogError("CMDBASE::GetPropValue> trying to get value of variable %s at invalid range %d (size=%d)",
                           row.name ? row.name : "", index, row.count);
        result.Clear();
        return;
    }
    // The type code alone picks the getter member that is called, so the code and the getter of a
    // row must agree.
    const ATTGETTER& g = row.getter;
    switch (row.type) {
    case ATT_INT:
    // An enumeration comes out as its integer position here; GetPropValue is the reader that turns
    // it into a name.
    case ATT_ENUM: result.SetInt(g.i(this, index)); break;
    case ATT_BOOL: result.SetBool(g.b(this, index)); break;
    case ATT_FLOAT: result.SetFloat(g.f(this, index)); break;
    case ATT_WSTRING: result.SetUnicodeString(g.ws(this, index).CStr()); break;
    case ATT_WBUFFER: result.SetUnicodeString(g.wbuf(this, index)); break;
    case ATT_STRING: result.SetString(g.s(this, index).CStr()); break;
    case ATT_BUFFER: result.SetString(g.buf(this, index)); break;
    case ATT_V2: result.SetV2(g.v2(this, index)); break;
    case ATT_V3: result.SetV3(g.v3(this, index)); break;
    case ATT_V4: result.SetV4(g.v4(this, index)); break;
    case ATT_ANG: result.SetANG(g.ang(this, index)); break;
    case ATT_RGB: result.SetRGB(g.rgb(this, index)); break;
    case ATT_TEXTURE: {
        // Binding to a const reference keeps the value alive until the end of the block even if
        // the getter returns it by value, so the name's text is still valid when it is handed on.
        const TEXTUREVALUE& t = g.tex(this, index);
        result.SetTexture(t.name.CStr(), t.frame);
        break;
    }
    case ATT_SCRIPT: result.SetScript(g.script(this, index), SRKIND::SCRIPT); break;
    // ATT_OBJECT has no case above and ends here; GetShortStringOfRow does handle it, by giving
    // the nested object's name.
    default:
        ERRORLOG::LogError("Not supported type. Attribute %s value can't be returned.", row.name ? row.name : "");
        result.Clear();
        break;
    }
}

void CMDBASE::GetPropValue(SRESULT& result, const ATTINFO& row, int32_t index)
{
    // Stricter than GetAttribute: a row of count 1 accepts index 0 alone, so index 3 is refused
    // here although GetAttribute would ignore it.
    if (index < 0 || index >= row.count) {
        ERRORLOG::LogError("CMDBASE::GetPropValue> trying to get value of variable %s at invalid range %d (size=%d)",
                           row.name ? row.name : "", index, row.count);
        result.Clear();
        return;
    }
    if (row.type == ATT_ENUM) {
        result.SetString(GetEnumName(row.enumNames, row.getter.i(this, index)));
        return;
    }
    // Codes outside this span clear the result quietly instead of reaching the error report in
    // GetAttribute.
    if (row.type < ATT_INT || row.type > ATT_SCRIPT) {
        result.Clear();
        return;
    }
    // A virtual call, so a class that overrides GetAttribute also serves this reader, except for
    // enumerations, which were answered above.
    GetAttribute(result, row, index);
}

void CMDBASE::SetAttribute(const ATTINFO& row, const SRESULT& value, int32_t index)
{
    // The check compares as unsigned, so a negative index turns into a huge one: with count 4,
    // index 3 passes while 4 and -1 are refused. For a row of count 1 any index passes and reaches
    // the setter unchanged.
    if (!IndexInRange(row, index)) {
        ReportSetOutOfRange(row, index);
        return;
    }
    const ATTSETTER& s = row.setter;
    switch (row.type) {
    case ATT_INT:
    // An enumeration is set from the value's integer, not from a name; names are understood by
    // SetAttributeFromText.
    case ATT_ENUM: s.i(this, index, value.GetInt()); break;
    case ATT_BOOL: s.b(this, index, value.GetBool()); break;
    case ATT_FLOAT: s.f(this, index, value.GetFloat(0.0f)); break;
    case ATT_WSTRING: s.ws(this, index, LITESTRINGW(value.GetUnicodeString())); break;
    case ATT_WBUFFER: {
        // The setter gets a pointer into this stack buffer, so it must copy the text and not keep
        // the pointer. Text beyond 511 units is dropped.
        char16_t buffer[kShortBuffer];
        CopyInto(buffer, value.GetUnicodeString());
        s.wbuf(this, index, buffer);
        break;
    }
    case ATT_STRING: s.s(this, index, LITESTRING(value.GetString())); break;
    case ATT_BUFFER: {
        char buffer[kShortBuffer];
        CopyInto(buffer, value.GetString());
        s.buf(this, index, buffer);
        break;
    }
    case ATT_V2: s.v2(this, index, value.GetV2()); break;
    case ATT_V3: s.v3(this, index, value.GetV3()); break;
    case ATT_V4: s.v4(this, index, value.GetV4()); break;
    case ATT_ANG: s.ang(this, index, value.GetANG()); break;
    case ATT_RGB: s.rgb(this, index, value.GetRGB(RGB())); break;
    case ATT_TEXTURE: s.tex(this, index, value.GetTexture()); break;
    case ATT_SCRIPT: s.script(this, index, value.GetScript()); break;
    default: ERRORLOG::LogError("Not supported type. Attribute %s can't be set.", row.name ? row.name : ""); break;
    }
}

// Steps:
//   1. the object, the text and the index checked;
//   2. the text parsed as the row's type says and the value handed to the row's setter.
void CMDBASE::SetAttributeFromText(CMDBASE* object, const ATTINFO& row, int32_t index, int32_t scriptType,
                                   const char* text)
{
    // The setters below are called directly on the object, so an override of the virtual
    // SetAttribute does not see values that arrive as text.
    if (!object)
        return;
    if (!text)
        text = "";
    if (!IndexInRange(row, index)) {
        ReportSetOutOfRange(row, index);
        return;
    }
    const ATTSETTER& s = row.setter;
    switch (row.type) {
    case ATT_INT:
        ReportIfNotANumber(row, text);
        s.i(object, index, ParseAttributeInt(text));
        break;
    case ATT_ENUM: {
        // The text must be a name from the row's table. An unknown name is reported and a blank
        // one is not; in both cases the attribute keeps its value.
        const int32_t position = GetEnumIndex(row.enumNames, text);
        if (position >= 0)
            s.i(object, index, position);
        else if (text[strspn(text, " \t\r\n")] != 0)
            ERRORLOG::LogError("Invalid code %s in enum", text);
        break;
    }
    case ATT_BOOL:
        ReportIfNotANumber(row, text);
        // The text is read as an integer: "2" is true, "0.5" reads as 0 and so is false, and
        // "true" is reported and also gives false.
        s.b(object, index, ParseAttributeInt(text) != 0);
        break;
    case ATT_FLOAT:
        ReportIfNotANumber(row, text);
        s.f(object, index, float(std::strtod(text, nullptr)));
        break;
    case ATT_WSTRING: {
        LITESTRINGW wide;
        wide.AssignNarrowOrWC(text);
        s.ws(object, index, wide);
        break;
    }
    case ATT_WBUFFER: {
        LITESTRINGW wide;
        wide.AssignNarrowOrWC(text);
        char16_t buffer[kShortBuffer];
        CopyInto(buffer, wide.CStr());
        s.wbuf(object, index, buffer);
        break;
    }
    // The unescaped string is a temporary that lives until the end of this statement, so the
    // LITESTRING has to be built from it within the same expression.
    case ATT_STRING: s.s(object, index, LITESTRING(UnescapeXmlCharacters(text).c_str())); break;
    case ATT_BUFFER: {
        char buffer[kShortBuffer];
        CopyInto(buffer, UnescapeXmlCharacters(text).c_str());
        s.buf(object, index, buffer);
        break;
    }
    case ATT_V2: {
        VECTOR2 v;
        std::sscanf(text, "%f %f", &v.x, &v.y);
        s.v2(object, index, v);
        break;
    }
    case ATT_V3: {
        VECTOR3 v;
        // All three numbers are required. "1 2" gives the default vector, not 1 2 followed by a
        // default, whereas the two- and four-number forms keep whatever was read.
        if (std::sscanf(text, "%f %f %f", &v.x, &v.y, &v.z) != 3)
            v = VECTOR3();
        s.v3(object, index, v);
        break;
    }
    case ATT_V4: {
        VECTOR4 v;
        std::sscanf(text, "%f %f %f %f", &v.x, &v.y, &v.z, &v.w);
        s.v4(object, index, v);
        break;
    }
    case ATT_ANG: {
        // Missing numbers count as 0, as for the vectors.
        float yaw = 0, pitch = 0, roll = 0;
        std::sscanf(text, "%f %f %f", &yaw, &pitch, &roll);
        // The order yaw, pitch, roll matches what GetShortStringOfRow writes, so its text can be
        // read back here, rounded to four decimals.
        s.ang(object, index, QUATERNION::FromAngles(yaw, pitch, roll));
        break;
    }
    case ATT_RGB: {
        int r = 0, g = 0, b = 0;
        std::sscanf(text, "%d %d %d", &r, &g, &b);
        // Each number keeps its low eight bits, so 300 becomes 44; there is no clamping as in
        // ParseAttributeInt. Numbers missing from the text stay 0.
        s.rgb(object, index, RGB(uint8_t(r), uint8_t(g), uint8_t(b)));
        break;
    }
    case ATT_TEXTURE: {
        // A name (quoted when it holds blanks) and a frame; anything else leaves the attribute.
        GENSTRING tokens;
        // Exactly two tokens are needed: "old wall" in quotes followed by 2 gives the name old
        // wall and frame 2. A frame that is not a number reads as 0.
        if (tokens.Tokenize(text) && tokens.TokenCount() == 2) {
            TEXTUREVALUE t;
            t.name.Assign(tokens.GetToken(0));
            t.frame = std::atoi(tokens.GetToken(1));
            s.tex(object, index, t);
        }
        break;
    }
    // This is the one branch that uses scriptType.
    case ATT_SCRIPT: s.script(object, index, MakeScriptValue(text, scriptType)); break;
    default: ERRORLOG::LogError("%s> type not supported!", "CMDBASE::SetAttribute"); break;
    }
}

void CMDBASE::GetShortStringAttribute(char* buffer512, const char* attributeName, int32_t index)
{
    if (!attributeName || !attributeName[0]) {
        buffer512[0] = 0;
        return;
    }
    // With -1 the search starts at this object's own class.
    const ATTINFO* row = FindAttribute(attributeName, -1);
    if (!row) {
        ERRORLOG::LogError("CMDBASE::GetShortStringAttribute> ERROR: Unable to locate attribute: %s", attributeName);
        buffer512[0] = 0;
        return;
    }
    GetShortStringOfRow(this, buffer512, *row, index);
}

void GetShortStringOfRow(CMDBASE* object, char* buffer512, const ATTINFO& row, int32_t index)
{
    // Range rule as in GetPropValue, not GetAttribute: a row of count 1 takes index 0 alone. The
    // object is not checked, so callers must pass a valid one.
    if (index < 0 || index >= row.count) {
        ERRORLOG::LogError(
            "CMDBASE::GetShortStringAttribute> trying to get value of variable %s at invalid range %d (size=%d)",
            row.name, index, row.count);
        buffer512[0] = 0; // the caller reads an empty text, never what the buffer held before
        return;
    }
    buffer512[0] = 0; // types without a short text leave it empty
    const ATTGETTER& g = row.getter;
    switch (row.type) {
    case ATT_INT:
    // Enumerations are written as their position, so value 2 gives the text 2 and not the name
    // GetPropValue would return.
    case ATT_ENUM: std::snprintf(buffer512, kShortBuffer, "%d", g.i(object, index)); break;
    case ATT_BOOL: std::snprintf(buffer512, kShortBuffer, "%d", g.b(object, index) ? 1 : 0); break;
    case ATT_FLOAT: std::snprintf(buffer512, kShortBuffer, "%f", double(g.f(object, index))); break;
    case ATT_WSTRING: g.ws(object, index).ToNarrowBuffer(buffer512); break;
    case ATT_WBUFFER: NarrowInto(buffer512, g.wbuf(object, index)); break;
    case ATT_STRING: CopyInto(buffer512, g.s(object, index).CStr()); break;
    case ATT_BUFFER: CopyInto(buffer512, g.buf(object, index)); break;
    case ATT_V2: {
        const VECTOR2& v = g.v2(object, index);
        // Four decimals are kept for vectors and angles, so 0.00004 is written as 0.0000; a single
        // float gets six.
        std::snprintf(buffer512, kShortBuffer, "%.4f %.4f", double(v.x), double(v.y));
        break;
    }
    case ATT_V3: {
        const VECTOR3& v = g.v3(object, index);
        std::snprintf(buffer512, kShortBuffer, "%.4f %.4f %.4f", double(v.x), double(v.y), double(v.z));
        break;
    }
    case ATT_V4: {
        const VECTOR4& v = g.v4(object, index);
        std::snprintf(buffer512, kShortBuffer, "%.4f %.4f %.4f %.4f", double(v.x), double(v.y), double(v.z),
                      double(v.w));
        break;
    }
    case ATT_ANG: {
        const YAWPITCHROLL a = g.ang(object, index).GetAngles();
        std::snprintf(buffer512, kShortBuffer, "%.4f %.4f %.4f", double(a.yaw), double(a.pitch), double(a.roll));
        break;
    }
    case ATT_RGB: {
        const RGB c = g.rgb(object, index);
        std::snprintf(buffer512, kShortBuffer, "%d %d %d", c.r, c.g, c.b);
        break;
    }
    case ATT_TEXTURE: {
        const TEXTUREVALUE& t = g.tex(object, index);
        std::snprintf(buffer512, kShortBuffer, "%s %d", t.name.CStr(), t.frame);
        break;
    }
    case ATT_OBJECT: {
        CMDBASE* nested = g.object(object, index);
        // The placeholder tells an absent nested object from one whose name is empty.
        CopyInto(buffer512, nested ? nested->GetName() : "<EMPTY>");
        break;
    }
    default: break; // scripts and reserved codes have no short text
    }
}

const ATTINFO* CMDBASE::FindAttribute(const char* attributeName, int32_t classId)
{
    if (!attributeName || !attributeName[0])
        return nullptr;
    if (classId == kUndefinedClassId)
        classId = GetTypeId();
    return FindAttributeRow(classId, attributeName);
}

void CMDBASE::CopyTo(CMDBASE* target, const char* newName)
{
    if (!target)
        return;
    // Without a new name the target keeps the one it has; Clone relies on this, since CreateEntity
    // has already named the copy.
    if (newName && newName[0]) {
        // Uniqueness is judged among the objects held by this object's holder, not the target's.
        // Without a holder the new name is used as given.
        CMDBASE* holder = GetMyContext();
        if (holder && holder->FindObjectInMyContext(newName)) {
            char unique[kShortBuffer];
            // A holder that finds every name would never let go: the counter stops at 999999.
            for (int counter = 1; counter < 1000000; ++counter) {
                // Three digits is a minimum width. If Lamp and Lamp_001 are taken the result is
                // Lamp_002, and counter 1000 gives Lamp_1000. Should the counter run out, the last
                // name tried is used.
                std::snprintf(unique, sizeof unique, "%s_%03d", newName, counter);
                if (!holder->FindObjectInMyContext(unique))
                    break;
            }
            target->SetName(unique);
        } else {
            target->SetName(newName);
        }
    }
    // Copying comes after naming, so an override of CopyFrom meets a target that already bears its
    // name.
    target->CopyFrom(this);
}

CMDBASE* CMDBASE::ResolvePath(const char* path, const SAFEID& callerContext)
{
    // This also ends the recursion for a path with a trailing dot: "door." looks up door, then
    // resolves an empty rest and gives null.
    if (!path || !path[0])
        return nullptr;
    // The first '.' not preceded by '#' ends the head.
    const char* dot = nullptr;
    // For "a#.b.c" the first dot is skipped because of the '#', so the second one ends the head:
    // the head becomes "a.b" and the rest is "c".
    for (const char* p = path; *p; ++p)
        if (*p == '.' && (p == path || p[-1] != '#')) {
            dot = p;
            break;
        }
    // '#' is dropped from the head only if "#." occurs somewhere in the path; otherwise it is an
    // ordinary character, and "a#1.b" looks up "a#1".
    const bool escapedDots = std::strstr(path, "#.") != nullptr;
    const char* headEnd = dot ? dot : path + std::strlen(path);
    char head[kMaxPathHead + 1];
    int n = 0;
    // Characters past the 127th are left out, so a longer head is looked up by its first 127
    // characters.
    for (const char* p = path; p < headEnd && n < kMaxPathHead; ++p)
        if (!(escapedDots && *p == '#'))
            head[n++] = *p;
    head[n] = 0;

    CMDBASE* found;
    // The reserved words are compared without regard to case and before any lookup, so a held
    // object named "parent", "my" or "me" cannot be reached by that name.
    if (strcasecmp(head, "parent") == 0)
        found = GetMyContext();
    else if (strcasecmp(head, "my") == 0 || strcasecmp(head, "me") == 0)
        found = GetObjectFromSafeId(callerContext);
    else
        found = FindObjectInMyContext(head);
    if (!found)
        return nullptr;
    // The object found resolves the rest against its own context, one call per step. callerContext
    // stays the same throughout, so "my" means the caller's object even in the middle of a path.
    return dot ? found->ResolvePath(dot + 1, callerContext) : found;
}

void CMDBASE::RegisterObjectFactory(int32_t classId, FACTORY factory)
{
    if (classId == kUndefinedClassId) {
        ERRORLOG::LogError("%s> invalid CMDBASETYPE (-1), missing ADDACTOR call or wrong order",
                           "CMDBASE::RegisterObjectFactory");
        return;
    }
    // Registering a class id again replaces its earlier factory.
    ObjectFactoryMap()[classId] = factory;
}

void CMDBASE::ClearObjectFactories() { ObjectFactoryMap().clear(); }

CMDBASE* CMDBASE::CreateEntity(int32_t classId, const char* entityName, bool* alreadyExisted)
{
    // Reset before anything can return, so the caller reads a definite answer even when the result
    // is null.
    if (alreadyExisted)
        *alreadyExisted = false;
    if (!entityName)
        entityName = "";

    // The branches are tried in a fixed order. A class that is an actor or a resource template
    // never reaches the factories, even when its scene or manager is missing: the answer is then
    // null.
    if (IsKindOf(classId, runner::ACTOR.id)) {
        if (!g_Scene)
            return nullptr;
        CMDBASE* actor = g_Scene->CreateActor(g_Scene->ActorTypeOfClass(classId));
        if (actor)
            actor->SetName(entityName);
        return actor;
    }

    if (IsKindOf(classId, runner::RESOURCEMASTER.id)) {
        // The manager is named after the class without "MASTER"; failing that, after an ancestor's.
        IRESOURCEMANAGER* manager = nullptr;
        // Climbs from the class towards RESOURCEMASTER, that class included, and stops at the
        // first ancestor whose name leads to a manager. Without g_Resources the loop does not run
        // and the manager stays null.
        for (int32_t c = classId; !manager && g_Resources && IsKindOf(c, runner::RESOURCEMASTER.id);
             c = RunnerParentId(c)) {
            std::string managerName = RunnerTypeName(c);
            // Cuts the last six characters without comparing them, so template classes must end in
            // MASTER: SOUNDMASTER would give SOUND. A name shorter than six becomes empty.
            managerName.resize(managerName.size() >= 6 ? managerName.size() - 6 : 0);
            manager = g_Resources->FindManager(managerName.c_str());
        }
        if (!manager)
            return nullptr;
        if (CMDBASE* existing = manager->FindMaster(entityName)) {
            if (alreadyExisted)
                *alreadyExisted = true;
            return existing;
        }
        return manager->CreateAndAddMaster(entityName);
    }

    if (IsKindOf(classId, runner::GUICONTROL.id) && g_Resources) {
        // Only a manager with the exact class name counts here, with no search through ancestors.
        // If there is none, the class falls through to the registered factories.
        if (IRESOURCEMANAGER* manager = g_Resources->FindManager(RunnerTypeName(classId))) {
            if (manager->FindMaster(entityName))
                return nullptr;
            return manager->CreateAndAddMaster(entityName);
        }
    }

    auto it = ObjectFactoryMap().find(classId);
    // An id registered with a null factory is treated like one that was never registered.
    if (it == ObjectFactoryMap().end() || !it->second)
        return nullptr;
    CMDBASE* object = it->second();
    if (object)
        object->SetName(entityName);
    return object;
}

CMDBASE* CMDBASE::Clone(CMDBASE* source)
{
    if (!source)
        return nullptr;
    bool existed = false;
    // The copy is requested under the source's own name. For a resource template still held by its
    // manager, that lookup finds the existing one and sets existed, so such a clone is refused
    // below.
    CMDBASE* clone = CreateEntity(source->GetTypeId(), source->GetName(), &existed);
    // The pointer comparison also catches a creation that hands back the source without setting
    // the flag; going on would copy the object onto itself.
    if (existed || (clone && clone == source)) {
        ERRORLOG::LogError("%s> cloning returned the same (already existing) entity when cloning %s (%s)",
                           "CMDBASE::Clone", source->GetName(), source->GetTypeName());
        return nullptr;
    }
    if (!clone) {
        ERRORLOG::LogError("%s> Could not create clone of %s (%s)", "CMDBASE::Clone", source->GetName(),
                           source->GetTypeName());
        return nullptr;
    }
    source->CopyTo(clone, nullptr);
    // Must follow CopyTo so that an override of OnCreate works with the copied attributes and not
    // with the defaults.
    clone->OnCreate();
    return clone;
}

} // namespace vossik

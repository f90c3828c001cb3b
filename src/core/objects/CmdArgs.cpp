// The arguments of one command call. Element 0 holds the command's name, arguments count from 1.
#include "core/objects/CmdArgs.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>

namespace vossik {

namespace {

// An argument past those given reads as this unset value.
const SRESULT& NotSet()
{
    static const SRESULT notSet;
    return notSet;
}

// Shared by the text readers; used before the next reader call on the main thread.
char g_argText[512];

// Text evaluated by the one-line language (script type 0) in the caller's context.
void Evaluate(SRESULT& result, const char* text, const SAFEID& context)
{
    if (g_CmdMgr) {
        g_CmdMgr->EvalScriptString(result, 0, text, context);
    } else {
        result.Clear();
        ERRORLOG::LogError("missing interpreter for type %d", 0);
    }
}

} // namespace

const SRESULT& CMDARGS::Arg(uint32_t n) const { return (args && n < count) ? args[n] : NotSet(); }

const char* CMDARGS::ArgText(uint32_t n) const
{
    if (!args || n >= count)
        return "";
    const SRESULT& v = args[n];
    if (v.Is(SRKIND::STRING))
        return v.GetString();
    VSK_ASSERT(OnMainThread(), "an argument's text was read into the shared buffer off the main thread");
    v.ToText(g_argText, sizeof g_argText);
    return g_argText;
}

bool CMDARGS::GetFloat(const CMDARGS& list, uint32_t n, float& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    out = r.GetFloat(0.0f);
    return true;
}

bool CMDARGS::GetInt(const CMDARGS& list, uint32_t n, int32_t& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    out = r.GetInt();
    return true;
}

bool CMDARGS::GetBool(const CMDARGS& list, uint32_t n, bool& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    out = r.GetBool();
    return true;
}

bool CMDARGS::GetV3(const CMDARGS& list, uint32_t n, VECTOR3& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    if (r.Is(SRKIND::V3)) {
        out = r.GetV3();
        return true;
    }
    VECTOR3 v;
    if (std::sscanf(list.ArgText(n), "%f %f %f", &v.x, &v.y, &v.z) != 3) {
        out = VECTOR3();
        return false;
    }
    out = v;
    return true;
}

bool CMDARGS::GetV2(const CMDARGS& list, uint32_t n, VECTOR2& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    if (r.Is(SRKIND::V2)) {
        out = r.GetV2();
        return true;
    }
    VECTOR2 v;
    if (std::sscanf(list.ArgText(n), "%f %f", &v.x, &v.y) != 2) {
        out = VECTOR2();
        return false;
    }
    out = v;
    return true;
}

bool CMDARGS::GetANG(const CMDARGS& list, uint32_t n, QUATERNION& out, const SAFEID& context)
{
    SRESULT r;
    Evaluate(r, list.ArgText(n), context);
    if (r.Is(SRKIND::ANG)) {
        out = r.GetANG();
        return true;
    }
    float yaw, pitch, roll;
    if (std::sscanf(list.ArgText(n), "%f %f %f", &yaw, &pitch, &roll) != 3)
        return false; // the output keeps its value
    out = QUATERNION::FromAngles(yaw, pitch, roll);
    return true;
}

// The typed readers: a call from a language with typed values converts the value directly; an
// untyped call evaluates the argument's text first.
bool CMDARGS::GetFloatArg(uint32_t n, float& out) const
{
    if (!IsTyped())
        return GetFloat(*this, n, out, context);
    out = Arg(n).GetFloat(0.0f);
    return true;
}

bool CMDARGS::GetIntArg(uint32_t n, int32_t& out) const
{
    if (!IsTyped())
        return GetInt(*this, n, out, context);
    out = Arg(n).GetInt();
    return true;
}

bool CMDARGS::GetBoolArg(uint32_t n, bool& out) const
{
    if (!IsTyped())
        return GetBool(*this, n, out, context);
    out = Arg(n).GetBool();
    return true;
}

// A typed vector argument must be a vector; anything else gives the zero vector and false.
bool CMDARGS::GetV3Arg(uint32_t n, VECTOR3& out) const
{
    if (!IsTyped())
        return GetV3(*this, n, out, context);
    const SRESULT& v = Arg(n);
    out = v.Is(SRKIND::V3) ? v.GetV3() : VECTOR3();
    return v.Is(SRKIND::V3);
}

bool CMDARGS::GetV2Arg(uint32_t n, VECTOR2& out) const
{
    if (!IsTyped())
        return GetV2(*this, n, out, context);
    const SRESULT& v = Arg(n);
    out = v.Is(SRKIND::V2) ? v.GetV2() : VECTOR2();
    return v.Is(SRKIND::V2);
}

bool CMDARGS::GetANGArg(uint32_t n, QUATERNION& out) const
{
    if (!IsTyped())
        return GetANG(*this, n, out, context);
    const SRESULT& v = Arg(n);
    out = v.Is(SRKIND::ANG) ? v.GetANG() : QUATERNION();
    return v.Is(SRKIND::ANG);
}

// Strings are never evaluated: a non-string argument reads as "".
bool CMDARGS::GetStringArg(uint32_t n, const char*& out) const
{
    const SRESULT& v = Arg(n);
    out = v.Is(SRKIND::STRING) ? v.GetString() : "";
    return v.Is(SRKIND::STRING);
}

// Wide texts have no text form in the one-line language, so only typed calls can pass one.
bool CMDARGS::GetUnicodeStringArg(uint32_t n, const char16_t*& out) const
{
    static const char16_t empty[1] = {};
    if (!IsTyped()) {
        ERRORLOG::LogError("CALLBACK_GET_ARGUMENT is not supported for wchar_t* in VSK, use SRESULT instead and "
                           "evaluate if necessary");
        out = empty;
        return false;
    }
    const SRESULT& v = Arg(n);
    out = v.Is(SRKIND::UNICODESTRING) ? v.GetUnicodeString() : empty;
    return v.Is(SRKIND::UNICODESTRING);
}

} // namespace vossik

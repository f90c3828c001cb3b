#pragma once
#include "core/objects/SResult.h"

#include <cstdint>

namespace vossik {

// The arguments of one command call. Element 0 holds the command's name, arguments count from 1.
// From Lua (script type non-zero) the elements are typed values; from the one-line language
// (script type 0) every element is a STRING holding the argument's text, which the readers
// evaluate in the caller's context. The record owns nothing.
class CMDARGS {
public:
    CMDARGS() = default;
    CMDARGS(SRESULT* args_, uint32_t count_, int32_t scriptType_, const SAFEID& context_)
        : args(args_), count(count_), scriptType(scriptType_), context(context_)
    {
    }

    bool IsTyped() const { return scriptType != 0; }
    // Element n; a shared NOTSET at or beyond count.
    const SRESULT& Arg(uint32_t n) const;
    // The text of element n: "" beyond count, a STRING's text, else the value's text form in a
    // shared 512-byte buffer (cut to 511 characters; valid until the next call).
    const char* ArgText(uint32_t n) const;

    // Readers behind CALLBACK_GET_ARGUMENT. Float, int and bool always answer true; the vector,
    // orientation and text readers answer whether the value was of (or parsed as) the kind.
    bool GetFloatArg(uint32_t n, float& out) const;
    bool GetIntArg(uint32_t n, int32_t& out) const;
    bool GetBoolArg(uint32_t n, bool& out) const;
    bool GetV3Arg(uint32_t n, VECTOR3& out) const;
    bool GetV2Arg(uint32_t n, VECTOR2& out) const;
    bool GetANGArg(uint32_t n, QUATERNION& out) const;
    bool GetStringArg(uint32_t n, const char*& out) const;
    bool GetUnicodeStringArg(uint32_t n, const char16_t*& out) const;

    bool GetArg(uint32_t n, float& out) const { return GetFloatArg(n, out); }
    bool GetArg(uint32_t n, int32_t& out) const { return GetIntArg(n, out); }
    bool GetArg(uint32_t n, bool& out) const { return GetBoolArg(n, out); }
    bool GetArg(uint32_t n, VECTOR3& out) const { return GetV3Arg(n, out); }
    bool GetArg(uint32_t n, VECTOR2& out) const { return GetV2Arg(n, out); }
    bool GetArg(uint32_t n, QUATERNION& out) const { return GetANGArg(n, out); }
    bool GetArg(uint32_t n, const char*& out) const { return GetStringArg(n, out); }
    bool GetArg(uint32_t n, const char16_t*& out) const { return GetUnicodeStringArg(n, out); }

    // Text form: the argument's text evaluated as a one-line expression in the record's context.
    // Float, int and bool always answer true; a text that does not evaluate reads as 0.
    static bool GetFloat(const CMDARGS& list, uint32_t n, float& out, const SAFEID& context);
    static bool GetInt(const CMDARGS& list, uint32_t n, int32_t& out, const SAFEID& context);
    static bool GetBool(const CMDARGS& list, uint32_t n, bool& out, const SAFEID& context);
    // The evaluated value when it has the kind, else the text parsed as numbers ("%f %f %f",
    // "%f %f"; for ANG yaw, pitch, roll in degrees). False when neither: out becomes the zero
    // vector (ANG: out keeps its value).
    static bool GetV3(const CMDARGS& list, uint32_t n, VECTOR3& out, const SAFEID& context);
    static bool GetV2(const CMDARGS& list, uint32_t n, VECTOR2& out, const SAFEID& context);
    static bool GetANG(const CMDARGS& list, uint32_t n, QUATERNION& out, const SAFEID& context);

    SRESULT* args = nullptr;
    uint32_t count = 0;
    int32_t scriptType = 0;
    SAFEID context;
};

#define CALLBACK_GET_ARGUMENT(args, n, out) (args).GetArg((n), (out))

} // namespace vossik

// Equality of script values: by type, texts without case, scripts by source.
#include "core/objects/SResult.h"

#include <cstring>
#include <type_traits>

namespace vossik {

namespace {

template <class T>
int LowerAscii(T c)
{
    return (c >= 'A' && c <= 'Z') ? int(c) + 32 : int(c);
}

// Letters A to Z folded to lower case, then unit order (bytes unsigned).
template <class T>
int CompareNoCase(const T* a, const T* b)
{
    for (;; ++a, ++b) {
        using U = std::make_unsigned_t<T>;
        const int ca = LowerAscii(U(*a)), cb = LowerAscii(U(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// The kinds that compare as numbers with each other.
bool IsNumber(SRKIND k) { return k == SRKIND::CHAR || k == SRKIND::INT || k == SRKIND::FLOAT; }

// A CHAR enters numeric comparisons as its signed byte value.
int32_t AsInt(const SRESULT& v) { return v.Is(SRKIND::CHAR) ? int32_t(v.GetChar()) : v.GetInt(); }
float AsFloat(const SRESULT& v) { return v.Is(SRKIND::CHAR) ? float(v.GetChar()) : v.GetFloat(); }

// Scripts are equal when language, source and compiled code (if any) all match.
bool ScriptsEqual(const SCRIPTVALUE& a, const SCRIPTVALUE& b)
{
    if (a.scriptType != b.scriptType || a.codeSize != b.codeSize)
        return false;
    if (std::strcmp(a.source.CStr(), b.source.CStr()) != 0)
        return false;
    return a.codeSize == 0 || std::memcmp(a.code, b.code, a.codeSize) == 0;
}

// -1, 0 or 1 when x and y order; 2 when they do not.
// Numbers order among themselves (an int against a float as floats; NaN orders with nothing), and
// texts with texts of their width; every other pair does not order.
int Order(const SRESULT& x, const SRESULT& y)
{
    const SRKIND kx = x.Kind(), ky = y.Kind();
    auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : (a == b ? 0 : 2)); };
    switch (kx) {
    case SRKIND::CHAR:
        return ky == SRKIND::CHAR ? sign(x.GetChar(), y.GetChar()) : 2;
    case SRKIND::INT:
        if (ky == SRKIND::INT || ky == SRKIND::CHAR)
            return sign(AsInt(x), AsInt(y));
        return ky == SRKIND::FLOAT ? sign(AsFloat(x), AsFloat(y)) : 2;
    case SRKIND::FLOAT:
        return IsNumber(ky) ? sign(AsFloat(x), AsFloat(y)) : 2;
    case SRKIND::STRING:
        return ky == SRKIND::STRING ? CompareNoCase(x.GetString(), y.GetString()) : 2;
    case SRKIND::UNICODESTRING:
        return ky == SRKIND::UNICODESTRING ? CompareNoCase(x.GetUnicodeString(), y.GetUnicodeString()) : 2;
    default: return 2;
    }
}

} // namespace

// Less and Greater are false for pairs that do not order, so !Less is not Greater-or-equal.
bool SRESULT::Less(const SRESULT& x, const SRESULT& y) { return Order(x, y) == -1; }
bool SRESULT::Greater(const SRESULT& x, const SRESULT& y) { return Order(x, y) == 1; }

bool SRESULT::Equals(const SRESULT& x, const SRESULT& y)
{
    const SRKIND kx = x.Kind(), ky = y.Kind();
    switch (kx) {
    case SRKIND::NOTSET: return ky == SRKIND::NOTSET;
    case SRKIND::CHAR:
    case SRKIND::INT:
    case SRKIND::FLOAT:
    case SRKIND::STRING:
    case SRKIND::UNICODESTRING: return Order(x, y) == 0;
    case SRKIND::BOOL: return (IsNumber(ky) || ky == SRKIND::BOOL) && x.GetBool() == y.GetBool();
    default: break;
    }
    if (kx != ky)
        return false;
    switch (kx) {
    case SRKIND::V4: {
        const VECTOR4 &a = x.GetV4(), &b = y.GetV4();
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    case SRKIND::V3: {
        const VECTOR3 &a = x.GetV3(), &b = y.GetV3();
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    case SRKIND::V2: {
        const VECTOR2 &a = x.GetV2(), &b = y.GetV2();
        return a.x == b.x && a.y == b.y;
    }
    case SRKIND::ANG: {
        const QUATERNION &a = x.GetANG(), &b = y.GetANG();
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    case SRKIND::RGB: return x.GetRGB() == y.GetRGB();
    case SRKIND::TEXTURE: {
        const TEXTUREVALUE &a = x.GetTexture(), &b = y.GetTexture();
        return a.name.Equals(b.name) && a.frame == b.frame;
    }
    case SRKIND::SCRIPT: return ScriptsEqual(x.GetScript(), y.GetScript());
    case SRKIND::SCRIPTEXPRESSION: return ScriptsEqual(x.GetScriptExpression(), y.GetScriptExpression());
    case SRKIND::SAFEID: return x.GetId() == y.GetId();
    default: return false;
    }
}

} // namespace vossik

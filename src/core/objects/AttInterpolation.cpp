// One running interpolation of an attribute element of an object.
#include "core/objects/AttInterpolation.h"

#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGui.h"
#include "core/objects/SResult.h"

#include <cstdio>

namespace vossik {

namespace {

// Linear blend of two values by t in [0, 1].
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

uint8_t LerpChannel(uint8_t a, uint8_t b, float t)
{
    // The step is truncated toward zero, not the sum: a falling channel must not land one lower.
    const int i = int(a) + int(float(int(b) - int(a)) * t);
    return uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// What an attribute type is interpolated as; every other type as a float.
ATTINTERPOLATION::KIND KindOfType(int32_t type)
{
    switch (type) {
    case ATT_V2: return ATTINTERPOLATION::KIND_V2;
    case ATT_V3: return ATTINTERPOLATION::KIND_V3;
    case ATT_V4: return ATTINTERPOLATION::KIND_V4;
    case ATT_ANG: return ATTINTERPOLATION::KIND_ANG;
    case ATT_RGB: return ATTINTERPOLATION::KIND_RGB;
    default: return ATTINTERPOLATION::KIND_FLOAT;
    }
}

// The end values: a value of the kind as it is, or its text form parsed; a text that does not
// parse gives zeros.
VECTOR2 ReadV2(const SRESULT& v)
{
    if (v.Is(SRKIND::V2))
        return v.GetV2();
    VECTOR2 out;
    std::sscanf(v.GetString(), "%f %f", &out.x, &out.y);
    return out;
}

VECTOR3 ReadV3(const SRESULT& v)
{
    if (v.Is(SRKIND::V3))
        return v.GetV3();
    VECTOR3 out;
    if (std::sscanf(v.GetString(), "%f %f %f", &out.x, &out.y, &out.z) != 3)
        out = VECTOR3();
    return out;
}

// The text form of a 4-vector is x y z w, as SRESULT::ToText writes it and attribute text reads it.
VECTOR4 ReadV4(const SRESULT& v)
{
    if (v.Is(SRKIND::V4))
        return v.GetV4();
    VECTOR4 out;
    std::sscanf(v.GetString(), "%f %f %f %f", &out.x, &out.y, &out.z, &out.w);
    return out;
}

// Angles as yaw, pitch and roll in degrees.
QUATERNION ReadANG(const SRESULT& v)
{
    if (v.Is(SRKIND::ANG))
        return v.GetANG();
    float yaw = 0, pitch = 0, roll = 0;
    std::sscanf(v.GetString(), "%f %f %f", &yaw, &pitch, &roll);
    return QUATERNION::FromAngles(yaw, pitch, roll);
}

RGB ReadRGB(const SRESULT& v)
{
    if (v.Is(SRKIND::RGB))
        return v.GetRGB();
    int r = 0, g = 0, b = 0;
    std::sscanf(v.GetString(), "%d %d %d", &r, &g, &b);
    return RGB(uint8_t(r), uint8_t(g), uint8_t(b));
}

} // namespace

ATTINTERPOLATION::ATTINTERPOLATION(CMDBASE* object, const char* name, const SRESULT& from, const SRESULT& to,
                                   float duration, const SAFEID& context_, int32_t option_, int32_t element_)
    : option(option_), context(context_), target(object->id), element(uint32_t(element_))
{
    attribute = object->FindAttribute(name, -1);
    if (!attribute)
        return;
    kind = KindOfType(attribute->type);
    const uint32_t last = attribute->count > 0 ? uint32_t(attribute->count - 1) : 0;
    if (element > last)
        element = last;
    if (option == 0)
        Start(from, to, duration);
}

void ATTINTERPOLATION::Start(const SRESULT& from, const SRESULT& to, float duration)
{
    switch (kind) {
    case KIND_FLOAT: m_float.Start(from.GetFloat(0.0f), to.GetFloat(0.0f), duration); break;
    case KIND_V2: m_v2.Start(ReadV2(from), ReadV2(to), duration); break;
    case KIND_V3: m_v3.Start(ReadV3(from), ReadV3(to), duration); break;
    case KIND_V4: m_v4.Start(ReadV4(from), ReadV4(to), duration); break;
    case KIND_ANG: m_ang.Start(ReadANG(from), ReadANG(to), duration); break;
    case KIND_RGB: m_rgb.Start(ReadRGB(from), ReadRGB(to), duration); break;
    }
}

bool ATTINTERPOLATION::Step(float gameStep, float realStep)
{
    CMDBASE* object = GetObjectFromSafeId(target);
    if (!object || !attribute)
        return false;
    const float dt = (g_Gui && g_Gui->RunsOnRealTime(object)) ? realStep : gameStep;
    bool active = false;
    switch (kind) {
    case KIND_FLOAT:
        active = m_float.Step(dt, Lerp);
        break;
    case KIND_V2:
        active = m_v2.Step(dt, [](const VECTOR2& a, const VECTOR2& b, float t) {
            return VECTOR2(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t));
        });
        break;
    case KIND_V3:
        active = m_v3.Step(dt, [](const VECTOR3& a, const VECTOR3& b, float t) {
            return VECTOR3(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t));
        });
        break;
    case KIND_V4:
        active = m_v4.Step(dt, [](const VECTOR4& a, const VECTOR4& b, float t) {
            return VECTOR4(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t));
        });
        break;
    case KIND_ANG:
        active = m_ang.Step(dt, [](const QUATERNION& a, const QUATERNION& b, float t) { return QUATERNION::Slerp(t, a, b); });
        break;
    case KIND_RGB:
        active = m_rgb.Step(dt, [](const RGB& a, const RGB& b, float t) {
            return RGB(LerpChannel(a.r, b.r, t), LerpChannel(a.g, b.g, t), LerpChannel(a.b, b.b, t));
        });
        break;
    }
    return Write(object) && active;
}

// Writes the current value through the attribute's setter; an attribute without a setter is
// skipped, and a type the float cannot reach stops the interpolation (logged).
bool ATTINTERPOLATION::Write(CMDBASE* object)
{
    const ATTSETTER& s = attribute->setter;
    if (!s.none)
        return true;
    const int32_t index = attribute->count >= 2 ? int32_t(element) : 0;
    switch (kind) {
    case KIND_V2: s.v2(object, index, m_v2.value); return true;
    case KIND_V3: s.v3(object, index, m_v3.value); return true;
    case KIND_V4: s.v4(object, index, m_v4.value); return true;
    case KIND_ANG: s.ang(object, index, m_ang.value); return true;
    case KIND_RGB: s.rgb(object, index, m_rgb.value); return true;
    case KIND_FLOAT: break;
    }
    // The float kind reaches only setters that take a number.
    const float v = m_float.value;
    switch (attribute->type) {
    case ATT_FLOAT: s.f(object, index, v); return true;
    case ATT_INT:
    case ATT_ENUM: {
        SRESULT number; // toward zero, NaN and overflow as the value conversions take them
        number.SetFloat(v);
        s.i(object, index, number.GetInt());
        return true;
    }
    case ATT_BOOL: s.b(object, index, v > 0.5f); return true;
    default: ERRORLOG::LogError("interpolating unhandled type! %d", attribute->type); return false;
    }
}

} // namespace vossik

#pragma once
#include <cmath>

#include "platform/Assert.h"

// Points and directions. World axes: X right, Y up, Z forward (left-handed); points are row
// vectors. Angles are degrees at every interface unless a routine says radians.
namespace vossik {

struct MATRIX4;

// Degree/radian factors: the float constants 0.017453292 and 57.29578 widened to double, so
// every conversion rounds the same way.
inline constexpr double kDegToRad = 0.01745329238474369;
inline constexpr double kRadToDeg = 57.295780181884766;

struct VECTOR2 {
    float x = 0.0f, y = 0.0f;

    constexpr VECTOR2() = default;
    constexpr VECTOR2(float x_, float y_) : x(x_), y(y_) {}

    static VECTOR2 Lerp(const VECTOR2& a, const VECTOR2& b, float t)
    {
        return VECTOR2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
    bool operator==(const VECTOR2& o) const { return x == o.x && y == o.y; }
};

// 2D normalise in place; a vector whose squared length is not above 0 (or is NaN) becomes (0, 0).
void V2Normalize(VECTOR2& v);

struct VECTOR3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr VECTOR3() = default;
    constexpr VECTOR3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }
    void Assign(const VECTOR3& o) { *this = o; }
    void Copy(const VECTOR3& o) { *this = o; }

    static float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static VECTOR3 Add(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x + b.x, a.y + b.y, a.z + b.z); }
    void AddInPlace(const VECTOR3& b) { x += b.x; y += b.y; z += b.z; }
    static VECTOR3 Scale(const VECTOR3& v, float s) { return VECTOR3(v.x * s, v.y * s, v.z * s); }
    // Length of b's projection onto a.
    static float ScalarProjection(const VECTOR3& a, const VECTOR3& b) { return Dot(a, b) / a.Length(); }
    // b - a: the second argument minus the first.
    static VECTOR3 Subtract(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(b.x - a.x, b.y - a.y, b.z - a.z); }
    static VECTOR3 Cross(const VECTOR3& a, const VECTOR3& b)
    {
        return VECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    static VECTOR3 Lerp(const VECTOR3& a, const VECTOR3& b, float t)
    {
        return VECTOR3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    static float DistanceSquared(const VECTOR3& a, const VECTOR3& b)
    {
        const VECTOR3 d(a.x - b.x, a.y - b.y, a.z - b.z);
        return d.LengthSquared();
    }
    static float Distance(const VECTOR3& a, const VECTOR3& b) { return std::sqrt(DistanceSquared(a, b)); }

    // In place; a vector whose squared length is not above 0 (or is NaN) becomes (0, 0, 0).
    // Inline: camera and volume rebuilds normalise several vectors each.
    void Normalize()
    {
        const float l2 = LengthSquared();
        if (!(l2 > 0.0f)) {
            *this = VECTOR3();
            return;
        }
        const float inv = 1.0f / std::sqrt(l2);
        x *= inv;
        y *= inv;
        z *= inv;
    }
    VECTOR3 GetNormalized() const
    {
        VECTOR3 r = *this;
        r.Normalize();
        return r;
    }
    // v * (1 / s), no guard: dividing by 0 gives non-finite components.
    void DivideBy(float s)
    {
        const float inv = 1.0f / s;
        x *= inv; y *= inv; z *= inv;
    }
    // v / s; s exactly 0 gives (0, 0, 0).
    static VECTOR3 DivideSafe(const VECTOR3& v, float s)
    {
        if (s == 0.0f) return VECTOR3();
        return VECTOR3(v.x / s, v.y / s, v.z / s);
    }
    void ClampLength(float max);
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    // Degrees: 0 along +Z, 90 along +X.
    float GetHeading() const;
    // t = normalise(axis x v); v = normalise(t x axis): v made unit and perpendicular to the unit
    // axis, in the plane the two spanned.
    void Orthonormalize(const VECTOR3& axis);

    bool operator==(const VECTOR3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const VECTOR3& o) const { return !(*this == o); }
    VECTOR3 operator+(const VECTOR3& o) const { return VECTOR3(x + o.x, y + o.y, z + o.z); }
    VECTOR3 operator-(const VECTOR3& o) const { return VECTOR3(x - o.x, y - o.y, z - o.z); }
    VECTOR3 operator-() const { return VECTOR3(-x, -y, -z); }
    VECTOR3 operator*(float s) const { return VECTOR3(x * s, y * s, z * s); }
    VECTOR3& operator+=(const VECTOR3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    VECTOR3& operator-=(const VECTOR3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    float& operator[](int i)
    {
        VSK_ASSERT(i >= 0 && i < 3, "a vector component past z");
        return i == 0 ? x : (i == 1 ? y : z);
    }
    float operator[](int i) const
    {
        VSK_ASSERT(i >= 0 && i < 3, "a vector component past z");
        return i == 0 ? x : (i == 1 ? y : z);
    }
};

inline VECTOR3 CrossProduct(const VECTOR3& a, const VECTOR3& b) { return VECTOR3::Cross(a, b); }

struct VECTOR4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr VECTOR4() = default;
    constexpr VECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit VECTOR4(const VECTOR3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}

    void Set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }
    static VECTOR4 Add(const VECTOR4& a, const VECTOR4& b) { return VECTOR4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
    static VECTOR4 Scale(const VECTOR4& v, float s) { return VECTOR4(v.x * s, v.y * s, v.z * s, v.w * s); }
    // out = (x, y, z, w) x m, all four components.
    static void Transform(VECTOR4& out, const VECTOR4& v, const MATRIX4& m);
    bool operator==(const VECTOR4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Clamp with no precondition on the bounds: nothing traps on a negative extent or a NaN.
template <class T> inline T ClampRange(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds a double-precision trigonometric result to the stored float.
inline float SinF(double a) { return static_cast<float>(std::sin(a)); }
inline float CosF(double a) { return static_cast<float>(std::cos(a)); }

} // namespace vossik

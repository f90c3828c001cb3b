#pragma once

class SkelMatrix;
class SkelQuaternion;

// Three single-precision components; the library's translation and direction type.
class SkelVector {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    SkelVector() = default;
    SkelVector(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    void Set(float vx, float vy, float vz) { x = vx; y = vy; z = vz; }
    void Clear() { x = y = z = 0.0f; }

    SkelVector& operator+=(const SkelVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
    SkelVector& operator-=(const SkelVector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    SkelVector& operator*=(float d) { x *= d; y *= d; z *= d; return *this; }
    SkelVector operator+(const SkelVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
    SkelVector operator-(const SkelVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
    SkelVector operator*(float d) const { return {x * d, y * d, z * d}; }
    bool operator==(const SkelVector& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const SkelVector& v) const { return !(*this == v); }

    // Each component moves toward v's by d: c + d * (other - c).
    void Blend(float d, const SkelVector& v) { x += d * (v.x - x); y += d * (v.y - y); z += d * (v.z - z); }
    // Replaces the vector by the vector part of conjugate(q) * (x, y, z, 0) * q.
    void Rotate(const SkelQuaternion& q);
    // Replaces the vector by m applied to it (the transpose of m's row layout, so a matrix
    // built from q turns the vector the same way as Rotate(q)).
    void Transform(const SkelMatrix& m);
    float Length() const;
    // Scales to unit length; a zero vector is left as it is. Returns the old length.
    float Normalize();

    static SkelVector Difference(const SkelVector& a, const SkelVector& b);
    static SkelVector Quotient(const SkelVector& v, float s);
    static float Dot(const SkelVector& a, const SkelVector& b);
    static SkelVector Cross(const SkelVector& a, const SkelVector& b);
};

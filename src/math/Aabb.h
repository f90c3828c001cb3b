#pragma once
#include <vector>

#include "math/Vector.h"

namespace vossik {

struct MATRIX4;

inline constexpr float kAabbEmptyExtent = 3.3e33f;

struct AABB {
    VECTOR3 min;
    VECTOR3 max;

    constexpr AABB() = default;
    constexpr AABB(const VECTOR3& mn, const VECTOR3& mx) : min(mn), max(mx) {}

    // The empty accumulator: min at +3.3e33, max at -3.3e33.
    static constexpr AABB Empty()
    {
        return AABB(VECTOR3(kAabbEmptyExtent, kAabbEmptyExtent, kAabbEmptyExtent),
                    VECTOR3(-kAabbEmptyExtent, -kAabbEmptyExtent, -kAabbEmptyExtent));
    }
    void AddPoint(const VECTOR3& p);
    // Corner bits: 1 picks min.x, 2 min.y, 4 min.z (else the max side).
    VECTOR3 Corner(int bits) const
    {
        VSK_ASSERT(bits >= 0 && bits < 8, "a box corner past the eighth");
        return VECTOR3((bits & 1) ? min.x : max.x, (bits & 2) ? min.y : max.y, (bits & 4) ? min.z : max.z);
    }
    // The box around the eight corners through MATRIX4::TransformCoord: larger than the box
    // itself under rotation.
    static AABB Transform(const AABB& box, const MATRIX4& m);
};

// A growable list of points with a box of them.
struct POINTLIST {
    std::vector<VECTOR3> points;
    AABB bounds;

    void Add(const VECTOR3& p) { points.push_back(p); }
    // Min and max of the points, both starting at the first; false (outputs untouched) when
    // the list is empty.
    bool GetBounds(VECTOR3& min, VECTOR3& max) const;
    void Transform(const MATRIX4& m);
    void Clear();
};

} // namespace vossik

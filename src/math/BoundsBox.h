#pragma once
#include <cstdint>

#include "math/Vector.h"

namespace vossik {

struct MATRIX4;
struct VIEWVOLUME;

// Classification against a view volume.
enum : int { kInside = 0, kIntersecting = 1, kOutside = 2 };

// Eight-corner bounding volume with cached min/max. Corner order when axis-aligned (x0 y0 z0 the
// minimum): 0 (x0 y0 z1), 1 (x1 y0 z1), 2 (x0 y0 z0), 3 (x1 y0 z0), 4 (x0 y1 z1), 5 (x1 y1 z1),
// 6 (x0 y1 z0), 7 (x1 y1 z0): corner 2 is the minimum, corner 5 the maximum.
struct BOUNDSBOX {
    VECTOR3 min;
    VECTOR3 max;
    VECTOR3 centre;
    VECTOR3 size;
    uint8_t axisAligned = 1;
    uint8_t valid = 0;
    VECTOR3 corners[8];

    void SetFromMinMax(const VECTOR3& mn, const VECTOR3& mx);
    void SetMinMax(const VECTOR3& mn, const VECTOR3& mx) { SetFromMinMax(mn, mx); }
    void AddPoint(const VECTOR3& p);
    void Update();
    void Assign(const BOUNDSBOX& o) { *this = o; }
    // Corners through MATRIX4::TransformCoord (with the divide by w, so m may hold a projection);
    // the box is no longer axis-aligned and is stale.
    void Transform(const MATRIX4& m);

    // Refreshes both; true when they are apart on some world axis (touching boxes overlap). The
    // world axes only: false may still be apart.
    static bool IsDisjoint(BOUNDSBOX& a, BOUNDSBOX& b);
    // kInside, kIntersecting or kOutside.
    static int Classify(BOUNDSBOX& box, VIEWVOLUME& volume);
};

} // namespace vossik

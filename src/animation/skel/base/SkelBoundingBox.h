#pragma once
#include "animation/skel/base/SkelVector.h"

// A plane a x + b y + c z + d = 0; (a, b, c) is its normal, not necessarily of unit length.
class SkelPlane {
public:
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

    // Positive on the side the normal points to.
    float Eval(const SkelVector& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // Moves the plane through p, keeping its normal.
    void SetPosition(const SkelVector& p) { d = -(a * p.x + b * p.y + c * p.z); }
    // Sets the normal and pushes the plane far out (d = -1e32), so that the first point
    // offered to a bounding walk moves it.
    void SetNormal(const SkelVector& n)
    {
        a = n.x;
        b = n.y;
        c = n.z;
        d = -1e32f;
    }
    // Unsigned distance of p; a zero normal gives NaN.
    float Dist(const SkelVector& p) const;
};

// Six planes with inward normals: 0 and 1 along +X and -X of the bone, 2 and 3 along Y,
// 4 and 5 along Z. A point is inside when all six Eval values are positive.
class SkelBoundingBox {
public:
    SkelPlane plane[6];

    // The eight corners, planes (0,2,4), (0,2,5), (0,3,4), (0,3,5), (1,2,4) ... (1,3,5) in
    // this order; a corner whose three planes meet in no single point is (0, 0, 0).
    void ComputePoints(SkelVector* p) const;
};

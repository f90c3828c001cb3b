#pragma once
#include <cstddef>
#include <cstdint>

#include "math/Matrix4.h"
#include "math/Plane3.h"
#include "math/Primitive3.h"
#include "math/Quaternion.h"

namespace vossik {

// Oriented box with lazily derived data. Corner order in the box frame (h = size / 2):
// 0 (-h -h -h), 1 (+h -h -h), 2 (-h -h +h), 3 (+h -h +h), 4 (-h +h -h), 5 (+h +h -h),
// 6 (-h +h +h), 7 (+h +h +h). Faces (outward): 0 -Y, 1 +Y, 2 +Z, 3 -Z, 4 -X, 5 +X.
class OOBOX3 : public CPRIMITIVE3 {
public:
    enum : uint8_t { kStaleCorners = 1, kStaleFaces = 2, kStaleMatrix = 4, kStaleRadius = 8, kStaleAll = 15 };

    OOBOX3() = default;
    OOBOX3(const VECTOR3& centre, const VECTOR3& size, const QUATERNION& rotation) { Place(centre, size, rotation); }

    void SetCentre(const VECTOR3& c);
    void SetSize(const VECTOR3& s);
    void SetRotation(const QUATERNION& q);
    void Place(const VECTOR3& centre, const VECTOR3& size, const QUATERNION& rotation);
    void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation) override
    {
        Place(position, size, rotation);
    }
    int GetType() const override { return kOOBox; }

    const VECTOR3& Centre() const { return m_centre; }
    const VECTOR3& Size() const { return m_size; }
    const QUATERNION& Rotation() const { return m_rotation; }
    uint8_t StaleBits() const { return m_stale; }

    // Rotation matrix and world corners; the faces then need rebuilding too.
    void Update();
    void UpdateFaces();
    void UpdateBoundingRadius();
    const PLANE3* GetFaces();
    const VECTOR3* GetCorners();
    float GetBoundingRadius();
    // The box's local X, Y, Z axes in world space.
    void GetAxes(VECTOR3 axes[3]);

    // A box around a point set: its main axis from the mean toward MostCorrelatedPoint, the other
    // two fixed by the world axis least aligned with it, the extents from the points in that
    // frame. Not the tightest box, but quick and stable. An empty set gives a zero box at the
    // origin whose rotation (0.5, 0, 0, 0), not a unit one, marks it as never fitted.
    static OOBOX3 FitToPoints(const VECTOR3* points, size_t count);
    // The point FitToPoints aims its axis at: the first one of greatest summed |(p[i] - m) .
    // (p[j] - m)| over the others (m the mean), the sums taken without rounding; 0 when every sum
    // is 0 or the points are not all finite (AXISPOINTSEARCH).
    static size_t MostCorrelatedPoint(const VECTOR3* points, size_t count, const VECTOR3& mean);

    // Closest point of the box to p (p itself inside it) and the squared distance to it; copy
    // receives p. copy and closest may be null.
    static float ClosestPoint(OOBOX3& box, const VECTOR3& p, VECTOR3* copy, VECTOR3* closest);
    // Whether the segment crosses the face inside its rectangle. The face-plane crossing point
    // is written whenever the segment reaches the plane; untouched when it does not. The ends
    // must lie on opposite sides of the plane or on it.
    static bool SegmentCrossesFace(OOBOX3& box, int face, const VECTOR3& start, const VECTOR3& end, VECTOR3& point);

private:
    void RefreshMatrix();

    VECTOR3 m_centre;
    VECTOR3 m_size;
    QUATERNION m_rotation;
    MATRIX4 m_matrix;
    VECTOR3 m_corners[8];
    PLANE3 m_faces[6];
    uint8_t m_stale = kStaleAll;
    float m_radius = 0.0f;
};

} // namespace vossik

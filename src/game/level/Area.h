#pragma once
// A named ground-plane polygon of (x, z) points, kept in the frame of an optional pivot (the
// actor that owns it), so the area follows its owner when the owner moves. Rooms and spirit
// hordes keep their trigger, camera and spawn areas in this form. Main thread.
#include "Scene/SpawnerArea.h"
#include "math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

struct AREA;

// An actor that holds a spawn area (a room): a horde placed in it spawns there.
class ISPAWNAREAHOLDER {
public:
    virtual ~ISPAWNAREAHOLDER() = default;
    virtual const AREA& SpawnArea() const = 0;
};

struct AREA {
    // The most points an editable list takes; writes past it are refused.
    static constexpr int32_t kMaxPoints = 1000;

    std::string name;
    std::vector<VECTOR2> polygon;                 // (x, z) in the pivot's frame
    const POINTSLIST3DVIEWPIVOT* pivot = nullptr; // not owned; null: world frame

    // Fewer than 3 points make no polygon: it contains nothing and gives no random point.
    bool IsPolygon() const { return polygon.size() >= 3; }
    // Point i; the list first grows with (0, 0) points up to it. False for i outside 0..999.
    bool SetPoint(int32_t index, const VECTOR2& point);
    // (0, 0) past the list.
    const VECTOR2& GetPoint(int32_t index) const;
    int32_t PointCount() const { return int32_t(polygon.size()); }
    // (x, 0, z) through the pivot: the corners lie on the pivot's own ground plane.
    VECTOR3 ToWorld(const VECTOR2& point) const;
    // Even-odd on x and z, the point taken into the pivot's frame first; false when a corner or
    // the point in that frame is not finite.
    bool ContainsPoint(const VECTOR3& point) const;
    // A point inside the polygon through the pivot; false for fewer than 3 points or a polygon
    // whose points enclose nothing (the bounded draw gave up).
    bool TryRandomPoint(VECTOR3& out) const;
    // Always a point, so a spawner or camera keeps working: TryRandomPoint, else the origin of the
    // area's frame; an area that encloses nothing (fewer than three distinct corners, or all in a
    // line) is reported.
    VECTOR3 RandomPoint() const;
};

} // namespace vossik

// An area of the level: a polygon in its pivot's plane, the point test and the random point
// inside it that spawners and cameras ask for.
#include "game/level/Area.h"

#include "core/base/ErrorLog.h"
#include "math/ScalarRoutines.h"

#include <cmath>

namespace vossik {

// Keys may name the corners in any order. kMaxPoints bounds what one bad key can allocate.
bool AREA::SetPoint(int32_t index, const VECTOR2& point)
{
    if (index < 0 || index >= kMaxPoints)
        return false;
    if (polygon.size() < size_t(index) + 1)
        polygon.resize(size_t(index) + 1, VECTOR2(0.0f, 0.0f));
    polygon[size_t(index)] = point;
    return true;
}

const VECTOR2& AREA::GetPoint(int32_t index) const
{
    // A missing corner reads as the origin (a constant that outlives the returned reference).
    static const VECTOR2 kOrigin(0.0f, 0.0f);
    if (index < 0 || size_t(index) >= polygon.size())
        return kOrigin;
    return polygon[size_t(index)];
}

VECTOR3 AREA::ToWorld(const VECTOR2& point) const
{
    const VECTOR3 local(point.x, 0.0f, point.y);
    return pivot ? pivot->LocalToWorld(local) : local;
}

bool AREA::ContainsPoint(const VECTOR3& point) const
{
    if (!IsPolygon())
        return false;
    // A corner or a point that is not a number (a pivot of scale 0 makes every point one) would
    // let the even-odd rule flip on meaningless comparisons.
    for (const VECTOR2& c : polygon)
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return false;
    const VECTOR3 p = pivot ? pivot->WorldToLocal(point) : point;
    if (!std::isfinite(p.x) || !std::isfinite(p.z))
        return false;
    return PointInPolygonXZ(polygon.data(), polygon.size(), p.x, p.z);
}

bool AREA::TryRandomPoint(VECTOR3& out) const
{
    VECTOR2 p;
    if (!IsPolygon() || !RandomPointInPolygon(polygon.data(), polygon.size(), p))
        return false;
    out = ToWorld(p);
    return true;
}

VECTOR3 AREA::RandomPoint() const
{
    VECTOR3 out;
    if (TryRandomPoint(out))
        return out;
    if (IsPolygon())
        ERRORLOG::LogError("%s> area '%s' of %d points encloses nothing: its origin is used", "AREA::RandomPoint",
                           name.c_str(), int(polygon.size()));
    return ToWorld(VECTOR2(0.0f, 0.0f));
}

} // namespace vossik

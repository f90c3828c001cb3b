#pragma once
#include "Scene/Spawner.h"
#include "math/Vector.h"

#include <vector>

namespace vossik {

// What the level editor's point-list view needs of an object whose points live in its own frame.
class POINTSLIST3DVIEWPIVOT {
public:
    virtual ~POINTSLIST3DVIEWPIVOT() = default;
    virtual VECTOR3 LocalToWorld(const VECTOR3& point) const = 0;
    virtual VECTOR3 WorldToLocal(const VECTOR3& point) const = 0;
};

// A single spawner that places each spawn at a random point inside a polygon of (x, z) corners
// kept in its own frame, so the area moves, turns and scales with it. Fewer than three corners,
// or corners with no interior between them, give no spawn and a report; the wait restarts as
// after a spawn. Corners in which the full number of draws (kMaxPolygonDraws) found no point are
// taken as having no interior until they change: later spawns fail at once, drawing nothing.
// Larger polygons (fewer draws a try) are drawn in once a step: further tries in the same step
// on the same corners fail at once. Main thread.
class SPAWNERAREA : public SPAWNERSINGLE, public POINTSLIST3DVIEWPIVOT {
public:
    static constexpr int32_t kMaxCorners = 1000;
    VSK_RUNNER_TYPE(runner::SPAWNERAREA)
    VSK_ACTOR_TYPE(SPAWNERSINGLE)
    SPAWNERAREA() = default;
    ~SPAWNERAREA() override;

    // Keeps its own corners beyond the other's count.
    bool CopyFrom(CMDBASE* source) override;
    ACTOR* SpawnObject() override;
    VECTOR3 LocalToWorld(const VECTOR3& point) const override { return ACTOR::LocalToWorld(point); }
    VECTOR3 WorldToLocal(const VECTOR3& point) const override { return ACTOR::WorldToLocal(point); }

    // (0, 0) corners are appended up to the index first; an index outside 0 to 999 is refused
    // with a report.
    virtual void SetSpawnAreaPos(int32_t index, const VECTOR2& point);
    // (0, 0) beyond the stored corners.
    const VECTOR2& GetSpawnAreaPos(int32_t index) const;
    int32_t SpawnAreaPosCount() const { return int32_t(spawnAreaPos.size()); }

    static ATTINFO s_attributes[];

    std::vector<VECTOR2> spawnAreaPos; // (x, z) in the spawner's frame, in order
    std::vector<VECTOR2> cornersWithoutPoint; // the corners of the last draw that found none, bit for bit
    bool withoutPointForGood = false;         // that draw was a full one (kMaxPolygonDraws)
    float withoutPointStamp = 0.0f;           // the step stamp of that draw
    POINTSLIST3DVIEWPIVOT* pivot = this; // the frame the corners are expressed in
};

} // namespace vossik

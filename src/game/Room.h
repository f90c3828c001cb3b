#pragma once
// A room of a level as the AI places characters in it: two ground areas, the first of which is
// the room's floor. An area is a polygon of (x, z) points, optionally placed by a transform.
#include "Scene/Actor.h"
#include "ai/AIGame.h"
#include "game/GameClassType.h"
#include "math/Matrix4.h"

#include <vector>

namespace vossik {

struct AREA {
    std::vector<VECTOR2> polygon; // (x, z)
    bool hasTransform = false;
    MATRIX4 transform; // the polygon's space to the world

    // Even-odd on x and z, the point taken into the polygon's space first.
    bool ContainsPoint(const VECTOR3& point) const;
    // A uniformly weighted point of the polygon (at height 0 in its space), through the
    // transform; false for fewer than 3 points or a polygon that gives none.
    bool RandomPoint(VECTOR3& out) const;
};

class ROOM : public ACTOR, public IAIROOM {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;

    bool ContainsPoint(const VECTOR3& point) const override { return areas[0].ContainsPoint(point); }
    bool RandomPoint(VECTOR3& out) const override { return areas[0].RandomPoint(out); }
    // The first living character of the four player slots standing on the floor.
    IAICHARACTER* FindPlayerInside() const override;

    AREA areas[2];
};

} // namespace vossik

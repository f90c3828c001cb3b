/*
 * Tests points against ground areas, picks random points in them and looks for a living player on
 * a room's floor. The polygon work is done in the area's own space: a tested point goes in through
 * the inverse transform, and a picked point comes out through the transform itself.
 */
#include "game/Room.h"

#include "ai/bt/AICharacter.h"
#include "core/EngineRunners.h"
#include "math/ScalarRoutines.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS ROOM::s_runner{"ROOM", "ROOM", &runner::ACTOR, g_noCommands, g_noAttributes};

bool AREA::ContainsPoint(const VECTOR3& point) const
{
    VECTOR3 p = point;
    if (hasTransform) {
        MATRIX4 toArea;
        MATRIX4::GetInverse(transform, toArea);
        MATRIX4::TransformPointInPlace(p, toArea);
    }
    // Height plays no part, so a point far above the floor still counts as inside.
    return PointInPolygonXZ(polygon.data(), polygon.size(), p.x, p.z);
}

bool AREA::RandomPoint(VECTOR3& out) const
{
    VECTOR2 p;
    // On failure out keeps its old value.
    if (polygon.size() < 3 || !RandomPointInPolygon(polygon.data(), polygon.size(), p))
        return false;
    // The polygon point's y is the ground z.
    out = VECTOR3(p.x, 0.0f, p.y);
    if (hasTransform)
        MATRIX4::TransformPointInPlace(out, transform);
    return true;
}

IAICHARACTER* ROOM::FindPlayerInside() const
{
    if (!g_AIGame)
        return nullptr;
    for (int32_t slot = 0; slot < IAIGAME::kPlayerSlots; ++slot) {
        IAICHARACTER* player = g_AIGame->GetPlayerCharacter(slot);
        if (player && player->IsAlive() && ContainsPoint(player->GetPosition()))
            return player;
    }
    return nullptr;
}

} // namespace vossik

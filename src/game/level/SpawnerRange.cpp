// Spawners that react to the players: the range spawner waits less the farther they are, and the
// controller keeps only its closest and farthest children spawning.
#include "game/level/SpawnerRange.h"

#include "core/objects/EngineRunners.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "ai/AIGame.h"
#include "game/common/GamePlay.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vossik {

ATTINFO SPAWNERRANGE::s_attributes[] = {
    VSK_ATT(SPAWNERRANGE, "PlayerDistance", ATT_FLOAT, GetPlayerDistance, SetPlayerDistance),
    VSK_ATT(SPAWNERRANGE, "WaitTimeAgressive", ATT_V2, GetWaitTimeAgressive, SetWaitTimeAgressive),
    ATTINFO{},
};

namespace {
CMDINFO g_rangeCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS SPAWNERRANGE::s_runner{"SPAWNERRANGE", "Spawner Range", &runner::SPAWNER, g_rangeCommands,
                                   SPAWNERRANGE::s_attributes};

SPAWNERRANGE::SPAWNERRANGE() { actorTypeName = "SPAWNERRANGE"; }

bool SPAWNERRANGE::CopyFrom(CMDBASE* source)
{
    const bool copied = SPAWNER::CopyFrom(source);
    if (auto* other = dynamic_cast<SPAWNERRANGE*>(source); other && other != this) {
        SetPlayerDistance(other->GetPlayerDistance());
        SetWaitTimeAgressive(other->GetWaitTimeAgressive());
    }
    return copied;
}

float SPAWNERRANGE::DistanceFactor() const
{
    // The nearest living player's horizontal distance as a share of playerDistance: 0 beside the
    // spawner, 1 at that distance or beyond (or without one).
    // Without a living player the distance stays 1000, beyond any sensible playerDistance.
    float d2 = 1000000.0f;
    if (IGAMEPLAY* game = GamePlay())
        for (int32_t slot = 0; slot < kPlayers; ++slot) {
            ACTOR* shooter = game->GetPlayerShooter(slot);
            if (!shooter || !game->IsPlayerAlive(slot))
                continue;
            const float dx = shooter->GetPos().x - position.x;
            const float dz = shooter->GetPos().z - position.z;
            d2 = std::min(d2, dx * dx + dz * dz);
        }
    if (!(playerDistance > 0.0f))
        return 1.0f;
    const float f = std::sqrt(d2) / playerDistance;
    return f == f ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
}

void SPAWNERRANGE::OnStep()
{
    // The wait range moves toward the aggressive one as the players draw away, so the spawner keeps up;
    // a wait already longer than the new range's end is drawn again.
    if (IsDecidingPeer()) {
        const float f = DistanceFactor();
        waitTime.x = (1.0f - f) * waitTime.x + f * waitTimeAggressive.x;
        waitTime.y = (1.0f - f) * waitTime.y + f * waitTimeAggressive.y;
        if (nextSpawnTimer > waitTime.y)
            nextSpawnTimer = GetNextWaitTime();
    }
    SPAWNER::OnStep();
}

// Run at creation: a frame later, once the level's other actors (the children) exist, every child
// is paused until the first selection lets some spawn.
const char SPAWNERBULLYING::kPauseScript[] = "WaitFrames(1) me.PauseAllChildren()";

CMDINFO SPAWNERBULLYING::s_commands[] = {
    CMDINFO{"PauseAllChildren", 0, 0, 0, &CmdThunk<SPAWNERBULLYING, &SPAWNERBULLYING::CmdPauseAllChildren>},
    CMDINFO{},
};

ATTINFO SPAWNERBULLYING::s_attributes[] = {
    VSK_ATT(SPAWNERBULLYING, "ClosestMax", ATT_INT, GetClosestMax, SetClosestMax),
    VSK_ATT(SPAWNERBULLYING, "FarthestMax", ATT_INT, GetFarthestMax, SetFarthestMax),
    ATTINFO{},
};

RUNNERCLASS SPAWNERBULLYING::s_runner{"SPAWNERBULLYING", "Spawner Controller", &runner::SPAWNERGROUPBASE,
                                      SPAWNERBULLYING::s_commands, SPAWNERBULLYING::s_attributes};

SPAWNERBULLYING::SPAWNERBULLYING() { actorTypeName = "SPAWNERBULLYING"; }

bool SPAWNERBULLYING::CopyFrom(CMDBASE* source)
{
    const bool copied = SPAWNERGROUPBASE::CopyFrom(source);
    if (auto* other = dynamic_cast<SPAWNERBULLYING*>(source); other && other != this) {
        SetClosestMax(other->GetClosestMax());
        SetFarthestMax(other->GetFarthestMax());
    }
    return copied;
}

void SPAWNERBULLYING::OnCreate()
{
    const bool first = !(flags & kCmdBaseCreated);
    SPAWNERGROUPBASE::OnCreate();
    if (!first || !g_CmdMgr)
        return;
    // Made once, shared by every controller.
    static SCRIPTVALUE script = MakeScriptValue(kPauseScript, kScriptTypeLua);
    g_CmdMgr->RunScript(script, id);
}

void SPAWNERBULLYING::PauseAllChildren()
{
    for (const SAFEID& member : members)
        if (SPAWNERBASE* child = ResolveMember(member))
            child->SetPaused(true);
}

void SPAWNERBULLYING::CmdPauseAllChildren(SRESULT& result, const CMDARGS&)
{
    PauseAllChildren();
    result.SetBool(true);
}

void SPAWNERBULLYING::OnStep()
{
    // Every step the children are chosen again by the players' centre.
    SPAWNERGROUPBASE::OnStep();
    if (IsFinished() || IsPaused() || IsLimitPaused())
        return;
    Select();
}

void SPAWNERBULLYING::Select()
{
    IGAMEPLAY* game = GamePlay();
    const VECTOR3 c = game ? game->GetPlayersCentre() : VECTOR3();
    std::map<float, SPAWNERBASE*> byDistance;
    for (const SAFEID& member : members) {
        SPAWNERBASE* child = ResolveMember(member);
        if (!child)
            continue;
        const float dx = child->GetPos().x - c.x;
        const float dz = child->GetPos().z - c.z;
        // An equal key replaces the earlier child.
        byDistance[std::sqrt(dx * dx + dz * dz)] = child;
    }
    // The closestMax nearest and farthestMax farthest children spawn; the rest pause once they have
    // spawned something.
    const int32_t n = int32_t(byDistance.size());
    const int32_t closest = std::max(closestMax, 0);
    const int32_t farthest = std::max(farthestMax, 0);
    int32_t i = 0;
    for (auto& [key, child] : byDistance) {
        if (i < closest || i >= n - farthest) {
            if (!child->IsActive())
                child->SetActive(true);
            if (child->IsPaused())
                child->SetPaused(false);
        } else if (!child->IsPaused() && child->IsActive() && child->GetSpawnCount() > 0) {
            child->SetPaused(true);
        }
        ++i;
    }
}

} // namespace vossik

#pragma once
// Spawners that react to where the players are. The range spawner moves its wait range towards
// a shorter, aggressive one while no living player is near it; the controller keeps only its
// children nearest to and farthest from the players running and pauses the ones between.
// Main thread.
#include "Scene/SpawnerGroup.h"
#include "Scene/SpawnerPattern.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameClassType.h"

#include <cstdint>

namespace vossik {

class SPAWNERRANGE : public SPAWNER {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, SPAWNER)
    VSK_ACTOR_TYPE(SPAWNER)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    SPAWNERRANGE();
    bool CopyFrom(CMDBASE* source) override;
    // On the authority, the wait range moves towards WaitTimeAgressive by the distance factor;
    // then the spawner's own step.
    void OnStep() override;

    virtual void SetPlayerDistance(float v) { playerDistance = v; }
    virtual void SetWaitTimeAgressive(const VECTOR2& v) { waitTimeAggressive = v; }
    float GetPlayerDistance() const { return playerDistance; }
    const VECTOR2& GetWaitTimeAgressive() const { return waitTimeAggressive; }

    // 0 with a player on the spawner, 1 at PlayerDistance and beyond (and for a distance of 0 or
    // less, or one that is no number).
    float DistanceFactor() const;

    float playerDistance = 5.0f;
    VECTOR2 waitTimeAggressive{0.3f, 0.8f};
};

class SPAWNERBULLYING : public SPAWNERGROUPBASE {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, SPAWNERGROUPBASE)
    VSK_ACTOR_TYPE(SPAWNERGROUPBASE)
    static RUNNERCLASS s_runner;
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    // The script every controller runs on creation (Lua, text only).
    static const char kPauseScript[];

    SPAWNERBULLYING();
    bool CopyFrom(CMDBASE* source) override;
    // One frame later every child is paused.
    void OnCreate() override;
    void OnStep() override;

    // Negative counts act as 0.
    virtual void SetClosestMax(int32_t v) { closestMax = v; }
    virtual void SetFarthestMax(int32_t v) { farthestMax = v; }
    int32_t GetClosestMax() const { return closestMax; }
    int32_t GetFarthestMax() const { return farthestMax; }
    // Runs the nearest ClosestMax and the farthest FarthestMax children (by ground distance to
    // the players' centre); pauses the others once they have spawned.
    virtual void Select();
    virtual void PauseAllChildren();
    void CmdPauseAllChildren(SRESULT& result, const CMDARGS& args);

    int32_t closestMax = 1;
    int32_t farthestMax = 1;
};

} // namespace vossik

#pragma once
#include "Scene/Actor.h"
#include "collision/QuadTreeEntry.h"
#include "game/GameClassType.h"

namespace vossik {

// A damageable actor, as far as the collision layer reads it: the damageable flag, the alive
// flag and its place in the game's actor quadtree.
class DESTRUCTIBLE : public ACTOR {
public:
    DESTRUCTIBLE();
    // Leaves the quadtree.
    ~DESTRUCTIBLE() override;
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    bool IsAlive() const override { return alive; }

    bool alive = true;
    QUADTREEENTRY quadEntry;
};

} // namespace vossik

#pragma once
#include "Scene/Actor.h"
#include "collision/QuadTreeEntry.h"

namespace vossik {

// A damageable actor, as far as the collision layer reads it: the damageable flag, the alive
// flag and its place in the game's actor quadtree.
class DESTRUCTIBLE : public ACTOR {
public:
    DESTRUCTIBLE();
    // Leaves the quadtree.
    ~DESTRUCTIBLE() override;
    bool IsAlive() const override { return alive; }

    bool alive = true;
    QUADTREEENTRY quadEntry;
};

} // namespace vossik

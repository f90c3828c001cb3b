#pragma once
#include <vector>

#include "collision/CollisionResult.h"

namespace vossik {

class CPRIMITIVE3MANAGER;
class CPRIMITIVE3RESOURCE;

// The per-frame collision pass over the registered colliders and the delivery of its pairs to
// the owner actors.
class COLLISIONPASS {
public:
    // Lists every touching pair of registered colliders whose mask and group say one side wants to
    // hear of the other (never two of one owner), then runs the queued tasks, newest first.
    static void RunCollisionPass(CPRIMITIVE3MANAGER& manager);
    // When the shapes touch: (a, b) when a's mask meets b's group, then (b, a) when b's mask meets
    // a's group; (a, b) tells a about b.
    static void TestPair(CPRIMITIVE3RESOURCE* a, CPRIMITIVE3RESOURCE* b, std::vector<COLLISIONPAIR>& pairs);
    // OnCollision on the owner actor of each pair's self (directly, or through the resource its tag
    // hangs on), inside the scene's deletion lock. The pairs stay for the next delivery unless the
    // manager's redelivery is off.
    static void DispatchCollisions(CPRIMITIVE3MANAGER& manager);
};

} // namespace vossik

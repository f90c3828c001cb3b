#pragma once
#include <cstdint>
#include <vector>

#include "collision/Capsule3.h"
#include "math/OOBox3.h"

namespace vossik {

class QUADTREEACTOR;

struct NAVOBSTACLEBOX {
    OOBOX3 box;
    int32_t group = 0;
};

struct NAVOBSTACLECAPSULE {
    CAPSULE3 capsule;
    int32_t group = 0;
};

// The level's navigation mesh as the collision layer reaches it: it takes an actor's dynamic
// obstacles. The program-wide pointer is null while there is no navigation mesh.
class NAVOBSTACLESINK {
public:
    virtual ~NAVOBSTACLESINK() = default;
    virtual void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                        const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor) = 0;

    static NAVOBSTACLESINK* s_instance;
};

} // namespace vossik

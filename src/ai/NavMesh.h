#pragma once
#include <vector>

#include "collision/NavObstacleSink.h"

namespace vossik {

// The level's navigation mesh, as far as the collision layer reaches it: the dynamic obstacles
// each actor registers. While it exists it is the program's obstacle sink.
class NAVMESH : public NAVOBSTACLESINK {
public:
    NAVMESH();
    ~NAVMESH() override;
    NAVMESH(const NAVMESH&) = delete;
    NAVMESH& operator=(const NAVMESH&) = delete;

    // Replaces the actor's obstacles.
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor) override;

    struct OBSTACLES {
        QUADTREEACTOR* actor = nullptr;
        std::vector<NAVOBSTACLEBOX> boxes;
        std::vector<NAVOBSTACLECAPSULE> capsules;
        bool floor = false;
    };
    // The obstacles of an actor; null when it registered none.
    const OBSTACLES* Find(const QUADTREEACTOR* actor) const;

private:
    std::vector<OBSTACLES> m_obstacles;
};

} // namespace vossik

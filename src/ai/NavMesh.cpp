#include "ai/NavMesh.h"

namespace vossik {

NAVMESH::NAVMESH()
{
    if (!NAVOBSTACLESINK::s_instance)
        NAVOBSTACLESINK::s_instance = this;
}

NAVMESH::~NAVMESH()
{
    if (NAVOBSTACLESINK::s_instance == this)
        NAVOBSTACLESINK::s_instance = nullptr;
}

void NAVMESH::RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                     const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor)
{
    OBSTACLES* entry = nullptr;
    for (OBSTACLES& o : m_obstacles)
        if (o.actor == actor)
            entry = &o;
    if (!entry) {
        m_obstacles.emplace_back();
        entry = &m_obstacles.back();
        entry->actor = actor;
    }
    entry->boxes = boxes;
    entry->capsules = capsules;
    entry->floor = floor;
}

const NAVMESH::OBSTACLES* NAVMESH::Find(const QUADTREEACTOR* actor) const
{
    for (const OBSTACLES& o : m_obstacles)
        if (o.actor == actor)
            return &o;
    return nullptr;
}

} // namespace vossik

#include "collision/CollisionMeshManager.h"

#include <algorithm>

#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"

namespace vossik {

void COLLISIONMESHMANAGER::AddActive(COLLISIONMESHRESOURCE* mesh)
{
    if (mesh && std::find(m_active.begin(), m_active.end(), mesh) == m_active.end()) m_active.push_back(mesh);
}

void COLLISIONMESHMANAGER::RemoveActive(COLLISIONMESHRESOURCE* mesh)
{
    m_active.erase(std::remove(m_active.begin(), m_active.end(), mesh), m_active.end());
}

bool COLLISIONMESHMANAGER::CollideSegmentClosest(const VECTOR3& start, const VECTOR3& end, int32_t mask,
                                                 VECTOR3& point, float* distance, int& face,
                                                 COLLISIONMESHRESOURCE** mesh, VECTOR3& normal) const
{
    float best = 1.0e8f;
    bool any = false;
    for (COLLISIONMESHRESOURCE* resource : m_active) {
        const COLLISIONMESHMASTER* master = resource->GetMaster();
        if (!master || !(master->GetCategoryGroup() & mask)) continue;
        VECTOR3 p, n;
        float d = 0.0f;
        int f = 0;
        if (!resource->CollideSegment(start, end, p, n, &d, f, 0)) continue;
        if (any && !(d < best)) continue;
        any = true;
        best = d;
        point = p;
        normal = n;
        face = f;
        if (distance) *distance = d;
        if (mesh) *mesh = resource;
    }
    return any;
}

} // namespace vossik

#pragma once
#include <cstdint>
#include <vector>

#include "math/Vector.h"

namespace vossik {

class COLLISIONMESHRESOURCE;

// The collision-mesh kind ("QCOM"). Until the resource manager base exists it keeps the list of
// placed meshes itself, in the order they were added.
class COLLISIONMESHMANAGER {
public:
    static constexpr const char* kTypeCode = "QCOM";

    void AddActive(COLLISIONMESHRESOURCE* mesh);
    void RemoveActive(COLLISIONMESHRESOURCE* mesh);
    const std::vector<COLLISIONMESHRESOURCE*>& Active() const { return m_active; }

    // Nearest hit over the placed meshes whose template's category group meets the mask.
    // Distances are each mesh's local units; the first hit is taken whatever its distance.
    bool CollideSegmentClosest(const VECTOR3& start, const VECTOR3& end, int32_t mask, VECTOR3& point,
                               float* distance, int& face, COLLISIONMESHRESOURCE** mesh, VECTOR3& normal) const;

private:
    std::vector<COLLISIONMESHRESOURCE*> m_active;
};

} // namespace vossik

#pragma once
#include <cstdint>

#include "Resources/system/ResourceManager.h"
#include "math/Vector.h"

namespace vossik {

class COLLISIONMESHRESOURCE;

// The collision-mesh kind ("QCOM"): its templates, and the nearest segment hit over the placed
// (active) meshes, in the order they were activated.
class COLLISIONMESHMANAGER : public RESOURCEMANAGER {
public:
    static constexpr const char* kTypeCode = "QCOM";

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return kTypeCode; }
    int32_t GetTypeId() const override;

    // Nearest hit over the placed meshes whose template's category group meets the mask.
    // Distances are each mesh's local units; the first hit is taken whatever its distance.
    bool CollideSegmentClosest(const VECTOR3& start, const VECTOR3& end, int32_t mask, VECTOR3& point,
                               float* distance, int& face, COLLISIONMESHRESOURCE** mesh, VECTOR3& normal) const;
};

} // namespace vossik

#pragma once
#include "Resources/IActor.h"
#include "core/CmdBase.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class ACTORRESOURCESMASTER;
struct RESOURCESLOTS;

// The base of every scene object: placement, opacity, z-sort, light mask and active flag, and
// the resource slots an actor resource list gives it. Behaviours, collision and the per-frame
// step arrive with the rest of the scene.
class ACTOR : public CMDBASE, public IACTOR {
public:
    VSK_RUNNER_TYPE(runner::ACTOR)

    const VECTOR3& GetPos() const override { return position; }
    const QUATERNION& GetRotation() const override { return rotation; }
    const VECTOR3& GetScale() const override { return scale; }
    float GetOpacity() const override { return opacity; }
    int32_t GetZSort() const override { return zSort; }
    int32_t GetLightMask() const override { return lightMask; }
    bool IsActive() const override { return active; }
    void MarkBoundingBoxDirty() override { boxDirty = 1; }

    virtual void SetActive(bool on) { active = on; }
    virtual void SetPos(const VECTOR3& p) { position = p; }
    virtual void SetAng(const QUATERNION& r) { rotation = r; }
    void SetLightMask(int32_t mask) { lightMask = mask; }
    // Takes the list's slots; the list keeps them.
    void SetActorResourcesTemplate(ACTORRESOURCESMASTER* list);
    const RESOURCESLOTS* ResourceSlots() const { return resourceSlots; }

    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    int32_t zSort = 0;
    int32_t lightMask = 1;
    bool active = true;
    uint8_t boxDirty = 1;
    const RESOURCESLOTS* resourceSlots = nullptr;
};

} // namespace vossik

#pragma once
#include "Resources/IActor.h"
#include "collision/CollisionListener.h"
#include "collision/CollisionResult.h"
#include "collision/physics/PhysicActor.h"
#include "collision/QuadTreeActor.h"
#include "core/CmdBase.h"
#include "core/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class ACTORRESOURCESMASTER;
struct RESOURCESLOTS;

// The base of every scene object: placement, opacity, z-sort, light mask and active flag, and
// the resource slots an actor resource list gives it; the bounding boxes, flag word, type name
// and resource handles the collision layer reads. Behaviours and the per-frame step arrive with
// the rest of the scene.
class ACTOR : public CMDBASE, public IACTOR, public QUADTREEACTOR, public PHYSICACTOR, public COLLISIONLISTENER {
public:
    ACTOR();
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

    const BOUNDSBOX& GetQuadBoundingBox() override { return boundingBox; }
    // The local box placed by the actor's scale, rotation and position, axis-aligned.
    const BOUNDSBOX& GetQuadWorldBoundingBox() override;
    uint32_t GetActorFlags() const override { return actorFlags; }
    const char* GetActorTypeName() const override { return actorTypeName; }
    int GetResourceSlotCount() const override { return resourceCount; }
    SAFEID GetResourceSlot(int index) const override
    {
        return index >= 0 && index < resourceCount ? resources[index] : SAFEID();
    }
    // Puts a copy's or a template's handle in the next slot; false when all 24 are taken.
    bool AddResource(const SAFEID& id);

    // What physics reads of the actor: placement, the slots' offsets and copies.
    SAFEID GetPhysicId() const override { return id; }
    const char* GetPhysicName() const override { return GetName(); }
    VECTOR3 GetPhysicPosition() const override { return position; }
    QUATERNION GetPhysicRotation() const override { return rotation; }
    VECTOR3 GetPhysicScale() const override { return scale; }
    QUATERNION GetResourcesAng(int slot) const override;
    VECTOR3 GetResourcesPos(int slot) const override;
    VECTOR3 GetResourcesScale(int slot) const override;
    const char* GetResourcesBoneAttach(int slot) const override;
    // A slot's copy; for a template, its first copy in use (none is acquired here).
    RESOURCE* GetSlotResource(int slot) const override;
    VECTOR3 LocalToWorld(const VECTOR3& point) const override { return IACTOR::LocalToWorld(point); }
    // Appends the pair to the collision list when the actor collects them (at most 100).
    void OnCollision(COLLISIONPAIR* pair) override;

    static constexpr size_t kMaxCollisions = 100;
    bool collectsCollisions = false;
    std::vector<COLLISIONPAIR> collisions;

    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    int32_t zSort = 0;
    int32_t lightMask = 1;
    bool active = true;
    uint8_t boxDirty = 1;
    const RESOURCESLOTS* resourceSlots = nullptr;
    BOUNDSBOX boundingBox; // local, min and max kept up to date
    BOUNDSBOX worldBoundingBox;
    uint32_t actorFlags = 0; // 0x8000 damageable, 0x20000 floor
    const char* actorTypeName = "ACTOR";
    SAFEID resources[24];
    int32_t resourceCount = 0;
};

} // namespace vossik

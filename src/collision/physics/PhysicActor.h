#pragma once
#include <cstdint>
#include <vector>

#include "collision/physics/PhysicContact.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

class btManifoldPoint;

namespace vossik {

class CPRIMITIVE3;
class RESOURCE;
class COLLISIONMESHMASTER;

// What the physics layer reads and writes of an actor. The scene's actors implement it; the
// physics manager finds them by handle through PHYSICMANAGER::s_resolveActor.
class PHYSICACTOR {
public:
    static constexpr int kResourceSlots = 24;

    virtual ~PHYSICACTOR() = default;

    virtual SAFEID GetPhysicId() const = 0;
    virtual const char* GetPhysicName() const { return ""; }
    virtual VECTOR3 GetPhysicPosition() const = 0;
    virtual QUATERNION GetPhysicRotation() const = 0;
    virtual VECTOR3 GetPhysicScale() const { return VECTOR3(1.0f, 1.0f, 1.0f); }
    virtual int32_t GetActorTypeIndex() const { return -1; }
    // Moves the actor (a ragdoll keeps its owner at its centre body).
    virtual void SetPos(const VECTOR3& position) {}

    // The offsets of a resource slot and its bone-attachment text ("3,Head" or empty).
    virtual QUATERNION GetResourcesAng(int slot) const { return QUATERNION(); }
    virtual VECTOR3 GetResourcesPos(int slot) const { return VECTOR3(); }
    virtual VECTOR3 GetResourcesScale(int slot) const { return VECTOR3(1.0f, 1.0f, 1.0f); }
    virtual const char* GetResourcesBoneAttach(int slot) const { return ""; }
    // The copy a slot holds (a template's default copy for a template); null when empty.
    virtual RESOURCE* GetSlotResource(int slot) const { return nullptr; }
    // The collider held in a slot with its group and mask; null when the slot holds none.
    virtual const CPRIMITIVE3* GetSlotCollider(int slot, int32_t& group, int32_t& mask) const;
    // The loaded collision mesh template of the slot's resource; null when it is not a mesh.
    virtual const COLLISIONMESHMASTER* GetSlotCollisionMesh(int slot) const;

    // Scaled, rotated, then moved to the actor's position.
    virtual VECTOR3 LocalToWorld(const VECTOR3& point) const;
    // A contact against a triangle of another actor's mesh; true when the actor has set the
    // contact's friction and restitution itself.
    virtual bool OnMaterialContact(btManifoldPoint& point, PHYSICACTOR* meshActor, const char* material)
    {
        return false;
    }

    // Filled by the physics step, consumed by the actor.
    std::vector<PHYSICCONTACT> physicContacts;
};

} // namespace vossik

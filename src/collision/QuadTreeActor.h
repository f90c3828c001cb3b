#pragma once
#include <cstdint>

#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

// Actor flag bits the quadtree reads.
inline constexpr uint32_t kActorDamageable = 0x8000;
inline constexpr uint32_t kActorFloor = 0x20000;
// The game's queries also test the collision mesh in the actor's first resource slot.
inline constexpr uint32_t kActorCollisionMesh = 0x80000;

// What the actor quadtree reads of an actor. The scene's (and the game's) actors answer it; the
// collision layer never sees their classes.
class QUADTREEACTOR {
public:
    virtual ~QUADTREEACTOR() = default;

    virtual const VECTOR3& GetPos() const = 0;
    virtual const QUATERNION& GetRotation() const = 0;
    virtual const VECTOR3& GetScale() const = 0;
    // The local bounding box, min and max up to date.
    virtual const BOUNDSBOX& GetQuadBoundingBox() = 0;
    // The world bounding box, min and max up to date.
    virtual const BOUNDSBOX& GetQuadWorldBoundingBox() = 0;
    virtual uint32_t GetActorFlags() const = 0;
    // The registered actor type's name ("DOOR" for doors).
    virtual const char* GetActorTypeName() const = 0;
    // The 24 resource slots: a copy's or a template's handle each.
    virtual int GetResourceSlotCount() const = 0;
    virtual SAFEID GetResourceSlot(int index) const = 0;
    // A damageable actor's alive flag; other actors are alive.
    virtual bool IsAlive() const { return true; }
};

} // namespace vossik

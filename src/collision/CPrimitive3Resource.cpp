// A collider on an actor: owns one primitive while active and re-places it at the copy's world
// transform on every step in which that transform changed.
#include "collision/CPrimitive3Resource.h"

#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/Capsule3.h"
#include "collision/CustomCollider.h"
#include "core/base/ErrorLog.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"
#include "platform/Assert.h"

namespace vossik {

CPRIMITIVE3RESOURCE::CPRIMITIVE3RESOURCE(CPRIMITIVE3MASTER* master_) : ATTACHABLERESOURCE(master_) {}

CPRIMITIVE3RESOURCE::~CPRIMITIVE3RESOURCE()
{
    // The last pass's pairs are delivered again later: a deleted copy must not be reached then.
    auto* colliders = dynamic_cast<CPRIMITIVE3MANAGER*>(manager);
    VSK_ASSERT(!colliders || !colliders->workerRunning, "a collider deleted while the worker's pass may read it");
    if (colliders)
        for (COLLISIONPAIR& pair : colliders->pairs)
            if (pair.self == this || pair.other == this)
                pair.self = pair.other = nullptr;
}

// The collider template this copy was made from, or null.
CPRIMITIVE3MASTER* CPRIMITIVE3RESOURCE::Master() const
{
    return dynamic_cast<CPRIMITIVE3MASTER*>(master);
}

// The manager rebuilds its collider array before the next query or pass.
void CPRIMITIVE3RESOURCE::MarkArrayDirty() const
{
    if (auto* colliders = dynamic_cast<CPRIMITIVE3MANAGER*>(manager))
        colliders->MarkColliderArrayDirty();
}

// Takes the template's settings, builds a fresh primitive of its type, registers with the
// manager when the template asks, and places the primitive at once.
void CPRIMITIVE3RESOURCE::OnActivate()
{
    CPRIMITIVE3MASTER* m = Master();
    if (!m) {
        ERRORLOG::LogError("CPRIMITIVE3RESOURCE::OnActivate - Collider with no master");
        return;
    }
    staticCountdown = m->GetStatic() ? 2 : -1;
    collisionMask = m->GetCollisionMask();
    collisionGroup = m->GetCollisionGroup();

    m_primitive.reset();
    switch (m->GetPrimitiveType()) {
    case CPRIMITIVE3::kCustomCollider: m_primitive = std::make_unique<CUSTOMCOLLIDER>(); break;
    case CPRIMITIVE3::kSphere: m_primitive = std::make_unique<SPHERE3>(); break;
    case CPRIMITIVE3::kOOBox: m_primitive = std::make_unique<OOBOX3>(); break; // every derived part stale
    case CPRIMITIVE3::kPlane: m_primitive = std::make_unique<PLANE3>(); break;
    case CPRIMITIVE3::kCapsule: m_primitive = std::make_unique<CAPSULE3>(); break;
    default:
        ERRORLOG::LogError("Error - CPRIMITIVE3RESOURCE::OnActivate> Primitive %s not supported for attaching to actor",
                           CPRIMITIVE3::TypeName(m->GetPrimitiveType()));
        break;
    }
    if (m_primitive)
        flags &= ~FLAG_BOX_VALID;

    if (m->GetRegisterInManager()) {
        flags |= kColliderRegistered;
        MarkArrayDirty();
    } else {
        flags &= ~kColliderRegistered;
    }
    flags |= kCopyActive;
    dirty = 255;
    Step();
}

// Drops the primitive; a registered collider leaves the manager's array.
void CPRIMITIVE3RESOURCE::Deactivate()
{
    if (CPRIMITIVE3MASTER* m = Master(); m && m->GetRegisterInManager())
        MarkArrayDirty();
    m_primitive.reset();
}

void CPRIMITIVE3RESOURCE::Step()
{
    // A static collider skips the step run by its activation and is placed by the next one.
    if (staticCountdown > 0 && --staticCountdown > 0)
        return;
    ATTACHABLERESOURCE::Step();
    if (dirty) {
        if (m_primitive)
            m_primitive->Set(GetPosition(), GetScale(), GetRotation());
        dirty = 0;
    }
}

} // namespace vossik

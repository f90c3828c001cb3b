#include "Scene/Actor.h"

#include "Resources/ActorResourcesMaster.h"
#include "Resources/Resource.h"
#include "Resources/ResourceMaster.h"
#include "Resources/ResourceSlots.h"
#include "core/ErrorLog.h"
#include "core/IResources.h"
#include "core/Kernel.h"

namespace vossik {

ACTOR::ACTOR()
{
    boundingBox.SetMinMax(VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f));
    boundingBox.Update();
}

const BOUNDSBOX& ACTOR::GetQuadWorldBoundingBox()
{
    worldBoundingBox = boundingBox;
    for (VECTOR3& corner : worldBoundingBox.corners)
        corner = LocalToWorld(corner);
    worldBoundingBox.axisAligned = 0;
    worldBoundingBox.Update();
    return worldBoundingBox;
}

bool ACTOR::AddResource(const SAFEID& id)
{
    if (resourceCount >= 24)
        return false;
    resources[resourceCount++] = id;
    return true;
}

void ACTOR::SetActorResourcesTemplate(ACTORRESOURCESMASTER* list)
{
    resourceSlots = list ? &list->Slots() : nullptr;
}

QUATERNION ACTOR::GetResourcesAng(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->rotation : QUATERNION();
}

VECTOR3 ACTOR::GetResourcesPos(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->position : VECTOR3();
}

VECTOR3 ACTOR::GetResourcesScale(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->scale : VECTOR3(1.0f, 1.0f, 1.0f);
}

const char* ACTOR::GetResourcesBoneAttach(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s && s->boneName.CStr() ? s->boneName.CStr() : "";
}

RESOURCE* ACTOR::GetSlotResource(int slot) const
{
    const SAFEID handle = GetResourceSlot(slot);
    if (!g_Resources || !handle.IsSet())
        return nullptr;
    if (handle.type == SAFEID_RESOURCEMASTER) {
        auto* master = dynamic_cast<RESOURCEMASTER*>(g_Resources->GetMasterById(handle));
        return master ? master->firstInUse : nullptr;
    }
    return dynamic_cast<RESOURCE*>(g_Resources->GetResourceById(handle));
}

void ACTOR::OnCollision(COLLISIONPAIR* pair)
{
    if (!collectsCollisions || !pair)
        return;
    if (collisions.size() > kMaxCollisions) {
        ERRORLOG::LogError("ERROR!!! MAX COLLISIONS DETECTED!!! ARE YOU CLEANING THE LIST!!??");
        return;
    }
    collisions.push_back(*pair);
}

} // namespace vossik

#include "Scene/Actor.h"

#include "Resources/ActorResourcesMaster.h"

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

} // namespace vossik

#include "Scene/Actor.h"

#include "Resources/ActorResourcesMaster.h"

namespace vossik {

void ACTOR::SetActorResourcesTemplate(ACTORRESOURCESMASTER* list)
{
    resourceSlots = list ? &list->Slots() : nullptr;
}

} // namespace vossik

// The game object's side of the power-ups: their instance counts start again with each level.
#include "game/play/Verure.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "game/characters/PowerUpMaster.h"

namespace vossik {

void VERURE::ResetPowerUpInstances()
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("POWERUP") : nullptr;
    if (!manager)
        return;
    for (RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster)
        if (auto* templ = dynamic_cast<POWERUPMASTER*>(m))
            templ->ResetActiveInstances();
}

} // namespace vossik

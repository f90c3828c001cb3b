// The manager of the shared actor resource lists (tag "ACRS", template file "actorresources").
#include "Resources/kinds/ActorResourcesManager.h"

#include "Resources/kinds/ActorResourcesMaster.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

ACTORRESOURCESMANAGER::ACTORRESOURCESMANAGER()
{
    hasTemplateFile = true;
    SetTemplateFileName("actorresources");
}

RESOURCEMASTER* ACTORRESOURCESMANAGER::CreateMaster(const char* name)
{
    return new ACTORRESOURCESMASTER(name, this);
}

int32_t ACTORRESOURCESMANAGER::GetTypeId() const
{
    return runner::ACTORRESOURCESMASTER.id;
}

} // namespace vossik

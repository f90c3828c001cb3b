// Installs the factories and class tables of the resource layer's own kinds.
#include "Resources/ResourceKindsDefaults.h"

#include "Resources/ActorResourcesManager.h"
#include "Resources/ActorResourcesMaster.h"
#include "Resources/AttachableMaster.h"
#include "Resources/Precache.h"
#include "Resources/ResourceKinds.h"
#include "Resources/ScriptsManager.h"
#include "Resources/UniStringsManager.h"
#include "Resources/UniStringsMaster.h"

namespace vossik {

void InstallResourcesKinds()
{
    // This class's attribute table is hooked up by direct assignment, while the three classes
    // below do their own table setup in InstallClassTables.
    runner::ATTACHABLEMASTER.attributes = ATTACHABLEMASTER::s_attributes;
    UNISTRINGSMASTER::InstallClassTables();
    ACTORRESOURCESMASTER::InstallClassTables();
    PRECACHE::InstallClassTables();
    // Create is passed by address and not called, so these two registrations build no manager
    // themselves.
    SetEngineKindFactory("UNISTRINGS", &UNISTRINGSMANAGER::Create);
    SetEngineKindFactory("ACTORRESOURCES", &ACTORRESOURCESMANAGER::Create);
    SCRIPTSMANAGER::Install();
}

} // namespace vossik

// Installs the factories and class tables of the resource layer's own kinds.
#include "Resources/kinds/ResourceKindsDefaults.h"

#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/Precache.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"

namespace vossik {

// Writes attribute tables into the global runner classes and registers factories by kind name, so
// a manager can later be created from its kind. Two kinds are wired here in separate steps, table
// and factory.
void InstallResourcesKinds()
{
    runner::ATTACHABLEMASTER.attributes = ATTACHABLEMASTER::s_attributes;
    UNISTRINGSMASTER::InstallClassTables();
    ACTORRESOURCESMASTER::InstallClassTables();
    PRECACHE::InstallClassTables();
    SetEngineKindFactory("UNISTRINGS", &UNISTRINGSMANAGER::Create);
    SetEngineKindFactory("ACTORRESOURCES", &ACTORRESOURCESMANAGER::Create);
    // Covers both halves for scripts, the attribute table and the factory.
    SCRIPTSMANAGER::Install();
}

} // namespace vossik

#include "Resources/ResourceKindsDefaults.h"

#include "Resources/ResourceKinds.h"
#include "Resources/UniStringsManager.h"
#include "Resources/UniStringsMaster.h"

namespace vossik {

void InstallResourcesKinds()
{
    UNISTRINGSMASTER::InstallClassTables();
    SetEngineKindFactory("UNISTRINGS", &UNISTRINGSMANAGER::Create);
}

} // namespace vossik

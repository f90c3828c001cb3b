// The manager of the script templates (tag "SCRI"), read from the template file "scripts".
#include "Resources/kinds/ScriptsManager.h"

#include "Resources/kinds/ScriptsMaster.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

SCRIPTSMANAGER::SCRIPTSMANAGER()
{
    hasTemplateFile = true;
    SetTemplateFileName("SCRIPTS");
}

RESOURCEMASTER* SCRIPTSMANAGER::CreateMaster(const char* name) { return new SCRIPTSMASTER(name, this); }

int32_t SCRIPTSMANAGER::GetTypeId() const { return runner::SCRIPTSMASTER.id; }

void SCRIPTSMANAGER::Install()
{
    runner::SCRIPTSMASTER.attributes = SCRIPTSMASTER::s_attributes;
    SetEngineKindFactory("SCRIPTS", &SCRIPTSMANAGER::Create);
}

} // namespace vossik

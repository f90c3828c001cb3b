// A named script kept as a template: run by name in a context (the command manager, the objects'
// RunScript, "Config" and "Init" at start-up).
#include "Resources/kinds/ScriptsMaster.h"

namespace vossik {

ATTINFO SCRIPTSMASTER::s_attributes[] = {
    VSK_ATT(SCRIPTSMASTER, "Script", ATT_SCRIPT, GetScript, SetScript),
    ATTINFO{},
};

bool SCRIPTSMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<SCRIPTSMASTER*>(other);
    if (!source)
        return false;
    SetScript(source->m_script);
    return true;
}

} // namespace vossik

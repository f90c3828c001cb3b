// What the kernel, the shell and the loading screen need of the resource registry.
#include "core/interfaces/IResources.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/ISoundManager.h"

namespace vossik {

bool IRESOURCES::RunScriptTemplate(const char* name)
{
    // A missing template is no fault here: the caller has its fallback.
    IRESOURCEMANAGER* scripts = FindManager("SCRIPTS");
    if (!scripts || !name || !scripts->FindMaster(name))
        return false;
    return g_CmdMgr && g_CmdMgr->RunScriptMasterByName(name, SAFEID());
}

bool IRESOURCES::HasScriptTemplate(const char* name)
{
    IRESOURCEMANAGER* scripts = FindManager("SCRIPTS");
    return scripts && name && scripts->FindMaster(name);
}

ISOUNDMANAGER* IRESOURCES::GetSoundManager() { return dynamic_cast<ISOUNDMANAGER*>(FindManager("SOUND")); }

} // namespace vossik

// Handle of an object: the serial it got when its table took it in, its slot (0 to 0x3fff) and the
// kind of table. The null id is serial -1, index -1, type 0.
#include "core/objects/SafeId.h"

#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SafeIndex.h"

namespace vossik {

CMDBASE* GetObjectFromSafeId(const SAFEID& id)
{
    switch (id.type) {
    case SAFEID_ACTOR: return g_Scene ? g_Scene->GetActorBySafeId(id) : nullptr;
    case SAFEID_GUICONTROL: return g_Gui ? g_Gui->GetControlById(id) : nullptr;
    case SAFEID_RESOURCE: return g_Resources ? g_Resources->GetResourceById(id) : nullptr;
    case SAFEID_RESOURCEMASTER: return g_Resources ? g_Resources->GetMasterById(id) : nullptr;
    case SAFEID_RENDERPASS: return g_Renderer ? g_Renderer->GetPassById(id) : nullptr;
    case SAFEID_RENDERPASSCALLBACK: return g_Renderer ? g_Renderer->GetPassCallbackById(id) : nullptr;
    case SAFEID_KERNELCOMMANDS: return g_KernelCommands;
    case SAFEID_ROOTNAMESPACE: return GetRootNamespaceObjectByIndex(id.index);
    default: break;
    }
    if (id.type >= SAFEID_FIRSTCUSTOM)
        return CMDMGR::GetCustomObject(id);
    return nullptr;
}

} // namespace vossik

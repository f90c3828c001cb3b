// Handle of an object: the serial it got when its table took it in, its slot (0 to 0x3fff) and the
// kind of table. The null id is serial -1, index -1, type 0.
#include "core/SafeId.h"

#include "core/App.h"
#include "core/CmdMgr.h"
#include "core/IGui.h"
#include "core/IRenderer.h"
#include "core/IResources.h"
#include "core/IScene.h"
#include "core/KernelCommands.h"
#include "core/RootNamespace.h"
#include "core/SafeIndex.h"

namespace vossik {

uint32_t SafeIndexHash(const char* name)
{
    uint32_t fingerprint;
    return SafeIndexHash(name, fingerprint);
}

// The name hash of the handle tables: a shift-and-fold hash over at most 513 bytes, with bytes
// below 96 moved up by 32 so that upper and lower case letters hash alike. fingerprint is the
// hash of the first kSafeIndexNameCompare bytes, which the tables compare before the names.
uint32_t SafeIndexHash(const char* name, uint32_t& fingerprint)
{
    fingerprint = 0;
    if (!name)
        return 0;
    uint32_t h = 0;
    int i = 0;
    for (; i < 513 && name[i]; ++i) {
        if (i == kSafeIndexNameCompare)
            fingerprint = h;
        int8_t c = static_cast<int8_t>(name[i]);
        if (c < 96)
            c = static_cast<int8_t>(uint8_t(c) + 32u);
        h = (h << 4) + uint32_t(int32_t(c));
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    if (i <= kSafeIndexNameCompare)
        fingerprint = h;
    return h;
}

// The object a handle names, asked of the table its type stands for; null when that subsystem is
// absent or the handle is stale. Types past the engine's go to their registered resolvers.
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

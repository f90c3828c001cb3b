/*
 * Finds or makes materials by name for code that builds them at run time. FindOrCreate reaches the
 * material kind through Instance and relies on its caller holding LookupLock.
 */
#include "render/ShaderManager.h"

#include "core/IResources.h"
#include "core/Kernel.h"

namespace vossik {

std::mutex& SHADERMANAGER::LookupLock()
{
    static std::mutex lock;
    return lock;
}

SHADERMANAGER* SHADERMANAGER::Instance()
{
    return g_Resources ? dynamic_cast<SHADERMANAGER*>(g_Resources->FindManager("SHADER")) : nullptr;
}

// The non-recursive lock must not be taken again here. A material found by name is returned
// unchanged, so lighting affects new ones only.
SHADERMASTER* SHADERMANAGER::FindOrCreate(const char* name, bool lighting)
{
    SHADERMANAGER* kind = Instance();
    if (!kind || !name || !*name)
        return nullptr;
    // FindMaster, not GetMaster: the kind would make a bare material on demand.
    if (auto* found = dynamic_cast<SHADERMASTER*>(kind->FindMaster(name)))
        return found;
    auto* made = static_cast<SHADERMASTER*>(kind->CreateMaster(name));
    kind->AddMaster(made);
    made->SetType(SHADERMASTER::TYPE_MULTILAYER);
    made->SetLighting(lighting);
    made->SetCulling(SHADERMASTER::CULL_COUNTERCLOCK);
    made->OnCreate();
    return made;
}

} // namespace vossik

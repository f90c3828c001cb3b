#include "Resources/system/BgLoaders.h"
#include "Resources/kinds/PlaceholderManager.h"
#include "Resources/system/Precache.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "core/objects/RunnerRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A precache list's text against a registry with a plain kind and the decal kind (decals are
// created on demand): every name the set gets is a template that exists, and nothing reads
// past the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One registry for the whole run; the decals an input creates go again after it.
    static vossik::RESOURCES* registry = [] {
        vossik::LoadRunnersInformation();
        // No loader threads: the registry lives until exit, and running loaders would outlive
        // the statics they use.
        vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        auto* r = new vossik::RESOURCES();
        static const vossik::RESOURCEKIND kMesh{"MESH", "MESH", 0x00, false};
        static const vossik::RESOURCEKIND kDecal{"DECAL", "DECL", 0x22, true};
        r->AddManager(vossik::PLACEHOLDERMANAGER::Create(kMesh), kMesh.typeName, kMesh.baseFlags);
        r->AddManager(vossik::PLACEHOLDERMANAGER::Create(kDecal), kDecal.typeName, kDecal.baseFlags);
        r->GetManager(0)->CreateAndAddMaster("rock");
        r->GetManager(1)->CreateAndAddMaster("smoke");
        return r;
    }();
    std::vector<uint8_t> text(data, data + size);
    text.push_back(0);
    text.push_back(0);

    vossik::PRECACHESET set;
    vossik::PRECACHE::AddListToSet(text.data(), set);
    for (const std::string& name : set)
        if (!registry->FindMasterByName(name.c_str()) || name.size() > 511)
            std::abort();
    vossik::RESOURCEMANAGER* decals = registry->GetManager(1);
    while (decals->lastMaster && decals->masterCount > 1)
        decals->UnloadMaster(decals->lastMaster);
    return 0;
}

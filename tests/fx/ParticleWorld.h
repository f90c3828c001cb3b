/*
 * Builds the surroundings for particle template tests: a registry holding a shader manager and an
 * emitter manager, reached through g_Resources while the world lives. The base that sets the
 * processor count to zero comes first, so it acts before KERNELWORLD is built and is undone after
 * everything else is gone. Tests make a PARTICLEWORLD and then ask it for templates by name.
 */
#pragma once
// A registry with a material kind and a test manager for particle emitter templates, loaded on
// the calling thread.
#include "../core/KernelWorld.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "render/shaders/ShaderManager.h"

#include <functional>
#include <memory>

namespace vossik_test {

class TESTPARTICLEMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "PAEM"; }
    int32_t GetTypeId() const override { return runner::PARTICLEEMITTERMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PARTICLEEMITTERMASTER(name, this); }
};

// Replaces a setting shared by the whole process, so the old function is saved first and put back
// in the destructor; later tests would otherwise run with a count of zero.
struct PARTICLENOLOADERS {
    PARTICLENOLOADERS()
    {
        saved = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    }
    ~PARTICLENOLOADERS() { BGLOADERS::DefaultEnvironment().processorCount = saved; }
    std::function<int()> saved;
};

struct PARTICLEWORLD : PARTICLENOLOADERS, KERNELWORLD {
    PARTICLEWORLD()
    {
        registry = std::make_unique<RESOURCES>();
        materials = new SHADERMANAGER();
        emitters = new TESTPARTICLEMANAGER();
        // Both kinds read templates from files: an unknown name makes no template.
        registry->AddManager(materials, "SHADER", kKindHasTemplateFile);
        registry->AddManager(emitters, "PARTICLEEMITTER", kKindHasTemplateFile);
        g_Resources = registry.get();
    }
    ~PARTICLEWORLD()
    {
        // The global goes back to the base world's registry before this one is destroyed, so it
        // never points at a dead object.
        g_Resources = &resources;
        registry.reset();
    }
    // Gives null when no template was made or when it has another class, so callers check the
    // result before relying on it.
    PARTICLEEMITTERMASTER* Emitter(const char* name)
    {
        return dynamic_cast<PARTICLEEMITTERMASTER*>(emitters->CreateAndAddMaster(name));
    }
    SHADERMASTER* Material(const char* name) { return dynamic_cast<SHADERMASTER*>(materials->CreateAndAddMaster(name)); }

    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* materials = nullptr;
    TESTPARTICLEMANAGER* emitters = nullptr;
};

} // namespace vossik_test

#pragma once
// Particle emitters in a scene: the particle kind with its batches, a material kind, plain
// actors and a skinned-model double ("BONEDMODEL") whose copies offer n vertices on a line.
// The kernel's frame time is set by the test; loads run on the calling thread.
#include "../Scene/ActorWorld.h"

#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleRenderer.h"
#include "fx/particles/ParticleSource.h"
#include "render/shaders/ShaderManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vossik_test {

// Vertex i at (i, 0, 0) with texture coordinates (i / n, -0.25).
class SKINDOUBLE : public ATTACHABLERESOURCE, public SKINNEDVERTEXSOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    void GetVertexPositions(std::unique_ptr<VECTOR3[]>& positions, std::unique_ptr<VECTOR2[]>* uvs,
                            int32_t& count) override
    {
        ++calls;
        count = vertices;
        positions = std::make_unique<VECTOR3[]>(size_t(vertices > 0 ? vertices : 0));
        if (uvs)
            *uvs = std::make_unique<VECTOR2[]>(size_t(vertices > 0 ? vertices : 0));
        for (int32_t i = 0; i < vertices; ++i) {
            positions[size_t(i)] = VECTOR3(float(i), 0.0f, 0.0f);
            if (uvs)
                (*uvs)[size_t(i)] = VECTOR2(float(i) / float(vertices), -0.25f);
        }
    }
    int32_t vertices = 0;
    int calls = 0;
};

class SKINMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    RESOURCE* CreateNewCopy() override { return new SKINDOUBLE(this); }
};

class SKINMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SKINMASTER(name, this); }
    const char* GetTypeCode() const override { return "BNMD"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

inline void InstallFxKindsOnce()
{
    static const bool done = [] {
        InstallFxKinds();
        LoadRunnersInformation(); // again: the emitter's command table is now set
        return true;
    }();
    (void)done;
}

struct EMITTERWORLD : ACTORWORLD {
    EMITTERWORLD()
    {
        InstallFxKindsOnce();
        materials = new SHADERMANAGER();
        registry->AddManager(materials, "SHADER", kKindKeepsCopies | kKindHasTemplateFile);
        materials->CreateAndAddMaster("default");
        particles = new PARTICLEEMITTERMANAGER();
        registry->AddManager(particles, "PARTICLEEMITTER", 0x02);
        skins = new SKINMANAGER();
        registry->AddManager(skins, "BONEDMODEL", 0x10);
        g_Kernel = &kernel;
        kernel.gameStep = 1.0f / 60.0f;
        errors.Take();
    }
    ~EMITTERWORLD()
    {
        scene.DeleteAllActors();
        registry.reset();
        g_Kernel = nullptr;
    }
    PARTICLEEMITTERMASTER* Template(const char* name)
    {
        auto* t = dynamic_cast<PARTICLEEMITTERMASTER*>(particles->CreateAndAddMaster(name));
        // Long lives and no gravity unless a test says otherwise.
        t->SetLifeRange(VECTOR2(100.0f, 100.0f));
        t->SetGravity(VECTOR3());
        return t;
    }
    // An acquired copy, activated unless asked not to.
    PARTICLEEMITTERRESOURCE* Copy(PARTICLEEMITTERMASTER* t, bool activate = true)
    {
        auto* c = dynamic_cast<PARTICLEEMITTERRESOURCE*>(registry->GetResourceById(t->id));
        Forget("(bad precaching!!)");
        if (c && activate)
            c->SetActive(true);
        return c;
    }
    SKINDOUBLE* Skin(int32_t vertices)
    {
        RESOURCEMASTER* m = skins->CreateAndAddMaster(("skin" + std::to_string(++made)).c_str());
        auto* s = dynamic_cast<SKINDOUBLE*>(registry->GetResourceById(m->id));
        Forget("(bad precaching!!)");
        if (s)
            s->vertices = vertices;
        return s;
    }
    // One manager update at the frame time dt.
    void Step(float dt)
    {
        kernel.gameStep = dt;
        particles->Update();
    }
    void Forget(const char* text)
    {
        std::lock_guard<std::mutex> lock(errors.mutex);
        std::erase_if(errors.messages, [text](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    KERNEL kernel;
    SHADERMANAGER* materials = nullptr; // managers owned by the registry
    PARTICLEEMITTERMANAGER* particles = nullptr;
    SKINMANAGER* skins = nullptr;
    int made = 0;
};

} // namespace vossik_test

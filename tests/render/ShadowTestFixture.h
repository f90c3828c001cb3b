/*
 * Installs a renderer, a fresh resource registry and a kernel behind the engine's globals for one
 * test and clears or restores them afterwards. A test makes a template, places lights from it,
 * adds objects and calls Gather to queue them and build the render list. When the renderer draws
 * an object, Render appends its tag and a snapshot of the shadow state to the shared draws vector,
 * so that vector's order is the draw order.
 */
#pragma once
// A Direct3D 9 renderer on the recording device with a light registry, light templates and
// placed lights, and plain render objects put in the frame's render list in a known order.
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/Kernel.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/RenderKinds.h"

#include <memory>
#include <string>
#include <vector>

namespace dx9test {

using namespace vossik;

// Counts its draws and keeps what the renderer showed at each.
class CASTEROBJECT : public RENDEROBJECT {
public:
    struct DRAW {
        bool shadowFlag;
        LIGHTRESOURCE* shadowLight;
        CAMERA* camera;
        VECTOR3 cameraForward;
        MATRIX4 view;
        VECTOR4 shadowLightPosW;
        bool overrideActive;
    };
    explicit CASTEROBJECT(std::vector<std::pair<int, DRAW>>* log = nullptr, int tag = 0) : m_log(log), m_tag(tag) {}
    void Render() override;
    void RenderGeometry() override {}
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }

private:
    std::vector<std::pair<int, DRAW>>* m_log;
    int m_tag;
};

inline void CASTEROBJECT::Render()
{
    // An object built without a log returns here, before g_Renderer is touched; a logging one
    // needs g_Renderer to be a RENDERER.
    if (!m_log)
        return;
    auto* r = dynamic_cast<RENDERER*>(g_Renderer);
    CAMERA* c = r->GetCurrentRenderCamera();
    m_log->push_back({m_tag, {r->IsRenderingShadowMaps(), r->GetCurrentShadowLight(), c,
                              c ? c->GetForwardVector() : VECTOR3(), r->GetShaderConstants()->g_matView,
                              r->GetShaderConstants()->g_shadowLightPosW, r->AreOverrideShadersActive()}});
}

class SHADOWTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // The static initialiser installs the render kinds once per process, however many tests
        // run SetUp.
        static const bool installed = (InstallRenderKinds(), true);
        (void)installed;
        registry = std::make_unique<RESOURCES>();
        lights = new LIGHTMANAGER();
        registry->AddManager(lights, "LIGHT", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        kernel.gameStep = 0.0f;
        errors.Take();
    }
    void TearDown() override
    {
        // Release takes the same index that Gather used as the key, and runs while the objects
        // still exist, because the queue links through their own next and prev.
        for (size_t i = 0; i < objects.size(); ++i)
            renderer.Release(int(i), objects[i].get());
        // Cleared before the registry goes, so the renderer is not left pointing at one of its
        // lights.
        renderer.SetCurrentShadowLight(nullptr);
        registry.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        DX9STATETEST::TearDown();
    }
    LIGHTMASTER* Template(int32_t type)
    {
        // Names run l0, l1, l2, so templates within a test stay distinct.
        const std::string n = "l" + std::to_string(m_serial++);
        auto* m = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster(n.c_str()));
        m->SetType(type);
        return m;
    }
    LIGHTRESOURCE* Light(LIGHTMASTER* m, const VECTOR3& at = VECTOR3())
    {
        auto* l = dynamic_cast<LIGHTRESOURCE*>(registry->GetResourceById(m->id));
        l->SetPosition(at);
        l->SetActive(true);
        l->worldPosition = at;
        return l;
    }
    // A queued caster with a box of half-size h around c; render-list index = its position here.
    CASTEROBJECT* Object(const VECTOR3& c, float h = 0.1f)
    {
        // The size is read before the push, so the first object gets tag 0.
        objects.push_back(std::make_unique<CASTEROBJECT>(&draws, int(objects.size())));
        CASTEROBJECT* o = objects.back().get();
        o->flags |= RENDEROBJECT::kQueued | RENDEROBJECT::kHasBounds;
        // With c = (1, 0, 0) and h = 0.1 the box runs from (0.9, -0.1, -0.1) to (1.1, 0.1, 0.1).
        o->bounds.SetFromMinMax(c - VECTOR3(h, h, h), c + VECTOR3(h, h, h));
        o->bounds.Update();
        o->bounds.valid = 1;
        return o;
    }
    // Lower keys come first in the render list, so object i is entry i.
    void Gather()
    {
        // An object alone in its bucket has neither next nor prev, so the links can't tell it from
        // an unqueued one; comparing with the bucket's first entry does. Gather can therefore run
        // again without queuing an object twice.
        for (size_t i = 0; i < objects.size(); ++i)
            if (!objects[i]->next && !objects[i]->prev && renderer.GetBucketFirst(int(i)) != objects[i].get())
                renderer.AddToRenderQueue(int(i), objects[i].get());
        renderer.GatherRenderList();
    }

    std::unique_ptr<RESOURCES> registry;
    LIGHTMANAGER* lights = nullptr;
    KERNEL kernel;
    std::vector<std::unique_ptr<CASTEROBJECT>> objects;
    std::vector<std::pair<int, CASTEROBJECT::DRAW>> draws;
    int m_serial = 0;

private:
    IRESOURCES* m_savedResources = nullptr;
};

} // namespace dx9test

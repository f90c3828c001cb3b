// Light selection and shadow casters, each beside its floor: the per-object selection over the
// frame's 32 lights beside a plain loop of the same mask and box tests, and a spot light's caster
// mask over a full render list beside the same number of view-volume classifications.
#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/device/Renderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace vossik;

namespace {

constexpr uint32_t kObjects = 16384;

// The least object the selection and the render queue accept: the drawing methods are empty, so
// only flags, bounds and the light masks bear on the results.
class PLAINOBJECT : public RENDEROBJECT {
public:
    void Render() override {}
    void RenderGeometry() override {}
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }
};

// 16,384 boxes over a 200 x 200 floor, and 32 lights: 2 ambient, 6 directional, 16 point, 8 spot.
struct WORLD {
    // Each light is built on a raw pointer to its master, and the manager's array points at the
    // lights. Members are destroyed in reverse order, so the manager goes first, then the lights,
    // then the masters; keep this order of declaration.
    std::vector<std::unique_ptr<LIGHTMASTER>> masters;
    std::vector<std::unique_ptr<LIGHTRESOURCE>> lights;
    // The count selects the vector's size constructor. The vector must not grow later, because the
    // render queue in SHADOWWORLD is given pointers to its elements.
    std::vector<PLAINOBJECT> objects{kObjects};
    LIGHTMANAGER manager;

    WORLD()
    {
        // A fixed seed gives the same boxes and lights on every run of a build, so timings can be
        // compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> floor(-100.0f, 100.0f), size(0.5f, 3.0f);
        for (PLAINOBJECT& o : objects) {
            const VECTOR3 c(floor(random), size(random), floor(random));
            // Half the edge of the box, so boxes are cubes 1 to 6 units wide.
            const float h = size(random);
            o.flags = RENDEROBJECT::kQueued | RENDEROBJECT::kHasBounds;
            o.bounds.SetFromMinMax(c - VECTOR3(h, h, h), c + VECTOR3(h, h, h));
            o.bounds.Update();
            o.bounds.valid = 1;
            // Three quarters of the objects get mask 1, the rest 3. Lights 0, 5, 10, 15, 20, 25
            // and 30 carry mask 2 below, so they pass only for objects with mask 3, while the
            // other 25 lights pass the mask test for every object.
            o.lightMask = (random() & 3) ? 1 : 3;
        }
        const int32_t types[32] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                   2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
        for (uint32_t i = 0; i < 32; ++i) {
            masters.push_back(std::make_unique<LIGHTMASTER>("bench", nullptr));
            masters.back()->type = types[i];
            lights.push_back(std::make_unique<LIGHTRESOURCE>(masters.back().get()));
            LIGHTRESOURCE& l = *lights.back();
            l.color = RGB(40, 30, 20);
            l.lightMaskInst = i % 5 == 0 ? 2 : 1;
            const VECTOR3 c(floor(random), 4.0f, floor(random));
            // A 30-unit cube around the light on a floor 200 units wide, so a given box misses
            // most point and spot volumes and the box test has rejections to make.
            l.lightVolume.SetFromMinMax(c - VECTOR3(15, 15, 15), c + VECTOR3(15, 15, 15));
            l.lightVolume.Update();
            l.lightVolume.valid = 1;
            // Fills the frame's list directly instead of having the manager select it. The index
            // matters: light i owns bit i in the mask the plain loop builds.
            manager.frameLights[i] = &l;
        }
        manager.frameLightCount = 32;
    }
};

WORLD& World()
{
    static WORLD world;
    return world;
}

void BM_SelectLightsForObject(benchmark::State& state)
{
    WORLD& w = World();
    for (auto _ : state) {
        for (PLAINOBJECT& o : w.objects)
            w.manager.SelectLightsForObject(&o);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_SelectLightsForObject);

// The floor: the same mask test per light and the same box test for point and spot lights.
void BM_PlainMaskAndDisjointLoop(benchmark::State& state)
{
    WORLD& w = World();
    for (auto _ : state) {
        for (PLAINOBJECT& o : w.objects) {
            // An object with mask 1 skips light 5, whose mask is 2, but takes light 3, a
            // directional one with mask 1, as bit 8. Ambient lights, type 0, never set a bit.
            uint32_t bits = 0;
            for (uint32_t i = 0; i < 32; ++i) {
                LIGHTRESOURCE* l = w.manager.frameLights[i];
                if (!(o.lightMask & l->lightMaskInst))
                    continue;
                const int32_t t = l->Master()->type;
                if (t == 1 || ((t == 2 || t == 3) && !BOUNDSBOX::IsDisjoint(l->lightVolume, o.bounds)))
                    bits |= 1u << i;
            }
            // Overwrites the shared world's lightBits. SHADOWWORLD needs them all set, so the
            // selection benches must stay registered ahead of the shadow benches, which build that
            // world on first use.
            o.lightBits = bits;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PlainMaskAndDisjointLoop);

// A renderer whose render list holds every object, a spot light current over the middle.
struct SHADOWWORLD {
    // The renderer and the master are declared before the light that uses the master, so they
    // outlive it. World() is completed inside the constructor, hence destroyed after this static,
    // and the object pointers in the render list stay valid throughout.
    RENDERER renderer;
    LIGHTMASTER master{"spot", nullptr};
    std::unique_ptr<LIGHTRESOURCE> light;
    CAMERA camera;

    SHADOWWORLD()
    {
        g_Renderer = &renderer;
        WORLD& w = World();
        for (PLAINOBJECT& o : w.objects)
            renderer.AddToRenderQueue(0, &o);
        renderer.GatherRenderList();
        // All bits set means every object includes the light's frameBit of 1, whatever an earlier
        // bench left there.
        for (PLAINOBJECT& o : w.objects)
            o.lightBits = ~0u;
        master.type = LIGHTMASTER::SPOT;
        master.renderPassMask = 1;
        light = std::make_unique<LIGHTRESOURCE>(&master);
        light->frameBit = 1;
        renderer.SetCurrentShadowLight(light.get());
        camera.cameraType = CAMERA::SPOT;
        camera.SetPos(VECTOR3(0.0f, 60.0f, -60.0f));
        QUATERNION q;
        MATRIX4 look;
        // The two vectors are unit length and perpendicular. From (0, 60, -60) the second one
        // reaches the origin after about 84.85 units, between the clipping distances of 1 and 300.
        look.FromForwardUp(VECTOR3(0.0f, 0.7071068f, 0.7071068f), VECTOR3(0.0f, -0.7071068f, 0.7071068f));
        camera.SetAng(QUATERNION::FromMatrix(look));
        camera.SetFov(70.0f);
        camera.SetNearClipping(1.0f);
        camera.SetFarClipping(300.0f);
        // Must follow the position, angle, field of view and clipping setters.
        // BM_ClassifyEveryObject reads the camera's volume without updating it, so it relies on
        // this call when run alone.
        camera.UpdateMatrices(true);
    }
};

SHADOWWORLD& Shadows()
{
    static SHADOWWORLD world;
    return world;
}

void BM_SpotCasterMask(benchmark::State& state)
{
    SHADOWWORLD& s = Shadows();
    uint32_t marked = 0;
    for (auto _ : state) {
        s.camera.UpdateMatrices(true);
        benchmark::DoNotOptimize(s.camera.visibilityMask.get());
        benchmark::ClobberMemory();
    }
    // Counted after the timing, one bit per object. The counter shows whether the view holds a
    // real mix of casters, as 0 or 16,384 would make the comparison meaningless.
    for (uint32_t i = 0; i < kObjects; ++i)
        marked += s.camera.IsMaskBitSet(i);
    state.counters["casters"] = double(marked);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_SpotCasterMask);

// The floor: one classification per object of the same render list against the same volume.
void BM_ClassifyEveryObject(benchmark::State& state)
{
    SHADOWWORLD& s = Shadows();
    RENDEROBJECT* const* list = s.renderer.GetRenderList();
    for (auto _ : state) {
        int outside = 0;
        // Summing the outcomes gives the compiler a result it has to produce, so no classification
        // can be dropped.
        for (uint32_t i = 0; i < s.renderer.GetRenderListCount(); ++i)
            outside += BOUNDSBOX::Classify(list[i]->bounds, s.camera.volume) == kOutside;
        benchmark::DoNotOptimize(outside);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_ClassifyEveryObject);

} // namespace

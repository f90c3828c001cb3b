// Particle batches gathering 10,664 particles (one full draw) per frame: billboards, decals
// following their motion, rotating camera decals and point sprites; beside a plain loop that
// turns the four corners of each quad by a 3 x 3 matrix and writes its 96 bytes. Births of
// 10,664 particles per run. The material only calls the geometry back and the renderer has no
// device, so the gathering is what is timed. "allocs" counts heap allocations inside the runs.
#include "../HeapCounter.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleRenderer.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using namespace vossik;

namespace {

// Times filling vertex buffers from live particles, and giving birth to them, at the size of one
// full draw. WORLD sets up a registry with a callback material and a particle manager, and its
// Emitter method returns a copy with its slots filled. Gather then calls Render on that copy's
// batch repeatedly, while Births empties and refills the copy. PlainQuads needs no world and gives
// the floor for the quad types. WORLD publishes itself through globals, so one should live at a
// time.
constexpr int32_t kParticles = PARTICLERENDERER::kQuadsPerDraw;

class CALLBACKMATERIAL : public SHADERMASTER {
public:
    using SHADERMASTER::SHADERMASTER;
    // Calls straight back into the object that asked to be drawn, so the batch's RenderGeometry
    // runs without any material work around it.
    bool Render(RENDEROBJECT* object, float) override
    {
        object->RenderGeometry();
        return true;
    }
};

class CALLBACKMATERIALS : public SHADERMANAGER {
public:
    // Makes the "default" material that WORLD creates a CALLBACKMATERIAL, since this manager is
    // the one registered as "SHADER".
    RESOURCEMASTER* CreateMaster(const char* name) override { return new CALLBACKMATERIAL(name, this); }
};

struct WORLD {
    WORLD()
    {
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        auto* materials = new CALLBACKMATERIALS();
        registry->AddManager(materials, "SHADER", 0x10);
        particles = new PARTICLEEMITTERMANAGER();
        registry->AddManager(particles, "PARTICLEEMITTER", 0x02);
        // The globals are set before the first master is created, and they point into this object,
        // so a WORLD must not be moved or copied while in use.
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        kernel.gameStep = 1.0f / 60.0f;
        materials->CreateAndAddMaster("default");
    }
    ~WORLD()
    {
        // The registry goes first, while the kernel and renderer globals still point at live
        // members, so that teardown code can use them.
        registry.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
    }
    // A built copy of a new template of that type with every slot live, moving along x.
    PARTICLEEMITTERRESOURCE* Emitter(int32_t type, bool follow, bool rotating)
    {
        // The running number gives each template its own name: "t1", then "t2".
        auto* t = static_cast<PARTICLEEMITTERMASTER*>(particles->CreateAndAddMaster(("t" + std::to_string(++made)).c_str()));
        t->SetParticleType(type);
        t->SetMaxParticles(kParticles);
        t->SetFollowSpeed(follow);
        t->SetAutoEnabled(false);
        // A life of 1e9 keeps the particles from expiring, so the number gathered stays constant
        // through a run.
        t->SetLifeRange(VECTOR2(1e9f, 1e9f));
        if (rotating)
            t->SetBirthYawSpeed(VECTOR2(10, 90));
        auto* c = dynamic_cast<PARTICLEEMITTERRESOURCE*>(registry->GetResourceById(t->id));
        c->SetActive(true);
        t->EmitParticles(*c, 0.0f, kParticles);
        // Places each previous position slightly behind the current one, which gives the types
        // that follow motion a direction to work from. With both equal the difference would be
        // zero. The loop covers all kParticles slots and so relies on the emission above having
        // filled them.
        for (int32_t i = 0; i < kParticles; ++i)
            c->previous()[i].position = c->current()[i].position - VECTOR3(0.05f, 0.01f, 0.0f);
        return c;
    }

    KERNEL kernel;
    RENDERER renderer;
    std::unique_ptr<RESOURCES> registry;
    PARTICLEEMITTERMANAGER* particles = nullptr;
    int made = 0;
};

void Gather(benchmark::State& state, int32_t type, bool follow, bool rotating)
{
    WORLD world;
    PARTICLEEMITTERRESOURCE* e = world.Emitter(type, follow, rotating);
    PARTICLERENDERER* batch = e->Batch();
    // One untimed render before the counter is read keeps first-use allocations out of "allocs".
    batch->Render();
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        batch->Render();
        // Both static buffers are kept alive whatever the type, so one loop serves quads and point
        // sprites alike.
        benchmark::DoNotOptimize(PARTICLERENDERER::QuadVertices());
        benchmark::DoNotOptimize(PARTICLERENDERER::PointSpriteVertices());
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.counters["drawn"] = double(batch->GetDrawCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

void Billboards(benchmark::State& state) { Gather(state, PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, true, false); }
void FollowingDecals(benchmark::State& state) { Gather(state, PARTICLEEMITTERMASTER::PARTICLE_DECAL, true, false); }
void RotatingCameraDecals(benchmark::State& state)
{
    Gather(state, PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL, true, true);
}
void PointSprites(benchmark::State& state) { Gather(state, PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, true, false); }

// Four corners turned by one 3 x 3 matrix and moved to the particle, 96 bytes written per quad.
void PlainQuads(benchmark::State& state)
{
    std::vector<PARTICLE> records(static_cast<size_t>(kParticles));
    for (int32_t i = 0; i < kParticles; ++i) {
        // Lays the particles out in rows of 100: i = 250 lands at x = 50, z = 2. Size, colour and
        // cell keep the values a new PARTICLE has.
        records[size_t(i)].position = VECTOR3(float(i % 100), 0.0f, float(i / 100));
        records[size_t(i)].life = 1.0f;
    }
    std::vector<PARTICLEQUADVERTEX> out(static_cast<size_t>(4 * kParticles));
    // A turn about the y axis, applied to row vectors. The corners lie in the plane y = 0, so the
    // middle row m[3] to m[5] drops out of the sums below. With size 1, corner (-0.5, -0.5) goes
    // to x = -0.4 + 0.3 = -0.1 and z = -0.3 - 0.4 = -0.7, before the particle's position is added.
    const float m[9] = {0.8f, 0.0f, 0.6f, 0.0f, 1.0f, 0.0f, -0.6f, 0.0f, 0.8f};
    const float cx[4] = {-0.5f, 0.5f, -0.5f, 0.5f}, cz[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    // Texture corners run against the positions: u is 1 at x = -0.5 and 0 at x = 0.5, and v does
    // the same along z. Each is scaled by the cell's size and shifted to its origin.
    const float cu[4] = {1, 0, 1, 0}, cv[4] = {1, 1, 0, 0};
    for (auto _ : state) {
        PARTICLEQUADVERTEX* v = out.data();
        for (const PARTICLE& p : records) {
            for (int c = 0; c < 4; ++c) {
                const float x = cx[c] * p.size[0], z = cz[c] * p.size[1];
                v->x = x * m[0] + z * m[6] + p.position.x;
                v->y = x * m[1] + z * m[7] + p.position.y;
                v->z = x * m[2] + z * m[8] + p.position.z;
                v->color = p.packedColor;
                v->u = cu[c] * p.cellSize[0] + p.cell[0];
                v->v = cv[c] * p.cellSize[1] + p.cell[1];
                ++v;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

void Births(benchmark::State& state)
{
    WORLD world;
    PARTICLEEMITTERRESOURCE* e = world.Emitter(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, false, false);
    PARTICLEEMITTERMASTER* t = e->Template();
    // Set after Emitter has done its first emission, so these ranges shape the births inside the
    // loop and not the particles already there.
    t->SetBirthSpeedRange(VECTOR2(1, 2));
    t->SetBirthAxisConeX(VECTOR2(-30, 30));
    t->SetBirthOpacity(VECTOR2(0.5f, 1.0f));
    const size_t before = g_heapAllocations;
    for (auto _ : state) {
        // The copy is full on entry and again after each pass, so its slots must be emptied before
        // the next kParticles births can fit. The reset is therefore part of the measured time.
        e->ResetParticles();
        t->EmitParticles(*e, 0.0f, kParticles);
        benchmark::DoNotOptimize(e->current());
    }
    state.counters["allocs"] = double(g_heapAllocations - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

} // namespace

BENCHMARK(PlainQuads);
BENCHMARK(Billboards);
BENCHMARK(FollowingDecals);
BENCHMARK(RotatingCameraDecals);
BENCHMARK(PointSprites);
BENCHMARK(Births);

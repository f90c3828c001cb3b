// Mesh templates and decals per frame, each beside its floor: writing 5,000 dirty 4-vertex
// instances beside memcpy of the 480,000 bytes written, and placing 5,000 moving screen decals
// plus the mesh update that writes them. Buffers live in plain memory (a renderer without a
// device), so the figures are the engine's own work.
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/meshes/MeshManager.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace vossik;

namespace {

// Sets up a small engine world and times how its quad instances reach vertex memory. WORLD
// installs a registry and a renderer as the engine's globals, each world-based benchmark takes its
// instances from one master, and the buffers' Lock hands out vector storage to write into.
// BM_UpdateVertices and BM_MemcpyWritten report the same bytes per iteration, so their rates
// compare directly. Only one WORLD may exist at a time, because its constructor and destructor set
// and clear the globals.
constexpr int kInstances = 5000;

class MEMORYVERTICES : public RenderVertexBuffer {
public:
    void* Lock(uint32_t first, uint32_t, uint32_t) override
    {
        // Every lock sizes the storage for the whole buffer, not the requested range; at an
        // unchanged size this does nothing. Growth may move the storage, so a pointer from an
        // earlier Lock must not be kept. With a stride of 24, first = 8 yields byte 192.
        m_memory.resize(size_t(GetCount()) * GetStride());
        return m_memory.data() + size_t(first) * GetStride();
    }

private:
    std::vector<uint8_t> m_memory;
};

class MEMORYFACES : public RenderFaceBuffer {
public:
    void* Lock(uint32_t first, uint32_t, uint32_t) override
    {
        // Counted in faces, not bytes, so first is added below as a face index without a stride.
        m_memory.resize(size_t(GetCount()));
        return m_memory.data() + first;
    }

private:
    std::vector<RenderFace> m_memory;
};

class MEMORYRENDERER : public RENDERER {
public:
    // Called here rather than left to the base destructor, while the object is still a
    // MEMORYRENDERER.
    ~MEMORYRENDERER() override { DestroyAllBuffers(); }
    RenderVertexBuffer* CreateVertexBuffer(int32_t format, SAFEID& id) override
    {
        auto* b = new MEMORYVERTICES();
        b->SetVertexFormat(format);
        return AddVertexBuffer(b, id);
    }
    RenderFaceBuffer* CreateFaceBuffer(SAFEID& id) override { return AddFaceBuffer(new MEMORYFACES(), id); }
};

// A registry with materials, mesh templates and decals over the memory renderer.
struct WORLD {
    WORLD()
    {
        // Replaced before the registry is constructed, so nothing that asks during construction
        // sees the real processor count.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        g_Renderer = &renderer;
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        material = static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("quad"));
    }
    ~WORLD()
    {
        // The registry goes first, while both globals still point at live objects that its
        // teardown may reach. The renderer member outlives this body.
        registry.reset();
        g_Resources = nullptr;
        g_Renderer = nullptr;
    }
    // Declared before the registry so that it is destroyed after it.
    MEMORYRENDERER renderer;
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr;
    MESHMANAGER* meshes = nullptr;
    DECALMANAGER* decals = nullptr;
    SHADERMASTER* material = nullptr;
};

// A unit quad centred on the origin in the xy plane. The last two fields are 0.5 - x and 0.5 - y,
// so the corner (0.5, -0.5) carries (0, 1).
const MESHVERTEX kQuad[4] = {{0.5f, 0.5f, 0, 0xFFFFFFFFu, 0, 0},
                             {0.5f, -0.5f, 0, 0xFFFFFFFFu, 0, 1},
                             {-0.5f, 0.5f, 0, 0xFFFFFFFFu, 1, 0},
                             {-0.5f, -0.5f, 0, 0xFFFFFFFFu, 1, 1}};
// Both triangles share the edge 1-2 and wind the same way.
const uint16_t kFaces[6] = {0, 1, 2, 3, 2, 1};

void BM_UpdateVertices(benchmark::State& state)
{
    WORLD world;
    const SAFEID id = world.meshes->GetMeshMaster(world.material->id, 0, 1, "");
    auto* mesh = static_cast<MESHMASTER*>(world.registry->GetMasterById(id));
    std::vector<MESHRESOURCE*> instances;
    for (int i = 0; i < kInstances; ++i) {
        auto* m = static_cast<MESHRESOURCE*>(world.registry->GetResourceById(id));
        instances.push_back(m);
        m->SetActive(true);
        m->SetVertexData(kQuad, 4, kFaces, 2);
        m->SetScale(1.0f, 2.0f, 1.0f);
        m->SetOrientation(QUATERNION(0.1f, 0.2f, 0.3f, 0.9f));
        // The cast wraps, so instance 256 gets 0 again.
        m->SetColor(uint8_t(i), 20, 30);
    }
    // Done before the timed loop, so that no iteration pays for the first build.
    for (int s = 0; s < MESHMASTER::kSlots; ++s)
        mesh->Render(); // every slot built
    float x = 0.0f;
    for (auto _ : state) {
        // Moving every instance is the callers' work, not the update's.
        state.PauseTiming();
        // A new value each time, so that even a setter that ignores equal positions would see a
        // change.
        x += 1.0f;
        for (MESHRESOURCE* m : instances)
            m->SetPosition(VECTOR3(x, 0.0f, 0.0f));
        state.ResumeTiming();
        mesh->UpdateVertices(false);
        benchmark::ClobberMemory();
    }
    // 5,000 instances x 4 vertices x 24 bytes = 480,000 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * kInstances * 4 * int64_t(sizeof(MESHVERTEX)));
}
BENCHMARK(BM_UpdateVertices)->Unit(benchmark::kMicrosecond);

// The floor: copying the bytes the update writes.
void BM_MemcpyWritten(benchmark::State& state)
{
    // Filling both vectors touches their pages before timing starts; destination takes its size
    // from source, so source must be declared first.
    std::vector<uint8_t> source(size_t(kInstances) * 4 * sizeof(MESHVERTEX), 0x3F), destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_MemcpyWritten)->Unit(benchmark::kMicrosecond);

void BM_UpdateMovingScreenDecals(benchmark::State& state)
{
    WORLD world;
    auto* decal = static_cast<DECALMASTER*>(world.decals->CreateAndAddMaster("quad"));
    CAMERA camera;
    camera.SetPos(VECTOR3(0.0f, 1.0f, -5.0f));
    camera.UpdateMatrices(true);
    std::vector<DECALRESOURCE*> copies;
    for (int i = 0; i < kInstances; ++i) {
        auto* d = static_cast<DECALRESOURCE*>(world.registry->GetResourceById(decal->id));
        d->SetActive(true);
        d->SetScale2D(0.01f, 0.01f);
        copies.push_back(d);
    }
    float t = 0.0f;
    for (auto _ : state) {
        // The shared offset moves every copy a little each iteration; after 1,000 iterations it
        // has reached about 1.
        t += 0.001f;
        // The copies form a grid of 100 columns and 50 rows: i = 4999 lands at (0.99 + t, 0.98).
        // Unlike the moves in BM_UpdateVertices, these calls are timed.
        for (size_t i = 0; i < copies.size(); ++i)
            copies[i]->SetScreenPos(VECTOR2(float(i % 100) * 0.01f + t, float(i / 100) * 0.02f));
        // Decals come before meshes: the mesh update has to see the placements made for this
        // frame.
        world.decals->UpdateDecalsFor(&camera, 1);
        world.meshes->UpdateMeshes(1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateMovingScreenDecals)->Unit(benchmark::kMicrosecond);

} // namespace

// Static mesh loading against its floor: a 65,535-vertex, 65,535-face format-2 file read through
// the in-memory file loader into memory with its vertex and face blocks copied out (the floor),
// then loaded by RenderVertexModelMASTER::LoadModel on the recording back end, once converted to
// format 8 with tangents (at most 8 x the floor) and once kept in its own format (at most 2 x).
// The heap keeps freed memory, as in the game: without that each load faults its scratch in again.
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/MemoryFileLoader.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/ByteOrder.h"
#include "platform/HeapPolicy.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RendererDX9.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vossik;

constexpr uint32_t kCount = 65535;
constexpr size_t kHeader = 215, kVertexStride = 32;

RECORDINGDIRECT3D* g_next = nullptr;

IDirect3D9* TakeNext()
{
    IDirect3D9* d = g_next;
    g_next = nullptr;
    return d;
}

// One material, format 2, kCount vertices on a grid, kCount faces over them, one part.
std::vector<uint8_t> MakeFile()
{
    BYTEWRITER w;
    w.WriteU8(1);
    w.WriteU32(2);
    w.WriteU8(1);
    w.WriteU16(uint16_t(kCount));
    w.WriteU16(uint16_t(kCount));
    w.WriteU8(0);
    for (int i = 0; i < 4; ++i)
        w.WriteU8(0); // three unused bytes, fullMaterialInfo
    w.WriteU32(0x008);
    for (int i = 0; i < 6 + 43; ++i)
        w.WriteU32(0); // box, reserved
    const char name[32] = "bench";
    w.WriteBytes(name, 32);
    for (uint32_t i = 0; i < kCount; ++i) {
        const float x = float(i % 256), z = float(i / 256);
        const float v[8] = {x, 0.1f * float(i % 7), z, 0, 1, 0, x / 256.0f, z / 256.0f};
        for (float f : v)
            w.WriteFloat(f);
    }
    for (uint32_t i = 0; i < kCount; ++i) {
        w.WriteU16(uint16_t(i));
        w.WriteU16(uint16_t((i + 1) % kCount));
        w.WriteU16(uint16_t((i + 256) % kCount));
    }
    w.WriteU16(0);
    w.WriteU16(uint16_t(kCount - 1));
    return w.Bytes();
}

struct WORLD {
    WORLD()
    {
        KeepFreedHeapMemory(); // as the game's main does
        ERRORLOG::SetTestHook([](const char*) {});
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        g_Kernel = &kernel;
        kernel.realStep = 2.0f; // released buffers go at the next collection
        registry = new RESOURCES();
        g_Resources = registry;
        registry->AddManager(new SHADERMANAGER(), "SHADER", 0x10);
        models = new RenderVertexModelMANAGER();
        registry->AddManager(models, "RenderVertexModel", 0x02);
        g_next = new RECORDINGDIRECT3D(false);
        RECORDINGADAPTER adapter;
        adapter.modes[D3DFMT_X8R8G8B8].push_back({800, 600, 60, D3DFMT_X8R8G8B8});
        g_next->adapters.push_back(adapter);
        SetDirect3DMaker(&TakeNext);
        g_Renderer = &renderer;
        renderer.Init();
        files.Put("data/art/bench.rvm", MakeFile());
    }
    KERNEL kernel;
    RESOURCES* registry = nullptr;
    RenderVertexModelMANAGER* models = nullptr; // owned by the registry
    RENDERERDX9 renderer;
    MEMORYFILES files;
};

WORLD& World()
{
    static WORLD* world = new WORLD();
    return *world;
}

void BM_ReadAndCopyBlocks(benchmark::State& state)
{
    World();
    std::vector<uint8_t> vertices(kCount * kVertexStride), faces(kCount * 6);
    for (auto _ : state) {
        std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
        loader->Open("data/art/bench.rvm");
        std::vector<uint8_t> bytes(size_t(loader->GetSize()));
        loader->ReadItems(bytes.data(), int(bytes.size()), 1);
        loader->Close();
        std::memcpy(vertices.data(), bytes.data() + kHeader + 32, vertices.size());
        std::memcpy(faces.data(), bytes.data() + kHeader + 32 + vertices.size(), faces.size());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(faces.data());
    }
}
BENCHMARK(BM_ReadAndCopyBlocks)->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state, int tangents)
{
    WORLD& world = World();
    world.renderer.caps[CAP_CANHANDLETANGENTS] = tangents;
    auto* t = static_cast<RenderVertexModelMASTER*>(world.models->CreateAndAddMaster("bench"));
    for (auto _ : state) {
        if (!t->LoadModel("bench.rvm"))
            state.SkipWithError("not loaded");
        state.PauseTiming();
        t->Unload();
        for (int turn = 0; turn < 3; ++turn)
            world.renderer.CollectUnusedBuffers();
        state.ResumeTiming();
    }
    world.models->UnloadMaster(t);
}

void BM_LoadConvertedWithTangents(benchmark::State& state) { Load(state, 1); }
BENCHMARK(BM_LoadConvertedWithTangents)->Unit(benchmark::kMillisecond);

void BM_LoadSameFormat(benchmark::State& state) { Load(state, 0); }
BENCHMARK(BM_LoadSameFormat)->Unit(benchmark::kMillisecond);

} // namespace

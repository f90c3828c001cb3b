// Reading a compiled-program cache of 500 permutations of one template (codes of about 8 KB),
// with the search for identical programs and without it, in the same run. Codes either differ
// near their start (as prepared program texts do, in their macro lines) or only in their last
// byte (every search reads whole codes, unless the hash tells them apart first).
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vossik;

namespace {

constexpr uint32_t kPermutations = 500;
constexpr size_t kCodeSize = 8 * 1024;

RECORDINGDIRECT3D* g_next = nullptr;

IDirect3D9* TakeNext()
{
    IDirect3D9* d = g_next;
    g_next = nullptr;
    return d;
}

void Put(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// One program, "bench/vs", with 500 keys; differAtEnd puts the key's mark in the last bytes.
std::vector<uint8_t> MakeCache(bool differAtEnd)
{
    std::vector<uint8_t> out;
    Put(out, 3);
    Put(out, 0);
    Put(out, 1);
    const std::string name = "bench/vs";
    Put(out, uint32_t(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    Put(out, kPermutations);
    for (uint32_t k = 0; k < kPermutations; ++k) {
        Put(out, k); // light word
        Put(out, 0);
        Put(out, 0x9);
        Put(out, 0);
        Put(out, 3); // bindings, the same for every key
        for (uint32_t b = 0; b < 3; ++b) {
            Put(out, b);
            Put(out, b * 4);
            Put(out, 4);
            Put(out, 0);
        }
        std::string code(kCodeSize, ' ');
        const std::string mark = "#define KEY_" + std::to_string(k) + "\n";
        code.replace(differAtEnd ? kCodeSize - mark.size() : 18, mark.size(), mark);
        Put(out, uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
    }
    return out;
}

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        g_Kernel = &kernel;
        registry = new RESOURCES();
        g_Resources = registry;
        programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        g_next = new RECORDINGDIRECT3D(false);
        RECORDINGADAPTER adapter;
        adapter.modes[D3DFMT_X8R8G8B8].push_back({800, 600, 60, D3DFMT_X8R8G8B8});
        g_next->adapters.push_back(adapter);
        SetDirect3DMaker(&TakeNext);
        g_Renderer = &renderer;
        renderer.Init();
    }
    KERNEL kernel;
    RESOURCES* registry = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr;
    RENDERERDX9 renderer;
};

WORLD& World()
{
    static WORLD* world = new WORLD();
    return *world;
}

// range(0): 1 searches for identical programs; range(1): 1 codes differ in their last bytes.
void BM_LoadCache(benchmark::State& state)
{
    WORLD& w = World();
    w.programs->shareIdentical = state.range(0) != 0;
    const std::vector<uint8_t> cache = MakeCache(state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        if (RESOURCEMASTER* old = w.programs->FindMaster("bench/vs"))
            w.programs->UnloadMaster(old);
        w.programs->CreateAndAddMaster("bench/vs");
        state.ResumeTiming();
        w.programs->ReadShaderCache(cache.data(), cache.size());
    }
    auto* program = static_cast<DIRECTXSHADERMASTER*>(w.programs->FindMaster("bench/vs"));
    if (!program || program->GetPermutationCount() != int32_t(kPermutations))
        state.SkipWithError("the cache was not read whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cache.size()));
}

} // namespace

BENCHMARK(BM_LoadCache)
    ->ArgNames({"share", "lastbyte"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A two-layer Composite material drawn with unchanged states on the null device, beside the same
// renderer calls made straight on the Direct3D 9 renderer (its state cache, bindings, programs and
// the draw) with nothing of the material in between. Counter device_calls: device calls per draw,
// counted once on a logging device.
#include "core/interfaces/IRenderer.h"
#include "Resources/system/BgLoaders.h"
#include "core/kernel/Kernel.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/device/RenderObject.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/ShaderProgramDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include "Resources/ResourceTestKinds.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vossik;

// Answers every key with a program that has no constants to upload.
class PROGRAM : public APISHADERMASTER, public ISHADERPROGRAMDX9 {
public:
    PROGRAM(const char* name, RESOURCEMANAGER* manager, bool vertex) : APISHADERMASTER(name, manager)
    {
        // The handles set below are distinct non-null values with no object behind them. They
        // serve only to be passed along and compared; anything that dereferences them would crash.
        SetShaderType(vertex ? kVertexShader : kPixelShader);
        if (vertex)
            permutation.vertexShader = reinterpret_cast<IDirect3DVertexShader9*>(uintptr_t(0x1000));
        else
            permutation.pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(uintptr_t(0x2000));
    }
    // Returns the same address whatever the key, so repeated draws bind the same program and no
    // compilation enters the timing. The pointer is valid as long as this master lives.
    const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY&) override { return &permutation; }
    SHADERPERMUTATIONDX9 permutation;
};

// Stands in for a mesh: the material calls back into RenderGeometry, which issues a single draw of
// two triangles, so the geometry adds as little as possible to the cost measured.
class QUAD : public RENDEROBJECT {
public:
    explicit QUAD(RENDERERDX9& r) : renderer(r) {}
    void Render() override {}
    void RenderGeometry() override { renderer.RenderTriangleList(0, 2); }
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }
    RENDERERDX9& renderer;
};

// Builds a whole renderer, registry and material for one bench. It sets process-wide pointers and
// the device maker, so two must never exist at once.
struct RIG {
    explicit RIG(bool logging)
    {
        ok = vossik_bench::BENCHDEVICE::Start(renderer, logging, log);
        // Written after Start because Init runs inside it; set earlier, the value could be
        // replaced there.
        renderer.caps[CAP_SHADERVERSION] = 2;
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        TEXTUREBASEDX9::InstallFactory();
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(0);
        // The registry receives this manager and those below; the struct keeps plain pointers to
        // reach them and deletes none itself.
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        materials = new SHADERDX9MANAGER();
        world->registry->AddManager(materials, "SHADER", 0x14);
        programs = world->Add("APISHADER", "APSH", 0x10, false);
        vertex = new PROGRAM("composite/vs", programs, true);
        pixel = new PROGRAM("composite/ps", programs, false);
        programs->AddMaster(vertex);
        programs->AddMaster(pixel);
        for (int i = 0; i < 2; ++i) {
            // The names must match the ones given to SetLayersDiffuseName below: index 0 is "a",
            // index 1 is "b".
            layer[i] = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(i ? "b" : "a"));
            layer[i]->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
            layer[i]->SetColorWidth(8);
            layer[i]->SetColorHeight(8);
        }
        material = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("m"));
        material->SetLayers(2);
        material->SetLayersDiffuseName(0, "a");
        material->SetLayersDiffuseName(1, "b");
        material->SetLayersBlend(1, SHADERMASTER::LAYER_ADD);
        // Acquired only after the layers, names and blend mode are set and both programs are
        // registered, so everything the material refers to already exists.
        material->Acquire();
        for (TEXTUREMASTER* t : layer) {
            // A null item means nothing is waiting to load. Loading here and draining the done
            // list on this thread finishes the textures before the first draw, so no timed draw
            // depends on a background load.
            if (BGLOADINGITEM* item = t->LoadingItem())
                BGLOADERS::Current()->LoadNow(item);
            BGLOADERS::Current()->DrainDoneList();
        }
        renderer.SetVertexFormat(VF_LIGHTED3D);
    }
    // The order matters: the material is released while its managers exist, and the registry is
    // torn down while the global pointers and the renderer still work. Left to the member
    // destructors, the registry would go only after the renderer had been released. Clearing the
    // maker last lets the next rig install its own.
    ~RIG()
    {
        material->Release();
        world.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        renderer.Release();
        SetDirect3DMaker(nullptr);
    }
    // The calls the material makes for this draw, straight on the renderer.
    void Direct(QUAD& quad)
    {
        RENDERERDX9& r = renderer;
        // Stage 0 gets its filter here and again in the loop. The repeat belongs to the sequence
        // being mirrored, so removing it would make this side cheaper than the material's. When
        // the material's calls change, this list has to follow.
        r.SetTextureFilter(0, FILTER_TRILINEAL);
        r.SetAlphaTest(1);
        r.SetCullMode(0);
        r.SetZTest(true);
        r.SetZWrite(true);
        r.SetLightingCached(true);
        r.SetBlendMode(RENDERERDX9::BLEND_ALPHA);
        // The keys are emptied on each draw, so nothing from the previous one carries over into
        // the program lookup.
        r.vertexKey.Clear();
        r.pixelKey.Clear();
        for (int32_t stage = 0; stage < 2; ++stage) {
            r.SetTexture(stage, layer[stage]);
            r.SetTextureFilter(stage, FILTER_TRILINEAL);
            r.SetTexCoordChannel(stage, 0);
            r.SetTextureAddress(stage, 0, 0, 0);
        }
        r.UpdateTransforms();
        r.SetVertexShader(vertex);
        r.SetPixelShader(pixel);
        quad.RenderGeometry();
    }
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::shared_ptr<RECORDINGLOG> log;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;
    SHADERDX9MANAGER* materials = nullptr;
    RESOURCEMANAGER* programs = nullptr;
    PROGRAM* vertex = nullptr;
    PROGRAM* pixel = nullptr;
    TEXTUREMASTER* layer[2] = {};
    SHADERDX9MASTER* material = nullptr;
    bool ok = false;
};

// Device calls of one warmed-up draw, by either way.
double DeviceCalls(bool material)
{
    RIG rig(true);
    QUAD quad(rig.renderer);
    // The first pass pays for the state changes of a fresh renderer. Clearing the log at the start
    // of the second discards them, so what remains is one draw with everything already set.
    for (int i = 0; i < 2; ++i) {
        rig.log->Clear();
        if (material)
            rig.material->Render(&quad, 1.0f);
        else
            rig.Direct(quad);
    }
    return double(rig.log->Records().size());
}

void BM_MaterialDraw(benchmark::State& state)
{
    // Counted before the timed rig is built: the logging rig is destroyed when the call returns,
    // which leaves the global pointers and the maker free for the next one.
    const double calls = DeviceCalls(true);
    RIG rig(false);
    if (!rig.ok) {
        state.SkipWithError("no device");
        return;
    }
    QUAD quad(rig.renderer);
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.material->Render(&quad, 1.0f));
    state.SetItemsProcessed(state.iterations());
    state.counters["device_calls"] = calls;
}
BENCHMARK(BM_MaterialDraw);

void BM_SameCallsOnTheRenderer(benchmark::State& state)
{
    // Same counting as in BM_MaterialDraw but through Direct, so a difference between the two
    // counters shows device calls that only one of the paths makes.
    const double calls = DeviceCalls(false);
    RIG rig(false);
    if (!rig.ok) {
        state.SkipWithError("no device");
        return;
    }
    QUAD quad(rig.renderer);
    for (auto _ : state) {
        rig.Direct(quad);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["device_calls"] = calls;
}
BENCHMARK(BM_SameCallsOnTheRenderer);

} // namespace

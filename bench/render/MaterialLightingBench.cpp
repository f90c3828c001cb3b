// A lit multilayer material drawn with the built-in programs on the null device, lit per vertex
// (no normal map) and per pixel (a normal map), by a directional and a point light. Counters:
// constant_registers, the four-float registers the draw sends to the device's programs (vertex
// and pixel), and device_calls, both counted once on a logging device: per-pixel lighting moves
// the light constants from the vertex to the pixel program rather than adding to them.
#include "core/interfaces/IRenderer.h"
#include "Resources/system/BgLoaders.h"
#include "core/kernel/Kernel.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/device/RenderObject.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include "Resources/ResourceTestKinds.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vossik;

// Supplies the draw call for the material. The light bits it inherits from RENDEROBJECT must be
// set by the caller before drawing, as they name the frame lights that reach it.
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

// One lit scene: two textures, the built-in programs, one material and two lights. The normalMap
// flag changes the material alone, so the two variants differ in nothing else.
struct RIG {
    RIG(bool logging, bool normalMap)
    {
        ok = vossik_bench::BENCHDEVICE::Start(renderer, logging, log);
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        // Per-pixel lighting is allowed in both variants and set before the material is acquired;
        // the presence of the normal map then decides which way the draw is lit.
        renderer.SetOptionValue(OPT_PPL, 1);
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        TEXTUREBASEDX9::InstallFactory();
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(0);
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        programs = new DIRECTXSHADERMANAGER();
        world->registry->AddManager(programs, "APISHADER", 0x10);
        // Called once the manager is in the registry and before any material is made, so the
        // programs exist by the time one is acquired.
        programs->CreateBuiltInPrograms();
        materials = new SHADERDX9MANAGER();
        world->registry->AddManager(materials, "SHADER", 0x14);
        lights = new LIGHTMANAGER();
        world->registry->AddManager(lights, "LIGHT", 0x02);
        for (const char* name : {"albedo", "bumps"}) {
            auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
            t->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
            t->SetColorWidth(8);
            t->SetColorHeight(8);
        }
        material = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("m"));
        material->SetType(SHADERMASTER::TYPE_MULTILAYER);
        material->SetLighting(true);
        material->SetMultilayerDiffuse("albedo");
        if (normalMap)
            material->SetMultilayerNormalTexture("bumps");
        material->Acquire();
        // Walks all texture slots because the material, not this code, decides which slot a
        // texture occupies. Empty slots return null and are skipped; without a normal map "bumps"
        // is created but not attached.
        for (int i = 0; i < SHADERMASTER::kTextureSlots; ++i)
            if (TEXTUREMASTER* t = material->GetLayerTexture(i)) {
                if (BGLOADINGITEM* item = t->LoadingItem())
                    BGLOADERS::Current()->LoadNow(item);
                BGLOADERS::Current()->DrainDoneList();
            }
        for (int32_t type : {int32_t(LIGHTMASTER::DIRECTIONAL), int32_t(LIGHTMASTER::POINT)}) {
            auto* m = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster(type == LIGHTMASTER::POINT ? "p" : "d"));
            m->SetType(type);
            m->SetColor(RGB(200, 180, 160));
            // The master's id leads to the resource that represents the light in the scene.
            // Position and the active flag belong to that resource, while type and colour are set
            // on the master.
            auto* l = dynamic_cast<LIGHTRESOURCE*>(world->registry->GetResourceById(m->id));
            l->SetPosition(VECTOR3(1, 2, -3));
            l->SetActive(true);
            // Steps the light after its position and active flag are set, so the frame selection
            // below works from the updated light.
            l->Step();
        }
        // Runs once both lights are active. They are the only two in the manager, which is why the
        // quads use light bits 3, binary 11.
        lights->SelectFrameLights();
        // The format with tangents is used for both variants, so the vertex layout does not add to
        // the difference between them.
        renderer.SetVertexFormat(VF_LIGHTED3DTG);
    }
    // Releases the material first, then the registry with the light, texture and program managers,
    // while the globals and the renderer are still there. The renderer follows, and the maker is
    // cleared for the next rig.
    ~RIG()
    {
        material->Release();
        world.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        renderer.Release();
        SetDirect3DMaker(nullptr);
    }
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::shared_ptr<RECORDINGLOG> log;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr;
    SHADERDX9MANAGER* materials = nullptr;
    LIGHTMANAGER* lights = nullptr;
    SHADERDX9MASTER* material = nullptr;
    bool ok = false;
};

// Registers sent and device calls of one warmed-up draw.
void Traffic(bool normalMap, double* registers, double* calls)
{
    RIG rig(true, normalMap);
    QUAD quad(rig.renderer);
    quad.lightBits = 3;
    // The first draw compiles the programs and sends every state and constant. The second clears
    // the log before drawing, so the figures cover only what a repeated draw still sends.
    for (int i = 0; i < 2; ++i) {
        rig.log->Clear();
        rig.material->Render(&quad, 1.0f);
    }
    *registers = 0;
    const std::vector<D3DRECORD> records = rig.log->Records();
    // Adds up the register counts of the constant uploads for both program types, taken from the
    // second logged argument. One upload of 4 and one of 10 registers give 14, while device_calls
    // counts them as 2.
    for (const D3DRECORD& r : records)
        if (r.call == "SetVertexShaderConstantF" || r.call == "SetPixelShaderConstantF")
            *registers += double(r.args[1]);
    *calls = double(records.size());
}

void BM_LitMultilayerDraw(benchmark::State& state)
{
    const bool perPixel = state.range(0) != 0;
    double registers = 0, calls = 0;
    // Runs with its own logging rig, gone before the timed rig below is built, so logging costs
    // nothing in the measured loop.
    Traffic(perPixel, &registers, &calls);
    RIG rig(false, perPixel);
    if (!rig.ok) {
        state.SkipWithError("no device");
        return;
    }
    QUAD quad(rig.renderer);
    quad.lightBits = 3;
    rig.material->Render(&quad, 1.0f); // compiles the permutations
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.material->Render(&quad, 1.0f));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(perPixel ? "per pixel" : "per vertex");
    state.counters["constant_registers"] = registers;
    state.counters["device_calls"] = calls;
}
// Argument 0 is the run without a normal map, 1 the run with it.
BENCHMARK(BM_LitMultilayerDraw)->Arg(0)->Arg(1);

} // namespace

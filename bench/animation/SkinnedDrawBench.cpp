// The processor path's draw of a skeletal model copy (one 10,000-vertex submesh, 4 influences
// over 60 bones, tangents on) by the Direct3D 9 renderer on the null device: skinning into the
// shared 48-byte buffer, its lock, the part's material and the indexed draw. Beside it, the bare
// fill of the same posed model into a 48-byte array through the library's renderer interface.
// Culling is off (as in a shadow-map pass) so every iteration draws.
#include "../../tests/Resources/MemoryFiles.h"
#include "../../tests/animation/SkelFileBuilder.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceMaster.h"
#include "animation/BonedModelSkel.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/SkinMaterials.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/Random.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderObject.h"
#include "render/dx9/RendererDX9.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// These counts also go into the mesh file's header, and the loops that write the vertices and
// faces must produce exactly as many.
constexpr int kBones = 60;
constexpr int kVertices = 10000;
constexpr int kFaces = 6000;

// Every material draws the object's geometry straight away.
class DRAWMATERIALS : public SKINMATERIALS {
public:
    // Makes a master at the first request for a name and returns the same pointer afterwards. The
    // map owns it, so callers must not delete it.
    RESOURCEMASTER* Find(const char* name) override
    {
        auto& slot = m_materials[name];
        if (!slot)
            slot = std::make_unique<RESOURCEMASTER>(name, nullptr);
        return slot.get();
    }
    RESOURCEMASTER* Create(const char* name) override { return Find(name); }
    // Acquiring and releasing count nothing: the masters live until this object is destroyed.
    void Acquire(RESOURCEMASTER*) override {}
    bool Release(RESOURCEMASTER*) override { return true; }
    bool IsOpaque(RESOURCEMASTER*) override { return true; }
    bool Draw(RESOURCEMASTER*, RENDEROBJECT* object, float) override
    {
        object->RenderGeometry();
        return true;
    }

private:
    std::map<std::string, std::unique_ptr<RESOURCEMASTER>> m_materials;
};

// Copies by range rather than as a C string, so zero bytes in the binary files survive.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

float Signed() { return float(Random15()) / 16383.5f - 1.0f; }

// Returns a unit quaternion as x, y, z, w. The last component is between 1 and 3 before the
// division, so n is never zero.
std::vector<float> Rotation()
{
    float q[4] = {Signed(), Signed(), Signed(), Signed() + 2.0f};
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// Writes the skeleton, animation, mesh, configuration and material list into the in-memory files.
// The configuration ties them together by name, so renaming a file here means changing its line
// there.
void PutFixture(vossik_test::MEMORYFILES& files)
{
    SeedRandom(11);
    std::vector<BoneSpec> bones;
    // The bones form a single chain: bone i has parent i - 1 and child i + 1, the root has parent
    // -1 and bone 59 has no child.
    for (int i = 0; i < kBones; ++i)
        bones.push_back({"bone" + std::to_string(i), {0, 0.1f, 0}, {0, 0, 0, 1}, i - 1,
                         i + 1 < kBones ? std::vector<int>{i + 1} : std::vector<int>{}});
    files.Put("data/art/d/rig.ksf", Text(Ksf(1010, bones)));
    std::vector<TrackSpec> tracks;
    for (int b = 0; b < kBones; ++b) {
        TrackSpec track{b, {}};
        // Two keys per bone, at 0 and 1 s, with different rotations, so a time between them needs
        // a real interpolation.
        for (int k = 0; k < 2; ++k) {
            const std::vector<float> r = Rotation();
            track.keys.push_back({float(k), {0, 0.1f, 0}, {r[0], r[1], r[2], r[3]}});
        }
        tracks.push_back(track);
    }
    files.Put("data/art/d/pose.kaf", Text(Kaf(1010, 0, {}, 1.0f, tracks)));
    FileBuilder mesh;
    // The length of 4 takes in the string's terminating zero. The file is a plain sequence of
    // values, so the order of these calls is the format and cannot be changed.
    mesh.Raw("KMF", 4).I(1010).I(0).I(1);
    mesh.I(0).I(kVertices).I(kFaces).I(0).I(0).I(1);
    for (int v = 0; v < kVertices; ++v) {
        mesh.Fs({Signed() * 2, Signed() * 2, Signed() * 2, 0, 0, 1}).I(-1).I(0).Fs({Signed(), Signed()});
        mesh.I(4);
        float left = 1.0f;
        for (int k = 0; k < 4; ++k) {
            // The weights come out as 0.5, 0.25, 0.125 and 0.125, the last taking what is left so
            // that they sum to 1.
            const float w = k == 3 ? left : left * 0.5f;
            left -= w;
            mesh.I(Random15() % kBones).Fs({w});
        }
    }
    // Random corners, each below kVertices. The triangles have no meaningful shape; only their
    // number and valid indices matter on a null device.
    for (int f = 0; f < kFaces; ++f)
        mesh.I(Random15() % kVertices).I(Random15() % kVertices).I(Random15() % kVertices);
    files.Put("data/art/d/rig.kmf", Text(mesh.Bytes()));
    files.Put("data/art/d/rig.cfg", "skeleton = rig.ksf\nanimation = pose:pose.kaf\nmesh = rig.kmf\n");
    files.Put("data/art/d/rig.mat.txt", "skin\n");
}

// Sets up the renderer, kernel and model a draw needs. It installs process-wide pointers and hooks
// and its destructor clears them, so only one may exist at a time.
struct RIG {
    RIG()
    {
        LoadRunnersInformation();
        ERRORLOG::SetTestHook([](const char*) {});
        g_Shell.windowsVersion = 9;
        // Must precede Init, so that the renderer comes up on the null device.
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeNullDirect3D(); });
        ok = renderer.Init() == 0;
        // With hardware skinning off the draw takes the processor path, and with tangents on that
        // path has the tangent field to fill too.
        renderer.caps[CAP_CANHANDLETANGENTS] = 1;
        renderer.caps[CAP_CANDOHARDWARESKIN] = 0;
        renderer.renderingShadowMaps = true;
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        // The files, the materials and the global pointers are all in place before the model is
        // loaded.
        PutFixture(files);
        SKINMATERIALS::Set(&materials);
        manager = std::make_unique<BONEDMODELSKELMANAGER>();
        model = static_cast<BONEDMODELSKELMASTER*>(manager->CreateAndAddMaster("rig"));
        model->SetFileName("d/rig.cfg");
        model->LoadInBackground();
        // Asked straight after the load call, without waiting, so the model counts as usable only
        // if it is built by then.
        ok = ok && model->IsBuilt();
        // Stays null when the load failed or the copy is of another type; the last line of the
        // constructor turns that into ok = false.
        copy = ok ? dynamic_cast<BONEDMODELSKELRESOURCE*>(model->AcquireCopy()) : nullptr;
        if (copy) {
            copy->SetActive(true);
            ok = copy->IsReady() && copy->PlayAnimation("pose", true, 1.0f, 0.5f, 0, nullptr) >= 0;
            // Moves the animation off its first key once. The timed loops do not advance it, so
            // every iteration skins the same pose.
            copy->GetSkelModel()->Update(0.1f);
        }
        ok = ok && copy;
    }
    // Undoes the set-up from the user down to the used: the copy goes before its manager, the
    // manager before the materials are withdrawn, and the renderer is released last of the
    // objects.
    ~RIG()
    {
        if (copy)
            copy->Release();
        manager.reset();
        SKINMATERIALS::Set(nullptr);
        g_Renderer = nullptr;
        g_Kernel = nullptr;
        renderer.Release();
        SetDirect3DMaker(nullptr);
        ERRORLOG::SetTestHook(nullptr);
    }
    KERNEL kernel;
    RENDERERDX9 renderer;
    vossik_test::MEMORYFILES files;
    DRAWMATERIALS materials;
    std::unique_ptr<BONEDMODELSKELMANAGER> manager;
    BONEDMODELSKELMASTER* model = nullptr;
    BONEDMODELSKELRESOURCE* copy = nullptr;
    bool ok = false;
};

void BM_ProcessorPathDraw(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count, and
    // each call builds a fresh RIG, outside the timed loop.
    RIG rig;
    if (!rig.ok) {
        // Reports the failure and returns before the loop, as copy may be null here.
        state.SkipWithError("model not built");
        return;
    }
    for (auto _ : state) {
        rig.copy->Render();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ProcessorPathDraw)->Unit(benchmark::kMicrosecond);

void BM_FillSameData(benchmark::State& state)
{
    RIG rig;
    if (!rig.ok) {
        state.SkipWithError("model not built");
        return;
    }
    // The same 48 bytes as the stride passed below: 12 + 12 + 16 + 8.
    struct RECORD {
        float position[3], normal[3], tangent[4], uv[2];
    };
    std::vector<RECORD> buffer(kVertices);
    // Goes to the library's renderer directly, leaving out the buffer lock, the material and the
    // draw call. The fixture's fixed seed makes the pose equal to the one BM_ProcessorPathDraw
    // draws.
    SkelRenderer& skin = *rig.copy->GetSkelModel()->GetRenderer();
    for (auto _ : state) {
        skin.BeginRendering();
        skin.SelectMeshSubmesh(0, 0);
        skin.GetVertices(buffer[0].position, 48);
        skin.GetNormals(buffer[0].normal, 48);
        skin.GetTangentSpaces(0, buffer[0].tangent, 48);
        skin.GetTextureCoordinates(0, buffer[0].uv, 48);
        skin.EndRendering();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_FillSameData)->Unit(benchmark::kMicrosecond);

} // namespace

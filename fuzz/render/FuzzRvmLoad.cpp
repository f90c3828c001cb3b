// A static mesh file from the fuzzer's bytes through RenderVertexModelMASTER::LoadModel, served by
// the in-memory file loader on the recording back end (with and without the tangent capability,
// by the first byte's low bit), then an instance made, stepped and asked for its tags and
// vertices: nothing may be read or written outside the file or the arrays it sizes.
#include "RecordingRenderer.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/MemoryFileLoader.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RendererDX9.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

using namespace vossik;

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        g_Kernel = &kernel;
        // Released buffers are destroyed at the next collection turn instead of after a second.
        kernel.realStep = 2.0f;
        registry = new RESOURCES();
        g_Resources = registry;
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        models = new RenderVertexModelMANAGER();
        registry->AddManager(models, "RenderVertexModel", 0x02);
        fuzzing::StartRecordingRenderer(renderer, "rvm_load");
    }
    KERNEL kernel;
    RESOURCES* registry = nullptr;
    SHADERMANAGER* shaders = nullptr; // owned by the registry
    RenderVertexModelMANAGER* models = nullptr;
    RENDERERDX9 renderer;
    MEMORYFILES files;
};

void Exercise(RenderVertexModelMASTER* t)
{
    auto* copy = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
    if (!copy)
        return;
    copy->SetActive(true);
    copy->SetPosition(VECTOR3(1, 2, 3));
    copy->Step();
    for (const auto& tag : t->GetTags()) {
        std::unique_ptr<ATTACHABLETAG> found(copy->GetTag(tag->name));
        if (found)
            found->GetWorldPosition();
    }
    VECTOR3 positions[64];
    VECTOR2 uvs[64];
    t->FillBufferWithVertexData(positions, 64, uvs);
    copy->ChangeAllMaterials("fuzzmat");
    copy->ResetMaterials();
    copy->SetActive(false);
    copy->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    world->files.Put("data/art/fuzz.rvm", std::vector<uint8_t>(data, data + size));
    world->renderer.caps[CAP_CANHANDLETANGENTS] = size > 0 && (data[0] & 1) ? 1 : 0;
    auto* t = static_cast<RenderVertexModelMASTER*>(world->models->CreateAndAddMaster("fuzz"));
    t->SetFileName(LITESTRING("fuzz.rvm"));
    Exercise(t);
    t->DestroyCopies(true);
    t->Unload();
    world->models->UnloadMaster(t);
    // Materials the file named go too, so that they do not pile up between inputs.
    for (RESOURCEMASTER* m = world->shaders->firstMaster; m; m = world->shaders->firstMaster)
        world->shaders->UnloadMaster(m);
    for (int turn = 0; turn < 3; ++turn)
        world->renderer.CollectUnusedBuffers();
    return 0;
}

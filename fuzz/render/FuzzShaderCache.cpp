// The compiled-program cache reader on any bytes, over test templates ("simple/vs",
// "simple/ps", "composite/ps") on the recording back end. The input is the cache file; a seed
// starts with the Direct3D 9 identity words (3, 0) so that the records are reached.
#include "RecordingRenderer.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/base/CallbackList.h"
#include "core/objects/RunnerRegistry.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
        registry = new RESOURCES();
        g_Resources = registry;
        programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        fuzzing::StartRecordingRenderer(renderer, "shader_cache");
    }
    // Fresh templates for each input, so that permutations do not pile up between runs.
    void MakePrograms()
    {
        for (const char* name : {"simple/vs", "simple/ps", "composite/ps"})
            if (RESOURCEMASTER* m = programs->FindMaster(name))
                programs->UnloadMaster(m);
        auto add = [this](const char* name, int32_t type) {
            auto* p = static_cast<APISHADERMASTER*>(programs->CreateAndAddMaster(name));
            p->SetShaderType(type);
        };
        add("simple/vs", APISHADERMASTER::kVertexShader);
        add("simple/ps", APISHADERMASTER::kPixelShader);
        add("composite/ps", APISHADERMASTER::kPixelShader);
    }
    KERNEL kernel;
    RESOURCES* registry = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr; // owned by the registry
    RENDERERDX9 renderer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    world->MakePrograms();
    world->programs->ReadShaderCache(data, size);
    return 0;
}

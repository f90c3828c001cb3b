// Track texts from any bytes, compiled into a keyframed effect whose tracks animate an actor and
// a placed copy, then played for 200 steps of fuzzed lengths (with restarts and pauses). Bad
// entries may only be reported; gotos must stay bounded; no command or track may name a track
// beyond the eight.
// Input: byte 0 flags (bit 0 Loop, bit 1 binds odd tracks to the copy instead of the actor),
// byte 1 the total length in tenths of a second, then up to eight '\0'-separated track texts; the
// bytes after the eighth text (or all of them again, when there are none) give the step lengths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "fx/keys/KeyCommand.h"
#include "fx/keys/KeyFx.h"

using namespace vossik;

namespace {

class PROPMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new ATTACHABLERESOURCE(this); }
};

class PROPMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PROPMASTER(name, this); }
    const char* GetTypeCode() const override { return "PLCD"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

// The registry, scene, actor and copy; they live until the process ends (no loader threads).
struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        InstallSceneDefaults();
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = new RESOURCES();
        g_Resources = registry;
        auto* props = new PROPMANAGER();
        props->hasTemplateFile = true;
        registry->AddManager(props, "PLACED", 0x10);
        props->CreateAndAddMaster("box");
        keyFx = new KEYFXMANAGER();
        registry->AddManager(keyFx, "KEYFX", 0x00);
        tracks = new KEYFXTRACKMANAGER();
        tracks->hasTemplateFile = true;
        registry->AddManager(tracks, "KEYFXTRACK", 0x10);
        for (int t = 0; t < KEYFXMASTER::kMaxTracks; ++t)
            tracks->CreateAndAddMaster(("t" + std::to_string(t)).c_str());
        g_Renderer = new IRENDERER();
        g_Kernel = &kernel;
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        actor = static_cast<ACTOR*>(scene->CreateActor(0));
        actor->SetName("Target");
        actor->SetActivation(ACTIVATION_MANUALLY);
        actor->SetDeactivation(DEACTIVATION_MANUALLY);
        actor->SetActive(true);
        copy = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName("PLCD:box"));
    }

    RESOURCES* registry = nullptr;
    KEYFXMANAGER* keyFx = nullptr;
    KEYFXTRACKMANAGER* tracks = nullptr;
    SCENE* scene = nullptr;
    ACTOR* actor = nullptr;
    ATTACHABLERESOURCE* copy = nullptr;
    KERNEL kernel;
};

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD world;
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const float length = float(data[1]) / 10.0f;
    const char* at = reinterpret_cast<const char*>(data + 2);
    const char* end = reinterpret_cast<const char*>(data + size);
    std::vector<std::string> texts;
    while (at < end && texts.size() < size_t(KEYFXMASTER::kMaxTracks)) {
        const char* stop = static_cast<const char*>(std::memchr(at, 0, size_t(end - at)));
        const char* last = stop ? stop : end;
        texts.emplace_back(at, size_t(last - at));
        at = stop ? stop + 1 : end;
    }
    const uint8_t* steps = reinterpret_cast<const uint8_t*>(at);
    size_t stepCount = size_t(end - at);
    if (stepCount == 0) {
        steps = data;
        stepCount = size;
    }

    auto* t = static_cast<KEYFXMASTER*>(world.keyFx->CreateAndAddMaster("fuzzed"));
    t->SetLoop((flags & 1) != 0);
    t->SetTotalLength(length);
    for (size_t i = 0; i < texts.size(); ++i) {
        static_cast<KEYFXTRACKMASTER*>(world.tracks->FindMaster(("t" + std::to_string(i)).c_str()))
            ->SetScript(LITESTRING(texts[i].c_str()));
        const bool onCopy = (flags & 2) && (i & 1) && world.copy;
        t->trackObjects[i] = onCopy ? world.copy->id : world.actor->id;
        t->SetTracks(int32_t(i), LITESTRING(("t" + std::to_string(i)).c_str()));
    }
    auto* fx = dynamic_cast<KEYFXRESOURCE*>(t->AcquireCopy());
    Check(fx != nullptr);
    fx->SetActive(true);
    for (const auto& [key, command] : t->Commands())
        Check(command && command->track >= 0 && command->track < KEYFXMASTER::kMaxTracks);
    for (int k = 0; k < 200; ++k) {
        const uint8_t b = steps[size_t(k) % stepCount];
        world.kernel.gameStep = b == 255 ? 3.0f : float(b) / 255.0f * 0.2f;
        fx->Step();
        if (b == 254)
            fx->Restart();
        else if (b == 253)
            world.keyFx->TogglePauseAll();
        Check(fx->trackCount >= 0 && fx->trackCount <= KEYFXMASTER::kMaxTracks);
    }
    fx->Release();
    world.keyFx->UnloadMaster(t);
    // The tracks' texts go before the input returns (else libFuzzer, seeing more allocations
    // than frees, runs it again and scans the heap for a leak).
    for (size_t i = 0; i < texts.size(); ++i)
        static_cast<KEYFXTRACKMASTER*>(world.tracks->FindMaster(("t" + std::to_string(i)).c_str()))
            ->SetScript(LITESTRING());
    world.actor->SetBehaviorPosition(VECTOR3());
    return 0;
}

// Records of (row, element index, text) set an actor's attributes from text: slots, bones, box,
// physics, path and movement rows among them. Each text is also looked up as a context name,
// and the actor steps once after every record. Nothing may be read or written outside the
// actor's slots, and the actor must step whatever it was given. Every slot instance, effect
// copy and physics link the actor took is given back when it is removed.
// Input: per record one row byte (modulo the row count), a little-endian int32 index, a
// length byte and that many bytes of text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Resources/ActorResourcesManager.h"
#include "Resources/ActorResourcesMaster.h"
#include "Resources/AttachableMaster.h"
#include "Resources/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/Resources.h"
#include "Scene/Actor.h"
#include "Scene/PhysicWorld.h"
#include "Scene/Scene.h"
#include "animation/AnimatedModel.h"
#include "collision/physics/PhysicManager.h"
#include "core/App.h"
#include "core/EngineRunners.h"
#include "core/IRenderer.h"
#include "core/ErrorLog.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "fx/KeyFx.h"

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

class MODELMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new ANIMATEDMODELMASTER(name, this); }
    const char* GetTypeCode() const override { return "AMDL"; }
    int32_t GetTypeId() const override { return runner::ANIMATEDMODELMASTER.id; }
};

template <class M> M* Add(RESOURCES& registry, M* manager, const char* type)
{
    manager->hasTemplateFile = true;
    registry.AddManager(manager, type, 0x10);
    return manager;
}

// The registry, scene and a target actor; they live until the process ends (no loader threads).
struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        InstallSceneDefaults();
        InstallPathKinds();
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = new RESOURCES();
        g_Resources = registry;
        Add(*registry, new PROPMANAGER(), "PLACED")->CreateAndAddMaster("box");
        auto* hero = static_cast<ANIMATEDMODELMASTER*>(Add(*registry, new MODELMANAGER(), "ANIMATEDMODEL")
                                                           ->CreateAndAddMaster("hero"));
        hero->SetTag("Hand", MODELTAGPLACE{});
        auto* crate = static_cast<ACTORRESOURCESMASTER*>(
            Add(*registry, new ACTORRESOURCESMANAGER(), "ACTORRESOURCES")->CreateAndAddMaster("crate"));
        crate->SetResources(0, LITESTRING("AMDL:hero"));
        crate->SetResources(2, LITESTRING("PLCD:box"));
        crate->SetResourcesBoneAttach(2, LITESTRING("0,Hand"));
        crate->SetResourcesTrack(2, LITESTRING("spin"));
        Add(*registry, new KEYFXMANAGER(), "KEYFX")->CreateAndAddMaster("spin");
        auto* paths = new PATHMANAGER();
        paths->hasTemplateFile = true;
        registry->AddManager(paths, "PATH", 0x02);
        auto* line = static_cast<PATHMASTER*>(paths->CreateAndAddMaster("line"));
        line->MarkLoaded();
        for (float x : {0.0f, 4.0f, 10.0f}) {
            line->Points().emplace_back();
            line->Points().back().position = VECTOR3(x, 0.0f, x * 0.5f);
        }
        line->SetCurvature(kPathHermite);
        line->CalculateLengths();
        auto* physics = Add(*registry, new PHYSICMANAGER(), "PHYSIC");
        physics->CreateAndAddMaster("ball");
        physics->SetPhysicsEnabled(true);
        // The scene steps only beside a renderer.
        g_Renderer = new IRENDERER();
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        InstallPhysicsActors();
        target = static_cast<ACTOR*>(scene->CreateActor(0));
        target->SetName("Target");
        target->SetActivation(ACTIVATION_MANUALLY);
        target->SetActive(true);
        target->SetActorResourcesTemplateName(LITESTRING("crate"));
        // The target binds its slot's track in its first step, before any input is counted.
        scene->Update(1.0f / 60.0f, -1.0f);
    }
    int SlotAndEffectCopies() const
    {
        int n = 0;
        for (const char* kind : {"PLCD", "AMDL", "KYFX"})
            for (RESOURCEMASTER* m = registry->FindManager(kind)->firstMaster; m; m = m->nextMaster)
                n += m->copiesInUse;
        return n;
    }
    RESOURCES* registry = nullptr;
    SCENE* scene = nullptr;
    ACTOR* target = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    static const int rows = [] {
        int n = 0;
        while (ACTOR::s_attributes[n].type != ATT_END)
            ++n;
        return n;
    }();
    SCENE& scene = *world->scene;
    const int copiesBefore = world->SlotAndEffectCopies();
    const int linksBefore = PHYSICMANAGER::Instance()->LinkCount();
    auto* actor = static_cast<ACTOR*>(scene.CreateActor(0));
    if (!actor)
        return 0;
    const SAFEID id = actor->id;
    actor->SetName("Fuzzed");
    actor->SetActivation(ACTIVATION_MANUALLY);
    actor->SetDeactivation(DEACTIVATION_MANUALLY);
    actor->SetActive(true);
    actor->SetActorResourcesTemplateName(LITESTRING("crate"));
    static float stamp = 0.0f;
    size_t at = 0;
    for (int records = 0; at + 6 <= size && records < 32; ++records) {
        const ATTINFO& row = ACTOR::s_attributes[data[at] % rows];
        int32_t index;
        std::memcpy(&index, data + at + 1, 4);
        size_t length = data[at + 5];
        at += 6;
        length = length < size - at ? length : size - at;
        const std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        CMDBASE::SetAttributeFromText(actor, row, index, 0, text.c_str());
        actor->FindObjectInMyContext(text.c_str());
        stamp += 1.0f;
        scene.Update(1.0f / 60.0f, stamp);
        if (!scene.GetActor(id))
            return 0; // an attached actor whose target went removed itself
    }
    actor->GetWorldBoundingBox();
    scene.RemoveActor(actor);
    if (world->SlotAndEffectCopies() > copiesBefore)
        __builtin_trap(); // a copy the removed actor took was not given back
    if (PHYSICMANAGER::Instance()->LinkCount() > linksBefore)
        __builtin_trap(); // so was a physics link
    return 0;
}

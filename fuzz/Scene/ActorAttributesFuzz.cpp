// Records of (row, element index, text) set an actor's attributes from text: slots, bones, box,
// physics, path and movement rows among them, and the rows of four spawners (group, scheduled
// group, pattern and area, named Group, Schedule, Pattern and Area so that texts can name them as
// members); a spawner's array row is also set at an index past its table size through its setter.
// Each text is also looked up as a context name, and the scene steps once after every record. Nothing may be read or written outside the
// actor's slots, and the actor must step whatever it was given. Every slot instance, effect
// copy and physics link the actor took is given back when it is removed.
// Input: per record one row byte (modulo the row count), a little-endian int32 index, a
// length byte and that many bytes of text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ActorFuzzKinds.h"

#include "core/interfaces/IResources.h"
#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/PhysicWorld.h"
#include "Scene/Scene.h"
#include "Scene/SceneTypes.h"
#include "animation/AnimatedModel.h"
#include "collision/physics/PhysicManager.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/interfaces/IRenderer.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "fx/keys/KeyFx.h"
#include "platform/Random.h"

using namespace vossik;

namespace {

using actorfuzz::Add;
using actorfuzz::MODELMANAGER;
using actorfuzz::PROPMANAGER;

// Actors an input may make (its own five among them). A spawner that spawns a copy of a spawner
// starts a chain that the same step walks on, copy after copy, to the scene's 6,000 slots (a
// second of work); beyond this count creation fails as on a full scene. Every generation of a
// chain runs the same code (copy, name, step, removal), so a longer chain only costs time: a
// campaign's corpus grows into chains (an eighth of its inputs, half of its time at 64), and side
// by side in 120 s campaigns of three seeds, 32 ran 1.2 to 1.9 times the inputs of 64 with the
// same coverage (6,471 to 6,621 against 6,500 to 6,646).
constexpr int kActorsPerInput = 32;
int g_actorsLeft = kActorsPerInput;
// Creations refused past the count, after which the input's records are still applied but the
// scene no longer steps. A spawner whose wait is a hair above zero tries 256 spawns a step, and
// every copy of it as many: refused, they cost 60 ms an input (a step of one such spawner is
// 256 refusals).
constexpr int kRefusalsPerInput = 256;
int g_refusals = 0;
// Spawners an input may make within that count: its own four and eight copies. A chain of
// spawner copies whose wait is a hair above zero tries 256 spawns a step in every copy, all
// refused once the count is spent: thousands of refusals in the one step the refusal bound
// cannot cut short (3 to 9 ms an input, where a usual one takes 0.2 to 0.4). Eight generations run
// the same code as thirty.
constexpr int kSpawnersPerInput = 4 + 8;
int g_spawnersLeft = kSpawnersPerInput;
bool g_isSpawnerType[kMaxActorTypes];
ACTORTYPETABLE::FACTORY g_factories[kMaxActorTypes];

template <int I>
ACTOR* BoundedFactory()
{
    if (g_actorsLeft <= 0 || (g_isSpawnerType[I] && g_spawnersLeft <= 0)) {
        ++g_refusals;
        return nullptr;
    }
    --g_actorsLeft;
    if (g_isSpawnerType[I])
        --g_spawnersLeft;
    return g_factories[I]();
}

// Every registered type's factory goes through the count above.
template <int... I>
void BoundFactories(std::integer_sequence<int, I...>)
{
    ((I < g_ActorTypes.count && g_ActorTypes.factories[I]
          ? (g_factories[I] = g_ActorTypes.factories[I], g_ActorTypes.factories[I] = &BoundedFactory<I>)
          : nullptr),
     ...);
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
        PATHMASTER* line = actorfuzz::AddLinePath(*registry);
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
        auto* spawned = static_cast<ACTOR*>(scene->CreateActor(0));
        spawned->SetName("Tpl");
        spawned->SetIsTemplate(true);
        // The target binds its slot's track in its first step, before any input is counted.
        scene->Update(1.0f / 60.0f, -1.0f);
        for (int32_t type : {SPAWNERGROUPBASE::s_actorTypeIndex, SPAWNERGROUP::s_actorTypeIndex,
                             SPAWNER::s_actorTypeIndex, SPAWNERAREA::s_actorTypeIndex})
            if (type >= 0 && type < kMaxActorTypes)
                g_isSpawnerType[type] = true;
        BoundFactories(std::make_integer_sequence<int, kMaxActorTypes>());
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

// The spawner kinds driven, in the order of their names; each takes its own class's rows, the
// pattern and area spawners the single spawner's too.
constexpr int kSpawnerKinds = 4;
const char* const kSpawnerNames[kSpawnerKinds] = {"Group", "Schedule", "Pattern", "Area"};

struct SPAWNERROW {
    int kind;
    const ATTINFO* row;
};

std::vector<SPAWNERROW> SpawnerRows()
{
    std::vector<SPAWNERROW> rows;
    auto add = [&rows](int kind, const ATTINFO* table) {
        for (; table->type != ATT_END; ++table)
            rows.push_back({kind, table});
    };
    add(0, SPAWNERGROUPBASE::s_attributes);
    add(1, SPAWNERGROUPBASE::s_attributes);
    add(1, SPAWNERGROUP::s_attributes);
    add(2, SPAWNER::s_attributes);
    add(2, SPAWNERSINGLE::s_attributes);
    add(3, SPAWNERAREA::s_attributes);
    add(3, SPAWNERSINGLE::s_attributes);
    return rows;
}

SPAWNERBASE* MakeSpawner(SCENE& scene, int kind)
{
    const int32_t types[kSpawnerKinds] = {SPAWNERGROUPBASE::s_actorTypeIndex, SPAWNERGROUP::s_actorTypeIndex,
                                          SPAWNER::s_actorTypeIndex, SPAWNERAREA::s_actorTypeIndex};
    auto* s = dynamic_cast<SPAWNERBASE*>(scene.CreateActor(types[kind]));
    if (!s)
        return nullptr;
    s->SetName(kSpawnerNames[kind]);
    s->SetActivation(ACTIVATION_MANUALLY);
    s->SetDeactivation(DEACTIVATION_MANUALLY);
    if (auto* single = dynamic_cast<SPAWNERSINGLE*>(s)) {
        single->SetSpawnObjectName(0, LITESTRING("Tpl"));
        // A try every sixth step: an area without interior costs up to 10,000 draws a try.
        single->SetWaitTime(VECTOR2(0.1f, 0.1f));
        // A spawn is a new actor of several KB (most of an input's time): four show the limit
        // at work; an input may raise it through the row.
        single->SetMaxSpawns(4);
    }
    return s;
}

// An array row at an index its table refuses, straight to the setter: the class's own guard.
void SetPastTheTable(CMDBASE* object, const ATTINFO& row, int32_t index, const char* text)
{
    switch (row.type) {
    case ATT_INT:
        row.setter.i(object, index, int32_t(std::strtol(text, nullptr, 10)));
        break;
    case ATT_FLOAT:
        row.setter.f(object, index, std::strtof(text, nullptr));
        break;
    case ATT_STRING:
        row.setter.s(object, index, LITESTRING(text));
        break;
    case ATT_V2: {
        VECTOR2 v;
        std::sscanf(text, "%f %f", &v.x, &v.y);
        row.setter.v2(object, index, v);
        break;
    }
    default:
        break;
    }
}

// With VOSSIK_FUZZ_DIGEST set, each input prints a digest of what it did (its reports, after
// every step the name, place and state of every actor in the scene, in name order, and after the
// last step every actor's attributes): the same
// inputs run in one process and each in a fresh one must print the same digests, the check that
// the kept world starts every input as a new one would.
const bool g_digest = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;
uint64_t g_hash = 0;

void Mix(const void* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        g_hash = (g_hash ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001b3ull;
}

void MixScene(SCENE& scene)
{
    std::vector<std::pair<std::string, const ACTOR*>> actors;
    for (ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
        actors.emplace_back(a->GetName() ? a->GetName() : "", a);
    std::sort(actors.begin(), actors.end());
    for (const auto& [name, a] : actors) {
        Mix(name.data(), name.size() + 1);
        const VECTOR3 p = a->GetPos();
        const bool active = a->IsActive();
        Mix(&p, sizeof p);
        Mix(&active, 1);
    }
}

// After the last step: every attribute element of every actor (array rows up to 32 elements), as
// text, in name order, so that what copies and setters left behind counts too.
void MixAttributes(SCENE& scene)
{
    std::vector<std::pair<std::string, ACTOR*>> actors;
    for (ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
        actors.emplace_back(a->GetName() ? a->GetName() : "", a);
    std::stable_sort(actors.begin(), actors.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    const int32_t stop = runner::KERNELCOMMANDS.id;
    char text[1024];
    for (const auto& [name, a] : actors) {
        for (int32_t c = a->GetTypeId(); c >= 0 && c < g_RunnerRegistry.count && c != stop;
             c = g_RunnerRegistry.parentId[c]) {
            for (const ATTINFO* row = g_RunnerRegistry.attributeTable[c]; row && row->type != ATT_END && row->name;
                 ++row) {
                if (row->type == ATT_OBJECT)
                    continue;
                for (int32_t i = 0; i < std::min(row->count, 32); ++i) {
                    SRESULT value;
                    a->GetAttribute(value, *row, i);
                    const int n = value.ToText(text, int(sizeof text));
                    Mix(row->name, std::strlen(row->name));
                    if (n > 0)
                        Mix(text, size_t(n));
                }
            }
        }
    }
}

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
    static const std::vector<SPAWNERROW> spawnerRows = SpawnerRows();
    SCENE& scene = *world->scene;
    if (g_digest) {
        g_hash = 0xcbf29ce484222325ull;
        ERRORLOG::SetTestHook([](const char* text) { Mix(text, std::strlen(text) + 1); });
    }
    // Every input draws the numbers a fresh start would (the world made none).
    SeedRandom(1);
    // The last input's actors are gone: the layer's walk ends where a new scene's would, and the
    // next actors switched on take their slots (their order of stepping) as in a new scene.
    scene.TrimActiveLayer();
    g_actorsLeft = kActorsPerInput;
    g_spawnersLeft = kSpawnersPerInput;
    g_refusals = 0;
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
    SAFEID spawners[kSpawnerKinds];
    for (int kind = 0; kind < kSpawnerKinds; ++kind)
        if (SPAWNERBASE* s = MakeSpawner(scene, kind))
            spawners[kind] = s->id;
    // Steps are told apart by their stamp alone; counting in floats would stop at 2^24 steps, so
    // the stamp runs through a million values. Only the target outlives an input, and a stamp
    // comes back only to an actor last stepped a million steps before.
    static int32_t step = 0;
    size_t at = 0;
    bool spawnersActive = false;
    for (int records = 0; at + 6 <= size && records < 32; ++records) {
        const size_t pick = data[at] % size_t(rows + int(spawnerRows.size()));
        int32_t index;
        std::memcpy(&index, data + at + 1, 4);
        size_t length = data[at + 5];
        at += 6;
        length = length < size - at ? length : size - at;
        const std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (pick < size_t(rows)) {
            CMDBASE::SetAttributeFromText(actor, ACTOR::s_attributes[pick], index, 0, text.c_str());
        } else {
            const SPAWNERROW& r = spawnerRows[pick - size_t(rows)];
            if (CMDBASE* s = scene.GetActor(spawners[r.kind])) {
                if (r.row->count > 1 && (index < 0 || index >= r.row->count))
                    SetPastTheTable(s, *r.row, index, text.c_str());
                else
                    CMDBASE::SetAttributeFromText(s, *r.row, index, 0, text.c_str());
            }
        }
        actor->FindObjectInMyContext(text.c_str());
        // The groups find their members by name on activation: after the first record's names.
        if (!spawnersActive) {
            spawnersActive = true;
            for (const SAFEID& s : spawners)
                if (ACTOR* a = scene.GetActor(s))
                    a->SetActive(true);
        }
        if (g_refusals < kRefusalsPerInput) {
            step = step % (1 << 20) + 1;
            scene.Update(1.0f / 60.0f, float(step));
            if (g_digest)
                MixScene(scene);
        }
        if (!scene.GetActor(id))
            break; // an attached actor whose target went removed itself
    }
    if (g_digest)
        MixAttributes(scene);
    for (const SAFEID& s : spawners)
        if (ACTOR* a = scene.GetActor(s))
            scene.RemoveActor(a);
    if (g_digest) {
        MixScene(scene);
        std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(g_hash));
        ERRORLOG::SetTestHook([](const char*) {});
    }
    if (!scene.GetActor(id))
        return 0;
    actor->GetWorldBoundingBox();
    scene.RemoveActor(actor);
    if (world->SlotAndEffectCopies() > copiesBefore)
        __builtin_trap(); // a copy the removed actor took was not given back
    if (PHYSICMANAGER::Instance()->LinkCount() > linksBefore)
        __builtin_trap(); // so was a physics link
    return 0;
}

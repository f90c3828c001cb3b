// The world of one loaded map: owns every actor through the actor table, keeps the active layer
// that is stepped each frame and deletes actors removed during an iteration only when the outermost
// Unlock ends it.
#include "Scene/Scene.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/EntityFile.h"
#include "Scene/ActivationSet.h"
#include "Scene/Actor.h"
#include "Scene/PhysicField.h"
#include "Scene/PhysicWorld.h"
#include "Scene/SceneTypes.h"
#include "Scene/net/NetActor.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace vossik {

// The registered actor types: index, script class, factory, name and whether editors place it.
ACTORTYPETABLE g_ActorTypes;

// Actor-type registry ----------------------------------------------------------------------------

int32_t ACTORTYPETABLE::Register(const RUNNERCLASS& cls, FACTORY factory, bool isPlaceable, int32_t* typeIndex)
{
    // Past the last index the tables would be overrun: refused with the fatal report.
    if (count >= kMaxActorTypes) {
        ERRORLOG::LogError("ERROR!! SCENE::LoadActorsInformation>FATAL ERROR, max number of supported actor types exceeded");
        return -1;
    }
    const int32_t i = count;
    classIds[i] = cls.id;
    if (cls.id >= 0 && cls.id < 512)
        typeOfClass[cls.id] = i;
    // 29 characters at most: the slot keeps its terminator.
    std::snprintf(names[i], kActorTypeNameSize, "%s", cls.typeName ? cls.typeName : "");
    factories[i] = factory;
    placeable[i] = isPlaceable ? 1 : 0;
    if (typeIndex)
        *typeIndex = i;
    count = i + 1;
    return i;
}

// Empties the table; every class maps to no type.
void ACTORTYPETABLE::Reset()
{
    count = 0;
    for (int32_t& t : typeOfClass)
        t = -1;
}

const char* ACTORTYPETABLE::Name(int32_t index, char (&out)[kActorTypeNameSize + 1]) const
{
    out[0] = 0;
    if (index >= 0 && index < count) {
        std::memcpy(out, names[index], kActorTypeNameSize);
        out[kActorTypeNameSize] = 0;
    }
    return out;
}

namespace {

template <class T> ACTOR* MakeActor() { return new T(); }

template <class T> void RegisterType(RUNNERCLASS& cls, bool placeable)
{
    g_ActorTypes.Register(cls, &MakeActor<T>, placeable, &T::s_actorTypeIndex);
}

} // namespace

void LoadActorsInformation()
{
    g_ActorTypes.Reset();
    RegisterType<ACTOR>(runner::ACTOR, true);
    RegisterType<CAMERA>(runner::CAMERA, true);
    RegisterType<SPAWNERBASE>(runner::SPAWNERBASE, false);
    RegisterType<SPAWNERSINGLE>(runner::SPAWNERSINGLE, false);
    RegisterType<SPAWNERAREA>(runner::SPAWNERAREA, true);
    RegisterType<SPAWNER>(runner::SPAWNER, true);
    RegisterType<SPAWNERGROUPBASE>(runner::SPAWNERGROUPBASE, false);
    RegisterType<SPAWNERGROUP>(runner::SPAWNERGROUP, true);
    RegisterType<TRIGGER>(runner::TRIGGER, true);
    RegisterType<PHYSICWORLD>(runner::PHYSICWORLD, true);
    RegisterType<PHYSICFIELD>(runner::PHYSICFIELD, true);
    RegisterType<GRAPHACTOR>(runner::GRAPHACTOR, true);
    RegisterType<ACTORGROUP>(runner::ACTORGROUP, true);
}

// Tables -----------------------------------------------------------------------------------------

CMDINFO SCENE::s_commands[] = {
    CMDINFO{"MoveAllActors", 0, 1, 1,
            [](CMDBASE* o, SRESULT& r, const CMDARGS& a) { static_cast<SCENE*>(o)->MoveAllActors(r, a); }},
    CMDINFO{"RotateAllActors", 0, 1, 1,
            [](CMDBASE* o, SRESULT& r, const CMDARGS& a) { static_cast<SCENE*>(o)->RotateAllActors(r, a); }},
    CMDINFO{"DuplicateActorsByName", 0, 2, 6,
            [](CMDBASE* o, SRESULT& r, const CMDARGS& a) { static_cast<SCENE*>(o)->DuplicateActorsByName(r, a); }},
    CMDINFO{},
};

ATTINFO SCENE::s_attributes[] = {
    VSK_ATT(SCENE, "AutoActivateActors", ATT_BOOL, GetAutoActivateActors, SetAutoActivateActors),
    ATTINFO{},
};

CALLBACKLIST& SCENE::FrameCallbacks()
{
    static CALLBACKLIST list;
    return list;
}

// Scene ------------------------------------------------------------------------------------------

SCENE::SCENE()
    : m_actors(std::make_unique<ACTORTABLE>("ACTOR", true)), m_activation(std::make_unique<ACTIVATIONSET>(m_actorFlags, kSceneActorCapacity))
{
    // Scripts reach the scene as "scene" once the kernel has named its root objects.
    if (IsRootNamespaceObjectRegistered("scene"))
        InitRootNamespaceObject(this, "scene");
}

// The scene owns every actor; they are all deleted with it.
SCENE::~SCENE()
{
    DeleteAllActors();
}

bool SCENE::Init()
{
    if (m_initialised) {
        ERRORLOG::LogError("%s> already initted!!!!", "SCENE::Init");
        return false;
    }
    // The engine's types first, so they always take indices 0 to 12; the game's follow.
    LoadActorsInformation();
    ActorTypeCallbacks.Run();
    m_initialised = true;
    return true;
}

// The actor type made for a script class, or -1.
int32_t SCENE::ActorTypeOfClass(int32_t classId) const
{
    if (classId < 0 || classId >= 512)
        return -1;
    const int32_t t = g_ActorTypes.typeOfClass[classId];
    return t >= 0 && t < g_ActorTypes.count && g_ActorTypes.classIds[t] == classId ? t : -1;
}

CMDBASE* SCENE::CreateActor(int32_t typeIndex)
{
    // Maps and peers supply the index: one outside the registered types is refused.
    if (typeIndex < 0 || typeIndex >= g_ActorTypes.count || !g_ActorTypes.factories[typeIndex]) {
        ERRORLOG::LogError("%s> actor type %d is not registered", "SCENE::CreateActor", int(typeIndex));
        return nullptr;
    }
    ACTOR* actor = g_ActorTypes.factories[typeIndex]();
    if (!actor)
        return nullptr;
    actor->scene = this;
    if (!m_actors->New(actor).IsSet()) {
        char typeName[kActorTypeNameSize + 1];
        ERRORLOG::LogError("SCENE::CreateActor - Could create insert actor type:%s",
                           g_ActorTypes.Name(typeIndex, typeName));
        // Not in the table: nobody could ever delete it, so it goes now.
        actor->scene = nullptr;
        delete actor;
        return nullptr;
    }
    m_actorFlags[actor->id.index] = actor->deactivation == DEACTIVATION_OCCLUDINGBOX ? SCENEFLAG_DEACTIVATEBYBOX : 0;
    actor->OnInsertedInScene();
    return actor;
}

// The first type whose name matches (case ignored), or null.
CMDBASE* SCENE::CreateActorByTypeName(const char* typeName)
{
    if (!typeName)
        return nullptr;
    for (int32_t i = 0; i < g_ActorTypes.count; ++i)
        if (strncasecmp(g_ActorTypes.names[i], typeName, kActorTypeNameSize) == 0)
            return CreateActor(i);
    return nullptr;
}

// A handle of another kind, or a stale one, gives null.
ACTOR* SCENE::GetActor(const SAFEID& id) const
{
    return id.type == SAFEID_ACTOR ? m_actors->GetObject(id, kSceneActorCapacity - 1) : nullptr;
}

CMDBASE* SCENE::GetActorBySafeId(const SAFEID& id) { return GetActor(id); }

ACTOR* SCENE::FindActor(const char* name) const { return name ? m_actors->FindByName(name) : nullptr; }

CMDBASE* SCENE::FindActorByName(const char* name) { return FindActor(name); }

void SCENE::SetActorActive(CMDBASE* actor, bool active)
{
    if (auto* a = dynamic_cast<ACTOR*>(actor))
        a->SetActive(active);
}

void SCENE::AttachActor(CMDBASE* actor, CMDBASE* target)
{
    auto* a = dynamic_cast<ACTOR*>(actor);
    auto* t = dynamic_cast<ACTOR*>(target);
    if (a && t)
        a->AttachTo(t);
}

// A new actor of the source's type, made a copy of it under a new name (not created yet).
CMDBASE* SCENE::DuplicateActor(CMDBASE* actor, const char* newName)
{
    auto* source = dynamic_cast<ACTOR*>(actor);
    if (!source)
        return nullptr;
    CMDBASE* copy = CreateActor(source->GetActorTypeIndex());
    if (copy)
        source->CopyTo(copy, newName);
    return copy;
}

VECTOR3 SCENE::GetActorPos(CMDBASE* actor)
{
    auto* a = dynamic_cast<ACTOR*>(actor);
    return a ? a->position : VECTOR3();
}

void SCENE::SetActorPos(CMDBASE* actor, const VECTOR3& position)
{
    if (auto* a = dynamic_cast<ACTOR*>(actor))
        a->SetPos(position);
}

// Removal ----------------------------------------------------------------------------------------

void SCENE::RemoveActor(ACTOR* actor)
{
    if (!actor)
        return;
    actor->SetActive(false);
    if (actor->netPart)
        actor->netPart->ReleaseNetworkPart();
    if (IsLocked()) {
        VSK_ASSERT(actor->id.index >= 0 && actor->id.index < kSceneActorCapacity,
                   "an actor removed that holds no position in the table");
        uint8_t& f = m_actorFlags[actor->id.index];
        // Listed once: a second removal within the lock adds nothing, so the list never
        // passes one entry per position.
        if (f & SCENEFLAG_REMOVEPENDING)
            return;
        VSK_ASSERT(m_deferredCount < kSceneActorCapacity, "more deferred removals than table positions");
        if (m_deferredCount < kSceneActorCapacity)
            m_deferred[m_deferredCount++] = actor->id;
        f |= SCENEFLAG_REMOVEPENDING;
        actor->removed = true;
        return;
    }
    if (ACTOR* taken = m_actors->Delete(actor->id)) {
        ForgetNumbering();
        delete taken;
    }
}

int32_t SCENE::NumberingStart(const std::string& name) const
{
    const auto it = m_numbering.find(name);
    return it == m_numbering.end() ? 1 : it->second;
}

void SCENE::NoteNumberingStart(const std::string& name, int32_t start)
{
    // A scene that never removes an actor keeps a bounded record: past this many names it
    // starts over (searches from 1 again, as correct as before).
    constexpr size_t kMaxNumberedNames = 1024;
    if (m_numbering.size() >= kMaxNumberedNames && !m_numbering.count(name))
        m_numbering.clear();
    m_numbering[name] = start;
}

void SCENE::RemoveActorById(const SAFEID& id) { RemoveActor(GetActor(id)); }

void SCENE::RemoveActorObject(CMDBASE* actor) { RemoveActor(dynamic_cast<ACTOR*>(actor)); }

void SCENE::FlushDeferredDeletions()
{
    if (m_deferredCount == 0)
        return;
    // Taken out first: an actor's deactivation may lock and unlock the scene (a spawner
    // removing its spawns), and the flush inside would walk this list again and delete the
    // actor still deactivating.
    const std::vector<SAFEID> pending(m_deferred, m_deferred + m_deferredCount);
    m_deferredCount = 0;
    for (const SAFEID& id : pending)
        if (ACTOR* actor = GetActor(id))
            RemoveActor(actor);
}

// Deletes every actor, each switched off first, then empties every list. A deactivation may remove
// other actors, so each handle is checked again before its deletion.
void SCENE::DeleteAllActors()
{
    std::vector<SAFEID> ids;
    ids.reserve(size_t(m_actors->Count()));
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a))
        ids.push_back(a->id);
    for (const SAFEID& id : ids) {
        ACTOR* actor = GetActor(id);
        if (!actor)
            continue;
        actor->SetActive(false);
        if (GetActor(id) == actor)
            delete m_actors->Delete(id);
    }
    m_actors->Clear();
    ForgetNumbering();
    m_deferredCount = 0;
    m_freeSlotCount = 0;
    m_layerHighWater = 0;
    m_activeCount = 0;
    std::memset(m_layer, 0, sizeof m_layer);
    std::memset(m_freeSlots, 0, sizeof m_freeSlots);
}

// Active layer -----------------------------------------------------------------------------------

int32_t SCENE::PutActorOnActiveLayer(ACTOR* actor)
{
    // Gives an active actor a slot in the stepped layer: a freed slot first, else the next one above
    // the high-water mark; a full layer is logged and the actor is not stepped.
    if (!actor)
        return -1;
    VSK_ASSERT(actor->layerSlot < 0 || actor->layerSlot >= kSceneActorCapacity || m_layer[actor->layerSlot] != actor,
               "an actor put on the active layer twice");
    int32_t slot;
    if (m_freeSlotCount > 0) {
        slot = m_freeSlots[--m_freeSlotCount];
        VSK_ASSERT(slot >= 0 && slot < m_layerHighWater && !m_layer[slot], "a free layer slot is taken or past the mark");
    } else if (m_layerHighWater < kSceneActorCapacity) {
        slot = m_layerHighWater++;
        if (m_layerHighWater == kSceneActorCapacity)
            ERRORLOG::LogError("%s> SCENE::PutActorOnLayer> ERROR: The active layer is full!!!!",
                               "SCENE::PutActorOnActiveLayer");
    } else {
        ERRORLOG::LogError("%s> SCENE::PutActorOnLayer> ERROR: The active layer is full!!!!",
                           "SCENE::PutActorOnActiveLayer");
        actor->layerSlot = -1;
        return -1;
    }
    m_layer[slot] = actor;
    actor->layerSlot = slot;
    ++m_activeCount;
    return slot;
}

// Frees the actor's layer slot for reuse.
void SCENE::RemoveFromActiveLayer(ACTOR* actor)
{
    if (!actor || actor->layerSlot < 0 || actor->layerSlot >= kSceneActorCapacity)
        return;
    // An actor that never got a slot must not free another actor's.
    if (m_layer[actor->layerSlot] != actor)
        return;
    VSK_ASSERT(m_freeSlotCount < kSceneActorCapacity, "more free layer slots than the layer has");
    m_freeSlots[m_freeSlotCount++] = actor->layerSlot;
    m_layer[actor->layerSlot] = nullptr;
    actor->layerSlot = -1;
    --m_activeCount;
}

void SCENE::TrimActiveLayer()
{
    while (m_layerHighWater > 0 && !m_layer[m_layerHighWater - 1])
        --m_layerHighWater;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_freeSlotCount; ++i)
        if (m_freeSlots[i] < m_layerHighWater)
            m_freeSlots[kept++] = m_freeSlots[i];
    m_freeSlotCount = kept;
}

// Frame ------------------------------------------------------------------------------------------

// One scene frame: the activation pass, the frame callbacks, the pre-update, every active actor's
// tick while the game plays, and the post-update, all under the lock so removals wait for the end.
// The lists are checked afterwards in builds with asserts.
void SCENE::Update(float dt, float stamp)
{
    VSK_ASSERT(OnMainThread(), "the scene stepped off the main thread");
    if (!m_initialised || !g_Renderer)
        return;
    if (g_Game && !g_Game->CanUpdateScene())
        return;
    Lock();
    RunActivationPass();
    FrameCallbacks().Run();
    OnPreUpdate(dt, stamp);
    const bool playing = !g_Game || g_Game->IsPlaying();
    // The mark is read anew at every slot: actors placed above the walk are stepped this frame.
    if (playing)
        for (int32_t slot = 0; slot < m_layerHighWater; ++slot)
            if (ACTOR* actor = m_layer[slot])
                actor->Tick(dt, stamp);
    OnPostUpdate(dt, stamp);
    Unlock();
    VSK_ASSERT(Validate(), "the scene's actor lists are broken");
}

bool SCENE::Validate(const char** why) const
{
    const char* fault = nullptr;
    if (!m_actors->Validate(&fault)) {
        if (why)
            *why = fault;
        return false; // the table reported it
    }
    int32_t taken = 0;
    std::vector<bool> listed(size_t(kSceneActorCapacity), false);
    if (m_layerHighWater < 0 || m_layerHighWater > kSceneActorCapacity)
        fault = "the active layer's high-water mark is out of range";
    for (int32_t slot = 0; slot < m_layerHighWater && !fault; ++slot) {
        const ACTOR* actor = m_layer[slot];
        if (!actor)
            continue;
        ++taken;
        if (actor->layerSlot != slot)
            fault = "an actor on the active layer names another slot";
        else if (m_actors->GetObject(actor->id) != actor)
            fault = "the active layer holds an actor the table does not";
    }
    for (int32_t i = 0; i < m_freeSlotCount && !fault; ++i) {
        const int32_t slot = m_freeSlots[i];
        if (slot < 0 || slot >= m_layerHighWater || m_layer[slot] || listed[size_t(slot)])
            fault = "a free layer slot is taken, out of range or listed twice";
        else
            listed[size_t(slot)] = true;
    }
    if (!fault && (taken != m_activeCount || taken + m_freeSlotCount != m_layerHighWater))
        fault = "the active count or the free slots do not add up";
    if (!fault && (m_deferredCount < 0 || m_deferredCount > kSceneActorCapacity))
        fault = "the deferred removals run past the table";
    if (fault)
        ERRORLOG::LogError("SCENE::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

void SCENE::RunActivationPass()
{
    // Switches actors by their rules and the volume marks: always-active actors on; active actors
    // that left every volume off, once they have been active for their deactivation delay; on-start
    // actors on at their first pass; box-activated actors on when inside a volume and the scene may
    // activate them.
    VSK_ASSERT(IsLocked(), "the activation pass ran outside the scene lock");
    m_activation->MarkVolumes();
    // The next position is fetched before acting: an activation may rename or remove actors.
    for (int16_t pos = m_actors->FirstPosition(), next = -1; pos >= 0; pos = next) {
        next = m_actors->NextPosition(pos);
        const uint8_t f = m_actorFlags[pos];
        if (f & (SCENEFLAG_TEMPLATE | SCENEFLAG_REMOVEPENDING))
            continue;
        m_actorFlags[pos] = uint8_t(f & ~SCENEFLAG_INVOLUME);
        if (f & SCENEFLAG_ALWAYSACTIVE) {
            if (!(f & SCENEFLAG_ACTIVE))
                m_actors->ObjectAt(pos)->SetActive(true);
        } else if (f & SCENEFLAG_ACTIVE) {
            if ((f & (SCENEFLAG_INVOLUME | SCENEFLAG_DEACTIVATEBYBOX)) == SCENEFLAG_DEACTIVATEBYBOX) {
                ACTOR* actor = m_actors->ObjectAt(pos);
                if (actor->timeSinceActivation >= actor->occlusionDeactivationTimer)
                    actor->SetActive(false);
            }
        } else if (f & SCENEFLAG_ONSTART) {
            ACTOR* actor = m_actors->ObjectAt(pos);
            if (actor->activationCount <= 0)
                actor->SetActive(true);
        } else if ((f & SCENEFLAG_OCCLUDINGBOX) && (f & SCENEFLAG_INVOLUME)) {
            ACTOR* actor = m_actors->ObjectAt(pos);
            if (CanAutoActivate(actor))
                actor->SetActive(true);
        }
    }
}

void SCENE::SetAutoActivateActors(bool on)
{
    m_sceneFlags = on ? (m_sceneFlags | kAutoActivate) : (m_sceneFlags & ~kAutoActivate);
}

// Actors are switched on by the boxes only while a game is playing and the scene allows it.
bool SCENE::CanAutoActivate(ACTOR*) { return GetAutoActivateActors() && g_Game && g_Game->IsPlaying(); }

// Resolves the names actors refer to (attach targets, groups) once the whole map is loaded.
void SCENE::ResolveActorLinks()
{
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a))
        a->OnFirstActivation();
}

// Drops the physics links of every active actor (the physics world is going).
void SCENE::ReleasePhysics()
{
    PHYSICMANAGER* manager = PHYSICMANAGER::Instance();
    for (int32_t slot = 0; slot < m_layerHighWater; ++slot) {
        ACTOR* a = m_layer[slot];
        if (!a || !a->physicLink)
            continue;
        if (manager)
            manager->DeleteLink(a->physicLink);
        a->physicLink = nullptr;
    }
}

// Drops the links whose owner or template is the given handle.
void SCENE::ReleasePhysicsLinkById(const SAFEID& id)
{
    PHYSICMANAGER* manager = PHYSICMANAGER::Instance();
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a)) {
        if (!a->physicLink || (a->physicLink->ownerId != id && a->physicLink->masterId != id))
            continue;
        if (manager)
            manager->DeleteLink(a->physicLink);
        a->physicLink = nullptr;
    }
}

int32_t SCENE::CollectActorsOfType(ACTOR** out)
{
    int32_t type = -1;
    for (int32_t i = 0; i < g_ActorTypes.count; ++i)
        if (strncasecmp(g_ActorTypes.names[i], "STARTPOS", kActorTypeNameSize) == 0)
            type = i;
    int32_t n = 0;
    for (ACTOR* a = m_actors->First(); a && type >= 0 && n < kMaxStartPositions; a = m_actors->Next(a))
        if (a->GetActorTypeIndex() == type)
            out[n++] = a;
    return n;
}

void SCENE::BounceOnGround(VECTOR3* positions, VECTOR3* velocities, float restitution, int32_t count,
                           int32_t strideBytes)
{
    auto* p = reinterpret_cast<uint8_t*>(positions);
    auto* v = reinterpret_cast<uint8_t*>(velocities);
    for (int32_t i = 0; i < count; ++i, p += strideBytes, v += strideBytes) {
        auto& pos = *reinterpret_cast<VECTOR3*>(p);
        auto& vel = *reinterpret_cast<VECTOR3*>(v);
        if (!(pos.y < 0.0f))
            continue;
        const float speed = std::sqrt(vel.x * vel.x + vel.y * vel.y + vel.z * vel.z);
        if (speed > 0.0f) {
            // The direction reflected about the up axis, negated: mirrored in the ground plane.
            const float s = speed * restitution / speed;
            vel = VECTOR3(vel.x * s, -vel.y * s, vel.z * s);
        }
        pos.y = -pos.y;
    }
}

// This scene's ground is the plane y = 0.
void SCENE::QueryGround(float, float, float, VECTOR3& point, VECTOR3& normal)
{
    point.y = 0.0f;
    normal = VECTOR3(0.0f, 1.0f, 0.0f);
}

// Maps -------------------------------------------------------------------------------------------

bool SCENE::Load(const char* mapName)
{
    std::string path = std::string("data/maps/") + (mapName ? mapName : "");
    if (path.size() > 511)
        path.resize(511);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path.resize(dot);
    const bool loaded = ENTITYFILE::LoadEntitiesFromFile(path.c_str(), ".qxm", ".qbm");
    if (!loaded)
        ERRORLOG::LogError("%s> error loading %s", "SCENE::Load", mapName ? mapName : "");
    ResolveActorLinks();
    return loaded;
}

// Commands ---------------------------------------------------------------------------------------

bool SCENE::MoveAllActors(const VECTOR3& offset)
{
    if (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)
        return false;
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a))
        a->SetPos(VECTOR3(a->position.x + offset.x, a->position.y + offset.y, a->position.z + offset.z));
    return true;
}

// RotateAllActors(degrees): turns every actor about the world's y axis through the origin.
bool SCENE::RotateAllActors(float degrees)
{
    if (degrees == 0.0f)
        return false;
    MATRIX4 turn;
    turn.SetRotationY(degrees);
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a)) {
        VECTOR3 p;
        MATRIX4::TransformPoint(p, a->position, turn);
        a->SetPos(p);
        MATRIX4 own;
        a->rotation.GetMatrix(own);
        MATRIX4::Multiply(own, turn, own);
        a->SetAng(QUATERNION::FromMatrix(own));
    }
    return true;
}

int32_t SCENE::DuplicateActorsByName(const char* prefix, const char* newPrefix, const VECTOR3& offset,
                                     const QUATERNION& rotation, const VECTOR3& scale, const VECTOR3& pivot)
{
    // Duplicates every actor whose name starts with the prefix, the prefix replaced by the new one:
    // each copy scaled and turned about the pivot, then moved by the offset. Copies attached to an
    // actor that was duplicated too attach to its copy. The count of sources, or -1 when the table
    // is full.
    prefix = prefix ? prefix : "";
    newPrefix = newPrefix ? newPrefix : "";
    const size_t prefixLength = std::strlen(prefix);
    std::vector<SAFEID> sources;
    for (ACTOR* a = m_actors->First(); a; a = m_actors->Next(a)) {
        const char* n = a->GetName() ? a->GetName() : "";
        if (strncasecmp(n, prefix, prefixLength) == 0)
            sources.push_back(a->id);
    }
    MATRIX4 turn;
    rotation.GetMatrix(turn);
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<SAFEID> copies;
    for (const SAFEID& sourceId : sources) {
        ACTOR* source = GetActor(sourceId);
        if (!source)
            continue;
        const char* sourceName = source->GetName() ? source->GetName() : "";
        std::string newName(newPrefix, std::min<size_t>(std::strlen(newPrefix), 511));
        const char* rest = sourceName + std::min(prefixLength, std::strlen(sourceName));
        if (newName.size() + std::strlen(rest) <= 510)
            newName += rest;
        auto* copy = static_cast<ACTOR*>(CreateActor(source->GetActorTypeIndex()));
        if (!copy)
            return -1;
        source->CopyTo(copy, nullptr);
        copy->SetName(newName.c_str());
        copy->SetScale(VECTOR3(scale.x * source->scale.x, scale.y * source->scale.y, scale.z * source->scale.z));
        const QUATERNION turned = QUATERNION::Multiply(source->rotation, rotation);
        const VECTOR3 local((source->position.x - pivot.x) * scale.x, (source->position.y - pivot.y) * scale.y,
                            (source->position.z - pivot.z) * scale.z);
        VECTOR3 d;
        MATRIX4::TransformPoint(d, local, turn);
        copy->SetPos(VECTOR3(pivot.x + d.x + offset.x, pivot.y + d.y + offset.y, pivot.z + d.z + offset.z));
        copy->SetAng(turned);
        names.emplace_back(sourceName, copy->GetName() ? copy->GetName() : "");
        copies.push_back(copy->id);
    }
    // Copies attach to copies when their target was duplicated too.
    for (const SAFEID& copyId : copies) {
        ACTOR* copy = GetActor(copyId);
        if (!copy)
            continue;
        const char* target = copy->attachToName.CStr() ? copy->attachToName.CStr() : "";
        for (size_t i = 0; target[0] && i < names.size(); ++i)
            if (names[i].first == target) {
                copy->SetAttachTo(LITESTRING(names[i].second.c_str()));
                break;
            }
        copy->OnCreate();
    }
    return int32_t(sources.size());
}

void SCENE::MoveAllActors(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 offset;
    args.GetV3Arg(1, offset);
    result.SetBool(MoveAllActors(offset));
}

void SCENE::RotateAllActors(SRESULT& result, const CMDARGS& args)
{
    float degrees = 0.0f;
    args.GetFloatArg(1, degrees);
    result.SetBool(RotateAllActors(degrees));
}

void SCENE::DuplicateActorsByName(SRESULT& result, const CMDARGS& args)
{
    const char* prefix = "";
    const char* newPrefix = "";
    VECTOR3 offset, scale(1.0f, 1.0f, 1.0f), pivot;
    QUATERNION rotation;
    args.GetStringArg(1, prefix);
    args.GetStringArg(2, newPrefix);
    if (args.count > 3)
        args.GetV3Arg(3, offset);
    if (args.count > 4)
        args.GetANGArg(4, rotation);
    if (args.count > 5)
        args.GetV3Arg(5, scale);
    if (args.count > 6)
        args.GetV3Arg(6, pivot);
    result.SetInt(DuplicateActorsByName(prefix, newPrefix, offset, rotation, scale, pivot));
}

bool SCENE::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<SCENE*>(source);
    if (!other)
        return false;
    SetAutoActivateActors(other->GetAutoActivateActors());
    return true;
}

void InstallSceneDefaults()
{
    runner::SCENE.commands = SCENE::s_commands;
    runner::SCENE.attributes = SCENE::s_attributes;
    runner::ACTOR.attributes = ACTOR::s_attributes;
    runner::ACTOR.commands = ACTOR::s_commands;
    InstallTriggerTables();
    InstallSpawnerTables();
    InstallNetDefaults();
    PLUGINFACTORYTABLE.SCENE = []() -> ISCENE* { return new SCENE(); };
}

} // namespace vossik

// The spawner base: copies of template actors made into live spawns, their ids kept, the start, end
// and all-killed scripts, the limits and timers, and the replication that lets the deciding peer
// spawn for all.
#include "Scene/Spawner.h"

#include "Scene/Scene.h"
#include "Scene/SpawnerArea.h"
#include "Scene/SpawnerGroup.h"
#include "Scene/SpawnerPattern.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SafeIndex.h"
#include "core/objects/SResult.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vossik {

namespace {

// Generated and given spawn names are formatted into a 512-byte buffer, at most 510 characters.
constexpr size_t kSpawnNameBuffer = 511;
// A step whose dt exceeds every wait would spawn without end: the loop stops here.
constexpr int32_t kMaxSpawnsPerStep = 256;

const LITESTRING kEmptyName;

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// Runs a spawner script in a context; an empty script does nothing.
void RunIn(SCRIPTVALUE& script, const SAFEID& context)
{
    if (script.IsEmpty())
        return;
    if (!g_CmdMgr) {
        ERRORLOG::LogError("missing interpreter for type %d", int(script.scriptType));
        return;
    }
    g_CmdMgr->RunScript(script, context);
}

// Sets the manager's lockstep flag around one creation, so every peer registers the same ids.
struct LOCKSTEP {
    LOCKSTEP() : net(GetNetMan())
    {
        if (net) {
            saved = net->lockstepCreation;
            net->lockstepCreation = 1;
        }
    }
    ~LOCKSTEP()
    {
        if (net)
            net->lockstepCreation = saved;
    }
    LOCKSTEP(const LOCKSTEP&) = delete;
    LOCKSTEP& operator=(const LOCKSTEP&) = delete;
    NETMAN* net;
    uint8_t saved = 0;
};

} // namespace

int32_t NumberedSpawnName(const char* name, int32_t first, int32_t inUse,
                          const std::function<bool(const char*)>& taken, char (&out)[kNumberedNameSize])
{
    static_assert(kNumberedNameSize > kSafeIndexNameCompare, "a numbered name fits its buffer");
    static_assert(kNumberedNameStem + 4 == size_t(kSafeIndexNameCompare), "the shortest suffix, _001, fits");
    const size_t length = std::strlen(name);
    out[0] = '\0';
    for (int32_t counter = std::max(first, 1), tries = 0; tries <= inUse; ++counter, ++tries) {
        char suffix[16];
        const int suffixLength = std::snprintf(suffix, sizeof suffix, "_%03d", int(counter));
        // Beyond the compared characters a suffix would not tell two names apart: the name gives
        // way. Names with room to spare read exactly name_NNN.
        const size_t room = size_t(kSafeIndexNameCompare - suffixLength);
        std::snprintf(out, sizeof out, "%.*s%s", int(std::min(length, room)), name, suffix);
        if (!taken(out))
            return counter;
    }
    return 0;
}

float DrawBetween(const VECTOR2& range)
{
    if (!(range.y > range.x))
        return range.x;
    return float(range.x + (Random15() / 32767.0) * (range.y - range.x));
}

// Tables -----------------------------------------------------------------------------------------

CMDINFO SPAWNERBASE::s_commands[] = {
    CMDINFO{"Restart", 0, 0, 0, &CmdThunk<SPAWNERBASE, &SPAWNERBASE::CmdRestart>},
    CMDINFO{"Message", 0, 1, 1, &CmdThunk<SPAWNERBASE, &SPAWNERBASE::CmdMessage>},
    CMDINFO{"FinishSpawning", 0, 0, 0, &CmdThunk<SPAWNERBASE, &SPAWNERBASE::CmdFinishSpawning>},
    CMDINFO{"RemoveMySpawns", 0, 0, 0, &CmdThunk<SPAWNERBASE, &SPAWNERBASE::CmdRemoveMySpawns>},
    CMDINFO{"Pause", 0, 1, 1, &CmdThunk<SPAWNERBASE, &SPAWNERBASE::CmdPause>},
    CMDINFO{},
};

ATTINFO SPAWNERBASE::s_attributes[] = {
    VSK_ATT(SPAWNERBASE, "OnStartSpawn", ATT_SCRIPT, GetOnStartSpawn, SetOnStartSpawn),
    VSK_ATT(SPAWNERBASE, "OnEndSpawn", ATT_SCRIPT, GetOnEndSpawn, SetOnEndSpawn),
    VSK_ATT(SPAWNERBASE, "OnAllKilled", ATT_SCRIPT, GetOnAllKilled, SetOnAllKilled),
    VSK_ATT(SPAWNERBASE, "KillMySpawns", ATT_BOOL, GetKillMySpawns, SetKillMySpawns),
    ATTINFO{},
};

CMDINFO SPAWNERSINGLE::s_commands[] = {
    CMDINFO{"Spawn", 0, 0, 5, &CmdThunk<SPAWNERSINGLE, &SPAWNERSINGLE::CmdSpawn>},
    CMDINFO{},
};

#define VSK_SINGLE_ATT(Name, Code, ...)                                                                                \
    VSK_ATT(SPAWNERSINGLE, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

ATTINFO SPAWNERSINGLE::s_attributes[] = {
    VSK_SINGLE_ATT(UseSpawnerAngleScale, ATT_BOOL),
    VSK_SINGLE_ATT(UseRandomAngle, ATT_BOOL),
    VSK_SINGLE_ATT(RandomAngleRange, ATT_V2),
    VSK_SINGLE_ATT(SpawnObjectName, ATT_STRING, SPAWNERSINGLE::kMaxTemplates),
    VSK_SINGLE_ATT(ManualSpawnerScript, ATT_SCRIPT),
    VSK_SINGLE_ATT(WaitTime, ATT_V2),
    VSK_SINGLE_ATT(MaxSpawns, ATT_INT),
    VSK_SINGLE_ATT(MaxSpawnsOnScreen, ATT_INT),
    VSK_SINGLE_ATT(MaxSpawnTime, ATT_FLOAT),
    VSK_SINGLE_ATT(WaitOnFirst, ATT_V2),
    VSK_SINGLE_ATT(TargetCommand, ATT_SCRIPT),
    VSK_SINGLE_ATT(SpawnerCommand, ATT_SCRIPT),
    ATTINFO{},
};

#undef VSK_SINGLE_ATT

void InstallSpawnerTables()
{
    runner::SPAWNERBASE.commands = SPAWNERBASE::s_commands;
    runner::SPAWNERBASE.attributes = SPAWNERBASE::s_attributes;
    runner::SPAWNERSINGLE.commands = SPAWNERSINGLE::s_commands;
    runner::SPAWNERSINGLE.attributes = SPAWNERSINGLE::s_attributes;
    runner::SPAWNERAREA.attributes = SPAWNERAREA::s_attributes;
    runner::SPAWNER.attributes = SPAWNER::s_attributes;
    runner::SPAWNERGROUPBASE.attributes = SPAWNERGROUPBASE::s_attributes;
    runner::SPAWNERGROUP.attributes = SPAWNERGROUP::s_attributes;
}

// Spawner base -----------------------------------------------------------------------------------

// A spawner is replicated itself, so its messages reach the same spawner on every peer.
SPAWNERBASE::SPAWNERBASE() : NETACTOR(this) { actorTypeName = "SPAWNERBASE"; }

SPAWNERBASE::~SPAWNERBASE()
{
    if (!scene)
        return;
    for (const SAFEID& spawned : liveSpawns)
        if (ACTOR* a = scene->GetActor(spawned))
            if (a->spawner == id)
                a->spawner.Reset();
    liveSpawns.clear();
}

bool SPAWNERBASE::IsDecidingPeer()
{
    NETMAN* nm = GetNetMan();
    return !nm || !nm->IsConnected() || nm->GetState() == NS_CREATING ||
           nm->GetLocalPeerIdx() == nm->GetHostPeerIndex();
}

bool SPAWNERBASE::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNERBASE*>(source);
    if (!other)
        return false;
    SetOnStartSpawn(other->onStartSpawn);
    SetOnEndSpawn(other->onEndSpawn);
    SetOnAllKilled(other->onAllKilled);
    SetKillMySpawns(other->killMySpawns);
    return true;
}

void SPAWNERBASE::OnCreate()
{
    const bool first = !(flags & kCmdBaseCreated);
    ACTOR::OnCreate();
    if (first && !IsRegistered())
        RegisterNetId();
}

void SPAWNERBASE::OnStep()
{
    ACTOR::OnStep();
    if (!IsDecidingPeer() || started)
        return;
    started = true;
    RunAndAnnounce(onStartSpawn, SPAWNERMSG_START);
}

void SPAWNERBASE::OnDeactivate()
{
    if (killMySpawns)
        RemoveAllSpawns();
    ACTOR::OnDeactivate();
}

void SPAWNERBASE::RunAndAnnounce(SCRIPTVALUE& script, uint8_t message)
{
    if (script.IsEmpty())
        return;
    RunIn(script, id);
    NETMAN* nm = GetNetMan();
    if (nm && nm->IsConnected()) {
        NETMSG payload(message);
        SendInternalMsgToAll(payload, kNetReliable);
    }
}

ACTOR* SPAWNERBASE::SpawnElement(ACTOR* templateActor, const char* newName, const VECTOR3& position,
                                 const QUATERNION& rotation, float scale)
{
    if (!templateActor || !scene)
        return nullptr;
    char name[kSpawnNameBuffer];
    if (newName && newName[0]) {
        std::snprintf(name, sizeof name, "%s", newName);
    } else {
        std::snprintf(name, sizeof name, "%s_spw_%02d", NameOf(this), int(spawnNameCounter));
        ++spawnNameCounter;
    }
    auto* actor = dynamic_cast<ACTOR*>(scene->CreateActor(templateActor->GetActorTypeIndex()));
    if (!actor)
        return nullptr;
    // A name in use becomes the first free of name_001, name_002 ...; the numbers the scene
    // knows taken are skipped. Every live actor (the new one among them) holds at most one of
    // those names, so one more than their count is enough.
    if (scene->FindActor(name)) {
        char unique[kNumberedNameSize];
        // Kept by the part of the name the numbered names are made of: names cut alike share it.
        const std::string base(name, std::min(std::strlen(name), kNumberedNameStem));
        const int32_t counter = NumberedSpawnName(
            name, scene->NumberingStart(base), scene->Actors().Count(),
            [this](const char* candidate) { return scene->FindActor(candidate) != nullptr; }, unique);
        if (counter > 0)
            scene->NoteNumberingStart(base, counter + 1);
        else
            ERRORLOG::LogError("SPAWNERBASE::SpawnElement> no free name after %s", name);
        templateActor->CopyTo(actor, unique);
    } else {
        templateActor->CopyTo(actor, name);
    }
    actor->SetIsTemplate(false);
    actor->spawner = id;
    actor->SetPos(position);
    actor->SetAng(rotation);
    actor->SetScale(VECTOR3(scale, scale, scale));
    actor->OnCreate();
    const SAFEID spawned = actor->id;
    liveSpawns.push_back(spawned);
    actor->SetActive(true);
    ++spawnCount;
    OnSpawned(actor);
    // The spawn's own scripts may have removed it meanwhile.
    return scene->GetActor(spawned);
}

ACTOR* SPAWNERBASE::Spawn(const char* templateName, const char* newName, const VECTOR3& position,
                          const QUATERNION& rotation, float scale)
{
    ACTOR* templateActor = scene && templateName && templateName[0] ? scene->FindActor(templateName) : nullptr;
    if (!templateActor) {
        ERRORLOG::LogError("Could not spawn from NULL template! spawner:%s  templateName:%s)", NameOf(this),
                           templateName ? templateName : "");
        return nullptr;
    }
    NETMAN* nm = GetNetMan();
    if (nm && nm->IsConnected() && templateActor->netPart) {
        if (!nm->IsLocalPeerHost())
            return nullptr;
        NETMSG payload(SPAWNERMSG_SPAWN);
        payload.WriteSafeIdRef(templateActor->netPart->netId);
        payload.WriteVector3(position);
        payload.WriteCompressedQuaternion(rotation.x, rotation.y, rotation.z, rotation.w);
        payload.WriteFloat(scale);
        SendInternalMsgToAll(payload, kNetReliable);
    }
    LOCKSTEP lockstep;
    return SpawnElement(templateActor, newName, position, rotation, scale);
}

void SPAWNERBASE::AddToSpawner(ACTOR* actor)
{
    if (!actor || actor->spawner.IsSet())
        return;
    actor->spawner = id;
    liveSpawns.push_back(actor->id);
    ++spawnCount;
}

// Starts over: not started nor finished, unpaused, the spawn count at zero; the live spawns are
// removed too when the spawner kills its spawns.
void SPAWNERBASE::Restart()
{
    started = false;
    finished = false;
    allKilledReported = false;
    if (killMySpawns)
        RemoveAllSpawns();
    paused = false;
    spawnCount = 0;
}

void SPAWNERBASE::CmdRestart(SRESULT& result, const CMDARGS&)
{
    Restart();
    result.SetBool(true);
}

void SPAWNERBASE::MarkSpawningDone()
{
    started = true;
    finished = true;
    allKilledReported = false;
    paused = false;
    spawnNameCounter = 1000;
}

// Ends spawning once; the end script runs and is announced.
void SPAWNERBASE::FinishSpawning()
{
    if (finished)
        return;
    finished = true;
    RunAndAnnounce(onEndSpawn, SPAWNERMSG_END);
}

void SPAWNERBASE::CmdFinishSpawning(SRESULT& result, const CMDARGS&)
{
    FinishSpawning();
    result.SetBool(true);
}

void SPAWNERBASE::CmdPause(SRESULT& result, const CMDARGS& args)
{
    bool on = false;
    args.GetBoolArg(1, on);
    SetPaused(on);
    result.SetBool(true);
}

void SPAWNERBASE::OnSpawnRemoved(const SAFEID& spawned)
{
    if (liveSpawns.empty())
        return;
    const auto it = std::find(liveSpawns.begin(), liveSpawns.end(), spawned);
    if (it != liveSpawns.end())
        liveSpawns.erase(it);
    CheckOnAllKilledScript();
}

// Runs once per course, after spawning ended and no spawn is left.
void SPAWNERBASE::CheckOnAllKilledScript()
{
    if (allKilledReported || !AreAllKilled())
        return;
    allKilledReported = true;
    RunAndAnnounce(onAllKilled, SPAWNERMSG_ALLKILLED);
}

// Message(script): runs a script in the context of every active spawn.
void SPAWNERBASE::CmdMessage(SRESULT& result, const CMDARGS& args)
{
    RunOnSpawns(args.ArgText(1), args.scriptType);
    result.SetBool(true);
}

void SPAWNERBASE::RunOnSpawns(const char* text, int32_t scriptType)
{
    if (!scene || !text)
        return;
    // A script may remove spawns: walk a copy.
    const std::vector<SAFEID> spawns = liveSpawns;
    for (const SAFEID& spawned : spawns) {
        ACTOR* a = scene->GetActor(spawned);
        if (!a || !a->IsActive())
            continue;
        if (!g_CmdMgr) {
            ERRORLOG::LogError("missing interpreter for type %d", int(scriptType));
            return;
        }
        g_CmdMgr->RunScriptString(scriptType, text, spawned);
    }
}

void SPAWNERBASE::CmdRemoveMySpawns(SRESULT& result, const CMDARGS&)
{
    RemoveAllSpawns();
    result.SetBool(true);
}

void SPAWNERBASE::RemoveAllSpawns()
{
    NETMAN* nm = GetNetMan();
    if (!scene || (nm && ownerPeer != nm->localPeer))
        return;
    // Deletions wait for the Unlock, so the list stays as it is during the walk.
    scene->Lock();
    const std::vector<SAFEID> spawns = liveSpawns;
    for (const SAFEID& spawned : spawns)
        if (ACTOR* a = scene->GetActor(spawned))
            scene->RemoveActor(a);
    scene->Unlock();
}

// The host's announcements: a spawn to make, or a script it ran.
void SPAWNERBASE::OnInternalMsg(int32_t peer, NETMSG& message)
{
    NETMAN* nm = GetNetMan();
    // Spawns and the spawner's scripts are the host's decision.
    if (!nm || peer != nm->GetHostPeerIndex()) {
        ERRORLOG::LogError("%s> message %d from peer %d, not the host, dropped", "SPAWNERBASE::OnInternalMsg",
                           int(message.Type()), int(peer));
        return;
    }
    switch (message.Type()) {
    case SPAWNERMSG_SPAWN:
        ReceiveSpawn(message);
        break;
    case SPAWNERMSG_START:
        RunIn(onStartSpawn, id);
        break;
    case SPAWNERMSG_END:
        RunIn(onEndSpawn, id);
        break;
    case SPAWNERMSG_ALLKILLED:
        RunIn(onAllKilled, id);
        break;
    default:
        break;
    }
}

// A spawn the host made: its template by network id, place, facing and scale, made here in
// lockstep. A message cut short or naming no template is logged and dropped.
void SPAWNERBASE::ReceiveSpawn(NETMSG& message)
{
    SAFEID templateId;
    VECTOR3 position;
    QUATERNION rotation;
    float scale = 1.0f;
    if (!message.ReadSafeId(templateId) || !message.ReadVector3(position) ||
        !message.ReadCompressedQuaternion(rotation.x, rotation.y, rotation.z, rotation.w) ||
        !message.ReadFloat(scale)) {
        ERRORLOG::LogError("%s> spawn message cut short, nothing spawned", "SPAWNERBASE::OnInternalMsg");
        return;
    }
    NETMAN* nm = GetNetMan();
    NETACTOR* part = nm ? nm->netActors->GetObject(templateId) : nullptr;
    if (!part) {
        ERRORLOG::LogError("The actor template netid doesn't exist");
        return;
    }
    ACTOR* templateActor = part->GetOwner();
    if (!templateActor) {
        ERRORLOG::LogError("The actor template doesn't exist");
        return;
    }
    LOCKSTEP lockstep;
    SpawnElement(templateActor, nullptr, position, rotation, scale);
}

// Single spawner ---------------------------------------------------------------------------------

SPAWNERSINGLE::~SPAWNERSINGLE() = default;

// The template list is copied name by name and checked again at the next step.
bool SPAWNERSINGLE::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERBASE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNERSINGLE*>(source);
    if (!other)
        return false;
    spawnObjectNames.clear();
    validTemplateCount = -1;
    SetUseSpawnerAngleScale(other->useSpawnerAngleScale);
    SetUseRandomAngle(other->useRandomAngle);
    SetRandomAngleRange(other->randomAngleRange);
    SetManualSpawnerScript(other->manualSpawnerScript);
    SetWaitTime(other->waitTime);
    SetMaxSpawns(other->maxSpawns);
    SetMaxSpawnsOnScreen(other->maxSpawnsOnScreen);
    SetMaxSpawnTime(other->maxSpawnTime);
    SetWaitOnFirst(other->waitOnFirst);
    SetTargetCommand(other->targetCommand);
    SetSpawnerCommand(other->spawnerCommand);
    for (int32_t i = 0; i < other->SpawnObjectNameCount(); ++i)
        SetSpawnObjectName(i, other->spawnObjectNames[size_t(i)]);
    return true;
}

const LITESTRING& SPAWNERSINGLE::GetSpawnObjectName(int32_t index) const
{
    if (index < 0 || index >= SpawnObjectNameCount())
        return kEmptyName;
    return spawnObjectNames[size_t(index)];
}

void SPAWNERSINGLE::SetSpawnObjectName(int32_t index, const LITESTRING& name)
{
    validTemplateCount = -1;
    if (index < 0 || index >= kMaxTemplates) {
        ERRORLOG::LogError("%s> index %d out of range for %s", "SPAWNERSINGLE::SetSpawnObjectName", int(index),
                           NameOf(this));
        return;
    }
    if ((flags & kCmdBaseCreated) && scene && !name.Empty()) {
        ACTOR* named = scene->FindActor(name.CStr());
        if (named && !named->GetIsTemplate())
            ERRORLOG::LogError("The actor %s is not a template, you shouldn't use it as a spawn object for %s",
                               name.CStr(), NameOf(this));
    }
    const size_t grown = std::min<size_t>(4 * ((size_t(index) + 4) / 4), kMaxTemplates);
    if (spawnObjectNames.size() < grown)
        spawnObjectNames.resize(grown);
    spawnObjectNames[size_t(index)].Assign(name.CStr());
}

void SPAWNERSINGLE::ComputeValidTemplates()
{
    validTemplateCount = 0;
    for (int32_t i = 0; i < kMaxTemplates; ++i) {
        const LITESTRING& name = GetSpawnObjectName(i);
        if (name.Empty() || !scene || !scene->FindActor(name.CStr()))
            break;
        templateNames[validTemplateCount++] = name.CStr();
    }
}

void SPAWNERSINGLE::OnStep()
{
    // Each step on the deciding peer, unless finished, paused or at the on-screen limit: the spawn
    // time runs (ending spawning past MaxSpawnTime), then as long as the wait runs out a spawn is
    // made (by the manual script when there is one) and a new wait drawn.
    SPAWNERBASE::OnStep();
    if (!IsDecidingPeer() || IsFinished() || IsPaused() ||
        (maxSpawnsOnScreen > 0 && GetLiveSpawnCount() >= maxSpawnsOnScreen))
        return;
    if (validTemplateCount < 0)
        ComputeValidTemplates();
    const float dt = lastStep;
    spawnTime += dt;
    if (maxSpawnTime > 0.0f && spawnTime > maxSpawnTime)
        FinishSpawning();
    for (int32_t spawns = 0; !IsFinished() && spawns < kMaxSpawnsPerStep; ++spawns) {
        if (nextSpawnTimer >= 0.0f) {
            nextSpawnTimer -= dt;
            if (nextSpawnTimer > 0.0f)
                break;
        }
        if (!manualSpawnerScript.IsEmpty())
            RunIn(manualSpawnerScript, id);
        else
            SpawnObject();
        // Without a wait the timer never runs again: one spawn per step.
        if (!(waitTime.y > 0.0f))
            break;
        nextSpawnTimer = GetNextWaitTime();
    }
}

ACTOR* SPAWNERSINGLE::Spawn(const char* templateName, const char* newName, const VECTOR3& position,
                            const QUATERNION& rotation, float scale)
{
    ACTOR* spawned = SPAWNERBASE::Spawn(templateName, newName, position, rotation, scale);
    if (maxSpawns > 0 && spawnCount >= maxSpawns)
        FinishSpawning();
    return spawned;
}

// The first spawn waits a time drawn from WaitOnFirst when it is set.
void SPAWNERSINGLE::Restart()
{
    SPAWNERBASE::Restart();
    spawnTime = 0.0f;
    if (waitOnFirst.y > 0.0f)
        nextSpawnTimer = DrawBetween(waitOnFirst);
}

void SPAWNERSINGLE::OnSpawned(ACTOR* actor)
{
    if (actor)
        RunIn(targetCommand, actor->id);
    RunIn(spawnerCommand, id);
}

void SPAWNERSINGLE::CmdSpawn(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(true);
    if (args.count < 6) {
        SpawnObject();
        return;
    }
    const char* templateName = args.ArgText(1);
    if (!templateName[0])
        return;
    // ArgText shares one buffer between calls: keep the template's name apart.
    char kept[kSpawnNameBuffer];
    std::snprintf(kept, sizeof kept, "%s", templateName);
    char newName[kSpawnNameBuffer];
    std::snprintf(newName, sizeof newName, "%s", args.ArgText(2));
    VECTOR3 position;
    QUATERNION rotation;
    args.GetV3Arg(3, position);
    args.GetANGArg(4, rotation);
    Spawn(kept, newName, position, rotation, 1.0f);
}

// A spawn at the spawner's place and facing.
ACTOR* SPAWNERSINGLE::SpawnObject() { return SpawnFromTemplates(position, rotation, 1.0f); }

float SPAWNERSINGLE::GetNextWaitTime() { return DrawBetween(waitTime); }

// One of the usable templates drawn evenly.
int32_t SPAWNERSINGLE::ChooseTemplateIndex()
{
    if (validTemplateCount <= 1)
        return 0;
    return int32_t(Random15() * (1.0 / 32768.0) * validTemplateCount);
}

// Spawns one of the templates at a place; the spawner's own facing and scale replace the given
// ones when UseSpawnerAngleScale is set, else a random yaw in RandomAngleRange when asked for.
ACTOR* SPAWNERSINGLE::SpawnFromTemplates(const VECTOR3& at, const QUATERNION& facing, float size)
{
    if (IsFinished())
        return nullptr;
    if (validTemplateCount < 0)
        ComputeValidTemplates();
    if (validTemplateCount <= 0) {
        ERRORLOG::LogError("There are no valid actors configured in the SpawnObjectName attribute");
        return nullptr;
    }
    const int32_t index = ChooseTemplateIndex();
    QUATERNION r = facing;
    float s = size;
    if (useSpawnerAngleScale) {
        r = rotation;
        s = scale.x;
    } else if (useRandomAngle) {
        r = QUATERNION::FromAngles(DrawBetween(randomAngleRange), 0.0f, 0.0f);
    }
    return Spawn(templateNames[index], nullptr, at, r, s);
}

} // namespace vossik

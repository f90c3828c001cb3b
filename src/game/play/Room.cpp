// A room of the level: its doors, hordes and wait times, the players' entry that locks it, the
// hordes run one after another, the checkpoint restart and the reverb zone over its area.
#include "game/play/Room.h"

#include "Scene/Scene.h"
#include "Scene/Spawner.h"
#include "Scene/net/NetMan.h"
#include "ai/bt/AICharacter.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "core/objects/SResult.h"
#include "game/destructibles/Door.h"
#include "game/play/Verure.h"
#include "game/destructibles/Destructible.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritHorde.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

// The empty name getters answer with for an index outside their list.
const LITESTRING kNoName;

// Index i of a list that grows to the next multiple of 4 holding it, at most `limit` entries.
template <class T> T* GrowTo(std::vector<T>& list, int32_t index, int32_t limit, const char* setter)
{
    if (index < 0 || index >= limit) {
        ERRORLOG::LogError("%s> index %d outside 0..%d", setter, int(index), int(limit - 1));
        return nullptr;
    }
    if (list.size() < size_t(index) + 1)
        list.resize(std::min(size_t((index + 4) / 4 * 4), size_t(limit)));
    return &list[size_t(index)];
}

// The name at index, or the empty name outside the list.
const LITESTRING& NameAt(const std::vector<LITESTRING>& list, int32_t index)
{
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : kNoName;
}

// Runs a room script with the given actor as its context; an empty script does nothing.
void RunWith(SCRIPTVALUE& script, const SAFEID& context)
{
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(script, context);
}

} // namespace

// The room's level-file attributes: start positions, checkpoint, scripts, then the doors, hordes
// and wait times by slot, the camera borders and the points of its four areas.
ATTINFO ROOM::s_attributes[] = {
    VSK_ATT(ROOM, "StartPos", ATT_STRING, GetStartPos, SetStartPos, ROOM::kStartPositions),
    VSK_ATT(ROOM, "CheckPointIndex", ATT_INT, GetCheckPointIndex, SetCheckPointIndex),
    VSK_ATT(ROOM, "OnRestartCheckPoint", ATT_SCRIPT, GetOnRestartCheckPoint, SetOnRestartCheckPoint),
    VSK_ATT(ROOM, "OnLocked", ATT_SCRIPT, GetOnLocked, SetOnLocked),
    VSK_ATT(ROOM, "OnUnlocked", ATT_SCRIPT, GetOnUnlocked, SetOnUnlocked),
    VSK_ATT(ROOM, "LockWithoutAis", ATT_BOOL, GetLockWithoutAis, SetLockWithoutAis),
    VSK_ATT(ROOM, "ActiveDestructiblesOnRestart", ATT_BOOL, GetActiveDestructiblesOnRestart,
            SetActiveDestructiblesOnRestart),
    VSK_ATT(ROOM, "Door", ATT_STRING, GetDoor, SetDoor, ROOM::kSlots),
    VSK_ATT(ROOM, "BackDoor", ATT_STRING, GetBackDoor, SetBackDoor, ROOM::kSlots),
    VSK_ATT(ROOM, "Horde", ATT_STRING, GetHorde, SetHorde, ROOM::kSlots),
    VSK_ATT(ROOM, "WaitTime", ATT_FLOAT, GetWaitTime, SetWaitTime, ROOM::kSlots),
    VSK_ATT(ROOM, "TopBorder", ATT_FLOAT, GetTopBorder, SetTopBorder),
    VSK_ATT(ROOM, "BottomBorder", ATT_FLOAT, GetBottomBorder, SetBottomBorder),
    VSK_ATT(ROOM, "RightBorder", ATT_FLOAT, GetRightBorder, SetRightBorder),
    VSK_ATT(ROOM, "LeftBorder", ATT_FLOAT, GetLeftBorder, SetLeftBorder),
    VSK_ATT(ROOM, "TransitionAreaPos", ATT_V2, GetTransitionAreaPos, SetTransitionAreaPos, AREA::kMaxPoints),
    VSK_ATT(ROOM, "RoomAreaPos", ATT_V2, GetRoomAreaPos, SetRoomAreaPos, AREA::kMaxPoints),
    VSK_ATT(ROOM, "TriggerAreaPos", ATT_V2, GetTriggerAreaPos, SetTriggerAreaPos, AREA::kMaxPoints),
    VSK_ATT(ROOM, "SpawnAreaPos", ATT_V2, GetSpawnAreaPos, SetSpawnAreaPos, AREA::kMaxPoints),
    ATTINFO{},
};

CMDINFO ROOM::s_commands[] = {
    CMDINFO{"ActivateHordes", 0, 0, 0, &CmdThunk<ROOM, &ROOM::CmdActivateHordes>},
    CMDINFO{"LockDoors", 0, 0, 0, &CmdThunk<ROOM, &ROOM::CmdLockDoors>},
    CMDINFO{"UnlockDoors", 0, 0, 0, &CmdThunk<ROOM, &ROOM::CmdUnlockDoors>},
    CMDINFO{"DeleteHordes", 0, 0, 0, &CmdThunk<ROOM, &ROOM::CmdDeleteHordes>},
    CMDINFO{},
};

RUNNERCLASS ROOM::s_runner{"ROOM", "Room", &runner::ACTOR, ROOM::s_commands, ROOM::s_attributes};

ROOM::ROOM() : NETACTOR(this)
{
    actorTypeName = "ROOM";
    static const char* const kAreaNames[kAreaKinds] = {"TransitionArea", "RoomArea", "TriggerArea", "SpawnArea"};
    for (int32_t k = 0; k < kAreaKinds; ++k) {
        areas[k].name = kAreaNames[k];
        areas[k].pivot = this;
    }
    if (NETMAN* nm = GetNetMan())
        ownerPeer = uint8_t(nm->GetLocalPeerIdx());
    netId = SAFEID(-1, -1, 0);
    if (VERURE* game = VERURE::Instance())
        game->rooms.push_back(this);
}

ROOM::~ROOM()
{
    if (VERURE* game = VERURE::Instance())
        game->RemoveRoom(this);
}

// Copies through the setters, so the same index checks apply; the indexed lists are emptied first
// because the source's may be shorter.
bool ROOM::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<ROOM*>(source);
    if (!other || other == this)
        return other != nullptr;
    for (int32_t k = 0; k < kAreaKinds; ++k)
        for (int32_t i = 0; i < other->areas[k].PointCount(); ++i) {
            const VECTOR2 p = other->areas[k].GetPoint(i);
            switch (k) {
            case AREA_TRANSITION: SetTransitionAreaPos(i, p); break;
            case AREA_ROOM: SetRoomAreaPos(i, p); break;
            case AREA_TRIGGER: SetTriggerAreaPos(i, p); break;
            default: SetSpawnAreaPos(i, p); break;
            }
        }
    SetCheckPointIndex(other->checkPointIndex);
    SetOnRestartCheckPoint(other->onRestartCheckPoint);
    SetOnLocked(other->onLocked);
    SetOnUnlocked(other->onUnlocked);
    SetLockWithoutAis(other->lockWithoutAis);
    SetActiveDestructiblesOnRestart(other->activeDestructiblesOnRestart);
    for (int32_t i = 0; i < kStartPositions; ++i)
        SetStartPos(i, other->startPos[i]);
    doors.clear();
    for (int32_t i = 0; i < int32_t(other->doors.size()); ++i)
        SetDoor(i, other->doors[size_t(i)]);
    backDoors.clear();
    for (int32_t i = 0; i < int32_t(other->backDoors.size()); ++i)
        SetBackDoor(i, other->backDoors[size_t(i)]);
    hordes.clear();
    for (int32_t i = 0; i < int32_t(other->hordes.size()); ++i) {
        SetHorde(i, other->hordes[size_t(i)].name);
        SetWaitTime(i, other->hordes[size_t(i)].wait);
    }
    SetTopBorder(other->borders[0]);
    SetBottomBorder(other->borders[1]);
    SetRightBorder(other->borders[2]);
    SetLeftBorder(other->borders[3]);
    return true;
}

void ROOM::OnCreate()
{
    const bool first = !(flags & kCmdBaseCreated);
    ACTOR::OnCreate();
    if (first && !IsRegistered())
        RegisterNetId();
}

// ---- attributes ----

void ROOM::SetStartPos(int32_t index, const LITESTRING& name)
{
    if (index >= 0 && index < kStartPositions)
        startPos[index] = name;
}

const LITESTRING& ROOM::GetStartPos(int32_t index) const
{
    return index >= 0 && index < kStartPositions ? startPos[index] : kNoName;
}

void ROOM::SetDoor(int32_t index, const LITESTRING& name)
{
    if (LITESTRING* slot = GrowTo(doors, index, kSlots, "ROOM::SetDoor"))
        *slot = name;
}

void ROOM::SetBackDoor(int32_t index, const LITESTRING& name)
{
    if (LITESTRING* slot = GrowTo(backDoors, index, kSlots, "ROOM::SetBackDoor"))
        *slot = name;
}

void ROOM::SetHorde(int32_t index, const LITESTRING& name)
{
    if (HORDESLOT* slot = GrowTo(hordes, index, kSlots, "ROOM::SetHorde"))
        slot->name = name;
}

// Seconds the room waits before the horde of the same slot starts.
void ROOM::SetWaitTime(int32_t index, float seconds)
{
    if (HORDESLOT* slot = GrowTo(hordes, index, kSlots, "ROOM::SetWaitTime"))
        slot->wait = seconds;
}

const LITESTRING& ROOM::GetDoor(int32_t index) const { return NameAt(doors, index); }
const LITESTRING& ROOM::GetBackDoor(int32_t index) const { return NameAt(backDoors, index); }

const LITESTRING& ROOM::GetHorde(int32_t index) const
{
    return index >= 0 && size_t(index) < hordes.size() ? hordes[size_t(index)].name : kNoName;
}

float ROOM::GetWaitTime(int32_t index) const
{
    return index >= 0 && size_t(index) < hordes.size() ? hordes[size_t(index)].wait : 0.0f;
}

// ---- commands ----

void ROOM::CmdActivateHordes(SRESULT& result, const CMDARGS&)
{
    const bool go = started && nextHorde < kSlots && !GetHorde(nextHorde).Empty();
    if (go)
        ActivateNextHorde();
    result.SetBool(go);
}

// Locking makes this the game's current room and records its checkpoint index in the game.
void ROOM::CmdLockDoors(SRESULT& result, const CMDARGS&)
{
    CloseDoors();
    if (VERURE* game = VERURE::Instance()) {
        game->checkpointIndex = checkPointIndex;
        game->currentRoom = this;
    }
    result.SetBool(true);
}

// Unlocking a current room leaves it as the last room; another room's unlock changes no record.
void ROOM::CmdUnlockDoors(SRESULT& result, const CMDARGS&)
{
    OpenDoors();
    if (VERURE* game = VERURE::Instance(); game && game->currentRoom == static_cast<IAIROOM*>(this)) {
        game->lastRoom = this;
        game->currentRoom = nullptr;
    }
    result.SetBool(true);
}

void ROOM::CmdDeleteHordes(SRESULT& result, const CMDARGS&)
{
    DeleteHordes();
    result.SetBool(true);
}

// ---- the state machine ----

bool ROOM::IsAuthority()
{
    NETMAN* nm = GetNetMan();
    return !nm || !nm->IsConnected() || nm->GetState() == NS_CREATING || nm->IsLocalPeerHost();
}

// A scene actor by name; null for no name or none found.
ACTOR* ROOM::FindNamed(const LITESTRING& name) const
{
    if (name.Empty() || !scene)
        return nullptr;
    return scene->FindActor(name.CStr());
}

SPAWNERBASE* ROOM::CurrentHorde() const
{
    return scene ? dynamic_cast<SPAWNERBASE*>(scene->GetActor(currentHorde)) : nullptr;
}

const AREA& ROOM::TestArea() const
{
    // The trigger area when the level drew one, else the room's own.
    return areas[AREA_TRIGGER].IsPolygon() ? areas[AREA_TRIGGER] : areas[AREA_ROOM];
}

void ROOM::OnStep()
{
    ACTOR::OnStep();
    // Every peer places the reverb zone (the sound is local); the decisions below are the authority's.
    if (!reverbZonePlaced)
        reverbZonePlaced = PlaceReverbZone();
    if (!IsAuthority())
        return;
    // Closed: locks once every player stands inside and a horde is waiting. Started: the next horde
    // comes when this one is started and all killed; with none left the room is finished and opens,
    // unless the game is lost.
    if (!started) {
        if (nextHorde < kSlots && !GetHorde(nextHorde).Empty() && CheckAllPlayersInside())
            LockRoom(false);
    } else if (SPAWNERBASE* horde = CurrentHorde(); horde && horde->HasStarted() && horde->AreAllKilled()) {
        if (nextHorde < kSlots && !GetHorde(nextHorde).Empty()) {
            ActivateNextHorde();
        } else {
            VERURE* game = VERURE::Instance();
            if (!game || game->State() != GS_GAMEOVER) {
                finished = true;
                UnlockRoom(false);
            }
        }
    }
    // A horde chosen waits its time before it spawns.
    if (waiting)
        ReallyActivateNextHorde();
}

bool ROOM::PlaceReverbZone() const
{
    constexpr float kDecaySeconds = 1.6f;
    constexpr int32_t kRoomLevel = -700; // mB
    const AREA& area = areas[AREA_ROOM];
    ISOUNDMANAGER* sounds = g_Resources ? g_Resources->GetSoundManager() : nullptr;
    if (!sounds || !area.IsPolygon())
        return false;
    const VECTOR3 centre = GetPos();
    float reach = 0.0f;
    for (int32_t i = 0; i < area.PointCount(); ++i) {
        const VECTOR3 corner = area.ToWorld(area.GetPoint(i));
        reach = std::max(reach, std::hypot(corner.x - centre.x, corner.z - centre.z));
    }
    return reach > 0.0f && sounds->SetReverbZone(id, reach, 2.0f * reach, kDecaySeconds, kRoomLevel);
}

bool ROOM::CheckAllPlayersInside() const
{
    if (!g_AIGame)
        return false;
    const AREA& area = TestArea();
    // Every fighter counts (or only the humans when the room locks without the AI); with none to
    // test the room does not lock.
    int32_t tested = 0;
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        IAICHARACTER* player = g_AIGame->GetPlayerCharacter(slot);
        if (!player || (lockWithoutAis && player->IsAIControlled()))
            continue;
        if (!area.ContainsPoint(player->GetPosition()))
            return false;
        ++tested;
    }
    return tested > 0;
}

IAICHARACTER* ROOM::FindPlayerInside() const
{
    if (!g_AIGame)
        return nullptr;
    const AREA& area = TestArea();
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        IAICHARACTER* player = g_AIGame->GetPlayerCharacter(slot);
        if (player && !player->IsAIControlled() && area.ContainsPoint(player->GetPosition()))
            return player;
    }
    return nullptr;
}

// Locks the room when the players are all in: its scripts run, the cameras keep to its area
// and the checkpoint is reached. fromMessage marks a lock another peer decided.
void ROOM::LockRoom(bool fromMessage)
{
    NETMAN* nm = GetNetMan();
    // In a session only the owner locks, and tells the others; their copies lock from the message.
    if (!fromMessage && nm && nm->IsConnected()) {
        if (nm->GetLocalPeerIdx() != ownerPeer)
            return;
        NETMSG payload(kMsgCloseRoom);
        SendInternalMsgToAll(payload, kNetReliable);
    }
    started = true;
    RunWith(onLocked, id);
    if (VERURE* game = VERURE::Instance()) {
        game->SetCameraArea(&areas[AREA_ROOM], borders);
        game->OnCheckpointReached();
    }
}

// Unlocks the room once its last horde is killed: the fallen players rise and the cameras move on.
void ROOM::UnlockRoom(bool fromMessage)
{
    NETMAN* nm = GetNetMan();
    if (!fromMessage && nm && nm->IsConnected()) {
        if (nm->GetLocalPeerIdx() != ownerPeer)
            return;
        NETMSG payload(kMsgOpenRoom);
        SendInternalMsgToAll(payload, kNetReliable);
    }
    VERURE* game = VERURE::Instance();
    // A room cleared revives the fallen; their state changes are not sent meanwhile.
    if (game) {
        game->movingPlayers = true;
        game->ReviveAllPlayers();
        game->movingPlayers = false;
    }
    started = true;
    currentHorde = SAFEID();
    // The cameras take the transition area (when drawn) toward the next room; the stats are banked.
    if (game) {
        if (areas[AREA_TRANSITION].PointCount() > 2)
            game->SetCameraArea(&areas[AREA_TRANSITION], borders);
        game->SaveCheckpointStats();
    }
    RunWith(onUnlocked, id);
}

void ROOM::ActivateNextHorde()
{
    if (!IsAuthority())
        return;
    ACTOR* horde = FindNamed(GetHorde(nextHorde));
    currentHorde = horde ? horde->id : SAFEID();
    if (horde) {
        // A spirit horde spawns within this room.
        if (auto* spirits = dynamic_cast<SPIRITHORDE*>(horde))
            spirits->SetArea(LITESTRING(GetName() ? GetName() : ""));
        waitTimer = GetWaitTime(nextHorde);
        waiting = true;
    }
    ++nextHorde;
}

// Counts down the horde's wait and, once it is over, starts the horde.
void ROOM::ReallyActivateNextHorde()
{
    waitTimer -= lastStep;
    SPAWNERBASE* horde = CurrentHorde();
    if (!horde || !(waitTimer < 0.0f))
        return;
    // The others learn the horde index, so a host that leaves hands over the right one.
    if (NETMAN* nm = GetNetMan(); nm && nm->IsConnected()) {
        NETMSG payload(kMsgChangeHordeRoom);
        payload.WriteUInt8(uint8_t(nextHorde & 0xFF));
        SendInternalMsgToAll(payload, kNetReliable);
    }
    horde->Restart();
    horde->SetActive(true);
    waiting = false;
}

void ROOM::CloseDoors()
{
    for (int32_t i = 0; i < kSlots; ++i)
        for (const LITESTRING* name : {&GetDoor(i), &GetBackDoor(i)})
            if (auto* door = dynamic_cast<DOOR*>(FindNamed(*name)); door && door->GetDoorState() == DOOR_OPEN)
                door->SetDoorState(DOOR_CLOSING);
}

void ROOM::OpenDoors()
{
    for (int32_t i = 0; i < kSlots; ++i)
        if (auto* door = dynamic_cast<DOOR*>(FindNamed(GetDoor(i))); door && door->GetDoorState() == DOOR_CLOSED)
            door->SetDoorState(DOOR_OPENNING);
}

// Back to before the first horde: every horde of the room restarts and is switched off, and the
// next one chosen is the first again.
void ROOM::DeleteHordes()
{
    nextHorde = 0;
    waiting = false;
    waitTimer = 0.0f;
    currentHorde = SAFEID();
    for (int32_t i = 0; i < kSlots; ++i)
        if (auto* horde = dynamic_cast<SPAWNERBASE*>(FindNamed(GetHorde(i)))) {
            horde->Restart();
            if (horde->IsActive())
                horde->SetActive(false);
        }
}

// A restart at a checkpoint: an unfinished room that had started goes back to before its first horde.
void ROOM::RestartCheckPoint()
{
    VERURE* game = VERURE::Instance();
    // A finished room stays finished: its doors close unless it is the checkpoint's room or the last
    // one the players were in.
    if (finished) {
        if (game && checkPointIndex != game->checkpointIndex && game->lastRoom != this)
            CloseDoors();
        else
            OpenDoors();
        return;
    }
    if (!started)
        return;
    started = false;
    finished = false;
    nextHorde = 0;
    waiting = false;
    waitTimer = 0.0f;
    if (SPAWNERBASE* horde = CurrentHorde())
        horde->RemoveAllSpawns();
    currentHorde = SAFEID();
    // The room's destructibles stand again where and as the level placed them.
    for (const RESTOREENTRY& entry : restoreList) {
        auto* d = scene ? dynamic_cast<DESTRUCTIBLE*>(scene->GetActor(entry.id)) : nullptr;
        if (!d)
            continue;
        d->SetPos(entry.position);
        d->SetAng(entry.rotation);
        d->SetDestructibleAttributesFromTemplate();
        if (activeDestructiblesOnRestart)
            d->SetActive(true);
        if (d->GetCanBePlatform())
            d->RequestNavmeshUpdate();
    }
    DeleteHordes();
}

void ROOM::AddToCurrentHorde(ACTOR* actor)
{
    if (!actor || !IsAuthority())
        return;
    SPAWNERBASE* horde = CurrentHorde();
    if (!horde)
        return;
    if (auto* old = scene ? dynamic_cast<SPAWNERBASE*>(scene->GetActor(actor->spawner)) : nullptr)
        old->OnSpawnRemoved(actor->id);
    // The old spawner lets it go first, so neither counts it twice.
    actor->spawner = SAFEID(-1, -1, 0);
    horde->AddToSpawner(actor);
    VSK_ASSERT(actor->spawner == horde->id, "an actor handed to the horde was not taken");
}

void ROOM::TakeOverHordes()
{
    // A new host takes over the horde that was running: its spawning counts as done and every live
    // spirit joins it, so the room ends when they are killed.
    if (nextHorde < 1) {
        ActivateNextHorde();
        return;
    }
    ACTOR* found = FindNamed(GetHorde(nextHorde - 1));
    auto* horde = dynamic_cast<SPAWNERBASE*>(found);
    currentHorde = horde ? horde->id : SAFEID();
    if (!horde)
        return;
    if (auto* spirits = dynamic_cast<SPIRITHORDE*>(horde))
        spirits->SetArea(LITESTRING(GetName() ? GetName() : ""));
    horde->MarkSpawningDone();
    if (!scene)
        return;
    std::vector<ACTOR*> spirits;
    for (ACTOR* a = scene->Actors().First(); a; a = scene->Actors().Next(a))
        if (auto* s = dynamic_cast<SPIRIT*>(a); s && s->IsActive() && !s->GetIsTemplate() && s->alive)
            spirits.push_back(s);
    for (ACTOR* s : spirits)
        AddToCurrentHorde(s);
}

void ROOM::SetDestructiblesOpacity(float opacity)
{
    for (const RESTOREENTRY& entry : restoreList)
        if (auto* d = scene ? dynamic_cast<DESTRUCTIBLE*>(scene->GetActor(entry.id)) : nullptr)
            d->SetOpacity(opacity);
}

void ROOM::OnInternalMsg(int32_t, NETMSG& message)
{
    switch (message.Type()) {
    case kMsgCloseRoom: LockRoom(true); break;
    case kMsgOpenRoom: UnlockRoom(true); break;
    case kMsgChangeHordeRoom: {
        uint8_t index = 0;
        if (message.ReadUInt8(index)) // a cut message changes nothing
            nextHorde = index;
        break;
    }
    default: break;
    }
}

} // namespace vossik

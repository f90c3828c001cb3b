// The game object's checkpoints: the statistics banked when the players reach one, the restart
// from the last one and the jump to the next, the players' start positions and revival, the
// leftovers a fight leaves, the cameras' start area and the rooms' destructible commands.
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "Scene/net/NetActor.h"
#include "Scene/net/NetMan.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/destructibles/Destructible.h"
#include "game/characters/PowerUp.h"
#include "game/spirits/SpiritTrap.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "game/play/Verure.h"
#include "game/weapons/Ammo.h"
#include "game/level/Level.h"
#include "game/spirits/Spirit.h"
#include "game/level/StartPos.h"
#include "render/device/RenderView.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }
NETMAN* NetMan() { return dynamic_cast<NETMAN*>(g_NetMan); }

constexpr int32_t kSearchingCategory = 0; // MusicCategory SEARCHING

} // namespace

// ---- statistics ----

void VERURE::OnCheckpointReached()
{
    // Traps thrown and lying about go back to their carriers before the stats are banked.
    for (SHOOTER* s = SHOOTER::TeamHead(0); s; s = s->NextInTeam())
        if (auto* trap = dynamic_cast<SPIRITTRAP*>(g_Scene ? g_Scene->GetActorBySafeId(s->carriedTrap) : nullptr))
            trap->ReturnToCarrier();
    SaveCheckpointStats();
}

void VERURE::RestoreCheckpointStats()
{
    for (int32_t i = 0; i < kPlayers; ++i)
        for (int32_t s = 0; s < STATS_COUNT; ++s)
            slots[i].stats[s] = checkpointStats[i][s];
}

// ---- players ----

void VERURE::MovePlayersToCheckpoint()
{
    SCENE* scene = Scene();
    ACTOR* starts[kMaxStartPositions] = {};
    const int32_t count = scene ? scene->CollectActorsOfType(starts) : 0;
    int32_t player = 0;
    // The checkpoint's start positions in scene order, one per player in slot order.
    for (int32_t i = 0; i < count && player < kPlayers; ++i) {
        auto* start = dynamic_cast<STARTPOS*>(starts[i]);
        if (!start || start->GetIndex() != checkpointIndex)
            continue;
        // A slot without a shooter must not hold back the players after it.
        while (player < kPlayers && !GetPlayerShooter(player))
            ++player;
        if (player >= kPlayers)
            break;
        ACTOR* shooter = GetPlayerShooter(player++);
        shooter->SetPos(start->GetPos());
        if (auto* s = dynamic_cast<SHOOTER*>(shooter))
            s->SnapToNavmesh();
        shooter->SetAng(start->GetAng());
    }
    for (; player < kPlayers; ++player)
        if (GetPlayerShooter(player)) {
            ERRORLOG::LogError("%s> Don't have enought start pos for all the players in this checkpoint",
                               "VERURE::MovePlayersToCheckpoint");
            break;
        }
}

void VERURE::RevivePlayers()
{
    // Slots sharing slot 0's shooter find it alive after the first revival: OnRevive runs once.
    for (int32_t i = 0; i < kPlayers; ++i)
        if (auto* d = dynamic_cast<DESTRUCTIBLE*>(GetPlayerShooter(i)); d && !d->IsAlive())
            d->Revive();
    for (int32_t i = 0; i < kPlayers; ++i)
        if (auto* s = dynamic_cast<SHOOTER*>(GetPlayerShooter(i)))
            s->ClearDebuffs();
}

void VERURE::ReviveAllPlayers()
{
    movingPlayers = true;
    RevivePlayers();
    movingPlayers = false;
}

void VERURE::SetStartCameraArea()
{
    static const float kNoBorders[4] = {};
    ACTOR* first = nullptr;
    for (int32_t i = 0; i < kPlayers && !first; ++i)
        first = GetPlayerShooter(i);
    ROOM* room = nullptr;
    if (first)
        for (ROOM* r : rooms)
            if (r->Area(ROOM::AREA_ROOM).ContainsPoint(first->GetPos())) {
                room = r;
                break;
            }
    // The room the first player stands in frames the cameras: its transition area once it is
    // finished, else the room itself; outside every room, no area.
    if (!room) {
        SetCameraArea(nullptr, kNoBorders);
        return;
    }
    const AREA& transition = room->Area(ROOM::AREA_TRANSITION);
    const bool useTransition = room->finished && transition.IsPolygon();
    SetCameraArea(useTransition ? &transition : &room->Area(ROOM::AREA_ROOM), room->borders);
}

// ---- leftovers ----

void VERURE::ClearLeftoverElements()
{
    SCENE* scene = Scene();
    if (scene) {
        std::vector<SAFEID> released; // net ids already taken out of the session
        // Spirits, power-ups and projectiles go; removals inside the lock take effect at the unlock, so the
        // walk stays valid. Each replicated one leaves the session once.
        scene->Lock();
        for (ACTOR* a = scene->Actors().First(); a; a = scene->Actors().Next(a)) {
            if (!a->IsActive() || a->GetIsTemplate())
                continue;
            const bool replicated = dynamic_cast<SPIRIT*>(a) || dynamic_cast<POWERUP*>(a);
            if (!replicated && !dynamic_cast<AMMO*>(a))
                continue;
            if (replicated && networkGame && a->netPart && a->netPart->IsRegistered()) {
                const SAFEID netId = a->netPart->netId;
                if (std::find(released.begin(), released.end(), netId) == released.end()) {
                    released.push_back(netId);
                    a->netPart->ReleaseNetworkPart();
                }
            }
            scene->RemoveActor(a);
        }
        scene->Unlock();
    }
    boss = SAFEID();
}

// ---- restart and jump ----

bool VERURE::TakeCheckpointOrder(bool fromNetwork, GAMEMSGTYPE kind)
{
    NETMAN* net = NetMan();
    if (!net || !net->IsConnected())
        return !fromNetwork;
    if (net->IsHost()) {
        // Only the host gives the order: one coming back from a peer is not obeyed.
        if (fromNetwork)
            return false;
        SendToClients(kind, nullptr);
        return true;
    }
    return fromNetwork;
}

void VERURE::StartFromLastRoom(bool fromNetwork)
{
    if (!TakeCheckpointOrder(fromNetwork, GMT_GOTO_CHECKPOINT))
        return;
    LEVEL* level = LEVEL::Current();
    const bool hardReplay = level && level->GetHardReplay();
    // Still in the first room at checkpoint 0 there is nothing to go back to but the start.
    if (hardReplay || (currentRoom && checkpointIndex == 0)) {
        RequestReplay();
        return;
    }
    // Back to the checkpoint: its stats, no leftovers, the players on its start positions and alive,
    // the room set back; moving players sends nothing.
    movingPlayers = true;
    RestoreCheckpointStats();
    restarting = true;
    ClearLeftoverElements();
    MovePlayersToCheckpoint();
    RevivePlayers();
    SetStartCameraArea();
    if (ROOM* room = CurrentRoom()) {
        if (g_CmdMgr && !room->onRestartCheckPoint.IsEmpty())
            g_CmdMgr->RunScript(room->onRestartCheckPoint, SAFEID());
        room->RestartCheckPoint();
    }
    FinishLoading();
    movingPlayers = false;
    // Light-map colours a script was fading go back to neutral; the searching music starts.
    if (IRENDERVIEW* renderer = RenderView()) {
        if (g_CmdMgr)
            g_CmdMgr->DropInterpolations(renderer->id);
        for (int32_t i = 0; i < 8; ++i)
            renderer->SetLightmapGroupColor(i, VECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
    }
    const std::string song = GetRandomSong(kSearchingCategory);
    if (!song.empty())
        PlaySong(song.c_str());
}

void VERURE::JumpToNextRoom(bool fromNetwork)
{
    if (!TakeCheckpointOrder(fromNetwork, GMT_JUMP_CHECKPOINT))
        return;
    movingPlayers = true;
    // On to the next checkpoint, as if the players had reached it.
    if (checkpointIndex < int32_t(rooms.size()))
        ++checkpointIndex;
    MovePlayersToCheckpoint();
    ClearLeftoverElements();
    RevivePlayers();
    SetStartCameraArea();
    if (ROOM* room = CurrentRoom())
        room->RestartCheckPoint();
    FinishLoading();
    movingPlayers = false;
}

// ---- rooms' destructibles ----

void VERURE::SetOtherRoomsDestructiblesVisible(bool visible)
{
    ROOM* current = CurrentRoom() ? CurrentRoom() : lastRoom;
    for (ROOM* room : rooms)
        if (room != current) {
            if (visible)
                room->ShowDestructibles();
            else
                room->HideDestructibles();
        }
}

void VERURE::SetCurrentRoomDestructiblesVisible(bool visible)
{
    ROOM* current = CurrentRoom() ? CurrentRoom() : lastRoom;
    if (!current)
        return;
    if (visible)
        current->ShowDestructibles();
    else
        current->HideDestructibles();
}

// ---- commands ----

void VERURE::CmdStartFromLastRoom(SRESULT& result, const CMDARGS&)
{
    StartFromLastRoom(false);
    result.SetBool(true);
}

void VERURE::CmdJumpToNextRoom(SRESULT& result, const CMDARGS&)
{
    JumpToNextRoom(false);
    result.SetBool(true);
}

void VERURE::CmdClearLeftoverElements(SRESULT& result, const CMDARGS&)
{
    ClearLeftoverElements();
    result.SetBool(true);
}

void VERURE::CmdReviveAllPlayers(SRESULT& result, const CMDARGS&)
{
    ReviveAllPlayers();
    result.SetBool(true);
}

// Short commands: hide or show the destructibles of the other rooms (hd, sd) or of this one (hmd,
// smd).
void VERURE::Cmdhd(SRESULT& result, const CMDARGS&)
{
    SetOtherRoomsDestructiblesVisible(false);
    result.SetBool(true);
}

void VERURE::Cmdsd(SRESULT& result, const CMDARGS&)
{
    SetOtherRoomsDestructiblesVisible(true);
    result.SetBool(true);
}

void VERURE::Cmdhmd(SRESULT& result, const CMDARGS&)
{
    SetCurrentRoomDestructiblesVisible(false);
    result.SetBool(true);
}

void VERURE::Cmdsmd(SRESULT& result, const CMDARGS&)
{
    SetCurrentRoomDestructiblesVisible(true);
    result.SetBool(true);
}

} // namespace vossik

// The fighter in a session. Its copies follow the owner through three channels: the replicated
// variables (position shown 0.3 s late and interpolated; heading-and-run and yaw queued 0.3 s
// late), the actor messages below, and the late action-state queue that keeps a copy's walk and
// stand changes in step with its delayed position. The owner alone decides; a copy switches
// state only on CHANGEACTIONSTATE. Outside a session nothing is sent. Main thread.
#include "core/interfaces/IScene.h"
#include "game/characters/Fighter.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/base/ErrorLog.h"
#include "ai/AIGame.h"
#include "game/characters/FighterMaster.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "game/common/ActorMessages.h"
#include "game/common/GameMessages.h"

#include <limits>

namespace vossik {

namespace {

// The actor whose network part is registered under the peer's id; null when stale or unknown.
ACTOR* ResolveNetId(const SAFEID& id)
{
    NETMAN* nm = GetNetMan();
    NETACTOR* part = nm && nm->netActors ? nm->netActors->GetObject(id) : nullptr;
    return part ? part->GetOwner() : nullptr;
}

void CutShort(const char* kind, const ACTOR* fighter)
{
    const char* name = fighter && fighter->GetName() ? fighter->GetName() : "";
    ERRORLOG::LogError("%s> %s cut short for %s", "FIGHTER::OnInternalMsg", kind, name);
}

constexpr float kTeleportBlink = 3.0f;
// The revive byte's step, the double nearest the single-precision 1/255.
constexpr double kByteStep = 0.003921568859368563;

} // namespace

// Variables -------------------------------------------------------------------------------------

void FIGHTER::CreateNetVariables()
{
    CreateCharacterNetVars(*this, *this, lateNet, netVariables);
    yawOwner.actor = this;
    yawOwner.state = &lateNet;
}

void FIGHTER::CreateYawNetVariable()
{
    if (netVariables.yaw || (fighterMaster && fighterMaster->GetDontSyncOrientation()))
        return;
    CreateCharacterYawNetVar(*this, yawOwner, netVariables);
}

bool FIGHTER::ShouldSendNetVars()
{
    lateNet.heading = uint8_t(moveOctant & 7);
    lateNet.runState = uint8_t(runState & 3);
    return SHOOTER::ShouldSendNetVars();
}

void FIGHTER::ApplyLateValues()
{
    const double now = FrameClock();
    uint8_t v = 0;
    if (lateNet.yaw.PopDue(now, v))
        ang_Wrapper::ApplyToOwner(v, *this);
    if (lateNet.headingRun.PopDue(now, v)) {
        moveOctant = uint8_t(v >> 2);
        runState = int32_t(v & 3);
        lateNet.shownHeading = moveOctant;
        lateNet.shownRunState = uint8_t(runState);
    }
    if (lateStates.PopDue(now, v))
        SetFighterActionState(int32_t(v), true);
}

// Sending ---------------------------------------------------------------------------------------

void FIGHTER::SendActionState(int32_t state)
{
    if (!InSession() || !IsOwner())
        return;
    NETMSG m(kMsgChangeActionState);
    m.WriteUInt8(uint8_t(state));
    SendInternalMsgToAll(m, kNetReliable);
}

void FIGHTER::SendFireState(bool firing)
{
    if (!InSession() || !IsOwner())
        return;
    NETMSG m(firing ? kMsgStartFire : kMsgStopFire);
    SendInternalMsgToAll(m, kNetReliable);
}

void FIGHTER::SendWeaponChange(int32_t index)
{
    // A copy following the owner's change does not echo it.
    if (!InSession() || !IsOwner() || index < 0 || index > 255)
        return;
    NETMSG m(kMsgChangeWeapon);
    m.WriteUInt8(uint8_t(index));
    SendInternalMsgToAll(m, kNetReliable);
}

void FIGHTER::SendReviveTime(uint8_t value)
{
    if (!InSession())
        return;
    NETMSG m(kMsgChangeReviveTime);
    m.WriteUInt8(value);
    SendInternalMsgToAll(m, kNetReliable);
}

void FIGHTER::SendCancelRevive()
{
    if (!InSession())
        return;
    NETMSG m(kMsgCancelRevive);
    SendInternalMsgToAll(m, kNetReliable);
}

void FIGHTER::SendSaviourState(FIGHTER* saviour)
{
    if (!InSession() || !saviour || !IsRegistered())
        return;
    NETMSG m(kMsgChangeToSaviorState);
    m.WriteSafeIdRef(saviour->netId);
    SendInternalMsgToClients(m);
}

void FIGHTER::SendToReviveState()
{
    if (!InSession() || !IsRegistered())
        return;
    NETMSG m(kMsgChangeToReviveState);
    SendInternalMsgToPeer(m, ownerPeer);
}

void FIGHTER::SendTeleportBlink()
{
    if (!InSession())
        return;
    NETMSG m(kMsgTeleportBlink);
    SendInternalMsgToAll(m, 0);
}

void FIGHTER::SendSaviourBonus(int32_t saviourSlot)
{
    NETMAN* nm = GetNetMan();
    if (!nm || !nm->IsConnected() || nm->sessionType == INETMAN::LOCAL || saviourSlot < 0 || saviourSlot > 255)
        return;
    NETMSG m(GMT_SAVIOR_BONUS);
    m.WriteUInt8(uint8_t(saviourSlot));
    nm->SendMsgToAll(m, kNetReliable);
}

// Receiving -------------------------------------------------------------------------------------

void FIGHTER::ResetFromNetwork()
{
    lateNet.headingRun.Clear();
    lateNet.yaw.Clear();
    lateStates.Clear();
    // Every peer left holds the same last value the old owner sent: they all start from it.
    if (netVariables.position)
        netVariables.position->Apply();
    SnapOntoNavMesh(GetPos());
    SetFighterActionState(IsAlive() ? FS_IDLE : FS_DEATH, true);
}

// Fire seen ------------------------------------------------------------------------------------

bool FIGHTER::ShowsFire() const
{
    if (firingFlag)
        return true;
    switch (currentState) {
    case FS_RIGHTATTACK:
    case FS_LEFTATTACK:
    case FS_ATTACKING:
    case FS_ATTACKREPELED:
    case FS_FIREMAIN:
    case FS_GRAB:
    case FS_STARTINGGRAB:
    case FS_ENDINGGRAB:
    case FS_GRENADE:
    case FS_BLOCKACTION:
    case FS_PILOT:
    case FS_COPILOT_TURRET:
    case FS_COPILOT_CHASIS:
    case FS_SPIRITTRAP:
    case FS_AICONTROLLED: return true;
    default: return false;
    }
}

// Each stretch of fire counts from its start to its stop and on through its shots' flight
// (fireTrail); overlapping stretches count once.
void FIGHTER::CountFireSeen(double now)
{
    if (fireCountedTo >= 0.0 && now > fireCountedTo)
        fireSeenSeconds += std::max(0.0, std::min(now, fireEndsAt) - fireCountedTo);
    fireCountedTo = std::max(fireCountedTo, now);
    const bool firing = ShowsFire();
    if (firing && fireEndsAt != std::numeric_limits<double>::infinity()) {
        ++fireStarts;
        fireEndsAt = std::numeric_limits<double>::infinity();
    } else if (!firing && fireEndsAt == std::numeric_limits<double>::infinity()) {
        fireEndsAt = now + fireTrail;
    }
}

bool FIGHTER::AcceptsInternalFrom(int32_t peer, uint8_t kind)
{
    switch (kind) {
    case kMsgChangeToSaviorState:
    case kMsgChangeReviveTime:
    case kMsgCancelRevive:
    case kMsgChangeToReviveState:
    case kMsgReviveDestructible: return true;
    default: return SHOOTER::AcceptsInternalFrom(peer, kind);
    }
}

void FIGHTER::CreditSaviours(int32_t peer) const
{
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return;
    for (int32_t s = 0; s < kPlayers; ++s)
        if (IsSaviourBeside(game->GetPlayerShooter(s), peer))
            ++game->GetPlayerSlot(s)->revivesUnclaimed;
}

bool FIGHTER::HasSaviourOf(int32_t peer) const
{
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return false;
    for (int32_t s = 0; s < kPlayers; ++s)
        if (IsSaviourBeside(game->GetPlayerShooter(s), peer))
            return true;
    return false;
}

bool FIGHTER::IsSaviourBeside(const ACTOR* actor, int32_t peer) const
{
    // Where a copy shows a fighter lags where its owner has it by a few frames.
    constexpr float kLagRoom = 1.5f;
    GAMECONFIGMASTER* config = GetGameConfig();
    const auto* other = dynamic_cast<const FIGHTER*>(actor);
    if (!config || !other || other == this || !other->alive || other->ownerPeer != peer)
        return false;
    const float r = config->GetReviveDistance() + kLagRoom;
    const VECTOR3 d = other->GetPos() - position;
    return d.x * d.x + d.y * d.y + d.z * d.z <= r * r;
}

// The messages a fighter's peers send it, one case each:
//   1. fire start and stop, which the copy's step turns into firing or releasing the beam;
//   2. a weapon change, checked against the fighter's list, since the index comes from a peer;
//   3. an action state: walk and stand wait like the other late values, a one-shot action
//      applies at once after every pending one;
//   4. a power-up pickup, taken from the host only;
//   5. the trap throw, and the teleport blink shortened by the message's age;
//   6. the revive exchange between the fallen fighter and its saviour;
// anything else goes to the character base.
void FIGHTER::OnInternalMsg(int32_t peer, NETMSG& message)
{
    switch (message.Type()) {
    case kMsgStartFire:
        firingFlag = true;
        CountFireSeen(FrameClock());
        return;
    case kMsgStopFire:
        firingFlag = false;
        CountFireSeen(FrameClock());
        return;
    case kMsgChangeWeapon: {
        uint8_t index = 0;
        if (!message.ReadUInt8(index)) {
            CutShort("CHANGEWEAPON", this);
            return;
        }
        // The index comes from the peer: one past the list would select nothing that exists.
        if (int32_t(index) >= beamModeCount + GetWeaponCount()) {
            ERRORLOG::LogError("%s> CHANGEWEAPON %d beyond the %d weapons of %s", "FIGHTER::OnInternalMsg", int(index),
                               int(beamModeCount + GetWeaponCount()), GetName() ? GetName() : "");
            return;
        }
        SelectWeapon(int32_t(index));
        return;
    }
    case kMsgChangeActionState: {
        uint8_t state = 0;
        if (!message.ReadUInt8(state)) {
            CutShort("CHANGEACTIONSTATE", this);
            return;
        }
        if (state == FS_IDLE || state == FS_RUN) {
            lateStates.Push(state, FrameClock());
            return;
        }
        // A one-shot action is never overtaken by an older walk or stand change.
        uint8_t pending = 0;
        while (lateStates.PopDue(std::numeric_limits<double>::infinity(), pending))
            SetFighterActionState(int32_t(pending), true);
        SetFighterActionState(int32_t(state), true);
        CountFireSeen(FrameClock());
        return;
    }
    case kMsgPickupPowerup: {
        // Pickups are the host's to decide.
        NETMAN* nm = GetNetMan();
        if (!nm || peer != nm->GetHostPeerIndex()) {
            ERRORLOG::LogError("%s> PICKUPPOWERUP from peer %d, not the host, dropped", "FIGHTER::OnInternalMsg",
                               int(peer));
            return;
        }
        SAFEID id;
        if (!message.ReadSafeId(id)) {
            CutShort("PICKUPPOWERUP", this);
            return;
        }
        if (ACTOR* powerup = ResolveNetId(id))
            ReceivePowerupPickup(powerup);
        return;
    }
    case kMsgThrowTrap:
        if (g_Scene && g_Scene->GetActorBySafeId(trapActor))
            ThrowTrapAs(true);
        return;
    case kMsgTeleportBlink: {
        NETMAN* nm = GetNetMan();
        const float age = (nm ? nm->sessionTime : 0.0f) - message.PacketTime();
        StartBlink(kTeleportBlink - (age > 0.0f ? age : 0.0f));
        return;
    }
    case kMsgChangeToSaviorState: {
        SAFEID id;
        if (!message.ReadSafeId(id)) {
            CutShort("CHANGETOSAVIORSTATE", this);
            return;
        }
        auto* saviour = dynamic_cast<FIGHTER*>(ResolveNetId(id));
        if (!saviour)
            return;
        mate = saviour->id;
        saviour->SetFighterActionState(FS_REVIVEMATE, false);
        saviour->isSaviour = true;
        return;
    }
    case kMsgChangeReviveTime: {
        uint8_t c = 0;
        if (!message.ReadUInt8(c)) {
            CutShort("CHANGEREVIVETIME", this);
            return;
        }
        reviveTimeLeft = float(double(reviveTotal) * double(c) * kByteStep);
        UpdateReviveUI();
        return;
    }
    case kMsgCancelRevive:
        OnCancelRevive(true);
        return;
    case kMsgReviveDestructible:
        // The saviour's machine decides a revive: the sender must have a fighter of its own, alive,
        // beside the fallen one (with room for the copies' lag).
        if (!HasSaviourOf(peer)) {
            RefuseFromPeer(peer, REFUSE_REVIVE);
            return;
        }
        // The revive the saviour's bonus will claim (sent after this message).
        if (!alive)
            CreditSaviours(peer);
        SHOOTER::OnInternalMsg(peer, message);
        return;
    case kMsgChangeToReviveState:
        SetFighterActionState(FS_BEINGREVIVED, false);
        return;
    default:
        SHOOTER::OnInternalMsg(peer, message);
        return;
    }
}

} // namespace vossik

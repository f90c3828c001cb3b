// The shooter in a session: the AI's changes from the owner, the position snap onto the
// navigation mesh, debuffs recorded on other peers forwarded to the owner (who alone updates
// them), and the debuffs' start and end scripts run on every copy.
#include "game/characters/Shooter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "ai/NavAgent.h"
#include "ai/bt/BTRunner.h"
#include "ai/bt/Blackboard.h"
#include "ai/bt/SpiritLeaves.h"
#include "core/base/ErrorLog.h"
#include "game/common/GamePlay.h"
#include "game/characters/ShooterWorld.h"
#include "game/common/ActorMessages.h"
#include "game/destructibles/GameNetVar.h"
#include "game/weapons/DebuffMaster.h"

#include <DetourNavMeshQuery.h>

namespace vossik {

namespace {

const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

} // namespace

DEBUFFMASTER* SHOOTER::DebuffByIndex(int32_t index)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("DEBUFF") : nullptr;
    if (!manager || index < 0)
        return nullptr;
    // The index is the template's place in the manager's list, the same on every peer that loaded the
    // same files.
    RESOURCEMASTER* m = manager->firstMaster;
    for (int32_t i = 0; m && i < index; ++i)
        m = m->nextMaster;
    return dynamic_cast<DEBUFFMASTER*>(m);
}

bool SHOOTER::OwnedElsewhere() const
{
    NETMAN* nm = GetNetMan();
    return nm && nm->connected && ownerPeer != nm->localPeer;
}

bool SHOOTER::AcceptsInternalFrom(int32_t peer, uint8_t kind)
{
    // Debuffs are reported to the owner by whichever peer saw the hit.
    if (kind == kMsgDebuff && IsOwner())
        return true;
    return DESTRUCTIBLE::AcceptsInternalFrom(peer, kind);
}

void SHOOTER::OnInternalMsg(int32_t peer, NETMSG& message)
{
    switch (message.Type()) {
    // The owner's AI state (blackboard changes, behaviour-tree actions, spawns) replayed on this copy.
    case kMsgBlackboardUpdate:
        if (m_blackboard)
            m_blackboard->ReadChanges(message);
        return;
    case kMsgBehaviorTreeUpdate:
        if (m_runner)
            m_runner->ReadActionSync(message);
        return;
    case kMsgSpawnSpirit:
        ReceiveSpawnSpiritMessage(*this, message);
        return;
    // A position the owner moved the shooter to at once, without the usual interpolation.
    case kMsgSafePosSnap: {
        VECTOR3 p;
        if (!message.ReadVector3(p)) {
            ERRORLOG::LogError("%s> SAFE_POS_SNAP cut short for %s", "SHOOTER::OnInternalMsg", NameOf(this));
            return;
        }
        ReceiveSafePosSnap(p);
        return;
    }
    case kMsgDebuff: {
        uint8_t index = 0, attacker = 0;
        if (!message.ReadUInt8(index) || !message.ReadUInt8(attacker))
            return;
        DEBUFFMASTER* debuff = DebuffByIndex(index);
        if (!debuff)
            return; // the peers' templates differ; nothing to apply
        // A member records the debuffs of its own players' hits only; the host those of the rest.
        if (NETMAN* nm = GetNetMan(); nm && peer != nm->GetHostPeerIndex() && !PlaysOnPeer(int8_t(attacker), peer)) {
            RefuseFromPeer(peer, REFUSE_DEBUFF);
            return;
        }
        // The debuff counts the time the report took, plus one update period.
        float delay = NetSessionTime() - message.PacketTime();
        if (!(delay > 0.0f))
            delay = 0.0f;
        ApplyDebuff(debuff, int8_t(attacker), delay + kDebuffPeriod);
        return;
    }
    case kMsgDebuffStartScript:
    case kMsgDebuffEndScript: {
        uint8_t index = 0;
        if (!message.ReadUInt8(index))
            return;
        DEBUFFMASTER* debuff = DebuffByIndex(index);
        if (!debuff)
            return;
        if (message.Type() == kMsgDebuffStartScript)
            StartDebuff(debuff);
        else
            EndDebuff(debuff);
        return;
    }
    default:
        // TELEPORT_BLINK (67) and everything outside 64..71 are the destructible's.
        DESTRUCTIBLE::OnInternalMsg(peer, message);
        return;
    }
}

void SHOOTER::SendSafePosSnap()
{
    // Only the owner speaks for where its shooter stands; a copy's snap stays local.
    if (!IsRegistered() || !IsOwner())
        return;
    // Relative to player 0 while the players ride a vehicle, whatever the shooter.
    VECTOR3 p = position;
    IGAMEPLAY* game = GamePlay();
    if (game && game->PlayersVehicle().IsSet())
        if (ACTOR* first = game->GetPlayerShooter(0))
            p = p - first->GetPos();
    NETMSG m(kMsgSafePosSnap);
    m.WriteVector3(p);
    SendInternalMsgToAll(m, kNetReliable);
}

void SHOOTER::ReceiveSafePosSnap(const VECTOR3& sent)
{
    VECTOR3 p = sent;
    IGAMEPLAY* game = GamePlay();
    // Relative to this peer's view of player 0 while the players ride a vehicle.
    if (game && game->PlayersVehicle().IsSet())
        if (ACTOR* first = game->GetPlayerShooter(0))
            p = p + first->GetPos();
    SnapOntoNavMesh(p);
}

// The search is far wider than a path plan's: a received position may lie well off the mesh.
bool SHOOTER::SnapOntoNavMesh(const VECTOR3& p)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return false;
    VECTOR3 point;
    const dtPolyRef ref =
        NearestGrowing(query, p, 5.0f, 20.0f, 20.0f, FollowExcludeFlags(), "SHOOTER::OnInternalMsg", point);
    if (!ref)
        return false;
    SetPos(point);
    Agent().Reset(point, ref);
    return true;
}

void SHOOTER::ForwardDebuffsToOwner()
{
    for (const auto& [debuff, entry] : m_pendingDebuffs) {
        const int32_t index = debuff->ManagerIndex();
        if (index < 0 || index > 255 || !IsRegistered())
            continue;
        NETMSG m(kMsgDebuff);
        m.WriteUInt8(uint8_t(index));
        m.WriteUInt8(uint8_t(int8_t(entry.attacker)));
        SendInternalMsgToPeer(m, ownerPeer);
    }
    m_pendingDebuffs.clear();
}

void SHOOTER::SendDebuffScript(uint8_t kind, DEBUFFMASTER* debuff)
{
    NETMAN* nm = GetNetMan();
    if (!nm || !nm->connected || ownerPeer != nm->localPeer || !IsRegistered())
        return;
    const int32_t index = debuff->ManagerIndex();
    if (index < 0 || index > 255)
        return;
    NETMSG m(kind);
    m.WriteUInt8(uint8_t(index));
    SendInternalMsgToAll(m, kNetReliable);
}

} // namespace vossik

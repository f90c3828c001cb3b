/*
 * Registers the game's manager and profile kind with the engine's factories, and hands a departed
 * peer's actors to this peer. Profile data stays opaque here: the bytes are stored as they arrive
 * and sent out whole when a peer asks.
 */
#include "net/NetManXA.h"

#include "Scene/Scene.h"
#include "core/EngineRunners.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "game/Shooter.h"
#include "core/PluginFactoryTable.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS NETMANXA::s_runner{"NETMANXA", "NETMANXA", &runner::NETMAN, g_noCommands, g_noAttributes};

void NETMANXA::OnPeerLeft(int32_t peer)
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return;
    ACTORTABLE& actors = scene->Actors();
    for (ACTOR* actor = actors.First(); actor; actor = actors.Next(actor)) {
        // Ownership moves before the character is told, so its OnPeerLeft already finds this peer
        // as the owner.
        if (actor->netPart && actor->netPart->ownerPeer == peer)
            actor->netPart->ownerPeer = localPeer;
        if (auto* character = dynamic_cast<SHOOTER*>(actor))
            character->OnPeerLeft();
    }
}

void NETMANXA::Install()
{
    SetNetMaxValues(kMaxPeers, kMaxPlayers);
    PLUGINFACTORYTABLE.NETMAN = []() -> INETMAN* { return new NETMANXA(); };
    PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new NETPLAYERPROFILE(); };
}

namespace {
void ReadRest(NETMSG& message, std::vector<uint8_t>& out)
{
    out.clear();
    uint8_t b;
    // Only whole bytes are taken: with 20 bits left, two bytes are read and the last 4 bits stay
    // unread.
    while (message.BitsLeft() >= 8 && message.ReadUInt8(b))
        out.push_back(b);
}
} // namespace

void NETPLAYERPROFILE::ReadProfileData(NETMSG& message) { ReadRest(message, data); }

void NETPLAYERPROFILE::TakeDataAnswer(NETMSG& message) { ReadRest(message, data); }

void NETPLAYERPROFILE::ProcessDataRequest(int32_t peer)
{
    if (remote) {
        ERRORLOG::LogError("NETPLAYERPROFILE::ProcessDataRequest-> Request for data for a remote profile.... Ignoring it");
        return;
    }
    NETMAN* nm = GetNetMan();
    if (!nm)
        return;
    NETMSG m(NMT_PROFILE_DATA_ANSWER);
    m.WriteUInt8(uint8_t(index));
    // The length is in bits, so 3 bytes go out as 24. An empty profile still answers, with its
    // index alone.
    if (!data.empty())
        m.WriteBits(data.data(), uint32_t(data.size()) * 8);
    nm->SendMsgToPeer(peer, m);
}

} // namespace vossik

// Triggers in a session: only the host fires them, and sends the firing with the toucher's
// network id to every peer.
#include "game/level/TriggerSync.h"

#include "Scene/net/NetMan.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"

namespace vossik {

// Carries a trigger's firing from the host to the other peers as one small message. On the host,
// DoTrigger packs the command index and then the toucher's net id. On a client, OnInternalMsg
// unpacks them in that order, checks them and turns the net id back into a local actor. Both ends
// finish in TRIGGER::DoTrigger, which runs the command.
ATTINFO TRIGGERSYNC::s_attributes[] = {
    VSK_ATT(TRIGGERSYNC, "Dummy", ATT_BOOL, GetDummy, SetDummy),
    ATTINFO{},
};

namespace {
CMDINFO g_syncCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS TRIGGERSYNC::s_runner{"TRIGGERSYNC", "Synced Trigger", &runner::TRIGGER, g_syncCommands,
                                  TRIGGERSYNC::s_attributes};

TRIGGERSYNC::TRIGGERSYNC() : NETACTOR(nullptr)
{
    actorTypeName = "TRIGGERSYNC";
    if (NETMAN* nm = GetNetMan())
        ownerPeer = uint8_t(nm->GetLocalPeerIdx());
}

bool TRIGGERSYNC::CopyFrom(CMDBASE* source)
{
    const bool copied = TRIGGER::CopyFrom(source);
    if (auto* other = dynamic_cast<TRIGGERSYNC*>(source); other && other != this)
        SetDummy(other->GetDummy());
    return copied;
}

void TRIGGERSYNC::OnCreate()
{
    // Read before the base creation, so a created flag set in there cannot hide that this is the
    // first one.
    const bool first = !(flags & kCmdBaseCreated);
    TRIGGER::OnCreate();
    if (!first)
        return;
    netPart = this;
    RegisterNetId();
}

void TRIGGERSYNC::DoTrigger(SAFEID& toucher, int32_t index)
{
    NETMAN* nm = GetNetMan();
    if (!nm || !nm->IsConnected()) {
        TRIGGER::DoTrigger(toucher, index);
        return;
    }
    if (!nm->IsLocalPeerHost())
        return;
    // A toucher that no longer resolves to an actor stops the firing before anything is sent, so
    // host and clients both skip it.
    auto* touching = g_Scene ? dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(toucher)) : nullptr;
    if (!touching)
        return;
    NETMSG message(kActiveTrigger);
    // The index travels as one signed byte: -1 goes out as 255 and is read back as -1, while 127
    // is the highest index that survives.
    message.WriteUInt8(uint8_t(int8_t(index)));
    SAFEID netId; // the null id
    // Without a net part the message still goes out, carrying the null id; sendToToucher decides
    // only whether that is reported.
    if (touching->netPart)
        netId = touching->netPart->netId;
    else if (sendToToucher)
        ERRORLOG::LogError("Toucher %s is not a netactor, sending invalid id",
                           touching->GetName() ? touching->GetName() : "");
    message.WriteSafeId(netId);
    // Reliable: a lost firing would leave a client's level behind the host's.
    SendInternalMsgToAll(message, kNetReliable);
    TRIGGER::DoTrigger(toucher, index);
}

// A client's side of DoTrigger.
void TRIGGERSYNC::OnInternalMsg(int32_t peer, NETMSG& message)
{
    if (message.Type() != kActiveTrigger)
        return;
    NETMAN* nm = GetNetMan();
    if (!nm || peer != nm->GetHostPeerIndex()) {
        ERRORLOG::LogError("%s> trigger message from peer %d, not the host, dropped", "TRIGGERSYNC::OnInternalMsg",
                           int(peer));
        return;
    }
    uint8_t raw = 0;
    SAFEID netId;
    if (!message.ReadUInt8(raw) || !message.ReadSafeId(netId)) {
        ERRORLOG::LogError("%s> trigger message cut short, dropped", "TRIGGERSYNC::OnInternalMsg");
        return;
    }
    const int32_t index = int8_t(raw);
    // A signed index below -1 would read before the command list.
    if (index != -1 && (index < 0 || uint32_t(index) >= commandCapacity)) {
        ERRORLOG::LogError("%s> command %d of %s out of range, dropped", "TRIGGERSYNC::OnInternalMsg", int(index),
                           GetName() ? GetName() : "");
        return;
    }
    NETACTOR* part = nm->netActors ? nm->netActors->GetObject(netId) : nullptr;
    ACTOR* owner = part ? part->GetOwner() : nullptr;
    SAFEID toucher = owner ? owner->id : SAFEID();
    // Calls the base version by name: this class's own DoTrigger returns early on a connected
    // client, so the command would never run.
    TRIGGER::DoTrigger(toucher, index);
}

} // namespace vossik

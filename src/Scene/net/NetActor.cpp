// The replication part of an actor that exists on every peer of a session: its net id in the
// manager's table, the owning peer and its replicated variables.
#include "Scene/net/NetActor.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vossik {

namespace {

inline constexpr uint32_t kMaxNetNameLength = 254;

// The scene as the engine's own class, or null when another scene implementation is installed.
SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

// The registered actor type's name, for the logs.
const char* TypeNameOf(int32_t typeIndex, char (&out)[kActorTypeNameSize + 1])
{
    return g_ActorTypes.Name(typeIndex, out);
}

// Counter of the default names given to actors whose received name was too short.
int32_t g_unknownNameCounter = 0;

} // namespace

NETVARBASE::~NETVARBASE()
{
    // Iterative, so a long list does not recurse once per variable.
    NETVARBASE* v = next;
    next = nullptr;
    while (v) {
        NETVARBASE* following = v->next;
        v->next = nullptr;
        delete v;
        v = following;
    }
}

NETACTOR::NETACTOR(ACTOR* owner) : m_owner(owner)
{
    if (owner)
        owner->netPart = this;
    if (NETMAN* nm = GetNetMan())
        ownerPeer = uint8_t(nm->GetHostPeerIndex());
}

NETACTOR::~NETACTOR()
{
    UnregisterNetId();
    delete netVars;
    netVars = nullptr;
    if (m_owner && m_owner->netPart == this)
        m_owner->netPart = nullptr;
}

bool NETACTOR::ShouldSendNetVars()
{
    // Only on the manager's update tick (its timer ran out), and only for an active actor.
    NETMAN* nm = GetNetMan();
    ACTOR* owner = GetOwner();
    return nm && nm->updateTimer <= 0.0f && owner && owner->active;
}

void NETACTOR::PackInitData(NETMSG& message)
{
    const char* name = GetNetName();
    if (!name)
        name = "";
    // The count byte includes the terminator, so a name is cut to 254 bytes to keep it in a byte.
    uint32_t length = uint32_t(std::strlen(name));
    if (length > kMaxNetNameLength)
        length = kMaxNetNameLength;
    message.WriteUInt8(uint8_t(length + 1));
    message.WriteBits(name, length * 8);
    message.WriteUInt8(0);
}

void NETACTOR::UnpackInitData(NETMSG& message)
{
    uint8_t n = 0;
    message.ReadUInt8(n);
    // A count below 2 holds no character: the actor gets a numbered default name instead.
    char name[512] = {};
    if (n < 2) {
        std::snprintf(name, sizeof name, "unknown_%d", int(g_unknownNameCounter++));
        ERRORLOG::LogError("%s> Name is too short using default name:%s", "NETACTOR::UnpackInitData", name);
    } else if (!message.ReadBits(name, uint32_t(n) * 8)) {
        ERRORLOG::LogError("%s> Name cut short", "NETACTOR::UnpackInitData");
        return;
    }
    if (ACTOR* owner = GetOwner())
        owner->SetName(name);
}

// Subclasses handle their own internal messages; the default only logs what arrived.
void NETACTOR::OnInternalMsg(int32_t peer, NETMSG& message)
{
    ERRORLOG::LogError("received unhandled internal message from peer %d, actor net id is %d %d, name is %s", int(peer),
                       int(netId.index), int(netId.serial), GetNetName());
}

bool NETACTOR::AcceptsInternalFrom(int32_t peer, uint8_t)
{
    NETMAN* nm = GetNetMan();
    return peer == ownerPeer || (nm && peer == nm->hostPeer);
}

void NETACTOR::RegisterNetId()
{
    // A second registration would leave the first entry behind, pointing at the part after it dies.
    if (IsRegistered())
        return;
    NETMAN* nm = GetNetMan();
    if (!nm || !nm->connected || nm->creatingFromNetwork)
        return;
    // Outside lockstep only the owning peer takes an id for the actor.
    if (!nm->lockstepCreation && ownerPeer != nm->localPeer)
        return;
    netId = nm->netActors->Push(this);
    // In lockstep every peer registers the same actors in the same order: the ids agree.
    if (nm->lockstepCreation)
        announced = 1;
}

// Gives the id back to the table and the creating peer's share of creations back to it.
void NETACTOR::UnregisterNetId()
{
    if (!IsRegistered())
        return;
    if (NETMAN* nm = GetNetMan()) {
        nm->netActors->Remove(netId);
        nm->OnPartCreatedByPeerGone(createdBy);
    }
    createdBy = kNoPeer;
    netId = SAFEID();
}

void NETACTOR::ReleaseNetworkPart()
{
    if (IsRegistered()) {
        NETMAN* nm = GetNetMan();
        if (nm && announced && nm->connected && !nm->lockstepCreation && ownerPeer == nm->localPeer && !destroyed)
            SendDestructionDataToAll();
        UnregisterNetId();
    }
    delete netVars;
    netVars = nullptr;
}

void NETACTOR::BuildCreate(NETMSG& message)
{
    message.WriteSafeIdRef(netId);
    ACTOR* owner = GetOwner();
    message.WriteInt32(owner ? owner->GetActorTypeIndex() : -1);
    PackInitData(message);
}

// Announces the actor to every peer, reliably; only a send that went out marks it announced.
void NETACTOR::SendInitDataToAll()
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_CREATE);
    BuildCreate(m);
    if (nm && nm->SendMsgToAll(m, kNetReliable) == NR_OK) {
        announced = 1;
        return;
    }
    char type[kActorTypeNameSize + 1];
    ACTOR* owner = GetOwner();
    ERRORLOG::LogError("%s> Netman mesage NMT_ACTOR_CREATE not sent for actor ID: %d %d Name: %s Type: %s",
                       "NETACTOR::SendInitDataToAll", int(netId.index), int(netId.serial), GetNetName(),
                       TypeNameOf(owner ? owner->GetActorTypeIndex() : -1, type));
}

// Announces the actor to one peer, for example one that reported it missing.
void NETACTOR::SendInitDataToPeer(int32_t peer)
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_CREATE);
    BuildCreate(m);
    if (nm && nm->SendMsgToPeer(peer, m) == NR_OK) {
        announced = 1;
        return;
    }
    ERRORLOG::LogError("%s> Could not send NMT_ACTOR_CREATE message to peer %d", "NETACTOR::SendInitDataToPeer",
                       int(peer));
}

// Tells every peer, reliably, that the actor is gone.
void NETACTOR::SendDestructionDataToAll()
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_DESTROY);
    m.WriteSafeIdRef(netId);
    if (!nm || nm->SendMsgToAll(m, kNetReliable) != NR_OK)
        ERRORLOG::LogError("%s> Netman message NMT_ACTOR_DESTROY not sent for actor ID: %d %d",
                           "NETACTOR::SendDestructionDataToAll", int(netId.index), int(netId.serial));
}

// An internal message is the actor's net id followed by the payload bytes (the payload's own
// type byte first); an unregistered part cannot address one.
bool NETACTOR::WrapInternal(NETMSG& out, const NETMSG& payload) const
{
    if (!IsRegistered())
        return false;
    out.WriteSafeIdRef(netId);
    out.WriteBits(payload.Data(), payload.ByteCount() * 8);
    return true;
}

NETRESULT NETACTOR::SendInternalMsgToHost(NETMSG& payload)
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_INTERNAL);
    if (!WrapInternal(m, payload))
        return NR_INVALIDNETID;
    return nm ? nm->SendMsgToPeer(nm->hostPeer, m) : NR_NOTCONNECTED;
}

NETRESULT NETACTOR::SendInternalMsgToPeer(NETMSG& payload, int32_t peer)
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_INTERNAL);
    if (!WrapInternal(m, payload))
        return NR_INVALIDNETID;
    return nm ? nm->SendMsgToPeer(peer, m) : NR_NOTCONNECTED;
}

NETRESULT NETACTOR::SendInternalMsgToClients(NETMSG& payload)
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_INTERNAL);
    if (!WrapInternal(m, payload))
        return NR_INVALIDNETID;
    return nm ? nm->SendMsgtoClients(m) : NR_NOTCONNECTED;
}

NETRESULT NETACTOR::SendInternalMsgToAll(NETMSG& payload, uint32_t flags)
{
    NETMAN* nm = GetNetMan();
    NETMSG m(NMT_ACTOR_INTERNAL);
    if (!WrapInternal(m, payload)) {
        ERRORLOG::LogError("%s> Couldn't send msg for %s. It's not registered", "NETACTOR::SendInternalMsgToAll",
                           GetNetName());
        return NR_INVALIDNETID;
    }
    return nm ? nm->SendMsgToAll(m, flags) : NR_NOTCONNECTED;
}

bool NETACTOR::PackNetVars(NETMSG& message)
{
    NETMAN* nm = GetNetMan();
    const float now = nm ? nm->sessionTime : 0.0f;
    bool any = false;
    for (NETVARBASE* v = netVars; v; v = v->next) {
        const bool dirty = v->enabled && v->IsDirty();
        const bool repeat =
            v->enabled && !dirty && v->repeatsLeft > 0 && now - v->GetLastTime() >= kNetVarRepeatSeconds;
        if (dirty || repeat) {
            message.WriteBool(true);
            v->Write(message);
            v->repeatsLeft = dirty ? kNetVarRepeats : uint8_t(v->repeatsLeft - 1);
            any = true;
        } else {
            message.WriteBool(false);
        }
    }
    return any;
}

// Reads the bits written by PackNetVars: the variable lists on both peers must match.
void NETACTOR::UnpackNetVars(NETMSG& message)
{
    for (NETVARBASE* v = netVars; v; v = v->next) {
        bool present = false;
        if (!message.ReadBool(present))
            return;
        if (present)
            v->Read(message);
    }
}

// The manager's side of replication -------------------------------------------------------------

// Once per game step: restart the send timer when it ran out, then walk the table. Copies owned
// by other peers only advance their variables (interpolation); the local peer's own actors are
// announced if they are not yet, and on send ticks their dirty variables go out unreliably.
void NETMAN::ActorUpdateStep()
{
    if (updateTimer <= 0.0f)
        updateTimer = updateInterval;
    updateTimer -= KernelClock().gameStep;
    for (SAFEID id = netActors->FirstId(); id.IsSet(); id = netActors->NextId(id)) {
        NETACTOR* part = netActors->GetObject(id);
        if (!part)
            continue;
        if (part->ownerPeer != localPeer) {
            for (NETVARBASE* v = part->netVars; v; v = v->next)
                v->Update();
            continue;
        }
        if (!part->announced)
            part->SendInitDataToAll();
        if (!part->ShouldSendNetVars())
            continue;
        NETMSG m(NMT_ACTOR_NOTIFY);
        m.WriteSafeIdRef(part->netId);
        if (part->PackNetVars(m)) {
            SendMsgToAll(m, 0);
            lastUpdateNetId = part->netId.serial;
        }
    }
    VSK_ASSERT(Validate(), "the replication table is broken after an update round");
}

// A peer announced an actor: checks the peer's share and the type, creates the actor without
// registering it again (creatingFromNetwork), then gives it a local id and the sender as owner.
void NETMAN::OnActorCreate(int32_t peer, NETMSG& message)
{
    SAFEID id;
    int32_t typeIndex = -1;
    if (!message.ReadSafeId(id) || !message.ReadInt32(typeIndex)) {
        ERRORLOG::LogError("%s> NMT_ACTOR_CREATE cut short from peer %d", "NETMAN::OnBaseMsgFromPeer", int(peer));
        return;
    }
    if (netActors->Find(id))
        return;
    // A peer fills at most its share of the table, and this peer's own actors keep room.
    if (peer >= int32_t(m_createdBy.size()) || m_createdBy[size_t(peer)] >= kNetMaxCreationsPerPeer ||
        netActors->Count() >= kNetActorCapacity - kNetOwnActorReserve) {
        RefusePeer(peer, "NMT_ACTOR_CREATE beyond its share of the actor table");
        return;
    }
    // The index comes from the peer: one outside the registered types never reaches the factories.
    if (typeIndex < 0 || typeIndex >= g_ActorTypes.count) {
        ERRORLOG::LogError("%s> Actor net ID: %d %d has invalid type index %d", "NETMAN::OnBaseMsgFromPeer",
                           int(id.index), int(id.serial), int(typeIndex));
        return;
    }
    SCENE* scene = Scene();
    creatingFromNetwork = 1;
    ACTOR* actor = scene ? dynamic_cast<ACTOR*>(scene->CreateActor(typeIndex)) : nullptr;
    creatingFromNetwork = 0;
    char type[kActorTypeNameSize + 1];
    if (!actor) {
        ERRORLOG::LogError("%s> Actor net ID: %d %d Type: %s not created", "NETMAN::OnBaseMsgFromPeer",
                           int(id.index), int(id.serial), TypeNameOf(typeIndex, type));
        return;
    }
    NETACTOR* part = actor->netPart;
    if (!part) {
        ERRORLOG::LogError("%s> Actor net ID: %d %d Type: %s has no replication part, removed",
                           "NETMAN::OnBaseMsgFromPeer", int(id.index), int(id.serial), TypeNameOf(typeIndex, type));
        scene->RemoveActor(actor);
        return;
    }
    part->netId = netActors->Push(part);
    part->ownerPeer = uint8_t(peer);
    part->announced = 1;
    if (part->IsRegistered()) {
        part->createdBy = uint8_t(peer);
        ++m_createdBy[size_t(peer)];
    }
    part->UnpackInitData(message);
    actor->OnCreate();
}

// Removes the actor an owner or the host said is gone.
void NETMAN::OnActorDestroy(int32_t peer, NETMSG& message)
{
    SAFEID id;
    message.ReadSafeId(id);
    NETACTOR* part = netActors->GetObject(id);
    if (!part) {
        ERRORLOG::LogError("%s> could not find Net ID: %d %d", "NETMAN::OnBaseMsgFromPeer", int(id.index),
                           int(id.serial));
        return;
    }
    if (peer != part->ownerPeer && peer != hostPeer) {
        if (FirstRefusal(peer, "destruction not owned"))
            ERRORLOG::LogError("%s> peer %d may not destroy Net ID: %d %d", "NETMAN::OnBaseMsgFromPeer", int(peer),
                               int(id.index), int(id.serial));
        return;
    }
    ACTOR* owner = part->GetOwner();
    if (owner && Scene())
        Scene()->RemoveActorById(owner->id);
}

// Only the owner speaks for an actor's variables; a send time far ahead of this clock would
// hold every variable at that value until the clock caught up.
void NETMAN::OnActorNotify(int32_t peer, NETMSG& message)
{
    SAFEID id;
    if (!message.ReadSafeId(id))
        return;
    NETACTOR* part = netActors->GetObject(id);
    if (!part)
        return;
    if (peer != part->ownerPeer) {
        ++refusedFromPeers;
        if (FirstRefusal(peer, "variables not owned"))
            ERRORLOG::LogError("%s> variables of %s, which it does not own, from peer %d refused",
                               "NETMAN::OnBaseMsgFromPeer", part->GetNetName(), int(peer));
        return;
    }
    if (message.PacketTime() > sessionTime + kNetClockTolerance) {
        RefusePeer(peer, "NMT_ACTOR_NOTIFY sent in the future");
        return;
    }
    part->UnpackNetVars(message);
    part->OnNetVarsRead();
}

// Hands an internal message to the actor's part; the type byte carried inside replaces the
// message type before the part sees it.
void NETMAN::OnActorInternal(int32_t peer, NETMSG& message)
{
    SAFEID id;
    uint8_t kind = 0;
    if (!message.ReadSafeId(id) || !message.ReadUInt8(kind))
        return;
    message.type = kind;
    NETACTOR* part = netActors->GetObject(id);
    if (!part)
        return;
    if (!part->AcceptsInternalFrom(peer, kind)) {
        ++refusedFromPeers;
        if (FirstRefusal(peer, "internal message " + std::to_string(int(kind)) + " not owned"))
            ERRORLOG::LogError("%s> internal message %d for %s, which it does not own, from peer %d refused",
                               "NETMAN::OnBaseMsgFromPeer", int(kind), part->GetNetName(), int(peer));
        return;
    }
    part->OnInternalMsg(peer, message);
}

// The host's list of all actors in the session: the ids this peer does not know are asked for,
// and actors this peer knows that are not on the list are removed.
void NETMAN::OnActorList(int32_t peer, NETMSG& message)
{
    if (peer != hostPeer) {
        if (FirstRefusal(peer, "actor list not from the host"))
            ERRORLOG::LogError("%s> NMT_ACTOR_LIST from peer %d, not the host, dropped", "NETMAN::OnBaseMsgFromPeer",
                               int(peer));
        return;
    }
    const uint32_t listStart = message.readOffset;
    NETMSG reply(NMT_ACTOR_LIST_MISSING);
    SAFEID id;
    while (message.ReadSafeId(id))
        if (!netActors->Find(id))
            reply.WriteSafeIdRef(id);
    SendMsgToPeer(hostPeer, reply);

    // Removals change the table: collect first, then remove by the actors' own ids.
    std::vector<SAFEID> doomed;
    for (SAFEID known = netActors->FirstId(); known.IsSet(); known = netActors->NextId(known)) {
        message.readOffset = listStart;
        bool listed = false;
        while (!listed && message.ReadSafeId(id))
            listed = id == known;
        NETACTOR* part = netActors->GetObject(known);
        if (!listed && part && part->GetOwner())
            doomed.push_back(part->GetOwner()->id);
    }
    if (SCENE* scene = Scene())
        for (const SAFEID& actorId : doomed)
            scene->RemoveActorById(actorId);
    OnActorListProcessed();
}

// On the host, re-announces each actor a client reported missing.
void NETMAN::OnActorListMissing(int32_t peer, NETMSG& message)
{
    if (!IsLocalPeerHost()) {
        if (FirstRefusal(peer, "missing actors asked of a client"))
            ERRORLOG::LogError("%s> NMT_ACTOR_LIST_MISSING from peer %d on a client, dropped",
                               "NETMAN::OnBaseMsgFromPeer", int(peer));
        return;
    }
    SAFEID id;
    while (message.ReadSafeId(id))
        if (NETACTOR* part = netActors->GetObject(id))
            part->SendInitDataToPeer(peer);
    OnActorListProcessed();
}

// The owner or the host handed the actor over: this peer owns it from now on.
void NETMAN::OnOwnership(int32_t peer, NETMSG& message)
{
    SAFEID id;
    message.ReadSafeId(id);
    NETACTOR* part = netActors->GetObject(id);
    if (!part) {
        ERRORLOG::LogError("%s> Ownership could not be changed: Actor with netId %d %d not found",
                           "NETMAN::OnBaseMsgFromPeer", int(id.index), int(id.serial));
        return;
    }
    if (peer != part->ownerPeer && peer != hostPeer) {
        if (FirstRefusal(peer, "hand-over not owned"))
            ERRORLOG::LogError("%s> peer %d may not hand over Net ID: %d %d", "NETMAN::OnBaseMsgFromPeer", int(peer),
                               int(id.index), int(id.serial));
        return;
    }
    part->ownerPeer = localPeer;
}

} // namespace vossik

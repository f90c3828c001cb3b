// The engine's network manager: the session state machine, the peers with their packet batches, the
// table of replicated actors, clock synchronisation, keep-alives and time-outs, and the dispatch of
// the engine's message types.
#include "Scene/net/NetMan.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/INetMan.h"
#include "Scene/net/NetActor.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/ProgramClock.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vossik {

// The sizes of the peer and player tables; a game sets its own before the manager is built.
uint8_t g_NetMaxPeers = 8;
uint8_t g_NetMaxPlayers = 32;

// Refused once the manager exists: its tables are already sized.
bool SetNetMaxValues(uint8_t peers, uint8_t players)
{
    if (g_NetMan) {
        ERRORLOG::LogError("NET MANAGER already built, cannot change MAX values!");
        return false;
    }
    g_NetMaxPeers = peers;
    g_NetMaxPlayers = players;
    return true;
}

NETMAN* GetNetMan() { return dynamic_cast<NETMAN*>(g_NetMan); }

namespace {

const char kStateNames[11][kEnumNameField] = {"IDLE",    "INITSERVERLIST", "CREATING", "SEARCHING",
                                              "JOINING", "LOBBY",          "STARTING", "PLAYING",
                                              "ENDING",  "LEAVING",        ""};
const char kStatsStateNames[3][kEnumNameField] = {"READINGSTATS", "IDLE", ""};

// The states between joining and ending have a session to send in.
bool IsConnectedState(int32_t s) { return s >= NS_JOINING && s <= NS_ENDING; }

// The session clock reads the program clock; the kernel's real time and game step pace the
// replies and the exchanges.
float ClockNow() { return float(GetClockTime()); }
float KernelRealTime() { return KernelClock().realTime; }
float KernelGameStep() { return KernelClock().gameStep; }

// The 1-3 byte length prefix of a message of L bytes: the top two bits of the first byte say
// 00 one byte, 10 two bytes, 11 three bytes.
uint32_t WriteLengthPrefix(uint8_t* out, uint32_t length)
{
    if (length <= 63) {
        out[0] = uint8_t(length);
        return 1;
    }
    if (length <= 0x3FFF) {
        out[0] = uint8_t((length >> 8) | 0x80);
        out[1] = uint8_t(length & 0xFF);
        return 2;
    }
    out[0] = uint8_t((length >> 16) | 0xC0);
    out[1] = uint8_t((length >> 8) & 0xFF);
    out[2] = uint8_t(length & 0xFF);
    return 3;
}

// Appends whole bytes to a bit-packed buffer.
void AppendBytes(NETMSG& buffer, const uint8_t* bytes, uint32_t count)
{
    if (count > 0)
        buffer.WriteBits(bytes, count * 8);
}

// A message behind its length prefix, its extra data (a payload kept apart) after its own bytes.
void AppendMessage(NETMSG& buffer, const NETMSG& message, uint32_t length)
{
    uint8_t prefix[3];
    AppendBytes(buffer, prefix, WriteLengthPrefix(prefix, length));
    AppendBytes(buffer, message.Data(), message.ByteCount());
    AppendBytes(buffer, message.extraData, message.extraSize);
}

// One large message with its packet head: 1 + 4 + 3 + 0x40000 bytes.
// The buffer a large message is assembled in; only the main thread sends.
uint8_t g_largePacket[1 + 4 + 3 + kNetMaxMessageBytes];

// The actor tables of managers gone, emptied, for the next managers. A table is 156 KB: a size
// the allocators map afresh for each new manager and unmap with it, and whose pages are first
// written one by one as the table is made and wiped, most of the work of building and dropping
// a manager. A kept table holds nothing of its manager: Clear leaves it as a new one.
constexpr size_t kSpareTables = 4;
std::mutex g_spareTablesLock;
std::vector<std::unique_ptr<NETACTORTABLE>> g_spareTables;

std::unique_ptr<NETACTORTABLE> TakeActorTable()
{
    {
        std::lock_guard<std::mutex> lock(g_spareTablesLock);
        if (!g_spareTables.empty()) {
            std::unique_ptr<NETACTORTABLE> table = std::move(g_spareTables.back());
            g_spareTables.pop_back();
            return table;
        }
    }
    return std::make_unique<NETACTORTABLE>("class NETACTOR *");
}

void GiveBackActorTable(std::unique_ptr<NETACTORTABLE> table)
{
    table->Clear();
    std::lock_guard<std::mutex> lock(g_spareTablesLock);
    if (g_spareTables.size() < kSpareTables)
        g_spareTables.push_back(std::move(table));
}

} // namespace

// Script tables -----------------------------------------------------------------------------------

CMDINFO NETMAN::s_commands[] = {
    CMDINFO{"IsHost", 0, 0, 0, &CmdThunk<NETMAN, &NETMAN::CmdIsHost>},
    CMDINFO{"IsConnected", 0, 0, 0, &CmdThunk<NETMAN, &NETMAN::CmdIsConnected>},
    CMDINFO{"GetLocalPeerIdx", 0, 0, 0, &CmdThunk<NETMAN, &NETMAN::CmdGetLocalPeerIdx>},
    CMDINFO{"GetNumInvitations", 0, 0, 0, &CmdThunk<NETMAN, &NETMAN::CmdGetNumInvitations>},
    CMDINFO{"MeasureTimeDiff", 0, 0, 0, &CmdThunk<NETMAN, &NETMAN::CmdMeasureTimeDiff>},
    CMDINFO{"IsTalking", 0, 1, 1, &CmdThunk<NETMAN, &NETMAN::CmdIsTalking>},
    CMDINFO{},
};

ATTINFO NETMAN::s_attributes[] = {
    VSK_ATT(NETMAN, "State", ATT_ENUM, GetState, SetState, 1, kStateNames[0]),
    VSK_ATT(NETMAN, "StatsState", ATT_ENUM, GetStatsState, SetStatsState, 1, kStatsStateNames[0]),
    VSK_ATT(NETMAN, "CanReceiveInvites", ATT_BOOL, GetCanReceiveInvites, SetCanReceiveInvites),
    VSK_ATT(NETMAN, "FakeLagMean", ATT_FLOAT, GetFakeLagMean, SetFakeLagMean),
    VSK_ATT(NETMAN, "FakeLagStdDev", ATT_FLOAT, GetFakeLagStdDev, SetFakeLagStdDev),
    VSK_ATT(NETMAN, "GraphOrigin", ATT_V2, GetGraphOrigin, SetGraphOrigin),
    VSK_ATT(NETMAN, "GraphScale", ATT_V2, GetGraphScale, SetGraphScale),
    ATTINFO{},
};

void NETMAN::CmdIsHost(SRESULT& r, const CMDARGS&) { r.SetBool(IsHost()); }
void NETMAN::CmdIsConnected(SRESULT& r, const CMDARGS&) { r.SetBool(IsConnected()); }
void NETMAN::CmdGetLocalPeerIdx(SRESULT& r, const CMDARGS&) { r.SetInt(GetLocalPeerIdx()); }
void NETMAN::CmdGetNumInvitations(SRESULT& r, const CMDARGS&) { r.SetInt(GetNumInvitations()); }
void NETMAN::CmdMeasureTimeDiff(SRESULT& r, const CMDARGS&) { r.SetBool(MeasureTimeDiff()); }
// Peers are numbered 0-255; others are never talking.
void NETMAN::CmdIsTalking(SRESULT& r, const CMDARGS& a)
{
    int32_t peer = 0;
    a.GetIntArg(1, peer);
    r.SetBool(peer >= 0 && peer <= 255 && IsTalking(peer));
}

// The engine's default manager sends nothing (single player); a game installs its own.
void InstallNetDefaults()
{
    runner::NETMAN.commands = NETMAN::s_commands;
    runner::NETMAN.attributes = NETMAN::s_attributes;
    PLUGINFACTORYTABLE.NETMAN = []() -> INETMAN* { return new NETMANEMPTY(); };
}

// Construction -------------------------------------------------------------------------------------

// The four local profiles come from the plugin table, indexed 0-3; the manager is the scripts'
// "netman" when the host registered that name.
NETMAN::NETMAN()
    : peers(g_NetMaxPeers, nullptr), players(g_NetMaxPlayers, nullptr),
      netActors(TakeActorTable())
{
    m_createdBy.assign(peers.size(), 0);
    for (int32_t i = 0; i < 4; ++i) {
        profiles[i].reset(PLUGINFACTORYTABLE.NETPLAYERPROFILE ? PLUGINFACTORYTABLE.NETPLAYERPROFILE() : nullptr);
        if (profiles[i])
            profiles[i]->SetProfileIndex(i);
    }
    if (IsRootNamespaceObjectRegistered("netman"))
        InitRootNamespaceObject(this, "netman");
}

NETMAN::~NETMAN()
{
    // Parts still registered would otherwise point at a table that is gone.
    for (SAFEID id = netActors->FirstId(); id.IsSet(); id = netActors->NextId(id))
        if (NETACTOR* part = netActors->GetObject(id))
            part->netId = SAFEID();
    GiveBackActorTable(std::move(netActors));
}

// The transport opens first; the manager then starts in a local session.
bool NETMAN::CanStartTransport()
{
    if (!Init())
        return false;
    sessionType = LOCAL;
    started = true;
    return true;
}

// Copies the settings through their setters.
bool NETMAN::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<NETMAN*>(source);
    if (!other)
        return false;
    SetState(other->state);
    SetStatsState(other->statsState);
    SetCanReceiveInvites(other->GetCanReceiveInvites());
    SetFakeLagMean(other->fakeLagMean);
    SetFakeLagStdDev(other->fakeLagStdDev);
    SetGraphOrigin(other->graphOrigin);
    SetGraphScale(other->graphScale);
    return true;
}

NETPEER* NETMAN::Peer(int32_t index) const
{
    if (index < 0 || index >= int32_t(peers.size()))
        return nullptr;
    return peers[size_t(index)];
}

// The player in a lobby slot, or null.
NETPLAYER* NETMAN::GetPlayer(int32_t slot)
{
    if (slot < 0 || slot >= int32_t(players.size()))
        return nullptr;
    return players[size_t(slot)];
}

int32_t NETMAN::ProfileIndexOf(const INETPLAYERPROFILE* profile) const
{
    for (int32_t i = 0; i < 4; ++i)
        if (profile && profiles[i].get() == profile)
            return i;
    return -1;
}

// While a scope is alive, actors are created in lockstep (every peer makes the same ones in the
// same order) rather than announced one by one; scopes nest, each restoring the last setting.
NETLOCKSTEPSCOPE::NETLOCKSTEPSCOPE(bool on)
{
    NETMAN* net = GetNetMan();
    if (!on || !net || !net->IsConnected())
        return;
    m_net = net;
    m_saved = net->lockstepCreation;
    net->lockstepCreation = 1;
}

NETLOCKSTEPSCOPE::~NETLOCKSTEPSCOPE()
{
    if (m_net && m_net == GetNetMan())
        m_net->lockstepCreation = m_saved;
}

// While a session is being created the local peer is its host already.
bool NETMAN::IsLocalPeerHost() const { return state == NS_CREATING || (connected && localPeer == hostPeer); }

// The first call starts reading the stats and answers false; later calls answer true.
bool NETMAN::StatsReady()
{
    if (statsState != 0)
        return true;
    statsState = 1;
    return false;
}

// Forgets every replicated actor: a new level builds its own table.
void NETMAN::ResetNetActors()
{
    for (SAFEID id = netActors->FirstId(); id.IsSet(); id = netActors->NextId(id))
        if (NETACTOR* part = netActors->GetObject(id)) {
            part->announced = 0;
            part->createdBy = NETACTOR::kNoPeer;
        }
    netActors->Clear();
    std::fill(m_createdBy.begin(), m_createdBy.end(), 0);
    VSK_ASSERT(Validate(), "the replication table is broken after a reset");
}

bool NETMAN::Validate(const char** why) const
{
    const char* fault = nullptr;
    const char* tableFault = nullptr;
    if (!netActors->Validate(&tableFault))
        fault = tableFault;
    std::vector<int32_t> made(m_createdBy.size(), 0);
    for (SAFEID id = netActors->FirstId(); id.IsSet() && !fault; id = netActors->NextId(id)) {
        NETACTOR* const* entry = netActors->Find(id);
        const NETACTOR* part = entry ? *entry : nullptr;
        if (!part) {
            fault = "a table entry holds no part";
            break;
        }
        if (part->netId != id)
            fault = "a part does not name its table entry";
        else if (part->ownerPeer >= peers.size())
            fault = "a part's owner is outside the peer slots";
        else if (part->createdBy != NETACTOR::kNoPeer && part->createdBy >= made.size())
            fault = "a part was made by a peer outside the slots";
        if (fault)
            break;
        if (part->createdBy != NETACTOR::kNoPeer)
            ++made[part->createdBy];
        // A second walk two steps a turn meets the first only in a circle.
        const NETVARBASE* fast = part->netVars;
        for (const NETVARBASE* v = part->netVars; v && !fault; v = v->next) {
            fast = fast && fast->next ? fast->next->next : nullptr;
            if (fast && fast == v->next)
                fault = "a part's variable list comes round again";
        }
    }
    if (!fault && made != m_createdBy)
        fault = "a peer's creation count does not match its parts";
    if (fault)
        ERRORLOG::LogError("NETMAN::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

void NETMAN::ForgetPeer(int32_t peer)
{
    for (auto it = scheduledReplies.begin(); it != scheduledReplies.end();)
        it = it->peer == peer ? scheduledReplies.erase(it) : it + 1;
    m_refusalsLogged.erase(peer);
    if (peer < 0 || peer >= int32_t(m_createdBy.size()))
        return;
    m_createdBy[size_t(peer)] = 0;
    for (SAFEID id = netActors->FirstId(); id.IsSet(); id = netActors->NextId(id))
        if (NETACTOR* part = netActors->GetObject(id); part && part->createdBy == peer)
            part->createdBy = NETACTOR::kNoPeer;
    VSK_ASSERT(Validate(), "the replication table is broken after a peer was forgotten");
}

bool NETMAN::FirstRefusal(int32_t peer, const std::string& kind)
{
    // A handful of kinds per peer at most: a list searched in order is enough.
    std::vector<std::string>& logged = m_refusalsLogged[peer];
    if (std::find(logged.begin(), logged.end(), kind) != logged.end())
        return false;
    logged.push_back(kind);
    return true;
}

// Counts a message refused from a peer; logs the first of each kind.
void NETMAN::RefusePeer(int32_t peer, const char* what)
{
    ++refusedFromPeers;
    if (FirstRefusal(peer, what))
        ERRORLOG::LogError("%s> %s from peer %d refused", "NETMAN::OnBaseMsgFromPeer", what, int(peer));
}

// States ------------------------------------------------------------------------------------------

void NETMAN::ChangeState(int32_t newState, NETRESULT result)
{
    // A return to idle drops what belonged to the session (records, replies, peer numbers). A change
    // to the state already set is logged and ignored. The session's word resets on any change while
    // connected; then the game hears of the change.
    const int32_t old = state;
    if (old != NS_IDLE && newState == NS_IDLE) {
        pendingRecords.clear();
        scheduledReplies.clear();
        localPeer = 0;
        hostPeer = 0;
    }
    if (newState == old) {
        ERRORLOG::LogError("NETMAN: State redundancy detected.");
        return;
    }
    SetState(newState);
    if (connected)
        sessionWord = 0;
    OnStateChanged(old, newState, result);
}

// Connecting starts the session clock at zero; disconnecting stops it.
void NETMAN::SetState(int32_t s)
{
    const bool was = connected != 0;
    state = s;
    connected = IsConnectedState(s) ? 1 : 0;
    inSession = connected != 0;
    if (connected && !was) {
        sessionStart = ClockNow();
        sessionTime = 0.0f;
    } else if (!connected && was) {
        sessionTime = 0.0f;
    }
}

// The type can change only while idle; the transport says whether it supports it.
int32_t NETMAN::SetSessionType(int type)
{
    if (state != NS_IDLE) {
        ERRORLOG::LogError("%s> cannot change session type if session is not idle!", "NETMAN::SetSessionType");
        return NR_INVALIDSTATE;
    }
    sessionType = type;
    return OnSessionTypeChanged();
}

// Sets or clears flag bits; the transport hears only of a real change.
NETRESULT NETMAN::SetSessionFlags(uint32_t mask, bool on)
{
    if (on && (sessionFlags & mask) == 0) {
        sessionFlags |= mask;
        return OnSessionFlagsChanged();
    }
    if (!on && (sessionFlags & mask) != 0) {
        sessionFlags &= ~mask;
        return OnSessionFlagsChanged();
    }
    return NR_OK;
}

// Starts the session for everyone; the search flag lets the transport look for it too.
NETRESULT NETMAN::StartSession()
{
    searchRequested = 1;
    return BeginSession();
}

// Sending -----------------------------------------------------------------------------------------

NETRESULT NETMAN::SendMsgToPeer(int32_t peer, NETMSG& message)
{
    if (!connected) {
        ERRORLOG::LogError("%s> cannot send if not connected!", "NETMAN::SendMsgToPeer");
        return NR_NOTCONNECTED;
    }
    if (peer == localPeer) {
        ERRORLOG::LogError("%s> will not send message to local peer %d!", "NETMAN::SendMsgToPeer", int(peer));
        return NR_INVALIDPEER;
    }
    if (!Peer(peer)) {
        ERRORLOG::LogError("%s> cannot send to invalid peer %d!", "NETMAN::SendMsgToPeer", int(peer));
        return NR_INVALIDPEER;
    }
    const NETRESULT r = PackMessageForPeer(kNetReliable, peer, message);
    if (r != NR_OK)
        ERRORLOG::LogError("%s> error sending data to peer %d", "NETMAN::SendMsgToPeer", int(peer));
    return r;
}

// Sends reliably to every peer but the host and this one (the host's broadcast to its clients).
NETRESULT NETMAN::SendMsgtoClients(NETMSG& message)
{
    if (!connected) {
        ERRORLOG::LogError("%s> cannot send if not connected!", "NETMAN::SendMsgtoClients");
        return NR_NOTCONNECTED;
    }
    NETRESULT result = NR_OK;
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
        if (!peers[size_t(i)])
            continue;
        ++seen;
        if (i == localPeer || i == hostPeer)
            continue;
        const NETRESULT r = PackMessageForPeer(kNetReliable, i, message);
        if (r != NR_OK) {
            ERRORLOG::LogError("SendMsgtoClients failed when sending to peer %d", int(i));
            result = r;
        }
    }
    return result;
}

// Sends to every other peer with the reliability asked for; a failure for one peer is logged and
// returned after the rest are tried.
NETRESULT NETMAN::SendMsgToAll(NETMSG& message, uint32_t flags)
{
    if (!connected) {
        ERRORLOG::LogError("%s>cannot send if not connected!", "NETMAN::SendMsgToAll");
        return NR_NOTCONNECTED;
    }
    NETRESULT result = NR_OK;
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
        if (!peers[size_t(i)])
            continue;
        ++seen;
        if (i == localPeer)
            continue;
        const NETRESULT r = PackMessageForPeer(flags, i, message);
        if (r != NR_OK) {
            ERRORLOG::LogError("SendMsgToAll failed when sending to peer %d", int(i));
            result = r;
        }
    }
    return result;
}

NETRESULT NETMAN::PackMessageForPeer(uint32_t flags, int32_t peerIndex, NETMSG& message)
{
    // Small messages share the peer's batch of their reliability class, which states its send time
    // once; a message above 1200 bytes goes out alone behind the batch, so order is kept.
    VSK_ASSERT(OnMainThread(), "a message packed off the main thread, which owns the large-message buffer");
    NETPEER* peer = Peer(peerIndex);
    if (!peer)
        return NR_INVALIDPEER;
    const uint32_t length = message.ByteCount() + message.extraSize;
    if (length > kNetMaxMessageBytes) {
        ERRORLOG::LogError("Message is to BIG!! %d", int(length));
        return NR_INVALIDSIZE;
    }
    const float t = sessionTime;
    const uint32_t reliability = flags & kNetReliabilityMask;
    NETMSG* buffer = &peer->unreliableBuffer;
    if (reliability) {
        buffer = &peer->reliableBuffer;
        peer->lastReliableSend = t;
    }
    // A batch starts with its send time (4 bytes); two bytes stay for the prefix of the next message.
    if (length <= kNetMaxBatchedMessage) {
        if (buffer->ByteCount() + length + 2 > kNetMaxPacketBytes) {
            const NETRESULT r = peer->Send(buffer->Data(), buffer->ByteCount(), reliability);
            if (r != NR_OK)
                return r;
            buffer->Reset();
        }
        if (buffer->ByteCount() < 4)
            buffer->WriteFloat(t);
        AppendMessage(*buffer, message, length);
        return NR_OK;
    }
    if (buffer->ByteCount() > 4) {
        const NETRESULT r = peer->Send(buffer->Data(), buffer->ByteCount(), reliability);
        if (r != NR_OK)
            return r;
        buffer->Reset();
    }
    // The head of a lone packet: its kind (1 reliable, 0 not), the send time as little-endian float
    // bits, then the length prefix and the message.
    uint8_t* out = g_largePacket;
    out[0] = reliability ? 1 : 0;
    uint32_t tu;
    std::memcpy(&tu, &t, 4);
    for (int i = 0; i < 4; ++i)
        out[1 + i] = uint8_t(tu >> (8 * i));
    uint32_t at = 5 + WriteLengthPrefix(out + 5, length);
    std::memcpy(out + at, message.Data(), message.ByteCount());
    at += message.ByteCount();
    if (message.extraSize)
        std::memcpy(out + at, message.extraData, message.extraSize);
    at += message.extraSize;
    return peer->Send(out, at, reliability);
}

NETRESULT NETPEER::SendBuffers()
{
    if (reliableBuffer.ByteCount() > 4) {
        const NETRESULT r = Send(reliableBuffer.Data(), reliableBuffer.ByteCount(), kNetReliable);
        if (r != NR_OK)
            return r;
        reliableBuffer.Reset();
    }
    if (unreliableBuffer.ByteCount() > 4) {
        const NETRESULT r = Send(unreliableBuffer.Data(), unreliableBuffer.ByteCount(), 0);
        if (r != NR_OK)
            return r;
        unreliableBuffer.Reset();
    }
    return NR_OK;
}

// Each frame after the game has sent: the transport resends, then every peer's batches go out.
void NETMAN::SendStep()
{
    VSK_ASSERT(OnMainThread(), "the network manager sent off the main thread");
    TransportSendStep();
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
        NETPEER* peer = peers[size_t(i)];
        if (!peer)
            continue;
        ++seen;
        if (i == localPeer || peer->sendEnabled != 1)
            continue;
        if (peer->SendBuffers() != NR_OK)
            ERRORLOG::LogError("SendBuffers failed when sending to peer %d", int(i));
    }
}

// Receiving ---------------------------------------------------------------------------------------

void NETMAN::ReceiveStep()
{
    // One receive pass per frame: take in what arrived, keep the clocks, keep-alives and link
    // quality, then run the state's own step (lobby, or play with the actors' replication).
    VSK_ASSERT(OnMainThread(), "the network manager received off the main thread");
    if (!started)
        return;
    // What arrives is measured against this frame's clock, not the last frame's: after a long
    // frame the peers' send times would all lie seconds ahead and be refused.
    if (connected)
        sessionTime = ClockNow() - sessionStart;
    TransportReceiveStep();
    if (connected) {
        ClockStep();
        KeepAliveStep();
        QualityStep();
    }
    if (state == NS_LOBBY) {
        UpdateLobby();
    } else if (state == NS_PLAYING) {
        if (sessionType != LOCAL && lockstepCreation == 0)
            ActorUpdateStep();
        UpdatePlaying();
    }
}

// At most one scheduled clock reply a frame; the host also starts an exchange with each client
// every 60 s of game time.
void NETMAN::ClockStep()
{
    sessionTime = ClockNow() - sessionStart;
    if (!scheduledReplies.empty() && !(scheduledReplies.front().due > KernelRealTime())) {
        const TIMESYNCREPLY reply = scheduledReplies.front();
        scheduledReplies.pop_front();
        NETMSG m(reply.type);
        m.WriteUInt8(reply.count);
        m.WriteFloat(reply.t);
        if (IsLocalPeerHost())
            m.WriteFloat(reply.x);
        SendMsgToPeer(reply.peer, m);
        return;
    }
    if (!IsLocalPeerHost())
        return;
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
        NETPEER* peer = peers[size_t(i)];
        if (!peer)
            continue;
        ++seen;
        if (i == hostPeer)
            continue;
        peer->timeSyncCountdown -= KernelGameStep();
        if (peer->timeSyncCountdown < 0.0f) {
            peer->timeSyncCountdown = 60.0f;
            NETMSG m(NMT_TIME_SYNC);
            m.WriteUInt8(0);
            PackMessageForPeer(kNetReliable, i, m);
        }
    }
}

bool NETMAN::MeasureTimeDiff()
{
    if (!IsLocalPeerHost())
        return false;
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
        if (!peers[size_t(i)])
            continue;
        ++seen;
        if (i == hostPeer)
            continue;
        NETMSG m(NMT_TIME_SYNC_REPLY);
        m.WriteUInt8(0);
        PackMessageForPeer(kNetReliable, i, m);
    }
    return true;
}

// One step of the clock exchange. The clock follows the host alone: a client takes clock messages
// from the host only, and the host never moves its own clock. The host receives odd counts 1 to
// 19, the client 0 and even counts 2 to 20 and keeps its samples at 0 to 19; a count the exchange
// never sends to this side is dropped. Every value comes from the peer: one that is no finite
// clock reading (or offset) within kNetClockRange is refused, as is a peer with a whole
// exchange's answers already waiting, so neither the queue nor the session clock can be spoilt.
void NETMAN::OnTimeSync(int32_t peer, NETMSG& message)
{
    const uint8_t type = message.Type();
    const bool host = IsLocalPeerHost();
    if (!host && peer != hostPeer) {
        RefusePeer(peer, "a clock message not from the host");
        return;
    }
    uint8_t n = 0;
    if (!message.ReadUInt8(n)) {
        ERRORLOG::LogError("%s> clock message without count from peer %d", "NETMAN::OnTimeSync", int(peer));
        return;
    }
    if (n > kNetTimeSamples || (n % 2 == 0) == host) {
        ERRORLOG::LogError("%s> clock count %d from peer %d dropped", "NETMAN::OnTimeSync", int(n), int(peer));
        return;
    }
    const auto inRange = [](float v) { return std::fabs(v) <= kNetClockRange; };
    float T = 0.0f, X = 0.0f;
    if (n > 0) {
        if (!message.ReadFloat(T) || (!host && !message.ReadFloat(X))) {
            ERRORLOG::LogError("%s> clock message cut short from peer %d", "NETMAN::OnTimeSync", int(peer));
            return;
        }
    }
    const float t = message.PacketTime();
    if (!inRange(T) || !inRange(X) || !inRange(t)) {
        RefusePeer(peer, "a clock value out of range");
        return;
    }
    if (n > 0 && !host)
        timeSamples[n - 2] = -X;
    float x = 0.0f;
    if (n > 0) {
        x = t - (sessionTime + T) * 0.5f;
        if (!host)
            timeSamples[n - 1] = x;
    }
    if (n == kNetTimeSamples) {
        const float a = FilteredMean(timeSamples, kNetTimeSamples, 1.0f);
        if (type == NMT_TIME_SYNC && inRange(a))
            sessionStart -= a;
        return;
    }
    int32_t waiting = 0;
    for (const TIMESYNCREPLY& r : scheduledReplies)
        waiting += r.peer == peer ? 1 : 0;
    if (waiting >= kNetMaxRepliesPerPeer) {
        RefusePeer(peer, "a clock message beyond the answers waiting");
        return;
    }
    TIMESYNCREPLY reply;
    reply.type = type;
    reply.peer = uint8_t(peer);
    reply.count = uint8_t(n + 1);
    reply.t = t;
    reply.x = n > 0 ? x : 0.0f;
    reply.due = (scheduledReplies.empty() ? KernelRealTime() : scheduledReplies.back().due) + 0.2f;
    scheduledReplies.push_back(reply);
}

// The host sends a keep-alive to a client it has not sent to reliably for the interval, and drops
// a client it has not heard from for the time-out. A client only keeps the host's link alive; the
// transport decides when the host is lost.
void NETMAN::KeepAliveStep()
{
    const float ka = GetKeepAliveInterval();
    const float to = GetTimeout();
    if (IsLocalPeerHost()) {
        int32_t seen = 0;
        for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
            NETPEER* peer = peers[size_t(i)];
            if (!peer)
                continue;
            ++seen;
            if (i == hostPeer)
                continue;
            if (sessionTime - ka > peer->lastReliableSend) {
                NETMSG m(NMT_KEEP_ALIVE);
                PackMessageForPeer(kNetReliable, i, m);
            }
            if (sessionTime - to > peer->lastReceipt) {
                OnPeerTimedOut(i);
                DropPeer(i);
            }
        }
        return;
    }
    NETPEER* host = Peer(hostPeer);
    if (host && sessionTime - ka > host->lastReliableSend) {
        NETMSG m(NMT_KEEP_ALIVE);
        PackMessageForPeer(kNetReliable, hostPeer, m);
    }
}

// The quality shown: 5 when not measured, else 0-4 from the worst peer's value (1 or less is 0).
void NETMAN::QualityStep()
{
    int32_t level = 5;
    if (IsMeasuringQuality()) {
        static const int32_t kThresholds[4] = {1, 2, 3, 4};
        int32_t worst = 0;
        int32_t seen = 0;
        for (int32_t i = 0; i < int32_t(peers.size()) && seen < peerCount; ++i) {
            if (!peers[size_t(i)])
                continue;
            ++seen;
            const int32_t v = GetPeerQualityValue(i);
            if (v > worst)
                worst = v;
        }
        level = 4;
        for (int32_t i = 0; i < 4; ++i)
            if (worst <= kThresholds[i]) {
                level = i;
                break;
            }
    }
    if (level != qualityLevel) {
        qualityLevel = level;
        OnConnectionQualityChanged();
    }
}

// The engine knows no game message; a game's manager handles them.
void NETMAN::OnMsgFromPeer(int32_t peer, NETMSG& message)
{
    ERRORLOG::LogError("unhandled message type %d", int(message.Type()));
}

// The engine's own messages, by type; the sender is checked against the peer table first.
void NETMAN::OnBaseMsgFromPeer(int32_t peer, NETMSG& message)
{
    if (peer < 0 || peer >= int32_t(peers.size())) {
        ERRORLOG::LogError("%s> message from invalid peer %d dropped", "NETMAN::OnBaseMsgFromPeer", int(peer));
        return;
    }
    switch (message.Type()) {
    case NMT_ACTOR_CREATE: OnActorCreate(peer, message); break;
    case NMT_ACTOR_DESTROY: OnActorDestroy(peer, message); break;
    case NMT_ACTOR_NOTIFY: OnActorNotify(peer, message); break;
    case NMT_ACTOR_INTERNAL: OnActorInternal(peer, message); break;
    case NMT_PROFILE_DATA:
    case NMT_PROFILE_DATA_REQUEST:
    case NMT_PROFILE_DATA_ANSWER: OnProfileMessage(peer, message); break;
    case NMT_KEEP_ALIVE: break;
    case NMT_TIME_SYNC:
    case NMT_TIME_SYNC_REPLY: OnTimeSync(peer, message); break;
    case NMT_ACTOR_LIST: OnActorList(peer, message); break;
    case NMT_ACTOR_LIST_MISSING: OnActorListMissing(peer, message); break;
    case NMT_OWNERSHIP: OnOwnership(peer, message); break;
    default: ERRORLOG::LogError("received unhandled base message type! %d", int(message.Type())); break;
    }
}

// Types 7 to 9 name a player slot; a slot outside MaxPlayers or without a profile is ignored.
void NETMAN::OnProfileMessage(int32_t peer, NETMSG& message)
{
    const uint8_t type = message.Type();
    uint8_t slot = 0;
    if (!message.ReadUInt8(slot))
        return;
    NETPLAYER* player = GetPlayer(slot);
    if (!player || !player->profile)
        return;
    if (type == NMT_PROFILE_DATA) {
        // Two views, each taking one more byte off the front: the profile reads from the
        // message's fifth byte on.
        NETMSG view;
        view.InitReadView(message);
        NETMSG copy;
        copy.InitReadView(view);
        player->profile->ReadProfileData(copy);
    } else if (type == NMT_PROFILE_DATA_REQUEST) {
        player->profile->ProcessDataRequest(peer);
    } else if (player->profile->remote) {
        player->profile->TakeDataAnswer(message);
    } else {
        ERRORLOG::LogError(
            "NETPLAYERPROFILE::ProcessDataRequest-> Response for data for a local profile.... Ignoring it");
    }
}

} // namespace vossik

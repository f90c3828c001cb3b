#pragma once
#include "Scene/net/BitStream.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/interfaces/INetMan.h"
#include "core/objects/SafeTable.h"
#include "math/Vector.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class NETACTOR;

// The result of every network operation.
enum NETRESULT : int32_t {
    NR_OK = 0,
    NR_INVALIDSTATE = 1,
    NR_FAILED = 2,
    NR_ASYNCFAILED = 3,
    NR_NOTCONNECTED = 4,
    NR_NOTSIGNEDIN = 5,
    NR_PENDING = 6,
    NR_INVALIDPEER = 7,
    NR_INVALIDSIZE = 8,
    NR_INVALIDNETID = 9,
    NR_SESSIONFULL = 10,
    NR_SESSIONINPROGRESS = 11,
    NR_ABORTEDBYUSER = 12,
    NR_HOSTMIGRATIONFAIL = 13,
};

// Session states; JOINING to ENDING count as connected.
enum NETSTATE : int32_t {
    NS_IDLE = 0,
    NS_INITSERVERLIST = 1,
    NS_CREATING = 2,
    NS_SEARCHING = 3,
    NS_JOINING = 4,
    NS_LOBBY = 5,
    NS_STARTING = 6,
    NS_PLAYING = 7,
    NS_ENDING = 8,
    NS_LEAVING = 9,
};

// The first byte of every message; types from 28 up belong to the game.
enum NETMSGTYPE : uint8_t {
    NMT_ACTOR_CREATE = 2,
    NMT_ACTOR_DESTROY = 3,
    NMT_ACTOR_NOTIFY = 4,     // unreliable: replicated variables of one actor
    NMT_ACTOR_INTERNAL = 5,
    NMT_PROFILE_DATA = 7,
    NMT_PROFILE_DATA_REQUEST = 8,
    NMT_PROFILE_DATA_ANSWER = 9,
    NMT_KEEP_ALIVE = 10,      // the type byte alone
    NMT_TIME_SYNC = 11,       // clock exchange that moves the client's session clock
    NMT_TIME_SYNC_REPLY = 12, // the same exchange, measuring only
    NMT_ACTOR_LIST = 13,
    NMT_ACTOR_LIST_MISSING = 14,
    NMT_OWNERSHIP = 15,
    NMT_FIRST_GAME = 28,
};

// Reliability flags of the send operations: only the low two bits count, nonzero is reliable.
inline constexpr uint32_t kNetReliable = 3;
inline constexpr uint32_t kNetReliabilityMask = 3;
inline constexpr uint32_t kNetMaxMessageBytes = 0x40000;
inline constexpr uint32_t kNetMaxBatchedMessage = 1200;
inline constexpr uint32_t kNetMaxPacketBytes = 1208;
inline constexpr int kNetTimeSamples = 20;
// Clock answers waiting per peer: one exchange's worth; more only a faulty peer asks for.
inline constexpr int kNetMaxRepliesPerPeer = 20;
// A clock value (an echoed time, an offset, a send time) beyond this many seconds is refused.
inline constexpr float kNetClockRange = 1.0e6f;
// How far a peer's send time may run ahead of this clock: the synchronised clocks differ by
// less than a round trip.
inline constexpr float kNetClockTolerance = 2.0f;
// Actors one remote peer may have created here, and the table positions kept for this peer's own.
inline constexpr int kNetMaxCreationsPerPeer = 1000;
inline constexpr int kNetOwnActorReserve = 1000;

// Process-wide limits read when the manager is built and by every loop over peers.
extern uint8_t g_NetMaxPeers;   // default 8
extern uint8_t g_NetMaxPlayers; // default 32
// Sets the limits (no bound is checked: the manager sizes its tables from them); refused ("NET
// MANAGER already built, cannot change MAX values!") once a network manager is the global one.
bool SetNetMaxValues(uint8_t peers, uint8_t players);

// What the network manager needs of a player's profile (the game provides the class through the
// factory table's NETPLAYERPROFILE slot).
class INETPLAYERPROFILE {
public:
    virtual ~INETPLAYERPROFILE() = default;
    // Message 7: the profile's data, read from the view given.
    virtual void ReadProfileData(NETMSG& message) = 0;
    // Called once at construction with 0 to 3.
    virtual void SetProfileIndex(int32_t index) = 0;
    // Message 9, for a remote profile.
    virtual void TakeDataAnswer(NETMSG& message) = 0;
    // Message 8: answers the requesting peer with message 9 (a local profile only).
    virtual void ProcessDataRequest(int32_t peer) = 0;
    bool remote = false;
};

// One player slot; the manager creates the profiles of the first four.
struct NETPLAYER {
    INETPLAYERPROFILE* profile = nullptr; // owned by the manager
    int32_t profileIndex = 0;             // the profile's index on the machine it plays on
    int32_t peer = -1;                    // the peer it plays on
    bool ready = false;
    std::u16string name;                  // empty when it has none
    bool IsReady() const { return ready; }
    const std::u16string& GetName() const { return name; }
};

// One remote peer, created and owned by a transport: batches of reliable and unreliable messages
// waiting for the frame's send step, and the times the keep-alive step reads.
class NETPEER {
public:
    // type: the batch buffers' own type byte (the first byte of every batch packet).
    explicit NETPEER(uint8_t batchType = 0) : reliableBuffer(batchType), unreliableBuffer(batchType) {}
    virtual ~NETPEER() = default;
    // Hands a packet to the transport; flags are the message's reliability bits. The bytes are
    // lent for the call only (a large message's come from one shared buffer): copy to keep them.
    virtual NETRESULT Send(const uint8_t* bytes, uint32_t count, uint32_t flags) = 0;
    // Reliable batch first (flags 3), then unreliable (flags 0), each only when it holds a message.
    NETRESULT SendBuffers();

    float timeSyncCountdown = 0.0f;
    float lastReliableSend = 0.0f;
    float lastReceipt = 0.0f; // kept by the transport
    NETMSG reliableBuffer;
    NETMSG unreliableBuffer;
    uint8_t sendEnabled = 1;
};

// One queued answer of the clock exchange.
struct TIMESYNCREPLY {
    uint8_t type = 0;
    uint8_t peer = 0;
    uint8_t count = 0;
    float t = 0.0f;
    float x = 0.0f;
    float due = 0.0f; // the kernel's real running time
};

// Replicated actors one manager holds at once.
inline constexpr int kNetActorCapacity = 6000;
using NETACTORTABLE = SAFETABLE<NETACTOR*, SAFEID_NETACTOR, kNetActorCapacity>;

// The engine's network manager: the session state machine, the peers with their packet batches,
// the table of replicated actors, clock synchronisation, keep-alives and time-outs, and the
// dispatch of the engine's message types. The transport is a set of virtual operations a
// derived manager provides; without one no peer exists and every send answers NOTCONNECTED.
// Registered as the root object "netman". Main thread only: PackMessageForPeer batches per peer
// and frames a message too large to batch in one file-scope buffer the transport copies at once.
class NETMAN : public INETMAN {
public:
    VSK_RUNNER_TYPE(runner::NETMAN)
    NETMAN();
    ~NETMAN() override;

    // The kernel's frame steps.
    void Receive() override { ReceiveStep(); }
    void Send() override { SendStep(); }
    bool CanStartTransport() override;
    void ReceiveStep();
    void SendStep();

    // Sends; each refuses outside a connected session with NOTCONNECTED.
    // Never to itself.
    NETRESULT SendMsgToPeer(int32_t peer, NETMSG& message);
    NETRESULT SendMsgtoClients(NETMSG& message);
    NETRESULT SendMsgToAll(NETMSG& message, uint32_t flags);
    // Batches the message for the peer (messages up to 1200 bytes) or sends it alone.
    NETRESULT PackMessageForPeer(uint32_t flags, int32_t peer, NETMSG& message);

    // Only ChangeState and the State attribute move the state.
    virtual void ChangeState(int32_t state, NETRESULT result);
    virtual const char* GetUserMessageName(int32_t type) { return "<USERMSG>"; }
    virtual void SetState(int32_t state);
    virtual void SetStatsState(int32_t v) { statsState = v; }
    virtual void SetCanReceiveInvites(bool on) { inviteFlags = on ? (inviteFlags | 1u) : (inviteFlags & ~1u); }
    virtual void SetFakeLagMean(float v) { fakeLagMean = v; }
    virtual void SetFakeLagStdDev(float v) { fakeLagStdDev = v; }
    virtual void SetGraphOrigin(const VECTOR2& v) { graphOrigin = v; }
    virtual void SetGraphScale(const VECTOR2& v) { graphScale = v; }
    int32_t SetSessionType(int type) override;
    NETRESULT SetSessionFlags(uint32_t mask, bool on);
    NETRESULT StartSession();

    virtual bool IsHost() { return IsLocalPeerHost(); }
    virtual bool IsConnected() const { return connected != 0; }
    virtual bool IsTalking(int32_t peer) { return false; }
    virtual int32_t GetLocalPeerIdx() const { return localPeer; }
    virtual int32_t GetInvitationCount() { return -1; }
    virtual int32_t GetNumInvitations() { return GetInvitationCount(); }
    // On the host: a measuring clock exchange (type 12) with every client; false elsewhere.
    virtual bool MeasureTimeDiff();
    virtual void OnBaseMsgFromPeer(int32_t peer, NETMSG& message);
    virtual int32_t GetHostPeerIndex() const { return hostPeer; }
    bool IsLocalPeerHost() const;
    NETPLAYER* GetPlayer(int32_t slot);
    // The index (0-3) of the manager's profile; -1 for another.
    int32_t ProfileIndexOf(const INETPLAYERPROFILE* profile) const;
    void ResetNetActors();
    // Whether the replication table is whole: its own links (SAFETABLE::Validate), each entry's
    // part naming that entry, an owner among the peer slots, a variable list that ends, and the
    // per-peer creation counts matching the parts marked as made by that peer. O(table);
    // asserted after each update round and each forget. A fault is reported; *why names it.
    bool Validate(const char** why = nullptr) const;
    // The transport took the peer out: its clock answers go, and what it created here counts
    // against it no more.
    void ForgetPeer(int32_t peer);
    // A part that a peer's NMT_ACTOR_CREATE made left the table (NETACTOR::kNoPeer: none did).
    void OnPartCreatedByPeerGone(uint8_t peer)
    {
        if (peer < m_createdBy.size() && m_createdBy[peer] > 0)
            --m_createdBy[peer];
    }
    // Messages refused because their sender may not send them (not the owner, a far-future time,
    // too many creations, a clock value out of range).
    int32_t refusedFromPeers = 0;
    // True the first time this session that the peer is refused for this kind of message or
    // reason: a sender's forgeries are logged once per kind, however many it sends. A peer
    // forgotten starts afresh.
    bool FirstRefusal(int32_t peer, const std::string& kind);

    // Hooks of the game's manager.
    // The game's level loading: absent peers count as loaded at its start, the local peer's
    // load is reported at its end, and the idle timer starts afresh with play.
    virtual void SetAbsentPeersLoaded() {}
    virtual void ReportFinishedLoading() {}
    virtual void ResetAutoKick() {}
    virtual void UpdateLobby() {}
    // The lobby's character choices changed; the game's manager refreshes its lobby view.
    virtual void MarkLobbyChanged() {}
    virtual void UpdatePlaying() {}
    virtual void OnStateChanged(int32_t oldState, int32_t newState, NETRESULT result) {}
    virtual void OnPeerTimedOut(int32_t peer) {}
    virtual void OnMsgFromPeer(int32_t peer, NETMSG& message);
    virtual void OnConnectionQualityChanged() {}
    virtual void OnActorListProcessed() {}
    virtual bool IsMeasuringQuality() { return false; }
    virtual int32_t GetPort() { return 61001; }
    virtual float GetKeepAliveInterval() { return 1.5f; }
    virtual float GetTimeout() { return 15.0f; }
    bool StatsReady();
    size_t GetKeyedStoreBSize() const { return keyedStoreB.size(); }

    // The transport.
    virtual bool Init() = 0;
    virtual bool TransportReceiveStep() = 0;
    virtual bool TransportSendStep() = 0;
    virtual NETRESULT OnSessionTypeChanged() = 0;
    virtual NETRESULT OnSessionFlagsChanged() = 0;
    virtual NETRESULT BeginSession() = 0;
    virtual NETRESULT DropPeer(int32_t peer) = 0;
    virtual int32_t GetPeerQualityValue(int32_t peer) = 0;

    // Script commands.
    void CmdIsHost(SRESULT& r, const CMDARGS& a);
    void CmdIsConnected(SRESULT& r, const CMDARGS& a);
    void CmdGetLocalPeerIdx(SRESULT& r, const CMDARGS& a);
    void CmdGetNumInvitations(SRESULT& r, const CMDARGS& a);
    void CmdMeasureTimeDiff(SRESULT& r, const CMDARGS& a);
    void CmdIsTalking(SRESULT& r, const CMDARGS& a);
    int32_t GetState() const { return state; }
    int32_t GetStatsState() const { return statsState; }
    bool GetCanReceiveInvites() const { return (inviteFlags & 1u) != 0; }
    float GetFakeLagMean() const { return fakeLagMean; }
    float GetFakeLagStdDev() const { return fakeLagStdDev; }
    const VECTOR2& GetGraphOrigin() const { return graphOrigin; }
    const VECTOR2& GetGraphScale() const { return graphScale; }
    bool CopyFrom(CMDBASE* source) override;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    std::map<int32_t, std::vector<uint8_t>> keyedStoreA;
    int32_t qualityLevel = 5; // 0-4; 5: not measured
    int32_t lastUpdateNetId = 0;
    int32_t sessionWord = 0;
    std::deque<TIMESYNCREPLY> scheduledReplies;
    float timeSamples[kNetTimeSamples] = {};
    float sessionStart = 0.0f;
    float sessionTime = 0.0f;
    int32_t searchRequested = 0;
    uint32_t sessionFlags = 0;
    VECTOR2 graphOrigin{0.8f, 0.8f};
    VECTOR2 graphScale{0.2f, 0.15f};
    int32_t state = NS_IDLE;
    int32_t statsState = 1;
    float fakeLagMean = 0.0f;
    float fakeLagStdDev = 0.01f;
    uint32_t inviteFlags = 0;
    // INETMAN::started is set once the transport's Init succeeded; inSession mirrors connected.
    uint8_t connected = 0;
    std::map<int32_t, std::vector<std::vector<uint8_t>>> keyedStoreB;
    std::vector<std::vector<uint8_t>> pendingRecords;
    std::vector<NETPEER*> peers;     // MaxPeers slots, owned by the transport
    std::vector<NETPLAYER*> players; // MaxPlayers slots, filled by the game; not owned
    std::unique_ptr<INETPLAYERPROFILE> profiles[4];
    uint8_t localPeer = 0;
    uint8_t hostPeer = 0;
    uint8_t peerCount = 0;
    std::unique_ptr<NETACTORTABLE> netActors;
    uint8_t lockstepCreation = 0;
    uint8_t creatingFromNetwork = 0;
    float updateTimer = 0.0f;
    float updateInterval = 0.03333f;

protected:
    friend struct NETMANTESTLINKS; // breaks the table by hand to show Validate sees it
    // The peer of a live slot; null for an empty or out-of-range one.
    NETPEER* Peer(int32_t index) const;
    void ClockStep();
    void KeepAliveStep();
    void QualityStep();
    void OnTimeSync(int32_t peer, NETMSG& message);
    // Replicated-actor messages and the update round (NetActor.cpp).
    void ActorUpdateStep();
    void OnActorCreate(int32_t peer, NETMSG& message);
    void OnActorDestroy(int32_t peer, NETMSG& message);
    void OnActorNotify(int32_t peer, NETMSG& message);
    void OnActorInternal(int32_t peer, NETMSG& message);
    void OnActorList(int32_t peer, NETMSG& message);
    void OnActorListMissing(int32_t peer, NETMSG& message);
    void OnOwnership(int32_t peer, NETMSG& message);
    void OnProfileMessage(int32_t peer, NETMSG& message);
    void RefusePeer(int32_t peer, const char* what);
    // Actors each peer created here through NMT_ACTOR_CREATE and that are still registered.
    std::vector<int32_t> m_createdBy;
    // Each peer's kinds of refusal already logged.
    std::map<int32_t, std::vector<std::string>> m_refusalsLogged;
};

// The engine's manager without a transport: Init fails, so only local sessions run.
class NETMANEMPTY : public NETMAN {
public:
    bool Init() override { return false; }
    bool TransportReceiveStep() override { return false; }
    bool TransportSendStep() override { return false; }
    NETRESULT OnSessionTypeChanged() override { return NR_FAILED; }
    NETRESULT OnSessionFlagsChanged() override { return NR_FAILED; }
    NETRESULT BeginSession() override { return NR_FAILED; }
    NETRESULT DropPeer(int32_t) override { return NR_FAILED; }
    int32_t GetPeerQualityValue(int32_t) override { return 0; }
};

// The global manager as the network manager base, or null when none (or another kind) exists.
NETMAN* GetNetMan();

// While one lives in a connected session, the actors created register on every peer in the same
// order without a creation message; it puts the flag back as it found it. Main thread.
class NETLOCKSTEPSCOPE {
public:
    explicit NETLOCKSTEPSCOPE(bool on);
    ~NETLOCKSTEPSCOPE();
    NETLOCKSTEPSCOPE(const NETLOCKSTEPSCOPE&) = delete;
    NETLOCKSTEPSCOPE& operator=(const NETLOCKSTEPSCOPE&) = delete;

private:
    NETMAN* m_net = nullptr;
    uint8_t m_saved = 0;
};

// Sets the engine's manager in the factory table and the class's script tables.
void InstallNetDefaults();

} // namespace vossik

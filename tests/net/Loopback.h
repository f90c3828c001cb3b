#pragma once
// A loopback transport and a two-peer session in one process: the host (peer 0) and a client
// (peer 1), each with its own scene. Packets a peer sends wait in the other manager's inbox until
// its receive step cuts them into messages by their length prefixes, as a transport must.
// Use(side) swaps g_Scene and g_NetMan to that side.
#include "../core/ErrorCapture.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "Scene/net/NetActor.h"
#include "Scene/net/NetMan.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/ProgramClock.h"
#include "core/objects/RunnerRegistry.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

class LOOPNETMAN;

// Every packet handed to Send is kept; a connected peer also queues it for the other manager.
struct LOOPPEER : NETPEER {
    NETRESULT Send(const uint8_t* bytes, uint32_t count, uint32_t flags) override;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> sentFlags;
    LOOPNETMAN* target = nullptr;
    int32_t indexAtTarget = 0; // the sender's peer index as the target sees it
    bool failSends = false;
    bool record = true; // keep each packet in sent
};

struct INPACKET {
    int32_t peer;
    std::vector<uint8_t> bytes;
};

class LOOPNETMAN : public NETMANEMPTY {
public:
    bool Init() override { return true; }
    // Cuts each waiting packet into messages and hands them on as the base expects.
    bool TransportReceiveStep() override
    {
        while (!inbox.empty()) {
            INPACKET p = std::move(inbox.front());
            inbox.pop_front();
            Deliver(p.peer, p.bytes.data(), uint32_t(p.bytes.size()));
        }
        return true;
    }
    void Deliver(int32_t peer, const uint8_t* bytes, uint32_t size)
    {
        if (size < 5) {
            ERRORLOG::LogError("loopback: packet of %u bytes dropped", size);
            return;
        }
        float time;
        std::memcpy(&time, bytes + 1, 4);
        if (NETPEER* p = Peer(peer))
            p->lastReceipt = sessionTime;
        uint32_t at = 5;
        while (at < size) {
            const uint8_t b0 = bytes[at];
            uint32_t length = 0, prefix = 1;
            if ((b0 & 0xC0) == 0x00) {
                length = b0;
            } else if ((b0 & 0xC0) == 0x80 && at + 1 < size) {
                length = uint32_t(b0 & 0x3F) << 8 | bytes[at + 1];
                prefix = 2;
            } else if ((b0 & 0xC0) == 0xC0 && at + 2 < size) {
                length = uint32_t(b0 & 0x3F) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
                prefix = 3;
            } else {
                ERRORLOG::LogError("loopback: bad length prefix 0x%02x", b0);
                return;
            }
            // A prefix longer than the rest of the packet ends the packet.
            if (length > size - at - prefix) {
                ERRORLOG::LogError("loopback: message of %u bytes runs past the packet", length);
                return;
            }
            at += prefix;
            NETMSG source(bytes + at, length, time);
            NETMSG view;
            view.InitReadView(source);
            at += length;
            if (length == 0)
                continue;
            if (view.Type() >= NMT_ACTOR_CREATE && view.Type() <= NMT_OWNERSHIP)
                OnBaseMsgFromPeer(peer, view);
            else if (view.Type() >= NMT_FIRST_GAME)
                OnMsgFromPeer(peer, view);
            else
                ERRORLOG::LogError("loopback: message type %d dropped", int(view.Type()));
        }
    }
    NETRESULT DropPeer(int32_t peer) override
    {
        events.push_back("drop " + std::to_string(peer));
        return NR_OK;
    }
    void OnPeerTimedOut(int32_t peer) override { events.push_back("timeout " + std::to_string(peer)); }
    void OnStateChanged(int32_t o, int32_t n, NETRESULT) override
    {
        events.push_back("state " + std::to_string(o) + " " + std::to_string(n));
    }
    bool IsMeasuringQuality() override { return measuring; }
    int32_t GetPeerQualityValue(int32_t peer) override { return quality; }
    void OnConnectionQualityChanged() override { events.push_back("quality " + std::to_string(qualityLevel)); }
    void OnActorListProcessed() override { events.push_back("list processed"); }
    void OnMsgFromPeer(int32_t peer, NETMSG& m) override { events.push_back("game " + std::to_string(m.Type())); }
    using NETMAN::Peer;

    std::deque<INPACKET> inbox;
    std::vector<std::string> events;
    bool measuring = false;
    int32_t quality = 0;
};

inline NETRESULT LOOPPEER::Send(const uint8_t* bytes, uint32_t count, uint32_t flags)
{
    if (failSends)
        return NR_FAILED;
    if (record) {
        sent.emplace_back(bytes, bytes + count);
        sentFlags.push_back(flags);
    }
    if (target)
        target->inbox.push_back({indexAtTarget, std::vector<uint8_t>(bytes, bytes + count)});
    return NR_OK;
}

// A replicated actor with three float variables a, b, c (list order c, b, a).
struct REPACTOR : ACTOR, NETACTOR {
    static inline int32_t s_typeIndex = -1;
    REPACTOR() : NETACTOR(this)
    {
        new NETVAR<float>(this, &a);
        new NETVAR<float>(this, &b);
        new NETVAR<float>(this, &c);
    }
    int32_t GetActorTypeIndex() const override { return s_typeIndex; }
    void OnCreate() override
    {
        ACTOR::OnCreate();
        RegisterNetId();
    }
    const char* GetNetName() override { return netName.c_str(); }
    void OnNetVarsRead() override { ++varsRead; }
    void OnInternalMsg(int32_t peer, NETMSG& m) override
    {
        internal.push_back(m.Type());
        uint8_t v = 0;
        m.ReadUInt8(v);
        internal.push_back(v);
    }
    float a = 0, b = 0, c = 0;
    std::string netName = "rep";
    int varsRead = 0;
    std::vector<int> internal;
};

// The clock the managers read, in nanoseconds.
inline int64_t& FakeTicks()
{
    static int64_t ticks = 0;
    return ticks;
}

struct PEERSIDE {
    SCENE scene;
    std::unique_ptr<LOOPNETMAN> net;
    LOOPPEER* link = nullptr; // the peer object for the other side
};

struct LOOPSESSION {
    LOOPSESSION()
    {
        InstallSceneDefaults();
        LoadRunnersInformation();
        savedScene = g_Scene;
        savedNet = g_NetMan;
        savedKernel = g_Kernel;
        g_Kernel = &kernel;
        kernel.gameStep = kernel.realStep = 1.0f / 60.0f;
        FakeTicks() = 1'000'000'000;
        PROGRAMCLOCK::SetTickSource([] { return FakeTicks(); });
        PROGRAMCLOCK::Init();
        for (int i = 0; i < 2; ++i) {
            PEERSIDE& s = side[i];
            g_Scene = &s.scene;
            s.scene.Init();
            g_NetMan = nullptr;
            s.net = std::make_unique<LOOPNETMAN>();
            s.net->localPeer = uint8_t(i);
            s.net->hostPeer = 0;
            s.net->peerCount = 1;
            s.net->CanStartTransport();
        }
        // The replicated type takes the place of the graph actor.
        REPACTOR::s_typeIndex = 11;
        g_ActorTypes.factories[11] = [] { return static_cast<ACTOR*>(new REPACTOR()); };
        for (int i = 0; i < 2; ++i) {
            auto peer = std::make_unique<LOOPPEER>();
            peer->target = side[1 - i].net.get();
            peer->indexAtTarget = i;
            side[i].link = peer.get();
            side[i].net->peers[size_t(1 - i)] = peer.get();
            links.push_back(std::move(peer));
        }
        Use(0);
        errors.Take();
    }
    ~LOOPSESSION()
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            side[i].scene.DeleteAllActors();
            side[i].net->peers.assign(side[i].net->peers.size(), nullptr);
        }
        for (PEERSIDE& s : side)
            s.net.reset();
        g_Scene = savedScene;
        g_NetMan = savedNet;
        g_Kernel = savedKernel;
        PROGRAMCLOCK::SetTickSource(nullptr);
    }
    // Back to the state the constructor leaves, keeping both scenes and managers: building them
    // costs far more than a short exchange, and the fuzz target runs one exchange per input.
    void Reset()
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            side[i].scene.DeleteAllActors();
            ResetManager(Net(i), i);
        }
        for (const auto& link : links) {
            link->sent.clear();
            link->sentFlags.clear();
            link->failSends = false;
            link->record = true;
            link->timeSyncCountdown = link->lastReliableSend = link->lastReceipt = 0.0f;
            for (NETMSG* batch : {&link->reliableBuffer, &link->unreliableBuffer}) {
                batch->Reset();
                batch->time = 0.0f;
            }
            link->sendEnabled = 1;
        }
        kernel.gameTime = kernel.realTime = 0.0f;
        kernel.gameStep = kernel.realStep = 1.0f / 60.0f;
        FakeTicks() = 1'000'000'000;
        PROGRAMCLOCK::Init();
        Use(0);
        errors.Take();
    }
    void Use(int i)
    {
        g_Scene = &side[i].scene;
        g_NetMan = side[i].net.get();
    }
    LOOPNETMAN& Net(int i) { return *side[i].net; }
    void Connect(int32_t state = NS_PLAYING, int32_t type = INETMAN::LAN)
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            Net(i).sessionType = type;
            Net(i).ChangeState(state, NR_OK);
        }
        Use(0);
    }
    // One frame on both sides: the clock and kernel times advance, then each side receives and
    // sends.
    void Frame(float dt = 1.0f / 60.0f)
    {
        FakeTicks() += int64_t(double(dt) * 1e9);
        kernel.realTime += dt;
        kernel.gameStep = dt;
        for (int i = 0; i < 2; ++i) {
            Use(i);
            Net(i).ReceiveStep();
            Net(i).SendStep();
        }
        Use(0);
    }
    REPACTOR* MakeRep(int i, const char* netName = "rep")
    {
        Use(i);
        auto* a = static_cast<REPACTOR*>(side[i].scene.CreateActor(REPACTOR::s_typeIndex));
        a->netName = netName;
        a->SetActive(true);
        return a;
    }
    // An actor both peers create in the same order, as a map loads: its replication part, if
    // any, registers under the same net id on each side and is announced to no one.
    ACTOR* MakeLockstep(int i, int32_t typeIndex, const char* name)
    {
        Use(i);
        Net(i).lockstepCreation = 1;
        auto* a = static_cast<ACTOR*>(side[i].scene.CreateActor(typeIndex));
        if (a) {
            a->SetName(name);
            a->OnCreate();
        }
        Net(i).lockstepCreation = 0;
        return a;
    }
    bool Reported(const std::string& text)
    {
        for (const std::string& m : errors.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Every field back to its initial value; the peer slots hold only the link again.
    void ResetManager(LOOPNETMAN& n, int i)
    {
        n.inbox.clear();
        n.events.clear();
        n.measuring = false;
        n.quality = 0;
        n.keyedStoreA.clear();
        n.keyedStoreB.clear();
        n.pendingRecords.clear();
        n.scheduledReplies.clear();
        n.qualityLevel = 5;
        n.lastUpdateNetId = 0;
        n.sessionWord = 0;
        std::fill(std::begin(n.timeSamples), std::end(n.timeSamples), 0.0f);
        n.sessionStart = n.sessionTime = 0.0f;
        n.searchRequested = 0;
        n.sessionFlags = 0;
        n.graphOrigin = VECTOR2(0.8f, 0.8f);
        n.graphScale = VECTOR2(0.2f, 0.15f);
        n.state = NS_IDLE;
        n.statsState = 1;
        n.fakeLagMean = 0.0f;
        n.fakeLagStdDev = 0.01f;
        n.inviteFlags = 0;
        n.connected = 0;
        n.inSession = false;
        n.players.assign(n.players.size(), nullptr);
        for (int32_t p = 0; p < 4; ++p) {
            n.profiles[p].reset(PLUGINFACTORYTABLE.NETPLAYERPROFILE ? PLUGINFACTORYTABLE.NETPLAYERPROFILE() : nullptr);
            if (n.profiles[p])
                n.profiles[p]->SetProfileIndex(p);
        }
        n.netActors->Clear();
        n.lockstepCreation = 0;
        n.creatingFromNetwork = 0;
        n.updateTimer = 0.0f;
        n.updateInterval = 0.03333f;
        n.peers.assign(n.peers.size(), nullptr);
        n.peers[size_t(1 - i)] = side[i].link;
        n.localPeer = uint8_t(i);
        n.hostPeer = 0;
        n.peerCount = 1;
        n.CanStartTransport();
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    PEERSIDE side[2];
    std::vector<std::unique_ptr<LOOPPEER>> links;
    ISCENE* savedScene = nullptr;
    INETMAN* savedNet = nullptr;
    KERNEL* savedKernel = nullptr;
};

} // namespace vossik_test

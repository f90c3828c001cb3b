#pragma once
// Game network managers in one process, each with its own scene and its own UDP transport bound
// to 127.0.0.1 on a port the system picks, so parallel runs never clash. The clock is fake: a
// frame moves it and the kernel's times, then every running side receives and sends. What a
// manager reaches of the game and the front end, its events and every message it is handed are
// recorded. Use(i) swaps g_Scene and g_NetMan to that side.
#include "GameLoopback.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "net/transport/NetTransportUdp.h"
#include "platform/ByteOrder.h"

#include <functional>

namespace vossik_test {

// Frames of 1/60 s that outlast the transport's wait for a second unreliable packet to pair with
// (kPairSeconds): a packet sent alone has left and been read by then, whichever side sent it.
inline constexpr int kPairFrames = int(NETTRANSPORTUDP::kPairSeconds * 60.0) + 4;

struct RECEIVED {
    int32_t peer;
    std::vector<uint8_t> bytes; // type byte first
};

// The messages of one type, in the order received.
inline std::vector<RECEIVED> OfType(const std::vector<RECEIVED>& all, uint8_t type)
{
    std::vector<RECEIVED> out;
    for (const RECEIVED& r : all)
        if (!r.bytes.empty() && r.bytes[0] == type)
            out.push_back(r);
    return out;
}

class UDPNETMAN : public NETMANXA {
public:
    VERURE* Game() const override { return game; }
    VERURE* CreateGame() override
    {
        ++gamesCreated;
        game = &createdGame;
        return game;
    }
    void ShowMessage(const char* key) override { shown.emplace_back(key); }
    void RemoveMessage(const char*) override {}
    bool IsMessageShown(const char*) override { return false; }
    bool ReadPad(PADREADING&) override { return false; }
    void QuitToMainMenu() override {}
    void RunLua(const char* text) override { scripts.emplace_back(text); }
    int32_t CurrentLevelId() const override { return currentLevel; }
    bool LevelToPlay(int32_t& id) const override
    {
        id = currentLevel;
        return currentLevel != 0;
    }
    bool IsKnownLevel(int32_t id) const override { return knownLevels.count(id) != 0; }
    void SelectLevelToPlay(int32_t id) override { levelsSelected.push_back(id); }
    float HumanReviveBonus() const override { return reviveBonus; }
    void RunHumanReviveScript(int32_t slot) override { reviveScripts.push_back(slot); }

    void OnStateChanged(int32_t previous, int32_t next, NETRESULT result) override
    {
        events.push_back("state " + std::to_string(previous) + ">" + std::to_string(next) + " " +
                         std::to_string(int(result)));
        NETMANXA::OnStateChanged(previous, next, result);
    }
    void OnSearchFinished() override
    {
        events.push_back("search finished");
        NETMANXA::OnSearchFinished();
    }
    void OnPlayerJoined(int32_t slot) override
    {
        events.push_back("joined " + std::to_string(slot));
        NETMANXA::OnPlayerJoined(slot);
    }
    void OnPlayerLeft(int32_t slot) override
    {
        events.push_back("left " + std::to_string(slot));
        NETMANXA::OnPlayerLeft(slot);
    }
    void OnPeerConnected(int32_t peer) override
    {
        events.push_back("connected " + std::to_string(peer));
        NETMANXA::OnPeerConnected(peer);
    }
    void OnPeerLeave(int32_t peer) override
    {
        events.push_back("peer left " + std::to_string(peer));
        NETMANXA::OnPeerLeave(peer);
    }
    void OnPeerTimedOut(int32_t peer) override { events.push_back("timed out " + std::to_string(peer)); }
    void OnConnectionQualityChanged() override { qualityChanges.push_back(qualityLevel); }
    void OnMsgFromPeer(int32_t peer, NETMSG& m) override
    {
        Record(peer, m);
        NETMANXA::OnMsgFromPeer(peer, m);
    }
    void OnBaseMsgFromPeer(int32_t peer, NETMSG& m) override
    {
        Record(peer, m);
        // Lists stand for any large message here; the actor tests cover their handling.
        if (m.Type() != NMT_ACTOR_LIST)
            NETMANXA::OnBaseMsgFromPeer(peer, m);
    }
    void Record(int32_t peer, const NETMSG& m)
    {
        RECEIVED r{peer, std::vector<uint8_t>(m.Data(), m.Data() + m.ByteCount())};
        received.push_back(std::move(r));
    }
    bool HasEvent(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    using NETMAN::Peer;

    VERURE* game = nullptr;
    VERURE createdGame;
    int32_t gamesCreated = 0;
    std::vector<std::string> shown;
    std::vector<std::string> scripts;
    int32_t currentLevel = 0;
    std::set<int32_t> knownLevels;
    std::vector<int32_t> levelsSelected;
    float reviveBonus = 0.0f;
    std::vector<int32_t> reviveScripts;
    std::vector<std::string> events;
    std::vector<int32_t> qualityChanges;
    std::vector<RECEIVED> received;
};

struct UDPSIDE {
    SCENE scene;
    std::unique_ptr<UDPNETMAN> net;
    NETTRANSPORTUDP* transport = nullptr; // owned by net
    bool running = true;                  // a side that is not running takes no frames
};

struct UDPSESSION : ProfileTest {
    UDPSESSION()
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
        g_NetMan = nullptr;
        SetNetMaxValues(4, 4);
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new ANSWEREDPROFILE(); };
        errors.Take();
    }
    ~UDPSESSION() override
    {
        for (size_t i = 0; i < sides.size(); ++i) {
            Use(int(i));
            sides[i]->scene.DeleteAllActors();
        }
        for (auto& s : sides)
            s->net.reset();
        g_Scene = savedScene;
        g_NetMan = savedNet;
        g_Kernel = savedKernel;
        g_NetMaxPeers = savedPeers;
        g_NetMaxPlayers = savedPlayers;
        PROGRAMCLOCK::SetTickSource(nullptr);
        ResetPluginFactoryTable();
    }
    // A new side with its transport open on 127.0.0.1; its searches go to side 0.
    int Add(const char16_t* name)
    {
        auto side = std::make_unique<UDPSIDE>();
        g_Scene = &side->scene;
        side->scene.Init();
        // The replicated type takes the place of the graph actor (a scene's start sets the types).
        REPACTOR::s_typeIndex = 11;
        g_ActorTypes.factories[11] = [] { return static_cast<ACTOR*>(new REPACTOR()); };
        g_NetMan = nullptr;
        side->net = std::make_unique<UDPNETMAN>();
        auto transport = std::make_unique<NETTRANSPORTUDP>(*side->net, kUdpLoopback, 0, std::vector<UDPADDRESS>{});
        side->transport = transport.get();
        side->transport->SetLocalName(name);
        side->net->InstallTransport(std::move(transport));
        EXPECT_TRUE(side->net->CanStartTransport());
        if (!sides.empty())
            side->transport->SetSearchTargets({sides[0]->transport->LocalAddress()});
        sides.push_back(std::move(side));
        return int(sides.size()) - 1;
    }
    void Use(int i)
    {
        g_Scene = &sides[size_t(i)]->scene;
        g_NetMan = sides[size_t(i)]->net.get();
    }
    UDPNETMAN& Net(int i) { return *sides[size_t(i)]->net; }
    NETTRANSPORTUDP& Transport(int i) { return *sides[size_t(i)]->transport; }
    // One frame: the clock moves, then every running side receives and sends.
    void Frame(float dt = 1.0f / 60.0f)
    {
        FakeTicks() += int64_t(double(dt) * 1e9);
        kernel.realTime += dt;
        kernel.gameStep = dt;
        for (size_t i = 0; i < sides.size(); ++i) {
            if (!sides[i]->running)
                continue;
            Use(int(i));
            Net(int(i)).ReceiveStep();
            Net(int(i)).SendStep();
        }
        Use(0);
    }
    // Frames until the condition holds; false when it still does not after the given count.
    bool Until(const std::function<bool()>& done, int frames = 200, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            Frame(dt);
        }
        return done();
    }
    // Side 0 hosts; each other side searches, finds it and joins; true when all reach LOBBY.
    bool Gather(int32_t level = 7)
    {
        Use(0);
        Net(0).currentLevel = level;
        if (Net(0).CreateSession() != NR_OK)
            return false;
        for (size_t i = 1; i < sides.size(); ++i)
            if (!Join(int(i)))
                return false;
        return true;
    }
    bool Join(int i, NETRESULT* refused = nullptr)
    {
        Use(i);
        if (Net(i).SearchSessions() != NR_OK)
            return false;
        if (!Until([&] { return Net(i).GetState() == NS_IDLE; }, 100))
            return false;
        if (Net(i).searchResults.empty())
            return false;
        Use(i);
        if (Net(i).JoinGame(Net(i).searchResults[0].session) != NR_OK)
            return false;
        if (!Until([&] { return Net(i).GetState() != NS_JOINING; }, 400))
            return false;
        if (refused)
            *refused = Net(i).StateQueue().empty() ? NR_OK : Net(i).StateQueue().back().result;
        return Net(i).GetState() == NS_LOBBY;
    }
    bool Reported(const std::string& text)
    {
        for (const std::string& m : errors.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    KERNEL kernel;
    std::vector<std::unique_ptr<UDPSIDE>> sides;
    ISCENE* savedScene = nullptr;
    INETMAN* savedNet = nullptr;
    KERNEL* savedKernel = nullptr;
    uint8_t savedPeers = g_NetMaxPeers;
    uint8_t savedPlayers = g_NetMaxPlayers;
};

// Datagrams built by hand, handed to the decoder as if they came over the socket.
struct DGRAM {
    uint8_t kind = DGK_DATA;
    uint32_t session = 0;
    uint64_t counter = 0;
    uint32_t sequence = 0;
    uint16_t index = 0;
    uint16_t count = 1;
    uint8_t flags = 0;
    std::vector<uint8_t> payload;
    // Header and payload, no tag.
    std::vector<uint8_t> Bytes() const
    {
        DATAGRAMHEADER h;
        h.kind = kind;
        h.session = session;
        h.counter = counter;
        h.sequence = sequence;
        h.fragmentIndex = index;
        h.fragmentCount = count;
        h.flags = flags;
        std::vector<uint8_t> out(kDatagramHeader);
        h.Write(out.data());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    // With a tag no key made: what a stranger without the link's keys can send.
    std::vector<uint8_t> Untagged() const
    {
        std::vector<uint8_t> out = Bytes();
        out.resize(out.size() + kDatagramTag, 0);
        return out;
    }
    // Sealed as `sender` seals what it sends to its peer `to`: a member speaking with its own keys.
    std::vector<uint8_t> SealedBy(NETTRANSPORTUDP& sender, int32_t to) const
    {
        std::vector<uint8_t> out = Bytes();
        EXPECT_TRUE(sender.Seal(to, out));
        return out;
    }
};

// A packet of the manager: kind byte 2, send time, then the messages behind one-byte prefixes.
inline std::vector<uint8_t> Packet(const std::vector<std::vector<uint8_t>>& messages, float time = 1.0f)
{
    std::vector<uint8_t> out = {2, 0, 0, 0, 0};
    StoreLE32(out.data() + 1, FloatToBits(time));
    for (const auto& m : messages) {
        out.push_back(uint8_t(m.size()));
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

} // namespace vossik_test

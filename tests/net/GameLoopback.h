/*
 * Packets one manager sends go through its link, which records them and appends a copy to the
 * other manager's inbox. They wait there until that manager's transport receive step splits each
 * into messages and hands them to its handlers. The fixture builds both managers, cross-links them
 * and keeps one clock for both. Handlers run against the global g_NetMan, so a side must be made
 * current before it is driven, and the fixture's own steps end with the host current.
 */
#pragma once
#include <map>
// The game's network manager over a loopback transport: a host (peer 0) and a client (peer 1) in
// one process, each with the game's four profiles. What the manager reaches of the game and the
// front end is recorded: messages shown and removed, scripts run, the pad, the quit. Use(side)
// swaps g_NetMan to that side.
#include "Loopback.h"
#include "NetTestHelpers.h"
#include "ProfileFixture.h"
#include "core/interfaces/INetMan.h"
#include "core/kernel/Kernel.h"
#include "game/play/GameLeastClasses.h"
#include "net/game/NetManXA.h"

#include <set>

namespace vossik_test {

// Declared ahead because the link points at a manager; Send is defined below the manager class,
// since it needs the inbox.
class LOOPNETMANXA;

struct XAPEER : NETPEER {
    NETRESULT Send(const uint8_t* bytes, uint32_t count, uint32_t flags) override;
    std::vector<std::vector<uint8_t>> sent;
    // Not owned. While null, packets are recorded in sent and go nowhere.
    LOOPNETMANXA* target = nullptr;
    // The number under which the target knows the sender, not the target's own number.
    int32_t indexAtTarget = 0;
};

// A game object that records the level changes the network orders instead of loading.
struct RECORDINGGAME : VERURE {
    bool LoadLevelById(int32_t levelId) override
    {
        levelsLoadedById.push_back(levelId);
        return true;
    }
    void RequestReplay() override { ++levelReplays; }
    void StartFromLastRoom(bool fromNetwork) override { checkpointGoes.push_back(fromNetwork); }
    void JumpToNextRoom(bool fromNetwork) override { checkpointJumps.push_back(fromNetwork); }
    // A slot's shooter given by the test; else the game's own.
    ACTOR* GetPlayerShooter(int32_t slot) const override
    {
        // An entry wins even when its pointer is null, so a test can give a slot no shooter.
        const auto it = shooters.find(slot);
        return it != shooters.end() ? it->second : VERURE::GetPlayerShooter(slot);
    }
    std::map<int32_t, ACTOR*> shooters;
    std::vector<int32_t> levelsLoadedById;
    int32_t levelReplays = 0;
    std::vector<bool> checkpointGoes;
    std::vector<bool> checkpointJumps;
};

// A game profile that counts the answers it receives.
struct ANSWEREDPROFILE : NETPLAYERPROFILEXA {
    void ReadRemoteProfileData(NETMSG&) override { ++answers; }
    void ShowMessage(const char*) override {}
    void ApplyVolumes(float, float) override {}
    int32_t answers = 0;
};

class LOOPNETMANXA : public NETMANXA {
public:
    bool Init() override { return transport; }
    bool TransportReceiveStep() override
    {
        // Each packet leaves the queue before it is delivered, so a handler may cause new packets
        // to be queued here; those are handled in this same step.
        while (!inbox.empty()) {
            INPACKET p = std::move(inbox.front());
            inbox.pop_front();
            Deliver(p.peer, p.bytes);
        }
        return NETMANXA::TransportReceiveStep();
    }
    void Deliver(int32_t peer, const std::vector<uint8_t>& packet)
    {
        // A packet opens with one byte and a four-byte send time; a shorter one is dropped before
        // the time is read.
        if (packet.size() < 5)
            return;
        float time;
        std::memcpy(&time, packet.data() + 1, 4);
        for (const std::vector<uint8_t>& m : MessagesOf(packet)) {
            if (m.empty())
                continue;
            NETMSG source(m.data(), uint32_t(m.size()), time);
            NETMSG view;
            view.InitReadView(source);
            // Both ends of the range are included, so this routing depends on the order of the
            // message type values.
            if (view.Type() >= NMT_ACTOR_CREATE && view.Type() <= NMT_OWNERSHIP)
                OnBaseMsgFromPeer(peer, view);
            else
                OnMsgFromPeer(peer, view);
        }
    }
    int32_t GetSearchResultCount() override { return searchCount; }
    NETRESULT JoinGame(int32_t session) override
    {
        // Recorded whatever joinResult says, so refused joins are listed too.
        joined.push_back(session);
        return joinResult;
    }
    using NETMAN::Peer;
    using NETMANXA::PADREADING;

    VERURE* Game() const override { return game; }
    void ShowMessage(const char* key) override
    {
        // The history keeps repeats while the set holds what is up now: show, remove, show of one
        // key leaves two entries in shown, one in removed and one in displayed.
        shown.emplace_back(key);
        displayed.insert(key);
    }
    void RemoveMessage(const char* key) override
    {
        removed.emplace_back(key);
        displayed.erase(key);
    }
    bool IsMessageShown(const char* key) override { return displayed.count(key) != 0; }
    bool ReadPad(PADREADING& out) override
    {
        out = pad;
        return true;
    }
    void QuitToMainMenu() override { ++quits; }
    void RunLua(const char* text) override { scripts.emplace_back(text); }
    float FrameStep() const override { return step; }
    float AutoKickTimeout() const override { return kickTimeout; }
    float AutoKickWarningTime() const override { return kickWarningTime; }
    bool IsKnownLevel(int32_t id) const override { return knownLevels.count(id) != 0; }
    int32_t CurrentLevelId() const override { return currentLevel; }
    VERURE* CreateGame() override
    {
        ++gamesCreated;
        // The same member object is handed out at every call, so state left in it by an earlier
        // game carries over; gamesCreated tells the calls apart.
        game = &createdGame;
        return game;
    }
    void SelectLevelToPlay(int32_t id) override
    {
        levelsSelected.push_back(id);
        NETMANXA::SelectLevelToPlay(id);
    }
    float HumanReviveBonus() const override { return reviveBonus; }
    void RunHumanReviveScript(int32_t slot) override { reviveScripts.push_back(slot); }

    bool transport = true;
    std::deque<INPACKET> inbox;
    int32_t searchCount = -1;
    NETRESULT joinResult = NR_OK;
    std::vector<int32_t> joined;
    VERURE* game = nullptr;
    std::vector<std::string> shown;
    std::vector<std::string> removed;
    std::set<std::string> displayed;
    PADREADING pad;
    int32_t quits = 0;
    std::vector<std::string> scripts;
    float step = 1.0f / 60.0f;
    float kickTimeout = 2.0f;
    float kickWarningTime = 3.0f;
    std::set<int32_t> knownLevels;
    int32_t currentLevel = 0;
    VERURE createdGame;
    int32_t gamesCreated = 0;
    std::vector<int32_t> levelsSelected;
    float reviveBonus = 0.0f;
    std::vector<int32_t> reviveScripts;
};

// The flags are ignored: reliable and unreliable packets alike arrive, in the order sent.
inline NETRESULT XAPEER::Send(const uint8_t* bytes, uint32_t count, uint32_t flags)
{
    sent.emplace_back(bytes, bytes + count);
    if (target)
        target->inbox.push_back({indexAtTarget, std::vector<uint8_t>(bytes, bytes + count)});
    return NR_OK;
}

// Two managers joined by links; each side's player slots name its own profile 0 as local and
// the other side's as remote (slot 0 plays on the host, slot 1 on the client).
struct GAMESESSION : ProfileTest {
    GAMESESSION()
    {
        savedNet = g_NetMan;
        savedKernel = g_Kernel;
        g_Kernel = &kernel;
        FakeTicks() = 1'000'000'000;
        PROGRAMCLOCK::SetTickSource([] { return FakeTicks(); });
        PROGRAMCLOCK::Init();
        g_NetMan = nullptr;
        SetNetMaxValues(4, 4);
        // Set before the managers are built, so the profiles they make are of the type that
        // Profile() casts to.
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new ANSWEREDPROFILE(); };
        for (int i = 0; i < 2; ++i) {
            g_NetMan = nullptr;
            side[i] = std::make_unique<LOOPNETMANXA>();
            Net(i).localPeer = uint8_t(i);
            Net(i).hostPeer = 0;
            Net(i).peerCount = 1;
            Net(i).CanStartTransport();
        }
        // A second loop, because each link needs the other manager to exist. For i = 0, link[0]
        // sits at index 1 of the host's peers and delivers to the client as peer 0.
        for (int i = 0; i < 2; ++i) {
            link[i].target = side[1 - i].get();
            link[i].indexAtTarget = i;
            Net(i).peers[size_t(1 - i)] = &link[i];
        }
        for (int i = 0; i < 2; ++i) {
            for (int s = 0; s < 2; ++s) {
                // On side 1, slot 0 is not its own and takes profile 1, marked remote; slot 1
                // takes the local profile 0.
                const bool own = s == i;
                NETPLAYER& p = slot[i][s];
                p.profile = Net(i).profiles[own ? 0 : 1].get();
                p.profile->remote = !own;
                Profile(i, own ? 0 : 1)->m_slotIndex = s;
                p.peer = s;
                p.profileIndex = 0;
                p.name = s == 0 ? u"Host player" : u"Client player";
                Net(i).players[size_t(s)] = &p;
            }
        }
        Use(0);
        errors.Take();
    }
    ~GAMESESSION() override
    {
        g_NetMan = nullptr; // the managers' game objects tear down without a manager
        // The links are members of the fixture, so both managers let go of them before either is
        // destroyed.
        for (auto& s : side)
            if (s)
                s->peers.assign(s->peers.size(), nullptr);
        for (auto& s : side)
            s.reset();
        g_NetMan = savedNet;
        g_Kernel = savedKernel;
        g_NetMaxPeers = savedPeers;
        g_NetMaxPlayers = savedPlayers;
        PROGRAMCLOCK::SetTickSource(nullptr);
        ResetPluginFactoryTable();
    }
    void Use(int i) { g_NetMan = side[i].get(); }
    LOOPNETMANXA& Net(int i) { return *side[i]; }
    ANSWEREDPROFILE* Profile(int i, int index) { return static_cast<ANSWEREDPROFILE*>(Net(i).profiles[index].get()); }
    // Puts both sides straight into the state, with no search or join between them.
    void Connect(int32_t state = NS_PLAYING, int32_t type = INETMAN::LAN)
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            Net(i).sessionType = type;
            Net(i).ChangeState(state, NR_OK);
        }
        Use(0);
    }
    void Frame(float dt = 1.0f / 60.0f)
    {
        // The clock counts nanoseconds: a dt of 0.5 adds 500,000,000 ticks.
        FakeTicks() += int64_t(double(dt) * 1e9);
        kernel.realTime += dt;
        kernel.gameStep = dt;
        // The host goes first, so what it sends reaches the client within this frame, while the
        // client's answer waits for the host's next one.
        for (int i = 0; i < 2; ++i) {
            Use(i);
            Net(i).step = dt;
            Net(i).ReceiveStep();
            Net(i).SendStep();
        }
        Use(0);
    }
    bool Reported(const std::string& text)
    {
        for (const std::string& m : errors.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    KERNEL kernel;
    std::unique_ptr<LOOPNETMANXA> side[2];
    XAPEER link[2];
    // Indexed by side, then by player slot; the managers hold pointers into it.
    NETPLAYER slot[2][2];
    INETMAN* savedNet = nullptr;
    KERNEL* savedKernel = nullptr;
    // Initialized before the constructor's body runs, so it keeps the limit from before
    // SetNetMaxValues.
    uint8_t savedPeers = g_NetMaxPeers;
    uint8_t savedPlayers = g_NetMaxPlayers;
};

} // namespace vossik_test

// Bytes become datagrams to a host and a client of one game session, through the UDP transport's
// decoder with no socket: the two transports are joined in memory (what one sends is queued for
// the other), so the session is made by the real exchange of SEARCH, OFFER, JOIN, WELCOME and
// READY, and START when the input asks for play. Each side holds a replicated actor and the
// game's four profiles. Then the input's datagrams go to either side, from its peer or from an
// unknown address, and a few frames run. Nothing may crash or read past a buffer.
// Input: byte 0 bit 0 = start play; then repeated [target byte][length u16 LE][datagram]:
// target bit 0 = client, bit 1 = from an unknown address. A session field of kSessionMark
// becomes the session's id, so seeds reach past the session check.
#include "Loopback.h"
#include "net/game/NetManXA.h"
#include "net/profile/NetPlayerProfileXA.h"
#include "net/profile/PlayerProfile.h"
#include "net/transport/NetTransportUdp.h"
#include "platform/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

class FUZZNETMAN : public NETMANXA {
public:
    VERURE* Game() const override { return nullptr; }
    VERURE* CreateGame() override { return nullptr; }
    void ShowMessage(const char*) override {}
    void RemoveMessage(const char*) override {}
    bool IsMessageShown(const char*) override { return false; }
    bool ReadPad(PADREADING&) override { return false; }
    void QuitToMainMenu() override {}
    void RunLua(const char*) override {}
    int32_t CurrentLevelId() const override { return 3; }
    void SelectLevelToPlay(int32_t) override {}
    void RunHumanReviveScript(int32_t) override {}
};

struct WIRE {
    int target;
    UDPADDRESS from;
    std::vector<uint8_t> bytes;
};

const UDPADDRESS kAddress[2] = {{kUdpLoopback, 1000}, {kUdpLoopback, 2000}};
const UDPADDRESS kStranger{kUdpLoopback, 3000};
constexpr uint32_t kSessionMark = 0x5E55105E;

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        char pattern[] = "/tmp/vossik-fuzz-datagram-XXXXXX";
        PLAYERPROFILEPC::SetUserFolderOverride(mkdtemp(pattern));
        InstallSceneDefaults();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        PROGRAMCLOCK::SetTickSource([] { return FakeTicks(); });
        g_NetMan = nullptr;
        SetNetMaxValues(4, 4);
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new NETPLAYERPROFILEXA(); };
        for (int i = 0; i < 2; ++i) {
            g_Scene = &scene[i];
            scene[i].Init();
        }
        // The replicated type takes the place of the graph actor, after the scenes set the types.
        REPACTOR::s_typeIndex = 11;
        g_ActorTypes.factories[11] = [] { return static_cast<ACTOR*>(new REPACTOR()); };
    }
    void Use(int i)
    {
        g_Scene = &scene[i];
        g_NetMan = net[i].get();
    }
    // Fresh managers and transports for each input, so an input replays on its own.
    void Build()
    {
        for (int i = 0; i < 2; ++i) {
            if (net[i]) {
                Use(i);
                scene[i].DeleteAllActors();
                net[i].reset();
            }
        }
        wire.clear();
        FakeTicks() = 1'000'000'000;
        PROGRAMCLOCK::Init();
        kernel.realTime = kernel.gameTime = 0.0f;
        for (int i = 0; i < 2; ++i) {
            g_Scene = &scene[i];
            g_NetMan = nullptr;
            net[i] = std::make_unique<FUZZNETMAN>();
            auto transport =
                std::make_unique<NETTRANSPORTUDP>(*net[i], kUdpLoopback, 0, std::vector<UDPADDRESS>{kAddress[0]});
            transport->sendFilter = [this, i](const UDPADDRESS& to, const uint8_t* bytes, size_t size) {
                if (to == kAddress[1 - i])
                    wire.push_back({1 - i, kAddress[i], std::vector<uint8_t>(bytes, bytes + size)});
                return false;
            };
            udp[i] = transport.get();
            net[i]->InstallTransport(std::move(transport));
            // No socket is opened: the decoder is fed by hand and sends go through the filter.
            net[i]->started = true;
            net[i]->sessionType = INETMAN::LOCAL;
        }
    }
    void Pump()
    {
        for (int guard = 0; guard < 2000 && !wire.empty(); ++guard) {
            WIRE w = std::move(wire.front());
            wire.pop_front();
            Use(w.target);
            udp[w.target]->OnDatagram(w.from, w.bytes.data(), w.bytes.size());
        }
        wire.clear();
    }
    void Frame(float dt)
    {
        FakeTicks() += int64_t(double(dt) * 1e9);
        kernel.realTime += dt;
        kernel.gameStep = dt;
        for (int i = 0; i < 2; ++i) {
            Use(i);
            net[i]->ReceiveStep();
            net[i]->SendStep();
            Pump();
        }
    }

    KERNEL kernel;
    SCENE scene[2];
    std::unique_ptr<FUZZNETMAN> net[2];
    NETTRANSPORTUDP* udp[2] = {};
    std::deque<WIRE> wire;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    WORLD& w = *world;
    w.Build();
    // The session: host, search, join.
    w.Use(0);
    w.net[0]->CreateSession();
    w.Use(1);
    w.net[1]->SearchSessions();
    w.Pump();
    w.Use(1);
    w.net[1]->StopSearch();
    if (!w.net[1]->searchResults.empty())
        w.net[1]->JoinGame(w.net[1]->searchResults[0].session);
    for (int i = 0; i < 3; ++i)
        w.Frame(0.05f);
    if (size > 0 && (data[0] & 1)) {
        w.Use(0);
        w.net[0]->StartSession();
        for (int i = 0; i < 3; ++i)
            w.Frame(0.05f);
    }
    // One replicated actor of the host's, announced to the client.
    w.Use(0);
    auto* actor = static_cast<REPACTOR*>(w.scene[0].CreateActor(REPACTOR::s_typeIndex));
    actor->SetActive(true);
    w.Frame(0.05f);

    size_t at = size > 0 ? 1 : 0;
    while (at + 3 <= size) {
        const uint8_t target = data[at];
        const size_t length = LoadLE16(data + at + 1);
        at += 3;
        if (length > size - at)
            break;
        // Each datagram in a buffer of its own size, so a read past it is caught.
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        const int side = target & 1;
        if (datagram.size() >= 8 && LoadLE32(datagram.data() + 4) == kSessionMark)
            StoreLE32(datagram.data() + 4, w.udp[side]->Session());
        w.Use(side);
        w.udp[side]->OnDatagram((target & 2) ? kStranger : kAddress[1 - side], datagram.data(), datagram.size());
        w.Pump();
    }
    for (int i = 0; i < 3; ++i)
        w.Frame(0.3f);
    return 0;
}

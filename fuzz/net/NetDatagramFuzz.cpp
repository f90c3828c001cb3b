// Sequences of datagrams, each claiming to come from any peer of a running session or from a
// stranger, into a host and two clients joined in memory through the UDP transport's decoder: what
// one side sends is queued for the side it names, so the session is made by the real exchange of
// SEARCH, OFFER, JOIN, WELCOME, READY and START. The host and a client each own replicated actors;
// the game's four profiles stand behind every manager. Frames run between datagrams when the input
// asks, so time-outs, resends and the clock exchange take part. Nothing may crash, read past a
// buffer or grow without bound.
// Input: byte 0 bit 0 = stay in the lobby (no START); then repeated [target][length u16 LE]
// [datagram]: target bits 0-1 = the receiving side (3: the host), bits 2-3 = the side whose
// address it claims (3: a stranger's), bit 4 = a frame of every side after it, bit 5 = sealed with
// the keys of the side after the claimed one (a member speaking in another's name). A session
// field of kSessionMark becomes the session's id, and a counter field of kSealMark has the harness
// seal the datagram as the claimed side would for the receiver (counter and tag behind it): the
// harness holds the keys each joined peer holds, so inputs reach past the admission checks.
// The world (scenes, managers, transports) lives in an arena of its own (WorldArena.h) and is
// built once: the session is made, the arena saved with the clients joined in the lobby and again
// after START, and each input starts from the saved state it asks for, restored in place. Its
// actors are made by every input and deleted as it ends (their names come from the engine's pools,
// which no restore would give back). The key pairs come from a generator restarted with the world,
// so what an input makes does not depend on the inputs before it.
// Datagrams in flight and from the input sit in buffers kept from one datagram to the next, each
// poisoned past the datagram's end for AddressSanitizer, so a read past it is still caught.
// With NET_DATAGRAM_DIGEST=<file> set, each input appends a line to the file: a hash of the input
// and a digest of what it made (every datagram sent, the session's making included, then each
// side's state and counters); with VOSSIK_FUZZ_DIGEST set, the digest goes to the standard error
// as scripts/fuzz-order.py reads it. The same input must give the same digest alone in a process
// and after any other inputs: state carried from one input to the next shows as a difference.
#include "Loopback.h"
#include "WorldArena.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "net/game/NetManXA.h"
#include "net/profile/NetPlayerProfileXA.h"
#include "net/profile/PlayerProfile.h"
#include "net/transport/Datagram.h"
#include "net/transport/NetTransportUdp.h"
#include "platform/ByteOrder.h"

#include <sanitizer/asan_interface.h>
#include <dlfcn.h>
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik_test;
using vossik_fuzz::WORLDARENA;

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

constexpr int kSides = 3;

// A datagram's bytes in a buffer of at least kDatagramMax bytes, the part past the datagram
// poisoned. Buffers go back to a free list, so the wire costs no allocation per datagram (it was
// a fifth of this target's allocations, each paying the sanitizer's bookkeeping).
class BUFFERS {
public:
    struct BUFFER {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        size_t capacity = 0;
    };
    // A datagram longer than any the transport takes (only an input's) gets a block of its own.
    BUFFER Take(const uint8_t* bytes, size_t size)
    {
        BUFFER b;
        if (size > kDatagramMax) {
            b.bytes = new uint8_t[size];
        } else if (!m_free.empty()) {
            b = m_free.back();
            m_free.pop_back();
        } else {
            b.capacity = kDatagramMax;
            b.bytes = new uint8_t[b.capacity];
            m_owned.emplace_back(b.bytes);
            ASAN_POISON_MEMORY_REGION(b.bytes, b.capacity);
        }
        b.size = size;
        ASAN_UNPOISON_MEMORY_REGION(b.bytes, size);
        if (size > 0)
            std::memcpy(b.bytes, bytes, size);
        return b;
    }
    void Give(BUFFER b)
    {
        if (b.capacity == 0) {
            delete[] b.bytes;
            return;
        }
        ASAN_POISON_MEMORY_REGION(b.bytes, b.capacity);
        m_free.push_back(b);
    }

private:
    std::vector<BUFFER> m_free;
    std::vector<std::unique_ptr<uint8_t[]>> m_owned;
};

struct WIRE {
    int target;
    UDPADDRESS from;
    BUFFERS::BUFFER bytes;
};

const UDPADDRESS kAddress[kSides] = {{kUdpLoopback, 1000}, {kUdpLoopback, 2000}, {kUdpLoopback, 3000}};
const UDPADDRESS kStranger{kUdpLoopback, 4000};
constexpr uint32_t kSessionMark = 0x5E55105E;
constexpr uint64_t kSealMark = 0x5EC2E75EC2E75EC2ull;
constexpr int64_t kStartTicks = 1'000'000'000;

// The key pairs' randomness: a splitmix64 stream, restarted as the session is made and put back
// with each saved state.
uint64_t g_randomState = 0;
uint64_t NextRandom()
{
    uint64_t z = (g_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
const char* RandomName() { return "fuzz"; }
uint32_t Random32() { return uint32_t(NextRandom()); }
void RandomBytes(void* out, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(out)[i] = uint8_t(NextRandom());
}
randombytes_implementation g_random = {RandomName, Random32, nullptr, nullptr, RandomBytes, nullptr};

// The key exchange is costly, and inputs that make peers join again ask for the same keys, so its
// results are kept (on the heap, past every restore of the world). The calls are pure functions of their arguments and of the generator's
// state, so what the transport gets is what the library would give.
template <class F>
F Library(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
struct KEYMEMO {
    std::map<uint64_t, std::pair<std::array<uint8_t, 64>, uint64_t>> pairs; // state -> pk sk, state after
    std::map<std::array<uint8_t, 97>, std::pair<std::array<uint8_t, 64>, int>> sessions; // side pk sk pk -> rx tx
};
KEYMEMO& Memo()
{
    static KEYMEMO memo;
    return memo;
}
using SESSIONKEYS = int (*)(unsigned char*, unsigned char*, const unsigned char*, const unsigned char*,
                            const unsigned char*);
int MemoSessionKeys(uint8_t side, SESSIONKEYS real, unsigned char* rx, unsigned char* tx, const unsigned char* pk,
                    const unsigned char* sk, const unsigned char* other)
{
    // The memo outlives every restore of the world, so it lives on the heap.
    WORLDARENA::SCOPE heap(false);
    std::array<uint8_t, 97> key;
    key[0] = side;
    std::memcpy(key.data() + 1, pk, 32);
    std::memcpy(key.data() + 33, sk, 32);
    std::memcpy(key.data() + 65, other, 32);
    auto& sessions = Memo().sessions;
    auto found = sessions.find(key);
    if (found == sessions.end()) {
        std::array<uint8_t, 64> keys{};
        const int result = real(keys.data(), keys.data() + 32, pk, sk, other);
        if (sessions.size() >= 4096)
            sessions.clear();
        found = sessions.emplace(key, std::make_pair(keys, result)).first;
    }
    if (rx)
        std::memcpy(rx, found->second.first.data(), 32);
    if (tx)
        std::memcpy(tx, found->second.first.data() + 32, 32);
    return found->second.second;
}

// FNV-1a, 64 bits.
struct DIGEST {
    uint64_t h = 0xCBF29CE484222325ull;
    void Add(const void* bytes, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            h = (h ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001B3ull;
    }
    template <class V>
    void Add(const V& value)
    {
        Add(&value, sizeof value);
    }
};

// The process-wide set-up, on the heap: none of it changes from one input to the next.
void SetUpProcess()
{
    ERRORLOG::SetTestHook([](const char*) {});
    // OpenSSL's blocks (the link keys' contexts) belong to the world, so they go to its arena.
    if (!WORLDARENA::Install()) {
        std::fprintf(stderr, "net_datagram: OpenSSL allocated before its blocks could go to the world's arena\n");
        std::abort();
    }
    randombytes_set_implementation(&g_random);
    // The library's first start draws random bytes of its own (its allocator's canary): drawn
    // here, before the session is made, so the keys are those a restarted generator gives.
    if (sodium_init() < 0)
        std::abort();
    char pattern[] = "/tmp/vossik-fuzz-datagram-XXXXXX";
    PLAYERPROFILEPC::SetUserFolderOverride(mkdtemp(pattern));
    InstallSceneDefaults();
    LoadRunnersInformation();
    PROGRAMCLOCK::SetTickSource([] { return FakeTicks(); });
    g_NetMan = nullptr;
    SetNetMaxValues(4, 4);
    PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new NETPLAYERPROFILEXA(); };
}

// The world as an input starts from: the arena, and what lies outside it (the clocks, the key
// generator, the globals the sides were last used through).
struct SNAPSHOT {
    WORLDARENA::SAVED arena;
    int64_t ticks = 0;
    uint64_t randomState = 0;
    ISCENE* scene = nullptr;
    INETMAN* net = nullptr;
};

// Made inside the arena, once.
struct WORLD {
    WORLD()
    {
        g_Kernel = &kernel;
        for (int i = 0; i < kSides; ++i) {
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
    // The managers and transports, then the session: the host, then each client searches and
    // joins; saved there (lobby), and again once the host started it (started). Every datagram
    // goes into the digest, which the saved states carry.
    void MakeSession(SNAPSHOT& lobby, SNAPSHOT& started)
    {
        g_randomState = 0;
        FakeTicks() = kStartTicks;
        PROGRAMCLOCK::Init();
        kernel.realTime = kernel.gameTime = 0.0f;
        for (int i = 0; i < kSides; ++i) {
            g_Scene = &scene[i];
            g_NetMan = nullptr;
            net[i] = std::make_unique<FUZZNETMAN>();
            auto transport =
                std::make_unique<NETTRANSPORTUDP>(*net[i], kUdpLoopback, 0, std::vector<UDPADDRESS>{kAddress[0]});
            transport->sendFilter = [this, i](const UDPADDRESS& to, const uint8_t* bytes, size_t size) {
                if (digesting)
                    AddToDigest(i, to, bytes, size);
                for (int t = 0; t < kSides; ++t)
                    if (t != i && to == kAddress[t])
                        wire.push_back({t, kAddress[i], buffers.Take(bytes, size)});
                return false;
            };
            udp[i] = transport.get();
            net[i]->InstallTransport(std::move(transport));
            // No socket is opened: the decoder is fed by hand and sends go through the filter.
            net[i]->started = true;
            net[i]->sessionType = INETMAN::LOCAL;
        }
        digesting = true;
        digest = DIGEST();
        Use(0);
        net[0]->CreateSession();
        for (int c = 1; c < kSides; ++c) {
            Use(c);
            net[c]->SearchSessions();
            Pump();
            Use(c);
            net[c]->StopSearch();
            if (!net[c]->searchResults.empty())
                net[c]->JoinGame(net[c]->searchResults[0].session);
            for (int i = 0; i < 3; ++i)
                Frame(0.05f);
            // Inputs are meant to start from a joined session: one that did not join reaches nothing.
            if (net[c]->GetState() != NS_LOBBY) {
                std::fprintf(stderr, "net_datagram: client %d did not join the session\n", c);
                std::abort();
            }
        }
        Save(lobby);
        Use(0);
        net[0]->StartSession();
        for (int i = 0; i < 3; ++i)
            Frame(0.05f);
        Save(started);
    }
    void Save(SNAPSHOT& s)
    {
        s.ticks = FakeTicks();
        s.randomState = g_randomState;
        s.scene = g_Scene;
        s.net = g_NetMan;
        WORLDARENA::Save(s.arena);
    }
    // The clock restarts as the session's making started it, then stands where it stood.
    static void Restore(const SNAPSHOT& s)
    {
        WORLDARENA::Restore(s.arena);
        FakeTicks() = kStartTicks;
        PROGRAMCLOCK::Init();
        FakeTicks() = s.ticks;
        g_randomState = s.randomState;
        g_Scene = s.scene;
        g_NetMan = s.net;
    }
    // The session dropped as a game ends it (the managers go, and with them the transports, their
    // peers and link keys), then made again from the start.
    void RemakeSession(SNAPSHOT& lobby, SNAPSHOT& started)
    {
        Restore(started);
        for (int i = 0; i < kSides; ++i) {
            Use(i);
            net[i].reset();
            udp[i] = nullptr;
        }
        g_NetMan = nullptr;
        MakeSession(lobby, started);
    }
    // The actors go before the input returns: their names are blocks of the engine's pools,
    // outside the arena (and libFuzzer, seeing more allocations than frees, would run the input
    // again and scan the heap for a leak). Each goes as the scene's DeleteAllActors deletes it;
    // the scene's tables, which that then clears (72 KB a scene), come back with the next restore.
    // The transports are dropped too, in whatever state the input left them (peers, series,
    // fragments, link keys), as a game drops its session; the restore brings them back.
    void EndInput()
    {
        for (int i = 0; i < kSides; ++i) {
            Use(i);
            ACTORTABLE& table = scene[i].Actors();
            doomed.clear();
            for (ACTOR* a = table.First(); a; a = table.Next(a))
                doomed.push_back(a->id);
            for (const SAFEID& id : doomed) {
                ACTOR* actor = scene[i].GetActor(id);
                if (!actor)
                    continue;
                actor->SetActive(false);
                if (scene[i].GetActor(id) == actor)
                    delete table.Delete(id);
            }
        }
        for (int i = 0; i < kSides; ++i) {
            Use(i);
            net[i]->InstallTransport(nullptr);
            udp[i] = nullptr;
        }
        g_NetMan = nullptr;
        ClearWire();
    }
    // In order of sending; what handling a datagram sends goes behind the rest.
    void Pump()
    {
        for (int guard = 0; guard < 4000 && wireHead < wire.size(); ++guard) {
            const WIRE w = wire[wireHead++];
            Use(w.target);
            udp[w.target]->OnDatagram(w.from, w.bytes.bytes, w.bytes.size);
            buffers.Give(w.bytes);
        }
        ClearWire();
    }
    void ClearWire()
    {
        for (size_t i = wireHead; i < wire.size(); ++i)
            buffers.Give(wire[i].bytes);
        wire.clear();
        wireHead = 0;
    }
    void Frame(float dt)
    {
        FakeTicks() += int64_t(double(dt) * 1e9);
        kernel.realTime += dt;
        kernel.gameTime += dt;
        kernel.gameStep = dt;
        for (int i = 0; i < kSides; ++i) {
            Use(i);
            net[i]->ReceiveStep();
            net[i]->SendStep();
            Pump();
        }
    }
    REPACTOR* MakeActor(int side)
    {
        Use(side);
        auto* actor = static_cast<REPACTOR*>(scene[side].CreateActor(REPACTOR::s_typeIndex));
        if (actor)
            actor->SetActive(true);
        return actor;
    }

    // A datagram into the digest, whole: keys, counters and tags repeat from input to input.
    void AddToDigest(int side, const UDPADDRESS& to, const uint8_t* bytes, size_t size)
    {
        digest.Add(side);
        digest.Add(to.ip);
        digest.Add(to.port);
        digest.Add(bytes, size);
    }
    // Each side's state and counters at the end of an input.
    void AddSidesToDigest()
    {
        for (int i = 0; i < kSides; ++i) {
            FUZZNETMAN& n = *net[i];
            digest.Add(n.state);
            digest.Add(n.connected);
            digest.Add(n.localPeer);
            digest.Add(n.hostPeer);
            digest.Add(n.peerCount);
            digest.Add(n.netActors->Count());
            digest.Add(n.refusedFromPeers);
            digest.Add(n.refusedMessages);
            digest.Add(n.sessionTime);
            digest.Add(n.qualityLevel);
            digest.Add(n.finishedLoadingMask);
            digest.Add(n.searchResults.size());
            digest.Add(n.StateQueue().size());
            for (NETPLAYER* player : n.players)
                if (player) {
                    digest.Add(player->peer);
                    digest.Add(player->profileIndex);
                    digest.Add(player->ready);
                    digest.Add(player->name.data(), player->name.size() * sizeof(char16_t));
                }
            digest.Add(udp[i]->Session());
            digest.Add(udp[i]->IsHost());
            digest.Add(udp[i]->datagramsSent);
            for (int r = 0; r < NETTRANSPORTUDP::DROP_COUNT; ++r)
                digest.Add(udp[i]->Dropped(NETTRANSPORTUDP::DROP(r)));
            digest.Add(scene[i].ActiveCount());
        }
    }

    bool digesting = false;
    DIGEST digest;
    KERNEL kernel;
    SCENE scene[kSides];
    std::unique_ptr<FUZZNETMAN> net[kSides];
    NETTRANSPORTUDP* udp[kSides] = {};
    BUFFERS buffers;
    std::vector<WIRE> wire; // a queue from wireHead on
    std::vector<uint8_t> input; // the datagram being taken from the input
    std::vector<SAFEID> doomed; // the actors EndInput deletes
    size_t wireHead = 0;
};

} // namespace

extern "C" int crypto_kx_keypair(unsigned char pk[crypto_kx_PUBLICKEYBYTES], unsigned char sk[crypto_kx_SECRETKEYBYTES])
{
    using KEYPAIR = int (*)(unsigned char*, unsigned char*);
    WORLDARENA::SCOPE heap(false);
    static const KEYPAIR real = Library<KEYPAIR>("crypto_kx_keypair");
    auto& pairs = Memo().pairs;
    auto found = pairs.find(g_randomState);
    if (found == pairs.end()) {
        const uint64_t before = g_randomState;
        std::array<uint8_t, 64> keys{};
        if (real(keys.data(), keys.data() + 32) != 0)
            return -1;
        if (pairs.size() >= 4096)
            pairs.clear();
        found = pairs.emplace(before, std::make_pair(keys, g_randomState)).first;
    }
    std::memcpy(pk, found->second.first.data(), 32);
    std::memcpy(sk, found->second.first.data() + 32, 32);
    g_randomState = found->second.second;
    return 0;
}

extern "C" int crypto_kx_client_session_keys(unsigned char rx[crypto_kx_SESSIONKEYBYTES],
                                             unsigned char tx[crypto_kx_SESSIONKEYBYTES],
                                             const unsigned char client_pk[crypto_kx_PUBLICKEYBYTES],
                                             const unsigned char client_sk[crypto_kx_SECRETKEYBYTES],
                                             const unsigned char server_pk[crypto_kx_PUBLICKEYBYTES])
{
    static const SESSIONKEYS real = Library<SESSIONKEYS>("crypto_kx_client_session_keys");
    return MemoSessionKeys(0, real, rx, tx, client_pk, client_sk, server_pk);
}

extern "C" int crypto_kx_server_session_keys(unsigned char rx[crypto_kx_SESSIONKEYBYTES],
                                             unsigned char tx[crypto_kx_SESSIONKEYBYTES],
                                             const unsigned char server_pk[crypto_kx_PUBLICKEYBYTES],
                                             const unsigned char server_sk[crypto_kx_SECRETKEYBYTES],
                                             const unsigned char client_pk[crypto_kx_PUBLICKEYBYTES])
{
    static const SESSIONKEYS real = Library<SESSIONKEYS>("crypto_kx_server_session_keys");
    return MemoSessionKeys(1, real, rx, tx, server_pk, server_sk, client_pk);
}

namespace {

// The process set up, then the world made and its session saved, all before the first input.
WORLD* StartWorld(SNAPSHOT& lobby, SNAPSHOT& started)
{
    SetUpProcess();
    WORLDARENA::SCOPE inWorld(true);
    auto* world = new WORLD();
    world->MakeSession(lobby, started);
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SNAPSHOT lobby, started;
    static WORLD* world = StartWorld(lobby, started);
    WORLD& w = *world;
    static FILE* digestFile = std::getenv("NET_DATAGRAM_DIGEST") ? std::fopen(std::getenv("NET_DATAGRAM_DIGEST"), "a") : nullptr;
    static const bool digestShown = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;
    WORLDARENA::SCOPE inWorld(true);
    // libFuzzer counts nothing its first call reaches (an empty input it runs once before the
    // corpus), so the second call drops the session and makes it again: what making and dropping
    // a session reach counts towards the target's coverage, as when every input made its own.
    static int calls = 0;
    if (++calls == 2)
        w.RemakeSession(lobby, started);
    WORLD::Restore(size > 0 && (data[0] & 1) ? lobby : started);
    w.digesting = digestFile || digestShown;
    // Actors of the host's and of the first client's, announced to the others.
    w.MakeActor(0);
    w.MakeActor(0);
    if (REPACTOR* own = w.MakeActor(1))
        own->b = 2.0f;
    w.Frame(0.05f);

    size_t at = size > 0 ? 1 : 0;
    while (at + 3 <= size) {
        const uint8_t target = data[at];
        const size_t length = LoadLE16(data + at + 1);
        at += 3;
        if (length > size - at)
            break;
        const int side = (target & 3) == 3 ? 0 : target & 3;
        const int claimed = (target >> 2) & 3;
        std::vector<uint8_t>& bytes = w.input;
        bytes.assign(data + at, data + at + length);
        at += length;
        if (bytes.size() >= 8 && LoadLE32(bytes.data() + 4) == kSessionMark)
            StoreLE32(bytes.data() + 4, w.udp[side]->Session());
        if (bytes.size() >= kDatagramHeader && LoadLE64(bytes.data() + 8) == kSealMark && claimed != 3) {
            const int sealer = (target & 0x20) ? (claimed + 1) % kSides : claimed;
            w.udp[sealer]->Seal(w.net[side]->localPeer, bytes);
        }
        // Each datagram in a buffer poisoned past its end, so a read past it is caught.
        const BUFFERS::BUFFER datagram = w.buffers.Take(bytes.data(), bytes.size());
        w.Use(side);
        w.udp[side]->OnDatagram(claimed == 3 ? kStranger : kAddress[claimed], datagram.bytes, datagram.size);
        w.buffers.Give(datagram);
        w.Pump();
        if (target & 0x10)
            w.Frame(0.1f);
    }
    // Long enough for resends, a peer's silence and the host's loss to play out.
    for (int i = 0; i < 4; ++i)
        w.Frame(5.0f);
    if (w.digesting) {
        w.AddSidesToDigest();
        if (digestShown)
            std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(w.digest.h));
    }
    if (digestFile) {
        DIGEST input;
        input.Add(data, size);
        std::fprintf(digestFile, "%016llx %016llx\n", static_cast<unsigned long long>(input.h),
                     static_cast<unsigned long long>(w.digest.h));
        std::fflush(digestFile);
    }
    w.EndInput();
    return 0;
}

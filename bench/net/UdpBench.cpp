// 10,000 reliable 100-byte messages from a host to a client over the UDP transport on 127.0.0.1
// (batched by the manager, sent, acknowledged and delivered in order), beside raw sendto and
// recvfrom of the same datagrams between two plain sockets. Both move the datagrams in the same
// chunks, one frame's worth at a time, so neither overruns the socket buffers.
#include "core/interfaces/INetMan.h"
#include "net/game/NetManXA.h"
#include "DatagramRounds.h"
#include "net/transport/LinkKeys.h"
#include "net/transport/NetTransportUdp.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/PluginFactoryTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vossik;

namespace {

constexpr int kMessages = 10000;
constexpr int kPerFrame = 500;
constexpr uint8_t kKind = 200;

class BENCHNETMAN : public NETMANXA {
public:
    VERURE* Game() const override { return nullptr; }
    void ShowMessage(const char*) override {}
    void RemoveMessage(const char*) override {}
    bool IsMessageShown(const char*) override { return false; }
    bool ReadPad(PADREADING&) override { return false; }
    void QuitToMainMenu() override {}
    void RunLua(const char*) override {}
    void SelectLevelToPlay(int32_t) override {}
    void OnMsgFromPeer(int32_t peer, NETMSG& m) override
    {
        if (m.Type() == kKind)
            ++received;
        else
            NETMANXA::OnMsgFromPeer(peer, m);
    }
    int64_t received = 0;
};

// A manager with its transport open on 127.0.0.1, on a port the system picks.
std::unique_ptr<BENCHNETMAN> OpenManager(NETTRANSPORTUDP*& udp)
{
    g_NetMan = nullptr;
    auto net = std::make_unique<BENCHNETMAN>();
    auto t = std::make_unique<NETTRANSPORTUDP>(*net, kUdpLoopback, 0, std::vector<UDPADDRESS>{});
    udp = t.get();
    net->InstallTransport(std::move(t));
    if (!net->CanStartTransport())
        std::abort();
    return net;
}

struct PAIR {
    PAIR()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        g_Kernel = &kernel;
        SetNetMaxValues(4, 4);
        for (int i = 0; i < 2; ++i)
            net[i] = OpenManager(udp[i]);
        udp[1]->SetSearchTargets({udp[0]->LocalAddress()});
        Use(0);
        net[0]->CreateSession();
        Use(1);
        net[1]->SearchSessions();
        while (net[1]->GetState() == NS_SEARCHING)
            Frame();
        Use(1);
        net[1]->JoinGame(net[1]->searchResults.at(0).session);
        while (net[1]->GetState() != NS_LOBBY || !udp[0]->PeerAt(1) || !udp[0]->PeerAt(1)->unacked.empty())
            Frame();
    }
    void Use(int i) { g_NetMan = net[i].get(); }
    void Frame()
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            net[i]->ReceiveStep();
            net[i]->SendStep();
        }
    }
    KERNEL kernel;
    std::unique_ptr<BENCHNETMAN> net[2];
    NETTRANSPORTUDP* udp[2] = {};
};

PAIR& Pair()
{
    static PAIR* pair = new PAIR();
    return *pair;
}

// One run of the 10,000 messages; the datagrams the host sent are kept when asked.
void Transfer(PAIR& p, std::vector<std::vector<uint8_t>>* datagrams)
{
    uint8_t body[99];
    for (int i = 0; i < 99; ++i)
        body[i] = uint8_t(i);
    if (datagrams)
        p.udp[0]->sendFilter = [datagrams](const UDPADDRESS&, const uint8_t* b, size_t n) {
            datagrams->emplace_back(b, b + n);
            return true;
        };
    p.net[1]->received = 0;
    for (int sent = 0; sent < kMessages;) {
        p.Use(0);
        for (int i = 0; i < kPerFrame; ++i, ++sent) {
            NETMSG m(kKind);
            m.WriteBits(body, 99 * 8);
            p.net[0]->SendMsgToPeer(1, m);
        }
        p.Frame();
    }
    while (p.net[1]->received < kMessages || !p.udp[0]->PeerAt(1)->unacked.empty())
        p.Frame();
    p.udp[0]->sendFilter = nullptr;
}

void BM_ReliableMessagesOverTransport(benchmark::State& state)
{
    PAIR& p = Pair();
    for (auto _ : state)
        Transfer(p, nullptr);
    state.counters["datagrams/run"] = double(p.udp[0]->datagramsSent + p.udp[1]->datagramsSent) /
                                      double(state.iterations() + 1);
}
BENCHMARK(BM_ReliableMessagesOverTransport)->Unit(benchmark::kMillisecond);

void BM_RawDatagramsOfTheSameRun(benchmark::State& state)
{
    PAIR& p = Pair();
    std::vector<std::vector<uint8_t>> datagrams;
    Transfer(p, &datagrams);
    UDPSOCKET a, b;
    if (!a.Open(kUdpLoopback, 0) || !b.Open(kUdpLoopback, 0))
        std::abort();
    const UDPADDRESS to = b.LocalAddress();
    // The chunk the transport sent per frame: the datagrams of kPerFrame messages.
    const size_t chunk = datagrams.size() * kPerFrame / kMessages + 1;
    uint8_t buffer[2048];
    UDPADDRESS from;
    for (auto _ : state) {
        for (size_t at = 0; at < datagrams.size(); at += chunk) {
            const size_t end = std::min(datagrams.size(), at + chunk);
            for (size_t i = at; i < end; ++i)
                a.SendTo(to, datagrams[i].data(), datagrams[i].size());
            for (size_t got = at; got < end;)
                if (b.ReceiveFrom(from, buffer, sizeof buffer) > 0)
                    ++got;
        }
    }
    state.counters["datagrams/run"] = double(datagrams.size());
}
BENCHMARK(BM_RawDatagramsOfTheSameRun)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A host and three clients on 127.0.0.1; every frame each client sends the host a burst of
// reliable messages. The host's receive step with its budget against the same step with the
// budget widened past anything a frame brings: the budget's count and clock checks are the cost.
struct FOUR {
    static constexpr int kClients = 3;
    static constexpr int kBurst = 120; // 100-byte messages per client per frame: 11 datagrams
    FOUR()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        g_Kernel = &kernel;
        SetNetMaxValues(4, 4);
        for (int i = 0; i <= kClients; ++i)
            net[i] = OpenManager(udp[i]);
        Use(0);
        net[0]->CreateSession();
        for (int c = 1; c <= kClients; ++c) {
            udp[c]->SetSearchTargets({udp[0]->LocalAddress()});
            Use(c);
            net[c]->SearchSessions();
            while (net[c]->GetState() == NS_SEARCHING)
                Frame();
            Use(c);
            net[c]->JoinGame(net[c]->searchResults.at(0).session);
            while (net[c]->GetState() != NS_LOBBY)
                Frame();
        }
        for (int i = 0; i < 50; ++i)
            Frame();
    }
    void Use(int i) { g_NetMan = net[i].get(); }
    void Frame()
    {
        for (int i = 0; i <= kClients; ++i) {
            Use(i);
            net[i]->ReceiveStep();
            net[i]->SendStep();
        }
    }
    // One round: every client's burst, sent, then the host's frames until all of it arrived.
    void Round()
    {
        uint8_t body[99] = {};
        const int64_t want = net[0]->received + int64_t(kClients) * kBurst;
        for (int c = 1; c <= kClients; ++c) {
            Use(c);
            for (int m = 0; m < kBurst; ++m) {
                NETMSG message(kKind);
                message.WriteBits(body, 99 * 8);
                net[c]->SendMsgToPeer(net[c]->hostPeer, message);
            }
            net[c]->SendStep();
        }
        while (net[0]->received < want)
            Frame();
    }
    KERNEL kernel;
    std::unique_ptr<BENCHNETMAN> net[kClients + 1];
    NETTRANSPORTUDP* udp[kClients + 1] = {};
};

FOUR& Four()
{
    static FOUR* four = new FOUR();
    return *four;
}

void BM_FourPeersReceiveWithBudget(benchmark::State& state)
{
    FOUR& f = Four();
    f.udp[0]->receiveBudget = NETTRANSPORTUDP::kReceiveBudget;
    f.udp[0]->receiveSeconds = NETTRANSPORTUDP::kReceiveSeconds;
    for (auto _ : state)
        f.Round();
}
BENCHMARK(BM_FourPeersReceiveWithBudget)->Unit(benchmark::kMicrosecond);

void BM_FourPeersReceiveUnbounded(benchmark::State& state)
{
    FOUR& f = Four();
    f.udp[0]->receiveBudget = 1 << 30;
    f.udp[0]->receiveSeconds = 1e9;
    for (auto _ : state)
        f.Round();
    f.udp[0]->receiveBudget = NETTRANSPORTUDP::kReceiveBudget;
    f.udp[0]->receiveSeconds = NETTRANSPORTUDP::kReceiveSeconds;
}
BENCHMARK(BM_FourPeersReceiveUnbounded)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The sealed datagram's round beside the plain one (DatagramRounds.h).
void DatagramRound(benchmark::State& state, bool sealed)
{
    DATAGRAMROUNDS rounds;
    for (auto _ : state)
        rounds.Round(sealed);
    state.SetItemsProcessed(int64_t(state.iterations()) * DATAGRAMROUNDS::kBatch);
}

void BM_SealedDatagramRound(benchmark::State& state) { DatagramRound(state, true); }
BENCHMARK(BM_SealedDatagramRound)->Unit(benchmark::kMicrosecond);

void BM_PlainDatagramRound(benchmark::State& state) { DatagramRound(state, false); }
BENCHMARK(BM_PlainDatagramRound)->Unit(benchmark::kMicrosecond);

} // namespace

// A session on 127.0.0.1 under a flood of junk datagrams at the host's port from two local
// senders (searches and joins among them), for 25 s of real time, while host and client
// exchange reliable and unreliable messages every frame at 60 frames a second. The audit's flood case: with a receive step that read 256
// datagrams a frame, the system's queue overflowed between frames, honest DATA and ACK datagrams
// were lost with the junk and both sides dropped each other after 15 s (so does this test with
// that budget and the system's default buffer).
#include "Outsider.h"
#include "UdpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace vossik_test {
namespace {

constexpr uint8_t kFloodKind = 200;
constexpr double kFloodSeconds = 25.0;
constexpr double kRatePerSender = 250'000.0; // two senders: about 500,000 datagrams a second

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sends junk at the target at its rate until told to stop: random bytes, headers with the right
// magic, version and session that no peer's address backs, and searches and joins as an outsider
// sends them (a join with no cookie the host made). Counts what it sent.
void Flood(UDPADDRESS target, uint32_t session, std::atomic<bool>& stop, std::atomic<uint64_t>& sent, uint32_t seed)
{
    UDPSOCKET socket;
    if (!socket.Open(kUdpLoopback, 0))
        return;
    std::vector<uint8_t> junk(64);
    DGRAM lookalike;
    lookalike.session = session;
    lookalike.counter = 1'000'000;
    lookalike.payload.assign(40, 0x5A);
    OUTSIDER outsider;
    outsider.session = session;
    const std::vector<uint8_t> lookalikes[3] = {lookalike.Untagged(), OUTSIDER::Search(),
                                                outsider.Join(LINKCOOKIE{}, seed)};
    const Clock::time_point start = Clock::now();
    uint64_t count = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const uint64_t due = uint64_t(Since(start) * kRatePerSender);
        if (count >= due) {
            std::this_thread::yield();
            continue;
        }
        for (; count < due; ++count) {
            seed = seed * 1664525u + 1013904223u;
            if (seed & 0x100) {
                for (uint8_t& b : junk)
                    b = uint8_t(seed >>= 1) ^ uint8_t(count);
                socket.SendTo(target, junk.data(), junk.size());
            } else {
                const std::vector<uint8_t>& bytes = lookalikes[count % 3];
                socket.SendTo(target, bytes.data(), bytes.size());
            }
        }
        sent.store(count, std::memory_order_relaxed);
    }
}

struct Flooded : UDPSESSION {};

TEST_F(Flooded, ASessionUnderTwoSendersJunkKeepsEveryMessageAndBothPeers)
{
    Add(u"Host");
    Add(u"Client");
    ASSERT_TRUE(Gather());
    Use(0);
    ASSERT_EQ(Net(0).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(0).GetState() == NS_PLAYING && Net(1).GetState() == NS_PLAYING; }));

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent[2] = {0, 0};
    std::thread senders[2];
    for (int i = 0; i < 2; ++i)
        senders[i] = std::thread(Flood, Transport(0).LocalAddress(), Transport(0).Session(), std::ref(stop),
                                 std::ref(sent[i]), 0x1234u + uint32_t(i));
    // Frames at 60 a second of real time, as the game runs them; each side sends the other a
    // numbered reliable message and an unreliable one every frame.
    const Clock::time_point start = Clock::now();
    std::vector<double> receiveSteps; // the host's, in milliseconds
    uint32_t sentReliable[2] = {0, 0};
    uint64_t unreliableSent = 0;
    for (int frame = 0; Since(start) < kFloodSeconds; ++frame) {
        for (int side = 0; side < 2; ++side) {
            Use(side);
            NETMSG reliable(kFloodKind);
            reliable.WriteUInt32(sentReliable[side]++);
            ASSERT_EQ(Net(side).SendMsgToPeer(1 - side, reliable), NR_OK);
        }
        Use(0);
        NETMSG unreliable(kFloodKind + 1);
        unreliable.WriteUInt32(uint32_t(frame));
        Net(0).SendMsgToAll(unreliable, 0);
        ++unreliableSent;

        FakeTicks() += int64_t(1e9 / 60.0);
        kernel.realTime += 1.0f / 60.0f;
        kernel.gameStep = 1.0f / 60.0f;
        // The client steps half a frame after the host, as a process of its own would at any
        // time: its datagrams reach the host's socket while the flood fills it, not just after
        // the host's step emptied it.
        for (int side = 0; side < 2; ++side) {
            const double at = (double(frame) + 0.5 * side) / 60.0;
            while (Since(start) < at)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            Use(side);
            const Clock::time_point before = Clock::now();
            Net(side).ReceiveStep();
            if (side == 0)
                receiveSteps.push_back(Since(before) * 1000.0);
            Net(side).SendStep();
        }
    }
    stop = true;
    for (std::thread& t : senders)
        t.join();
    const uint64_t junk = sent[0] + sent[1];

    // Both peers are still there, and every reliable message arrived once, in order.
    EXPECT_EQ(Net(0).GetState(), NS_PLAYING);
    EXPECT_EQ(Net(1).GetState(), NS_PLAYING);
    ASSERT_NE(Net(0).Peer(1), nullptr);
    ASSERT_NE(Net(1).Peer(0), nullptr);
    ASSERT_TRUE(Until([&] {
        return OfType(Net(1).received, kFloodKind).size() == sentReliable[0] &&
               OfType(Net(0).received, kFloodKind).size() == sentReliable[1];
    }, 600));
    for (int side = 0; side < 2; ++side) {
        const std::vector<RECEIVED> got = OfType(Net(1 - side).received, kFloodKind);
        for (uint32_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(LoadLE32(got[i].bytes.data() + 1), i) << "from side " << side;
    }
    // Nearly every unreliable one arrived too: the flood crowded none out of the socket.
    const size_t unreliable = OfType(Net(1).received, kFloodKind + 1).size();
    EXPECT_GE(double(unreliable), 0.9 * double(unreliableSent));

    std::sort(receiveSteps.begin(), receiveSteps.end());
    const double median = receiveSteps[receiveSteps.size() / 2];
    const double p99 = receiveSteps[receiveSteps.size() * 99 / 100];
    const double read = double(Transport(0).datagramsReceived);
    std::printf("flood: %.0f junk datagrams/s for %.1f s; the host read %.1f%% of them; its receive step "
                "median %.2f ms, 99th percentile %.2f ms; %zu of %llu unreliable messages arrived\n",
                double(junk) / kFloodSeconds, kFloodSeconds, 100.0 * read / double(junk), median, p99, unreliable,
                static_cast<unsigned long long>(unreliableSent));
}

} // namespace
} // namespace vossik_test

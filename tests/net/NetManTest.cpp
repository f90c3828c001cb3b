// The network manager base over the loopback transport: packing and batching, sends outside a
// session, the state machine, the clock exchange, keep-alives, time-outs and quality levels.
#include "Loopback.h"
#include "NetTestHelpers.h"
#include "math/ScalarRoutines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace vossik_test {
namespace {

// A message of exactly `length` bytes: type 40, then extra bytes.
struct SIZEDMSG {
    // Length counts the type byte, so it must be at least 1; 0 would wrap around to a huge vector
    // size. The message only points at the bytes in extra, so this object has to stay alive until
    // the send returns, and a copy's message would still point into the original's vector.
    explicit SIZEDMSG(uint32_t length) : extra(length - 1)
    {
        // The pattern repeats only after 256 bytes, so neighbouring bytes differ and a payload
        // that arrived shifted or cut short would normally end in the wrong byte.
        for (size_t i = 0; i < extra.size(); ++i)
            extra[i] = uint8_t(i * 7);
        message.extraData = extra.data();
        message.extraSize = uint32_t(extra.size());
    }
    std::vector<uint8_t> extra;
    NETMSG message{40};
};

// Takes a copy, so the result can be compared with the buffer after later sends or flushes have
// changed it.
std::vector<uint8_t> BufferBytes(const NETMSG& m) { return {m.Data(), m.Data() + m.ByteCount()}; }

TEST(NetMan, LengthPrefixesByMessageSize)
{
    // The top two bits of the first byte give the prefix size, and the rest is the length, high
    // byte first. 63 fits six bits and stays 0x3F; 1200 is 0x4B0, which with the two-byte mark
    // 0x80 becomes 0x84 0xB0; 0x4000 no longer fits 14 bits and takes three bytes marked 0xC0.
    struct CASE {
        uint32_t length;
        std::vector<uint8_t> prefix;
        bool alone;
    } cases[] = {
        {63, {0x3F}, false},
        {64, {0x80, 0x40}, false},
        {1200, {0x84, 0xB0}, false},
        {0x4000, {0xC0, 0x40, 0x00}, true},
        {0x40000, {0xC4, 0x00, 0x00}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.length);
        LOOPSESSION s;
        s.Connect();
        LOOPPEER& peer = *s.side[0].link;
        SIZEDMSG m(c.length);
        ASSERT_EQ(s.Net(0).SendMsgToPeer(1, m.message), NR_OK);
        // Messages up to 1200 bytes wait in the batch and are read from there, while the two large
        // ones have already been handed to the transport as packets of their own.
        const std::vector<uint8_t> bytes = c.alone ? peer.sent.back() : BufferBytes(peer.reliableBuffer);
        // The 5 is the packet header: one leading byte and the four bytes of the send time. The
        // length prefix starts right after it.
        ASSERT_EQ(bytes.size(), 5 + c.prefix.size() + c.length);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 5 + long(c.prefix.size())), c.prefix);
        EXPECT_EQ(bytes[5 + c.prefix.size()], 40);
        EXPECT_EQ(bytes.back(), m.extra.back());
        if (c.alone) {
            EXPECT_EQ(bytes[0], 1); // sent reliably
            EXPECT_EQ(peer.sentFlags.back(), kNetReliable);
        }
    }
}

TEST(NetMan, OversizedMessageIsRefused)
{
    LOOPSESSION s;
    s.Connect();
    // One byte over 0x40000, the largest length that the prefix test sends successfully.
    SIZEDMSG m(0x40001);
    EXPECT_EQ(s.Net(0).SendMsgToPeer(1, m.message), NR_INVALIDSIZE);
    EXPECT_TRUE(s.Reported("Message is to BIG!! 262145"));
    EXPECT_TRUE(s.side[0].link->sent.empty());
    // An empty batch still holds its leading byte, so a count of 1 means that the refused message
    // left nothing behind.
    EXPECT_EQ(s.side[0].link->reliableBuffer.ByteCount(), 1u);
}

TEST(NetMan, BatchesStateTheirTimeOnceAndFlushWhenFull)
{
    LOOPSESSION s;
    s.Connect();
    // Moves the session time off zero, so the four time bytes checked below can't be mistaken for
    // cleared memory.
    s.Frame(0.25f);
    LOOPPEER& peer = *s.side[0].link;
    // Throws away whatever the frame itself may have queued, so that the batch holds just the two
    // messages sent here.
    peer.reliableBuffer.Reset();
    const float t = s.Net(0).sessionTime;
    ASSERT_GT(t, 0.0f);

    NETMSG first(41), second(42);
    first.WriteUInt8(0xAA);
    ASSERT_EQ(s.Net(0).SendMsgToPeer(1, first), NR_OK);
    ASSERT_EQ(s.Net(0).SendMsgToPeer(1, second), NR_OK);
    uint8_t tb[4];
    std::memcpy(tb, &t, 4);
    // In order: the leading 0, the time, then length 2 with type 41 and its byte 0xAA, then length
    // 1 with type 42. The second message adds no time of its own.
    EXPECT_EQ(BufferBytes(peer.reliableBuffer),
              (std::vector<uint8_t>{0, tb[0], tb[1], tb[2], tb[3], 2, 41, 0xAA, 1, 42}));
    EXPECT_FLOAT_EQ(peer.lastReliableSend, t);

    // A batch counts 5 header bytes plus prefix and length for each message, so 993 bytes make 5 +
    // 2 + 993 = 1000. Adding 200 gives 1202 and fits; adding 300 would give 1302, so the 1000 go
    // out first and the new message starts a fresh batch. The lone 1201-byte message is 5 + 2 +
    // 1201 = 1208, and it leaves after the older batch, which keeps the sending order.
    struct CASE {
        const char* name;
        uint32_t before; // bytes of an earlier message in the batch (0: none)
        uint32_t length;
        std::vector<size_t> sentSizes; // packets handed to Send
        size_t batchAfter;
    } cases[] = {
        {"1200 bytes are batched", 0, 1200, {}, 5 + 2 + 1200},
        {"1201 bytes flush the batch and go alone", 63, 1201, {5 + 1 + 63, 1208}, 1},
        {"1000 + 300 flushes the 1000 first", 993, 300, {1000}, 5 + 2 + 300},
        {"1000 + 200 still fits", 993, 200, {}, 1000 + 2 + 200},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        peer.sent.clear();
        peer.reliableBuffer.Reset();
        if (c.before) {
            SIZEDMSG b(c.before);
            ASSERT_EQ(s.Net(0).SendMsgToPeer(1, b.message), NR_OK);
        }
        SIZEDMSG m(c.length);
        ASSERT_EQ(s.Net(0).SendMsgToPeer(1, m.message), NR_OK);
        std::vector<size_t> sizes;
        for (auto& p : peer.sent)
            sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.sentSizes);
        EXPECT_EQ(peer.reliableBuffer.ByteCount(), c.batchAfter);
    }
    s.side[1].net->inbox.clear();
}

TEST(NetMan, SendsAreRefusedOutsideASessionAndToBadPeers)
{
    LOOPSESSION s;
    NETMSG m(40);
    EXPECT_EQ(s.Net(0).SendMsgToPeer(1, m), NR_NOTCONNECTED);
    EXPECT_EQ(s.Net(0).SendMsgtoClients(m), NR_NOTCONNECTED);
    EXPECT_EQ(s.Net(0).SendMsgToAll(m, 0), NR_NOTCONNECTED);
    EXPECT_TRUE(s.Reported("cannot send if not connected!"));
    s.Connect();
    EXPECT_EQ(s.Net(0).SendMsgToPeer(0, m), NR_INVALIDPEER);
    EXPECT_TRUE(s.Reported("will not send message to local peer 0!"));
    EXPECT_EQ(s.Net(0).SendMsgToPeer(g_NetMaxPeers, m), NR_INVALIDPEER);
    EXPECT_TRUE(s.Reported("cannot send to invalid peer 8!"));
    // Peer 3 is within the range, but this two-sided session has nobody there; it gets the same
    // result as a number out of range.
    EXPECT_EQ(s.Net(0).SendMsgToPeer(3, m), NR_INVALIDPEER);
    EXPECT_EQ(s.Net(0).SendMsgToPeer(-1, m), NR_INVALIDPEER);
}

TEST(NetMan, AFailedFlushKeepsTheBatch)
{
    LOOPSESSION s;
    s.Connect();
    LOOPPEER& peer = *s.side[0].link;
    NETMSG m(40);
    ASSERT_EQ(s.Net(0).SendMsgToPeer(1, m), NR_OK);
    const std::vector<uint8_t> batch = BufferBytes(peer.reliableBuffer);
    peer.failSends = true;
    s.Net(0).SendStep();
    EXPECT_TRUE(s.Reported("SendBuffers failed when sending to peer 1"));
    EXPECT_EQ(BufferBytes(peer.reliableBuffer), batch);
    SIZEDMSG big(1201);
    // A message this size has to flush the batch before it goes alone. As that flush fails, the
    // call fails too, and neither the waiting batch nor its bytes change.
    EXPECT_EQ(s.Net(0).SendMsgToPeer(1, big.message), NR_FAILED);
    EXPECT_EQ(BufferBytes(peer.reliableBuffer), batch);
    peer.failSends = false;
    s.Net(0).SendStep();
    // Exactly one packet, equal to the old batch: the retry sends the same bytes with their first
    // time stamp, and the big message that failed was not queued for later.
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0], batch);
    EXPECT_EQ(peer.reliableBuffer.ByteCount(), 1u);
}

TEST(NetMan, StateChanges)
{
    LOOPSESSION s;
    LOOPNETMAN& n = s.Net(0);
    n.ChangeState(NS_IDLE, NR_OK);
    EXPECT_TRUE(s.Reported("NETMAN: State redundancy detected."));
    EXPECT_TRUE(n.events.empty());

    // Sets values that differ from the idle ones, so the checks below can tell that entering the
    // lobby keeps the local peer and that going back to idle clears the peers and the pending
    // records.
    n.localPeer = 2;
    n.hostPeer = 3;
    n.pendingRecords.push_back({1, 2});
    n.ChangeState(NS_LOBBY, NR_OK);
    EXPECT_TRUE(n.IsConnected());
    EXPECT_EQ(n.localPeer, 2);
    n.ChangeState(NS_IDLE, NR_OK);
    EXPECT_EQ(n.localPeer, 0);
    EXPECT_EQ(n.hostPeer, 0);
    EXPECT_TRUE(n.pendingRecords.empty());
    // Each entry names the old state and then the new one. The redundant change at the top added
    // none.
    EXPECT_EQ(n.events, (std::vector<std::string>{"state 0 5", "state 5 0"}));

    // Three seconds in nanosecond ticks, so that the session start is a real clock reading and not
    // zero.
    FakeTicks() += 3'000'000'000;
    n.SetState(NS_PLAYING);
    const float start = n.sessionStart;
    EXPECT_FLOAT_EQ(start, float(GetClockTime()));
    EXPECT_EQ(n.sessionTime, 0.0f);
    s.Frame(0.5f);
    EXPECT_NEAR(n.sessionTime, 0.5f, 1e-4);
    // Going from playing to the lobby stays within the session, so the start and the running time
    // carry over. Only the return to idle sets the time back to zero.
    n.SetState(NS_LOBBY);
    EXPECT_EQ(n.sessionStart, start);
    EXPECT_NEAR(n.sessionTime, 0.5f, 1e-4);
    n.SetState(NS_IDLE);
    EXPECT_EQ(n.sessionTime, 0.0f);

    n.SetState(NS_LOBBY);
    EXPECT_EQ(n.SetSessionType(INETMAN::LIVE), NR_INVALIDSTATE);
    EXPECT_EQ(n.sessionType, INETMAN::LOCAL);
    n.SetState(NS_IDLE);
    // The type is stored even though the call reports failure, because the result comes from the
    // hook. In the lobby above, the call was refused before it changed the type.
    EXPECT_EQ(n.SetSessionType(INETMAN::LAN), NR_FAILED); // the loopback keeps the empty hook
    EXPECT_EQ(n.sessionType, INETMAN::LAN);
}

TEST(NetMan, SessionFlagsPlayersAndStats)
{
    LOOPSESSION s;
    LOOPNETMAN& n = s.Net(0);
    // The cases share one manager, so each starts from the flags the last one left. A mask counts
    // as already on if one of its bits is set: 0x6 on against 0x3 changes nothing and skips the
    // hook. Switching 0x6 off clears each of its bits and leaves 0x1.
    struct CASE {
        uint32_t mask;
        bool on;
        NETRESULT result; // FAILED: the empty hook was called
        uint32_t flags;
    } cases[] = {{0x3, true, NR_FAILED, 0x3}, {0x1, true, NR_OK, 0x3}, {0x6, true, NR_OK, 0x3},
                 {0x4, false, NR_OK, 0x3}, {0x6, false, NR_FAILED, 0x1}, {0x8, true, NR_FAILED, 0x9}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(n.SetSessionFlags(c.mask, c.on), c.result);
        EXPECT_EQ(n.sessionFlags, c.flags);
    }
    EXPECT_EQ(n.StartSession(), NR_FAILED);
    EXPECT_EQ(n.searchRequested, 1);
    NETPLAYER p;
    n.players[31] = &p;
    EXPECT_EQ(n.GetPlayer(31), &p);
    EXPECT_EQ(n.GetPlayer(32), nullptr);
    EXPECT_EQ(n.GetPlayer(-1), nullptr);
    // p is destroyed before the session, so its slot is emptied to keep the manager from holding a
    // dead pointer.
    n.players[31] = nullptr;
    n.statsState = 0;
    // The call that finds state 0 answers false and moves the state to 1; the next call then
    // answers true.
    EXPECT_FALSE(n.StatsReady());
    EXPECT_EQ(n.statsState, 1);
    EXPECT_TRUE(n.StatsReady());
}

TEST(NetMan, EmptyTransportNeverReceives)
{
    LOOPSESSION s;
    NETMANEMPTY empty;
    EXPECT_FALSE(empty.CanStartTransport());
    EXPECT_FALSE(empty.started);
    empty.SetState(NS_PLAYING);
    empty.ReceiveStep();
    EXPECT_EQ(empty.sessionTime, 0.0f); // the clock step never ran
}

struct SYNCRUN {
    std::vector<float> clientSendTimes; // real time of each clock message the client sent
    std::vector<float> hostSendTimes;
    // The most clock messages that one side put on the wire in a single frame, taken over both
    // sides.
    int maxPerFrame = 0;
};

// Runs frames until the exchange is over (or 10 s), watching the clock messages on the wire.
SYNCRUN RunExchange(LOOPSESSION& s, uint8_t type)
{
    SYNCRUN run;
    for (int frame = 0; frame < 600; ++frame) {
        // The sent lists only grow during the run, so the sizes noted before the frame mark where
        // its new packets begin.
        const size_t c0 = s.side[1].link->sent.size(), h0 = s.side[0].link->sent.size();
        s.Frame(1.0f / 60.0f);
        for (int i = 0; i < 2; ++i) {
            const auto& sent = s.side[i].link->sent;
            const size_t from = i == 0 ? h0 : c0;
            const std::vector<std::vector<uint8_t>> fresh(sent.begin() + long(from), sent.end());
            const int n = int(MessagesOfType(fresh, type).size());
            run.maxPerFrame = std::max(run.maxPerFrame, n);
            // Stamps are taken after the frame has run, so they are exact only to one frame, 1/60
            // s.
            for (int k = 0; k < n; ++k)
                (i == 0 ? run.hostSendTimes : run.clientSendTimes).push_back(s.kernel.realTime);
        }
    }
    return run;
}

// numpy's mean of the samples within one standard deviation (ddof 1) of the mean.
float NumpyFilteredMean(const float* samples, int count)
{
    std::ostringstream list;
    for (int i = 0; i < count; ++i) {
        // Nine significant digits are enough to carry a float through text without changing it.
        char b[32];
        std::snprintf(b, sizeof b, "%.9g,", double(samples[i]));
        list << b;
    }
    // For 1, 2, 3, 4, 10 the mean is 4 and the deviation about 3.54, so 10 is left out and the
    // result is 2.5. If no sample passes the filter, the plain mean is used. The code must not
    // contain single quotes, since the shell command wraps it in them.
    const std::string code = "import numpy as np; v=np.array([" + list.str() +
                             "],dtype=np.float64); m=v.mean(); s=v.std(ddof=1); k=v[np.abs(v-m)<=s]; "
                             "print(repr(float(k.mean() if k.size else m)))";
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 -c '" + code + "'");
    EXPECT_EQ(r.code, 0);
    return std::stof(r.out);
}

TEST(NetMan, ClockExchangeMovesTheClientOntoTheHostsClock)
{
    for (const uint8_t type : {uint8_t(NMT_TIME_SYNC), uint8_t(NMT_TIME_SYNC_REPLY)}) {
        SCOPED_TRACE(int(type));
        LOOPSESSION s;
        s.Connect();
        // The client's clock runs 0.75 s ahead of the host's.
        s.Net(1).sessionStart -= 0.75f;
        if (type == NMT_TIME_SYNC_REPLY) {
            // Puts the host's own periodic exchange far beyond the run, so the only one on the
            // wire is the measurement started by hand. The client's request to start one is
            // refused.
            s.side[0].link->timeSyncCountdown = 1000.0f;
            ASSERT_TRUE(s.Net(0).MeasureTimeDiff());
            s.Use(1);
            EXPECT_FALSE(s.Net(1).MeasureTimeDiff());
            s.Use(0);
        }
        const float before = s.Net(1).sessionStart;
        const SYNCRUN run = RunExchange(s, type);
        // Ten round trips: the host's opening count 0 and its answers 2 to 20, the client's 1 to 19.
        EXPECT_EQ(run.hostSendTimes.size(), 11u);
        EXPECT_EQ(run.clientSendTimes.size(), 10u);
        EXPECT_EQ(run.maxPerFrame, 1);
        // Consecutive messages from one side are at least 0.2 s apart. The host's eleven therefore
        // need 2 s or more, well within the ten seconds simulated.
        for (const auto* times : {&run.hostSendTimes, &run.clientSendTimes})
            for (size_t i = 1; i < times->size(); ++i)
                EXPECT_GE((*times)[i] - (*times)[i - 1], 0.2f - 1e-4f);
        const float mean = NumpyFilteredMean(s.Net(1).timeSamples, kNetTimeSamples);
        if (type == NMT_TIME_SYNC) {
            // The new start is the old one minus the mean: with a mean near -0.75 it moves up by
            // about 0.75 and cancels the shift made above.
            EXPECT_NEAR(before - s.Net(1).sessionStart, mean, 1e-4);
            EXPECT_NEAR(mean, -0.75f, 0.05f); // the client's clock was ahead: its start moves up
        } else {
            // A measurement started by MeasureTimeDiff fills the samples but leaves the client's
            // clock alone.
            EXPECT_EQ(s.Net(1).sessionStart, before);
        }
    }
}

TEST(NetMan, ClockCountsOutsideTheExchangeAreDropped)
{
    // Side 0 accepts odd counts and side 1 even ones, up to 20. So 1 is dropped on side 1 but
    // answered on side 0, and 21 is dropped on both.
    struct CASE {
        int side;
        uint8_t count;
        bool dropped;
    } cases[] = {{1, 1, true},  {1, 21, true},  {1, 255, true}, {0, 21, true}, {0, 255, true},
                 {0, 20, true}, {0, 2, true},   {1, 3, true},   {0, 1, false}, {1, 2, false},
                 {1, 20, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " count " + std::to_string(c.count));
        LOOPSESSION s;
        s.Connect();
        s.Use(c.side);
        NETMSG m(NMT_TIME_SYNC);
        m.WriteUInt8(c.count);
        m.WriteFloat(0.5f);
        m.WriteFloat(0.25f);
        m.time = 1.0f;
        NETMSG view;
        view.InitReadView(m);
        const float start = s.Net(c.side).sessionStart;
        s.Net(c.side).OnBaseMsgFromPeer(1 - c.side, view);
        EXPECT_EQ(s.Reported("dropped"), c.dropped);
        // Count 20 is accepted but ends the exchange, so it schedules no answer; 1 and 2 each
        // schedule one.
        EXPECT_EQ(s.Net(c.side).scheduledReplies.size(), (c.dropped || c.count == 20) ? 0u : 1u);
        if (c.dropped) {
            EXPECT_EQ(s.Net(c.side).sessionStart, start);
        }
    }
}

TEST(NetMan, KeepAlivesAndTimeOuts)
{
    LOOPSESSION s;
    s.Connect(NS_LOBBY);
    // Keeps clock messages out of the test, since they would be traffic of their own on a link
    // that has to stay quiet for the keep-alive to fall due.
    s.side[0].link->timeSyncCountdown = 1000.0f;
    float firstHost = -1, firstClient = -1;
    for (int frame = 0; frame < 200 && (firstHost < 0 || firstClient < 0); ++frame) {
        const size_t h0 = s.side[0].link->sent.size(), c0 = s.side[1].link->sent.size();
        s.Frame(1.0f / 60.0f);
        const std::vector<std::vector<uint8_t>> h(s.side[0].link->sent.begin() + long(h0), s.side[0].link->sent.end());
        const std::vector<std::vector<uint8_t>> c(s.side[1].link->sent.begin() + long(c0), s.side[1].link->sent.end());
        if (firstHost < 0 && !MessagesOfType(h, NMT_KEEP_ALIVE).empty())
            firstHost = s.Net(0).sessionTime;
        if (firstClient < 0 && !MessagesOfType(c, NMT_KEEP_ALIVE).empty())
            firstClient = s.Net(1).sessionTime;
    }
    for (float first : {firstHost, firstClient}) {
        // The keep-alive is due after 1.5 s without sending and leaves in the first frame past
        // that, hence the upper bound of one more frame.
        EXPECT_GT(first, 1.5f);
        EXPECT_LE(first, 1.5f + 1.0f / 60.0f + 1e-3f);
    }
    EXPECT_EQ(s.Net(0).events.size(), 1u); // only the state change so far

    // The client falls silent: the host times it out 15 s after its last packet.
    s.Net(0).events.clear();
    // Only the host is stepped, so both clocks have to be advanced by hand here. The client never
    // runs and its inbox is emptied, so it can't answer. The cap of 20 s leaves room for the 15 s
    // limit.
    for (int frame = 0; frame < 20 * 60 && s.Net(0).events.empty(); ++frame) {
        FakeTicks() += int64_t(1e9 / 60);
        s.kernel.realTime += 1.0f / 60.0f;
        s.Net(0).ReceiveStep();
        s.Net(0).SendStep();
        s.side[1].net->inbox.clear();
    }
    ASSERT_EQ(s.Net(0).events, (std::vector<std::string>{"timeout 1", "drop 1"}));
    const float lastHeard = s.side[0].link->lastReceipt;
    EXPECT_GT(lastHeard, 1.5f); // the client's keep-alive arrived
    EXPECT_GT(s.Net(0).sessionTime - 15.0f, lastHeard);
    // Together with the check above, this pins the time-out to the first frame past the limit: one
    // frame earlier, the silence had not yet exceeded 15 s.
    EXPECT_LE(s.Net(0).sessionTime - 15.0f - 1.0f / 60.0f, lastHeard + 1e-3f);
    EXPECT_EQ(s.Net(1).events.size(), 1u); // clients never time out
}

TEST(NetMan, QualityLevelsFollowTheWorstPeer)
{
    // While measuring, the level is the value minus one, kept between 0 and 4: 3 gives 2, and 99
    // gives 4. Without measuring it is 5, whatever the value.
    struct CASE {
        bool measuring;
        int32_t value;
        int32_t level;
    } cases[] = {{true, 0, 0}, {true, 1, 0}, {true, 2, 1}, {true, 3, 2}, {true, 4, 3}, {true, 5, 4}, {true, 99, 4},
                 {false, 3, 5}};
    LOOPSESSION s;
    s.Connect(NS_LOBBY);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.value);
        s.Net(0).measuring = c.measuring;
        s.Net(0).quality = c.value;
        s.Net(0).events.clear();
        const int32_t before = s.Net(0).qualityLevel;
        s.Frame();
        EXPECT_EQ(s.Net(0).qualityLevel, c.level);
        // An event is raised only when the level changes. Going from value 5 to 99 stays at level
        // 4 and raises none.
        EXPECT_EQ(s.Net(0).events.size(), before == c.level ? 0u : 1u);
    }
}

TEST(NetMan, ProfileMessagesReachOnlyOccupiedSlots)
{
    struct PROFILE : INETPLAYERPROFILE {
        void ReadProfileData(NETMSG& m) override
        {
            uint8_t b = 0;
            m.ReadUInt8(b);
            read.push_back(b);
        }
        void SetProfileIndex(int32_t) override {}
        void TakeDataAnswer(NETMSG&) override { ++answers; }
        void ProcessDataRequest(int32_t peer) override { requests.push_back(peer); }
        std::vector<int> read, requests;
        int answers = 0;
    };
    LOOPSESSION s;
    s.Connect();
    PROFILE profile;
    NETPLAYER player;
    player.profile = &profile;
    // Value-initialised, so its profile is null: slot 3 has a player but nothing to deliver to.
    NETPLAYER empty{};
    s.Net(0).players[2] = &player;
    s.Net(0).players[3] = &empty;
    auto deliver = [&](uint8_t type, uint8_t slot) {
        NETMSG m(type);
        m.WriteUInt8(slot);
        m.WriteUInt8(0xB3);
        m.WriteUInt8(0xB4);
        m.WriteUInt8(0xB5);
        NETMSG view;
        view.InitReadView(m);
        s.Net(0).OnBaseMsgFromPeer(1, view);
    };
    // Covers a player without a profile, an empty slot, and two slot numbers past the last one,
    // 31. None of the three message types may reach the profile through these.
    for (uint8_t slot : {uint8_t(3), uint8_t(31), uint8_t(32), uint8_t(255)})
        for (uint8_t type : {uint8_t(7), uint8_t(8), uint8_t(9)})
            deliver(type, slot);
    EXPECT_TRUE(profile.read.empty());
    EXPECT_TRUE(profile.requests.empty());
    deliver(7, 2);
    EXPECT_EQ(profile.read, std::vector<int>{0xB5}); // the fifth byte on
    deliver(8, 2);
    // The request is passed on with the number of the peer that sent it, 1, and not with the slot,
    // 2.
    EXPECT_EQ(profile.requests, std::vector<int>{1});
    deliver(9, 2);
    EXPECT_EQ(profile.answers, 0);
    EXPECT_TRUE(s.Reported("Response for data for a local profile"));
    // Answers are taken only for a remote profile; the same message was reported and dropped while
    // the profile was local.
    profile.remote = true;
    deliver(9, 2);
    EXPECT_EQ(profile.answers, 1);
}

TEST(NetMan, UnknownTypesAreReported)
{
    LOOPSESSION s;
    s.Connect();
    for (uint8_t type : {uint8_t(0), uint8_t(6), uint8_t(16), uint8_t(27)}) {
        NETMSG m(type);
        NETMSG view;
        view.InitReadView(m);
        s.Net(0).OnBaseMsgFromPeer(1, view);
    }
    // The reports add up over the loop, so 4 means one for each type.
    EXPECT_EQ(std::count_if(s.errors.messages.begin(), s.errors.messages.end(),
                            [](const std::string& m) { return m.find("unhandled base message type") != std::string::npos; }),
              4);
}

} // namespace
} // namespace vossik_test

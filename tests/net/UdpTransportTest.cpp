// The UDP transport under the game's network manager, over real sockets on 127.0.0.1: finding,
// joining, starting and leaving sessions of up to four peers, replication and the clock exchange
// across them, time-outs, reliable delivery through loss, fragments, and the refusal of malformed
// datagrams.
#include "UdpSession.h"
#include "core/interfaces/INetMan.h"
#include "game/common/GameMessages.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vossik_test {
namespace {

constexpr uint8_t kTestKind = 200; // a game kind no handler knows: only recorded

// Drops that only a faulty sender causes (not late or repeated datagrams of a session that ended).
uint64_t Faults(const NETTRANSPORTUDP& t)
{
    using D = NETTRANSPORTUDP;
    return t.Dropped(D::DROP_PAYLOAD) + t.Dropped(D::DROP_MISMATCH) + t.Dropped(D::DROP_PACKET) +
           t.Dropped(D::DROP_MESSAGE) + t.Dropped(D::DROP_FRAGMENT) + t.Dropped(D::DROP_WINDOW);
}

TEST(UdpAddress, ParsesDottedHostsPortsAndBroadcast)
{
    struct CASE {
        const char* text;
        bool ok;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:5000", true, kUdpLoopback, 5000}, {"10.1.2.3", true, 0x0A010203, 61001},
        {"broadcast:7", true, kUdpBroadcast, 7},       {"127.0.0.1:0", false, 0, 0},
        {"127.0.0.1:70000", false, 0, 0},              {"host.example:1", false, 0, 0},
        {"1.2.3.4:12a", false, 0, 0},                  {"", false, 0, 0},
    };
    for (const CASE& c : cases) {
        UDPADDRESS a;
        EXPECT_EQ(ParseUdpAddress(c.text, 61001, a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.ip, c.ip) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
}

struct UdpTransport : UDPSESSION {};

TEST_F(UdpTransport, TwoPeersFindJoinPlayReplicateAndLeave)
{
    const int host = Add(u"Host player");
    const int client = Add(u"Client player");
    Use(host);
    Net(host).currentLevel = 7;
    ASSERT_EQ(Net(host).CreateSession(), NR_OK);
    EXPECT_EQ(Net(host).GetState(), NS_LOBBY);
    EXPECT_TRUE(Net(host).HasEvent("state 0>2 0"));
    EXPECT_EQ(Net(host).sessionType, INETMAN::LAN);

    // The search finds the host's session with its owner and level.
    Use(client);
    ASSERT_EQ(Net(client).SearchSessions(), NR_OK);
    EXPECT_EQ(Net(client).GetState(), NS_SEARCHING);
    Frame(0.1f);
    EXPECT_EQ(Net(client).GetState(), NS_SEARCHING); // the answer waits for the search's end
    ASSERT_TRUE(Until([&] { return Net(client).GetState() == NS_IDLE; }, 20, 0.1f));
    EXPECT_TRUE(Net(client).HasEvent("search finished"));
    ASSERT_EQ(Net(client).searchResults.size(), 1u);
    EXPECT_EQ(uint32_t(Net(client).searchResults[0].session), Transport(host).Session());
    EXPECT_EQ(Net(client).searchResults[0].map, 7);
    EXPECT_EQ(std::u16string(Net(client).GetSessionOwner(0)), u"Host player");
    EXPECT_EQ(std::u16string(Net(client).GetSessionMap(0)), u"7");
    EXPECT_EQ(Net(client).GetSearchResultCount(), 1);

    // Joining: both in LOBBY with the same slots.
    Use(client);
    ASSERT_EQ(Net(client).JoinGame(Net(client).searchResults[0].session), NR_OK);
    EXPECT_EQ(Net(client).GetState(), NS_JOINING);
    ASSERT_TRUE(Until([&] { return Net(client).GetState() == NS_LOBBY && Net(host).HasEvent("connected 1"); }));
    // The client joined after a half-second search, and its clock started on the host's.
    EXPECT_LT(std::fabs(Net(client).sessionStart - Net(host).sessionStart), 0.05f);
    EXPECT_GT(Net(client).sessionTime, 0.4f);
    EXPECT_EQ(Net(client).GetLocalPeerIdx(), 1);
    EXPECT_EQ(Net(client).GetHostPeerIndex(), 0);
    EXPECT_FALSE(Net(client).IsHost());
    EXPECT_TRUE(Net(host).IsHost());
    for (int side : {host, client}) {
        EXPECT_EQ(Net(side).peerCount, 1) << side;
        EXPECT_EQ(Net(side).PlayerCount(), 2) << side;
        for (int32_t slot = 0; slot < 2; ++slot) {
            const NETPLAYER* p = Net(side).GetPlayer(slot);
            ASSERT_NE(p, nullptr) << side << " " << slot;
            EXPECT_EQ(p->peer, slot);
            EXPECT_EQ(p->GetName(), slot == 0 ? u"Host player" : u"Client player");
            EXPECT_EQ(p->profile->remote, slot != side);
        }
    }
    EXPECT_TRUE(Net(host).HasEvent("joined 1"));
    EXPECT_TRUE(Net(client).HasEvent("joined 0"));
    // LEVELTOPLAY travelled as a game message over the datagrams.
    EXPECT_EQ(Net(client).levelsSelected, std::vector<int32_t>{7});
    // Each side asked the other for its profile and got the answer.
    ASSERT_TRUE(Until([&] {
        return static_cast<ANSWEREDPROFILE*>(Net(host).GetPlayer(1)->profile)->answers == 1 &&
               static_cast<ANSWEREDPROFILE*>(Net(client).GetPlayer(0)->profile)->answers == 1;
    }));

    // START: STARTING, then PLAYING everywhere.
    Use(host);
    ASSERT_EQ(Net(host).StartSession(), NR_OK);
    EXPECT_EQ(Net(host).GetState(), NS_STARTING);
    ASSERT_TRUE(Until([&] { return Net(host).GetState() == NS_PLAYING && Net(client).GetState() == NS_PLAYING; }));
    EXPECT_TRUE(Net(client).HasEvent("state 5>6 0"));

    // A replicated actor's changed variable arrives within two update rounds.
    Use(host);
    auto* original = static_cast<REPACTOR*>(sides[0]->scene.CreateActor(REPACTOR::s_typeIndex));
    original->netName = "door";
    original->SetActive(true);
    REPACTOR* copy = nullptr;
    ASSERT_TRUE(Until([&] {
        Use(client);
        copy = static_cast<REPACTOR*>(sides[1]->scene.FindActor("door"));
        return copy != nullptr;
    }));
    Frame(Net(host).updateInterval);
    original->b = 3.5f;
    // The next round sends it; it waits at most the pairing time for the round after.
    const float round = Net(host).updateInterval + 0.001f;
    for (int i = 0; i < 2 + int(NETTRANSPORTUDP::kPairSeconds / round) + 1; ++i)
        Frame(round);
    EXPECT_EQ(copy->b, 3.5f);

    // The clock exchange (ten round trips, replies 0.2 s apart) brought the client's clock onto the host's.
    // The host's eleven messages carry counts 0, 2, ... 20; the last ends the exchange.
    ASSERT_TRUE(Until([&] { return OfType(Net(client).received, NMT_TIME_SYNC).size() == 11; }, 1200));
    EXPECT_TRUE(Net(host).scheduledReplies.empty());
    EXPECT_TRUE(Net(client).scheduledReplies.empty());
    EXPECT_LT(std::fabs(Net(client).sessionStart - Net(host).sessionStart), 0.1f);

    // The host's BYE ends the session on the client; both are IDLE.
    Use(host);
    ASSERT_EQ(Net(host).LeaveSession(), NR_OK);
    EXPECT_EQ(Net(host).GetState(), NS_IDLE);
    EXPECT_EQ(Net(host).peerCount, 0);
    EXPECT_EQ(Net(host).GetPlayer(0), nullptr);
    ASSERT_TRUE(Until([&] { return Net(client).GetState() == NS_IDLE; }));
    EXPECT_EQ(Net(client).StateQueue().back().result, NR_HOSTMIGRATIONFAIL);
    EXPECT_EQ(Net(client).peerCount, 0);
    EXPECT_EQ(Net(client).GetPlayer(1), nullptr);
    EXPECT_EQ(Net(client).sessionType, INETMAN::LOCAL);
    EXPECT_EQ(Faults(Transport(client)), 0u);
    EXPECT_EQ(Faults(Transport(host)), 0u);
}

// Names cross in the offer, the join and the roster unit for unit, both bytes of each unit kept
// (units beyond Latin-1 and a surrogate pair), and a longer name is cut at the bound.
TEST_F(UdpTransport, NamesCrossUnitForUnitAndAreCutAtTheirBound)
{
    const std::u16string units{u'A', char16_t(0x00E9), char16_t(0x4E2D), char16_t(0xD83D), char16_t(0xDE00),
                               char16_t(0x0100), char16_t(0xFFFE)};
    std::u16string hostName;
    while (hostName.size() < NETTRANSPORTUDP::kMaxNameUnits)
        hostName += units;
    hostName.resize(NETTRANSPORTUDP::kMaxNameUnits);
    const std::u16string clientName = u"Client " + std::u16string(80, char16_t(0x7FFF));
    const std::u16string clientCut = clientName.substr(0, NETTRANSPORTUDP::kMaxNameUnits);
    const int host = Add(hostName.c_str());
    const int client = Add(clientName.c_str());
    ASSERT_TRUE(Gather());
    EXPECT_EQ(std::u16string(Net(client).GetSessionOwner(0)), hostName);
    for (int side : {host, client}) {
        ASSERT_NE(Net(side).GetPlayer(0), nullptr) << side;
        ASSERT_NE(Net(side).GetPlayer(1), nullptr) << side;
        EXPECT_EQ(Net(side).GetPlayer(0)->GetName(), hostName) << side;
        EXPECT_EQ(Net(side).GetPlayer(1)->GetName(), clientCut) << side;
    }
}

TEST_F(UdpTransport, FourPeersBroadcastAFifthIsRefusedAndASilentPeerTimesOut)
{
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"})
        Add(name);
    sides[4]->running = false;
    Use(0);
    Net(0).currentLevel = 3;
    ASSERT_EQ(Net(0).CreateSession(), NR_OK);
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(Join(i)) << i;
    ASSERT_TRUE(Until([&] { return Net(1).PlayerCount() == 4 && Net(2).PlayerCount() == 4; }));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Net(i).peerCount, 3) << i;
        EXPECT_EQ(Net(i).GetLocalPeerIdx(), i);
        for (int32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(Net(i).GetPlayer(slot)->GetName(), std::u16string(1, char16_t(u'A' + slot))) << i;
    }

    // A client's SendMsgToAll reaches the host and the other clients directly.
    Use(1);
    NETMSG hello(kTestKind);
    hello.WriteUInt32(0xC0FFEE);
    ASSERT_EQ(Net(1).SendMsgToAll(hello, kNetReliable), NR_OK);
    Frame();
    Frame();
    for (int i : {0, 2, 3}) {
        const auto got = OfType(Net(i).received, kTestKind);
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(got[0].peer, 1) << i;
    }

    // A fifth joiner is refused: the session is full.
    sides[4]->running = true;
    NETRESULT refused = NR_OK;
    EXPECT_FALSE(Join(4, &refused));
    EXPECT_EQ(refused, NR_SESSIONFULL);
    EXPECT_EQ(Net(4).GetState(), NS_IDLE);

    // One leaves; the others see it go, and the roster shrinks everywhere.
    Use(3);
    ASSERT_EQ(Net(3).LeaveSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(0).PlayerCount() == 3 && Net(1).PlayerCount() == 3 && Net(2).PlayerCount() == 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Net(i).HasEvent("left 3")) << i;
        EXPECT_EQ(Net(i).peerCount, 2) << i;
    }

    // After START a joiner is refused: the session is in progress.
    Use(0);
    ASSERT_EQ(Net(0).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(0).GetState() == NS_PLAYING && Net(2).GetState() == NS_PLAYING; }));
    EXPECT_FALSE(Join(4, &refused));
    EXPECT_EQ(refused, NR_SESSIONINPROGRESS);

    // Client 2 falls silent: after 15 s the host times it out, drops it and the player leaves.
    sides[2]->running = false;
    for (int i = 0; i < 28 && !Net(0).HasEvent("timed out 2"); ++i)
        Frame(0.5f);
    EXPECT_FALSE(Net(0).HasEvent("timed out 2")) << "before 15 s";
    ASSERT_TRUE(Until([&] { return Net(0).HasEvent("timed out 2"); }, 8, 0.5f));
    EXPECT_TRUE(Net(0).HasEvent("left 2"));
    EXPECT_TRUE(Net(0).HasEvent("peer left 2"));
    EXPECT_EQ(Net(0).Peer(2), nullptr);
    EXPECT_EQ(Net(0).GetPlayer(2), nullptr);
    ASSERT_TRUE(Until([&] { return Net(1).GetPlayer(2) == nullptr; }));
    EXPECT_TRUE(Net(1).HasEvent("left 2"));
    EXPECT_EQ(Net(1).GetState(), NS_PLAYING);
}

TEST_F(UdpTransport, ReliableMessagesSurviveLosingEverySecondDatagram)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    uint64_t counters[2] = {};
    for (int i = 0; i < 2; ++i)
        Transport(i).sendFilter = [&counters, i](const UDPADDRESS&, const uint8_t*, size_t) {
            return (counters[i]++ & 1) == 0;
        };
    ASSERT_TRUE(Gather());

    // Reliable messages over several frames, each arriving once and in order.
    constexpr uint32_t kMessages = 300;
    Use(host);
    for (uint32_t i = 0; i < kMessages; ++i) {
        NETMSG m(kTestKind);
        m.WriteUInt32(i);
        m.WriteBits(std::vector<uint8_t>(96, uint8_t(i)).data(), 96 * 8);
        ASSERT_EQ(Net(host).SendMsgToPeer(client, m), NR_OK);
        if (i % 50 == 49)
            Frame();
    }
    // A 48,000-byte actor list of 6,000 ids goes in 41 fragments.
    NETMSG list(NMT_ACTOR_LIST);
    for (int32_t i = 0; i < 6000; ++i)
        list.WriteSafeId(SAFEID{i, int16_t(i % 6000), 11});
    const std::vector<uint8_t> listBytes(list.Data(), list.Data() + list.ByteCount());
    ASSERT_EQ(listBytes.size(), 1u + 48000u);
    ASSERT_EQ(Net(host).SendMsgToPeer(client, list), NR_OK);
    ASSERT_TRUE(Until(
        [&] { return OfType(Net(client).received, kTestKind).size() >= kMessages && !OfType(Net(client).received, NMT_ACTOR_LIST).empty(); },
        400, 0.05f));
    for (int i = 0; i < 20; ++i)
        Frame(0.05f); // late resends must not deliver twice
    const auto got = OfType(Net(client).received, kTestKind);
    ASSERT_EQ(got.size(), kMessages);
    for (uint32_t i = 0; i < kMessages; ++i) {
        ASSERT_EQ(got[i].bytes.size(), 1u + 4u + 96u);
        EXPECT_EQ(LoadLE32(got[i].bytes.data() + 1), i);
    }
    const auto lists = OfType(Net(client).received, NMT_ACTOR_LIST);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].bytes, listBytes);
    // Everything sent was acknowledged in the end.
    ASSERT_TRUE(Until([&] { return Transport(host).PeerAt(client)->unacked.empty(); }, 100, 0.05f));
    EXPECT_EQ(Faults(Transport(client)), 0u);
    EXPECT_EQ(Faults(Transport(host)), 0u);
}

// A peer that heard nothing for longer than the windows (loading, starved, its socket full) takes
// both series again once datagrams flow: the unreliable one from its newer numbers, the reliable
// one whole and in order; and a sender whose acknowledgements were lost that long hears them again.
// The audit's loss case: under 25 % loss a life bar stayed wrong for 29.5 s, since an actor's
// update goes once, unreliably, and an unchanged value never again. Each change is now repeated
// for a while, so a copy that lost it holds the old value for less than about a second.
TEST_F(UdpTransport, AChangeLostUnderAQuarterLossIsRepairedWithinASecond)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    Use(host);
    ASSERT_EQ(Net(host).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(client).GetState() == NS_PLAYING; }));
    auto* original = static_cast<REPACTOR*>(sides[0]->scene.CreateActor(REPACTOR::s_typeIndex));
    original->netName = "door";
    original->SetActive(true);
    REPACTOR* copy = nullptr;
    ASSERT_TRUE(Until([&] {
        Use(client);
        return (copy = static_cast<REPACTOR*>(sides[1]->scene.FindActor("door"))) != nullptr;
    }));
    // One datagram in four from the host lost, from a fixed series.
    uint32_t series = 12345;
    uint64_t lost = 0;
    Transport(host).sendFilter = [&](const UDPADDRESS&, const uint8_t*, size_t) {
        series = series * 1103515245u + 12345u;
        const bool keep = (series >> 16) % 4 != 0;
        lost += keep ? 0 : 1;
        return keep;
    };
    // A value changed once, then left alone for two seconds: how long the copy showed another.
    constexpr float kStep = 1.0f / 60.0f;
    float worst = 0.0f;
    int late = 0; // changes whose first send was lost
    for (int change = 1; change <= 40; ++change) {
        original->b = float(change);
        float wrongFor = 0.0f;
        for (int frame = 0; frame < 120; ++frame) {
            Frame(kStep);
            if (copy->b != float(change))
                wrongFor += kStep;
        }
        worst = std::max(worst, wrongFor);
        late += wrongFor > 0.1f ? 1 : 0;
    }
    EXPECT_GT(lost, 20u);
    EXPECT_GT(late, 0); // the repair was put to the test
    EXPECT_LE(worst, 1.1f);
    EXPECT_EQ(Net(client).GetState(), NS_PLAYING);
}

// What the transport counts as sent to each peer is what left for that peer's address: whole
// datagrams with header and tag, resends and acknowledgements included, nothing the socket did not
// take (here, what the filter drops). One link loses every fourth datagram, so it resends.
TEST_F(UdpTransport, EachPeersSentCountsAreTheDatagramsThatLeftForIt)
{
    const int host = Add(u"Host");
    const int clients[2] = {Add(u"Lossy"), Add(u"Clean")};
    ASSERT_TRUE(Gather());
    struct SEEN {
        uint64_t bytes = 0, datagrams = 0, acks = 0, offered = 0;
    };
    SEEN seen[3];
    uint64_t before[3][4] = {};
    for (int c : clients) {
        const UDPPEER* p = Transport(host).PeerAt(c);
        ASSERT_NE(p, nullptr);
        before[c][0] = p->bytesSent;
        before[c][1] = p->datagramsSentTo;
        before[c][2] = p->ackBytesSent;
        before[c][3] = p->resentBytes;
    }
    Transport(host).sendFilter = [&](const UDPADDRESS& to, const uint8_t* bytes, size_t size) {
        for (int c : clients)
            if (Transport(host).PeerAt(c) && Transport(host).PeerAt(c)->address == to) {
                SEEN& s = seen[c];
                const bool keep = c != clients[0] || ++s.offered % 4 != 0;
                if (keep) {
                    s.bytes += size;
                    ++s.datagrams;
                    s.acks += bytes[3] == DGK_ACK ? size : 0;
                }
                return keep;
            }
        return true;
    };
    // Reliable and unreliable messages both ways, so the host sends data, resends and acknowledges.
    constexpr uint32_t kMessages = 60;
    for (uint32_t i = 0; i < kMessages; ++i) {
        Use(host);
        NETMSG out(kTestKind);
        out.WriteUInt32(i);
        for (int c : clients) {
            ASSERT_EQ(Net(host).SendMsgToPeer(c, out), NR_OK);
            ASSERT_EQ(Net(host).PackMessageForPeer(0, c, out), NR_OK);
        }
        for (int c : clients) {
            Use(c);
            NETMSG back(kTestKind);
            back.WriteUInt32(i);
            ASSERT_EQ(Net(c).SendMsgToPeer(host, back), NR_OK);
        }
        Frame();
    }
    ASSERT_TRUE(Until([&] {
        for (int c : clients)
            if (!Transport(host).PeerAt(c)->unacked.empty())
                return false;
        return true;
    }, 300, 0.05f));
    for (int c : clients) {
        const UDPPEER& p = *Transport(host).PeerAt(c);
        EXPECT_EQ(p.bytesSent - before[c][0], seen[c].bytes) << c;
        EXPECT_EQ(p.datagramsSentTo - before[c][1], seen[c].datagrams) << c;
        EXPECT_EQ(p.ackBytesSent - before[c][2], seen[c].acks) << c;
        EXPECT_GT(seen[c].acks, 0u) << c;
        // Every datagram to a peer is sealed: at least a header and a tag.
        EXPECT_GE(seen[c].bytes, seen[c].datagrams * (kDatagramHeader + kDatagramTag)) << c;
    }
    EXPECT_GT(Transport(host).PeerAt(clients[0])->resentBytes - before[clients[0]][3], 0u);
    EXPECT_LT(Transport(host).PeerAt(clients[0])->resentBytes - before[clients[0]][3], seen[clients[0]].bytes);
}

TEST_F(UdpTransport, BothSeriesResumeAfterAGapLongerThanTheirWindows)
{
    using D = NETTRANSPORTUDP;
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    constexpr uint32_t kUnreliableTag = 0x80000000u;
    const uint32_t kGap = std::max(D::kReliableWindow, D::kUnreliableWindow) + 100;
    bool gap = false;
    struct CASE {
        const char* what;
        int filtered;     // the side whose datagrams are lost during the gap
        uint8_t lostKind; // 0: every kind
    } cases[] = {
        {"the client hears nothing from the host", host, 0},
        {"the host hears no acknowledgement from the client", client, DGK_ACK},
    };
    uint32_t next = 0; // the value of the next message, either kind
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Transport(c.filtered).sendFilter = [&gap, c](const UDPADDRESS&, const uint8_t* bytes, size_t) {
            return !gap || (c.lostKind != 0 && bytes[3] != c.lostKind);
        };
        const size_t heardBefore = OfType(Net(client).received, kTestKind).size();
        auto send = [&](bool reliable) {
            NETMSG m(kTestKind);
            m.WriteUInt32(next++ | (reliable ? 0 : kUnreliableTag));
            Use(host);
            if (reliable)
                ASSERT_EQ(Net(host).SendMsgToPeer(client, m), NR_OK);
            else
                ASSERT_EQ(Net(host).SendMsgToAll(m, 0), NR_OK);
        };
        // Each frame of the gap takes one number of each series.
        const uint32_t firstReliable = next;
        gap = true;
        for (uint32_t i = 0; i < kGap; ++i) {
            send(true);
            send(false);
            Frame(0.002f);
        }
        gap = false;
        const uint32_t afterGap = next;
        // Then unreliable messages every frame, as a game sends its actors' updates.
        uint32_t unreliableAfter = 0;
        auto heard = [&] {
            std::vector<uint32_t> reliable, unreliable;
            const auto got = OfType(Net(client).received, kTestKind);
            for (size_t i = heardBefore; i < got.size(); ++i) {
                const uint32_t v = LoadLE32(got[i].bytes.data() + 1);
                (v & kUnreliableTag ? unreliable : reliable).push_back(v & ~kUnreliableTag);
            }
            return std::make_pair(reliable, unreliable);
        };
        ASSERT_TRUE(Until(
            [&] {
                send(false);
                unreliableAfter = 0;
                for (uint32_t v : heard().second)
                    unreliableAfter += v >= afterGap ? 1 : 0;
                return unreliableAfter >= 10 && Transport(host).PeerAt(client)->unacked.empty();
            },
            360))
            << unreliableAfter << " unreliable messages after the gap, "
            << Transport(host).PeerAt(client)->unacked.size() << " fragments unacknowledged";
        // Every reliable message of the gap arrived, once and in order.
        const std::vector<uint32_t> reliable = heard().first;
        ASSERT_EQ(reliable.size(), size_t(kGap));
        for (uint32_t i = 0; i < kGap; ++i)
            ASSERT_EQ(reliable[i], firstReliable + 2 * i);
        EXPECT_EQ(Net(client).GetState(), NS_LOBBY);
        EXPECT_EQ(Net(host).peerCount, 1);
        Transport(c.filtered).sendFilter = nullptr;
    }
}

// A level load holds a peer's frame loop, so its datagrams, for long stretches on a busy machine;
// while the session loads, a peer silent for twice the play time-out is still waited for, host or
// client. Once the level plays, the play time-out holds again.
TEST_F(UdpTransport, APeerLoadingTheLevelIsWaitedForBeyondThePlayTimeOut)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    Use(host);
    ASSERT_EQ(Net(host).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(host).GetState() == NS_PLAYING && Net(client).GetState() == NS_PLAYING; }));
    for (int i : {host, client}) {
        Net(i).game = &Net(i).createdGame;
        Net(i).createdGame.SetState(GS_LOADING);
    }
    const float playTimeout = Net(host).NETMAN::GetTimeout();
    ASSERT_LT(2.0f * playTimeout, NETMANXA::kLoadingTimeout);
    struct CASE {
        const char* what;
        int silent;
        int waiting;
    } cases[] = {{"the client loads", client, host}, {"the host loads", host, client}};
    uint32_t value = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        sides[size_t(c.silent)]->running = false;
        for (float t = 0.0f; t < 2.0f * playTimeout; t += 0.5f)
            Frame(0.5f);
        sides[size_t(c.silent)]->running = true;
        // Back from its load: each still has the other, and messages go both ways.
        for (const auto& [from, to] : {std::pair{c.waiting, c.silent}, std::pair{c.silent, c.waiting}}) {
            NETMSG m(kTestKind);
            m.WriteUInt32(++value);
            Use(from);
            ASSERT_EQ(Net(from).SendMsgToPeer(to, m), NR_OK);
            const uint32_t sent = value;
            const int receiver = to; // a structured binding: clang 14 captures none
            ASSERT_TRUE(Until([&] {
                const auto got = OfType(Net(receiver).received, kTestKind);
                return !got.empty() && LoadLE32(got.back().bytes.data() + 1) == sent;
            }));
        }
        for (int i : {host, client}) {
            EXPECT_EQ(Net(i).GetState(), NS_PLAYING) << i;
            EXPECT_EQ(Net(i).peerCount, 1) << i;
            EXPECT_EQ(Net(i).hostPeer, host) << i;
        }
        EXPECT_FALSE(Net(host).HasEvent("timed out 1"));
    }
    // The level plays: a client silent for the play time-out is lost.
    for (int i : {host, client})
        Net(i).createdGame.SetState(GS_PLAYING);
    sides[size_t(client)]->running = false;
    ASSERT_TRUE(Until([&] { return Net(host).HasEvent("timed out 1"); }, int(playTimeout / 0.5f) + 4, 0.5f));
    EXPECT_EQ(Net(host).Peer(client), nullptr);
}

TEST_F(UdpTransport, MalformedDatagramsAreDroppedAndCounted)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    for (int i = 0; i < 10; ++i)
        Frame();
    NETTRANSPORTUDP& t = Transport(client);
    const uint32_t session = t.Session();
    const UDPADDRESS hostAddress = Transport(host).LocalAddress();
    const UDPADDRESS stranger{kUdpLoopback, uint16_t(hostAddress.port ^ 0x5555)};
    using D = NETTRANSPORTUDP;

    struct CASE {
        const char* what;
        std::vector<std::vector<uint8_t>> datagrams; // the last one is the refused one
        D::DROP reason;                              // DROP_COUNT: refused by the manager
        bool fromStranger = false;
    };
    // Sealed by the host as it seals what it sends the client.
    auto sealed = [&](const DGRAM& d) { return d.SealedBy(Transport(host), client); };
    auto data = [&](uint32_t seq, std::vector<uint8_t> payload, uint16_t index = 0, uint16_t count = 1) {
        DGRAM d;
        d.session = session;
        d.sequence = seq;
        d.index = index;
        d.count = count;
        d.payload = std::move(payload);
        return sealed(d);
    };
    std::vector<uint8_t> wrongMagic = data(500, Packet({{kTestKind}}));
    wrongMagic[0] ^= 0xFF;
    std::vector<uint8_t> wrongVersion = data(501, Packet({{kTestKind}}));
    wrongVersion[2] = 2; // the second wire form, without tags
    DGRAM unknownKind;
    unknownKind.kind = 12;
    unknownKind.session = session;
    DGRAM zeroKind;
    zeroKind.kind = 0;
    DGRAM otherSession;
    otherSession.session = session + 1;
    otherSession.sequence = 502;
    otherSession.payload = Packet({{kTestKind}});
    DGRAM badAck;
    badAck.kind = DGK_ACK;
    badAck.session = session;
    badAck.payload = {2, 0, 1, 0, 0, 0, 0, 0}; // two pairs announced, one given
    const std::vector<uint8_t> full(kDatagramPayload, 0xAB);
    std::vector<uint8_t> prefixPast = Packet({});
    prefixPast.insert(prefixPast.end(), {0x10, kTestKind, 1, 2}); // 16 bytes announced, 3 there
    const std::vector<uint8_t> nextLevelCut = {GMT_LOAD_NEXT_LEVEL, 0x34, 0x12};
    const float nan = std::nanf("");
    DGRAM badSlot;
    badSlot.kind = DGK_WELCOME;
    badSlot.session = session;
    badSlot.sequence = 1000;
    badSlot.payload = {1, 0, NS_LOBBY, 0, 0, 0, 0, 3}; // slot 0 marked 3
    DGRAM untagged;
    untagged.session = session;
    untagged.counter = 1'000'000; // far ahead of any taken: only the tag can refuse it
    untagged.sequence = 514;
    untagged.payload = Packet({{kTestKind}});
    std::vector<uint8_t> tagOff = sealed(untagged);
    tagOff.back() ^= 1;
    const std::vector<uint8_t> twice = data(515, Packet({{kTestKind}}));
    // Two packets behind 16-bit lengths (DGF_PAIR), the lengths as given.
    auto pair = [&](uint32_t seq, uint16_t first, uint16_t second, uint16_t count = 1, uint8_t flags = DGF_PAIR) {
        const std::vector<uint8_t> packet = Packet({{kTestKind}});
        DGRAM d;
        d.session = session;
        d.sequence = seq;
        d.count = count;
        d.flags = flags;
        d.payload = {uint8_t(first), uint8_t(first >> 8)};
        d.payload.insert(d.payload.end(), packet.begin(), packet.end());
        d.payload.insert(d.payload.end(), {uint8_t(second), uint8_t(second >> 8)});
        d.payload.insert(d.payload.end(), packet.begin(), packet.end());
        return sealed(d);
    };
    const uint16_t p = uint16_t(Packet({{kTestKind}}).size());

    const CASE cases[] = {
        {"shorter than the header", {std::vector<uint8_t>(10, 0x56)}, D::DROP_SHORT},
        {"wrong magic", {wrongMagic}, D::DROP_MAGIC},
        {"wrong version", {wrongVersion}, D::DROP_VERSION},
        {"unknown kind 12", {unknownKind.Bytes()}, D::DROP_KIND},
        {"unknown kind 0", {zeroKind.Bytes()}, D::DROP_KIND},
        {"wrong session id", {sealed(otherSession)}, D::DROP_SESSION},
        {"DATA without the link's tag", {untagged.Untagged()}, D::DROP_AUTH},
        {"DATA with its tag one bit off", {tagOff}, D::DROP_AUTH},
        {"DATA taken once, again", {twice, twice}, D::DROP_REPLAY},
        {"DATA from no peer", {data(503, Packet({{kTestKind}}))}, D::DROP_NO_PEER, true},
        {"fragment index at the count", {data(504, full, 3, 3)}, D::DROP_FRAGMENT},
        {"fragment count 0", {data(505, full, 0, 0)}, D::DROP_FRAGMENT},
        {"fragment count beyond 0x40008 bytes", {data(506, full, 0, kMaxFragments + 1)}, D::DROP_FRAGMENT},
        {"fragments disagree on the count", {data(507, full, 0, 3), data(507, full, 1, 4)}, D::DROP_MISMATCH},
        {"a short fragment before the last", {data(508, std::vector<uint8_t>(100, 1), 0, 2)}, D::DROP_MISMATCH},
        {"the last fragment past 0x40008 bytes", {data(509, full, kMaxFragments - 1, kMaxFragments)}, D::DROP_MISMATCH},
        {"a packet shorter than its head", {data(510, {2, 0, 0})}, D::DROP_PACKET},
        {"a packet whose time is not finite", {data(511, Packet({{kTestKind}}, nan))}, D::DROP_PACKET},
        {"a length prefix past the packet's end", {data(512, prefixPast)}, D::DROP_MESSAGE},
        {"a pair whose first length runs past it", {pair(516, 2 * p + 4, p)}, D::DROP_PACKET},
        {"a pair whose second length stops short of its end", {pair(517, p, p - 1)}, D::DROP_PACKET},
        {"a pair whose second length runs past its end", {pair(518, p, p + 1)}, D::DROP_PACKET},
        {"a pair with an empty packet", {pair(519, 0, p)}, D::DROP_PACKET},
        {"a pair in two fragments", {pair(520, p, p, 2)}, D::DROP_FRAGMENT},
        {"a reliable pair", {pair(521, p, p, 1, DGF_PAIR | DGF_RELIABLE)}, D::DROP_FRAGMENT},
        {"an acknowledgement with a wrong count", {sealed(badAck)}, D::DROP_PAYLOAD},
        {"a roster slot marked 3", {sealed(badSlot)}, D::DROP_PAYLOAD},
        {"kind 72 with two of its four id bytes", {data(513, Packet({nextLevelCut}))}, D::DROP_COUNT},
    };
    Use(client);
    UDPNETMAN& n = Net(client);
    RECORDINGGAME game;
    n.game = &game;
    const UDPPEER* hostPeer = t.PeerAt(0);
    ASSERT_NE(hostPeer, nullptr);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The datagrams before the last are sound and may change what they change.
        for (size_t i = 0; i + 1 < c.datagrams.size(); ++i)
            t.OnDatagram(hostAddress, c.datagrams[i].data(), c.datagrams[i].size());
        uint64_t before[D::DROP_COUNT];
        for (int r = 0; r < D::DROP_COUNT; ++r)
            before[r] = t.Dropped(D::DROP(r));
        const size_t received = n.received.size();
        const int32_t refused = n.refusedMessages;
        const float receipt = hostPeer->lastReceipt;
        const uint32_t expected = hostPeer->nextExpected;
        const std::vector<uint8_t>& last = c.datagrams.back();
        t.OnDatagram(c.fromStranger ? stranger : hostAddress, last.data(), last.size());
        for (int r = 0; r < D::DROP_COUNT; ++r)
            EXPECT_EQ(t.Dropped(D::DROP(r)), before[r] + (r == c.reason ? 1 : 0)) << r;
        EXPECT_EQ(n.refusedMessages, refused + (c.reason == D::DROP_COUNT ? 1 : 0));
        // Nothing else changes: the session, the peer and the game.
        EXPECT_EQ(n.GetState(), NS_LOBBY);
        EXPECT_EQ(n.peerCount, 1);
        EXPECT_EQ(n.PlayerCount(), 2);
        if (c.reason != D::DROP_COUNT) {
            EXPECT_EQ(hostPeer->lastReceipt, receipt);
        }
        EXPECT_EQ(hostPeer->nextExpected, expected);
        EXPECT_TRUE(game.levelsLoadedById.empty());
        EXPECT_EQ(n.received.size(), received + (c.reason == D::DROP_COUNT ? 1 : 0));
    }
    // The session still works afterwards.
    Use(host);
    NETMSG m(kTestKind);
    ASSERT_EQ(Net(host).SendMsgToPeer(client, m), NR_OK);
    ASSERT_TRUE(Until([&] { return !OfType(n.received, kTestKind).empty(); }));
}

// Unreliable packets to one peer go two to a datagram: the first waits for the second (at most
// kPairSeconds), then both are delivered in order; one that finds no partner leaves alone when its
// wait is over. Sound pairs are taken whole; the malformed ones are in the table above.
TEST_F(UdpTransport, UnreliablePacketsGoTwoToADatagram)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    for (int i = 0; i < 10; ++i)
        Frame();
    std::vector<uint8_t> flags; // of each unreliable DATA datagram the host sends
    Transport(host).sendFilter = [&](const UDPADDRESS&, const uint8_t* bytes, size_t size) {
        if (size > kDatagramHeader && bytes[3] == DGK_DATA && !(bytes[24] & DGF_RELIABLE))
            flags.push_back(bytes[24]);
        return true;
    };
    auto send = [&](uint32_t value) {
        Use(host);
        NETMSG m(kTestKind);
        m.WriteUInt32(value);
        ASSERT_EQ(Net(host).PackMessageForPeer(0, client, m), NR_OK);
    };
    auto values = [&] {
        std::vector<uint32_t> out;
        for (const RECEIVED& r : OfType(Net(client).received, kTestKind))
            out.push_back(LoadLE32(r.bytes.data() + 1));
        return out;
    };
    // Two frames, a packet each: one datagram with both, after the second.
    send(1);
    Frame();
    EXPECT_TRUE(flags.empty());
    EXPECT_TRUE(values().empty());
    send(2);
    Frame();
    Frame();
    EXPECT_EQ(flags, std::vector<uint8_t>{DGF_PAIR});
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2}));
    // A third alone waits, then leaves without a partner.
    send(3);
    Frame();
    EXPECT_EQ(values().size(), 2u);
    for (int i = 0; i < kPairFrames; ++i)
        Frame();
    EXPECT_EQ(flags, (std::vector<uint8_t>{DGF_PAIR, 0}));
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3}));
    // A packet too large to share a datagram sends the waiting one first, and goes on its own.
    send(4);
    Frame();
    Use(host);
    NETMSG large(kTestKind);
    large.WriteUInt32(5);
    const std::vector<uint8_t> filler(kDatagramPayload, 0x5A);
    large.WriteBits(filler.data(), uint32_t(filler.size() * 8));
    ASSERT_EQ(Net(host).PackMessageForPeer(0, client, large), NR_OK);
    ASSERT_TRUE(Until([&] { return values().size() == 5; }, kPairFrames));
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(flags, (std::vector<uint8_t>{DGF_PAIR, 0, 0, 0, 0}));
    Transport(host).sendFilter = nullptr;
}

// The host takes a slot's ready flag only from the peer playing it, in the lobby, with known flags.
TEST_F(UdpTransport, ReadyFlagsOnlyFromTheirOwnPeerInTheLobby)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    ASSERT_TRUE(Gather());
    for (int i = 0; i < 10; ++i)
        Frame();
    NETTRANSPORTUDP& t = Transport(host);
    const UDPADDRESS clientAddress = Transport(client).LocalAddress();
    const UDPADDRESS stranger{kUdpLoopback, uint16_t(clientAddress.port ^ 0x5555)};
    auto ready = [&](uint8_t flags) {
        DGRAM d;
        d.kind = DGK_READY;
        d.session = t.Session();
        d.sequence = t.PeerAt(client)->rosterTaken;
        d.payload = {flags};
        return d.SealedBy(Transport(client), host);
    };
    auto slotReady = [&](int side) { return Net(side).GetPlayer(client)->IsReady(); };
    using D = NETTRANSPORTUDP;

    const uint64_t payload = t.Dropped(D::DROP_PAYLOAD);
    const std::vector<uint8_t> unknownFlag = ready(RDF_PLAYER | 4);
    t.OnDatagram(clientAddress, unknownFlag.data(), unknownFlag.size());
    EXPECT_EQ(t.Dropped(D::DROP_PAYLOAD), payload + 1);
    const uint64_t noPeer = t.Dropped(D::DROP_NO_PEER);
    const std::vector<uint8_t> wish = ready(RDF_PLAYER);
    t.OnDatagram(stranger, wish.data(), wish.size());
    EXPECT_EQ(t.Dropped(D::DROP_NO_PEER), noPeer + 1);
    EXPECT_FALSE(slotReady(host));
    // The host does not set a client's slot, nor a client the host's.
    Use(host);
    EXPECT_EQ(Net(host).SetPlayerReady(Net(host).GetPlayer(client), true), NR_INVALIDPEER);
    Use(client);
    EXPECT_EQ(Net(client).SetPlayerReady(Net(client).GetPlayer(host), true), NR_INVALIDPEER);

    // The client's own wish arrives, repeated until the roster shows it, even when lost at first.
    int lost = 0;
    Transport(client).sendFilter = [&](const UDPADDRESS&, const uint8_t* bytes, size_t) {
        return bytes[3] != DGK_READY || ++lost > 2;
    };
    EXPECT_EQ(Net(client).SetPlayerReady(Net(client).GetPlayer(client), true), NR_OK);
    ASSERT_TRUE(Until([&] { return slotReady(host) && slotReady(client); }));
    EXPECT_GT(lost, 2);

    // Once play starts the flags stay as they were.
    Use(host);
    ASSERT_EQ(Net(host).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(client).GetState() == NS_PLAYING; }));
    const std::vector<uint8_t> unready = ready(RDF_START);
    t.OnDatagram(clientAddress, unready.data(), unready.size());
    EXPECT_TRUE(slotReady(host));
    Use(client);
    EXPECT_EQ(Net(client).SetPlayerReady(Net(client).GetPlayer(client), false), NR_INVALIDSTATE);
}

// The quality step reads each peer's round trip, timed by the acknowledgements of fragments sent once.
TEST_F(UdpTransport, ConnectionQualityFollowsTheRoundTrip)
{
    const int host = Add(u"Host");
    const int client = Add(u"Client");
    EXPECT_EQ(Net(host).qualityLevel, 5); // not measured outside a session
    ASSERT_TRUE(Gather());
    auto talk = [&](int frames, float dt) {
        for (int i = 0; i < frames; ++i) {
            Use(host);
            NETMSG m(kTestKind);
            Net(host).SendMsgToPeer(client, m);
            Frame(dt);
        }
    };
    talk(30, 1.0f / 60.0f);
    EXPECT_EQ(Transport(host).PeerQuality(client), 0);
    EXPECT_EQ(Net(host).qualityLevel, 0);
    // Each trip takes a 0.12 s frame: value 2, level 1.
    talk(60, 0.12f);
    EXPECT_EQ(Transport(host).PeerQuality(client), 2);
    EXPECT_EQ(Net(host).qualityLevel, 1);
    talk(60, 1.0f / 60.0f);
    EXPECT_EQ(Net(host).qualityLevel, 0);
    EXPECT_EQ(Net(host).qualityChanges, (std::vector<int32_t>{0, 1, 0}));
    // Resent fragments time nothing: with every datagram lost the measure stays where it was.
    for (int i = 0; i < 5; ++i)
        Frame(); // every acknowledgement in
    const int32_t before = Transport(host).PeerQuality(client);
    EXPECT_LE(before, 1);
    Transport(host).sendFilter = [](const UDPADDRESS&, const uint8_t*, size_t) { return false; };
    talk(20, 0.3f);
    EXPECT_EQ(Transport(host).PeerQuality(client), before);
    EXPECT_EQ(Transport(host).PeerQuality(3), 0); // no such peer
}

TEST_F(UdpTransport, WithoutATransportOrInLiveSessionsItAnswersAsTheEmptyOne)
{
    NETMANXA bare;
    EXPECT_FALSE(bare.Init());
    EXPECT_EQ(bare.CreateSession(), NR_FAILED);
    EXPECT_EQ(bare.SearchSessions(), NR_FAILED);
    EXPECT_EQ(bare.JoinGame(1), NR_FAILED);
    EXPECT_EQ(bare.LeaveSession(), NR_FAILED);
    EXPECT_EQ(bare.GetSearchResultCount(), -1);
    EXPECT_EQ(bare.DropPeer(1), NR_FAILED);

    const int side = Add(u"Live");
    Use(side);
    Net(side).sessionType = INETMAN::LIVE;
    EXPECT_EQ(Net(side).CreateSession(), NR_FAILED);
    EXPECT_EQ(Net(side).SearchSessions(), NR_FAILED);
    EXPECT_EQ(Net(side).GetState(), NS_IDLE);
    EXPECT_EQ(Net(side).SetSessionType(INETMAN::LAN), NR_OK);
    EXPECT_EQ(Net(side).CreateSession(), NR_OK);
    EXPECT_EQ(Net(side).CreateSession(), NR_INVALIDSTATE);
}

bool Has(const ERRORCAPTURE& errors, const std::string& text)
{
    for (const std::string& m : errors.messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(UdpTransportFactory, TheEnvironmentChoosesTheTransport)
{
    ERRORCAPTURE errors;
    INETMAN* saved = g_NetMan;
    const uint8_t peers = g_NetMaxPeers, players = g_NetMaxPlayers;
    g_NetMan = nullptr;
    NETMANXA::Install();
    unsetenv("VOSSIK_NET");
    std::unique_ptr<INETMAN> plain(PLUGINFACTORYTABLE.NETMAN());
    EXPECT_EQ(static_cast<NETMANXA*>(plain.get())->Transport(), nullptr);
    setenv("VOSSIK_NET", "udp", 1);
    setenv("VOSSIK_NET_SEARCH", "127.0.0.1:4000,nonsense,10.0.0.255", 1);
    setenv("VOSSIK_NET_PORT", "0x", 1);
    g_NetMan = nullptr;
    std::unique_ptr<INETMAN> udp(PLUGINFACTORYTABLE.NETMAN());
    EXPECT_NE(static_cast<NETMANXA*>(udp.get())->Transport(), nullptr);
    EXPECT_TRUE(Has(errors, "VOSSIK_NET_SEARCH: \"nonsense\" is no host:port and is skipped"));
    EXPECT_TRUE(Has(errors, "VOSSIK_NET_PORT \"0x\" is no port; 61001 is used"));
    unsetenv("VOSSIK_NET");
    unsetenv("VOSSIK_NET_SEARCH");
    unsetenv("VOSSIK_NET_PORT");
    g_NetMan = saved;
    g_NetMaxPeers = peers;
    g_NetMaxPlayers = players;
    ResetPluginFactoryTable();
}

} // namespace
} // namespace vossik_test

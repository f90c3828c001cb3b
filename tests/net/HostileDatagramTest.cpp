// Hostile datagrams against peers of a running session on 127.0.0.1: a stranger's sender socket
// floods the host, and datagrams that claim a peer's address (as a spoofer's would) are handed to
// the decoder. None ends a session, stalls delivery, takes a peer's frame or changes what its
// sender does not own; a peer that falls silent is dropped and nothing more is resent to it.
#include "Outsider.h"
#include "UdpSession.h"
#include "game/common/GameMessages.h"
#include "net/online/OnlineService.h"
#include "net/online/PlayerProfileOnline.h"
#include "net/profile/PlayerProfile.h"
#include "game/common/ProfileRecord.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vossik_test {
namespace {

constexpr uint8_t kTestKind = 200; // a game kind no handler knows: only recorded
using D = NETTRANSPORTUDP;

// A stranger on the loopback with a socket of its own.
struct SENDER {
    SENDER() { EXPECT_TRUE(socket.Open(kUdpLoopback, 0)); }
    void Send(const UDPADDRESS& to, const std::vector<uint8_t>& bytes) { socket.SendTo(to, bytes.data(), bytes.size()); }
    UDPSOCKET socket;
};

struct Hostile : UDPSESSION {
    // The host (0) and a client (1) in PLAYING, the first clock exchange over. Each side's first
    // profile has the online service's statistics, so it can win achievements.
    void Play()
    {
        Add(u"Host");
        PLAYERPROFILEONLINE::ResetFirstProfileSwitch();
        Add(u"Client");
        RunOnlineCallbacks();
        ASSERT_TRUE(Gather());
        Use(0);
        ASSERT_EQ(Net(0).StartSession(), NR_OK);
        ASSERT_TRUE(Until([&] { return Net(0).GetState() == NS_PLAYING && Net(1).GetState() == NS_PLAYING; }));
        ASSERT_TRUE(Until([&] { return OfType(Net(1).received, NMT_TIME_SYNC).size() >= 11; }, 200, 0.1f));
        for (int i = 0; i < 10; ++i)
            Frame();
    }
    // A DATA datagram of the session of `to`, not yet sealed.
    std::vector<uint8_t> Data(int to, uint32_t sequence, std::vector<uint8_t> packet, bool reliable = false)
    {
        DGRAM d;
        d.session = Transport(to).Session();
        d.sequence = sequence;
        d.flags = reliable ? DGF_RELIABLE : 0;
        d.payload = std::move(packet);
        return d.Bytes();
    }
    // Hands `bytes` to the decoder of `to` from the address of `as`, sealed with the keys of `as`
    // for `to`: a member that joined properly and sends what it likes.
    void Forge(int to, int as, std::vector<uint8_t> bytes)
    {
        ASSERT_TRUE(Transport(as).Seal(Net(to).localPeer, bytes));
        Deliver(to, Transport(as).LocalAddress(), bytes);
    }
    void Deliver(int to, const UDPADDRESS& from, const std::vector<uint8_t>& bytes)
    {
        Use(to);
        Transport(to).OnDatagram(from, bytes.data(), bytes.size());
        Use(0);
    }
};

// The audit's spoofed BYE: with one session-wide secret, a member sent a BYE "from the host" (the
// host's address, the member's secret) and became the other clients' host. Each link now has its
// own keys: a BYE in the host's name sealed with a member's keys, with no tag of any key, or a
// real one of the host's replayed, ends nothing; the host's own BYE still ends the session.
TEST_F(Hostile, AByeInTheHostsNameEndsNothingUnlessTheHostSentIt)
{
    Add(u"Host");
    Add(u"Member");
    Add(u"Client");
    ASSERT_TRUE(Gather());
    Use(0);
    ASSERT_EQ(Net(0).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(2).GetState() == NS_PLAYING && Net(1).GetState() == NS_PLAYING; }));
    // A datagram the host really sent the client, kept to be replayed.
    std::vector<uint8_t> hostsOwn;
    Transport(0).sendFilter = [&](const UDPADDRESS& to, const uint8_t* bytes, size_t size) {
        if (to == Transport(2).LocalAddress() && bytes[3] == DGK_DATA && hostsOwn.empty())
            hostsOwn.assign(bytes, bytes + size);
        return true;
    };
    ASSERT_TRUE(Until([&] { return !hostsOwn.empty(); }));
    Transport(0).sendFilter = nullptr;
    DGRAM bye;
    bye.kind = DGK_BYE;
    bye.session = Transport(2).Session(); // public: every offer shows it
    // Counters far ahead of any taken, so only the tag can refuse them.
    bye.counter = 1'000'000;
    Transport(1).PeerAt(2)->link.nextCounter = 1'000'000;
    const UDPADDRESS hostAddress = Transport(0).LocalAddress();
    struct CASE {
        const char* what;
        std::vector<uint8_t> datagram;
        D::DROP reason;
    } cases[] = {
        {"sealed with the member's keys for the client", bye.SealedBy(Transport(1), 2), D::DROP_AUTH},
        {"with no tag of any key", bye.Untagged(), D::DROP_AUTH},
        {"a datagram of the host's, taken before, again", hostsOwn, D::DROP_REPLAY},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t refused = Transport(2).Dropped(c.reason);
        Deliver(2, hostAddress, c.datagram);
        EXPECT_EQ(Transport(2).Dropped(c.reason), refused + 1);
    }
    // The same BYE from a socket of another address is no peer's.
    SENDER stranger;
    const uint64_t noPeer = Transport(2).Dropped(D::DROP_NO_PEER);
    stranger.Send(Transport(2).LocalAddress(), bye.SealedBy(Transport(1), 2));
    ASSERT_TRUE(Until([&] { return Transport(2).Dropped(D::DROP_NO_PEER) > noPeer; }));
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(Net(2).GetState(), NS_PLAYING);
    EXPECT_EQ(Net(2).hostPeer, 0);
    EXPECT_EQ(Net(2).peerCount, 2);
    EXPECT_EQ(Net(1).hostPeer, 0);
    // The host's own BYE, sealed with its keys for the client, from its address, still counts:
    // the client moves on under the lowest peer left.
    Forge(2, 0, bye.Bytes());
    EXPECT_EQ(Net(2).hostPeer, 1);
}

TEST_F(Hostile, ForgedAcknowledgementsDiscardNothing)
{
    Play();
    // The client's acknowledgements are lost for a while: the host keeps its messages.
    bool block = true;
    Transport(1).sendFilter = [&](const UDPADDRESS&, const uint8_t* bytes, size_t) { return !block || bytes[3] != DGK_ACK; };
    Use(0);
    for (uint32_t i = 0; i < 20; ++i) {
        NETMSG m(kTestKind);
        m.WriteUInt32(i);
        ASSERT_EQ(Net(0).SendMsgToPeer(1, m), NR_OK);
        Frame();
    }
    const UDPPEER* toClient = Transport(0).PeerAt(1);
    ASSERT_FALSE(toClient->unacked.empty());
    const size_t pending = toClient->unacked.size();
    auto ack = [&](uint32_t below, std::vector<std::pair<uint32_t, uint16_t>> pairs) {
        DGRAM d;
        d.kind = DGK_ACK;
        d.session = Transport(0).Session();
        d.counter = 1'000'000; // far ahead of any taken: only the tag can refuse it
        d.sequence = below;
        d.payload = {uint8_t(pairs.size()), uint8_t(pairs.size() >> 8)};
        for (const auto& [number, fragment] : pairs) {
            uint8_t pair[6];
            StoreLE32(pair, number);
            StoreLE16(pair + 4, fragment);
            d.payload.insert(d.payload.end(), pair, pair + 6);
        }
        return d;
    };
    const uint32_t next = toClient->nextReliable;
    struct CASE {
        const char* what;
        std::vector<uint8_t> datagram;
        D::DROP reason;
    } cases[] = {
        {"everything acknowledged, without the link's tag", ack(next, {}).Untagged(), D::DROP_AUTH},
        {"numbers never sent", ack(next + 1000, {}).SealedBy(Transport(1), 0), D::DROP_WINDOW},
        {"a fragment of a number never sent", ack(1, {{next + 5, 0}}).SealedBy(Transport(1), 0), D::DROP_WINDOW},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = Transport(0).Dropped(c.reason);
        Deliver(0, Transport(1).LocalAddress(), c.datagram);
        EXPECT_EQ(Transport(0).Dropped(c.reason), before + 1);
        EXPECT_EQ(toClient->unacked.size(), pending);
    }
    // Delivery goes on, each message once and in order, as soon as the acknowledgements flow.
    block = false;
    ASSERT_TRUE(Until([&] { return Transport(0).PeerAt(1)->unacked.empty(); }, 200, 0.05f));
    const auto got = OfType(Net(1).received, kTestKind);
    ASSERT_EQ(got.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(LoadLE32(got[i].bytes.data() + 1), i);
}

TEST_F(Hostile, SequenceNumbersFarFromTheExpectedOnesAreRefused)
{
    Play();
    Use(0);
    auto unreliable = [&](uint32_t value) {
        NETMSG m(kTestKind);
        m.WriteUInt32(value);
        Use(0);
        Net(0).SendMsgToAll(m, 0);
        for (int i = 0; i < kPairFrames; ++i)
            Frame();
    };
    unreliable(1);
    ASSERT_EQ(OfType(Net(1).received, kTestKind).size(), 1u);
    const UDPPEER* fromHost = Transport(1).PeerAt(0);
    const uint32_t newest = fromHost->unreliableNewest;
    const uint32_t expected = fromHost->nextExpected;
    // From the host's address with its keys, as a faulty host would send them.
    const std::vector<uint8_t> message = {kTestKind, 0xEE, 0xEE, 0xEE, 0xEE};
    struct CASE {
        const char* what;
        std::vector<uint8_t> datagram;
    } cases[] = {
        {"an unreliable number far ahead", Data(1, newest + 1'000'000, Packet({message}, Net(1).sessionTime))},
        {"a reliable number beyond the window", Data(1, expected + D::kReliableWindow, Packet({message}), true)},
        {"a reliable number far behind", Data(1, expected > D::kReliableWindow + 2 ? 1 : 0x80000000u, Packet({message}), true)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = Transport(1).Dropped(D::DROP_WINDOW);
        Forge(1, 0, c.datagram);
        EXPECT_EQ(Transport(1).Dropped(D::DROP_WINDOW), before + 1);
        EXPECT_EQ(fromHost->unreliableNewest, newest);
        EXPECT_EQ(fromHost->nextExpected, expected);
    }
    // Far numbers one after another, one short of the run that moves the window, then the host's
    // own message, which breaks the run: one more far number is still refused.
    const uint32_t far = newest + 1'000'000;
    for (uint32_t i = 0; i + 1 < D::kUnreliableResyncRun; ++i)
        Forge(1, 0, Data(1, far + i, Packet({message}, Net(1).sessionTime)));
    unreliable(2);
    const uint32_t newestNow = fromHost->unreliableNewest;
    const uint64_t before = Transport(1).Dropped(D::DROP_WINDOW);
    Forge(1, 0, Data(1, far + D::kUnreliableResyncRun, Packet({message}, Net(1).sessionTime)));
    EXPECT_EQ(Transport(1).Dropped(D::DROP_WINDOW), before + 1);
    EXPECT_EQ(fromHost->unreliableNewest, newestNow);
    // The host's later messages of either kind still arrive.
    unreliable(3);
    Use(0);
    NETMSG reliable(kTestKind);
    reliable.WriteUInt32(4);
    Net(0).SendMsgToPeer(1, reliable);
    ASSERT_TRUE(Until([&] { return OfType(Net(1).received, kTestKind).size() == 4; }));
    for (const RECEIVED& r : OfType(Net(1).received, kTestKind))
        EXPECT_NE(LoadLE32(r.bytes.data() + 1), 0xEEEEEEEEu);
}

// Each receive step ends with every peer's series checked (UDPPEER::Validate, asserted in the
// test build): a forged fragment held out of order keeps them whole, and a count broken by hand
// is named.
TEST_F(Hostile, AHeldFragmentKeepsThePeersSeriesWhole)
{
    Play();
    UDPPEER* fromHost = Transport(1).PeerAt(0);
    const char* why = nullptr;
    ASSERT_TRUE(fromHost->Validate(&why)) << why;
    // The first of two fragments of a reliable packet two numbers ahead.
    const uint32_t number = fromHost->nextExpected + 2;
    std::vector<uint8_t> first = Data(1, number, std::vector<uint8_t>(kDatagramPayload, 0x5A), true);
    StoreLE16(first.data() + 22, 2); // the fragment count
    Forge(1, 0, first);
    ASSERT_EQ(fromHost->reliableIn.count(number), 1u);
    EXPECT_TRUE(fromHost->Validate(&why)) << why;

    fromHost->bufferedBytes += 1;
    EXPECT_FALSE(fromHost->Validate(&why));
    EXPECT_STREQ(why, "the bytes waiting are not the sum of the assemblies'");
    fromHost->bufferedBytes -= 1;
    UDPPEER::ASSEMBLY& held = fromHost->reliableIn.at(number);
    held.have = 2;
    EXPECT_FALSE(fromHost->Validate(&why));
    EXPECT_STREQ(why, "an assembly's marks disagree with its count");
    held.have = 1;
    ASSERT_TRUE(fromHost->Validate(&why)) << why;
    // The forgery goes, so the host's own packet of that number is taken.
    fromHost->bufferedBytes -= held.bytes.size();
    fromHost->reliableIn.erase(number);
    Frame();
}

TEST_F(Hostile, ASilentPeerIsDroppedAndNothingMoreIsResentToIt)
{
    Add(u"Host");
    Add(u"One");
    Add(u"Two");
    ASSERT_TRUE(Gather());
    Use(0);
    ASSERT_EQ(Net(0).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(2).GetState() == NS_PLAYING && Net(0).GetState() == NS_PLAYING; }));
    for (int i = 0; i < 20; ++i)
        Frame();
    // Peer 2 falls silent; the others go on sending it a reliable message every second.
    const UDPADDRESS silent = Transport(2).LocalAddress();
    sides[2]->running = false;
    std::vector<double> sentTo[2]; // when each datagram to the silent peer left, per sender
    double clock = 0.0;
    for (int side = 0; side < 2; ++side)
        Transport(side).sendFilter = [&, side](const UDPADDRESS& to, const uint8_t*, size_t) {
            if (to == silent)
                sentTo[side].push_back(clock);
            return true;
        };
    const float dt = 0.1f;
    for (int i = 0; i < 300; ++i) { // 30 s
        for (int side = 0; side < 2 && i % 10 == 0; ++side) {
            Use(side);
            if (Net(side).Peer(2)) {
                NETMSG m(kTestKind);
                Net(side).SendMsgToPeer(2, m);
            }
        }
        Frame(dt);
        clock += dt;
    }
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(Net(side).Peer(2), nullptr);
        EXPECT_EQ(Net(side).GetPlayer(2), nullptr);
        ASSERT_FALSE(sentTo[side].empty());
        // Dropped after the time-out: nothing went to it in the last ten seconds.
        EXPECT_GE(sentTo[side].back(), Net(side).GetTimeout() - 1.0);
        EXPECT_LT(sentTo[side].back(), 20.0);
        // And the resends waited longer and longer: in its last five seconds the peer got far
        // fewer datagrams than the twenty-odd messages waiting, resent every 0.2 s, would be.
        const double last = sentTo[side].back();
        const size_t recent = size_t(std::count_if(sentTo[side].begin(), sentTo[side].end(),
                                                   [&](double at) { return at > last - 5.0; }));
        EXPECT_LT(recent, 150u);
    }
    EXPECT_EQ(Net(0).GetState(), NS_PLAYING);
    EXPECT_EQ(Net(1).GetState(), NS_PLAYING);
}

TEST_F(Hostile, AFloodOfSearchesGetsABoundedShareOfEachFrame)
{
    Add(u"Host");
    Use(0);
    ASSERT_EQ(Net(0).CreateSession(), NR_OK);
    size_t offers = 0;
    Transport(0).sendFilter = [&](const UDPADDRESS&, const uint8_t* bytes, size_t) {
        offers += bytes[3] == DGK_OFFER ? 1 : 0;
        return true;
    };
    SENDER flood;
    const std::vector<uint8_t> bytes = OUTSIDER::Search();
    for (int i = 0; i < 600; ++i)
        flood.Send(Transport(0).LocalAddress(), bytes);
    // Each receive step reads at most its budget and answers a few; the rest waits.
    uint64_t read = Transport(0).datagramsReceived;
    for (int step = 0; step < 3; ++step) {
        const size_t offersBefore = offers;
        Use(0);
        Net(0).ReceiveStep();
        EXPECT_LE(Transport(0).datagramsReceived - read, uint64_t(D::kReceiveBudget));
        EXPECT_LE(offers - offersBefore, size_t(D::kOffersPerStep));
        read = Transport(0).datagramsReceived;
    }
    EXPECT_GT(Transport(0).Dropped(D::DROP_BUSY), 0u);
    // Once the flood is read, the session is still open to a real joiner.
    for (int quiet = 0; quiet < 3;) {
        const uint64_t before = Transport(0).datagramsReceived;
        Use(0);
        Net(0).ReceiveStep();
        quiet = Transport(0).datagramsReceived == before ? quiet + 1 : 0;
    }
    Add(u"Joiner");
    EXPECT_TRUE(Join(1));
}

// An outsider with a socket of its own and no keys, against a host's lobby: what it sends never
// takes a slot, and no answer it gets is longer than what asked for it (an offer fits in a
// padded search, a new cookie in a join). Each case's datagram goes from the outsider's socket;
// the answers are read from it.
TEST_F(Hostile, AnOutsidersJoinsTakeNoSlotAndNoAnswerOutgrowsItsQuestion)
{
    Add(u"Host");
    Use(0);
    ASSERT_EQ(Net(0).CreateSession(), NR_OK);
    const UDPADDRESS host = Transport(0).LocalAddress();
    OUTSIDER outsider, other;
    for (OUTSIDER* o : {&outsider, &other}) {
        o->Send(host, OUTSIDER::Search());
        ASSERT_TRUE(Until([&] {
            o->Read();
            return o->session != 0;
        }));
        EXPECT_LE(o->answeredBytes.load(), o->sentBytes.load());
    }
    const LINKCOOKIE none{};
    std::vector<uint8_t> unpadded = OUTSIDER::Search();
    unpadded.resize(kDatagramHeader);
    struct CASE {
        const char* what;
        std::vector<uint8_t> datagram;
        D::DROP reason;
        float wait; // seconds of the host's clock before it
        uint8_t answer; // the kind of the one answer, 0 for none
    } cases[] = {
        {"a search not padded", unpadded, D::DROP_PAYLOAD, 0.0f, 0},
        {"a join with no cookie the host made", outsider.Join(none, 1), D::DROP_COOKIE, 0.0f, 0},
        {"a join with another address's cookie", outsider.Join(other.cookie, 2), D::DROP_COOKIE, 0.0f, 0},
        {"a join with its cookie and a key whose secret it lacks", outsider.Join(outsider.cookie, 3), D::DROP_AUTH, 0.0f, 0},
        {"a join with its cookie of long ago", outsider.Join(outsider.cookie, 4), D::DROP_COOKIE, 70.0f, DGK_COOKIE},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (float waited = 0.0f; waited < c.wait; waited += 1.0f)
            Frame(1.0f);
        const uint64_t dropped = Transport(0).Dropped(c.reason);
        const uint64_t answers = outsider.answers;
        const uint64_t answered = outsider.answeredBytes;
        outsider.Send(host, c.datagram);
        ASSERT_TRUE(Until([&] { return Transport(0).Dropped(c.reason) > dropped; }));
        for (int i = 0; i < 3; ++i)
            Frame();
        outsider.Read();
        EXPECT_EQ(Transport(0).Dropped(c.reason), dropped + 1);
        EXPECT_EQ(outsider.answers - answers, c.answer ? 1u : 0u);
        EXPECT_LE(outsider.answeredBytes - answered, c.datagram.size());
        EXPECT_EQ(Net(0).PlayerCount(), 1);
    }
    // The new cookie takes the outsider as far as the key exchange, which its tag fails.
    const uint64_t forged = Transport(0).Dropped(D::DROP_AUTH);
    outsider.Send(host, outsider.Join(outsider.cookie, 5));
    ASSERT_TRUE(Until([&] { return Transport(0).Dropped(D::DROP_AUTH) > forged; }));
    EXPECT_EQ(Net(0).PlayerCount(), 1);
    // A game's own search and join, with cookies of the host's present period, still get in.
    Add(u"Joiner");
    EXPECT_TRUE(Join(1));
    EXPECT_EQ(Net(0).PlayerCount(), 2);
}

// Genuine cookies do not buy a flood the host's key exchanges: each address has its keys derived
// once in kJoinRetrySeconds. Eight outsiders, each with the cookie of its own address, send
// twenty JOINs apiece just before each JOIN a real joiner sends, so every one of the joiner's
// JOINs comes behind a hundred and sixty of theirs: the joiner still gets in before its deadline.
TEST_F(Hostile, AFloodWithGenuineCookiesDoesNotCrowdOutARealJoiner)
{
    Add(u"Host");
    Add(u"Joiner");
    Use(0);
    ASSERT_EQ(Net(0).CreateSession(), NR_OK);
    const UDPADDRESS host = Transport(0).LocalAddress();
    std::vector<std::unique_ptr<OUTSIDER>> outsiders;
    for (int i = 0; i < 8; ++i) {
        outsiders.push_back(std::make_unique<OUTSIDER>());
        OUTSIDER& o = *outsiders.back();
        o.Send(host, OUTSIDER::Search());
        ASSERT_TRUE(Until([&] {
            o.Read();
            return o.session != 0;
        }));
    }
    Use(1);
    ASSERT_EQ(Net(1).SearchSessions(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_IDLE; }));
    ASSERT_FALSE(Net(1).searchResults.empty());
    uint64_t seed = 1;
    int joins = 0;
    Transport(1).sendFilter = [&](const UDPADDRESS& to, const uint8_t* bytes, size_t) {
        if (to == host && bytes[3] == DGK_JOIN) {
            ++joins;
            for (int i = 0; i < 20; ++i)
                for (auto& o : outsiders)
                    o->Send(host, o->Join(o->cookie, seed++));
        }
        return true;
    };
    Use(1);
    ASSERT_EQ(Net(1).JoinGame(Net(1).searchResults[0].session), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() != NS_JOINING; }, 600));
    EXPECT_EQ(Net(1).GetState(), NS_LOBBY);
    EXPECT_EQ(Net(0).PlayerCount(), 2);
    EXPECT_GT(Transport(0).Dropped(D::DROP_BUSY), 0u);
    std::printf("the joiner sent %d JOINs, each behind 160 of the outsiders'\n", joins);
}

// A joiner that took long over the list (its cookie expired) is sent a new one and gets in at
// that same attempt.
TEST_F(Hostile, AJoinerWhoseCookieExpiredIsSentANewOneAndJoins)
{
    Add(u"Host");
    Add(u"Joiner");
    Use(0);
    ASSERT_EQ(Net(0).CreateSession(), NR_OK);
    Use(1);
    ASSERT_EQ(Net(1).SearchSessions(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_IDLE; }));
    ASSERT_FALSE(Net(1).searchResults.empty());
    for (int i = 0; i < 70; ++i)
        Frame(1.0f);
    size_t cookies = 0;
    Transport(0).sendFilter = [&](const UDPADDRESS&, const uint8_t* bytes, size_t) {
        cookies += bytes[3] == DGK_COOKIE ? 1 : 0;
        return true;
    };
    Use(1);
    ASSERT_EQ(Net(1).JoinGame(Net(1).searchResults[0].session), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() != NS_JOINING; }));
    EXPECT_EQ(Net(1).GetState(), NS_LOBBY);
    EXPECT_EQ(cookies, 1u);
}

// The audit's reflection: every repeated JOIN from an admitted address drew a fresh WELCOME, 2.6
// times its size, to a forged source too. A JOIN in a member's name without its link's tag gets
// nothing; the member's own repeats get one roster a kWelcomeGapSeconds.
TEST_F(Hostile, JoinsInAMembersNameGetNothingAndItsOwnRepeatsAreBounded)
{
    Add(u"Host");
    Add(u"Member");
    ASSERT_TRUE(Gather());
    for (int i = 0; i < 10; ++i)
        Frame();
    const UDPADDRESS member = Transport(1).LocalAddress();
    size_t welcomes = 0;
    Transport(0).sendFilter = [&](const UDPADDRESS& to, const uint8_t* bytes, size_t) {
        welcomes += to == member && bytes[3] == DGK_WELCOME ? 1 : 0;
        return true;
    };
    DGRAM join;
    join.kind = DGK_JOIN;
    join.session = Transport(0).Session();
    join.counter = 1'000'000; // far ahead of any taken: only the tag can refuse it
    join.payload = {0, 0};
    const LINKPUBLICKEY& key = Transport(1).PublicKey();
    join.payload.insert(join.payload.end(), key.begin(), key.end());
    join.payload.resize(join.payload.size() + kCookieBytes);
    const uint64_t forged = Transport(0).Dropped(D::DROP_AUTH);
    for (int i = 0; i < 20; ++i)
        Deliver(0, member, join.Untagged());
    EXPECT_EQ(Transport(0).Dropped(D::DROP_AUTH), forged + 20);
    EXPECT_EQ(welcomes, 0u);
    for (int i = 0; i < 20; ++i)
        Forge(0, 1, join.Bytes());
    EXPECT_EQ(welcomes, 1u);
    for (int i = 0; i < int(D::kWelcomeGapSeconds * 60.0) + 2; ++i)
        Frame();
    const size_t before = welcomes;
    for (int i = 0; i < 20; ++i)
        Forge(0, 1, join.Bytes());
    EXPECT_EQ(welcomes, before + 1);
    EXPECT_EQ(Net(0).PlayerCount(), 2);
}

TEST_F(Hostile, ClockMessagesCannotFillTheQueueOrSpoilTheClock)
{
    Play();
    // A member floods the host with measuring clock answers: the host keeps one exchange's worth.
    Use(1);
    for (int i = 0; i < 200; ++i) {
        NETMSG m(NMT_TIME_SYNC_REPLY);
        m.WriteUInt8(1);
        m.WriteFloat(Net(1).sessionTime);
        Net(1).SendMsgToPeer(0, m);
    }
    Frame();
    Frame();
    auto queuedFor = [&](int side, int peer) {
        size_t n = 0;
        for (const TIMESYNCREPLY& r : Net(side).scheduledReplies)
            n += r.peer == peer ? 1 : 0;
        return n;
    };
    EXPECT_LE(queuedFor(0, 1), size_t(kNetMaxRepliesPerPeer));
    EXPECT_GT(Net(0).refusedFromPeers, 100);
    // Values that are no clock reading are refused, the host's answers to the client unchanged.
    const float start = Net(1).sessionStart;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, std::numeric_limits<float>::infinity(), 3.0e9f}) {
        SCOPED_TRACE(bad);
        const int32_t refused = Net(1).refusedFromPeers;
        NETMSG m(NMT_TIME_SYNC);
        m.WriteUInt8(20);
        m.WriteFloat(1.0f);
        m.WriteFloat(bad);
        Use(0);
        Net(0).SendMsgToPeer(1, m);
        Frame();
        Frame();
        EXPECT_EQ(Net(1).refusedFromPeers, refused + 1);
        EXPECT_EQ(Net(1).sessionStart, start);
    }
    // The session's end clears whatever waits.
    Use(0);
    ASSERT_EQ(Net(0).LeaveSession(), NR_OK);
    EXPECT_TRUE(Net(0).scheduledReplies.empty());
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_IDLE; }));
    EXPECT_TRUE(Net(1).scheduledReplies.empty());
}

// The audit's clock case: one clock message from a member set another client's clock 9e5 s back,
// and that client then refused the host's updates. The clock follows the host alone: a client
// takes clock messages only from the host, and the host never moves its own clock.
TEST_F(Hostile, OnlyTheHostsClockMessagesMoveAClientsClock)
{
    Add(u"Host");
    Add(u"Member");
    Add(u"Client");
    ASSERT_TRUE(Gather());
    Use(0);
    ASSERT_EQ(Net(0).StartSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(2).GetState() == NS_PLAYING && Net(1).GetState() == NS_PLAYING; }));
    const float clientStart = Net(2).sessionStart;
    const float hostStart = Net(0).sessionStart;
    const int32_t refusedByClient = Net(2).refusedFromPeers;
    Use(1);
    for (const int to : {2, 0}) {
        NETMSG m(NMT_TIME_SYNC);
        m.WriteUInt8(20);
        m.WriteFloat(Net(1).sessionTime);
        m.WriteFloat(9.0e5f);
        ASSERT_EQ(Net(1).SendMsgToPeer(to, m), NR_OK);
    }
    ASSERT_TRUE(Until([&] {
        return Net(2).refusedFromPeers > refusedByClient && Reported("clock count 20 from peer 1 dropped");
    }));
    EXPECT_EQ(Net(2).sessionStart, clientStart);
    EXPECT_EQ(Net(0).sessionStart, hostStart);
    EXPECT_TRUE(Reported("a clock message not from the host from peer 1 refused"));
}

TEST_F(Hostile, OnlyTheOwnerChangesAnActor)
{
    Play();
    Use(0);
    auto* original = static_cast<REPACTOR*>(sides[0]->scene.CreateActor(REPACTOR::s_typeIndex));
    original->netName = "lamp";
    original->SetActive(true);
    original->a = 1.0f;
    REPACTOR* copy = nullptr;
    ASSERT_TRUE(Until([&] {
        Use(1);
        copy = static_cast<REPACTOR*>(sides[1]->scene.FindActor("lamp"));
        return copy && copy->a == 1.0f;
    }));
    const SAFEID id = original->netId;
    ASSERT_EQ(copy->netId, id); // the host's announcement gave the client the same id

    // The client's variables for the host's actor, sent as a notify of its own.
    Use(1);
    NETMSG notify(NMT_ACTOR_NOTIFY);
    notify.WriteSafeIdRef(id);
    notify.WriteBool(true);
    notify.WriteFloat(99.0f); // c
    notify.WriteBool(true);
    notify.WriteFloat(99.0f); // b
    notify.WriteBool(true);
    notify.WriteFloat(99.0f); // a
    Net(1).SendMsgToAll(notify, 0);
    // And an internal message to it.
    NETMSG inner(kTestKind);
    inner.WriteUInt8(7);
    copy->SendInternalMsgToHost(inner);
    const int32_t refused = Net(0).refusedFromPeers;
    for (int i = 0; i < kPairFrames; ++i)
        Frame();
    EXPECT_EQ(original->a, 1.0f);
    EXPECT_EQ(original->b, 0.0f);
    EXPECT_TRUE(original->internal.empty());
    EXPECT_EQ(Net(0).refusedFromPeers, refused + 2);

    // A notify stamped far in the future, from the host's address with its secret, is refused:
    // it would hold the variable until the clock caught up.
    std::vector<uint8_t> future = {NMT_ACTOR_NOTIFY};
    {
        NETMSG m(NMT_ACTOR_NOTIFY);
        m.WriteSafeIdRef(id);
        m.WriteBool(false);
        m.WriteBool(false);
        m.WriteBool(true);
        m.WriteFloat(42.0f);
        future.assign(m.Data(), m.Data() + m.ByteCount());
    }
    const int32_t before = Net(1).refusedFromPeers;
    Forge(1, 0, Data(1, Transport(1).PeerAt(0)->unreliableNewest + 1, Packet({future}, Net(1).sessionTime + 500.0f)));
    EXPECT_EQ(Net(1).refusedFromPeers, before + 1);
    EXPECT_EQ(copy->a, 1.0f);
    // The host's own updates still reach the copy (the forged number costs it one).
    float value = 2.0f;
    ASSERT_TRUE(Until([&] {
        original->a = value;
        value += 1.0f;
        return copy->a >= 2.0f;
    }, 30));
}

// The check on send times measures them against this frame's clock: a client whose last frame
// took a few seconds (a level's load on a busy machine) still takes the updates its host sent
// meanwhile, though each is stamped seconds after that frame began.
TEST_F(Hostile, UpdatesSentDuringAPeersLongFrameAreTakenAfterIt)
{
    Play();
    Use(0);
    auto* original = static_cast<REPACTOR*>(sides[0]->scene.CreateActor(REPACTOR::s_typeIndex));
    original->netName = "lamp";
    original->SetActive(true);
    original->a = 1.0f;
    REPACTOR* copy = nullptr;
    ASSERT_TRUE(Until([&] {
        Use(1);
        copy = static_cast<REPACTOR*>(sides[1]->scene.FindActor("lamp"));
        return copy && copy->a == 1.0f;
    }));

    // Three seconds in which only the host takes frames, changing the value in the last of them.
    sides[1]->running = false;
    for (int i = 0; i < 3 * 60; ++i)
        Frame();
    original->a = 5.0f;
    Frame();
    sides[1]->running = true;
    const int32_t refused = Net(1).refusedFromPeers;
    for (int i = 0; i < kPairFrames; ++i)
        Frame();
    EXPECT_EQ(Net(1).refusedFromPeers, refused);
    EXPECT_EQ(copy->a, 5.0f);
    EXPECT_EQ(Net(1).GetState(), NS_PLAYING);
}

TEST_F(Hostile, APeersCreationsCannotFillTheActorTable)
{
    Play();
    // The client announces more actors than its share.
    Use(1);
    const int32_t announced = kNetMaxCreationsPerPeer + 300;
    for (int32_t i = 0; i < announced; ++i) {
        NETMSG m(NMT_ACTOR_CREATE);
        m.WriteSafeIdRef(SAFEID{i + 1, int16_t(i % 6000), SAFEID_NETACTOR});
        m.WriteInt32(REPACTOR::s_typeIndex);
        m.WriteUInt8(4);
        m.WriteBits("spm", 3 * 8);
        m.WriteUInt8(0);
        Net(1).SendMsgToPeer(0, m);
        if (i % 100 == 99)
            Frame();
    }
    ASSERT_TRUE(Until([&] { return Net(0).refusedFromPeers >= 300; }, 100));
    EXPECT_EQ(Net(0).netActors->Count(), kNetMaxCreationsPerPeer);
    // The host's own actors still register.
    Use(0);
    auto* own = static_cast<REPACTOR*>(sides[0]->scene.CreateActor(REPACTOR::s_typeIndex));
    own->SetActive(true);
    EXPECT_TRUE(own->IsRegistered());
    // Once the client has gone, what it made counts against it no more.
    Use(1);
    ASSERT_EQ(Net(1).LeaveSession(), NR_OK);
    ASSERT_TRUE(Until([&] { return Net(0).PlayerCount() == 1; }));
}

TEST_F(Hostile, AchievementsComeFromTheHostOnlyAndAreWrittenOncePerBurst)
{
    Play();
    static int writes = 0;
    writes = 0;
    PLAYERPROFILEPC::SetWriteFunction([](int fd, const void* data, size_t size) -> ssize_t {
        ++writes;
        return ::write(fd, data, size);
    });
    // From the client the host takes none.
    Use(1);
    for (int i = 0; i < 10; ++i) {
        NETMSG m(GMT_ACHIEVEMENT_COLORBLIND);
        Net(1).SendMsgToPeer(0, m);
        NETMSG dttc(GMT_ACHIEVEMENT_DTTC);
        Net(1).SendMsgToPeer(0, dttc);
    }
    Frame();
    Frame();
    auto* hostProfile = static_cast<NETPLAYERPROFILEXA*>(Net(0).profiles[0].get());
    EXPECT_EQ(hostProfile->record.achievements[ACHIEVEMENT_COLORBLIND], 0);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(Net(0).refusedMessages, 20);
    // From the host, a burst of both writes the client's profile once.
    Use(0);
    for (int i = 0; i < 50; ++i) {
        NETMSG m(GMT_ACHIEVEMENT_COLORBLIND);
        Net(0).SendMsgToPeer(1, m);
        NETMSG dttc(GMT_ACHIEVEMENT_DTTC);
        Net(0).SendMsgToPeer(1, dttc);
    }
    Frame();
    Frame();
    auto* clientProfile = static_cast<NETPLAYERPROFILEXA*>(Net(1).profiles[0].get());
    EXPECT_EQ(clientProfile->record.achievements[ACHIEVEMENT_COLORBLIND], 1);
    EXPECT_EQ(clientProfile->record.achievements[ACHIEVEMENT_DONTTOUCHTHECAR], 1);
    EXPECT_EQ(writes, 1);
    const std::vector<uint8_t> file = FileBytes();
    ASSERT_EQ(file.size(), size_t(PROFILERECORD::kSize));
    EXPECT_EQ(file[5 + ACHIEVEMENT_COLORBLIND], 1);
    // Won once: more of them write nothing.
    Use(0);
    for (int i = 0; i < 5; ++i) {
        NETMSG again(GMT_ACHIEVEMENT_COLORBLIND);
        Net(0).SendMsgToPeer(1, again);
        Frame();
    }
    EXPECT_EQ(writes, 1);
    PLAYERPROFILEPC::SetWriteFunction(nullptr);
}

} // namespace
} // namespace vossik_test

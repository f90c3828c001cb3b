// A member that joins a LAN session of real game processes properly and then attacks it: this
// process is the member, with the game's own transport (UdpSession.h), beside a host and a
// client that are game processes (LanProcess.h). Its datagrams in another's name leave through a
// raw socket that writes the sender's address as it likes, as the audit's scripted peer did; its
// forged reports go through its own link as any member's would.
#include "LanProcess.h"
#include "UdpSession.h"

#include "core/base/ErrorLog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <set>

namespace vossik_test {
namespace {

using lanprocess::GAMEPROCESS;
using lanprocess::LANWORLD;
namespace fs = std::filesystem;

// Starting and loading a game process on a busy machine takes a while; each wait ends early.
constexpr double kToStart = 300.0;

// Sends UDP datagrams with any source address and port on 127.0.0.1 (needs CAP_NET_RAW).
class SPOOFER {
public:
    SPOOFER() : m_fd(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~SPOOFER()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    bool Send(const UDPADDRESS& from, const UDPADDRESS& to, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
        auto* ip = reinterpret_cast<iphdr*>(packet.data());
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->tot_len = htons(uint16_t(packet.size()));
        ip->saddr = htonl(from.ip);
        ip->daddr = htonl(to.ip);
        auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
        udp->source = htons(from.port);
        udp->dest = htons(to.port);
        udp->len = htons(uint16_t(sizeof(udphdr) + payload.size()));
        udp->check = 0; // none: allowed over IPv4
        std::copy(payload.begin(), payload.end(), packet.begin() + long(sizeof(iphdr) + sizeof(udphdr)));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(to.ip);
        return ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) ==
               ssize_t(packet.size());
    }

private:
    int m_fd;
};

struct LanMember : UDPSESSION {
    // Frames of the member on the real clock while the processes' outputs are read, until the
    // condition holds or the time passes.
    bool RealUntil(LANWORLD& world, const std::function<bool()>& done, double seconds)
    {
        const double end = lanprocess::Now() + seconds;
        double last = lanprocess::Now();
        while (!done()) {
            if (lanprocess::Now() >= end)
                return false;
            world.Pump(0.01);
            const double now = lanprocess::Now();
            Frame(float(std::min(now - last, 0.1)));
            last = now;
        }
        return true;
    }

    // A member found by searching the host's address, then joined to its session (in it from the
    // lobby to play: a loaded host may start the game in the same frame as the member's welcome
    // arrives, so the lobby can pass between two looks). Check with ASSERT_NO_FATAL_FAILURE.
    void AddAndJoin(LANWORLD& world, const GAMEPROCESS& host, int& member)
    {
        member = Add(u"Member");
        Transport(member).SetSearchTargets({UDPADDRESS{kUdpLoopback, world.HostPort()}});
        Use(member);
        ASSERT_EQ(Net(member).SearchSessions(), NR_OK);
        ASSERT_TRUE(RealUntil(world, [&] { return Net(member).GetState() == NS_IDLE; }, 30.0));
        ASSERT_FALSE(Net(member).searchResults.empty()) << world.Describe(host);
        Use(member);
        ASSERT_EQ(Net(member).JoinGame(Net(member).searchResults[0].session), NR_OK);
        const auto joined = [&] {
            const int32_t state = Net(member).GetState();
            return state >= NS_LOBBY && state <= NS_PLAYING;
        };
        ASSERT_TRUE(RealUntil(world, joined, 30.0))
            << "member state " << Net(member).GetState() << "\n" << world.Describe(host);
    }
};

int IndexFrom(const GAMEPROCESS& p, const std::string& text, size_t from)
{
    for (size_t i = from; i < p.lines.size(); ++i)
        if (p.lines[i].text == text)
            return int(i);
    return -1;
}

// The audit's spoofed BYE: a member sent a BYE in the host's name (from the host's address, with
// the session's one secret) and the other client dropped its host and took the member as host.
// Now the member's BYE from the host's address carries the member's own tag, which the client's
// link to the host refuses: the client keeps its host and every player. The same BYE from the
// member's own address is the member leaving, and the client lets it go.
TEST_F(LanMember, AMembersByeInTheHostsNameEndsNothingForAnotherClient)
{
    SPOOFER spoofer;
    ASSERT_TRUE(spoofer.IsOpen()) << "a raw socket needs CAP_NET_RAW: " << std::strerror(errno);
    LANWORLD world;
    // Four players wanted: the host stays in its lobby with the three it gets.
    ASSERT_TRUE(world.Prepare("host", 4));
    ASSERT_TRUE(world.Prepare("client", 4));
    GAMEPROCESS* host = world.Start("host", "host");
    ASSERT_TRUE(host);
    ASSERT_GE(world.WaitFor(*host, "lan hosting", kToStart), 0) << world.Describe(*host);

    // The member joins first, so it is peer 1 and the client peer 2.
    int member = 0;
    ASSERT_NO_FATAL_FAILURE(AddAndJoin(world, *host, member));
    ASSERT_EQ(Net(member).localPeer, 1);
    const UDPADDRESS hostAddress{kUdpLoopback, world.HostPort()};

    GAMEPROCESS* client = world.Start("client", "client");
    ASSERT_TRUE(client);
    ASSERT_TRUE(RealUntil(world, [&] { return IndexFrom(*client, "lan players 3", 0) >= 0; }, kToStart))
        << world.Describe(*client) << world.Describe(*host);
    ASSERT_GE(IndexFrom(*client, "lan joined 2", 0), 0) << world.Describe(*client);
    // The roster gave the member the client's address and key.
    ASSERT_TRUE(RealUntil(world, [&] { return Transport(member).PeerAt(2) != nullptr; }, 30.0));
    const UDPADDRESS clientAddress = Transport(member).PeerAt(2)->address;
    const UDPADDRESS memberAddress = Transport(member).LocalAddress();

    DGRAM bye;
    bye.kind = DGK_BYE;
    bye.session = Transport(member).Session();
    const size_t seen = client->lines.size();
    // The attack, three times (a datagram may be lost), then time for it to work.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(spoofer.Send(hostAddress, clientAddress, bye.SealedBy(Transport(member), 2)));
    RealUntil(world, [] { return false; }, 3.0);
    EXPECT_LT(IndexFrom(*client, "lan players 2", seen), 0) << world.Describe(*client);
    EXPECT_EQ(world.Errors(*client).find("host 0 lost"), std::string::npos) << world.Describe(*client);

    // The same BYE through the same socket, from the member's own address: the member leaves the
    // client's session, so the spoofer's datagrams reach it and are read.
    ASSERT_TRUE(spoofer.Send(memberAddress, clientAddress, bye.SealedBy(Transport(member), 2)));
    EXPECT_TRUE(RealUntil(world, [&] { return IndexFrom(*client, "lan players 2", seen) >= 0; }, 30.0))
        << world.Describe(*client);
    EXPECT_EQ(world.Errors(*client).find("host 0 lost"), std::string::npos) << world.Describe(*client);
    EXPECT_FALSE(client->reaped) << world.Describe(*client);
}

// What the host's driver prints every tenth frame for the forged-report test: the life of its
// own player's fighter, of an AI fighter and of the room's far crate, in percent. The boss's
// strike, which downs the fighter nearest it, is left out: the fighters' lives are the member's
// to keep.
constexpr const char* kLifeReport = R"LUA(
function LanReport()
  StrikeNearestFighter = function() end
  lanReportFrame = (lanReportFrame or 0) + 1
  if lanReportFrame % 10 ~= 0 then return end
  local function life(a) return a and a.GetLifePercentage() or -1 end
  print(string.format('lan life %.3f %.3f %.3f', life(game.player0), life(game.player2), life(_G['crate1_0'])))
end
)LUA";

struct LIVES {
    double player = -1.0, ai = -1.0, crate = -1.0;
};

// The last life report at or after line `from`; all -1 when none.
LIVES LastLives(const GAMEPROCESS& p, size_t from = 0)
{
    LIVES l;
    for (size_t i = from; i < p.lines.size(); ++i)
        std::sscanf(p.lines[i].text.c_str(), "lan life %lf %lf %lf", &l.player, &l.ai, &l.crate);
    return l;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The net ids of the host's actors, as its creations, variables and actor messages named them;
// `made` gets those it announced during play, the rest came with the level or in lockstep.
std::set<std::pair<int32_t, int32_t>> HostActorIds(const UDPNETMAN& net, std::set<std::pair<int32_t, int32_t>>& made)
{
    std::set<std::pair<int32_t, int32_t>> ids;
    for (const RECEIVED& r : net.received) {
        if (r.peer != 0 || r.bytes.size() < 9)
            continue;
        if (r.bytes[0] != NMT_ACTOR_CREATE && r.bytes[0] != NMT_ACTOR_NOTIFY && r.bytes[0] != NMT_ACTOR_INTERNAL)
            continue;
        NETMSG m(r.bytes.data(), uint32_t(r.bytes.size()), 0.0f);
        uint8_t type = 0;
        SAFEID id;
        if (!m.ReadUInt8(type) || !m.ReadSafeId(id) || !id.IsSet())
            continue;
        const std::pair<int32_t, int32_t> key{id.serial, int32_t(id.index) | (int32_t(id.type) << 16)};
        ids.insert(key);
        if (type == NMT_ACTOR_CREATE)
            made.insert(key);
    }
    return ids;
}

// The audit's forged reports, from a member that joined with its own keys and plays: a damage
// report of 1,000,000 for every actor of the host, its fighters among them, took the host's
// player and its AI fighter to 0; 2,000 saviour bonuses naming its own slot were each scored.
// Now the host's fighters keep their life (team mates its weapons pass through, and far more
// than its weapons deal), its score takes no bonus, each kind of refusal is logged once, and the
// same member's real hits (small, in reach) still wear the room's crate down. The short level is
// played out for the host's score screen.
TEST_F(LanMember, AMembersForgedDamageAndBonusesChangeNothingWhileItsRealHitsCount)
{
    constexpr uint8_t kDamageReport = 47; // DESTRUCTIBLEDAMAGE, an actor's message
    constexpr int kCaptureScore = 250;    // the sample trap's, as in the equal-scores test
    constexpr int kReviveBonus = 1000;    // the game configuration's HumanReviveBonus
    LANWORLD world;
    ASSERT_TRUE(world.Prepare("host", 2, std::string("demoRooms = 1\nlanPlayOut = true\n") + kLifeReport));
    GAMEPROCESS* host = world.Start("host", "host");
    ASSERT_TRUE(host);
    ASSERT_GE(world.WaitFor(*host, "lan hosting", kToStart), 0) << world.Describe(*host);

    int member = 0;
    ASSERT_NO_FATAL_FAILURE(AddAndJoin(world, *host, member));
    const int32_t peer = Net(member).localPeer;
    ASSERT_EQ(peer, 1);
    // The host starts with two players; the member loads in no time and says so until it plays.
    ASSERT_TRUE(RealUntil(world, [&] { return Net(member).gamesCreated > 0; }, kToStart)) << world.Describe(*host);
    double told = 0.0;
    ASSERT_TRUE(RealUntil(
        world,
        [&] {
            if (lanprocess::Now() - told > 1.0) {
                Use(member);
                NETMSG loaded(GMT_FINISHED_LOADING);
                Net(member).SendMsgToAll(loaded, 3);
                told = lanprocess::Now();
            }
            return IndexFrom(*host, "lan playing", 0) >= 0;
        },
        kToStart))
        << world.Describe(*host);
    // A few seconds of play: the host's actors make themselves known, the report runs.
    const size_t playing = host->lines.size();
    RealUntil(world, [] { return false; }, 4.0);
    const LIVES before = LastLives(*host, playing);
    ASSERT_GT(before.player, 0.0) << world.Describe(*host);
    ASSERT_GT(before.ai, 0.0) << world.Describe(*host);
    ASSERT_EQ(before.crate, 100.0) << world.Describe(*host);
    std::set<std::pair<int32_t, int32_t>> made;
    const auto ids = HostActorIds(Net(member), made);
    ASSERT_GT(ids.size(), made.size() + 4) << world.Describe(*host);
    auto report = [&](float amount, bool levelOnly) {
        Use(member);
        for (const auto& key : ids) {
            if (levelOnly && made.count(key))
                continue;
            NETMSG m(NMT_ACTOR_INTERNAL);
            m.WriteSafeIdRef(SAFEID(key.first, int16_t(key.second & 0xffff), int16_t(key.second >> 16)));
            m.WriteUInt8(kDamageReport);
            m.WriteFloat(amount);
            m.WriteUInt8(0);
            Net(member).SendMsgToPeer(0, m);
        }
    };

    // 1. One report of a million for every actor of the host's.
    const size_t attacked = host->lines.size();
    report(1.0e6f, false);
    RealUntil(world, [] { return false; }, 3.0);
    const LIVES forged = LastLives(*host, attacked);
    EXPECT_GT(forged.player, 0.0) << world.Describe(*host);
    EXPECT_GT(forged.ai, 0.0) << world.Describe(*host);
    EXPECT_EQ(forged.crate, 100.0) << world.Describe(*host);

    // 2. Two thousand saviour bonuses of 1,000 each for its own slot, with no revive.
    for (int i = 0; i < 2000; ++i) {
        Use(member);
        NETMSG bonus(GMT_SAVIOR_BONUS);
        bonus.WriteUInt8(uint8_t(peer));
        Net(member).SendMsgToAll(bonus, 3);
        if (i % 100 == 99)
            RealUntil(world, [] { return false; }, 0.05);
    }

    // 3. Real hits on the level's actors (not those the host announced during play): three
    // reports of 5, half a second apart, as its blaster's batches would be. The far crate (life
    // 30) takes them, so do the spirits in reach; the team mates refuse them.
    const size_t hit = host->lines.size();
    for (int i = 0; i < 3; ++i) {
        report(5.0f, true);
        RealUntil(world, [] { return false; }, 0.6);
    }
    RealUntil(world, [] { return false; }, 2.0);
    const LIVES after = LastLives(*host, hit);
    EXPECT_NEAR(after.crate, 50.0, 1.0) << world.Describe(*host);
    EXPECT_GT(after.player, 0.0) << world.Describe(*host);
    EXPECT_GT(after.ai, 0.0) << world.Describe(*host);

    // The level plays out: the member's idle fighter scored what the host's idle one did (the
    // captures), and an assist or two for the spirits its real hits wore down, but no bonus.
    const int screen = world.WaitFor(*host, "lan results shown", 2.0 * kToStart, hit);
    ASSERT_GE(screen, 0) << world.Describe(*host);
    int scores[2] = {-1, -1};
    for (size_t l = hit; l < size_t(screen); ++l) {
        int slot = -1, score = -1;
        if (std::sscanf(host->lines[l].text.c_str(), "lan result %d %d", &slot, &score) == 2 && slot >= 0 && slot < 2)
            scores[slot] = score;
    }
    const int captures = int(std::count_if(host->lines.begin(), host->lines.end(),
                                           [](const lanprocess::LINE& l) { return l.text == "spirit captured"; }));
    EXPECT_EQ(scores[0], captures * kCaptureScore) << world.Describe(*host);
    EXPECT_GE(scores[1], scores[0]) << world.Describe(*host);
    EXPECT_LT(scores[1], scores[0] + kReviveBonus) << world.Describe(*host);

    // Each kind refused once for the member, and the game went on to its end.
    const std::string errors = world.Errors(*host);
    EXPECT_EQ(Count(errors, "damage to its own fighter's team mate from peer 1"), 1u) << errors;
    EXPECT_EQ(Count(errors, "more damage than its weapons deal in the time from peer 1"), 1u) << errors;
    EXPECT_EQ(Count(errors, "game message 87 (SAVIOR_BONUS) from peer 1 refused: a saviour bonus for no revive"), 1u) << errors;
    EXPECT_FALSE(host->reaped) << world.Describe(*host);
}

// The audit's log flood: a member's junk, each datagram a line of the host's error log, wrote 2.8 MB
// in 20 s. The member joins the host's lobby properly, then for five seconds sends 4,000 sealed
// datagrams a second, each a packet with a bad head that the host logs: the host writes the line
// once and then, once a second, the line with its count, and its log stays small.
TEST_F(LanMember, AMembersJunkFloodLeavesTheHostsLogSmall)
{
    constexpr double kFloodSeconds = 5.0;
    constexpr int kPerBurst = 40; // every 10 ms
    SPOOFER spoofer;
    ASSERT_TRUE(spoofer.IsOpen()) << "a raw socket needs CAP_NET_RAW: " << std::strerror(errno);
    LANWORLD world;
    ASSERT_TRUE(world.Prepare("host", 4));
    GAMEPROCESS* host = world.Start("host", "host");
    ASSERT_TRUE(host);
    ASSERT_GE(world.WaitFor(*host, "lan hosting", kToStart), 0) << world.Describe(*host);
    int member = 0;
    ASSERT_NO_FATAL_FAILURE(AddAndJoin(world, *host, member));
    ASSERT_EQ(Net(member).localPeer, 1);
    const UDPADDRESS hostAddress{kUdpLoopback, world.HostPort()};

    // Unreliable packets under the member's own next numbers, so each is taken and read.
    UDPPEER* link = Transport(member).PeerAt(0);
    ASSERT_TRUE(link);
    const UDPADDRESS memberAddress = Transport(member).LocalAddress();
    DGRAM junk;
    junk.session = Transport(member).Session();
    junk.payload = {0xFF, 0, 0, 0, 0}; // kind 255: no packet kind
    int sent = 0;
    const double end = lanprocess::Now() + kFloodSeconds;
    while (lanprocess::Now() < end) {
        for (int i = 0; i < kPerBurst; ++i) {
            junk.sequence = link->nextUnreliable++;
            sent += spoofer.Send(memberAddress, hostAddress, junk.SealedBy(Transport(member), 0)) ? 1 : 0;
        }
        RealUntil(world, [] { return false; }, 0.01);
    }
    RealUntil(world, [] { return false; }, 1.5);
    EXPECT_EQ(Net(member).GetState(), NS_LOBBY);
    EXPECT_FALSE(host->reaped) << world.Describe(*host);

    // The host's log: the line plain, then its counts, each a second or more after the one before.
    const std::string kLine = "UDP transport: packet from peer 1 dropped: bad packet head";
    const fs::path home = host->errors.parent_path();
    const std::string log = lanprocess::ReadFile(home / ERRORLOG::kFileName);
    EXPECT_FALSE(fs::exists(home / ERRORLOG::kOldFileName));
    EXPECT_LT(log.size(), size_t(64 * 1024));
    std::istringstream lines(log);
    std::string line;
    int plain = 0, counted = 0;
    std::vector<int> countedAt; // seconds of the day in each count line's stamp
    while (std::getline(lines, line)) {
        const size_t at = line.find(kLine);
        if (at == std::string::npos)
            continue;
        int hour = 0, minute = 0, second = 0, n = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[%*d/%*d/%*d %d:%d:%d]", &hour, &minute, &second), 3) << line;
        const std::string rest = line.substr(at + kLine.size());
        if (rest.empty()) {
            ++plain;
        } else {
            ASSERT_EQ(std::sscanf(rest.c_str(), " (repeated %d times)", &n), 1) << line;
            counted += n;
            countedAt.push_back(hour * 3600 + minute * 60 + second);
        }
    }
    EXPECT_EQ(plain, 1) << log;
    EXPECT_GE(countedAt.size(), size_t(kFloodSeconds) - 2) << log;
    EXPECT_LE(countedAt.size(), size_t(kFloodSeconds) + 2) << log;
    for (size_t i = 1; i < countedAt.size(); ++i)
        EXPECT_GT(countedAt[i], countedAt[i - 1]) << log;
    // What came in was counted (the last second's count still waits for the next report).
    EXPECT_GE(plain + counted, sent / 4) << "sent " << sent << "\n" << log;
    EXPECT_LE(plain + counted, sent);
    // Standard error carries the same lines.
    const std::string errors = world.Errors(*host);
    size_t onStderr = 0;
    for (size_t at = errors.find(kLine); at != std::string::npos; at = errors.find(kLine, at + 1))
        ++onStderr;
    EXPECT_EQ(onStderr, size_t(plain) + countedAt.size());
}

} // namespace
} // namespace vossik_test

// A member that joins a LAN session of real game processes properly and then attacks it: this
// process is the member, with the game's own transport (UdpSession.h), beside a host and a
// client that are game processes (LanProcess.h). Its datagrams in another's name leave through a
// raw socket that writes the sender's address as it likes, as the audit's scripted peer did; its
// forged reports go through its own link as any member's would.
#include "LanProcess.h"
#include "Outsider.h"
#include "UdpSession.h"

#include "core/base/ErrorLog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <map>
#include <set>
#include <thread>

namespace vossik_test {
namespace {

using lanprocess::GAMEPROCESS;
using lanprocess::LANWORLD;
namespace fs = std::filesystem;

// Starting and loading a game process on a busy machine takes a while; each wait ends early.
constexpr double kToStart = 300.0;
// A step of a driver or a game's answer, on a loaded machine under the sanitizers.
constexpr double kToAct = 120.0;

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
        const double asked = lanprocess::Now();
        ASSERT_TRUE(RealUntil(world, joined, 30.0))
            << "member state " << Net(member).GetState() << "\n" << world.Describe(host);
        std::printf("the member joined %.3f s after it asked\n", lanprocess::Now() - asked);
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

// The member's own fighter, as the host's messages show it: as play begins the host snaps every
// shooter onto the navigation mesh and tells each one's copies (SAFE_POS_SNAP, an actor message
// of kind 68), its own and the others', while it sends variables only for those it owns; the
// fighters are made in slot order, so the first snapped actor without variables from the host
// is player 1's, the member's. An unset id when there is none.
SAFEID MemberFighter(const UDPNETMAN& net)
{
    constexpr uint8_t kSnap = 68;
    std::map<int32_t, SAFEID> snapped;
    std::set<int32_t> varied;
    for (const RECEIVED& r : net.received) {
        if (r.peer != 0 || r.bytes.size() < 9)
            continue;
        NETMSG m(r.bytes.data(), uint32_t(r.bytes.size()), 0.0f);
        uint8_t type = 0, kind = 0;
        SAFEID id;
        if (!m.ReadUInt8(type) || !m.ReadSafeId(id) || !id.IsSet())
            continue;
        if (type == NMT_ACTOR_NOTIFY)
            varied.insert(id.serial);
        else if (type == NMT_ACTOR_INTERNAL && m.ReadUInt8(kind) && kind == kSnap)
            snapped[id.serial] = id;
    }
    for (const auto& [serial, id] : snapped)
        if (!varied.count(serial))
            return id;
    return SAFEID();
}

// The audit's forged reports, from a member that joined with its own keys and plays: a damage
// report of 1,000,000 for every actor of the host, its fighters among them, took the host's
// player and its AI fighter to 0; 2,000 saviour bonuses naming its own slot were each scored.
// Now the host's fighters keep their life (team mates its weapons pass through, and its fighter
// was seen dealing nothing), its score takes no bonus, each kind of refusal is logged once, and
// once its fighter fires the same member's real hits (small, in reach) wear the room's crate
// down while the million is still far more than its weapons deal. The short level is played out
// for the host's score screen.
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

    // 3. Real hits on the level's actors (not those the host announced during play): its fighter
    // fires, then three reports of 5, half a second apart, as its blaster's batches would be.
    // The far crate (life 30) takes them, so do the spirits in reach; the team mates refuse them.
    const SAFEID fighter = MemberFighter(Net(member));
    ASSERT_TRUE(fighter.IsSet());
    auto fire = [&](uint8_t kind) {
        Use(member);
        NETMSG m(NMT_ACTOR_INTERNAL);
        m.WriteSafeIdRef(fighter);
        m.WriteUInt8(kind);
        Net(member).SendMsgToPeer(0, m);
    };
    fire(43); // STARTFIRE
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
    // 4. The million again, now that its fighter fires: far beyond what its weapons deal.
    const size_t again = host->lines.size();
    report(1.0e6f, true);
    fire(44); // STOPFIRE
    RealUntil(world, [] { return false; }, 2.0);
    EXPECT_NEAR(LastLives(*host, again).crate, 50.0, 1.0) << world.Describe(*host);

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
    EXPECT_EQ(Count(errors, "damage while its fighter was seen dealing none from peer 1"), 1u) << errors;
    EXPECT_EQ(Count(errors, "more damage than its weapons deal in the time from peer 1"), 1u) << errors;
    EXPECT_EQ(Count(errors, "game message 87 (SAVIOR_BONUS) from peer 1 refused: a saviour bonus for no revive"), 1u) << errors;
    EXPECT_FALSE(host->reaped) << world.Describe(*host);
}

// What the host's and the client's drivers print every tenth frame for the kill and death test:
// whether the member's fighter (player 1) is alive, its life and the room's far crate's life, in
// percent. The boss's strike is left out: the fighters' lives are their owners' to keep.
constexpr const char* kMemberReport = R"LUA(
function LanReport()
  StrikeNearestFighter = function() end
  lanReportFrame = (lanReportFrame or 0) + 1
  if lanReportFrame % 10 ~= 0 then return end
  local p1, crate = game.player1, _G['crate1_0']
  print(string.format('lan member %d %.3f %.3f', (p1 and p1.IsAlive()) and 1 or 0, p1 and p1.GetLifePercentage() or -1,
                      crate and crate.GetLifePercentage() or -1))
end
)LUA";

struct MEMBERREPORT {
    int alive = -1;
    double life = -1.0, crate = -1.0;
    double at = 0.0;
};

// The last report at or after line `from`; alive -1 when none.
MEMBERREPORT LastMemberReport(const GAMEPROCESS& p, size_t from = 0)
{
    MEMBERREPORT r;
    for (size_t i = from; i < p.lines.size(); ++i) {
        MEMBERREPORT l;
        if (std::sscanf(p.lines[i].text.c_str(), "lan member %d %lf %lf", &l.alive, &l.life, &l.crate) == 3) {
            l.at = p.lines[i].at;
            r = l;
        }
    }
    return r;
}

// The first report from line `from` on that shows the member's fighter dead; at 0 when none.
double FirstDeadAt(const GAMEPROCESS& p, size_t from)
{
    for (size_t i = from; i < p.lines.size(); ++i) {
        int alive = -1;
        double life = 0, crate = 0;
        if (std::sscanf(p.lines[i].text.c_str(), "lan member %d %lf %lf", &alive, &life, &crate) == 3 && alive == 0)
            return p.lines[i].at;
    }
    return 0.0;
}

// The audit's kills and deaths, from a member that joined with its own keys, beside a host and a
// real client: its fighter never fired, yet one small report and a kill request ended what had
// most of its life left; and its fighter's death, sent to the host alone, left the host showing it
// dead and the other client alive for half a minute. Now:
//   1. a report while its fighter was seen dealing nothing is refused; once the host sees it fire,
//      its small hits wear the far crate down;
//   2. its kill of the crate after those hits is refused: the crate keeps its life;
//   3. its fighter's death sent to the client alone is refused there (deaths come through the
//      host);
//   4. the same death sent to the host alone is every peer's: the client shows it too.
// Each refusal is logged once for the member and kind.
TEST_F(LanMember, AMembersKillsAndDeathsChangeOnlyWhatTheHostSawAndReachEveryPeer)
{
    constexpr uint8_t kDamageReport = 47; // DESTRUCTIBLEDAMAGE
    constexpr uint8_t kStartFire = 43;
    constexpr uint8_t kDie = 36;
    constexpr uint8_t kKill = 91;
    LANWORLD world;
    const std::string settings = std::string("demoRooms = 1\n") + kMemberReport;
    ASSERT_TRUE(world.Prepare("host", 3, settings));
    ASSERT_TRUE(world.Prepare("client", 3, settings));
    GAMEPROCESS* host = world.Start("host", "host");
    ASSERT_TRUE(host);
    ASSERT_GE(world.WaitFor(*host, "lan hosting", kToStart), 0) << world.Describe(*host);
    int member = 0;
    ASSERT_NO_FATAL_FAILURE(AddAndJoin(world, *host, member));
    ASSERT_EQ(Net(member).localPeer, 1);
    GAMEPROCESS* client = world.Start("client", "client");
    ASSERT_TRUE(client);
    // The member loads in no time and says so until both play.
    double told = 0.0;
    ASSERT_TRUE(RealUntil(
        world,
        [&] {
            if (Net(member).gamesCreated > 0 && lanprocess::Now() - told > 1.0) {
                Use(member);
                NETMSG loaded(GMT_FINISHED_LOADING);
                Net(member).SendMsgToAll(loaded, 3);
                told = lanprocess::Now();
            }
            return IndexFrom(*host, "lan playing", 0) >= 0 && IndexFrom(*client, "lan playing", 0) >= 0;
        },
        kToStart))
        << world.Describe(*host) << world.Describe(*client);
    ASSERT_GE(IndexFrom(*client, "lan joined 2", 0), 0) << world.Describe(*client);
    RealUntil(world, [] { return false; }, 4.0);
    ASSERT_EQ(LastMemberReport(*host).crate, 100.0) << world.Describe(*host);
    ASSERT_EQ(LastMemberReport(*host).alive, 1) << world.Describe(*host);
    std::set<std::pair<int32_t, int32_t>> made;
    const auto named = HostActorIds(Net(member), made);
    const SAFEID fighter = MemberFighter(Net(member));
    ASSERT_TRUE(fighter.IsSet());
    const std::vector<SAFEID> own = {fighter};
    auto toActors = [&](const std::vector<SAFEID>& ids, int32_t peer, uint8_t kind, auto&& fields) {
        Use(member);
        for (const SAFEID& id : ids) {
            NETMSG m(NMT_ACTOR_INTERNAL);
            m.WriteSafeIdRef(id);
            m.WriteUInt8(kind);
            fields(m);
            Net(member).SendMsgToPeer(peer, m);
        }
    };
    // The level's actors but its own fighter, which it may end as any owner may.
    std::vector<SAFEID> level;
    for (const auto& key : named)
        if (!made.count(key) && key.first != fighter.serial)
            level.push_back(SAFEID(key.first, int16_t(key.second & 0xffff), int16_t(key.second >> 16)));
    const auto noFields = [](NETMSG&) {};
    const auto fiveOfDamage = [](NETMSG& m) {
        m.WriteFloat(5.0f);
        m.WriteUInt8(0);
    };
    const auto death = [](NETMSG& m) {
        m.WriteUInt8(0);                // no drops
        m.WriteUInt8(uint8_t(int8_t(-1))); // no killer
        for (int i = 0; i < 8; ++i)     // no hits, no spree
            m.WriteBool(false);
    };

    // 1. Reports of hits while its fighter deals nothing, then with its fighter firing.
    size_t at = host->lines.size();
    toActors(level, 0, kDamageReport, fiveOfDamage);
    RealUntil(world, [] { return false; }, 2.0);
    EXPECT_EQ(LastMemberReport(*host, at).crate, 100.0) << world.Describe(*host);
    toActors(own, 0, kStartFire, noFields);
    for (int i = 0; i < 3; ++i) {
        RealUntil(world, [] { return false; }, 0.6);
        toActors(level, 0, kDamageReport, fiveOfDamage);
    }
    at = host->lines.size();
    RealUntil(world, [&] { return std::fabs(LastMemberReport(*host, at).crate - 50.0) < 1.0; }, kToAct);
    EXPECT_NEAR(LastMemberReport(*host, at).crate, 50.0, 1.0) << world.Describe(*host);

    // 2. A kill of every actor of the host's after those small hits.
    toActors(level, 0, kKill, noFields);
    at = host->lines.size();
    RealUntil(world, [] { return false; }, 2.0);
    EXPECT_NEAR(LastMemberReport(*host, at).crate, 50.0, 1.0) << world.Describe(*host);

    // 3. Its fighter's death to the client alone.
    at = client->lines.size();
    toActors(own, 2, kDie, death);
    RealUntil(world, [] { return false; }, 2.0);
    EXPECT_EQ(LastMemberReport(*client, at).alive, 1) << world.Describe(*client);

    // 4. Its fighter's death to the host alone: the client shows it too.
    const size_t hostFrom = host->lines.size(), clientFrom = client->lines.size();
    const double sentAt = lanprocess::Now();
    toActors(own, 0, kDie, death);
    RealUntil(world, [&] { return FirstDeadAt(*host, hostFrom) > 0.0 && FirstDeadAt(*client, clientFrom) > 0.0; }, kToAct);
    const double hostDead = FirstDeadAt(*host, hostFrom), clientDead = FirstDeadAt(*client, clientFrom);
    ASSERT_GT(hostDead, 0.0) << world.Describe(*host);
    ASSERT_GT(clientDead, 0.0) << world.Describe(*client);
    std::printf("the member's fighter died on the host at %.3f s and on the client %.3f s later\n",
                hostDead - sentAt, clientDead - hostDead);

    const std::string hostErrors = world.Errors(*host), clientErrors = world.Errors(*client);
    EXPECT_EQ(Count(hostErrors, "damage while its fighter was seen dealing none from peer 1"), 1u) << hostErrors;
    EXPECT_EQ(Count(hostErrors, "a kill of an actor it does not own whose life has not run out from peer 1"), 1u)
        << hostErrors;
    EXPECT_EQ(Count(clientErrors, "a death not passed on by the host from peer 1"), 1u) << clientErrors;
    EXPECT_FALSE(host->reaped) << world.Describe(*host);
    EXPECT_FALSE(client->reaped) << world.Describe(*client);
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

// The audit's lobby flood: JOINs built from the session id in the public OFFER, about 200,000 a
// second from 8 sockets, took every free slot of a lobby; a real player was kept out for as long
// as it lasted, and each repeated JOIN drew a WELCOME larger than itself, to forged sources too.
// Here eight outsiders each search as a game does, then flood the host with JOINs, three in four
// with the cookie the OFFER brought it and a key whose secret it does not hold, the rest with no
// cookie the host made; a raw socket adds JOINs from forged sources on 127.0.0.1, some in the
// name of a socket that sends nothing. Meanwhile a real player starts: it joins at its first
// attempt as the host's first client (no outsider took a slot), and the game begins. No outsider
// is answered a JOIN, and the socket in whose name the forged ones came hears nothing.
TEST_F(LanMember, AnOutsidersJoinFloodTakesNoSlotAndARealPlayerJoinsDuringIt)
{
    constexpr int kOutsiders = 8;
    constexpr double kPerOutsider = 6000.0; // JOINs a second, each
    SPOOFER spoofer;
    ASSERT_TRUE(spoofer.IsOpen()) << "a raw socket needs CAP_NET_RAW: " << std::strerror(errno);
    LANWORLD world;
    ASSERT_TRUE(world.Prepare("host", 2));
    ASSERT_TRUE(world.Prepare("client", 2));
    GAMEPROCESS* host = world.Start("host", "host");
    ASSERT_TRUE(host);
    ASSERT_GE(world.WaitFor(*host, "lan hosting", kToStart), 0) << world.Describe(*host);
    const UDPADDRESS hostAddress{kUdpLoopback, world.HostPort()};

    std::vector<std::unique_ptr<OUTSIDER>> outsiders;
    for (int i = 0; i < kOutsiders; ++i) {
        outsiders.push_back(std::make_unique<OUTSIDER>());
        ASSERT_TRUE(outsiders.back()->Find(hostAddress, 30.0)) << world.Describe(*host);
    }
    // What each was sent and answered before its flood: its searches and their offers, each no
    // longer than the search.
    std::vector<uint64_t> sentBefore, answersBefore;
    for (const auto& o : outsiders) {
        EXPECT_LE(o->answeredBytes.load(), o->sentBytes.load());
        sentBefore.push_back(o->sent);
        answersBefore.push_back(o->answers);
    }
    OUTSIDER victim; // sends nothing
    std::atomic<bool> stop{false};
    std::vector<std::thread> floods;
    for (int i = 0; i < kOutsiders; ++i)
        floods.emplace_back(FloodJoins, std::ref(*outsiders[size_t(i)]), hostAddress, kPerOutsider, std::cref(stop),
                            uint64_t(i + 1) << 40);
    // The forged ones carry outsiders' cookies, made for other addresses.
    std::vector<std::vector<uint8_t>> forgedJoins;
    for (uint64_t n = 0; n < 64; ++n)
        forgedJoins.push_back(outsiders[n % kOutsiders]->Join(outsiders[n % kOutsiders]->cookie, n));
    const UDPADDRESS victimAddress = victim.Address();
    std::atomic<uint64_t> forged{0};
    floods.emplace_back([&] {
        std::mt19937 random(7);
        uint64_t n = 0;
        while (!stop) {
            for (int i = 0; i < 20; ++i, ++n) {
                const UDPADDRESS from =
                    (n & 1) ? victimAddress : UDPADDRESS{kUdpLoopback, uint16_t(20000 + random() % 30000)};
                forged += spoofer.Send(from, hostAddress, forgedJoins[n % forgedJoins.size()]) ? 1 : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    GAMEPROCESS* client = world.Start("client", "client");
    ASSERT_TRUE(client);
    const int joined = world.WaitFor(*client, "lan joined 1", kToStart);
    stop = true;
    for (std::thread& t : floods)
        t.join();
    ASSERT_GE(joined, 0) << world.Describe(*client) << world.Describe(*host);
    EXPECT_LT(IndexFrom(*client, "lan join failed", 0), 0) << world.Describe(*client);
    const int asked = IndexFrom(*client, "lan joining", 0);
    ASSERT_GE(asked, 0) << world.Describe(*client);
    std::printf("the player joined %.3f s after it asked, during the flood\n",
                client->lines[size_t(joined)].at - client->lines[size_t(asked)].at);
    for (GAMEPROCESS* p : {host, client})
        EXPECT_GE(world.WaitFor(*p, "lan playing", kToStart), 0) << world.Describe(*p);

    uint64_t joins = 0;
    for (size_t i = 0; i < outsiders.size(); ++i) {
        OUTSIDER& o = *outsiders[i];
        o.Read();
        joins += o.sent - sentBefore[i];
        EXPECT_EQ(o.answers.load(), answersBefore[i]) << "outsider " << i << " was answered a JOIN";
    }
    victim.Read();
    EXPECT_EQ(victim.answeredBytes.load(), 0u);
    std::printf("%llu JOINs from %d outsiders and %llu from forged sources while the player joined\n",
                static_cast<unsigned long long>(joins), kOutsiders, static_cast<unsigned long long>(forged.load()));
    EXPECT_GT(joins, uint64_t(kOutsiders) * 1000u);
    EXPECT_GT(forged.load(), 100u);
    // No outsider became a peer the host had to drop.
    EXPECT_EQ(world.Errors(*host).find("acknowledged nothing"), std::string::npos) << world.Describe(*host);
}

} // namespace
} // namespace vossik_test

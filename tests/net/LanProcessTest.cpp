// LAN games between real game processes on 127.0.0.1 (LanProcess.h): the level's actors replicate
// under the same net ids, so the host's moves show on a client; a client whose host dies goes
// back to the main menu; with three players the two left go on under a new host.
#include "LanProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lanprocess {
namespace {

// Loading the level under the sanitizers on a busy machine takes a while; each wait ends at the
// line it waits for.
constexpr double kToPlay = 300.0;
// A client finds its host gone after the manager's time-out (15 s) without a datagram; then the
// message, the player's answer and the menu's load.
constexpr double kTimeout = 15.0;
constexpr double kToMenu = kTimeout + 30.0;
// The packed position's step: each axis of a copy lies within it of the owner's.
constexpr double kPacked = 0.02 + 1e-3;

int IndexOf(const GAMEPROCESS& p, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < p.lines.size(); ++i)
        if (p.lines[i].text == text)
            return int(i);
    return -1;
}

// The first sample from `from` that lies more than `by` away from `origin`; null when none.
const SAMPLE* FirstMovedFrom(const std::vector<SAMPLE>& samples, const SAMPLE& origin, double by)
{
    for (const SAMPLE& s : samples)
        if (Distance(s, origin) > by)
            return &s;
    return nullptr;
}

// Each position a peer showed lies on the owner's path of the second before (a copy shows the
// owner's positions 0.3 s late, interpolated between them); answers the farthest of them from
// `origin`.
double ExpectOnPath(const std::vector<SAMPLE>& path, const std::vector<SAMPLE>& shown, const SAMPLE& origin)
{
    double travelled = 0.0;
    for (const SAMPLE& s : shown) {
        double nearest = 1e9;
        for (size_t i = 1; i < path.size(); ++i)
            if (path[i].at <= s.at && path[i].at >= s.at - 1.0)
                nearest = std::min(nearest, SegmentDistance(path[i - 1], path[i], s));
        EXPECT_LE(nearest, 0.1) << "at " << s.x << " " << s.y << " " << s.z;
        travelled = std::max(travelled, Distance(s, origin));
    }
    return travelled;
}

void ExpectNoDuplicateActors(const LANWORLD& world, const GAMEPROCESS& p)
{
    const std::string errors = world.Errors(p);
    EXPECT_EQ(errors.find("already exists"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("not created"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << p.name;
}

TEST(LanProcess, TheHostsMovesShowOnTheClientAndALostHostSendsItToTheMenu)
{
    LANWORLD world;
    ASSERT_TRUE(world.Prepare("host", 2));
    ASSERT_TRUE(world.Prepare("client", 2));
    GAMEPROCESS* host = world.Start("host", "host");
    GAMEPROCESS* client = world.Start("client", "client");
    ASSERT_TRUE(host && client);
    ASSERT_GE(world.WaitFor(*host, "lan playing", kToPlay), 0) << world.Describe(*host) << world.Describe(*client);
    ASSERT_GE(world.WaitFor(*client, "lan playing", kToPlay), 0) << world.Describe(*host) << world.Describe(*client);
    const int move = world.WaitFor(*host, "lan move", 60.0);
    ASSERT_GE(move, 0) << world.Describe(*host);
    const int moved = world.WaitFor(*host, "lan moved", 60.0, size_t(move));
    ASSERT_GE(moved, 0) << world.Describe(*host);
    world.Run(1.0); // the copy shows each position 0.3 s late; then both stand still

    // Where each side showed the host's player's fighter before the move: the same place, as
    // both made the fighter alike (the height of a copy the owner has not moved yet is its own
    // ground's).
    const double moveAt = host->lines[size_t(move)].at;
    const std::vector<SAMPLE> hostBefore = Positions(*host, 0, size_t(move));
    std::vector<SAMPLE> clientBefore;
    for (const SAMPLE& s : Positions(*client))
        if (s.at < moveAt)
            clientBefore.push_back(s);
    ASSERT_FALSE(hostBefore.empty());
    ASSERT_FALSE(clientBefore.empty()) << world.Describe(*client);
    const SAMPLE hostStart = hostBefore.back(), clientStart = clientBefore.back();
    EXPECT_NEAR(clientStart.x, hostStart.x, kPacked);
    EXPECT_NEAR(clientStart.y, hostStart.y, 0.1);
    EXPECT_NEAR(clientStart.z, hostStart.z, kPacked);

    // The client sees it move within half a second of the host moving it.
    const std::vector<SAMPLE> hostAfter = Positions(*host, size_t(move));
    std::vector<SAMPLE> clientAfter;
    for (const SAMPLE& s : Positions(*client))
        if (s.at >= moveAt)
            clientAfter.push_back(s);
    const SAMPLE* hostMoved = FirstMovedFrom(hostAfter, hostStart, 0.1);
    const SAMPLE* clientMoved = FirstMovedFrom(clientAfter, clientStart, 0.1);
    ASSERT_NE(hostMoved, nullptr) << world.Describe(*host);
    ASSERT_NE(clientMoved, nullptr) << world.Describe(*client);
    EXPECT_LE(clientMoved->at - hostMoved->at, 0.5);
    // From then on the client shows the fighter where the host had it (the level's own actors
    // move it on too), and as far from where it stood.
    std::vector<SAMPLE> shown;
    for (const SAMPLE& s : clientAfter)
        if (s.at >= moveAt + 0.5 && s.at <= hostAfter.back().at)
            shown.push_back(s);
    ASSERT_GE(shown.size(), 3u) << world.Describe(*client);
    EXPECT_GT(ExpectOnPath(Positions(*host), shown, clientStart), 0.5);
    ExpectNoDuplicateActors(world, *client);
    ExpectNoDuplicateActors(world, *host);

    // The host dies without a word: the client shows the lost connection and is back at the
    // main menu after the time-out.
    const size_t seen = client->lines.size();
    // The host's last datagram left around its last frame, which a busy machine may have held
    // back well before the kill: the client's time-out runs from then.
    const double lastHostFrame = host->lines.back().at;
    const double killedAt = Now();
    world.Kill(*host);
    const int lost = world.WaitFor(*client, "lan disconnected", kToMenu, seen);
    ASSERT_GE(lost, 0) << world.Describe(*client);
    const int menu = world.WaitFor(*client, "main menu", kToMenu, size_t(lost));
    ASSERT_GE(menu, 0) << world.Describe(*client);
    const double menuAt = client->lines[size_t(menu)].at;
    EXPECT_GE(menuAt - lastHostFrame, kTimeout - 1.0);
    EXPECT_LE(menuAt - killedAt, kToMenu);
}

TEST(LanProcess, WhenTheHostDiesTheTwoLeftGoOnUnderANewHost)
{
    LANWORLD world;
    ASSERT_TRUE(world.Prepare("host", 3));
    ASSERT_TRUE(world.Prepare("client", 3));
    GAMEPROCESS* host = world.Start("host", "host");
    GAMEPROCESS* clients[2] = {world.Start("client", "client1"), world.Start("client", "client2")};
    ASSERT_TRUE(host && clients[0] && clients[1]);
    for (GAMEPROCESS* p : {host, clients[0], clients[1]})
        ASSERT_GE(world.WaitFor(*p, "lan playing", kToPlay), 0) << world.Describe(*p);
    // Peer 1 is the lowest index left once the host (peer 0) is gone.
    GAMEPROCESS* next = IndexOf(*clients[0], "lan joined 1") >= 0 ? clients[0] : clients[1];
    GAMEPROCESS* other = next == clients[0] ? clients[1] : clients[0];
    ASSERT_GE(IndexOf(*next, "lan joined 1"), 0) << world.Describe(*next);
    ASSERT_GE(IndexOf(*other, "lan joined 2"), 0) << world.Describe(*other);
    ASSERT_GE(world.WaitFor(*host, "lan moved", 60.0), 0) << world.Describe(*host);

    const size_t seen[2] = {next->lines.size(), other->lines.size()};
    world.Kill(*host);
    // The new host takes over and walks the old host's fighter, which it now owns.
    const int now = world.WaitFor(*next, "lan host now", kToMenu, seen[0]);
    ASSERT_GE(now, 0) << world.Describe(*next) << world.Describe(*other);
    const int move = world.WaitFor(*next, "lan move", 30.0, size_t(now));
    ASSERT_GE(move, 0) << world.Describe(*next);
    const int moved = world.WaitFor(*next, "lan moved", 30.0, size_t(move));
    ASSERT_GE(moved, 0) << world.Describe(*next);
    world.Run(3.0);

    // The other peer follows the new host: after the move each position it shows lies on the
    // new host's path of the second before (a copy shows the owner's positions 0.3 s late,
    // interpolated between them), and it moved the fighter as far.
    const double from = next->lines[size_t(move)].at, to = next->lines.back().at;
    const std::vector<SAMPLE> path = Positions(*next, size_t(now));
    std::vector<SAMPLE> shown;
    for (const SAMPLE& s : Positions(*other, seen[1]))
        if (s.at >= from + 0.5 && s.at <= to)
            shown.push_back(s);
    ASSERT_GE(shown.size(), 3u) << world.Describe(*other);
    SAMPLE before{};
    for (const SAMPLE& s : Positions(*other, seen[1]))
        if (s.at < from)
            before = s;
    EXPECT_GT(ExpectOnPath(path, shown, before), 1.5);
    // Neither left the level.
    for (GAMEPROCESS* p : {next, other}) {
        EXPECT_FALSE(p->reaped) << world.Describe(*p);
        EXPECT_LT(IndexOf(*p, "lan disconnected"), 0) << world.Describe(*p);
        EXPECT_LT(IndexOf(*p, "main menu", size_t(IndexOf(*p, "lan playing"))), 0) << world.Describe(*p);
        ExpectNoDuplicateActors(world, *p);
    }
    EXPECT_LT(IndexOf(*other, "lan host now"), 0);
}

} // namespace
} // namespace lanprocess

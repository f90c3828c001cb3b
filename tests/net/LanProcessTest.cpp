// LAN games between real game processes on 127.0.0.1 (LanProcess.h): the level's actors replicate
// under the same net ids, so the host's moves show on a client; a client whose host dies goes
// back to the main menu; with three players the two left go on under a new host.
#include "LanProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

namespace lanprocess {
namespace {

// Loading the level under the sanitizers on a busy machine takes a while; each wait ends at the
// line it waits for.
constexpr double kToPlay = 300.0;
// The driver's steps take a few seconds of game time, which a loaded machine under the sanitizers
// runs ten times slower than real time or more.
constexpr double kToAct = 120.0;
// A client finds its host gone after the manager's time-out (15 s) without a datagram; then the
// message, the player's answer and the menu's load.
constexpr double kTimeout = 15.0;
constexpr double kToMenu = kTimeout + 30.0;
// The packed position's step: each axis of a copy lies within it of the owner's.
constexpr double kPacked = 0.02 + 1e-3;
// The owner sends its position again once it lies this far from the one it sent last, so a copy
// between two sends lies within it of the owner's path (and a step of the packing more).
constexpr double kResend = 0.1;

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

// A position a copy showed is one its owner had, within the packed position's step across the
// floor; the height may differ by the ground's (a copy the owner has not moved yet stands on its
// own ground). The owner's positions are those it printed over the time the copy could show, and
// those between two prints: the owner sent where it stood at the end of a frame, which the next
// print may have left behind if the level pushed it, and a copy between two sends shows a point
// between them. A jump (a teleport) joins no two prints.
void ExpectOneOf(const SAMPLE& shown, const std::vector<SAMPLE>& owner, const std::string& what)
{
    constexpr double kJump = 0.5;
    double worst = 1e9; // of the owner's position nearest the copy's, in steps of each axis' limit
    SAMPLE nearest{};
    for (size_t i = 0; i < owner.size(); ++i) {
        const SAMPLE& a = i > 0 && Distance(owner[i - 1], owner[i]) <= kJump ? owner[i - 1] : owner[i];
        const SAMPLE& b = owner[i];
        const double dx = b.x - a.x, dz = b.z - a.z, len = dx * dx + dz * dz;
        const double u = len > 0.0 ? std::clamp(((shown.x - a.x) * dx + (shown.z - a.z) * dz) / len, 0.0, 1.0) : 0.0;
        const SAMPLE o{0.0, a.x + u * dx, a.y + u * (b.y - a.y), a.z + u * dz};
        const double off = std::max({std::fabs(shown.x - o.x) / kPacked, std::fabs(shown.z - o.z) / kPacked,
                                     std::fabs(shown.y - o.y) / 0.1});
        if (off < worst) {
            worst = off;
            nearest = o;
        }
    }
    ASSERT_FALSE(owner.empty()) << what;
    EXPECT_LE(worst, 1.0) << what << ": shown at " << shown.x << " " << shown.y << " " << shown.z
                          << ", the owner's nearest " << nearest.x << " " << nearest.y << " " << nearest.z;
}

// Each position a peer showed lies on the path the owner printed before it (a copy shows the
// owner's positions 0.3 s late, interpolated between those it was sent). How late is left open:
// a busy machine delays either process by any time, so the path, not the clock, is checked. The
// two outputs are read apart, so an owner's line may be read a little after the copy's.
void ExpectOnPath(const std::vector<SAMPLE>& path, const std::vector<SAMPLE>& shown)
{
    constexpr double kReadSkew = 0.5;
    for (const SAMPLE& s : shown) {
        double nearest = 1e9;
        for (size_t i = 1; i < path.size(); ++i)
            if (path[i - 1].at <= s.at + kReadSkew)
                nearest = std::min(nearest, SegmentDistance(path[i - 1], path[i], s));
        EXPECT_LE(nearest, kResend + kPacked) << "at " << s.x << " " << s.y << " " << s.z;
    }
}

// The positions printed from `from` seconds to `to`.
std::vector<SAMPLE> Between(const std::vector<SAMPLE>& samples, double from, double to)
{
    std::vector<SAMPLE> out;
    for (const SAMPLE& s : samples)
        if (s.at >= from && s.at <= to)
            out.push_back(s);
    return out;
}

// The move the mover's driver made at line `move` and held until line `moved`, as the viewer
// showed it from its line `viewerFrom` on: the copy starts moving within half a second of the
// mover's fighter, follows the mover's path, and comes to stand where the mover held it.
void ExpectMoveSeen(const GAMEPROCESS& mover, size_t move, size_t moved, const GAMEPROCESS& viewer, size_t viewerFrom)
{
    const double moveAt = mover.lines[move].at, movedAt = mover.lines[moved].at;
    const std::vector<SAMPLE> path = Positions(mover), held = Positions(mover, move, moved);
    const std::vector<SAMPLE> before = Positions(mover, 0, move);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(held.empty());
    const SAMPLE from = before.back();
    // The move is asked for 2 units; the navigation mesh and the level may hold the fighter short
    // of that. A few times the owner's re-send distance (0.1) is enough to be seen moving.
    EXPECT_GT(Distance(held.back(), from), 0.3) << mover.name;

    const std::vector<SAMPLE> shown = Positions(viewer, viewerFrom);
    const std::vector<SAMPLE> shownBefore = Between(shown, 0.0, moveAt - 1e-9), shownAfter = Between(shown, moveAt, movedAt);
    ASSERT_FALSE(shownBefore.empty()) << viewer.name;
    ASSERT_GE(shownAfter.size(), 3u) << viewer.name;
    const SAMPLE* moverMoved = FirstMovedFrom(held, from, 0.1);
    const SAMPLE* viewerMoved = FirstMovedFrom(shownAfter, shownBefore.back(), 0.1);
    ASSERT_NE(moverMoved, nullptr) << mover.name;
    ASSERT_NE(viewerMoved, nullptr) << viewer.name << " never showed the move";
    // Within half a second of the mover's game, or of its 30 frames after the move where a busy
    // machine made those slower.
    const std::vector<SAMPLE> after = Between(path, moverMoved->at, movedAt);
    const double late = std::max(0.5, after.size() > 30 ? after[30].at - moverMoved->at : 0.0);
    EXPECT_LE(viewerMoved->at - moverMoved->at, late) << viewer.name;
    ExpectOnPath(path, Between(shownAfter, moveAt + 0.5, movedAt));
    // Held for two seconds, the fighter stands on the viewer where it stood on the mover.
    ExpectOneOf(shownAfter.back(), held, viewer.name + " at the end of the hold");
}

void ExpectNoDuplicateActors(const LANWORLD& world, const GAMEPROCESS& p)
{
    const std::string errors = world.Errors(p);
    EXPECT_EQ(errors.find("already exists"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("not created"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << p.name;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << p.name;
}

// An honest game refuses no peer's report: no line of the process's log says "refused".
void ExpectNothingRefused(const LANWORLD& world, const GAMEPROCESS& p)
{
    std::istringstream errors(world.Errors(p));
    std::string refused;
    for (std::string line; std::getline(errors, line);)
        if (line.find("refused") != std::string::npos)
            refused += "  " + line + "\n";
    EXPECT_EQ(refused, "") << p.name << " refused honest reports";
}

// A host and a client of a two-player session, both playing; nulls (the failure reported) when
// either does not get there.
std::pair<GAMEPROCESS*, GAMEPROCESS*> PlayingPair(LANWORLD& world, const std::string& settings = "")
{
    if (!world.Prepare("host", 2, settings) || !world.Prepare("client", 2, settings))
        return {};
    GAMEPROCESS* host = world.Start("host", "host");
    GAMEPROCESS* client = world.Start("client", "client");
    if (!host || !client) {
        ADD_FAILURE() << "a game process did not start";
        return {};
    }
    for (GAMEPROCESS* p : {host, client})
        if (world.WaitFor(*p, "lan playing", kToPlay) < 0) {
            ADD_FAILURE() << world.Describe(*host) << world.Describe(*client);
            return {};
        }
    return {host, client};
}

TEST(LanProcess, TheHostsMovesShowOnTheClientAndALostHostSendsItToTheMenu)
{
    LANWORLD world;
    const auto [host, client] = PlayingPair(world);
    ASSERT_TRUE(host && client);
    const int move = world.WaitFor(*host, "lan move", kToAct);
    ASSERT_GE(move, 0) << world.Describe(*host);
    const int moved = world.WaitFor(*host, "lan moved", kToAct, size_t(move));
    ASSERT_GE(moved, 0) << world.Describe(*host);
    // Where the client showed the host's player's fighter before the move, the host had it: both
    // made the fighter alike, and the copy stands where the owner stood when it last sent (the
    // level's actors may have pushed it less than the resend distance since).
    const double moveAt = host->lines[size_t(move)].at;
    const std::vector<SAMPLE> clientBefore = Between(Positions(*client), 0.0, moveAt - 1e-9);
    ASSERT_FALSE(clientBefore.empty()) << world.Describe(*client);
    ExpectOneOf(clientBefore.back(), Positions(*host, 0, size_t(move)), "before the move");

    // The client sees it move within half a second of the host moving it, and where the host
    // holds it.
    ExpectMoveSeen(*host, size_t(move), size_t(moved), *client, 0);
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

// The last other player gone, the host plays on alone: its in-game message of the player who
// left runs the content's ShowIngameMsg, with the content's message of the switch to one player up.
TEST(LanProcess, WhenTheClientDiesTheHostPlaysOnAloneAndSaysSo)
{
    LANWORLD world;
    const auto [host, client] = PlayingPair(world);
    ASSERT_TRUE(host && client);
    const size_t seen = host->lines.size();
    world.Kill(*client);
    EXPECT_GE(world.WaitFor(*host, "lan ingame message content single player", kToMenu, seen), 0)
        << world.Describe(*host);
    EXPECT_FALSE(host->reaped) << world.Describe(*host);
    ExpectNoDuplicateActors(world, *host);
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
    ASSERT_GE(world.WaitFor(*host, "lan moved", kToAct), 0) << world.Describe(*host);

    const size_t seen[2] = {next->lines.size(), other->lines.size()};
    world.Kill(*host);
    // The new host takes over and walks the old host's fighter, which it now owns.
    const int now = world.WaitFor(*next, "lan host now", kToMenu, seen[0]);
    ASSERT_GE(now, 0) << world.Describe(*next) << world.Describe(*other);
    const int move = world.WaitFor(*next, "lan move", kToAct, size_t(now));
    ASSERT_GE(move, 0) << world.Describe(*next);
    const int moved = world.WaitFor(*next, "lan moved", kToAct, size_t(move));
    ASSERT_GE(moved, 0) << world.Describe(*next);
    // The other peer follows the new host: its copy moves within half a second and stands
    // where the new host holds the fighter.
    ExpectMoveSeen(*next, size_t(move), size_t(moved), *other, seen[1]);
    // Neither left the level, a while later too.
    world.Run(3.0);
    for (GAMEPROCESS* p : {next, other}) {
        EXPECT_FALSE(p->reaped) << world.Describe(*p);
        EXPECT_LT(IndexOf(*p, "lan disconnected"), 0) << world.Describe(*p);
        EXPECT_LT(IndexOf(*p, "main menu", size_t(IndexOf(*p, "lan playing"))), 0) << world.Describe(*p);
        ExpectNoDuplicateActors(world, *p);
    }
    EXPECT_LT(IndexOf(*other, "lan host now"), 0);
}

// The audit's unequal scores: the host showed 750 for the fighters people held and the clients
// 1000. Two players play the first room to the level's end; every peer's score screen shows the
// same score for each player, and the same result for its leaderboard entry (score, damages,
// survivor bonus). The players' fighters stand idle, so each capture is all they score: the
// sample trap's 250, once, on every peer.
TEST(LanProcess, EveryPeerEndsTheLevelWithTheSameScores)
{
    constexpr int kCaptureScore = 250;
    LANWORLD world;
    // The short level, played out: the first room ends it, and no driver holds a fighter.
    const auto [host, client] = PlayingPair(world, "demoRooms = 1\nlanPlayOut = true");
    ASSERT_TRUE(host && client);
    // Each peer's lines of its score screen, and its result per slot.
    std::vector<std::string> shown[2];
    for (int i = 0; i < 2; ++i) {
        GAMEPROCESS& p = i ? *client : *host;
        const int screen = world.WaitFor(p, "score", kToPlay);
        ASSERT_GE(screen, 0) << world.Describe(p);
        ASSERT_GE(world.WaitFor(p, "lan results shown", kToAct, size_t(screen)), 0) << world.Describe(p);
        // A line of the panel names the fighter as that peer's HUD does (each peer knows its own
        // player by slot, the others by their profiles' names): its rank and score are compared.
        for (size_t l = size_t(screen); l < p.lines.size(); ++l) {
            const std::string& text = p.lines[l].text;
            if (text.rfind("scores: ", 0) == 0)
                shown[i].push_back(text.substr(0, text.find('.') + 1) + text.substr(text.rfind(' ')));
            else if (text.rfind("lan result ", 0) == 0)
                shown[i].push_back(text);
        }
    }
    ASSERT_EQ(shown[0].size(), 8u) << world.Describe(*host);
    EXPECT_EQ(shown[0], shown[1]) << world.Describe(*host) << world.Describe(*client);
    // The captures' kills came from the trap owners, the crates' from the rooms' scripts: the
    // host took every report.
    ExpectNothingRefused(world, *host);
    ExpectNothingRefused(world, *client);
    const int captures = int(std::count_if(host->lines.begin(), host->lines.end(),
                                           [](const LINE& l) { return l.text == "spirit captured"; }));
    ASSERT_GT(captures, 0) << world.Describe(*host);
    for (int i = 0; i < 2; ++i)
        for (const std::string& line : shown[i]) {
            int slot = -1, score = -1;
            if (std::sscanf(line.c_str(), "lan result %d %d", &slot, &score) == 2 && slot < 2) {
                EXPECT_EQ(score, captures * kCaptureScore) << (i ? "client" : "host") << ", " << line;
            }
        }
}

// One line of the host's traffic report (VOSSIK_NET_REPORT): what it sent one peer so far.
struct SENT {
    int peer = -1;
    unsigned long long bytes = 0, datagrams = 0, acks = 0, resent = 0;
    double game = 0.0, clock = 0.0;
    int frame = 0;
};

bool ParseSent(const std::string& text, SENT& s)
{
    return std::sscanf(text.c_str(),
                       "net sent to %d: %llu bytes, %llu datagrams (%llu bytes of acknowledgements, %llu resent) at "
                       "game %lf s, clock %lf s, frame %d",
                       &s.peer, &s.bytes, &s.datagrams, &s.acks, &s.resent, &s.game, &s.clock, &s.frame) == 8;
}

// What the host sent a peer on the wire between two of its reports, over the game time between them.
double WireRate(const SENT& a, const SENT& b)
{
    constexpr double kIpUdp = 28.0; // IPv4 and UDP headers of each datagram
    return (double(b.bytes - a.bytes) + kIpUdp * double(b.datagrams - a.datagrams)) / (b.game - a.game);
}

// The bandwidth budget of a four-player game: the host sends each client at most 4 KB a second on
// the wire, with every change of a replicated value repeated for the copies that lost it. Four
// processes play the demo level, the host's player running to and fro; the host reports what it
// sent each peer every second (whole datagrams: header, payload and tag, acknowledgements and
// resends included), to which each datagram's IPv4 and UDP headers are added. The window opens at
// the host's first report after every peer printed that it plays, so the lobby, the handshake and
// the level's loading stay out of it, and runs for kPlayed seconds of the host's game time; the
// budget holds for its busiest kBusiest seconds. Bytes over game time, so a busy machine's slower
// frames do not inflate it.
TEST(LanProcess, WithFourPlayersTheHostSendsEachClientAtMostFourKilobytesASecond)
{
    constexpr double kBudget = 4096.0;
    constexpr double kPlayed = 30.0;
    constexpr double kBusiest = 5.0;
    LANWORLD world;
    world.environment.push_back("VOSSIK_NET_REPORT=1");
    ASSERT_TRUE(world.Prepare("host", 4, "lanPlayOut = true\nlanWalk = true"));
    ASSERT_TRUE(world.Prepare("client", 4, "lanPlayOut = true"));
    GAMEPROCESS* host = world.Start("host", "host");
    std::vector<GAMEPROCESS*> clients;
    for (const char* name : {"client1", "client2", "client3"})
        clients.push_back(world.Start("client", name));
    ASSERT_TRUE(host && clients[0] && clients[1] && clients[2]);
    double allPlaying = 0.0;
    for (GAMEPROCESS* p : {host, clients[0], clients[1], clients[2]}) {
        const int playing = world.WaitFor(*p, "lan playing", kToPlay);
        ASSERT_GE(playing, 0) << world.Describe(*p);
        allPlaying = std::max(allPlaying, p->lines[size_t(playing)].at);
    }
    // Each peer's reports in the window.
    std::vector<SENT> reports[4];
    size_t scanned = 0;
    auto window = [&] {
        for (; scanned < host->lines.size(); ++scanned) {
            const LINE& l = host->lines[scanned];
            SENT s;
            if (l.at <= allPlaying || !ParseSent(l.text, s) || s.peer < 1 || s.peer > 3)
                continue;
            reports[s.peer].push_back(s);
        }
    };
    auto done = [&] {
        for (int i = 1; i <= 3; ++i)
            if (reports[i].empty() || reports[i].back().game - reports[i].front().game < kPlayed)
                return false;
        return true;
    };
    // Under the sanitizers on a loaded machine a frame may take ten times its game step or more.
    const double end = Now() + 2.0 * kToPlay;
    while (!done() && Now() < end && !(host->out < 0 && host->reaped)) {
        world.Pump(0.2);
        window();
    }
    ASSERT_TRUE(done()) << world.Describe(*host);
    for (GAMEPROCESS* p : clients) {
        EXPECT_LT(IndexOf(*p, "lan disconnected"), 0) << world.Describe(*p);
        ExpectNoDuplicateActors(world, *p);
        ExpectNothingRefused(world, *p);
    }
    ExpectNoDuplicateActors(world, *host);
    // Four honest peers fight the level's first room: every damage report, kill, revive and trap
    // message of theirs is taken.
    ExpectNothingRefused(world, *host);
    // The clients showed the host's fighter on the move through the window: a few times the
    // owner's resend distance (the level may push it against a wall, short of its 2 units).
    const double windowEnd = host->lines[scanned - 1].at;
    for (GAMEPROCESS* p : clients) {
        const std::vector<SAMPLE> shown = Between(Positions(*p), allPlaying, windowEnd);
        ASSERT_FALSE(shown.empty()) << world.Describe(*p);
        const auto [low, high] = std::minmax_element(shown.begin(), shown.end(),
                                                     [](const SAMPLE& a, const SAMPLE& b) { return a.z < b.z; });
        EXPECT_GT(high->z - low->z, 0.3) << world.Describe(*p);
    }
    EXPECT_LT(IndexOf(*host, "lan ingame message"), 0) << "a player left the host: " << world.Describe(*host);
    for (int i = 1; i <= 3; ++i) {
        const SENT& a = reports[i].front();
        const SENT& b = reports[i].back();
        const double played = b.game - a.game;
        const double bytes = double(b.bytes - a.bytes), datagrams = double(b.datagrams - a.datagrams);
        // The busiest stretch: from each report to the first at least kBusiest seconds later.
        double busiest = 0.0, busiestAt = 0.0;
        for (size_t from = 0, to = 0; from < reports[i].size(); ++from) {
            while (to < reports[i].size() && reports[i][to].game - reports[i][from].game < kBusiest)
                ++to;
            if (to == reports[i].size())
                break;
            const double rate = WireRate(reports[i][from], reports[i][to]);
            if (rate > busiest) {
                busiest = rate;
                busiestAt = reports[i][from].game - a.game;
            }
        }
        std::printf("host to client %d: %.0f bytes/s of datagrams (%.0f on the wire), %.1f datagrams/s, of which "
                    "acknowledgements %.0f bytes/s and resends %.0f bytes/s; busiest %.0f s: %.0f bytes/s on the wire "
                    "from %.1f s; over %.1f s of game time (%.1f s of the host's clock, %.0f frames a second)\n",
                    i, bytes / played, WireRate(a, b), datagrams / played, double(b.acks - a.acks) / played,
                    double(b.resent - a.resent) / played, kBusiest, busiest, busiestAt, played, b.clock - a.clock,
                    double(b.frame - a.frame) / std::max(1e-9, b.clock - a.clock));
        ::testing::Test::RecordProperty("busiest_wire_bytes_per_second_to_client_" + std::to_string(i),
                                        int(std::lround(busiest)));
        EXPECT_GT(bytes, 0.0) << "client " << i;
        EXPECT_GT(busiest, 0.0) << "client " << i;
        EXPECT_LE(busiest, kBudget) << "client " << i;
    }
}

} // namespace
} // namespace lanprocess

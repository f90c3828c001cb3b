// The menus' script commands of the game's network manager: the table and its argument counts as
// scripts see them, every row over the empty transport, and matches between two managers over
// the UDP transport on 127.0.0.1.
#include "../core/KernelWorld.h"
#include "UdpSession.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/INetMan.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <functional>

namespace vossik_test {
namespace {

// Builds a boolean argument or expected answer. The kind matters as much as the value, since the
// tests compare kinds first.
SRESULT Bool(bool v)
{
    SRESULT r;
    r.SetBool(v);
    return r;
}

// The integer counterpart. QuickMatch, for one, answers with an integer in some cases and a
// boolean in others.
SRESULT Int(int32_t v)
{
    SRESULT r;
    r.SetInt(v);
    return r;
}

// Runs a row of the table as a script call with typed arguments (element 0 is the name).
SRESULT Cmd(NETMANXA& net, const char* name, std::vector<SRESULT> args = {}, const SAFEID& context = SAFEID())
{
    SRESULT result;
    // The table ends at the row whose name is null. Argument counts are not checked on this way
    // in, since the handler is called directly; the Lua test below covers the ranges.
    for (const CMDINFO* row = NETMANXA::s_commands; row->name; ++row)
        if (std::string(row->name) == name) {
            SRESULT self;
            self.SetString(name);
            // The arguments come by value, so the name goes in front of a private copy. A call
            // with two arguments reaches the handler with three elements.
            args.insert(args.begin(), self);
            CMDARGS list(args.data(), uint32_t(args.size()), kScriptTypeLua, context);
            row->handler(&net, result, list);
            return result;
        }
    // A misspelt name fails the test here instead of passing as an empty answer.
    ADD_FAILURE() << "no command " << name;
    return result;
}

// A command as scripts see it. The counts leave out the name in element 0.
struct ROW {
    const char* name;
    int32_t minArgs, maxArgs;
};

// Written out by hand as the expected table, in the same order. A new command needs a row at the
// same place here and a higher count in the test that follows.
const ROW kRows[] = {
    {"CreateMatch", 3, 3},
    {"QuickMatch", 1, 1},
    {"LeaveMatch", 0, 0},
    {"SetLocalReady", 1, 1},
    {"LaunchGame", 0, 0},
    {"GetMaxSearchResult", 0, 0},
    {"LogIn", 1, 1},
    {"IsLoggedIn", 1, 1},
    {"LoadGameList", 1, 1},
    {"StopGameList", 0, 0},
    {"SelectGame", 1, 1},
    {"Invite", 1, 1},
    {"CancelPendingInvitation", 0, 0},
    {"ClearStateString", 0, 0},
    {"CheckStateChange", 0, 0},
    {"GetPlayersCount", 0, 0},
    {"AreAllUsersReady", 0, 0},
    {"IsGameJoinable", 1, 1},
    {"IsJoinedMapAvailable", 0, 0},
    {"BindGamepadToMainProfile", 1, 1},
    {"IsXboxLiveAvailable", 0, 0},
    {"IsLocalUserLogged", 1, 1},
    {"ShowSignInUI", 0, 2},
    {"_DropPeer", 1, 1},
    {"IsOnLobbyState", 0, 0},
    {"NextLBPage", 0, 0},
    {"PrevLBPage", 0, 0},
    {"NextLBFilter", 0, 0},
    {"PrevLBFilter", 0, 0},
    {"NextLBTimeFrame", 0, 0},
    {"NextLBDataType", 0, 0},
    {"ShowLeaderboardGamercard", 0, 0},
    {"ShowSearchGamercard", 1, 1},
    {"ShowLocalLeaderboardGamercard", 0, 0},
    {"InitLeaderboard", 0, 2},
    {"ScrollUpLeaderboard", 0, 1},
    {"ScrollDownLeaderboard", 0, 1},
    {"ViewerHasContent", 0, 0},
    {"RegisterLeaderboardViewer", 2, 2},
    {"UnregisterLeaderboardViewer", 0, 0},
    {"GetPlayerSlot", 1, 1},
    {"IsPlayerReady", 1, 1},
    {"NeedToUpdateGamerCardMenu", 0, 0},
    {"TurnPlayerIntoAI", 1, 1},
    {"StartLoadingProcess", 0, 0},
    {"IsInvitationPending", 0, 0},
    {"MarkInvitationPending", 0, 0},
};

TEST(NetManCommands, FortySevenRowsInOrder)
{
    size_t i = 0;
    for (const CMDINFO* row = NETMANXA::s_commands; row->name; ++row, ++i) {
        // Stops the test before kRows is read past its end if the real table is longer.
        ASSERT_LT(i, std::size(kRows));
        EXPECT_STREQ(row->name, kRows[i].name);
        EXPECT_EQ(row->minArgs, kRows[i].minArgs) << row->name;
        EXPECT_EQ(row->maxArgs, kRows[i].maxArgs) << row->name;
        EXPECT_NE(row->handler, nullptr) << row->name;
    }
    // Catches a table that ends early, which the loop alone would accept.
    EXPECT_EQ(i, 47u);
    EXPECT_EQ(NETMANXA::s_runner.commands, NETMANXA::s_commands);
}

// Makes a Lua argument list: item "1" and n = 3 give "1,1,1", and n = 0 gives an empty list.
std::string Repeat(const char* item, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string(item);
    return out;
}

// Looks for the text anywhere inside a message, so callers can leave out prefixes and details they
// do not care about.
bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// Through the Lua binding: a call outside a row's range is reported and never reaches the row.
TEST(NetManCommands, CallsOutsideTheArgumentRangeAreRefused)
{
    // The runner is registered while the world is set up, which makes the netman table known to
    // the scripts run below.
    KERNELWORLD world(nullptr, [] { RegisterRunner(NETMANXA::s_runner); });
    INETMAN* saved = g_NetMan;
    auto net = std::make_unique<NETMANXA>();
    g_NetMan = net.get();
    // Drops what the setup reported. Each Take empties the list, so later checks see the messages
    // of one call only.
    world.errors.Take();
    for (const ROW& row : kRows) {
        SCOPED_TRACE(row.name);
        char expected[200];
        std::snprintf(expected, sizeof expected, "Incorrect argument count for function 'NETMANXA:%s' (min:%d max:%d)",
                      row.name, row.minArgs, row.maxArgs);
        // A row that takes no arguments at the least cannot be called with too few. CreateMatch (3
        // to 3) is tried with two and four arguments, ShowSignInUI (0 to 2) only with three.
        if (row.minArgs > 0) {
            world.RunLua(("netman." + std::string(row.name) + "(" + Repeat("1", row.minArgs - 1) + ")").c_str());
            EXPECT_TRUE(Contains(world.errors.Take(), expected));
        }
        world.RunLua(("netman." + std::string(row.name) + "(" + Repeat("1", row.maxArgs + 1) + ")").c_str());
        EXPECT_TRUE(Contains(world.errors.Take(), expected));
    }
    // Refused calls did not run: the flag stays clear and LogIn reported nothing of its own.
    EXPECT_FALSE(net->invitationPending);
    // LogIn reports a message of its own whenever it runs, so the absence of that message proves
    // the call was stopped before the row.
    world.RunLua("netman.LogIn()");
    EXPECT_FALSE(Contains(world.errors.Take(), "Can't log in on pc"));
    // Within range the row runs.
    EXPECT_TRUE(world.Lua("netman.MarkInvitationPending()").GetBool());
    EXPECT_TRUE(net->invitationPending);
    // Put back while net still exists, so the global never points at a destroyed manager.
    g_NetMan = saved;
}

// A profile whose log-in to the servers the test decides.
struct LOGINPROFILE : ANSWEREDPROFILE {
    // Starts logged in. Cases that need the opposite clear the flag on the profile itself.
    bool IsLoggedIntoServer() override { return loggedIn; }
    bool loggedIn = true;
};

// The manager over the empty transport, with what it reaches of the game recorded.
class EMPTYNETMAN : public NETMANXA {
public:
    // Null until a case supplies a game, which lets the commands be tried without one.
    VERURE* Game() const override { return game; }
    // Level 0 stands for no level. The id is written in both cases, and only the return value
    // tells whether there is something to play.
    bool LevelToPlay(int32_t& id) const override
    {
        id = level;
        return level != 0;
    }
    void SetScreen(const char* name) override { screens.emplace_back(name); }
    // Records the slot and reports success, so a test can tell whether a command got as far as
    // handing a player over.
    NETRESULT SendPlayerToAI(int32_t slot) override
    {
        sentToAI.push_back(slot);
        return NR_OK;
    }
    void RunLua(const char*) override {}
    VERURE* game = nullptr;
    int32_t level = 0;
    std::vector<std::string> screens;
    std::vector<int32_t> sentToAI;
};

// Installs the profile factory for the managers that each test builds and undoes it afterwards.
// The cases cast profiles to LOGINPROFILE, which is valid only because of this factory.
struct EmptyTransport : ProfileTest {
    EmptyTransport()
    {
        saved = g_NetMan;
        // Four slots make 0 to 3 the valid indexes, which is why the cases below probe -1 and 4.
        SetNetMaxValues(4, 4);
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new LOGINPROFILE(); };
    }
    ~EmptyTransport() override
    {
        g_NetMan = saved;
        ResetPluginFactoryTable();
    }
    INETMAN* saved = nullptr;
};

TEST_F(EmptyTransport, EveryRowAnswersAsTheEmptyTransportAllows)
{
    // One call from start to end: setup prepares a fresh manager, command and args make the call,
    // expected and report judge the answer, and check looks at what it left in the manager.
    struct CASE {
        const char* what;
        std::function<void(EMPTYNETMAN&)> setup;
        const char* command;
        std::vector<SRESULT> args;
        SRESULT expected;
        const char* report; // a message the call reports, or null for none
        std::function<void(EMPTYNETMAN&)> check;
    };
    auto nothing = [](EMPTYNETMAN&) {};
    // The game and the player outlive the managers, which last one case each. What a case changes
    // in the game is set again by the loop.
    RECORDINGGAME game;
    NETPLAYER slot2;
    // The profile index differs from the slot on purpose: the player sits in slot 2, so an answer
    // of 3 from GetPlayerSlot can only be the index.
    slot2.profileIndex = 3;
    slot2.peer = 0;
    slot2.ready = true;
    auto withPlayer = [&](EMPTYNETMAN& n) { n.players[2] = &slot2; };
    // The game knows its players by their profiles on this machine: slot 2 plays with profile 2.
    auto liveHost = [&](EMPTYNETMAN& n) {
        // The profile belongs to the manager of the current case, so the pointer has to be set
        // again for each one.
        slot2.profile = n.profiles[2].get();
        n.players[2] = &slot2;
        n.game = &game;
        n.sessionType = INETMAN::LIVE;
        n.state = NS_CREATING; // the host while it creates
    };
    // Many commands answer false both when they work and when they refuse. In those cases the
    // report or the check, not the answer, tells the two apart.
    const CASE cases[] = {
        {"CreateMatch with a level answers false", [](EMPTYNETMAN& n) { n.level = 7; n.sessionFlags = 1; },
         "CreateMatch", {Int(1), Int(0), Bool(true)}, Bool(false), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_EQ(n.sessionFlags, NETMANXA::kSessionFlagPrivate); }},
        {"CreateMatch without a profile", [](EMPTYNETMAN& n) { n.level = 7; n.profiles[0].reset(); }, "CreateMatch",
         {Int(1), Int(0), Bool(false)}, Bool(false), "NETMANXA::CreateMatch> invalid profile!", nothing},
        {"CreateMatch logged out",
         [](EMPTYNETMAN& n) {
             n.level = 7;
             // The log-in only comes into question for an online session, so the type is switched
             // before the profile is logged out.
             n.SetNextSessionType(INETMAN::LIVE);
             static_cast<LOGINPROFILE*>(n.profiles[0].get())->loggedIn = false;
         },
         "CreateMatch", {Int(1), Int(0), Bool(false)}, Bool(false),
         "User is not logged in to servers. Creation of the match aborted.", nothing},
        {"CreateMatch without a level", nothing, "CreateMatch", {Int(1), Int(0), Bool(false)}, Bool(false),
         "NETMANXA::CreateMatch> Can't find the level to play?", nothing},
        {"QuickMatch on a LAN answers FAILED", nothing, "QuickMatch", {Int(0)}, Int(NR_FAILED), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_EQ(n.sessionType, INETMAN::LAN); }},
        {"QuickMatch without a profile", [](EMPTYNETMAN& n) { n.profiles[0].reset(); }, "QuickMatch", {Int(0)},
         Bool(false), "NETMANXA::QuickMatch> invalid profile for quickmatch!", nothing},
        {"QuickMatch online sets the quick-match flag", [](EMPTYNETMAN& n) { n.SetNextSessionType(INETMAN::LIVE); },
         "QuickMatch", {Int(0)}, Bool(true), nullptr, [](EMPTYNETMAN& n) { EXPECT_TRUE(n.quickMatch); }},
        {"QuickMatch online logged out",
         [](EMPTYNETMAN& n) {
             // The same two steps as for CreateMatch. The check then makes sure that the refused
             // call did not set the quick-match flag.
             n.SetNextSessionType(INETMAN::LIVE);
             static_cast<LOGINPROFILE*>(n.profiles[0].get())->loggedIn = false;
         },
         "QuickMatch", {Int(0)}, Bool(false), "User is not logged in to servers. Join a match aborted.",
         [](EMPTYNETMAN& n) { EXPECT_FALSE(n.quickMatch); }},
        {"LeaveMatch answers false and sets the leaving flag", nothing, "LeaveMatch", {}, Bool(false), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_TRUE(n.leaving); }},
        {"LoadGameList 4 is out of range", nothing, "LoadGameList", {Int(4)}, Bool(false),
         "User index out of range, index value: 4. Join a match aborted.", nothing},
        {"LoadGameList -1 is out of range", nothing, "LoadGameList", {Int(-1)}, Bool(false),
         "User index out of range, index value: -1. Join a match aborted.", nothing},
        {"LoadGameList without that profile", [](EMPTYNETMAN& n) { n.profiles[2].reset(); }, "LoadGameList",
         {Int(2)}, Bool(false), "NETMANXA::LoadGameList> invalid profile to load game list", nothing},
        {"LoadGameList on a LAN", [](EMPTYNETMAN& n) { n.quickMatch = true; }, "LoadGameList", {Int(1)}, Bool(true),
         nullptr, [](EMPTYNETMAN& n) { EXPECT_FALSE(n.quickMatch); }},
        {"SetLocalReady finds no player", nothing, "SetLocalReady", {Int(0)}, Bool(false),
         "player pressing ready not found!", nothing},
        {"LaunchGame off the host", nothing, "LaunchGame", {}, Bool(false), nullptr, nothing},
        {"GetMaxSearchResult", nothing, "GetMaxSearchResult", {}, Int(5), nullptr, nothing},
        {"LogIn reports and answers true", nothing, "LogIn", {Int(0)}, Bool(true), "NETMANXA::LogIn> Can't log in on pc",
         nothing},
        {"IsLoggedIn", nothing, "IsLoggedIn", {Int(0)}, Bool(true), nullptr, nothing},
        {"StopGameList empties the list", [](EMPTYNETMAN& n) { n.SetSessionOwner(4, u"Ada"); }, "StopGameList", {},
         Bool(false), nullptr, [](EMPTYNETMAN& n) { EXPECT_EQ(std::u16string(n.GetSessionOwner(4)), u""); }},
        {"SelectGame with no results", nothing, "SelectGame", {Int(0)}, Bool(false), nullptr, nothing},
        {"Invite switches to the invitation screen", nothing, "Invite", {Int(0)}, Bool(true), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_EQ(n.screens, std::vector<std::string>{"menuonline/invite/menu"}); }},
        {"Invite without a profile", [](EMPTYNETMAN& n) { n.profiles[0].reset(); }, "Invite", {Int(2)}, Bool(false),
         "NETMANXA::Invite> invalid profile 2 for invitations", nothing},
        {"Invite logged out", [](EMPTYNETMAN& n) { static_cast<LOGINPROFILE*>(n.profiles[0].get())->loggedIn = false; },
         "Invite", {Int(0)}, Bool(false), "User is not logged in to servers. Join a match aborted.",
         [](EMPTYNETMAN& n) { EXPECT_TRUE(n.screens.empty()); }},
        {"MarkInvitationPending", nothing, "MarkInvitationPending", {}, Bool(true), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_TRUE(Cmd(n, "IsInvitationPending").GetBool()); }},
        {"CancelPendingInvitation", [](EMPTYNETMAN& n) { n.invitationPending = true; }, "CancelPendingInvitation", {},
         Bool(true), nullptr, [](EMPTYNETMAN& n) { EXPECT_FALSE(Cmd(n, "IsInvitationPending").GetBool()); }},
        {"IsInvitationPending clear", nothing, "IsInvitationPending", {}, Bool(false), nullptr, nothing},
        {"ClearStateString", nothing, "ClearStateString", {}, Bool(true), nullptr, nothing},
        {"CheckStateChange with nothing queued", nothing, "CheckStateChange", {}, Bool(false), nullptr, nothing},
        {"GetPlayersCount", withPlayer, "GetPlayersCount", {}, Int(1), nullptr, nothing},
        {"AreAllUsersReady", withPlayer, "AreAllUsersReady", {}, Bool(false), nullptr, nothing},
        {"IsGameJoinable with no results", nothing, "IsGameJoinable", {Int(0)}, Bool(false), nullptr, nothing},
        {"IsJoinedMapAvailable", nothing, "IsJoinedMapAvailable", {}, Bool(true), nullptr, nothing},
        {"BindGamepadToMainProfile", nothing, "BindGamepadToMainProfile", {Int(1)}, Bool(true), nullptr, nothing},
        {"IsXboxLiveAvailable", nothing, "IsXboxLiveAvailable", {}, Bool(true), nullptr, nothing},
        {"IsLocalUserLogged", nothing, "IsLocalUserLogged", {Int(0)}, Bool(true), nullptr, nothing},
        {"ShowSignInUI", nothing, "ShowSignInUI", {Int(0), Int(0)}, Bool(false), nullptr, nothing},
        {"_DropPeer", nothing, "_DropPeer", {Int(1)}, Bool(true), nullptr, nothing},
        {"IsOnLobbyState", nothing, "IsOnLobbyState", {}, Bool(false), nullptr, nothing},
        {"NextLBPage", nothing, "NextLBPage", {}, Bool(false), nullptr, nothing},
        {"PrevLBPage", nothing, "PrevLBPage", {}, Bool(false), nullptr, nothing},
        {"NextLBTimeFrame", nothing, "NextLBTimeFrame", {}, Bool(false), nullptr, nothing},
        {"NextLBDataType", nothing, "NextLBDataType", {}, Bool(false), nullptr, nothing},
        {"ShowSearchGamercard", nothing, "ShowSearchGamercard", {Int(3)}, Bool(true), nullptr, nothing},
        {"ShowLocalLeaderboardGamercard", nothing, "ShowLocalLeaderboardGamercard", {}, Bool(true), nullptr,
         nothing},
        {"InitLeaderboard", nothing, "InitLeaderboard", {}, Bool(false), nullptr, nothing},
        {"NextLBFilter without a viewer", nothing, "NextLBFilter", {}, Bool(false), nullptr, nothing},
        {"ScrollDownLeaderboard without a viewer", nothing, "ScrollDownLeaderboard", {}, Bool(false), nullptr,
         nothing},
        {"ViewerHasContent", nothing, "ViewerHasContent", {}, Bool(false), nullptr, nothing},
        {"GetPlayerSlot of a player", withPlayer, "GetPlayerSlot", {Int(2)}, Int(3), nullptr, nothing},
        {"GetPlayerSlot of an empty slot", nothing, "GetPlayerSlot", {Int(2)}, Int(-1), nullptr, nothing},
        {"GetPlayerSlot -1", withPlayer, "GetPlayerSlot", {Int(-1)}, Int(-1), nullptr, nothing},
        {"GetPlayerSlot 4", withPlayer, "GetPlayerSlot", {Int(4)}, Int(-1), nullptr, nothing},
        {"IsPlayerReady of a ready player", withPlayer, "IsPlayerReady", {Int(2)}, Bool(true), nullptr, nothing},
        {"IsPlayerReady of an empty slot", nothing, "IsPlayerReady", {Int(2)}, Bool(false), nullptr, nothing},
        {"IsPlayerReady 9", withPlayer, "IsPlayerReady", {Int(9)}, Bool(false), nullptr, nothing},
        {"TurnPlayerIntoAI as a LIVE host with a game", liveHost, "TurnPlayerIntoAI", {Int(2)}, Bool(false), nullptr,
         [&](EMPTYNETMAN& n) {
             // Two numberings meet here. The manager hands over its slot 2, while the game finds
             // its own slot 3 by the profile, which the loop set to 2.
             EXPECT_EQ(n.sentToAI, std::vector<int32_t>{2});
             // The game's slot of profile 2 is the computer's now.
             EXPECT_TRUE(game.slots[3].aiPlayer);
             EXPECT_EQ(game.slots[3].profile, -1);
         }},
        {"TurnPlayerIntoAI of an empty slot", liveHost, "TurnPlayerIntoAI", {Int(1)}, Bool(false), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_TRUE(n.sentToAI.empty()); }},
        {"TurnPlayerIntoAI in a LAN session",
         [&](EMPTYNETMAN& n) {
             // This case and the two after it start from the working setup and take away one
             // condition each: the online session, the game, or being host. The answer is false
             // either way, so the empty list is what shows the refusal.
             liveHost(n);
             n.sessionType = INETMAN::LAN;
         },
         "TurnPlayerIntoAI", {Int(2)}, Bool(false), nullptr, [](EMPTYNETMAN& n) { EXPECT_TRUE(n.sentToAI.empty()); }},
        {"TurnPlayerIntoAI without a game",
         [&](EMPTYNETMAN& n) {
             liveHost(n);
             n.game = nullptr;
         },
         "TurnPlayerIntoAI", {Int(2)}, Bool(false), nullptr, [](EMPTYNETMAN& n) { EXPECT_TRUE(n.sentToAI.empty()); }},
        {"TurnPlayerIntoAI off the host",
         [&](EMPTYNETMAN& n) {
             liveHost(n);
             n.state = NS_IDLE;
         },
         "TurnPlayerIntoAI", {Int(2)}, Bool(false), nullptr, [](EMPTYNETMAN& n) { EXPECT_TRUE(n.sentToAI.empty()); }},
        {"StartLoadingProcess outside a session", nothing, "StartLoadingProcess", {}, Bool(true), nullptr,
         [](EMPTYNETMAN& n) { EXPECT_FALSE(n.levelLoadedFlag); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The successful hand-over changes this slot, so it is rebuilt for every case. Profile 2
        // ties it to the player in the manager's slot 2.
        game.slots[3] = PLAYERSLOT();
        game.slots[3].profile = 2;
        // A new manager per case keeps flags, screens and removed profiles from reaching the next
        // one.
        EMPTYNETMAN net;
        g_NetMan = &net;
        c.setup(net);
        // Taken after the setup, so that only messages of the command itself are looked at.
        errors.Take();
        const SRESULT r = Cmd(net, c.command, c.args);
        // Ends the test on a wrong kind, before a value of that kind is read below.
        ASSERT_EQ(r.Kind(), c.expected.Kind());
        if (r.Is(SRKIND::BOOL))
            EXPECT_EQ(r.GetBool(), c.expected.GetBool());
        else
            EXPECT_EQ(r.GetInt(), c.expected.GetInt());
        const std::vector<std::string> reported = errors.Take();
        // With no expected report the messages are collected but not judged.
        if (c.report) {
            EXPECT_TRUE(Contains(reported, c.report)) << (reported.empty() ? "nothing" : reported.front());
        }
        c.check(net);
        // The player is a local of this test, so the slot is emptied before the manager goes. The
        // global is cleared next, for the same reason.
        net.players[2] = nullptr;
        g_NetMan = nullptr;
    }
}

TEST_F(EmptyTransport, StateChangesAndTheLobbyFlagAsTheMenusReadThem)
{
    EMPTYNETMAN net;
    g_NetMan = &net;
    // The change is queued, not applied. CheckStateChange takes one entry off the queue and the
    // three getters then give its values.
    net.OnStateChanged(NS_CREATING, NS_LOBBY, NR_OK);
    EXPECT_TRUE(Cmd(net, "CheckStateChange").GetBool());
    EXPECT_EQ(net.GetPrevQueueState(), NS_CREATING);
    EXPECT_EQ(net.GetNewQueueState(), NS_LOBBY);
    EXPECT_EQ(net.GetErrorQueueState(), NR_OK);
    // The single entry was used up by the first read.
    EXPECT_FALSE(Cmd(net, "CheckStateChange").GetBool());

    // A leave that ends a search or a join reads as coming from that state.
    for (int32_t during : {NS_SEARCHING, NS_JOINING, NS_LOBBY}) {
        SCOPED_TRACE(during);
        // Plays the part of the change the menus read last. LEAVING to IDLE after SEARCHING then
        // reads as SEARCHING to IDLE, while after LOBBY it stays LEAVING to IDLE.
        net.SetNewQueueState(during);
        net.OnStateChanged(NS_LEAVING, NS_IDLE, NR_ABORTEDBYUSER);
        EXPECT_TRUE(Cmd(net, "CheckStateChange").GetBool());
        EXPECT_EQ(net.GetPrevQueueState(), during == NS_LOBBY ? NS_LEAVING : during);
        EXPECT_EQ(net.GetNewQueueState(), NS_IDLE);
        EXPECT_EQ(net.GetErrorQueueState(), NR_ABORTEDBYUSER);
    }

    // The match commands start from an empty queue.
    net.OnStateChanged(NS_IDLE, NS_SEARCHING, NR_OK);
    Cmd(net, "LoadGameList", {Int(0)});
    EXPECT_FALSE(Cmd(net, "CheckStateChange").GetBool());

    NETPLAYER one;
    // One player in the lobby is a change against the empty lobby, but the refresh flag rises only
    // when UpdateLobby compares the two.
    net.players[0] = &one;
    EXPECT_FALSE(Cmd(net, "NeedToUpdateGamerCardMenu").GetBool());
    net.UpdateLobby();
    EXPECT_TRUE(Cmd(net, "NeedToUpdateGamerCardMenu").GetBool());
    // Reading the flag clears it, so one change gives one refresh.
    EXPECT_FALSE(Cmd(net, "NeedToUpdateGamerCardMenu").GetBool());
    net.UpdateLobby(); // nothing changed: no refresh
    EXPECT_FALSE(Cmd(net, "NeedToUpdateGamerCardMenu").GetBool());
    net.players[0] = nullptr;
    g_NetMan = nullptr;
}

// ---- two managers over the UDP transport ----

struct UdpCommands : UDPSESSION {
    // Runs a command with the given side current, then makes side 0 current again, so the order of
    // calls in a test does not matter to the globals.
    SRESULT On(int side, const char* name, std::vector<SRESULT> args = {})
    {
        Use(side);
        const SRESULT r = Cmd(Net(side), name, std::move(args));
        Use(0);
        return r;
    }
    // The state changes the menus read, in order, as "previous>new result".
    std::vector<std::string> Changes(int side)
    {
        std::vector<std::string> out;
        // Reads until the queue is empty. A later call therefore lists only what came after this
        // one, and a test can also call it just to drop old entries.
        while (On(side, "CheckStateChange").GetBool()) {
            const UDPNETMAN& n = Net(side);
            out.push_back(std::to_string(n.GetPrevQueueState()) + ">" + std::to_string(n.GetNewQueueState()) + " " +
                          std::to_string(n.GetErrorQueueState()));
        }
        return out;
    }
    // Writes an expected change in the form Changes produces, the result as a number.
    static std::string Change(int32_t from, int32_t to, NETRESULT r = NR_OK)
    {
        return std::to_string(from) + ">" + std::to_string(to) + " " + std::to_string(int(r));
    }
    // An empty slot counts as not ready, so a false answer alone does not prove that a player is
    // there.
    bool SlotReady(int side, int32_t slot)
    {
        const NETPLAYER* p = Net(side).GetPlayer(slot);
        return p && p->IsReady();
    }
};

TEST_F(UdpCommands, CreateListSelectReadyLaunchAndLeave)
{
    Add(u"Host");
    Add(u"Guest");
    // The offer carries level 7 and the guest knows that level. Without the second line the guest
    // would have no map to join with.
    Net(0).currentLevel = 7;
    Net(1).knownLevels = {7};
    ASSERT_TRUE(On(0, "CreateMatch", {Int(1), Int(0), Bool(true)}).GetBool());
    EXPECT_EQ(Net(0).GetState(), NS_LOBBY);
    // The flag is set by the third argument. The match still appears in the guest's list below.
    EXPECT_EQ(Net(0).sessionFlags & NETMANXA::kSessionFlagPrivate, NETMANXA::kSessionFlagPrivate);

    ASSERT_TRUE(On(1, "LoadGameList", {Int(0)}).GetBool());
    // The search runs over several steps and falls back to IDLE when it ends; the results are read
    // only after that.
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_IDLE; }));
    EXPECT_EQ(std::u16string(Net(1).GetSessionOwner(0)), u"Host");
    EXPECT_TRUE(On(1, "IsGameJoinable", {Int(0)}).GetBool());
    // There is one offer, so index 1 is already past the results.
    EXPECT_FALSE(On(1, "IsGameJoinable", {Int(1)}).GetBool());
    ASSERT_TRUE(On(1, "SelectGame", {Int(0)}).GetBool());
    // Waits for both ends, since the guest may reach the lobby and the host count two players at
    // different steps.
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_LOBBY && Net(0).PlayerCount() == 2; }, 400));
    EXPECT_EQ(On(1, "GetPlayersCount").GetInt(), 2);
    EXPECT_TRUE(On(1, "IsOnLobbyState").GetBool());

    // Neither queue was read before, so each gives its side's whole story so far. Reading also
    // empties them for the check after the launch.
    EXPECT_EQ(Changes(0), (std::vector<std::string>{Change(NS_IDLE, NS_CREATING), Change(NS_CREATING, NS_LOBBY)}));
    EXPECT_EQ(Changes(1), (std::vector<std::string>{Change(NS_IDLE, NS_SEARCHING), Change(NS_SEARCHING, NS_IDLE),
                                                    Change(NS_IDLE, NS_JOINING), Change(NS_JOINING, NS_LOBBY)}));

    // Ready flags: each side toggles its own; the roster carries them to everyone.
    EXPECT_FALSE(On(0, "AreAllUsersReady").GetBool());
    // Argument 0 is the guest's local profile, while its player sits in slot 1 on both machines.
    // Slot 0 is the host's.
    ASSERT_TRUE(On(1, "SetLocalReady", {Int(0)}).GetBool());
    ASSERT_TRUE(Until([&] { return SlotReady(0, 1) && SlotReady(1, 1); }));
    // One ready player of two is not enough, on either side.
    EXPECT_FALSE(On(0, "AreAllUsersReady").GetBool());
    EXPECT_FALSE(On(1, "AreAllUsersReady").GetBool());
    ASSERT_TRUE(On(0, "SetLocalReady", {Int(0)}).GetBool());
    // Only the guest has to be waited for, as the host set its own flag directly.
    ASSERT_TRUE(Until([&] { return SlotReady(1, 0); }));
    EXPECT_TRUE(On(0, "AreAllUsersReady").GetBool());
    EXPECT_TRUE(On(1, "AreAllUsersReady").GetBool());
    EXPECT_TRUE(On(0, "IsPlayerReady", {Int(1)}).GetBool());
    // The lobby refresh saw the ready count change.
    EXPECT_TRUE(On(0, "NeedToUpdateGamerCardMenu").GetBool());
    // The same command again takes the ready flag back, and the change has to reach both sides
    // like the first one.
    ASSERT_TRUE(On(1, "SetLocalReady", {Int(0)}).GetBool());
    ASSERT_TRUE(Until([&] { return !SlotReady(0, 1) && !SlotReady(1, 1); }));
    EXPECT_FALSE(On(0, "AreAllUsersReady").GetBool());
    // A slot of another machine is not this one's to set.
    Use(1);
    // Called on the manager directly, so the side is made current by hand. Slot 0 holds the host's
    // player, which the guest may not change.
    EXPECT_EQ(Net(1).SetPlayerReady(Net(1).GetPlayer(0), true), NR_INVALIDPEER);

    EXPECT_FALSE(On(1, "LaunchGame").GetBool());
    // The guest took its ready flag back above, so the launch does not depend on everyone being
    // ready. It does depend on being the host.
    EXPECT_TRUE(On(0, "LaunchGame").GetBool());
    ASSERT_TRUE(Until([&] { return Net(0).GetState() == NS_PLAYING && Net(1).GetState() == NS_PLAYING; }));
    EXPECT_EQ(Changes(1), (std::vector<std::string>{Change(NS_LOBBY, NS_STARTING), Change(NS_STARTING, NS_PLAYING)}));

    // False because there is no search to stop, yet the stored results are emptied all the same,
    // as the next two checks show.
    EXPECT_FALSE(On(1, "StopGameList").GetBool()); // no search runs
    EXPECT_EQ(std::u16string(Net(1).GetSessionOwner(0)), u"");
    EXPECT_EQ(std::u16string(Net(1).GetSessionMap(0)), u"");

    EXPECT_TRUE(On(1, "LeaveMatch").GetBool());
    // Leaving takes effect at once on the side that leaves. The host learns of it over the
    // transport and has to be waited for.
    EXPECT_EQ(Net(1).GetState(), NS_IDLE);
    ASSERT_TRUE(Until([&] { return Net(0).PlayerCount() == 1; }));
    EXPECT_TRUE(On(0, "LeaveMatch").GetBool());
    EXPECT_EQ(Net(0).GetState(), NS_IDLE);
}

TEST_F(UdpCommands, QuickMatchSearchesAndJoinsTheFirstKnownOffer)
{
    Add(u"Host");
    Add(u"Guest");
    Net(0).currentLevel = 7;
    Net(1).knownLevels = {7};
    ASSERT_TRUE(On(0, "CreateMatch", {Int(1), Int(0), Bool(false)}).GetBool());
    EXPECT_EQ(Net(0).sessionFlags & NETMANXA::kSessionFlagPrivate, 0u);
    // Over this transport the call starts a search and answers with an integer, NR_PENDING, in
    // place of the boolean seen in other cases.
    const SRESULT r = On(1, "QuickMatch", {Int(0)});
    ASSERT_TRUE(r.Is(SRKIND::INT));
    EXPECT_EQ(r.GetInt(), NR_PENDING);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_LOBBY; }, 400));
    // The search's end went straight on to the join: it is not queued.
    EXPECT_EQ(Changes(1), (std::vector<std::string>{Change(NS_IDLE, NS_SEARCHING), Change(NS_IDLE, NS_JOINING),
                                                    Change(NS_JOINING, NS_LOBBY)}));
    // The results of the search are gone once the join has used them.
    EXPECT_EQ(Net(1).GetMatchingResultCount(), 0);

    // An offer of a level unknown here is not joined: the search ends in IDLE.
    Use(1);
    Net(1).LeaveSession();
    // Called only to empty the queue, so that the changes caused by leaving do not mix with those
    // of the next search.
    Changes(1);
    // The host's offer is still up, but its level 7 is now unknown to the guest.
    Net(1).knownLevels.clear();
    EXPECT_EQ(On(1, "QuickMatch", {Int(0)}).GetInt(), NR_PENDING);
    ASSERT_TRUE(Until([&] { return Net(1).GetState() == NS_IDLE; }, 100));
    // The guest was IDLE before the call too, so the wait alone proves little. The two entries
    // show that a search did start and end without a join.
    EXPECT_EQ(Changes(1), (std::vector<std::string>{Change(NS_IDLE, NS_SEARCHING), Change(NS_SEARCHING, NS_IDLE)}));
}

} // namespace
} // namespace vossik_test

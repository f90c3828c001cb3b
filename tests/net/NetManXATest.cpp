// The game's network manager: its attributes, the empty transport, the queue of state changes
// and the session bookkeeping, the per-frame duties on a fake clock, the profile exchange and the
// reactions to players coming and going, over a two-manager loopback.
#include "GameLoopback.h"
#include "../game/HudScoreLabels.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/PluginFactoryTable.h"
#include "game/templates/LevelConfig.h"
#include "game/front/Zider.h"
#include "net/GameProfilesXA.h"
#include "game/common/GameMessages.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace vossik_test {
namespace {

TEST(NetManXA, LowersTheLimitsAndStaysIdleWithoutATransport)
{
    ERRORCAPTURE errors;
    INETMAN* saved = g_NetMan;
    g_NetMan = nullptr;
    const uint8_t peers = g_NetMaxPeers, players = g_NetMaxPlayers;
    NETMANXA::Install();
    EXPECT_EQ(g_NetMaxPeers, 4);
    EXPECT_EQ(g_NetMaxPlayers, 4);
    EXPECT_EQ(g_UpdatePlayerProfiles, &UpdateAllProfiles);
    std::unique_ptr<INETMAN> made(PLUGINFACTORYTABLE.NETMAN());
    auto* xa = dynamic_cast<NETMANXA*>(made.get());
    ASSERT_NE(xa, nullptr);
    EXPECT_EQ(xa->peers.size(), 4u);
    EXPECT_EQ(xa->players.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        auto* profile = dynamic_cast<NETPLAYERPROFILEXA*>(xa->profiles[i].get());
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetLocalIndex(), i);
        EXPECT_EQ(profile->m_playerProfLocalIdx, i);
    }
    g_NetMan = xa;
    // The level list unlocks up to the first profile's next level, 1 in a fresh record.
    ASSERT_NE(LEVELCONFIGMANAGER::s_unlockedLevel, nullptr);
    EXPECT_EQ(LEVELCONFIGMANAGER::s_unlockedLevel(), 1);
    GAMEPROFILESXA::Profile(0)->record.nextLevel = 6;
    EXPECT_EQ(LEVELCONFIGMANAGER::s_unlockedLevel(), 6);
    EXPECT_FALSE(SetNetMaxValues(8, 32));
    EXPECT_EQ(g_NetMaxPeers, 4);

    // Headless: Init fails, so the receive step never runs a duty and the state stays IDLE.
    EXPECT_FALSE(xa->CanStartTransport());
    EXPECT_EQ(xa->sessionType, INETMAN::LOCAL);
    xa->invitationPending = true;
    xa->ReceiveStep();
    EXPECT_EQ(xa->GetState(), NS_IDLE);
    EXPECT_TRUE(xa->StateQueue().empty());
    NETMSG m(40);
    EXPECT_EQ(xa->SendMsgToAll(m, 0), NR_NOTCONNECTED);

    g_NetMan = saved;
    g_NetMaxPeers = peers;
    g_NetMaxPlayers = players;
    ResetPluginFactoryTable();
}

TEST(NetManXA, AttributesInOrderAndCopied)
{
    struct ROW {
        const char* name;
        int32_t type;
        int32_t count;
    };
    const ROW rows[] = {
        {"NextSessionType", ATT_ENUM, 1},      {"PlayerNames", ATT_WBUFFER, 4},
        {"NetPlayerColor", ATT_WBUFFER, 1},    {"StateString", ATT_WBUFFER, 1},
        {"ViewerGamepad", ATT_INT, 1},         {"MatchingResultCount", ATT_INT, 1},
        {"SessionOwner", ATT_WBUFFER, 5},      {"SessionMap", ATT_WBUFFER, 5},
        {"LeadNameResults", ATT_WBUFFER, 50},  {"LeadPosResults", ATT_WBUFFER, 50},
        {"LeadScoreResults", ATT_WBUFFER, 50}, {"LeadTimeResults", ATT_WBUFFER, 50},
        {"NewQueueState", ATT_ENUM, 1},        {"PrevQueueState", ATT_ENUM, 1},
        {"ErrorQueueState", ATT_ENUM, 1},      {"KickFromGameTimer", ATT_WBUFFER, 1},
    };
    const ATTINFO* att = NETMANXA::s_attributes;
    for (const ROW& r : rows) {
        ASSERT_NE(att->name, nullptr) << r.name;
        EXPECT_STREQ(att->name, r.name);
        EXPECT_EQ(att->type, r.type) << r.name;
        EXPECT_EQ(att->count, r.count) << r.name;
        ++att;
    }
    EXPECT_EQ(att->type, ATT_END);
    EXPECT_STREQ(NETMANXA::s_attributes[0].enumNames + kEnumNameField, "LAN");

    NETMANXA a, b;
    EXPECT_EQ(a.GetNextSessionType(), INETMAN::LAN);
    a.SetNextSessionType(INETMAN::LIVE);
    a.SetPlayerNames(3, u"Fourth");
    a.SetNetPlayerColor(u"red");
    a.SetStateString(u"state");
    a.SetViewerGamepad(2);
    a.SetMatchingResultCount(7);
    a.SetSessionOwner(4, u"owner");
    a.SetSessionMap(0, u"map");
    a.SetLeadNameResults(49, u"n");
    a.SetLeadPosResults(1, u"p");
    a.SetLeadScoreResults(2, u"s");
    a.SetLeadTimeResults(3, u"t");
    a.SetNewQueueState(NS_LOBBY);
    a.SetPrevQueueState(NS_JOINING);
    a.SetErrorQueueState(NR_SESSIONFULL);
    a.SetKickFromGameTimer(u"3");
    a.SetFakeLagMean(0.5f);
    a.SetPlayerNames(4, u"outside"); // no fifth slot
    a.SetSessionOwner(0, std::u16string(600, u'x').c_str());
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_EQ(b.GetNextSessionType(), INETMAN::LIVE);
    EXPECT_EQ(std::u16string(b.GetPlayerNames(3)), u"Fourth");
    EXPECT_EQ(std::u16string(b.GetPlayerNames(4)), u"");
    EXPECT_EQ(std::u16string(b.GetNetPlayerColor()), u"red");
    EXPECT_EQ(std::u16string(b.GetStateString()), u"state");
    EXPECT_EQ(b.GetViewerGamepad(), 2);
    EXPECT_EQ(b.GetMatchingResultCount(), 7);
    EXPECT_EQ(std::u16string(b.GetSessionOwner(4)), u"owner");
    EXPECT_EQ(std::u16string(b.GetSessionOwner(0)).size(), 511u);
    EXPECT_EQ(std::u16string(b.GetSessionMap(0)), u"map");
    EXPECT_EQ(std::u16string(b.GetLeadNameResults(49)), u"n");
    EXPECT_EQ(std::u16string(b.GetLeadPosResults(1)), u"p");
    EXPECT_EQ(std::u16string(b.GetLeadScoreResults(2)), u"s");
    EXPECT_EQ(std::u16string(b.GetLeadTimeResults(3)), u"t");
    EXPECT_EQ(b.GetNewQueueState(), NS_LOBBY);
    EXPECT_EQ(b.GetPrevQueueState(), NS_JOINING);
    EXPECT_EQ(b.GetErrorQueueState(), NR_SESSIONFULL);
    EXPECT_EQ(std::u16string(b.GetKickFromGameTimer()), u"3");
    EXPECT_EQ(b.GetFakeLagMean(), 0.5f);
}

// Every row of a text list reads empty until written; the first text gives the list all its rows,
// so a later text at any row up to the last is kept. An empty text on a list never written, or an
// index outside the rows, changes nothing.
TEST(NetManXA, TextListsReadEmptyUntilWrittenThenKeepEveryRow)
{
    struct LIST {
        const char* name;
        int32_t rows;
        void (NETMANXA::*set)(int32_t, const char16_t*);
        const char16_t* (NETMANXA::*get)(int32_t) const;
    };
    const LIST lists[] = {
        {"PlayerNames", 4, &NETMANXA::SetPlayerNames, &NETMANXA::GetPlayerNames},
        {"SessionOwner", 5, &NETMANXA::SetSessionOwner, &NETMANXA::GetSessionOwner},
        {"SessionMap", 5, &NETMANXA::SetSessionMap, &NETMANXA::GetSessionMap},
        {"LeadNameResults", 50, &NETMANXA::SetLeadNameResults, &NETMANXA::GetLeadNameResults},
        {"LeadPosResults", 50, &NETMANXA::SetLeadPosResults, &NETMANXA::GetLeadPosResults},
        {"LeadScoreResults", 50, &NETMANXA::SetLeadScoreResults, &NETMANXA::GetLeadScoreResults},
        {"LeadTimeResults", 50, &NETMANXA::SetLeadTimeResults, &NETMANXA::GetLeadTimeResults},
    };
    for (const LIST& list : lists) {
        NETMANXA n;
        const auto row = [&](int32_t i) { return std::u16string((n.*list.get)(i)); };
        (n.*list.set)(1, u"");
        (n.*list.set)(2, nullptr);
        (n.*list.set)(-1, u"before");
        (n.*list.set)(list.rows, u"past");
        for (int32_t i = -1; i <= list.rows; ++i)
            EXPECT_EQ(row(i), u"") << list.name << " " << i;

        (n.*list.set)(1, u"first");
        (n.*list.set)(list.rows - 1, u"last");
        (n.*list.set)(list.rows, u"past");
        for (int32_t i = -1; i <= list.rows; ++i)
            EXPECT_EQ(row(i), i == 1 ? u"first" : i == list.rows - 1 ? u"last" : u"") << list.name << " " << i;
        (n.*list.set)(1, nullptr);
        EXPECT_EQ(row(1), u"") << list.name;
        EXPECT_EQ(row(list.rows - 1), u"last") << list.name;
    }
}

// Which changes reach the queue: all but a quick match going on and a leave while searching or
// joining; more than eight are kept in order.
TEST_F(GAMESESSION, StateChangesQueueAsTheMenusNeed)
{
    LOOPNETMANXA& n = Net(0);
    n.sessionType = INETMAN::LOCAL;
    n.searchResults = {{11, 5}, {12, 9}, {13, 3}};
    n.knownLevels = {3, 9};
    struct CASE {
        int32_t previous, next;
        NETRESULT result;
        bool quick;
        int32_t searchCount;
        NETRESULT join;
        bool queued;
    };
    const CASE cases[] = {
        {NS_SEARCHING, NS_IDLE, NR_OK, true, 3, NR_OK, false},    // the quick match goes on
        {NS_SEARCHING, NS_IDLE, NR_OK, true, 3, NR_FAILED, true}, // its join failed
        {NS_SEARCHING, NS_IDLE, NR_FAILED, true, 3, NR_OK, true}, // the search failed
        {NS_SEARCHING, NS_IDLE, NR_OK, false, 3, NR_OK, true},    // no quick match
        {NS_SEARCHING, NS_IDLE, NR_OK, true, 0, NR_OK, true},     // nothing found
        {NS_SEARCHING, NS_LEAVING, NR_OK, false, -1, NR_OK, false},
        {NS_JOINING, NS_LEAVING, NR_FAILED, false, -1, NR_OK, false},
        {NS_LOBBY, NS_LEAVING, NR_OK, false, -1, NR_OK, true},
        {NS_IDLE, NS_CREATING, NR_OK, false, -1, NR_OK, true},
        {NS_CREATING, NS_LOBBY, NR_OK, false, -1, NR_OK, true},
        {NS_LOBBY, NS_STARTING, NR_OK, false, -1, NR_OK, true},
        {NS_STARTING, NS_PLAYING, NR_OK, false, -1, NR_OK, true},
        {NS_PLAYING, NS_ENDING, NR_OK, false, -1, NR_OK, true},
        {NS_ENDING, NS_LOBBY, NR_OK, false, -1, NR_OK, true},
    };
    std::vector<NETMANXA::STATECHANGE> expected;
    for (const CASE& c : cases) {
        n.quickMatch = c.quick;
        n.searchCount = c.searchCount;
        n.joinResult = c.join;
        n.nextSearchResult = 0;
        n.OnStateChanged(c.previous, c.next, c.result);
        if (c.queued)
            expected.push_back({c.previous, c.next, c.result});
        ASSERT_EQ(n.StateQueue().size(), expected.size()) << c.previous << " -> " << c.next;
    }
    EXPECT_GT(expected.size(), 8u);
    // The quick match joined the first result whose level is known here, session 12.
    EXPECT_EQ(n.joined.front(), 12);
    for (const NETMANXA::STATECHANGE& e : expected) {
        ASSERT_TRUE(n.PopStateChange());
        EXPECT_EQ(n.GetPrevQueueState(), e.previous);
        EXPECT_EQ(n.GetNewQueueState(), e.next);
        EXPECT_EQ(n.GetErrorQueueState(), e.result);
    }
    EXPECT_FALSE(n.PopStateChange());
    EXPECT_TRUE(errors.Take().empty()); // a LOCAL session keeps no books
}

TEST_F(GAMESESSION, QuickSearchWalksTheResultsLeft)
{
    LOOPNETMANXA& n = Net(0);
    n.searchResults = {{1, 4}, {2, 8}, {3, 4}, {4, 6}};
    n.knownLevels = {8, 6};
    EXPECT_TRUE(n.JoinQuickSearch());
    EXPECT_EQ(n.GetMatchingResultCount(), 2);
    EXPECT_TRUE(n.JoinQuickSearch());
    EXPECT_EQ(n.GetMatchingResultCount(), 0);
    EXPECT_FALSE(n.JoinQuickSearch());
    EXPECT_EQ(n.joined, (std::vector<int32_t>{2, 4}));
    n.searchCount = 0;
    n.SetMatchingResultCount(5);
    n.OnSearchFinished();
    EXPECT_EQ(n.nextSearchResult, 0);
    EXPECT_EQ(n.GetMatchingResultCount(), 0);
}

TEST_F(GAMESESSION, SessionBookkeepingOutsideLocal)
{
    LOOPNETMANXA& n = Net(0);
    struct CASE {
        int32_t previous, next;
        bool failedStart;
        bool startCleared; // start time -1 and the leaving flag clear
        bool lobbyCleared;
        bool backToLocal;
    };
    const CASE cases[] = {
        {NS_IDLE, NS_CREATING, false, true, false, false},   {NS_STARTING, NS_IDLE, true, false, false, false},
        {NS_STARTING, NS_LOBBY, true, false, false, false},  {NS_CREATING, NS_LOBBY, false, false, true, false},
        {NS_ENDING, NS_LOBBY, false, false, false, false},   {NS_PLAYING, NS_IDLE, false, false, false, true},
        {NS_SEARCHING, NS_IDLE, false, false, false, false},
    };
    for (const CASE& c : cases) {
        n.sessionType = INETMAN::LAN;
        n.state = c.next;
        n.startTime = 5.0f;
        n.leaving = true;
        n.lobbyPlayers = n.lobbyReady = 2;
        n.lobbyForce = true;
        n.OnStateChanged(c.previous, c.next, NR_OK);
        const std::string what = std::to_string(c.previous) + " -> " + std::to_string(c.next);
        EXPECT_EQ(errors.Take(),
                  c.failedStart ? std::vector<std::string>{"Failed to start game"} : std::vector<std::string>{})
            << what;
        EXPECT_EQ(n.startTime, c.startCleared ? -1.0f : 5.0f) << what;
        EXPECT_EQ(n.leaving, !c.startCleared) << what;
        EXPECT_EQ(n.lobbyPlayers == 0 && n.lobbyReady == 0 && !n.lobbyForce, c.lobbyCleared) << what;
        EXPECT_EQ(n.sessionType, c.backToLocal ? INETMAN::LOCAL : INETMAN::LAN) << what;
    }
}

TEST_F(GAMESESSION, InvitationPromptOnceWhilePendingAndNotLoading)
{
    VERURE game;
    LOOPNETMANXA& n = Net(0);
    n.OnInvitationAccepted();
    EXPECT_TRUE(n.invitationPending);
    EXPECT_TRUE(n.shown.empty()); // not in the lobby
    Frame();
    EXPECT_TRUE(n.shown.empty()); // no game object
    n.game = &game;
    game.loading = true;
    Frame();
    EXPECT_TRUE(n.shown.empty());
    game.loading = false;
    Frame();
    Frame();
    EXPECT_EQ(n.shown, std::vector<std::string>{"invite/confirm"});
    n.displayed.clear(); // answered; still pending: asked again
    Frame();
    EXPECT_EQ(n.shown.size(), 2u);
    n.state = NS_LOBBY;
    n.OnInvitationAccepted();
    EXPECT_EQ(n.shown.back(), "invite/confirm_lobby");
}

struct AutoKick : GAMESESSION {
    AutoKick()
    {
        game.playing = true;
        Connect(NS_PLAYING, INETMAN::LIVE);
        Net(0).game = &game;
    }
    // Frames until the predicate holds (at most limit); the seconds of fake time taken.
    template <class F>
    float RunUntil(F done, int limit = 1000)
    {
        int frames = 0;
        while (!done() && frames < limit) {
            Frame();
            ++frames;
        }
        return float(frames) / 60.0f;
    }
    VERURE game;
};

TEST_F(AutoKick, WarnsAfterTheTimeoutCountsDownAndKicks)
{
    LOOPNETMANXA& n = Net(0);
    std::vector<std::u16string> shownTimer;
    const float warned = RunUntil([&] { return n.kickWarning; });
    EXPECT_NEAR(warned, 2.0f, 2.5f / 60.0f);
    EXPECT_EQ(n.shown, std::vector<std::string>{"autokick/warning"});
    float kicked = warned;
    for (int f = 0; f < 400 && n.quits == 0; ++f) {
        Frame();
        kicked += 1.0f / 60.0f;
        const std::u16string t = n.GetKickFromGameTimer();
        if (shownTimer.empty() || shownTimer.back() != t)
            shownTimer.push_back(t);
    }
    EXPECT_EQ(shownTimer, (std::vector<std::u16string>{u"3", u"2", u"1", u"0"}));
    EXPECT_NEAR(kicked, 5.0f, 3.0f / 60.0f);
    EXPECT_EQ(n.quits, 1);
    EXPECT_EQ(n.shown, (std::vector<std::string>{"autokick/warning", "autokick/kicked"}));
    EXPECT_EQ(n.displayed.count("autokick/warning"), 0u);
    EXPECT_FALSE(n.kickWarning);
}

TEST_F(AutoKick, PadActivityResets)
{
    LOOPNETMANXA& n = Net(0);
    struct CASE {
        const char* what;
        bool button;
        int32_t axis;
        bool resets;
    };
    const CASE cases[] = {
        {"button", true, 0, true},        {"axis past half", false, 16001, true}, {"axis at half", false, 16000, false},
        {"raw axis", false, 1000, false}, {"axis held", false, -20000, true}, // the change counts once
    };
    for (const CASE& c : cases) {
        n.pad = {};
        RunUntil([&] { return n.idleTimer < 1.0f && !n.kickWarning; });
        n.pad.anyButton = c.button;
        n.pad.axes[2] = c.axis;
        Frame();
        n.pad.anyButton = false;
        EXPECT_EQ(n.idleTimer > 1.9f, c.resets) << c.what;
        if (c.resets)
            RunUntil([&] { return n.idleTimer < 1.0f; });
        Frame();
        EXPECT_LT(n.idleTimer, 1.0f) << c.what << ": a held axis counts once";
        n.ResetAutoKick();
    }
}

TEST_F(AutoKick, LosingTheConditionsRemovesTheWarning)
{
    LOOPNETMANXA& n = Net(0);
    RunUntil([&] { return n.kickWarning; });
    RunUntil([&] { return n.kickCountdown < 1.5f; });
    game.playing = false;
    Frame();
    EXPECT_EQ(n.removed.back(), "autokick/warning");
    EXPECT_EQ(n.kickCountdown, 3.0f);
    EXPECT_TRUE(n.kickWarning); // the flag stays on
    for (int f = 0; f < 600; ++f)
        Frame();
    EXPECT_EQ(n.quits, 0);

    // Not LIVE, or alone: no timer runs.
    for (int32_t type : {int32_t(INETMAN::LAN), int32_t(INETMAN::LIVE)}) {
        n.ResetAutoKick();
        game.playing = true;
        n.sessionType = type;
        if (type == INETMAN::LIVE)
            n.players[1] = nullptr;
        const float before = n.idleTimer;
        Frame();
        EXPECT_EQ(n.idleTimer, before);
    }
}

// Two of four peers present: the absent slots are preset, the host starts once both bits are
// set, and both machines reach the start of play at the same clock.
TEST_F(GAMESESSION, SynchronisedStartWithTwoPeers)
{
    VERURE games[2];
    Connect(NS_PLAYING, INETMAN::LAN);
    for (int i = 0; i < 2; ++i) {
        Net(i).game = &games[i];
        games[i].loading = true;
        games[i].loadingStep = LOADING_REPORT_LOADED;
        Net(i).SetAbsentPeersLoaded();
        EXPECT_EQ(Net(i).finishedLoadingMask, 0b1100u);
    }
    Net(0).ReportFinishedLoading();
    for (int f = 0; f < 30; ++f)
        Frame();
    EXPECT_EQ(Net(0).startTime, -1.0f); // still waiting for the client
    EXPECT_TRUE(MessagesOfType(link[0].sent, GMT_END_LOADING).empty());

    Use(1);
    Net(1).ReportFinishedLoading();
    EXPECT_TRUE(Net(1).IsConnected());
    Frame();
    Frame();
    ASSERT_GT(Net(0).startTime, 0.0f);
    EXPECT_EQ(Net(0).finishedLoadingMask, 0u);
    EXPECT_EQ(MessagesOfType(link[0].sent, GMT_END_LOADING).size(), 1u);
    EXPECT_NEAR(Net(1).startTime, Net(0).startTime, 1e-3f);
    const float start = Net(0).startTime;
    int steps[2] = {};
    float reached[2] = {};
    for (int f = 0; f < 120; ++f) {
        Frame();
        for (int i = 0; i < 2; ++i)
            if (games[i].loadingStep == LOADING_SET_UP_LEVEL && steps[i]++ == 0)
                reached[i] = Net(i).sessionTime;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(games[i].loadingStep, LOADING_SET_UP_LEVEL) << i;
        EXPECT_GE(reached[i], start) << i;
        EXPECT_LT(reached[i], start + 1.5f / 60.0f) << i;
    }
    EXPECT_EQ(MessagesOfType(link[0].sent, GMT_END_LOADING).size(), 1u);
}

// The exchange of profile data: a remote profile asks the peer its slot plays on for the
// profile's index there; that local profile answers with its slot.
TEST_F(GAMESESSION, ProfileDataRequestAndAnswer)
{
    Connect();
    EXPECT_FALSE(Profile(0, 0)->RequestRemoteData());
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{
                  "NETPLAYERPROFILE::RequestRemoteData-> Trying to request remote data for a local profile"});

    Net(0).OnPlayerJoined(1);
    Frame();
    EXPECT_EQ(MessagesOfType(link[0].sent, NMT_PROFILE_DATA_REQUEST),
              std::vector<std::vector<uint8_t>>{PythonPack("u8 8;u8 0")});
    Frame();
    EXPECT_EQ(MessagesOfType(link[1].sent, NMT_PROFILE_DATA_ANSWER),
              std::vector<std::vector<uint8_t>>{PythonPack("u8 9;u8 1")});
    Frame();
    EXPECT_EQ(Profile(0, 1)->answers, 1);
    EXPECT_EQ(Profile(0, 0)->answers, 0);

    // A request for a remote profile, and an answer for a local one, are refused.
    Use(1);
    EXPECT_FALSE(Profile(1, 1)->ProcessDataRequestFrom(0));
    NETMSG answer(NMT_PROFILE_DATA_ANSWER);
    answer.WriteUInt8(0);
    Net(1).SendMsgToPeer(0, answer);
    Frame();
    Frame();
    EXPECT_TRUE(
        Reported("NETPLAYERPROFILE::ProcessDataRequest-> Request for data for a remote profile.... Ignoring it"));
    EXPECT_TRUE(
        Reported("NETPLAYERPROFILE::ProcessDataRequest-> Response for data for a local profile.... Ignoring it"));
    EXPECT_EQ(Profile(0, 0)->answers, 0);
}

TEST_F(GAMESESSION, HostSendsTheLevelToAPeerThatConnected)
{
    Connect(NS_LOBBY);
    Net(0).currentLevel = 7;
    Net(0).OnPeerConnected(1);
    Use(1);
    Net(1).OnPeerConnected(0); // only the host tells
    Frame();
    EXPECT_EQ(MessagesOfType(link[0].sent, GMT_LEVEL_TO_PLAY),
              std::vector<std::vector<uint8_t>>{PythonPack("u8 88;i32 7")});
    EXPECT_TRUE(MessagesOfType(link[1].sent, GMT_LEVEL_TO_PLAY).empty());
}

TEST_F(GAMESESSION, LobbyRefreshOnlyWhenCountsChangeOrForced)
{
    Connect(NS_LOBBY);
    LOOPNETMANXA& n = Net(0);
    Frame();
    EXPECT_EQ(n.scripts, std::vector<std::string>{"if g_lobbyActive then UpdateOnlineLobby() end"});
    EXPECT_EQ(std::u16string(n.GetPlayerNames(1)), u"Client player");
    EXPECT_TRUE(n.lobbyChanged);
    Frame();
    EXPECT_EQ(n.scripts.size(), 1u);
    slot[0][1].ready = true;
    Frame();
    EXPECT_EQ(n.scripts.size(), 2u);
    EXPECT_EQ(n.lobbyReady, 1);
    n.lobbyForce = true;
    Frame();
    EXPECT_EQ(n.scripts.size(), 3u);
    EXPECT_FALSE(n.lobbyForce);
    // Playing with no game object refreshes the same way.
    n.state = NS_PLAYING;
    n.players[1] = nullptr;
    Frame();
    EXPECT_EQ(n.scripts.size(), 4u);
    EXPECT_EQ(n.lobbyPlayers, 1);
}

struct PlayerLeft : GAMESESSION {
    PlayerLeft()
    {
        savedGui = g_Gui;
        g_Gui = &gui;
    }
    ~PlayerLeft() override { g_Gui = savedGui; }
    ZIDER gui;
    IGUI* savedGui = nullptr;
};

TEST_F(PlayerLeft, AnotherPlayersSlot)
{
    struct CASE {
        const char* what;
        bool withGame;
        bool loading;
        int32_t state;
        int32_t players; // in the session before the departure
        bool turnedToAI;
        bool message;
        bool singlePlayer;
    };
    const CASE cases[] = {
        {"game, two players", true, false, NS_PLAYING, 2, true, true, true},
        {"game, three players", true, false, NS_PLAYING, 3, true, true, false},
        {"game loading", true, true, NS_PLAYING, 2, false, true, true},
        {"no game, playing", false, false, NS_PLAYING, 2, false, true, false},
        {"no game, lobby", false, false, NS_LOBBY, 2, false, false, false},
    };
    NETPLAYER third;
    third.peer = 1;
    for (const CASE& c : cases) {
        LOOPNETMANXA& n = Net(0);
        VERURE game;
        HUDSCORELABELS hud(gui, game);
        game.SetState(c.loading ? GS_LOADING : GS_PLAYING);
        game.networkGame = true; // made while the session ran
        game.slots[1].profile = 1; // the leaving player, known here by its profile 1
        n.game = c.withGame ? &game : nullptr;
        n.sessionType = INETMAN::LAN;
        n.state = c.state;
        n.players[2] = c.players == 3 ? &third : nullptr;
        gui.ingameMessages.clear();
        gui.SetPlayersCount(4);
        n.OnPlayerLeft(1);
        EXPECT_EQ(gui.GetPlayersCount(), c.players - 1) << c.what;
        // The computer takes the leaving player's slot over.
        EXPECT_EQ(game.slots[1].aiPlayer, c.turnedToAI) << c.what;
        EXPECT_EQ(game.slots[1].profile, c.turnedToAI ? -1 : 1) << c.what;
        // The score display written again as the local path writes it.
        EXPECT_EQ(hud.Text(0), c.turnedToAI ? "0" : "") << c.what;
        EXPECT_EQ(gui.ingameMessages.size(), c.message ? 1u : 0u) << c.what;
        EXPECT_EQ(game.singlePlayerSwitches, c.singlePlayer ? 1 : 0) << c.what;
        // A loading game cannot be paused.
        EXPECT_EQ(game.paused, c.singlePlayer && !c.loading) << c.what;
        EXPECT_FALSE(gui.SessionLossPending()) << c.what;
    }
    // A local session reacts to nothing.
    Net(0).sessionType = INETMAN::LOCAL;
    gui.SetPlayersCount(4);
    Net(0).OnPlayerLeft(1);
    EXPECT_EQ(gui.GetPlayersCount(), 4);
}

// The session broke under the local player: the interface's session-loss flag, which its frame
// turns into the message and the way back to the menu. In the lobby the menus read the change of
// state instead: a flag raised there would end the next game at its start.
TEST_F(PlayerLeft, TheLocalSlotSignalsTheSessionLossUnlessLeaving)
{
    struct CASE {
        bool withGame;
        int32_t state;
        bool leaving;
        bool raised;
    };
    const CASE cases[] = {
        {true, NS_ENDING, false, true},   {false, NS_LOBBY, false, false}, {false, NS_STARTING, false, true},
        {false, NS_PLAYING, false, true}, {false, NS_ENDING, false, false}, {true, NS_PLAYING, true, false},
        {true, NS_LOBBY, false, true},
    };
    VERURE game;
    game.slots[0].profile = 0; // the local player
    for (const CASE& c : cases) {
        LOOPNETMANXA& n = Net(0);
        n.game = c.withGame ? &game : nullptr;
        n.sessionType = INETMAN::LAN;
        n.state = c.state;
        n.leaving = c.leaving;
        gui.HandleProfileLoss(); // clears the flag; with no game it shows nothing
        gui.SetPlayersCount(4);
        n.OnPlayerLeft(0);
        EXPECT_EQ(gui.SessionLossPending(), c.raised) << c.state << " " << c.leaving;
        EXPECT_EQ(gui.GetPlayersCount(), 4);
    }
    // The local player is never handed to the computer.
    EXPECT_FALSE(game.slots[0].aiPlayer);
    EXPECT_EQ(game.slots[0].profile, 0);
    Net(0).LeaveSession();
    EXPECT_TRUE(Net(0).leaving);
}

TEST_F(GAMESESSION, PeerLeaveAndHostMigration)
{
    VERURE game;
    LOOPNETMANXA& n = Net(1);
    Connect(NS_PLAYING, INETMAN::LAN);
    n.game = &game;
    n.OnPeerLeave(0);
    EXPECT_EQ(n.finishedLoadingMask, 1u);
    n.state = NS_LEAVING;
    n.OnPeerLeave(3);
    EXPECT_EQ(n.finishedLoadingMask, 1u);

    // The room's hordes resume (the host step) only where this machine is now the authority.
    n.state = NS_PLAYING;
    n.OnHostMigrated(0);
    EXPECT_EQ(game.hordeTakeOvers, 0);
    n.hostPeer = 1;
    n.OnHostMigrated(0);
    EXPECT_EQ(game.hordeTakeOvers, 1);
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// The old host's replicated actors pass to the new host on every peer left; a departed peer's pass
// to the host.
TEST_F(GAMESESSION, HostMigrationTakesTheOldHostsActors)
{
    InstallSceneDefaults();
    LoadRunnersInformation();
    ISCENE* savedScene = g_Scene;
    SCENE scene;
    g_Scene = &scene;
    scene.Init();
    REPACTOR::s_typeIndex = 11;
    g_ActorTypes.factories[11] = [] { return static_cast<ACTOR*>(new REPACTOR()); };
    Connect(NS_PLAYING, INETMAN::LAN);
    Use(1);
    auto* fromHost = static_cast<REPACTOR*>(scene.CreateActor(REPACTOR::s_typeIndex));
    auto* fromThird = static_cast<REPACTOR*>(scene.CreateActor(REPACTOR::s_typeIndex));
    ASSERT_TRUE(fromHost && fromThird && fromHost->netPart && fromThird->netPart);
    fromHost->netPart->ownerPeer = 0;
    fromThird->netPart->ownerPeer = 2;
    Net(1).hostPeer = 2; // the third peer was chosen: not this one
    Net(1).OnHostMigrated(0);
    EXPECT_EQ(fromHost->netPart->ownerPeer, 2);
    EXPECT_EQ(fromThird->netPart->ownerPeer, 2);
    fromHost->netPart->ownerPeer = 0;
    Net(1).hostPeer = 1;
    Net(1).OnHostMigrated(0);
    EXPECT_EQ(fromHost->netPart->ownerPeer, 1);

    // A departure: what the peer drove passes to the authority, on every peer alike.
    Net(1).hostPeer = 0;
    Net(1).OnPeerLeave(2);
    EXPECT_EQ(fromThird->netPart->ownerPeer, 0);
    fromThird->netPart->ownerPeer = 2;
    Use(0);
    Net(0).OnPeerLeave(2);
    EXPECT_EQ(fromThird->netPart->ownerPeer, 0);
    scene.DeleteAllActors();
    g_Scene = savedScene;
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// The front end's view of the profiles: slot n is the manager's profile n, only slot 0 saves.
TEST_F(GAMESESSION, FrontEndProfilesAreTheManagersProfiles)
{
    GAMEPROFILESXA profiles;
    Use(0);
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(profiles.Exists(slot)) << slot;
    EXPECT_FALSE(profiles.Exists(4));
    EXPECT_FALSE(profiles.Exists(-1));
    EXPECT_EQ(profiles.Record(4), nullptr);
    EXPECT_TRUE(profiles.IsRemote(1));
    // The peer each profile's player plays on: this machine's, or its player slot's peer.
    EXPECT_EQ(profiles.PeerIndex(0), 0);
    EXPECT_EQ(profiles.PeerIndex(1), 1);
    EXPECT_EQ(profiles.PeerIndex(4), -1);
    Use(1);
    EXPECT_EQ(profiles.PeerIndex(0), 1);
    EXPECT_EQ(profiles.PeerIndex(1), 0);
    Use(0);
    EXPECT_FALSE(profiles.InNetworkSession());
    Connect();
    EXPECT_TRUE(profiles.InNetworkSession());
    EXPECT_EQ(profiles.PeerProfileName(1), u"Client player");
    EXPECT_EQ(profiles.PeerProfileName(9), u"");

    EXPECT_FALSE(profiles.Write(1));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    profiles.SetVolumes(0, 0.25f, 0.5f);
    std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 600u);
    // Sound at byte 140, music at 144.
    EXPECT_EQ(BitsToFloat(LoadLE32(bytes.data() + 140)), 0.25f);
    EXPECT_EQ(BitsToFloat(LoadLE32(bytes.data() + 144)), 0.5f);

    float stats[STATS_COUNT] = {0, 0, 0, 0, 0, 40, 2, 123};
    profiles.SetLevelStats(0, 3, stats);
    float out[STATS_COUNT] = {};
    EXPECT_TRUE(profiles.GetLevelStats(0, 3, out));
    EXPECT_EQ(out[5], 40.0f);
    EXPECT_EQ(out[7], 123.0f);
    EXPECT_FALSE(profiles.GetLevelStats(0, 13, out));
    profiles.Record(0)->nextLevel = 4;
    EXPECT_TRUE(profiles.Write(0));
    profiles.Record(0)->nextLevel = 9;
    EXPECT_TRUE(profiles.Read(0));
    EXPECT_EQ(profiles.Record(0)->nextLevel, 4);
    EXPECT_FALSE(profiles.Read(1));

    // Back to single-player use: the local profile leaves its slot; the others keep theirs.
    NETPLAYERPROFILEXA* local = GAMEPROFILESXA::Profile(0);
    local->remote = true;
    local->m_slotIndex = 2;
    const int32_t otherSlot = GAMEPROFILESXA::Profile(1)->m_slotIndex;
    profiles.ResetLocalToSinglePlayer();
    EXPECT_FALSE(local->remote);
    EXPECT_EQ(local->m_slotIndex, -1);
    EXPECT_TRUE(profiles.IsRemote(1));
    EXPECT_EQ(GAMEPROFILESXA::Profile(1)->m_slotIndex, otherSlot);
    errors.Take();
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// A client comes: the host tells it the level and each side asks for the other's profile data.
// Then it goes: the client leaving raises nothing on its side; the host hands its player to the
// AI, counts its peer as loaded and drops to single-player.
TEST_F(PlayerLeft, AClientComesAndGoes)
{
    Connect(NS_LOBBY);
    Net(0).currentLevel = 5;
    gui.SetLevelName(u"before");
    Net(0).OnPeerConnected(1);
    Frame();
    Frame();
    EXPECT_EQ(std::u16string(gui.GetLevelName()), u"NULL LEVEL"); // no level list here
    Net(0).OnPlayerJoined(1);
    Use(1);
    Net(1).OnPlayerJoined(0);
    for (int f = 0; f < 3; ++f)
        Frame();
    EXPECT_EQ(Profile(0, 1)->answers, 1);
    EXPECT_EQ(Profile(1, 1)->answers, 1);
    EXPECT_EQ(Profile(0, 0)->answers + Profile(1, 0)->answers, 0);

    VERURE games[2];
    for (int i = 0; i < 2; ++i) {
        Use(i);
        Net(i).game = &games[i];
        games[i].SetState(GS_PLAYING);
        games[i].networkGame = true;
        games[i].slots[1].profile = 1; // the second peer's player
        Net(i).ChangeState(NS_STARTING, NR_OK);
        Net(i).ChangeState(NS_PLAYING, NR_OK);
    }
    gui.SetPlayersCount(2);
    Use(1);
    Net(1).LeaveSession();
    Net(1).OnPlayerLeft(1);
    EXPECT_FALSE(gui.SessionLossPending());
    EXPECT_FALSE(games[1].slots[1].aiPlayer); // the peer that left keeps its own player
    Use(0);
    Net(0).OnPlayerLeft(1);
    Net(0).OnPeerLeave(1);
    EXPECT_TRUE(games[0].slots[1].aiPlayer); // the host's computer plays the one who left
    EXPECT_EQ(games[0].singlePlayerSwitches, 1);
    EXPECT_EQ(Net(0).finishedLoadingMask & 2u, 2u);
    EXPECT_EQ(gui.GetPlayersCount(), 1);
    ASSERT_EQ(gui.ingameMessages.size(), 1u);
}

} // namespace
} // namespace vossik_test

// The game's message kinds through the game network manager's OnMsgFromPeer, on a host and a
// client whose game object and interface record what reaches them, and the kinds' senders against
// the Python packer.
#include "GameLoopback.h"
#include "../game/HudScoreLabels.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "game/front/Zider.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "net/GameProfilesXA.h"
#include "game/common/GameMessages.h"
#include "game/play/MessageKinds.h"
#include "net/online/OnlineService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace vossik_test {
namespace {

constexpr int kHost = 0;
constexpr int kClient = 1;

// The interface with its lobby calls noted; the work itself is the interface's own.
class RECORDINGZIDER : public ZIDER {
public:
    struct CALL {
        int32_t character = 0;
        int32_t slot = 0;
    };
    bool UseCharacter(int32_t character, int32_t slot) override
    {
        useCharacterCalls.push_back({character, slot});
        return ZIDER::UseCharacter(character, slot);
    }
    void UpdateCharacterList(bool sendAllowed) override
    {
        characterListUpdates.push_back(sendAllowed);
        ZIDER::UpdateCharacterList(sendAllowed);
    }
    std::vector<CALL> useCharacterCalls;
    std::vector<bool> characterListUpdates;
};

struct GameKinds : GAMESESSION {
    GameKinds()
    {
        savedGui = g_Gui;
        g_Gui = &gui;
        for (int i = 0; i < 2; ++i) {
            games[i] = std::make_unique<RECORDINGGAME>();
            Net(i).game = games[i].get();
            // Each side's player fighter, owned by its peer.
            for (int32_t slot = 0; slot < 2; ++slot) {
                fighters[i][slot].ownerPeer = uint8_t(slot);
                games[i]->shooters[slot] = &fighters[i][slot];
            }
        }
    }
    ~GameKinds() override { g_Gui = savedGui; }
    // The message as the side receives it from the peer, sent at the given time.
    void Deliver(int side, int32_t from, NETMSG& m, float time = 2.5f)
    {
        Use(side);
        m.time = time;
        NETMSG view;
        view.InitReadView(m);
        Net(side).OnMsgFromPeer(from, view);
    }
    // The side's receive step: what the messages queued (achievements) is done.
    void Settle(int side)
    {
        Use(side);
        Net(side).TransportReceiveStep();
    }
    // What the side sent to the other after its send step.
    std::vector<std::vector<uint8_t>> Sent(int side, uint8_t type)
    {
        Use(side);
        Net(side).SendStep();
        return MessagesOfType(link[side].sent, type);
    }
    RECORDINGZIDER gui;
    IGUI* savedGui = nullptr;
    std::unique_ptr<RECORDINGGAME> games[2];
    REPACTOR fighters[2][2];
};

// A list of one packed message, as MessagesOfType gives it.
std::vector<std::vector<uint8_t>> One(std::vector<uint8_t> message) { return {std::move(message)}; }

TEST_F(GameKinds, EachKindOnARecordingGameAndInterface)
{
    struct CASE {
        const char* what;
        int side;   // the receiver
        int32_t from;
        int32_t state;
        std::function<void(NETMSG&)> payload;
        uint8_t kind;
        std::function<void()> check;
        bool refused = false;
    };
    const float nan = std::nanf("");
    auto ints = [](std::vector<int32_t> v) {
        return [v](NETMSG& m) {
            for (int32_t i : v)
                m.WriteInt32(i);
        };
    };
    auto none = [](NETMSG&) {};
    // The side's game slot 1 still holds the human player of profile 1.
    auto StillHuman = [&](int side) { return !games[side]->slots[1].aiPlayer && games[side]->slots[1].profile == 1; };
    LOOPNETMANXA& host = Net(kHost);
    LOOPNETMANXA& client = Net(kClient);
    const CASE cases[] = {
        {"START_LOADING from the host creates the game", kClient, 0, NS_LOBBY, none, GMT_START_LOADING,
         [&] {
             EXPECT_EQ(client.gamesCreated, 1);
             EXPECT_TRUE(client.levelLoadedFlag);
             EXPECT_EQ(gui.GetPlayersCount(), 2);
         }},
        {"START_LOADING from a client is refused", kHost, 1, NS_LOBBY, none, GMT_START_LOADING,
         [&] { EXPECT_EQ(host.gamesCreated, 0); }, true},
        {"FINISHED_LOADING sets the sender's bit", kHost, 1, NS_PLAYING, none, GMT_FINISHED_LOADING,
         [&] { EXPECT_EQ(host.finishedLoadingMask, 2u); }},
        {"END_LOADING: start time = send time + 1", kClient, 0, NS_PLAYING, none, GMT_END_LOADING,
         [&] { EXPECT_FLOAT_EQ(client.startTime, 3.5f); }},
        {"END_LOADING from a client is refused", kHost, 1, NS_PLAYING, none, GMT_END_LOADING,
         [&] { EXPECT_EQ(host.startTime, -1.0f); }, true},
        {"START_PLAYING sets loading step 14", kClient, 0, NS_PLAYING, none, GMT_START_PLAYING,
         [&] { EXPECT_EQ(games[kClient]->loadingStep, LOADING_SET_UP_LEVEL); }},
        {"LOADNEXTLEVEL loads by id", kClient, 0, NS_PLAYING, ints({9}), GMT_LOAD_NEXT_LEVEL,
         [&] { EXPECT_EQ(games[kClient]->levelsLoadedById, std::vector<int32_t>{9}); }},
        {"LOADNEXTLEVEL from a client is refused", kHost, 1, NS_PLAYING, ints({9}), GMT_LOAD_NEXT_LEVEL,
         [&] { EXPECT_TRUE(games[kHost]->levelsLoadedById.empty()); }, true},
        {"LOADNEXTLEVEL with two id bytes is refused", kClient, 0, NS_PLAYING,
         [](NETMSG& m) { m.WriteUInt16(0x1234); }, GMT_LOAD_NEXT_LEVEL,
         [&] { EXPECT_TRUE(games[kClient]->levelsLoadedById.empty()); }, true},
        {"REPLAYLEVEL replays", kClient, 0, NS_PLAYING, none, GMT_REPLAY_LEVEL,
         [&] { EXPECT_EQ(games[kClient]->levelReplays, 1); }},
        {"GOTOCHECKPOINT, marked from the network", kClient, 0, NS_PLAYING, none, GMT_GOTO_CHECKPOINT,
         [&] { EXPECT_EQ(games[kClient]->checkpointGoes, std::vector<bool>{true}); }},
        {"GOTOCHECKPOINT from a client is refused", kHost, 1, NS_PLAYING, none, GMT_GOTO_CHECKPOINT,
         [&] { EXPECT_TRUE(games[kHost]->checkpointGoes.empty()); }, true},
        {"JUMPCHECKPOINT, marked from the network", kClient, 0, NS_PLAYING, none, GMT_JUMP_CHECKPOINT,
         [&] { EXPECT_EQ(games[kClient]->checkpointJumps, std::vector<bool>{true}); }},
        {"JUMPCHECKPOINT from a client is refused", kHost, 1, NS_PLAYING, none, GMT_JUMP_CHECKPOINT,
         [&] { EXPECT_TRUE(games[kHost]->checkpointJumps.empty()); }, true},
        {"SKIPCINEMATIC without a cinematic does nothing", kHost, 1, NS_PLAYING, none, GMT_SKIP_CINEMATIC,
         [&] { EXPECT_FALSE(PicturePagePlayer().skipRequested); }},
        {"LOBBYCHARACTERLIST replaces the table", kClient, 0, NS_LOBBY,
         [](NETMSG& m) {
             const int32_t c[4] = {2, 1, 0, 4};
             for (int s = 0; s < 4; ++s) {
                 m.WriteInt32(c[s]);
                 m.WriteBool(s != 1);
             }
         },
         GMT_LOBBY_CHARACTER_LIST,
         [&] {
             EXPECT_EQ(std::vector<int32_t>(gui.lobbyCharacters, gui.lobbyCharacters + 4),
                       (std::vector<int32_t>{2, 1, 0, 4}));
             EXPECT_EQ(std::vector<bool>(gui.characterTaken + 1, gui.characterTaken + 5),
                       (std::vector<bool>{true, false, true, true}));
             EXPECT_EQ(gui.characterListUpdates, std::vector<bool>{false});
         }},
        {"LOBBYCHARACTERLIST with character 5 is refused", kClient, 0, NS_LOBBY,
         [](NETMSG& m) {
             for (int32_t c : {1, 5, 2, 3}) {
                 m.WriteInt32(c);
                 m.WriteBool(true);
             }
         },
         GMT_LOBBY_CHARACTER_LIST,
         [&] {
             EXPECT_EQ(gui.lobbyCharacters[0], 1);
             EXPECT_TRUE(gui.characterListUpdates.empty());
         },
         true},
        {"LOBBYUSECHARACTER in LOBBY asks the interface", kHost, 1, NS_LOBBY, ints({3, 1}),
         GMT_LOBBY_USE_CHARACTER,
         [&] {
             ASSERT_EQ(gui.useCharacterCalls.size(), 1u);
             EXPECT_EQ(gui.useCharacterCalls[0].character, 3);
             EXPECT_EQ(gui.useCharacterCalls[0].slot, 1);
             EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_ANSWER), One(PythonPack("u8 81;b 0")));
         }},
        {"LOBBYUSECHARACTER outside LOBBY answers true alone", kHost, 1, NS_PLAYING, ints({3, 1}),
         GMT_LOBBY_USE_CHARACTER,
         [&] {
             EXPECT_TRUE(gui.useCharacterCalls.empty());
             EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_ANSWER), One(PythonPack("u8 81;b 1")));
         }},
        {"LOBBYUSECHARACTER for slot 4 answers false", kHost, 1, NS_LOBBY, ints({3, 4}), GMT_LOBBY_USE_CHARACTER,
         [&] {
             EXPECT_TRUE(gui.useCharacterCalls.empty());
             EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_ANSWER), One(PythonPack("u8 81;b 0")));
         },
         true},
        {"LOBBYRELEASECHARACTER of character 0 does nothing", kHost, 1, NS_LOBBY, ints({0, 2}),
         GMT_LOBBY_RELEASE_CHARACTER,
         [&] {
             EXPECT_EQ(gui.lobbyCharacters[2], 3);
             EXPECT_FALSE(gui.characterListChanged);
         }},
        {"LOBBYRELEASECHARACTER frees the character", kHost, 1, NS_LOBBY, ints({3, 2}),
         GMT_LOBBY_RELEASE_CHARACTER,
         [&] {
             EXPECT_FALSE(gui.characterTaken[3]);
             EXPECT_EQ(gui.lobbyCharacters[2], 0);
             EXPECT_TRUE(gui.characterListChanged);
         }},
        {"LOBBYRELEASECHARACTER outside LOBBY does nothing", kHost, 1, NS_PLAYING, ints({3, 2}),
         GMT_LOBBY_RELEASE_CHARACTER, [&] { EXPECT_TRUE(gui.characterTaken[3]); }},
        {"LOBBYRELEASECHARACTER for slot -1 is refused", kHost, 1, NS_LOBBY, ints({3, -1}),
         GMT_LOBBY_RELEASE_CHARACTER, [&] { EXPECT_TRUE(gui.characterTaken[3]); }, true},
        {"LOBBYREQUESTUPDATE replies the list, then broadcasts", kHost, 1, NS_LOBBY, none,
         GMT_LOBBY_REQUEST_UPDATE,
         [&] {
             // The reply to the asking peer, then the broadcast of the list update.
             const std::vector<uint8_t> list = PythonPack("u8 77;i32 1;b 1;i32 2;b 1;i32 3;b 1;i32 4;b 1");
             EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_LIST), (std::vector<std::vector<uint8_t>>{list, list}));
             EXPECT_EQ(gui.characterListUpdates, std::vector<bool>{true});
         }},
        {"LOBBYCHARACTERANSWER stores the answer", kClient, 0, NS_LOBBY, [](NETMSG& m) { m.WriteBool(true); },
         GMT_LOBBY_CHARACTER_ANSWER,
         [&] {
             EXPECT_FALSE(gui.characterAnswerPending);
             EXPECT_TRUE(gui.characterAnswer);
         }},
        {"SAVIOR_BONUS adds the bonus to SCORE and runs the script", kHost, 1, NS_PLAYING,
         [](NETMSG& m) { m.WriteUInt8(1); }, GMT_SAVIOR_BONUS,
         [&] {
             ASSERT_EQ(games[kHost]->stats.size(), 1u);
             EXPECT_EQ(games[kHost]->stats[0].slot, 1);
             EXPECT_EQ(games[kHost]->stats[0].value, 25.0f);
             EXPECT_EQ(games[kHost]->stats[0].type, 5);
             EXPECT_EQ(host.reviveScripts, std::vector<int32_t>{1});
             EXPECT_EQ(games[kHost]->GetPlayerSlot(1)->revivesUnclaimed, 0);
         }},
        // The audit's 2,000 bonuses: each bonus claims a revive the host saw its fighter complete.
        {"SAVIOR_BONUS with no revive left to claim is refused", kHost, 1, NS_PLAYING,
         [&](NETMSG& m) {
             games[kHost]->GetPlayerSlot(1)->revivesUnclaimed = 0;
             m.WriteUInt8(1);
         },
         GMT_SAVIOR_BONUS,
         [&] {
             EXPECT_TRUE(games[kHost]->stats.empty());
             EXPECT_TRUE(host.reviveScripts.empty());
         },
         true},
        {"SAVIOR_BONUS for slot 4 is refused", kHost, 1, NS_PLAYING, [](NETMSG& m) { m.WriteUInt8(4); },
         GMT_SAVIOR_BONUS, [&] { EXPECT_TRUE(games[kHost]->stats.empty()); }, true},
        // The audit's saviour case: a member awarded itself bonuses for revives it never made.
        {"SAVIOR_BONUS for a fighter the sender does not own is refused", kHost, 1, NS_PLAYING,
         [](NETMSG& m) { m.WriteUInt8(0); }, GMT_SAVIOR_BONUS, [&] { EXPECT_TRUE(games[kHost]->stats.empty()); }, true},
        {"LEVELTOPLAY selects the level", kClient, 0, NS_LOBBY, ints({12}), GMT_LEVEL_TO_PLAY,
         [&] { EXPECT_EQ(client.levelsSelected, std::vector<int32_t>{12}); }},
        {"LEVELTOPLAY from a client is refused", kHost, 1, NS_LOBBY, ints({12}), GMT_LEVEL_TO_PLAY,
         [&] { EXPECT_TRUE(host.levelsSelected.empty()); }, true},
        // The game knows the host's player, session slot 0, by its profile on the client: 1, which
        // the client's game holds in its slot 1.
        {"PLAYERTOIA turns a profiled slot over", kClient, 0, NS_PLAYING, [](NETMSG& m) { m.WriteUInt8(0); },
         GMT_PLAYER_TO_AI,
         [&] {
             EXPECT_TRUE(games[kClient]->slots[1].aiPlayer);
             EXPECT_EQ(games[kClient]->slots[1].profile, -1);
         }},
        {"PLAYERTOIA for an empty slot does nothing", kClient, 0, NS_PLAYING, [](NETMSG& m) { m.WriteUInt8(3); },
         GMT_PLAYER_TO_AI, [&] { EXPECT_TRUE(StillHuman(kClient)); }},
        {"PLAYERTOIA for slot 200 is refused", kClient, 0, NS_PLAYING, [](NETMSG& m) { m.WriteUInt8(200); },
         GMT_PLAYER_TO_AI, [&] { EXPECT_TRUE(StillHuman(kClient)); }, true},
        {"PLAYERTOIA from a client is refused", kHost, 1, NS_PLAYING, [](NETMSG& m) { m.WriteUInt8(0); },
         GMT_PLAYER_TO_AI, [&] { EXPECT_TRUE(StillHuman(kHost)); }, true},
        {"ADDTRAPSCORE that is not finite is refused", kClient, 0, NS_PLAYING, [&](NETMSG& m) { m.WriteFloat(nan); },
         GMT_ADD_TRAP_SCORE, [&] { EXPECT_TRUE(client.scripts.empty()); }, true},
        {"ADDTRAPSCORE from a client is refused", kHost, 1, NS_PLAYING, [&](NETMSG& m) { m.WriteFloat(250.0f); },
         GMT_ADD_TRAP_SCORE, [&] { EXPECT_EQ(games[kHost]->slots[0].stats[STATS_SCORE], 0.0f); }, true},
        {"kind 27 is unhandled", kHost, 1, NS_PLAYING, none, 27,
         [&] { EXPECT_TRUE(Reported("unhandled message type 27")); }},
        {"kind 94 is unhandled", kHost, 1, NS_PLAYING, none, 94,
         [&] { EXPECT_TRUE(Reported("unhandled message type 94")); }},
        {"actor kind 33 is unhandled here", kHost, 1, NS_PLAYING, none, 33,
         [&] { EXPECT_TRUE(Reported("unhandled message type 33")); }},
        {"actor kind 91 is unhandled here", kHost, 1, NS_PLAYING, none, 91,
         [&] { EXPECT_TRUE(Reported("unhandled message type 91")); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh recordings for each row.
        for (int i = 0; i < 2; ++i) {
            games[i] = std::make_unique<RECORDINGGAME>();
            for (int32_t slot = 0; slot < 2; ++slot)
                games[i]->shooters[slot] = &fighters[i][slot];
            // Slot 1's fighter completed one revive, as each side saw it.
            games[i]->GetPlayerSlot(1)->revivesUnclaimed = 1;
            games[i]->slots[1].profile = 1;
            Net(i).gamesCreated = 0;
            Net(i).levelLoadedFlag = false;
            Net(i).game = i == kClient && c.kind == GMT_START_LOADING ? nullptr : games[i].get();
            Net(i).finishedLoadingMask = 0;
            Net(i).startTime = -1.0f;
            Net(i).levelsSelected.clear();
            Net(i).reviveScripts.clear();
            Net(i).reviveBonus = 25.0f;
            Net(i).scripts.clear();
            Net(i).sessionType = INETMAN::LAN;
            Net(i).state = c.state;
            Net(i).connected = 1;
            Net(i).refusedMessages = 0;
            link[i].sent.clear();
        }
        const int32_t characters[4] = {1, 2, 3, 4};
        std::copy(characters, characters + 4, gui.lobbyCharacters);
        std::fill(gui.characterTaken + 1, gui.characterTaken + 5, true);
        gui.characterListChanged = gui.characterAnswerPending = gui.characterAnswer = false;
        gui.characterAnswerPending = true;
        gui.useCharacterCalls.clear();
        gui.characterListUpdates.clear();
        gui.SetPlayersCount(1);
        errors.Take();
        NETMSG m(c.kind);
        c.payload(m);
        Deliver(c.side, c.from, m);
        c.check();
        EXPECT_EQ(Net(c.side).refusedMessages, c.refused ? 1 : 0);
    }
}

TEST_F(GameKinds, ASecondStartLoadingKeepsTheGame)
{
    Connect(NS_LOBBY);
    Net(kClient).game = nullptr;
    NETMSG first(GMT_START_LOADING);
    Deliver(kClient, 0, first);
    VERURE* made = Net(kClient).game;
    EXPECT_EQ(made, &Net(kClient).createdGame);
    ASSERT_NE(made, nullptr);
    NETMSG second(GMT_START_LOADING);
    Deliver(kClient, 0, second);
    EXPECT_EQ(Net(kClient).gamesCreated, 1);
    EXPECT_EQ(Net(kClient).game, made);
    EXPECT_TRUE(Reported("ERROR!!! trying to start a game when there is one active!!"));
}

// Another peer's skip reaches the cinematic player, whose own flag says a page plays.
TEST_F(GameKinds, SkipCinematicOnlyWhileOnePlays)
{
    Connect(NS_PLAYING);
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    player.Forget();
    player.playing = true;
    EXPECT_TRUE(games[kHost]->IsCinematicPlaying());
    NETMSG m(GMT_SKIP_CINEMATIC);
    Deliver(kHost, 1, m);
    EXPECT_TRUE(player.skipRequested);
    player.Forget();
    EXPECT_FALSE(games[kHost]->IsCinematicPlaying());
}

TEST_F(GameKinds, TrapScoreWritesLabelsAndAPopupLuaParses)
{
    Connect(NS_PLAYING);
    HUDSCORELABELS clientHud(gui, *games[kClient]);
    games[kClient]->slots[0].stats[STATS_SCORE] = 10.0f;
    games[kClient]->slots[1].stats[STATS_SCORE] = 3e9f; // beyond an int
    NETMSG m(GMT_ADD_TRAP_SCORE);
    m.WriteFloat(12.5f);
    Deliver(kClient, 0, m);
    EXPECT_EQ(games[kClient]->slots[0].stats[STATS_SCORE], 22.5f);
    EXPECT_EQ(clientHud.Text(0), "22");
    EXPECT_EQ(clientHud.Text(1), "2147483647");
    // A slot no peer's player holds (the AI's) scores the capture too, as on the host.
    EXPECT_EQ(clientHud.Text(2), "12");
    ASSERT_EQ(Net(kClient).scripts.size(), 1u);
    const std::string& text = Net(kClient).scripts[0];
    EXPECT_EQ(text, "g_endOfStageBonus = 12.500000 "
                    "gui.main.AddControl(\"Bonus_popup\",\"GGRP:hud/trap/Bonus_Score_online\",CreateV2(0,0),0)");
    const std::string path = folder + "/popup.lua";
    std::ofstream(path) << text << "\n";
    const testshell::SHELLRESULT r = testshell::Run("luac5.1 -p " + path + " 2>&1 && echo parsed");
    EXPECT_NE(r.out.find("parsed"), std::string::npos) << r.out;
}

// The host awards them; the receiver's own profiles win them, after the receive step.
TEST_F(GameKinds, AchievementsGoToLocalProfilesAndTheFile)
{
    Connect(NS_PLAYING);
    // No statistics came from the online service yet: the service refuses, the record is written
    // all the same.
    NETMSG colorblind(GMT_ACHIEVEMENT_COLORBLIND);
    Deliver(kClient, 0, colorblind);
    Settle(kClient);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"PLAYERPROFILEONLINE::WinAchievements> Can't win online achievement AID_COLORBLIND"});
    EXPECT_EQ(FileBytes().size(), size_t(PROFILERECORD::kSize));

    // With statistics (only the process's first profile asks: the client's arrive here): slot 1
    // holds the client's own profile 0 and wins; slot 0 the host's, remote here, is left alone.
    Profile(kClient, 0)->OnStatsReceived();
    NETMSG dttc(GMT_ACHIEVEMENT_DTTC);
    Deliver(kClient, 0, dttc);
    Settle(kClient);
    EXPECT_EQ(Profile(kClient, 0)->record.achievements[11], 1);
    EXPECT_EQ(Profile(kClient, 1)->record.achievements[11], 0);
    EXPECT_EQ(FileBytes()[5 + 11], 1);
    Deliver(kClient, 0, colorblind);
    Settle(kClient);
    EXPECT_EQ(Profile(kClient, 0)->record.achievements[8], 1);
    EXPECT_TRUE(errors.Take().empty());
    // From a client the host takes none.
    Deliver(kHost, 1, colorblind);
    Settle(kHost);
    EXPECT_EQ(Profile(kHost, 0)->record.achievements[8], 0);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "game message 93 (ACHIEVEMENT_COLORBLIND) from peer 1 refused: only the host sends it"});
}

TEST_F(GameKinds, SendersMatchThePythonPacker)
{
    Connect(NS_LOBBY);
    // StartLoadingProcess: the host creates its game and tells everyone.
    Use(kHost);
    Net(kHost).game = nullptr;
    Net(kHost).StartLoadingProcess();
    EXPECT_EQ(Net(kHost).gamesCreated, 1);
    EXPECT_EQ(Sent(kHost, GMT_START_LOADING), One(PythonPack("u8 28")));
    // A client creates its own and sends nothing.
    Use(kClient);
    Net(kClient).game = nullptr;
    Net(kClient).StartLoadingProcess();
    EXPECT_EQ(Net(kClient).gamesCreated, 1);
    EXPECT_TRUE(Sent(kClient, GMT_START_LOADING).empty());
    // ReportFinishedLoading: a client's FINISHED_LOADING, once.
    Use(kClient);
    Net(kClient).ReportFinishedLoading();
    Net(kClient).ReportFinishedLoading();
    EXPECT_EQ(Sent(kClient, GMT_FINISHED_LOADING), One(PythonPack("u8 29")));
    // PLAYERTOIA to all.
    Use(kHost);
    EXPECT_EQ(Net(kHost).SendPlayerToAI(2), NR_OK);
    EXPECT_EQ(Sent(kHost, GMT_PLAYER_TO_AI), One(PythonPack("u8 89;u8 2")));
    EXPECT_EQ(Net(kHost).SendPlayerToAI(4), NR_INVALIDPEER);
    // Outside a session StartLoadingProcess does nothing.
    Use(kHost);
    Net(kHost).ChangeState(NS_IDLE, NR_OK);
    Net(kHost).game = nullptr;
    Net(kHost).StartLoadingProcess();
    EXPECT_EQ(Net(kHost).gamesCreated, 1);
}

// A client's character request through the loopback: sent to the host, answered there by the
// interface in the lobby, the answer awaited on the client, and the host's list broadcast.
TEST_F(GameKinds, ACharacterRequestTravelsToTheHostAndBack)
{
    Connect(NS_LOBBY);
    const int32_t characters[4] = {1, 2, 0, 4};
    std::copy(characters, characters + 4, gui.lobbyCharacters);
    std::fill(gui.characterTaken + 1, gui.characterTaken + 5, true);
    gui.characterTaken[3] = false;

    Use(kClient);
    EXPECT_EQ(gui.CheckHostAnswer(), 0); // no answer held yet
    EXPECT_TRUE(gui.UseCharacter(3, 2));
    EXPECT_EQ(gui.CheckHostAnswer(), -1);
    EXPECT_EQ(gui.lobbyCharacters[2], 0); // the client only asks
    EXPECT_EQ(Sent(kClient, GMT_LOBBY_USE_CHARACTER), One(PythonPack("u8 78;i32 3;i32 2")));
    Use(kClient);
    EXPECT_EQ(gui.PickRandomCharacter(2), 0); // a client never draws

    Use(kHost);
    Net(kHost).ReceiveStep();
    EXPECT_EQ(gui.lobbyCharacters[2], 3);
    EXPECT_TRUE(gui.characterTaken[3]);
    EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_ANSWER), One(PythonPack("u8 81;b 1")));

    Use(kClient);
    EXPECT_EQ(gui.CheckHostAnswer(), -1);
    Net(kClient).ReceiveStep();
    EXPECT_EQ(gui.CheckHostAnswer(), 1);

    // The host's frame broadcasts the changed list.
    Use(kHost);
    Net(kHost).lobbyChanged = false;
    gui.Update();
    EXPECT_FALSE(gui.characterListChanged);
    EXPECT_TRUE(Net(kHost).lobbyChanged);
    EXPECT_EQ(Sent(kHost, GMT_LOBBY_CHARACTER_LIST),
              One(PythonPack("u8 77;i32 1;b 1;i32 2;b 1;i32 3;b 1;i32 4;b 1")));

    // Refused on the host: the client waits, then reads 0.
    Use(kClient);
    gui.characterTaken[3] = false; // the client's stale view
    EXPECT_TRUE(gui.UseCharacter(3, 0));
    Sent(kClient, GMT_LOBBY_USE_CHARACTER);
    Use(kHost);
    gui.characterTaken[3] = true;
    Net(kHost).ReceiveStep();
    Sent(kHost, GMT_LOBBY_CHARACTER_ANSWER);
    Use(kClient);
    Net(kClient).ReceiveStep();
    EXPECT_EQ(gui.CheckHostAnswer(), 0);
}


// The checkpoint orders over the loopback on real game objects: a client's own call does
// nothing; the host's restarts (jumps) and sends the kind without payload; a client obeys it
// without sending it on; the host never obeys it from a peer.
TEST_F(GameKinds, CheckpointOrdersAreTheHosts)
{
    Connect(NS_PLAYING);
    struct CASE {
        const char* what;
        uint8_t kind;
        void (VERURE::*command)(SRESULT&, const CMDARGS&);
        bool restarting; // a restart sets it, a jump not
    };
    const CASE cases[] = {
        {"restart from the last room", GMT_GOTO_CHECKPOINT, &VERURE::CmdStartFromLastRoom, true},
        {"jump to the next room", GMT_JUMP_CHECKPOINT, &VERURE::CmdJumpToNextRoom, false},
    };
    std::unique_ptr<VERURE> real[2][2];
    for (int k = 0; k < 2; ++k) {
        const CASE& c = cases[k];
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 2; ++i) {
            Use(i);
            real[k][i] = std::make_unique<VERURE>();
            Net(i).game = real[k][i].get();
            real[k][i]->SetState(GS_GAMEOVER);
            link[i].sent.clear();
        }
        VERURE& host = *real[k][kHost];
        VERURE& client = *real[k][kClient];
        auto call = [&](int side, VERURE& game) {
            Use(side);
            SRESULT head;
            head.SetString("order");
            SRESULT result;
            (game.*c.command)(result, CMDARGS(&head, 1, kScriptTypeLua, SAFEID()));
            return result.GetBool();
        };
        EXPECT_TRUE(call(kClient, client));
        EXPECT_EQ(client.State(), GS_GAMEOVER);
        EXPECT_TRUE(Sent(kClient, c.kind).empty());

        EXPECT_TRUE(call(kHost, host));
        EXPECT_EQ(host.State(), GS_PLAYING);
        EXPECT_EQ(host.restarting, c.restarting);
        EXPECT_EQ(Sent(kHost, c.kind), One({c.kind}));

        Use(kClient);
        Net(kClient).ReceiveStep();
        EXPECT_EQ(client.State(), GS_PLAYING);
        EXPECT_EQ(client.restarting, c.restarting);
        EXPECT_TRUE(Sent(kClient, c.kind).empty());

        host.SetState(GS_GAMEOVER);
        NETMSG back(c.kind);
        Deliver(kHost, 1, back);
        EXPECT_EQ(host.State(), GS_GAMEOVER);
        EXPECT_TRUE(Reported("only the host sends it"));
    }
    // The game objects tear down without a session to leave.
    for (int i = 0; i < 2; ++i)
        Net(i).game = games[i].get();
    g_NetMan = nullptr;
    for (auto& pair : real)
        for (auto& game : pair)
            game.reset();
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// The trap score of a hosted session: the host's command adds without a popup and sends kind 90
// reliably; the client adds the amount to its players and runs the popup with it.
TEST_F(GameKinds, AHostsTrapScoreReachesTheClientWithItsPopup)
{
    Connect(NS_PLAYING);
    HUDSCORELABELS clientHud(gui, *games[kClient]);
    games[kHost]->networkGame = games[kClient]->networkGame = true;
    games[kClient]->slots[1].stats[STATS_SCORE] = 4.0f;
    Use(kHost);
    SRESULT amount;
    amount.SetFloat(7.5f);
    SRESULT name;
    name.SetString("AddTrapScore");
    SRESULT args[] = {name, amount};
    SRESULT result;
    for (const CMDINFO* row = VERURE::s_commands; row->name; ++row)
        if (std::string(row->name) == "AddTrapScore")
            row->handler(games[kHost].get(), result, CMDARGS(args, 2, kScriptTypeLua, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(games[kHost]->slots[0].stats[STATS_SCORE], 7.5f);
    EXPECT_TRUE(Net(kHost).scripts.empty()) << "no popup on the sender";
    // To the one peer, as kind 90 with the amount.
    EXPECT_EQ(Sent(kHost, GMT_ADD_TRAP_SCORE), One(PythonPack("u8 90;f 40f00000")));

    Frame();
    Use(kClient);
    EXPECT_EQ(games[kClient]->slots[1].stats[STATS_SCORE], 11.5f);
    EXPECT_EQ(clientHud.Text(1), "11");
    ASSERT_EQ(Net(kClient).scripts.size(), 1u);
    EXPECT_EQ(Net(kClient).scripts[0], "g_endOfStageBonus = 7.500000 "
                                       "gui.main.AddControl(\"Bonus_popup\",\"GGRP:hud/trap/Bonus_Score_online\","
                                       "CreateV2(0,0),0)");
    EXPECT_TRUE(errors.Take().empty());
}

// A kill with the wrong colour: a player of this machine wins "AID_COLORBLIND" at once; one who
// plays on another machine wins it there, through ACHIEVEMENT_COLORBLIND to that peer; a computer
// player wins nothing.
TEST_F(GameKinds, AWrongColourKillIsWonHereOrSentToThePlayersPeer)
{
    GAMEPROFILESXA profiles;
    GAMEPROFILES* savedProfiles = GameProfiles();
    SetGameProfiles(&profiles);
    Connect(NS_PLAYING);
    RunOnlineCallbacks();                    // the host's own profile, the first built, asked
    Profile(kClient, 0)->OnStatsReceived(); // and the client's
    VERURE& host = *games[kHost];
    host.networkGame = true;
    host.slots[0].profile = 0; // the host's player
    host.slots[1].profile = 1; // the client's, remote here
    host.slots[2].profile = -1;
    Use(kHost);
    host.AwardWrongColourKill(0);
    EXPECT_EQ(Profile(kHost, 0)->record.achievements[8], 1);
    EXPECT_TRUE(Sent(kHost, GMT_ACHIEVEMENT_COLORBLIND).empty());
    host.AwardWrongColourKill(2);
    EXPECT_TRUE(Sent(kHost, GMT_ACHIEVEMENT_COLORBLIND).empty());
    Use(kHost);
    host.AwardWrongColourKill(1);
    EXPECT_EQ(Sent(kHost, GMT_ACHIEVEMENT_COLORBLIND), One(PythonPack("u8 93")));
    EXPECT_EQ(Profile(kHost, 1)->record.achievements[8], 0);
    Frame();
    EXPECT_EQ(Profile(kClient, 0)->record.achievements[8], 1);
    EXPECT_TRUE(errors.Take().empty());
    SetGameProfiles(savedProfiles);
}

// The host judges the players' vehicle at the score screen and tells the client, whose own
// profile wins achievement 11; the host's profile, remote there, is left alone.
TEST_F(GameKinds, AnUntouchedVehicleAtTheHostsScoreScreenWinsOnTheClient)
{
    InstallSceneDefaults();
    SCENE scene;
    scene.Init();
    ISCENE* savedScene = g_Scene;
    g_Scene = &scene;
    auto* vehicle = static_cast<ACTOR*>(scene.CreateActor(0));
    Connect(NS_PLAYING);
    // Only the process's first profile asks for statistics: the client's own arrive here.
    Profile(kClient, 0)->OnStatsReceived();
    games[kHost]->networkGame = true;
    games[kHost]->playersVehicle = vehicle->id;
    Use(kHost);
    games[kHost]->ShowScoreScreen();
    EXPECT_EQ(Sent(kHost, GMT_ACHIEVEMENT_DTTC), One(PythonPack("u8 92")));
    Frame();
    EXPECT_EQ(Profile(kClient, 0)->record.achievements[11], 1);
    EXPECT_EQ(Profile(kClient, 1)->record.achievements[11], 0);
    EXPECT_TRUE(errors.Take().empty());

    // Once the vehicle fell below its limit the host sends nothing.
    games[kHost]->vehicleAchievementOpen = false;
    link[kHost].sent.clear();
    games[kHost]->ShowScoreScreen();
    EXPECT_TRUE(Sent(kHost, GMT_ACHIEVEMENT_DTTC).empty());
    scene.DeleteAllActors();
    g_Scene = savedScene;
}

// The names refusals and other traces give the kinds, written out here in number order from 28,
// not taken from the code's list; bytes outside every list have none.
TEST(MessageKindNames, EveryGameKindAndTheEdges)
{
    const char* const names[] = {
        "START_LOADING", "FINISHED_LOADING", "END_LOADING", "START_PLAYING", "SWITCH_TEAMS", "FIRE",
        "FIRESECONDARY", "BLOCK", "DIE", "DESTROY", "PLAYACTION", "PLAYCYCLE", "INTERACTION", "BULLETFX",
        "CHANGETARGET", "STARTFIRE", "STOPFIRE", "CHANGEWEAPON", "CHANGEACTIONSTATE", "DESTRUCTIBLEDAMAGE",
        "On33SCRIPT", "On66SCRIPT", "ACTIVETRIGGER", "CLOSEROOM", "OPENROOM", "CHANGEHORDEROOM", "CREATEPOWERUP",
        "PICKUPPOWERUP", "KILLPOWERUP", "POWERUPTARGET", "THROWTRAP", "RETRIEVETRAP", "SETIDLETRAP", "OPENTRAP",
        "CLOSETRAPEMPTY", "CLOSETRAPFULL", "BLACKBOARDUPDATE", "BEHAVIORTREEUPDATE", "SPAWN_ACTION",
        "TELEPORT_BLINK", "SAFE_POS_SNAP", "DEBUFF", "DEBUFFSTARTSCRIPT", "DEBUFFENDSCRIPT", "LOADNEXTLEVEL",
        "REPLAYLEVEL", "GOTOCHECKPOINT", "JUMPCHECKPOINT", "SKIPCINEMATIC", "LOBBYCHARACTERLIST",
        "LOBBYUSECHARACTER", "LOBBYRELEASECHARACTER", "LOBBYREQUESTUPDATE", "LOBBYCHARACTERANSWER",
        "CHANGETOSAVIORSTATE", "CHANGEREVIVETIME", "REVIVEDESTRUCTIBLE", "CANCELREVIVE", "CHANGETOREVIVESTATE",
        "SAVIOR_BONUS", "LEVELTOPLAY", "PLAYERTOIA", "ADDTRAPSCORE", "KILL", "ACHIEVEMENT_DTTC",
        "ACHIEVEMENT_COLORBLIND",
    };
    static_assert(std::size(names) == 66);
    for (size_t i = 0; i < std::size(names); ++i) {
        const char* name = MessageKindName(uint8_t(28 + i));
        ASSERT_NE(name, nullptr) << 28 + i;
        EXPECT_STREQ(name, names[i]) << 28 + i;
    }
    const struct {
        uint8_t kind;
        const char* name;
    } edges[] = {{0, nullptr},  {1, nullptr},  {5, "ACTOR_INTERNAL"}, {6, nullptr},  {16, "SPAWNER_SPAWN"},
                 {20, nullptr}, {27, nullptr}, {94, nullptr},          {255, nullptr}};
    for (const auto& e : edges) {
        const char* name = MessageKindName(e.kind);
        if (e.name)
            EXPECT_STREQ(name, e.name) << int(e.kind);
        else
            EXPECT_EQ(name, nullptr) << int(e.kind);
    }
}

} // namespace
} // namespace vossik_test

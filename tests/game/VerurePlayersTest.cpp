// The game object's players: the fighters made at the end of a load, their places, names, HUD,
// profiles and the script names "player%d" and "cam%d".
#include "VerureWorld.h"
#include "ai/Squad.h"
#include "core/interfaces/INetMan.h"
#include "game/common/GameMessages.h"
#include "net/game/NetManXA.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veruretest;

namespace {

struct VerurePlayers : ::testing::Test, VERUREWORLD {
    // Loads "lvl.qxm" into play.
    TESTVERURE* Load()
    {
        TESTVERURE* g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        return g;
    }
    FIGHTER* Fighter(TESTVERURE* g, int32_t slot) { return dynamic_cast<FIGHTER*>(g->GetPlayerShooter(slot)); }
    bool AI(ACTOR* a) { return a && (a->actorFlags & kActorFlagAIControlled) != 0; }
};

} // namespace

TEST_F(VerurePlayers, OneHumanWithComputerCompanions)
{
    Config()->SetUseAIPlayers(true);
    Config()->SetAiLifeFactor(1.25f);
    zider->SetPlayersCount(1);
    TESTVERURE* g = Load();
    EXPECT_EQ(g->playerCount, 4);
    std::vector<ACTOR*> seen;
    for (int32_t slot = 0; slot < 4; ++slot) {
        FIGHTER* f = Fighter(g, slot);
        ASSERT_NE(f, nullptr) << slot;
        EXPECT_EQ(AI(f), slot > 0) << slot;
        EXPECT_FLOAT_EQ(f->maxLife, slot > 0 ? 1.25f : 1.0f) << slot;
        EXPECT_FLOAT_EQ(f->life, slot > 0 ? 1.25f : 1.0f) << slot;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 0) << "four distinct fighters";
        seen.push_back(f);
    }
    // The default places stand 2 units apart along x.
    EXPECT_EQ(Fighter(g, 3)->GetPos().x, 6.0f);
    // All four are in the player squad; only the computer-driven ones in its AI list.
    ASSERT_NE(g->playerSquad, nullptr);
    const std::vector<IAICHARACTER*>& ai = g->playerSquad->aiList;
    for (int32_t slot = 0; slot < 4; ++slot) {
        auto* member = dynamic_cast<IAICHARACTER*>(static_cast<ACTOR*>(Fighter(g, slot)));
        ASSERT_NE(member, nullptr) << slot;
        EXPECT_TRUE(g->playerSquad->IsMember(member)) << slot;
        EXPECT_EQ(std::count(ai.begin(), ai.end(), member), slot > 0 ? 1 : 0) << slot;
    }
}

TEST_F(VerurePlayers, LoneHeroHasOneFighterInEverySlot)
{
    Config()->SetUseAIPlayers(true);
    zider->SetPlayersCount(1);
    zider->loneHero = true;
    TESTVERURE* g = Load();
    zider->loneHero = false;
    EXPECT_EQ(g->playerCount, 1);
    FIGHTER* hero = Fighter(g, 0);
    ASSERT_NE(hero, nullptr);
    EXPECT_FLOAT_EQ(hero->maxLife, 1.5f);
    EXPECT_FALSE(AI(hero));
    for (int32_t slot = 1; slot < 4; ++slot)
        EXPECT_EQ(Fighter(g, slot), hero) << slot;
}

TEST_F(VerurePlayers, HumansNeverPassTheSlots)
{
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(6);
    TESTVERURE* g = Load();
    EXPECT_EQ(g->playerCount, 4);
    for (int32_t slot = 0; slot < 4; ++slot) {
        ASSERT_NE(Fighter(g, slot), nullptr);
        EXPECT_FALSE(AI(Fighter(g, slot)));
    }
    // A fifth player is refused with the report; nothing is changed.
    errors.Take();
    EXPECT_EQ(g->AddNewPlayer(), -1);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"VERURE::AddNewPlayer> Reached maximum player limit"});
    EXPECT_EQ(g->playerCount, 4);
}

TEST_F(VerurePlayers, StartPositionsServeTheirTeamInSceneOrder)
{
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(3);
    for (int32_t i = 0; i < 3; ++i)
        zider->SetPlayerTeam(i, 1);
    // Made in StartLoading's place: the scene is cleared at load start, so they come in later.
    TESTVERURE* g = Start();
    for (int frame = 0; frame < 40 && g->loadingStep != LOADING_SET_UP_LEVEL; ++frame)
        g->Update();
    ASSERT_EQ(g->loadingStep, LOADING_SET_UP_LEVEL);
    auto* other = Make<STARTPOS>("other", VECTOR3(50.0f, 0.0f, 0.0f));
    other->SetTeam(0);
    auto* a = Make<STARTPOS>("a", VECTOR3(10.0f, 0.0f, 0.0f));
    a->SetTeam(1);
    auto* b = Make<STARTPOS>("b", VECTOR3(20.0f, 0.0f, 0.0f));
    b->SetTeam(1);
    auto* later = Make<STARTPOS>("later", VECTOR3(30.0f, 0.0f, 0.0f));
    later->SetTeam(1);
    later->SetIndex(1); // another checkpoint
    auto* odd = Make<STARTPOS>("odd", VECTOR3(40.0f, 0.0f, 0.0f));
    odd->SetTeam(7); // outside the enumeration: matches no team
    g->Update();
    ASSERT_EQ(g->State(), GS_PLAYING);
    EXPECT_EQ(Fighter(g, 0)->GetPos().x, 10.0f);
    EXPECT_EQ(Fighter(g, 1)->GetPos().x, 20.0f);
    EXPECT_EQ(Fighter(g, 2)->GetPos().x, 4.0f); // default x + 2k
}

TEST_F(VerurePlayers, NamesKeepCountingAndResolve)
{
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(2);
    const int32_t firstNumber = VERURE::s_fighterCounter;
    TESTVERURE* g = Load();
    char name[20]; // "shooter" and any int
    std::snprintf(name, sizeof name, "shooter%03d", firstNumber);
    EXPECT_STREQ(Fighter(g, 0)->GetName(), name);
    EXPECT_EQ(g->FindObjectInMyContext("player0"), Fighter(g, 0));
    EXPECT_EQ(g->FindObjectInMyContext("player1"), Fighter(g, 1));
    EXPECT_EQ(g->FindObjectInMyContext("player4"), nullptr);
    EXPECT_EQ(g->FindObjectInMyContext("player01"), nullptr);
    EXPECT_NE(g->FindObjectInMyContext("cam0"), nullptr);
    EXPECT_EQ(g->FindObjectInMyContext("cam7"), nullptr);
    EXPECT_EQ(g->FindObjectInMyContext("elsewhere"), nullptr);
    // The next level's fighters take the next numbers.
    ASSERT_TRUE(g->LoadLevelById(-1));
    ASSERT_GT(Until(GS_PLAYING), 0);
    std::snprintf(name, sizeof name, "shooter%03d", firstNumber + 2);
    EXPECT_STREQ(Fighter(g, 0)->GetName(), name);
}

TEST_F(VerurePlayers, LocalProfileGoesToTheMainGamepadsPlayer)
{
    Config()->SetUseAIPlayers(false);
    Config()->SetCharacter(0, Text("spy"));
    zider->SetPlayersCount(2);
    zider->SetPlayerController(0, 0);
    zider->SetPlayerController(1, 7);
    struct CASE {
        int32_t mainGamepad;
        int32_t withProfile;
    };
    for (const CASE& c : {CASE{-1, -1}, CASE{7, 1}, CASE{0, 0}}) {
        zider->SetMainGamepad(c.mainGamepad);
        TESTVERURE* g = Load();
        for (int32_t slot = 0; slot < 2; ++slot)
            EXPECT_EQ(g->slots[slot].profile, slot == c.withProfile ? 0 : -1) << c.mainGamepad << " " << slot;
    }
    // The first play as "spy" set its flag and saved once, over the three loads.
    EXPECT_EQ(profiles.records[0].charactersPlayed[0], 1);
    EXPECT_EQ(profiles.writes.size(), 1u);
    EXPECT_TRUE(profiles.won.empty());
    // All four flags: achievement 6.
    for (int c = 1; c < 4; ++c)
        profiles.records[0].charactersPlayed[c] = 1;
    Load();
    EXPECT_EQ(profiles.won, std::vector<int32_t>{6});
    EXPECT_EQ(KERNELCOMMANDSXA::s_saveProfilesHook != nullptr, true);
}

TEST_F(VerurePlayers, PlayerNames)
{
    Config()->SetUseAIPlayers(true);
    zider->SetPlayersCount(1);
    TESTVERURE* g = Load();
    // No localised texts: "ERROR %d" with the player number.
    EXPECT_EQ(g->GetPlayerNameText(0), u"ERROR 1");
    Localised("player_types/player", u"Player %d");
    Localised("player_types/cpu", u"CPU %d %s %n");
    EXPECT_EQ(g->GetPlayerNameText(0), u"Player 1");
    // A localised text is a format with one value: what follows the first conversion stays as text.
    EXPECT_EQ(g->GetPlayerNameText(2), u"CPU 3 %s %n");
    EXPECT_EQ(g->GetPlayerNameText(4), u"");
    EXPECT_EQ(Wide(Command(*g, VERURE::s_commands, "GetPlayerName", {Float(1.0f)})), u"CPU 2 %s %n");
    EXPECT_EQ(Command(*g, VERURE::s_commands, "GetPlayerCount", {}).GetInt(), 4);
    // The profile's name first.
    g->slots[0].profile = 0;
    EXPECT_EQ(g->GetPlayerNameText(0), u"Ada");
}

TEST_F(VerurePlayers, HudOfThePlayers)
{
    Hud();
    Localised("player_types/player", u"Player %d");
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(2);
    TESTVERURE* g = Load();
    GUIGROUP* second = HudPlayer(2);
    ASSERT_NE(second, nullptr);
    auto* tag = dynamic_cast<GUILABEL*>(second->FindControl("glb_gamertag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(std::u16string(tag->GetText()), u"Player 2");
    EXPECT_EQ(g->GetPlayerLifeBar(1), second->FindControl("life"));
    EXPECT_EQ(g->GetPlayerLifeBar(7), nullptr);
    // The fighter's colour picks the base; a colour outside 0-3 changes nothing.
    g->SetPlayerHudBase(1, 1);
    GUICONTROL* base = second->FindControl("ggr_base");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->Template(), nullptr);
    EXPECT_STREQ(base->Template()->GetName(), "hud/bases/red");
    g->SetPlayerHudBase(1, 9);
    EXPECT_STREQ(second->FindControl("ggr_base")->Template()->GetName(), "hud/bases/red");
}

// What other peers change reaches the HUD as the local path writes it: a trap score from the
// host rewrites the score labels, a player turned over to the computer its name.
TEST_F(VerurePlayers, ScoresAndPlayersFromAnotherPeerReachTheHud)
{
    Hud();
    Localised("player_types/player", u"Player %d");
    Localised("player_types/cpu", u"CPU %d");
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(2);
    TESTVERURE* g = Load();
    auto label = [&](int number, const char* name) {
        GUIGROUP* group = HudPlayer(number);
        auto* l = group ? dynamic_cast<GUILABEL*>(group->FindControl(name)) : nullptr;
        return l && l->GetText() ? std::u16string(l->GetText()) : std::u16string(u"<none>");
    };
    NETMANXA net;
    NETPLAYER first, second;
    net.players[0] = &first;
    net.players[1] = &second;
    g->slots[1].stats[STATS_DAMAGES] = 3.0f;
    NETMSG bonus(GMT_ADD_TRAP_SCORE);
    bonus.WriteFloat(7.5f);
    NETMSG view;
    view.InitReadView(bonus);
    net.OnMsgFromPeer(0, view);
    EXPECT_EQ(label(1, "glb_score"), u"7");
    EXPECT_EQ(label(2, "glb_score"), u"10"); // score and damages, as the local path shows them
    EXPECT_EQ(label(2, "glb_gamertag"), u"Player 2");
    g->slots[1].profile = 1;
    EXPECT_TRUE(g->TurnPlayerIntoAI(1));
    g->RefreshScoreDisplay();
    EXPECT_EQ(label(2, "glb_gamertag"), u"CPU 2");
    EXPECT_EQ(label(2, "glb_score"), u"10");
    net.players[0] = net.players[1] = nullptr;
}

TEST_F(VerurePlayers, TurnIntoAIAndKillAll)
{
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(2);
    TESTVERURE* g = Load();
    EXPECT_FALSE(g->TurnPlayerIntoAI(3));
    EXPECT_FALSE(AI(Fighter(g, 0)));
    g->slots[1].profile = 3;
    EXPECT_TRUE(g->TurnPlayerIntoAI(3));
    EXPECT_TRUE(AI(Fighter(g, 1)));
    EXPECT_EQ(g->slots[1].profile, -1);
    // It joined the squad again as a computer player: now in the AI list, the other human not.
    const std::vector<IAICHARACTER*>& ai = g->playerSquad->aiList;
    auto* turned = dynamic_cast<IAICHARACTER*>(static_cast<ACTOR*>(Fighter(g, 1)));
    auto* human = dynamic_cast<IAICHARACTER*>(static_cast<ACTOR*>(Fighter(g, 0)));
    EXPECT_EQ(std::count(ai.begin(), ai.end(), turned), 1);
    EXPECT_EQ(std::count(ai.begin(), ai.end(), human), 0);
    // Kill all: maximum life + 0.1 of damage type 5, immortal or not.
    Fighter(g, 0)->immortal = true;
    Fighter(g, 1)->indestructible = true;
    EXPECT_TRUE(Command(*g, VERURE::s_commands, "KillAllPlayers", {}).GetBool());
    for (int32_t slot = 0; slot < 2; ++slot) {
        EXPECT_FALSE(Fighter(g, slot)->IsAlive()) << slot;
        EXPECT_EQ(Fighter(g, slot)->lastDamageType, 5) << slot;
    }
}

namespace {

// A connected manager whose session end is counted.
class ENDCOUNTINGNETMAN : public NETMANEMPTY {
public:
    void EndSession() override { ++ends; }
    int32_t ends = 0;
};

} // namespace

TEST_F(VerurePlayers, SwitchingToSinglePlayerKeepsTheFirstRemainingPeersCharacter)
{
    ENDCOUNTINGNETMAN net;
    net.connected = 1;
    NETPLAYER host, leaver, stayer;
    host.peer = 0;
    leaver.peer = 1;
    stayer.peer = 2;
    net.players.assign(4, nullptr);
    INETMAN* saved = g_NetMan;
    g_NetMan = &net;
    struct CASE {
        const char* what;
        bool networkGame;
        std::vector<NETPLAYER*> players; // by index
        int32_t excluded;
        int32_t characterAtZero;
    };
    const CASE cases[] = {
        {"local game: nothing", false, {&host, nullptr, nullptr, nullptr}, -1, 1},
        {"host present keeps its own", true, {&host, &stayer, nullptr, nullptr}, -1, 1},
        {"host excluded: the next present peer's", true, {&host, &leaver, &stayer, nullptr}, 0, 2},
        {"excluded and empty indices skipped", true, {nullptr, &leaver, &stayer, nullptr}, 1, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TESTVERURE* g = Start();
        g->SetState(GS_PLAYING);
        g->networkGame = c.networkGame;
        for (int32_t i = 0; i < 4; ++i) {
            zider->SetPlayerCharacter(i, i + 1);
            net.players[size_t(i)] = c.players[size_t(i)];
        }
        zider->SetMainGamepad(2);
        net.ends = 0;
        profiles.singlePlayerResets = 0;
        // The network manager's call excludes no peer.
        if (c.excluded < 0)
            g->SwitchToSinglePlayerAfterDisconnect();
        else
            g->SwitchToSinglePlayer(c.excluded);
        EXPECT_EQ(zider->GetPlayerCharacter(0), c.characterAtZero);
        EXPECT_EQ(g->networkGame, false);
        EXPECT_EQ(g->singlePlayerSwitches, c.networkGame ? 1 : 0);
        EXPECT_EQ(net.ends, c.networkGame ? 1 : 0);
        EXPECT_EQ(profiles.singlePlayerResets, c.networkGame ? 1 : 0) << "the local profile leaves the session";
        EXPECT_EQ(g->paused, c.networkGame);
        if (c.networkGame) {
            EXPECT_EQ(zider->GetPlayerController(0), 2);
        }
    }
    g_NetMan = saved;
}

// The game object's scene-wide actor commands and its random buttons, checked against the
// project's generator replayed in Python.
#include "../ShellCommand.h"
#include "VerureWorld.h"

#include "core/interfaces/IGame.h"
#include "Resources/system/Resources.h"
#include "core/objects/RootNamespace.h"
#include "core/script/ScriptInterpreterLua.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritHorde.h"
#include "game/spirits/SpiritTrap.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace veruretest;

namespace {

// Tests reach the commands by name through VERURE::s_commands, as scripts do, and then read the
// outcome back from the scene, the error list or the game object's fields. A test has to call
// Start() first, because the helpers work on the game and scene that the world base class holds.
struct VerureCommands : ::testing::Test, VERUREWORLD {
    // Dereferences game, so a started game is a precondition. Commands without arguments can leave
    // args out, and the answer comes back as an SRESULT whose kind the caller picks with GetBool,
    // GetInt or GetFloat.
    SRESULT Game(const char* name, std::vector<SRESULT> args = {})
    {
        return Command(*game, VERURE::s_commands, name, std::move(args));
    }
    // Null means either that no object has that name or that the object found is no ACTOR. The
    // tests use it both to prove a deletion and to reach an actor that must still be there.
    ACTOR* Live(const char* name) { return dynamic_cast<ACTOR*>(scene.FindActor(name)); }
    // The bulk commands walk the list of active actors, so an actor that was only made would be
    // passed over. Activating it here puts it within their reach.
    template <class T> T* Active(const char* name)
    {
        T* a = Make<T>(name);
        a->SetActive(true);
        return a;
    }
};

// "crate" is the control actor: it is no spirit, and its name contains neither "door" nor "fx/",
// so each command has to leave it alone.
TEST_F(VerureCommands, ActorCommandsPickByTypeByInfixAndByPrefix)
{
    Start();
    Active<SPIRIT>("ghost_a");
    Active<SPIRIT>("ghost_b");
    Active<DESTRUCTIBLE>("crate");
    // The names "ghost_a" and "ghost_b" do not contain "spirit", so a match can only come from the
    // actors' type.
    EXPECT_TRUE(Game("DeleteActorsType", {Str("spirit")}).GetBool());
    EXPECT_EQ(Live("ghost_a"), nullptr);
    EXPECT_EQ(Live("ghost_b"), nullptr);
    EXPECT_NE(Live("crate"), nullptr);

    Active<DESTRUCTIBLE>("room/door_left");
    Active<DESTRUCTIBLE>("door/main");
    // The infix matches "room/door_left"; as a prefix "door" names only "door/main".
    EXPECT_TRUE(Game("DeactiveFolderActors", {Str("door")}).GetBool());
    // "door/main" starts with "door" and is switched off. In "room/door_left" the same text begins
    // at offset 5, which is no match for the folder commands.
    EXPECT_FALSE(Live("door/main")->IsActive());
    EXPECT_TRUE(Live("room/door_left")->IsActive());
    EXPECT_TRUE(Game("ActiveFolderActors", {Str("door")}).GetBool()); // inactive ones are not in the list
    EXPECT_FALSE(Live("door/main")->IsActive());
    // This command accepts the text anywhere in the name, so "room/door_left" now goes inactive.
    // RemoveByPrefix below matches in the same way.
    EXPECT_TRUE(Game("DeactivateByPrefix", {Str("door")}).GetBool());
    EXPECT_FALSE(Live("room/door_left")->IsActive());
    // Activated directly, since no command here can wake an actor that has left the active list.
    // RemoveByPrefix needs it active again to find it.
    Live("room/door_left")->SetActive(true);
    EXPECT_TRUE(Game("ActiveFolderActors", {Str("door")}).GetBool());
    EXPECT_TRUE(Live("room/door_left")->IsActive());
    EXPECT_TRUE(Game("RemoveByPrefix", {Str("door")}).GetBool());
    EXPECT_EQ(Live("room/door_left"), nullptr);
    EXPECT_NE(Live("door/main"), nullptr); // inactive: not in the active list
    EXPECT_NE(Live("crate"), nullptr);

    Active<DESTRUCTIBLE>("fx/a");
    Active<DESTRUCTIBLE>("fx/b");
    // The fade is carried by a behavior attached to each matching actor, which is why the counts
    // go from 0 to 1 for the two "fx/" actors and stay 0 for the crate.
    EXPECT_TRUE(Game("FadeFolderActors", {Str("fx/"), Float(0.25f), Float(2.0f)}).GetBool());
    EXPECT_EQ(Live("fx/a")->BehaviorCount(), 1);
    EXPECT_EQ(Live("fx/b")->BehaviorCount(), 1);
    EXPECT_EQ(Live("crate")->BehaviorCount(), 0);
    // A command that finds nothing to change, such as the first ActiveFolderActors call, still
    // answers true and reports no error.
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VerureCommands, RandomButtonsFollowTheSeededSequenceAndWrapAfterAHundred)
{
    // The seed has to be set before Start(), because the reset inside it draws the 400 buttons.
    // Seeding afterwards would leave tables drawn from some other generator state.
    SeedRandom(7);
    Start(); // its reset fills the tables
    // Python's integers do not overflow, so the modulo 1<<32 reproduces the 32-bit wrap. Bits 16
    // to 30 form a value r from 0 to 32767, and r*4//32768 maps it to a button from 0 to 3. Seed 7
    // gives x = 4029102, r = 61 and button 0; the next step gives r = 17422 and button 2.
    const testshell::SHELLRESULT r = testshell::Run(
        "/usr/bin/python3 -c \"\nx=7\nout=[]\nfor i in range(400):\n x=(x*214013+2531011)%(1<<32)\n"
        " out.append(int((x>>16)&0x7FFF)*4//32768)\nprint(' '.join(map(str,out)))\"");
    // Stops here when Python fails and shows its output, instead of going on to compare buttons
    // with an empty list.
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream in(r.out);
    std::vector<int32_t> expected;
    // The loop ends when extraction fails, which happens at the end of the output.
    for (int32_t v; in >> v;)
        expected.push_back(v);
    // The slices below reach up to expected.begin() + 400, so a shorter list would be read past
    // its end.
    ASSERT_EQ(expected.size(), 400u);
    // The tables are filled one player after another, so player p owns draws 100p to 100p + 99.
    // Player 2, for example, is compared with draws 200 to 299.
    for (int32_t p = 0; p < 4; ++p) {
        std::vector<int32_t> got;
        for (int32_t i = 0; i < 100; ++i)
            got.push_back(Game("GetNextButton", {Int(p)}).GetInt());
        EXPECT_EQ(got, std::vector<int32_t>(expected.begin() + 100 * p, expected.begin() + 100 * (p + 1))) << p;
        // Each player has a position of its own that returns to the start after 100 calls: for
        // player 2 the 101st call gives draw 200 again, not draw 300.
        EXPECT_EQ(Game("GetNextButton", {Int(p)}).GetInt(), expected[size_t(100 * p)]) << "the 101st call";
    }
    // Valid players are 0 to 3. Player 4 gets -1, which cannot be mistaken for a button, and
    // exactly one error is reported.
    EXPECT_EQ(Game("GetNextButton", {Int(4)}).GetInt(), -1);
    EXPECT_EQ(errors.Take().size(), 1u);
}

TEST_F(VerureCommands, SmallCommandsAnswerAndChangeNothing)
{
    VERURE* g = Start();
    g->networkGame = true;
    EXPECT_TRUE(Game("IsOnlineGame").GetBool());
    g->networkGame = false;
    EXPECT_FALSE(Game("IsOnlineGame").GetBool());
    // Copies the 4 x 100 table as one flat run of 400 values. It must be a copy, since a pointer
    // into the live table would compare equal to itself whatever the command did.
    const std::vector<int32_t> before(&g->randomButtons[0][0], &g->randomButtons[0][0] + 400);
    EXPECT_TRUE(Game("AddVibrationAllPlayers", {Int(1), Float(0.5f)}).GetBool());
    EXPECT_EQ(std::vector<int32_t>(&g->randomButtons[0][0], &g->randomButtons[0][0] + 400), before);
    // No update has run since Start(), so the game is still in its first loading state, and none
    // of the commands may move it on.
    EXPECT_EQ(g->State(), GS_STARTLOADING);
}

} // namespace

// ---- the whole table, and the horde, trap, music and effect commands ----

namespace {

// Records the songs it is asked to play.
class MUSICVERURE : public TESTVERURE {
public:
    // The text is copied into a std::string, so the record stays valid when the caller's buffer
    // changes. The pointer must not be null.
    void PlaySong(const char* song) override { songs.emplace_back(song); }
    std::vector<std::string> songs;
};

// Adds a real Lua interpreter to the fixture, with the game reachable from scripts as "game", so
// that a command can be checked both through Lua and through the C++ table.
struct VerureCommandTable : VerureCommands {
    VerureCommandTable()
    {
        // The constructor runs for each test, but the name may be registered only once. The lambda
        // reads g_Game when it is called, so a single registration serves the game object of
        // whichever test is running.
        if (!IsRootNamespaceObjectRegistered("game"))
            RegisterRootNamespaceObject("game", [] { return static_cast<CMDBASE*>(g_Game); });
        auto* lua = new SCRIPTINTERPRETERLUA();
        manager->RegisterInterpreter(kScriptTypeLua, lua);
        lua->Init();
    }
    // The text Lua's type() gives for the command's answer; "error" when the call failed.
    std::string LuaType(const std::string& call)
    {
        SRESULT r;
        // Wraps the call so that only the type name comes back: "game.GetCameraAng()" is evaluated
        // as "type(game.GetCameraAng())" and gives "number".
        manager->EvalScriptString(r, kScriptTypeLua, ("type(" + call + ")").c_str(), SAFEID());
        const char* text = nullptr;
        // The kind is tested first, so GetString is called on a string result only. A result of
        // another kind and a null text both become "error".
        return r.Kind() == SRKIND::STRING && (text = r.GetString()) ? text : "error";
    }
    // Replaces the world's game with one that records songs. The old game is ended before the
    // pointers move, and all three must then name the new object: Game() goes through game, while
    // scripts go through g_Game.
    MUSICVERURE* StartMusic()
    {
        auto* g = new MUSICVERURE();
        EndGame();
        game = g;
        test = g;
        g_Game = g;
        return g;
    }
};

enum ANSWER { B, I, F, W }; // bool, integer, float, wide text

struct ROW {
    const char* name;
    // Stands for both the minimum and the maximum count, as none of these commands has optional
    // arguments.
    int32_t args;
    ANSWER answer;
    // Lua source pasted between the parentheses of the call, so string quotes are part of the text
    // and an empty string means a call without arguments.
    const char* luaArgs;
};

// Every row in the order scripts know them, with its argument count and the kind it answers.
const ROW kRows[] = {
    {"DeleteActorsType", 1, B, "'nothing'"},
    {"CameraPanTo", 2, B, "'none', 1"},
    {"CameraPanBack", 1, B, "1"},
    {"CameraAttachTo", 1, B, "'none'"},
    {"CameraDetach", 1, B, "1"},
    {"GetCameraAng", 0, F, ""},
    {"SetCameraTo", 1, B, "'none'"},
    {"FixTrapCamera", 3, B, "'none', CreateV3(0,0,0), CreateV3(0,0,1)"},
    {"GetLoadingProgress", 0, F, ""},
    {"GameOver", 0, B, ""},
    {"IdolCollected", 0, B, ""},
    {"GiveSpeedDemonAchievement", 0, B, ""},
    {"GiveRockstarAchievement", 0, B, ""},
    {"LoadStartPos", 2, B, "'', 0"},
    {"StartFromLastRoom", 0, B, ""},
    {"JumpToNextRoom", 0, B, ""},
    {"ClearLeftoverElements", 0, B, ""},
    {"ReviveAllPlayers", 0, B, ""},
    {"RemoveByPrefix", 1, B, "'nothing'"},
    {"DeactivateByPrefix", 1, B, "'nothing'"},
    {"GetPlayerName", 1, W, "0"},
    {"GetPlayerCount", 0, I, ""},
    {"AddStats", 3, B, "0, 'SCORE', 1"},
    {"AddTrapScore", 1, B, "1"},
    {"GetSurvivorBonus", 1, I, "0"},
    {"StartBulletFx", 6, B, "1, 2, 3, 4, 5, 6"},
    {"StartIrEffect", 1, B, "0"},
    {"SetBlurTarget", 1, B, "'none'"},
    {"PlayMusic", 1, B, "'BATTLE'"},
    {"SpawnInHorde", 3, B, "'none', CreateV3(0,0,0), CreateV3(0,0,0)"},
    {"GetNextButton", 1, I, "0"},
    {"ActiveFolderActors", 1, B, "'nothing'"},
    {"DeactiveFolderActors", 1, B, "'nothing'"},
    {"FadeFolderActors", 3, B, "'nothing', 0.5, 1"},
    {"Nuke", 0, B, ""},
    {"KillCurrentHorde", 0, B, ""},
    {"EndCurrentHorde", 0, B, ""},
    {"IncreaseTrapSpeed", 1, B, "1"},
    {"DecreaseTrapSpeed", 1, B, "1"},
    {"IsTrapOpen", 0, B, ""},
    {"GetTrapRemainingTime", 0, F, ""},
    {"GetTrapSpiritHeight", 0, F, ""},
    {"IsOnlineGame", 0, B, ""},
    {"ClosePause", 0, B, ""},
    {"ShowScoreScreen", 0, B, ""},
    {"LoadNextLevel", 0, B, ""},
    {"ReplayLevel", 0, B, ""},
    {"AddVibrationAllPlayers", 2, B, "1, 2"},
    {"KillRumbler", 0, B, ""},
    {"KillAllPlayers", 0, B, ""},
    {"RecuperateSfxVolume", 0, B, ""},
    {"hd", 0, B, ""},
    {"sd", 0, B, ""},
    {"hmd", 0, B, ""},
    {"smd", 0, B, ""},
    {"IsCinematicStopped", 0, B, ""},
    {"RebuildQuadTree", 0, B, ""},
    {"Addtoleaderboards", 2, B, "0, 'Ada'"},
};

// The comparison is exact, including case. Callers must check for null, which means that the table
// has no such row.
const CMDINFO* Row(const char* name)
{
    // The table has no stored length; a row with a null name ends it.
    for (const CMDINFO* row = VERURE::s_commands; row->name; ++row)
        if (std::string(row->name) == name)
            return row;
    return nullptr;
}

} // namespace

// The three attributes of "game", written and read by scripts: the enumerations by name (and
// written by number too), the flag as a boolean; what the rules read changes with them.
TEST_F(VerureCommandTable, DifficultyControlModeAndCaptureBackwardsAreScriptAttributes)
{
    TESTVERURE* g = Start();
    // tostring() turns the enumeration names and the boolean alike into text, so one helper can
    // compare all three attributes. A failed evaluation gives "error".
    auto read = [&](const char* expression) {
        SRESULT r;
        manager->EvalScriptString(r, kScriptTypeLua, (std::string("tostring(") + expression + ")").c_str(), SAFEID());
        const char* text = r.Kind() == SRKIND::STRING ? r.GetString() : nullptr;
        return std::string(text ? text : "error");
    };
    EXPECT_EQ(read("game.Difficulty"), "MEDIUM");
    EXPECT_EQ(read("game.ControlMode"), "BRACKENFELL");
    EXPECT_EQ(read("game.CaptureBackwards"), "false");
    // The rows build on each other, so their order matters: the difficulty 2 written by the second
    // row is still expected in the third and fourth, and control mode 3 stays to the end.
    const struct {
        const char* code;
        int32_t difficulty, controlMode;
        bool backwards;
        const char* difficultyName;
    } rows[] = {
        {"game.Difficulty = 'EASY'", 0, 1, false, "EASY"},
        {"game.Difficulty = 2", 2, 1, false, "HARD"},
        {"game.ControlMode = 'DUSKWARDEN'", 2, 3, false, "HARD"},
        {"game.CaptureBackwards = true", 2, 3, true, "HARD"},
        {"game.Difficulty = 'MEDIUM' game.CaptureBackwards = false", 1, 3, false, "MEDIUM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_TRUE(manager->RunScriptString(kScriptTypeLua, row.code, SAFEID()));
        // Each write is checked from both sides. After the script writes the number 2, C++ must
        // see 2 and a script must read "HARD".
        EXPECT_EQ(g->Difficulty(), row.difficulty);
        EXPECT_EQ(read("game.Difficulty"), row.difficultyName);
        EXPECT_EQ(g->GetControlMode(), row.controlMode);
        EXPECT_EQ(g->captureBackwards, row.backwards);
    }
    errors.Take();
}

TEST_F(VerureCommandTable, FiftyEightRowsWithTheirArgumentCountsAnswerThroughLua)
{
    ASSERT_EQ(std::size(kRows), 58u);
    int32_t present = 0;
    for (const ROW& row : kRows) {
        SCOPED_TRACE(row.name);
        const CMDINFO* info = Row(row.name);
        // An ASSERT, because info is dereferenced right below.
        ASSERT_NE(info, nullptr) << "missing row";
        ++present;
        EXPECT_EQ(info->minArgs, row.args);
        EXPECT_EQ(info->maxArgs, row.args);
        // Each call starts from a fresh game in no level.
        Start();
        const std::string type = LuaType(std::string("game.") + row.name + "(" + row.luaArgs + ")");
        const char* expected = row.answer == B ? "boolean" : row.answer == W ? "userdata" : "number";
        EXPECT_EQ(type, expected); // wide text reaches Lua as userdata
        // The kind as the table answers it to C++ callers.
        Start();
        // Integer zeros are passed whatever the command expects. SpawnInHorde, for example, gets
        // three of them in place of a name, a position and a rotation, and must still answer with
        // a BOOL.
        std::vector<SRESULT> args;
        for (int32_t a = 0; a < row.args; ++a)
            args.push_back(Int(0));
        const SRKIND kinds[] = {SRKIND::BOOL, SRKIND::INT, SRKIND::FLOAT, SRKIND::UNICODESTRING};
        EXPECT_EQ(Game(row.name, args).Kind(), kinds[row.answer]);
    }
    EXPECT_EQ(present, 58);
    // The game's rows stand in the table in this order, after the base's.
    std::vector<std::string> order;
    // Rows that kRows does not name are skipped, which drops the base's commands. A name standing
    // twice in the table would be collected twice and break the size check below.
    for (const CMDINFO* row = VERURE::s_commands; row->name; ++row)
        if (std::any_of(std::begin(kRows), std::end(kRows), [&](const ROW& r) { return row->name == std::string(r.name); }))
            order.push_back(row->name);
    ASSERT_EQ(order.size(), std::size(kRows));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], kRows[i].name) << i;
    errors.Take();
}

TEST_F(VerureCommandTable, SongsOfACategoryAreDrawnFromTheGenerator)
{
    GAMECONFIGMASTER* config = Config();
    // Entry i of both arrays describes song i. Category 1 covers songs 1 to 4, but song 2 has no
    // name, which leaves three candidates.
    const char* names[] = {"calm", "fight1", "", "fight2", "fight3", "boss"};
    const int32_t categories[] = {0, 1, 1, 1, 1, 4};
    for (int32_t i = 0; i < 6; ++i) {
        config->SetSong(i, LITESTRING(names[i]));
        config->SetMusicCategory(i, categories[i]);
    }
    MUSICVERURE* g = StartMusic();
    // One song: no draw.
    SeedRandom(5);
    EXPECT_EQ(g->GetRandomSong(4), "boss");
    // Shows that the generator has not moved: the next number is still the first one of seed 5,
    // 3601076 >> 16 = 54. Had GetRandomSong drawn, this would be the second.
    EXPECT_EQ(Random15(), (5u * 214013u + 2531011u) >> 16 & 0x7FFF);
    // Three songs (the empty name is skipped): entry floor(r / 32768 x 3).
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SeedRandom(seed);
        // The addition binds tighter than the shift, and the shift tighter than the mask. Seed 77
        // gives 19010012 >> 16 = 290, and 290 * 3 / 32768 = 0 picks "fight1".
        const uint32_t r = (seed * 214013u + 2531011u) >> 16 & 0x7FFF;
        const char* expected[] = {"fight1", "fight2", "fight3"};
        EXPECT_EQ(g->GetRandomSong(1), expected[r * 3 / 32768]) << seed;
    }
    EXPECT_TRUE(errors.Take().empty());

    EXPECT_TRUE(Game("PlayMusic", {Str("BOSS")}).GetBool());
    EXPECT_EQ(g->songs, std::vector<std::string>{"boss"});
    // A category without songs, and a name that is no category: reported, nothing plays.
    EXPECT_FALSE(Game("PlayMusic", {Str("HUMOR")}).GetBool());
    EXPECT_FALSE(Game("PlayMusic", {Str("polka")}).GetBool());
    const auto reports = errors.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("category: \"HUMOR\""), std::string::npos) << reports[0];
    // A name that matches no category is reported with an empty category, so the text "polka" does
    // not show up there.
    EXPECT_NE(reports[1].find("category: \"\""), std::string::npos) << reports[1];
    EXPECT_EQ(g->songs.size(), 1u);
}

TEST_F(VerureCommandTable, HordeCommandsNeedARoomWithACurrentHorde)
{
    VERURE* g = Start();
    EXPECT_FALSE(Game("SpawnInHorde", {Str("ghost"), SRESULT(VECTOR3()), SRESULT(QUATERNION())}).GetBool());
    auto reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("VERURE::SpawnInHorde> null active room"), std::string::npos) << reports[0];
    ROOM* room = Active<ROOM>("room");
    // With the room in place the same call gets one check further and fails on the horde instead,
    // which fixes the order of the two checks.
    g->currentRoom = room;
    EXPECT_FALSE(Game("SpawnInHorde", {Str("ghost"), SRESULT(VECTOR3()), SRESULT(QUATERNION())}).GetBool());
    reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("VERURE::SpawnInHorde> null current horde"), std::string::npos) << reports[0];
    // Without a horde the wipes do nothing and still answer true.
    EXPECT_TRUE(Game("EndCurrentHorde").GetBool());
    EXPECT_TRUE(Game("KillCurrentHorde").GetBool());

    // SpawnInHorde takes the name of a template actor in the scene, so one has to exist before the
    // call can succeed.
    auto* ghost = static_cast<ACTOR*>(scene.CreateActor(0));
    ghost->SetName("ghost_template");
    ghost->SetIsTemplate(true);
    SPIRITHORDE* horde = Active<SPIRITHORDE>("horde");
    // The room refers to its horde by id and not by pointer.
    room->currentHorde = horde->id;
    EXPECT_TRUE(Game("SpawnInHorde", {Str("ghost_template"), SRESULT(VECTOR3(1.0f, 2.0f, 3.0f)), SRESULT(QUATERNION())})
                    .GetBool());
    ASSERT_EQ(horde->liveSpawns.size(), 1u);
    auto* spawned = dynamic_cast<ACTOR*>(scene.GetActorBySafeId(horde->liveSpawns[0]));
    ASSERT_NE(spawned, nullptr);
    EXPECT_FLOAT_EQ(spawned->GetPos().y, 2.0f);
    // The qualified call bypasses virtual dispatch and reads the spawner base's own answer,
    // whatever SPIRITHORDE itself might reply.
    EXPECT_FALSE(horde->SPAWNERBASE::IsFinished());
    EXPECT_TRUE(Game("EndCurrentHorde").GetBool());
    EXPECT_TRUE(horde->SPAWNERBASE::IsFinished());
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VerureCommandTable, TrapCommandsReadTheOpenTrap)
{
    VERURE* g = Start();
    // No trap: closed, full height, no time left; the speed commands do nothing.
    EXPECT_FALSE(Game("IsTrapOpen").GetBool());
    EXPECT_FLOAT_EQ(Game("GetTrapSpiritHeight").GetFloat(), 1.0f);
    EXPECT_FLOAT_EQ(Game("GetTrapRemainingTime").GetFloat(), 0.0f);
    EXPECT_TRUE(Game("IncreaseTrapSpeed", {Float(2.0f)}).GetBool());

    auto* trap = Make<SPIRITTRAP>("trap");
    // Remaining time is total minus elapsed, 4 - 1.5 = 2.5. Spirit height is the part not yet
    // captured, 1 - 1/4 = 0.75, and it reaches 0 when the progress equals the total.
    trap->captureTotal = 4.0f;
    trap->captureElapsed = 1.5f;
    trap->captureProgress = 1.0f;
    g->openTrap = trap->id;
    EXPECT_TRUE(Game("IsTrapOpen").GetBool());
    EXPECT_FLOAT_EQ(Game("GetTrapRemainingTime").GetFloat(), 2.5f);
    EXPECT_FLOAT_EQ(Game("GetTrapSpiritHeight").GetFloat(), 0.75f);
    trap->captureProgress = 4.0f;
    EXPECT_FLOAT_EQ(Game("GetTrapSpiritHeight").GetFloat(), 0.0f) << "a full capture";
    EXPECT_TRUE(Game("IncreaseTrapSpeed", {Float(2.0f)}).GetBool());
    EXPECT_TRUE(Game("DecreaseTrapSpeed", {Float(0.5f)}).GetBool());
    // The two commands add to and subtract from one value: 0 + 2 - 0.5 = 1.5.
    EXPECT_FLOAT_EQ(trap->trapSpeed, 1.5f);
    // A trap without a capture total divides by nothing: full height.
    trap->captureTotal = 0.0f;
    EXPECT_FLOAT_EQ(Game("GetTrapSpiritHeight").GetFloat(), 1.0f);

    // The boss can be captured while it says so and no trap is open.
    auto* boss = Make<SPIRIT>("boss");
    g->boss = boss->id;
    boss->SetCanBeCaptured(true);
    EXPECT_FALSE(g->IsBossCapturable()) << "a trap is open";
    g->openTrap = SAFEID();
    EXPECT_TRUE(g->IsBossCapturable());
    boss->SetCanBeCaptured(false);
    EXPECT_FALSE(g->IsBossCapturable());
    // The spirit itself stays capturable here; only the game's reference to it is cleared, and
    // that alone makes the answer false.
    g->boss = SAFEID();
    boss->SetCanBeCaptured(true);
    EXPECT_FALSE(g->IsBossCapturable()) << "no boss";
    g->openTrap = trap->id;

    // A trap that opens sends the players' other traps back to their carriers.
    auto* carrier = Make<SHOOTER>("carrier");
    auto* other = Make<SPIRITTRAP>("other");
    other->state = TRAP_CLOSED;
    trap->state = TRAP_CAPTURING;
    // Traps are found through the player slots: slot to shooter, shooter to carriedTrap. The trap
    // named by openTrap is the one left out.
    carrier->carriedTrap = other->id;
    auto* opener = Make<SHOOTER>("opener");
    opener->carriedTrap = trap->id;
    g->playerSlots[0] = opener->id;
    g->playerSlots[1] = carrier->id;
    g->playerSlots[2] = carrier->id;
    g->ReturnOtherTraps();
    EXPECT_EQ(other->state, TRAP_CARRIED) << "though two slots share its carrier";
    EXPECT_EQ(trap->state, TRAP_CAPTURING) << "the open trap stays";
    g->playerSlots[0] = g->playerSlots[1] = g->playerSlots[2] = SAFEID();

    // A trap gone from the scene is no longer open; a level change forgets it too.
    scene.RemoveActor(trap);
    scene.Update(0.0f, 1.0f);
    // openTrap still holds the removed trap's id, but the id no longer resolves to an object, so
    // the game counts as having no open trap.
    EXPECT_FALSE(Game("IsTrapOpen").GetBool());
    g->openTrap = Make<SPIRITTRAP>("trap2")->id;
    g->Reset();
    EXPECT_FALSE(Game("IsTrapOpen").GetBool());
}

TEST_F(VerureCommandTable, WipesHitTeamTwoThePlayersAndTheRumbler)
{
    VERURE* g = Start();
    // Life and maximum life are set together, so each shooter starts alive at a full 50.
    auto shooter = [&](const char* name, int32_t team, bool active) {
        auto* s = Make<SHOOTER>(name);
        s->SetActive(active);
        s->SetTeam(team);
        s->maxLife = s->life = 50.0f;
        return s;
    };
    SHOOTER* spiritA = shooter("spirit_a", VERURE::kSpiritTeam, true);
    SHOOTER* spiritB = shooter("spirit_b", VERURE::kSpiritTeam, true);
    SHOOTER* sleeping = shooter("spirit_c", VERURE::kSpiritTeam, false);
    SHOOTER* hero = shooter("hero", 0, true);
    EXPECT_TRUE(Game("Nuke").GetBool());
    EXPECT_FALSE(spiritA->IsAlive());
    EXPECT_FALSE(spiritB->IsAlive());
    EXPECT_TRUE(sleeping->IsAlive()) << "not active";
    EXPECT_TRUE(hero->IsAlive()) << "another team";

    // GameOver kills the players' shooters only.
    g->playerSlots[0] = hero->id;
    // Shares team 0 with the hero but stands in no player slot, so its survival shows that
    // GameOver picks by slot and not by team.
    SHOOTER* bystander = shooter("bystander", 0, true);
    EXPECT_TRUE(Game("GameOver").GetBool());
    EXPECT_FALSE(hero->IsAlive());
    EXPECT_TRUE(bystander->IsAlive());

    // The rumbler takes the wipe damage when it is a destructible; any other actor of that name
    // is left alone.
    auto* rumbler = Make<DESTRUCTIBLE>("vehicle/rumbler");
    rumbler->SetActive(true);
    rumbler->maxLife = rumbler->life = 9999.0f;
    EXPECT_TRUE(Game("KillRumbler").GetBool());
    EXPECT_FALSE(rumbler->IsAlive());
    // The destructible must leave the scene first, so that the name can then belong to a trap
    // alone.
    scene.RemoveActor(rumbler);
    scene.Update(0.0f, 1.0f);
    Make<SPIRITTRAP>("vehicle/rumbler");
    EXPECT_TRUE(Game("KillRumbler").GetBool());
    // Each death of an actor without a destructible template is reported; the trap adds none.
    EXPECT_EQ(errors.Take().size(), 4u);
    // The team lists are static and would outlast this test's shooters. Each pass unlinks the
    // current head, so the loop ends once the list is empty.
    for (int32_t team = 0; team < kShooterTeams; ++team)
        while (SHOOTER* s = SHOOTER::TeamHead(team))
            s->LeaveTeamList();
}

TEST_F(VerureCommandTable, PauseVolumeLoadingCinematicAndSpeedDemon)
{
    TESTVERURE* g = Start();
    // ClosePause: alone, a paused game continues; a network game never holds its pause here.
    g->paused = true;
    EXPECT_TRUE(Game("ClosePause").GetBool());
    EXPECT_FALSE(g->paused);
    g->networkGame = true;
    g->paused = true;
    Game("ClosePause");
    EXPECT_TRUE(g->paused);
    g->networkGame = false;

    RESOURCES* resources = RESOURCES::Instance();
    ASSERT_NE(resources, nullptr);
    // The order matters: the master volume is muted after the value to restore is stored, so
    // reading 0.6 can only come from the command.
    g->savedSfxVolume = 0.6f;
    resources->SetSoundMasterVolume(0.0f);
    EXPECT_TRUE(Game("RecuperateSfxVolume").GetBool());
    EXPECT_FLOAT_EQ(resources->GetSoundMasterVolume(), 0.6f);

    EXPECT_FLOAT_EQ(Game("GetLoadingProgress").GetFloat(), 0.0f) << "no total recorded";
    // With a total recorded and an empty queue, all the loading counts as done. Without a total
    // there is nothing to divide by, and the progress is 0.
    g->loadingTotal = 4;
    EXPECT_FLOAT_EQ(Game("GetLoadingProgress").GetFloat(), 1.0f) << "nothing queued";

    g->cinematic = true;
    EXPECT_FALSE(Game("IsCinematicStopped").GetBool());
    g->cinematic = false;
    EXPECT_TRUE(Game("IsCinematicStopped").GetBool());

    // Speed demon: only the capturing player's own local profile.
    const struct CASE {
        const char* what;
        int32_t capturing;
        int32_t profile;
        bool remote;
        std::vector<int32_t> won;
    } cases[] = {
        {"no capture", -1, 0, false, {}},
        {"capturing player on this machine", 0, 0, false, {4}},
        {"a peer's profile", 0, 0, true, {}},
        {"no profile", 1, -1, false, {}},
        {"outside the players", 7, 0, false, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        profiles.won.clear();
        profiles.remote = c.remote;
        g->capturingPlayer = c.capturing;
        // Every slot gets the same profile, so the outcome depends on capturingPlayer and on
        // whether the profile is local, not on which slot was filled.
        for (PLAYERSLOT& slot : g->slots)
            slot.profile = c.profile;
        EXPECT_TRUE(Game("GiveSpeedDemonAchievement").GetBool());
        EXPECT_EQ(profiles.won, c.won);
    }
    profiles.remote = false;
}

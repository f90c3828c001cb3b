// The game's classes and actor types after the engine's: ids, names, parents, placeable flags,
// the actors the scene makes of them, and what happens at the tables' capacities.
#include "../core/ErrorCapture.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/objects/EngineRunners.h"
#include "game/play/GameClasses.h"
#include "render/dx9/RendererDX9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Written out here, not taken from the code's list.
const char* const kClassNames[kGameClassCount] = {
    "KERNELCOMMANDSXA", "ZIDER", "VERURE", "NETMANXA", "BLOOMBC", "RENDERPASSBC", "INTERACTIONMASTER",
    "DESTRUCTIBLEMASTER", "SHOOTERMASTER", "FIGHTERMASTER", "SPIRITMASTER", "VEHICLEMASTER", "PLATFORMMASTER",
    "DOORMASTER", "MARKERMASTER", "WEAPONMASTER", "ANIMATIONMASTER", "POWERUPMASTER", "AMMOMASTER", "DAMAGEMASTER",
    "DEBUFFMASTER", "SPIRITTRAPMASTER", "LEVELCONFIGMASTER", "RAGDOLLMASTER", "WORKTASKMASTER", "FXCONFIGMASTER",
    "GAMECONFIGMASTER", "ATTACKMASTER", "COMICMASTER", "PICTUREPAGEMASTER", "COMBOMASTER", "CAMERAANIMATIONMASTER",
    "SQUADCONFIGMASTER", "NAVMESHCONFIGMASTER", "OBSTACLEAVOIDANCEQUERYMASTER", "COLLISIONQUERYMASTER",
    "FUSIONBEAMMASTER", "FUSIONSNAREMASTER", "SHADERBCMASTER", "BTNODEMASTER", "BTCOMPOSITENODEMASTER",
    "BTSEQUENCENODEMASTER", "BTSELECTORNODEMASTER", "BTPARALLELNODEMASTER", "BTDECORATORNODEMASTER",
    "BTTIMERNODEMASTER", "BTLOOPNODEMASTER", "BTNEGATENODEMASTER", "BTRETURNNODEMASTER", "BTLOOKUPNODEMASTER",
    "BTCONDITIONNODEMASTER", "BTACTION_RELEASE_TARGETMASTER", "BTACTION_PICK_TARGETMASTER",
    "BTACTION_FACETARGETMASTER", "BTACTION_FACEYAWMASTER", "BTACTION_ESCAPEMASTER", "BTACTION_TRAILSMASTER",
    "BTACTION_BUFFMASTER", "BTACTION_DEBUFFMASTER", "BTACTION_SPLITMASTER", "BTACTION_ABSORBMASTER",
    "BTACTION_TELEPORTMASTER", "BTACTION_RUN_SCRIPTMASTER", "BTACTION_WANDERMASTER", "BTACTION_CIRCLEMASTER",
    "BTACTION_FOLLOWMASTER", "BTACTION_ATTACKMASTER", "BTACTION_RELEASE_MARKERMASTER", "BTACTION_PICK_MARKERMASTER",
    "BTACTION_MOVE_TO_MARKERMASTER", "BTACTION_SPAWN_SPIRITMASTER", "BTCONDITION_NO_TARGETMASTER",
    "BTCONDITION_IS_BUFF_ONMASTER", "BTCONDITION_HEALTH_LESS_THANMASTER", "BTCONDITION_DISTANCE_NEAR_THANMASTER",
    "BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER", "BTCONDITION_RANDOMBOOLMASTER", "BTCONDITION_CHANGEPHASEMASTER",
    "BTCONDITION_JUSTHITMASTER", "BTCONDITION_EVAL_SCRIPTMASTER", "BTCONDITION_IS_MARKER_VALIDMASTER",
    "BTCONDITION_HASDIRECTPATHMASTER", "BEHAVIORTREEMASTER", "LEADERBOARDMASTER", "BLACKBOARD", "PRECACHEXA", "HIDE",
    "SHOOTERCAMERA", "PLATFORM", "DESTRUCTIBLE", "LEVEL", "TRIGGERSYNC", "POWERUP", "AALIGHT", "SHOOTER", "FIGHTER",
    "SPIRIT", "WEAPON", "VEHICLE", "DOOR", "MARKER", "ROOM", "SPIRITHORDE", "SPAWNERRANGE", "SPAWNERBULLYING", "AMMO",
    "SPIRITTRAP", "FOGOFWAR", "CAMERAHOLDER", "RAIL", "CAMERAOVERRIDE", "STARTPOS", "GRAPHPATROL", "GRAPHCAMERA",
    "CAMERALIMIT", "ENEMYSQUAD", "BLURTARGET", "NAVMESH", "SHADOWVOLUME",
};

// Rows stand in registration order, since the test uses a row's position as its offset from the
// first game type. Thirty-three types are listed, and four of them are not placeable:
// SHOOTERCAMERA, SHOOTER, AMMO and SPIRITTRAP.
const struct {
    const char* name;
    bool placeable;
} kActorTypes[kGameActorTypeCount] = {
    {"HIDE", true},        {"SHOOTERCAMERA", false}, {"PLATFORM", true},     {"DESTRUCTIBLE", true},
    {"LEVEL", true},       {"TRIGGERSYNC", true},    {"POWERUP", true},      {"AALIGHT", true},
    {"SHOOTER", false},    {"FIGHTER", true},        {"SPIRIT", true},       {"WEAPON", true},
    {"VEHICLE", true},     {"DOOR", true},           {"MARKER", true},       {"ROOM", true},
    {"SPIRITHORDE", true}, {"SPAWNERRANGE", true},   {"SPAWNERBULLYING", true}, {"AMMO", false},
    {"SPIRITTRAP", false}, {"FOGOFWAR", true},       {"CAMERAHOLDER", true}, {"RAIL", true},
    {"CAMERAOVERRIDE", true}, {"STARTPOS", true},    {"GRAPHPATROL", true},  {"GRAPHCAMERA", true},
    {"CAMERALIMIT", true}, {"ENEMYSQUAD", true},     {"BLURTARGET", true},   {"NAVMESH", true},
    {"SHADOWVOLUME", true},
};

// One value-initialised entry makes an empty table for the classes these tests register
// themselves. The tables are globals, so they outlive every class record that refers to them.
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};

// Each test starts from a registry holding just the engine's classes, so game ids can be written
// as an offset from engineClasses.
struct GameRegistration : ::testing::Test {
    GameRegistration()
    {
        // A callback left in these global lists by another test would add classes or types here
        // and shift every expected index.
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        InstallSceneDefaults();
        // The engine's classes, the graphics layer's among them.
        LoadRunnersInformation();
        RegisterDirect3D9Runners();
        // Taken after the graphics layer has registered and before any game class, so it is also
        // the id the first game class gets.
        engineClasses = g_RunnerRegistry.count;
    }
    ~GameRegistration() override
    {
        // Cleared again because the lists are global and a test may have appended its own
        // callback.
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
    }
    // Collects the error messages; Take hands over those gathered so far and starts again from
    // none, so each check sees its own step's messages.
    ERRORCAPTURE errors;
    int32_t engineClasses = 0;
};

// Registers classes first and actor types second, because every type row is checked against the
// class id found under the same name.
TEST_F(GameRegistration, ClassesAndActorTypesFollowTheEngines)
{
    const int32_t n = engineClasses;
    RegisterGameClasses();
    ASSERT_EQ(g_RunnerRegistry.count, n + kGameClassCount);
    EXPECT_EQ(FindRunnerByTypeName("KERNELCOMMANDSXA"), n);
    EXPECT_EQ(FindRunnerByTypeName("VERURE"), n + 2);
    // SHADOWVOLUME is the last of the 119 names, so its offset is 118; a class added or dropped
    // before it moves this number.
    EXPECT_EQ(FindRunnerByTypeName("SHADOWVOLUME"), n + 118);
    for (int32_t i = 0; i < kGameClassCount; ++i) {
        SCOPED_TRACE(kClassNames[i]);
        EXPECT_STREQ(RunnerTypeName(n + i), kClassNames[i]);
        // Parents come first: the engine's or an earlier game class.
        const int32_t parent = RunnerParentId(n + i);
        // An undefined parent would give a negative id, and a parent registered after its child
        // would give an id not below the child's own.
        EXPECT_GE(parent, 0);
        EXPECT_LT(parent, n + i);
    }
    // The loop accepts any earlier class as parent, so a few links are pinned exactly, among them
    // the chain FIGHTER to SHOOTER to DESTRUCTIBLE.
    EXPECT_EQ(RunnerParentId(FindRunnerByTypeName("VERURE")), runner::GAME.id);
    EXPECT_EQ(RunnerParentId(FindRunnerByTypeName("FIGHTER")), FindRunnerByTypeName("SHOOTER"));
    EXPECT_EQ(RunnerParentId(FindRunnerByTypeName("SHOOTER")), FindRunnerByTypeName("DESTRUCTIBLE"));
    EXPECT_TRUE(errors.Take().empty());

    // Appended before Init, because Init runs the list while it fills the actor type table; added
    // later, the game's types would be absent from the count below.
    ActorTypeCallbacks.Append([] { RegisterGameActorTypes(); });
    SCENE scene;
    ASSERT_TRUE(scene.Init());
    // The engine's 13 types come first.
    ASSERT_EQ(g_ActorTypes.count, 13 + kGameActorTypeCount);
    const int32_t first = 13;
    char name[kActorTypeNameSize + 1];
    for (int32_t i = 0; i < kGameActorTypeCount; ++i) {
        SCOPED_TRACE(kActorTypes[i].name);
        const int32_t type = first + i;
        EXPECT_STREQ(g_ActorTypes.Name(type, name), kActorTypes[i].name);
        EXPECT_EQ(g_ActorTypes.classIds[type], FindRunnerByTypeName(kActorTypes[i].name));
        EXPECT_EQ(scene.ActorTypeOfClass(FindRunnerByTypeName(kActorTypes[i].name)), type);
        // The cast gives null both when no actor was made and when the object is not an ACTOR, so
        // the one assertion after it covers both.
        auto* actor = dynamic_cast<ACTOR*>(scene.CreateActor(type));
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->GetTypeId(), g_ActorTypes.classIds[type]);
        EXPECT_STREQ(actor->GetTypeName(), kActorTypes[i].name);
        EXPECT_EQ(actor->GetActorTypeIndex(), type);
        EXPECT_EQ(actor->IsPlaceableType(), kActorTypes[i].placeable);
    }
    // The last of 33 types sits at offset 32.
    EXPECT_STREQ(g_ActorTypes.Name(first + 32, name), "SHADOWVOLUME");
    // Actors go before the last look at the errors, so a message raised while deleting them fails
    // the test too.
    scene.DeleteAllActors();
    EXPECT_TRUE(errors.Take().empty());
}

// Both tables store names in a limited space: 64 letters come back as 63 from the class table, and
// 30 come back as 29 from the actor type table.
TEST_F(GameRegistration, LongNamesAreCut)
{
    // These strings must live as long as the class records below, which hold just the pointers to
    // their characters.
    const std::string className(64, 'C');
    const std::string typeName(30, 'T');
    RUNNERCLASS longClass{className.c_str(), "long", &runner::ACTOR, g_noCommands, g_noAttributes};
    ASSERT_TRUE(RegisterRunner(longClass));
    EXPECT_EQ(std::string(RunnerTypeName(longClass.id)), className.substr(0, 63));

    RUNNERCLASS longType{typeName.c_str(), "long", &runner::ACTOR, g_noCommands, g_noAttributes};
    RegisterRunner(longType);
    g_ActorTypes.Reset();
    int32_t index = -1;
    // The place taken is written to index, which starts at -1 and is then used to read the name
    // back.
    ASSERT_EQ(g_ActorTypes.Register(longType, nullptr, true, &index), 0);
    char name[kActorTypeNameSize + 1];
    EXPECT_EQ(std::string(g_ActorTypes.Name(index, name)), typeName.substr(0, 29));
}

TEST_F(GameRegistration, GameObjectClassWithoutItsParentStillRegisters)
{
    const int32_t gameId = runner::GAME.id;
    runner::GAME.id = kUndefinedClassId; // as if the engine had not registered it
    RegisterGameClasses();
    // Put back before any check, because the id is global and the other classes and tests look at
    // it.
    runner::GAME.id = gameId;
    const std::vector<std::string> messages = errors.Take();
    // Exactly one message is expected: of the game's classes just VERURE has this parent, and the
    // others find theirs.
    EXPECT_EQ(messages, std::vector<std::string>{
                            "VERURE::CMD_init> father type of VERURE should be defined before (or is incorrectly "
                            "defined)!"});
    EXPECT_EQ(g_RunnerRegistry.count, engineClasses + kGameClassCount);
    // VERURE keeps its place at offset 2 in spite of the report, so the ids of the classes after
    // it do not shift.
    EXPECT_EQ(FindRunnerByTypeName("VERURE"), engineClasses + 2);
    EXPECT_EQ(FindRunnerByTypeName("SHADOWVOLUME"), engineClasses + 118);
}

// Near the capacities each entry is tested before it is written: the rest are refused with the
// fatal message and nothing is stored past the tables.
TEST_F(GameRegistration, FullTablesRefuseEachEntryBeforeWriting)
{
    std::vector<std::string> fillerNames;
    std::vector<RUNNERCLASS> fillers;
    const int32_t room = 5;
    fillers.reserve(kMaxRunners);
    // Fills the registry up to five free places; the number in each name keeps the fillers
    // distinct.
    for (int32_t i = engineClasses; i < kMaxRunners - room; ++i)
        fillerNames.push_back("FILLER" + std::to_string(i));
    // The names are complete before their c_str pointers are taken, since a growing vector moves
    // its strings and would leave earlier pointers dangling.
    for (const std::string& n : fillerNames)
        fillers.push_back(RUNNERCLASS{n.c_str(), "filler", &runner::CMDBASE, g_noCommands, g_noAttributes});
    // A separate pass, so that each record is registered at the address it keeps.
    for (RUNNERCLASS& f : fillers)
        RegisterRunner(f);
    ASSERT_EQ(g_RunnerRegistry.count, kMaxRunners - room);
    RegisterGameClasses();
    EXPECT_EQ(g_RunnerRegistry.count, kMaxRunners);
    // The five that still fit are the first in the game's order, KERNELCOMMANDSXA to BLOOMBC.
    for (int32_t i = 0; i < room; ++i)
        EXPECT_STREQ(RunnerTypeName(kMaxRunners - room + i), kClassNames[i]);
    const std::vector<std::string> messages = errors.Take();
    // With 119 classes and five places at least 114 are refused. The count is a lower bound, but
    // every message must carry the same text.
    ASSERT_GE(messages.size(), size_t(kGameClassCount - room));
    for (const std::string& m : messages)
        EXPECT_EQ(m, "ERROR!! LoadRunnersInformation>FATAL ERROR, max number of supported command runners exceeded");

    // Actor types: the game's list is registered again into a table with three places left.
    ResetRunnerRegistry();
    // The full registry is rebuilt with all classes, so that what follows is limited by the actor
    // type table alone.
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    RegisterGameClasses();
    g_ActorTypes.Reset();
    RUNNERCLASS filler{"FILLERTYPE", "filler", &runner::ACTOR, g_noCommands, g_noAttributes};
    RegisterRunner(filler);
    // One filler class is enough, as the type table accepts the same class again and again.
    for (int32_t i = 0; i < kMaxActorTypes - 3; ++i)
        g_ActorTypes.Register(filler, nullptr, true, nullptr);
    // Drops whatever the rebuilding reported, so the exact comparison below sees the refused types
    // alone.
    errors.Take();
    // The result is the table's count after the call, not the number of types added: it stops at
    // the capacity.
    EXPECT_EQ(RegisterGameActorTypes(), kMaxActorTypes);
    char name[kActorTypeNameSize + 1];
    // HIDE, SHOOTERCAMERA and PLATFORM take the last three places, so PLATFORM ends up in the
    // final one.
    EXPECT_STREQ(g_ActorTypes.Name(kMaxActorTypes - 1, name), "PLATFORM");
    // Each of the 30 remaining types reports once, which gives a vector of 30 equal strings.
    EXPECT_EQ(errors.Take(), std::vector<std::string>(kGameActorTypeCount - 3,
                                                      "ERROR!! SCENE::LoadActorsInformation>FATAL ERROR, max number "
                                                      "of supported actor types exceeded"));
}

} // namespace

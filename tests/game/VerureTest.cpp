// The game object's level flow: loading steps over frames, the end of a load, pausing, level
// changes and the teardown that follows them.
#include "VerureWorld.h"

#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionKinds.h"
#include "game/characters/Shooter.h"
#include "game/level/Platform.h"
#include "game/cameras/ShooterCamera.h"
#include "math/Primitive3.h"
#include "render/device/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace veruretest;

namespace {

struct Verure : ::testing::Test, VERUREWORLD {
    bool Reported(const std::vector<std::string>& all, const std::string& text)
    {
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // A box collider template of the navigation mesh's groups (the collision kinds installed).
    CPRIMITIVE3MASTER* FloorBox(bool isStatic)
    {
        InstallCollisionKinds();
        auto* primitives = dynamic_cast<CPRIMITIVE3MANAGER*>(registry->FindManager("CPRIMITIVE3"));
        if (!primitives) {
            primitives = new CPRIMITIVE3MANAGER();
            EXPECT_TRUE(registry->AddManager(primitives, "CPRIMITIVE3", 0x02));
        }
        auto* box = static_cast<CPRIMITIVE3MASTER*>(primitives->CreateAndAddMaster("floorbox"));
        box->SetPrimitiveType(CPRIMITIVE3::kOOBox);
        box->SetCollisionGroup(0x40);
        box->SetStatic(isStatic);
        return box;
    }
    // A loaded level in play: loads "lvl.qxm" to state 3 and runs one play step.
    TESTVERURE* Playing()
    {
        TESTVERURE* g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        g->Update();
        errors.Take();
        return g;
    }
};

} // namespace

TEST_F(Verure, LoadingStepsOverFrames)
{
    List("lvl.txt", "GMCG:default\n");
    List("hud.txt", "# nothing\n");
    TESTVERURE* g = Start();
    EXPECT_EQ(g->State(), GS_STARTLOADING);
    EXPECT_TRUE(g->IsLoading());
    g->Update();
    EXPECT_EQ(g->State(), GS_LOADING);
    EXPECT_EQ(g->levelName, "lvl.qxm");
    EXPECT_EQ(g->levelId, 1);
    // Step 1 waits three frames; the fourth moves on.
    for (int frame = 0; frame < 3; ++frame) {
        g->Update();
        EXPECT_EQ(g->loadingStep, LOADING_SCREEN_FRAMES) << frame;
    }
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_ASK_LISTS);
    // Step 2: the level's list, then the HUD's; "common.txt" only for a replay, a network game or
    // survivor mode, and reported here as missing.
    g->replay = true;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_FIRST_LOADS);
    EXPECT_EQ(g->precacheSet.count("GMCG:default"), 1u);
    const std::vector<std::string> reports = errors.Take();
    EXPECT_TRUE(Reported(reports, " Could not find precache list 'common.txt'"));
    EXPECT_FALSE(Reported(reports, " Could not find precache list 'hud.txt'"));
    // Step 3 waits for the loads.
    g->loaded = false;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_FIRST_LOADS);
    g->loaded = true;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_DROP_UNUSED);
    // Step 4 repeats until its count reaches 4; a replay then goes straight to step 9.
    for (int count = 1; count < 4; ++count) {
        g->Update();
        EXPECT_EQ(g->loadingStep, LOADING_DROP_UNUSED);
        EXPECT_EQ(g->stepCounters[0], count);
    }
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_LOAD_SET);
    // 9, 10, 11, 12, 13 (local session) and 14: the level plays.
    EXPECT_EQ(Until(GS_PLAYING, 6), 6);
    EXPECT_EQ(g->loadingStep, LOADING_DONE);
    EXPECT_FALSE(g->replay);
}

// The loading bar moves from the load's first frames to its end, step by step: it stood empty
// until the set's loads began, past half of the load's frames.
TEST_F(Verure, TheLoadingBarMovesWithTheLoadsSteps)
{
    TESTVERURE* g = Start();
    std::vector<float> shown;
    for (int frame = 0; frame < 40 && g->State() != GS_PLAYING; ++frame) {
        g->Update();
        // The interface's own step, which follows the set's loads while they run.
        zider->Update();
        shown.push_back(zider->GetLoadingProgress());
    }
    ASSERT_EQ(g->State(), GS_PLAYING);
    std::string seen;
    for (float v : shown)
        seen += " " + std::to_string(v);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << seen;
    // Empty on the load's first frame only; full once the level is set up.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], 0.0f);
    EXPECT_GT(shown[1], 0.0f) << seen;
    EXPECT_FLOAT_EQ(shown.back(), 1.0f);
    std::vector<float> distinct = shown;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size() * 4, shown.size() * 3) << "the bar stands still:" << seen;
}

// A level end silences the effects; the next load start gives back the volume the game found.
TEST_F(Verure, LoadStartRestoresTheEffectsVolume)
{
    RESOURCES* resources = RESOURCES::Instance();
    ASSERT_NE(resources, nullptr);
    const float before = resources->GetSoundMasterVolume();
    resources->SetSoundMasterVolume(0.3f);
    TESTVERURE* g = Start();
    resources->SetSoundMasterVolume(0.0f);
    g->Update();
    EXPECT_EQ(g->State(), GS_LOADING);
    EXPECT_FLOAT_EQ(resources->GetSoundMasterVolume(), 0.3f);
    resources->SetSoundMasterVolume(before);
}

TEST_F(Verure, LevelCinematicHoldsLoading)
{
    TESTVERURE* g = Start();
    for (int frame = 0; frame < 8; ++frame)
        g->Update();
    ASSERT_EQ(g->loadingStep, LOADING_DROP_UNUSED);
    for (int frame = 0; frame < 3; ++frame)
        g->Update();
    ASSERT_EQ(g->loadingStep, LOADING_CINEMATIC_PRECACHE);
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_CINEMATIC_START);
    // Step 6 waits for the loads, stepping the registry meanwhile; no cinematic page: step 8.
    g->loaded = false;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_CINEMATIC_START);
    EXPECT_EQ(g->resourceSteps, 1);
    g->loaded = true;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_DROP_AGAIN);
    // Step 7 holds while a cinematic plays, then adds "common.txt" and counts afresh.
    g->loadingStep = LOADING_CINEMATIC_PLAYS;
    g->stepCounters[0] = 4;
    g->cinematic = true;
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_CINEMATIC_PLAYS);
    g->cinematic = false;
    errors.Take();
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_DROP_AGAIN);
    EXPECT_EQ(g->stepCounters[0], 0);
    EXPECT_TRUE(Reported(errors.Take(), " Could not find precache list 'common.txt'"));
    // Step 8 moves on once its count exceeds 3.
    for (int i = 0; i < 3; ++i)
        g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_DROP_AGAIN);
    g->Update();
    EXPECT_EQ(g->loadingStep, LOADING_LOAD_SET);
}

TEST_F(Verure, FinishLoadingAndTheFirstPlayStep)
{
    Config()->SetControlMode(3);
    zider->SetMultiplayerScreenLayout(ZIDER::LAYOUT_SPLIT);
    TESTVERURE* g = Start();
    ASSERT_GT(Until(GS_PLAYING), 0);
    EXPECT_EQ(g->GetControlMode(), 3);
    EXPECT_EQ(zider->GetMultiplayerScreenLayout(), ZIDER::LAYOUT_SHARED);
    auto* camera = dynamic_cast<SHOOTERCAMERA*>(scene.GetActor(g->gameCamera));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->unsmoothedFrames, 2);
    EXPECT_TRUE(camera->copyToMainCamera);
    EXPECT_FLOAT_EQ(camera->fov, 45.0f); // no level actor
    // The scene steps it: it leaves the origin to frame the players.
    ASSERT_TRUE(camera->IsActive());
    scene.Update(1.0f / 60.0f, 1.0f);
    EXPECT_GT(camera->GetPos().Length(), 1.0f);
    // Not playing on the frame loading ends, nor while a cinematic plays.
    EXPECT_FALSE(g->IsPlaying());
    EXPECT_FALSE(g->IsLoading());
    g->Update();
    EXPECT_TRUE(g->IsPlaying());
    g->cinematic = true;
    EXPECT_FALSE(g->IsPlaying());
    // A later load end (a checkpoint restart) puts every player's fighter back in its start pose.
    auto* fighter = dynamic_cast<FIGHTER*>(g->GetPlayerShooter(0));
    ASSERT_NE(fighter, nullptr);
    fighter->SetFighterActionState(FS_REACTION, true);
    ASSERT_EQ(fighter->GetFighterActionState(), FS_REACTION);
    g->FinishLoading();
    EXPECT_EQ(fighter->GetFighterActionState(), FS_IDLE);
}

TEST_F(Verure, ControllersInTheGame)
{
    Hud();
    struct CASE {
        int32_t controller;
        int32_t keyboardOwner;
        uint32_t mask;
        bool reported;
    };
    for (const CASE& c : {CASE{0, -1, 1u, false}, CASE{7, 0, 384u, false}, CASE{-1, -1, 511u, true}}) {
        zider->SetPlayerController(0, c.controller);
        zider->keyboardOwner = c.keyboardOwner;
        TESTVERURE* g = Start();
        errors.Take();
        ASSERT_GT(Until(GS_PLAYING), 0);
        EXPECT_EQ(g->controllersMask, c.mask) << c.controller;
        EXPECT_EQ(Reported(errors.Take(), "VERURE::UpdateLoading> Unexpected error, no player controlers on the game"),
                  c.reported)
            << c.controller;
        GUILAYER* main = gui->MainLayer();
        ASSERT_NE(main->group, nullptr);
        for (const char* name : {"playersInGame", "hud_pc"}) {
            GUICONTROL* control = main->group->FindControl(name);
            ASSERT_NE(control, nullptr) << name;
            EXPECT_EQ(control->GetRelOpacity(), c.keyboardOwner < 0 ? 0.0f : 1.0f) << name;
        }
    }
}

TEST_F(Verure, LevelChanges)
{
    TESTVERURE* g = Playing();
    ACTOR* fighter = g->GetPlayerShooter(0);
    ASSERT_NE(fighter, nullptr);
    const SAFEID fighterId = fighter->id;
    ASSERT_TRUE(g->LoadLevelById(-1));
    EXPECT_EQ(g->State(), GS_CHANGELEVEL);
    EXPECT_EQ(g->levelName, "lvl2.qxm");
    auto* renderer = RENDERER::Current();
    renderer->SetLightmapGroupColor(3, VECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    g->Update();
    EXPECT_EQ(g->State(), GS_STARTLOADING);
    EXPECT_EQ(g->playerCount, 0);
    EXPECT_EQ(scene.GetActor(fighterId), nullptr) << "the level's actors went with it";
    CAMERA* camera = renderer->GetMainCamera();
    EXPECT_EQ(camera->GetPos().z, -35.0f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 45.0f);
    EXPECT_EQ(renderer->GetLightmapGroupColor(3).x, 1.0f);
    EXPECT_EQ(zider->currentLevel, second);
    g->Update();
    EXPECT_EQ(g->levelName, "lvl2.qxm");
    EXPECT_EQ(g->levelId, 2);

    // An unknown id: reported, nothing changes.
    g->loadingStep = LOADING_CINEMATIC_PRECACHE;
    errors.Take();
    EXPECT_FALSE(g->LoadLevelById(99));
    EXPECT_TRUE(Reported(errors.Take(), "Couldn't load level with id 99. Handling for loading level DLC in the middle "
                                        "of a game needs to be implemented"));
    EXPECT_EQ(g->State(), GS_LOADING);
    EXPECT_EQ(g->loadingStep, LOADING_CINEMATIC_PRECACHE);

    // A change during loading: torn down on the next frame, loading starts again at step 1.
    ASSERT_TRUE(g->LoadLevelById(1));
    g->Update();
    g->Update();
    EXPECT_EQ(g->State(), GS_LOADING);
    EXPECT_EQ(g->loadingStep, LOADING_SCREEN_FRAMES);
    EXPECT_EQ(g->levelName, "lvl.qxm");
}

TEST_F(Verure, ReplayKeepsTheMapAndSurvivorTakesItsOwnLevels)
{
    TESTVERURE* g = Playing();
    SRESULT r = Command(*g, VERURE::s_commands, "ReplayLevel", {});
    EXPECT_TRUE(r.GetBool());
    EXPECT_TRUE(g->replay);
    EXPECT_EQ(g->State(), GS_CHANGELEVEL);
    g->Update();
    g->Update();
    EXPECT_EQ(g->levelName, "lvl.qxm");

    // Survivor mode: the stage's id, whatever was selected.
    Level("stage1", "survive.qxm", 3);
    zider->survivor = true;
    zider->currentLevel = first;
    g = Start();
    g->Update();
    EXPECT_EQ(g->levelName, "survive.qxm");
    zider->survivor = false;
}

TEST_F(Verure, NoLevelQuitsOnceAfterTheUpdate)
{
    first->SetHidden(true);
    second->SetHidden(true);
    zider->currentLevel = nullptr;
    TESTVERURE* g = Start();
    g->Update();
    EXPECT_TRUE(Reported(errors.Take(), "VERURE::StartLoading> No default level to play!"));
    // The game object is still there: the kernel quits it once the update has returned.
    EXPECT_EQ(g_Game, g);
    EXPECT_EQ(g->State(), GS_STARTLOADING);
    EXPECT_TRUE(gameKernel.quitGameRequested);
    gameKernel.quitGameRequested = false;
}

TEST_F(Verure, CanPauseOverStates)
{
    struct CASE {
        GAMESTATE state;
        bool network;
        int32_t blocks;
        bool can;
    };
    const CASE cases[] = {
        {GS_STARTLOADING, false, 0, false}, {GS_LOADING, false, 0, false},  {GS_PLAYING, false, 0, true},
        {GS_PLAYING, false, 1, false},      {GS_PLAYING, true, 0, false},   {GS_CHANGELEVEL, false, 1, true},
        {GS_GAMEOVER, false, 0, false},     {GS_SCORESCREEN, false, 0, false}, {GS_SESSIONLOST, false, 0, true},
        {GS_SESSIONLOST, true, 0, false},
    };
    TESTVERURE* g = Start();
    for (const CASE& c : cases) {
        g->SetState(c.state);
        g->networkGame = c.network;
        zider->pauseBlockCount = c.blocks;
        EXPECT_EQ(g->CanPause(), c.can) << c.state << " " << c.network << " " << c.blocks;
    }
    zider->pauseBlockCount = 0;
}

TEST_F(Verure, GameCommands)
{
    TESTVERURE* g = Playing();
    input.vibrations.clear();
    struct CASE {
        const char* command;
        bool result;
        bool paused;
    };
    const CASE cases[] = {
        {"IsLoading", false, false}, {"IsPlaying", true, false},     {"PauseGame", true, true},
        {"IsPlaying", true, true},   {"ContinueGame", true, false}, {"ContinueGame", true, false},
    };
    for (const CASE& c : cases) {
        SRESULT r = Command(*g, VERURE::s_commands, c.command, {});
        EXPECT_EQ(r.GetBool(), c.result) << c.command;
        EXPECT_EQ(g->paused, c.paused) << c.command;
    }
    // The pause stopped pads 0-3; continuing sets the cooldown.
    ASSERT_EQ(input.vibrations.size(), 4u);
    for (int pad = 0; pad < 4; ++pad)
        EXPECT_EQ(input.vibrations[size_t(pad)].pad, pad);
    EXPECT_FLOAT_EQ(g->pauseCooldown, 0.5f);
    EXPECT_TRUE(Command(*g, VERURE::s_commands, "Load", {Str("none")}).GetBool());
}

TEST_F(Verure, PauseCooldownAfterThePlayStep)
{
    TESTVERURE* g = Playing();
    g->pauseCooldown = 0.5f;
    gameKernel.realStep = 0.01f;
    g->Update();
    EXPECT_LE(g->pauseCooldown, 0.1f);
    EXPECT_GE(g->pauseCooldown, 0.0f);
    for (int i = 0; i < 20; ++i)
        g->Update();
    EXPECT_EQ(g->pauseCooldown, 0.0f);
    gameKernel.realStep = 0.0f;
}

// The pause key held down pauses once; a press while the cooldown runs is not taken.
TEST_F(Verure, HeldPauseKeyPausesOnce)
{
    input.BuildDevices();
    zider->SetPlayerController(0, INPUT::kKeyboardMouse);
    Group("pause");
    Config()->SetPauseGroup(Text("pause"));
    TESTVERURE* g = Playing();
    const int key = input.GetCommand(VERURE::kPauseCommand)->bindings[INPUT::kKeyboardMouse];
    ASSERT_NE(key, INPUTCOMMAND::kUnbound);
    gameKernel.realStep = 0.01f;
    auto frame = [&] {
        input.Update();
        g->Update();
    };
    auto pauses = [&](int frames) {
        int count = 0;
        for (int i = 0; i < frames; ++i) {
            const bool was = g->paused;
            frame();
            count += !was && g->paused;
        }
        return count;
    };

    input.OnKeyMessage(1, key);
    EXPECT_EQ(pauses(30), 1);
    EXPECT_TRUE(zider->pauseMenuShown);
    EXPECT_TRUE(Command(*g, VERURE::s_commands, "ContinueGame", {}).GetBool());
    EXPECT_EQ(pauses(30), 0); // still held

    // Released and pressed again: pauses; a press on the first frame after continuing falls
    // inside the cooldown and is not taken; once it ran out a press pauses again.
    input.OnKeyMessage(2, key);
    EXPECT_EQ(pauses(20), 0);
    EXPECT_EQ(g->pauseCooldown, 0.0f);
    input.OnKeyMessage(1, key);
    EXPECT_EQ(pauses(1), 1);
    input.OnKeyMessage(2, key);
    frame();
    EXPECT_TRUE(Command(*g, VERURE::s_commands, "ContinueGame", {}).GetBool());
    input.OnKeyMessage(1, key);
    EXPECT_EQ(pauses(1), 0);
    EXPECT_GT(g->pauseCooldown, 0.001f);
    EXPECT_LE(g->pauseCooldown, 0.1f);
    input.OnKeyMessage(2, key);
    EXPECT_EQ(pauses(20), 0);
    input.OnKeyMessage(1, key);
    EXPECT_EQ(pauses(1), 1);
    gameKernel.realStep = 0.0f;
}

TEST_F(Verure, NavmeshRegistration)
{
    InstallCollisionKinds();
    auto* primitives = dynamic_cast<CPRIMITIVE3MANAGER*>(registry->FindManager("CPRIMITIVE3"));
    if (!primitives) {
        primitives = new CPRIMITIVE3MANAGER();
        ASSERT_TRUE(registry->AddManager(primitives, "CPRIMITIVE3", 0x02));
    }
    auto master = [&](const char* name, int type) {
        auto* m = static_cast<CPRIMITIVE3MASTER*>(primitives->CreateAndAddMaster(name));
        m->SetPrimitiveType(type);
        m->SetCollisionGroup(0x40);
        return m;
    };
    CPRIMITIVE3MASTER* sphere = master("sphere", CPRIMITIVE3::kSphere);
    CPRIMITIVE3MASTER* box = master("box", CPRIMITIVE3::kOOBox);
    CPRIMITIVE3MASTER* capsule = master("capsule", CPRIMITIVE3::kCapsule);
    // Slots naming templates.
    auto give = [](ACTOR* a, CPRIMITIVE3MASTER* m) { a->AddResource(m->id); };
    TESTVERURE* g = Start();
    auto* moving = Make<DESTRUCTIBLE>("moving");
    moving->SetCanBePlatform(true);
    give(moving, sphere);
    give(moving, box);
    auto* still = Make<PLATFORM>("still");
    still->SetMyType(PLATFORM_STATIC);
    still->actorFlags |= kActorFloor;
    give(still, sphere);
    give(still, box);
    give(still, capsule);
    auto* crate = Make<DESTRUCTIBLE>("crate"); // not a platform: not registered
    give(crate, box);
    // Activated again: their slots get copies.
    for (ACTOR* a : {static_cast<ACTOR*>(moving), static_cast<ACTOR*>(still), static_cast<ACTOR*>(crate)}) {
        a->SetActive(false);
        a->SetActive(true);
    }
    // Asleep: its box counts while it registers, and its slot holds the template again after.
    auto* asleep = Make<PLATFORM>("asleep");
    asleep->SetMyType(PLATFORM_STATIC);
    give(asleep, box);
    asleep->SetActive(false);
    ASSERT_EQ(asleep->GetResourceSlot(0).type, SAFEID_RESOURCEMASTER);
    NAVMESH nav;
    errors.Take();
    ASSERT_NE(RESOURCES::Instance(), nullptr);
    g->RegisterSCollidersInNavmesh();
    const std::vector<std::string> reports = errors.Take();
    EXPECT_TRUE(Reported(reports, "Navmesh doesn't support spheres on static objects yet"));
    EXPECT_TRUE(Reported(reports, "Navmesh doesn't support capsules on static objects yet"));
    const NAVMESH::OBSTACLES* obstacles = nav.Find(moving);
    ASSERT_NE(obstacles, nullptr);
    EXPECT_EQ(obstacles->capsules.size(), 1u); // the sphere as a capsule
    EXPECT_EQ(obstacles->boxes.size(), 1u);
    EXPECT_EQ(nav.Find(still), nullptr);
    EXPECT_EQ(nav.Find(crate), nullptr);
    EXPECT_EQ(nav.StaticBoxCount(), 2u); // still's and asleep's
    EXPECT_FALSE(asleep->IsActive());
    EXPECT_EQ(asleep->GetResourceSlot(0).type, SAFEID_RESOURCEMASTER);
}

// A static floor registered while it still waits for the step that places its collider (asleep,
// or just loaded) gives the navigation mesh its real box, and the built mesh serves the shooters.
TEST_F(Verure, StaticFloorBuildsTheNavmeshWhereItStands)
{
    CPRIMITIVE3MASTER* box = FloorBox(true);
    TESTVERURE* g = Start();
    struct CASE {
        const char* name;
        VECTOR3 pos;
        bool asleep;
    };
    for (const CASE& c : {CASE{"awake", VECTOR3(20.0f, -0.5f, 8.0f), false}, CASE{"asleep", VECTOR3(26.0f, -0.5f, 14.0f), true}}) {
        auto* floor = Make<PLATFORM>(c.name);
        floor->SetMyType(PLATFORM_STATIC);
        floor->actorFlags |= kActorFloor;
        floor->SetPos(c.pos);
        floor->SetResourcesScale(0, VECTOR3(12.0f, 1.0f, 12.0f));
        floor->AddResource(box->id);
        floor->SetActive(false);
        if (!c.asleep)
            floor->SetActive(true);
    }
    NAVMESH nav;
    ASSERT_EQ(NAVMESH::Current(), &nav);
    g->RegisterSCollidersInNavmesh();
    ASSERT_EQ(nav.StaticBoxCount(), 2u);
    EXPECT_EQ(ShooterNavQuery(), nullptr); // nothing built yet
    nav.LoadOrBuild();
    // Both boxes where their platforms stand, none at the origin.
    EXPECT_NEAR(nav.BoundsMin().x, 14.0f, 0.01f);
    EXPECT_NEAR(nav.BoundsMax().x, 32.0f, 0.01f);
    EXPECT_NEAR(nav.BoundsMin().z, 2.0f, 0.01f);
    EXPECT_NEAR(nav.BoundsMax().z, 20.0f, 0.01f);
    EXPECT_NEAR(nav.BoundsMax().y, 0.0f, 0.01f);
    // The built mesh is the shooters' as long as it holds tiles, with no rebuild waiting.
    EXPECT_FALSE(nav.HasBuiltTiles());
    ASSERT_EQ(ShooterNavQuery(), nav.Query());
    EXPECT_TRUE(nav.FindNearestPoly(VECTOR3(20.0f, 0.0f, 8.0f), false));
    EXPECT_TRUE(nav.FindNearestPoly(VECTOR3(26.0f, 0.0f, 14.0f), false));
}

// A real mesh update: a dynamic platform's box, handed to the built navigation mesh from the
// game's quadtree, makes the mesh rebuild its tiles and apply them two updates later; then every
// shooter of the game's team lists runs its navigation callback (a plain shooter's puts its agent
// back on the mesh where it stands), and a shooter outside the lists is left alone.
TEST_F(Verure, AppliedTilesSendEveryTeamShooterBackToTheMesh)
{
    CPRIMITIVE3MASTER* box = FloorBox(false);
    TESTVERURE* g = Start();
    auto* floor = Make<PLATFORM>("floor", VECTOR3(20.0f, -0.5f, 8.0f));
    floor->SetMyType(PLATFORM_STATIC);
    floor->actorFlags |= kActorFloor;
    floor->SetResourcesScale(0, VECTOR3(12.0f, 1.0f, 12.0f));
    floor->AddResource(box->id);
    floor->SetActive(false);
    floor->SetActive(true);
    NAVMESH nav;
    g->RegisterSCollidersInNavmesh();
    nav.LoadOrBuild();
    ASSERT_EQ(ShooterNavQuery(), nav.Query());

    SHOOTER* listed[3] = {};
    const VECTOR3 spots[3] = {VECTOR3(17, 0, 5), VECTOR3(23, 0, 6), VECTOR3(19, 0, 11)};
    for (int32_t team = 0; team < 3; ++team) {
        listed[team] = Make<SHOOTER>(("s" + std::to_string(team)).c_str(), spots[team]);
        listed[team]->SetTeam(team);
        listed[team]->SetActivation(ACTIVATION_MANUALLY);
        listed[team]->SetActive(true);
    }
    auto* asleep = Make<SHOOTER>("asleep", VECTOR3(21, 0, 9));
    asleep->SetTeam(0);
    std::vector<IAICHARACTER*> inLists;
    g->ForEachActiveCharacter([&](IAICHARACTER& c) { inLists.push_back(&c); });
    ASSERT_EQ(inLists.size(), 3u);
    for (SHOOTER* s : {listed[0], listed[1], listed[2], asleep})
        s->Agent().Reset(VECTOR3(900, 0, 900), 0); // off the mesh

    auto* crate = Make<PLATFORM>("crate", VECTOR3(21.0f, 0.5f, 9.0f));
    crate->SetMyType(PLATFORM_DYNAMIC);
    crate->AddResource(box->id);
    crate->SetActive(false);
    crate->SetActive(true);
    ASSERT_NE(crate->quadEntry.node, nullptr) << "in the game's quadtree";
    crate->quadEntry.UpdateNavmeshObstacles();
    ASSERT_NE(nav.Find(crate), nullptr);
    ASSERT_FALSE(nav.DirtyTiles().empty());
    nav.Update(); // built here (no worker), applied on the next update
    for (SHOOTER* s : listed)
        EXPECT_EQ(s->Agent().path[0], 0u) << "told before the tiles are in";
    nav.Update();
    for (int32_t team = 0; team < 3; ++team) {
        SCOPED_TRACE(team);
        const NAVAGENT& agent = listed[team]->Agent();
        EXPECT_NE(agent.path[0], 0u);
        EXPECT_NEAR(agent.pos.x, spots[team].x, 0.5f);
        EXPECT_NEAR(agent.pos.z, spots[team].z, 0.5f);
    }
    EXPECT_EQ(asleep->Agent().path[0], 0u);
    EXPECT_EQ(asleep->Agent().pos.x, 900.0f);
}

// The map being loaded is the game's current map, after which the level's navigation mesh
// names its navigation and tactical files.
TEST_F(Verure, TheLoadedMapNamesItsNavigationFiles)
{
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(1);
    TESTVERURE* g = Start();
    EXPECT_EQ(g->GetCurrentMapName(), nullptr);
    ASSERT_GT(Until(GS_PLAYING), 0);
    EXPECT_STREQ(g->GetCurrentMapName(), "lvl.qxm");
    const NAVMESH* nav = NAVMESH::Current();
    ASSERT_NE(nav, nullptr);
    std::string path;
    ASSERT_TRUE(nav->MakeLevelFileName("tacticaldb", path));
    EXPECT_EQ(path, "data\\maps\\lvl.tacticaldb");
    errors.Take();
}

// A map that cannot be read (missing here; cut short or corrupt likewise) is reported and its
// level is not played: no players are made and the level never reaches play.
TEST_F(Verure, AMapThatCannotBeReadIsNotPlayed)
{
    std::filesystem::remove(folder / "data/maps/lvl.qxm");
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(2);
    TESTVERURE* g = Start();
    EXPECT_EQ(Until(GS_PLAYING), -1);
    const std::vector<std::string> reports = errors.Take();
    EXPECT_TRUE(Reported(reports, "SCENE::Load> error loading lvl.qxm"));
    EXPECT_TRUE(Reported(reports, "VERURE::UpdateLoading> the level lvl.qxm could not be read; it is not played"));
    EXPECT_EQ(g->GetPlayerShooter(0), nullptr);
    EXPECT_EQ(g->GetPlayerShooter(1), nullptr);
    EXPECT_EQ(LEVEL::Current(), nullptr);
}

TEST_F(Verure, QuadTreeTakesTheLevelsDepth)
{
    TESTVERURE* g = Start();
    for (int32_t depth : {0, 5, 40}) {
        auto* level = Make<LEVEL>("level");
        level->SetSceneLevels(depth);
        level->SetBoundingBoxMode(BOXMODE_MANUALLY);
        level->SetBoundingBoxMin(VECTOR3(-100, -10, -100));
        level->SetBoundingBoxMax(VECTOR3(100, 10, 100));
        ASSERT_EQ(LEVEL::Current(), level);
        auto* crate = Make<DESTRUCTIBLE>("crate", VECTOR3(10, 0, 10));
        g->AddToQuadTree(crate->quadEntry);
        ASSERT_NE(g->quadTree.Root(), nullptr);
        EXPECT_EQ(g->quadTree.Root()->Depth(), depth);
        EXPECT_EQ(g->quadTree.Root()->Size().x, 200.0f);
        EXPECT_NE(crate->quadEntry.node, nullptr);
        g->RemoveFromQuadTree(crate->quadEntry);
        g->quadTree.Free();
        scene.DeleteAllActors();
    }
}

// The game as the scene meets it: its actor types after the engine's, start positions gathered
// in table order, and the game object's answers to the scene update.
#include "../core/ErrorCapture.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "game/play/Game.h"
#include "game/play/SceneXA.h"
#include "game/common/SceneActor.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vossik;

namespace {

struct GameScene : ::testing::Test {
    GameScene()
    {
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        InstallSceneDefaults();
        InstallGameRegistration();
        LoadRunnersInformation();
        ClassRegistrationCallbacks.Run();
        scene.Init();
    }
    ~GameScene() override
    {
        scene.DeleteAllActors();
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
    }
    ERRORCAPTURE errors;
    SCENE scene;
};

} // namespace

TEST_F(GameScene, StartPositionsFollowTheEngineTypes)
{
    // The game's 33 types follow the engine's 13; STARTPOS is the game's 26th.
    ASSERT_EQ(g_ActorTypes.count, 46);
    char name[kActorTypeNameSize + 1];
    EXPECT_STREQ(g_ActorTypes.Name(38, name), "STARTPOS");
    EXPECT_EQ(g_ActorTypes.classIds[38], FindRunnerByTypeName("STARTPOS"));
    EXPECT_EQ(STARTPOS::s_actorTypeIndex, 38);
    auto* start = dynamic_cast<STARTPOS*>(scene.CreateActorByTypeName("startpos"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetParentActorTypeIndex(), 0);
    EXPECT_TRUE(start->IsPlaceableType());
    EXPECT_STREQ(start->GetTypeName(), "STARTPOS");
}

TEST_F(GameScene, AtMostFiftyStartPositionsInTableOrder)
{
    std::vector<ACTOR*> starts;
    for (int i = 0; i < 60; ++i) {
        scene.CreateActor(0); // other actors between them are not gathered
        auto* s = static_cast<ACTOR*>(scene.CreateActor(STARTPOS::s_actorTypeIndex));
        s->SetName(("start" + std::to_string(i)).c_str());
        starts.push_back(s);
    }
    // A rename moves the first one to the end of the table's order.
    starts[0]->SetName("renamed");
    std::rotate(starts.begin(), starts.begin() + 1, starts.end());
    ACTOR* found[kMaxStartPositions + 1] = {};
    ASSERT_EQ(scene.CollectActorsOfType(found), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(found[i], starts[size_t(i)]) << i;
    EXPECT_EQ(found[50], nullptr);
}

TEST_F(GameScene, GameObjectAnswers)
{
    GAME game;
    EXPECT_TRUE(game.IsPlaying());
    EXPECT_TRUE(game.CanUpdateScene());
    game.loading = true;
    EXPECT_FALSE(game.CanUpdateScene());
}

// A handle names the same actor whichever scene is current: the engine's, the game's (derived
// from it) or another scene through its interface (a test's stand-in). An unset handle, a removed
// actor, an object that is no actor and no scene all give null.
TEST_F(GameScene, HandlesResolveToTheSameActorInEveryScene)
{
    struct STANDIN : ISCENE {
        CMDBASE* GetActorBySafeId(const SAFEID& id) override { return id == named ? answer : nullptr; }
        SAFEID named;
        CMDBASE* answer = nullptr;
    };
    ISCENE* const saved = g_Scene;
    SCENEXA game;
    for (SCENE* engine : {&scene, static_cast<SCENE*>(&game)}) {
        g_Scene = engine;
        auto* made = static_cast<ACTOR*>(engine->CreateActor(STARTPOS::s_actorTypeIndex));
        ASSERT_NE(made, nullptr);
        const SAFEID id = made->id;
        EXPECT_EQ(SceneActor(id), made);
        EXPECT_EQ(SceneActor(SAFEID()), nullptr);
        engine->RemoveActorById(id); // unlocked: at once
        EXPECT_EQ(engine->GetActor(id), nullptr);
        EXPECT_EQ(SceneActor(id), nullptr);
    }
    g_Scene = &scene;
    auto* actor = static_cast<ACTOR*>(scene.CreateActor(0));
    ASSERT_NE(actor, nullptr);
    STANDIN standin;
    g_Scene = &standin;
    standin.named = actor->id;
    standin.answer = actor;
    EXPECT_EQ(SceneActor(actor->id), actor);
    CMDBASE notAnActor;
    standin.answer = &notAnActor;
    EXPECT_EQ(SceneActor(actor->id), nullptr);
    g_Scene = nullptr;
    EXPECT_EQ(SceneActor(actor->id), nullptr);
    g_Scene = saved;
}

// The actor-type registry: the engine's 13 types, creation by index and by name, and the
// registrations and indices it refuses.
#include "SceneWorld.h"

#include "Scene/PhysicField.h"
#include "Scene/PhysicWorld.h"

using namespace vossik_test;

namespace {

struct SceneTypes : ::testing::Test, SCENEWORLD {};

// One expected row. The parent is an index into the same table, and -1 marks a type without a
// parent.
struct TYPEROW {
    const char* name;
    bool placeable;
    int32_t parent;
};

} // namespace

TEST_F(SceneTypes, EngineTypesTakeTheFirstThirteenIndices)
{
    // A row's place is its expected type index, so the order is part of the test. SPAWNERAREA, for
    // example, names parent 3, which is SPAWNERSINGLE, whose own parent 2 is SPAWNERBASE.
    const TYPEROW rows[] = {
        {"ACTOR", true, -1},           {"CAMERA", true, 0},       {"SPAWNERBASE", false, 0},
        {"SPAWNERSINGLE", false, 2},   {"SPAWNERAREA", true, 3},  {"SPAWNER", true, 3},
        {"SPAWNERGROUPBASE", false, 2}, {"SPAWNERGROUP", true, 6}, {"TRIGGER", true, 0},
        {"PHYSICWORLD", true, 0},      {"PHYSICFIELD", true, 0},  {"GRAPHACTOR", true, 0},
        {"ACTORGROUP", true, 0},
    };
    ASSERT_EQ(g_ActorTypes.count, 13);
    for (int32_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(rows[i].name);
        // The caller supplies the buffer; the extra byte leaves room for the terminator after a
        // name of full length.
        char name[kActorTypeNameSize + 1];
        EXPECT_STREQ(g_ActorTypes.Name(i, name), rows[i].name);
        EXPECT_EQ(g_ActorTypes.placeable[i] != 0, rows[i].placeable);
        EXPECT_EQ(scene.ActorTypeOfClass(g_ActorTypes.classIds[i]), i);
        if (i == 0)
            continue;
        auto* actor = static_cast<ACTOR*>(scene.CreateActor(i));
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->GetActorTypeIndex(), i);
        EXPECT_EQ(actor->GetParentActorTypeIndex(), rows[i].parent);
        EXPECT_EQ(actor->IsPlaceableType(), rows[i].placeable);
        EXPECT_STREQ(actor->GetTypeName(), rows[i].name);
    }
}

TEST_F(SceneTypes, CreateByNameIgnoresCaseAndUsesTheTypeSlot)
{
    // Static so that the lambda below needs no capture and can serve as a plain function pointer.
    // It outlives the test, hence the reset on the next line.
    static int cameraCalls;
    cameraCalls = 0;
    // Index 1 is CAMERA. Swapping its factory for a counting one shows that creation by name goes
    // through the table entry rather than straight to the class.
    g_ActorTypes.factories[1] = [] {
        ++cameraCalls;
        return static_cast<ACTOR*>(new CAMERA());
    };
    CMDBASE* camera = scene.CreateActorByTypeName("camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(cameraCalls, 1);
    EXPECT_NE(dynamic_cast<CAMERA*>(camera), nullptr);
    EXPECT_NE(dynamic_cast<TRIGGER*>(scene.CreateActorByTypeName("Trigger")), nullptr);
    EXPECT_EQ(scene.CreateActorByTypeName("NOSUCHTYPE"), nullptr);
    EXPECT_EQ(scene.CreateActorByTypeName(""), nullptr);
    // The camera and the trigger; neither of the two refused names may leave an actor behind.
    EXPECT_EQ(scene.Actors().Count(), 2);
}

TEST_F(SceneTypes, SecondInitIsRefused)
{
    EXPECT_FALSE(scene.Init());
    EXPECT_TRUE(Reported("already initted!!!!"));
    EXPECT_EQ(g_ActorTypes.count, 13);
}

TEST_F(SceneTypes, IndicesOutsideTheRegisteredTypesCreateNothing)
{
    // -1 lies below the table and 13 is the first index not registered. The larger ones must be
    // refused by a range check before they reach the arrays.
    for (int32_t index : {-1, 13, 127, 128, 100000}) {
        SCOPED_TRACE(index);
        errors.Take();
        EXPECT_EQ(scene.CreateActor(index), nullptr);
        EXPECT_TRUE(Reported("is not registered"));
    }
    EXPECT_EQ(scene.Actors().Count(), 0);
}

TEST_F(SceneTypes, RegistrationStopsAtTheLastIndex)
{
    int32_t index = 0;
    // Fills the table with entries that have no factory. The class may repeat, since the registry
    // takes TRIGGER again each time.
    while (g_ActorTypes.count < kMaxActorTypes)
        ASSERT_GE(g_ActorTypes.Register(runner::TRIGGER, nullptr, false, &index), 0);
    EXPECT_EQ(index, kMaxActorTypes - 1);
    errors.Take();
    // A value no registration in this test would leave behind by chance, so an unwanted write
    // shows.
    index = 55;
    EXPECT_EQ(g_ActorTypes.Register(runner::TRIGGER, nullptr, true, &index), -1);
    EXPECT_EQ(index, 55) << "a refused registration writes no index";
    EXPECT_EQ(g_ActorTypes.count, kMaxActorTypes);
    EXPECT_TRUE(Reported("FATAL ERROR, max number of supported actor types exceeded"));
    // An index with no factory is refused rather than called.
    EXPECT_EQ(scene.CreateActor(kMaxActorTypes - 1), nullptr);
}

TEST_F(SceneTypes, AFullTableDeletesTheActorAndAnswersNull)
{
    // Takes every position, so that the insertion below has none left.
    for (int i = 0; i < kSceneActorCapacity; ++i)
        ASSERT_NE(Make(), nullptr);
    errors.Take();
    // The count runs on, so the test compares against its value before the call.
    const int deletedBefore = LOGACTOR::Deleted();
    EXPECT_EQ(scene.CreateActor(0), nullptr);
    // By the time the insertion fails the factory has already made the actor. The scene still owns
    // it and has to delete it, or it would leak.
    EXPECT_EQ(LOGACTOR::Deleted(), deletedBefore + 1);
    EXPECT_TRUE(Reported("SAFEINDEX::Insert> ERROR!!! Table is full"));
    EXPECT_TRUE(Reported("SCENE::CreateActor - Could create insert actor type:ACTOR"));
}

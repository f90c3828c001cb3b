// The navigation mesh as a scene actor: its class and type, attributes, copy, creation and the
// one-per-level rule.
#include "../core/ErrorCapture.h"
#include "ai/NavMesh.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;

namespace {

struct NavMeshActor : ::testing::Test {
    NavMeshActor()
    {
        // Both lists are global and outlive a test, so entries left by an earlier one are dropped
        // before the installers add theirs. Run comes after the installers because it can call
        // only what is already in the list.
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        InstallSceneDefaults();
        InstallNavMeshRegistration();
        LoadRunnersInformation();
        ClassRegistrationCallbacks.Run();
        scene.Init();
        // Throws away messages from the set-up, so a test that expects none, or exactly one,
        // counts only its own.
        errors.Take();
    }
    ~NavMeshActor() override
    {
        // The actors go first, while the registrations they were created under are still in place.
        scene.DeleteAllActors();
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
    }
    int32_t TypeIndex()
    {
        // One byte more than the longest name, for the terminating zero.
        char name[kActorTypeNameSize + 1];
        for (int32_t i = 0; i < g_ActorTypes.count; ++i)
            if (std::string(g_ActorTypes.Name(i, name)) == "NAVMESH")
                return i;
        // No such type. A caller has to check for it before the index reaches CreateActor.
        return -1;
    }
    ERRORCAPTURE errors;
    SCENE scene;
};

TEST_F(NavMeshActor, TypeNamesAndDefaults)
{
    const int32_t type = TypeIndex();
    ASSERT_GE(type, 0);
    auto* nav = dynamic_cast<NAVMESH*>(static_cast<ACTOR*>(scene.CreateActor(type)));
    ASSERT_NE(nav, nullptr);
    EXPECT_STREQ(nav->GetTypeName(), "NAVMESH");
    EXPECT_STREQ(RunnerDisplayName(nav->GetTypeId()), "Navigation Mesh");
    EXPECT_EQ(nav->GetParentTypeId(), FindRunnerByTypeName("ACTOR"));
    EXPECT_EQ(nav->GetActorTypeIndex(), type);
    EXPECT_STREQ(nav->GetConfig().CStr(), "default");
    EXPECT_EQ(nav->GetRevision(), 0);
    EXPECT_EQ(nav->GetConfigRevision(), 0);
    EXPECT_EQ(nav->ConfigTemplate(), nullptr); // no "NAVM" template here
    EXPECT_EQ(NAVMESH::Current(), nav);
    // Attributes by name, in table order.
    const char* kNames[] = {"Config", "Revision", "ConfigRevision"};
    // Addresses are compared, not contents: the lookup by name must return the row of the static
    // table itself, and row i must belong to name i.
    for (int i = 0; i < 3; ++i) {
        const ATTINFO* row = nav->FindAttribute(kNames[i], -1);
        ASSERT_NE(row, nullptr) << kNames[i];
        EXPECT_EQ(row, &NAVMESH::s_attributes[i]);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(NavMeshActor, CreationPlacesItAtTheOriginAndMarksIt)
{
    auto* nav = dynamic_cast<NAVMESH*>(static_cast<ACTOR*>(scene.CreateActor(TypeIndex())));
    ASSERT_NE(nav, nullptr);
    // Position, scale and flag are spoiled first. Without that the checks would pass on the values
    // from creation, even if OnCreate did nothing.
    nav->SetPos(VECTOR3(3, 4, 5));
    nav->SetScale(VECTOR3(2, 2, 2));
    nav->actorFlags &= ~kActorNavMesh;
    nav->OnCreate();
    EXPECT_EQ(nav->GetPos(), VECTOR3());
    EXPECT_EQ(nav->GetScale(), VECTOR3(1, 1, 1));
    EXPECT_NE(nav->actorFlags & kActorNavMesh, 0u);
}

TEST_F(NavMeshActor, CopyTakesTheThreeAttributes)
{
    auto* a = dynamic_cast<NAVMESH*>(static_cast<ACTOR*>(scene.CreateActor(TypeIndex())));
    // Empties the list between the two creations, so the single message read below must come from
    // the second one.
    errors.Take();
    auto* b = dynamic_cast<NAVMESH*>(static_cast<ACTOR*>(scene.CreateActor(TypeIndex())));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("There should only be one navmesh per level!"), std::string::npos);
    // The second mesh is reported but still created, and it takes over as the current one.
    EXPECT_EQ(NAVMESH::Current(), b);

    a->SetConfig(LITESTRING("indoor"));
    a->SetRevision(7);
    a->SetConfigRevision(3);
    // The values set on a differ from the defaults "default", 0 and 0, so each of them on b can
    // only come from the copy.
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_STREQ(b->GetConfig().CStr(), "indoor");
    EXPECT_EQ(b->GetRevision(), 7);
    EXPECT_EQ(b->GetConfigRevision(), 3);
    EXPECT_EQ(b->ConfigTemplate(), nullptr);
    // Deleting the actors must also clear the current mesh, or the static pointer would be left
    // pointing at a deleted one.
    scene.DeleteAllActors();
    EXPECT_EQ(NAVMESH::Current(), nullptr);
}

} // namespace

// Actor groups: moving the group moves its members, opacity and draw order carry over, turning
// and scaling do not, and nothing moves while the group is still loading.
#include "SceneWorld.h"

#include <functional>

using namespace vossik_test;

namespace {

// Both helpers create the actor in the scene first and name it afterwards. In the tests below the
// group is created before a member asks for it by name, so the name can already be found when the
// member joins.
struct ActorGroup : ::testing::Test, SCENEWORLD {
    ACTORGROUP* Group(const char* name)
    {
        // The cast is unchecked and holds only because the actor is created with ACTORGROUP's own
        // type index.
        auto* g = static_cast<ACTORGROUP*>(scene.CreateActor(ACTORGROUP::s_actorTypeIndex));
        g->SetName(name);
        return g;
    }
    LOGACTOR* Member(const char* name, const VECTOR3& at, const char* group)
    {
        LOGACTOR* a = Make(name);
        a->SetPos(at);
        a->SetActorGroupName(LITESTRING(group));
        return a;
    }
};

} // namespace

TEST_F(ActorGroup, MovingTheGroupMovesItsMembersByTheSameOffset)
{
    ACTORGROUP* group = Group("squad");
    LOGACTOR* a = Member("a", VECTOR3(1, 0, 0), "squad");
    LOGACTOR* b = Member("b", VECTOR3(0, 0, 2), "squad");
    LOGACTOR* outsider = Member("c", VECTOR3(7, 7, 7), "");
    // SetActorGroupName alone fills the member list. The outsider passed an empty name and is not
    // counted.
    ASSERT_EQ(group->Members.size(), 2u);
    // OnCreate ends the loading state. Without it SetPos would move the group and leave the
    // members where they are.
    group->OnCreate();
    group->SetPos(VECTOR3(5, 0, 0));
    EXPECT_EQ(a->GetPos(), VECTOR3(6, 0, 0));
    EXPECT_EQ(b->GetPos(), VECTOR3(5, 0, 2));
    EXPECT_EQ(outsider->GetPos(), VECTOR3(7, 7, 7));
    // Members get the difference between the new and the old position, not the position itself.
    // Here that is (0, -1, 0), so a goes from (6, 0, 0) to (6, -1, 0) and its x stays 6.
    group->SetPos(VECTOR3(5, -1, 0));
    EXPECT_EQ(a->GetPos(), VECTOR3(6, -1, 0));
    // Turning and scaling are the group's own.
    group->SetAng(QUATERNION::FromAngles(90, 0, 0));
    group->SetScale(VECTOR3(3, 3, 3));
    EXPECT_EQ(a->GetPos(), VECTOR3(6, -1, 0));
    EXPECT_EQ(b->GetPos(), VECTOR3(5, -1, 2));
    EXPECT_EQ(a->GetScale(), VECTOR3(1, 1, 1));
    EXPECT_EQ(a->GetRotation().w, 1.0f);
    // A member that left is not moved.
    b->SetActorGroupName(LITESTRING(""));
    // The offset is (-5, 1, 0), which brings a back to its starting place, while b keeps the
    // position it had when it left.
    group->SetPos(VECTOR3(0, 0, 0));
    EXPECT_EQ(a->GetPos(), VECTOR3(1, 0, 0));
    EXPECT_EQ(b->GetPos(), VECTOR3(5, -1, 2));
}

TEST_F(ActorGroup, MembersStayWhileTheGroupIsLoading)
{
    ACTORGROUP* group = Group("squad");
    LOGACTOR* a = Member("a", VECTOR3(1, 0, 0), "squad");
    ASSERT_FALSE(group->flags & kCmdBaseCreated);
    group->SetPos(VECTOR3(5, 0, 0));
    EXPECT_EQ(group->GetPos(), VECTOR3(5, 0, 0));
    EXPECT_EQ(a->GetPos(), VECTOR3(1, 0, 0));
}

TEST_F(ActorGroup, OpacityScalesAndZSortShiftsEachMember)
{
    struct CASE {
        float groupFrom, groupTo, memberFrom, memberTo;
    };
    // A member's opacity is multiplied by groupTo / groupFrom, so 0.8 under a change from 1.0 to
    // 0.5 becomes 0.4. A groupFrom of 0 has no such ratio.
    const CASE cases[] = {
        {1.0f, 0.5f, 1.0f, 0.5f},  // halves
        {1.0f, 0.5f, 0.8f, 0.4f},
        {0.5f, 1.0f, 0.25f, 0.5f}, // doubles
        {0.0f, 0.7f, 0.2f, 0.7f},  // no ratio from 0: the new opacity
        {1.0f, 0.0f, 0.6f, 0.0f},
    };
    ACTORGROUP* group = Group("squad");
    LOGACTOR* a = Member("a", VECTOR3(), "squad");
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.groupFrom << " -> " << c.groupTo);
        // The field is written directly to set the starting value without going through
        // SetOpacity, which is what the case measures.
        group->opacity = c.groupFrom;
        a->SetOpacity(c.memberFrom);
        group->SetOpacity(c.groupTo);
        EXPECT_FLOAT_EQ(group->GetOpacity(), c.groupTo);
        EXPECT_FLOAT_EQ(a->GetOpacity(), c.memberTo);
    }
    a->SetZSort(2);
    LOGACTOR* b = Member("b", VECTOR3(), "squad");
    b->SetZSort(-4);
    // The group takes an absolute sort, but members are shifted by the change: 2 + 3 = 5 and -4 +
    // 3 = -1. The order between them is kept.
    group->SetZSort(group->GetZSort() + 3);
    EXPECT_EQ(a->GetZSort(), 5);
    EXPECT_EQ(b->GetZSort(), -1);
    group->SetZSort(group->GetZSort() - 5);
    EXPECT_EQ(a->GetZSort(), 0);
    EXPECT_EQ(b->GetZSort(), -6);
}

TEST_F(ActorGroup, CopiesOnlyFromAnotherGroup)
{
    ACTORGROUP* group = Group("squad");
    group->SetOpacity(0.25f);
    ACTORGROUP* copy = Group("copy");
    EXPECT_TRUE(copy->CopyFrom(group));
    EXPECT_FLOAT_EQ(copy->GetOpacity(), 0.25f);
    LOGACTOR* plain = Make("plain");
    EXPECT_FALSE(copy->CopyFrom(plain));
}

// Two members and an outsider; each rule of the member list broken by hand and put back.
TEST_F(ActorGroup, ValidateFindsEveryBrokenMember)
{
    ACTORGROUP* group = Group("squad");
    ACTORGROUP* other = Group("other");
    LOGACTOR* a = Member("a", VECTOR3(1, 0, 0), "squad");
    Member("b", VECTOR3(0, 0, 2), "squad");
    LOGACTOR* outsider = Member("c", VECTOR3(7, 7, 7), "");
    const char* why = nullptr;
    ASSERT_TRUE(group->Validate(&why)) << why;
    ASSERT_EQ(group->Members.size(), 2u);
    // The cases share one group, so each mendIt must undo its breakIt exactly or the next case
    // starts from a broken list.
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    // pop_back is a full undo because nothing else is appended between the two calls. The missing
    // member is an id with a's index and type but a serial 1000 higher, so it does not name a.
    const CASE cases[] = {
        {"a member listed twice", [&] { group->Members.push_back(a->id); }, [&] { group->Members.pop_back(); }},
        {"an outsider listed", [&] { group->Members.push_back(outsider->id); }, [&] { group->Members.pop_back(); }},
        {"the group listed", [&] { group->Members.push_back(group->id); }, [&] { group->Members.pop_back(); }},
        {"a member naming another group", [&] { a->actorGroup = other->id; }, [&] { a->actorGroup = group->id; }},
        {"a member gone", [&] { group->Members.push_back(SAFEID(a->id.serial + 1000, a->id.index, a->id.type)); },
         [&] { group->Members.pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Cleared so that a reason left by the previous case cannot pass for this one's.
        why = nullptr;
        EXPECT_FALSE(group->Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(group->Validate(&why)) << c.what << ": " << why;
    }
    errors.Forget("ACTORGROUP::Validate>");
    // Removing an actor from the scene must also take its id out of the group's list, or Validate
    // would find a member that is gone.
    scene.RemoveActor(a);
    EXPECT_EQ(group->Members.size(), 1u);
    EXPECT_TRUE(group->Validate(&why)) << why;
}

// The scene's actor table beyond the generic table: walk order, renames, clearing and lookups.
#include "SceneWorld.h"

using namespace vossik_test;

namespace {

// These tests check how the scene's actor table orders, names and resolves actors. Make adds an
// actor, Walk lists the names in table order, and lookups go by name or by an id of serial, index
// and kind.
struct ActorTable : ::testing::Test, SCENEWORLD {};

} // namespace

TEST_F(ActorTable, WalkIsInsertionOrderAndARenameMovesLast)
{
    struct CASE {
        const char* rename;
        std::vector<std::string> walk;
        bool refused;
    };
    // An accepted rename moves the actor to the end of the walk, even under its own name; a
    // refused or empty one leaves the order alone.
    const CASE cases[] = {
        {"b", {"a", "c", "b"}, false},   // its own name: still moves last
        {"B2", {"a", "c", "B2"}, false},
        {"A", {"a", "b", "c"}, true},    // another actor's name in any case: nothing changes
        {"", {"a", "b", "c"}, false},    // empty: keeps the name
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.rename);
        scene.DeleteAllActors();
        errors.Take();
        Make("a");
        LOGACTOR* b = Make("b");
        Make("c");
        b->SetName(c.rename);
        EXPECT_EQ(Walk(), c.walk);
        EXPECT_EQ(Reported("an object with the target name A already exists"), c.refused);
        // Holds for refused renames too: the name index must always match the name the actor
        // bears.
        EXPECT_EQ(scene.FindActor(b->GetName()), b);
    }
}

TEST_F(ActorTable, ClearingKeepsCountingSerials)
{
    std::vector<SAFEID> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(Make()->id);
    scene.DeleteAllActors();
    LOGACTOR* first = Make("first");
    EXPECT_EQ(first->id.index, 0);
    for (const SAFEID& old : before) {
        // Index 0 is handed out again after the clear, so only a higher serial keeps an old handle
        // from resolving to the new actor.
        EXPECT_GT(first->id.serial, old.serial);
        EXPECT_EQ(scene.GetActorBySafeId(old), nullptr) << "a handle kept across a clear names nothing";
    }
    EXPECT_EQ(scene.GetActorBySafeId(first->id), first);
}

TEST_F(ActorTable, SameNameFindsTheFirstToEnterTheBucket)
{
    // Insertion does not check names: two actors may bear one.
    auto* a = static_cast<LOGACTOR*>(g_ActorTypes.factories[0]());
    auto* b = static_cast<LOGACTOR*>(g_ActorTypes.factories[0]());
    a->keyName.Assign("Twin");
    b->keyName.Assign("TWIN");
    // Inserting directly into the table skips Make, so the scene pointer is set by hand.
    a->scene = b->scene = &scene;
    ASSERT_TRUE(scene.Actors().New(a).IsSet());
    ASSERT_TRUE(scene.Actors().New(b).IsSet());
    EXPECT_EQ(scene.FindActor("twin"), a);
    scene.RemoveActor(a);
    // Removing the first twin must leave the second one reachable in the bucket.
    EXPECT_EQ(scene.FindActor("twin"), b);
}

TEST_F(ActorTable, HandlesResolveOnlyInsideTheTable)
{
    LOGACTOR* a = Make("a");
    struct CASE {
        SAFEID id;
        bool resolves;
    };
    // Each failing case but the last changes one field of a valid id, so index, serial and kind
    // are each shown to be checked.
    const CASE cases[] = {
        {a->id, true},
        {SAFEID(a->id.serial, 6000, SAFEID_ACTOR), false},
        {SAFEID(a->id.serial, -1, SAFEID_ACTOR), false},
        {SAFEID(a->id.serial + 1, a->id.index, SAFEID_ACTOR), false},
        {SAFEID(a->id.serial, a->id.index, SAFEID_RESOURCE), false},
        {SAFEID(), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.id.index);
        EXPECT_EQ(scene.GetActorBySafeId(c.id) != nullptr, c.resolves);
    }
}

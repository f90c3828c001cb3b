// The collision pass and the delivery of its pairs, and the frame order with and without the
// collision worker.
#include "CollisionPassTestUtil.h"

#include <cstring>

#include "core/interfaces/IResources.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableTag.h"

using namespace vossik;
using namespace vossik::test;

namespace {

struct CollisionPass : ::testing::Test, PASSFIXTURE {};

std::vector<std::string> Without(std::vector<std::string> events, const std::string& prefix)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the very start, so "step" drops both
    // "step main" and "step worker" but no event that merely contains the word.
    for (auto& e : events)
        if (e.rfind(prefix, 0) != 0)
            out.push_back(e);
    return out;
}

using LOG = std::vector<std::string>;

// A kind whose copies carry one tag, "tip", a unit above their place.
class TIPTAG : public ATTACHABLETAG {
public:
    explicit TIPTAG(ATTACHABLERESOURCE* owner) : m_owner(owner) {}
    QUATERNION GetWorldRotation() const override { return m_owner->rotation; }
    VECTOR3 GetWorldScale() const override { return m_owner->scale; }
    // The unit is added before the owner's transform, so the tip follows its owner: with the arm
    // at the origin it is (0, 1, 0), and from a hand sitting there (0, 2, 0).
    VECTOR3 TransformToWorld(const VECTOR3& p) const override { return m_owner->LocalToParent(VECTOR3(0, 1, 0) + p); }

private:
    ATTACHABLERESOURCE* m_owner;
};

class TIPPEDCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    ATTACHABLETAG* GetTag(const char* name) override
    {
        // The null test comes first because strcmp may not be given a null pointer. Each match
        // makes a new tag, which keeps a plain pointer to this copy and must not be used after it.
        return name && std::strcmp(name, "tip") == 0 ? new TIPTAG(this) : nullptr;
    }
};

class TIPPEDMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new TIPPEDCOPY(this); }
};

class TIPPEDMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TIPPEDMASTER(name, this); }
    const char* GetTypeCode() const override { return "TIPD"; }
};

} // namespace

// A pair is made for self when its mask shares a bit with the other's group: A's mask 1 meets B's
// group 1, but B's mask 0 meets nothing. The clusters stand ten units apart so that they cannot
// mix. G would match A by group and place, so the count of three also shows that it is left out.
TEST_F(CollisionPass, GroupsMasksAndOwners)
{
    LISTENER* a = scene.Add("a");
    LISTENER* b = scene.Add("b");
    LISTENER* c = scene.Add("c");
    // A hears of B; B of nobody. C and D both hear of each other. E and F share an owner.
    CPRIMITIVE3RESOURCE* ca = Place(Shape("A", CPRIMITIVE3::kSphere, 0, 1), VECTOR3(0, 0, 0), a);
    CPRIMITIVE3RESOURCE* cb = Place(Shape("B", CPRIMITIVE3::kOOBox, 1, 0), VECTOR3(0.5f, 0, 0), b);
    CPRIMITIVE3RESOURCE* cc = Place(Shape("C", CPRIMITIVE3::kSphere, 2, 2), VECTOR3(10, 0, 0), c);
    CPRIMITIVE3RESOURCE* cd = Place(Shape("D", CPRIMITIVE3::kSphere, 2, 2), VECTOR3(10.5f, 0, 0), b);
    Place(Shape("E", CPRIMITIVE3::kSphere, 4, 4), VECTOR3(20, 0, 0), a);
    Place(Shape("F", CPRIMITIVE3::kSphere, 4, 4), VECTOR3(20.5f, 0, 0), a);
    // On the active list but not registered: no part in the pass.
    Place(Shape("G", CPRIMITIVE3::kSphere, 1, 1, false), VECTOR3(0, 0, 0), c);
    Frame(1.0f / 60.0f);
    ASSERT_EQ(colliders->pairs.size(), 3u);
    EXPECT_EQ(colliders->pairs[0].self, ca);
    EXPECT_EQ(colliders->pairs[0].other, cb);
    EXPECT_EQ(colliders->pairs[1].self, cc);
    EXPECT_EQ(colliders->pairs[1].other, cd);
    EXPECT_EQ(colliders->pairs[2].self, cd);
    EXPECT_EQ(colliders->pairs[2].other, cc);
    EXPECT_EQ(a->pairs.size(), 1u);
    EXPECT_EQ(b->pairs.size(), 1u) << "B's own collider hears nothing; D hears of C";
    EXPECT_EQ(b->pairs[0].self, cd);
    EXPECT_EQ(c->pairs.size(), 1u);
}

TEST_F(CollisionPass, RemovalInAHandlerWaitsForTheLastPair)
{
    LISTENER* a = scene.Add("a");
    LISTENER* b = scene.Add("b");
    Place(Shape("A", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0, 0, 0), a);
    Place(Shape("B", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0.5f, 0, 0), b);
    // The handler runs inside a's own OnCollision, from a function object that a owns. Deleting a
    // at once would destroy that function while it runs, so Remove has to find the scene locked
    // and defer.
    a->onCollision = [&](COLLISIONPAIR*) { scene.Remove(a); };
    Frame(1.0f / 60.0f);
    // a is removed by its own handler; b's pair still reaches b, and a goes after.
    EXPECT_EQ(Without(g_log.Take(), "step"), (LOG{"deliver a", "deliver b", "delete a", "render"}));
}

TEST_F(CollisionPass, AReleasedCopyDeliversNothing)
{
    LISTENER* a = scene.Add("a");
    LISTENER* b = scene.Add("b");
    CPRIMITIVE3RESOURCE* ca = Place(Shape("A", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0, 0, 0), a);
    Place(Shape("B", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0.5f, 0, 0), b);
    COLLISIONPASS::RunCollisionPass(*colliders);
    ASSERT_EQ(colliders->pairs.size(), 2u);
    // The pair already exists, with A as self. Clearing the owner only now shows that the actor is
    // looked up at delivery and not stored by the pass.
    ca->ownerActor = SAFEID();
    COLLISIONPASS::DispatchCollisions(*colliders);
    EXPECT_TRUE(a->pairs.empty());
    EXPECT_EQ(b->pairs.size(), 1u);
}

TEST_F(CollisionPass, ADeletedCopyLeavesThePairsEmpty)
{
    LISTENER* a = scene.Add("a");
    LISTENER* b = scene.Add("b");
    LISTENER* c = scene.Add("c");
    Place(Shape("A", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0, 0, 0), a);
    CPRIMITIVE3RESOURCE* cb = Place(Shape("B", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0.5f, 0, 0), b);
    Place(Shape("C", CPRIMITIVE3::kSphere, 2, 2), VECTOR3(5, 0, 0), c);
    Place(Shape("D", CPRIMITIVE3::kSphere, 2, 2), VECTOR3(5.5f, 0, 0), a);
    COLLISIONPASS::RunCollisionPass(*colliders);
    ASSERT_EQ(colliders->pairs.size(), 4u);
    // B is self in one pair and other in another, and neither may be delivered with a dangling
    // pointer. Actor a also owns D, so it goes from two pairs to one.
    delete cb;
    COLLISIONPASS::DispatchCollisions(*colliders);
    EXPECT_EQ(a->pairs.size(), 1u) << "only the pair with C is left for a";
    EXPECT_TRUE(b->pairs.empty());
    EXPECT_EQ(c->pairs.size(), 1u);
}

TEST_F(CollisionPass, TasksRunNewestFirst)
{
    struct TASK : CollisionAsyncTask {
        TASK(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        void Run() override
        {
            log.push_back(name);
            // The child links itself in at the head, which this pass has already left behind, so
            // it first runs in the next one. Clearing spawn keeps later runs from replacing it.
            if (spawn)
                child = std::make_unique<TASK>(log, name + "'s child"), spawn = false;
        }
        std::vector<std::string>& log;
        std::string name;
        bool spawn = false;
        std::unique_ptr<TASK> child;
    };
    std::vector<std::string> runs;
    auto first = std::make_unique<TASK>(runs, "first");
    auto second = std::make_unique<TASK>(runs, "second");
    second->spawn = true;
    COLLISIONPASS::RunCollisionPass(*colliders);
    EXPECT_EQ(runs, (LOG{"second", "first"})) << "a task made during a pass waits for the next";
    runs.clear();
    COLLISIONPASS::RunCollisionPass(*colliders);
    EXPECT_EQ(runs, (LOG{"second's child", "second", "first"}));
    // The child is a member of second, so it is destroyed with it and both must leave the list, or
    // the next pass would call Run on freed tasks.
    second.reset();
    runs.clear();
    COLLISIONPASS::RunCollisionPass(*colliders);
    EXPECT_EQ(runs, (LOG{"first"})) << "a deleted task unlinks itself and its child with it";
}

TEST_F(CollisionPass, TaskListValidateSeesABrokenLink)
{
    CollisionAsyncTask a, b, c; // c, b, a from the head
    ASSERT_EQ(colliders->firstAsyncTask, &c);
    EXPECT_TRUE(colliders->ValidateAsyncTasks());
    b.previous = nullptr;
    EXPECT_FALSE(colliders->ValidateAsyncTasks()) << "a back link lost";
    b.previous = &c;
    // Now b leads to a and a back to b, without the head. A walk that only looked for a null next,
    // or for the head again, would never end.
    a.next = &b;
    EXPECT_FALSE(colliders->ValidateAsyncTasks()) << "a list that closes on itself";
    a.next = &c;
    EXPECT_FALSE(colliders->ValidateAsyncTasks()) << "a list that closes on its head";
    // The links must be whole again before the three tasks go out of scope, because their
    // destructors unlink them.
    a.next = nullptr;
    EXPECT_TRUE(colliders->ValidateAsyncTasks());
}

TEST_F(CollisionPass, UnthreadedFrame)
{
    HearingPair();
    ASSERT_TRUE(Ball());
    LogPasses();
    Frame(1.0f / 60.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "pass main", "deliver a", "render"}));
}

TEST_F(CollisionPass, ThreadedFrames)
{
    HearingPair();
    PHYSICLINK* ball = Ball(VECTOR3(0.0f, 50.0f, 0.0f));
    PHYSICLINK* doomed = Ball(VECTOR3(10.0f, 50.0f, 0.0f));
    ASSERT_TRUE(ball && doomed);
    LogPasses();
    colliders->threaded = true;
    manager->DeleteLink(doomed);

    // The first threaded frame: nothing yet to deliver in the resource step.
    Frame(1.0f / 30.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "render", "step worker", "pass worker", "deliver a"}));
    VECTOR3 v;
    ball->GetLinearVelocity(v);
    // The log shows one world step on each thread. Together they cover the frame: 2 * 9.81 / 60 is
    // a fall speed of about 0.327.
    EXPECT_NEAR(v.y, 2.0f * -9.81f / 60.0f, 1e-4) << "two 1/60 s sub-steps in a 1/30 s frame";
    EXPECT_EQ(manager->DeletionQueue().size(), 1u);

    Frame(1.0f / 30.0f);
    // The first delivery repeats the pairs of the previous frame's pass; the second, after the
    // render, brings those of the pass the worker has just run.
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "deliver a", "render", "step worker", "pass worker", "deliver a"}));
    EXPECT_TRUE(manager->DeletionQueue().empty()) << "the deleted link goes in the second frame";

    // Paused: no wake, no step; the last pass's pairs are delivered again.
    Frame(0.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"deliver a", "render"}));
    // A render that returns before its work: no pass, one step, the pairs again.
    Frame(1.0f / 30.0f, false);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "deliver a"}));
}

TEST_F(CollisionPass, SingleDeliveryAndSingleStepSettings)
{
    // With these two off, pairs go out once per pass and the worker leaves the world alone, so the
    // threaded frames below show no delivery before the render and no worker step.
    colliders->redeliverPairsUntilNextPass = false;
    colliders->workerRunsPhysicStep = false;
    HearingPair();
    ASSERT_TRUE(Ball());
    LogPasses();
    Frame(1.0f / 60.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "pass main", "deliver a", "render"}));
    colliders->threaded = true;
    Frame(1.0f / 60.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "render", "pass worker", "deliver a"}));
    Frame(1.0f / 60.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "render", "pass worker", "deliver a"}));
    Frame(0.0f);
    EXPECT_EQ(g_log.Take(), (LOG{"render"})) << "nothing while paused";
}

TEST_F(CollisionPass, WithoutAThreadTheWakeRunsTheBody)
{
    // This destroys the fixture's managers, so manager and colliders dangle until they are set
    // again below. The messages so far are thrown away so that the check further down sees only
    // new ones.
    registry.reset();
    errors.Take();
    // Set before the new collider manager is made and added, since the failure is expected in the
    // messages right after that. The fixture's destructor clears it.
    COLLISIONWORKER::s_failThreadCreation = true;
    registry = std::make_unique<RESOURCES>();
    g_Resources = registry.get();
    manager = new STEPLOGGER();
    manager->hasTemplateFile = true;
    registry->AddManager(manager, "PHYSIC", 0x10);
    colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    EXPECT_TRUE(HasMessage(errors.Take(), "CPRIMITIVE3MANAGER::CreateCollisionThread - Could not create the collision thread"));
    EnableWorld();
    ASSERT_TRUE(Ball());
    LogPasses();
    colliders->threaded = true;
    Frame(1.0f / 60.0f);
    // The step and the pass after the render are the worker's body, run by the wake on the calling
    // thread. No colliders are placed, so nothing is delivered.
    EXPECT_EQ(g_log.Take(), (LOG{"step main", "render", "step main", "pass main"}));
}

TEST_F(CollisionPass, BodiesFromColliderCopiesInSlots)
{
    // The qualified calls go past FAKEACTOR's own versions to PHYSICACTOR's, so what the link gets
    // has to come from the copy in slot 2.
    struct SLOTACTOR : FAKEACTOR {
        RESOURCE* GetSlotResource(int slot) const override { return slot == 2 ? copy : nullptr; }
        const CPRIMITIVE3* GetSlotCollider(int slot, int32_t& group, int32_t& mask) const override
        {
            return PHYSICACTOR::GetSlotCollider(slot, group, mask);
        }
        const COLLISIONMESHMASTER* GetSlotCollisionMesh(int slot) const override
        {
            return PHYSICACTOR::GetSlotCollisionMesh(slot);
        }
        RESOURCE* copy = nullptr;
    } actor;
    actor.copy = Place(Shape("S", CPRIMITIVE3::kSphere, 4, 8), VECTOR3(), nullptr, 1.0f);
    Frame(1.0f / 60.0f);
    Master("ball", 1.0f);
    auto* link = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("ball"));
    ASSERT_TRUE(manager->SetUpLinkForActor(&actor, link));
    ASSERT_EQ(link->shape->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    // The copy's size of 1 is the sphere's diameter.
    EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(link->shape)->getRadius(), 0.5f);
    int32_t group = 0, mask = 0;
    EXPECT_TRUE(actor.GetSlotCollider(2, group, mask));
    EXPECT_EQ(group, 4);
    EXPECT_EQ(mask, 8);
    EXPECT_EQ(actor.GetSlotCollisionMesh(2), nullptr);
}

TEST_F(CollisionPass, ACopyOnATagDeliversToTheActorAtTheEndOfTheChain)
{
    auto* tipped = new TIPPEDMANAGER();
    registry->AddManager(tipped, "TIPPED", 0x00);
    RESOURCEMASTER* limb = tipped->CreateAndAddMaster("limb");
    LISTENER* a = scene.Add("a");
    LISTENER* b = scene.Add("b");
    // a's arm carries a hand on its tip; A hangs on the hand's tip, at (0, 2, 0).
    auto* arm = static_cast<ATTACHABLERESOURCE*>(limb->AcquireCopy());
    arm->AttachToActor(a->id);
    arm->SetActive(true);
    auto* hand = static_cast<ATTACHABLERESOURCE*>(limb->AcquireCopy());
    hand->AttachToTag("tip", arm);
    ASSERT_TRUE(hand->AttachedToTag());
    auto* ca = static_cast<CPRIMITIVE3RESOURCE*>(Shape("A", CPRIMITIVE3::kSphere, 1, 1)->AcquireCopy());
    ca->AttachToTag("tip", hand);
    ASSERT_TRUE(ca->AttachedToTag());
    ca->SetActive(true);
    // B is half a unit from A's place at (0, 2, 0), and two radii of 0.5 overlap there. Were A
    // left at the origin, the gap of 2.5 would give no pair.
    CPRIMITIVE3RESOURCE* cb = Place(Shape("B", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0, 2.5f, 0), b);
    Frame(1.0f / 60.0f);
    ASSERT_EQ(a->pairs.size(), 1u);
    EXPECT_EQ(a->pairs[0].self, ca);
    EXPECT_EQ(a->pairs[0].other, cb);
    ASSERT_EQ(b->pairs.size(), 1u);
    EXPECT_EQ(b->pairs[0].other, ca);

    // The chain no longer ends at an actor: A's pair reaches nobody, B's still reaches b.
    arm->ownerActor = SAFEID();
    // No new pass runs, so the same two pairs go out again. Only the arm, at the root of the
    // chain, lost its actor, yet A two links further on no longer finds one.
    COLLISIONPASS::DispatchCollisions(*colliders);
    EXPECT_EQ(a->pairs.size(), 1u);
    EXPECT_EQ(b->pairs.size(), 2u);
}

/*
 * Checks how copies of a resource follow the actor or the tag they are attached to. The small
 * classes here supply a manager, a master and a copy type with one tag, "top", and the fixture
 * adds a real scene with one placed actor. A test acquires copies, attaches them, sets offsets and
 * calls Step, which recomputes position, rotation, scale, opacity and z-sort from the owner.
 * Changes to the actor therefore show on a copy only after its next Step. The fixture swaps the
 * global g_Scene for its own scene and puts the former one back at the end.
 */
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "core/interfaces/IScene.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "math/Matrix4.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// A tag at a fixed point of its copy, turned and scaled with it.
class POINTTAG : public ATTACHABLETAG {
public:
    POINTTAG(ATTACHABLERESOURCE* owner, const VECTOR3& local) : m_owner(owner), m_local(local) {}
    QUATERNION GetWorldRotation() const override { return m_owner->rotation; }
    VECTOR3 GetWorldScale() const override { return m_owner->scale; }
    // The tag's own offset is added in the owner's local space, before the owner's scale and
    // rotation apply. For the point (1, 0, 0) on the tag at (0, 2, 0), the local point (1, 2, 0)
    // is transformed.
    VECTOR3 TransformToWorld(const VECTOR3& point) const override { return m_owner->LocalToParent(m_local + point); }

private:
    ATTACHABLERESOURCE* m_owner;
    VECTOR3 m_local;
};

class PLACEDCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    // A match allocates a new tag on each call and keeps no pointer to it, so the receiver has to
    // dispose of it. Any other name gives null, which the tag test uses for its missing tag.
    ATTACHABLETAG* GetTag(const char* name) override
    {
        return std::string(name) == "top" ? new POINTTAG(this, VECTOR3(0, 2, 0)) : nullptr;
    }
    void Step() override
    {
        // Counted before the base step runs, so a step that comes back to this copy through a loop
        // of tags is counted as well.
        ++steps;
        ATTACHABLERESOURCE::Step();
    }
    int steps = 0;
};

class PLACEDMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return manager->GetTypeId(); }
    // Makes AcquireCopy hand out PLACEDCOPY objects, which the cast in the fixture's Acquire
    // depends on.
    RESOURCE* CreateNewCopy() override { return new PLACEDCOPY(this); }
};

class PLACEDMANAGER : public TESTMANAGER {
public:
    PLACEDMANAGER() : TESTMANAGER("PLCD", g_testMasterRunner, false) {}
    // Makes the manager build PLACEDMASTER objects, so that the cast of "box" in SetUp succeeds.
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PLACEDMASTER(name, this); }
};

void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares the components exactly, with no tolerance. A quaternion and its negation stand for the
// same turn but would fail here.
void ExpectSame(const QUATERNION& a, const QUATERNION& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

// The world point of a local one: scale, then rotation, then position, through matrices.
VECTOR3 ThroughMatrices(const VECTOR3& local, const VECTOR3& scale, const QUATERNION& rotation, const VECTOR3& position)
{
    MATRIX4 s;
    s.At(0, 0) = scale.x;
    s.At(1, 1) = scale.y;
    s.At(2, 2) = scale.z;
    MATRIX4 r;
    r.FromQuaternion(rotation);
    MATRIX4 m;
    // The scale goes first, then the rotation. The order matters because the actor's scale (2, 3,
    // 0.5) is uneven, and the swapped product would stretch along the wrong axes.
    MATRIX4::Multiply(s, r, m);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, local, m);
    // The matrix holds no translation, so the position is added last and is neither scaled nor
    // turned.
    return out + position;
}

// Maps 0 to 32767 onto -range to +range. With a range of 50, 0 gives -50, 32767 gives 50 and 16384
// gives about 0.0015.
float RandomFloat(float range) { return (float(Random15()) / 32767.0f * 2.0f - 1.0f) * range; }

class AttachableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kinds = std::make_unique<OWNREGISTRY>();
        placed = new PLACEDMANAGER();
        kinds->registry->AddManager(placed, "PLACED", 0x00);
        box = dynamic_cast<PLACEDMASTER*>(placed->CreateAndAddMaster("box"));
        // Kept so that TearDown can put it back; otherwise later tests would find g_Scene pointing
        // at a destroyed scene.
        previousScene = g_Scene;
        scene = std::make_unique<SCENE>();
        g_Scene = scene.get();
        scene->Init();
        actor = static_cast<ACTOR*>(scene->CreateActor(0));
        actor->active = true; // copies follow an active actor
        actor->position = VECTOR3(10.25f, -3.5f, 7.125f);
        actor->rotation = QUATERNION::FromAngles(30, 20, 10);
        actor->scale = VECTOR3(2, 3, 0.5f);
        actor->opacity = 0.5f;
        actor->zSort = 40;
        actor->lightMask = 0x6;
        // A fixed seed makes the random placements the same on each run, so a failure can be
        // repeated.
        SeedRandom(7);
    }
    void TearDown() override
    {
        // Copies go back while the scene and registry still exist. The InUse check is needed
        // because some tests release copies themselves, and a reused copy stands in this list more
        // than once.
        for (RESOURCE* c : acquired)
            if (c->InUse())
                c->Release();
        scene.reset();
        g_Scene = previousScene;
        kinds.reset();
    }
    PLACEDCOPY* Acquire()
    {
        auto* copy = dynamic_cast<PLACEDCOPY*>(box->AcquireCopy());
        // Recorded so that TearDown can release it. A test that deletes a copy itself must take it
        // out of the list first.
        acquired.push_back(copy);
        return copy;
    }
    PLACEDCOPY* OnActor()
    {
        PLACEDCOPY* copy = Acquire();
        copy->AttachToActor(actor->id);
        return copy;
    }

    std::unique_ptr<OWNREGISTRY> kinds;
    PLACEDMANAGER* placed = nullptr;
    PLACEDMASTER* box = nullptr;
    ISCENE* previousScene = nullptr;
    std::unique_ptr<SCENE> scene;
    ACTOR* actor = nullptr;
    std::vector<RESOURCE*> acquired;
};

TEST_F(AttachableTest, PositionFollowsTheActor)
{
    PLACEDCOPY* plain = OnActor();
    plain->Step();
    // Without an offset the actor's position must arrive unchanged, so no tolerance is allowed.
    EXPECT_EQ(plain->position, actor->position); // exactly

    PLACEDCOPY* offset = OnActor();
    offset->SetOffsetPosition(1, -2, 0.5f);
    offset->Step();
    // The actor's scale turns the offset (1, -2, 0.5) into (2, -6, 0.25) before rotation and
    // position are applied.
    ExpectNear(offset->position, ThroughMatrices(VECTOR3(1, -2, 0.5f), actor->scale, actor->rotation, actor->position));
    actor->position = VECTOR3(-1, 0, 2);
    actor->rotation = QUATERNION::FromAngles(-90, 0, 45);
    offset->Step();
    ExpectNear(offset->position, ThroughMatrices(VECTOR3(1, -2, 0.5f), actor->scale, actor->rotation, actor->position));
}

TEST_F(AttachableTest, RotationFollowsByOffsetAndInheritance)
{
    const QUATERNION turned = QUATERNION::FromAngles(0, 45, 0);
    const QUATERNION marked(0.5f, 0.5f, 0.5f, 1.0f); // w exactly 1: counts as no offset rotation
    struct CASE {
        QUATERNION offset;
        bool inherit;
        QUATERNION expected;
    };
    // Without an offset the copy takes the actor's rotation, or none when it does not inherit.
    // With one, the result is offset times actor, in that order, or the offset alone.
    const CASE cases[] = {
        {QUATERNION(), true, actor->rotation},
        {marked, true, actor->rotation},
        {QUATERNION(), false, QUATERNION::FromAngles(0, 0, 0)},
        {turned, true, QUATERNION::Multiply(turned, actor->rotation)},
        {turned, false, turned},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset.x) + (c.inherit ? " inherit" : " own"));
        PLACEDCOPY* copy = OnActor();
        copy->SetOffsetRotation(c.offset);
        copy->SetInheritRotation(c.inherit);
        copy->Step();
        // The expected products come from the same Multiply call, so exact equality is asked for.
        ExpectSame(copy->rotation, c.expected);
    }

    PLACEDCOPY* kept = OnActor();
    kept->SetOffsetRotation(turned);
    kept->SetInheritRotation(false);
    // The actor turns under a copy that does not inherit rotation, and the copy must keep its own
    // at each yaw.
    for (float yaw : {0.0f, 90.0f, 180.0f}) {
        actor->rotation = QUATERNION::FromAngles(yaw, 10, 0);
        kept->Step();
        ExpectSame(kept->rotation, turned);
    }
}

TEST_F(AttachableTest, ScaleOpacityZSortAndLightMask)
{
    PLACEDCOPY* copy = OnActor();
    copy->SetOffsetScale(0.5f, 2, 4);
    copy->offsetOpacity = 0.5f;
    copy->offsetZSort = 3;
    copy->Step();
    // Scales multiply per axis: (2, 3, 0.5) times (0.5, 2, 4) is (1, 6, 2). Opacity multiplies
    // too, 0.5 by 0.5, while z-sort adds 40 and 3. The light mask is taken over as it is.
    EXPECT_EQ(copy->scale, VECTOR3(1, 6, 2));
    EXPECT_EQ(copy->opacity, 0.25f);
    EXPECT_EQ(copy->zSort, 43);
    EXPECT_EQ(copy->lightMask, 0x6);
    // Without this flag the actor's 40 is left out and the offset 3 becomes the whole z-sort.
    copy->flags &= ~ATTACHABLERESOURCE::FLAG_ADD_ZSORT;
    copy->Step();
    EXPECT_EQ(copy->zSort, 3);
}

TEST_F(AttachableTest, SettersRaiseDirtyBitsOnlyOnChange)
{
    PLACEDCOPY* copy = Acquire();
    // A newly acquired copy starts with all eight bits raised, so they are cleared before the
    // setters are tried.
    EXPECT_EQ(copy->dirty, 255);
    copy->dirty = 0;
    copy->SetPosition(copy->position);
    copy->SetScale(copy->scale);
    copy->SetRotation(copy->rotation);
    copy->SetOpacity(copy->opacity);
    copy->SetZSort(copy->zSort);
    EXPECT_EQ(copy->dirty, 0);
    copy->SetPosition(1, 2, 3);
    EXPECT_EQ(copy->dirty, ATTACHABLERESOURCE::DIRTY_POSITION);
    copy->SetPosition(1, 2, 3); // an unchanged value leaves a set bit set
    EXPECT_EQ(copy->dirty, ATTACHABLERESOURCE::DIRTY_POSITION);
    copy->SetAngles(10, 0, 0);
    copy->SetZSort(2);
    copy->SetScaleXY(2, 2);
    copy->SetOpacity(0.5f);
    // The position bit from the earlier call is still among these, because the setters add their
    // bits to those already raised.
    EXPECT_EQ(copy->dirty, 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80);
    // SetScaleXY leaves z as it was, here 1.
    EXPECT_EQ(copy->scale, VECTOR3(2, 2, 1));
}

TEST_F(AttachableTest, ANewTemplateBoxIsPickedUpOnTheNextStep)
{
    PLACEDCOPY* copy = OnActor();
    copy->SetOffsetPosition(1, 0, 0);
    copy->SetOffsetScale(2, 2, 2);
    copy->Step();
    const BOUNDSBOX& first = copy->GetBoundingBox();
    // The offset scale 2 and offset position x = 1 are applied to a template box of half a unit
    // each way: x runs from -0.5 * 2 + 1 = 0 to 0.5 * 2 + 1 = 2. The actor's own scale does not
    // enter.
    ExpectNear(first.min, VECTOR3(0, -1, -1));
    ExpectNear(first.max, VECTOR3(2, 1, 1));
    // Cleared after the first step, so that a second step with nothing changed can be seen to
    // leave the actor's box alone.
    actor->boxDirty = 0;
    copy->Step();
    EXPECT_TRUE(copy->flags & ATTACHABLERESOURCE::FLAG_BOX_VALID);
    EXPECT_EQ(actor->boxDirty, 0);

    box->SetBoundingBoxMax(VECTOR3(1.5f, 0.5f, 0.5f));
    // Changing the template does not reach into its copies. The flag stays until the copy's own
    // Step notices the difference.
    EXPECT_TRUE(copy->flags & ATTACHABLERESOURCE::FLAG_BOX_VALID);
    copy->Step();
    EXPECT_FALSE(copy->flags & ATTACHABLERESOURCE::FLAG_BOX_VALID);
    EXPECT_EQ(actor->boxDirty, 1);
    // The new box edge 1.5 becomes 1.5 * 2 + 1 = 4 along x; y and z stay at 0.5 * 2 = 1.
    ExpectNear(copy->GetBoundingBox().max, VECTOR3(4, 1, 1));

    // Offsets turn the box too.
    copy->SetOffsetRotation(QUATERNION::FromAngles(90, 0, 0));
    const BOUNDSBOX& turned = copy->GetBoundingBox();
    // Before the turn the box is 4 long in x, from -0.5 * 2 to 1.5 * 2, and 2 in z. A yaw of 90
    // degrees swaps the two. No Step was needed after the offset changed.
    EXPECT_NEAR(turned.max.x - turned.min.x, 2.0f, 1e-5f);
    EXPECT_NEAR(turned.max.z - turned.min.z, 4.0f, 1e-5f);
}

TEST_F(AttachableTest, ACopyWhoseActorGoesIsDetachedAndReleased)
{
    PLACEDCOPY* onInactive = OnActor();
    PLACEDCOPY* onDeleted = OnActor();
    onInactive->SetActive(true);
    // Two copies are attached but one was made active, and the manager counts that one alone.
    ASSERT_EQ(placed->activeCount, 2 - 1);
    actor->active = false;
    // The step finds the actor inactive, so it detaches the copy, makes it inactive and gives it
    // back, which also lowers the active count.
    onInactive->Step();
    EXPECT_FALSE(onInactive->InUse());
    EXPECT_FALSE(onInactive->AttachedToActor());
    EXPECT_FALSE(onInactive->Active());
    EXPECT_EQ(placed->activeCount, 0);

    // Made active again so that the second copy is let go because its actor was removed, not
    // because it was inactive.
    actor->active = true;
    scene->RemoveActor(actor);
    // The actor no longer exists, so the fixture's pointer is cleared before anything can use it.
    actor = nullptr;
    onDeleted->Step();
    EXPECT_FALSE(onDeleted->InUse());
    EXPECT_FALSE(onDeleted->AttachedToActor());
    EXPECT_EQ(box->copiesInUse, 0);
}

TEST_F(AttachableTest, DeletingAnAttachedCopyReportsAndReleasesIt)
{
    ERRORCAPTURE errors;
    PLACEDCOPY* copy = OnActor();
    // The copy is deleted by hand below. Left in the list, it would be touched after its deletion
    // by TearDown.
    acquired.clear();
    delete copy;
    EXPECT_EQ(errors.Take().front(), "ERROR!! deleting an attached resource!!! - must have been detached first!");
    EXPECT_EQ(box->copiesInUse, 0);
}

TEST_F(AttachableTest, TagsAreCheckedAndFollowed)
{
    ERRORCAPTURE errors;
    PLACEDCOPY* body = Acquire();
    body->SetPosition(1, 2, 3);
    body->SetRotation(QUATERNION::FromAngles(90, 0, 0));
    body->SetScale(2, 2, 2);
    PLACEDCOPY* hat = Acquire();

    // The master is marked as still loading, so the attach must be refused even though the tag
    // exists. It is set to ready again before the missing name is tried.
    box->loadState = kMasterLoading;
    hat->AttachToTag("top", body);
    EXPECT_FALSE(hat->AttachedToTag());
    box->loadState = kMasterReady;
    hat->AttachToTag("none", body);
    EXPECT_FALSE(hat->AttachedToTag());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "ERROR! trying to attach to a tag top of a resource that is not loaded yet!",
                                 "ERROR! trying to attach to not existing tag none"}));

    hat->AttachToTag("top", body);
    ASSERT_TRUE(hat->AttachedToTag());
    EXPECT_STREQ(hat->TagName(), "top");
    hat->SetOffsetPosition(1, 0, 0);
    hat->SetOffsetScale(0.5f, 0.5f, 0.5f);
    hat->Step();
    // Nothing here stepped the body directly. The hat's Step did it, so that the tag is read at
    // its current place.
    EXPECT_EQ(body->steps, 1); // the tag's owner goes first
    // The tag's height 2 is doubled by the body's scale, and a yaw leaves y alone, so with the
    // body at (1, 2, 3) the tag is at (1, 6, 3).
    const VECTOR3 tagPoint = body->LocalToParent(VECTOR3(0, 2, 0));
    ExpectNear(hat->position, tagPoint + ThroughMatrices(VECTOR3(1, 0, 0), body->scale, body->rotation, VECTOR3()));
    EXPECT_EQ(hat->scale, VECTOR3(1, 1, 1));
    ExpectSame(hat->rotation, body->rotation);

    const QUATERNION tilt = QUATERNION::FromAngles(0, 30, 0);
    hat->SetOffsetRotation(tilt);
    hat->Step();
    // The same order as on an actor: the offset times the owner's rotation.
    ExpectSame(hat->rotation, QUATERNION::Multiply(tilt, body->rotation));
    hat->SetInheritRotation(false);
    hat->Step();
    ExpectSame(hat->rotation, tilt);

    // Hanging on a copy that hangs on the actor leads to the actor.
    body->AttachToActor(actor->id);
    // The search goes from the hat over its tag to the body and on to the body's actor.
    EXPECT_EQ(hat->GetOwnerActor(), static_cast<IACTOR*>(actor));
    EXPECT_EQ(body->GetMyContext(), static_cast<CMDBASE*>(actor));
    // The context does not take that way. A copy on a tag answers with the registry, while the
    // body, attached directly, answers with the actor.
    EXPECT_EQ(hat->GetMyContext(), static_cast<CMDBASE*>(kinds->registry.get()));
}

TEST_F(AttachableTest, TagLoopsEndInsteadOfRecursing)
{
    ERRORCAPTURE errors;
    PLACEDCOPY* a = Acquire();
    PLACEDCOPY* b = Acquire();
    a->AttachToTag("top", b);
    b->AttachToTag("top", a);
    ASSERT_TRUE(a->AttachedToTag() && b->AttachedToTag());
    // The step goes from a to b and back to a, where it must stop. One call therefore counts two
    // steps for a and one for b.
    a->Step();
    a->Step();
    EXPECT_EQ(a->steps, 4); // its own step and the one the loop came back with, twice
    EXPECT_EQ(b->steps, 2);
    // The loop is met twice but reported once.
    EXPECT_EQ(errors.Take().size(), 1u);
    // The search for an actor must end on a loop as well, and finds none.
    EXPECT_EQ(a->GetOwnerActor(), nullptr);
    EXPECT_EQ(b->GetOwnerActor(), nullptr);
}

TEST_F(AttachableTest, LocalMatrixMatchesLocalToParent)
{
    PLACEDCOPY* copy = Acquire();
    for (int round = 0; round < 20; ++round) {
        copy->SetPosition(RandomFloat(50), RandomFloat(50), RandomFloat(50));
        copy->SetAngles(RandomFloat(180), RandomFloat(90), RandomFloat(180));
        // Each scale lies between 0.25 and 3.25 and is never zero, because ParentToLocal has to
        // undo it.
        copy->SetScale(0.25f + std::fabs(RandomFloat(3)), 0.25f + std::fabs(RandomFloat(3)), 0.25f + std::fabs(RandomFloat(3)));
        const MATRIX4 local = copy->GetLocalMatrix();
        for (int i = 0; i < 10; ++i) {
            const VECTOR3 p(RandomFloat(10), RandomFloat(10), RandomFloat(10));
            VECTOR3 byMatrix;
            MATRIX4::TransformPoint(byMatrix, p, local);
            const VECTOR3 direct = copy->LocalToParent(p);
            // Float error grows with the size of the numbers, so the tolerance does too: for (30,
            // -20, 49) it is 1e-5 * 100 = 1e-3.
            ExpectNear(byMatrix, direct, 1e-5f * (1.0f + std::fabs(direct.x) + std::fabs(direct.y) + std::fabs(direct.z)));
            ExpectNear(copy->ParentToLocal(direct), p, 1e-4f);
        }
    }
}

TEST_F(AttachableTest, AcquireResetsAReusedCopy)
{
    PLACEDCOPY* copy = OnActor();
    copy->SetRotation(QUATERNION::FromAngles(10, 0, 0));
    copy->lightMask = 9;
    copy->attachmentIndex = 4;
    copy->flags &= ~ATTACHABLERESOURCE::FLAG_FOLLOW_POSITION;
    copy->Release();
    EXPECT_FALSE(copy->AttachedToActor());
    PLACEDCOPY* again = Acquire();
    // The released copy must be the one handed out again; with a different object the checks below
    // would say nothing about the reset.
    ASSERT_EQ(again, copy);
    ExpectSame(again->rotation, QUATERNION());
    EXPECT_EQ(again->lightMask, 1);
    EXPECT_EQ(again->attachmentIndex, -1);
    EXPECT_EQ(again->flags & ATTACHABLERESOURCE::FLAGS_ON_ACQUIRE, ATTACHABLERESOURCE::FLAGS_ON_ACQUIRE);
    EXPECT_EQ(again->dirty, 255);

    // Given back while on a tag: the next holder finds it on nothing.
    PLACEDCOPY* body = Acquire();
    body->AttachToActor(actor->id);
    again->AttachToTag("top", body);
    // Makes sure the tag link really led to the actor, so that the null after the next acquire
    // shows it was cut.
    ASSERT_EQ(again->GetOwnerActor(), static_cast<IACTOR*>(actor));
    again->Release();
    // The body is still in use, so the copy just released is the one that comes back.
    ASSERT_EQ(Acquire(), again);
    EXPECT_FALSE(again->AttachedToTag());
    EXPECT_EQ(again->TagLink(), nullptr);
    EXPECT_EQ(again->GetOwnerActor(), nullptr);
}

} // namespace

// The beam's collision task: buffer swaps, which colliders block the beam, and beam passages
// through projectiles that react to beams.
#include "DestructibleWorld.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/FusionBeamTask.h"
#include "ai/AIGame.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Each test places ball colliders in a small scene, writes one beam query into the task's request
// buffer, calls Run directly and reads the answer from the result buffer. Run swaps the two
// buffers, so a request reference taken before it refers to the result afterwards, and a repeated
// run needs its query written anew. The mask admits the ordinary group 1 as well as the reactive
// and ignored groups, so a collider of the last two gets its special treatment from the task and
// not from being masked out.
constexpr int32_t kMask = 1 | FusionBeamAsycTask::kGroupBeamReactive | FusionBeamAsycTask::kGroupIgnored;

struct FusionBeamTask : ::testing::Test, DESTRUCTIBLEWORLD {
    FusionBeamTask()
    {
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        sphere = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
        sphere->SetPrimitiveType(CPRIMITIVE3::kSphere);
        errors.Take();
    }
    // Puts a ball at p, on an actor or free in the level. The caller releases it if a later query
    // must not meet it.
    CPRIMITIVE3RESOURCE* Place(ACTOR* owner, const VECTOR3& p, int32_t group)
    {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
        c->SetPosition(p);
        c->SetActive(true);
        // Set after SetActive, because activation takes the template's group and would overwrite
        // this one.
        c->collisionGroup = group;
        if (owner) {
            // An attached collider follows its actor, and is released while the actor is inactive.
            owner->SetActivation(ACTIVATION_MANUALLY);
            owner->SetDeactivation(DEACTIVATION_MANUALLY);
            owner->SetActive(true);
            // The actor moves to p too, so that following it leaves the collider where the caller
            // asked.
            owner->SetPos(p);
            c->AttachToActor(owner->id);
        }
        c->Step();
        colliders->MarkColliderArrayDirty();
        return c;
    }
    // Fetches the request buffer afresh on each call, since the last Run may have swapped it. The
    // excluded ids are not touched; a test that needs them sets them afterwards.
    static void Ask(FusionBeamAsycTask& task, const VECTOR3& origin, const VECTOR3& end)
    {
        BEAMREQUEST& q = task.GetRequest();
        q.valid = true;
        q.origin = origin;
        q.count = 1;
        // The hit flag is cleared with the new end: the buffers are reused, and this one may still
        // carry the answer of two runs ago.
        q.segments[0] = BEAMSEGMENT{false, end};
    }
    ACTOR* Plain(const char* name)
    {
        auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
        a->SetName(name);
        return a;
    }

    CPRIMITIVE3MANAGER* colliders = nullptr; // owned by the registry
    CPRIMITIVE3MASTER* sphere = nullptr;
};

TEST_F(FusionBeamTask, EmptyRequestComesBackSwapped)
{
    FusionBeamAsycTask task(SAFEID(1, 2, 3), kMask);
    EXPECT_EQ(colliders->firstAsyncTask, &task);
    BEAMREQUEST& first = task.GetRequest();
    first.valid = true;
    first.origin = VECTOR3(1, 2, 3);
    first.segments[0].point = VECTOR3(4, 5, 6);
    // This ball is centred halfway between (1, 2, 3) and (4, 5, 6), so it would block the segment
    // if the count were not left at zero.
    Place(nullptr, VECTOR3(2.5f, 3.5f, 4.5f), 1); // on the segment, but no segment is in use
    task.Run();
    EXPECT_EQ(&task.GetResult(), &first);
    EXPECT_NE(&task.GetRequest(), &first);
    EXPECT_TRUE(task.GetResult().valid);
    EXPECT_EQ(task.GetResult().segments[0].point, VECTOR3(4, 5, 6));
    EXPECT_FALSE(task.GetResult().segments[0].hit);
    // The buffer now offered for the next request was never filled, so it is not valid.
    EXPECT_FALSE(task.GetRequest().valid);

    // Without a game nothing runs and nothing swaps.
    IAIGAME* savedGame = g_AIGame;
    g_AIGame = nullptr;
    task.Run();
    EXPECT_EQ(&task.GetResult(), &first);
    g_AIGame = savedGame;
}

TEST_F(FusionBeamTask, WhichCollidersBlock)
{
    ACTOR* owner = Plain("owner");
    ACTOR* snared = Plain("snared");
    ACTOR* locked = Plain("locked");
    ACTOR* other = Plain("other");
    const struct {
        const char* what;
        ACTOR* owner;
        int32_t group;
        bool zeroScale;
        bool blocks;
    } cases[] = {
        {"level collider", nullptr, 1, false, true},
        {"another actor's", other, 1, false, true},
        {"the beam owner's", owner, 1, false, false},
        {"the snared character's", snared, 1, false, false},
        {"the locked target's", locked, 1, false, false},
        {"scaled to zero", nullptr, 1, true, false},
        {"ignored group", nullptr, 1 | FusionBeamAsycTask::kGroupIgnored, false, false},
        {"outside the mask", nullptr, 0x100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FusionBeamAsycTask task(SAFEID(1, 2, 3), kMask);
        CPRIMITIVE3RESOURCE* wall = Place(c.owner, VECTOR3(0, 1, 5), c.group);
        if (c.zeroScale) {
            // One zero axis, here y, is enough to take the collider out.
            wall->SetScale(VECTOR3(1, 0, 1));
            wall->Step();
        }
        Ask(task, VECTOR3(0, 1, 0), VECTOR3(0, 1, 10));
        BEAMREQUEST& q = task.GetRequest();
        q.excluded1 = snared->id;
        q.locked = locked->id;
        q.excluded3 = owner->id;
        task.Run();
        const BEAMSEGMENT& s = task.GetResult().segments[0];
        EXPECT_EQ(s.hit, c.blocks);
        if (c.blocks) {
            // The range admits a point on the near side of the ball or at its centre, and rules
            // out the untouched end at 10.
            EXPECT_GT(s.point.z, 3.0f);
            EXPECT_LE(s.point.z, 5.0f);
        } else {
            EXPECT_EQ(s.point, VECTOR3(0, 1, 10));
        }
        wall->DetachAndRelease();
        colliders->MarkColliderArrayDirty();
    }
}

TEST_F(FusionBeamTask, NearestBlockerWinsAndProjectilesOnlyRecordPassages)
{
    auto* ammo = dynamic_cast<AMMO*>(scene.CreateActor(AMMO::s_actorTypeIndex));
    ASSERT_NE(ammo, nullptr);
    Place(ammo, VECTOR3(0, 1, 2), 1 | FusionBeamAsycTask::kGroupBeamReactive);
    // The farther wall is placed first, so winning by order of placement would give 8 and fail.
    Place(nullptr, VECTOR3(0, 1, 8), 1);
    Place(nullptr, VECTOR3(0, 1, 5), 1);
    FusionBeamAsycTask task(SAFEID(4, 5, 6), kMask);
    // Three runs use both buffers and then the first again. The passages add up across them, one
    // for each run, to 1, 2 and 3.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        Ask(task, VECTOR3(0, 1, 0), VECTOR3(0, 1, 10));
        task.Run();
        const BEAMSEGMENT& s = task.GetResult().segments[0];
        EXPECT_TRUE(s.hit);
        EXPECT_GT(s.point.z, 3.0f); // the nearer wall, not the projectile before it
        EXPECT_LE(s.point.z, 5.0f);
        ASSERT_EQ(ammo->beamHits.size(), size_t(run));
        EXPECT_EQ(ammo->beamHits.back().beam, SAFEID(4, 5, 6));
    }
}

} // namespace

// The beam weapon on a scene with walls and test characters, with the collision pass on this
// thread and on the worker: the soft lock and its timing, snares made, blocked and broken, the
// wrap points shared by two beams, the end trailing the aim, the template's keys, and extreme
// templates stepped without faults. Also the snare ribbon around a character.
#include "BeamWorld.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// The tests build a beam held by a player, place enemies and walls, and advance whole frames. In a
// frame the beam writes a query that its collision task answers, and the beam acts on that answer
// in a later frame, so a lock, a block or a snare shows some frames after its cause. Snaring
// raises a hold count on the character, and breaking the snare or releasing the beam gives the
// hold back. The parameter moves the collision pass to the worker, with the same results expected.
// The template and ribbon suites further down use the same world without the parameter.
struct FusionBeam : ::testing::TestWithParam<bool>, BEAMWORLD {
    FusionBeam() : BEAMWORLD(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Pass, FusionBeam, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

// The cosine is clamped because rounding can push it just past 1, where acos returns NaN. A
// zero-length vector reads as 0 degrees, since fmin drops the NaN of 0/0 in favour of 1.
float AngleDegrees(const VECTOR3& a, const VECTOR3& b)
{
    const double d = double(VECTOR3::Dot(a, b)) / (double(a.Length()) * double(b.Length()));
    return float(std::acos(std::fmax(-1.0, std::fmin(1.0, d))) * 180.0 / M_PI);
}

TEST_P(FusionBeam, LocksAfterOneSecondAsTheCandidatePausedWithoutOne)
{
    FUSIONBEAMRESOURCE* beam = Beam(BeamTemplate("beam"), Player("p"));
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(beam->ResolveMesh(), nullptr);
    SNARABLE* a = Enemy("a", VECTOR3(-3, 0, 8));
    Frame();
    EXPECT_EQ(beam->candidate, a->id);
    // The first frame only picks the candidate; counting starts with the next. A frame is 0.125
    // seconds, so four more give 0.5, and sums of eighths are exact in a float, which allows plain
    // equality here.
    EXPECT_EQ(beam->lockTime, 0.0f);
    for (int i = 1; i <= 4; ++i)
        Frame();
    EXPECT_EQ(beam->lockTime, 0.5f);

    // Out of the cone: the count pauses.
    a->SetPos(VECTOR3(-30, 0, 2));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(beam->lockTime, 0.5f);
    // The candidate is kept while it is out of the cone, which is what lets the count go on from
    // 0.5 instead of starting over.
    EXPECT_EQ(beam->candidate, a->id);
    a->SetPos(VECTOR3(-3, 0, 8));
    Frame();
    EXPECT_EQ(beam->lockTime, 0.625f);

    // Another candidate restarts it.
    a->SetPos(VECTOR3(-30, 0, 2));
    SNARABLE* b = Enemy("b", VECTOR3(-2, 0, 7));
    Frame();
    EXPECT_EQ(beam->candidate, b->id);
    EXPECT_EQ(beam->lockTime, 0.0f);
    // Seven frames bring the count to 0.875, still short of a lock. The eighth fills it.
    for (int i = 1; i <= 7; ++i) {
        Frame();
        EXPECT_EQ(b->holds, 0) << i;
    }
    Frame();
    EXPECT_EQ(beam->lockTime, 1.0f);
    // The frame that completes the count already sends the lock with its query, and that query is
    // on the result side when the frame ends.
    EXPECT_EQ(beam->Task().GetResult().locked, b->id);
    // The next frame reads the clear query and snares.
    Frame();
    EXPECT_EQ(b->holds, 1);
    EXPECT_EQ(beam->snared, b->id);
    EXPECT_EQ(a->holds, 0);
}

TEST_P(FusionBeam, AnEnemyAlreadyHeldLocksAtOnce)
{
    FUSIONBEAMRESOURCE* beam = Beam(BeamTemplate("beam"), Player("p"));
    SNARABLE* e = Enemy("e", VECTOR3(-3, 0, 8));
    // The hold is set by hand; no second beam is needed for the enemy to count as held.
    e->holds = 1; // held by another beam
    Frame();
    EXPECT_EQ(beam->candidate, e->id);
    Frame();
    // The count jumps to the full second on the frame after the choice, without the eight frames
    // an unheld enemy takes.
    EXPECT_EQ(beam->lockTime, 1.0f);
    Frame();
    EXPECT_EQ(beam->snared, e->id);
    // One hold set by hand and one from this beam: holds add up and do not replace each other.
    EXPECT_EQ(e->holds, 2);
    // A character that may not be held never becomes a candidate.
    SNARABLE* free = Enemy("free", VECTOR3(0, 0, 5));
    // This character stands straight ahead of the second player, nearer than e, so only the flag
    // keeps it from being chosen.
    free->snarable = false;
    FUSIONBEAMRESOURCE* other = Beam(BeamTemplate("other"), Player("q", VECTOR3(0, 0, 1)));
    // An ordinary snare takes ten frames: one to choose, eight to count, one to read the answer.
    // Twelve would show a wrong one.
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_EQ(free->holds, 0);
    EXPECT_NE(other->candidate, free->id);
}

TEST_P(FusionBeam, ALockedEnemyBehindAWallIsNotSnared)
{
    ASSERT_NE(Wall(6.0f), nullptr);
    FUSIONBEAMRESOURCE* beam = Beam(BeamTemplate("beam"), Player("p"));
    SNARABLE* e = Enemy("e", VECTOR3(-3, 0, 8));
    // The lock is full after nine frames; the rest show that the wall keeps refusing the snare and
    // that the count stays at its limit.
    for (int i = 0; i < 16; ++i)
        Frame();
    EXPECT_EQ(beam->lockTime, 1.0f);
    EXPECT_TRUE(beam->Task().GetResult().locked == e->id);
    EXPECT_EQ(e->holds, 0);
    EXPECT_FALSE(beam->snared.IsSet());
    // The beam goes straight along the aim to the wall, where the impact projectile sits.
    EXPECT_NEAR(beam->endParent.x, 0.0f, 1e-4f);
    EXPECT_NEAR(beam->endParent.z, 6.0f, 1e-4f);
    auto* impact = dynamic_cast<AMMO*>(scene.GetActorBySafeId(beam->impactAmmo));
    ASSERT_NE(impact, nullptr);
    EXPECT_STREQ(impact->GetAmmoTemplate().CStr(), "impact");
    EXPECT_TRUE(impact->IsActive());
    // At the last ribbon point, short of the wall.
    EXPECT_EQ(impact->position, beam->LocalToParent(beam->points[128]));
    // The last of the 129 points stops 1/129 of the path short of its end. On a path of about 6
    // that is roughly 0.05, hence the tolerance of 0.1 and the strict comparison below.
    EXPECT_NEAR(impact->position.z, 6.0f, 0.1f);
    EXPECT_LT(impact->position.z, 6.0f);
    EXPECT_NEAR(impact->position.x, 0.0f, 1e-4f);

    // With the wall gone the query comes back clear: snared, and the impact projectile leaves.
    walls.back()->SetActive(false);
    // The lock was never lost, so only a new query has to be answered and read, and no second
    // count is needed.
    EXPECT_LE(FramesUntil([&] { return e->holds == 1; }), 3);
    EXPECT_EQ(scene.GetActorBySafeId(beam->impactAmmo), nullptr);
    EXPECT_FALSE(beam->impactAmmo.IsSet());
    auto* snare = dynamic_cast<AMMO*>(scene.GetActorBySafeId(beam->snareAmmo));
    ASSERT_NE(snare, nullptr);
    EXPECT_STREQ(snare->GetAmmoTemplate().CStr(), "snare");
    // The snare projectile sits at the centre of the snare sphere, one unit above the character's
    // feet.
    EXPECT_EQ(snare->position, e->position + VECTOR3(0, 1, 0));
}

TEST_P(FusionBeam, AQueryAnsweredAgainDoesNotHoldTwice)
{
    // Frames that end before writing a query (here: the ribbon lost its mesh) leave the worker
    // answering an older query again; one that still carries the lock must not add a hold.
    ASSERT_NE(Wall(6.0f), nullptr);
    FUSIONBEAMRESOURCE* beam = Beam(BeamTemplate("beam"), Player("p"));
    SNARABLE* e = Enemy("e", VECTOR3(-3, 0, 8));
    // Nine frames fill the lock. The five after that overwrite both buffers with queries that
    // carry it.
    for (int i = 0; i < 14; ++i)
        Frame();
    ASSERT_EQ(beam->lockTime, 1.0f); // both buffers now hold locked queries
    walls.back()->SetActive(false);
    // One frame runs without the wall while queries are still being written, so that a clear
    // answer exists before they stop.
    Frame();
    beam->ReleaseMesh();
    for (int i = 0; i < 4; ++i)
        Frame();
    // Exactly one hold after four more frames: the first clear answer snares, and reading it again
    // changes nothing.
    EXPECT_EQ(e->holds, 1);
    EXPECT_EQ(beam->snared, e->id);
    beam->Release();
    EXPECT_EQ(e->holds, 0);
}

// A snare tolerates more than a soft lock does. With the defaults the cone is 30 degrees times the
// snare factor of 2, so it breaks past 60, and the range limit is 10. The rows lie just inside and
// just outside each limit.
TEST_P(FusionBeam, SnareBreaksOutOfRangeOrOffTheAim)
{
    const struct {
        const char* what;
        VECTOR3 moveTo;
        bool breaks;
    } cases[] = {
        {"still in range and cone", VECTOR3(0, 0, 9.9f), false},
        {"beyond MaxRange", VECTOR3(0, 0, 10.1f), true},
        {"59 degrees off the aim", VECTOR3(8 * std::sin(59 * M_PI / 180), 0, 8 * std::cos(59 * M_PI / 180)), false},
        {"61 degrees off the aim", VECTOR3(8 * std::sin(61 * M_PI / 180), 0, 8 * std::cos(61 * M_PI / 180)), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(n++);
        FUSIONBEAMRESOURCE* beam = Beam(BeamTemplate(name.c_str()), Player((name + "p").c_str()));
        SNARABLE* e = Enemy((name + "e").c_str(), VECTOR3(0, 0, 6));
        // Ten frames are needed from a fresh start, so twelve leaves a little slack.
        ASSERT_LE(FramesUntil([&] { return e->holds == 1; }), 12);
        e->SetPos(c.moveTo);
        Frame();
        Frame();
        EXPECT_EQ(e->holds, c.breaks ? 0 : 1);
        EXPECT_EQ(beam->snared.IsSet(), !c.breaks);
        if (c.breaks) {
            // A break drops the candidate along with the time. Neither breaking position lies
            // within the 30 degree cone and the range, so no new candidate appears in the same
            // frames.
            EXPECT_EQ(beam->lockTime, 0.0f);
            EXPECT_FALSE(beam->candidate.IsSet());
        }
        beam->Release();
        // Released: nothing is held any more.
        EXPECT_EQ(e->holds, 0);
        // Removed so that the next row's beam cannot choose this enemy instead of its own.
        scene.RemoveActor(e);
    }
}

TEST_P(FusionBeam, TwoBeamsShareTheWrapPoints)
{
    FUSIONBEAMMASTER* templ = BeamTemplate("beam");
    SNARABLE* e = Enemy("e", VECTOR3(0, 0, 6));
    FUSIONBEAMRESOURCE* first = Beam(templ, Player("p", VECTOR3(-1, 0, 0)));
    ASSERT_LE(FramesUntil([&] { return e->holds == 1; }), 12);
    Frame();
    // One beam: the main curve and ten wrap points with their midpoints.
    EXPECT_EQ(first->path.count, 1 + 2 * 10);
    FUSIONBEAMRESOURCE* second = Beam(templ, Player("q", VECTOR3(1, 0, 0)));
    // The enemy is already held, so the second beam skips the count: choose, lock, snare, three
    // frames in all.
    ASSERT_LE(FramesUntil([&] { return e->holds == 2; }), 4);
    // One more frame lets both beams rebuild their paths for the new number of holders.
    Frame();
    for (FUSIONBEAMRESOURCE* beam : {first, second}) {
        EXPECT_EQ(beam->path.count, 1 + 2 * 5);
        // The wrap points lie on the unit snare sphere (radius 0.5 a unit above the feet).
        const VECTOR3 centre = e->position + VECTOR3(0, 1, 0);
        // Parameter 0 is the start of a curve. The loop leaves out the main curve and the one
        // after it, and since it takes every index from there, the midpoints must lie on the
        // sphere as well as the wrap points.
        for (int k = 2; k < beam->path.count; ++k) {
            const VECTOR3 p = beam->LocalToParent(CubicEvaluate(beam->path.segments[k], 0.0f));
            EXPECT_NEAR(VECTOR3::Distance(p, centre), 0.5f, 1e-3f) << k;
        }
    }
    // The last ribbon point stops 1/129 of the length short of the end (no noise here).
    const float total = first->path.total;
    // The 129 points are spaced by total/129 from the start, so point 128 lies at 128/129 of the
    // length.
    const VECTOR3 last = first->path.PointAt(128.0f / 129.0f * total);
    EXPECT_NEAR(VECTOR3::Distance(first->points[128], last), 0.0f, 1e-5f);
}

TEST_P(FusionBeam, WithNothingInTheConeTheEndTrailsTheAim)
{
    FUSIONBEAMMASTER* templ = BeamTemplate("beam");
    templ->SetEndFollowRate(80.0f);
    FUSIONBEAMRESOURCE* beam = Beam(templ, Player("p"));
    const VECTOR3 aim(1, 0, 0);
    beam->SetAimDirection(aim);
    // Each frame turns by EndFollowRate x (2 - cos) x dt degrees: faster the further off.
    double remaining = 90.0;
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        Frame();
        const double turn = 80.0 * (2.0 - std::cos(remaining * M_PI / 180.0)) * kStep;
        // Stops at the aim instead of turning past it. After the five frames here about 16 degrees
        // remain, so the limit is not reached.
        remaining = std::fmax(0.0, remaining - turn);
        // With no hit the task leaves the end of the segment as the beam asked for it, so the
        // result shows the trailing direction at the full range of 10.
        const VECTOR3 end = beam->Task().GetResult().segments[1].point - beam->position;
        EXPECT_NEAR(AngleDegrees(end, aim), remaining, 2e-3);
        EXPECT_NEAR(end.Length(), 10.0f, 1e-4f);
    }
}

TEST_P(FusionBeam, TheLightningRibbonFollowsTheBeamsPath)
{
    // A straight bolt along z (no offsets) reshaped onto the path: each point lands on the path
    // at its share of the bolt's length.
    auto* bolts = new TESLAMANAGER();
    registry->AddManager(bolts, "TESLA", 0x02);
    auto* bolt = static_cast<TESLAMASTER*>(bolts->CreateAndAddMaster("bolt"));
    bolt->SetTexture(Glow());
    bolt->SetPoint(1, VECTOR3(0, 0, 1));
    // Zero ranges on all three axes take the randomness out, so each point can be compared with
    // the path exactly where it belongs.
    for (auto set : {&TESLAMASTER::SetRandX, &TESLAMASTER::SetRandY, &TESLAMASTER::SetRandZ})
        (bolt->*set)(VECTOR2(0, 0));
    FUSIONBEAMMASTER* templ = BeamTemplate("beam");
    // Named before the beam is made, because the beam is expected to have its secondary ribbon
    // from the start.
    templ->SetSecondaryBeam(LITESTRING("bolt"));
    ASSERT_EQ(templ->SecondaryBeamMaster(), bolt);
    FUSIONBEAMRESOURCE* beam = Beam(templ, Player("p"));
    ASSERT_NE(beam->secondary, nullptr);
    EXPECT_TRUE(beam->secondary->Active());
    beam->SetAimDirection(VECTOR3(0.6f, 0, 0.8f));
    for (int i = 0; i < 3; ++i)
        Frame();
    const SECONDARYFUSIONBEAM& s = *beam->secondary;
    ASSERT_EQ(s.pointCount, 17);
    for (int i = 0; i < s.pointCount; ++i) {
        // 17 points make 16 equal shares: point 8 belongs at half the path's length and point 16
        // at its very end.
        const float f = float(i) / float(s.pointCount - 1);
        EXPECT_NEAR(VECTOR3::Distance(s.points[i], beam->path.PointAt(f * beam->path.total)), 0.0f, 1e-4f) << i;
    }
    beam->Release();
    // Releasing the beam switches the secondary ribbon off but does not destroy it; the pointer
    // can still be read.
    EXPECT_FALSE(beam->secondary->Active());
}

TEST_P(FusionBeam, ColliderBeforeTheWallBlocksOnlyWhenItsSquareIsBelowTheMeshDistance)
{
    // The mesh query's value is a plain distance; colliders compare squared distances against
    // the same running best. A collider wins when its squared distance is below the wall's
    // distance, not when it is nearer. A ball on the segment answers the segment's point nearest
    // its centre.
    ASSERT_NE(Wall(5.0f), nullptr);
    const struct {
        const char* what;
        float colliderZ;
        float expectedZ;
    } cases[] = {
        {"ball at 2: 4 is below 5, the ball", 2.0f, 2.0f},
        {"ball at 3: 9 is above 5, the wall although the ball is nearer", 3.0f, 5.0f},
    };
    // The task is driven directly, without a beam, so the answer depends only on the wall and the
    // ball. It lives through both rows, and each row writes its whole query again.
    FusionBeamAsycTask task(SAFEID(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* wallBall = Copy<CPRIMITIVE3RESOURCE>(bodies);
        wallBall->SetPosition(VECTOR3(0, 0, c.colliderZ));
        wallBall->SetScale(VECTOR3(1, 1, 1));
        wallBall->SetActive(true);
        wallBall->collisionGroup = 1; // activation takes the template's group
        wallBall->Step();
        colliders->MarkColliderArrayDirty();
        colliders->RebuildColliderArray();
        BEAMREQUEST& q = task.GetRequest();
        q.valid = true;
        q.origin = VECTOR3();
        q.count = 1;
        // The end at 10 matches neither expected point, so a segment left unanswered cannot pass.
        q.segments[0] = BEAMSEGMENT{false, VECTOR3(0, 0, 10)};
        task.Run();
        const BEAMSEGMENT& s = task.GetResult().segments[0];
        EXPECT_TRUE(s.hit);
        EXPECT_NEAR(s.point.z, c.expectedZ, 1e-4f);
        // Released before the next row, where the ball at 2 would otherwise still win.
        wallBall->Release();
        colliders->MarkColliderArrayDirty();
    }
}

TEST_P(FusionBeam, ExtremeTemplatesStepWithoutFaults)
{
    const struct {
        const char* what;
        // A lambda without captures converts to a plain function pointer, which lets each row
        // carry its own change to the template.
        void (*apply)(FUSIONBEAMMASTER&);
    } cases[] = {
        {"noise period 0", [](FUSIONBEAMMASTER& t) { t.SetNoisePeriod(0, 0.0f); t.SetNoisePeriod(1, -1.0f); }},
        {"inverted boxes", [](FUSIONBEAMMASTER& t) {
             t.SetNoiseLateralBoundsMin(0, VECTOR3(5, 5, 5));
             t.SetNoiseLateralBoundsMax(0, VECTOR3(-5, -5, -5));
         }},
        {"MaxRange 0", [](FUSIONBEAMMASTER& t) { t.SetMaxRange(0.0f); }},
        {"SnarePoints 0", [](FUSIONBEAMMASTER& t) { t.SetSnarePoints(0); }},
        {"SnarePoints 1000", [](FUSIONBEAMMASTER& t) { t.SetSnarePoints(1000); }},
        {"frequency 1e30", [](FUSIONBEAMMASTER& t) {
             t.SetNoiseLateralFrequency(0, 1e30f);
             t.SetNoiseLateralFrequency(1, -1e30f);
             t.SetNoiseLateralBoundsMax(0, VECTOR3(1, 1, 1));
         }},
        {"everything at once", [](FUSIONBEAMMASTER& t) {
             t.SetNoisePeriod(0, 0.0f);
             t.SetNoiseLateralFrequency(1, 1e30f);
             t.SetSnarePoints(-7);
             t.SetCornerFactor(1e30f);
             t.SetSoftLockAngRange(1e30f);
             t.SetSoftLockDistanceWeight(-1e30f);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "x" + std::to_string(n++);
        FUSIONBEAMMASTER* templ = BeamTemplate(name.c_str());
        c.apply(*templ);
        SNARABLE* e = Enemy((name + "e").c_str(), VECTOR3(0, 0, 4));
        // Already held, so the beam can lock without the one-second count. It also makes 1 the
        // value to come back to: a lost hold would leave 2, a hold returned twice 0.
        e->holds = 1;
        FUSIONBEAMRESOURCE* beam = Beam(templ, Player((name + "p").c_str()));
        // 100 frames are 12.5 seconds, many times the lock time and the default noise period of 1.
        for (int i = 0; i < 100; ++i)
            Frame();
        beam->Release();
        // This holds whether or not a row's values let the beam snare at all. With a MaxRange of
        // 0, for example, taking no hold is as good as returning one.
        EXPECT_EQ(e->holds, 1) << "every hold taken was given back";
        scene.RemoveActor(e);
    }
}

// ---- template keys -------------------------------------------------------------------------

struct FusionBeamKeys : ::testing::Test, BEAMWORLD {};

TEST_F(FusionBeamKeys, DefaultsAndCopyThroughTheSetters)
{
    FUSIONBEAMMASTER& a = *BeamTemplate("a");
    // Made straight by the manager, without the set-up of BeamTemplate, so the noise values read
    // from b below are the defaults of the class.
    FUSIONBEAMMASTER& b = *static_cast<FUSIONBEAMMASTER*>(registry->FindManager("FUSIONBEAM")->CreateAndAddMaster("b"));
    EXPECT_EQ(a.GetMaxRange(), 10.0f);
    EXPECT_EQ(a.GetCornerFactor(), 0.9f);
    EXPECT_EQ(a.GetSoftLockAngRange(), 30.0f);
    EXPECT_EQ(a.GetSoftLockHeightRange().x, -5.0f);
    EXPECT_EQ(a.GetSnareSoftLockFactor(), 2.0f);
    EXPECT_EQ(a.GetSnarePoints(), 10);
    EXPECT_EQ(b.GetNoiseLateralBoundsMin(1), VECTOR3(-1, -1, 0));
    EXPECT_EQ(b.GetNoiseLateralBoundsMax(1), VECTOR3(1, 1, 0));
    EXPECT_EQ(b.GetNoiseAttackDist(0), 1.0f);
    a.SetNoisePeriod(1, 3.5f);
    a.SetNoisePeriod(2, 9.0f); // outside the two generators: ignored
    a.SetSnarePoints(4);
    a.SetMaxRange(12.0f);
    a.SetAttachBone(LITESTRING("hand"));
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_EQ(b.GetNoisePeriod(1), 3.5f);
    // Generator 0 was never set on a, so its default comes across. The write to index 2 landed on
    // neither generator, or one of these two checks would fail.
    EXPECT_EQ(b.GetNoisePeriod(0), 1.0f);
    EXPECT_EQ(b.GetSnarePoints(), 4);
    EXPECT_EQ(b.GetMaxRange(), 12.0f);
    EXPECT_STREQ(b.GetAttachBone().CStr(), "hand");
    // A template of another kind is refused through the return value.
    EXPECT_FALSE(b.CopyFrom(SnareTemplate("s")));
}

TEST_F(FusionBeamKeys, TemplatesLoadFromTheirFiles)
{
    // The last argument of P is the generator's index, so only period 1 changes and period 0 keeps
    // its default. The height range is written out by hand because its value is a pair.
    ASSERT_TRUE(Load("FUSIONBEAM", Object("FUSIONBEAMMASTER", "long",
                                          P("MaxRange", "25") + P("NoisePeriod", "3", 1) + P("SnarePoints", "4") +
                                              P("ImpactAmmo", "impact") + "<p n=\"SoftLockHeightRange\">-1 2</p>")));
    auto* beam = dynamic_cast<FUSIONBEAMMASTER*>(registry->FindManager("FUSIONBEAM")->FindMaster("long"));
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetMaxRange(), 25.0f);
    EXPECT_EQ(beam->GetNoisePeriod(1), 3.0f);
    EXPECT_EQ(beam->GetNoisePeriod(0), 1.0f);
    EXPECT_EQ(beam->GetSnarePoints(), 4);
    EXPECT_STREQ(beam->GetImpactAmmo().CStr(), "impact");
    EXPECT_EQ(beam->GetSoftLockHeightRange().x, -1.0f);
    EXPECT_EQ(beam->GetSoftLockHeightRange().y, 2.0f);
    EXPECT_STREQ(beam->GetTypeName(), "FUSIONBEAMMASTER");
    ASSERT_TRUE(Load("FUSIONSNARE", Object("FUSIONSNAREMASTER", "slow", P("SnareRevolveRate", "90"))));
    auto* snare = dynamic_cast<FUSIONSNAREMASTER*>(registry->FindManager("FUSIONSNARE")->FindMaster("slow"));
    ASSERT_NE(snare, nullptr);
    EXPECT_EQ(snare->GetSnareRevolveRate(), 90.0f);
}

// ---- snare ribbon --------------------------------------------------------------------------

struct FusionSnare : ::testing::Test, BEAMWORLD {};

// Ten wrap points with a midpoint between each two neighbours give 10 + 9 = 19 curves. Unlike the
// beam's share of wrap points, this number does not follow the template's SnarePoints.
TEST_F(FusionSnare, WindsNineteenSegmentsThroughTheTenPointsWhateverSnarePoints)
{
    FUSIONSNAREMASTER* templ = SnareTemplate("snare");
    // Empty noise boxes on both generators keep the curve on the sphere, so distances to the
    // centre can be checked closely.
    for (int32_t i = 0; i < 2; ++i) {
        templ->SetNoiseLateralBoundsMin(i, VECTOR3());
        templ->SetNoiseLateralBoundsMax(i, VECTOR3());
    }
    SNARABLE* e = Enemy("e", VECTOR3(2, 0, 3));
    std::vector<VECTOR3> runs[2];
    for (int run = 0; run < 2; ++run) {
        templ->SetSnarePoints(run == 0 ? 10 : 1000);
        // The same seed right before each construction gives both runs the same random points,
        // which leaves SnarePoints as the only difference between them.
        SeedRandom(7);
        auto* ribbon = new FUSIONSNARERESOURCE(templ); // seeded before its points are drawn
        std::unique_ptr<FUSIONSNARERESOURCE> owned(ribbon);
        // The ribbon is constructed directly and not acquired from its template, so the flags of
        // an acquired copy are set by hand.
        ribbon->flags |= ATTACHABLERESOURCE::FLAGS_ON_ACQUIRE;
        ribbon->AttachToActor(e->id);
        ribbon->SetActive(true);
        for (int frame = 0; frame < 3; ++frame) {
            // Step is called without a frame of the world around it, so the time step has to be
            // supplied here.
            kernel.gameStep = kStep;
            ribbon->Step();
        }
        ASSERT_EQ(ribbon->path.count, 19);
        // The ring passes through the ten wrap points in index order, all on the sphere.
        const VECTOR3 centre = e->position + VECTOR3(0, 1, 0);
        // Even indices are the curves that start at wrap points: 0, 2, up to 18, ten in all. The
        // odd ones start at midpoints and are not checked.
        for (int k = 0; k < 19; k += 2) {
            const VECTOR3 p = ribbon->LocalToParent(CubicEvaluate(ribbon->path.segments[k], 0.0f));
            EXPECT_NEAR(VECTOR3::Distance(p, centre), 0.5f, 1e-3f) << k;
        }
        // Copied while the ribbon is still active, and in full, so the comparison at the end
        // covers the whole curve and not just its wrap points.
        runs[run].assign(ribbon->points, ribbon->points + CURVERESOURCE::kMaxPoints);
        ribbon->SetActive(false);
        ribbon->DetachAndRelease();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(FusionSnare, ExtremeTemplatesStepWithFinitePoints)
{
    const struct {
        const char* what;
        void (*apply)(FUSIONSNAREMASTER&);
    } cases[] = {
        {"noise period 0 and below", [](FUSIONSNAREMASTER& t) { t.SetNoisePeriod(0, 0.0f); t.SetNoisePeriod(1, -3.0f); }},
        {"inverted boxes", [](FUSIONSNAREMASTER& t) {
             t.SetNoiseLateralBoundsMin(1, VECTOR3(5, 5, 5));
             t.SetNoiseLateralBoundsMax(1, VECTOR3(-5, -5, -5));
         }},
        {"frequency 1e30", [](FUSIONSNAREMASTER& t) { t.SetNoiseLateralFrequency(0, 1e30f); }},
        {"SnarePoints 0 and revolve 1e30", [](FUSIONSNAREMASTER& t) {
             t.SetSnarePoints(0);
             t.SetSnareRevolveRate(1e30f);
         }},
    };
    // One character serves all rows. Each row's ribbon is released before the next is attached.
    SNARABLE* e = Enemy("e", VECTOR3(1, 0, 2));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FUSIONSNAREMASTER* templ = SnareTemplate(("s" + std::to_string(n++)).c_str());
        c.apply(*templ);
        auto* ribbon = Copy<FUSIONSNARERESOURCE>(templ);
        ASSERT_NE(ribbon, nullptr);
        ribbon->AttachToActor(e->id);
        ribbon->SetActive(true);
        for (int frame = 0; frame < 100; ++frame) {
            kernel.gameStep = kStep;
            ribbon->Step();
        }
        EXPECT_EQ(ribbon->path.count, 19);
        // A NaN or an infinity would persist or spread through later steps, so looking once after
        // the hundredth frame is enough for values that carry over.
        for (const VECTOR3& p : ribbon->points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        ribbon->Release();
    }
}

TEST_F(FusionSnare, AnOwnerThatIsNoCharacterIsReportedOnce)
{
    FUSIONSNAREMASTER* templ = SnareTemplate("snare");
    // A plain actor of type index 0: it can own an attached ribbon but has none of what a
    // character offers to wind around.
    ACTOR* crate = static_cast<ACTOR*>(scene.CreateActor(0));
    crate->SetActivation(ACTIVATION_MANUALLY);
    crate->SetActive(true);
    auto ribbon = std::make_unique<FUSIONSNARERESOURCE>(templ);
    ribbon->flags |= ATTACHABLERESOURCE::FLAGS_ON_ACQUIRE;
    ribbon->AttachToActor(crate->id);
    ribbon->SetActive(true);
    // Drops whatever the set-up reported, so that the count below covers the steps alone.
    errors.Take();
    // Three steps meet the same wrong owner, yet one message is expected: the report must not
    // repeat each frame.
    for (int frame = 0; frame < 3; ++frame)
        ribbon->Step();
    const auto reported = errors.Take();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "FUSIONSNARERESOURCE::Step> the owner of snare is not a character");
    // No path is built for such an owner, not even a partial one.
    EXPECT_EQ(ribbon->path.count, 0);
    ribbon->SetActive(false);
    ribbon->DetachAndRelease();
}

} // namespace

// Targeting and melee attacks of a shooter: the nearest-enemy search and its classes, aim
// assistance, the screen pick, line of sight, the targeting marker, and attacks stepped through
// their phases and chained by combos.
#include "DestructibleWorld.h"
#include "animation/AnimationTemplates.h"
#include "animation/AttackMaster.h"
#include "Scene/Camera.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "game/characters/Shooter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Points whose line of sight a test blocks.
std::vector<VECTOR3> g_blocked;
// Reports a segment as blocked when its `from` end lies within 0.001 units (1e-6 squared) of a
// listed point; `to` and `flags` play no part. A listed target point therefore blocks only while
// the shooter code passes the target as the first end and its own eye as the second.
bool BlockedSegment(const VECTOR3& from, const VECTOR3& to, uint32_t flags)
{
    for (const VECTOR3& b : g_blocked)
        if (VECTOR3::DistanceSquared(b, from) < 1e-6f)
            return true;
    return false;
}

// Logs the attack callbacks in the order they arrive, without calling the base versions. The
// `continuing` flag is written into the text so that a test can tell a chained attack from one
// begun anew, as in "started continuing thrust".
struct RECORDINGSHOOTER : SHOOTER {
    void OnAttackStarted(bool continuing, ATTACKMASTER* attack) override
    {
        events.push_back(std::string("started ") + (continuing ? "continuing " : "fresh ") + attack->GetName());
    }
    void OnAttackEnded() override { events.push_back("ended"); }
    void OnAttackRepelled() override { events.push_back("repelled"); }
    std::vector<std::string> events;
};

// Swaps the shooter's static segment test for BlockedSegment during each test. The hook is shared
// by every shooter, so the destructor must put the saved one back or later tests would keep asking
// this file's list. The ATTACK and COMBO kinds are registered here because the attack tests load
// templates of both.
struct ShooterTargeting : ::testing::Test, DESTRUCTIBLEWORLD {
    ShooterTargeting()
    {
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"ATTACK", "ATCK", 0x10, true},
                                         RESOURCEKIND{"COMBO", "COMB", 0x10, true}})
            registry->CreateKind(kind, AnimationTemplateKindFactory(kind.typeName));
        savedTest = SHOOTER::s_segmentTest;
        SHOOTER::s_segmentTest = &BlockedSegment;
        g_blocked.clear();
        // Take empties the error list as it returns it, so whatever the setup reported cannot be
        // counted against a test.
        errors.Take();
    }
    ~ShooterTargeting() override { SHOOTER::s_segmentTest = savedTest; }

    // Makes an active shooter in the scene at a given place. Activation and deactivation are set
    // to manual before SetActive, and the team is left as it comes, which the screen pick test
    // finds to be TEAM_AI0.
    SHOOTER* Enemy(const char* name, const VECTOR3& at)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        s->SetPos(at);
        return s;
    }
    // The searching shooter: an Enemy at the origin moved to TEAM_PLAYER0, so the others count as
    // its opponents. Its unturned heading is +Z, which the positions in the tests rely on.
    SHOOTER* Self()
    {
        SHOOTER* s = Enemy("self", VECTOR3());
        s->SetTeam(TEAM_PLAYER0);
        return s;
    }
    // Gives the point to put on g_blocked to hide a shooter. It adds the height straight up,
    // without rotation or scale, and must agree with the point the searches test to within the
    // tolerance of BlockedSegment.
    static VECTOR3 WeakPoint(const SHOOTER* s) { return s->position + VECTOR3(0.0f, s->weakPointHeight, 0.0f); }

    SHOOTER::SEGMENTTEST savedTest = nullptr;
};

// The two distances split the enemies into classes: closer than 10 is near, from 10 up to but not
// including 30 is far, and a near one wins whatever its angle. So (0, 0, -5), directly behind,
// beats (0, 0, 12), directly ahead.
TEST_F(ShooterTargeting, NearestTargetClassesAndTies)
{
    struct ENEMYAT {
        VECTOR3 at;
        bool blocked;
    };
    // The angle limit is in degrees to either side of forward: (5, 0, 5) lies 45 degrees off, so
    // 40 refuses it and 46 takes it. In "exactly at near is far" the second enemy is sqrt(1 +
    // 98.01), about 9.95, away and thus the only near one.
    const struct {
        const char* what;
        std::vector<ENEMYAT> enemies;
        float maxAngle;
        int expected; // index into enemies; -1: none
    } cases[] = {
        // Equal angles: the first in walk order (head, then the newest) with line of sight.
        {"tie, first in walk order", {{{3, 0, 3}, false}, {{-3, 0, 3}, false}}, 180.0f, 0},
        {"tie, first blocked", {{{3, 0, 3}, true}, {{-3, 0, 3}, false}}, 180.0f, 1},
        {"near behind beats far ahead", {{{0, 0, -5}, false}, {{0, 0, 12}, false}}, 180.0f, 0},
        {"exactly at near is far", {{{0, 0, 10}, false}, {{1, 0, -9.9f}, false}}, 180.0f, 1},
        {"exactly at far is skipped", {{{0, 0, 30}, false}}, 180.0f, -1},
        {"just inside far", {{{0, 0, 29.9f}, false}}, 180.0f, 0},
        {"outside the angle", {{{5, 0, 5}, false}}, 40.0f, -1},
        {"inside the angle", {{{5, 0, 5}, false}}, 46.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Enemies left from the previous case would still be found by the search, so the scene is
        // emptied and the searching shooter made again.
        scene.DeleteAllActors();
        SHOOTER* self = Self();
        std::vector<SHOOTER*> made;
        g_blocked.clear();
        for (size_t i = 0; i < c.enemies.size(); ++i) {
            made.push_back(Enemy(("e" + std::to_string(i)).c_str(), c.enemies[i].at));
            // The weak point can be read only once the enemy exists, because its height comes from
            // the shooter itself.
            if (c.enemies[i].blocked)
                g_blocked.push_back(WeakPoint(made.back()));
        }
        // Walk order is head, then newest: for two enemies the list holds e0, e1 in that order.
        SHOOTER* found = self->AcquireNearestTarget(10.0f, 30.0f, c.maxAngle);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : made[size_t(c.expected)]);
        // The search also locks what it finds. As `self` is new in each case, a search without a
        // result must leave no lock at all.
        EXPECT_EQ(self->GetLockedTarget(), found);
    }
}

TEST_F(ShooterTargeting, NearestTargetKeepsTheFirstDistancesAndFindsStraightAhead)
{
    SHOOTER* self = Self();
    SHOOTER* far = Enemy("far", VECTOR3(0, 0, 40));
    EXPECT_EQ(self->AcquireNearestTarget(10.0f, 30.0f, 180.0f), nullptr);
    // With these distances the enemy at 40 would be near, yet it is still not found: the 10 and 30
    // of the first call stay in force for this shooter. A test that needs other distances needs
    // another shooter.
    EXPECT_EQ(self->AcquireNearestTarget(50.0f, 100.0f, 180.0f), nullptr);
    EXPECT_FALSE(self->lockedTarget.IsSet());
    scene.RemoveActor(far);

    // Straight ahead in every heading: the dot product of the unit vectors may round past 1.
    SHOOTER* ahead = Enemy("ahead", VECTOR3());
    // Tries 120 headings with a limit of only half a degree. If the dot product came out just
    // above 1 and went into acos unclamped, the angle would be NaN and an enemy dead ahead could
    // be lost in some headings.
    for (int yaw = 0; yaw < 360; yaw += 3) {
        SCOPED_TRACE(yaw);
        self->SetAng(QUATERNION::FromAngles(float(yaw), 0.0f, 0.0f));
        ahead->SetPos(self->GetForwardVector() * 7.3f);
        EXPECT_EQ(self->AcquireNearestTarget(10.0f, 30.0f, 0.5f), ahead);
    }
    // A locked target that vanished reads as none and is cleared.
    scene.RemoveActor(ahead);
    EXPECT_EQ(self->GetLockedTarget(), nullptr);
    EXPECT_FALSE(self->lockedTarget.IsSet());
}

// The second argument is both input and output: it holds the end of the aim line and is moved onto
// the target when one is taken. Without a target it must come back unchanged, since the caller
// would otherwise aim somewhere new for no reason.
TEST_F(ShooterTargeting, AimAssistSkipsInvisibleAndWideEnemies)
{
    SHOOTER* self = Self();
    SHOOTER* hidden = Enemy("hidden", VECTOR3(0, 0, 10));
    hidden->SetInvisible(true);
    VECTOR3 to(0, 1, 20);
    EXPECT_EQ(self->FindAimAssistTarget(VECTOR3(0, 1, 0), to, true), nullptr);
    EXPECT_EQ(to, VECTOR3(0, 1, 20));

    // 6 degrees off: too wide; 4 degrees: taken, the aim moved onto it.
    const float r6 = 6.0f * 0.017453292f, r4 = 4.0f * 0.017453292f;
    // Sine for x and cosine for z keep the enemy 10 units away while setting its angle from +Z; at
    // 4 degrees that gives about (0.70, 0, 9.98). The accepted angle thus ends somewhere between 4
    // and 6 degrees.
    SHOOTER* wide = Enemy("wide", VECTOR3(10.0f * std::sin(r6), 0, 10.0f * std::cos(r6)));
    EXPECT_EQ(self->FindAimAssistTarget(VECTOR3(0, 1, 0), to, true), nullptr);
    SHOOTER* close = Enemy("close", VECTOR3(10.0f * std::sin(r4), 0, 10.0f * std::cos(r4)));
    // A height of 0.7 keeps the weak point apart from the fixed 1.6 used when the last argument is
    // false, so the two aim points below cannot be mistaken for each other.
    close->weakPointHeight = 0.7f;
    EXPECT_EQ(self->FindAimAssistTarget(VECTOR3(0, 1, 0), to, true), close);
    EXPECT_EQ(to, close->position + VECTOR3(0, 0.7f, 0));
    VECTOR3 plain(0, 1, 20);
    EXPECT_EQ(self->FindAimAssistTarget(VECTOR3(0, 1, 0), plain, false), close);
    EXPECT_EQ(plain, close->position + VECTOR3(0, 1.6f, 0));
    // Straight along the aim, blocked: the wider one is not taken either.
    g_blocked.push_back(WeakPoint(close));
    // A fresh aim line, because the earlier calls have already moved `to` and `plain` onto the
    // enemy.
    VECTOR3 again(0, 1, 20);
    EXPECT_EQ(self->FindAimAssistTarget(VECTOR3(0, 1, 0), again, true), nullptr);
    (void)wide;
}

TEST_F(ShooterTargeting, ScreenPickTiesGoToTheLater)
{
    SHOOTER* self = Self();
    CAMERA camera;
    camera.SetPos(VECTOR3(0, 2, -5));
    SHOOTER* a = Enemy("a", VECTOR3(0, 0, 10));
    SHOOTER* b = Enemy("b", VECTOR3(0, 0, 10));
    SHOOTER* behind = Enemy("behind", VECTOR3(0, 0, -3));
    (void)behind;
    // Walk order: a, then b (the newest after the head), then the one behind... the last tied one wins.
    std::vector<SHOOTER*> order;
    // The order is read from the team list itself instead of being assumed, so the test checks the
    // tie rule and not how the list inserts its members.
    for (SHOOTER* s = SHOOTER::TeamHead(TEAM_AI0); s; s = s->NextInTeam())
        if (s == a || s == b)
            order.push_back(s);
    ASSERT_EQ(order.size(), 2u);
    VECTOR3 aim;
    // Aim line from the origin's screen point straight up the screen.
    EXPECT_EQ(self->PickTargetAtScreenPoint(VECTOR3(0, 0, 0), camera, 0.0f, -0.2f, aim), order[1]);
    // The pick hands back the weak point of the chosen enemy through its last argument.
    EXPECT_EQ(aim, WeakPoint(order[1]));
    // Aim down the screen: the enemies lie behind the line's start.
    EXPECT_EQ(self->PickTargetAtScreenPoint(VECTOR3(0, 0, 0), camera, 0.0f, 0.2f, aim), nullptr);
}

TEST_F(ShooterTargeting, LineOfSightFromTheEye)
{
    SHOOTER* self = Self();
    self->eyeOffset = VECTOR3(0, 2, 0);
    // The eye offset is scaled with the shooter: a height of 2 times 1.5 puts the eye at (0, 3,
    // 0), the point used below.
    self->SetScale(VECTOR3(1, 1.5f, 1));
    // At the eye: seen without asking the segment test.
    g_blocked.push_back(VECTOR3(0, 3, 0));
    EXPECT_TRUE(self->HasLineOfSight(VECTOR3(0, 3, 0), 0));
    g_blocked.push_back(VECTOR3(4, 1, 0));
    EXPECT_FALSE(self->HasLineOfSight(VECTOR3(4, 1, 0), 0));
    // This point is one unit from the nearest listed one and stays visible. The eye point is on
    // the list too, so this also shows that the eye is not passed as the `from` end; otherwise
    // every segment would be blocked.
    EXPECT_TRUE(self->HasLineOfSight(VECTOR3(4, 1, 1), 0));
}

TEST_F(ShooterTargeting, LockMarkerTakesTheTargetsPlacement)
{
    // Any attachable template serves as the marker.
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    RESOURCEMASTER* markerTemplate = colliders->CreateAndAddMaster("marker");
    SHOOTER* self = Self();
    // The shooter's own placement is given values unlike the enemy's, so that the checks show
    // whose placement the marker took.
    self->lockMarkerTemplate = markerTemplate->id;
    self->lockMarkerPosition = VECTOR3(0, 9, 0);
    self->lockMarkerScale = VECTOR3(9, 9, 9);
    SHOOTER* enemy = Enemy("enemy", VECTOR3(0, 0, 4));
    enemy->lockMarkerPosition = VECTOR3(0, 2.5f, 0);
    enemy->lockMarkerRotation = QUATERNION::FromAngles(30.0f, 0.0f, 0.0f);
    enemy->lockMarkerScale = VECTOR3(2, 2, 2);

    // An AI (no input device) locks without a marker.
    EXPECT_EQ(self->AcquireNearestTarget(10.0f, 30.0f, 180.0f), enemy);
    EXPECT_FALSE(self->lockMarker.IsSet());
    // Device 0 counts as an input device, so a shooter without one must hold some other value.
    self->inputDevice = 0;
    // The enemy is already locked by the call above, yet the marker appears now: locking the same
    // target again still shows it.
    EXPECT_EQ(self->AcquireNearestTarget(10.0f, 30.0f, 180.0f), enemy);
    auto* marker = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(self->lockMarker));
    ASSERT_NE(marker, nullptr);
    // The marker hangs on the target and not on the shooter that locked it, so its offsets are
    // relative to the target.
    EXPECT_EQ(marker->ownerActor, enemy->id);
    EXPECT_EQ(marker->offsetPosition, enemy->lockMarkerPosition);
    EXPECT_EQ(marker->offsetRotation, enemy->lockMarkerRotation);
    EXPECT_EQ(marker->offsetScale, enemy->lockMarkerScale);
    EXPECT_EQ(marker->zSort, 200);
    EXPECT_TRUE(marker->Active());

    // A target that is no character takes this shooter's placement.
    ACTOR* crate = static_cast<ACTOR*>(scene.CreateActor(0));
    crate->SetActivation(ACTIVATION_MANUALLY);
    crate->SetActive(true);
    // The handle has to be copied now, because ShowTargetLockMarker overwrites it with that of the
    // new marker.
    const SAFEID first = self->lockMarker;
    self->ShowTargetLockMarker(crate);
    // The first marker went back (its handle no longer resolves) before the new one was taken.
    EXPECT_EQ(registry->GetResourceById(first), nullptr);
    marker = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(self->lockMarker));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->offsetPosition, VECTOR3(0, 9, 0));
    EXPECT_EQ(marker->offsetScale, VECTOR3(9, 9, 9));
    // The crate was only marked, never locked through a search, and clearing the lock still gives
    // its marker back. The marker object itself remains readable afterwards, merely no longer in
    // use.
    self->ClearLockedTarget();
    EXPECT_FALSE(marker->InUse());
    EXPECT_FALSE(self->lockMarker.IsSet());
}

TEST_F(ShooterTargeting, TargetingHelperNeedsItsTemplate)
{
    SHOOTER* self = Self();
    self->CreateTargetingHelper("nosuch", VECTOR3(), 1.0f);
    const auto reported = errors.Take();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "SHOOTER::CreateTargetingHelper> could not find RENDERPRIMITIVE master 'nosuch'");
    // A failed lookup leaves both handles unset, so no holder without a marker is left behind.
    EXPECT_FALSE(self->targetingHolder.IsSet());
    EXPECT_FALSE(self->targetingMarker.IsSet());
}

TEST_F(ShooterTargeting, TargetingHelperHangsOnAHolderNamedAfterTheShooter)
{
    // Any attachable kind serves as the render primitives.
    auto* primitives = new CPRIMITIVE3MANAGER();
    registry->AddManager(primitives, "RENDERPRIMITIVE", 0x02);
    primitives->CreateAndAddMaster("aim");
    SHOOTER* self = Self();
    self->SetPos(VECTOR3(1, 2, 3));
    self->SetAng(QUATERNION::FromAngles(40.0f, 0.0f, 0.0f));
    self->CreateTargetingHelper("aim", VECTOR3(0, 1, 2), 7.0f);
    EXPECT_TRUE(errors.Take().empty());
    ACTOR* holder = scene.FindActor("self/multiTargetHolder");
    ASSERT_NE(holder, nullptr);
    // The helper is two things: an actor standing at the shooter's position and rotation, and a
    // marker attached to that actor. The shooter keeps a handle to each, and both have to go
    // together.
    EXPECT_EQ(self->targetingHolder, holder->id);
    EXPECT_TRUE(holder->IsActive());
    EXPECT_EQ(holder->position, self->position);
    EXPECT_EQ(holder->rotation, self->rotation);
    auto* marker = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(self->targetingMarker));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->ownerActor, holder->id);
    EXPECT_EQ(marker->offsetPosition, VECTOR3(0, 1, 2));
    // The last argument becomes the length along z, while the thickness in x and y is fixed at
    // 0.02.
    EXPECT_EQ(marker->offsetScale, VECTOR3(0.02f, 0.02f, 7.0f));
    EXPECT_TRUE(marker->Active());

    // A second helper replaces the first; removal takes both away.
    const SAFEID firstHolder = self->targetingHolder;
    self->CreateTargetingHelper("aim", VECTOR3(), 1.0f);
    EXPECT_EQ(scene.GetActorBySafeId(firstHolder), nullptr);
    self->RemoveTargetingHelper();
    EXPECT_EQ(scene.FindActor("self/multiTargetHolder"), nullptr);
    EXPECT_FALSE(self->targetingMarker.IsSet());
}

TEST_F(ShooterTargeting, TargetPositionIsTheCombatTargetOrTenAhead)
{
    SHOOTER* self = Self();
    // A yaw of 90 degrees turns forward from +Z to +X, so ten units ahead is (10, 0, 0). The
    // rotation rounds, hence the tolerance; a combat target's position is compared exactly.
    self->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    const VECTOR3 ahead = self->GetTargetPosition();
    EXPECT_NEAR(ahead.x, 10.0f, 1e-4f);
    EXPECT_NEAR(ahead.z, 0.0f, 1e-4f);
    SHOOTER* enemy = Enemy("enemy", VECTOR3(3, 0, 4));
    self->SetCombatTarget(enemy);
    EXPECT_EQ(self->GetTargetPosition(), VECTOR3(3, 0, 4));
    self->SetCombatTarget(nullptr);
}

// ---- Attacks.

struct ShooterAttacks : ShooterTargeting {
    // The last argument of P is the phase or slot the value belongs to. Slash runs phase 0 up to
    // 0.2 s and phase 1 up to 0.5 s, and the -1 at phase 2 ends it. Broken has -1 already at phase
    // 0, so it has no phase to start in.
    ShooterAttacks()
    {
        const std::string attacks =
            Object("ATTACKMASTER", "slash",
                   P("TimeLimit", "0.2", 0) + P("TimeLimit", "0.5", 1) + P("TimeLimit", "-1", 2) +
                       P("OnStart", "slash0", 0) + P("OnStart", "slash1", 1) + P("ClearHits", "1", 1) +
                       P("OnRepelAttack", "repelled") + P("CanRepelAttack", "0", 0) +
                       P("BlockAttacks", "1", 0) + P("BlockAttacks", "0", 1)) +
            Object("ATTACKMASTER", "thrust", P("TimeLimit", "0.3", 0)) +
            Object("ATTACKMASTER", "broken", P("TimeLimit", "-1", 0));
        EXPECT_TRUE(Load("ATTACK", attacks));
        // start: slot 0 quick slash -> combo B slot 3; B: slot 3 quick thrust, slot 4 nothing.
        const std::string combos =
            Object("COMBOMASTER", "start",
                   P("QuickAttack", "slash", 0) + P("QuickCombo", "B", 0) + P("QuickSlot", "3", 0) +
                       P("StrongAttack", "broken", 0)) +
            Object("COMBOMASTER", "B", P("QuickAttack", "thrust", 3) + P("QuickSlot", "4", 3));
        EXPECT_TRUE(Load("COMBO", combos));
        start = dynamic_cast<COMBOMASTER*>(registry->FindManager("COMBO")->FindMaster("start"));
        comboB = dynamic_cast<COMBOMASTER*>(registry->FindManager("COMBO")->FindMaster("B"));
        shooter.SetName("fighter");
        // Clears what the loading may have recorded, so the tests see only the scripts of their
        // own attacks.
        recorder->runs.clear();
        errors.Take();
    }
    // The scripts run, without their context.
    std::vector<std::string> Scripts() const
    {
        std::vector<std::string> out;
        // A recorded run is the script followed by '@' and its context. If there is no '@', find
        // returns npos and substr keeps the whole text.
        for (const std::string& r : recorder->runs)
            out.push_back(r.substr(0, r.find('@')));
        return out;
    }
    COMBOMASTER* start = nullptr;
    COMBOMASTER* comboB = nullptr;
    RECORDINGSHOOTER shooter; // outside the scene
};

TEST_F(ShooterAttacks, PhasesEndOnTheirTimeLimits)
{
    ASSERT_NE(start, nullptr);
    // Phase 0 begins inside StartAttack: the callback and the OnStart script have run before any
    // time is stepped.
    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    EXPECT_EQ(shooter.events, std::vector<std::string>{"started fresh slash"});
    EXPECT_EQ(Scripts(), std::vector<std::string>{"slash0"});
    EXPECT_TRUE(shooter.IsAttacking());
    EXPECT_FALSE(shooter.CanStartAttack()); // phase 0 blocks attacks
    EXPECT_FALSE(shooter.CanRepelAttacks());
    shooter.AddAttackHit(SAFEID(7, 3, 1));
    EXPECT_TRUE(shooter.WasHitByCurrentAttack(SAFEID(7, 3, 1)));
    EXPECT_FALSE(shooter.WasHitByCurrentAttack(SAFEID(8, 3, 1)));

    const float dt = 0.05f;
    int phase1At = -1, endAt = -1;
    // Twenty frames go well past the end, so a second "ended" from an attack that is already over
    // would show up in the events.
    for (int frame = 1; frame <= 20; ++frame) {
        shooter.StepAttack(dt);
        if (phase1At < 0 && shooter.attackPhase == 1)
            phase1At = frame;
        if (endAt < 0 && shooter.attackPhase < 0)
            endAt = frame;
    }
    // Measured from the start of the attack: phase 1 from 0.2 s, the end at 0.5 s.
    EXPECT_EQ(phase1At, 4);
    // Ten frames of 0.05 s make 0.5 s. Were the second limit counted from the start of phase 1,
    // the end would come at 0.7 s, in frame 14.
    EXPECT_EQ(endAt, 10);
    EXPECT_EQ(shooter.events, (std::vector<std::string>{"started fresh slash", "ended"}));
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"slash0", "slash1"}));
    EXPECT_FALSE(shooter.IsAttacking());
    EXPECT_EQ(shooter.nextCombo, nullptr);
    EXPECT_EQ(shooter.nextComboSlot, -1);
}

TEST_F(ShooterAttacks, ClearHitsEmptiesTheListWhenItsPhaseBegins)
{
    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    shooter.AddAttackHit(SAFEID(7, 3, 1));
    shooter.StepAttack(0.1f);
    EXPECT_TRUE(shooter.WasHitByCurrentAttack(SAFEID(7, 3, 1)));
    // Together with the first step this makes 0.25 s, past the 0.2 s limit of phase 0.
    shooter.StepAttack(0.15f); // phase 1, which clears hits
    EXPECT_EQ(shooter.attackPhase, 1);
    EXPECT_FALSE(shooter.WasHitByCurrentAttack(SAFEID(7, 3, 1)));
    EXPECT_TRUE(shooter.CanStartAttack());
}

TEST_F(ShooterAttacks, CombosChainAndFallBack)
{
    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    EXPECT_EQ(shooter.nextCombo, comboB);
    EXPECT_EQ(shooter.nextComboSlot, 3);
    // Within the running attack: slot 3 of B.
    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    // No time has passed, so slash is still in phase 0, which blocks attacks, and StartAttack goes
    // ahead all the same. Callers have to ask CanStartAttack first. The combo passed in is ignored
    // here in favour of nextCombo and its slot.
    EXPECT_EQ(shooter.events.back(), "started continuing thrust");
    // The chain named no combo: the one it was read from goes on, at slot 4.
    EXPECT_EQ(shooter.nextCombo, comboB);
    EXPECT_EQ(shooter.nextComboSlot, 4);
    // Slot 4 of B is empty: slot 0 of the start combo, not continuing.
    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    EXPECT_EQ(shooter.events.back(), "started fresh slash");
    EXPECT_EQ(shooter.currentAttack->GetName(), std::string("slash"));
}

TEST_F(ShooterAttacks, NullAttackLeavesTheState)
{
    // Each case fails to yield an attack in its own way: start names none for blocking, broken has
    // no phase 0, there is no combo to read, or the kind is unknown. All must end in the same
    // report.
    const struct {
        const char* what;
        bool withStart;
        int32_t kind;
    } cases[] = {
        {"no attack named", true, SHOOTER::ATTACK_BLOCK},
        {"phase 0 missing", true, SHOOTER::ATTACK_STRONG},
        {"no start combo", false, SHOOTER::ATTACK_QUICK},
        {"unknown kind", true, 7},
    };
    // One shooter serves all the cases, so state changed by one refused start would also show in
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shooter.StartAttack(c.withStart ? start : nullptr, nullptr, c.kind);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{"SHOOTER::StartAttack> null attack"});
        EXPECT_EQ(shooter.attackPhase, -1);
        EXPECT_EQ(shooter.currentAttack, nullptr);
        EXPECT_TRUE(shooter.events.empty());
    }
}

TEST_F(ShooterAttacks, RepelCancelAndLocks)
{
    // RepelLocks alone refuses repelling, even idle.
    EXPECT_TRUE(shooter.CanRepelAttacks());
    shooter.repelLocks = 1;
    EXPECT_FALSE(shooter.CanRepelAttacks());
    shooter.repelLocks = 0;
    shooter.attackLocks = 1;
    EXPECT_FALSE(shooter.CanStartAttack());
    shooter.attackLocks = 0;

    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    // CanBeRepelled concerns the running attack, CanRepelAttacks this shooter's ability to repel
    // others. Phase 0 of slash forbids the second but not the first.
    EXPECT_TRUE(shooter.CanBeRepelled()); // new phases can be repelled
    recorder->runs.clear();
    shooter.RepelAttack();
    EXPECT_EQ(Scripts(), std::vector<std::string>{"repelled"});
    // A repelled attack reports "repelled" and no "ended", so code that cleans up after an attack
    // must handle both callbacks.
    EXPECT_EQ(shooter.events, (std::vector<std::string>{"started fresh slash", "repelled"}));
    EXPECT_FALSE(shooter.IsAttacking());
    EXPECT_FALSE(shooter.CanBeRepelled());
    // Idle: the callback only.
    shooter.RepelAttack();
    EXPECT_EQ(Scripts().size(), 1u);
    EXPECT_EQ(shooter.events.back(), "repelled");

    shooter.StartAttack(start, nullptr, SHOOTER::ATTACK_QUICK);
    SRESULT result;
    shooter.CmdCancelAttack(result, CMDARGS());
    EXPECT_TRUE(result.GetBool());
    EXPECT_FALSE(shooter.IsAttacking());
    EXPECT_EQ(shooter.nextCombo, nullptr);
    // The attack begun after the repel is a fresh slash, not the thrust from slot 3 of B:
    // repelling also dropped the pending combo. The cancel command adds no event of its own.
    EXPECT_EQ(shooter.events.back(), "started fresh slash"); // no OnAttackEnded
}

} // namespace

// The player character: its template (beam-mode list, level variants, feet effect, marker),
// state switching and queuing, the per-frame step's order and rules, the commands on abilities
// and stance, death with the game over and the knockdown penalty.
#include "FighterWorld.h"

#include "game/level/Level.h"
#include "game/weapons/WeaponMaster.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

// One frame is 0.05 s, and the frame counts below follow from it: 30 frames make 1.5 s and 70 make
// 3.5 s. Changing it shifts the queue and blink tests, whose loops count frames instead of
// seconds.
constexpr float kDt = 0.05f;

// Fixture for these tests: the gtest base joined to FIGHTERWORLD, whose world a test fills with
// templates and fighters. Command runs a script command by name, so argument parsing and the
// returned result are tested along with the effect. The qualified call picks LEVELACTORWORLD's Run
// even if a class nearer in the hierarchy declares the same name.
struct FighterCore : ::testing::Test, FIGHTERWORLD {
    SRESULT Command(FIGHTER* f, const char* name, std::vector<SRESULT> args = {}) { return LEVELACTORWORLD::Run(f, name, args); }
    // Text and Int wrap one value as a script argument, so that a test can write the argument list
    // inline. Floats go through Number instead.
    static SRESULT Text(const char* s)
    {
        SRESULT r;
        r.SetString(s);
        return r;
    }
    static SRESULT Int(int32_t v)
    {
        SRESULT r;
        r.SetInt(v);
        return r;
    }
};

// ---- Template ------------------------------------------------------------------------------------

TEST_F(FighterCore, BeamModeListGrowsByFourAndCopiesExactly)
{
    FIGHTERMASTER* only2 = Template("only2");
    // The list starts empty, so writing index 2 first grows it to 4 entries and then stores into
    // the third. The other three must read as empty strings.
    only2->SetFusionBeamMode(2, LITESTRING("wide"));
    ASSERT_EQ(only2->FusionBeamModeCount(), 4u);
    for (int32_t i : {0, 1, 3})
        EXPECT_TRUE(only2->GetFusionBeamMode(i).Empty()) << i;
    EXPECT_STREQ(only2->GetFusionBeamMode(2).CStr(), "wide");
    // Reading beyond the count gives an empty string instead of failing, so callers may probe any
    // slot.
    EXPECT_TRUE(only2->GetFusionBeamMode(7).Empty());

    // Past the count: the list grows to 4, nothing is stored.
    FIGHTERMASTER* past = Template("past");
    // One call grows the list once: 0 becomes 4, and index 5 is still outside, so the text is
    // dropped.
    past->SetFusionBeamMode(5, LITESTRING("lost"));
    ASSERT_EQ(past->FusionBeamModeCount(), 4u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(past->GetFusionBeamMode(i).Empty()) << i;

    // A copy has its source's list, not the union.
    FIGHTERMASTER* target = Template("target");
    // Slots 0 and 1 are filled here but empty in the source. If the copy merged the lists, "mine"
    // and "also" would survive it.
    target->SetFusionBeamMode(0, LITESTRING("mine"));
    target->SetFusionBeamMode(1, LITESTRING("also"));
    // Two plain values with recognisable numbers show that the copy carries more than the beam
    // list.
    only2->SetHRMinColor(42);
    only2->SetGrenadeFiringTimer(0.25f);
    ASSERT_TRUE(target->CopyFrom(only2));
    ASSERT_EQ(target->FusionBeamModeCount(), 4u);
    EXPECT_TRUE(target->GetFusionBeamMode(0).Empty());
    EXPECT_TRUE(target->GetFusionBeamMode(1).Empty());
    EXPECT_STREQ(target->GetFusionBeamMode(2).CStr(), "wide");
    EXPECT_EQ(target->GetHRMinColor(), 42);
    EXPECT_EQ(target->GetGrenadeFiringTimer(), 0.25f);
    // Copying from itself keeps the list.
    ASSERT_TRUE(only2->CopyFrom(only2));
    // A copy that emptied its target before reading the source would lose "wide" here, since both
    // are the same object.
    EXPECT_STREQ(only2->GetFusionBeamMode(2).CStr(), "wide");
}

TEST_F(FighterCore, TemplateFileSetsKeysWithTheirDefaults)
{
    // The third argument of P is the index of a list key, so "b" lands in beam slot 1. That one
    // indexed key also grows the list to 4, just as the setter does.
    ASSERT_TRUE(Load("FIGHTER", Object("FIGHTERMASTER", "loaded",
                                       P("FusionBeamMode", "b", 1) + P("HRMaxScale", "2.5") + P("Abilities", "9") +
                                           P("TrapTemplate", "trap/a"))));
    // The master is looked up through its manager after the load, which shows that it was
    // registered under its name. The cast gives null if the manager made some other type.
    auto* t = dynamic_cast<FIGHTERMASTER*>(registry->FindManager("FIGHTER")->FindMaster("loaded"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FusionBeamModeCount(), 4u);
    EXPECT_STREQ(t->GetFusionBeamMode(1).CStr(), "b");
    EXPECT_EQ(t->GetHRMaxScale(), 2.5f);
    EXPECT_EQ(t->GetAbilities(), 9);
    EXPECT_STREQ(t->GetTrapTemplate().CStr(), "trap/a");
    // Untouched keys keep their defaults.
    EXPECT_EQ(t->GetHRMinColor(), 100);
    EXPECT_EQ(t->GetHRMinScale(), 1.0f);
    EXPECT_EQ(t->GetHRFreqFactor(), 20.0f);
    EXPECT_STREQ(t->GetDefaultAnimations().CStr(), "ANIM:basic");
    EXPECT_STREQ(t->GetLockRes().CStr(), "DECL:hud/targetlock");
    EXPECT_EQ(t->GetTrapThrowTime(), 0.5f);
    EXPECT_EQ(t->GetLookPosition(), VECTOR3(2.0f, 1.5f, 0.0f));
}

// The level's upgrade levels pick the weapon variants; positions are the running count.
TEST_F(FighterCore, TemplateTakesTheLevelsWeaponAndBeamVariants)
{
    // Only names with a master here can be resolved. "gs" is among them, so its absence from the
    // first fighter comes from the level's 0 and not from a missing master. "nothing" has no
    // master at all.
    RESOURCEMANAGER* weapons = registry->FindManager("WEAPON");
    for (const char* w : {"qs2", "pi", "gs", "rocket", "qs"})
        weapons->CreateAndAddMaster(w);
    RESOURCEMANAGER* beams = registry->FindManager("FUSIONBEAM");
    // "wide" exists only as "wide3", so it resolves at beam level 3 and drops out at level 1.
    for (const char* b : {"beam3", "wide3", "beam"})
        beams->CreateAndAddMaster(b);
    // The lock marker's default resource is DECL:hud/targetlock. It needs this decal master for
    // lockMarkerTemplate to be set.
    decals->CreateAndAddMaster("hud/targetlock");
    FIGHTERMASTER* t = Template("armed");
    const char* slots[] = {"qs", "pi", "gs", "nothing", "rocket"};
    for (int32_t i = 0; i < 5; ++i)
        t->SetWeaponTemplate(i, LITESTRING(slots[i]));
    t->SetFusionBeamMode(0, LITESTRING("beam"));
    t->SetFusionBeamMode(1, LITESTRING("unknown"));
    t->SetFusionBeamMode(3, LITESTRING("wide"));
    t->SetFeetEffect(LITESTRING("dust"));
    t->SetEyePosition(VECTOR3(0.0f, 2.0f, 0.0f));
    t->SetLockResPos(VECTOR3(0.0f, 3.0f, 0.0f));
    t->SetAbilities(5);

    // The level has to exist before the fighter is made, because the variants are picked while the
    // template is applied.
    auto* level = Make<LEVEL>("level");
    level->SetQuantumShockLevel(2);
    level->SetPlasmaInductorLevel(1);
    level->SetGloopSprayerLevel(0);
    level->SetFusionBeamLevel(3);
    FIGHTER* f = Fighter("f", "armed");
    // Slots map to positions in a packed list. "qs" takes 0 as "qs2", "pi" takes 1 under its plain
    // name because level 1 adds no suffix, "gs" is skipped at level 0, "nothing" is unknown, and
    // "rocket" takes 2. Unused slots hold -1.
    const int32_t positions[8] = {0, 1, -1, -1, 2, -1, -1, -1};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(f->weaponPositions[i], positions[i]) << i;
    ASSERT_NE(f->GetWeaponTemplate(0), nullptr);
    EXPECT_STREQ(f->GetWeaponTemplate(0)->GetName(), "qs2");
    EXPECT_STREQ(f->GetWeaponTemplate(1)->GetName(), "pi");
    EXPECT_STREQ(f->GetWeaponTemplate(2)->GetName(), "rocket");
    // Only the current weapon, at position 0, has a bullet entry, and the map is keyed by the
    // weapon's template instead of its position.
    EXPECT_EQ(f->bullets.size(), 1u);
    EXPECT_EQ(f->bullets.count(f->GetWeaponTemplate(0)), 1u);
    // Beam modes are packed like the weapons. Of slots 0, 1 and 3, "unknown" finds no master, so
    // "wide3" moves up to index 1.
    ASSERT_EQ(f->beamModeCount, 2);
    EXPECT_STREQ(f->beamModes[0]->GetName(), "beam3");
    EXPECT_STREQ(f->beamModes[1]->GetName(), "wide3");
    EXPECT_EQ(f->currentWeapon, 0);
    EXPECT_STREQ(f->GetResources(FIGHTER::kFeetEffectSlot).CStr(), "FXFX:dust");
    EXPECT_EQ(f->GetResourcesZSort(FIGHTER::kFeetEffectSlot), 50);
    EXPECT_EQ(f->GetResourcesPosAt(FIGHTER::kFeetEffectSlot), VECTOR3(0.0f, 0.1f, 0.0f));
    EXPECT_EQ(f->eyeOffset, VECTOR3(0.0f, 2.0f, 0.0f));
    EXPECT_TRUE(f->lockMarkerTemplate.IsSet());
    EXPECT_EQ(f->lockMarkerPosition, VECTOR3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(f->GetAbilities(), 5);
    EXPECT_EQ(f->GetAnimationMaster(), animations);
    EXPECT_TRUE(f->hasLookKeys);

    // Without a level every level counts 1: the plain names.
    scene.RemoveActor(level);
    scene.Update(0.0f, 1.0f);
    FIGHTER* plain = Fighter("plain", "armed");
    EXPECT_STREQ(plain->GetWeaponTemplate(0)->GetName(), "qs");
    // With every level at 1, "gs" is no longer skipped and takes position 2, which "rocket" held
    // on the first fighter.
    EXPECT_STREQ(plain->GetWeaponTemplate(2)->GetName(), "gs");
    EXPECT_EQ(plain->weaponPositions[2], 2);
    ASSERT_EQ(plain->beamModeCount, 1);
    EXPECT_STREQ(plain->beamModes[0]->GetName(), "beam");
}

// An unknown template is reported; the step then stops after the shooter's step.
struct RECORDINGFIGHTER : FIGHTER {
    void StepLifeBar() override { Note("2"); }
    void StepRumbler() override { Note("3"); }
    void ApplyLateValues() override { Note("4"); }
    void StepScorePopup(float dt) override { Note("5"), FIGHTER::StepScorePopup(dt); }
    void StepBlink(float dt) override { Note("6"), FIGHTER::StepBlink(dt); }
    void StepTimedPowerup(float dt) override { Note("7"), FIGHTER::StepTimedPowerup(dt); }
    void StepPilot() override { Note("8"), FIGHTER::StepPilot(); }
    void StepShooter() override { Note("9"), FIGHTER::StepShooter(); }
    void StepOwner(float dt) override { Note("11"), FIGHTER::StepOwner(dt); }
    void StepCopy(float dt) override { Note("12"), FIGHTER::StepCopy(dt); }
    void Note(const char* item) { order += std::string(order.empty() ? "" : " ") + item; }
    std::string order;
};

TEST_F(FighterCore, StepRunsItsItemsInOrder)
{
    // The fighter is built directly instead of through the Fighter helper, because the recording
    // subclass is needed. It therefore gets its name and template by hand before it is stepped.
    RECORDINGFIGHTER f;
    f.SetName("rec");
    f.SetFighterTemplate(LITESTRING("hero"));
    Step({&f}, kDt);
    // The owner's item 11 runs and the copy's item 12 does not, so this fighter is stepped as an
    // owned one.
    EXPECT_EQ(f.order, "2 3 4 5 6 7 8 9 11");

    // Not playing: only the movement mark.
    f.order.clear();
    // Cleared first, so that the 1 checked below can only come from the step taken while the game
    // is not playing.
    f.movementStep = 0;
    game.playing = false;
    Step({&f}, kDt);
    EXPECT_EQ(f.order, "");
    EXPECT_EQ(f.movementStep, 1);
    game.playing = true;

    // An unknown template: reported, the step ends after the shooter's, unmarked.
    RECORDINGFIGHTER lost;
    lost.SetName("lost");
    lost.SetFighterTemplate(LITESTRING("no such"));
    EXPECT_EQ(errors.Take().back(), "FIGHTER::SetFighterTemplate> 'lost' COULD NOT SET FIGHTER TEMPLATE:no such ");
    Step({&lost}, kDt);
    // Compared with the full order, item 11 is missing. The movement mark stays 0 and no action
    // state was ever entered.
    EXPECT_EQ(lost.order, "2 3 4 5 6 7 8 9");
    EXPECT_EQ(lost.movementStep, 0);
    EXPECT_EQ(lost.GetFighterActionState(), kNoState);
}

// ---- Switching and queuing -------------------------------------------------------------------------

TEST_F(FighterCore, SwitchingByNameAndIdReportsWhatItRefuses)
{
    FIGHTER* f = Fighter("f");
    // Drops whatever was reported while the fighter was made, so the exact comparisons below see
    // only the commands' own messages.
    errors.Take();
    SRESULT r = Command(f, "SetFighterActionState", {Text("nope")});
    EXPECT_FALSE(r.GetBool());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"FIGHTER::SetFighterActionState > Unknown player state:nope"});
    r = Command(f, "QueueActionState", {Number(1.0f), Text("")});
    // The empty name is state 27's.
    EXPECT_TRUE(r.GetBool());
    EXPECT_EQ(f->queuedState, FS_AICONTROLLED);
    // A name that merely begins with a valid one is refused, so the lookup compares whole names.
    r = Command(f, "QueueActionState", {Number(1.0f), Text("IDLEX")});
    EXPECT_FALSE(r.GetBool());
    EXPECT_EQ(errors.Take().size(), 1u);

    // Case does not matter.
    EXPECT_TRUE(Command(f, "SetFighterActionState", {Text("attackrepeled")}).GetBool());
    EXPECT_EQ(Command(f, "GetFighterActionState").GetInt(), FS_ATTACKREPELED);

    // An id that names no state is reported and the current state stays. The check below still
    // finds ATTACKREPELED.
    f->SetFighterActionState(kNoState, false);
    const auto reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Trying to set a inexistent state"), std::string::npos);
    EXPECT_EQ(f->GetFighterActionState(), FS_ATTACKREPELED);
    f->SetFighterActionState(-3, false);
    EXPECT_EQ(errors.Take().size(), 1u);

    // Re-entering the current state runs End and Start: ROLL plays again, its locks stay one.
    Plays(f);
    f->SetFighterActionState(FS_ROLL, false);
    f->SetFighterActionState(FS_ROLL, false);
    const auto plays = Plays(f);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_NE(plays[1].find("Roll"), std::string::npos);
    // ROLL's Start takes one attack lock and one repel lock, and its End gives them back. The
    // second entry goes 1, 0, 1; without the End it would reach 2.
    EXPECT_EQ(f->attackLocks, 1);
    EXPECT_EQ(f->repelLocks, 1);
    EXPECT_EQ(f->previousState, FS_ROLL);
}

TEST_F(FighterCore, SetOrientationTurnsTheFighterByItsAngle)
{
    FIGHTER* f = Fighter("f");
    SRESULT angle;
    // The first angle is the yaw in degrees. A quarter turn points the forward vector along +x,
    // and the tolerance covers float rounding in the rotation.
    angle.SetANG(QUATERNION::FromAngles(90, 0, 0));
    EXPECT_TRUE(Command(f, "SetOrientation", {angle}).GetBool());
    EXPECT_NEAR(f->GetForwardVector().x, 1.0f, 1e-5f);
    EXPECT_NEAR(f->GetForwardVector().z, 0.0f, 1e-5f);
}

TEST_F(FighterCore, RandomSwitchesLeaveTheLocksBalanced)
{
    FIGHTER* f = Fighter("f");
    // The fixed seed makes each run visit the same states, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 1000; ++n) {
        f->SetFighterActionState(int32_t(random() % kFighterStates), false);
        // About every third switch also steps the state it reached. A step may change locks or
        // switch state itself, and that has to balance too.
        if (random() % 3 == 0)
            FighterActionState(f->GetFighterActionState())->Step(*f, kDt);
    }
    // IDLE holds none of the four locks, so any count other than 0 means that some state's Start
    // and End do not match.
    f->SetFighterActionState(FS_IDLE, false);
    EXPECT_EQ(f->inputLocks, 0);
    EXPECT_EQ(f->attackLocks, 0);
    EXPECT_EQ(f->repelLocks, 0);
    EXPECT_EQ(f->collisionLocks, 0);
}

TEST_F(FighterCore, QueuedStatesFireAfterTheirDelayUnlessCancelled)
{
    FIGHTER* f = Fighter("f");
    Model(f)->scriptedLength = 1.0f; // ROLL lasts
    f->SetFighterActionState(FS_DEATH, false); // stays while nobody revives it
    ASSERT_TRUE(Command(f, "QueueActionState", {Number(1.5f), Text("roll")}).GetBool());
    // 29 frames are 1.45 s, just short of the 1.5 s delay. Two more frames follow instead of one,
    // so rounding in the summed 0.05 s steps cannot decide the result.
    for (int n = 0; n < 29; ++n)
        Frame(f, kDt);
    EXPECT_EQ(f->GetFighterActionState(), FS_DEATH);
    Frame(f, kDt);
    Frame(f, kDt);
    EXPECT_EQ(f->GetFighterActionState(), FS_ROLL);
    // Firing clears the delay, so the entry cannot fire a second time.
    EXPECT_EQ(f->queueDelay, 0.0f);

    // A switch before the delay runs out cancels it.
    f->SetFighterActionState(FS_DEATH, false);
    f->QueueActionState(0.5f, FS_REACTION);
    Frame(f, kDt);
    // Entering DEATH again counts as a switch although the state does not change, and it cancels
    // the queued REACTION. The 20 frames after it last 1 s, twice the queued delay.
    f->SetFighterActionState(FS_DEATH, false);
    for (int n = 0; n < 20; ++n)
        Frame(f, kDt);
    EXPECT_EQ(f->GetFighterActionState(), FS_DEATH);

    // A queued IDLE never fires.
    f->QueueActionState(0.1f, FS_IDLE);
    for (int n = 0; n < 10; ++n)
        Frame(f, kDt);
    EXPECT_EQ(f->GetFighterActionState(), FS_DEATH);
    // The delay is not even counted down: after 0.5 s it still holds the full 0.1.
    EXPECT_EQ(f->queueDelay, 0.1f);
}

// ---- Commands and step rules -----------------------------------------------------------------------

TEST_F(FighterCore, AbilityBitsTakeTheBitNumberModulo32)
{
    FIGHTER* f = Fighter("f");
    struct CASE {
        const char* command;
        int32_t before, bit, after;
    };
    const CASE cases[] = {
        {"DisableAbility", 15, 3, 0}, {"DisableAbility", 15, 1, 12}, {"EnableAbility", 7, 4, 23},
        {"EnableAbility", 0, 36, 16}, {"DisableAbility", 15, 35, 0}, {"EnableAbility", 0, -1, int32_t(0x80000000u)},
    };
    // EnableAbility traced: bit 4 adds 16, so 7 becomes 23. Bit 36 wraps to 4 and gives 16, and
    // bit -1 wraps to 31, the sign bit.
    for (const CASE& c : cases) {
        f->SetAbilities(c.before);
        EXPECT_TRUE(Command(f, c.command, {Int(c.bit)}).GetBool());
        EXPECT_EQ(f->GetAbilities(), c.after) << c.command << ' ' << c.bit;
    }
    // Bit 3 is the squad's revive ability: only fighters that have it revive mates or are sent to.
    const IAICHARACTER& squadView = *f;
    for (const auto& [abilities, revives] : {std::pair{8, true}, std::pair{7, false}, std::pair{15, true}, std::pair{0, false}}) {
        f->SetAbilities(abilities);
        EXPECT_EQ(squadView.CanRevive(), revives) << abilities;
    }
}

TEST_F(FighterCore, CrouchingEntersIdleOnceAndLowersTheWeakPoint)
{
    FIGHTER* f = Fighter("f");
    f->SetFighterActionState(FS_RUN, false);
    f->SetStance(STANCE_CROUCH);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(f->weakPointHeight, 0.5f);
    f->SetFighterActionState(FS_RUN, false);
    // Set by hand to a value that crouching would overwrite. The second crouch asks for the stance
    // the fighter already has, so nothing happens: RUN goes on and the height stays 1.0.
    f->weakPointHeight = 1.0f;
    f->SetStance(STANCE_CROUCH);
    EXPECT_EQ(f->GetFighterActionState(), FS_RUN);
    EXPECT_EQ(f->weakPointHeight, 1.0f);
    // Standing up leaves the weak point alone.
    f->SetStance(STANCE_STAND);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(f->weakPointHeight, 1.0f);
}

TEST_F(FighterCore, BlinkTogglesEveryPeriodAndEndsOpaque)
{
    FIGHTER* f = Fighter("f");
    f->StartBlink(3.0f);
    int toggles = 0;
    float last = f->GetOpacity();
    // 70 frames last 3.5 s, half a second longer than the blink, so its end and the return to full
    // opacity fall inside the loop.
    for (int n = 0; n < 70; ++n) {
        Frame(f, kDt);
        const float o = f->GetOpacity();
        EXPECT_TRUE(o == 1.0f || o == 0.1f) << o;
        if (o != last)
            ++toggles;
        last = o;
    }
    // 3 s at a toggle each fifth 0.05 s frame, then back to 1.
    EXPECT_GE(toggles, 10);
    EXPECT_LE(toggles, 16);
    EXPECT_EQ(f->GetOpacity(), 1.0f);
    EXPECT_EQ(f->fighterBlinkTimer, 0.0f);
}

TEST_F(FighterCore, RunStateFollowsTheSpeed)
{
    FIGHTER* f = Fighter("f");
    auto* enemy = Make<SHOOTER>("enemy");
    struct CASE {
        int32_t controlMode;
        bool locked;
        float speed;
        int32_t runState;
    };
    // Speeds up to and including 0.001 give run state 0, and 0.8 or more gives 2. Between them the
    // state is 1, unless control mode 3 has a locked target: then anything above 0.001 gives 2. In
    // mode 1 a lock changes nothing.
    const CASE cases[] = {
        {1, false, 0.0f, 0},  {1, false, 0.001f, 0}, {1, false, 0.0011f, 1}, {1, false, 0.79f, 1},
        {1, false, 0.8f, 2},  {1, true, 0.5f, 1},    {3, false, 0.5f, 1},    {3, true, 0.5f, 2},
        {3, true, 0.001f, 0}, {3, true, 0.002f, 2},
    };
    for (const CASE& c : cases) {
        game.SetControlMode(c.controlMode);
        // The lock is a handle and not a pointer. A default SAFEID stands for no target.
        f->lockedTarget = c.locked ? enemy->id : SAFEID();
        f->moveSpeed = c.speed;
        f->UpdateRunState();
        EXPECT_EQ(f->runState, c.runState) << c.controlMode << ' ' << c.locked << ' ' << c.speed;
    }
}

TEST_F(FighterCore, HitsAndRecoveryFollowTheFightersRules)
{
    FIGHTER* f = Fighter("f");
    templ->SetTimeBeforeRecovery(2.0f);
    templ->SetLifeRecoveredPerSecond(3.0f);
    // The template is applied again after its recovery values were changed, so that the fighter
    // works with the new ones.
    f->SetFighterTemplate(LITESTRING("hero"));
    HITINFO hit;
    hit.damages[0] = 10.0f;
    f->vehicle = f->id; // any handle: it sits in a vehicle
    // In a vehicle the hit is ignored as a whole: no life is lost and the ring does not pulse.
    f->Hit(hit);
    EXPECT_EQ(f->life, 100.0f);
    EXPECT_EQ(f->ringPulse, 0.0f);
    f->vehicle = SAFEID();
    // A phase other than 0 makes the reset visible, since the hit has to restart the ring from 0.
    f->ringPhase = 4.0f;
    f->Hit(hit);
    EXPECT_EQ(f->life, 90.0f);
    // The hit starts the ring's pulse.
    EXPECT_EQ(f->ringPulse, 0.3f);
    EXPECT_EQ(f->ringPhase, 0.0f);

    EXPECT_EQ(f->GetTimeBeforeRecovery(), 2.0f);
    EXPECT_EQ(f->GetLifeRecoveredPerSecond(), 3.0f);
    // The lone hero rule replaces the template's 2 and 3 with 5 for both values, without touching
    // the template.
    game.loneHero = true;
    EXPECT_EQ(f->GetTimeBeforeRecovery(), 5.0f);
    EXPECT_EQ(f->GetLifeRecoveredPerSecond(), 5.0f);
}

TEST_F(FighterCore, ChangingTheModelWithoutAnAnimationPlaysIdle)
{
    FIGHTER* f = Fighter("f");
    EXPECT_TRUE(Command(f, "ChangeBonedModel", {Text("BNMD:other")}).GetBool());
    ASSERT_NE(Model(f), nullptr);
    EXPECT_STREQ(Model(f)->master->GetName(), "other");
    const auto plays = Plays(f);
    ASSERT_FALSE(plays.empty());
    // The opening bracket and the comma pin the whole animation name, so a longer name that
    // contains Idle would not pass.
    EXPECT_NE(plays.back().find("(Idle,"), std::string::npos) << plays.back();
}

// A boned model that reports a running animation and records the plays by index.
struct RESUMINGMODEL : RECORDINGBONEDMODEL {
    using RECORDINGBONEDMODEL::RECORDINGBONEDMODEL;
    int GetCurrentAnimationId() override { return 3; }
    float GetAnimationTime() override { return 0.7f; }
    // Only the id, the loop flag and the start time are recorded, so a change in speed, layer or
    // mask would go unnoticed here.
    int PlayAnimationById(int id, bool loop, float speed, float time, int layer, const char* mask) override
    {
        animCalls.push_back("byid(" + std::to_string(id) + "," + std::to_string(loop) + "," + std::to_string(time) + ")");
        return 1;
    }
};
struct RESUMINGMASTER : BONEDMODELMASTER {
    using BONEDMODELMASTER::BONEDMODELMASTER;
    RESOURCE* CreateNewCopy() override { return new RESUMINGMODEL(this); }
};
// Its type code BNMR lets resource strings such as "BNMR:a" reach this manager. Its type id is
// that of the normal boned model master, so the resources still count as boned models.
struct RESUMINGMANAGER : RESOURCEMANAGER {
    const char* GetTypeCode() const override { return "BNMR"; }
    int32_t GetTypeId() const override { return runner::BONEDMODELMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RESUMINGMASTER(name, this); }
};

TEST_F(FighterCore, ChangingTheModelResumesTheRunningAnimation)
{
    auto* resuming = new RESUMINGMANAGER();
    resuming->hasTemplateFile = true;
    registry->AddManager(resuming, "RESUMINGMODEL", 0x10);
    resuming->CreateAndAddMaster("a");
    resuming->CreateAndAddMaster("b");
    FIGHTER* f = Fighter("f", "hero", false);
    f->SetResources(0, LITESTRING("BNMR:a"));
    // Both values differ from what the model change leaves behind, so the checks below prove that
    // it resets them.
    f->moveMode = 3;
    f->speedScaling = true;
    EXPECT_TRUE(Command(f, "ChangeBonedModel", {Text("BNMR:b")}).GetBool());
    ASSERT_NE(Model(f), nullptr);
    EXPECT_STREQ(Model(f)->master->GetName(), "b");
    // The running animation is 3 at 0.7 s, and the new model starts there, looped, with no Idle
    // play in between. to_string prints six decimals, hence 0.700000.
    EXPECT_EQ(Plays(f), std::vector<std::string>{"byid(3,1,0.700000)"});
    EXPECT_EQ(f->moveMode, 0);
    EXPECT_EQ(f->rootMotionMode, 2);
    EXPECT_FALSE(f->speedScaling);
}

TEST_F(FighterCore, OwnerPeerReachesTheTrapAndSetUpFollowsItsOrder)
{
    FIGHTER* trap = Fighter("trap", nullptr, false); // any replicated actor stands for the trap
    FIGHTER* f = Fighter("f");
    // The trap is linked by its id alone. SetOwnerPeer has to resolve that handle and pass the
    // peer on, or the trap would stay with its former owner.
    f->trapActor = trap->id;
    f->SetOwnerPeer(3);
    EXPECT_EQ(f->ownerPeer, 3);
    EXPECT_EQ(trap->ownerPeer, 3);

    // The player is made through the scene by type index, then named and created, and only then
    // handed to InitPlayer, which gives it team, place, template and slot and leaves it active.
    auto* p = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
    ASSERT_NE(p, nullptr);
    p->SetName("player");
    p->OnCreate();
    FIGHTER::InitPlayer(p, 2, VECTOR3(1.0f, 0.0f, 2.0f), QUATERNION::FromAngles(90.0f, 0.0f, 0.0f), "hero",
                        TEAM_PLAYER1);
    EXPECT_EQ(p->GetTeam(), TEAM_PLAYER1);
    EXPECT_EQ(p->GetPos(), VECTOR3(1.0f, 0.0f, 2.0f));
    EXPECT_NEAR(p->GetAng().GetYaw(), 90.0f, 1e-3f);
    EXPECT_EQ(p->fighterMaster, templ);
    EXPECT_EQ(p->playerSlot, 2);
    // The game's slot table refers back to the player by id, so slot and fighter have to agree.
    EXPECT_EQ(game.playerSlots[2], p->id);
    EXPECT_TRUE(p->IsActive());
    EXPECT_EQ(p->GetActivation(), 0);
    EXPECT_EQ(p->GetDeactivation(), 1);
}

// ---- Death ---------------------------------------------------------------------------------------

TEST_F(FighterCore, TheLastLivingPlayerZeroEndsTheGameAndEveryKnockdownCosts)
{
    config->SetSurvivorBonus(10000.0f);
    config->SetFirstKnockdownPenalty(6000.0f);
    config->SetKnockdownPenalty(3000.0f);
    FIGHTER* a = Fighter("a");
    FIGHTER* b = Fighter("b");
    FIGHTER* enemy = Fighter("enemy");
    a->SetTeam(TEAM_PLAYER0);
    b->SetTeam(TEAM_PLAYER0);
    enemy->SetTeam(TEAM_PLAYER1);
    Seat(a, 0);
    Seat(b, 1);
    Seat(enemy, 2);
    // The bonus is set directly on each slot, so the sums below start from a known 10000.
    for (PLAYERSLOT& s : game.slots)
        s.survivorBonus = 10000.0f;
    game.SetState(GS_PLAYING);

    // The opposing fighter dies first, while both PLAYER0 fighters live, which shows that its
    // death alone does not end the game.
    enemy->Kill();
    EXPECT_EQ(enemy->GetFighterActionState(), FS_DEATH);
    EXPECT_NE(game.State(), GS_GAMEOVER);
    a->Kill();
    EXPECT_EQ(a->GetFighterActionState(), FS_DEATH);
    // The first knockdown costs 6000 of the 10000. The game goes on because b is still alive.
    EXPECT_EQ(game.slots[0].survivorBonus, 4000.0f);
    EXPECT_NE(game.State(), GS_GAMEOVER);
    // Later knockdowns cost the smaller penalty, never below 0.
    a->Revive();
    // Each further death needs a Revive before it. The second takes 3000 and leaves 1000; the
    // third would give -2000 and is held at 0.
    a->Kill();
    EXPECT_EQ(game.slots[0].survivorBonus, 1000.0f);
    a->Revive();
    a->Kill();
    EXPECT_EQ(game.slots[0].survivorBonus, 0.0f);
    // With a already dead, this kill leaves no living PLAYER0 fighter, and the game over follows
    // at once, without another frame.
    b->Kill();
    EXPECT_EQ(game.State(), GS_GAMEOVER);
}

} // namespace
} // namespace vossik_test

// The spirit trap offline: its template, the fighter's trap, the throw and the slide on a small
// navigation mesh, the search for a spirit, the capture (path and taper against NumPy), its three
// endings, the carrier taking it back, and extreme templates.
#include "TrapWorld.h"

#include "../ShellCommand.h"
#include "ai/NavAgent.h"
#include "core/interfaces/IGui.h"
#include "game/characters/FighterActionState.h"
#include "gui/system/Gui.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Each test drives one trap offline: it sets the shared trap template, lets Thrown launch the trap
// from one point towards another, steps the world by a fixed 1/60 s and reads the trap's state. A
// throw onto its own starting point comes to rest in one step, and that is how the search and
// capture tests reach a resting trap. Script runs and errors pile up in the world until Runs and
// Take drain them, so a test drains them before the part it checks. Loops over cases send the trap
// home and remove the boss and prey before the next throw, because the trap, the fighter and the
// template carry over.
constexpr float kDt = 1.0f / 60.0f;

// The cursor masks the trap gives.
struct MASKGUI : GUI {
    // Keeps the calls in order as "name=mask" text, so a test can compare the whole sequence,
    // including how many calls were made.
    void SetCursorMask(const char* name, int32_t mask) override
    {
        masks.push_back(std::string(name) + "=" + std::to_string(mask));
    }
    std::vector<std::string> masks;
};

// Fixture with one fighter seated in slot 0. The constructor throws away the errors and script
// runs that setting up caused, so a test sees what its own steps produce.
struct Trap : ::testing::Test {
    Trap()
    {
        hero = w.Fighter("hero1");
        w.Seat(hero, 0);
        w.errors.Take();
        w.recorder->runs.clear();
    }
    void Frames(SPIRITTRAP* trap, int n)
    {
        for (int i = 0; i < n; ++i)
            w.Step({trap}, kDt);
    }
    // The values a NumPy script prints, one per line.
    static std::vector<double> Python(const std::string& script)
    {
        // The script sits between single quotes on the shell's command line, so it must not
        // contain one itself. If Python fails, reading stops early and the vector comes back short
        // or empty, which is why callers must check its size before indexing.
        const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 -c '" + script + "'");
        std::vector<double> out;
        std::istringstream in(r.out);
        for (double v; in >> v;)
            out.push_back(v);
        return out;
    }

    // The scene can drop the fighter while this plain pointer stays set, so a test that removes
    // hero must not use it afterwards.
    TRAPWORLD w;
    FIGHTER* hero = nullptr;
};

TEST_F(Trap, AFreshTemplateHasItsDefaultsAndCopiesEveryKey)
{
    SPIRITTRAPMASTER* fresh = w.TrapTemplate("fresh");
    EXPECT_EQ(fresh->GetProbePos(0), VECTOR3(0.0f, 0.0f, -0.1f));
    EXPECT_EQ(fresh->GetProbePos(1), VECTOR3(0.0f, 0.0f, 0.1f));
    EXPECT_EQ(fresh->GetProbePos(2), VECTOR3(0.0f, 0.0f, 0.3f));
    // An index past the three probes gives a zero vector and does not read beyond the table.
    EXPECT_EQ(fresh->GetProbePos(3), VECTOR3()) << "no fourth row";
    EXPECT_FLOAT_EQ(fresh->GetOpenProximity(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->GetInitSpeedRatio(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->GetMaxClimb(), 0.1f);
    EXPECT_FLOAT_EQ(fresh->GetSlideTime(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->GetMaxSlideDist(), 10.0f);
    EXPECT_FLOAT_EQ(fresh->GetTrapThrowSpeed(), 5.0f);
    EXPECT_EQ(fresh->GetTaperFactors().y, 0.05f);
    EXPECT_EQ(fresh->GetTaperFactors().w, 0.12f);

    // A written template; every key copies, the two keys nothing reads among them.
    ASSERT_TRUE(w.Load("SPIRITTRAP", DESTRUCTIBLEWORLD::Object(
                                         "SPIRITTRAPMASTER", "written",
                                         DESTRUCTIBLEWORLD::P("Resources", "trapres") +
                                             DESTRUCTIBLEWORLD::P("CarryAttachBone", "hip") +
                                             DESTRUCTIBLEWORLD::P("MaxSlideDist", "4") +
                                             DESTRUCTIBLEWORLD::P("TrapThrowSpeed", "7") +
                                             DESTRUCTIBLEWORLD::P("SlideTime", "2") +
                                             DESTRUCTIBLEWORLD::P("OnPickup", "home"))));
    auto* written = dynamic_cast<SPIRITTRAPMASTER*>(w.registry->FindManager("SPIRITTRAP")->FindMaster("written"));
    ASSERT_NE(written, nullptr);
    // These two go in through setters on top of the loaded keys, so the copy has to carry the
    // arrays as well as the plain values. Probe 0 is left alone and must still show its default in
    // the copy.
    written->SetProbePos(1, VECTOR3(1.0f, 2.0f, 3.0f));
    written->SetTaperFactors(VECTOR4(1.0f, 2.0f, 3.0f, 4.0f));
    SPIRITTRAPMASTER* copy = w.TrapTemplate("copy");
    ASSERT_TRUE(copy->CopyFrom(written));
    EXPECT_STREQ(copy->GetResources().CStr(), "trapres");
    EXPECT_STREQ(copy->GetCarryAttachBone().CStr(), "hip");
    EXPECT_FLOAT_EQ(copy->GetMaxSlideDist(), 4.0f);
    EXPECT_FLOAT_EQ(copy->GetTrapThrowSpeed(), 7.0f);
    EXPECT_FLOAT_EQ(copy->GetSlideTime(), 2.0f);
    EXPECT_STREQ(copy->GetOnPickup().source.CStr(), "home");
    EXPECT_EQ(copy->GetProbePos(0), VECTOR3(0.0f, 0.0f, -0.1f));
    EXPECT_EQ(copy->GetProbePos(1), VECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(copy->GetTaperFactors().z, 3.0f);
    // The argument is a spirit's template, a different kind of master: CopyFrom has to turn it
    // down by its return value.
    EXPECT_FALSE(copy->CopyFrom(w.gloop)) << "only from a trap template";
}

TEST_F(Trap, TheFighterMakesCarriesReusesAndRemovesItsTrap)
{
    // The hook is set after hero and its trap were made, yet it runs below: the trap reads its
    // template when the event happens, so changing the template affects traps that already exist.
    w.trapTemplate->SetOnPickup(LEVELACTORWORLD::Script("home"));
    SPIRITTRAP* trap = hero->Trap();
    ASSERT_NE(trap, nullptr);
    EXPECT_STREQ(trap->GetName(), "hero1_trap");
    EXPECT_EQ(trap->GetMaster(), w.trapTemplate);
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    EXPECT_EQ(trap->Carrier(), hero);
    EXPECT_EQ(hero->carriedTrap, trap->id) << "the game finds the trap through the shooter";
    EXPECT_TRUE(trap->IsActive());
    EXPECT_STREQ(trap->GetAttachTo().CStr(), "hero1");
    EXPECT_TRUE(hero->HasCarriedTrap());
    EXPECT_FALSE(hero->TrapInThrowPosition());

    // The template again: the same trap.
    hero->SetFighterTemplate(LITESTRING("hero"));
    EXPECT_EQ(hero->Trap(), trap);
    // Opacity and owner are set on the fighter alone and must be passed on to the trap it carries.
    hero->SetOpacity(0.25f);
    EXPECT_FLOAT_EQ(trap->GetOpacity(), 0.25f);
    hero->SetOwnerPeer(3);
    EXPECT_EQ(trap->ownerPeer, 3);

    // A template naming no known trap makes none.
    FIGHTERMASTER* bare = w.Template("bare");
    // An unknown trap name leaves the fighter without a trap, so Trap() can be null and
    // HasCarriedTrap has to cope with that.
    bare->SetTrapTemplate(LITESTRING("nothing"));
    FIGHTER* other = w.Fighter("other", "bare");
    EXPECT_EQ(other->Trap(), nullptr);
    EXPECT_FALSE(other->HasCarriedTrap());

    // The throw pose and back: OnPickup runs once the trap was out of the hand.
    hero->AttachTrapForThrow();
    EXPECT_TRUE(hero->TrapInThrowPosition());
    hero->ReturnTrapToCarrier();
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    EXPECT_EQ(w.Runs(), std::vector<std::string>{"home@hero1_trap"});

    // The throw-in state takes the trap in hand; left before the throw, it hands it back.
    hero->SetFighterActionState(FS_DUMMY, false);
    EXPECT_EQ(trap->GetState(), TRAP_THROWPOSE);
    hero->SetFighterActionState(FS_IDLE, false);
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    w.Runs();

    // The fighter's end takes the trap with it.
    const SAFEID trapId = trap->id;
    w.scene.RemoveActor(hero);
    w.scene.Update(0.0f, 1.0f);
    EXPECT_EQ(w.scene.GetActor(trapId), nullptr);
}

TEST_F(Trap, AThrowLaunchesAtTheBossAndBrakesUntilDtPassesTheSquaredDistanceLeft)
{
    w.templ->SetOnTrapThrowOut(LEVELACTORWORLD::Script("out"));
    w.trapTemplate->SetOnThrow(LEVELACTORWORLD::Script("thrown"));
    SPIRIT* boss = w.Spirit("boss", VECTOR3(8.0f, 0.0f, 10.0f));
    // A resting trap opens on a capturable spirit within OpenProximity, and this one comes to rest
    // almost on the boss. Barring the capture keeps the run about the slide alone.
    boss->SetCanBeCaptured(false);
    w.game.boss = boss->id;
    hero->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    SPIRITTRAP* trap = hero->Trap();
    trap->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    hero->PrepareBossForTrap();
    EXPECT_TRUE(boss->GetImmortal()) << "the boss is made ready";
    hero->AttachTrapForThrow();
    hero->ThrowTrap();
    // The order counts: the fighter's hook runs before the trap's own.
    EXPECT_EQ(w.Runs(), (std::vector<std::string>{"out@hero1", "thrown@hero1_trap"}));
    EXPECT_EQ(trap->GetState(), TRAP_FLYING);
    EXPECT_EQ(trap->GetBehavior(), BEHAVIOR_STATIC);
    EXPECT_STREQ(trap->GetAttachTo().CStr(), "");
    // Launch velocity is the way to the target divided by SlideTime: (8 - 2) / 1 = 6 along x.
    EXPECT_EQ(trap->GetVel(), VECTOR3(6.0f, 0.0f, 0.0f)) << "6 units in SlideTime 1";
    EXPECT_NEAR(trap->GetForwardVector().x, 1.0f, 1e-6f);
    // The boss moving on does not move the target point.
    boss->SetPos(VECTOR3(8.0f, 0.0f, 2.0f));

    // Each frame the speed loses dt / d^2 of itself; it stops once dt passes d^2 or the speed
    // is all but gone.
    bool rested = false;
    // The loop gives up after 600 frames, or 10 seconds, so a trap that never rests fails the
    // assertion below and does not hang the test.
    for (int frame = 0; frame < 600 && !rested; ++frame) {
        // Distance and speed are read before the step, since the brake works from where the trap
        // stood at the start of the frame.
        const float dx = 8.0f - trap->GetPos().x;
        const float vBefore = trap->GetVel().x;
        w.Step({trap}, kDt);
        // Six units out, k is 0.01667 / 36, about 0.00046, so the speed falls from 6 to about
        // 5.997. Once the distance left is under about 0.129, the square root of dt, k passes 1
        // and the speed drops to zero.
        const float k = kDt / (dx * dx);
        // This compares floats for exact equality, so the expression follows the rounding of v - v
        // * k. Writing it as v * (1 - k) could differ in the last bit and fail.
        EXPECT_EQ(trap->GetVel().x, k > 1.0f ? 0.0f : vBefore - vBefore * k) << frame;
        rested = trap->GetState() == TRAP_RESTING;
        if (!rested)
            EXPECT_EQ(trap->GetState(), TRAP_SLIDING) << frame;
        else
            EXPECT_LT(trap->GetVel().x * trap->GetVel().x, SPIRITTRAP::kRestSpeedSq);
    }
    ASSERT_TRUE(rested);
    EXPECT_NEAR(trap->GetPos().x, 8.0f, 0.2f);
    EXPECT_EQ(trap->GetPos().y, 0.0f);
    EXPECT_EQ(trap->GetPos().z, 10.0f);
    hero->ReturnTrap();

    // A quarter unit short with a tenth of a second to go: dt passes d^2 at once.
    trap->SetPos(VECTOR3(7.75f, 0.0f, 10.0f));
    boss->SetPos(VECTOR3(8.0f, 0.0f, 10.0f));
    trap->Throw(false);
    // 0.25 units in SlideTime 1 give a speed of 0.25. In the step below dt is 0.1 and d^2 is
    // 0.0625, so the speed is cut to zero before the move and the position stays exactly where it
    // was.
    EXPECT_EQ(trap->GetVel(), VECTOR3(0.25f, 0.0f, 0.0f));
    w.Step({trap}, 0.1f);
    EXPECT_EQ(trap->GetVel(), VECTOR3());
    EXPECT_EQ(trap->GetPos(), VECTOR3(7.75f, 0.0f, 10.0f));
    EXPECT_EQ(trap->GetState(), TRAP_RESTING);
}

// The two throw states let the trap go also when the throw animation is over within one step:
// a fighter without a throw animation, and a long step past the animation's end. Before the
// throw time the trap stays in hand.
TEST_F(Trap, TheThrowStatesThrowAlsoWhenTheAnimationEndsWithinAStep)
{
    SPIRIT* boss = w.Spirit("boss", VECTOR3(8.0f, 0.0f, 10.0f));
    w.game.boss = boss->id;
    hero->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    SPIRITTRAP* trap = hero->Trap();
    ASSERT_NE(trap, nullptr);
    // The last two rows enclose the throw time: with 0.8 s left the trap is still in hand, with
    // 0.3 s left it is flying while the fighter stays in the throw state.
    const struct {
        const char* what;
        float timeLeft; // the throw animation's time left at the SPIRITTRAP step (0 without one)
        int32_t trapState, fighterState;
    } rows[] = {
        {"no throw animation", 0.0f, TRAP_FLYING, FS_IDLE},
        {"a long step past the end", -0.05f, TRAP_FLYING, FS_IDLE},
        {"before the throw time", 0.8f, TRAP_THROWPOSE, FS_SPIRITTRAP},
        {"within the throw time", 0.3f, TRAP_FLYING, FS_SPIRITTRAP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has to start from a carried trap and an idle fighter. The third row, for one,
        // ends with the trap in hand and the fighter in the middle of the throw.
        hero->ReturnTrap();
        trap->SetPos(hero->GetPos());
        hero->SetFighterActionState(FS_IDLE, false);
        hero->SetFighterActionState(FS_DUMMY, false);
        EXPECT_EQ(trap->GetState(), TRAP_THROWPOSE);
        FighterActionState(FS_DUMMY)->Step(*hero, kDt); // no throw-in animation: on at once
        ASSERT_EQ(hero->GetFighterActionState(), FS_SPIRITTRAP);
        // Written after the state is entered and before its step, so the step works with the row's
        // time and not with what entering the state left there.
        hero->actionTimeLeft = row.timeLeft;
        FighterActionState(FS_SPIRITTRAP)->Step(*hero, kDt);
        EXPECT_EQ(trap->GetState(), row.trapState);
        EXPECT_EQ(hero->GetFighterActionState(), row.fighterState);
    }
    hero->SetFighterActionState(FS_IDLE, false);
}

TEST_F(Trap, TheFrontProbeStopsAtALedgeAboveMaxClimbAndNoGroundSendsTheTrapHome)
{
    // The front probe 0.3 ahead sees the ledge one unit up once the trap is at x 19.8.
    struct CASE {
        float maxClimb;
        bool stops;
    };
    // At x 19.8 the front probe looks at 20.1, where the ground is one unit higher. That is above
    // 0.1 and above -1, so the trap stops; it is below 1.5, so the trap slides on.
    for (const CASE c : {CASE{0.1f, true}, CASE{-1.0f, true}, CASE{1.5f, false}}) {
        w.trapTemplate->SetMaxClimb(c.maxClimb);
        SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(19.8f, 0.0f, 10.0f), VECTOR3(30.0f, 0.0f, 10.0f));
        w.Step({trap}, kDt);
        EXPECT_EQ(trap->GetVel().x == 0.0f, c.stops) << c.maxClimb;
        EXPECT_EQ(trap->GetState(), c.stops ? TRAP_RESTING : TRAP_SLIDING) << c.maxClimb;
        hero->ReturnTrap();
        // Thrown leaves a boss behind. Without this removal the next round would have two actors
        // of that name, and FindActor could return the old one.
        w.scene.RemoveActor(w.scene.FindActor("boss"));
        w.scene.Update(0.0f, 1.0f);
    }
    // Off the mesh: every probe misses and the trap is carried again at once.
    w.trapTemplate->SetMaxClimb(0.1f);
    // No ground exists here, so the trap goes straight from flying to carried in one step. It must
    // keep its position, since a move along the throw would show up in the exact comparison.
    SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(-50.0f, 0.0f, 10.0f), VECTOR3(-44.0f, 0.0f, 10.0f));
    EXPECT_EQ(trap->GetState(), TRAP_FLYING);
    w.Step({trap}, kDt);
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    EXPECT_EQ(trap->GetPos(), VECTOR3(-50.0f, 0.0f, 10.0f)) << "no move on that frame";
}

TEST_F(Trap, WithoutABossTheThrowIsRefusedAndALowSlideTimeStartsOnTheTarget)
{
    SPIRITTRAP* trap = hero->Trap();
    // The fixture creates no boss, so the throw has no target. It must report that and leave the
    // trap in the throw pose, from where it can still be returned.
    trap->AttachForThrow();
    trap->Throw(false);
    EXPECT_EQ(w.errors.Take(),
              std::vector<std::string>{"SPIRITTRAP::Throw> There is no boss, could not throw the trap"});
    EXPECT_EQ(trap->GetState(), TRAP_THROWPOSE);
    hero->ReturnTrap();

    // A SlideTime of 0 or less (or NaN) would divide by it: the trap starts on the target.
    for (const float slideTime : {0.0f, -1.0f, std::nanf("")}) {
        w.trapTemplate->SetSlideTime(slideTime);
        trap = w.Thrown(hero, VECTOR3(2.0f, 0.0f, 10.0f), VECTOR3(8.0f, 0.0f, 12.0f));
        EXPECT_EQ(trap->GetPos(), VECTOR3(8.0f, 0.0f, 12.0f)) << slideTime;
        EXPECT_EQ(trap->GetVel(), VECTOR3()) << slideTime;
        w.Step({trap}, kDt);
        EXPECT_EQ(trap->GetState(), TRAP_RESTING) << slideTime;
        EXPECT_EQ(trap->GetPos(), VECTOR3(8.0f, 0.0f, 12.0f)) << slideTime;
        hero->ReturnTrap();
        w.scene.RemoveActor(w.scene.FindActor("boss"));
        w.scene.Update(0.0f, 1.0f);
    }
}

TEST_F(Trap, ARestingTrapOpensOnTheFirstCapturableSpiritOfTheListInReach)
{
    // Start and target are the same point, so there is no distance to slide and the first step
    // brings the trap to rest.
    SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
    w.Step({trap}, kDt);
    ASSERT_EQ(trap->GetState(), TRAP_RESTING);
    // A carrier within reach takes a resting trap back, which would end the test before the trap
    // could open.
    hero->SetPos(VECTOR3(15.0f, 0.0f, 15.0f)); // the carrier far away
    // The spirits around the trap each fail for one reason or qualify: far is 1.1 away against a
    // reach of 1, taken is already being captured, and shy is the nearest on the ground at 0.2 but
    // may not be captured. a and b both qualify at 0.5, so distance cannot decide between them.
    SPIRIT* far = w.Spirit("far", VECTOR3(5.0f, 0.0f, 6.1f));
    SPIRIT* taken = w.Spirit("taken", VECTOR3(5.0f, 0.5f, 5.0f));
    taken->beingCaptured = true;
    SPIRIT* a = w.Spirit("a", VECTOR3(5.5f, 0.0f, 5.0f));
    SPIRIT* b = w.Spirit("b", VECTOR3(5.0f, 0.0f, 5.5f));
    SPIRIT* shy = w.Spirit("shy", VECTOR3(5.0f, 0.0f, 5.2f));
    shy->SetCanBeCaptured(false);
    // The expected one: the first of the team list that qualifies.
    SPIRIT* expected = nullptr;
    // Walks the team list to find out whether a or b comes first, so the test does not depend on
    // where a new spirit is put into the list.
    for (SHOOTER* s = SHOOTER::TeamHead(TEAM_AI0); s && !expected; s = s->NextInTeam())
        if (s == a || s == b)
            expected = dynamic_cast<SPIRIT*>(s);
    ASSERT_NE(expected, nullptr);
    w.Step({trap}, kDt);
    EXPECT_EQ(trap->GetState(), TRAP_CAPTURING);
    EXPECT_EQ(trap->CapturedSpirit(), expected);
    EXPECT_TRUE(expected->beingCaptured);
    EXPECT_FALSE(far->beingCaptured) << "1.1 away, OpenProximity 1";
    EXPECT_EQ(w.game.OpenTrap(), trap);
}

TEST_F(Trap, TheCapturePathAndTaperAreNumPysBezierAndBernsteinForms)
{
    // The script below has these four factors and the spirit's position written into it as
    // numbers, so a change here has to be made there too.
    w.trapTemplate->SetTaperFactors(VECTOR4(0.0f, 0.05f, 0.1f, 0.12f));
    SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
    w.Step({trap}, kDt);
    SPIRIT* spirit = w.Spirit("s", VECTOR3(5.3f, 1.7f, 5.4f));
    trap->Open(spirit);
    const VECTOR3 t = trap->GetPos();
    const VECTOR3 up = trap->GetUpVector();
    char script[2048];
    // Nine significant digits carry a float through text without loss. With the trap at (5, 0, 5)
    // and up along y, h is 1.7, P2 is (5, 1.7, 5) above the trap, P1 is (5, 0.17, 5) and P0 lies
    // two units below it. The path starts at the spirit (t = 0) and ends at P0 (t = 1). Halfway, y
    // is 0.2125 + 0.6375 + 0.06375 - 0.25 = 0.66375 and the taper is 0.01875 + 0.0375 + 0.015 =
    // 0.07125.
    std::snprintf(script, sizeof script,
                  "import numpy as np\n"
                  "T=np.array([%.9g,%.9g,%.9g]);U=np.array([%.9g,%.9g,%.9g]);S=np.array([5.3,1.7,5.4])\n"
                  "h=U.dot(S-T);P2=T+U*h;P0=T-U*2.0;P1=0.9*T+0.1*P2\n"
                  "for t in (0,0.25,0.5,0.75,1):\n"
                  " u=1-t;p=u**3*S+3*u*u*t*P2+3*u*t*t*P1+t**3*P0\n"
                  " g=0*u**3+3*0.05*u*u*t+3*0.1*u*t*t+0.12*t**3\n"
                  " print(*p,g)\n",
                  double(t.x), double(t.y), double(t.z), double(up.x), double(up.y), double(up.z));
    const std::vector<double> ref = Python(script);
    // Five values of t with x, y, z and taper each make 20 numbers. The assertion also keeps the
    // loop from reading past the end when Python printed nothing.
    ASSERT_EQ(ref.size(), 20u);
    for (int i = 0; i < 5; ++i) {
        const float u = 0.25f * float(i);
        const VECTOR3 p = CubicEvaluate(trap->capturePath, u);
        EXPECT_NEAR(p.x, ref[size_t(i * 4)], 1e-5) << u;
        EXPECT_NEAR(p.y, ref[size_t(i * 4 + 1)], 1e-5) << u;
        EXPECT_NEAR(p.z, ref[size_t(i * 4 + 2)], 1e-5) << u;
        EXPECT_NEAR(trap->TaperAt(u), ref[size_t(i * 4 + 3)], 1e-6) << u;
    }
}

TEST_F(Trap, SpeedOneClosesFullAfterTheCaptureTimeAndSlowerLetsTheSpiritEscape)
{
    // Lua scripts are recorded apart from those w.Runs() returns, so the bonus popup and the
    // template's close hooks can be checked separately.
    auto* lua = new SCRIPTRUNRECORDER();
    w.cmdMgr.RegisterInterpreter(kScriptTypeLua, lua);
    w.trapTemplate->SetOnCloseFull(LEVELACTORWORLD::Script("full"));
    w.trapTemplate->SetOnCloseEmpty(LEVELACTORWORLD::Script("empty"));
    struct CASE {
        float initSpeed;
        bool full;
    };
    // The order of the cases matters: the second one expects the Lua recorder still to hold the
    // single popup of the first.
    for (const CASE c : {CASE{1.0f, true}, CASE{0.9f, false}}) {
        w.trapTemplate->SetInitSpeedRatio(c.initSpeed);
        SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
        w.Step({trap}, kDt);
        hero->SetPos(VECTOR3(15.0f, 0.0f, 15.0f));
        SPIRIT* spirit = w.Spirit("prey", VECTOR3(5.0f, 0.6f, 5.5f));
        // A full capture kills the spirit, and the scene may drop it, so it is looked up again by
        // id afterwards.
        const SAFEID spiritId = spirit->id;
        w.Step({trap}, kDt);
        ASSERT_EQ(trap->GetState(), TRAP_CAPTURING);
        EXPECT_FLOAT_EQ(trap->trapSpeed, c.initSpeed);
        w.Runs();
        // Stays at -1 if the trap has not closed within 240 frames, or 4 seconds, and the lower
        // bounds below then fail.
        float closedAt = -1.0f;
        for (int frame = 1; frame <= 240 && closedAt < 0.0f; ++frame) {
            w.Step({trap}, kDt);
            if (trap->GetState() == TRAP_CLOSED)
                closedAt = float(frame) * kDt;
        }
        EXPECT_EQ(w.game.OpenTrap(), nullptr);
        EXPECT_EQ(w.game.capturingPlayer, 0);
        auto* still = dynamic_cast<SPIRIT*>(w.scene.GetActor(spiritId));
        if (c.full) {
            // At 60 steps a second the full capture has to close by frame 180, at 3.000 s. The
            // escape needs more than 3.001 s, so it comes one frame later, at 181 or 3.017 s.
            EXPECT_GT(closedAt, 2.9f);
            EXPECT_LE(closedAt, 3.0f + 0.5f * kDt);
            // Both outcomes count as killed: the spirit may already be out of the scene, or still
            // be in it but dead.
            EXPECT_TRUE(!still || !still->IsAlive()) << "killed";
            EXPECT_EQ(w.Runs(), std::vector<std::string>{"full@hero1_trap"});
            ASSERT_EQ(lua->runs.size(), 1u);
            EXPECT_EQ(lua->runs[0], std::string(SPIRITTRAP::kBonusPopupScript) + "@none");
            // Has the Lua compiler parse the popup script without running it; "ok" is printed if
            // that succeeds. The script is echoed between single quotes and so must not contain
            // any.
            const testshell::SHELLRESULT parsed =
                testshell::Run(std::string("echo '") + SPIRITTRAP::kBonusPopupScript + "' | luac5.1 -p - && echo ok");
            EXPECT_EQ(parsed.out, "ok\n");
        } else {
            EXPECT_GT(closedAt, 3.001f);
            EXPECT_LT(closedAt, 3.001f + 1.5f * kDt);
            ASSERT_NE(still, nullptr);
            EXPECT_TRUE(still->IsAlive());
            EXPECT_FLOAT_EQ(still->life, 20.0f) << "20 % of 100";
            EXPECT_FALSE(still->beingCaptured) << "released";
            EXPECT_EQ(w.Runs(), (std::vector<std::string>{"empty@hero1_trap"}));
            EXPECT_EQ(lua->runs.size(), 1u) << "no bonus popup";
        }
        hero->ReturnTrap();
        // The prey of a full capture may already be gone, hence the null check before removing it.
        for (const char* name : {"boss", "prey"})
            if (ACTOR* a = w.scene.FindActor(name))
                w.scene.RemoveActor(a);
        w.scene.Update(0.0f, 1.0f);
    }
}

TEST_F(Trap, SpeedChangesStopAtTheInitialRatioAndBackwardsAbandonsAtOnce)
{
    w.trapTemplate->SetInitSpeedRatio(1.0f);
    SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
    w.Step({trap}, kDt);
    hero->SetPos(VECTOR3(15.0f, 0.0f, 15.0f));
    SPIRIT* spirit = w.Spirit("prey", VECTOR3(5.0f, 0.6f, 5.5f));
    spirit->AddSnare();
    w.Step({trap}, kDt);
    ASSERT_EQ(trap->GetState(), TRAP_CAPTURING);
    trap->AddTrapSpeed(2.0f);
    EXPECT_FLOAT_EQ(trap->trapSpeed, 3.0f) << "offline a snared spirit counts once";
    trap->AddTrapSpeed(-1.5f);
    EXPECT_FLOAT_EQ(trap->trapSpeed, 1.5f);
    // 1.5 - 5 would be -3.5; the speed stops at the initial ratio of 1.
    trap->AddTrapSpeed(-5.0f);
    EXPECT_FLOAT_EQ(trap->trapSpeed, 1.0f) << "never below InitSpeedRatio";

    // Backwards from the start: the capture is abandoned on the next step.
    w.trapTemplate->SetOnPickup(LEVELACTORWORLD::Script("home"));
    w.game.captureBackwards = true;
    w.Runs();
    w.Step({trap}, kDt);
    // The trap comes home although its carrier stands far away, so this way back does not go
    // through the walk-over reach.
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    EXPECT_FALSE(spirit->beingCaptured);
    EXPECT_EQ(trap->CapturedSpirit(), nullptr);
    EXPECT_EQ(w.game.OpenTrap(), nullptr) << "the boss can be captured again";
    EXPECT_EQ(w.Runs(), (std::vector<std::string>{"home@hero1_trap", "home@hero1_trap"}));
}

TEST_F(Trap, TheCarrierTakesTheTrapBackWithinTheGroundPlaneReach)
{
    struct CASE {
        VECTOR3 offset;
        bool taken;
    };
    // The reach is 0.7 on the ground plane. The second offset is sqrt(0.25 + 0.2025), about 0.67,
    // and is taken in spite of its height of 9; 0.71 and 0.75 are just outside, the latter in
    // negative z.
    for (const CASE c : {CASE{{0.7f, 0.0f, 0.0f}, true}, CASE{{0.5f, 9.0f, 0.45f}, true},
                         CASE{{0.71f, 0.0f, 0.0f}, false}, CASE{{0.0f, 0.0f, -0.75f}, false}}) {
        SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
        w.Step({trap}, kDt);
        ASSERT_EQ(trap->GetState(), TRAP_RESTING);
        for (const int32_t state : {TRAP_RESTING, TRAP_CLOSED}) {
            trap->SetState(state);
            hero->SetPos(trap->GetPos() + c.offset);
            w.Step({trap}, kDt);
            EXPECT_EQ(trap->GetState() == TRAP_CARRIED, c.taken) << c.offset.x << " " << c.offset.z;
            // Once taken, the trap is in the carrier's hand; forcing TRAP_CLOSED on it would test
            // something else.
            if (c.taken)
                break;
        }
        hero->ReturnTrap();
        w.scene.RemoveActor(w.scene.FindActor("boss"));
        w.scene.Update(0.0f, 1.0f);
    }
}

// The squad's AI and the trap: a boss ready to be captured gets the trap of the first AI fighter
// in slot order that is free to throw; a person's fighter has three seconds to throw first; one
// trap is out at a time; a trap lying on the ground is fetched (the fighter's path goes to it),
// taken back on arrival and thrown again.
TEST_F(Trap, TheSquadsAIThrowsInSlotOrderLetsAPersonGoFirstAndFetchesAMissedTrap)
{
    FIGHTER* second = w.Fighter("hero2");
    w.Seat(second, 1);
    SPIRIT* boss = w.Spirit("boss", VECTOR3(10.0f, 0.0f, 10.0f));
    w.game.boss = boss->id;
    boss->SetCanBeCaptured(false);
    for (FIGHTER* f : {hero, second}) {
        f->SetAIControlled(true);
        f->SetFighterActionState(FS_IDLE, false);
        ASSERT_TRUE(f->TeleportToNavmesh(VECTOR3(f == hero ? 4.0f : 6.0f, 0.0f, 10.0f)));
    }
    auto stepBoth = [&](float dt) {
        // The fighter in the later slot is stepped first on purpose, so who throws has to follow
        // from the slots and not from the order of the calls.
        second->StepAITrap(dt);
        hero->StepAITrap(dt);
    };
    // No capture allowed: nobody throws.
    stepBoth(kDt);
    EXPECT_EQ(hero->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(second->GetFighterActionState(), FS_IDLE);
    // Allowed: slot 1 (hero) throws, slot 2 waits for it.
    boss->SetCanBeCaptured(true);
    stepBoth(kDt);
    EXPECT_EQ(hero->GetFighterActionState(), FS_DUMMY);
    EXPECT_EQ(second->GetFighterActionState(), FS_IDLE);
    // With hero's trap out, the second never throws.
    hero->SetFighterActionState(FS_IDLE, false);
    SPIRITTRAP* trap = hero->Trap();
    trap->SetPos(hero->GetPos());
    // Throws the trap directly and skips the animation states, which is enough to have a trap out.
    trap->Throw(false);
    stepBoth(kDt);
    EXPECT_EQ(second->GetFighterActionState(), FS_IDLE);
    // The throw slid past the boss and rests out of its reach: hero walks to its trap ...
    trap->SetPos(VECTOR3(13.0f, 0.0f, 10.0f));
    trap->SetVel(VECTOR3());
    trap->SetState(TRAP_RESTING);
    stepBoth(kDt);
    EXPECT_LT(VECTOR3::Distance(hero->Agent().target, trap->GetPos()), 0.5f);
    EXPECT_GT(hero->Agent().pathCount, 0);
    EXPECT_EQ(second->GetFighterActionState(), FS_IDLE);
    // ... takes it back on arrival and throws again.
    hero->SetPos(trap->GetPos() + VECTOR3(0.3f, 0.0f, 0.0f));
    w.Step({trap}, kDt);
    EXPECT_EQ(trap->GetState(), TRAP_CARRIED);
    stepBoth(kDt);
    EXPECT_EQ(hero->GetFighterActionState(), FS_DUMMY);
    // A person in slot 1: the AI in slot 2 waits three seconds of an allowed capture.
    hero->SetFighterActionState(FS_IDLE, false);
    hero->SetAIControlled(false);
    float waited = 0.0f;
    while (second->GetFighterActionState() == FS_IDLE && waited < 5.0f) {
        second->StepAITrap(0.1f);
        waited += 0.1f;
    }
    EXPECT_EQ(second->GetFighterActionState(), FS_DUMMY);
    // The tolerance covers one step of 0.1 s and the rounding from adding 0.1 again and again.
    EXPECT_NEAR(waited, 3.0f, 0.15f);
    second->SetFighterActionState(FS_IDLE, false);
    w.errors.Take();
}

TEST_F(Trap, TheCursorFollowsTheCarriersDeviceAndNoDeviceGivesNoBits)
{
    // Shifts by -1 or by 31 and more have no meaning: no bits.
    struct CASE {
        int32_t device;
        bool remote;
        int32_t mask;
    };
    // The device number is mostly the bit: 3 gives 8 and 30 gives 1 << 30. Device 7 depends on
    // where the carrier plays: bit 8 (256) when local, bit 7 (128) when remote.
    for (const CASE c : {CASE{-1, false, 0}, CASE{-1, true, 0}, CASE{0, false, 1}, CASE{3, true, 8}, CASE{7, false, 256},
                         CASE{7, true, 128}, CASE{30, false, 1 << 30}, CASE{31, false, 0}, CASE{40, true, 0}})
        EXPECT_EQ(SPIRITTRAP::CursorMaskOf(c.device, c.remote), c.mask) << c.device << c.remote;

    MASKGUI gui;
    IGUI* saved = g_Gui;
    // The global now points at a local object, so it has to be put back before the test returns.
    // An ASSERT in between would return early and leave it dangling, so the loop has none.
    g_Gui = &gui;
    w.game.slots[0].profile = -1;
    for (const int32_t device : {7, -1}) {
        hero->inputDevice = device;
        SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(5.0f, 0.0f, 5.0f));
        trap->Open(w.Spirit("prey", VECTOR3(5.0f, 1.0f, 5.5f)));
        trap->Close(true);
        hero->ReturnTrap();
        for (const char* name : {"boss", "prey"})
            w.scene.RemoveActor(w.scene.FindActor(name));
        w.scene.Update(0.0f, 1.0f);
    }
    g_Gui = saved;
    // Two throws give exactly two entries, so opening and closing a trap together set the mask
    // once. Without a device the call is still made, with mask 0.
    EXPECT_EQ(gui.masks, (std::vector<std::string>{"trap=256", "trap=0"}));
}

TEST_F(Trap, ExtremeTemplatesStepAHundredFramesWithoutHarm)
{
    const float nan = std::nanf("");
    struct CASE {
        float slideTime, maxClimb;
        VECTOR4 taper;
        VECTOR3 probe;
    };
    // The rows bring in NaN, very large and nearly zero values. slideTime also serves as the
    // capture time, so it strains both the slide and the capture.
    for (const CASE c : {CASE{nan, -5.0f, {nan, nan, nan, nan}, {nan, 0.0f, 0.0f}},
                         CASE{1e30f, 1e30f, {1e30f, -1e30f, 1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}},
                         CASE{1e-30f, nan, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -1e30f, 0.0f}}}) {
        w.trapTemplate->SetSlideTime(c.slideTime);
        w.trapTemplate->SetMaxClimb(c.maxClimb);
        w.trapTemplate->SetTaperFactors(c.taper);
        w.trapTemplate->SetProbePos(1, c.probe);
        w.gloop->SetCaptureTime(c.slideTime);
        SPIRITTRAP* trap = w.Thrown(hero, VECTOR3(5.0f, 0.0f, 5.0f), VECTOR3(6.0f, 0.0f, 5.0f));
        SPIRIT* prey = w.Spirit("prey", VECTOR3(6.0f, 0.5f, 5.0f));
        for (int i = 0; i < 100; ++i)
            w.Step({trap}, kDt);
        // A strange template may keep the trap from opening by itself. Opening it by hand takes
        // such a case through the capture code too, during the second hundred frames.
        if (trap->GetState() != TRAP_CAPTURING && trap->GetState() != TRAP_CLOSED)
            trap->Open(prey);
        for (int i = 0; i < 100; ++i)
            w.Step({trap}, kDt);
        const VECTOR3 p = trap->GetPos();
        // How the capture ends is left open, since it differs with the template; the check is that
        // no NaN or infinity got into the trap's position.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.slideTime;
        hero->ReturnTrap();
        for (const char* name : {"boss", "prey"})
            if (ACTOR* a = w.scene.FindActor(name))
                w.scene.RemoveActor(a);
        w.scene.Update(0.0f, 1.0f);
        w.errors.Take();
    }
}

} // namespace

// Delays, waits, conditions, loops, game flow and actor commands of the global command object,
// against the recording stand-ins and a kernel whose clock the test drives.
#include "KernelWorld.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IGame.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vossik;
using namespace vossik_test;

namespace {

// Compares whole strings, so an expected message has to match the reported one exactly, prefix,
// punctuation and spelling included; a substring does not count.
bool Has(const std::vector<std::string>& messages, const std::string& m)
{
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

} // namespace

// A delay of zero or less is not queued: the script runs inside the Delay call, which is why the
// count is checked without running a frame.
TEST(KernelDelay, ZeroRunsAtOnceWithTheScriptsSuccess)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    EXPECT_TRUE(world.OneLine("Delay 0 {hero.Inc}").GetBool());
    EXPECT_EQ(hero.count, 1);
    // The script raises an error and Delay hands that failure back. With a positive delay the
    // result could not depend on the script, which would not have run yet.
    EXPECT_FALSE(world.Lua("Delay(0, \"error('broken')\")").GetBool());
    EXPECT_TRUE(world.Lua("Delay(-1, \"hero.Inc()\")").GetBool());
    EXPECT_EQ(hero.count, 2);
}

// The stand-in clock ends at the last 64-bit tick: frames past it read the same time, and
// the kernel goes on running frames and scripts.
TEST(KernelClock, FramesPastTheTickRangeStopAtItsEnd)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // The rows share one world, so each expected tick count builds on the row before and the order
    // matters. One second is 1000000000 ticks and a negative step leaves the clock where it was.
    // The third step of 4e9 seconds would reach 12000000001000000000, above the 64-bit maximum of
    // 9223372036854775807, so the clock stops at that maximum.
    const struct {
        float seconds;
        int64_t ticks; // the clock after the frame
    } kCases[] = {
        {1.0f, 1000000000},
        {-5.0f, 1000000000},
        {4e9f, 4000000001000000000},
        {4e9f, 8000000001000000000},
        {4e9f, std::numeric_limits<int64_t>::max()},
        {1e6f, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : kCases) {
        world.Frame(c.seconds);
        EXPECT_EQ(KERNELWORLD::Ticks(), c.ticks) << c.seconds;
    }
    // With the clock held at its end, a script must still run at once and a further frame must
    // still return, without running the script a second time.
    EXPECT_TRUE(world.OneLine("Delay 0 {hero.Inc}").GetBool());
    world.Frame(1.0f);
    EXPECT_EQ(hero.count, 1);
}

// The steps of 0.25 are exact in binary floating point, so two of them add up to exactly 0.5. The
// second frame therefore also checks that an entry is due when its time is reached, not just when
// it is passed.
TEST(KernelDelay, PositiveRunsOnceAfterGameTime)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    EXPECT_TRUE(world.OneLine("Delay 0.5 {hero.Inc}").GetBool());
    EXPECT_EQ(hero.count, 0);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 0);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 1);
    // A full second more must change nothing, since the entry leaves the queue once it has run.
    world.Frame(1.0f);
    EXPECT_EQ(hero.count, 1);
}

// The id passed with the script decides which clock its delay follows. Both delays below run the
// same text on the same hero, so the count tells how many of the two have fired.
TEST(KernelDelay, ARealTimeControlDelaysOnRealTime)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    CMDBASE control;
    control.id = SAFEID(7, 3, SAFEID_GUICONTROL);
    world.gui.controls.push_back(&control);
    // Membership of this list is what sets the control apart from the actor here. The list holds a
    // plain pointer, so the control must stay alive while the frames run.
    world.gui.realTime.push_back(&control);
    g_KernelCommands->timeFactor = 0; // game time stands still
    EXPECT_TRUE(world.OneLine("Delay 0.5 {hero.Inc}", control.id).GetBool());
    EXPECT_TRUE(world.OneLine("Delay 0.5 {hero.Inc}", hero.id).GetBool());
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 0);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 1); // the control's; the actor's waits for game time
    // By now 2.5 real seconds have passed, far beyond 0.5, yet the actor's entry still waits
    // because the game time has not moved from zero.
    world.Frame(2.0f);
    EXPECT_EQ(hero.count, 1);
    EXPECT_EQ(world.kernel->gameTime, 0.0f);
}

// A delay counted in frames must not run within the call, but in the scripts step of the following
// frame. The trace writes into the same log as the scene load, so one ordered check covers both.
TEST(KernelDelay, FramesRunInTheNextFramesStep)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    KERNEL::SetFrameTrace([](KERNEL::FRAMESTEP step) {
        if (step == KERNEL::FRAME_SCRIPTS)
            rec::Log("step scripts");
    });
    EXPECT_TRUE(world.OneLine("DelayFrames 1 {LoadScene next}").GetBool());
    EXPECT_EQ(rec::Count("SCENE::Load next"), 0);
    world.Frame(0.25f);
    // The trace is set on the class and not on a kernel object, so it is taken off again as soon
    // as the frame is done.
    KERNEL::SetFrameTrace(nullptr);
    EXPECT_TRUE(rec::InOrder({"step scripts", "SCENE::Load next"}));
    EXPECT_EQ(hero.count, 0);
}

// With a minimum of 0.5 and a maximum of 0.1 there is no range to pick from, so the delay is
// exactly 0.5.
TEST(KernelDelay, RandomDelayWithMaximumBelowMinimumUsesTheMinimum)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // From this seed the first RandInt 1 6 gives 1 and the second gives 4, as the sequence test
    // below shows. Getting 1 after RandomDelay means that the generator still stood at its start.
    SeedRandom(1);
    EXPECT_TRUE(world.OneLine("RandomDelay 0.5 0.1 {hero.Inc}").GetBool());
    // The generator was not drawn from.
    EXPECT_EQ(world.OneLine("RandInt 1 6").GetInt(), 1);
    // After 0.25 seconds the maximum of 0.1 has already passed, so a count of zero here rules out
    // that the delay used it.
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 0);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 1);
}

TEST(KernelRandom, SeededSequenceAndEqualBounds)
{
    KERNELWORLD world;
    // Seeding first makes the sequence independent of whatever was drawn before this test.
    SeedRandom(1);
    std::vector<int32_t> got;
    for (int i = 0; i < 5; ++i) {
        SRESULT r = world.OneLine("RandInt 1 6");
        ASSERT_TRUE(r.Is(SRKIND::INT));
        got.push_back(r.GetInt());
    }
    // These values pin both the generator and its mapping onto the range 1 to 6; changing either
    // one breaks scripts that count on a repeatable sequence, and this check with them.
    EXPECT_EQ(got, (std::vector<int32_t>{1, 4, 2, 5, 4}));
    // Equal bounds give that value, and a maximum below the minimum gives the minimum, so 9 and 2
    // yield 9.
    EXPECT_EQ(world.OneLine("RandInt 3 3").GetInt(), 3);
    EXPECT_EQ(world.OneLine("RandInt 9 2").GetInt(), 9);
}

TEST(KernelWait, LuaSuspendsAndContinuesAfterTheCall)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // RunLua reports success although the script is only suspended at the Wait. The first Inc has
    // run by then; the second needs the frame that completes the half second.
    EXPECT_TRUE(world.RunLua("hero.Inc(); Wait(0.5); hero.Inc()"));
    EXPECT_EQ(hero.count, 1);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 1);
    world.Frame(0.25f);
    EXPECT_EQ(hero.count, 2);
}

// A wait inside a C call of the Lua library cannot suspend the script: it is refused there and
// then, and leaves nothing queued that could end a later wait of the same script early.
TEST(KernelWait, WaitBehindACallThatCannotYieldIsRefusedAndQueuesNothing)
{
    // A case runs Wait through one kind of C call. The script counts up once if that Wait answered
    // false, so the count reveals the refusal from inside the script.
    struct CASE {
        const char* boundary;
        const char* script; // calls hero.Inc() once when Wait answered false there
    };
    const CASE cases[] = {
        {"pcall", "local ok, r = pcall(Wait, '1') if ok and r == false then hero.Inc() end"},
        {"index metamethod",
         "local t = setmetatable({}, {__index = function() return Wait('1') end}) "
         "if t.x == false then hero.Inc() end"},
        {"arithmetic metamethod",
         "local t = setmetatable({}, {__add = function() return Wait('1') end}) "
         "if t + 1 == false then hero.Inc() end"},
        {"sort comparator",
         "local r table.sort({2, 1}, function(a, b) r = Wait('1') return a < b end) "
         "if r == false then hero.Inc() end"},
        {"gsub callback", "local r string.gsub('a', 'a', function() r = Wait('1') end) if r == false then hero.Inc() end"},
        {"for iterator",
         "local r for _ in function() if r == nil then r = Wait('1') return true end end do end "
         "if r == false then hero.Inc() end"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.boundary);
        // A new world per case keeps a pending wait, the count and the reported errors from
        // leaking into the next case.
        KERNELWORLD world;
        KOBJECT& hero = world.AddActor("hero");
        // The second wait stands at the top level of the script, where it can suspend. It gives a
        // leftover entry of the refused wait something to end too early.
        const std::string text = std::string(c.script) + " Wait('5') hero.Inc()";
        EXPECT_TRUE(world.RunLua(text.c_str()));
        // The count is 1 for the refused wait; the last Inc is still held back by the five-second
        // wait.
        EXPECT_EQ(hero.count, 1);
        EXPECT_TRUE(Has(world.errors.Take(), "could not yield lua!"));
        // Only the second wait is pending: nothing resumes the script after one second.
        for (int frame = 0; frame < 8; ++frame)
            world.Frame(0.25f);
        // Eight frames make 2 seconds, past the 1 second of the refused wait but short of 5. A
        // stray entry would have resumed the script by now and raised the count to 2.
        EXPECT_EQ(hero.count, 1);
        for (int frame = 0; frame < 14; ++frame)
            world.Frame(0.25f);
        // Fourteen more frames bring the total to 5.5 seconds, so the genuine wait has ended and
        // the script has finished.
        EXPECT_EQ(hero.count, 2);
    }
}

// There are two ways to be refused: a length that is zero or negative, and a script language that
// cannot be suspended. Both answer false and leave a report.
TEST(KernelWait, RefusedWaits)
{
    KERNELWORLD world;
    EXPECT_FALSE(world.Lua("Wait(0)").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "Cannot wait 0.000000 seconds!"));
    EXPECT_FALSE(world.Lua("WaitFrames(-2)").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "Cannot wait -2 frames!"));
    EXPECT_FALSE(world.OneLine("Wait 0.5").GetBool());
    // One refused wait leaves two messages, a general one and one with the requested length, so
    // the list is taken once and searched twice.
    const auto messages = world.errors.Take();
    EXPECT_TRUE(Has(messages, "could not yield script!"));
    EXPECT_TRUE(Has(messages, "Failed to wait 0.500000 seconds! -- unsupported for this scripting language?"));
    EXPECT_FALSE(world.OneLine("WaitFrames 2").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "Failed to wait 2 frames! -- unsupported for this scripting language?"));
}

TEST(KernelIf, BraceBlockRunsInOrder)
{
    KERNELWORLD world;
    // The integer 1 and the float 1.0 compare as equal, and the semicolon separates two commands
    // of the same block, which have to run in the order written.
    EXPECT_TRUE(world.OneLine("If (Eq 1 1.0) {LoadScene A; LoadScene B}").GetBool());
    EXPECT_TRUE(rec::InOrder({"SCENE::Load A", "SCENE::Load B"}));
}

// The result says whether the If was well formed, not which branch ran: a false condition without
// an else still answers true.
TEST(KernelIf, Forms)
{
    struct CASE {
        const char* call;
        bool result;
        const char* loaded; // the scene load that ran, or null for none
        const char* report;
    };
    // Keywords match in any case. A bare trailing elseif simply ends the chain, while an elseif
    // with a condition but no script is an error. Surplus commands after the else script are
    // noticed late: s2 is loaded, and the call still answers false. The expected reports are
    // compared letter for letter, so their spelling must follow the messages in the command.
    const CASE cases[] = {
        {"If 0 {LoadScene s1}", true, nullptr, nullptr},
        {"If 1 {LoadScene s1}", true, "s1", nullptr},
        {"If 0 {LoadScene s1} {LoadScene s2}", true, "s2", nullptr},
        {"If 0 {LoadScene s1} ELSEIF 1 {LoadScene s2}", true, "s2", nullptr},
        {"If 0 {LoadScene s1} elseif 0 {LoadScene s2} else {LoadScene s3}", true, "s3", nullptr},
        {"If 0 {LoadScene s1} elseif 0 {LoadScene s2} elseif", true, nullptr, nullptr},
        {"If 0 {LoadScene s1} else {LoadScene s2} {LoadScene s3}", false, "s2",
         "KERNELCOMMANDS::IfControl>Error: There are commands after 'ScriptFalse'"},
        {"If 0 {LoadScene s1} elseif 1", false, nullptr,
         "KERNELCOMMANDS::IfControl>Error: Missing 'ScriptTrue' after 'conition'"},
        {"If 0 {LoadScene s1} otherwise {LoadScene s2}", false, nullptr,
         "KERNELCOMMANDS::IfControl>Error: Unexpected expression \"otherwise\", there should be an 'else' or an "
         "'elseif' token."},
        {"If 0 {LoadScene s1} elseif 0 {LoadScene s2} else", false, nullptr,
         "KERNELCOMMANDS::IfControl>Error: Missing 'Scriptfalse' after 'else' token"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.call);
        KERNELWORLD world;
        const SRESULT r = world.OneLine(c.call);
        // The kind is checked apart from the value, because malformed forms must also answer with
        // a real boolean and not with some other kind that reads as false.
        EXPECT_TRUE(r.Is(SRKIND::BOOL));
        EXPECT_EQ(r.GetBool(), c.result);
        if (c.loaded) {
            // Comparing the whole log, not just searching it, also proves that no other branch was
            // loaded.
            EXPECT_EQ(rec::g_log, std::vector<std::string>{std::string("SCENE::Load ") + c.loaded});
        } else {
            EXPECT_TRUE(rec::g_log.empty());
        }
        // A null report means silence is required, so an unexpected message fails the case and is
        // printed.
        const auto messages = world.errors.Take();
        if (c.report)
            EXPECT_TRUE(Has(messages, c.report)) << (messages.empty() ? "none" : messages.front());
        else
            EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

// Arguments in parentheses are evaluated when And or Or reaches them, so a scene load serves as a
// probe for whether evaluation got that far.
TEST(KernelLogic, AndStopsAtTheFirstFalse)
{
    KERNELWORLD world;
    EXPECT_FALSE(world.OneLine("And 0 (LoadScene x)").GetBool());
    EXPECT_TRUE(world.OneLine("Or 1 (LoadScene y)").GetBool());
    EXPECT_TRUE(rec::g_log.empty());
    // Here the first value is true, so the load runs, once, before the final 0 makes the result
    // false.
    EXPECT_FALSE(world.OneLine("And 1 (LoadScene z) 0").GetBool());
    EXPECT_EQ(rec::Count("SCENE::Load z"), 1);
}

// The kinds of the operands decide the kind of the result, so the kind is asserted before the
// value is read.
TEST(KernelArithmetic, VectorsAndNumbers)
{
    KERNELWORLD world;
    // The quoted text '1 1 1' is accepted as a vector because the first operand is one.
    SRESULT v = world.OneLine("Add (CreateV3 1 2 3) '1 1 1'");
    ASSERT_TRUE(v.Is(SRKIND::V3));
    EXPECT_EQ(v.GetV3().x, 2.0f);
    EXPECT_EQ(v.GetV3().y, 3.0f);
    EXPECT_EQ(v.GetV3().z, 4.0f);
    // Plain number literals add up to a float, even when they are written without a decimal point.
    SRESULT sum = world.OneLine("Add 2 3");
    ASSERT_TRUE(sum.Is(SRKIND::FLOAT));
    EXPECT_EQ(sum.GetFloat(), 5.0f);
    SRESULT quarter = world.OneLine("Div 1.0 4");
    ASSERT_TRUE(quarter.Is(SRKIND::FLOAT));
    EXPECT_EQ(quarter.GetFloat(), 0.25f);
    // RandInt 1 1 is a way to obtain a value of kind INT that is known to be 1. The division then
    // stays in integers, and 1 / 4 gives 0 instead of 0.25.
    SRESULT zero = world.OneLine("Div (RandInt 1 1) 4");
    ASSERT_TRUE(zero.Is(SRKIND::INT));
    EXPECT_EQ(zero.GetInt(), 0);
    // Both divisors apply in turn: 8 / 2 / 2 leaves 2 in z.
    SRESULT scaled = world.OneLine("Div (CreateV3 2 4 8) 2 2");
    ASSERT_TRUE(scaled.Is(SRKIND::V3));
    EXPECT_EQ(scaled.GetV3().z, 2.0f);
    EXPECT_EQ(world.OneLine("Sub 1 5 100").GetFloat(), -4.0f); // further arguments are not read
}

// An entry belongs to play if a game exists when it is queued, so the two delays differ only in
// whether g_Game was set at that moment.
TEST(KernelDelay, CleaningInGameEntriesLeavesThoseQueuedOutsidePlay)
{
    KERNELWORLD world;
    EXPECT_TRUE(world.OneLine("Delay 0.5 {LoadScene outside}").GetBool());
    g_Game = new rec::GAMER();
    EXPECT_TRUE(world.OneLine("Delay 0.5 {LoadScene inside}").GetBool());
    EXPECT_TRUE(world.OneLine("CleanDelayedIngameCommands").GetBool());
    // The game goes away after the cleaning and before the frames. The pointer must be nulled
    // along with it, since the kernel goes on running.
    delete g_Game;
    g_Game = nullptr;
    world.Frame(0.25f);
    world.Frame(0.25f);
    EXPECT_EQ(rec::Count("SCENE::Load outside"), 1);
    EXPECT_EQ(rec::Count("SCENE::Load inside"), 0);
    EXPECT_TRUE(world.OneLine("Delay 0.5 {LoadScene later}").GetBool());
    EXPECT_TRUE(world.OneLine("CleanAllDelayedCommands").GetBool());
    // One second is well past the half-second delay, so a count of zero means the entry was
    // dropped and is not merely still waiting.
    world.Frame(1.0f);
    EXPECT_EQ(rec::Count("SCENE::Load later"), 0);
}

TEST(KernelInterpolation, CreateInterpolationMovesAVectorAlongX)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // The inner quotes keep each vector together as one argument. The quoted tail holds the start,
    // the end and a duration of 1 second.
    EXPECT_TRUE(world.OneLine("CreateInterpolation hero Pos \"'0 0 0' '10 0 0' 1\"").GetBool());
    world.Frame(0.5f);
    EXPECT_FLOAT_EQ(hero.pos.x, 5.0f);
    EXPECT_EQ(hero.pos.y, 0.0f);
    // At the full second the value lands exactly on the end point, and the finished interpolation
    // is removed by itself.
    world.Frame(0.5f);
    EXPECT_EQ(hero.pos.x, 10.0f);
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

TEST(KernelWhile, RunsTheWholeBodyWhileTheConditionHolds)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // The condition is evaluated again before each pass: it holds at 0, 1 and 2 and fails at 3.
    EXPECT_TRUE(world.OneLine("While (Lt hero.Count 3) {hero.Inc}").GetBool());
    EXPECT_EQ(hero.count, 3);
    // Starting from 3, one pass runs both commands and reaches 5, where the condition fails.
    EXPECT_TRUE(world.OneLine("While (Lt hero.Count 5) {hero.Inc; hero.Inc}").GetBool());
    EXPECT_EQ(hero.count, 5);
    // A failing body ends the loop with false. Since this body never raises the count, the
    // condition would otherwise hold for good and the call would not return.
    EXPECT_FALSE(world.Lua("While(\"hero.Count < 9\", \"error('x')\")").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "KERNELCOMMANDS::WhileControl>Error: Unable to run \"error('x')\" command"));
}

// Without a game factory the start is refused with a report instead of calling through null.
TEST(KernelFlow, StartGameWithoutAFactory)
{
    KERNELWORLD world;
    PLUGINFACTORYTABLE.GAME = nullptr;
    // The command answers true even though nothing started, so a caller cannot tell the refusal
    // from the result; the report and the null g_Game show it.
    EXPECT_TRUE(world.OneLine("StartGame docks").GetBool());
    EXPECT_EQ(g_Game, nullptr);
    EXPECT_TRUE(Has(world.errors.Take(), "KERNELCOMMANDS::StartGame> no game factory is registered"));
    EXPECT_EQ(rec::Count("GAME::LoadLevel docks"), 0);
}

TEST(KernelFlow, GameCommands)
{
    KERNELWORLD world;
    EXPECT_TRUE(world.OneLine("StartGame docks").GetBool());
    ASSERT_NE(g_Game, nullptr);
    // Kept to prove that the second StartGame leaves the running game object in place. That call
    // also answers true, but it reports an error and loads no level.
    IGAME* game = g_Game;
    EXPECT_TRUE(world.OneLine("StartGame other").GetBool());
    EXPECT_EQ(g_Game, game);
    EXPECT_TRUE(Has(world.errors.Take(), "ERROR!!! trying to start a game when there is one active!!"));
    EXPECT_EQ(rec::Count("GAME::LoadLevel docks"), 1);
    EXPECT_EQ(rec::Count("GAME::LoadLevel other"), 0);
    EXPECT_TRUE(world.OneLine("QuitGame").GetBool());
    EXPECT_EQ(g_Game, nullptr);
    // The level name is optional, and a new game may start once QuitGame has cleared the old one.
    EXPECT_TRUE(world.OneLine("StartGame").GetBool());
    EXPECT_NE(g_Game, nullptr);
    // Two constructions in total: the docks game and this one. The refused start in between built
    // nothing.
    EXPECT_EQ(rec::Count("GAME()"), 2);

    // The clocks get different values, so the checks show that IncTimer adds the same 0.5 to both
    // and does not copy one to the other.
    world.kernel->realTime = 1;
    world.kernel->gameTime = 2;
    EXPECT_TRUE(world.OneLine("IncTimer 0.5").GetBool());
    EXPECT_EQ(world.kernel->realTime, 1.5f);
    EXPECT_EQ(world.kernel->gameTime, 2.5f);

    EXPECT_EQ(world.app.state, APP_STARTING);
    EXPECT_TRUE(world.OneLine("Quit").GetBool());
    EXPECT_EQ(world.app.state, APP_STOPPING);
    EXPECT_EQ(world.app.exitCode, 0);
}

TEST(KernelFlow, DefaultInterpreter)
{
    KERNELWORLD world;
    // An unknown name is reported and leaves the default as it was, although the command still
    // answers true.
    EXPECT_TRUE(world.OneLine("SetDefaultInterpreter python").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "script interpreter python not recognized!"));
    EXPECT_EQ(GetDefaultScriptType(), kScriptTypeLua);
    EXPECT_TRUE(world.OneLine("SetDefaultInterpreter VSK").GetBool());
    EXPECT_EQ(GetDefaultScriptType(), kScriptTypeVossik);
}

TEST(KernelActors, CreationCommands)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    EXPECT_FALSE(world.OneLine("CreateActor Ghost g1").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "ERROR! could not create an actor of type Ghost"));
    EXPECT_FALSE(world.OneLine("Create Ghost {}").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "ERROR! could not create an actor of type Ghost"));

    // The script initialises the new actor in its own context.
    EXPECT_TRUE(world.OneLine("Create Dummy {me.Inc}").GetBool());
    // The new actor is the last entry of the scene. The cast is unchecked and relies on Dummy
    // being built as a KOBJECT.
    auto* made = static_cast<KOBJECT*>(world.scene.actors.back().actor.get());
    EXPECT_EQ(made->count, 1);
    EXPECT_TRUE(made->flags & kCmdBaseCreated);

    // Emptied so that the counts below cover just the attached actor and not the one created
    // before.
    rec::g_log.clear();
    EXPECT_TRUE(world.OneLine("CreateAttached Dummy {me.Inc}", hero.id).GetBool());
    // The double space is where the actor's name would stand: this one was created without a name.
    EXPECT_EQ(rec::Count("ACTOR::AttachTo  hero"), 1);
    EXPECT_EQ(rec::Count("ACTOR::SetActive  1"), 0); // attached actors are not activated here

    // With a game present, creation must leave activation alone, so the log is emptied again
    // before counting.
    g_Game = new rec::GAMER();
    rec::g_log.clear();
    EXPECT_TRUE(world.OneLine("CreateActor Dummy quiet").GetBool());
    EXPECT_EQ(rec::Count("ACTOR::SetActive quiet 1"), 0); // a game activates its own actors
}

TEST(KernelActors, SpawnPosCopiesWithConsecutiveNames)
{
    KERNELWORLD world;
    KOBJECT& spawner = world.AddActor("spawner");
    world.AddActor("ghost");
    // This position is set on the scene's first entry, and the copies have to take it over; the y
    // of 5 is checked at the end.
    world.scene.actors.front().pos = VECTOR3(4, 5, 6);
    EXPECT_FALSE(world.OneLine("SpawnPos ghost").GetBool()); // no actor calling
    // A caller alone is not enough: the actor to copy must exist as well.
    EXPECT_FALSE(world.OneLine("SpawnPos nobody", spawner.id).GetBool());
    ASSERT_TRUE(world.OneLine("SpawnPos ghost", spawner.id).GetBool());
    // The name is found regardless of case, yet the copy is still called ghost_..., so the prefix
    // comes from the actor found and not from the text typed.
    ASSERT_TRUE(world.OneLine("SpawnPos GHOST", spawner.id).GetBool());
    // Two actors were added and two were spawned. This must hold before the entries 2 and 3 are
    // read.
    ASSERT_EQ(world.scene.actors.size(), 4u);
    const std::string first = world.scene.actors[2].actor->GetName();
    const std::string second = world.scene.actors[3].actor->GetName();
    const std::string prefix = "ghost_spwmypos_";
    ASSERT_EQ(first.rfind(prefix, 0), 0u);
    ASSERT_EQ(second.rfind(prefix, 0), 0u);
    // Only the difference between the numbers is checked, since the count may already have
    // advanced before this test. The prefix is asserted first because substr throws if the name is
    // shorter than the prefix.
    EXPECT_EQ(std::stoi(second.substr(prefix.size())), std::stoi(first.substr(prefix.size())) + 1);
    EXPECT_EQ(world.scene.actors[3].pos.y, 5.0f);
    EXPECT_TRUE(world.scene.actors[3].actor->flags & kCmdBaseCreated);
}

TEST(KernelSound, PlaySoundAndMusic)
{
    KERNELWORLD world;
    EXPECT_TRUE(world.OneLine("PlaySound shot").GetBool());
    EXPECT_TRUE(world.OneLine("PlaySound shot").GetBool());
    EXPECT_EQ(rec::Count("SOUND::Activate shot"), 1); // already active: not activated again
    // The sounds loop, nothing and lonely are each refused with false. The last two also leave a
    // report naming the sound, and loop must not have been activated.
    EXPECT_FALSE(world.OneLine("PlaySound loop").GetBool());
    EXPECT_FALSE(world.OneLine("PlaySound nothing").GetBool());
    EXPECT_FALSE(world.OneLine("PlaySound lonely").GetBool());
    const auto messages = world.errors.Take();
    EXPECT_TRUE(Has(messages, "KERNELCOMMANDS::PlaySound> sound nothing not found"));
    EXPECT_TRUE(Has(messages, "KERNELCOMMANDS::PlaySound> could not get an instance of sound lonely"));
    EXPECT_EQ(rec::Count("SOUND::Activate loop"), 0);
    EXPECT_TRUE(world.OneLine("PlayMusic theme 2.5").GetBool());
    EXPECT_EQ(rec::Count("SOUND::PlayMusic theme 2.5"), 1);
    EXPECT_TRUE(world.OneLine("StopMusic 0.5").GetBool());
    EXPECT_EQ(rec::Count("SOUND::StopMusic 0.5"), 1);
    // Stopping must also clear the music that the PlayMusic call set, not just pass the fade value
    // on.
    EXPECT_TRUE(world.resources.sound.music.empty());
}

TEST(KernelClocks, ElapsedTimeByCaller)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // The steps are set by hand and differ, so the answer reveals which clock was read: an actor
    // gets the game step, and a call without a caller gets the real step.
    world.kernel->realStep = 0.25f;
    world.kernel->gameStep = 0.125f;
    EXPECT_EQ(world.OneLine("GetTimeElapsed", hero.id).GetFloat(), 0.125f);
    EXPECT_EQ(world.OneLine("GetTimeElapsed").GetFloat(), 0.25f);
    g_Game = new rec::GAMER();
    // A paused game gives the actor 0 even though the stored game step is still 0.125.
    g_Game->paused = true;
    EXPECT_EQ(world.OneLine("GetTimeElapsed", hero.id).GetFloat(), 0.0f);
}

// An interpolation is tied to the object whose script started it, and that id must match for it to
// be removed. The object and member names match in any case.
TEST(KernelInterpolation, InterpolateAndRemoveByTheStartingContext)
{
    KERNELWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    KOBJECT& other = world.AddActor("other");
    EXPECT_TRUE(world.OneLine("Interpolate hero Speed 0 10 1", hero.id).GetBool());
    world.Frame(0.5f);
    EXPECT_FLOAT_EQ(hero.speed, 5.0f);
    // Another object's script does not remove it; the starting one does.
    EXPECT_TRUE(world.OneLine("RemoveInterpolation HERO speed", other.id).GetBool());
    // The other object's call answered true without removing anything, so the count is what shows
    // that the interpolation is still there.
    EXPECT_EQ(world.manager->InterpolationCount(), 1u);
    EXPECT_TRUE(world.OneLine("RemoveInterpolation HERO speed", hero.id).GetBool());
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
    world.Frame(0.5f);
    // Removal leaves the speed at the halfway value: it neither jumps to the end value 10 nor
    // returns to 0.
    EXPECT_FLOAT_EQ(hero.speed, 5.0f);
    // An unknown target is also answered with true, but no interpolation may be left behind for
    // it.
    EXPECT_TRUE(world.OneLine("Interpolate nobody Speed 0 10 1").GetBool());
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

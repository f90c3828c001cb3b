#include "ErrorCapture.h"
#include "ScriptFixture.h"

#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

using namespace vossik;
using namespace vossik_test;
using STRINGS = std::vector<std::string>;

namespace {

// A second language that can suspend: YieldScript hands out `nextThread`.
class STANDININTERPRETER : public SCRIPTINTERPRETER {
public:
    // Keeps the pointer, not a copy, so the name must outlive the interpreter; the tests pass
    // literals.
    explicit STANDININTERPRETER(const char* name_) : name(name_) {}
    void Init() override { g_calls.push_back(std::string("Init:") + name); }
    bool RunScript(SCRIPTVALUE& script, const SAFEID&, uint32_t*) override
    {
        g_calls.push_back(std::string("Run:") + script.source.CStr());
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override
    {
        result.SetInt(5);
        return result;
    }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return name; }
    const char* GetSelfName() const override { return "me"; }
    // A thread number other than 0 means the script was suspended; tests set nextThread to 0 to
    // play a language that cannot do it.
    uint32_t YieldScript() override { return nextThread; }
    void ReleaseScript(uint32_t thread) override { g_calls.push_back("Release:" + std::to_string(thread)); }
    bool ResumeScript(uint32_t thread, const SAFEID& context) override
    {
        // Asks the manager during the resume itself, so the log would show " finished" if the
        // thread were already dropped from its list at that moment.
        g_calls.push_back("Resume:" + std::to_string(thread) + (g_CmdMgr->IsYieldFinished(thread) ? " finished" : ""));
        resumedWith = context;
        return true;
    }
    const char* name;
    uint32_t nextThread = 77;
    SAFEID resumedWith;
};

// The script-template manager ("SCRIPTS") and the template table behind the registry.
class SCRIPTSSTANDIN : public IRESOURCEMANAGER {
public:
    // Compares names without regard to case, which is what lets "INIT" find the template "Init".
    CMDBASE* FindMaster(const char* name) override
    {
        for (SCRIPTTEMPLATE* t : templates)
            if (strcasecmp(t->GetName(), name) == 0)
                return t;
        return nullptr;
    }
    CMDBASE* CreateAndAddMaster(const char*) override { return nullptr; }
    // Not owned: the test keeps the templates alive for as long as they are listed.
    std::vector<SCRIPTTEMPLATE*> templates;
};

class RESOURCESSTANDIN : public IRESOURCES {
public:
    IRESOURCEMANAGER* FindManager(const char* name) override
    {
        return strcmp(name, "SCRIPTS") == 0 ? &scripts : nullptr;
    }
    CMDBASE* GetMasterById(const SAFEID& id) override
    {
        // Only the slot index is compared, so a handle with a stale serial still finds a template
        // here. Refusing it is left to the caller, which the test of stale handles relies on.
        for (SCRIPTTEMPLATE* t : scripts.templates)
            if (t->id.index == id.index)
                return t;
        return nullptr;
    }
    SCRIPTSSTANDIN scripts;
};

class GAMESTANDIN : public IGAME {
public:
    bool IsPlaying() const override { return playing; }
    // Read when an entry is queued: the tests switch it on around some calls to mark those entries
    // as in-game.
    bool playing = false;
};

struct CmdMgrTest : ::testing::Test {
    SCRIPTWORLD world;
    ERRORCAPTURE errors;
    GAMESTANDIN game;
    SCRIPTCLOCKS clocks;
    void SetUp() override { g_Game = &game; }
    void TearDown() override { g_Game = nullptr; }
    // The text is queued as a script of type 0, the one-line language, on the game or the real
    // time list. The default context is the null id, so such an entry has no owner.
    void Queue(const char* text, float due, bool real = false, const SAFEID& context = SAFEID())
    {
        world.manager->AddDelayedScript(context, MakeScriptValue(text, 0), due, real);
    }
    // One frame of `step` seconds on both clocks (game time held while paused).
    void Frame(float step, bool paused = false)
    {
        // The clocks move before the update runs, so an entry due exactly at the new time runs in
        // this frame.
        clocks.realTime += step;
        clocks.realStep = step;
        clocks.realFrames += 1;
        // Must be set before gameTime adds it: a paused frame then adds 0 to the game clock while
        // the real clock goes on.
        clocks.gameStep = paused ? 0 : step;
        clocks.gameTime += clocks.gameStep;
        clocks.gameFrames += paused ? 0 : 1;
        world.manager->UpdateDelayedScripts(clocks);
    }
};

} // namespace

TEST_F(CmdMgrTest, InterpretersOnePerTypeFoundByShortName)
{
    SCRIPTINTERPRETER* vsk = world.manager->GetInterpreter(0);
    ASSERT_NE(vsk, nullptr);
    // Short names are found without regard to case, while the interpreter keeps its own spelling.
    EXPECT_EQ(world.manager->FindInterpreterByShortName("VSK"), vsk);
    EXPECT_STREQ(vsk->GetSelfName(), "my");
    EXPECT_EQ(vsk->YieldScript(), 0u);
    SCRIPTVALUE s = MakeScriptValue("A", 0);
    EXPECT_TRUE(vsk->CompileScript(s));
    // Compiling succeeds without producing code, and the language refuses to compile expressions
    // or to resume a thread.
    EXPECT_EQ(s.code, nullptr);
    EXPECT_FALSE(vsk->CompileExpression(s));
    EXPECT_FALSE(vsk->ResumeScript(1, SAFEID()));
    EXPECT_FALSE(world.manager->RegisterInterpreter(0, new STANDININTERPRETER("other")));
    EXPECT_EQ(errors.Take(), STRINGS{"Script interpreter for type 0 already registered!"});
    // The refused registration must leave the first interpreter in place.
    EXPECT_EQ(world.manager->GetInterpreter(0), vsk);

    auto* lua = new STANDININTERPRETER("lua");
    EXPECT_TRUE(world.manager->RegisterInterpreter(1, lua));
    EXPECT_FALSE(world.manager->RegisterInterpreter(1, new STANDININTERPRETER("lua2")));
    EXPECT_EQ(errors.Take(), STRINGS{"Script interpreter for type 1 already registered!"});
    EXPECT_EQ(world.manager->FindInterpreterByShortName("LUA"), lua);
    EXPECT_EQ(world.manager->FindInterpreterByShortName("python"), nullptr);
    EXPECT_STREQ(world.manager->InterpreterShortName(1), "lua");
    // A type without an interpreter has an empty short name, not a null pointer.
    EXPECT_STREQ(world.manager->InterpreterShortName(3), "");
}

TEST_F(CmdMgrTest, MissingInterpretersAndEmptyScripts)
{
    EXPECT_FALSE(world.manager->RunScriptString(2, "A", SAFEID()));
    EXPECT_EQ(errors.Take(), STRINGS{"missing interpreter for type 2"});
    SRESULT r;
    // A value set beforehand shows that the failed evaluation clears the result.
    r.SetInt(1);
    world.manager->EvalScriptString(r, 3, "A", SAFEID());
    EXPECT_TRUE(r.Is(SRKIND::NOTSET));
    EXPECT_EQ(errors.Take(), STRINGS{"missing interpreter for type 3"});

    // Type 2 has no interpreter, yet an empty script of that type runs successfully, evaluates to
    // true and reports nothing. An empty script therefore does not need an interpreter.
    SCRIPTVALUE empty = MakeScriptValue("", 0);
    empty.scriptType = 2;
    EXPECT_TRUE(world.manager->RunScript(empty, SAFEID()));
    world.manager->EvaluateScript(r, empty, SAFEID());
    EXPECT_TRUE(r.Is(SRKIND::BOOL) && r.GetBool());
    EXPECT_TRUE(errors.Take().empty());

    SCRIPTVALUE text = MakeScriptValue("A;B", 0);
    // Running splits the text at the semicolon, so A and B are logged as two commands.
    EXPECT_TRUE(world.manager->RunScript(text, SAFEID()));
    EXPECT_EQ(g_calls, (STRINGS{"A", "B"}));
    world.manager->EvaluateScript(r, text, SAFEID()); // one command "A;B": no such command
    EXPECT_TRUE(r.Is(SRKIND::NOTSET));

    EXPECT_FALSE(world.manager->RunScriptMasterByName("nothere", SAFEID()));
    EXPECT_FALSE(world.manager->RunScriptMasterById(SAFEID(1, 2, 4), SAFEID()));
    EXPECT_EQ(errors.Take(), (STRINGS{"could not find script master nothere to run",
                                      "could not find script master to run (by id)"}));
}

TEST_F(CmdMgrTest, DelayedScriptsRunInDueThenQueueOrder)
{
    // Queued out of order on purpose. Equal due times keep the order in which they were queued, so
    // "second" comes before "third".
    Queue("Log second", 1.0f);
    Queue("Log third", 1.0f);
    Queue("Log first", 0.5f);
    Queue("Log later", 2.5f);
    // The clock stands at 0.4, before the earliest due time of 0.5. The next frame brings it to
    // 1.0, which runs the entry of 0.5 and both of 1.0.
    Frame(0.4f);
    EXPECT_TRUE(g_calls.empty());
    Frame(0.6f);
    EXPECT_EQ(g_calls, (STRINGS{"Log|first", "Log|second", "Log|third"}));
    EXPECT_EQ(world.manager->DelayedCount(0), 1u); // the purge freed the three
    g_calls.clear();
    // The clock reaches 3.0 and passes the last due time of 2.5.
    Frame(2.0f);
    EXPECT_EQ(g_calls, STRINGS{"Log|later"});
}

TEST_F(CmdMgrTest, EntriesQueuedDuringTheWalk)
{
    // Due now and after the running entry: same walk. Due before it: the next walk.
    Queue("Log outer;Queue 1 {Log same frame};Queue 0.5 {Log next frame}", 1.0f);
    Frame(1.0f);
    EXPECT_EQ(g_calls, (STRINGS{"Log|outer", "Log|same|frame"}));
    g_calls.clear();
    // No time passes, but a new walk starts at the head of the list and finds the entry due at 0.5
    // that the last walk had already gone by.
    Frame(0.0f);
    EXPECT_EQ(g_calls, STRINGS{"Log|next|frame"});
    EXPECT_EQ(world.manager->DelayedCount(0), 0u);
}

TEST_F(CmdMgrTest, FourClocks)
{
    Queue("Log game", 1.0f);
    Queue("Log real", 1.0f, true);
    // These two count frames instead of seconds: they are due at frame 2 of their clock.
    world.manager->AddDelayedScriptFrames(SAFEID(), MakeScriptValue("Log gameframe", 0), 2, false);
    world.manager->AddDelayedScriptFrames(SAFEID(), MakeScriptValue("Log realframe", 0), 2, true);
    Frame(0.6f, true);
    Frame(0.6f, true); // paused: real time 1.2, real frames 2; game time and frames stand
    EXPECT_EQ(g_calls, (STRINGS{"Log|real", "Log|realframe"}));
    g_calls.clear();
    // The game clock now stands at 0.6 and one frame, because the paused frames added nothing to
    // it. One more frame brings it to 1.2 and two frames, past both limits.
    Frame(0.6f);
    EXPECT_TRUE(g_calls.empty());
    Frame(0.6f);
    EXPECT_EQ(g_calls, (STRINGS{"Log|game", "Log|gameframe"}));

    // The kernel's clocks: the game step counts as 0 while the game is paused.
    KERNEL kernel;
    // Each clock has its own value, so two swapped fields would be noticed.
    kernel.gameTime = 4;
    kernel.realTime = 5;
    kernel.gameFrameCount = 6;
    kernel.realFrameCount = 7;
    kernel.gameStep = 0.25f;
    kernel.realStep = 0.5f;
    g_Kernel = &kernel;
    game.paused = true;
    const SCRIPTCLOCKS c = CMDMGR::KernelClocks();
    EXPECT_EQ(c.gameTime, 4.0f);
    EXPECT_EQ(c.realTime, 5.0f);
    EXPECT_EQ(c.gameFrames, 6.0f);
    EXPECT_EQ(c.realFrames, 7.0f);
    EXPECT_EQ(c.gameStep, 0.0f);
    EXPECT_EQ(c.realStep, 0.5f);
    g_Kernel = nullptr;
}

TEST_F(CmdMgrTest, SuspendedThreadsResumeReleaseAndFinish)
{
    auto* lua = new STANDININTERPRETER("lua");
    world.manager->RegisterInterpreter(1, lua);
    TARGET& t = world.AddTarget("t");
    // The manager asks the interpreter for a thread and files its number: 77 waits for game time
    // 1.0, and 78 below for real frame 5.
    EXPECT_TRUE(world.manager->YieldDelayed(1, 1.0f, false, t.id));
    lua->nextThread = 78;
    EXPECT_TRUE(world.manager->YieldDelayedFrames(1, 5, true, t.id));
    EXPECT_FALSE(world.manager->IsYieldFinished(77));
    Frame(1.0f);
    // Resumed, but still counted until the purge that ends the update.
    EXPECT_EQ(g_calls, STRINGS{"Resume:77"});
    EXPECT_EQ(lua->resumedWith, t.id);
    // The purge at the end of the update has dropped the resumed entry, so the thread no longer
    // counts as waiting.
    EXPECT_TRUE(world.manager->IsScriptRunFinished(77));
    // Cleaning releases the thread in its interpreter at once, but the entry stays in the list.
    // Thread 78 therefore counts as finished only after the next update has purged it.
    world.manager->CleanOwnerDelayedScripts(t.id);
    EXPECT_EQ(g_calls.back(), "Release:78");
    EXPECT_FALSE(world.manager->IsYieldFinished(78));
    Frame(0.1f);
    EXPECT_TRUE(world.manager->IsYieldFinished(78));

    // Two different failures: an interpreter that hands out thread 0, and a type with no
    // interpreter. Each has its own report.
    lua->nextThread = 0;
    EXPECT_FALSE(world.manager->YieldDelayed(1, 1.0f, false, t.id));
    EXPECT_FALSE(world.manager->YieldDelayed(2, 1.0f, false, t.id));
    EXPECT_EQ(errors.Take(), (STRINGS{"could not yield script!", "missing interpreter for type 2"}));
    // A waiting command called from the one-line language cannot suspend it.
    EXPECT_TRUE(world.manager->RunScriptString(0, "Wait 1", SAFEID()));
    EXPECT_EQ(errors.Take(), STRINGS{"could not yield script!"});
}

TEST_F(CmdMgrTest, ReenteredEntryReports)
{
    KERNEL kernel;
    kernel.gameTime = 1;
    g_Kernel = &kernel;
    // Emptied here so that the comparison below sees only what the delayed script causes.
    errors.Take(); // the kernel's own start-up reports
    // Tick leads back into the update while this entry is still running. The entry must not start
    // again: "once" is logged a single time, the second attempt is reported, and the entry is
    // purged as usual.
    world.manager->AddDelayedScript(SAFEID(), MakeScriptValue("Log once;Tick", 0), 0.5f, false);
    // Without an argument the update reads the kernel's clocks, where game time 1 is past the due
    // time of 0.5.
    world.manager->UpdateDelayedScripts();
    EXPECT_EQ(g_calls, STRINGS{"Log|once"});
    EXPECT_EQ(errors.Take(), STRINGS{"DELAYEDSCRIPT::Run> script already running!?"});
    EXPECT_EQ(world.manager->DelayedCount(0), 0u);
    g_Kernel = nullptr;
}

TEST_F(CmdMgrTest, CleaningByOwnerAndInGame)
{
    TARGET& a = world.AddTarget("a");
    TARGET& b = world.AddTarget("b");
    // Queued while no game is playing, so the in-game cleaning further down spares it.
    Queue("Log menu", 1.0f);
    game.playing = true;
    Queue("Log a", 1.0f, false, a.id);
    Queue("Log b", 1.0f, true, b.id);
    Queue("Log play", 1.0f);
    game.playing = false;

    // a's own delays go, in every list.
    world.manager->RunScriptString(0, "a.CleanMyDelays", SAFEID());
    world.manager->CleanDelayedScripts(0, SAFEID(), true); // in-game entries of list 0 only
    Frame(1.0f);
    // "a" went by owner and "play" as an in-game entry of list 0. "b" was in-game too, but it
    // waits on the real time list, which that cleaning did not touch.
    EXPECT_EQ(g_calls, (STRINGS{"Log|menu", "Log|b"}));
    EXPECT_TRUE(errors.Take().empty());
}

// The null id matches every entry: an object without a handle cancels every pending delay,
// whoever owns it, in all four lists and in and out of a game.
TEST_F(CmdMgrTest, CleanMyDelaysWithTheNullIdCancelsEveryDelay)
{
    TARGET& a = world.AddTarget("a");
    Queue("Log menu", 1.0f);
    Queue("Log real", 1.0f, true, a.id);
    game.playing = true;
    Queue("Log play", 1.0f, false, a.id);
    world.manager->AddDelayedScriptFrames(a.id, MakeScriptValue("Log frames", 0), 1, false);
    world.manager->AddDelayedScriptFrames(SAFEID(), MakeScriptValue("Log realframes", 0), 1, true);
    game.playing = false;
    // Each list must hold something first, or the zero counts at the end would prove nothing.
    for (int list = 0; list < 4; ++list)
        ASSERT_NE(world.manager->DelayedCount(list), 0u) << list;

    CMDBASE loose;
    ASSERT_FALSE(loose.id.IsSet());
    SRESULT r;
    loose.CleanMyDelays(r, CMDARGS());
    EXPECT_TRUE(r.GetBool());
    g_calls.clear();
    // Two frames of one second take all four clocks past the due value of 1, so an entry that
    // survived would have run and been logged.
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_TRUE(g_calls.empty());
    for (int list = 0; list < 4; ++list)
        EXPECT_EQ(world.manager->DelayedCount(list), 0u) << list;
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(CmdMgrTest, FloatInterpolationWritesEachFrameAndEnds)
{
    TARGET& t = world.AddTarget("t1");
    // From 0 to 10 in 2 seconds with frames of half a second: each frame moves a quarter of the
    // way, so the writes are 2.5, 5, 7.5 and 10. The frame that reaches the full time writes the
    // end value and ends the record.
    EXPECT_TRUE(world.manager->RunScriptString(0, "t1.InterpolateAtt Speed 0 10 2", SAFEID()));
    ASSERT_EQ(world.manager->InterpolationCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        Frame(0.5f);
        EXPECT_EQ(world.manager->InterpolationCount(), 1u);
    }
    Frame(0.5f);
    EXPECT_EQ(t.writes, (std::vector<float>{2.5f, 5.0f, 7.5f, 10.0f}));
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

TEST_F(CmdMgrTest, PausedInterpolationHoldsUnlessTheControlRunsOnRealTime)
{
    TARGET& held = world.AddTarget("held");
    TARGET& control = world.AddTarget("control");
    // This flag on the target makes its interpolation follow the real step, which goes on while
    // the game is paused.
    control.realTime = true;
    SRESULT from, to;
    from.SetFloat(0);
    to.SetFloat(4);
    world.manager->StartInterpolation(&held, "Speed", from, to, 2.0f, SAFEID(), 0, 0);
    world.manager->StartInterpolation(&control, "speed", from, to, 2.0f, SAFEID(), 0, 0);
    // After one real second of two, control is halfway to 4 and gets 2; after the second it gets 4
    // and its record ends. The held target is still written in each paused frame, but with the
    // start value.
    Frame(1.0f, true);
    Frame(1.0f, true);
    EXPECT_EQ(held.writes, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(control.writes, (std::vector<float>{2.0f, 4.0f}));
    EXPECT_EQ(world.manager->InterpolationCount(), 1u);
    Frame(2.0f);
    EXPECT_EQ(held.speed, 4.0f);
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

TEST_F(CmdMgrTest, InterpolationKinds)
{
    TARGET& t = world.AddTarget("t");
    // Both ends are given as text, so the type of the attribute decides how they are read.
    auto start = [&](const char* att, const char* from, const char* to, float time, int32_t element = 0,
                     int32_t option = 0) {
        SRESULT f, e;
        f.SetString(from);
        e.SetString(to);
        world.manager->StartInterpolation(&t, att, f, e, time, SAFEID(), option, element);
    };
    start("Color", "200 0 0", "100 0 0", 1.0f);
    start("Pos", "0 0 0", "10 0 0", 1.0f);
    start("Row", "0", "8", 1.0f, 5); // element 5 of 3: the last
    start("Count", "0", "9", 1.0f);
    start("Flag", "0", "1", 1.0f);
    start("Speed", "3", "7", 0.0f); // time 0: the end value once, next frame
    // Halfway for the records of one second: 200 to 100 gives 150, 0 to 10 gives 5, and 0 to 8
    // gives 4.
    Frame(0.5f);
    EXPECT_EQ(t.color, RGB(150, 0, 0));
    EXPECT_EQ(t.pos.x, 5.0f);
    EXPECT_EQ(t.row[2], 4.0f);
    EXPECT_EQ(t.row[0], 0.0f);
    EXPECT_EQ(t.count, 4); // 4.5 toward zero
    EXPECT_FALSE(t.flag);  // 0.5 is not above 0.5
    EXPECT_EQ(t.writes, std::vector<float>{7.0f});
    // Six records were started; only Speed, with time 0, has ended.
    EXPECT_EQ(world.manager->InterpolationCount(), 5u);
    // The elapsed share is now 0.75, which is above 0.5, so the flag turns on.
    Frame(0.25f);
    EXPECT_TRUE(t.flag);
    Frame(0.25f);
    EXPECT_EQ(t.color, RGB(100, 0, 0));
    EXPECT_EQ(t.count, 9);
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);

    // A text attribute would receive a float: reported, and the record ends. A non-zero
    // option writes the zero value once. An unknown attribute ends silently.
    start("Label", "0", "1", 1.0f);
    start("Pos", "1 1 1", "2 2 2", 1.0f, 0, 3);
    start("Nothing", "0", "1", 1.0f);
    Frame(0.5f);
    EXPECT_EQ(errors.Take(), STRINGS{"interpolating unhandled type! 6"});
    // Option 3 wrote zero over the position instead of a point between 1 and 2. All three records
    // end in this one frame, including the one with the unknown attribute.
    EXPECT_EQ(t.pos.x, 0.0f);
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

// A 4-vector's text is read in the order it is written, x y z w, whether it comes as text or as
// the text form of a V4 value.
TEST_F(CmdMgrTest, FourVectorTextReadsXYZW)
{
    TARGET& t = world.AddTarget("t");
    // All eight numbers differ, so a component read in the wrong place would change the result.
    // Halfway, x is (1 + 11) / 2 = 6 and w is (4 + 14) / 2 = 9.
    SRESULT from, to, asValue;
    from.SetString("1 2 3 4");
    asValue.SetV4(VECTOR4(11, 12, 13, 14));
    char text[128];
    ASSERT_GT(asValue.ToText(text, sizeof text), 0);
    to.SetString(text);
    world.manager->StartInterpolation(&t, "Edge", from, to, 1.0f, SAFEID(), 0, 0);
    Frame(0.5f);
    EXPECT_EQ(t.edge, VECTOR4(6, 7, 8, 9));
    Frame(0.5f);
    EXPECT_EQ(t.edge, VECTOR4(11, 12, 13, 14));
}

// Each colour channel moves by the truncated step: from + trunc((to - from) * t).
TEST_F(CmdMgrTest, ColorChannelsMoveByTheTruncatedStep)
{
    // The step is truncated toward zero, not the sum. In the first case 200 to 101 at one half is
    // a step of -49.5, cut to -49, giving 151; truncating the sum 150.5 would give 150. In the
    // second case 10 to 9 is a step of -0.5, cut to 0, so the channel stays at 10.
    const struct {
        const char* from;
        const char* to;
        float elapsed; // of one second
        RGB expected;
    } cases[] = {
        {"200 0 255", "101 255 0", 0.5f, RGB(151, 127, 128)},
        {"101 10 255", "200 9 0", 0.5f, RGB(150, 10, 128)},
        {"255 0 3", "0 255 0", 0.25f, RGB(192, 63, 3)},
        {"100 200 50", "100 0 51", 0.75f, RGB(100, 50, 50)},
    };
    // Each case gets a target of its own. Records run for one second and the frames are shorter,
    // so an earlier record is still writing its own target when the next case starts.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        TARGET& t = world.AddTarget(("c" + std::to_string(number++)).c_str());
        SRESULT f, e;
        f.SetString(c.from);
        e.SetString(c.to);
        world.manager->StartInterpolation(&t, "Color", f, e, 1.0f, SAFEID(), 0, 0);
        Frame(c.elapsed);
        EXPECT_EQ(t.color, c.expected);
    }
}

TEST_F(CmdMgrTest, RemovingInterpolations)
{
    TARGET& t = world.AddTarget("door");
    TARGET& other = world.AddTarget("other");
    SRESULT from, to;
    from.SetFloat(0);
    to.SetFloat(1);
    world.manager->StartInterpolation(&t, "Speed", from, to, 5.0f, t.id, 0, 0);
    world.manager->StartInterpolation(&t, "Count", from, to, 5.0f, t.id, 0, 0);
    world.manager->StartInterpolation(&other, "Speed", from, to, 5.0f, SAFEID(), 0, 0);
    // Target name, attribute name and context must all match. The context given here is not the
    // one the record was started with, so all three records stay.
    world.manager->RemoveInterpolation("door", "speed", other.id); // another context: nothing
    EXPECT_EQ(world.manager->InterpolationCount(), 3u);
    // The names match without regard to case. This takes the Speed record of door and leaves its
    // Count record for the drop by id below.
    world.manager->RemoveInterpolation("DOOR", "SPEED", t.id);
    EXPECT_EQ(world.manager->InterpolationCount(), 2u);
    // The record of the other target was started with the null id as context, and it is not taken
    // along.
    world.manager->DropInterpolations(t.id);
    EXPECT_EQ(world.manager->InterpolationCount(), 1u);
    world.RemoveTarget(other); // its record ends at the next step
    Frame(0.1f);
    EXPECT_EQ(world.manager->InterpolationCount(), 0u);
}

TEST_F(CmdMgrTest, ScriptTemplatesByNameAndById)
{
    RESOURCESSTANDIN resources;
    g_Resources = &resources;
    TARGET& t = world.AddTarget("t");
    SCRIPTTEMPLATE init;
    init.SetName("Init");
    // "my" stands for the context the script is run with, so SetPos is logged for t only if the
    // caller's id gets through to the template's script.
    init.script = MakeScriptValue("Log ran;my.SetPos 1 2 3", 0);
    init.id = SAFEID(5, 9, 4);
    SCRIPTTEMPLATE broken;
    broken.SetName("broken");
    broken.script = MakeScriptValue("Fail", 0);
    broken.id = SAFEID(6, 10, 4);
    resources.scripts.templates = {&init, &broken};

    EXPECT_TRUE(world.manager->RunScriptMasterByName("INIT", t.id));
    EXPECT_EQ(g_calls, (STRINGS{"Log|ran", "SetPos:t"}));
    g_calls.clear();
    EXPECT_TRUE(world.manager->RunScriptString(0, "t.RunScript init", SAFEID())); // the object as context
    EXPECT_EQ(g_calls, (STRINGS{"Log|ran", "SetPos:t"}));
    EXPECT_TRUE(world.manager->RunScriptMasterById(SAFEID(5, 9, 4), t.id));
    EXPECT_TRUE(errors.Take().empty());
    // The template is found but its command fails: the result is false, and the report quotes the
    // failing source instead of saying that no template was found.
    EXPECT_FALSE(world.manager->RunScriptMasterByName("broken", SAFEID()));
    EXPECT_EQ(errors.Take(), STRINGS{"Vossik> Error in \"Fail\" "});

    // A stale serial, a slot past 0x3fff and a handle of no type find nothing.
    for (const SAFEID& id : {SAFEID(4, 9, 4), SAFEID(5, 0x4000, 4), SAFEID(5, 9, 0)})
        EXPECT_FALSE(world.manager->RunScriptMasterById(id, SAFEID()));
    // One report for each of the three handles.
    EXPECT_EQ(errors.Take(), STRINGS(3, "could not find script master to run (by id)"));
    g_Resources = nullptr;
}

namespace {
// Logs how many classes exist when it is called, which shows whether another registration came
// first. Type 3 is registered before type 1 so that an Init order by type differs from the order
// of registration.
void RegisterStandInLanguages()
{
    g_calls.push_back("classes:" + std::to_string(g_RunnerRegistry.count));
    g_CmdMgr->RegisterInterpreter(3, new STANDININTERPRETER("three"));
    g_CmdMgr->RegisterInterpreter(1, new STANDININTERPRETER("lua"));
}
} // namespace

TEST(CmdMgrInit, RegistrationFirstThenEachInterpreterInTypeOrder)
{
    g_calls.clear();
    // The callback list is global, so it is emptied before and after; otherwise registrations
    // would carry over between tests.
    ClassRegistrationCallbacks.Clear();
    ClassRegistrationCallbacks.Append(RegisterStandInLanguages);
    {
        CMDMGR manager;
        // Must be set before Init(), because the callback registers its languages through this
        // pointer.
        g_CmdMgr = &manager;
        manager.Init();
        // The engine's classes come first: the manager put their registration at the front.
        EXPECT_EQ(g_calls, (STRINGS{"classes:104", "Init:lua", "Init:three"}));
        // Nothing here registers type 0, so Init() itself must have brought in the one-line
        // language.
        EXPECT_STREQ(manager.InterpreterShortName(0), "vsk");
        g_CmdMgr = nullptr;
    }
    ClassRegistrationCallbacks.Clear();
}

namespace vossik {
// Reaches the delayed lists Validate walks, to break an entry by hand.
struct CMDMGRTESTLINKS {
    // Gives the entry at the front of a list, which must not be empty. It is a reference into the
    // list, good only while that entry stays there.
    static DELAYEDSCRIPT& First(CMDMGR& manager, int list) { return manager.m_delayed[list].begin()->second; }
};
} // namespace vossik

// Each break is mended before the next, so the manager frees whole lists at the end.
TEST_F(CmdMgrTest, ValidateFindsABrokenDelayedEntry)
{
    auto* lua = new STANDININTERPRETER("lua");
    world.manager->RegisterInterpreter(1, lua);
    Queue("Log queued", 1.0f);
    // Files thread 77 on the real frame list. Together with the queued script this gives one entry
    // of each kind to break: one holding a script and one holding a thread.
    ASSERT_TRUE(world.manager->YieldDelayedFrames(1, 5, true, SAFEID()));
    // A due that is not a number is filed and checked like any other.
    Queue("Log never", std::nanf(""), true);
    DELAYEDSCRIPT& queued = CMDMGRTESTLINKS::First(*world.manager, CMDMGR::GAMETIME);
    DELAYEDSCRIPT& suspended = CMDMGRTESTLINKS::First(*world.manager, CMDMGR::REALFRAMES);
    const char* why = nullptr;
    // The lists must be valid before anything is broken, or a failure in the loop would say
    // nothing about the break.
    ASSERT_TRUE(world.manager->Validate(&why)) << why;

    // Kept so that the case that clears the pointer can put the same script back; the list would
    // otherwise lose it.
    SCRIPTVALUE* script = queued.script;
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    // Each case changes the live entry by reference. The first moves due to 2 while the entry
    // stays filed under 1. The next two break the rule that an entry holds either a script or a
    // thread, not both and not neither. The others give a thread a type outside the valid range
    // and mark an entry as done while it is still running.
    const Case cases[] = {
        {"filed under another due", [&] { queued.due = 2.0f; }, [&] { queued.due = 1.0f; }},
        {"script and thread", [&] { queued.thread = 9; }, [&] { queued.thread = 0; }},
        {"neither script nor thread", [&] { queued.script = nullptr; }, [&] { queued.script = script; }},
        {"thread of no script type", [&] { suspended.scriptType = kScriptTypeCount; },
         [&] { suspended.scriptType = 1; }},
        {"done while running",
         [&] {
             suspended.done = true;
             suspended.running = true;
         },
         [&] {
             suspended.done = false;
             suspended.running = false;
         }},
    };
    for (const Case& c : cases) {
        c.breakIt();
        // Cleared for each case, so a reason found afterwards must come from this call and not
        // from the one before.
        why = nullptr;
        EXPECT_FALSE(world.manager->Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        // Shows that the mend worked, so the next case starts from valid lists and fails only
        // through its own break.
        EXPECT_TRUE(world.manager->Validate(&why)) << c.name << ": " << why;
    }
}

// Keyframed effects: the command-list text, the compiled list of a track (start keys, length,
// loop goto), instances played by owners, and the track animation state with its tweens.
#include "KeyFxWorld.h"

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace vossik;
using namespace vossik_test;

namespace {

// Test fixture that joins GoogleTest with the effect world. A fresh one is built for each test, so
// actors, tracks and effect names such as "a" and "fxa" can be reused from test to test.
struct KeyFxTest : ::testing::Test, KEYFXWORLD {
    // Matches by substring, so a caller gives just the part of a report that matters. An empty
    // list gives false.
    bool Said(const std::vector<std::string>& errors, const std::string& text)
    {
        for (const std::string& m : errors)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Walks k places from the start of the list, which is ordered by key time. There is no bounds
// check, so k must be below the list's size. A command of another class gives null, which callers
// assert on. ADDACTOR and ADDGUI derive from KEYADDCOMMAND, so asking for the base class accepts
// those too.
template <class T>
const T* Only(const KEYFXMASTER::COMMANDLIST& list, int32_t k)
{
    auto it = list.begin();
    std::advance(it, k);
    return dynamic_cast<const T*>(it->second.get());
}

} // namespace

// ---- the command-list text ----

TEST_F(KeyFxTest, EntriesParseIntoCommandsOrReports)
{
    // One script entry and what it should become. The numbers are already converted: frames and
    // times in the script count thirtieths of a second, so "time 15" is expected as 0.5.
    struct CASE {
        const char* script;
        const char* type;   // the class of the only command, null: none filed
        int32_t frame;
        float duration;     // interpolations and gotos (goto: target time)
        VECTOR3 target;     // interpolations
        const char* report; // part of the one report expected, null: none
    };
    // The rows cover rounding and damaged text. Frame 15.6 becomes 16 and -1 becomes 0; keywords
    // match in either case. An unknown option is reported but the command is still filed, while an
    // unknown command is reported and dropped. In "0 add; 5 fade" the space after the semicolon
    // makes 5 be read as the command name. "0add" and "0 " give neither a command nor a report,
    // and a vector with two numbers gives a zero target.
    const CASE cases[] = {
        {"15.6 fade target 0.5 time 15", "KEYOPACITYINTERPOLATE", 16, 0.5f, {0.5f, 1, 1}, nullptr},
        {"-1 add", "KEYADDCOMMAND", 0, 0, {}, nullptr},
        {"3 FADE TARGET 0.25 TIME 6", "KEYOPACITYINTERPOLATE", 3, 0.2f, {0.25f, 1, 1}, nullptr},
        {"0 fade target 0.5 speed 2", "KEYOPACITYINTERPOLATE", 0, 0.0f, {0.5f, 1, 1},
         "Incorrect argument speed on command fade target 0.5 speed 2"},
        {"0 jump", nullptr, 0, 0, {}, "Unknown command jump on scfx master fxa"},
        {"0 add; 5 fade", "KEYADDCOMMAND", 0, 0, {}, "Unknown command 5 on scfx master fxa"},
        {"0 add pos '1 2 3", nullptr, 0, 0, {}, "Unknown command  on scfx master fxa"},
        {"0 moveTo target (1 2 3) relative 1 lineal 0 time 45", "KEYPOSINTERPOLATE", 0, 1.5f, {1, 2, 3}, nullptr},
        {"2 scale target '2 2 2' relative 1", "KEYSCALEINTERPOLATE", 2, 0.0f, {2, 2, 2}, nullptr},
        {"1 rotateTo target (90 0 0) time 3", "KEYANGINTERPOLATE", 1, 0.1f, {90, 0, 0}, nullptr},
        {"0 moveTo target (1 2)", "KEYPOSINTERPOLATE", 0, 0.0f, {0, 0, 0}, nullptr},
        {"9 goto time 15", "KEYGOTOCMD", 9, 0.5f, {}, nullptr},
        {"0add", nullptr, 0, 0, {}, nullptr},
        {"0 ", nullptr, 0, 0, {}, nullptr},
        {"\n\t4 addActor opacity 0.5", "ADDACTOR", 4, 0, {}, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.script);
        Track("t", c.script);
        KEYFXMASTER* t = Effect("fxa", {{"t", SAFEID()}});
        // Takes away what was reported while the track and effect were set up, so that the next
        // call returns the reports of the parse alone.
        Errors();
        t->ParseCommandList();
        const std::vector<std::string> said = Errors();
        if (c.report)
            EXPECT_TRUE(Said(said, c.report)) << (said.empty() ? "" : said[0]);
        else
            EXPECT_TRUE(said.empty()) << said[0];
        const KEYFXMASTER::COMMANDLIST& list = t->Commands();
        // Has to be an ASSERT: the code below dereferences begin(), which is not allowed on an
        // empty list.
        ASSERT_EQ(list.size(), c.type ? 1u : 0u);
        if (c.type) {
            const KEYBASECOMMAND* cmd = list.begin()->second.get();
            // The text of typeid names is left to the implementation and may be mangled, so the
            // class name is searched for inside it instead of compared.
            EXPECT_NE(std::string(typeid(*cmd).name()).find(c.type), std::string::npos) << typeid(*cmd).name();
            EXPECT_EQ(cmd->frame, c.frame);
            // The list key is the start in seconds, taken from the rounded frame: 15.6 is filed at
            // 16 / 30, about 0.533, not at 0.52.
            EXPECT_FLOAT_EQ(list.begin()->first, float(c.frame) / 30.0f);
            EXPECT_EQ(cmd->track, 0);
            if (auto* tween = dynamic_cast<const KEYINTERPOLATECMD*>(cmd)) {
                EXPECT_NEAR(tween->duration, c.duration, 1e-6f);
                ExpectNear(tween->target, c.target);
            }
            // Gotos use the duration column for their target time, so "goto time 15" must give 0.5
            // s.
            if (auto* jump = dynamic_cast<const KEYGOTOCMD*>(cmd)) {
                EXPECT_NEAR(jump->targetTime, c.duration, 1e-6f);
            }
        }
        // The next row makes an effect under the same name, so this one has to go first.
        effects->UnloadMaster(t);
    }
}

TEST_F(KeyFxTest, AddOptionsAndTheirDefaults)
{
    // The three commands have different frames, 0, 1 and 2, which fixes their places in the list
    // for the lookups by index below. The track is bound to no object, so no start key is added
    // between them.
    Track("t", "0 add ang (10 20) scale (1 2 3);1 add pos (1 2 3) ang (90 0 0) opacity 0.5;"
               "2 moveTo target (1 2 3) relative 1 lineal 0 time 3");
    KEYFXMASTER* t = Effect("fxa", {{"t", SAFEID()}});
    t->ParseCommandList();
    const auto* first = Only<KEYADDCOMMAND>(t->Commands(), 0);
    const auto* second = Only<KEYADDCOMMAND>(t->Commands(), 1);
    const auto* move = Only<KEYPOSINTERPOLATE>(t->Commands(), 2);
    ASSERT_TRUE(first && second && move);
    EXPECT_TRUE(first->rotation == QUATERNION()) << "fewer than three angles leave the identity";
    ExpectNear(first->scale, VECTOR3(1, 2, 3));
    // The flags tell an option that was left out from one given with the default value, which is
    // how an add can leave a channel of the object alone.
    EXPECT_FALSE(first->hasPosition || first->hasOpacity);
    EXPECT_NEAR(second->rotation.GetYaw(), 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(second->opacity, 0.5f);
    EXPECT_TRUE(move->relative);
    EXPECT_FALSE(move->lineal);
}

// A track's number is its place in the effect, not a count of the templates found. The missing
// template keeps number 0, so the add from "t1" must carry 1; otherwise it would act on the wrong
// track's object.
TEST_F(KeyFxTest, MissingTrackTemplateIsReportedAndStillCounts)
{
    Track("t1", "0 add");
    KEYFXMASTER* t = Effect("fxa", {{"missing", SAFEID()}, {"t1", SAFEID()}});
    Errors();
    t->ParseCommandList();
    const std::vector<std::string> said = Errors();
    EXPECT_TRUE(Said(said, "KEYFXMASTER::ParseCommandList> could not find KEYFXTRACKMASTER 'missing'"));
    ASSERT_EQ(t->Commands().size(), 1u);
    EXPECT_EQ(t->Commands().begin()->second->track, 1);
}

// ---- one track played on an actor ----

TEST_F(KeyFxTest, TrackGrowsTheLengthAndFinishesAtIt)
{
    ACTOR* a = Actor("a");
    Track("t", "0 add pos (0 1 0) opacity 1;30 fade target 0 time 15;45 moveTo target (0 2 0) lineal 1 time 30");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    // Shorter than the track on purpose. The last move starts at frame 45 and takes 30, so it ends
    // at frame 75, which is 2.5 s, and the length must grow from 2.0 to that.
    t->SetTotalLength(2.0f);
    KEYFXRESOURCE* fx = Instance(t);
    ASSERT_NE(fx, nullptr);
    EXPECT_FLOAT_EQ(t->GetTotalLength(), 2.5f);
    ASSERT_NE(fx->TrackState(0), nullptr) << "the add made the track at time 0";
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(0, 1, 0));
    // 0.125 has an exact binary form, so 20 steps sum to exactly 2.5 and the instance must finish
    // on step 20, neither one earlier nor one later.
    for (int k = 1; k <= 20; ++k) {
        Step(fx, 0.125f);
        EXPECT_EQ(fx->finished, k == 20) << k;
        if (k == 12) { // 1.5 s: the fade is over
            EXPECT_FLOAT_EQ(a->GetBehaviorOpacity(), 0.0f);
        }
    }
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(0, 2, 0));
    const float end = fx->playTime;
    Step(fx, 0.125f);
    EXPECT_EQ(fx->playTime, end) << "a finished instance keeps still";
}

// With a goto behind it the add is not tied to the actor. An ADDACTOR command is filed after it
// instead, holding the actor's position from when the list was compiled, so the track starts at
// (5, 5, 5) and not at the add's (0, 1, 0).
TEST_F(KeyFxTest, GotoAfterTheAddGivesTheTrackAStartKey)
{
    ACTOR* a = Actor("a");
    a->SetBehaviorPosition(VECTOR3(5, 5, 5));
    Track("t", "0 add pos (0 1 0) opacity 1;30 fade target 0 time 15;45 moveTo target (0 2 0) lineal 1 time 30;"
               "90 goto time 0");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    t->SetTotalLength(2.0f);
    t->ParseCommandList();
    const auto* add = Only<KEYADDCOMMAND>(t->Commands(), 0);
    const auto* start = Only<ADDACTOR>(t->Commands(), 1);
    ASSERT_TRUE(add && start);
    EXPECT_FALSE(add->target.IsSet()) << "a goto after the add leaves it unbound";
    EXPECT_EQ(start->target, a->id);
    ExpectNear(start->position, VECTOR3(5, 5, 5));
    KEYFXRESOURCE* fx = Instance(t);
    ASSERT_NE(fx->TrackState(0), nullptr);
    ExpectNear(fx->TrackState(0)->position, VECTOR3(5, 5, 5));
    // 20 steps of 0.125 s make 2.5 s, the end of the move at frame 75. The goto at frame 90 does
    // not lengthen the effect.
    for (int k = 0; k < 20; ++k)
        Step(fx, 0.125f);
    EXPECT_TRUE(fx->finished) << "the goto at 3 s is never reached";
}

TEST_F(KeyFxTest, LoopGotoRewindsWithTheOvershoot)
{
    ACTOR* a = Actor("a");
    Track("t", "0 add pos (0 1 0) opacity 1;30 fade target 0 time 15;45 moveTo target (0 2 0) lineal 1 time 30");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    t->SetTotalLength(2.0f);
    t->SetLoop(true);
    KEYFXRESOURCE* fx = Instance(t);
    // Looping files a goto at the end of the list, at the grown length: 2.5 s is frame 75, not
    // frame 60 from the 2.0 s set above.
    auto last = t->Commands().end();
    --last;
    EXPECT_EQ(last->second->frame, 75);
    EXPECT_NE(dynamic_cast<const KEYGOTOCMD*>(last->second.get()), nullptr);
    for (int k = 0; k < 4; ++k)
        Step(fx, 0.625f); // 2.5 s: exactly at the goto
    // The time runs to 2.5 + 0.25 + 0.5 = 3.25 s, and taking off the 2.5 s of one run leaves 0.75
    // s. Setting the time to 0 at the goto would lose the part of a step that went past it.
    Step(fx, 0.25f);
    Step(fx, 0.5f); // 0.75 s into the second run
    EXPECT_FALSE(fx->finished);
    EXPECT_NEAR(fx->playTime, 0.75f, 1e-5f);
    for (int k = 0; k < 5; ++k)
        Step(fx, 0.5f); // 3.25 s: rewound to 0.75
    EXPECT_NEAR(fx->playTime, 0.75f, 1e-5f);
    // The first run ended at (0, 2, 0). Being back at (0, 1, 0) shows that the add at time 0 ran
    // again; the move does not start before 1.5 s.
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(0, 1, 0));
}

TEST_F(KeyFxTest, LengthBetweenFramesFinishesBeforeTheLoopGoto)
{
    ACTOR* a = Actor("a");
    Track("t", "0 add pos (0 1 0)");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    // 1.02 s is 30.6 frames, so the loop goto is rounded up to frame 31, about 1.033 s. The second
    // step lands on 1.025 s, past the length but short of the goto, and the instance finishes
    // instead of rewinding.
    t->SetTotalLength(1.02f);
    t->SetLoop(true);
    KEYFXRESOURCE* fx = Instance(t);
    EXPECT_EQ(std::prev(t->Commands().end())->second->frame, 31);
    Step(fx, 0.5f);
    Step(fx, 0.525f);
    EXPECT_TRUE(fx->finished);
    EXPECT_NEAR(fx->playTime, 1.025f, 1e-5f);
}

// Because the first add is not bound, the track has no state and the actor stays at the origin
// until frame 20, where the second add creates the state and places it.
TEST_F(KeyFxTest, OnlyTheLaterOfTwoAddsIsBound)
{
    ACTOR* a = Actor("a");
    Track("t", "0 add pos (1 0 0);20 add pos (2 0 0)");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    KEYFXRESOURCE* fx = Instance(t);
    EXPECT_EQ(fx->TrackState(0), nullptr);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3());
    for (int k = 0; k < 20; ++k)
        Step(fx, 1.0f / 30.0f);
    ASSERT_NE(fx->TrackState(0), nullptr);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(2, 0, 0));
}

// The script has no add, so the track state comes from a start key. Creating the instance makes
// that state but leaves the opacity at 1; the fade, which has no time and so is instant, shows
// after the first step.
TEST_F(KeyFxTest, KeyZeroFadeBeforeTheStartKeyActsInTheFirstStep)
{
    ACTOR* a = Actor("a");
    a->SetBehaviorOpacity(1.0f);
    Track("t", "0 fade target 0.25");
    KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
    KEYFXRESOURCE* fx = Instance(t);
    ASSERT_NE(fx->TrackState(0), nullptr);
    EXPECT_FLOAT_EQ(a->GetBehaviorOpacity(), 1.0f);
    Step(fx, 0.1f);
    EXPECT_FLOAT_EQ(a->GetBehaviorOpacity(), 0.25f);
}

// An add without pos, scale or opacity leaves those channels as the object has them.
TEST_F(KeyFxTest, AddKeepsTheChannelsItDoesNotGive)
{
    ACTOR* a = Actor("a");
    a->SetBehaviorPosition(VECTOR3(3, 4, 5));
    a->SetBehaviorScale(VECTOR3(2, 2, 2));
    a->SetBehaviorOpacity(0.75f);
    Track("t", "0 add ang (90 0 0)");
    KEYFXRESOURCE* fx = Instance(Effect("fxa", {{"t", a->id}}));
    // The second step checks that the channels still hold when the track state is written to the
    // actor again.
    Step(fx, 0.1f);
    Step(fx, 0.1f);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(3, 4, 5));
    ExpectNear(a->GetBehaviorScale(), VECTOR3(2, 2, 2));
    EXPECT_FLOAT_EQ(a->GetBehaviorOpacity(), 0.75f);
    EXPECT_NEAR(a->GetBehaviorRotation().GetYaw(), 90.0f, 1e-3f);
}

// Gotos that jump to their own key or past it, and the loop goto of a length under half a frame,
// end: each is skipped while it runs.
TEST_F(KeyFxTest, SelfReachingGotosEnd)
{
    ACTOR* a = Actor("a");
    // The first script jumps ahead from frame 10 to 20. The second mixes a goto to its own key,
    // one back to 0 and one forward. The third gets a loop goto below: 0.01 s is 0.3 frames, which
    // rounds to frame 0, so the goto targets its own key.
    const char* scripts[] = {"0 add pos (1 0 0);10 goto time 20", "0 add;3 goto time 3;6 goto time 0;9 goto time 12",
                             "0 add"};
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Track("t", script);
        KEYFXMASTER* t = Effect("fxa", {{"t", a->id}});
        if (std::string(script) == "0 add") {
            t->SetTotalLength(0.01f);
            t->SetLoop(true);
        }
        KEYFXRESOURCE* fx = Instance(t);
        // 60 steps are 2 s of play. A goto that kept triggering itself within a step would hang
        // here, and one that kept adding time would break the bounds checked below.
        for (int k = 0; k < 60; ++k)
            Step(fx, 1.0f / 30.0f);
        EXPECT_TRUE(std::isfinite(fx->playTime));
        EXPECT_LT(fx->playTime, 5.0f);
        effects->UnloadMaster(t);
    }
}

// ---- instances and the manager ----

TEST_F(KeyFxTest, PlayingBindsTracksAndStartsOneInstance)
{
    // The effect made for an owner is found under the owner's name, here "a". Playing on an object
    // whose container already has a running effect changes that effect's bindings and starts no
    // second instance, so the call returns an unset id and copiesInUse stays at 1.
    ACTOR* a = Actor("a");
    a->SetResources(0, LITESTRING("PLCD:box"));
    // The slot's copy is fetched just below, so a frame has to run first to put it there.
    Frame(0.1f);
    RESOURCE* box = a->GetResourceInSlot(0);
    ASSERT_NE(box, nullptr);
    Track("t", "0 add");
    Track("u", "0 add");
    const SAFEID first = effects->KEYFXMANAGER::PlayKeyFx("t", false, a->id, 0);
    ASSERT_TRUE(first.IsSet());
    KEYFXMASTER* t = effects->GetMaster("a");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->copiesInUse, 1);
    EXPECT_FALSE(effects->KEYFXMANAGER::PlayKeyFx("t", false, a->id, 0).IsSet()) << "the same binding again";
    EXPECT_EQ(t->copiesInUse, 1);
    // The slot's copy belongs to the same container: track 0 is bound to it and the list rebuilt.
    EXPECT_FALSE(effects->KEYFXMANAGER::PlayKeyFx("u", true, box->id, 0).IsSet());
    EXPECT_EQ(t->trackObjects[0], box->id);
    EXPECT_STREQ(t->GetTracks(0).CStr(), "u");
    EXPECT_EQ(t->copiesInUse, 1);
    // The rebuilt list must aim at the new object; an add left from the old list would still name
    // the actor.
    EXPECT_EQ(Only<KEYADDCOMMAND>(t->Commands(), 0)->target, box->id);
}

// For these objects the member flag makes no difference, so each row is checked with both values.
// An actor is its own container, an attached copy belongs to its actor, and a loose copy or a
// template has none.
TEST_F(KeyFxTest, ContainersOfOwners)
{
    ACTOR* a = Actor("a");
    a->SetResources(0, LITESTRING("PLCD:box"));
    Frame(0.1f);
    RESOURCE* attached = a->GetResourceInSlot(0);
    RESOURCE* loose = registry->GetResourceByName("PLCD:box");
    ASSERT_TRUE(attached && loose);
    struct CASE {
        const char* what;
        CMDBASE* object;
        CMDBASE* container;
    };
    const CASE cases[] = {
        {"actor", a, a},
        {"copy on an actor", attached, a},
        {"copy on nothing", loose, nullptr},
        {"a template", props->FindMaster("box"), nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KEYFXMANAGER::FindContainer(c.object, false), c.container);
        EXPECT_EQ(KEYFXMANAGER::FindContainer(c.object, true), c.container);
    }
    Errors();
    // The two failures are distinct: an unset id finds no object, while the loose copy is found
    // but has no container. Both give null, each with its own report.
    EXPECT_EQ(effects->GetKeyFxMaster(SAFEID(), false), nullptr);
    EXPECT_EQ(effects->GetKeyFxMaster(loose->id, false), nullptr);
    const std::vector<std::string> said = Errors();
    EXPECT_TRUE(Said(said, "KEYFXMANAGER::GetKeyFxMaster> could not find object"));
    EXPECT_TRUE(Said(said, "KEYFXMANAGER::GetKeyFxMaster> could not find container object from '"));
    // The test holds this copy itself, as no actor owns it, and gives it back after the last use
    // of its id.
    loose->Release();
}

TEST_F(KeyFxTest, StopThenPauseAllPausesAndBadTrackNumbers)
{
    KEYFXMASTER* t = Effect("fxa", {});
    KEYFXRESOURCE* fx = Instance(t);
    // Stop does not mark the instance as finished, and the toggle for all effects that follows
    // must leave it paused.
    fx->Stop();
    TogglePauseAllKeyFx();
    EXPECT_TRUE(fx->paused);
    EXPECT_FALSE(fx->finished);
    Errors();
    // Number 8 is refused with a report, and the track count must stay 0 so that nothing later
    // reads a track that was not stored.
    fx->SetTrack(8, std::make_unique<KEYTRACKSTATE>(SAFEID(), VECTOR3(), QUATERNION(), VECTOR3(), 1.0f));
    EXPECT_TRUE(Said(Errors(), "Invalid track number 8"));
    EXPECT_EQ(fx->trackCount, 0);
}

// With no tracks and no length set, the effect lasts 5 s: ten steps of 0.5 s, which sum exactly.
TEST_F(KeyFxTest, TemplateWithoutTracksFinishesAtFiveSeconds)
{
    KEYFXRESOURCE* fx = Instance(Effect("fxa", {}));
    for (int k = 1; k <= 10; ++k) {
        Step(fx, 0.5f);
        EXPECT_EQ(fx->finished, k == 10) << k;
    }
}

// ---- track state ----

TEST_F(KeyFxTest, EasedMoveFollowsTheTwoParabolas)
{
    ACTOR* a = Actor("a");
    // The curve has to hold at different step sizes, from 60 steps a second down to four steps for
    // the whole move.
    for (float dt : {1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.25f}) {
        SCOPED_TRACE(dt);
        KEYTRACKSTATE state(a->id, VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f);
        // The arguments after the target are duration, relative, lineal and the time by which the
        // start is late.
        state.StartMove(VECTOR3(10, 0, 0), 1.0f, false, false, 0.0f);
        double t = 0.0;
        bool reached = false;
        for (int k = 0; k < 200 && !reached; ++k) {
            state.Step(dt);
            t += dt;
            const float x = a->GetBehaviorPosition().x;
            // At the end the position must be exactly 10, not just near it, and the tween must be
            // gone. The small margin absorbs rounding in the summed time.
            if (t >= 1.0 - 1e-9) {
                EXPECT_EQ(x, 10.0f);
                reached = true;
            } else {
                // Speeds up over the first half and slows down over the second. At 0.25 s x is
                // 1.25, at 0.75 s it is 8.75, and both formulas give 5 at 0.5 s. The tolerance
                // leaves room for the error of moving in steps.
                const double expected = t < 0.5 ? 10.0 * 2.0 * t * t : 10.0 * (1.0 - 2.0 * (1.0 - t) * (1.0 - t));
                EXPECT_NEAR(x, expected, 0.15) << t;
            }
        }
        EXPECT_TRUE(reached);
        EXPECT_FALSE(state.HasMove());
    }
}

TEST_F(KeyFxTest, TweensOfTheTrack)
{
    ACTOR* a = Actor("a");
    KEYTRACKSTATE state(a->id, VECTOR3(), QUATERNION(), VECTOR3(1, 1, 3), 1.0f);
    state.StartMove(VECTOR3(10, 0, 0), 1.0f, false, true, 0.0f);
    state.Step(0.25f);
    state.Step(0.25f);
    EXPECT_EQ(a->GetBehaviorPosition().x, 5.0f) << "lineal half way";

    a->SetBehaviorScale(VECTOR3(1, 1, 3));
    // A relative scale multiplies each axis: (1, 1, 3) by 2 gives (2, 2, 6).
    state.StartScale(VECTOR3(2, 2, 2), 0.5f, true, 0.0f);
    state.Step(0.5f);
    ExpectNear(a->GetBehaviorScale(), VECTOR3(2, 2, 6));

    state.rotation = QUATERNION::FromAngles(170.0f, 0.0f, 0.0f);
    // The duration comes first here, unlike in StartMove. Angles are blended as plain numbers, so
    // half way from 170 to -170 is 0; the short way round would pass through 180.
    state.StartRotate(1.0f, VECTOR3(-170, 0, 0), 0.0f);
    state.Step(0.5f);
    EXPECT_NEAR(a->GetBehaviorRotation().GetYaw(), 0.0f, 1e-3f) << "the long way round";

    ASSERT_EQ(state.position.x, 10.0f) << "the first move is over";
    // A late start is caught up at once, without a Step: 0.2 s of a 1 s move from 10 to 20 gives
    // 12.
    state.StartMove(VECTOR3(20, 0, 0), 1.0f, false, true, 0.2f);
    EXPECT_NEAR(a->GetBehaviorPosition().x, 12.0f, 1e-4f) << "keyed 0.2 s late";

    // A fade with duration 0 sets the opacity inside the call.
    state.StartFade(0.0f, 0.3f, 0.0f);
    EXPECT_FLOAT_EQ(a->GetBehaviorOpacity(), 0.3f);
}

// The offset of a relative move is multiplied by the scale, so 1 along z becomes 2. With no
// duration it is written to the actor but not to the track's own position, and the next step
// writes that position back, which undoes the move.
TEST_F(KeyFxTest, InstantRelativeMoveLastsOneStep)
{
    ACTOR* a = Actor("a");
    KEYTRACKSTATE state(a->id, VECTOR3(1, 0, 0), QUATERNION(), VECTOR3(2, 2, 2), 1.0f);
    a->SetBehaviorPosition(VECTOR3(1, 0, 0));
    a->SetBehaviorScale(VECTOR3(2, 2, 2));
    state.StartMove(VECTOR3(0, 0, 1), 0.0f, true, true, 0.0f);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(1, 0, 2));
    ExpectNear(state.position, VECTOR3(1, 0, 0));
    state.Step(1.0f / 30.0f);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(1, 0, 0));
}

// Each step writes to the object the handle names at that step: another actor, a placed copy
// (its behaviour part at another offset), an actor made in a removed one's place, none once gone.
TEST_F(KeyFxTest, EachStepWritesToTheObjectItsHandleNamesThen)
{
    ACTOR* a = Actor("a");
    ACTOR* b = Actor("b");
    auto* box = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName("PLCD:box"));
    ASSERT_NE(box, nullptr);
    KEYTRACKSTATE state(a->id, VECTOR3(1, 2, 3), QUATERNION(), VECTOR3(1, 1, 1), 1.0f);
    state.Step(0.1f);
    ExpectNear(a->GetBehaviorPosition(), VECTOR3(1, 2, 3));

    const struct {
        const char* what;
        std::function<BEHAVIOR2OBJECT*()> bind; // rebinds the state; the object it should move
    } steps[] = {
        {"another actor", [&] { state.object = b->id; return static_cast<BEHAVIOR2OBJECT*>(b); }},
        {"a placed copy", [&] { state.object = box->id; return static_cast<BEHAVIOR2OBJECT*>(box); }},
        {"the first actor again", [&] { state.object = a->id; return static_cast<BEHAVIOR2OBJECT*>(a); }},
        {"an actor made after the first went",
         [&] {
             // This row must come last: the actor behind a is gone afterwards, and the row before
             // it still uses that pointer.
             scene.RemoveActor(a);
             ACTOR* c = Actor("c");
             state.object = c->id;
             return static_cast<BEHAVIOR2OBJECT*>(c);
         }},
    };
    float x = 10.0f;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        BEHAVIOR2OBJECT* moved = s.bind();
        // Read after the rebinding and before the step, so a write to an object the state no
        // longer names shows up as a difference.
        const VECTOR3 others[2] = {b->GetBehaviorPosition(), box->GetBehaviorPosition()};
        state.position = VECTOR3(x, 0, 0);
        state.Step(0.1f);
        ExpectNear(moved->GetBehaviorPosition(), VECTOR3(x, 0, 0));
        if (moved != b)
            ExpectNear(b->GetBehaviorPosition(), others[0]);
        if (moved != box)
            ExpectNear(box->GetBehaviorPosition(), others[1]);
        // Each round uses a new x, from 10 to 40, so a value left from an earlier round cannot
        // pass for a fresh write.
        x += 10.0f;
    }
    const SAFEID last = state.object;
    scene.RemoveActor(scene.GetActor(last));
    state.position = VECTOR3(99, 0, 0);
    state.Step(0.1f); // nothing to write to: no access to the removed actor (checked under ASan)
    // 10 is what the first round wrote to b. A step that fell back to some earlier object would
    // have put 99 there.
    ExpectNear(b->GetBehaviorPosition(), VECTOR3(10, 0, 0));
}

TEST_F(KeyFxTest, GoneObjectKeepsTheRecordAndItsTweens)
{
    ACTOR* a = Actor("a");
    // Copied now, since the actor cannot be read after its removal.
    const SAFEID id = a->id;
    KEYTRACKSTATE state(id, VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f);
    state.StartMove(VECTOR3(10, 0, 0), 1.0f, false, true, 0.0f);
    scene.RemoveActor(a);
    // Twice the length of the move, yet it neither advances nor ends: while the object is gone, a
    // step leaves the record as it was.
    state.Step(2.0f);
    EXPECT_TRUE(state.HasMove());
    EXPECT_EQ(state.position.x, 0.0f);
    state.StartFade(1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(state.HasOpacityTween()) << "a start on a gone object only drops the old tween";
}

// An instance without a template gives no object, and each command class reports under its own name.
TEST_F(KeyFxTest, CommandsWithoutATemplateReportUnderTheirOwnName)
{
    KEYFXRESOURCE orphan(nullptr);
    KEYADDCOMMAND add;
    ADDGUI gui;
    ADDACTOR actor;
    // The commands are called through base pointers, so each report also shows that the class's
    // own GetObjectA was reached.
    const struct {
        KEYADDCOMMAND* command;
        const char* report;
    } rows[] = {
        {&add, "KEYADDCOMMAND::GetObjectA> could not get KEYFXMASTER"},
        {&gui, "ADDGUI::GetObjectA> could not get KEYFXMASTER"},
        {&actor, "ADDACTOR::GetObjectA> could not get KEYFXMASTER"},
    };
    errors.Take();
    for (const auto& row : rows) {
        EXPECT_EQ(row.command->GetObjectA(orphan), nullptr) << row.report;
        // Compares the whole list, so a second report or different wording fails as well.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{row.report});
    }
}

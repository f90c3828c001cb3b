// Skeletal model copies: starts under play ids, what each start fires, mixer events as timeline
// keys and owner notifications, checked layers, the frame step and root motion.
#include "SkelCopyWorld.h"

#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/mixer/SkelMixer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vossik;
using namespace vossik_test;

namespace {

using STRINGS = std::vector<std::string>;

// Every case runs in a fresh instance of this fixture, as gtest builds one per TEST_F, so play
// ids, logged runs and layer state never leak from one test into another. Inside a test that loops
// over a case table they do carry over, which is why the loops stop, restart or drain before
// checking.
struct SkelCopy : ::testing::Test, SKELCOPYWORLD {
    // Goes through the model without a null check, so it is usable only once the copy and its
    // skeletal model exist.
    SkelMixer* Mixer() { return copy->GetSkelModel()->GetMixer(); }
    // Counts entries of the mixer's cycle map, so a cycle still fading out counts beside the one
    // replacing it. One-shots are kept as actions and do not show up here.
    int CyclesOnLayer(int layer)
    {
        return int(std::count_if(Mixer()->GetCycles().begin(), Mixer()->GetCycles().end(),
                                 [&](auto& e) { return e.second->GetLayer() == layer; }));
    }
    // Compares whole strings, so "walk.t25" has to match exactly and no prefix counts.
    int CountRuns(const STRINGS& runs, const std::string& text) { return int(std::count(runs.begin(), runs.end(), text)); }
    // Asks by writing: the switch can be set only for an id the manager still holds, and the
    // result tells which. A side effect is that a known id has its events turned on, so calling
    // this on a muted play would unmute it.
    bool Known(int playId) { return boned.manager->SetEventsEnabled(playId, true); }
};

} // namespace

TEST_F(SkelCopy, TwoStartsInOneFrameTakeConsecutiveIdsAndTheFirstIsAborted)
{
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetSkelModel(), nullptr);
    const int first = copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    const int second = copy->PlayAnimation("run", true, 1.0f, 0.0f, 0, "");
    EXPECT_EQ(second, first + 1);
    // The start itself ends the older track, exit before abort, and does so ahead of its own start
    // key. No frame has to pass for any of this.
    EXPECT_EQ(Runs(), (STRINGS{"walk.start", "walk.exit", "walk.abort", "run.start"}));
    EXPECT_EQ(copy->TrackRecordCount(), 1u);
    EXPECT_FALSE(Known(first)) << "the aborted play's switch is erased";
    EXPECT_TRUE(Known(second));
    Frame();
    EXPECT_EQ(CountRuns(Runs(), "walk.abort"), 0) << "the cleared layer's removal carries no id";
}

TEST_F(SkelCopy, StartOnLayerOneAbortsEverythingButClearsOnlyLayerOne)
{
    copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    copy->AddAnimation("run", 0.0f, true, 1.0f, 0.0f, 1, 1.0f, 0.0f, "");
    // Runs() hands over what was logged and empties the log, so a bare call drops the start keys
    // and the next comparison sees just what follows.
    Runs();
    // Tracks and mixer cycles part ways here: the tracks of both layers end, while in the mixer
    // only layer 1 is emptied. The walk goes on moving the skeleton without a track, which is why
    // it can fire nothing later.
    const int attack = copy->PlayAnimation("attack", false, 1.0f, 0.0f, 1, "");
    EXPECT_EQ(Runs(), (STRINGS{"walk.exit", "walk.abort", "run.exit", "run.abort", "attack.start"}));
    EXPECT_EQ(copy->TrackRecordCount(), 1u);
    EXPECT_EQ(CyclesOnLayer(0), 1) << "layer 0 plays on";
    // The attack does not loop, so it plays as an action and leaves the layer without a cycle.
    EXPECT_EQ(CyclesOnLayer(1), 0);
    for (int f = 0; f < 25; ++f)
        Frame();
    const STRINGS runs = Runs();
    EXPECT_EQ(CyclesOnLayer(0), 1);
    // rfind with position 0 can match only at the very beginning, which makes it a prefix test.
    for (const std::string& r : runs)
        EXPECT_EQ(r.rfind("attack.", 0), 0u) << r << ": layer 0 gives no further events";
    EXPECT_EQ(CountRuns(runs, "attack.end"), 1);
    EXPECT_FALSE(Known(attack));
}

TEST_F(SkelCopy, BlendFadesWithoutAborts)
{
    struct CASE {
        // With 0.3 the run keeps playing while the walk fades in, giving two cycles; with 0.0
        // there is nothing to fade and the walk stands alone at once.
        float blend;
        int cyclesRightAfter; // on layer 0
    } cases[] = {{0.3f, 2}, {0.0f, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.blend);
        // Clears what the previous case left on the layer, and the frame lets the mixer's removal
        // be handled before the run starts.
        copy->StopAnimation(0);
        Frame();
        copy->PlayAnimation("run", true, 1.0f, 0.0f, 0, "");
        Frame();
        Runs();
        const int walk = copy->BlendAnimation("walk", c.blend, true, 1.0f, 0.0f, 0, "");
        EXPECT_GE(walk, 0);
        // Unlike PlayAnimation, a blend leaves the older track alive. Even with a blend of 0.0 the
        // run's abort comes from the mixer's removal event in a later frame, not from this call.
        EXPECT_EQ(Runs(), STRINGS{"walk.start"}) << "no abort at the blend";
        EXPECT_EQ(CyclesOnLayer(0), c.cyclesRightAfter);
        for (int f = 0; f < 5; ++f)
            Frame();
        EXPECT_EQ(CyclesOnLayer(0), 1) << "the run has faded out";
        const STRINGS runs = Runs();
        EXPECT_EQ(CountRuns(runs, "run.abort"), 1) << "its removal ends its track";
        EXPECT_EQ(copy->TrackRecordCount(), 1u);
    }
}

TEST_F(SkelCopy, IgnoredCallbacksRunNoKeysButTheEndStillRemovesTheTrack)
{
    const int attack = copy->PlayAnimation("attack", false, 1.0f, 0.0f, 0, "");
    Runs();
    // The start keys have already fired inside PlayAnimation, so muting affects what comes
    // afterwards. The ASSERT also proves that the id was known.
    ASSERT_TRUE(boned.manager->SetEventsEnabled(attack, false));
    for (int f = 0; f < 15; ++f)
        Frame();
    EXPECT_EQ(Runs(), STRINGS{});
    EXPECT_TRUE(owner->heard.empty());
    // Muting silences keys and the owner's notification, but the end event still does its
    // bookkeeping, dropping both the track and the switch.
    EXPECT_EQ(copy->TrackRecordCount(), 0u);
    EXPECT_FALSE(Known(attack));
}

TEST_F(SkelCopy, OneShotEndsOnceAndNotifiesOnlyWhenItsLineAsks)
{
    struct CASE {
        const char* name;
        int anim;
        bool notifies;
    } cases[] = {{"attack", kAttack, true}, {"wave", kWave, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner's list grows across cases, so the attack's notification would otherwise be
        // found in the wave's case.
        owner->heard.clear();
        const int play = copy->PlayAnimation(c.name, false, 1.0f, 0.0f, 0, "");
        for (int f = 0; f < 20; ++f)
            Frame();
        const STRINGS runs = Runs();
        const std::string n = c.name;
        EXPECT_EQ(CountRuns(runs, n + ".start"), 1);
        EXPECT_EQ(CountRuns(runs, n + ".end"), 1);
        EXPECT_EQ(CountRuns(runs, n + ".exit"), 1);
        // A natural end gives end and exit; abort is kept for plays cut short.
        EXPECT_EQ(CountRuns(runs, n + ".abort"), 0);
        EXPECT_EQ(CountRuns(runs, n + ".t25"), 1);
        // A notification pairs the animation's id with the play id, so an owner can tell two plays
        // of one animation apart.
        const auto expected = c.notifies ? std::vector<std::pair<int32_t, int32_t>>{{c.anim, play}}
                                         : std::vector<std::pair<int32_t, int32_t>>{};
        EXPECT_EQ(owner->heard, expected);
        EXPECT_EQ(copy->TrackRecordCount(), 0u);
    }
}

TEST_F(SkelCopy, SetAnimationTimeAddsOnlyTheMotionBetweenPoses)
{
    copy->SetScale(VECTOR3(2.0f, 1.0f, 1.0f));
    // Root keys move the library's x at 2 a second; the engine's x is mirrored.
    ASSERT_TRUE(copy->SetAnimationTime("attack", 0.5f));
    EXPECT_NEAR(copy->TakeRootMotion().x, -2.0f * 0.5f * 2.0f, 1e-5f);
    // Moving from 0.5 to 0.7 covers 0.2 s, so x is -2 * 0.2 * 2 = -0.8. Measuring from the
    // animation's beginning again would give -2.8.
    ASSERT_TRUE(copy->SetAnimationTime("attack", 0.7f));
    const VECTOR3 between = copy->TakeRootMotion();
    EXPECT_NEAR(between.x, -2.0f * 0.2f * 2.0f, 1e-5f);
    EXPECT_NEAR(between.y, 0.0f, 1e-6f);
    // Setting a time by hand pauses the copy, so the next frame neither advances the pose nor adds
    // motion.
    EXPECT_TRUE(copy->IsPaused());
    const float time = Mixer()->GetActions().begin()->second->GetTime();
    Frame();
    EXPECT_EQ(Mixer()->GetActions().begin()->second->GetTime(), time) << "paused";
    EXPECT_EQ(copy->TakeRootMotion().x, 0.0f);
}

TEST_F(SkelCopy, MissingAnimationTouchesNothing)
{
    const int walk = copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    Runs();
    errors.Take();
    // Lookup is case-sensitive and fails before the running walk is touched, so a mistyped name
    // does not cost the current play.
    EXPECT_EQ(copy->PlayAnimation("Walk", true, 1.0f, 0.0f, 0, ""), -1);
    EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::PlayAnimation> animation 'Walk' not found for boned model "
                     "'m/hero.cfg' (check case?)"));
    EXPECT_EQ(Runs(), STRINGS{});
    EXPECT_TRUE(Known(walk));
}

// Layers from scripts are checked: nothing fires, nothing changes.
TEST_F(SkelCopy, LayersOutsideTheMixerAreRefused)
{
    const int walk = copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    Runs();
    // Layers 0 to 7 are valid, so 8 is the first one too high. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int, and the list needs elements of one type.
    for (int layer : {-1, 8, 1000, -2147483647 - 1}) {
        SCOPED_TRACE(layer);
        errors.Take();
        const std::string suffix = "> Invalid layer " + std::to_string(layer);
        EXPECT_EQ(copy->PlayAnimation("run", true, 1.0f, 0.0f, layer, ""), -1);
        EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::PlayAnimation" + suffix));
        EXPECT_EQ(copy->BlendAnimation("run", 0.2f, true, 1.0f, 0.0f, layer, ""), -1);
        EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::BlendAnimation" + suffix));
        EXPECT_EQ(copy->AddAnimation("run", 0.2f, true, 1.0f, 0.0f, layer, 1.0f, 0.0f, ""), -1);
        EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::AddAnimation" + suffix));
        EXPECT_EQ(copy->PlayAnimationById(kRun, true, 1.0f, 0.0f, layer, ""), -1);
        EXPECT_EQ(copy->BlendAnimationById(kRun, 0.2f, true, 1.0f, 0.0f, layer, ""), -1);
        EXPECT_EQ(copy->AddAnimationById(kRun, 0.2f, true, 1.0f, 0.0f, layer, 1.0f, 0.0f, ""), -1);
        copy->StopAnimation(layer);
        EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::StopAnimation" + suffix));
        // A valid PlayAnimation would have aborted the walk, so an empty log shows that the layer
        // is checked before any track is ended.
        EXPECT_EQ(Runs(), STRINGS{});
        EXPECT_EQ(copy->TrackRecordCount(), 1u);
        EXPECT_EQ(Mixer()->GetCycles().size(), 1u);
        EXPECT_TRUE(Known(walk));
    }
}

TEST_F(SkelCopy, SetLayerTimeTakesNegativeAsAllAndIgnoresHighLayers)
{
    copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
    copy->AddAnimation("run", 0.0f, true, 1.0f, 0.0f, 3, 1.0f, 0.0f, "");
    struct CASE {
        int layer;
        float time;
        // Expected times build up from case to case, as nothing is reset: -1 sets both layers to
        // 0.4, 3 moves only layer 3 to 0.6, and 8 and 1000 leave 0.4 and 0.6 standing.
        float layer0, layer3;
    } cases[] = {{-1, 0.4f, 0.4f, 0.4f}, {3, 0.6f, 0.4f, 0.6f}, {8, 0.9f, 0.4f, 0.6f}, {1000, 0.9f, 0.4f, 0.6f}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.layer);
        copy->SetLayerTime(c.time, c.layer);
        EXPECT_FLOAT_EQ(Mixer()->GetLayerTime(0), c.layer0);
        EXPECT_FLOAT_EQ(Mixer()->GetLayerTime(3), c.layer3);
        // Jumping the time queues no mixer event, so no keys fire for the stretch skipped.
        EXPECT_EQ(Mixer()->GetFirstEvent(), nullptr);
    }
}

// 60 one-shots ending in one frame: every end fires, no track is left.
TEST_F(SkelCopy, EveryEndOfAFrameFires)
{
    // Adding does not abort other plays, so 60 tracks pile up over the eight layers.
    for (int i = 0; i < 60; ++i)
        ASSERT_GE(copy->AddAnimationById(kWave, 0.0f, false, 1.0f, 0.0f, i % 8, 1.0f, 0.0f, ""), 0);
    EXPECT_EQ(copy->TrackRecordCount(), 60u);
    Runs();
    Frame(1.0f);
    const STRINGS runs = Runs();
    EXPECT_EQ(CountRuns(runs, "wave.end"), 60);
    EXPECT_EQ(CountRuns(runs, "wave.exit"), 60);
    EXPECT_EQ(copy->TrackRecordCount(), 0u);
    // End kinds fire after the others of the frame.
    const auto lastTime = std::find(runs.rbegin(), runs.rend(), "wave.t25");
    const auto firstEnd = std::find(runs.begin(), runs.end(), "wave.end");
    ASSERT_NE(lastTime, runs.rend());
    // base() of a reverse iterator points one past the element found, hence the + 1 on the other
    // side. If the last time key sits at index 59, base() gives 60, and a first end at 60 passes
    // as 60 < 61.
    EXPECT_LT(lastTime.base() - runs.begin(), firstEnd - runs.begin() + 1);
}

TEST_F(SkelCopy, MixerEventTypesBecomeKinds)
{
    struct CASE {
        int32_t type;
        // The stretch a PROGRESS event covers, tested against the key at 0.25. From 0.2 to 0.3
        // holds it, 0.9 to 0.3 runs over the loop point and holds it too, and 0.3 to 0.9 does not.
        float from, to;
        STRINGS runs;
        // True where the event finishes the play, which must remove the track and the switch
        // together.
        bool ends;
    } cases[] = {
        {SkelMixerEvent::PROGRESS, 0.2f, 0.3f, {"walk.t25"}, false},
        {SkelMixerEvent::PROGRESS, 0.9f, 0.3f, {"walk.t25"}, false}, // wrapped
        {SkelMixerEvent::PROGRESS, 0.3f, 0.9f, {}, false},
        {SkelMixerEvent::LOOP, 0.0f, 0.0f, {"walk.loop"}, false},
        {SkelMixerEvent::FIRST_LOOP, 0.0f, 0.0f, {"walk.loop"}, false}, // no OnFirstLoop keys
        {9, 0.2f, 0.3f, {}, false},
        {-1, 0.2f, 0.3f, {}, false},
        {SkelMixerEvent::END, 0.0f, 0.0f, {"walk.end", "walk.exit"}, true},
        {SkelMixerEvent::CLEARED, 0.0f, 0.0f, {"walk.exit", "walk.abort", "walk.stop"}, true},
        {SkelMixerEvent::REMOVED, 0.0f, 0.0f, {"walk.exit", "walk.abort"}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.from << "-" << c.to);
        copy->StopAnimation(0);
        Frame();
        const int walk = copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
        Frame(0.01f); // a window holding no key
        Runs();
        errors.Take();
        // QueueEvent takes the new position before the old one, the reverse of the table's order.
        // The walk itself has only reached about 0.02 after the next frame, so a "walk.t25" can
        // come from this event alone.
        Mixer()->QueueEvent(c.type, kWalk, walk, c.to, c.from);
        Frame(0.01f);
        EXPECT_EQ(Runs(), c.runs);
        // Types 0 to 5 are valid; others log an error, fire nothing and leave the track alive.
        const bool invalid = c.type < 0 || c.type > 5;
        EXPECT_EQ(Says("SkelStateToVossikState> Invalid state " + std::to_string(c.type)), invalid);
        EXPECT_EQ(copy->TrackRecordCount(), c.ends ? 0u : 1u);
        EXPECT_EQ(Known(walk), !c.ends);
    }
}

TEST_F(SkelCopy, TimeKeyRunsOncePerWindow)
{
    struct CASE {
        float dt;
        int frames;
        // Counts how often the total time passes 0.25, 1.25, 2.25 and so on. 31 frames of 0.1
        // reach 3.1 s and give 3; 5 frames of 0.7 reach 3.5 s, pass 3.25 as well and give 4,
        // though several windows wrap.
        int runs; // the key at 0.25 of a 1 s loop
    } cases[] = {{0.1f, 31, 3}, {0.35f, 9, 3}, {0.7f, 5, 4}, {0.3f, 10, 3}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.dt);
        copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
        Runs();
        for (int f = 0; f < c.frames; ++f)
            Frame(c.dt);
        EXPECT_EQ(CountRuns(Runs(), "walk.t25"), c.runs);
    }
}

// ---- the step ----

TEST_F(SkelCopy, StepsOncePerStampOfItsClock)
{
    struct CASE {
        int32_t space;
        // Space 0 advances by the game step and space 1 by the real step. A step of zero or less
        // becomes 1e-6, so time still moves forward a little.
        float gameStep, realStep, advanced;
    } cases[] = {{0, 0.1f, 0.2f, 0.1f}, {1, 0.1f, 0.2f, 0.2f}, {0, 0.0f, 0.2f, 1e-6f}, {1, 0.1f, -1.0f, 1e-6f}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.space);
        copy->SetTimeSpace(c.space); // the setter templates and scripts use
        // Restarting the layer puts its time back to zero, so each case can compare against the
        // absolute time.
        copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, "");
        // Both clocks move, giving a new stamp whichever one the copy follows; without that, the
        // first Step would be skipped like the second.
        kernel.gameTime += 1.0f;
        kernel.realTime += 1.0f;
        kernel.gameStep = c.gameStep;
        kernel.realStep = c.realStep;
        copy->Step();
        EXPECT_FLOAT_EQ(Mixer()->GetLayerTime(0), c.advanced);
        copy->Step();
        EXPECT_FLOAT_EQ(Mixer()->GetLayerTime(0), c.advanced) << "same stamp";
    }
}

TEST_F(SkelCopy, RootMotionIsScaledGatheredAndTaken)
{
    copy->SetOffsetScale(VECTOR3(2.0f, 3.0f, 4.0f)); // the step follows the owner
    copy->PlayAnimation("walk", true, 1.0f, 0.0f, 0, ""); // library x at 1 a second
    Frame(0.1f);
    Frame(0.1f);
    const VECTOR3 motion = copy->TakeRootMotion();
    EXPECT_NEAR(motion.x, -0.2f * 2.0f, 1e-5f);
    EXPECT_NEAR(motion.y, 0.0f, 1e-6f);
    EXPECT_NEAR(motion.z, 0.0f, 1e-6f);
    EXPECT_EQ(copy->TakeRootMotion().x, 0.0f) << "taken";

    Frame(0.1f);
    copy->SetPaused(true);
    const float time = Mixer()->GetLayerTime(0);
    Frame(0.1f);
    EXPECT_EQ(Mixer()->GetLayerTime(0), time);
    // Motion gathered before the pause stays until it is taken: -0.1 * 2 = -0.2 from the frame
    // before SetPaused.
    EXPECT_NEAR(copy->TakeRootMotion().x, -0.1f * 2.0f, 1e-5f) << "paused adds nothing";

    copy->SetPaused(false);
    Frame(0.1f);
    // The copy inherits a flags member from more than one base, so the base has to be named.
    copy->RESOURCE::flags &= ~kCopyActive; // inactive without the deactivation
    Frame(0.1f);
    // The frame before the flag was cleared gathered motion that nobody took, and the inactive
    // frame discards it, unlike a pause. The mixer's time keeps that frame's 0.1 and gains nothing
    // more.
    EXPECT_EQ(copy->TakeRootMotion().x, 0.0f);
    EXPECT_EQ(Mixer()->GetLayerTime(0), time + 0.1f);
}

TEST_F(SkelCopy, RenderBoxIsTheTemplateBoxThroughThePlacement)
{
    model->SetBoundingBox(VECTOR3(-1.0f, 0.0f, -0.5f), VECTOR3(1.0f, 2.0f, 0.5f));
    // Uneven scale together with a rotation makes a tilted box, so corners of an axis-aligned box
    // around it would not match.
    copy->SetOffsetScale(VECTOR3(2.0f, 1.0f, 0.5f));
    copy->SetOffsetRotation(QUATERNION::FromAngles(30.0f, 10.0f, 0.0f));
    copy->SetOffsetPosition(VECTOR3(5.0f, 1.0f, -2.0f));
    Frame();
    ASSERT_NE(copy->RENDEROBJECT::flags & RENDEROBJECT::kHasBounds, 0u);
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the side on x, y and z in turn; k = 5 gives (1, 0, 0.5).
        const VECTOR3 corner(k & 1 ? 1.0f : -1.0f, k & 2 ? 2.0f : 0.0f, k & 4 ? 0.5f : -0.5f);
        const VECTOR3 expected = copy->LocalToParent(corner);
        // Searches all the stored corners, so the test does not depend on the order in which they
        // are kept.
        const bool found = std::any_of(std::begin(copy->bounds.corners), std::end(copy->bounds.corners),
                                       [&](const VECTOR3& c) {
                                           return std::fabs(c.x - expected.x) < 1e-4f &&
                                                  std::fabs(c.y - expected.y) < 1e-4f &&
                                                  std::fabs(c.z - expected.z) < 1e-4f;
                                       });
        EXPECT_TRUE(found) << k;
    }
}

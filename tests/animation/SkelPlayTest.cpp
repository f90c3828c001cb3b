// Cycles, actions and controllers: clocks, weights, states, ids and callbacks.
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationController.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {
// Keeps the time of each call in order, so that a case can compare the whole sequence. The model
// argument is ignored, which lets the cases pass nullptr.
struct RecordingCallback : SkelAnimationCallback {
    std::vector<float> fired;
    void AnimationUpdate(float time, SkelModel*) override { fired.push_back(time); }
};

// One named scenario. The animations belong to the caller and are made anew for each case, so
// callbacks registered on one cannot reach the next case.
struct PlayCase {
    const char* name;
    std::function<void(SkelCoreAnimation& oneSecond, SkelCoreAnimation& twoSeconds)> run;
};

// Steps an action by `step` until its time passes `until`; returns the last Update result.
bool StepUntil(SkelAnimationAction& action, float step, float until)
{
    // The time is tested before each step, so an action already at `until` is not stepped at all
    // and the result is true. The first false from Update ends the loop, because the action is
    // then finished and its clock need not reach `until`.
    bool alive = true;
    while (alive && action.GetTime() < until)
        alive = action.Update(step);
    return alive;
}

const PlayCase kPlayCases[] = {
    {"ids are consecutive across kinds",
     [](SkelCoreAnimation& a, SkelCoreAnimation&) {
         // All three kinds draw from one running counter, so construction order decides the ids.
         // The checks use offsets from the first id because earlier tests in the same process may
         // have drawn some already.
         SkelAnimationCycle first(&a, 0, false);
         SkelAnimationAction action(&a, 0, false);
         SkelAnimationController controller(true, true);
         SkelAnimationCycle second(&a, 0, false);
         EXPECT_EQ(action.GetAnimationId(), first.GetAnimationId() + 1);
         EXPECT_EQ(controller.GetAnimationId(), first.GetAnimationId() + 2);
         EXPECT_EQ(controller.GetControllerId(), controller.GetAnimationId());
         EXPECT_EQ(second.GetAnimationId(), first.GetAnimationId() + 3);
         EXPECT_EQ(first.GetType(), SkelAnimation::TYPE_CYCLE);
         EXPECT_EQ(action.GetType(), SkelAnimation::TYPE_ACTION);
         EXPECT_EQ(controller.GetType(), SkelAnimation::TYPE_CONTROLLER);
         EXPECT_EQ(controller.GetWeight(), 1.0f);
     }},
    {"a cleared cycle takes no blend and keeps fading",
     [](SkelCoreAnimation& a, SkelCoreAnimation&) {
         SkelAnimationCycle cycle(&a, 0, false);
         EXPECT_TRUE(cycle.Blend(1.0f, 0.0f));
         EXPECT_TRUE(cycle.Update(0.1f));
         // Half of the 0.5 s fade leaves weight 0.5 and the second half reaches 0, where Update
         // returns false to ask for removal. The Blend refused in between must not disturb that
         // fade.
         cycle.Clear(0.5f);
         EXPECT_FALSE(cycle.Blend(1.0f, 0.0f));
         EXPECT_TRUE(cycle.Update(0.25f));
         EXPECT_FLOAT_EQ(cycle.GetWeight(), 0.5f);
         EXPECT_FALSE(cycle.Update(0.25f));
     }},
    {"delay 0 reaches the target, or removal, in the first step",
     [](SkelCoreAnimation& a, SkelCoreAnimation&) {
         SkelAnimationCycle cycle(&a, 0, false);
         // Blend only sets the target and the delay; the weight stays 0 until Update runs, even
         // with a delay of 0.
         EXPECT_EQ(cycle.GetWeight(), 0.0f);
         cycle.Blend(0.8f, 0.0f);
         EXPECT_TRUE(cycle.Update(0.01f));
         EXPECT_EQ(cycle.GetWeight(), 0.8f);
         cycle.Clear(0.0f);
         EXPECT_FALSE(cycle.Update(0.01f));
         EXPECT_EQ(cycle.GetWeight(), 0.0f);
     }},
    {"fade-in 0.1 stepped 0.25 reaches the target without overshoot",
     [](SkelCoreAnimation&, SkelCoreAnimation& b) {
         SkelAnimationAction action(&b, 0, false);
         // The arguments are fade-in, fade-out, target weight and auto lock. A step of 0.25 is
         // longer than the whole fade-in of 0.1, so a plain ratio of 2.5 would give weight 2.25
         // instead of 0.9.
         action.Execute(0.1f, 0.1f, 0.9f, false);
         EXPECT_EQ(action.GetState(), SkelAnimation::STATE_IN);
         EXPECT_TRUE(action.Update(0.25f));
         EXPECT_EQ(action.GetWeight(), 0.9f);
         EXPECT_EQ(action.GetState(), SkelAnimation::STATE_STEADY);
         EXPECT_TRUE(action.Update(0.25f));
         EXPECT_EQ(action.GetWeight(), 0.9f);
     }},
    {"fade-out 0.5 of a 2 s action: state 5 past 1.5, removed past 2",
     [](SkelCoreAnimation&, SkelCoreAnimation& b) {
         SkelAnimationAction action(&b, 0, false);
         action.Execute(0.0f, 0.5f, 1.0f, false);
         // Steps of 0.25 add up exactly in binary, so the clock stands at exactly 1.5 here. The
         // fade-out starts at 2 - 0.5 = 1.5, but the comparison is strict and the action is still
         // steady; at 1.75 it is fading.
         EXPECT_TRUE(StepUntil(action, 0.25f, 1.5f));
         EXPECT_EQ(action.GetState(), SkelAnimation::STATE_STEADY);
         EXPECT_TRUE(action.Update(0.25f));
         EXPECT_EQ(action.GetState(), SkelAnimation::STATE_OUT);
         EXPECT_TRUE(action.Update(0.25f)); // time 2: not yet past the end
         EXPECT_FALSE(action.Update(0.25f));
         EXPECT_EQ(action.GetWeight(), 0.0f);
     }},
    {"auto lock holds the last frame at exactly 2 with its weight",
     [](SkelCoreAnimation&, SkelCoreAnimation& b) {
         SkelAnimationAction action(&b, 0, false);
         action.Execute(0.0f, 0.5f, 0.75f, true);
         // Six steps reach about 1.8 and the seventh would reach 2.1, so the clock has to be
         // clamped to 2. The step at 1.8 already lies past 1.5, where the fade-out would begin,
         // yet with auto lock the weight stays at 0.75.
         EXPECT_TRUE(StepUntil(action, 0.3f, 2.0f));
         EXPECT_EQ(action.GetState(), SkelAnimation::STATE_STOPPED);
         EXPECT_EQ(action.GetTime(), 2.0f);
         EXPECT_EQ(action.GetWeight(), 0.75f);
         EXPECT_TRUE(action.Update(0.3f));
         EXPECT_EQ(action.GetTime(), 2.0f);
         // A locked action stays alive through further updates until Stop releases it; with a fade
         // of 0 the next Update removes it.
         action.Stop(0.0f);
         EXPECT_FALSE(action.Update(0.3f));
     }},
    {"an async 1 s cycle stepped 2.5 sits at 0.5",
     [](SkelCoreAnimation& a, SkelCoreAnimation&) {
         SkelAnimationCycle cycle(&a, 0, false);
         cycle.Blend(1.0f, 0.0f);
         // The arguments are the layer clock's time and duration. An async cycle runs on its own
         // clock, which wraps by the animation's duration: 2.5 loses two whole seconds, and not
         // just one, to leave 0.5.
         cycle.SetAsync(0.0f, 1.0f);
         EXPECT_EQ(cycle.GetState(), SkelAnimation::STATE_ASYNC);
         EXPECT_TRUE(cycle.Update(2.5f));
         EXPECT_FLOAT_EQ(cycle.GetTime(), 0.5f);
     }},
    {"an async switch keeps the phase of the layer clock",
     [](SkelCoreAnimation&, SkelCoreAnimation& b) {
         SkelAnimationCycle cycle(&b, 0, false);
         // The factor is the animation's duration over the layer's, 2 / 4 = 0.5, and the clock
         // becomes 0.5 * 0.5 = 0.25, so both stand at one eighth of their cycle. Were the second
         // call applied, the time would be 3 * 2 = 6.
         cycle.SetAsync(0.5f, 4.0f);
         EXPECT_FLOAT_EQ(cycle.GetTimeFactor(), 0.5f);
         EXPECT_FLOAT_EQ(cycle.GetTime(), 0.25f);
         cycle.SetAsync(3.0f, 1.0f); // already async: nothing
         EXPECT_FLOAT_EQ(cycle.GetTime(), 0.25f);
     }},
    {"20 masked bones give 16",
     [](SkelCoreAnimation&, SkelCoreAnimation&) {
         std::vector<RigBone> bones(24);
         for (int i = 1; i < 24; ++i)
             bones[i].parent = 0;
         SkelCoreModel model("mask");
         model.SetCoreSkeleton(MakeRigSkeleton(bones));
         SkelSkeleton skeleton(model.GetCoreSkeleton());
         SkelMixer mixer(&model, &skeleton);
         BoneWeightMask mask;
         // Four of the 24 bones are masked off, which leaves 20, but a controller holds 16 at
         // most. They are taken in id order: slot 0 is bone 1, slot 15 is bone 19, and bones 20 to
         // 23 are dropped.
         mask.weights.assign(24, 1.0f);
         for (int off : {0, 3, 7, 11})
             mask.weights[off] = 0.0f;
         const int id = mixer.AddAnimationController(&mask, false, true);
         SkelAnimationController* controller = mixer.GetAnimationController(id);
         ASSERT_NE(controller, nullptr);
         EXPECT_EQ(controller->GetBoneCount(), 16);
         EXPECT_EQ(controller->GetBone(0), skeleton.GetBone(1));
         EXPECT_EQ(controller->GetBone(15), skeleton.GetBone(19));
         EXPECT_EQ(controller->GetBone(16), nullptr);
         EXPECT_EQ(controller->GetBone(-1), nullptr);
         // Slots, not bone ids, index the rotations, so 16 is out of range although the skeleton
         // has a bone 16.
         EXPECT_FALSE(controller->SetBoneRotation(16, {}));
         EXPECT_TRUE(controller->SetBoneRotation(15, {}));
     }},
    {"callbacks fire at the first and last of 0.6, 0.7, 0.1, 0.6",
     [](SkelCoreAnimation& a, SkelCoreAnimation&) {
         RecordingCallback callback, never;
         a.RegisterCallback(&callback, 0.5f);
         a.RegisterCallback(&never, -1.0f);
         SkelAnimationCycle cycle(&a, 0, false);
         // The second time is only 0.1 after the first call, so nothing fires. The drop to 0.1 is
         // a loop wrap and moves the reference back; measured from the first 0.6, the next call
         // would have to wait until 1.1.
         for (float t : {0.6f, 0.7f, 0.1f, 0.6f})
             cycle.CheckCallbacks(t, nullptr);
         // The animation outlives this case while both callbacks are locals, so they must be
         // unregistered before they go out of scope.
         a.RemoveCallback(&callback);
         a.RemoveCallback(&never);
         EXPECT_EQ(callback.fired, (std::vector<float>{0.6f, 0.6f}));
         EXPECT_TRUE(never.fired.empty());
     }},
};
} // namespace

// The animations are declared before the case runs, so the cycles and actions local to a case are
// gone before the animations they point to. A failed ASSERT inside a case returns from its lambda
// only, and the remaining cases still run.
TEST(SkelPlayingKinds, Cases)
{
    for (const PlayCase& c : kPlayCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SkelCoreAnimation> oneSecond(MakeRigAnimation(1.0f, {{0, StillKeys({})}}));
        std::unique_ptr<SkelCoreAnimation> twoSeconds(MakeRigAnimation(2.0f, {{0, StillKeys({})}}));
        c.run(*oneSecond, *twoSeconds);
    }
}

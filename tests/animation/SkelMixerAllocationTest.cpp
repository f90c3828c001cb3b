// A mixer in steady state allocates nothing: after warm-up, frames of starts, blends, stops,
// poses and event reads count no operator new.
#include "PoolAllocationCounter.h"

#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// One frame of a repeating 40-frame script.
void Frame(SkelMixer& mixer, int frame, int& cycleId)
{
    // One round is 40 frames of 1/30 s, about 1.33 s. The phases are spread out so that fades,
    // running actions and stops overlap.
    const int phase = frame % 40;
    if (phase == 0) {
        // Rounds start at frames 0, 40 and 80, so frame % 3 picks layers 0, 1 and 2 in turn. On a
        // null result cycleId keeps its last value.
        if (SkelAnimationCycle* cycle = mixer.BlendCycle(0, 0.8f, 0.1f, nullptr, frame % 3, true))
            cycleId = cycle->GetAnimationId();
        mixer.ExecuteAction(2, 0.1f, 0.2f, 1.0f, false, nullptr, 1, false);
    }
    if (phase == 5)
        mixer.BlendCycle(1, 0.5f, 0.2f, nullptr, 0, false);
    if (phase == 10)
        mixer.SetAnimationWeight(cycleId, 0.3f, 0.1f);
    if (phase == 20)
        mixer.StopAnimation(cycleId, 0.1f);
    if (phase == 25)
        mixer.ClearCycle(1, 0.05f);
    // This action locks at its end instead of leaving. Started at frame 30 and lasting 2 s, it
    // ends near frame 90 and is collected at frame 119. Without that removal, locked actions would
    // pile up and the mixer would keep growing.
    if (phase == 30)
        mixer.ExecuteAction(2, 0.0f, 0.0f, 0.5f, true, nullptr, 2, false);
    if (phase == 39)
        mixer.RemoveStoppedActions();
    SkelVector motion;
    mixer.UpdateAnimation(1.0f / 30.0f, &motion);
    mixer.UpdateSkeleton();
    int events = 0;
    for (const SkelMixerEvent* e = mixer.GetFirstEvent(); e; e = e->next)
        ++events;
    // Shows that every frame really goes through the event queue, so a zero count is not the
    // result of an idle mixer.
    EXPECT_GT(events, 0);
    mixer.ClearEvents();
}
} // namespace

TEST(SkelMixerAllocation, SteadyStateAllocatesNothing)
{
    (void)countAlloc;
    (void)countRealloc;
    (void)countFree;
    SkelCoreModel model("steady");
    std::vector<RigBone> bones(12);
    for (int i = 1; i < 12; ++i)
        bones[i] = {i - 1, {0, 1, 0}, {}};
    model.SetCoreSkeleton(MakeRigSkeleton(bones));
    std::vector<std::pair<int, std::vector<RigKey>>> tracks;
    for (int i = 0; i < 12; ++i)
        tracks.push_back({i, {{0, {0, 1, 0}, {}}, {0.5f, {0, 1, 1}, {0, 0.6f, 0, 0.8f}}}});
    model.AddCoreAnimation(MakeRigAnimation(1.0f, tracks));
    model.AddCoreAnimation(MakeRigAnimation(3.0f, tracks));
    model.AddCoreAnimation(MakeRigAnimation(2.0f, tracks));
    SkelSkeleton skeleton(model.GetCoreSkeleton());
    SkelMixer mixer(&model, &skeleton);

    int cycleId = -1;
    int frame = 0;
    // Warm-up runs ten rounds, which takes the starts through all three layers more than once
    // before the count is read. The next loop goes on from the same frame number, so the script
    // does not jump.
    for (; frame < 400; ++frame)
        Frame(mixer, frame, cycleId);
    const long before = gNews.load();
    for (int end = frame + 1000; frame < end; ++frame)
        Frame(mixer, frame, cycleId);
    EXPECT_EQ(gNews.load() - before, 0);
    // The counter sees the library's allocations at all: a start on a fresh mixer counts.
    SkelMixer fresh(&model, &skeleton);
    const long cold = gNews.load();
    fresh.BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
    fresh.UpdateAnimation(0.1f, nullptr);
    EXPECT_GT(gNews.load(), cold);
}

// The mixer: layer clocks, events, passes, controllers, root motion, and an Eigen oracle.
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationController.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"
#include "SkelTestUtil.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {
// A copy of what the tests read from a queued record. The mixer reuses its records after
// ClearEvents, so pointers to them could not be kept.
struct Event {
    int type;
    int coreId;
    float time, previous;
};

// Core animations by id: 0 one second and 1 three seconds, each moving its own bone along x
// with time; 2 a two-second action on bone 1; 3 a one-second cycle whose root runs (0, 0, 0)
// to (2, 0, 0); 4 a two-second action whose root runs to (0, 1, 2).
struct MixerRig {
    // The skeleton is built from the model and the mixer from both, so the declaration order
    // matters: members are destroyed in reverse, the mixer first and the model last.
    SkelCoreModel model{"mixer"};
    std::unique_ptr<SkelSkeleton> skeleton;
    std::unique_ptr<SkelMixer> mixer;

    MixerRig()
    {
        // A root at (0, 0, 1) with two children. Separate child bones let two cycles play together
        // without disturbing each other's translation.
        model.SetCoreSkeleton(MakeRigSkeleton({{-1, {0, 0, 1}, {}}, {0, {}, {}}, {0, {}, {}}}));
        model.AddCoreAnimation(MakeRigAnimation(1.0f, {{1, {{0, {0, 0, 0}, {}}, {1, {1, 0, 0}, {}}}}}));
        model.AddCoreAnimation(MakeRigAnimation(3.0f, {{2, {{0, {0, 0, 0}, {}}, {3, {3, 0, 0}, {}}}}}));
        model.AddCoreAnimation(MakeRigAnimation(2.0f, {{1, StillKeys({0, 5, 0})}}));
        SkelCoreAnimation* walk = MakeRigAnimation(1.0f, {{0, StillKeys({})}});
        walk->AddRootMotionKey({0, 0, 0, 0});
        walk->AddRootMotionKey({1, 2, 0, 0});
        model.AddCoreAnimation(walk);
        SkelCoreAnimation* lift = MakeRigAnimation(2.0f, {{0, StillKeys({})}});
        lift->AddRootMotionKey({0, 0, 0, 0});
        lift->AddRootMotionKey({2, 0, 1, 2});
        model.AddCoreAnimation(lift);
        skeleton.reset(new SkelSkeleton(model.GetCoreSkeleton()));
        mixer.reset(new SkelMixer(&model, skeleton.get()));
    }

    // Runs one whole frame: clocks and events first, then the pose, then the queue. Each call
    // returns just the events of its own step, because the queue is emptied at the end.
    std::vector<Event> Step(float dt, SkelVector* motion = nullptr)
    {
        mixer->UpdateAnimation(dt, motion);
        mixer->UpdateSkeleton();
        return Drain();
    }
    std::vector<Event> Drain()
    {
        std::vector<Event> events;
        for (const SkelMixerEvent* e = mixer->GetFirstEvent(); e; e = e->next)
            events.push_back({e->type, e->coreAnimationId, e->time, e->previousTime});
        // Must come after the copying loop, since clearing hands the records back and their next
        // links can no longer be followed.
        mixer->ClearEvents();
        return events;
    }
    // Reads the translation relative to the parent, so the root's offset does not enter the
    // expected values.
    float X(int bone) const { return skeleton->GetBone(bone)->GetTranslation().x; }
};

std::vector<int> Types(const std::vector<Event>& events)
{
    std::vector<int> types;
    for (const Event& e : events)
        types.push_back(e.type);
    return types;
}

using Types_ = std::vector<int>;

// One named scenario. It gets a rig of its own, so clocks, ids and queued events do not carry over
// from one case to the next.
struct MixerCase {
    const char* name;
    std::function<void(MixerRig&)> run;
};

const MixerCase kMixerCases[] = {
    {"cycles of 1 s and 3 s share a 2 s layer at one phase",
     [](MixerRig& r) {
         ASSERT_NE(r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false), nullptr);
         ASSERT_NE(r.mixer->BlendCycle(1, 1.0f, 0.0f, nullptr, 0, false), nullptr);
         // Starting a cycle does not set the duration; the first update does, even one of zero
         // seconds.
         EXPECT_EQ(r.mixer->GetLayerDuration(0), 0.0f);
         r.Step(0.0f);
         // At equal weights the layer lasts the mean of its cycles, (1 + 3) / 2 = 2 s.
         EXPECT_FLOAT_EQ(r.mixer->GetLayerDuration(0), 2.0f);
         r.Step(0.5f);
         EXPECT_FLOAT_EQ(r.mixer->GetLayerTime(0), 0.5f);
         // After 0.5 s of 2 s the phase is 0.25. Each cycle is sampled at that fraction of its own
         // length: 0.25 s of the first gives x = 0.25, 0.75 s of the second gives x = 0.75.
         EXPECT_FLOAT_EQ(r.X(1), 0.25f);
         EXPECT_FLOAT_EQ(r.X(2), 0.75f);
     }},
    {"wraps queue 5, later 4, then 0 with time below previous",
     [](MixerRig& r) {
         r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
         // The layer clock runs 0, 0.6, 1.2 wrapped to 0.2, 0.8, then 1.4 wrapped to 0.4. The two
         // wraps fall on the third and fifth steps, the first queuing 5 and the second 4.
         EXPECT_EQ(Types(r.Step(0.0f)), Types_{0});
         EXPECT_EQ(Types(r.Step(0.6f)), Types_{0});
         const std::vector<Event> wrap = r.Step(0.6f);
         ASSERT_EQ(Types(wrap), (Types_{5, 0}));
         // At the wrap the previous time is 0.6 and the new one 0.2. A reader of events must
         // expect time to run backwards here.
         EXPECT_LT(wrap[1].time, wrap[1].previous);
         EXPECT_NEAR(wrap[1].time, 0.2f, 1e-6f);
         EXPECT_EQ(Types(r.Step(0.6f)), Types_{0});
         EXPECT_EQ(Types(r.Step(0.6f)), (Types_{4, 0}));
     }},
    {"weight 0 starts nothing and queues nothing",
     [](MixerRig& r) {
         // A null result is the normal answer for weight 0, so callers have to test the pointer
         // before using it.
         EXPECT_EQ(r.mixer->BlendCycle(0, 0.0f, 0.5f, nullptr, 0, false), nullptr);
         EXPECT_TRUE(r.Step(0.1f).empty());
         EXPECT_TRUE(r.mixer->GetCycles().empty());
     }},
    {"a played-through action queues 0 each step, 0 and 1 in its last",
     [](MixerRig& r) {
         ASSERT_NE(r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, 1, false), nullptr);
         // Four steps of 0.5 s reach exactly 2.0 s, and that still counts as playing. Only the
         // fifth step goes past the end.
         for (int i = 0; i < 4; ++i)
             EXPECT_EQ(Types(r.Step(0.5f)), Types_{0}) << i;
         const std::vector<Event> last = r.Step(0.5f);
         ASSERT_EQ(Types(last), (Types_{0, 1}));
         // The end event reports the action's full length, not the 2.5 s that have been stepped.
         EXPECT_EQ(last[1].time, 2.0f);
         EXPECT_EQ(last[1].coreId, 2);
         EXPECT_TRUE(r.mixer->GetActions().empty());
     }},
    {"an action stopped early queues 3",
     [](MixerRig& r) {
         SkelAnimationAction* action = r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, 1, false);
         r.Step(0.5f);
         // The fade of 0.25 s is shorter than the next step, so the action fades out and is
         // removed within that one step. It queues 3 where an action that played through queues 1.
         EXPECT_TRUE(r.mixer->StopAnimation(action->GetAnimationId(), 0.25f));
         EXPECT_EQ(Types(r.Step(0.5f)), (Types_{0, 3}));
         EXPECT_TRUE(r.mixer->GetActions().empty());
     }},
    {"auto lock queues one 1; removing stopped actions queues nothing",
     [](MixerRig& r) {
         // The fifth argument turns the auto lock on. Eight steps cover 4 s, twice the action's
         // length, so an end event repeated while locked would be counted.
         r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, true, nullptr, 1, false);
         int ends = 0;
         for (int i = 0; i < 8; ++i) {
             for (const Event& e : r.Step(0.5f))
                 ends += e.type == 1;
         }
         EXPECT_EQ(ends, 1);
         // The locked action stays in the list and goes on holding bone 1 at (0, 5, 0) until it is
         // removed explicitly.
         ASSERT_EQ(r.mixer->GetActions().size(), 1u);
         EXPECT_FLOAT_EQ(r.X(1), 0.0f);
         EXPECT_FLOAT_EQ(r.skeleton->GetBone(1)->GetTranslation().y, 5.0f);
         r.mixer->RemoveStoppedActions();
         EXPECT_TRUE(r.mixer->GetActions().empty());
         EXPECT_TRUE(r.Drain().empty());
     }},
    {"clearing layer 1 skips the fading action and deletes every controller",
     [](MixerRig& r) {
         // With a fade-out of 1.5 s on a 2 s action, fading begins at 0.5 s. The step of 0.75 s
         // below therefore lands inside it.
         SkelAnimationAction* fading = r.mixer->ExecuteAction(2, 0.0f, 1.5f, 1.0f, false, nullptr, 1, false);
         r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, 1, false);
         r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 1, false);
         SkelAnimationCycle* other = r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
         r.mixer->AddAnimationController(nullptr, true, true);
         r.Step(0.75f);
         ASSERT_EQ(fading->GetState(), SkelAnimation::STATE_OUT);
         r.mixer->ClearLayer(false, 1);
         // Layer 1 held two actions and a cycle, yet only two events come out. The fading action
         // still leaves the list with the others; what it skips is the event.
         EXPECT_EQ(Types(r.Drain()), (Types_{3, 3}));
         EXPECT_TRUE(r.mixer->GetActions().empty());
         ASSERT_EQ(r.mixer->GetCycles().size(), 1u);
         EXPECT_EQ(r.mixer->GetCycles().begin()->second, other);
         // The controller was added without naming a layer, and clearing a single layer removes it
         // all the same.
         EXPECT_TRUE(r.mixer->GetControllers().empty());
         EXPECT_EQ(r.mixer->GetLayerTime(1), 0.0f);
         EXPECT_EQ(r.mixer->GetLayerDuration(1), 0.0f);
         // The first argument chooses the event queued for what is cleared: 2 when true, 3 when
         // false.
         r.mixer->ClearLayer(true, 0);
         EXPECT_EQ(Types(r.Drain()), Types_{2});
     }},
    {"weights change on actions and cycles, not on fading cycles",
     [](MixerRig& r) {
         SkelAnimationAction* action = r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, 1, false);
         r.Step(0.1f);
         // The weight moves from 1 to 0.5 over 0.2 s, so it is 0.75 after one step of 0.1 s and
         // 0.5 after two.
         EXPECT_TRUE(r.mixer->SetAnimationWeight(action->GetAnimationId(), 0.5f, 0.2f));
         r.Step(0.1f);
         EXPECT_FLOAT_EQ(action->GetWeight(), 0.75f);
         r.Step(0.1f);
         EXPECT_FLOAT_EQ(action->GetWeight(), 0.5f);
         SkelAnimationCycle* cycle = r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
         EXPECT_TRUE(r.mixer->SetAnimationWeight(cycle->GetAnimationId(), 0.5f, 0.0f));
         EXPECT_TRUE(r.mixer->StopAnimation(cycle->GetAnimationId(), 1.0f));
         // Stopping with a delay changes the state at once, without waiting for an update. From
         // then on the cycle refuses new weights, which would otherwise work against its fade.
         EXPECT_EQ(cycle->GetState(), SkelAnimation::STATE_ASYNC);
         EXPECT_FALSE(r.mixer->SetAnimationWeight(cycle->GetAnimationId(), 1.0f, 0.0f));
         EXPECT_FALSE(r.mixer->SetAnimationWeight(-77, 1.0f, 0.0f));
         EXPECT_FALSE(r.mixer->StopAnimation(-77, 0.0f));
     }},
    {"no animation leaves the bind pose",
     [](MixerRig& r) {
         // With nothing playing, an update still has to give a complete pose, and that is the bind
         // pose.
         r.Step(0.1f);
         for (SkelBone* bone : r.skeleton->GetVectorBone())
             EXPECT_EQ(bone->GetTranslationAbsolute(), bone->GetCoreBone()->GetTranslationAbsolute());
     }},
    {"a layer outside 0..7 or a negative id gives null with error 2",
     [](MixerRig& r) {
         for (int layer : {-1, 8, 1000}) {
             SkelError::SetLastError(0, "", 0);
             EXPECT_EQ(r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, layer, false), nullptr);
             ExpectError(SkelError::SKELERR_BAD_HANDLE, "mixer");
             SkelError::SetLastError(0, "", 0);
             EXPECT_EQ(r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, layer, false), nullptr);
             ExpectError(SkelError::SKELERR_BAD_HANDLE, "mixer");
             // The setters return nothing and ignore a bad layer, while the getters answer 0. A
             // time factor of 0 thus marks a bad layer, since an untouched one has 1.
             r.mixer->SetLayerTime(layer, 5.0f);
             r.mixer->SetLayerTimeFactor(layer, 3.0f);
             EXPECT_EQ(r.mixer->GetLayerTime(layer), 0.0f);
             EXPECT_EQ(r.mixer->GetLayerDuration(layer), 0.0f);
             EXPECT_EQ(r.mixer->GetLayerTimeFactor(layer), 0.0f);
             r.mixer->ClearLayer(false, layer);
             r.mixer->FadeOutLayerCycles(0.1f, layer);
         }
         // Makes sure none of the ignored calls above reached a real layer.
         for (int layer = 0; layer < SkelMixer::kLayerCount; ++layer) {
             EXPECT_EQ(r.mixer->GetLayerTime(layer), 0.0f);
             EXPECT_EQ(r.mixer->GetLayerTimeFactor(layer), 1.0f);
         }
         SkelError::SetLastError(0, "", 0);
         EXPECT_EQ(r.mixer->BlendCycle(-1, 1.0f, 0.0f, nullptr, 0, false), nullptr);
         ExpectError(SkelError::SKELERR_BAD_HANDLE, "mixer");
         // The rig registers core animations 0 to 4, so 99 is well formed but unknown.
         EXPECT_EQ(r.mixer->ExecuteAction(99, 0.0f, 0.0f, 1.0f, false, nullptr, 0, false), nullptr);
         EXPECT_FALSE(r.mixer->ClearCycle(99, 0.0f));
         EXPECT_FALSE(r.mixer->RemoveAction(0));
         // A refused start must leave no event behind either.
         EXPECT_TRUE(r.Step(0.1f).empty());
     }},
    {"controller slots outside 0..15 are refused; overrides win over cycles",
     [](MixerRig& r) {
         r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
         const int id = r.mixer->AddAnimationController(nullptr, true, false);
         ASSERT_GE(id, 0);
         // Slots run from 0 to 15. The last value is far out of range, so using it as an index
         // before checking it would reach well outside the slots.
         for (int slot : {-1, 16, 1 << 30})
             EXPECT_FALSE(r.mixer->SetAnimationControllerBone(id, slot, {}, {1, 1, 1})) << slot;
         EXPECT_FALSE(r.mixer->SetAnimationControllerBone(id + 1000, 1, {}, {1, 1, 1}));
         EXPECT_TRUE(r.mixer->SetAnimationControllerBone(id, 1, {0, 0, 1, 0}, {0, 0, 9}));
         EXPECT_TRUE(r.mixer->SetAnimationControllerBone(id, 15, {}, {0, 0, 9})); // no bone there
         r.Step(0.5f);
         EXPECT_EQ(r.skeleton->GetBone(1)->GetTranslation(), SkelVector(0, 0, 9));
         // This controller was added with true and then false: its translation reaches the bone,
         // but the rotation given above does not.
         EXPECT_EQ(r.skeleton->GetBone(1)->GetRotation(), SkelQuaternion());
         EXPECT_TRUE(r.mixer->RemoveAnimationController(id));
         // Removing an id twice is harmless: the second call answers false and the lookup gives
         // null.
         EXPECT_FALSE(r.mixer->RemoveAnimationController(id));
         EXPECT_EQ(r.mixer->GetAnimationController(id), nullptr);
     }},
    {"actions win over cycles on the bones they share",
     [](MixerRig& r) {
         // Both animations drive bone 1, the cycle along x and the action holding y = 5. A mix of
         // the two would leave some x in the result.
         r.mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
         r.mixer->ExecuteAction(2, 0.0f, 0.0f, 1.0f, false, nullptr, 1, false);
         r.Step(0.5f);
         EXPECT_EQ(r.skeleton->GetBone(1)->GetTranslation(), SkelVector(0, 5, 0));
     }},
    {"found events are the queued ones; a created one is queued",
     [](MixerRig& r) {
         EXPECT_EQ(r.mixer->FindEvent(9, 8, false), nullptr);
         // The third argument asks for a record to be made when none matches. It is queued
         // straight away, so the same search then finds it and Drain returns it with type 0.
         SkelMixerEvent* made = r.mixer->FindEvent(9, 8, true);
         ASSERT_NE(made, nullptr);
         EXPECT_EQ(r.mixer->FindEvent(9, 8, false), made);
         EXPECT_EQ(Types(r.Drain()), Types_{0});
     }},
};

// The expected vector is the motion of the last step alone, not the sum over all steps.
struct MotionCase {
    const char* name;
    std::function<void(SkelMixer&)> start;
    std::vector<float> steps;
    SkelVector expected;
};

// In the first case the root runs 2 units per second, so the last step of 0.2 s covers 0.4 even
// though it crosses the end of the cycle. In the second, one of two seconds covers (0, 0.5, 1),
// and the turn from (x, y, z) to (-x, z, -y) gives (0, 1, -0.5). The same turn makes the first
// case -0.4.
const MotionCase kMotionCases[] = {
    {"a cycle across its wrap",
     [](SkelMixer& m) { m.BlendCycle(3, 1.0f, 0.0f, nullptr, 0, true); }, {0.0f, 0.9f, 0.2f}, {-0.4f, 0, 0}},
    {"an action turned into the engine's axes",
     [](SkelMixer& m) { m.ExecuteAction(4, 0.0f, 0.0f, 1.0f, false, nullptr, 0, true); }, {1.0f}, {0, 1, -0.5f}},
    {"without root motion nothing moves",
     [](SkelMixer& m) { m.BlendCycle(3, 1.0f, 0.0f, nullptr, 0, false); }, {0.0f, 0.5f}, {0, 0, 0}},
};
} // namespace

TEST(SkelMixer, Cases)
{
    for (const MixerCase& c : kMixerCases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        c.run(rig);
    }
}

TEST(SkelMixer, RootMotion)
{
    for (const MotionCase& c : kMotionCases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        c.start(*rig.mixer);
        // Starts away from zero, so an update that adds to the vector, or leaves it alone when
        // there is no root motion, fails.
        SkelVector motion(7, 7, 7);
        for (float step : c.steps)
            rig.mixer->UpdateAnimation(step, &motion);
        EXPECT_NEAR(motion.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(motion.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(motion.z, c.expected.z, 1e-6f);
    }
}

namespace {
// Builds a bone's transform relative to its parent: rotate first, then translate. The rotation is
// conjugated because the library's quaternions turn vectors the opposite way from Eigen's.
Eigen::Isometry3f Local(const Eigen::Vector3f& t, const Eigen::Quaternionf& libraryRotation)
{
    Eigen::Isometry3f m = Eigen::Isometry3f::Identity();
    m.translate(t);
    m.rotate(libraryRotation.conjugate());
    return m;
}
} // namespace

TEST(SkelMixer, SingleCycleMatchesEigenComposition)
{
    vossik::SeedRandom(41);
    constexpr int kBones = 30;
    constexpr int kKeys = 6;
    constexpr float kDuration = 1.5f;
    std::vector<RigBone> bones(kBones);
    std::vector<std::pair<int, std::vector<RigKey>>> tracks;
    for (int i = 0; i < kBones; ++i) {
        // The parent is always a lower index, because the remainder by i lies in 0 to i - 1. The
        // composition loop below depends on this order.
        bones[i] = {i == 0 ? -1 : vossik::Random15() % i, {RandomSigned(), RandomSigned(), RandomSigned()},
                    RandomUnitQuaternion()};
        // Keys at both ends keep the whole cycle covered. The four random times between them have
        // to be sorted, since the key search is a binary one.
        std::vector<float> times{0.0f, kDuration};
        for (int k = 2; k < kKeys; ++k)
            times.push_back(RandomUnit01() * kDuration);
        std::sort(times.begin(), times.end());
        std::vector<RigKey> keys;
        for (float t : times)
            keys.push_back({t, {RandomSigned(), RandomSigned(), RandomSigned()}, RandomUnitQuaternion()});
        tracks.push_back({i, keys});
    }
    SkelCoreModel model("oracle");
    model.SetCoreSkeleton(MakeRigSkeleton(bones));
    model.AddCoreAnimation(MakeRigAnimation(kDuration, tracks));
    SkelSkeleton skeleton(model.GetCoreSkeleton());
    SkelMixer mixer(&model, &skeleton);
    ASSERT_NE(mixer.BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false), nullptr);
    // A zero step lets the layer take its duration before the clock starts to move.
    mixer.UpdateAnimation(0.0f, nullptr);

    // On a 1.5 s cycle these steps reach 0.37, 0.87, 0.18 and 1.08, so the third one wraps.
    for (float step : {0.37f, 0.5f, 0.81f, 0.9f}) {
        mixer.UpdateAnimation(step, nullptr);
        mixer.UpdateSkeleton();
        // Taking the time from the mixer keeps rounding at the wrap out of the comparison; the
        // test is about poses, not clocks.
        const float time = mixer.GetLayerTime(0);
        std::vector<Eigen::Isometry3f> world(kBones);
        for (int i = 0; i < kBones; ++i) {
            const std::vector<RigKey>& keys = tracks[i].second;
            // Finds the first key strictly later than the time, so a time that falls exactly on a
            // key starts the segment that follows it.
            auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                          [](float t, const RigKey& k) { return t < k.time; });
            Eigen::Vector3f t;
            Eigen::Quaternionf q;
            auto eigen = [](const SkelQuaternion& r) { return Eigen::Quaternionf(r.w, r.x, r.y, r.z); };
            // Outside the keys the nearest end key is held, with no extrapolation.
            if (after == keys.begin() || after == keys.end()) {
                const RigKey& k = after == keys.begin() ? keys.front() : keys.back();
                t = {k.translation.x, k.translation.y, k.translation.z};
                q = eigen(k.rotation);
            } else {
                const RigKey& a = *(after - 1);
                const RigKey& b = *after;
                // The divisor cannot be zero, even if two keys share a time: a is not later than
                // the time and b is strictly later.
                const float f = (time - a.time) / (b.time - a.time);
                const Eigen::Vector3f ta(a.translation.x, a.translation.y, a.translation.z);
                const Eigen::Vector3f tb(b.translation.x, b.translation.y, b.translation.z);
                t = ta + f * (tb - ta);
                q = eigen(a.rotation).slerp(f, eigen(b.rotation));
            }
            const Eigen::Isometry3f local = Local(t, q);
            // The parent's world transform is already filled in, as parents come before their
            // children.
            world[i] = bones[i].parent < 0 ? local : world[bones[i].parent] * local;
        }
        for (int i = 0; i < kBones; ++i) {
            const SkelBone& bone = *skeleton.GetBone(i);
            const SkelVector& p = bone.GetTranslationAbsolute();
            const Eigen::Vector3f expected = world[i].translation();
            // Position error grows along the chain of bones, so the tolerance scales with the
            // distance from the origin but never drops below 1e-5.
            const float tolerance = 1e-5f * std::max(1.0f, expected.norm());
            EXPECT_NEAR(p.x, expected.x(), tolerance) << "bone " << i << " at " << time;
            EXPECT_NEAR(p.y, expected.y(), tolerance) << "bone " << i;
            EXPECT_NEAR(p.z, expected.z(), tolerance) << "bone " << i;
            const SkelQuaternion& r = bone.GetRotationAbsolute();
            const Eigen::Matrix3f rotation = Eigen::Quaternionf(r.w, r.x, r.y, r.z).conjugate().toRotationMatrix();
            // Compares matrices instead of quaternions, because q and -q are the same rotation and
            // would differ component by component.
            EXPECT_LT((rotation - world[i].rotation()).cwiseAbs().maxCoeff(), 1e-5f) << "bone " << i;
        }
    }
}

// Each break of the event queue, its free list or the layer maps is found, and the mixer is
// whole again once the link is put back.
TEST(SkelMixer, ValidateFindsBrokenLinks)
{
    // One deliberate fault together with the step that undoes it. Each mend must restore exactly
    // the link its apply changed, or the last check fails.
    struct BREAK {
        const char* name;
        std::function<void(SkelMixerEvent** records, SkelMixer& mixer)> apply, mend;
    };
    // Re-keys the map node in place, so the cycle object is neither copied nor destroyed and still
    // believes it is on its old layer. That mismatch is what Validate has to notice.
    auto moveCycle = [](SkelMixer& mixer, int from, int to) {
        auto node = mixer.GetCycles().extract(from);
        node.key() = to;
        mixer.GetCycles().insert(std::move(node));
    };
    // Records 0 and 1 are queued, 2 and 3 free.
    const BREAK breaks[] = {
        {"the queue's tail links back to its head", [](SkelMixerEvent** e, SkelMixer&) { e[1]->next = e[0]; },
         [](SkelMixerEvent** e, SkelMixer&) { e[1]->next = nullptr; }},
        {"the queue stops before its tail", [](SkelMixerEvent** e, SkelMixer&) { e[0]->next = nullptr; },
         [](SkelMixerEvent** e, SkelMixer&) { e[0]->next = e[1]; }},
        {"the queue runs on into the free list", [](SkelMixerEvent** e, SkelMixer&) { e[1]->next = e[2]; },
         [](SkelMixerEvent** e, SkelMixer&) { e[1]->next = nullptr; }},
        {"a free record links into the queue", [](SkelMixerEvent** e, SkelMixer&) { e[3]->next = e[0]; },
         [](SkelMixerEvent** e, SkelMixer&) { e[3]->next = nullptr; }},
        {"the free list runs in a circle", [](SkelMixerEvent** e, SkelMixer&) { e[3]->next = e[2]; },
         [](SkelMixerEvent** e, SkelMixer&) { e[3]->next = nullptr; }},
        {"a cycle filed under another layer", [&](SkelMixerEvent**, SkelMixer& m) { moveCycle(m, 2, 5); },
         [&](SkelMixerEvent**, SkelMixer& m) { moveCycle(m, 5, 2); }},
    };
    for (const BREAK& b : breaks) {
        SCOPED_TRACE(b.name);
        MixerRig rig;
        SkelMixer& mixer = *rig.mixer;
        ASSERT_NE(mixer.BlendCycle(0, 1.0f, 0.0f, nullptr, 2, false), nullptr);
        // Free records cannot be reached from outside. Queuing four and walking the list collects
        // their addresses while they are all still visible.
        SkelMixerEvent* records[4];
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(mixer.QueueEvent(SkelMixerEvent::PROGRESS, i, i, 0.0f, 0.0f));
        int n = 0;
        for (SkelMixerEvent* e = mixer.GetFirstEvent(); e; e = e->next)
            records[n++] = e;
        ASSERT_EQ(n, 4);
        mixer.ClearEvents();
        // After the clear, two new events take records 0 and 1 again and leave 2 and 3 free. The
        // breaks rely on this layout, so the assertions below check it first.
        ASSERT_TRUE(mixer.QueueEvent(SkelMixerEvent::PROGRESS, 0, 0, 0.0f, 0.0f));
        ASSERT_TRUE(mixer.QueueEvent(SkelMixerEvent::PROGRESS, 1, 1, 0.0f, 0.0f));
        ASSERT_EQ(mixer.GetFirstEvent(), records[0]);
        ASSERT_EQ(records[0]->next, records[1]);
        const char* why = nullptr;
        // The rig must be valid before the break, or a failure afterwards would prove nothing.
        ASSERT_TRUE(mixer.Validate(&why)) << why;
        b.apply(records, mixer);
        EXPECT_FALSE(mixer.Validate(&why));
        // Besides answering false, Validate has to give a reason.
        ASSERT_NE(why, nullptr);
        b.mend(records, mixer);
        EXPECT_TRUE(mixer.Validate(&why)) << why;
    }
}

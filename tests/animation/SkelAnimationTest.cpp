/*
 * Builds tracks, animations and a small skeleton in memory and compares key order, sampled states
 * and extracted root motion with exact expected values. Keys are made on the heap and handed to
 * tracks, tracks are handed to animations, and the tests then read the results back through those
 * owners. The root-motion tests share a fixture of two root bones, so one extraction can be judged
 * by the motion keys it stores, by the root track it flattens and by the hips track it
 * compensates. Extraction works once per animation, so each scenario there starts from a fresh
 * fixture.
 */
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The key is the caller's until AddCoreKeyframe. A test that takes a key out of a track again
// deletes it itself.
SkelCoreKeyframe* Key(float time, SkelVector t = {}, SkelQuaternion r = {})
{
    auto* key = new SkelCoreKeyframe;
    key->SetTime(time);
    key->SetTranslation(t);
    key->SetRotation(r);
    return key;
}

// A failed EXPECT marks the test but does not stop it, so t is returned whatever GetState answers.
SkelVector TranslationAt(const SkelCoreTrack& track, float time)
{
    SkelVector t;
    SkelQuaternion r;
    EXPECT_TRUE(track.GetState(time, t, r));
    return t;
}
} // namespace

TEST(SkelCoreTrack, StatesExtrapolateAndHitKeysExactly)
{
    // With a single key there is no pair to blend, so times before, at and after it must all give
    // that key's state unchanged.
    SkelCoreTrack one;
    one.AddCoreKeyframe(Key(0.5f, {1, 2, 3}, {0, 1, 0, 0}));
    for (float time : {-10.0f, 0.5f, 100.0f}) {
        SkelVector t;
        SkelQuaternion r;
        one.GetState(time, t, r);
        EXPECT_EQ(t, SkelVector(1, 2, 3));
        EXPECT_EQ(r, SkelQuaternion(0, 1, 0, 0));
    }

    // Outside the keys the line through the end pair goes on instead of being clamped. With x
    // going from 0 to 1 over one second, time 2 gives factor 2 and x = 2, and time -1 gives x =
    // -1.
    SkelCoreTrack two;
    two.AddCoreKeyframe(Key(0, {0, 0, 0}));
    two.AddCoreKeyframe(Key(1, {1, 0, 0}));
    EXPECT_EQ(TranslationAt(two, 2), SkelVector(2, 0, 0));
    EXPECT_EQ(TranslationAt(two, -1), SkelVector(-1, 0, 0));

    SkelCoreTrack three;
    // The middle key is asked for at its own time and compared without tolerance. By the
    // upper-bound rule tested below, time 1 lies at the start of the pair of keys 1 and 2, so
    // nothing of key 2's {5, 5, 5} may leak in.
    const SkelQuaternion r1(0.5f, 0.5f, 0.5f, 0.5f);
    three.AddCoreKeyframe(Key(0, {0, 0, 0}));
    three.AddCoreKeyframe(Key(1, {0.1f, 0.2f, 0.3f}, r1));
    three.AddCoreKeyframe(Key(2, {5, 5, 5}));
    SkelVector t;
    SkelQuaternion r;
    three.GetState(1, t, r);
    EXPECT_EQ(t, SkelVector(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(r, r1);
}

TEST(SkelCoreTrack, InsertionKeepsTimeOrderAndTies)
{
    SkelCoreTrack track;
    // The keys go in as 1.0, 0.5, 0.5. The expected order is early, tie, late: sorted by time,
    // with an equal time placed after the key already there.
    SkelCoreKeyframe* late = Key(1.0f);
    SkelCoreKeyframe* early = Key(0.5f);
    SkelCoreKeyframe* tie = Key(0.5f);
    track.AddCoreKeyframe(late);
    track.AddCoreKeyframe(early);
    track.AddCoreKeyframe(tie);
    ASSERT_EQ(track.GetCoreKeyframeCount(), 3);
    EXPECT_EQ(track.GetCoreKeyframe(0), early);
    EXPECT_EQ(track.GetCoreKeyframe(1), tie);
    EXPECT_EQ(track.GetCoreKeyframe(2), late);
    // An index past the end is ignored, so the count of 2 below comes from removing index 0 alone.
    track.RemoveCoreKeyframe(5);
    track.RemoveCoreKeyframe(0);
    EXPECT_EQ(track.GetCoreKeyframeCount(), 2);
    // RemoveCoreKeyframe only detaches the key, so the test has to free it.
    delete early;
}

TEST(SkelCoreTrack, KeySearchMatchesUpperBoundOnRandomTracks)
{
    // The fixed seed makes a failing trial repeatable.
    vossik::SeedRandom(4);
    for (int trial = 0; trial < 200; ++trial) {
        SkelCoreTrack track;
        std::vector<float> times;
        // At least two keys are needed, because the clamp below asks for 1 <= n - 1.
        const int n = 2 + vossik::Random15() % 40;
        for (int i = 0; i < n; ++i) {
            // Times fall on a grid of 0.1 from 0 to 4.9, so equal key times are common and ties
            // get tested.
            const float time = float(vossik::Random15() % 50) / 10.0f;
            times.push_back(time);
            track.AddCoreKeyframe(Key(time));
        }
        std::stable_sort(times.begin(), times.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(track.GetCoreKeyframe(i)->GetTime(), times[i]);
        for (int q = 0; q < 50; ++q) {
            // Queries run from -1.0 to 5.9, so some lie before the first key and some after the
            // last.
            const float time = float(vossik::Random15() % 70) / 10.0f - 1.0f;
            int expected = int(std::upper_bound(times.begin(), times.end(), time) - times.begin());
            // The result is the right-hand key of a pair, so it must have a left neighbour and
            // must exist. With two keys, a query at -1 has upper bound 0 and is raised to 1, and a
            // query past the end has 2 and is lowered to 1.
            expected = std::clamp(expected, 1, n - 1);
            ASSERT_EQ(track.GetUpperBound(time), expected) << time;
        }
    }
}

TEST(SkelCoreTrack, EqualKeyTimesNeverGiveNonFiniteStates)
{
    // Two pairs have zero length, where a plain blend factor would divide by zero. Times 0 and 5
    // select such a pair (keys 0 and 1, keys 2 and 3), while times 1 and 2 fall in the pair of
    // keys 1 and 2, which spans 1 to 3.
    SkelCoreTrack track;
    track.AddCoreKeyframe(Key(1, {1, 0, 0}));
    track.AddCoreKeyframe(Key(1, {2, 0, 0}));
    track.AddCoreKeyframe(Key(3, {3, 0, 0}));
    track.AddCoreKeyframe(Key(3, {4, 0, 0}));
    EXPECT_EQ(TranslationAt(track, 0), SkelVector(1, 0, 0)); // before b: a's state
    EXPECT_EQ(TranslationAt(track, 1), SkelVector(2, 0, 0)); // at b's time: b's state
    EXPECT_EQ(TranslationAt(track, 5), SkelVector(4, 0, 0));
    EXPECT_EQ(TranslationAt(track, 3), SkelVector(4, 0, 0));
    const SkelVector mid = TranslationAt(track, 2);
    EXPECT_TRUE(std::isfinite(mid.x));
}

TEST(SkelCoreAnimation, TracksByBoneAndBoneIdChecks)
{
    auto* animation = new SkelCoreAnimation;
    auto* first = new SkelCoreTrack;
    auto* second = new SkelCoreTrack;
    // Both tracks name bone 3, and the lookup must return the one added first.
    first->SetCoreBoneId(3);
    second->SetCoreBoneId(3);
    animation->AddCoreTrack(first);
    animation->AddCoreTrack(second);
    EXPECT_EQ(animation->GetCoreTrack(3), first);
    EXPECT_EQ(animation->GetCoreTrack(4), nullptr);
    // A negative id is refused: the old id stays and the library's last error is set.
    EXPECT_FALSE(first->SetCoreBoneId(-1));
    EXPECT_EQ(first->GetCoreBoneId(), 3);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "coretrack");
    struct NoOp : SkelAnimationCallback {
        void AnimationUpdate(float, SkelModel*) override {}
    } cb, other;
    animation->RegisterCallback(&cb, 0.5f);
    // Removing a callback that was never registered leaves the list as it was.
    animation->RemoveCallback(&other);
    EXPECT_EQ(animation->GetCallbackList().size(), 1u);
    animation->RemoveCallback(&cb);
    EXPECT_TRUE(animation->GetCallbackList().empty());
    // Only the animation is deleted here, so the live count of 0 expects the two tracks to go with
    // it.
    delete animation;
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

namespace {
// Bones "root" and "hips", both roots; root keys at t = 0, 1, 2, hips keys at the origin.
struct RootMotionFixture {
    // The pointers root and hips refer to tracks handed to the animation, so they are good only
    // while the fixture lives. The order in which the two tracks are added matters when no bone is
    // called "root".
    SkelCoreSkeleton skeleton;
    SkelCoreAnimation animation;
    SkelCoreTrack* root = nullptr;
    SkelCoreTrack* hips = nullptr;

    explicit RootMotionFixture(const char* rootName = "root", bool hipsTrackFirst = false)
    {
        skeleton.AddCoreBone(new SkelCoreBone(rootName));
        skeleton.AddCoreBone(new SkelCoreBone("hips"));
        root = new SkelCoreTrack;
        root->SetCoreBoneId(0);
        root->AddCoreKeyframe(Key(0, {1, 2, 3}));
        root->AddCoreKeyframe(Key(1, {2, 4, 3}));
        root->AddCoreKeyframe(Key(2, {3, 2, 5}));
        hips = new SkelCoreTrack;
        hips->SetCoreBoneId(1);
        for (int i = 0; i < 3; ++i)
            hips->AddCoreKeyframe(Key(float(i)));
        if (hipsTrackFirst)
            animation.AddCoreTrack(hips);
        animation.AddCoreTrack(root);
        if (!hipsTrackFirst)
            animation.AddCoreTrack(hips);
    }
    std::vector<SkelVector> Keys() const
    {
        std::vector<SkelVector> keys;
        for (int i = 0; i < animation.GetRootMotionKeyCount(); ++i) {
            const auto k = animation.GetRootMotionKey(i);
            keys.emplace_back(k.x, k.y, k.z);
        }
        return keys;
    }
    // Reads the translations as they stand now, so calling it after an extraction shows what the
    // extraction wrote into the track.
    static std::vector<SkelVector> Translations(const SkelCoreTrack* track)
    {
        std::vector<SkelVector> out;
        for (int i = 0; i < track->GetCoreKeyframeCount(); ++i)
            out.push_back(track->GetCoreKeyframe(i)->GetTranslation());
        return out;
    }
};
using V = std::vector<SkelVector>;
} // namespace

TEST(SkelCoreAnimation, RootMotionExtractionByFlags)
{
    {
        RootMotionFixture f;
        // Motion is each root key minus the first: key 1 gives {2, 4, 3} - {1, 2, 3} = {1, 2, 0}.
        // The root track then stays at its first position, and the other root bone has the root's
        // old position subtracted: {0, 0, 0} - {2, 4, 3} = {-2, -4, -3}.
        f.animation.ExtractRootMotion(&f.skeleton, 0);
        EXPECT_EQ(f.Keys(), (V{{0, 0, 0}, {1, 2, 0}, {2, 0, 2}}));
        EXPECT_EQ(f.Translations(f.root), (V{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}));
        EXPECT_EQ(f.Translations(f.hips), (V{{-1, -2, -3}, {-2, -4, -3}, {-3, -2, -5}}));
        EXPECT_EQ(f.animation.GetRootMotionKey(2).time, 2.0f);

        // A second extraction changes nothing.
        f.root->GetCoreKeyframe(1)->SetTranslation({9, 9, 9});
        // Key 1 now holds {9, 9, 9}, so a recomputation would show up as a different second motion
        // key.
        f.animation.ExtractRootMotion(&f.skeleton, 0);
        EXPECT_EQ(f.Keys(), (V{{0, 0, 0}, {1, 2, 0}, {2, 0, 2}}));

        // Unlike track states, root motion is clamped to its end keys. Between keys it is linear:
        // time 0.5 lies halfway from {0, 0, 0} to {1, 2, 0}.
        EXPECT_EQ(f.animation.GetRootMotion(-1), SkelVector(0, 0, 0));
        EXPECT_EQ(f.animation.GetRootMotion(0.5f), SkelVector(0.5f, 1, 0));
        EXPECT_EQ(f.animation.GetRootMotion(5), SkelVector(2, 0, 2));
        // Scaling doubles the track translations, {1, 2, 3} to {2, 4, 6}, but leaves the motion
        // keys already extracted alone.
        f.animation.Scale(2);
        EXPECT_EQ(f.animation.GetRootMotion(5), SkelVector(2, 0, 2));
        EXPECT_EQ(f.root->GetCoreKeyframe(0)->GetTranslation(), SkelVector(2, 4, 6));
    }
    // Each flag leaves one axis out of both the motion and the hips compensation: 0x4 drops x,
    // 0x10 drops y and 0x8 drops z. The root track is still flattened on all three axes.
    struct Case {
        int flags;
        V keys;
        V hips;
    } cases[] = {
        {0x4, {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {{0, -2, -3}, {0, -4, -3}, {0, -2, -5}}},
        {0x10, {{0, 0, 0}, {1, 0, 0}, {2, 0, 2}}, {{-1, 0, -3}, {-2, 0, -3}, {-3, 0, -5}}},
        {0x8, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {{-1, -2, 0}, {-2, -4, 0}, {-3, -2, 0}}},
    };
    for (const Case& c : cases) {
        RootMotionFixture f;
        f.animation.ExtractRootMotion(&f.skeleton, c.flags);
        EXPECT_EQ(f.Keys(), c.keys) << c.flags;
        EXPECT_EQ(f.Translations(f.root), (V{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}})) << c.flags;
        EXPECT_EQ(f.Translations(f.hips), c.hips) << c.flags;
    }
    SkelCoreAnimation empty;
    EXPECT_EQ(empty.GetRootMotion(1), SkelVector());
}

TEST(SkelCoreAnimation, RootMotionWithoutRootBoneName)
{
    {
        // No bone called "root": notice on stdout, the first root-bone track is used, and no
        // other track is touched.
        RootMotionFixture f("pelvis", true);
        testing::internal::CaptureStdout();
        f.animation.ExtractRootMotion(&f.skeleton, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("root"), std::string::npos);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
        // The hips keys are all at the origin, so their motion is zero, yet three keys are stored.
        // The zeros together with the untouched root track show which track was taken.
        EXPECT_EQ(f.Keys(), (V{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})); // hips track came first
        EXPECT_EQ(f.Translations(f.root), (V{{1, 2, 3}, {2, 4, 3}, {3, 2, 5}}));
    }
    {
        // No track of a root bone at all: nothing changes. A track naming no bone is skipped.
        SkelCoreSkeleton skeleton;
        skeleton.AddCoreBone(new SkelCoreBone("pelvis"));
        auto* child = new SkelCoreBone("leg");
        // Having a parent makes "leg" a non-root bone, so its track does not qualify.
        child->SetParentId(0);
        skeleton.AddCoreBone(child);
        SkelCoreAnimation animation;
        auto* legTrack = new SkelCoreTrack;
        legTrack->SetCoreBoneId(1);
        legTrack->AddCoreKeyframe(Key(0, {1, 1, 1}));
        auto* ghost = new SkelCoreTrack;
        // The skeleton has only bones 0 and 1, so id 40 matches none of them.
        ghost->SetCoreBoneId(40);
        ghost->AddCoreKeyframe(Key(0, {1, 1, 1}));
        animation.AddCoreTrack(ghost);
        animation.AddCoreTrack(legTrack);
        testing::internal::CaptureStdout();
        animation.ExtractRootMotion(&skeleton, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(animation.GetRootMotionKeyCount(), 0);
        EXPECT_EQ(legTrack->GetCoreKeyframe(0)->GetTranslation(), SkelVector(1, 1, 1));
    }
    {
        // The second root track with fewer keys: its missing keys are skipped.
        RootMotionFixture f;
        SkelCoreKeyframe* last = f.hips->GetCoreKeyframe(2);
        f.hips->RemoveCoreKeyframe(2);
        delete last;
        f.animation.ExtractRootMotion(&f.skeleton, 0);
        // The motion still has three keys because the root track has three. Only the two keys left
        // in the hips track are compensated.
        EXPECT_EQ(f.Keys().size(), 3u);
        EXPECT_EQ(f.Translations(f.hips), (V{{-1, -2, -3}, {-2, -4, -3}}));
    }
}

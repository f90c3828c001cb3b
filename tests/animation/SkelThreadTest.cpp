/*
 * Runs the parts of the animation code that threads share: the last-error record, the creation and
 * deletion of tracks and keyframes, and a core animation used by several mixers. Each test starts
 * four threads on the shared state, joins them, and then checks a result that a lost or repeated
 * update would change. The checks depend on timing, so a pass shows only that no conflict occurred
 * in that run.
 */
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(SkelErrorThreads, ReadersAlwaysSeeTheFieldsOfOneCall)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &stop] {
            const std::string file = "unit" + std::to_string(t);
            const std::string text(100 + t * 37, char('a' + t));
            for (int i = 0; i < 20000 && !stop; ++i)
                SkelError::SetLastError(t + 1, file, t * 1000, text);
        });
    }
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const SkelError::Record r = SkelError::GetLastError();
            // Code 0 means that no writer has set an error yet.
            if (r.code == 0)
                continue;
            const int t = r.code - 1;
            if (r.file != "unit" + std::to_string(t) || r.line != t * 1000
                || r.text != std::string(100 + t * 37, char('a' + t)))
                ++torn;
        }
    });
    reader.join();
    // Set only after the reader is done, so writers still running can end early.
    stop = true;
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(SkelPoolThreads, ConcurrentCreateAndDestroyBalances)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100000; ++i) {
                auto* track = new SkelCoreTrack;
                auto* key = new SkelCoreKeyframe;
                ASSERT_TRUE(track && key);
                key->SetTime(float((i * 7 + t) % 11));
                // Covers both owners: on even rounds the track takes the key and deletes it with
                // itself, on odd rounds the key is deleted here and the track goes empty.
                if (i % 2 == 0) {
                    track->AddCoreKeyframe(key);
                } else {
                    key->SetTranslation({1, 2, 3});
                    delete key;
                }
                delete track;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The counts are global, so objects left alive by an earlier test in the same process would
    // fail here too.
    EXPECT_EQ(SkelCoreKeyframe::LiveCount(), 0);
    EXPECT_EQ(SkelCoreTrack::LiveCount(), 0);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"

#include <memory>

// Models on several threads start cycles of one shared animation whose loop is still open:
// the closing keys are added once, and the loaded counts stay as loaded.
TEST(SkelMixerThreads, LoopOfASharedAnimationClosesOnce)
{
    SkelCoreModel model("shared");
    model.SetCoreSkeleton(MakeRigSkeleton({{-1, {}, {}}, {0, {0, 1, 0}, {}}, {0, {1, 0, 0}, {}}}));
    // The last key is at 0.4 and the animation lasts 1.0, so the loop is open until a closing key
    // is added.
    const std::vector<RigKey> keys{{0.0f, {0, 0, 0}, {}}, {0.4f, {0, 1, 0}, {}}};
    model.AddCoreAnimation(MakeRigAnimation(1.0f, {{0, keys}, {1, keys}, {2, keys}}));
    SkelCoreAnimation* animation = model.GetCoreAnimation(0);

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Skeleton and mixer belong to the thread; only the core model and its animation are
            // shared.
            SkelSkeleton skeleton(model.GetCoreSkeleton());
            SkelMixer mixer(&model, &skeleton);
            ++ready;
            // Holds each thread until all four have their mixers, so that the first BlendCycle
            // calls, which may close the loop, come as close together as possible.
            while (ready.load() < 4) {
            }
            for (int i = 0; i < 20; ++i) {
                mixer.BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
                mixer.UpdateAnimation(0.05f, nullptr);
                mixer.UpdateSkeleton();
                mixer.ClearEvents();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(animation->IsLoopClosed());
    for (SkelCoreTrack* track : animation->GetListCoreTrack()) {
        // Two loaded keys and one closing key, placed at the duration with the first key's
        // translation. Closing twice would give more than 3.
        EXPECT_EQ(track->GetCoreKeyframeCount(), 3);
        EXPECT_EQ(track->GetLoadedKeyframeCount(), 2);
        EXPECT_EQ(track->GetCoreKeyframe(2)->GetTime(), 1.0f);
        EXPECT_EQ(track->GetCoreKeyframe(2)->GetTranslation(), SkelVector(0, 0, 0));
    }
}

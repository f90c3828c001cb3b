#include "animation/skel/SkelCoreKeyframe.h"
#include "animation/skel/SkelCoreTrack.h"
#include "animation/skel/SkelError.h"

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
            if (r.code == 0)
                continue;
            const int t = r.code - 1;
            if (r.file != "unit" + std::to_string(t) || r.line != t * 1000
                || r.text != std::string(100 + t * 37, char('a' + t)))
                ++torn;
        }
    });
    reader.join();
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
    EXPECT_EQ(SkelCoreKeyframe::LiveCount(), 0);
    EXPECT_EQ(SkelCoreTrack::LiveCount(), 0);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

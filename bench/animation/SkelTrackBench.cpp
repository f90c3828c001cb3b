// Track evaluation against a plain reference: std::upper_bound over the key times, Eigen's
// slerp and a linear blend, over the same 64 keys and the same 1 M random times.
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// At least 2 keys are needed: the reference clamps its index to 1 through kKeys - 1.
constexpr int kKeys = 64;
constexpr int kTimes = 1 << 20;

// Holds each key twice, in the track and in flat arrays, so both benchmarks evaluate identical
// data.
struct Data {
    SkelCoreTrack track;
    std::vector<float> keyTimes;
    std::vector<Eigen::Vector3f> keyPos;
    std::vector<Eigen::Quaternionf> keyRot;
    std::vector<float> times;

    Data()
    {
        vossik::SeedRandom(99);
        auto unit = [] { return float(vossik::Random15()) / 32767.0f; };
        for (int i = 0; i < kKeys; ++i) {
            auto* key = new SkelCoreKeyframe;
            Eigen::Quaternionf q(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f, unit() - 0.5f);
            q.normalize();
            const Eigen::Vector3f p(unit(), unit(), unit());
            // Keys are 1/30 s apart, so the last is at 63 / 30 = 2.1 s.
            key->SetTime(float(i) / 30.0f);
            key->SetTranslation({p.x(), p.y(), p.z()});
            key->SetRotation({q.x(), q.y(), q.z(), q.w()});
            track.AddCoreKeyframe(key);
            // Read back from the key, so that the reference searches the very values the track was
            // given.
            keyTimes.push_back(key->GetTime());
            keyPos.push_back(p);
            keyRot.push_back(q);
        }
        // The times cover 0 to the last key and are left unsorted, so one lookup says nothing
        // about where the next will fall.
        for (int i = 0; i < kTimes; ++i)
            times.push_back(unit() * keyTimes.back());
    }
};

Data& TheData()
{
    static Data data;
    return data;
}

void BM_SkelCoreTrackGetState(benchmark::State& state)
{
    Data& d = TheData();
    SkelVector t;
    SkelQuaternion r;
    for (auto _ : state) {
        for (float time : d.times) {
            d.track.GetState(time, t, r);
            // Both outputs are marked as used for each time; otherwise evaluations whose results
            // are overwritten could be removed.
            benchmark::DoNotOptimize(t);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
}
BENCHMARK(BM_SkelCoreTrackGetState)->Unit(benchmark::kMillisecond);

void BM_ReferenceUpperBoundSlerp(benchmark::State& state)
{
    Data& d = TheData();
    for (auto _ : state) {
        for (float time : d.times) {
            int j = int(std::upper_bound(d.keyTimes.begin(), d.keyTimes.end(), time) - d.keyTimes.begin());
            // Keeps a key on either side without a separate branch. At 2.1 s upper_bound gives 64,
            // clamped to 63, and f = 1 yields the last key.
            j = std::clamp(j, 1, kKeys - 1);
            const float f = (time - d.keyTimes[j - 1]) / (d.keyTimes[j] - d.keyTimes[j - 1]);
            Eigen::Vector3f p = d.keyPos[j - 1] + f * (d.keyPos[j] - d.keyPos[j - 1]);
            Eigen::Quaternionf q = d.keyRot[j - 1].slerp(f, d.keyRot[j]);
            benchmark::DoNotOptimize(p);
            benchmark::DoNotOptimize(q);
        }
    }
    // Counts evaluations, so the items per second of the two benchmarks compare directly.
    state.SetItemsProcessed(state.iterations() * kTimes);
}
BENCHMARK(BM_ReferenceUpperBoundSlerp)->Unit(benchmark::kMillisecond);
} // namespace

// Path evaluation beside a plain search-and-Hermite baseline, and the behaviour update of many
// owners.
#include "Resources/system/Behavior2Object.h"
#include "Resources/Path/PathMaster.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace vossik;

namespace {

constexpr int kPoints = 1000;
// A power of two, so that i++ & (kFractions - 1) wraps the index without a division: 4095 stays
// 4095 and 4096 becomes 0.
constexpr int kFractions = 4096;

// The input both path benchmarks share. The seed is fixed, so every run draws the same points and
// the same fractions.
struct BENCHPATH {
    BENCHPATH() : path("bench", nullptr)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> step(0.5f, 3.0f);
        VECTOR3 p;
        for (int i = 0; i < kPoints; ++i) {
            path.Points().emplace_back();
            path.Points().back().position = p;
            // The x step is at least 0.5, so the path keeps moving forward and no two neighbouring
            // points coincide. The y and z steps fall between -1.25 and 1.25, which lets the path
            // wind.
            p = p + VECTOR3(step(random), step(random) - 1.75f, step(random) - 1.75f);
        }
        path.MarkLoaded();
        path.SetCurvature(kPathHermite);
        path.SetCalculateTangents(true);
        path.CalculateLengths();
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < kFractions; ++i)
            fractions.push_back(unit(random));
        // Copied only after CalculateLengths, and into a flat array, so that the baseline's search
        // walks packed floats instead of whole points.
        for (const PATHPOINT& point : path.Points())
            distances.push_back(point.distance);
    }
    PATHMASTER path;
    std::vector<float> fractions;
    std::vector<float> distances;
};

// Built on the first call and kept until the program ends. That call comes before the timed loop,
// so the setup is not measured.
BENCHPATH& Bench()
{
    static BENCHPATH bench;
    return bench;
}

void BM_PathEvaluateHermite(benchmark::State& state)
{
    BENCHPATH& b = Bench();
    size_t i = 0;
    for (auto _ : state) {
        VECTOR3 position;
        b.path.Evaluate(b.fractions[i++ & (kFractions - 1)], &position);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_PathEvaluateHermite);

// The floor: the segment by std::upper_bound over the distances, then the textbook curve at the
// plain fraction of the segment (no arc-length correction).
void BM_UpperBoundAndTextbookHermite(benchmark::State& state)
{
    BENCHPATH& b = Bench();
    const std::vector<PATHPOINT>& points = b.path.Points();
    const float total = b.path.GetTotalLength();
    size_t i = 0;
    for (auto _ : state) {
        const float distance = b.fractions[i++ & (kFractions - 1)] * total;
        const auto it = std::upper_bound(b.distances.begin(), b.distances.end(), distance);
        // upper_bound finds the first point beyond the distance, so the segment starts one point
        // earlier. At the full length it returns end, giving 999, which is clamped to 998 because
        // points[s + 1] must exist. The lower clamp covers a distance before the first point.
        const size_t s = std::min<size_t>(size_t(std::max<ptrdiff_t>(it - b.distances.begin() - 1, 0)), kPoints - 2);
        const PATHPOINT& p0 = points[s];
        const PATHPOINT& p1 = points[s + 1];
        const float t = (distance - p0.distance) / p0.segmentLength;
        VECTOR3 position = HermitePoint(p0.position, p0.tangent, p1.position, p1.tangent, t);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_UpperBoundAndTextbookHermite);

// Keeps only the opacity. The other getters return constants and their setters drop the value, so
// the owner itself adds almost nothing to the measured update.
struct BENCHOWNER : BEHAVIOR2OBJECT {
    VECTOR3 GetBehaviorPosition() const override { return VECTOR3(); }
    void SetBehaviorPosition(const VECTOR3&) override {}
    QUATERNION GetBehaviorRotation() const override { return QUATERNION(); }
    void SetBehaviorRotation(const QUATERNION&) override {}
    VECTOR3 GetBehaviorScale() const override { return VECTOR3(1, 1, 1); }
    void SetBehaviorScale(const VECTOR3&) override {}
    float GetBehaviorOpacity() const override { return opacity; }
    void SetBehaviorOpacity(float o) override { opacity = o; }
    int32_t GetBehaviorZSort() const override { return 0; }
    void SetBehaviorZSort(int32_t) override {}
    float opacity = 0;
};

// 5,000 owners with three running fades each, one update of all per iteration.
void BM_UpdateBehaviors5000x3(benchmark::State& state)
{
    std::vector<std::unique_ptr<BENCHOWNER>> owners;
    for (int i = 0; i < 5000; ++i) {
        // Each owner is allocated on its own, so the raw pointer given to QueueBehavior stays good
        // when the vector grows.
        owners.push_back(std::make_unique<BENCHOWNER>());
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeToLoop", owners.back().get(), "0,1,2");
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeToAndBackLoop", owners.back().get(), "0,1,3");
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeToSwitch", owners.back().get(), "0,1,1");
    }
    for (auto _ : state)
        for (auto& owner : owners)
            BEHAVIOR2OBJECT::UpdateBehaviors(owner.get(), 1.0f / 60.0f);
    benchmark::DoNotOptimize(owners.front()->opacity);
}
BENCHMARK(BM_UpdateBehaviors5000x3)->Unit(benchmark::kMicrosecond);

} // namespace

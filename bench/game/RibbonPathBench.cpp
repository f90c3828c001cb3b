// One frame of ribbon geometry: the snare ring (ten revolving points, 19 segments) and a beam-like
// path (main curve plus a wrap of 20 segments), each measured and sampled at 129 points with two
// noise layers, beside the bare 129 cubic and 258 noise evaluations such a frame contains.
#include "game/weapons/RibbonPath.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

using namespace vossik;

namespace {

// Times the geometry of a ribbon from moving control points to finished samples, and the bare
// curve and noise evaluations for comparison. The benchmarks take their two noise layers from
// Noise and seed the random generator before any set-up, so that runs start alike. In the two path
// benchmarks the noise and the snare points advance by a sixtieth of a second per iteration and
// carry their state on; the path is then filled, measured and sampled, in that order.
LATERALNOISE Noise(float period)
{
    LATERALNOISE n;
    n.period = period;
    n.frequency = 2.0f;
    // The box has no depth in z, so its offsets lie in x and y.
    n.boxMin = VECTOR3(-0.2f, -0.2f, 0.0f);
    n.boxMax = VECTOR3(0.2f, 0.2f, 0.0f);
    n.attack = 1.0f;
    // Fade and end are set at 1e30, far beyond the time the small steps reach, so the layer keeps
    // its strength for the whole run.
    n.fadeOutStart = 1e30f;
    n.end = 1e30f;
    n.amplitude = 1.0f;
    NoiseInit(n);
    return n;
}

void SnareRingFrame(benchmark::State& state)
{
    SeedRandom(1);
    SNAREPOINT points[10];
    for (SNAREPOINT& p : points)
        SnarePointInit(p);
    LATERALNOISE n0 = Noise(1.0f), n1 = Noise(0.5f);
    const MATRIX4& id = MATRIX4::Identity();
    RIBBONPATH path;
    VECTOR3 wrap[10];
    VECTOR3 out[129];
    for (auto _ : state) {
        NoiseStep(n0, 1.0f / 60.0f);
        NoiseStep(n1, 1.0f / 60.0f);
        for (int i = 0; i < 10; ++i) {
            RevolveSnarePoint(points[i], 360.0f, 1.0f / 60.0f, 1.0f / 60.0f);
            wrap[i] = SnareWrapPoint(points[i], VECTOR3(0, 0, 1), id);
        }
        // Both matrices are the identity, so the ring's points need no change of space.
        BuildSnareRing(path, wrap, id, id);
        path.Measure();
        path.Sample(out, 129, n0, n1);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(SnareRingFrame);

// 21 path points: the main curve cut at its sphere entry, then 20 wrap segments.
void BeamPathFrame(benchmark::State& state)
{
    SeedRandom(2);
    SNAREPOINT points[10];
    for (SNAREPOINT& p : points)
        SnarePointInit(p);
    LATERALNOISE n0 = Noise(1.0f), n1 = Noise(0.5f);
    MATRIX4 toRibbon;
    toRibbon.SetRow(0, 1, 0, 0, 0);
    toRibbon.SetRow(1, 0, 1, 0, 0);
    toRibbon.SetRow(2, 0, 0, 1, 0);
    // The last row is the translation: the snare's origin lies at z = 8 in the ribbon's space, and
    // the inverse takes it back.
    toRibbon.SetRow(3, 0, 0, 8, 1);
    MATRIX4 toSnare;
    MATRIX4::GetInverse(toRibbon, toSnare);
    RIBBONPATH path;
    VECTOR3 out[129];
    for (auto _ : state) {
        NoiseStep(n0, 1.0f / 60.0f);
        NoiseStep(n1, 1.0f / 60.0f);
        const CUBICSEGMENT main =
            CubicFromBezier(VECTOR3(0, 0, 8), VECTOR3(0.5f, 0, 6), VECTOR3(0.5f, 0, 2), VECTOR3());
        CUBICSEGMENT inSnare = main; // the sphere sits at the end, 8 ahead
        // The 8 taken off here is the 8 that toRibbon adds. The curve is shifted, not reshaped, so
        // the parameter e found on it holds for main as well.
        inSnare.Axis(2)[3] = main.Axis(2)[3] - 8.0f;
        const float e = SphereEntryParameter(inSnare);
        // Index 0 is the entry point, the even indices 2 to 20 are the ten snare points, and the
        // odd ones between are midpoints.
        VECTOR3 p[21];
        p[0] = CubicEvaluate(main, e);
        for (int i = 0; i < 10; ++i) {
            RevolveSnarePoint(points[i], 360.0f, 1.0f / 60.0f, 1.0f / 60.0f);
            p[2 * i + 2] = SnareWrapPoint(points[i], VECTOR3(0, 0, 1), toRibbon);
        }
        // Runs after the even points are set, because each midpoint needs both neighbours: p[1]
        // comes from p[0] and p[2].
        for (int k = 1; k < 21; k += 2)
            p[k] = SphereMidpoint(p[k - 1], p[k + 1], toSnare, toRibbon);
        // The path outlives the iteration; without this the segments of earlier frames would pile
        // up in it.
        path.Clear();
        CUBICSEGMENT cut;
        CubicSubSegment(main, 0.0f, e, cut);
        path.Append(cut);
        const VECTOR3 half = CubicEvaluate(cut, 0.5f);
        // Each segment needs a point before and after its two ends. The first borrows the middle
        // of the cut curve as its predecessor; the last, k = 19, would want p[21] and repeats
        // p[20] instead.
        for (int k = 0; k < 20; ++k)
            path.Append(CardinalSegment(k == 0 ? half : p[k - 1], p[k], p[k + 1], p[k + 2 < 21 ? k + 2 : 20], 0.0f));
        path.Measure();
        path.Sample(out, 129, n0, n1);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BeamPathFrame);

void BareEvaluations(benchmark::State& state)
{
    SeedRandom(3);
    LATERALNOISE n0 = Noise(1.0f), n1 = Noise(0.5f);
    const CUBICSEGMENT s = CardinalSegment(VECTOR3(), VECTOR3(0, 0, 1), VECTOR3(1, 0, 2), VECTOR3(1, 1, 3), 0.0f);
    VECTOR3 out[129];
    for (auto _ : state) {
        for (int m = 0; m < 129; ++m) {
            // Dividing by 129 and not 128 means t ends at 128/129, just short of 1. The noise is
            // not stepped here, so iterations repeat the same inputs.
            const float t = float(m) / 129.0f;
            out[m] = CubicEvaluate(s, t) + NoiseEvaluate(n0, t * 9.0f) + NoiseEvaluate(n1, t * 9.0f);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BareEvaluations);

} // namespace

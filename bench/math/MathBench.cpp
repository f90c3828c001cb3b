// Matrix products, inverse, quaternion conversion and view-volume culling beside the same work
// done with GLM. Each benchmark runs over arrays of inputs so nothing folds to a constant.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "math/BoundsBox.h"
#include "math/Matrix4.h"
#include "math/OOBox3.h"
#include "math/Quaternion.h"
#include "math/ViewVolume.h"
#include "platform/Random.h"

using namespace vossik;

namespace {

// Times the engine's matrix, quaternion and culling code on random inputs, beside GLM on the same
// values. The inputs are built once, on first use, in function-local statics that each seed the
// generator themselves, so they do not depend on which cases run or in what order. Matrix and
// quaternion cases write to shared output arrays and leave the inputs alone; culling cases add up
// their answers. The answers of the two libraries are not compared here. The box fit at the end
// has no GLM peer: it is timed by point count and shape, beside a search over every pair.
constexpr int kCount = 1024;
constexpr int kBoxes = 10000;

// Maps a draw of 0 to lo and one of 32767 to hi, so both ends can occur.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

struct MatrixSet {
    std::vector<MATRIX4> a, b, out;
    std::vector<glm::mat4> ga, gb, gout;
    std::vector<float> ua, ub, uout;  // off the 16-byte boundary by one float
    MatrixSet() : a(kCount), b(kCount), out(kCount), ga(kCount), gb(kCount), gout(kCount),
                  ua(kCount * 16 + 1), ub(kCount * 16 + 1), uout(kCount * 16 + 1)
    {
        SeedRandom(5);
        for (int i = 0; i < kCount; ++i) {
            for (int k = 0; k < 16; ++k) {
                // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. They land in 2 to 6 and
                // the others in -2 to 2, which makes a matrix without an inverse unlikely.
                a[i].m[k] = Uniform(-2, 2) + (k % 5 == 0 ? 4.0f : 0.0f);
                b[i].m[k] = Uniform(-2, 2) + (k % 5 == 0 ? 4.0f : 0.0f);
                // The leading 1 skips the spare float at the front, for which the arrays are one
                // element longer. Element 3 of matrix 2 is at 1 + 32 + 3 = 36.
                ua[1 + i * 16 + k] = a[i].m[k];
                ub[1 + i * 16 + k] = b[i].m[k];
            }
            // Copies the sixteen floats in memory order. GLM takes them as columns, so its matrix
            // is the transpose of the same floats read as rows.
            ga[i] = glm::make_mat4(a[i].m);
            gb[i] = glm::make_mat4(b[i].m);
        }
    }
};

MatrixSet& Matrices()
{
    static MatrixSet set;
    return set;
}

void BM_MultiplyAligned(benchmark::State& state)
{
    MatrixSet& s = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) MatrixMultiplyAligned(s.a[i].m, s.b[i].m, s.out[i].m);
        // Makes the compiler treat memory as read here, so the stores into the output array are
        // not dropped.
        benchmark::ClobberMemory();
    }
    // Counts single matrices, so the reported rate is per matrix and not per pass over 1024.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MultiplyAligned);

void BM_MultiplyUnaligned(benchmark::State& state)
{
    MatrixSet& s = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            MatrixMultiplyUnaligned(&s.ua[1 + i * 16], &s.ub[1 + i * 16], &s.uout[1 + i * 16]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MultiplyUnaligned);

void BM_GlmMultiply(benchmark::State& state)
{
    MatrixSet& s = Matrices();
    for (auto _ : state) {
        // The operands are swapped because GLM holds the transposes: the transpose of a * b is the
        // transpose of b times the transpose of a. In this order the sixteen floats match a
        // row-wise product of a and b.
        for (int i = 0; i < kCount; ++i) s.gout[i] = s.gb[i] * s.ga[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmMultiply);

void BM_Invert(benchmark::State& state)
{
    MatrixSet& s = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) MATRIX4::GetInverse(s.a[i], s.out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Invert);

void BM_GlmInverse(benchmark::State& state)
{
    MatrixSet& s = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) s.gout[i] = glm::inverse(s.ga[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmInverse);

struct QuaternionSet {
    std::vector<QUATERNION> q;
    std::vector<glm::quat> gq;
    QuaternionSet() : q(kCount), gq(kCount)
    {
        SeedRandom(6);
        for (int i = 0; i < kCount; ++i) {
            q[i] = QUATERNION::FromAngles(Uniform(-180, 180), Uniform(-90, 90), Uniform(-180, 180));
            // GLM's constructor takes w first, while QUATERNION is loaded further down as x, y, z,
            // w.
            gq[i] = glm::quat(q[i].w, q[i].x, q[i].y, q[i].z);
        }
    }
};

QuaternionSet& Quaternions()
{
    static QuaternionSet set;
    return set;
}

void BM_FromQuaternion(benchmark::State& state)
{
    QuaternionSet& s = Quaternions();
    MatrixSet& m = Matrices();
    for (auto _ : state) {
        // The results go to the matrix set's out array, which no case reads as input.
        for (int i = 0; i < kCount; ++i) m.out[i].FromQuaternion(s.q[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FromQuaternion);

// MATRIX4::FromQuaternion's own steps without the two that GLM does not take: the scaling by
// 1 / |q|^2 (a division) and the clamping of the nine elements to [-1, 1]. Beside the two cases
// around it, it shows what those steps cost; the w == 1 test and the layout are kept.
void RotationUnscaledUnclamped(const QUATERNION& q, MATRIX4& out)
{
    using detail::Swizzle;
    // Compares the bits of w with those of 1.0f; memcpy reads them without breaking the aliasing
    // rules. x, y and z are not looked at: in a unit quaternion they are zero when w is 1.
    std::uint32_t wBits;
    std::memcpy(&wBits, &q.w, sizeof wBits);
    if (wBits == 0x3F800000u) {
        out = MATRIX4();
        return;
    }
    // Reads x, y, z and w into lanes 0 to 3, so the four must lie next to each other in that
    // order.
    const __m128 v = _mm_loadu_ps(&q.x);
    const __m128 sq = _mm_mul_ps(v, v);
    // Lanes of a are xy, yz, zx and ww; those of b on the next line are zw, xw, yw and ww. Their
    // sum and difference hold the six elements off the diagonal, still to be doubled.
    const __m128 a = _mm_mul_ps(v, Swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(v));
    const __m128 b = _mm_mul_ps(Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(v), Swizzle<_MM_SHUFFLE(3, 3, 3, 3)>(v));
    const __m128 sum = _mm_add_ps(a, b);
    const __m128 dif = _mm_sub_ps(a, b);
    // Flips the signs of the three squares and keeps that of w, so the diagonal can be formed with
    // additions alone.
    const __m128 nsq = _mm_xor_ps(sq, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f));
    // After the three additions, lanes 0 to 2 of d are the diagonal: xx - yy - zz + ww, yy - xx -
    // zz + ww and zz - xx - yy + ww. Lane 3 holds 4ww, which is of no use.
    __m128 d = _mm_add_ps(Swizzle<_MM_SHUFFLE(3, 0, 3, 1)>(nsq), sq);
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(nsq));
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 3, 2, 3)>(nsq));
    // These three interleave diagonal and other elements so that one more shuffle completes each
    // row: ds starts with d0, sum0; fd with dif0, d0; and sf holds sum2 and dif1, each twice.
    const __m128 ds = _mm_unpacklo_ps(d, sum);
    const __m128 fd = _mm_unpacklo_ps(dif, d);
    const __m128 sf = _mm_shuffle_ps(sum, dif, _MM_SHUFFLE(1, 1, 2, 2));
    // Clears the fourth lane, where rows 1 and 2 carry leftover multiples of ww.
    const __m128 three = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    auto finish = [&](__m128 row, __m128 scale) { return _mm_and_ps(three, _mm_mul_ps(row, scale)); };
    // The scale doubles the products and leaves the diagonal as it is. For q = (0, 0, 0.6, 0.8),
    // row 0 is 0.64 - 0.36 = 0.28, then 2 * 0.48 = 0.96, then 0; row 1 starts -0.96, 0.28; and row
    // 2 is 0, 0, 1.
    detail::StoreFloats(out.m, finish(_mm_shuffle_ps(ds, dif, _MM_SHUFFLE(3, 2, 1, 0)), _mm_setr_ps(1, 2, 2, 1)));
    detail::StoreFloats(out.m + 4, finish(_mm_shuffle_ps(fd, sum, _MM_SHUFFLE(3, 1, 3, 0)), _mm_setr_ps(2, 1, 2, 1)));
    detail::StoreFloats(out.m + 8, finish(_mm_shuffle_ps(sf, d, _MM_SHUFFLE(3, 2, 2, 0)), _mm_setr_ps(2, 2, 1, 1)));
    detail::StoreFloats(out.m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

void BM_FromQuaternionUnscaledUnclamped(benchmark::State& state)
{
    QuaternionSet& s = Quaternions();
    MatrixSet& m = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) RotationUnscaledUnclamped(s.q[i], m.out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FromQuaternionUnscaledUnclamped);

// The peer: GLM's mat4_cast on the same quaternions, compiled in this file with the same flags.
// Its scalar formula lets the compiler convert four quaternions per loop step (their components
// gathered into vectors, the sixteen elements stored one by one), while FromQuaternion converts
// one per call with four-wide arithmetic. Without its division and clamps (the case above) it
// runs at about the peer's time; those steps, which GLM does not take, cost the rest.
void BM_GlmMat4Cast(benchmark::State& state)
{
    QuaternionSet& s = Quaternions();
    MatrixSet& m = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) m.gout[i] = glm::mat4_cast(s.gq[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmMat4Cast);

// 10,000 boxes around a camera at the origin looking down +Z: inside, across and outside.
struct CullScene {
    std::vector<BOUNDSBOX> boxes;
    VIEWVOLUME perspective, planes;
    // The same data as plain GLM vectors.
    struct GlmBox {
        glm::vec3 corners[8];
        glm::vec3 min, max;
    };
    std::vector<GlmBox> gboxes;
    glm::vec3 volMin, volMax;

    CullScene()
    {
        SeedRandom(7);
        MATRIX4 view, proj, vp, inv;
        view.LookAtLH(VECTOR3(0, 0, 0), VECTOR3(0, 0, 1), VECTOR3(0, 1, 0));
        proj.PerspectiveFovLH(1.2f, 1.5f, 0.5f, 300.0f);
        MATRIX4::Multiply(view, proj, vp);
        // The inverse of view times projection leads from clip space back to the world. Both
        // volumes are built from it, so they describe the same view in two forms.
        MATRIX4::GetInverse(vp, inv);
        BuildPerspectiveVolume(perspective, inv, 1.2f, 1.5f, 0.5f, 300.0f, VECTOR3(0, 0, 1), VECTOR3(0, 1, 0),
                               VECTOR3(0, 0, 0));
        BuildPlaneVolume(planes, inv);
        // Done before the copies below, which take volMin and volMax from this box.
        perspective.box.Update();
        planes.box.Update();
        for (int i = 0; i < kBoxes; ++i) {
            // The centres reach well past the view: behind the camera, beyond the far distance of
            // 300 and far to either side. That is what produces all three kinds of answer.
            const VECTOR3 c(Uniform(-400, 400), Uniform(-100, 100), Uniform(-100, 400));
            const VECTOR3 h(Uniform(0.5f, 10), Uniform(0.5f, 10), Uniform(0.5f, 10));
            BOUNDSBOX b;
            b.SetFromMinMax(c - h, c + h);
            b.Update();
            boxes.push_back(b);
            GlmBox g;
            for (int k = 0; k < 8; ++k) g.corners[k] = glm::vec3(b.corners[k].x, b.corners[k].y, b.corners[k].z);
            g.min = glm::vec3(b.min.x, b.min.y, b.min.z);
            g.max = glm::vec3(b.max.x, b.max.y, b.max.z);
            gboxes.push_back(g);
        }
        // GlmDisjoint reads these bounds for both GLM cases, the plane case included, as both
        // volumes come from the same matrix.
        volMin = glm::vec3(perspective.box.min.x, perspective.box.min.y, perspective.box.min.z);
        volMax = glm::vec3(perspective.box.max.x, perspective.box.max.y, perspective.box.max.z);
    }
};

CullScene& Scene()
{
    static CullScene scene;
    return scene;
}

// The mix of answers, shown beside the timings.
void CountAnswers(benchmark::State& state, VIEWVOLUME& volume)
{
    int counts[3] = {};
    // The answer is used directly as an index, so it must be 0, 1 or 2. This pass runs after the
    // timed loop.
    for (BOUNDSBOX& b : Scene().boxes) ++counts[BOUNDSBOX::Classify(b, volume)];
    state.counters["inside"] = counts[kInside];
    state.counters["across"] = counts[kIntersecting];
    state.counters["outside"] = counts[kOutside];
}

void BM_ClassifyPerspective(benchmark::State& state)
{
    CullScene& s = Scene();
    for (auto _ : state) {
        // Adding up the answers and keeping the sum stops the compiler from dropping the calls.
        int sum = 0;
        for (BOUNDSBOX& b : s.boxes) sum += BOUNDSBOX::Classify(b, s.perspective);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    CountAnswers(state, s.perspective);
}
BENCHMARK(BM_ClassifyPerspective)->Unit(benchmark::kMicrosecond);

void BM_ClassifyPlanes(benchmark::State& state)
{
    CullScene& s = Scene();
    for (auto _ : state) {
        int sum = 0;
        for (BOUNDSBOX& b : s.boxes) sum += BOUNDSBOX::Classify(b, s.planes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    CountAnswers(state, s.planes);
}
BENCHMARK(BM_ClassifyPlanes)->Unit(benchmark::kMicrosecond);

// A cheap first test on axis-aligned bounds, made before any corner is looked at. The comparisons
// are strict, so boxes that only touch are not disjoint.
bool GlmDisjoint(const CullScene& s, const CullScene::GlmBox& b)
{
    return glm::any(glm::greaterThan(b.min, s.volMax)) || glm::any(glm::greaterThan(s.volMin, b.max));
}

// Returns 2 when all eight corners lie beyond one side of the volume, 1 when some corner lies
// beyond some side, and 0 when none does. A 1 therefore means only that no single side rules the
// box out; its corners may be split between two sides with the box passing by an edge.
int GlmClassifyPerspective(const CullScene& s, const CullScene::GlmBox& b)
{
    if (GlmDisjoint(s, b)) return 2;
    const VIEWVOLUME& v = s.perspective;
    const glm::vec3 eye(v.eye.x, v.eye.y, v.eye.z), fwd(v.forward.x, v.forward.y, v.forward.z);
    const glm::vec3 right(v.right.x, v.right.y, v.right.z), up(v.up.x, v.up.y, v.up.z);
    float x[8], y[8], z[8];
    for (int i = 0; i < 8; ++i) {
        // Expresses the corner in the camera's own axes, so z is its depth and x and y its offsets
        // to the right and up.
        const glm::vec3 d = b.corners[i] - eye;
        z[i] = glm::dot(d, fwd);
        x[i] = glm::dot(d, right);
        y[i] = glm::dot(d, up);
    }
    unsigned any = 0;
    unsigned masks[6] = {};
    // Bit i stands for corner i, and 0xFF means all eight are beyond this side. Leaving at the
    // first such side saves the remaining tests.
    for (int i = 0; i < 8; ++i) masks[0] |= unsigned(z[i] < v.zNear) << i;
    if (masks[0] == 0xFF) return 2;
    for (int i = 0; i < 8; ++i) masks[1] |= unsigned(z[i] > v.zFar) << i;
    if (masks[1] == 0xFF) return 2;
    // The side limits widen with depth: with a slope of 0.5, a corner at depth 10 is out on the
    // right once x passes 5. Behind the eye the limits cross, so a corner at x = 0, z = -10 counts
    // as beyond both left and right.
    for (int i = 0; i < 8; ++i) masks[2] |= unsigned(x[i] < -v.horizontal * z[i]) << i;
    if (masks[2] == 0xFF) return 2;
    for (int i = 0; i < 8; ++i) masks[3] |= unsigned(x[i] > v.horizontal * z[i]) << i;
    if (masks[3] == 0xFF) return 2;
    for (int i = 0; i < 8; ++i) masks[4] |= unsigned(y[i] < -v.vertical * z[i]) << i;
    if (masks[4] == 0xFF) return 2;
    for (int i = 0; i < 8; ++i) masks[5] |= unsigned(y[i] > v.vertical * z[i]) << i;
    if (masks[5] == 0xFF) return 2;
    for (unsigned m : masks) any |= m;
    return any ? 1 : 0;
}

int GlmClassifyPlanes(const CullScene& s, const CullScene::GlmBox& b)
{
    if (GlmDisjoint(s, b)) return 2;
    bool anyOut = false;
    for (const PLANE3& p : s.planes.planes) {
        const glm::vec3 n(p.n.x, p.n.y, p.n.z);
        int out = 0;
        // Addition binds tighter than the comparison, so each corner adds 1 when its signed
        // distance is negative and 0 otherwise. Normals thus point into the volume, and a corner
        // lying on a plane counts as in.
        for (const glm::vec3& c : b.corners) out += glm::dot(n, c) + p.d < 0.0f;
        if (out == 8) return 2;
        anyOut |= out != 0;
    }
    return anyOut ? 1 : 0;
}

void BM_GlmClassifyPerspective(benchmark::State& state)
{
    CullScene& s = Scene();
    for (auto _ : state) {
        int sum = 0;
        for (const CullScene::GlmBox& b : s.gboxes) sum += GlmClassifyPerspective(s, b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_GlmClassifyPerspective)->Unit(benchmark::kMicrosecond);

void BM_GlmClassifyPlanes(benchmark::State& state)
{
    CullScene& s = Scene();
    for (auto _ : state) {
        int sum = 0;
        for (const CullScene::GlmBox& b : s.gboxes) sum += GlmClassifyPlanes(s, b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_GlmClassifyPlanes)->Unit(benchmark::kMicrosecond);

} // namespace

// The box fit of one decomposition slot at full scratch (63,000 points of a limb-like piece), and
// the plain every-pair axis search it replaces, at a size the plain one finishes.
static std::vector<VECTOR3> LimbPoints(size_t count)
{
    // The generator is made anew on each call with a fixed seed, so a smaller set is the beginning
    // of a larger one.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<VECTOR3> points(count);
    // Half sizes of 0.15, 0.6 and 0.12 around (0.4, 1.2, 0), so the piece is longest along y.
    for (VECTOR3& p : points)
        p = VECTOR3(0.15f * unit(rng) + 0.4f, 0.6f * unit(rng) + 1.2f, 0.12f * unit(rng));
    return points;
}

static void BM_OOBoxFitToPoints(benchmark::State& state)
{
    const std::vector<VECTOR3> points = LimbPoints(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OOBOX3::FitToPoints(points.data(), points.size()));
}
// 4000 is also the size of the plain axis search at the end, which lets the two be set side by
// side.
BENCHMARK(BM_OOBoxFitToPoints)->Arg(4000)->Arg(16000)->Arg(63000)->Arg(250000)->Unit(benchmark::kMillisecond);

// How the box fit grows with the count on each kind of point set: a limb, a flat slab and a long
// bar (the usual shapes), and points filling a ball or lying on its surface. On the last two every
// score lies within a few per cent of the best, and the number of points within any fixed
// fraction of it grows faster than the count (they crowd as the spread of the scores narrows).
enum SHAPE { kLimb, kSlab, kBar, kBall, kSphere };

static std::vector<VECTOR3> ShapePoints(int shape, size_t count)
{
    if (shape == kLimb)
        return LimbPoints(count);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<VECTOR3> points;
    // Counts accepted points, not draws: the ball and the sphere reject what falls outside the
    // unit ball, close to half of the cube.
    while (points.size() < count) {
        VECTOR3 v(unit(rng), unit(rng), unit(rng));
        // The lower limit, a length of 0.001, keeps GetNormalized away from vectors too short to
        // give a sound direction. It applies to the ball as well.
        if ((shape == kBall || shape == kSphere) && (v.LengthSquared() > 1.0f || v.LengthSquared() < 1e-6f))
            continue;
        if (shape == kSphere)
            v = v.GetNormalized();
        if (shape == kSlab)
            v = VECTOR3(2.0f * v.x, 2.0f * v.y, 0.01f * v.z);
        if (shape == kBar)
            v = VECTOR3(0.2f * v.x, 3.0f * v.y, 0.3f * v.z);
        // Moves the set off the origin, so a fit has to find the centre for itself.
        points.push_back(v + VECTOR3(3.0f, 1.0f, 0.0f));
    }
    return points;
}

static void BM_OOBoxFitToPointsByShape(benchmark::State& state)
{
    // Indexed by SHAPE, so the order must follow the enum.
    static const char* const kNames[] = {"limb", "slab", "bar", "ball", "sphere surface"};
    const std::vector<VECTOR3> points = ShapePoints(int(state.range(0)), size_t(state.range(1)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(OOBOX3::FitToPoints(points.data(), points.size()));
}
BENCHMARK(BM_OOBoxFitToPointsByShape)
    ->ArgsProduct({{kLimb, kSlab, kBar, kBall, kSphere}, {16000, 63000, 250000}})
    ->Unit(benchmark::kMillisecond);

// Scores each point by the sum of its absolute dot products with all the others, measured from the
// mean, and keeps the index of the highest. With 4000 points that is 4000 * 3999, nearly 16
// million products per iteration, and four times the points would take sixteen times the work. The
// mean is worked out before the timed loop.
static void BM_OOBoxPlainAxisSearch(benchmark::State& state)
{
    const std::vector<VECTOR3> points = LimbPoints(size_t(state.range(0)));
    VECTOR3 sum;
    for (const VECTOR3& p : points) sum += p;
    const VECTOR3 mean = sum * (1.0f / float(points.size()));
    for (auto _ : state) {
        size_t chosen = 0;
        float best = 0.0f;
        for (size_t i = 0; i < points.size(); ++i) {
            float score = 0.0f;
            for (size_t j = 0; j < points.size(); ++j)
                if (j != i) score += std::fabs(VECTOR3::Dot(points[i] - mean, points[j] - mean));
            // Strictly greater, so the first of several equal scores wins, and index 0 stands if
            // every score is zero.
            if (score > best) {
                best = score;
                chosen = i;
            }
        }
        benchmark::DoNotOptimize(chosen);
    }
}
BENCHMARK(BM_OOBoxPlainAxisSearch)->Arg(4000)->Unit(benchmark::kMillisecond);

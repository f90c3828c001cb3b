// Scalar helpers: whole powers, easing, a filtered mean, vector reflection and rotation, and points
// in polygons on the ground plane.
#include "math/ScalarRoutines.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "math/Matrix4.h"
#include "platform/Random.h"

namespace vossik {

double PowInt(double base, int64_t exponent)
{
    // The magnitude as unsigned: the lowest exponent has no positive counterpart.
    uint64_t e = exponent < 0 ? uint64_t(0) - uint64_t(exponent) : uint64_t(exponent);
    double result = 1.0;
    for (double b = base; e != 0; e >>= 1, b *= b)
        if (e & 1u)
            result *= b;
    return exponent < 0 ? 1.0 / result : result;
}

float EaseInOutSine(float t)
{
    ClampFloat(t, 0.0f, 1.0f);
    const float s = SinF(double(t * (0.5f * std::numbers::pi_v<float>)));
    return s * s;
}

// Drops outliers such as a frame time spoiled by a hitch. Mean and variance in one pass (Welford's
// method); with one value the band is 0 / 0, NaN, so none qualifies.
float FilteredMean(const float* v, size_t n, float k)
{
    if (n == 0) return 0.0f;
    double mean = 0.0, m2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double delta = double(v[i]) - mean;
        mean += delta / double(i + 1);
        m2 += delta * (double(v[i]) - mean);
    }
    const double band = std::sqrt(m2 / double(n - 1)) * double(k);
    double sum = 0.0;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(double(v[i]) - mean) <= band) {
            sum += v[i];
            ++kept;
        }
    }
    return static_cast<float>(kept ? sum / double(kept) : mean);
}

VECTOR3 ReflectVector(const VECTOR3& axis, const VECTOR3& v)
{
    const VECTOR3 n = axis.GetNormalized();
    return n * (2.0f * VECTOR3::Dot(n, v)) - v;
}

// v's part along the axis stays; the perpendicular part turns in the plane it spans with
// w = perp x axis.
VECTOR3 RotateVectorAroundAxis(const VECTOR3& v, const VECTOR3& axis, float angle)
{
    const float a = VECTOR3::ScalarProjection(axis, v);
    const VECTOR3 proj = axis * a;
    const VECTOR3 perp = v - proj;
    VECTOR3 w = VECTOR3::Cross(perp, axis);
    w.Normalize();
    w = w * perp.Length();
    // cos(±0) is 1 and sin(±0) is ±0 exactly: an unturned vector skips the library calls.
    const float c = angle == 0.0f ? 1.0f : CosF(angle);
    const float s = angle == 0.0f ? angle : SinF(angle);
    return proj + perp * c + w * s;
}

void RotateDirTowards(const VECTOR3& target, VECTOR3& current, float step)
{
    float c = VECTOR3::Dot(target, current);
    if (c >= 1.0f) {
        current = target;
        return;
    }
    // Rounding can take the dot of opposite unit vectors just past -1.
    if (c < -1.0f) c = -1.0f;
    float angle = static_cast<float>(std::acos(double(c)) * kRadToDeg);
    if (angle < -360.0f || angle > 360.0f) angle = float(int(angle * 100.0f) % 36000) / 100.0f;
    if (angle < 0.0f) angle += 360.0f;
    if (angle < step || angle > 360.0f - step) {
        current = target;
        return;
    }
    VECTOR3 from = current;
    // Exactly opposite: any axis perpendicular to target will do, so a world axis not parallel to it
    // stands in for current in the cross product.
    if (angle == 180.0f) {
        const VECTOR3 candidates[3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        for (const VECTOR3& cand : candidates) {
            if (std::fabs(VECTOR3::Dot(cand, target)) < 1.0f) {
                from = cand;
                break;
            }
        }
    }
    const VECTOR3 axis = VECTOR3::Cross(from, target).GetNormalized();
    MATRIX4 m;
    m.RotationAxis(axis, step);
    MATRIX4::TransformPointInPlace(current, m);
}

// RotateDirTowards snaps when float(acos(c) in degrees) < step. The answer is a float c whose arc
// cosine, as computed, is within step (1 - 1e-6): every dot at or above it has a true arc cosine
// no larger, and the library's error (an ulp of a double) with the rounding to float stays far
// inside the margin. Bisection keeps hi such a float from the start (acos 1 = 0) to the end; the
// turns a vehicle asks for change rarely, so callers keep the answer with its step.
float RotateDirSnapCosine(float step)
{
    if (!(step > 0.0f))
        return 1.0f;
    const double limit = double(step) * (1.0 - 1e-6);
    const auto within = [limit](float c) { return std::acos(double(c)) * kRadToDeg <= limit; };
    float lo = -1.0f, hi = 1.0f;
    if (within(lo))
        return lo;
    for (;;) {
        const float mid = lo + (hi - lo) * 0.5f;
        if (mid <= lo || mid >= hi)
            return hi;
        (within(mid) ? hi : lo) = mid;
    }
}

// Counts the edges crossed by a ray towards -x.
bool PointInPolygonXZ(const VECTOR2* p, size_t n, float x, float z)
{
    if (n < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        if (((p[i].y < z && z <= p[j].y) || (p[j].y < z && z <= p[i].y)) &&
            p[i].x + (z - p[i].y) / (p[j].y - p[i].y) * (p[j].x - p[i].x) < x)
            inside = !inside;
    }
    return inside;
}

// Caps the tries of RandomPointInPolygon so a large polygon costs at most about kPolygonEdgeTests
// edge tests per call.
int PolygonDrawLimit(size_t count)
{
    if (count <= size_t(kPolygonEdgeTests / kMaxPolygonDraws))
        return kMaxPolygonDraws;
    return int(std::max<size_t>(size_t(kMinPolygonDraws), size_t(kPolygonEdgeTests) / count));
}

namespace {

// Corner b, between a and c, lies on a level run: all three share one z (VECTOR2 y), so the
// even-odd test crosses neither edge at b, nor an edge from a straight to c.
bool OnLevelRun(const VECTOR2& a, const VECTOR2& b, const VECTOR2& c) { return a.y == b.y && b.y == c.y; }

// The polygon less the corners inside level runs (repeated corners among them), into outline;
// outline is left empty when no corner goes. Only edges whose ends differ in z can be crossed,
// and each of those is kept with its ends in order, so the even-odd test gives the same answer,
// by the same arithmetic, for every point: a polygon of 1,000 corners that are mostly (0, 0)
// is tested as the few corners that shape it.
void LevelRunsRemoved(const VECTOR2* p, size_t n, std::vector<VECTOR2>& outline)
{
    outline.clear();
    bool any = false;
    for (size_t i = 0; i < n && !any; ++i)
        any = OnLevelRun(p[i == 0 ? n - 1 : i - 1], p[i], p[i + 1 == n ? 0 : i + 1]);
    if (!any) return;
    // Built in place through a plain pointer (the vector's own accessors are calls in
    // instrumented builds, and a spawner may ask for a thousand corners hundreds of times a step).
    outline.resize(n);
    VECTOR2* o = outline.data();
    size_t size = 0;
    for (size_t i = 0; i < n; ++i) {
        while (size >= 2 && OnLevelRun(o[size - 2], o[size - 1], p[i]))
            --size;
        o[size++] = p[i];
    }
    // The run through the last and the first corner.
    size_t first = 0;
    while (size - first > 3) {
        if (OnLevelRun(o[size - 2], o[size - 1], o[first]))
            --size;
        else if (OnLevelRun(o[size - 1], o[first], o[first + 1]))
            ++first;
        else
            break;
    }
    outline.resize(size);
    outline.erase(outline.begin(), outline.begin() + std::ptrdiff_t(first));
}

} // namespace

// A uniform point in a random triangle of three distinct vertices, kept when it lies inside the
// polygon (concave polygons reject some); false after the last try. A triangle needs one try.
// Candidates are tested against the polygon less its level runs: the same answers, fewer edges.
bool RandomPointInPolygon(const VECTOR2* p, size_t n, VECTOR2& out)
{
    if (n < 3) return n != 0;
    // Kept from call to call (per thread): a spawner draws again every step.
    thread_local std::vector<VECTOR2> outline;
    LevelRunsRemoved(p, n, outline);
    const VECTOR2* test = outline.empty() ? p : outline.data();
    const size_t testCount = outline.empty() ? n : outline.size();
    const float count = float(n);
    // The product lies in [0, count]: below 2^24 corners the signed conversion truncates it as
    // the unsigned one would, in one instruction.
    const bool narrow = n < (size_t(1) << 24);
    auto index = [count, narrow] {
        const float x = float(Random15()) * (1.0f / 32768.0f) * count;
        return narrow ? size_t(int32_t(x)) : size_t(x);
    };
    const int draws = PolygonDrawLimit(n);
    for (int attempt = 0; attempt < draws; ++attempt) {
        size_t d = 0, b = 1, c = 2;
        if (n != 3) {
            d = index();
            do b = index(); while (b == d);
            do c = index(); while (c == d || c == b);
        }
        const float g = float(Random15()) / 32767.0f;
        const float m = (1.0f - g) * float(Random15()) / 32767.0f;
        const float o = (1.0f - g) - m;
        out = VECTOR2(g * p[d].x + m * p[b].x + o * p[c].x, g * p[d].y + m * p[b].y + o * p[c].y);
        if (PointInPolygonXZ(test, testCount, out.x, out.y)) return true;
    }
    return false;
}

} // namespace vossik

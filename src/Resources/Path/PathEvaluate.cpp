// Path geometry: tangents, lengths, the fraction-to-segment search and evaluation.
//
// A follower addresses a path by a fraction of its total length. FindSegment turns the fraction
// into a distance and a segment: the distance's cell of an even grid over the total length says
// where to start in the points' distances, usually a step or two from the answer, and a binary
// search without branches takes over when it is not. A Hermite segment is walked by its
// parameter t, which does not run at an even speed, so CalculateLengths samples each segment at
// eight parameters and keeps the normalised arc length at each (arcFractions);
// HermiteArcParameter inverts that table piecewise linearly.
#include "Resources/Path/PathMaster.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

// The library's code is position-independent, so its exported functions are not inlined within
// it; Evaluate, called for every follower every frame, spent as long in calls as in its work.
// Its steps are these local copies, which the exported functions share.
inline VECTOR3 Hermite(const VECTOR3& p0, const VECTOR3& t0, const VECTOR3& p1, const VECTOR3& t1, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p0 * (2 * t3 - 3 * t2 + 1) + p1 * (3 * t2 - 2 * t3) + t0 * (t3 - 2 * t2 + t) + t1 * (t3 - t2);
}

// The arc table f (arc length after each eighth, normalised) inverted piecewise linearly at g.
inline float ArcParameter(const float* f, float g)
{
    if (f[0] > g)
        return g * 0.125f / f[0];
    // The table never falls, so the search's answer is the count of entries 1 to 6 below g;
    // counted without branches, as g is as often above as below.
    int lo = 0;
    for (int k = 1; k <= 6; ++k)
        lo += int(g > f[k]);
    const int hi = lo + 1;
    const float span = f[hi] - f[lo];
    const float within = span > 0.0f ? (g - f[lo]) / span : 0.0f;
    return (within + float(lo + 1)) * 0.125f;
}

} // namespace

VECTOR3 HermitePoint(const VECTOR3& p0, const VECTOR3& t0, const VECTOR3& p1, const VECTOR3& t1, float t)
{
    return Hermite(p0, t0, p1, t1, t);
}

// Its derivative with respect to t: the direction of travel along the curve.
VECTOR3 HermiteDerivative(const VECTOR3& p0, const VECTOR3& t0, const VECTOR3& p1, const VECTOR3& t1, float t)
{
    const float t2 = t * t;
    return p0 * (6 * t2 - 6 * t) + p1 * (6 * t - 6 * t2) + t0 * (3 * t2 - 4 * t + 1) + t1 * (3 * t2 - 2 * t);
}

int32_t PATHMASTER::LoopStart() const
{
    const int32_t n = PointCount();
    if (m_closeToPoint >= 0 && m_closeToPoint < n)
        return m_closeToPoint;
    // Outside the points the wrap would divide by zero or index past the end.
    if (n > 0 && !m_loopStartReported) {
        m_loopStartReported = true;
        ERRORLOG::LogError("%s> CloseToPoint %d is outside the %d points of path %s, taken as 0",
                           "PATHMASTER::LoopStart", m_closeToPoint, n, PathShortName());
    }
    return 0;
}

int32_t PATHMASTER::WrapIndex(int32_t i) const
{
    const int32_t n = PointCount();
    if (n == 0 || (i >= 0 && i < n))
        return n == 0 ? 0 : i;
    auto mod = [](int32_t a, int32_t b) { return ((a % b) + b) % b; };
    if (!GetIsClosed())
        return mod(i, n);
    const int32_t loop = LoopStart();
    return loop + mod(i - loop, n - loop);
}

// The point after i: the next one, then the loop start on a closed path; an open path stays on
// its last point.
int32_t PATHMASTER::NextIndex(int32_t i) const
{
    const int32_t n = PointCount();
    if (i + 1 < n)
        return i + 1;
    if (GetIsClosed())
        return WrapIndex(i + 1 + LoopStart() - n);
    return n > 0 ? n - 1 : 0;
}

// The point before i; only a path closed at point 0 goes back from 0 to the last point.
int32_t PATHMASTER::PreviousIndex(int32_t i) const
{
    const int32_t n = PointCount();
    if (i > 0)
        return i - 1;
    if (GetIsClosed() && LoopStart() == 0 && n > 0)
        return n - 1;
    return 0;
}

// Recomputes each tangent as the chord between its neighbours (the end points of an open path
// use their single neighbour), then the lengths.
void PATHMASTER::SetCalculateTangents(bool on)
{
    geometryChanged = true;
    if (!on)
        return;
    const int32_t n = PointCount();
    if (n >= 2) {
        const bool closedAtStart = GetIsClosed() && LoopStart() == 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t a;
            int32_t b;
            if (i == 0) {
                a = closedAtStart ? n - 1 : 0;
                b = 1;
            } else if (i == n - 1 && !GetIsClosed()) {
                a = n - 2;
                b = n - 1;
            } else {
                a = WrapIndex(i - 1);
                b = WrapIndex(i + 1);
            }
            m_points[size_t(i)].tangent = m_points[size_t(b)].position - m_points[size_t(a)].position;
        }
    }
    if (IsCreatedFlagSet())
        CalculateLengths();
}

// The straight distance from point i to the next.
float PATHMASTER::LinearSegmentLength(int32_t i) const
{
    const int32_t a = WrapIndex(i);
    const int32_t b = NextIndex(a);
    return (m_points[size_t(b)].position - m_points[size_t(a)].position).Length();
}

// The curve's length from point i to the next, measured by 32 chords, and the share of it
// reached after each eighth of the parameter (kept for the arc-length mapping).
float PATHMASTER::HermiteSegmentLength(int32_t i)
{
    const int32_t a = WrapIndex(i);
    const int32_t b = NextIndex(a);
    if (a == b)
        return 0.0f;
    const PATHPOINT& pa = m_points[size_t(a)];
    const PATHPOINT& pb = m_points[size_t(b)];
    float* fractions = m_points[size_t(i)].arcFractions;
    // Each eighth is measured by four chords: one chord an eighth cuts the corners of a tight
    // curve by several hundredths of its length.
    constexpr int kChords = 4;
    VECTOR3 previous = pa.position;
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        for (int c = 1; c <= kChords; ++c) {
            const float t = (float(k) + float(c) / kChords) / 8.0f;
            const VECTOR3 sample = k == 7 && c == kChords ? pb.position
                                                          : HermitePoint(pa.position, pa.tangent, pb.position, pb.tangent, t);
            sum += (sample - previous).Length();
            previous = sample;
        }
        fractions[k] = sum;
    }
    for (int k = 0; k < 8; ++k)
        fractions[k] = sum > 0.0f ? fractions[k] / sum : float(k + 1) / 8.0f; // a still segment: even steps
    return sum;
}

// The length of segment i by the curvature; with IsParamLength every segment gets an equal
// share of the total. The last point of an open path starts no segment.
float PATHMASTER::GetSegmentLength(int32_t i)
{
    const int32_t n = PointCount();
    if (n == 0 || (!GetIsClosed() && i >= n - 1))
        return 0.0f;
    if (GetIsParamLength())
        return m_totalLength / float(GetIsClosed() ? n : n - 1);
    if (m_curvature == kPathHermite)
        return HermiteSegmentLength(i);
    return LinearSegmentLength(i);
}

// Fills each point's segment length and start distance, the total, and the search cells.
void PATHMASTER::CalculateLengths()
{
    auto pass = [this] {
        float sum = 0.0f;
        m_distances.resize(m_points.size());
        for (int32_t i = 0; i < PointCount(); ++i) {
            const float length = GetSegmentLength(i);
            m_points[size_t(i)].segmentLength = length;
            m_points[size_t(i)].distance = sum;
            m_distances[size_t(i)] = sum;
            sum += length;
        }
        m_totalLength = sum;
        BuildCells();
    };
    // With IsParamLength the equal shares are of the real length, so that is measured first.
    if (GetIsParamLength()) {
        m_flags &= ~IS_PARAM_LENGTH;
        pass();
        m_flags |= IS_PARAM_LENGTH;
    }
    pass();
}

// The curve parameter at which segment i has covered the fraction g of its length.
float PATHMASTER::HermiteArcParameter(int32_t i, float g) const
{
    return ArcParameter(m_points[size_t(i)].arcFractions, g);
}

namespace {

// The index of the first entry above x, as std::upper_bound answers (a NaN x is above none).
// Each step keeps the part of the range that holds the answer: the upper part when its first
// entry is not above x. The select compiles to a conditional move.
size_t UpperBound(const float* entries, size_t count, float x)
{
    if (count == 0)
        return 0;
    size_t lo = 0;
    while (count > 1) {
        const size_t half = count / 2;
        lo += x < entries[lo + half] ? 0 : half;
        count -= half;
    }
    return lo + (x < entries[lo] ? 0 : 1);
}

} // namespace

// Splits the total length into as many equal cells as there are points and keeps, for each
// cell, the first point whose distance lies above the cell's start: searches then start there.
void PATHMASTER::BuildCells()
{
    const size_t cells = m_distances.size();
    m_cellStarts.resize(cells);
    m_cellScale = m_totalLength > 0.0f ? float(cells) / m_totalLength : 0.0f;
    size_t above = 0;
    for (size_t c = 0; c < cells; ++c) {
        const float start = m_totalLength * float(c) / float(cells);
        while (above < cells && !(start < m_distances[above]))
            ++above;
        m_cellStarts[c] = uint32_t(above);
    }
}

inline size_t PATHMASTER::SearchDistances(float d) const
{
    const float* distances = m_distances.data();
    const size_t n = m_distances.size();
    if (m_cellStarts.size() != n)
        return UpperBound(distances, n, d);
    // The cell's start is usually the answer or a step or two short of it. A NaN d takes cell 0.
    const float cell = d * m_cellScale;
    const size_t c = cell >= 1.0f ? (cell < float(n) ? size_t(cell) : n - 1) : 0;
    size_t i = std::min<size_t>(m_cellStarts[c], n);
    if (i > 0 && d < distances[i - 1])
        return UpperBound(distances, i, d); // rounding put d below its cell
    for (int step = 0; step < 4; ++step, ++i)
        if (i == n || d < distances[i])
            return i;
    // Many points within one cell (coincident points): everything before i is not above d.
    return i + UpperBound(distances + i, n - i, d);
}

void PATHMASTER::FindSegment(float x, float& distance, int32_t& segment) const
{
    const int32_t n = PointCount();
    if (n == 0) {
        distance = 0.0f;
        segment = 0;
        return;
    }
    if (x == 1.0f) {
        distance = m_points[size_t(n - 1)].distance;
        segment = n >= 2 ? n - 2 : 0;
        return;
    }
    if (!GetIsClosed()) {
        if (!(x >= 0.0f && x < 1.0f)) // fmod is slow and most fractions need none
            x = std::fmod(x, 1.0f);
    } else if (x > 1.0f) {
        // Past the end a closed path loops over the part from its loop start on.
        const float b = m_totalLength > 0.0f ? m_points[size_t(LoopStart())].distance / m_totalLength : 0.0f;
        x = 1.0f - b > 0.0f ? b + std::fmod(x - b, 1.0f - b) : b;
    }
    distance = m_totalLength * x;
    int32_t lo = 0;
    int32_t hi = n;
    int32_t mid = n / 2;
    if (m_distances.size() == m_points.size()) {
        // The distances never fall, so the last point not past the distance is the one before
        // the upper bound (0 when none is).
        lo = std::max<int32_t>(int32_t(SearchDistances(distance)) - 1, 0);
    } else {
        while (lo + 1 < hi) {
            if (distance >= m_points[size_t(mid)].distance)
                lo = mid;
            else
                hi = mid;
            mid = (lo + hi) / 2;
        }
    }
    segment = lo;
}

// Linear paths move straight (SmoothFwd blends the direction with the neighbouring segments);
// Hermite paths follow the curve at an even speed through the arc-length mapping.
bool PATHMASTER::Evaluate(float fraction, VECTOR3* position, VECTOR3* direction, VECTOR3* up, float* value,
                          float* radius)
{
    // The segment guess and the lengths are rebuilt here without a lock.
    VSK_ASSERT(OnMainThread(), "a path was evaluated off the main thread");
    if (m_curvature != kPathLinear && m_curvature != kPathHermite) {
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", 983, "Resources\\Path");
        return false;
    }
    const int32_t n = PointCount();
    if (n < 2)
        return false;
    float distance;
    int32_t i;
    FindSegment(fraction, distance, i);
    const int32_t b = i + 1 < n ? i + 1 : NextIndex(i);
    const PATHPOINT& pi = m_points[size_t(i)];
    const PATHPOINT& pb = m_points[size_t(b)];
    auto zeroSegment = [&] {
        ERRORLOG::LogError("Segment of length = 0, division by zero in:%s in segment:%d", PathShortName(), i);
        return 1.0f;
    };

    float g;
    if (m_curvature == kPathLinear) {
        g = pi.segmentLength > 0.0f ? (distance - pi.distance) / pi.segmentLength : zeroSegment();
        if (position)
            *position = pi.position * (1 - g) + pb.position * g;
        if (direction) {
            if (!GetSmoothFwd()) {
                *direction = pb.position - pi.position;
            } else if (g <= 0.5f) {
                const PATHPOINT& pp = m_points[size_t(PreviousIndex(i))];
                *direction = (pb.position - pi.position) * (g + 0.5f) + (pi.position - pp.position) * (0.5f - g);
            } else {
                const PATHPOINT& pc = m_points[size_t(NextIndex(b))];
                *direction = (pc.position - pb.position) * (g - 0.5f) + (pb.position - pi.position) * (1.5f - g);
            }
        }
    } else {
        float e = GetIsParamLength() ? pi.segmentLength : pb.distance - pi.distance;
        if (e < 0.0f) // the segment wraps to the loop start
            e = m_totalLength + e - m_points[size_t(LoopStart())].distance;
        float s = distance - pi.distance;
        if (pi.distance > distance)
            s = m_totalLength + s - m_points[size_t(LoopStart())].distance;
        // A segment of no length would divide by zero: its end point, as Linear does.
        g = e > 0.0f ? s / e : zeroSegment();
        const float t = ArcParameter(pi.arcFractions, g);
        if (position)
            *position = Hermite(pi.position, pi.tangent, pb.position, pb.tangent, t);
        if (direction)
            *direction = HermiteDerivative(pi.position, pi.tangent, pb.position, pb.tangent, t);
    }
    if (up)
        *up = pi.up * (1 - g) + pb.up * g;
    if (value)
        *value = pi.value * (1 - g) + pb.value * g;
    if (radius)
        *radius = pi.radius * (1 - g) + pb.radius * g;
    return true;
}

// The direction through point i: from the point before to the point after; the stored tangent
// when the two coincide.
VECTOR3 PATHMASTER::GetPointDirection(int32_t i) const
{
    const int32_t n = PointCount();
    if (n == 0)
        return VECTOR3();
    if (n == 1)
        return m_points[0].tangent.GetNormalized();
    int32_t a;
    int32_t b;
    if (i == 0) {
        a = GetIsClosed() && LoopStart() == 0 ? n - 1 : 0;
        b = 1;
    } else if (i == n - 1 && !GetIsClosed()) {
        a = n - 2;
        b = n - 1;
    } else {
        a = WrapIndex(i - 1);
        b = WrapIndex(i + 1);
    }
    const VECTOR3 direction = (m_points[size_t(b)].position - m_points[size_t(a)].position).GetNormalized();
    if (direction.Length() < 0.001f)
        return m_points[size_t(WrapIndex(i))].tangent;
    return direction;
}

// Runs the point's script, if any, in the context given.
void PATHMASTER::RunPointCommand(int32_t i, const SAFEID& context)
{
    PATHPOINT& point = m_points[size_t(i)];
    if (point.command.IsEmpty() || !g_CmdMgr)
        return;
    g_CmdMgr->RunScript(point.command, context);
}

void PATHMASTER::RunScriptsFromPoint(float from, float to, const SAFEID& context)
{
    const int32_t n = PointCount();
    if (n == 0)
        return;
    if (from == 0.0f && to != 0.0f)
        RunPointCommand(0, context);
    if (m_totalLength == 0.0f) {
        ERRORLOG::LogError("PATHMASTER::RunScriptsFromPoint - total length is cero, dont run any more");
        return;
    }
    float distance;
    int32_t segment;
    FindSegment(from, distance, segment);
    const int32_t startSegment = from == 1.0f ? n - 1 : segment;
    const float start = distance / m_totalLength;
    const float end = to - from + start; // keeps its distance from the start, so it may pass 1
    if (startSegment >= n) {
        ERRORLOG::LogError("PATHMASTER::RunScriptsFromPoint - Invalid segment:%d (points:%d) for path:%s", startSegment,
                           n, PathShortName());
        return;
    }
    int32_t k = startSegment;
    float q = m_points[size_t(k)].distance / m_totalLength;
    // An open path's end is followed by point 0 at the same position, so its command runs there too.
    while (q <= end) {
        const int32_t j = WrapIndex(k);
        if (j < 0 || j >= n) {
            ERRORLOG::LogError("PATHMASTER::RunScriptsFromPoint - Invalid sub segment segment:%d (points:%d) for path:%s",
                               j, n, PathShortName());
            return;
        }
        if (start < q && q <= end)
            RunPointCommand(j, context);
        ++k;
        // A window many laps long would take for ever; it stops after 1024 laps.
        if (k > startSegment + 1024 * n)
            return;
        q += m_points[size_t(j)].segmentLength / m_totalLength;
    }
}

bool PATHRESOURCE::Evaluate(float fraction, VECTOR3* position, VECTOR3* direction, VECTOR3* up, float* radius,
                            float* value)
{
    auto* path = static_cast<PATHMASTER*>(master);
    VECTOR3 p;
    VECTOR3 d;
    VECTOR3 u;
    float r = 0.0f;
    float v = 0.0f;
    const bool ok = path && path->Evaluate(fraction, &p, &d, &u, &v, &r);
    if (!ok) {
        p = VECTOR3();
        d = VECTOR3();
        u = VECTOR3();
    }
    const VECTOR3 world = LocalToParent(p);
    if (position)
        *position = world;
    if (direction)
        *direction = LocalToParent(p + d) - world;
    if (up)
        *up = LocalToParent(p + u) - world;
    if (radius)
        *radius = r * scale.x;
    if (value)
        *value = v;
    return ok;
}

} // namespace vossik

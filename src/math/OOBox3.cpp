#include "math/OOBox3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vossik {

namespace {

const int kFaceCorners[6][3] = {{3, 1, 0}, {4, 5, 7}, {3, 6, 7}, {5, 4, 0}, {4, 6, 2}, {3, 7, 5}};
// Rectangle corners A, B, C, D (D opposite A) of each face.
const int kFaceRect[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {2, 3, 6, 7}, {0, 1, 4, 5}, {0, 2, 4, 6}, {1, 3, 5, 7}};

// Score of point i: the sum over the other points of |(p[i] - m) . (p[j] - m)|, in point order.
float CorrelationScore(const VECTOR3* p, size_t n, const VECTOR3& mean, size_t i)
{
    const VECTOR3 di = p[i] - mean;
    float score = 0.0f;
    for (size_t j = 0; j < n; ++j)
        if (j != i) score += std::fabs(VECTOR3::Dot(di, p[j] - mean));
    return score;
}

// Points gathered into a coarse grid of cells, each with its vector sum, box and spreads. A
// cell wholly on one side of the plane u . x = 0 adds exactly |u . sum| to the sum of |u . d|
// over its points; only cells the plane cuts need a looser term. The bound is thus nearly exact
// for every u, at a cost of one pass over the cells.
class CELLBOUNDS {
public:
    // False when the points are too few or not all finite: no cells are made.
    bool Build(const VECTOR3* p, size_t n, const VECTOR3& mean)
    {
        if (n < kMinPoints) return false;
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (size_t j = 0; j < n; ++j) {
            const VECTOR3 d = p[j] - mean;
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], d[k]);
                hi[k] = std::max(hi[k], d[k]);
            }
        }
        double extent[3], longest = 0.0;
        for (int k = 0; k < 3; ++k) {
            extent[k] = double(hi[k]) - double(lo[k]);
            if (!std::isfinite(extent[k])) return false;
            longest = std::max(longest, extent[k]);
        }
        if (longest <= 0.0) return false;
        // Square-ish cells, about kTargetCells of them over the occupied extents.
        int dims[3];
        double side = longest;
        for (;;) {
            int cells = 1;
            for (int k = 0; k < 3; ++k) {
                dims[k] = std::max(1, int(std::ceil(extent[k] / side)));
                cells *= dims[k];
            }
            if (cells >= kTargetCells || side < longest * 1e-3) break;
            side *= 0.9;
        }
        double scale[3];
        for (int k = 0; k < 3; ++k) scale[k] = extent[k] > 0.0 ? dims[k] / extent[k] : 0.0;
        std::vector<CELL> grid(size_t(dims[0]) * dims[1] * dims[2]);
        std::vector<uint32_t> cellOf(n);
        for (size_t j = 0; j < n; ++j) {
            const VECTOR3 d = p[j] - mean;
            int index = 0;
            for (int k = 0; k < 3; ++k) {
                const int c = std::clamp(int((double(d[k]) - lo[k]) * scale[k]), 0, dims[k] - 1);
                index = index * dims[k] + c;
            }
            cellOf[j] = uint32_t(index);
            CELL& cell = grid[size_t(index)];
            for (int k = 0; k < 3; ++k) {
                cell.sum[k] += d[k];
                cell.absSum[k] += std::fabs(d[k]);
                cell.lo[k] = std::min(cell.lo[k], d[k]);
                cell.hi[k] = std::max(cell.hi[k], d[k]);
            }
            ++cell.count;
        }
        for (size_t j = 0; j < n; ++j) {
            CELL& cell = grid[cellOf[j]];
            const VECTOR3 d = p[j] - mean;
            for (int k = 0; k < 3; ++k) cell.spread[k] += std::fabs(d[k] - cell.sum[k] / cell.count);
        }
        m_cells.clear();
        for (const CELL& cell : grid)
            if (cell.count > 0) m_cells.push_back(cell);
        return true;
    }

    // An upper bound of the sum over all points j of |u . d_j|, u = d_i, in real numbers.
    double Bound(const VECTOR3& d) const
    {
        const double u[3] = {d.x, d.y, d.z};
        const double a[3] = {std::fabs(u[0]), std::fabs(u[1]), std::fabs(u[2])};
        double bound = 0.0;
        for (const CELL& cell : m_cells) {
            const double along = u[0] * cell.sum[0] + u[1] * cell.sum[1] + u[2] * cell.sum[2];
            double mid = 0.0, radius = 0.0;
            for (int k = 0; k < 3; ++k) {
                mid += u[k] * (double(cell.lo[k]) + cell.hi[k]);
                radius += a[k] * (double(cell.hi[k]) - cell.lo[k]);
            }
            // Doubled mid and radius; the margin keeps a rounding from deciding the side.
            if (std::fabs(mid) > radius * (1.0 + 1e-9) + 1e-300) {
                bound += std::fabs(along);
            } else {
                const double spread = std::fabs(along) + a[0] * cell.spread[0] + a[1] * cell.spread[1] +
                                      a[2] * cell.spread[2];
                const double axes = a[0] * cell.absSum[0] + a[1] * cell.absSum[1] + a[2] * cell.absSum[2];
                bound += std::min(spread, axes);
            }
        }
        // The double sums above carry their own small rounding.
        return bound * (1.0 + 1e-9);
    }

private:
    static constexpr size_t kMinPoints = 1024;
    static constexpr int kTargetCells = 48;

    struct CELL {
        double sum[3] = {}, absSum[3] = {}, spread[3] = {};
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        uint32_t count = 0;
    };
    std::vector<CELL> m_cells;
};

} // namespace

// The first point of greatest score (0 when no score is above 0). Scoring every point is
// quadratic, so each point first gets an upper bound, |u . d| <= sum_k |u_k| |d_k| summed over the
// points in a few frames, and points are scored exactly in falling bound order until the next
// bound, widened by the float sum's worst rounding, falls below the best score. The result is
// the one of the full search, bit for bit.
size_t OOBOX3::MostCorrelatedPoint(const VECTOR3* p, size_t n, const VECTOR3& mean)
{
    if (n < 64) {
        size_t chosen = 0;
        float best = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float score = CorrelationScore(p, n, mean, i);
            if (score > best) {
                best = score;
                chosen = i;
            }
        }
        return chosen;
    }
    // Frames: the world axes and one whose first axis points at the farthest point.
    size_t far = 0;
    double farLength = -1.0;
    for (size_t i = 0; i < n; ++i) {
        const VECTOR3 d = p[i] - mean;
        const double length = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        if (length > farLength) {
            farLength = length;
            far = i;
        }
    }
    double frames[2][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    int frameCount = 1;
    if (farLength > 0.0 && std::isfinite(farLength)) {
        const VECTOR3 d = p[far] - mean;
        const double l = std::sqrt(farLength);
        const double e[3] = {d.x / l, d.y / l, d.z / l};
        // Any unit vector across e, then the third by the cross product.
        double t[3] = {-e[1], e[0], 0.0};
        if (std::fabs(e[2]) > 0.9) t[0] = 0.0, t[1] = -e[2], t[2] = e[1];
        const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (double& c : t) c /= tl;
        const double u[3] = {e[1] * t[2] - e[2] * t[1], e[2] * t[0] - e[0] * t[2], e[0] * t[1] - e[1] * t[0]};
        for (int k = 0; k < 3; ++k) {
            frames[1][0][k] = e[k];
            frames[1][1][k] = t[k];
            frames[1][2][k] = u[k];
        }
        frameCount = 2;
    }
    auto local = [&](int f, const VECTOR3& d, int axis) {
        const double* a = frames[f][axis];
        return a[0] * d.x + a[1] * d.y + a[2] * d.z;
    };
    double sums[2][3] = {};
    for (size_t j = 0; j < n; ++j) {
        const VECTOR3 d = p[j] - mean;
        for (int f = 0; f < frameCount; ++f)
            for (int k = 0; k < 3; ++k) sums[f][k] += std::fabs(local(f, d, k));
    }
    std::vector<std::pair<double, size_t>> bounds(n);
    for (size_t i = 0; i < n; ++i) {
        const VECTOR3 d = p[i] - mean;
        double bound = HUGE_VAL;
        for (int f = 0; f < frameCount; ++f) {
            double b = 0.0;
            // The point's own term is not in its score but is in the sums; it only loosens the bound.
            for (int k = 0; k < 3; ++k) b += std::fabs(local(f, d, k)) * sums[f][k];
            bound = std::min(bound, b);
        }
        if (!std::isfinite(bound)) bound = HUGE_VAL; // non-finite input: score it
        bounds[i] = {bound, i};
    }
    // Relative rounding of a float sum of n positive terms, each product with its own rounding,
    // and of the bound's own double arithmetic.
    const double widen = 1.0 + double(n + 8) * 0x1p-23;
    size_t chosen = 0;
    float best = 0.0f;
    auto consider = [&](size_t i) {
        const float score = CorrelationScore(p, n, mean, i);
        if (score > best || (score == best && score > 0.0f && i < chosen)) {
            best = score;
            chosen = i;
        }
    };
    auto reaches = [&](double bound) { return bound == HUGE_VAL || bound * widen + 1e-30 >= double(best); };
    auto falling = [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    };
    // The point of greatest bound sets a first best; only the points whose bound still reaches it
    // are ranked and scored, in falling bound order, until one falls short.
    const size_t first = std::min_element(bounds.begin(), bounds.end(), falling)->second;
    consider(first);
    std::erase_if(bounds, [&](const auto& b) { return b.second == first || !reaches(b.first); });
    CELLBOUNDS cells;
    if (bounds.size() > 16 && cells.Build(p, n, mean)) {
        // A float score can exceed the real sum by the dot products' rounding, at most a few
        // units of frame 0's bound (which holds every |u_k| |d_k| term): that slack is added.
        for (auto& [bound, i] : bounds) {
            if (bound == HUGE_VAL) continue;
            const VECTOR3 d = p[i] - mean;
            double frame0 = 0.0;
            for (int k = 0; k < 3; ++k) frame0 += std::fabs(local(0, d, k)) * sums[0][k];
            const double cellBound = cells.Bound(d) + frame0 * 0x1p-21;
            if (std::isfinite(cellBound)) bound = std::min(bound, cellBound);
        }
    }
    std::sort(bounds.begin(), bounds.end(), falling);
    for (const auto& [bound, i] : bounds) {
        if (!reaches(bound)) break;
        consider(i);
    }
    return chosen;
}


void OOBOX3::SetCentre(const VECTOR3& c)
{
    if (c == m_centre) return;
    m_centre = c;
    m_stale |= kStaleCorners | kStaleFaces | kStaleRadius;
}

void OOBOX3::SetSize(const VECTOR3& s)
{
    if (s == m_size) return;
    m_size = s;
    m_stale |= kStaleCorners | kStaleFaces | kStaleRadius;
}

void OOBOX3::SetRotation(const QUATERNION& q)
{
    if (q == m_rotation) return;
    m_rotation = q;
    m_stale |= kStaleCorners | kStaleFaces | kStaleMatrix;
}

void OOBOX3::Place(const VECTOR3& centre, const VECTOR3& size, const QUATERNION& rotation)
{
    SetCentre(centre);
    SetSize(size);
    SetRotation(rotation);
}

void OOBOX3::Update()
{
    m_matrix.FromQuaternion(m_rotation);
    const VECTOR3 h = m_size * 0.5f;
    for (int i = 0; i < 8; ++i) {
        VECTOR3 c((i & 1) ? h.x : -h.x, (i & 4) ? h.y : -h.y, (i & 2) ? h.z : -h.z);
        MATRIX4::TransformPointInPlace(c, m_matrix);
        m_corners[i] = c + m_centre;
    }
    m_stale = uint8_t((m_stale & ~(kStaleCorners | kStaleMatrix)) | kStaleFaces);
}

void OOBOX3::UpdateFaces()
{
    if (m_stale & kStaleCorners) Update();
    for (int f = 0; f < 6; ++f)
        m_faces[f].FromPoints(m_corners[kFaceCorners[f][0]], m_corners[kFaceCorners[f][1]],
                              m_corners[kFaceCorners[f][2]]);
    m_stale &= uint8_t(~kStaleFaces);
}

void OOBOX3::UpdateBoundingRadius()
{
    m_radius = (m_size * 0.5f).Length();
    m_stale &= uint8_t(~kStaleRadius);
}

const PLANE3* OOBOX3::GetFaces()
{
    if (m_stale & (kStaleFaces | kStaleCorners)) UpdateFaces();
    return m_faces;
}

const VECTOR3* OOBOX3::GetCorners()
{
    if (m_stale & kStaleCorners) Update();
    return m_corners;
}

float OOBOX3::GetBoundingRadius()
{
    if (m_stale & kStaleRadius) UpdateBoundingRadius();
    return m_radius;
}

void OOBOX3::RefreshMatrix()
{
    if (m_stale & kStaleMatrix) {
        m_matrix.FromQuaternion(m_rotation);
        m_stale &= uint8_t(~kStaleMatrix);
    }
}

void OOBOX3::GetAxes(VECTOR3 axes[3])
{
    RefreshMatrix();
    for (int r = 0; r < 3; ++r) axes[r] = VECTOR3(m_matrix.At(r, 0), m_matrix.At(r, 1), m_matrix.At(r, 2));
}

OOBOX3 OOBOX3::FitToPoints(const VECTOR3* p, size_t n)
{
    OOBOX3 box;
    if (n == 0) {
        box.m_rotation = QUATERNION(0.5f, 0.0f, 0.0f, 0.0f);
        return box;
    }
    VECTOR3 sum;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    const VECTOR3 mean = sum * (1.0f / float(n));

    const size_t chosen = MostCorrelatedPoint(p, n, mean);
    const VECTOR3 a = (p[chosen] - mean).GetNormalized();
    const VECTOR3 axisX(1, 0, 0), axisY(0, 1, 0), axisZ(0, 0, 1);
    VECTOR3 w = axisZ;
    if (std::fabs(VECTOR3::Dot(a, axisY)) < std::fabs(VECTOR3::Dot(a, w))) w = axisY;
    if (std::fabs(VECTOR3::Dot(a, axisX)) < std::fabs(VECTOR3::Dot(a, w))) w = axisX;
    const VECTOR3 b = VECTOR3::Cross(a, w).GetNormalized();
    const VECTOR3 c = VECTOR3::Cross(b, a).GetNormalized();
    const VECTOR3 r0 = VECTOR3::Cross(c, a).GetNormalized();

    MATRIX4 rot, toBox;
    rot.FromRows(r0, c, a);
    MATRIX4::GetTranspose(rot, toBox);
    std::vector<VECTOR3> local(p, p + n);
    VECTOR3 lo, hi;
    for (size_t i = 0; i < n; ++i) {
        MATRIX4::TransformPointInPlace(local[i], toBox);
        if (i == 0) {
            lo = hi = local[0];
        } else {
            lo = VECTOR3(std::min(lo.x, local[i].x), std::min(lo.y, local[i].y), std::min(lo.z, local[i].z));
            hi = VECTOR3(std::max(hi.x, local[i].x), std::max(hi.y, local[i].y), std::max(hi.z, local[i].z));
        }
    }
    VECTOR3 centre = (lo + hi) * 0.5f;
    MATRIX4::TransformPointInPlace(centre, rot);
    box.m_size = hi - lo;
    box.m_centre = centre;
    box.m_rotation = QUATERNION::FromMatrix(rot);
    box.m_stale = kStaleAll;
    return box;
}

float OOBOX3::ClosestPoint(OOBOX3& box, const VECTOR3& p, VECTOR3* copy, VECTOR3* closest)
{
    if (copy) *copy = p;
    VECTOR3 axes[3];
    box.GetAxes(axes);
    const VECTOR3 d = p - box.m_centre;
    VECTOR3 q = box.m_centre;
    for (int i = 0; i < 3; ++i) {
        const float h = box.m_size[i] * 0.5f;
        const float k = ClampRange(VECTOR3::Dot(d, axes[i]), -h, h);
        q += axes[i] * k;
    }
    if (closest) *closest = q;
    return VECTOR3::DistanceSquared(p, q);
}

bool OOBOX3::SegmentCrossesFace(OOBOX3& box, int face, const VECTOR3& start, const VECTOR3& end, VECTOR3& point)
{
    if (face < 0 || face > 5) return false;
    const PLANE3& plane = box.GetFaces()[face];
    const float s0 = plane.Evaluate(start), s1 = plane.Evaluate(end);
    if (s0 * s1 > 0.0f) return false;
    const VECTOR3 hit = plane.IntersectLine(start, end);
    point = hit;
    const VECTOR3* c = box.GetCorners();
    const VECTOR3& A = c[kFaceRect[face][0]];
    const VECTOR3& B = c[kFaceRect[face][1]];
    const VECTOR3& C = c[kFaceRect[face][2]];
    const VECTOR3& D = c[kFaceRect[face][3]];
    return VECTOR3::Dot(B - A, hit - A) >= 0.0f && VECTOR3::Dot(C - A, hit - A) >= 0.0f &&
           VECTOR3::Dot(B - D, hit - D) >= 0.0f && VECTOR3::Dot(C - D, hit - D) >= 0.0f;
}

} // namespace vossik

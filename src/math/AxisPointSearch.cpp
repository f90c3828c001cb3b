// The axis point of OOBOX3::FitToPoints: the first point i of greatest score(i) = sum over j != i
// of |d_i . d_j|,   d_k = p[k] - mean (in float), the sum taken in real numbers; 0 when every score
// is 0 or an offset is not finite.
#include "math/AxisPointSearch.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

constexpr uint32_t kLeafPoints = 8;
// Depth limits of the successive bounds; the last opens every node down to the leaves.
constexpr int kLevels[] = {0, 2, 5, 8, 11, 64};
constexpr double kUnitRoundoff = 0x1p-53;

// A signed fixed-point number of 12 words, its lowest bit worth 2^-384: any product of two
// finite floats (2^-298 up to 2^256) and a sum of up to 2^60 of them are held exactly.
class FIXEDSUM {
public:
    // x must be an exact product of two floats.
    void Add(double x, bool negate)
    {
        if (x == 0.0)
            return;
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(x), &exponent); // |x| = fraction 2^exponent
        const uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));
        const int bit = exponent - 53 + 384;
        const unsigned __int128 value = static_cast<unsigned __int128>(mantissa) << (bit % 64);
        const int word = bit / 64;
        const uint64_t parts[2] = {uint64_t(value), uint64_t(value >> 64)};
        if ((x < 0.0) != negate)
            Subtract(word, parts);
        else
            AddParts(word, parts);
    }
    // Adds |a + b + c|, each an exact product of two floats.
    void AddAbsoluteSum(double a, double b, double c)
    {
        const double s = a + b + c;
        const double error = 4.0 * kUnitRoundoff * (std::fabs(a) + std::fabs(b) + std::fabs(c));
        bool negative = s < 0.0;
        if (!(std::fabs(s) > error)) { // the sign needs the exact sum
            FIXEDSUM exact;
            exact.Add(a, false);
            exact.Add(b, false);
            exact.Add(c, false);
            negative = exact.Negative();
        }
        Add(a, negative);
        Add(b, negative);
        Add(c, negative);
    }
    bool Negative() const { return int64_t(m_words[kWords - 1]) < 0; }
    // Signed order.
    bool Less(const FIXEDSUM& o) const
    {
        if (int64_t(m_words[kWords - 1]) != int64_t(o.m_words[kWords - 1]))
            return int64_t(m_words[kWords - 1]) < int64_t(o.m_words[kWords - 1]);
        for (int w = kWords - 2; w >= 0; --w)
            if (m_words[w] != o.m_words[w])
                return m_words[w] < o.m_words[w];
        return false;
    }

private:
    static constexpr int kWords = 12;
    void AddParts(int word, const uint64_t parts[2])
    {
        unsigned carry = 0;
        for (int w = word; w < kWords && (w < word + 2 || carry); ++w) {
            const uint64_t add = w < word + 2 ? parts[w - word] : 0;
            const uint64_t before = m_words[w];
            const uint64_t sum = before + add;
            const uint64_t total = sum + carry;
            carry = unsigned(sum < before) + unsigned(total < sum);
            m_words[w] = total;
        }
    }
    void Subtract(int word, const uint64_t parts[2])
    {
        unsigned borrow = 0;
        for (int w = word; w < kWords && (w < word + 2 || borrow); ++w) {
            const uint64_t sub = w < word + 2 ? parts[w - word] : 0;
            const uint64_t before = m_words[w];
            const uint64_t diff = before - sub;
            const uint64_t total = diff - borrow;
            borrow = unsigned(diff > before) + unsigned(total > diff);
            m_words[w] = total;
        }
    }
    uint64_t m_words[kWords] = {};
};

// The exact score of point i: the sum over j != i of |d_i . d_j|.
FIXEDSUM ExactScore(const VECTOR3* d, size_t n, size_t i)
{
    FIXEDSUM score;
    const double u[3] = {d[i].x, d[i].y, d[i].z};
    for (size_t j = 0; j < n; ++j)
        if (j != i)
            score.AddAbsoluteSum(u[0] * double(d[j].x), u[1] * double(d[j].y), u[2] * double(d[j].z));
    return score;
}

} // namespace

AXISPOINTSEARCH::AXISPOINTSEARCH(const VECTOR3* offsets, size_t count) : m_offsets(offsets), m_count(count)
{
    REGION all;
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const double v = offsets[i][k];
            all.lo[k] = std::min(all.lo[k], v);
            all.hi[k] = std::max(all.hi[k], v);
            m_absSum[k] += std::fabs(v);
        }
    std::vector<POINT> points = Distinct();
    const size_t distinct = points.size();
    m_nodes.reserve(4 * (distinct / kLeafPoints + 1));
    m_nodes.emplace_back();
    Fill(0, 0, uint32_t(distinct), all, points);
    m_x.resize(distinct);
    m_y.resize(distinct);
    m_z.resize(distinct);
    m_copies.resize(distinct);
    for (size_t t = 0; t < distinct; ++t) {
        m_x[t] = points[t].d[0], m_y[t] = points[t].d[1], m_z[t] = points[t].d[2];
        m_copies[t] = points[t].copies;
    }
    VSK_ASSERT(Validate(), "the axis point search's tree is broken");
}

bool AXISPOINTSEARCH::Validate(const char** why) const
{
    const char* fault = nullptr;
    const size_t nodes = m_nodes.size();
    if (nodes == 0 || m_nodes[0].first != 0 || m_nodes[0].count != m_x.size() || m_nodes[0].weight != double(m_count))
        fault = "the root does not hold every offset";
    // From the root down; the runs of the children then tile the root's run, so the leaves cover
    // the offsets once, in order.
    std::vector<int32_t> pending{0};
    size_t reached = 0;
    while (!pending.empty() && !fault) {
        const int32_t index = pending.back();
        pending.pop_back();
        if (++reached > nodes) {
            fault = "a node is reached twice";
            break;
        }
        const NODE& node = m_nodes[size_t(index)];
        if (node.left < 0)
            continue;
        if (node.left <= index || size_t(node.left) + 1 >= nodes) {
            fault = "a node's children do not lie after it";
            break;
        }
        const NODE& low = m_nodes[size_t(node.left)];
        const NODE& high = m_nodes[size_t(node.left) + 1];
        if (low.first != node.first || high.first != low.first + low.count || low.count + high.count != node.count)
            fault = "a node's children do not split its run in two";
        else if (low.weight + high.weight != node.weight)
            fault = "a node's weight is not its children's";
        pending.push_back(node.left + 1);
        pending.push_back(node.left);
    }
    if (!fault && reached != nodes)
        fault = "a node is not reached from the root";
    if (why)
        *why = fault;
    return !fault;
}

std::vector<AXISPOINTSEARCH::POINT> AXISPOINTSEARCH::Distinct()
{
    std::vector<POINT> points;
    points.reserve(m_count);
    m_distinct.reserve(m_count);
    // A mesh's corners repeat within its first faces; a set whose first points are all distinct
    // (a cloud of samples) is taken as it is, without the table: folding copies is only a saving,
    // every point still counts.
    constexpr size_t kSample = 1024;
    if (CollectDistinct(std::min(m_count, kSample), points) == std::min(m_count, kSample)) {
        for (size_t i = points.size(); i < m_count; ++i) {
            points.push_back({{m_offsets[i].x, m_offsets[i].y, m_offsets[i].z}, 1});
            m_distinct.push_back(uint32_t(i));
        }
        return points;
    }
    points.clear();
    m_distinct.clear();
    CollectDistinct(m_count, points);
    return points;
}

size_t AXISPOINTSEARCH::CollectDistinct(size_t count, std::vector<POINT>& points)
{
    // Open addressing over the offsets' bits, -0 folded onto 0; at most half full.
    size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    constexpr uint32_t kEmpty = ~0u;
    std::vector<uint32_t> table(capacity, kEmpty);
    for (size_t i = 0; i < count; ++i) {
        const VECTOR3& d = m_offsets[i];
        uint32_t bits[3];
        for (int k = 0; k < 3; ++k) {
            const float f = d[k] == 0.0f ? 0.0f : d[k];
            std::memcpy(&bits[k], &f, sizeof f);
        }
        uint64_t h = (uint64_t(bits[0]) << 32 | bits[1]) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + uint64_t(bits[2]) * 0xC2B2AE3D27D4EB4Full;
        size_t slot = size_t(h ^ (h >> 32)) & (capacity - 1);
        for (;; slot = (slot + 1) & (capacity - 1)) {
            const uint32_t at = table[slot];
            if (at == kEmpty) {
                table[slot] = uint32_t(points.size());
                points.push_back({{d.x, d.y, d.z}, 1});
                m_distinct.push_back(uint32_t(i));
                break;
            }
            POINT& p = points[at];
            if (p.d[0] == d.x && p.d[1] == d.y && p.d[2] == d.z) {
                ++p.copies;
                break;
            }
        }
    }
    return points.size();
}

// The node's points split at the median along the widest side of its region (the parent's
// region cut at the parent's median), down to kLeafPoints or to points that all coincide there.
void AXISPOINTSEARCH::Fill(int32_t index, uint32_t first, uint32_t count, const REGION& region,
                           std::vector<POINT>& points)
{
    NODE node{};
    node.first = first;
    node.count = count;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (region.hi[k] - region.lo[k] > region.hi[axis] - region.lo[axis])
            axis = k;
    if (count > kLeafPoints && region.hi[axis] > region.lo[axis]) {
        node.left = int32_t(m_nodes.size());
        m_nodes.emplace_back();
        m_nodes.emplace_back();
        const uint32_t half = count / 2;
        auto begin = points.begin() + first;
        std::nth_element(begin, begin + half, begin + count,
                         [axis](const POINT& a, const POINT& b) { return a.d[axis] < b.d[axis]; });
        REGION below = region, above = region;
        below.hi[axis] = above.lo[axis] = begin[half].d[axis];
        Fill(node.left, first, half, below, points);
        Fill(node.left + 1, first + half, count - half, above, points);
        for (const NODE* child : {&m_nodes[size_t(node.left)], &m_nodes[size_t(node.left) + 1]}) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], child->centre[k] - child->half[k]);
                hi[k] = std::max(hi[k], child->centre[k] + child->half[k]);
                node.sum[k] += child->sum[k];
            }
            node.weight += child->weight;
            for (int k = 0; k < 6; ++k)
                node.moment[k] += child->moment[k];
        }
    } else {
        for (uint32_t t = first; t < first + count; ++t) {
            const double d[3] = {points[t].d[0], points[t].d[1], points[t].d[2]};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], d[k]);
                hi[k] = std::max(hi[k], d[k]);
            }
            // Each copy summed as a point of its own, so the sums round as they would for the list.
            for (uint32_t c = 0; c < points[t].copies; ++c) {
                for (int k = 0; k < 3; ++k) {
                    node.sum[k] += d[k];
                    node.moment[k] += d[k] * d[k];
                }
                node.moment[3] += d[0] * d[1];
                node.moment[4] += d[0] * d[2];
                node.moment[5] += d[1] * d[2];
            }
            node.weight += points[t].copies;
        }
    }
    for (int k = 0; k < 3; ++k) {
        node.centre[k] = (lo[k] + hi[k]) * 0.5;
        node.half[k] = (hi[k] - lo[k]) * 0.5;
    }
    m_nodes[size_t(index)] = node;
}

// Walks the tree from the root. Steps:
//   1. a node wholly on one side of the plane u . x = 0 adds |u . sum| exactly, its terms all
//      having one sign;
//   2. a leaf across the plane adds its points' terms one by one (times their copies);
//   3. a node at the depth limit adds the bounds its second moment M gives: at most
//      sqrt(weight u M u) (Cauchy-Schwarz), at least u M u / max |u . d|;
//   4. any other node opens its two children;
//   5. the bounds widen by what the roundings of all these sums can reach.
AXISPOINTSEARCH::BOUND AXISPOINTSEARCH::Bound(const double u[3], int depth) const
{
    const double a[3] = {std::fabs(u[0]), std::fabs(u[1]), std::fabs(u[2])};
    BOUND b;
    struct OPEN {
        int32_t node;
        int depth;
    };
    OPEN stack[128];
    int top = 0;
    stack[top++] = {0, 0};
    while (top > 0) {
        const OPEN open = stack[--top];
        const NODE& node = m_nodes[size_t(open.node)];
        double along = 0.0, reach = 0.0;
        for (int k = 0; k < 3; ++k) {
            along += u[k] * node.centre[k];
            reach += a[k] * node.half[k];
        }
        const double sum = std::fabs(u[0] * node.sum[0] + u[1] * node.sum[1] + u[2] * node.sum[2]);
        // Wholly on one side (the margin keeps a rounding from deciding it), or all in one place:
        // the node's terms add up to |u . sum|.
        if (std::fabs(along) > reach + 8.0 * kUnitRoundoff * (std::fabs(along) + reach) || reach == 0.0) {
            b.low += sum;
            b.high += sum;
        } else if (node.left < 0) {
            if (node.weight == double(node.count)) {
                for (uint32_t t = node.first; t < node.first + node.count; ++t) {
                    const double term = std::fabs(u[0] * m_x[t] + u[1] * m_y[t] + u[2] * m_z[t]);
                    b.low += term;
                    b.high += term;
                }
            } else {
                // A term times its copies rounds once: within the bound below, which allows
                // several roundings for every listed point.
                for (uint32_t t = node.first; t < node.first + node.count; ++t) {
                    const double term = std::fabs(u[0] * m_x[t] + u[1] * m_y[t] + u[2] * m_z[t]) * m_copies[t];
                    b.low += term;
                    b.high += term;
                }
            }
        } else if (open.depth >= depth) {
            // u M u, and how far its rounding can reach: the terms cancel when the node lies far
            // out along the plane, and |M_kl| <= sqrt(M_kk M_ll) bounds each of them.
            const double* m = node.moment;
            const double squares = u[0] * u[0] * m[0] + u[1] * u[1] * m[1] + u[2] * u[2] * m[2] +
                                   2.0 * (u[0] * u[1] * m[3] + u[0] * u[2] * m[4] + u[1] * u[2] * m[5]);
            const double spread = a[0] * std::sqrt(m[0]) + a[1] * std::sqrt(m[1]) + a[2] * std::sqrt(m[2]);
            const double slack = 16.0 * kUnitRoundoff * spread * spread;
            const double largest = std::fabs(along) + reach;
            b.low += std::max(sum, std::max(0.0, squares - slack) / largest * (1.0 - 0x1p-40));
            b.high += std::min(node.weight * largest,
                               std::sqrt(node.weight * (std::max(0.0, squares) + slack)) * (1.0 + 0x1p-40));
        } else {
            stack[top++] = {node.left, open.depth + 1};
            stack[top++] = {node.left + 1, open.depth + 1};
        }
    }
    // Every sum above rounds: each term and node sum by a few units of sum_k |u_k| |d_jk| over
    // its points, and the running totals by their count. All stay within this bound.
    const double error = (4.0 * double(m_count) + 16.0) * kUnitRoundoff *
                         (a[0] * m_absSum[0] + a[1] * m_absSum[1] + a[2] * m_absSum[2]);
    b.low = std::max(0.0, b.low - error);
    b.high += error;
    return b;
}

// Branch and bound over the points. Steps:
//   1. a good first best from the points farthest out along each axis and from the mean;
//   2. level by level, the score of each distinct offset's first point bounded ever more tightly
//      (its copies tie with it); a point whose upper bound falls below the best lower bound drops out;
//   3. the points left (tying within rounding) scored exactly, in point order, an earlier equal
//      point standing for its copies; the first greatest wins.
size_t AXISPOINTSEARCH::Search()
{
    auto score = [&](uint32_t i, int depth) {
        const VECTOR3& d = m_offsets[i];
        const double u[3] = {d.x, d.y, d.z};
        BOUND b = Bound(u, depth);
        // The point's own term is in the sum, not in its score.
        const double self = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        b.low = std::max(0.0, b.low - self * (1.0 + 4.0 * kUnitRoundoff));
        b.high = std::max(0.0, b.high - self * (1.0 - 4.0 * kUnitRoundoff));
        return b;
    };
    constexpr int kFull = kLevels[std::size(kLevels) - 1];
    // 1. A good first best: the points farthest out along each axis and from the mean score highest
    // on most sets, and knowing it early drops most points at the first, cheapest level.
    double best = 0.0; // the greatest lower bound of any score so far
    {
        uint32_t extremes[7] = {};
        double far = -1.0;
        for (uint32_t i = 0; i < m_count; ++i) {
            const VECTOR3& d = m_offsets[i];
            for (int k = 0; k < 3; ++k) {
                if (d[k] < m_offsets[extremes[2 * k]][k])
                    extremes[2 * k] = i;
                if (d[k] > m_offsets[extremes[2 * k + 1]][k])
                    extremes[2 * k + 1] = i;
            }
            const double length = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
            if (length > far)
                far = length, extremes[6] = i;
        }
        for (const uint32_t i : extremes)
            best = std::max(best, score(i, kFull).low);
    }
    // 2. The levels.
    std::vector<uint32_t> candidates;
    std::vector<BOUND> bounds(m_count);
    for (size_t level = 0; level < std::size(kLevels); ++level) {
        const int depth = kLevels[level];
        if (level == 0) {
            for (const uint32_t i : m_distinct) {
                bounds[i] = score(i, depth);
                best = std::max(best, bounds[i].low);
                if (bounds[i].high >= best)
                    candidates.push_back(i);
            }
        } else {
            // The most promising few first, to the leaves: their scores raise the best.
            std::partial_sort(candidates.begin(), candidates.begin() + ptrdiff_t(std::min<size_t>(3, candidates.size())),
                              candidates.end(), [&](uint32_t a, uint32_t b) { return bounds[a].high > bounds[b].high; });
            for (size_t c = 0; c < std::min<size_t>(3, candidates.size()); ++c)
                best = std::max(best, score(candidates[c], kFull).low);
            std::erase_if(candidates, [&](uint32_t i) { return bounds[i].high < best; });
            for (const uint32_t i : candidates) {
                bounds[i] = score(i, depth);
                best = std::max(best, bounds[i].low);
            }
        }
        std::erase_if(candidates, [&](uint32_t i) { return bounds[i].high < best; });
        if (candidates.size() == 1 && bounds[candidates[0]].low > 0.0)
            return candidates[0];
    }
    // 3. Left: points whose scores tie within rounding. A point equal to an earlier one has its
    // score and cannot come first; the others are scored exactly, in point order.
    auto byPlace = [&](uint32_t a, uint32_t b) {
        const VECTOR3 &p = m_offsets[a], &q = m_offsets[b];
        if (p.x != q.x)
            return p.x < q.x;
        if (p.y != q.y)
            return p.y < q.y;
        if (p.z != q.z)
            return p.z < q.z;
        return a < b;
    };
    std::sort(candidates.begin(), candidates.end(), byPlace);
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [&](uint32_t a, uint32_t b) { return m_offsets[a] == m_offsets[b]; }),
                     candidates.end());
    std::sort(candidates.begin(), candidates.end());
    size_t chosen = 0;
    FIXEDSUM top; // 0: a later point must score above 0
    for (const uint32_t i : candidates) {
        const FIXEDSUM score = ExactScore(m_offsets, m_count, i);
        if (top.Less(score)) {
            top = score;
            chosen = i;
        }
    }
    return chosen;
}

size_t AXISPOINTSEARCH::Find(const VECTOR3* points, size_t count, const VECTOR3& mean)
{
    if (count < 2)
        return 0;
    std::vector<VECTOR3> offsets(count);
    for (size_t i = 0; i < count; ++i) {
        offsets[i] = points[i] - mean;
        if (!std::isfinite(offsets[i].x) || !std::isfinite(offsets[i].y) || !std::isfinite(offsets[i].z))
            return 0;
    }
    AXISPOINTSEARCH search(offsets.data(), count);
    return search.Search();
}

} // namespace vossik

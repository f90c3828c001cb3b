#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/Vector.h"

namespace vossik {

// The axis point of OOBOX3::FitToPoints: the first point i of greatest
//   score(i) = sum over j != i of |d_i . d_j|,   d_k = p[k] - mean (in float),
// the sum taken in real numbers; 0 when every score is 0 or an offset is not finite.
//
// Scoring every point is quadratic. Instead the offsets go into a k-d tree whose nodes keep
// their box, vector sum and second moments. A mesh's corners list each position several times
// (a grid's inner corners six): when the first points show copies, the tree holds each distinct
// offset once with its number of copies, and copies, which tie, are bounded once, for the first. For u = d_i, a node lying wholly on one side of the
// plane u . x = 0 adds exactly |u . sum| to the sum of |u . d| over its points. A node the plane
// cuts adds at least |u . sum| and (u M u) / max |u . d|, and at most count x max |u . d| and
// sqrt(count u M u) (Cauchy-Schwarz), M its moment matrix and max |u . d| taken over its box:
// for points spread evenly the true sum lies within about 15 % of both. The best lower end starts
// from the points farthest out along each axis (they win or come close on most sets). Each point
// gets an interval from the root alone; points whose upper end falls below the best drop out,
// and the rest are bounded again from deeper levels of the tree (the most promising few first,
// down to the leaves, to raise the best), and at last from the leaves, where the points' own
// terms are summed. Every interval is widened by the worst rounding of its double sums, so no
// point that could win is dropped. The few left at the end (those that tie within that rounding)
// are scored exactly, each term an exact sum of three exact products in a fixed-point
// accumulator wide enough for any float input; equal scores go to the first point.
//
// Building the tree costs n log n, and on the usual point sets (limbs, slabs, bars) most points
// drop out at the root or the next levels, so the search grows as n log n (a limb's 63,000 points:
// about 70 million instructions, against 600 million for the exact float scoring it replaced).
// Where every score lies within a few per cent of the best (points filling a ball or lying on a
// sphere) it cannot: the spread of the scores narrows as 1 / sqrt(n), so the points within a given
// fraction of the best grow faster than n (on a sphere, within 0.1 %: 256 of 16,000 points, 1,664
// of 63,000, 24,087 of 250,000), and each must be bounded that finely before it drops out. Those
// bounds are sums over half-spaces through the origin, for which nothing near n log n is known;
// the search grows as about n^1.2 on a ball and n^1.2 to n^1.55 on a sphere (bench/math).
// Walking cones of directions that share one list of the offsets near each cone's plane cut a
// sphere of 250,000 points from 18 to 12 billion instructions but raised a ball's from 3 to 10;
// refining each point a level at a time, stopping once it drops, saved nothing.
class AXISPOINTSEARCH {
public:
    static size_t Find(const VECTOR3* points, size_t count, const VECTOR3& mean);

private:
    friend struct AXISPOINTSEARCHPROBE; // tests break the tree through it

    struct NODE {
        double centre[3], half[3]; // box of the node's offsets
        double sum[3];             // their vector sum
        double moment[6];          // sums of d_x d_x, d_y d_y, d_z d_z, d_x d_y, d_x d_z, d_y d_z
        double weight = 0.0;       // the offsets it stands for, copies counted
        uint32_t first = 0, count = 0; // its distinct offsets in tree order
        int32_t left = -1; // children left and left + 1; -1 for a leaf
    };
    struct BOUND {
        double low = 0.0, high = 0.0;
    };

    // A distinct offset and how many times it is listed.
    struct POINT {
        float d[3];
        uint32_t copies;
    };
    struct REGION {
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    };

    AXISPOINTSEARCH(const VECTOR3* offsets, size_t count);
    // The distinct offsets with their copies, in the order of their first listing (whose index
    // goes to m_distinct); -0 equals 0.
    std::vector<POINT> Distinct();
    // Appends the distinct offsets among the first `count` with their copies; answers how many.
    size_t CollectDistinct(size_t count, std::vector<POINT>& points);
    // A node's box and sums are its children's (or its points', for a leaf).
    void Fill(int32_t node, uint32_t first, uint32_t count, const REGION& region, std::vector<POINT>& points);
    // Bounds of the sum over all j of |u . d_j|, nodes deeper than `depth` counted by their
    // interval rather than opened.
    BOUND Bound(const double u[3], int depth) const;
    size_t Search();
    // Whether the tree is whole: the root holds every distinct offset and the listed points'
    // weight; each inner node's children lie after it and split its run of distinct offsets in
    // two, their weights adding up to its own; every node is reached once from the root. Checked once the tree is built in the test build; *why names
    // the first fault.
    bool Validate(const char** why = nullptr) const;

    const VECTOR3* m_offsets;
    size_t m_count;
    std::vector<double> m_x, m_y, m_z; // distinct offsets in tree order
    std::vector<double> m_copies;      // and how many times each is listed
    std::vector<uint32_t> m_distinct;  // the first index of each distinct offset, rising
    std::vector<NODE> m_nodes;
    double m_absSum[3] = {};           // sum over all points of |d_k|, for the rounding bound
};

} // namespace vossik

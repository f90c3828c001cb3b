/*
 * Checks the distance, crossing and ray queries on shapes simple enough to work out by hand.
 * Distances come back squared, so a gap of 4 reads as 16, while closest points and segment
 * parameters come back through output arguments. The segment-box query instead carries its inputs
 * and results in one SEGMENTBOXQUERY that points to the caller's box and segment, so both must
 * still exist when the query runs. Exact comparisons are used where the inputs make the arithmetic
 * exact, and tolerances elsewhere.
 */
#include <cmath>
#include <limits>

#include "MathTestUtil.h"
#include "math/GeometricQueries.h"

using namespace vossik;
using test::Near3;

namespace {

// The second argument is the full edge lengths, so the faces lie at -1 and 1 on each axis.
OOBOX3 UnitBox() { return OOBOX3(VECTOR3(0, 0, 0), VECTOR3(2, 2, 2), QUATERNION()); }

} // namespace

TEST(Query, PointSegment)
{
    const SEGMENT3 s(VECTOR3(0, 0, 0), VECTOR3(10, 0, 0));
    float t = -1;
    // The point projects to x = -3, before the start, so t is clamped to 0 and the distance is 9 +
    // 16. The next call does the same past the other end.
    EXPECT_EQ(SqDistPointSegment(VECTOR3(-3, 4, 0), s, &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(SqDistPointSegment(VECTOR3(13, 4, 0), s, &t), 25.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(SqDistPointSegment(VECTOR3(5, 2, 0), s, &t), 4.0f);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(s.PointAt(0.25f), VECTOR3(2.5f, 0, 0));
    EXPECT_EQ(s.length, 10.0f);

    SEGMENT3 c;
    // The length is split evenly along the rotation's Y axis, with the start at the +Y end: y = 2
    // + 2 and y = 2 - 2.
    c.SetFromCentre(VECTOR3(1, 2, 3), QUATERNION(), 4.0f);
    EXPECT_EQ(c.start, VECTOR3(1, 4, 3));
    EXPECT_EQ(c.end, VECTOR3(1, 0, 3));
}

TEST(Query, SegmentSegment)
{
    const SEGMENT3 a(VECTOR3(0, 0, 0), VECTOR3(10, 0, 0));
    const SEGMENT3 crossing(VECTOR3(5, -5, 3), VECTOR3(5, 5, 3));
    VECTOR3 onB;
    EXPECT_NEAR(SqDistSegmentSegment(a, crossing, &onB), 9.0f, 1e-5f);
    EXPECT_TRUE(Near3(onB, VECTOR3(5, 0, 3)));
    // Parallel: measured from a's start.
    const SEGMENT3 parallel(VECTOR3(-3, 2, 0), VECTOR3(8, 2, 0));
    // Every point of a is 2 away from the other line, so the closest pair is not unique and onB
    // depends on where the routine starts.
    EXPECT_NEAR(SqDistSegmentSegment(a, parallel, &onB), 4.0f, 1e-5f);
    EXPECT_TRUE(Near3(onB, VECTOR3(0, 2, 0)));
    // Beyond the ends.
    const SEGMENT3 far(VECTOR3(13, 4, 0), VECTOR3(13, 9, 1));
    // Nearest are a's end (10, 0, 0) and the other's start (13, 4, 0). The output point may be
    // left out.
    EXPECT_NEAR(SqDistSegmentSegment(a, far), 9.0f + 16.0f, 1e-4f);
}

TEST(Query, SegmentBox)
{
    OOBOX3 box = UnitBox();
    const SEGMENT3 beside(VECTOR3(5, 0, -10), VECTOR3(5, 0, 10));
    SEGMENTBOXQUERY q;
    q.box = &box;
    q.segment = &beside;
    EXPECT_NEAR(SqDistSegmentBox(q), 16.0f, 1e-5f);
    // Only x is checked: all z from -1 to 1 are equally near on this face.
    EXPECT_NEAR(q.pointOnBox.x, 1.0f, 1e-6f);

    const SEGMENT3 corner(VECTOR3(5, 3, 0), VECTOR3(5, 4, 0));
    q.segment = &corner;
    // From (5, 3, 0) to the box edge at (1, 1, 0): 16 + 4.
    EXPECT_NEAR(SqDistSegmentBox(q), 20.0f, 1e-5f);
    EXPECT_TRUE(Near3(q.pointOnBox, VECTOR3(1, 1, 0)));
    EXPECT_EQ(q.pointOnSegment, VECTOR3(5, 3, 0));

    const SEGMENT3 through(VECTOR3(-5, 0.5f, 0.5f), VECTOR3(5, 0.5f, 0.5f));
    q.segment = &through;
    EXPECT_NEAR(SqDistSegmentBox(q), 0.0f, 1e-10f);

    // A rotated box: 45 degrees about Y puts its edge at x = sqrt(2).
    OOBOX3 rotated(VECTOR3(0, 0, 0), VECTOR3(2, 2, 2), QUATERNION::FromAngles(45, 0, 0));
    const SEGMENT3 vertical(VECTOR3(3, -5, 0), VECTOR3(3, 5, 0));
    q.box = &rotated;
    q.segment = &vertical;
    // Half the diagonal of the 2 by 2 cross-section is sqrt(2), and the vertical segment stands at
    // x = 3 facing that edge.
    const float expected = (3.0f - std::sqrt(2.0f)) * (3.0f - std::sqrt(2.0f));
    EXPECT_NEAR(SqDistSegmentBox(q), expected, 1e-5f);

    // A zero-length segment is a point.
    const SEGMENT3 point(VECTOR3(0, 3, 0), VECTOR3(0, 3, 0));
    // The query still points to the rotated box, so it is set back before the next call.
    q.box = &box;
    q.segment = &point;
    EXPECT_NEAR(SqDistSegmentBox(q), 4.0f, 1e-6f);
}

TEST(Query, ClosestPointAndSegmentCrossesFace)
{
    OOBOX3 box = UnitBox();
    VECTOR3 copy, closest;
    // Each coordinate is clamped to the box: x is 2 outside, y is inside and z is 3 outside. The
    // first output returns the point asked about.
    EXPECT_EQ(OOBOX3::ClosestPoint(box, VECTOR3(3, 0.5f, -4), &copy, &closest), 4.0f + 9.0f);
    EXPECT_EQ(copy, VECTOR3(3, 0.5f, -4));
    EXPECT_EQ(closest, VECTOR3(1, 0.5f, -1));

    VECTOR3 out(7, 7, 7);
    EXPECT_TRUE(OOBOX3::SegmentCrossesFace(box, 5, VECTOR3(0, 0, 0), VECTOR3(3, 0, 0), out));
    EXPECT_TRUE(Near3(out, VECTOR3(1, 0, 0)));
    // The plane x = 1 is met a third of the way along, at y = 5 / 3, outside the face. out holds
    // that point although the answer is false.
    EXPECT_FALSE(OOBOX3::SegmentCrossesFace(box, 5, VECTOR3(0, 0, 0), VECTOR3(3, 5, 0), out));
    EXPECT_TRUE(Near3(out, VECTOR3(1, 1.666667f, 0)));
    out = VECTOR3(7, 7, 7);
    // This segment does not cross the plane of face 4, so out keeps its old value, unlike in the
    // miss above.
    EXPECT_FALSE(OOBOX3::SegmentCrossesFace(box, 4, VECTOR3(0, 0, 0), VECTOR3(3, 0, 0), out));
    EXPECT_EQ(out, VECTOR3(7, 7, 7));
    // Face numbers run from 0 to 5, and 6 is answered with false.
    EXPECT_FALSE(OOBOX3::SegmentCrossesFace(box, 6, VECTOR3(0, 0, 0), VECTOR3(3, 0, 0), out));
    // Touching the plane with its end point goes on to the rectangle test.
    EXPECT_TRUE(OOBOX3::SegmentCrossesFace(box, 5, VECTOR3(3, 0, 0), VECTOR3(1, 0.5f, 0), out));
    EXPECT_TRUE(Near3(out, VECTOR3(1, 0.5f, 0)));
}

TEST(Query, RayHitsAabb)
{
    const AABB box(VECTOR3(-1, -1, -1), VECTOR3(1, 1, 1));
    struct Case {
        VECTOR3 origin, direction;
        bool hit;
        // Measured in multiples of direction, and compared only for hits. From an origin inside
        // the box it is the way out, as in the third case.
        float t;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, true, 4},
        {{0, 5, 0}, {0, -1, 0}, true, 6},
        {{0, 0, 0}, {1, 0, 0}, true, 1},
        {{-5, 3, 0}, {1, 0, 0}, false, 0},
        {{-1, 0.5f, 0}, {0, 1, 0}, true, 0},    // on the face itself
        {{-5, 0, 0}, {-1, 0, 0}, false, 0},     // pointing away
    };
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(RayHitsAabb(box, c.origin, c.direction, t), c.hit) << c.origin.x << " " << c.origin.y;
        if (c.hit) {
            EXPECT_EQ(t, c.t) << c.origin.x << " " << c.origin.y;
        }
    }
    // On the plane x = -1 far from the face: not a hit by itself. Grazing the face along -Y it
    // hits, at the first plane in order that gives a hit (y >= -1), not the nearest.
    float t = -1;
    EXPECT_FALSE(RayHitsAabb(box, VECTOR3(-1, 100, 0), VECTOR3(0, 0, 1), t));
    EXPECT_TRUE(RayHitsAabb(box, VECTOR3(-1, 100, 0), VECTOR3(0, -1, 0), t));
    // From y = 100 the face y = 1 would be met at 99, and y = -1 at 101.
    EXPECT_EQ(t, 101.0f);
    // Reaching x = -1 would take t = 4 / 1.4e-45, which overflows a float.
    const float denormal = std::numeric_limits<float>::denorm_min();
    EXPECT_FALSE(RayHitsAabb(box, VECTOR3(-5, 0, 0), VECTOR3(denormal, 0, 0), t));  // too small to move
}

TEST(Query, TwoDimensionalSegment)
{
    const SEGMENT2 s(VECTOR2(0, 0), VECTOR2(4, 0));
    VECTOR2 c;
    EXPECT_EQ(SqDistPointSegment2D(s, VECTOR2(2, 3), &c), 9.0f);
    EXPECT_EQ(c, VECTOR2(2, 0));
    EXPECT_EQ(SqDistPointSegment2D(s, VECTOR2(6, 0), &c), 4.0f);
    EXPECT_EQ(c, VECTOR2(4, 0));
    // Unlike the distance query, the parameter is not clamped: 6 / 4 = 1.5, and -2 / 4 = -0.5
    // below.
    EXPECT_EQ(SegmentParam2D(s, VECTOR2(6, 0)), 1.5f);
    EXPECT_EQ(SegmentParam2D(s, VECTOR2(-2, 9)), -0.5f);

    // A degenerate segment measures to its one point.
    const SEGMENT2 d(VECTOR2(1, 1), VECTOR2(1, 1));
    EXPECT_EQ(SqDistPointSegment2D(d, VECTOR2(4, 5), &c), 25.0f);
    EXPECT_EQ(c, VECTOR2(1, 1));
    // The squared length is 0, so the projection would be 0 / 0; the answer is 0 instead.
    EXPECT_EQ(SegmentParam2D(d, VECTOR2(4, 5)), 0.0f);
}

TEST(Query, AverageContactNormal)
{
    struct Contact {
        VECTOR3 normal;
        float depth;
    };
    const Contact contacts[2] = {{{1, 0, 0}, 2.0f}, {{0, 1, 0}, 1.0f}};
    VECTOR3 n;
    float depth = -1;
    AverageContactNormal(contacts, 2, n, depth);
    // Both normals count alike. Weighting by depth would tilt the result towards (2, 1, 0).
    EXPECT_TRUE(Near3(n, VECTOR3(0.7071068f, 0.7071068f, 0)));
    // The depth is the largest of the contacts' depths projected on the mean normal: 2 * 0.707
    // against 1 * 0.707. Their sum would be 2.12.
    EXPECT_NEAR(depth, 2.0f * 0.7071068f, 1e-6f);
    const Contact opposed[1] = {{{0, -1, 0}, -3.0f}};
    AverageContactNormal(opposed, 1, n, depth);
    EXPECT_EQ(depth, 0.0f);  // never negative
    // The contact type cannot be deduced from nullptr, so it is named.
    AverageContactNormal<Contact>(nullptr, 0, n, depth);
    EXPECT_TRUE(n.IsZero());
    EXPECT_EQ(depth, 0.0f);
}

/*
 * Checks box classification against view volumes, and the fitting of a view to a set of boxes. A
 * shared camera supplies the inverse view-projection matrix from which perspective, orthographic
 * and plane-based volumes are built, so one box can be put to each kind and must get the same
 * answer. The fitted view is checked by transforming the box corners again in the test and
 * comparing their extreme angles and depths with the stored ones.
 */
#include <cmath>
#include <limits>

#include "MathTestUtil.h"
#include <algorithm>
#include <vector>

#include "math/FittedView.h"
#include "math/Sphere.h"
#include "math/ViewVolume.h"

using namespace vossik;
using test::Near3;

namespace {

// Camera at the origin looking down +Z: near 1, far 100, 90 degrees, square.
struct Camera {
    // The inverse carries clip-space corners back to world space, which is how the builders below
    // get their geometry.
    MATRIX4 view, proj, viewProj, inverse;
    Camera(bool ortho)
    {
        view.LookAtLH(VECTOR3(0, 0, 0), VECTOR3(0, 0, 1), VECTOR3(0, 1, 0));
        if (ortho) proj.OrthoLH(20, 20, 1, 100);
        else proj.PerspectiveFovLH(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
        // View comes first: points are row vectors, multiplied from the left.
        MATRIX4::Multiply(view, proj, viewProj);
        MATRIX4::GetInverse(viewProj, inverse);
    }
};

BOUNDSBOX Box(const VECTOR3& mn, const VECTOR3& mx)
{
    BOUNDSBOX b;
    b.SetFromMinMax(mn, mx);
    return b;
}

VIEWVOLUME Perspective()
{
    const Camera cam(false);
    VIEWVOLUME v;
    // Field of view, aspect, near and far must repeat what the camera's projection used, since the
    // volume keeps these numbers beside the corners that come from the inverse.
    BuildPerspectiveVolume(v, cam.inverse, float(M_PI / 2), 1.0f, 1.0f, 100.0f, VECTOR3(0, 0, 1), VECTOR3(0, 1, 0),
                           VECTOR3(0, 0, 0));
    return v;
}

VIEWVOLUME Orthographic()
{
    const Camera cam(true);
    VIEWVOLUME v;
    // vertical = width / second size: 20 / 2 gives the half height 10.
    BuildFrustumVolume(v, 20, 2, 1, 100, VECTOR3(0, 0, 0), VECTOR3(0, 0, 1), VECTOR3(0, 1, 0), cam.inverse);
    return v;
}

VIEWVOLUME Planes(bool ortho)
{
    const Camera cam(ortho);
    VIEWVOLUME v;
    // The planes come from the matrix alone, so this one call serves both projections.
    BuildPlaneVolume(v, cam.inverse);
    return v;
}

} // namespace

TEST(ViewVolume, ClassifyAcrossKinds)
{
    struct Case {
        const char* name;
        VECTOR3 mn, mx;
        int expected;
    } cases[] = {
        {"inside", {-1, -1, 10}, {1, 1, 12}, kInside},
        {"across near", {-0.2f, -0.2f, 0.5f}, {0.2f, 0.2f, 2}, kIntersecting},
        {"across side", {5, -1, 8}, {12, 1, 9}, kIntersecting},
        {"behind", {-1, -1, -10}, {1, 1, -5}, kOutside},
        {"beyond far", {-1, -1, 150}, {1, 1, 160}, kOutside},
    };
    // One expected result per box holds for all four volumes. For the box across the side, the
    // perspective half width at depth 8 to 9 is 8 to 9 (tan 45 = 1) and the orthographic one is
    // 10; x from 5 to 12 straddles both.
    const VIEWVOLUME volumes[4] = {Perspective(), Orthographic(), Planes(false), Planes(true)};
    for (VIEWVOLUME v : volumes) {
        for (const Case& c : cases) {
            BOUNDSBOX b = Box(c.mn, c.mx);
            EXPECT_EQ(BOUNDSBOX::Classify(b, v), c.expected) << c.name << " kind " << v.kind;
        }
    }
    // Outside a side of the perspective frustum only (inside the volume's bounding box).
    VIEWVOLUME p = Perspective();
    // At depth 12 the frustum reaches only x = 12, so a box starting at x = 20 is outside. The
    // volume's own bounding box reaches x = 100 at the far end, so a test against that alone would
    // not reject it.
    BOUNDSBOX side = Box(VECTOR3(20, -1, 10), VECTOR3(25, 1, 12));
    EXPECT_EQ(BOUNDSBOX::Classify(side, p), kOutside);
    VIEWVOLUME pl = Planes(false);
    EXPECT_EQ(BOUNDSBOX::Classify(side, pl), kOutside);
}

TEST(ViewVolume, CornersOnTheFarBoundAreInside)
{
    VIEWVOLUME p = Perspective();
    // The box ends exactly at the far distance of 100, and touching the bound still counts as
    // inside. The orthographic box below also touches the sides at 10.
    BOUNDSBOX far = Box(VECTOR3(-1, -1, 99), VECTOR3(1, 1, 100));
    EXPECT_EQ(BOUNDSBOX::Classify(far, p), kInside);
    VIEWVOLUME o = Orthographic();
    BOUNDSBOX farO = Box(VECTOR3(-10, -10, 99), VECTOR3(10, 10, 100));
    EXPECT_EQ(BOUNDSBOX::Classify(farO, o), kInside);
}

TEST(ViewVolume, BuildersStoreTheFrame)
{
    const VIEWVOLUME p = Perspective();
    EXPECT_EQ(p.kind, VIEWVOLUME::kPerspective);
    // For a perspective volume these are tangents of the half angles, tan 45 = 1; for the
    // orthographic one below they are half extents in world units.
    EXPECT_NEAR(p.vertical, 1.0f, 1e-6f);
    EXPECT_NEAR(p.horizontal, 1.0f, 1e-6f);
    EXPECT_EQ(p.right, VECTOR3(1, 0, 0));
    // Clip corner 7 (1, 1, 1) is the far top right corner.
    EXPECT_TRUE(Near3(p.box.corners[7], VECTOR3(100, 100, 100), 1e-2f));
    EXPECT_EQ(p.box.axisAligned, 0);

    VIEWVOLUME keep = p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Camera cam(true);
    // A NaN eye must leave the volume untouched. The other arguments differ from those of p, so a
    // partial write would show: near would become 5, and corner 7 would come from the orthographic
    // matrix.
    BuildPerspectiveVolume(keep, cam.inverse, 1.0f, 2.0f, 5.0f, 6.0f, VECTOR3(1, 0, 0), VECTOR3(0, 1, 0),
                           VECTOR3(nan, 0, 0));
    EXPECT_EQ(keep.kind, p.kind);
    EXPECT_EQ(keep.zNear, p.zNear);
    EXPECT_EQ(keep.box.corners[7], p.box.corners[7]);

    const VIEWVOLUME o = Orthographic();
    EXPECT_EQ(o.kind, VIEWVOLUME::kOrthographic);
    EXPECT_EQ(o.horizontal, 10.0f);
    EXPECT_EQ(o.vertical, 10.0f);

    // Plane normals point inward: the volume's centre is on the positive side of every plane.
    for (bool ortho : {false, true}) {
        const VIEWVOLUME v = Planes(ortho);
        const VECTOR3 centre(0, 0, 50);
        for (const PLANE3& plane : v.planes) EXPECT_GT(plane.Evaluate(centre), 0.0f) << ortho;
    }
}

TEST(FittedView, FitFromEyeAndToBoxes)
{
    FITTEDVIEW f;
    // Marker values: with no boxes there are no depths to store, so these must survive, while the
    // eye, direction and angles are still set.
    f.nearest = 3.0f;
    f.farthest = 4.0f;
    f.FitFromEye(VECTOR3(1, 2, 3), nullptr, 0, MATRIX4::Identity());
    EXPECT_EQ(f.direction, VECTOR3(0, 0, -1));
    EXPECT_FALSE(f.view.IsNotIdentity());
    EXPECT_EQ(f.horizontalHalfAngle, 0.0f);
    EXPECT_EQ(f.nearest, 3.0f);  // untouched
    EXPECT_EQ(f.eye, VECTOR3(1, 2, 3));

    const AABB boxes[2] = {AABB(VECTOR3(-1, -1, 9), VECTOR3(1, 1, 11)), AABB(VECTOR3(3, 0, 5), VECTOR3(4, 2, 6))};
    MATRIX4 shift;
    shift.At(3, 1) = 1.0f;
    // Reuses the same object, so the near and far markers set above must now be replaced.
    f.FitFromEye(VECTOR3(0, 0, 0), boxes, 2, shift);
    std::vector<VECTOR3> corners;
    for (const AABB& b : boxes)
        for (int i = 0; i < 8; ++i) {
            VECTOR3 p;
            MATRIX4::TransformCoord(p, b.Corner(i), shift);
            corners.push_back(p);
        }
    const SPHERE3 s = SphereFromPoints(corners.data(), corners.size());
    // The eye is at the origin, so the direction to the centre of the bounding sphere is that
    // centre normalised.
    EXPECT_TRUE(Near3(f.direction, s.centre.GetNormalized()));
    // Every corner lies within the fitted angles and depths, and some corner reaches each bound.
    float maxX = 0, maxY = 0, minZ = 1e30f, maxZ = 0;
    for (const VECTOR3& c : corners) {
        VECTOR3 v;
        MATRIX4::TransformCoord(v, c, f.view);
        // x / z is the tangent of the horizontal angle at which a corner is seen; the largest one
        // sets the half angle.
        maxX = std::max(maxX, std::fabs(v.x / v.z));
        maxY = std::max(maxY, std::fabs(v.y / v.z));
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
    }
    EXPECT_NEAR(f.horizontalHalfAngle, std::atan(maxX), 1e-6f);
    EXPECT_NEAR(f.verticalHalfAngle, std::atan(maxY), 1e-6f);
    EXPECT_EQ(f.nearest, minZ);
    EXPECT_EQ(f.farthest, maxZ);
    EXPECT_GT(f.nearest, 4.0f);

    // Looking straight down switches the up axis to +Z.
    FITTEDVIEW down;
    const AABB below[1] = {AABB(VECTOR3(-2, -12, -1), VECTOR3(2, -8, 1))};
    // The first point is looked at and the second is the eye: depths run from y = 0 down to the
    // box at -8 and -12, giving 8 and 12. Measured from -3 they would be 5 and 9.
    down.FitToBoxes(VECTOR3(0, -3, 0), VECTOR3(0, 0, 0), below, 1, MATRIX4::Identity());
    EXPECT_EQ(down.direction, VECTOR3(0, -1, 0));
    EXPECT_NEAR(down.nearest, 8.0f, 1e-5f);
    EXPECT_NEAR(down.farthest, 12.0f, 1e-5f);
    // The widest angle occurs at the near face, depth 8. With +Z as up, the box's x half size 2 is
    // horizontal and its z half size 1 is vertical.
    EXPECT_NEAR(down.horizontalHalfAngle, std::atan(2.0f / 8.0f), 1e-6f);
    EXPECT_NEAR(down.verticalHalfAngle, std::atan(1.0f / 8.0f), 1e-6f);
}

// Raw float bytes (NaN, infinities, denormals included) into the geometric queries, the view
// volume classification and the box fitting: any result, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "math/Aabb.h"
#include "math/BoundsBox.h"
#include "math/CameraFrame.h"
#include "math/FittedView.h"
#include "math/GeometricQueries.h"
#include "math/OOBox3.h"
#include "math/ScalarRoutines.h"
#include "math/ViewVolume.h"
#include "platform/ByteOrder.h"

using namespace vossik;

namespace {

// Hands out the input as a running sequence of floats, so adding or removing one read shifts the
// values of all reads after it.
struct Floats {
    BYTEREADER reader;
    Floats(const uint8_t* data, size_t size) : reader(data, size) {}
    float F()
    {
        float v = 0.0f;
        reader.ReadFloat(v);  // zero once the input runs out
        return v;
    }
    // The order in which arguments are evaluated is unspecified, so the first components are read
    // into locals and only the last is read inside the call.
    VECTOR3 V() { float x = F(), y = F(); return VECTOR3(x, y, F()); }
    QUATERNION Q() { float x = F(), y = F(), z = F(); return QUATERNION(x, y, z, F()); }
    MATRIX4 M()
    {
        MATRIX4 m;
        for (float& e : m.m) e = F();
        return m;
    }
};

// Aborts in every build, where an assert would vanish under NDEBUG.
void Check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Floats in(data, size);
    // This byte is also the first one the reader hands out, so the selector and the first float
    // are tied together.
    const uint8_t selector = size ? data[0] : 0;

    // The quaternion goes in as read, with no normalising here.
    OOBOX3 box(in.V(), in.V(), in.Q());
    const SEGMENT3 a(in.V(), in.V()), b(in.V(), in.V());
    // The query holds pointers to the box and the segment, so both must outlive it.
    SEGMENTBOXQUERY q;
    q.box = &box;
    q.segment = &a;
    SqDistSegmentBox(q);
    SqDistSegmentSegment(a, b, nullptr);
    float t = 0.0f;
    SqDistPointSegment(in.V(), a, &t);
    VECTOR3 out;
    OOBOX3::ClosestPoint(box, in.V(), nullptr, &out);
    // Gives 0 to 6, one value more than a box has faces, so a number that names no face is tried
    // too.
    OOBOX3::SegmentCrossesFace(box, selector % 7, in.V(), in.V(), out);
    RayHitsAabb(AABB(in.V(), in.V()), in.V(), in.V(), t);
    const SEGMENT2 s2(VECTOR2(in.F(), in.F()), VECTOR2(in.F(), in.F()));
    SqDistPointSegment2D(s2, VECTOR2(in.F(), in.F()), nullptr);
    box.GetBoundingRadius();

    // View volumes of every kind from raw matrices and frames.
    const MATRIX4 m = in.M();
    VIEWVOLUME volumes[3];
    BuildPerspectiveVolume(volumes[0], m, in.F(), in.F(), in.F(), in.F(), in.V(), in.V(), in.V());
    BuildFrustumVolume(volumes[1], in.F(), in.F(), in.F(), in.F(), in.V(), in.V(), in.V(), m);
    BuildPlaneVolume(volumes[2], m);
    BOUNDSBOX bounds;
    bounds.SetFromMinMax(in.V(), in.V());
    // The matrix is read only when the bit is set, which moves every later value along.
    if (selector & 1) bounds.Transform(in.M());
    // Even NaN bounds or planes must yield one of the classification values.
    for (VIEWVOLUME& v : volumes) {
        const int c = BOUNDSBOX::Classify(bounds, v);
        Check(c >= kInside && c <= kOutside);
    }

    // Once the input has run out this is all zeros, a matrix with no inverse.
    MATRIX4 inv = in.M();
    inv.Invert();
    const YAWPITCHROLL angles = in.Q().GetAngles();
    QUATERNION::FromAngles(angles.yaw, angles.pitch, angles.roll);
    QUATERNION::FromMatrix(in.M());
    QUATERNION::Slerp(in.F(), in.Q(), in.Q());
    VECTOR3 dir = in.V();
    RotateDirTowards(in.V(), dir, in.F());
    RotateVectorAroundAxis(in.V(), in.V(), in.F());
    CAMERAFRAME frame{in.V(), in.V(), in.V()};
    QUATERNION rot;
    ApplyCameraFrame(frame, out, rot);

    // Whatever is left: point sets for the fitting routines.
    std::vector<VECTOR3> points;
    while (in.reader.Remaining() >= 12 && points.size() < 64) points.push_back(in.V());
    // The fits below use the first and last point, so at least one is needed.
    if (!points.empty()) {
        OOBOX3 fitted = OOBOX3::FitToPoints(points.data(), points.size());
        fitted.UpdateFaces();
        std::vector<AABB> boxes;
        // Consecutive points pair up as corners in whatever order they come. Five points give two
        // boxes; one point gives none, and the view fits then get a count of zero.
        for (size_t i = 0; i + 1 < points.size(); i += 2) boxes.emplace_back(points[i], points[i + 1]);
        FITTEDVIEW view;
        view.FitFromEye(points[0], boxes.data(), boxes.size(), m);
        // Runs on the view the first fit has already filled.
        view.FitToBoxes(points.back(), points[0], boxes.data(), boxes.size(), m);
        std::vector<VECTOR2> polygon;
        // At most 12 corners, taken from x and z; one or two points make a polygon with no area.
        for (size_t i = 0; i < points.size() && i < 12; ++i) polygon.emplace_back(points[i].x, points[i].z);
        VECTOR2 p;
        RandomPointInPolygon(polygon.data(), polygon.size(), p);
        std::vector<float> values;
        for (const VECTOR3& v : points) values.push_back(v.x);
        FilteredMean(values.data(), values.size(), points[0].y);
    }
    return 0;
}

// The engine's matrices against GLM. A glm::mat4 holds the same 16 floats as a MATRIX4 for one
// transform (GLM's columns are our rows), so a x b here is b * a there.
#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "MathTestUtil.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/ViewVolume.h"

using namespace vossik;
using test::Uniform;
using test::UniformVector;
using test::UnitQuaternion;
using test::UnitVector;

namespace {

constexpr int kCases = 10000;

// The floats are copied in storage order without a transpose, so row k here becomes column k
// there.
glm::mat4 ToGlm(const MATRIX4& m) { return glm::make_mat4(m.m); }
glm::vec3 ToGlm(const VECTOR3& v) { return glm::vec3(v.x, v.y, v.z); }
// This GLM constructor takes the scalar part first.
glm::quat ToGlm(const QUATERNION& q) { return glm::quat(q.w, q.x, q.y, q.z); }

// All 16 elements are random, so the last row and column get no special values that could hide a
// mixed-up index.
MATRIX4 RandomMatrix(float range)
{
    MATRIX4 m;
    for (float& e : m.m) e = Uniform(-range, range);
    return m;
}

// Largest difference, each element scaled by max(1, |reference|).
float MaxRelDiff(const MATRIX4& ours, const glm::mat4& ref)
{
    const float* r = glm::value_ptr(ref);
    float worst = 0;
    // For a reference of 100, an error of 0.5 counts as 0.005. For a reference below 1 the plain
    // difference counts, which also avoids a division by zero.
    for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(ours.m[i] - r[i]) / std::max(1.0f, std::fabs(r[i])));
    return worst;
}

// Gives the inverse test one scale for a whole matrix.
float MaxAbs(const float* v, int n)
{
    float m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

} // namespace

TEST(GlmOracle, ProductsAreBitIdentical)
{
    SeedRandom(101);
    for (int i = 0; i < kCases; ++i) {
        const MATRIX4 a = RandomMatrix(10), b = RandomMatrix(10);
        MATRIX4 ab;
        MATRIX4::Multiply(a, b, ab);
        const glm::mat4 ref = ToGlm(b) * ToGlm(a);
        // Equal bits need the same rounding in each element, so reordering the sums in Multiply or
        // fusing its multiply-adds can fail here even when the result is just as accurate.
        ASSERT_TRUE(test::SameBits(ab.m, glm::value_ptr(ref), 16)) << "case " << i;
    }
}

TEST(GlmOracle, ConstructionsMatch)
{
    SeedRandom(102);
    // One slot per construction, in the order of the names below. The worst error over all cases
    // is kept and checked once at the end, so a failure is reported once per construction.
    float worst[6] = {};
    for (int i = 0; i < kCases; ++i) {
        const QUATERNION q = UnitQuaternion();
        MATRIX4 m;
        m.FromQuaternion(q);
        worst[0] = std::max(worst[0], MaxRelDiff(m, glm::mat4_cast(ToGlm(q))));

        const VECTOR3 n = UnitVector();
        const float deg = Uniform(-360, 360);
        m.RotationAxis(n, deg);
        // RotationAxis takes degrees, GLM radians.
        worst[1] = std::max(worst[1], MaxRelDiff(m, glm::rotate(glm::mat4(1.0f), glm::radians(deg), ToGlm(n))));

        const VECTOR3 eye = UniformVector(-10, 10);
        const VECTOR3 target = eye + UnitVector() * Uniform(1, 10);
        VECTOR3 up = UnitVector();
        // A cosine above 0.99 means up is within about 8 degrees of the view line. The cross
        // products of a look-at matrix then become short, and normalizing them magnifies rounding
        // differences.
        if (std::fabs(VECTOR3::Dot(up, (target - eye).GetNormalized())) > 0.99f) up = VECTOR3(0, 1, 0);
        m.LookAtLH(eye, target, up);
        worst[2] = std::max(worst[2], MaxRelDiff(m, glm::lookAtLH(ToGlm(eye), ToGlm(target), ToGlm(up))));

        const float fov = Uniform(0.2f, 2.5f), aspect = Uniform(0.5f, 2.5f);
        // The far plane is at least 1 beyond the near one, so the divisor zf - zn stays away from
        // zero.
        const float zn = Uniform(0.05f, 5), zf = zn + Uniform(1, 1000);
        m.PerspectiveFovLH(fov, aspect, zn, zf);
        // The ZO variants map depth to [0, 1]; GLM's NO variants would map it to [-1, 1].
        worst[3] = std::max(worst[3], MaxRelDiff(m, glm::perspectiveLH_ZO(fov, aspect, zn, zf)));

        const float w = Uniform(0.5f, 100), h = Uniform(0.5f, 100);
        m.OrthoLH(w, h, zn, zf);
        // OrthoLH takes the full extents of a centred view: a width of 10 spans -5 to 5.
        worst[4] = std::max(worst[4], MaxRelDiff(m, glm::orthoLH_ZO(-w * 0.5f, w * 0.5f, -h * 0.5f, h * 0.5f, zn, zf)));

        const float l = Uniform(-50, 50), r = l + Uniform(0.5f, 50), b = Uniform(-50, 50), t = b + Uniform(0.5f, 50);
        m.SetOrthoOffCenter(l, r, b, t, zn, zf);
        worst[5] = std::max(worst[5], MaxRelDiff(m, glm::orthoLH_ZO(l, r, b, t, zn, zf)));
    }
    const char* names[6] = {"FromQuaternion", "RotationAxis", "LookAtLH", "PerspectiveFovLH", "OrthoLH", "SetOrthoOffCenter"};
    for (int k = 0; k < 6; ++k) EXPECT_LE(worst[k], 1e-6f) << names[k];
}

TEST(GlmOracle, QuaternionProductAndSlerp)
{
    SeedRandom(103);
    float worstMul = 0, worstSlerp = 0;
    int slerps = 0;
    for (int i = 0; i < kCases; ++i) {
        const QUATERNION f = UnitQuaternion(), s = UnitQuaternion();
        const QUATERNION r = QUATERNION::Multiply(f, s);
        // The factors swap as they do for matrices: Multiply(f, s) applies f first, which GLM
        // writes as s * f.
        const glm::quat g = ToGlm(s) * ToGlm(f);
        worstMul = std::max({worstMul, std::fabs(r.x - g.x), std::fabs(r.y - g.y), std::fabs(r.z - g.z),
                             std::fabs(r.w - g.w)});

        const float dot = f.x * s.x + f.y * s.y + f.z * s.z + f.w * s.w;
        // Slerp divides by the sine of the angle between the inputs, which is only about 0.03 at
        // this limit. Nearly equal and nearly opposite quaternions are both skipped.
        if (std::fabs(dot) > 0.9995f) continue;
        ++slerps;
        const float t = Uniform(0, 1);
        const QUATERNION m = QUATERNION::Slerp(t, f, s);
        // glm::slerp would negate one input when the dot product is negative and so take the short
        // arc; glm::mix does not.
        const glm::quat gm = glm::mix(ToGlm(f), ToGlm(s), t);  // long arc, like ours
        worstSlerp = std::max({worstSlerp, std::fabs(m.x - gm.x), std::fabs(m.y - gm.y), std::fabs(m.z - gm.z),
                               std::fabs(m.w - gm.w)});
    }
    EXPECT_LE(worstMul, 1e-6f);
    EXPECT_LE(worstSlerp, 1e-5f);
    EXPECT_GT(slerps, kCases / 2);
}

TEST(GlmOracle, InverseMatches)
{
    SeedRandom(104);
    int tested = 0;
    // The loop runs until kCases matrices have been accepted. i also counts the rejected ones, so
    // the case number in a message can exceed kCases.
    for (int i = 0; tested < kCases; ++i) {
        const MATRIX4 a = RandomMatrix(5);
        const glm::mat4 ga = ToGlm(a);
        const glm::mat4 gi = glm::inverse(ga);
        // Condition number in the max-row-sum norm, from GLM's inverse.
        auto norm = [](const glm::mat4& m) {
            float worst = 0;
            for (int r = 0; r < 4; ++r) {
                float sum = 0;
                // GLM indexes the column first, so this adds up row r.
                for (int c = 0; c < 4; ++c) sum += std::fabs(m[c][r]);
                worst = std::max(worst, sum);
            }
            return worst;
        };
        // The negated test also rejects NaN, which a singular matrix can produce; written as >=
        // 100 it would let NaN through.
        if (!(norm(ga) * norm(gi) < 100.0f)) continue;
        ++tested;
        MATRIX4 inv;
        MATRIX4::GetInverse(a, inv);
        const float* ref = glm::value_ptr(gi);
        // Errors are measured against the largest element of the inverse: with a largest element
        // of 2, each may be off by 2e-5. Small elements that result from cancellation cannot meet
        // a tolerance relative to themselves.
        const float scale = MaxAbs(ref, 16);
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(inv.m[k], ref[k], 1e-5f * scale) << "case " << i << " element " << k;
    }
}

namespace {

// Inside GLM's clip volume (x, y in [-w, w], z in [0, w]) with a margin scaled by w.
bool InsideClip(const glm::mat4& viewProj, const VECTOR3& p, float margin)
{
    const glm::vec4 c = viewProj * glm::vec4(p.x, p.y, p.z, 1.0f);
    // Here the margin widens the volume: for w = 10 and a margin of 1e-4, x may reach 10.001.
    // Points with w <= 0 are rejected whatever the margin.
    const float e = margin * std::fabs(c.w);
    return c.w > 0 && c.x >= -c.w - e && c.x <= c.w + e && c.y >= -c.w - e && c.y <= c.w + e && c.z >= -e &&
           c.z <= c.w + e;
}

// The margin narrows the volume here. Between this test and InsideClip lies a thin band around
// each plane where rounding may tip the answer either way without failing the test.
bool StrictlyInsideClip(const glm::mat4& viewProj, const VECTOR3& p, float margin)
{
    const glm::vec4 c = viewProj * glm::vec4(p.x, p.y, p.z, 1.0f);
    const float e = margin * std::fabs(c.w);
    return c.w > 0 && c.x > -c.w + e && c.x < c.w - e && c.y > -c.w + e && c.y < c.w - e && c.z > e &&
           c.z < c.w - e;
}

} // namespace

TEST(GlmOracle, ClassificationAgreesWithClipVolume)
{
    SeedRandom(105);
    // Indexed by the value Classify returns, so its three answers must be 0 to 2. The loops make
    // 300 * 40 * 2 = 24000 classifications.
    int counts[3] = {};
    for (int cam = 0; cam < 300; ++cam) {
        // Every third camera is orthographic, 100 of the 300.
        const bool ortho = cam % 3 == 2;
        const VECTOR3 eye = UniformVector(-50, 50);
        const VECTOR3 fwd = UnitVector();
        // A view direction close to the y axis would be nearly parallel to the usual hint, so the
        // x axis is used instead.
        VECTOR3 upHint = std::fabs(fwd.y) > 0.95f ? VECTOR3(1, 0, 0) : VECTOR3(0, 1, 0);
        MATRIX4 view, proj, viewProj, inverse;
        view.LookAtLH(eye, eye + fwd, upHint);
        // The hint need not be perpendicular to the view direction. The camera's actual up and
        // forward axes are read back from columns 1 and 2 of the view matrix.
        const VECTOR3 up(view.At(0, 1), view.At(1, 1), view.At(2, 1));
        const VECTOR3 forward(view.At(0, 2), view.At(1, 2), view.At(2, 2));
        const float zn = Uniform(0.1f, 2), zf = Uniform(20, 200);
        const float fov = Uniform(0.5f, 1.8f), aspect = Uniform(0.6f, 2.0f);
        const float width = Uniform(5, 60), height = Uniform(5, 60);
        if (ortho) proj.OrthoLH(width, height, zn, zf);
        else proj.PerspectiveFovLH(fov, aspect, zn, zf);
        MATRIX4::Multiply(view, proj, viewProj);
        MATRIX4::GetInverse(viewProj, inverse);
        // The same camera is described twice, once from its shape parameters and once from the
        // inverse matrix alone, and both volumes must agree with GLM.
        VIEWVOLUME shaped, planes;
        if (ortho) BuildFrustumVolume(shaped, width, 2.0f * width / height, zn, zf, eye, forward, up, inverse);
        else BuildPerspectiveVolume(shaped, inverse, fov, aspect, zn, zf, forward, up, eye);
        BuildPlaneVolume(planes, inverse);
        const glm::mat4 gvp = ToGlm(viewProj);

        for (int n = 0; n < 40; ++n) {
            // Centres run from behind the eye to past the far plane: for zf = 100 from -20 to 120
            // along the view, then shifted by up to 50 on each axis.
            const VECTOR3 centre = eye + fwd * Uniform(-0.2f * zf, 1.2f * zf) + UniformVector(-1, 1) * (0.5f * zf);
            const VECTOR3 half = UniformVector(0.05f, 1) * Uniform(0.1f, 0.2f * zf);
            VIEWVOLUME* volumes[2] = {&shaped, &planes};
            for (int k = 0; k < 2; ++k) {
                BOUNDSBOX box;
                box.SetFromMinMax(centre - half, centre + half);
                const int c = BOUNDSBOX::Classify(box, *volumes[k]);
                ++counts[c];
                if (c == kInside) {
                    // The clip volume is convex, so a box whose corners are all inside lies inside
                    // as a whole.
                    for (const VECTOR3& corner : box.corners) ASSERT_TRUE(InsideClip(gvp, corner, 1e-4f));
                } else if (c == kOutside) {
                    // Corners alone prove nothing for an outside box, since a large box can cross
                    // the volume with every corner beyond it. Random points within the box are
                    // therefore tried too.
                    for (int s = 0; s < 64; ++s) {
                        const VECTOR3 p = centre + VECTOR3(half.x * Uniform(-1, 1), half.y * Uniform(-1, 1),
                                                           half.z * Uniform(-1, 1));
                        ASSERT_FALSE(StrictlyInsideClip(gvp, p, 1e-4f)) << "camera " << cam << " box " << n;
                    }
                    for (const VECTOR3& corner : box.corners) ASSERT_FALSE(StrictlyInsideClip(gvp, corner, 1e-4f));
                }
            }
        }
    }
    // The random scenes exercise all three answers.
    for (int c = 0; c < 3; ++c) EXPECT_GT(counts[c], 50) << c;
}

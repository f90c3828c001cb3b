// The engine's rotations and routines against tables made with SciPy and NumPy
// (tools/math/make_reference_tables.py).
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MathTestUtil.h"
#include "math/Aabb.h"
#include "math/GeometricQueries.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/ScalarRoutines.h"

using namespace vossik;

namespace {

// Returns one vector of numbers for each data line. A file that cannot be opened gives an empty
// table, which the callers' checks on the row count turn into a failure.
std::vector<std::vector<double>> ReadTable(const char* name)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(std::string(VOSSIK_SOURCE_DIR) + "/tests/math/data/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        // Keeps the decimal point a point, whatever the global locale is.
        s.imbue(std::locale::classic());
        std::vector<double> row;
        double v;
        while (s >> v) row.push_back(v);
        // Reading stops at the first thing that is not a number, so a damaged line gives a short
        // row; callers check the row length.
        rows.push_back(row);
    }
    return rows;
}

// Takes three numbers in a row from index i, so i + 2 must be within the row.
VECTOR3 V3(const std::vector<double>& r, size_t i) { return VECTOR3(float(r[i]), float(r[i + 1]), float(r[i + 2])); }

// Same rotation: equal or opposite quaternions.
float SignlessDiff(const QUATERNION& q, const double* ref)
{
    float plus = 0, minus = 0;
    const float c[4] = {q.x, q.y, q.z, q.w};
    for (int i = 0; i < 4; ++i) {
        // The sign is chosen for the quaternion as a whole. Taking the better sign for each
        // component would also accept different rotations.
        plus = std::max(plus, float(std::fabs(c[i] - ref[i])));
        minus = std::max(minus, float(std::fabs(c[i] + ref[i])));
    }
    return std::min(plus, minus);
}

float AngleDiff(float a, double b)
{
    // Goes the short way round: 179.9 and -179.9 differ by 359.8, which becomes 0.2.
    double d = std::fmod(std::fabs(double(a) - b), 360.0);
    return float(std::min(d, 360.0 - d));
}

} // namespace

TEST(ReferenceTable, FromAnglesAndGetAnglesMatchScipyEuler)
{
    const auto rows = ReadTable("euler_yxz.txt");
    // Without this a missing or cut-off table would pass, as the loop would have little or nothing
    // to check.
    ASSERT_GE(rows.size(), 500u);
    for (const auto& r : rows) {
        // Columns: three input angles, the quaternion as x, y, z, w, then the yaw, pitch and roll
        // expected back.
        ASSERT_EQ(r.size(), 10u);
        const QUATERNION q = QUATERNION::FromAngles(float(r[0]), float(r[1]), float(r[2]));
        EXPECT_LE(SignlessDiff(q, &r[3]), 1e-6f) << r[0] << " " << r[1] << " " << r[2];
        const YAWPITCHROLL a = q.GetAngles();
        // Near a pitch of 90 degrees yaw and roll turn about the same axis and cannot be told
        // apart, so the table must stay clear of it.
        ASSERT_LT(std::fabs(r[8]), 86.0);
        EXPECT_LE(AngleDiff(a.yaw, r[7]), 2e-3f) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_LE(AngleDiff(a.pitch, r[8]), 2e-3f) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_LE(AngleDiff(a.roll, r[9]), 2e-3f) << r[0] << " " << r[1] << " " << r[2];
    }
}

TEST(ReferenceTable, FromMatrixMatchesScipy)
{
    const auto rows = ReadTable("from_matrix.txt");
    ASSERT_GE(rows.size(), 500u);
    for (const auto& r : rows) {
        // Nine matrix elements, row by row, then the quaternion.
        ASSERT_EQ(r.size(), 13u);
        MATRIX4 m;
        m.FromRows(V3(r, 0), V3(r, 3), V3(r, 6));
        EXPECT_LE(SignlessDiff(QUATERNION::FromMatrix(m), &r[9]), 1e-6f) << r[9] << " " << r[10] << " " << r[11];
    }
}

TEST(ReferenceTable, FilteredMeanMatchesNumpy)
{
    const auto rows = ReadTable("filtered_mean.txt");
    ASSERT_GE(rows.size(), 200u);
    for (const auto& r : rows) {
        // The row holds the filter factor, the expected mean, the count and then that many values.
        const size_t count = size_t(r[2]);
        ASSERT_EQ(r.size(), 3 + count);
        std::vector<float> v;
        for (size_t i = 0; i < count; ++i) v.push_back(float(r[3 + i]));
        // The tolerance is relative for means larger than 1 in size and absolute below that.
        EXPECT_NEAR(FilteredMean(v.data(), count, float(r[0])), r[1], 1e-5 * std::max(1.0, std::fabs(r[1])));
    }
}

TEST(ReferenceTable, RayHitsAabbAnswersAsTheSlabTest)
{
    const auto rows = ReadTable("ray_aabb.txt");
    ASSERT_GE(rows.size(), 1000u);
    int hits = 0;
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 13u);
        const AABB box(V3(r, 0), V3(r, 3));
        const VECTOR3 o = V3(r, 6), d = V3(r, 9);
        float t = -1;
        const bool hit = RayHitsAabb(box, o, d, t);
        // Only the yes or no is compared with the table. The routine may report a plane that is
        // not the nearest, so t is checked through the point it leads to.
        EXPECT_EQ(hit, r[12] != 0) << "origin " << o.x << " " << o.y << " " << o.z;
        if (hit) {
            ++hits;
            // The reported point lies on the box.
            const VECTOR3 p = o + d * t;
            EXPECT_GE(t, 0.0f);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(p[k], box.min[k] - 1e-3f);
                EXPECT_LE(p[k], box.max[k] + 1e-3f);
            }
        }
    }
    // Makes sure the checks on the reported point ran on a fair number of rows.
    EXPECT_GT(hits, 100);
}

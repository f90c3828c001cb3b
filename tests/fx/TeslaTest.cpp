// Lightning ribbons: midpoint displacement from the 15-bit generator, point counts by depth,
// the rebuild rate, facing the camera between bolts, the change marks and extreme template values.
#include "RibbonWorld.h"

#include "platform/Random.h"

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>

using namespace vossik;
using namespace ribbontest;

namespace {

// The generator's draws from a seed, computed here on their own.
std::vector<int> Draws(uint32_t seed, int count)
{
    std::vector<int> out;
    uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the sequence depends on. From seed 1 the
        // state becomes 2745024; shifted right by 16 and masked to 15 bits that is 41, the first
        // draw.
        x = x * 214013u + 2531011u;
        out.push_back(int((x >> 16) & 0x7FFF));
    }
    return out;
}

// Maps a draw of 0 to -1 and a draw of 32767 to 1. The first draw from seed 1, 41, gives about
// -0.9975.
double Offset(int draw) { return -1.0 + 2.0 * double(draw) / 32767.0; }

// How many draws the generator advanced since it was seeded with 1.
int DrawsSinceSeedOne()
{
    // Takes one draw itself and looks up its place in the known sequence: after 45 draws the next
    // value is the one at index 45. The generator has then moved on by one, so seed again before
    // counting anew. The result is -1 when the value is not among the first 2000.
    const int next = Random15();
    const std::vector<int> all = Draws(1, 2000);
    for (int i = 0; i < int(all.size()); ++i)
        if (all[i] == next)
            return i;
    return -1;
}

float Inf() { return std::numeric_limits<float>::infinity(); }

} // namespace

TEST_F(RIBBONTEST, BoltFromSeedOneDisplacesMidpointsByHalvingOffsets)
{
    Material("glow");
    TESLAMASTER* t = BoltTemplate("bolt", "glow");
    t->SetPoint(1, VECTOR3(16, 0, 0));
    auto* b = Copy<TESLARESOURCE>(t);
    ASSERT_NE(b, nullptr);
    // Sixteen segments, from the template's depth of 4, need 17 points.
    ASSERT_EQ(b->PointCount(), 17);
    // Seeded after the copy is made and activated, so that draws taken on the way there cannot
    // shift the sequence.
    SeedRandom(1);
    kernel.gameStep = 0.01f;
    b->Step();
    const std::vector<int> d = Draws(1, 45);
    ASSERT_EQ((std::vector<int>(d.begin(), d.begin() + 9)),
              (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962}));
    EXPECT_EQ(b->points[0], VECTOR3(0, 0, 0));
    EXPECT_EQ(b->points[16], VECTOR3(16, 0, 0));
    // The first middle lies halfway between the ends at x 8 and is moved by the full offsets: x
    // becomes 8 - 0.9975, about 7.0025.
    const VECTOR3 p8(float(8 + Offset(d[0])), float(Offset(d[1])), float(Offset(d[2])));
    EXPECT_V3_NEAR(b->points[8], p8, 1e-6f);
    // The next level starts from the displaced point 8, not from the straight line, and its
    // offsets count half.
    const VECTOR3 p4 = p8 * 0.5f + VECTOR3(float(Offset(d[3])), float(Offset(d[4])), float(Offset(d[5]))) * 0.5f;
    EXPECT_V3_NEAR(b->points[4], p4, 1e-6f);
    const VECTOR3 p12 = (p8 + VECTOR3(16, 0, 0)) * 0.5f +
                        VECTOR3(float(Offset(d[6])), float(Offset(d[7])), float(Offset(d[8]))) * 0.5f;
    EXPECT_V3_NEAR(b->points[12], p12, 1e-6f);
    // Every level in double: segments split left to right, x, y, z drawn per middle.
    std::vector<VECTOR3> ref(17);
    ref[16] = VECTOR3(16, 0, 0);
    int next = 0;
    double scale = 1.0;
    // Segment lengths 16, 8, 4 and 2 give 1 + 2 + 4 + 8 = 15 middles, and three draws for each
    // make the 45 expected below.
    for (int length = 16; length >= 2; length /= 2, scale *= 0.5)
        for (int start = 0; start < 16; start += length) {
            const VECTOR3 mid = (ref[start] + ref[start + length]) * 0.5f;
            ref[start + length / 2] = VECTOR3(float(mid.x + scale * Offset(d[next])),
                                              float(mid.y + scale * Offset(d[next + 1])),
                                              float(mid.z + scale * Offset(d[next + 2])));
            next += 3;
        }
    for (int i = 0; i < 17; ++i)
        EXPECT_V3_NEAR(b->points[i], ref[i], 1e-5f);
    EXPECT_EQ(DrawsSinceSeedOne(), 45);
    // The rebuilt shape reached the vertices.
    EXPECT_V3_NEAR((VertexAt(*b, 16) + VertexAt(*b, 17)) * 0.5f, b->points[8], 1e-5f);
}

// A fixed axis (no width, or a range the wrong way round) takes no draw; the others keep their
// order. Bit for bit the float arithmetic of one draw at a time: low + draw / 32767 x width, added
// to the ends' midpoint at the scale. Rows with one, two and three drawn axes and draw counts that
// are and are not whole fours.
TEST_F(RIBBONTEST, FixedAxisTakesNoDrawAndPointsMatchSingleDrawsToTheBit)
{
    Material("glow");
    const struct {
        VECTOR2 range[3];
        int32_t depth;
    } rows[] = {
        {{{-0.5f, 1.5f}, {0.25f, 0.25f}, {-3.0f, 0.7f}}, 5}, // y fixed: 62 draws
        {{{-1.0f, 1.0f}, {-0.3f, 2.0f}, {-2.5f, 0.5f}}, 7},  // none fixed: 381 draws
        {{{0.5f, 0.5f}, {-0.3f, 2.0f}, {1.0f, -1.0f}}, 3},   // only y drawn: 7 draws
        {{{-4.0f, 4.0f}, {0.1f, 0.9f}, {2.0f, 2.0f}}, 6},    // z fixed: 126 draws
        {{{0.5f, 0.5f}, {0.0f, 0.0f}, {3.0f, -3.0f}}, 4},    // all fixed: no draw
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(k);
        TESLAMASTER* t = BoltTemplate(("fixed" + std::to_string(k++)).c_str(), "glow");
        t->SetPoint(0, VECTOR3(1, 2, 3));
        t->SetPoint(1, VECTOR3(33, -2, 7));
        t->SetRandX(row.range[0]);
        t->SetRandY(row.range[1]);
        t->SetRandZ(row.range[2]);
        t->SetDepth(row.depth);
        auto* b = Copy<TESLARESOURCE>(t);
        ASSERT_NE(b, nullptr);
        const int32_t span = 1 << row.depth;
        ASSERT_EQ(b->PointCount(), span + 1);
        // The same seed is used twice: once for the bolt and once for the reference, which draws
        // from the real generator in step with it.
        SeedRandom(5);
        kernel.gameStep = 0.01f;
        b->Step();
        // The value following the bolt's last draw. The reference must meet the same value after
        // its own work, which proves that both took equally many draws.
        const int next = Random15();
        SeedRandom(5);
        std::vector<VECTOR3> ref(size_t(span) + 1);
        ref[0] = VECTOR3(1, 2, 3);
        ref[size_t(span)] = VECTOR3(33, -2, 7);
        float scale = 1.0f;
        for (int length = span; length >= 2; length /= 2, scale *= 0.5f)
            for (int start = 0; start < span; start += length) {
                float offset[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const VECTOR2& r = row.range[axis];
                    // An equal or reversed range yields its first value without a draw, so {3, -3}
                    // stays at 3. The order of the float operations matters here, because the
                    // points are compared without a tolerance.
                    offset[axis] = r.y > r.x ? r.x + float(Random15()) / 32767.0f * (r.y - r.x) : r.x;
                }
                // The fixed offset is still scaled and added at each level; a fixed axis saves the
                // draw, not the displacement.
                ref[size_t(start + length / 2)] = (ref[size_t(start)] + ref[size_t(start + length)]) * 0.5f +
                                                  VECTOR3(offset[0], offset[1], offset[2]) * scale;
            }
        for (int i = 0; i <= span; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(b->points[i], ref[size_t(i)]);
        }
        EXPECT_EQ(Random15(), next) << "one draw per middle and drawn axis";
    }
}

TEST_F(RIBBONTEST, DepthGivesTheCountAndTheLevels)
{
    Material("glow");
    // Depths of 0 and below still give three points, with the middle left undisplaced. Depth 1
    // gives the same three points but displaces the middle. Depths above 7 count as 7: 128
    // segments, 129 points, and 127 middles of three draws each, 381 in all.
    const struct {
        int32_t depth;
        int32_t points;
        int draws; // 3 per displaced middle
    } rows[] = {
        {0, 3, 0}, {-2, 3, 0}, {-1, 3, 0}, {INT_MIN, 3, 0}, {1, 3, 3},
        {4, 17, 45}, {7, 129, 381}, {8, 129, 381}, {INT_MAX, 129, 381},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.depth);
        TESLAMASTER* t = BoltTemplate(("depth" + std::to_string(k++)).c_str(), "glow");
        t->SetDepth(row.depth);
        t->SetPoint(0, VECTOR3(-1, 2, 3));
        t->SetPoint(1, VECTOR3(5, 2, 3));
        auto* b = Copy<TESLARESOURCE>(t);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->PointCount(), row.points);
        SeedRandom(1);
        kernel.gameStep = 0.01f;
        b->Step();
        EXPECT_EQ(DrawsSinceSeedOne(), row.draws);
        EXPECT_EQ(b->points[0], VECTOR3(-1, 2, 3));
        EXPECT_EQ(b->points[row.points - 1], VECTOR3(5, 2, 3));
        if (row.draws == 0) {
            // Halfway between x -1 and x 5 is 2; y and z are the same at both ends.
            EXPECT_EQ(b->points[1], VECTOR3(2, 2, 3)) << "an undisplaced middle, on the line between the ends";
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, RateDecidesWhichStepsRebuildTheBolt)
{
    Material("glow");
    // At rate 10 a bolt lasts 0.1 s. With steps of 0.04 s that time is used up at the third step
    // after a rebuild (0.12), so steps 1, 4 and 7 rebuild. Rate 0 keeps the first bolt for good,
    // while negative, NaN and infinite rates rebuild at each step.
    const struct {
        float rate;
        float dt;
        const char* rebuilt; // per step: 1 rebuilt
    } rows[] = {
        {10.0f, 0.04f, "100100100"},
        {0.0f, 0.1f, "100000000"},
        {-1.0f, 0.1f, "111111111"},
        {std::nanf(""), 0.1f, "111111111"},
        {Inf(), 0.1f, "111111111"},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        TESLAMASTER* t = BoltTemplate(("rate" + std::to_string(k++)).c_str(), "glow");
        t->SetRate(row.rate);
        auto* b = Copy<TESLARESOURCE>(t);
        ASSERT_NE(b, nullptr);
        kernel.gameStep = row.dt;
        std::string seen;
        for (size_t i = 0; row.rebuilt[i]; ++i) {
            // Seeding before each step makes the draw count tell whether that one step rebuilt the
            // bolt: no draws means it did not.
            SeedRandom(1);
            b->Step();
            seen += DrawsSinceSeedOne() > 0 ? '1' : '0';
        }
        EXPECT_EQ(seen, row.rebuilt);
    }
}

TEST_F(RIBBONTEST, SetRateRebuildsEveryCopyAtItsNextStep)
{
    Material("glow");
    TESLAMASTER* t = BoltTemplate("frozen", "glow");
    t->SetRate(0.0f);
    auto* a = Copy<TESLARESOURCE>(t);
    auto* b = Copy<TESLARESOURCE>(t);
    ASSERT_TRUE(a && b);
    kernel.gameStep = 0.1f;
    a->Step();
    b->Step();
    SeedRandom(1);
    a->Step();
    b->Step();
    EXPECT_EQ(DrawsSinceSeedOne(), 0) << "rate 0 keeps the first bolt";
    // Setting the value the template already has still counts: it zeroes the timers of its
    // existing copies, and a timer at zero makes the next step rebuild even at rate 0.
    t->SetRate(0.0f);
    EXPECT_EQ(a->timer, 0.0f);
    EXPECT_EQ(b->timer, 0.0f);
    SeedRandom(1);
    a->Step();
    b->Step();
    // Two copies at the default depth, 45 draws each.
    EXPECT_EQ(DrawsSinceSeedOne(), 90);
}

// Moves the camera while a bolt is waiting for its next rebuild. The points must stay in both
// cases; only the bolt that faces the camera may get new vertices and mark its mesh.
TEST_F(RIBBONTEST, BetweenBoltsOnlyACameraFacingBoltIsRefaced)
{
    Material("glow");
    for (const bool look : {true, false}) {
        SCOPED_TRACE(look);
        TESLAMASTER* t = BoltTemplate(look ? "facing" : "fixed", "glow");
        t->SetLookCamera(look);
        t->SetRate(1.0f);
        t->SetPoint(1, VECTOR3(4, 0, 0));
        auto* b = Copy<TESLARESOURCE>(t);
        ASSERT_NE(b, nullptr);
        kernel.gameStep = 0.1f;
        LookFrom(VECTOR3(0, 0, -10));
        // The first call makes the bolt and starts its timer at 1 / rate, here 1 s.
        EXPECT_TRUE(b->Regenerate());
        b->UpdateMesh();
        b->Step(); // the marks of the activation reach the mesh
        // Two vertices per point, copied so the bytes can be compared after the camera has moved.
        const std::vector<MESHVERTEX> before(b->Vertices(), b->Vertices() + 2 * b->PointCount());
        const std::vector<VECTOR3> shape(b->points, b->points + b->PointCount());
        LookFrom(VECTOR3(0, 10, 0));
        // Cleared so that the marks found afterwards come from the one step that follows.
        b->ResolveMesh()->dirty = 0;
        b->Step();
        EXPECT_EQ(std::vector<VECTOR3>(b->points, b->points + b->PointCount()), shape);
        const bool moved = std::memcmp(before.data(), b->Vertices(), before.size() * sizeof(MESHVERTEX)) != 0;
        EXPECT_EQ(moved, look);
        EXPECT_EQ((b->ResolveMesh()->dirty & CURVERESOURCE::MESH_POSITIONS) != 0, look);
        // The result says whether the vertices need writing again: without a new bolt that is so
        // only when facing the camera.
        EXPECT_EQ(b->Regenerate(), look);
        // The two steps and the Regenerate call just above took 0.1 s each from the 1 s wait.
        EXPECT_NEAR(b->timer, 0.7f, 1e-6f);
    }
}

TEST_F(RIBBONTEST, ChangeMarksReachTheMeshAndAFadeKeepsTheBolt)
{
    Material("glow");
    TESLAMASTER* t = BoltTemplate("marks", "glow");
    // Rate 0 rules out a rebuild in the second step, so a changed shape could only come from the
    // fade or the moves.
    t->SetRate(0.0f);
    t->SetPoint(1, VECTOR3(8, 0, 0));
    auto* b = Copy<TESLARESOURCE>(t);
    ASSERT_NE(b, nullptr);
    kernel.gameStep = 0.1f;
    b->Step();
    const std::vector<VECTOR3> shape(b->points, b->points + b->PointCount());
    const QUATERNION turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    b->SetPosition(VECTOR3(1, 2, 3));
    b->SetScale(VECTOR3(2, 2, 2));
    b->SetRotation(turn);
    b->SetOpacity(0.5f);
    b->Step();
    MESHRESOURCE* mesh = b->ResolveMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->position, VECTOR3(1, 2, 3));
    EXPECT_EQ(mesh->scale, VECTOR3(2, 2, 2));
    EXPECT_EQ(mesh->orientation.y, turn.y);
    EXPECT_EQ(mesh->orientation.w, turn.w);
    // The step hands these marks on to the mesh and clears them, so an unchanged bolt does not
    // pass them on again.
    EXPECT_EQ(b->dirty & (ATTACHABLERESOURCE::DIRTY_POSITION | ATTACHABLERESOURCE::DIRTY_SCALE |
                          ATTACHABLERESOURCE::DIRTY_OPACITY | ATTACHABLERESOURCE::DIRTY_ROTATION),
              0);
    // The top byte is the alpha: 0.5 x 255 = 127.5, cut to 127 and not rounded up.
    EXPECT_EQ(b->Vertices()[0].color >> 24, 127u);
    EXPECT_NE(mesh->dirty & CURVERESOURCE::MESH_COLORS, 0);
    EXPECT_EQ(std::vector<VECTOR3>(b->points, b->points + b->PointCount()), shape) << "the fade keeps the bolt";
}

TEST_F(RIBBONTEST, ExtremeBoltValuesKeepCountsInRange)
{
    Material("glow");
    // Combines depths outside the usable range with rates and widths that are negative, NaN or
    // infinite. The counts must stay within 3 to 129 and nothing may be reported.
    const struct {
        int32_t depth;
        float rate;
        float width;
    } rows[] = {
        {INT_MIN, 10.0f, 1.0f}, {-1, 0.0f, 1.0f},           {INT_MAX, -1.0f, 1.0f},
        {4, std::nanf(""), 1.0f}, {4, Inf(), std::nanf("")}, {7, 10.0f, Inf()},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(k);
        TESLAMASTER* t = BoltTemplate(("extreme" + std::to_string(k++)).c_str(), "glow");
        t->SetDepth(row.depth);
        t->SetRate(row.rate);
        t->SetWidth(row.width);
        auto* b = Copy<TESLARESOURCE>(t);
        ASSERT_NE(b, nullptr);
        kernel.gameStep = 0.05f;
        for (int i = 0; i < 4; ++i)
            b->Step();
        EXPECT_GE(b->PointCount(), 3);
        EXPECT_LE(b->PointCount(), 129);
        b->SetActive(false);
        // Deactivating gives up the points, whatever the depth was.
        EXPECT_EQ(b->PointCount(), 0);
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

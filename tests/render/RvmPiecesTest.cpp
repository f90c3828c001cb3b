// Generated pieces of breakable static meshes: growth by shared edges, the piece limits, the
// closing extrusion, and agreement with the plain restart scan on random meshes.
#include "platform/Random.h"
#include "render/formats/RvmPieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace vossik;

namespace {

RVMTRIANGLE Tri(const float a[3], const float b[3], const float c[3], uint32_t word)
{
    RVMTRIANGLE t;
    const float* p[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        t.v[k].x = p[k][0];
        t.v[k].y = p[k][1];
        t.v[k].z = p[k][2];
        t.v[k].ny = 1.0f;
        t.v[k].colour = 0xFFFFFFFFu;
        t.v[k].u = float(k);
    }
    t.word = word;
    return t;
}

// The growth written as the plain scan: after each join the scan starts again at the first
// remaining triangle.
int Pairs(const RVMTRIANGLE& a, const RVMTRIANGLE& b)
{
    int n = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.v[i].x == b.v[j].x && a.v[i].y == b.v[j].y && a.v[i].z == b.v[j].z)
                ++n;
    return n;
}

std::vector<std::vector<uint32_t>> LiteralScan(std::vector<RVMTRIANGLE> remaining, int piecesCount, int groupCount)
{
    std::vector<std::vector<uint32_t>> pieces;
    const int64_t cornerFaces = int64_t(remaining.size());
    int p = 0;
    while (!remaining.empty() && p < piecesCount - 1 && p < cornerFaces - 1) {
        std::vector<RVMTRIANGLE> piece{remaining.front()};
        remaining.erase(remaining.begin());
        int added = 0;
        for (;;) {
            bool joined = false;
            for (size_t i = 0; i < remaining.size() && !joined; ++i)
                for (const RVMTRIANGLE& member : piece)
                    if (Pairs(remaining[i], member) >= 2) {
                        piece.push_back(remaining[i]);
                        remaining.erase(remaining.begin() + std::ptrdiff_t(i));
                        joined = true;
                        break;
                    }
            if (!joined)
                break;
            if (++added > groupCount)
                break;
        }
        std::vector<uint32_t> words;
        for (const RVMTRIANGLE& t : piece)
            words.push_back(t.word);
        pieces.push_back(words);
        ++p;
    }
    if (!remaining.empty()) {
        std::vector<uint32_t> words;
        for (const RVMTRIANGLE& t : remaining)
            words.push_back(t.word);
        pieces.push_back(words);
    }
    return pieces;
}

std::vector<std::vector<uint32_t>> Grow(const std::vector<RVMTRIANGLE>& in, int piecesCount, int groupCount,
                                        std::vector<RVMTRIANGLE>* outTriangles = nullptr)
{
    RVMPIECESETTINGS s;
    s.piecesCount = piecesCount;
    s.groupCount = groupCount;
    std::vector<RVMTRIANGLE> out;
    std::vector<RVMPIECERANGE> ranges;
    GrowRvmPieces(in, s, out, ranges);
    std::vector<std::vector<uint32_t>> pieces;
    for (size_t p = 0; p < ranges.size(); ++p) {
        std::vector<uint32_t> words;
        for (int32_t k = 0; k < ranges[p].count; ++k) {
            const RVMTRIANGLE& t = out[size_t(ranges[p].first + k)];
            words.push_back(t.word);
            for (const RVMCORNERVERTEX& v : t.v) {
                EXPECT_EQ(v.weights[0], 1.0f);
                EXPECT_EQ(v.weights[1] + v.weights[2] + v.weights[3], 0.0f);
                EXPECT_EQ(v.indices[0], float(p));
            }
        }
        pieces.push_back(words);
    }
    if (outTriangles)
        *outTriangles = out;
    return pieces;
}

// A strip of n quads along x (two triangles each, sharing edges), words from `word` on.
std::vector<RVMTRIANGLE> Strip(int quads, float x0, uint32_t word)
{
    std::vector<RVMTRIANGLE> out;
    for (int q = 0; q < quads; ++q) {
        const float a[3] = {x0 + q, 0, 0}, b[3] = {x0 + q + 1, 0, 0}, c[3] = {x0 + q, 0, 1}, d[3] = {x0 + q + 1, 0, 1};
        out.push_back(Tri(a, b, c, word++));
        out.push_back(Tri(c, b, d, word++));
    }
    return out;
}

TEST(RvmPieces, TwoPiecesGrowOneAndKeepTheRest)
{
    std::vector<RVMTRIANGLE> mesh = Strip(2, 0.0f, 0);
    for (const RVMTRIANGLE& t : Strip(1, 10.0f, 4))
        mesh.push_back(t);
    const auto pieces = Grow(mesh, 2, 100);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(pieces[1], (std::vector<uint32_t>{4, 5}));
}

TEST(RvmPieces, OneSharedCornerDoesNotJoin)
{
    // A fan around the origin: neighbours share the origin only.
    const float o[3] = {0, 0, 0};
    std::vector<RVMTRIANGLE> fan;
    for (int k = 0; k < 4; ++k) {
        const float a[3] = {std::cos(float(k)), 0, std::sin(float(k))};
        const float b[3] = {std::cos(k + 0.5f), 0, std::sin(k + 0.5f)};
        fan.push_back(Tri(o, a, b, uint32_t(k)));
    }
    const auto pieces = Grow(fan, 8, 100);
    ASSERT_EQ(pieces.size(), 4u);
    for (const auto& p : pieces)
        EXPECT_EQ(p.size(), 1u);
    // A degenerate triangle with two corners on the shared point counts two pairs with each:
    // it joins, and through it the rest of the fan.
    const float a[3] = {5, 0, 5};
    fan.push_back(Tri(o, o, a, 9));
    EXPECT_EQ(Grow(fan, 2, 100)[0], (std::vector<uint32_t>{0, 9, 1, 2, 3}));
}

TEST(RvmPieces, GroupCountLimitsGrowth)
{
    const std::vector<RVMTRIANGLE> strip = Strip(4, 0.0f, 0);
    EXPECT_EQ(Grow(strip, 3, 0)[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Grow(strip, 3, 2)[0], (std::vector<uint32_t>{0, 1, 2, 3}));
    // Pieces stop one below the triangle count: two triangles make a single grown piece.
    const auto few = Grow(Strip(1, 0.0f, 0), 32, 0);
    EXPECT_EQ(few.size(), 1u);
}

TEST(RvmPieces, NonFinitePositionsNeverJoin)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float a[3] = {nan, 0, 0}, b[3] = {1, nan, 0}, c[3] = {0, 0, nan};
    const float d[3] = {inf, 0, 0}, e[3] = {-inf, 0, 0}, z[3] = {-0.0f, 0, 0}, z2[3] = {0.0f, 0, 0};
    std::vector<RVMTRIANGLE> mesh = {Tri(a, b, c, 0), Tri(a, b, c, 1), Tri(d, e, z, 2), Tri(d, e, z2, 3)};
    const auto pieces = Grow(mesh, 8, 100);
    // NaN matches nothing; infinities and the two zeros match as values do.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (std::vector<uint32_t>{0}));
    EXPECT_EQ(pieces[1], (std::vector<uint32_t>{1}));
    EXPECT_EQ(pieces[2], (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(LiteralScan(mesh, 8, 100), pieces);
}

TEST(RvmPieces, SameAsTheRestartScanOnRandomMeshes)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // 500 triangles over a small lattice of corners, so that many share edges.
        const int side = 4 + round % 5;
        std::uniform_int_distribution<int> corner(0, side * side - 1);
        std::vector<RVMTRIANGLE> mesh;
        for (uint32_t i = 0; i < 500; ++i) {
            float p[3][3];
            for (auto& q : p) {
                const int c = corner(rng);
                q[0] = float(c % side);
                q[1] = 0.0f;
                q[2] = float(c / side);
            }
            mesh.push_back(Tri(p[0], p[1], p[2], i));
        }
        const int pieces = 2 + round % 31;
        const int group = (round * 7) % 40;
        EXPECT_EQ(Grow(mesh, pieces, group), LiteralScan(mesh, pieces, group));
    }
}

TEST(RvmPieces, ExtrudeClosesEachPieceInOrder)
{
    const std::vector<RVMTRIANGLE> strip = Strip(1, 0.0f, 0);
    RVMPIECESETTINGS s;
    s.piecesCount = 2;
    s.extrude = true;
    s.extrudeDistance = 0.0f;
    std::vector<RVMTRIANGLE> out;
    std::vector<RVMPIECERANGE> ranges;
    // Two triangles in at most 2 pieces (the corner faces count four per triangle): one piece.
    GrowRvmPieces(strip, s, out, ranges);
    ASSERT_EQ(ranges.size(), 1u);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(ranges[0].count, 8);
    // Distance 0: the inner point is the mean corner position.
    const float inner[3] = {(0 + 1 + 0 + 0 + 1 + 1) / 6.0f, 0.0f, (0 + 0 + 1 + 1 + 0 + 1) / 6.0f};
    for (int t = 0; t < 2; ++t) {
        const RVMTRIANGLE& src = out[size_t(t)];
        for (int k = 0; k < 3; ++k) {
            const RVMTRIANGLE& made = out[size_t(2 + 3 * t + k)];
            EXPECT_EQ(made.word, src.word);
            // (a, inner, b), (inner, b, c), (inner, c, a)
            const int slot[3][3] = {{0, -1, 1}, {-1, 1, 2}, {-1, 2, 0}};
            for (int s2 = 0; s2 < 3; ++s2) {
                const int from = slot[k][s2];
                const float want[3] = {from < 0 ? inner[0] : src.v[from].x, from < 0 ? inner[1] : src.v[from].y,
                                       from < 0 ? inner[2] : src.v[from].z};
                EXPECT_NEAR(made.v[s2].x, want[0], 1e-6);
                EXPECT_NEAR(made.v[s2].y, want[1], 1e-6);
                EXPECT_NEAR(made.v[s2].z, want[2], 1e-6);
                // Everything else stays that of the slot.
                EXPECT_EQ(made.v[s2].u, src.v[s2].u);
                EXPECT_EQ(made.v[s2].indices[0], 0.0f);
            }
        }
    }
}

TEST(RvmPieces, ExtrudeDistanceDrawsBetweenHalfAndWhole)
{
    for (uint32_t seed : {1u, 7u, 99u}) {
        std::vector<RVMTRIANGLE> tris = Strip(1, 0.0f, 0);
        SeedRandom(seed);
        const int n = Random15();
        SeedRandom(seed);
        ExtrudeRvmPiece(tris, 0, 2.0f);
        // Normals are +y: the inner point sits r below the mean (y = 0).
        const float r = 1.0f + (float(n) / 32767.0f) * 1.0f;
        ASSERT_EQ(tris.size(), 8u);
        EXPECT_NEAR(tris[2].v[1].y, -r, 1e-6) << seed;
        EXPECT_GE(-tris[2].v[1].y, 1.0f);
        EXPECT_LE(-tris[2].v[1].y, 2.0f);
    }
    // A negative distance takes half of it, no draw.
    std::vector<RVMTRIANGLE> tris = Strip(1, 0.0f, 0);
    ExtrudeRvmPiece(tris, 0, -2.0f);
    EXPECT_NEAR(tris[2].v[1].y, 1.0f, 1e-6);
}

// The sides are the piece's inside: each faces out of the piece (away from its triangle's third
// corner, so against the surface's normal on a shallow piece), with a tangent in its plane. With the
// surface's own normal copied, a piece that landed face down showed black sides.
TEST(RvmPieces, ExtrudedSidesFaceOutOfThePiece)
{
    for (const float tangentX : {1.0f, 0.0f}) {
        std::vector<RVMTRIANGLE> tris = Strip(1, 0.0f, 0);
        for (RVMTRIANGLE& t : tris)
            for (RVMCORNERVERTEX& v : t.v)
                v.tangent[0] = tangentX, v.tangent[3] = 1.0f; // none at all, or along x
        ExtrudeRvmPiece(tris, 0, 0.1f);
        ASSERT_EQ(tris.size(), 8u);
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(tris[size_t(t)].v[0].ny, 1.0f);
        for (size_t t = 2; t < 8; ++t) {
            const RVMTRIANGLE& side = tris[t];
            const RVMTRIANGLE& source = tris[(t - 2) / 3];
            const int edge = int((t - 2) % 3); // over a-b, b-c, c-a: the third corner is c, a, b
            const RVMCORNERVERTEX& third = source.v[(edge + 2) % 3];
            const float n[3] = {side.v[0].nx, side.v[0].ny, side.v[0].nz};
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5) << t;
            // The inner point lies under the square's diagonal: the sides over it stand upright.
            if (t == 3 || t == 5)
                EXPECT_NEAR(n[1], 0.0f, 1e-5) << t;
            else
                EXPECT_LT(n[1], -0.5f) << t;
            for (int k = 0; k < 3; ++k) {
                const RVMCORNERVERTEX& p = side.v[k];
                const RVMCORNERVERTEX& q = side.v[(k + 1) % 3];
                EXPECT_NEAR(n[0] * (q.x - p.x) + n[1] * (q.y - p.y) + n[2] * (q.z - p.z), 0.0f, 1e-5) << t;
                EXPECT_EQ(p.nx, n[0]);
                EXPECT_EQ(p.ny, n[1]);
                EXPECT_EQ(p.nz, n[2]);
                EXPECT_NEAR(p.tangent[0] * n[0] + p.tangent[1] * n[1] + p.tangent[2] * n[2], 0.0f, 1e-5) << t;
                EXPECT_NEAR(std::hypot(p.tangent[0], p.tangent[1], p.tangent[2]), 1.0f, 1e-5) << t;
                EXPECT_EQ(p.tangent[3], 1.0f);
            }
            const RVMCORNERVERTEX& on = side.v[0];
            EXPECT_LT(n[0] * (third.x - on.x) + n[1] * (third.y - on.y) + n[2] * (third.z - on.z), 0.0f) << t;
        }
    }
}

TEST(RvmPieces, FaceIndexPastTheVerticesIsRefused)
{
    const float source[2][8] = {{1, 2, 3, 0, 1, 0, 0.5f, 0.5f}, {4, 5, 6, 0, 1, 0, 0.25f, 0.75f}}; // Lighted3D
    const uint16_t good[3] = {0, 1, 1}, bad[3] = {0, 1, 2};
    RVMTRIANGLE t;
    ASSERT_TRUE(MakeRvmTriangle(reinterpret_cast<const uint8_t*>(source), 2, 2, good, t));
    EXPECT_EQ(t.v[1].x, 4.0f);
    EXPECT_EQ(t.v[1].ny, 1.0f);
    EXPECT_EQ(t.v[1].v, 0.75f);
    EXPECT_EQ(t.v[0].colour, 0xFFFFFFFFu);
    EXPECT_FALSE(MakeRvmTriangle(reinterpret_cast<const uint8_t*>(source), 2, 2, bad, t));
}

} // namespace

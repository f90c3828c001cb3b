// Generated pieces of a breakable static mesh, beside their floor: the conversion of the same
// triangles into the skinned corner layout. 10,000 triangles of a height field, 32 pieces of at
// most 101 joined triangles, no extrusion; the loader's pauses are left out. Before timing, the
// pieces are checked against the plain restart scan.
#include "render/formats/RvmPieces.h"
#include "render/formats/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <malloc.h>
#include <random>
#include <vector>

using namespace vossik;

namespace {

// Runs one fixed height field through conversion, piece growth, box fitting and the final corner
// copy, timing the whole chain and some of its steps. Mesh() builds the indexed grid once and
// Convert turns it into free-standing triangles, which GrowRvmPieces reorders into consecutive
// ranges for FitRvmPiece. BM_GenerateDestructible first has SameAsRestartScan compare that order
// with a simple reference and reports an error instead of a time if they differ.
constexpr int kColumns = 100, kRows = 50; // 2 x 100 x 50 = 10,000 triangles

struct MESH {
    std::vector<uint8_t> vertices; // Lighted3DTG
    std::vector<uint16_t> faces;
    int32_t vertexCount = 0;
};

// A warm heap, as a loader's is: large blocks are neither mapped nor given back per call, so
// both sides are timed without the first-touch page faults of fresh memory.
const bool g_warmHeap = (mallopt(M_MMAP_THRESHOLD, 256 << 20), mallopt(M_TRIM_THRESHOLD, 512 << 20), true);

// Built on the first call and shared afterwards. The fixed seed gives every benchmark the same
// heights.
const MESH& Mesh()
{
    static const MESH mesh = [] {
        MESH m;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> height(0.0f, 0.5f);
        const uint32_t stride = GetVertexFormatStride(VF_LIGHTED3DTG);
        // 101 x 51 = 5,151 vertices, which 16-bit indices can address.
        m.vertexCount = (kColumns + 1) * (kRows + 1);
        m.vertices.assign(size_t(m.vertexCount) * stride, 0);
        for (int z = 0; z <= kRows; ++z)
            for (int x = 0; x <= kColumns; ++x) {
                // Twelve floats, 48 bytes. The stride must be at least that, or the copy for the
                // last vertex would run past the block; any bytes beyond stay zero.
                const float v[12] = {float(x), height(rng), float(z), 0, 1, 0, 1, 0, 0, 1, float(x) / kColumns,
                                     float(z) / kRows};
                std::memcpy(m.vertices.data() + size_t(z * (kColumns + 1) + x) * stride, v, sizeof v);
            }
        for (int z = 0; z < kRows; ++z)
            for (int x = 0; x < kColumns; ++x) {
                // The first cell has a = 0, b = 1, c = 101, d = 102 and gives the triangles (0,
                // 101, 1) and (1, 101, 102), joined along b-c. The last cell's d is 5150, the
                // final vertex.
                const uint16_t a = uint16_t(z * (kColumns + 1) + x), b = uint16_t(a + 1),
                               c = uint16_t(a + kColumns + 1), d = uint16_t(c + 1);
                for (uint16_t i : {a, c, b, b, c, d})
                    m.faces.push_back(i);
            }
        return m;
    }();
    return mesh;
}

std::vector<RVMTRIANGLE> Convert(const MESH& m)
{
    std::vector<RVMTRIANGLE> out(m.faces.size() / 3);
    for (size_t f = 0; f < out.size(); ++f)
        MakeRvmTriangle(m.vertices.data(), VF_LIGHTED3DTG, m.vertexCount, &m.faces[f * 3], out[f]);
    return out;
}

RVMPIECESETTINGS Settings()
{
    RVMPIECESETTINGS s;
    s.piecesCount = 32;
    s.groupCount = 100;
    return s;
}

// Counts equal positions over the nine corner pairs. Neighbours across an edge give 2, triangles
// touching at one vertex give 1. Exact comparison works because shared corners are converted from
// the same vertex.
int Pairs(const RVMTRIANGLE& a, const RVMTRIANGLE& b)
{
    int n = 0;
    for (const RVMCORNERVERTEX& p : a.v)
        for (const RVMCORNERVERTEX& q : b.v)
            n += p.x == q.x && p.y == q.y && p.z == q.z;
    return n;
}

// The plain scan, restarting from the first remaining triangle after each join.
bool SameAsRestartScan()
{
    std::vector<RVMTRIANGLE> remaining = Convert(Mesh());
    // The index serves as an identity tag, so the two results can be compared by order alone.
    for (size_t i = 0; i < remaining.size(); ++i)
        remaining[i].word = uint32_t(i);
    std::vector<RVMTRIANGLE> out;
    std::vector<RVMPIECERANGE> ranges;
    GrowRvmPieces(remaining, Settings(), out, ranges);
    std::vector<uint32_t> words;
    // Holds the number of triangles, despite its name. With 10,000 of them the limit of 31 grown
    // pieces decides.
    const int64_t corners = int64_t(remaining.size());
    for (int p = 0; !remaining.empty() && p < 31 && p < corners - 1; ++p) {
        std::vector<RVMTRIANGLE> piece{remaining.front()};
        remaining.erase(remaining.begin());
        for (int added = 0;;) {
            bool joined = false;
            // Takes the lowest-indexed triangle that shares an edge with any member. The restart
            // matters: in the second piece, triangle 301 can join only after 302 has, though it
            // comes earlier in the list.
            for (size_t i = 0; i < remaining.size() && !joined; ++i)
                for (const RVMTRIANGLE& member : piece)
                    if (Pairs(remaining[i], member) >= 2) {
                        piece.push_back(remaining[i]);
                        // An order-keeping erase; swapping in the last element would change which
                        // triangle is found next. The break below must follow at once, since
                        // push_back may have invalidated the loop over piece.
                        remaining.erase(remaining.begin() + std::ptrdiff_t(i));
                        joined = true;
                        break;
                    }
            // The test follows the join, so the 101st join ends the piece, which then holds at
            // most 102 triangles with its seed.
            if (!joined || ++added > 100)
                break;
        }
        for (const RVMTRIANGLE& t : piece)
            words.push_back(t.word);
    }
    // Whatever is left forms the last piece, in its original order.
    for (const RVMTRIANGLE& t : remaining)
        words.push_back(t.word);
    if (words.size() != out.size())
        return false;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].word != words[i])
            return false;
    // 31 grown pieces plus the remainder.
    return ranges.size() == 32;
}

void BM_ConvertTriangles(benchmark::State& state)
{
    const MESH& m = Mesh();
    for (auto _ : state) {
        std::vector<RVMTRIANGLE> t = Convert(m);
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.faces.size() / 3));
}
BENCHMARK(BM_ConvertTriangles)->Unit(benchmark::kMicrosecond);

void BM_GenerateDestructible(benchmark::State& state)
{
    // A static, so the slow scan runs once although the library may call this function repeatedly
    // to settle the iteration count.
    static const bool same = SameAsRestartScan();
    if (!same) {
        state.SkipWithError("pieces differ from the restart scan");
        return;
    }
    const MESH& m = Mesh();
    for (auto _ : state) {
        std::vector<RVMTRIANGLE> out;
        std::vector<RVMPIECERANGE> ranges;
        // Converting inside the loop makes this row include the work of BM_ConvertTriangles.
        GrowRvmPieces(Convert(m), Settings(), out, ranges);
        std::vector<RVMPIECEBOX> boxes;
        for (const RVMPIECERANGE& r : ranges)
            boxes.push_back(FitRvmPiece(out.data() + r.first, r.count, 1.0f));
        // The destructible vertex buffer's copy.
        std::vector<RVMCORNERVERTEX> corners(out.size() * 3);
        // Flattens the triangles to three corners each: t = 2 fills corners 6 to 8.
        for (size_t t = 0; t < out.size(); ++t)
            std::memcpy(&corners[t * 3], out[t].v, sizeof out[t].v);
        benchmark::DoNotOptimize(corners.data());
        benchmark::DoNotOptimize(boxes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.faces.size() / 3));
}
BENCHMARK(BM_GenerateDestructible)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The two halves of the generation on their own: growth, then the pieces' boxes.
void BM_GrowPieces(benchmark::State& state)
{
    // Converted once, outside the loop, so only growth and its output vectors are timed.
    const std::vector<RVMTRIANGLE> triangles = Convert(Mesh());
    for (auto _ : state) {
        std::vector<RVMTRIANGLE> out;
        std::vector<RVMPIECERANGE> ranges;
        GrowRvmPieces(triangles, Settings(), out, ranges);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GrowPieces)->Unit(benchmark::kMicrosecond);

// One iteration fits the boxes of all the ranges, so the time is per mesh, not per piece.
void BM_FitPieces(benchmark::State& state)
{
    std::vector<RVMTRIANGLE> out;
    std::vector<RVMPIECERANGE> ranges;
    GrowRvmPieces(Convert(Mesh()), Settings(), out, ranges);
    for (auto _ : state)
        for (const RVMPIECERANGE& r : ranges) {
            RVMPIECEBOX box = FitRvmPiece(out.data() + r.first, r.count, 1.0f);
            benchmark::DoNotOptimize(&box);
        }
}
BENCHMARK(BM_FitPieces)->Unit(benchmark::kMicrosecond);

} // namespace

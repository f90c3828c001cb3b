// The hardware-mesh cut of a 20,000-vertex, 60-bone grid at 32 bones per mesh, beside the same
// cut written plainly with a std::unordered_map remap per mesh. Both fill the same layout; the
// buffers are compared once before timing.
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelHardwareModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
constexpr int kColumns = 200;
constexpr int kRows = 100; // 20,000 vertices
constexpr int kBones = 60;
constexpr int kMaxBones = 32;
constexpr int kFloats = 16; // position, normal, weights, indices, (u, v), spare
// In bytes, 64 per vertex, while the offsets added to float pointers below count floats. Offsets
// 0, 3, 6, 10 and 14 use up all sixteen.
constexpr int kStride = kFloats * sizeof(float);

// Row-major grid; each vertex on two neighbouring bones along x.
struct Grid {
    std::unique_ptr<SkelCoreModel> core{new SkelCoreModel("grid")};
    // Kept as a raw pointer so that CutWithMap can read the submesh after it has been added to the
    // mesh.
    SkelCoreSubmesh* submesh = new SkelCoreSubmesh;
    int faces = 0;

    Grid()
    {
        // Two triangles per cell: 2 * 199 * 99 = 39,402.
        faces = 2 * (kColumns - 1) * (kRows - 1);
        submesh->Reserve(kColumns * kRows, 1, faces, 0);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                SkelCoreSubmesh::Vertex& v = submesh->GetVectorVertex()[size_t(r * kColumns + c)];
                v.position = {float(c), float(r), 0};
                v.normal = {0, 0, 1};
                // A bone covers three or four columns: 0 to 3 give bone 0, column 4 gives bone 1.
                // Columns 197 to 199 give bone 59, whose neighbour wraps round to bone 0.
                const int bone = c * kBones / kColumns;
                v.vectorInfluence = {{bone, 0.75f}, {(bone + 1) % kBones, 0.25f}};
                submesh->GetVectorVectorTextureCoordinate()[0][size_t(r * kColumns + c)] = {float(c) / kColumns, float(r) / kRows};
            }
        int f = 0;
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c + 1 < kColumns; ++c) {
                // For the first cell these are 0, 1, 200 and 201, giving faces 0, 1, 200 and 1,
                // 201, 200. The highest index, 19,999, fits in 16 bits.
                const uint16_t a = uint16_t(r * kColumns + c), b = uint16_t(a + 1), d = uint16_t(a + kColumns), e = uint16_t(d + 1);
                submesh->GetVectorFace()[size_t(f++)] = {{a, b, d}};
                submesh->GetVectorFace()[size_t(f++)] = {{b, e, d}};
            }
        auto* mesh = new SkelCoreMesh;
        mesh->AddCoreSubmesh(submesh);
        core->AddCoreMesh(mesh);
    }
};

// Sized for the worst case, in which no corner shares a vertex. The zero fill matters to the
// comparison in TheGrid: whole buffers are compared, so the unused tails must be equal too.
struct Output {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    explicit Output(int faces) : vertices(size_t(3 * faces) * kFloats, 0.0f), indices(size_t(3 * faces), 0) {}
};

bool CutWithModel(const Grid& grid, Output& out)
{
    // Made anew on each call, so its construction is part of the measured time.
    SkelHardwareModel model(grid.core.get());
    float* v = out.vertices.data();
    model.SetVertexBuffer(v, kStride);
    model.SetNormalBuffer(v + 3, kStride);
    model.SetWeightBuffer(v + 6, kStride);
    model.SetMatrixIndexBuffer(v + 10, kStride);
    model.SetTextureCoordBuffer(0, v + 14, kStride);
    model.SetTextureCoordNum(1);
    model.SetIndexBuffer(out.indices.data());
    return model.Load(0, 0, kMaxBones, 3 * grid.faces, 3 * grid.faces);
}

// The plain form: a hash map from core vertex to local index, cleared per mesh.
bool CutWithMap(const Grid& grid, Output& out)
{
    const SkelCoreSubmesh& s = *grid.submesh;
    const auto& vertices = s.GetVectorVertex();
    const auto& uv = s.GetVectorVectorTextureCoordinate()[0];
    std::unordered_map<int, int> remap;
    std::vector<int> bones;
    // base and start count the vertices and indices of the meshes already closed; count and faces
    // belong to the open one.
    int base = 0, start = 0, count = 0, faces = 0;
    // Returns the bone's place in the open mesh, adding it if new, or -1 when the mesh is full.
    auto slotOf = [&](int bone) {
        auto it = std::find(bones.begin(), bones.end(), bone);
        if (it != bones.end())
            return int(it - bones.begin());
        if (int(bones.size()) >= kMaxBones)
            return -1;
        bones.push_back(bone);
        return int(bones.size()) - 1;
    };
    for (const SkelCoreSubmesh::Face& face : s.GetVectorFace()) {
        // An upper bound: a new bone is counted once for each corner that names it. The very first
        // face brings only bones 0 and 1 but counts 6. The cut depends on this count, so changing
        // it can make the buffers differ from the model's.
        int n = int(bones.size());
        for (uint16_t c : face.vertexId)
            for (const auto& inf : vertices[c].vectorInfluence)
                if (std::find(bones.begin(), bones.end(), inf.boneId) == bones.end())
                    ++n;
        // The first cut comes at the face 103, 104, 303: bones 0 to 31 are in use and vertex 104
        // brings bone 32, so n is 33. By then 206 faces are done, so base becomes 208 and start
        // 618.
        if (n > kMaxBones) {
            base += count;
            start += 3 * faces;
            count = faces = 0;
            // A vertex used on both sides of a cut is written again, since its bones have other
            // slots in the new mesh.
            remap.clear();
            bones.clear();
        }
        for (int corner = 0; corner < 3; ++corner) {
            const int core = face.vertexId[corner];
            // Inserts the next local index only if the vertex is new; otherwise it yields the
            // index given earlier.
            auto [it, added] = remap.try_emplace(core, count);
            if (added) {
                float* at = &out.vertices[size_t(base + count) * kFloats];
                const SkelCoreSubmesh::Vertex& v = vertices[size_t(core)];
                const float head[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
                std::memcpy(at, head, sizeof head);
                float weights[4] = {0, 0, 0, 0}, indices[4] = {0, 0, 0, 0};
                // At most four influences are kept, and unused places stay zero.
                for (size_t k = 0; k < 4 && k < v.vectorInfluence.size(); ++k) {
                    const int slot = slotOf(v.vectorInfluence[k].boneId);
                    if (slot >= 0) {
                        weights[k] = v.vectorInfluence[k].weight;
                        indices[k] = float(slot);
                    }
                }
                std::memcpy(at + 6, weights, sizeof weights);
                std::memcpy(at + 10, indices, sizeof indices);
                at[14] = uv[size_t(core)].u;
                at[15] = uv[size_t(core)].v;
                ++count;
            }
            // Relative to the mesh's own first vertex, so base is not added.
            out.indices[size_t(start + 3 * faces + corner)] = uint16_t(it->second);
        }
        ++faces;
    }
    return true;
}

const Grid& TheGrid()
{
    static const Grid grid;
    // Initialised after the grid it reads, and only once. Both cuts run first, then the buffers
    // are compared exactly; a difference ends the process before any time is reported.
    static const bool checked = [] {
        Output a(grid.faces), b(grid.faces);
        if (!CutWithModel(grid, a) || !CutWithMap(grid, b) || a.vertices != b.vertices || a.indices != b.indices) {
            std::fprintf(stderr, "the two cuts differ\n");
            std::abort();
        }
        return true;
    }();
    (void)checked;
    return grid;
}

void BM_HardwareSplit(benchmark::State& state)
{
    const Grid& grid = TheGrid();
    // Allocated once and not cleared between passes. The grid does not change, so each pass writes
    // the same values to the same places.
    Output out(grid.faces);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CutWithModel(grid, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HardwareSplit)->Unit(benchmark::kMillisecond);

void BM_HardwareSplitUnorderedMap(benchmark::State& state)
{
    const Grid& grid = TheGrid();
    Output out(grid.faces);
    for (auto _ : state) {
        // The map and bone list are local to CutWithMap, so their allocation is timed on each
        // pass.
        benchmark::DoNotOptimize(CutWithMap(grid, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HardwareSplitUnorderedMap)->Unit(benchmark::kMillisecond);
} // namespace

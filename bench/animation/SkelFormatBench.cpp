// Packed readers over memory blocks beside memcpy of the same bytes, and packed-vector
// decoding beside normalising three floats.
#include "animation/skel/base/PackedUnitVector.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"
#include "animation/skel/base/SkelVector.h"
#include "platform/ByteOrder.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
constexpr int kKeyframes = 1000000;

const std::vector<uint8_t>& KafBlock()
{
    // Built once, on the first call, so the reader and the memcpy benchmark work on the very same
    // bytes and block building stays outside both timed loops.
    static const std::vector<uint8_t> block = [] {
        vossik::BYTEWRITER w;
        // Four bytes: the three letters and the literal's closing zero.
        w.WriteBytes("KAF", 4);
        w.WriteI32(1010);
        w.WriteI32(0);
        // Above the last key time, 999999. Whole numbers of this size are exact in a float, so the
        // key times stay distinct.
        w.WriteFloat(float(kKeyframes));
        w.WriteI32(1);
        w.WriteI32(0);
        // Must equal the number of records written below. Each record is eight floats, 32 bytes,
        // so the keys take 32,000,000 bytes after a 28-byte head.
        w.WriteI32(kKeyframes);
        for (int i = 0; i < kKeyframes; ++i) {
            for (float v : {float(i), 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                w.WriteFloat(v);
        }
        return w.Bytes();
    }();
    return block;
}

void BM_KafFromBuffer(benchmark::State& state)
{
    const auto& block = KafBlock();
    for (auto _ : state) {
        SkelCoreAnimation* a = SkelLoader::LoadCoreAnimationFromBuffer(block.data(), block.size());
        benchmark::DoNotOptimize(a);
        // Freeing the million keyframes is kept out of the time, which then covers the load alone.
        state.PauseTiming();
        delete a;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyframes);
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
}
BENCHMARK(BM_KafFromBuffer)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const auto& block = KafBlock();
    // Allocated before the loop, so only the copy is timed, not the allocation.
    std::vector<uint8_t> copy(block.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

// Builds a mesh, saves it with the given flags and reads the bytes back. It goes through a file
// because SaveCoreMesh takes a path; each call writes to the same name in the temporary directory.
std::vector<uint8_t> MeshBlock(int flags)
{
    SkelCoreMesh mesh;
    auto* submesh = new SkelCoreSubmesh;
    const int vertices = 60000;
    submesh->Reserve(vertices, 1, vertices - 2, 0);
    // A fixed seed gives the plain and the compact block the same normals.
    vossik::SeedRandom(5);
    for (int v = 0; v < vertices; ++v) {
        auto& vx = submesh->GetVectorVertex()[v];
        vx.position = {float(v), float(v % 7), float(v % 13)};
        // The constant z keeps the length above zero, so Normalize has a direction to work with.
        vx.normal = {float(vossik::Random15()) - 16384.0f, float(vossik::Random15()) - 16384.0f, 1000.0f};
        vx.normal.Normalize();
        vx.vectorInfluence = {{1, 0.5f}, {2, 0.5f}};
    }
    for (int f = 0; f < vertices - 2; ++f)
        submesh->GetVectorFace()[f] = {{uint16_t(f % 65536), uint16_t((f + 1) % 65536), uint16_t((f + 2) % 65536)}};
    // Faces form a strip: the first is 0, 1, 2 and the last 59997, 59998, 59999. All indices are
    // below 65536, so the remainders change nothing here.
    mesh.AddCoreSubmesh(submesh);
    const std::string path = (std::filesystem::temp_directory_path() / "skel_bench.kmf").string();
    SkelSaver::SaveCoreMesh(path, &mesh, flags);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_KmfFromBuffer(benchmark::State& state)
{
    const std::vector<uint8_t> block = MeshBlock(int(state.range(0)));
    for (auto _ : state) {
        SkelCoreMesh* m = SkelLoader::LoadCoreMeshFromBuffer(block.data(), block.size());
        benchmark::DoNotOptimize(m);
        // Inside the timed part, unlike in BM_KafFromBuffer, so the figure is for load and
        // destruction together.
        delete m;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
    state.SetLabel(state.range(0) ? "compact" : "plain");
}
// The argument goes to the saver as its flags; the label calls any nonzero value compact.
BENCHMARK(BM_KmfFromBuffer)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PackedDecode(benchmark::State& state)
{
    std::vector<uint16_t> values(4096);
    // An odd multiplier modulo 65536 gives 4096 different values scattered over the range: 1 gives
    // 40503 and 2 gives 15470.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t(i * 40503u);
    // Called ahead of the loop, so its cost is not timed.
    PackedUnitVector::BuildScaleTable();
    SkelVector out;
    for (auto _ : state) {
        for (uint16_t v : values) {
            PackedUnitVector(v).Decode(out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_PackedDecode);

void BM_NormaliseThreeFloats(benchmark::State& state)
{
    std::vector<SkelVector> values(4096);
    // x is at least 0.5, so no vector has zero length.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = {float(i % 17) + 0.5f, float(i % 5), float(i % 3) - 1.0f};
    SkelVector out;
    for (auto _ : state) {
        for (const SkelVector& v : values) {
            // Works on a copy, so the inputs are still of mixed length on the next pass.
            out = v;
            out.Normalize();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_NormaliseThreeFloats);
} // namespace

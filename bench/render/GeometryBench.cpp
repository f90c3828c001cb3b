// Geometry at load time and buffer handles per frame, each beside its floor: vertex conversion
// beside memcpy of the destination bytes, tangents beside a plain transcription of the textbook
// per-face loop, and acquire plus release of a buffer beside an uncontended mutex around an
// array read.
#include "render/device/Renderer.h"
#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

constexpr uint32_t kVertices = 1u << 20;

void BM_ConvertVertex(benchmark::State& state)
{
    const int32_t from = int32_t(state.range(0)), to = int32_t(state.range(1));
    const uint32_t fs = GetVertexFormatStride(from), ts = GetVertexFormatStride(to);
    std::vector<uint8_t> source(size_t(kVertices) * fs, 0x3F), destination(size_t(kVertices) * ts);
    for (auto _ : state) {
        const uint8_t* s = source.data();
        uint8_t* d = destination.data();
        for (uint32_t i = 0; i < kVertices; ++i, s += fs, d += ts)
            ConvertVertex(s, d, to, from);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertVertex)->Args({VF_LIGHTED3D, VF_LIGHTED3DTG})->Args({VF_LIGHTED3DTG, VF_LIGHTED3DTG});

// The floor: copying the destination's bytes.
void BM_MemcpyDestination(benchmark::State& state)
{
    const uint32_t ts = GetVertexFormatStride(VF_LIGHTED3DTG);
    std::vector<uint8_t> source(size_t(kVertices) * ts, 0x3F), destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyDestination);

struct MESH {
    std::vector<uint8_t> vertices;
    std::vector<RenderFace> faces;
};

// A 65,535-vertex grid of Lighted3DTG vertices (255 x 257) with two triangles per cell.
const MESH& Grid()
{
    static const MESH mesh = [] {
        MESH m;
        const uint32_t w = 255, h = 257;
        m.vertices.resize(size_t(w) * h * 48);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const float v[12] = {float(x), jitter(random), float(y), 0, 1, 0, 0, 0, 0, 0,
                                     float(x) / w, float(y) / h};
                std::memcpy(m.vertices.data() + (size_t(y) * w + x) * 48, v, 48);
            }
        for (uint32_t y = 0; y + 1 < h; ++y)
            for (uint32_t x = 0; x + 1 < w; ++x) {
                const uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), c = uint16_t(a + w), d = uint16_t(c + 1);
                m.faces.push_back({{a, b, c}});
                m.faces.push_back({{c, b, d}});
            }
        return m;
    }();
    return mesh;
}

void BM_CalculateTangents(benchmark::State& state)
{
    MESH m = Grid();
    for (auto _ : state) {
        CalculateTangents(uint32_t(m.faces.size()), uint32_t(m.vertices.size() / 48), m.vertices.data(), VF_LIGHTED3DTG,
                          m.faces.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalculateTangents);

// The textbook loop: per-face T and B from the edge and texture deltas, summed, normalised.
void BM_TextbookTangents(benchmark::State& state)
{
    MESH m = Grid();
    const size_t n = m.vertices.size() / 48;
    for (auto _ : state) {
        std::vector<float> t(n * 3, 0.0f), b(n * 3, 0.0f);
        auto at = [&](uint16_t i) { return reinterpret_cast<float*>(m.vertices.data() + size_t(i) * 48); };
        for (const RenderFace& f : m.faces) {
            const float *p0 = at(f.index[0]), *p1 = at(f.index[1]), *p2 = at(f.index[2]);
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float du1 = p1[10] - p0[10], dv1 = p1[11] - p0[11], du2 = p2[10] - p0[10], dv2 = p2[11] - p0[11];
            const float r = 1.0f / (du1 * dv2 - du2 * dv1);
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) {
                    t[f.index[k] * 3 + c] += (dv2 * e1[c] - dv1 * e2[c]) * r;
                    b[f.index[k] * 3 + c] += (du1 * e2[c] - du2 * e1[c]) * r;
                }
        }
        for (size_t i = 0; i < n; ++i) {
            float* v = reinterpret_cast<float*>(m.vertices.data() + i * 48);
            const float* T = &t[i * 3];
            const float* B = &b[i * 3];
            const float lt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            const float lb = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
            const float tn[3] = {T[0] / lt, T[1] / lt, T[2] / lt}, bn[3] = {B[0] / lb, B[1] / lb, B[2] / lb};
            const float cx[3] = {v[4] * tn[2] - v[5] * tn[1], v[5] * tn[0] - v[3] * tn[2], v[3] * tn[1] - v[4] * tn[0]};
            v[6] = tn[0];
            v[7] = tn[1];
            v[8] = tn[2];
            v[9] = cx[0] * bn[0] + cx[1] * bn[1] + cx[2] * bn[2] < 0 ? 1.0f : -1.0f;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextbookTangents);

// A device layer's buffer class in the least form the tables need.
class BENCHVERTEXBUFFER : public RenderVertexBuffer {};

class BENCHRENDERER : public RENDERER {
public:
    RenderVertexBuffer* CreateVertexBuffer(int32_t format, SAFEID& id) override
    {
        auto* b = new BENCHVERTEXBUFFER();
        b->SetVertexFormat(format);
        return AddVertexBuffer(b, id);
    }
};

void BM_AcquireReleaseVertexBuffer(benchmark::State& state)
{
    BENCHRENDERER renderer;
    SAFEID id;
    renderer.CreateVertexBuffer(VF_POS, id);
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.AcquireVertexBuffer(id));
        renderer.ReleaseVertexBuffer(id);
    }
}
BENCHMARK(BM_AcquireReleaseVertexBuffer);

void BM_MutexArrayRead(benchmark::State& state)
{
    std::mutex lock;
    std::vector<void*> table(5000, &lock);
    int i = 17;
    for (auto _ : state) {
        std::lock_guard<std::mutex> held(lock);
        benchmark::DoNotOptimize(table[size_t(i)]);
    }
}
BENCHMARK(BM_MutexArrayRead);

// The same two once the process has had a second thread, as the game has: from then on the C
// library's mutex and the table's lock take their locks with atomic instructions (a process
// that never had a second thread takes both with plain stores). Registered last, since the
// process stays marked as threaded.
void BM_AcquireReleaseVertexBufferThreaded(benchmark::State& state)
{
    static const bool threaded = (std::thread([] {}).join(), true);
    (void)threaded;
    BM_AcquireReleaseVertexBuffer(state);
}
BENCHMARK(BM_AcquireReleaseVertexBufferThreaded);

void BM_MutexArrayReadThreaded(benchmark::State& state)
{
    static const bool threaded = (std::thread([] {}).join(), true);
    (void)threaded;
    BM_MutexArrayRead(state);
}
BENCHMARK(BM_MutexArrayReadThreaded);

} // namespace

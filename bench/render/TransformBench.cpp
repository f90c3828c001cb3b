// The constant block's derived transforms and a camera's forced rebuild, each beside the same
// work written with GLM (products, inverse and transposes; lookAtLH, perspectiveLH_ZO, product
// and inverse).
#include "Scene/Camera.h"
#include "render/device/ShaderConstants.h"

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include <cmath>
#include <memory>

namespace {

using namespace vossik;

// Derives a rotation and a translation from one seed, so the GLM benchmark can start from the same
// world and view. For 1.3 the angles are 39, 15.6 and 6.5 and the translation is (1.3, -2.6, 4.3).
void Fill(MATRIX4& m, float seed)
{
    const QUATERNION q = QUATERNION::FromAngles(seed * 30.0f, seed * 12.0f, seed * 5.0f);
    q.GetMatrix(m);
    m.m[12] = seed;
    m.m[13] = -2.0f * seed;
    m.m[14] = 3.0f + seed;
}

// Copies the sixteen floats in storage order. GLM's first index picks a column, so each run of
// four floats becomes one column: m[12] lands in g[3][0], the x translation. Products in GLM
// therefore read right to left, view * world for world first and view second.
glm::mat4 G(const MATRIX4& m)
{
    glm::mat4 g;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = m.m[4 * i + j];
    return g;
}

void BM_UpdateTransforms(benchmark::State& state)
{
    auto block = std::make_unique<SHADERCONSTANTS>();
    Fill(block->g_matWorld, 1.3f);
    Fill(block->g_matView, 0.7f);
    block->g_matProjection.PerspectiveFovLH(0.8f, 4.0f / 3.0f, 0.9f, 500.0f);
    for (auto _ : state) {
        UpdateTransforms(*block);
        // The pointer escapes here, and the clobber then makes the compiler assume the block was
        // read and changed, so each pass has to load the inputs and store the results again.
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateTransforms);

void BM_UpdateTransformsGlm(benchmark::State& state)
{
    MATRIX4 w, v, p;
    Fill(w, 1.3f);
    Fill(v, 0.7f);
    p.PerspectiveFovLH(0.8f, 4.0f / 3.0f, 0.9f, 500.0f);
    glm::mat4 world = G(w), view = G(v), projection = G(p);
    glm::mat4 out[6];
    for (auto _ : state) {
        // Marked as changed on each pass; otherwise products and inverses of fixed matrices could
        // be moved out of the loop.
        benchmark::DoNotOptimize(world);
        benchmark::DoNotOptimize(view);
        out[0] = view * world;
        // Reuses the world-view product, so the whole set takes three products, two inverses and
        // two transposes.
        out[1] = projection * out[0];
        out[2] = projection * view;
        out[3] = glm::inverse(world);
        out[4] = glm::transpose(world);
        out[5] = glm::transpose(glm::inverse(out[0]));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateTransformsGlm);

void BM_CameraUpdateMatricesForced(benchmark::State& state)
{
    CAMERA camera;
    camera.SetPos(VECTOR3(3, 4, -10));
    camera.SetAng(QUATERNION::FromAngles(20, 10, 0));
    for (auto _ : state) {
        // Nothing moves the camera between passes; the true argument asks for the rebuild all the
        // same.
        camera.UpdateMatrices(true);
        benchmark::DoNotOptimize(camera.inverseViewProjection);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CameraUpdateMatricesForced);

void BM_CameraUpdateMatricesGlm(benchmark::State& state)
{
    const glm::vec3 eye(3, 4, -10), forward(0.3f, -0.1f, 0.9f), up(0, 1, 0);
    float fov = 0.8172757f;
    glm::mat4 out[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(fov);
        const glm::mat4 view = glm::lookAtLH(eye, eye + forward, up);
        const glm::mat4 projection = glm::perspectiveLH_ZO(fov, 4.0f / 3.0f, 0.9f, 500.0f);
        out[0] = projection * view;
        out[1] = glm::inverse(out[0]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CameraUpdateMatricesGlm);

// As above, with the placement opaque too: the compiler cannot fold lookAtLH into a constant.
void BM_CameraUpdateMatricesGlmOpaque(benchmark::State& state)
{
    // Not const, unlike the placement in the benchmark above: DoNotOptimize treats a mutable
    // variable as rewritten, so the view has to be built from these values again on every pass.
    glm::vec3 eye(3, 4, -10), forward(0.3f, -0.1f, 0.9f), up(0, 1, 0);
    float fov = 0.8172757f;
    glm::mat4 out[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(eye);
        benchmark::DoNotOptimize(forward);
        benchmark::DoNotOptimize(up);
        benchmark::DoNotOptimize(fov);
        const glm::mat4 view = glm::lookAtLH(eye, eye + forward, up);
        const glm::mat4 projection = glm::perspectiveLH_ZO(fov, 4.0f / 3.0f, 0.9f, 500.0f);
        out[0] = projection * view;
        out[1] = glm::inverse(out[0]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CameraUpdateMatricesGlmOpaque);

} // namespace

namespace {

// The parts of the forced rebuild, to show where its time goes.
void BM_CameraPartLookAtPerspective(benchmark::State& state)
{
    MATRIX4 view, projection;
    VECTOR3 eye(3, 4, -10), forward(0.3f, -0.1f, 0.9f), up(0, 1, 0);
    float fov = 0.8172757f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fov);
        view.LookAtLH(eye, eye + forward, up);
        projection.PerspectiveFovLH(fov, 4.0f / 3.0f, 0.9f, 500.0f);
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(projection);
    }
}
BENCHMARK(BM_CameraPartLookAtPerspective);

void BM_CameraPartProductInverse(benchmark::State& state)
{
    MATRIX4 view, projection, product, inverse;
    // The target is the eye plus the forward vector used above, written out: (3 + 0.3, 4 - 0.1,
    // -10 + 0.9).
    view.LookAtLH(VECTOR3(3, 4, -10), VECTOR3(3.3f, 3.9f, -9.1f), VECTOR3(0, 1, 0));
    projection.PerspectiveFovLH(0.8172757f, 4.0f / 3.0f, 0.9f, 500.0f);
    for (auto _ : state) {
        // Making view opaque is enough: the product depends on it and the inverse on the product,
        // so neither can leave the loop.
        benchmark::DoNotOptimize(view);
        MATRIX4::Multiply(view, projection, product);
        MATRIX4::GetInverse(product, inverse);
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(BM_CameraPartProductInverse);

void BM_CameraPartVolume(benchmark::State& state)
{
    CAMERA camera;
    camera.SetPos(VECTOR3(3, 4, -10));
    // Done once ahead of the loop, so the timing covers UpdateFrustum alone on a camera whose
    // matrices are built.
    camera.UpdateMatrices(true);
    for (auto _ : state) {
        camera.UpdateFrustum();
        benchmark::DoNotOptimize(camera.volume);
    }
}
BENCHMARK(BM_CameraPartVolume);

} // namespace

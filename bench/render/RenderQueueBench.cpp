// The render queue's frame work beside plain floors over the same objects: gathering the
// buckets into the render list, a ZSORT pass's object test, and the distance order of
// transparent objects.
#include "Scene/SceneTypes.h"
#include "core/kernel/Kernel.h"
#include "render/device/Renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace vossik;

namespace {

class BENCHOBJECT : public RENDEROBJECT {
public:
    void Render() override { ++drawn; }
    void RenderGeometry() override {}
    void SetZSort(int key) override { zsort = key; }
    int GetZSort() override { return zsort; }
    bool IsOpaque() override { return opaque; }

    static inline uint64_t drawn = 0;
    int zsort = 0;
    bool opaque = true;
};

// COUNT objects queued under random keys over the whole range, in a random order of memory, so
// the bucket lists jump about the heap as a scene's do. With bounds they lie around the camera
// (at the origin, looking down +z): most inside its volume, some across an edge, some outside;
// transparent ones all inside, so that every one is sorted and drawn.
struct BENCHSCENE {
    BENCHSCENE(int count, bool withBounds, bool transparent)
    {
        kernel = std::make_unique<KERNEL>();
        g_Kernel = kernel.get();
        renderer = std::make_unique<RENDERER>();
        camera = std::make_unique<CAMERA>();
        camera->SetLook(VECTOR3(0, 0, 1), VECTOR3(0, 1, 0));
        camera->UpdateMatrices(true);
        objects.resize(size_t(count));
        std::mt19937 random(11);
        std::uniform_int_distribution<int> key(RENDERER::kMinZSort, RENDERER::kMaxZSort);
        std::uniform_real_distribution<float> across(-60.0f, 60.0f);
        std::uniform_real_distribution<float> depth(-20.0f, 200.0f);
        std::vector<size_t> order(objects.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order) {
            BENCHOBJECT& o = objects[i];
            o.opaque = !transparent;
            if (withBounds) {
                o.flags |= RENDEROBJECT::kHasBounds;
                VECTOR3 at(across(random), across(random) * 0.75f, depth(random));
                if (transparent) { // at most a quarter of the depth off the axis: well inside the view
                    const float z = 10.0f + std::fabs(at.z);
                    at = VECTOR3(at.x / 60.0f * z * 0.25f, at.y / 60.0f * z * 0.25f, z);
                }
                o.bounds.SetFromMinMax(at - VECTOR3(1, 1, 1), at + VECTOR3(1, 1, 1));
            }
            o.zsort = renderer->AddToRenderQueue(key(random), &o);
            o.flags |= RENDEROBJECT::kQueued;
        }
        renderer->GatherRenderList();
    }
    ~BENCHSCENE()
    {
        for (BENCHOBJECT& o : objects) {
            renderer->Release(o.zsort, &o);
            o.flags &= ~RENDEROBJECT::kQueued;
        }
        renderer.reset();
        camera.reset();
        g_Kernel = nullptr;
    }

    std::unique_ptr<KERNEL> kernel;
    std::unique_ptr<RENDERER> renderer;
    std::unique_ptr<CAMERA> camera;
    std::vector<BENCHOBJECT> objects;
};

constexpr int kQueued = 16384;
constexpr int kTransparent = 4096;

void BM_GatherRenderList16384(benchmark::State& state)
{
    BENCHSCENE scene(kQueued, false, false);
    for (auto _ : state) {
        scene.renderer->GatherRenderList();
        benchmark::DoNotOptimize(scene.renderer->GetRenderList()[kQueued - 1]);
    }
    state.counters["objects"] = double(scene.renderer->GetRenderListCount());
}
BENCHMARK(BM_GatherRenderList16384)->Unit(benchmark::kMicrosecond);

// The floor: the same bucket lists walked in key order into a list of pointers.
void BM_WalkBucketLists16384(benchmark::State& state)
{
    BENCHSCENE scene(kQueued, false, false);
    std::vector<RENDEROBJECT*> list(kQueued);
    for (auto _ : state) {
        size_t n = 0;
        for (int key = RENDERER::kMinZSort; key <= RENDERER::kMaxZSort; ++key)
            for (RENDEROBJECT* o = scene.renderer->GetBucketFirst(key); o; o = o->next)
                list[n++] = o;
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WalkBucketLists16384)->Unit(benchmark::kMicrosecond);

// One ZSORT pass over the render list: masks, key range, culling, and the (empty) draw.
void BM_ZSortPass16384(benchmark::State& state)
{
    BENCHSCENE scene(kQueued, true, false);
    RENDERPASS pass;
    pass.zOrder = RENDERPASS::ZSORT;
    pass.renderFlag = 1; // a pass with no flag draws nothing
    pass.zsortMax = RENDERER::kMaxZSort;
    for (auto _ : state)
        scene.renderer->RenderPassObjects(scene.camera.get(), &pass, RENDERPASS::ZSORT);
    benchmark::DoNotOptimize(BENCHOBJECT::drawn);
}
BENCHMARK(BM_ZSortPass16384)->Unit(benchmark::kMicrosecond);

// The floor: Classify over the same boxes in the same order.
void BM_ClassifyLoop16384(benchmark::State& state)
{
    BENCHSCENE scene(kQueued, true, false);
    RENDEROBJECT* const* list = scene.renderer->GetRenderList();
    const uint32_t count = scene.renderer->GetRenderListCount();
    for (auto _ : state) {
        uint32_t inside = 0;
        for (uint32_t i = 0; i < count; ++i)
            inside += BOUNDSBOX::Classify(list[i]->bounds, scene.camera->volume) != kOutside;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_ClassifyLoop16384)->Unit(benchmark::kMicrosecond);

// One ZPOSTRANSPARENTS pass over transparent objects: test, key, sort, (empty) draw.
void BM_DistanceOrderPass4096(benchmark::State& state)
{
    BENCHSCENE scene(kTransparent, true, true);
    RENDERPASS pass;
    pass.zOrder = RENDERPASS::ZPOSTRANSPARENTS;
    pass.renderFlag = 1; // a pass with no flag draws nothing
    pass.zsortMax = RENDERER::kMaxZSort;
    for (auto _ : state)
        scene.renderer->RenderPassObjects(scene.camera.get(), &pass, RENDERPASS::ZPOSTRANSPARENTS);
    benchmark::DoNotOptimize(BENCHOBJECT::drawn);
}
BENCHMARK(BM_DistanceOrderPass4096)->Unit(benchmark::kMicrosecond);

// The same pass without a camera volume to cull against: the key, the sort and the draw alone.
void BM_DistanceOrderPassNoCulling4096(benchmark::State& state)
{
    BENCHSCENE scene(kTransparent, true, true);
    RENDERPASS pass;
    pass.zOrder = RENDERPASS::ZPOSTRANSPARENTS;
    pass.renderFlag = 1; // a pass with no flag draws nothing
    pass.zsortMax = RENDERER::kMaxZSort;
    for (auto _ : state)
        scene.renderer->RenderPassObjects(nullptr, &pass, RENDERPASS::ZPOSTRANSPARENTS);
    benchmark::DoNotOptimize(BENCHOBJECT::drawn);
}
BENCHMARK(BM_DistanceOrderPassNoCulling4096)->Unit(benchmark::kMicrosecond);

struct KEYEDOBJECT {
    float key;
    RENDEROBJECT* object;
};

// The render list's objects inside the camera volume (Classify), each with its far-corner key:
// the largest, from 0, of (corner - eye) . forward over its eight corners.
void KeyObjectsInView(BENCHSCENE& scene, std::vector<KEYEDOBJECT>& out)
{
    const VECTOR3 eye = scene.camera->position;
    const VECTOR3 forward = scene.camera->forward;
    RENDEROBJECT* const* list = scene.renderer->GetRenderList();
    out.clear();
    for (uint32_t i = 0; i < scene.renderer->GetRenderListCount(); ++i) {
        RENDEROBJECT* o = list[i];
        if (BOUNDSBOX::Classify(o->bounds, scene.camera->volume) == kOutside)
            continue;
        float key = 0.0f;
        for (const VECTOR3& corner : o->bounds.corners)
            key = std::max(key, VECTOR3::Dot(corner - eye, forward));
        out.push_back({key, o});
    }
}

void SortFarthestFirst(std::vector<KEYEDOBJECT>& v)
{
    std::sort(v.begin(), v.end(), [](const KEYEDOBJECT& a, const KEYEDOBJECT& b) { return a.key > b.key; });
}

// The sort alone: std::sort, farthest first, of the (key, object) pairs of the objects the pass
// draws, keys computed beforehand; each iteration sorts a fresh copy in render-list order. Not
// the row's peer: it leaves out the object test, the keys and the draw the pass must do.
void BM_SortPrecomputedKeys4096(benchmark::State& state)
{
    BENCHSCENE scene(kTransparent, true, true);
    std::vector<KEYEDOBJECT> keys;
    KeyObjectsInView(scene, keys);
    std::vector<KEYEDOBJECT> work;
    work.reserve(keys.size());
    for (auto _ : state) {
        work.assign(keys.begin(), keys.end());
        SortFarthestFirst(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["drawn"] = double(keys.size());
}
BENCHMARK(BM_SortPrecomputedKeys4096)->Unit(benchmark::kMicrosecond);

// The plain form of the whole pass, the peer of its row: every object of the render list tested
// against the camera volume with Classify (the pass's object test, which the sort above leaves
// out), the far-corner key of those inside, std::sort farthest first, and the draw.
void BM_ClassifyKeySortDraw4096(benchmark::State& state)
{
    BENCHSCENE scene(kTransparent, true, true);
    std::vector<KEYEDOBJECT> work;
    work.reserve(size_t(kTransparent));
    for (auto _ : state) {
        KeyObjectsInView(scene, work);
        SortFarthestFirst(work);
        for (const KEYEDOBJECT& e : work)
            e.object->Render();
    }
    benchmark::DoNotOptimize(BENCHOBJECT::drawn);
    state.counters["drawn"] = double(work.size());
}
BENCHMARK(BM_ClassifyKeySortDraw4096)->Unit(benchmark::kMicrosecond);

} // namespace

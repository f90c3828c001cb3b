// A warmed-up material draw allocates nothing: every operator new of the process is counted while
// a thousand draws of each path run on the device without a log.
#include "MaterialDrawFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free; GCC cannot see that through inlined deletes.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Both atomics are constant-initialised, so an operator new called by another file's static
// initialiser finds them ready. Relaxed order is enough, as the counter guards no other data.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
} // namespace

// The standard array form of new forwards here by default, so vectors and arrays are counted too.
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for exhausted memory, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace vossik;
using namespace dx9test;

namespace {

// Counts its draws and keeps nothing else.
class COUNTINGOBJECT : public RENDEROBJECT {
public:
    // Empty because the test calls the material's Render itself; the material then calls
    // RenderGeometry for each draw, which is what gets counted.
    void Render() override {}
    void RenderGeometry() override { ++draws; }
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }
    long draws = 0;
};

// Answers every key and remembers nothing.
class QUIETPROGRAM : public APISHADERMASTER, public ISHADERPROGRAMDX9 {
public:
    QUIETPROGRAM(const char* name, RESOURCEMANAGER* manager) : APISHADERMASTER(name, manager) {}
    // Hands out the address of its own member, so a look-up allocates nothing and the pointer
    // lasts as long as the program.
    const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY&) override { return &permutation; }
    SHADERPERMUTATIONDX9 permutation;
};

class MATERIALALLOCTEST : public MATERIALDRAWTEST {};

TEST_F(MATERIALALLOCTEST, ThousandDrawsAfterWarmUpAllocateNothing)
{
    // The replacements take the same names, so the materials set up below find them without
    // knowing of the change.
    for (const char* name : {"composite/vs", "composite/ps", "multilayer/vs", "multilayer/ps", "fx/vs", "fx/ps"}) {
        programs->UnloadMaster(programs->FindMaster(name));
        programs->AddMaster(new QUIETPROGRAM(name, programs));
    }
    for (const char* t : {"a", "b", "env", "light"})
        ColorTexture(t);
    SHADERDX9MASTER* composite = Material("composite");
    composite->SetLayers(2);
    composite->SetLayersDiffuseName(0, "a");
    composite->SetLayersDiffuseName(1, "b");
    composite->SetLayersBlend(1, SHADERMASTER::LAYER_ADD);
    // Movement makes the layer transforms depend on time, which brings that work into the counted
    // draws.
    composite->SetShifterSpeed(0, VECTOR2(0.5f, 0.25f));
    composite->SetLayersAngSpeed(1, 30);
    composite->SetRenderLines(true);
    SHADERDX9MASTER* multi = Material("multi");
    multi->SetType(SHADERMASTER::TYPE_MULTILAYER);
    multi->SetMultilayerDiffuse("a");
    multi->SetMultilayerEnvTexture("env");
    multi->SetMultilayerLightMapTexture("light");
    SHADERDX9MASTER* special = Material("special");
    special->SetType(SHADERMASTER::TYPE_SPECIAL);
    special->SetVertexShader("fx/vs");
    special->SetPixelShader("fx/ps");
    special->SetSpecialDiffuseName(0, "b");
    for (SHADERDX9MASTER* m : {composite, multi, special})
        Prepare(m);
    renderer.lightBatches = 2;
    renderer.fogEnabled = true;
    renderer.SetOptionValue(OPT_FOG, 1);
    // A recording vector that grew during the loop would be counted. One entry per batch, with the
    // warm-up, would be 3003 * 2 = 6006, which fits.
    renderer.lightCalls.reserve(8192);
    COUNTINGOBJECT object;
    for (SHADERDX9MASTER* m : {composite, multi, special})
        ASSERT_TRUE(m->Render(&object, 1.0f)); // warm-up: first look-ups
    ASSERT_TRUE(errors.Take().empty());
    // Log output could allocate on its own account, so it stays off until counting has ended.
    g_log->SetLogging(false);
    object.draws = 0;
    g_allocations = 0;
    // Switched on last and off first, which keeps the test's own checks and their messages out of
    // the count.
    g_counting = true;
    for (int i = 0; i < 1000; ++i)
        for (SHADERDX9MASTER* m : {composite, multi, special}) {
            // The time runs from 0 to 15.984, so the moving layers differ from draw to draw and a
            // result kept from the warm-up is not enough.
            kernel.gameTime = float(i) * 0.016f;
            m->Render(&object, 0.75f);
        }
    g_counting = false;
    g_log->SetLogging(true);
    EXPECT_EQ(g_allocations.load(), 0);
    // Guards the zero above: draws that gave up early would allocate nothing either. The sum is
    // 7000.
    EXPECT_EQ(object.draws, 1000 * (3 + 2 + 2)); // composite: 2 batches and lines; the others 2 batches
    for (SHADERDX9MASTER* m : {composite, multi, special})
        m->Release();
}

} // namespace

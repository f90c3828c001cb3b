// Steps allocate nothing of their own: a keyframed effect between its keys, and an effect whose
// elements are placed, are stepped with a counting operator new.
#include "KeyFxWorld.h"

#include "fx/effects/FxMaster.h"
#include "fx/effects/FxResource.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the counting operator new is malloc underneath

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gNews{0};
} // namespace

void* operator new(size_t n)
{
    if (gCounting)
        ++gNews;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }

using namespace vossik;
using namespace vossik_test;

namespace {

struct Counting {
    Counting()
    {
        gNews = 0;
        gCounting = true;
    }
    ~Counting() { gCounting = false; }
    long News() const { return gNews; }
};

struct AllocTest : ::testing::Test, KEYFXWORLD {};

} // namespace

TEST_F(AllocTest, KeyFxStepsBetweenKeysAllocateNothing)
{
    ACTOR* a = Actor("a");
    Track("t", "0 add pos (0 0 0);0 moveTo target (1 0 0) time 60;0 fade target 0 time 60;"
               "0 rotateTo target (90 0 0) time 60;0 scale target (2 2 2) time 60;0 moveTo target (3 0 0) lineal 0 "
               "time 90;90 goto time 0");
    auto* t = Effect("fxa", {{"t", a->id}});
    KEYFXRESOURCE* fx = Instance(t);
    Step(fx, 1.0f / 30.0f); // the time-0 commands run again and start their tweens
    long news = 0;
    {
        Counting c;
        for (int k = 0; k < 40; ++k)
            Step(fx, 1.0f / 30.0f);
        news = c.News();
    }
    EXPECT_EQ(news, 0);
    EXPECT_GT(a->GetBehaviorPosition().x, 0.5f);
}

TEST_F(AllocTest, EffectStepsWithLivingElementsAllocateNothing)
{
    auto* m = static_cast<FXMASTER*>(fx->CreateAndAddMaster("glow"));
    for (int32_t i = 0; i < 4; ++i) {
        m->SetResource(i, LITESTRING("PLCD:box"));
        m->SetLife(i, 10.0f);
        m->SetPos(i, VECTOR3(float(i), 0, 0));
    }
    const SAFEID id = registry->CreateFXResource("glow", VECTOR3(1, 2, 3), 0, QUATERNION());
    auto* e = dynamic_cast<FXRESOURCE*>(registry->GetCopyById(id));
    ASSERT_NE(e, nullptr);
    kernel.gameStep = 1.0f / 30.0f;
    e->Step(); // creates the elements
    long news = 0;
    {
        Counting c;
        for (int k = 0; k < 30; ++k)
            e->Step();
        news = c.News();
    }
    EXPECT_EQ(news, 0);
    EXPECT_NE(e->ElementResource(3), nullptr);
}

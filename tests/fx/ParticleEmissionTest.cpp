// Particle emitters on their own: how many particles each step births, what a birth draws, bursts
// from model vertices, the copy's life cycle and template values no copy can use.
#include "EmitterWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ColorPack.h"
#include "core/objects/SResult.h"
#include "platform/Random.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Builds emitter templates in a small test world, makes copies of them and compares what the
// copies hold with numbers worked out by hand. The usual path is to set values on a template, make
// the copy, then either step the whole world or call the emit functions directly, and read back
// the particle array, the birth counter and the fractional remainder. The random generator is
// shared state, so tests that expect exact draws seed it just before the call they measure.
// Table-driven tests run their cases in one world, which is why templates get numbered names and
// the error list is emptied where reports matter.
struct EmitterTest : ::testing::Test, EMITTERWORLD {
    // Births of each of `frames` steps of dt.
    std::vector<int32_t> Births(PARTICLEEMITTERRESOURCE* c, int frames, float dt)
    {
        std::vector<int32_t> out;
        for (int f = 0; f < frames; ++f) {
            // The running total is compared rather than the live count, because a death in the
            // same step lowers the live count but leaves this total as it was.
            const int32_t before = c->emittedTotal;
            Step(dt);
            out.push_back(c->emittedTotal - before);
        }
        return out;
    }
};

// Spells out the expected births by calling `at` with the zero-based frame index, so a periodic
// case need not list sixty numbers.
std::vector<int32_t> Pattern(int frames, const std::function<int32_t(int)>& at)
{
    std::vector<int32_t> out;
    for (int f = 0; f < frames; ++f)
        out.push_back(at(f));
    return out;
}

TEST_F(EmitterTest, BirthsPerStep)
{
    const struct CASE {
        const char* what;
        // Runs on the template before the copy is made, so the copy is built from the finished
        // values.
        std::function<void(PARTICLEEMITTERMASTER*)> setup;
        bool activate;
        // Attaches the copy to an actor between activation and the first step, to show what that
        // order does to the pre-warm time.
        bool attachAfter;
        int frames;
        float dt;
        std::vector<int32_t> births;
    } cases[] = {
        {"rate 10 at 60 fps: every sixth frame", [](PARTICLEEMITTERMASTER* t) {
             // Each step adds 10/60 = 1/6 of a particle to the remainder, so a whole one is
             // reached on the sixth step, which is index 5 and satisfies (f + 1) % 6 == 0.
             t->SetRateRange(VECTOR2(10, 10));
             t->SetMaxParticles(100);
         }, true, false, 60, 1.0f / 60.0f, Pattern(60, [](int f) { return (f + 1) % 6 == 0 ? 1 : 0; })},
        {"a count of 5 all at once", [](PARTICLEEMITTERMASTER* t) {
             t->SetParticleCount(5);
             t->SetEmittAllAtOnce(true);
             t->SetMaxParticles(20);
         }, true, false, 10, 1.0f / 60.0f, Pattern(10, [](int f) { return f == 0 ? 5 : 0; })},
        {"pre-warm of 2 s at rate 10", [](PARTICLEEMITTERMASTER* t) {
             // The first step covers 2 + 0.05 s, so 20.5 particles are due: 20 are born and 0.5 is
             // carried. The second step brings that to 1.0 and births one, and the third is back
             // at 0.5 and births none.
             t->SetSimulateTime(2.0f);
             t->SetRateRange(VECTOR2(10, 10));
             t->SetMaxParticles(40);
         }, true, false, 3, 0.05f, {20, 1, 0}},
        {"pre-warm is lost when attached after activation", [](PARTICLEEMITTERMASTER* t) {
             // The same values as the case before, but without the 2 s only 0.05 * 10 = 0.5 is due
             // in the first step. The births are then 0, 1, 0, and the steady rate itself is
             // unharmed.
             t->SetSimulateTime(2.0f);
             t->SetRateRange(VECTOR2(10, 10));
             t->SetMaxParticles(40);
         }, true, true, 3, 0.05f, {0, 1, 0}},
        {"timer of 1 s: births stop once past it", [](PARTICLEEMITTERMASTER* t) {
             // A rate of 4 over 0.25 s is one birth a step. Four steps bring the elapsed time to
             // exactly 1.0 and the fifth still births, so reaching the timer value is not enough
             // to stop.
             t->SetParticleTimer(1.0f);
             t->SetRateRange(VECTOR2(4, 4));
             t->SetMaxParticles(20);
         }, true, false, 8, 0.25f, {1, 1, 1, 1, 1, 0, 0, 0}},
        {"limit 3 without a count: one a step even switched off", [](PARTICLEEMITTERMASTER* t) {
             // Four steps give four births in total, so the limit of 3 does not act as a cap on
             // the running total here. The births also come although automatic emission is off.
             t->SetParticleLimit(3);
             t->SetParticleCount(-1);
             t->SetAutoEnabled(false);
             t->SetMaxParticles(10);
         }, true, false, 4, 1.0f / 60.0f, {1, 1, 1, 1}},
        {"switched off", [](PARTICLEEMITTERMASTER* t) {
             t->SetAutoEnabled(false);
             t->SetRateRange(VECTOR2(600, 600));
         }, true, false, 3, 1.0f / 60.0f, {0, 0, 0}},
        {"not active: no births", [](PARTICLEEMITTERMASTER* t) { t->SetRateRange(VECTOR2(600, 600)); }, false, false, 2,
         1.0f / 60.0f, {0, 0}},
    };
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The number keeps template names distinct within the one world. It has already been
        // raised when the owner's name is built below, so template births3 goes with actor owner4.
        PARTICLEEMITTERMASTER* t = Template(("births" + std::to_string(k++)).c_str());
        c.setup(t);
        PARTICLEEMITTERRESOURCE* copy = Copy(t, c.activate);
        ASSERT_NE(copy, nullptr);
        if (c.attachAfter) {
            ACTOR* a = Actor(("owner" + std::to_string(k)).c_str());
            copy->AttachToActor(a->id);
        }
        EXPECT_EQ(Births(copy, c.frames, c.dt), c.births);
        copy->Release();
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(EmitterTest, PreWarmedParticlesAreSpacedByTheirShareOfTheTime)
{
    PARTICLEEMITTERMASTER* t = Template("prewarm");
    t->SetSimulateTime(2.0f);
    t->SetRateRange(VECTOR2(10, 10));
    t->SetMaxParticles(20);
    // Equal ends fix the life at 5, so what is missing from it after the step is purely the age a
    // particle was given.
    t->SetLifeRange(VECTOR2(5, 5));
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    Step(0.05f);
    ASSERT_EQ(copy->LiveCount(), 20);
    // Twenty births share the 2 s, which spaces them 0.1 s apart. Slot 0 is the youngest with its
    // full life of 5, and slot 19 has 5 - 1.9 = 3.1 left.
    for (int32_t k = 0; k < 20; ++k)
        EXPECT_NEAR(copy->current()[k].life, 5.0f - 0.1f * float(k), 1e-5f) << k;
    // The remainder keeps the half particle of floor(20.5).
    EXPECT_NEAR(copy->remainder, 0.5f, 1e-5f);
}

TEST_F(EmitterTest, AFullCopyStopsAtTheFirstMissingSlotAndDropsTheWholeCount)
{
    PARTICLEEMITTERMASTER* t = Template("full");
    t->SetMaxParticles(3);
    t->SetRateRange(VECTOR2(300, 300)); // five a step at 60 fps
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    // Five births are due and three slots exist, so the step stops after three.
    Step(1.0f / 60.0f);
    EXPECT_EQ(copy->LiveCount(), 3);
    EXPECT_EQ(copy->emittedTotal, 3);
    // The two births that found no slot are not owed to later steps. If they stayed in the
    // remainder, a copy that had been full for long would release a flood as soon as slots came
    // free.
    EXPECT_NEAR(copy->remainder, 0.0f, 1e-4f);
    Step(1.0f / 60.0f);
    EXPECT_EQ(copy->emittedTotal, 3);
}

TEST_F(EmitterTest, BirthsReuseFreedSlotsFirstInFirstOut)
{
    PARTICLEEMITTERMASTER* t = Template("fifo");
    t->SetMaxParticles(4);
    // A zero size puts each birth exactly on the position offset, so the offset can later serve as
    // a mark that tells which birth took which slot.
    t->SetEmitterSize(VECTOR3());
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    t->EmitParticles(*copy, 0.0f, 4);
    ASSERT_EQ(copy->LiveCount(), 4);
    // Slot 2 dies, then slot 0.
    for (int32_t slot : {2, 0}) {
        // A life shorter than the 0.01 s update kills just this particle. Running one update per
        // slot fixes the order in which the two slots enter the free queue.
        copy->current()[slot].life = 0.001f;
        t->UpdateParticles(*copy, nullptr, 0, 0.01f);
    }
    ASSERT_EQ(copy->FreeQueueLength(), 2);
    for (float x : {7.0f, 8.0f}) {
        // The births are marked 7 and 8. The queue holds slot 2 and then slot 0, so 7 must turn up
        // in slot 2 and 8 in slot 0; a last-in-first-out list would swap them.
        t->SetPositionOffset(VECTOR3(x, 0, 0));
        t->EmitParticles(*copy, 0.0f, 1);
    }
    EXPECT_EQ(copy->current()[2].position.x, 7.0f) << "the first freed slot is taken first";
    EXPECT_EQ(copy->current()[0].position.x, 8.0f);
    EXPECT_EQ(copy->LiveCount(), 4);
    // Full: the next birth finds no slot.
    t->EmitParticles(*copy, 0.0f, 1);
    // Four births at the start and two into freed slots make 6. The refused birth is not counted.
    EXPECT_EQ(copy->emittedTotal, 6);
}

TEST_F(EmitterTest, BirthDrawsInOrder)
{
    PARTICLEEMITTERMASTER* t = Template("draws");
    // The ranges are opened so that every checked value shows which draw it took. Seed 1 yields
    // 41, 18467, 6334 and 26500, taken in turn by opacity, colour, life and mass; reordering the
    // draws in the birth code breaks these numbers.
    t->SetBirthOpacity(VECTOR2(0, 1));
    t->SetLifeRange(VECTOR2(1, 3));
    t->SetMassRange(VECTOR2(1, 2));
    t->SetBirthColorStart(RGB{0, 0, 0});
    t->SetBirthColorEnd(RGB{255, 255, 255});
    t->SetMaxParticles(2);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    SeedRandom(1);
    t->EmitParticles(*copy, 0.0f, 1);
    const PARTICLE& p = copy->current()[0];
    EXPECT_FLOAT_EQ(p.opacity, 41.0f / 32767.0f);
    // One draw blends between the two birth colours for the whole colour, so red and blue carry
    // the same fraction instead of a draw each.
    EXPECT_FLOAT_EQ(p.color[0], 18467.0f / 32767.0f);
    EXPECT_FLOAT_EQ(p.color[2], 18467.0f / 32767.0f);
    // 6334 / 32767 is about 0.193, and across the range from 1 to 3 that gives a life of about
    // 1.387.
    EXPECT_FLOAT_EQ(p.life, 1.0f + 2.0f * 6334.0f / 32767.0f);
    EXPECT_FLOAT_EQ(p.mass, 1.0f + 26500.0f / 32767.0f);
    EXPECT_EQ(p.packedColor, PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, 1.0f));
    // The birth record is the particle as born.
    EXPECT_EQ(copy->births()[0].life, p.life);
    // With no key frames set up, a newborn particle stands on no key, which is index -1 and not 0.
    EXPECT_EQ(copy->keyStates()[0].index, -1);
}

TEST_F(EmitterTest, ShapePoints)
{
    SeedRandom(1);
    // The draws are taken for z first, then y, then x, which is why the first value, 41, shows up
    // in z. A size of 2 spans -1 to 1 on each axis, so x is -1 + 2 * 0.193, about -0.613.
    const VECTOR3 box = PARTICLEEMITTERRESOURCE::RandomPointInShape(PARTICLEEMITTERMASTER::SHAPE_BOX, VECTOR3(2, 2, 2));
    EXPECT_FLOAT_EQ(box.x, -1.0f + 2.0f * 6334.0f / 32767.0f);
    EXPECT_FLOAT_EQ(box.y, -1.0f + 2.0f * 18467.0f / 32767.0f);
    EXPECT_FLOAT_EQ(box.z, -1.0f + 2.0f * 41.0f / 32767.0f);
    const struct {
        int32_t shape;
        bool flat;
    } shapes[] = {{PARTICLEEMITTERMASTER::SHAPE_SPHERE, false}, {PARTICLEEMITTERMASTER::SHAPE_XZRING, true}};
    for (const auto& s : shapes) {
        float least = 10.0f, most = 0.0f, highest = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            // For these two shapes the vector is not a box size: x is the inner radius and y the
            // outer one, so the points must lie between 1 and 2 from the origin.
            const VECTOR3 p = PARTICLEEMITTERRESOURCE::RandomPointInShape(s.shape, VECTOR3(1, 2, 0));
            least = std::min(least, p.Length());
            most = std::max(most, p.Length());
            highest = std::max(highest, std::fabs(p.y));
        }
        EXPECT_GE(least, 1.0f - 1e-5f) << s.shape;
        EXPECT_LE(most, 2.0f + 1e-5f) << s.shape;
        // The bounds above would also hold if every point sat at one radius. These two checks
        // require the thousand points to come close to both ends.
        EXPECT_LT(least, 1.1f) << s.shape;
        EXPECT_GT(most, 1.9f) << s.shape;
        // The ring must stay exactly in the plane y = 0, while the sphere must leave it clearly.
        if (s.flat)
            EXPECT_EQ(highest, 0.0f);
        else
            EXPECT_GT(highest, 0.5f);
    }
    // A shape of no known kind: the origin, without a draw.
    SeedRandom(1);
    EXPECT_EQ(PARTICLEEMITTERRESOURCE::RandomPointInShape(7, VECTOR3(5, 5, 5)), VECTOR3());
    // 41 is the first value after seed 1, so getting it here proves that the call above used up no
    // draw.
    EXPECT_EQ(Random15(), 41);
}

TEST_F(EmitterTest, BirthVelocitySizeAndFirstKey)
{
    const struct CASE {
        const char* what;
        std::function<void(PARTICLEEMITTERMASTER*)> setup;
        VECTOR3 velocity;
        float size;
        float opacity;
        // Only the red channel is compared. The keys below use 0.5 for red against a birth value
        // of 1, which is enough to tell whether the key's colour was applied.
        float red;
    } cases[] = {
        {"up with a cone of 90 about x turns to z", [](PARTICLEEMITTERMASTER* t) {
             // Both ends of the cone are 90, so the angle is fixed whatever is drawn, and the
             // default up direction (0, 1, 0) turns to (0, 0, 1).
             t->SetBirthAxisConeX(VECTOR2(90, 90));
         }, VECTOR3(0, 0, 1), 1.0f, 1.0f, 1.0f},
        {"forward axis", [](PARTICLEEMITTERMASTER* t) { t->SetBirthAxis(PARTICLEEMITTERMASTER::AXIS_FW); },
         VECTOR3(0, 0, 1), 1.0f, 1.0f, 1.0f},
        {"an unknown axis is up", [](PARTICLEEMITTERMASTER* t) { t->SetBirthAxis(5); }, VECTOR3(0, 1, 0), 1.0f, 1.0f,
         1.0f},
        {"relative scale at scale 1: sizes by root 3", [](PARTICLEEMITTERMASTER* t) { t->SetRelativeScale(true); },
         VECTOR3(0, 1, 0), std::sqrt(3.0f), 1.0f, 1.0f},
        {"key 0 at time 0 replaces colour, opacity and size", [](PARTICLEEMITTERMASTER* t) {
             t->SetKeyColor(0, LITESTRING("0.5,0.25,1"));
             t->SetKeyOpacity(0, LITESTRING("0.75"));
             t->SetKeyScale(0, LITESTRING("3,3"));
             t->SetKeyFrames(1);
             // The key texts and the key count are set before this call, and the copy is made
             // after it, so the birth meets prepared keys.
             t->PrepareKeyFrames();
         }, VECTOR3(0, 1, 0), 3.0f, 0.75f, 0.5f},
        {"key 0 later than birth leaves the birth values", [](PARTICLEEMITTERMASTER* t) {
             // At birth the particle's age is still below 0.5, so key 0 has not been reached and
             // must not touch the colour, even though its text is set.
             t->SetKeyTime(0, 0.5f);
             t->SetKeyColor(0, LITESTRING("0.5,0.25,1"));
             t->SetKeyFrames(1);
             t->PrepareKeyFrames();
         }, VECTOR3(0, 1, 0), 1.0f, 1.0f, 1.0f},
    };
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        PARTICLEEMITTERMASTER* t = Template(("velocity" + std::to_string(k++)).c_str());
        t->SetMaxParticles(1);
        c.setup(t);
        PARTICLEEMITTERRESOURCE* copy = Copy(t);
        t->EmitParticles(*copy, 0.0f, 1);
        const PARTICLE& p = copy->current()[0];
        EXPECT_NEAR(p.velocity.x, c.velocity.x, 1e-5f);
        EXPECT_NEAR(p.velocity.y, c.velocity.y, 1e-5f);
        EXPECT_NEAR(p.velocity.z, c.velocity.z, 1e-5f);
        EXPECT_NEAR(p.size[0], c.size, 1e-5f);
        EXPECT_NEAR(p.size[1], c.size, 1e-5f);
        EXPECT_NEAR(p.opacity, c.opacity, 1e-6f);
        EXPECT_NEAR(p.color[0], c.red, 1e-6f);
        copy->Release();
    }
}

TEST_F(EmitterTest, RandomFlipbookCellsStayOnTheSheet)
{
    PARTICLEEMITTERMASTER* t = Template("cells");
    t->SetFlipbookType(PARTICLEEMITTERMASTER::FLIPBOOK_RANDOM);
    t->SetFlipbookX(2);
    t->SetFlipbookY(2);
    t->SetFlipbookFrame(4);
    // Four cells share 4000 births, about 1000 each. The bound of 800 used below leaves room for
    // chance but catches a cell that is favoured or left out.
    t->SetMaxParticles(4000);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    t->EmitParticles(*copy, 0.0f, 4000);
    int seen[4] = {};
    for (int32_t i = 0; i < copy->LiveCount(); ++i) {
        const PARTICLE& p = copy->current()[i];
        // These two checks must abort the test instead of merely noting the failure, because the
        // cell position becomes an index into `seen` just below.
        ASSERT_LE(p.cell[0], 0.5f);
        ASSERT_LE(p.cell[1], 0.5f);
        EXPECT_EQ(p.cellSize[0], 0.5f);
        // Turns a cell's corner back into its number: (0.5, 0) gives 1 + 0 = 1 and (0.5, 0.5)
        // gives 1 + 2 = 3.
        ++seen[int(p.cell[0] * 2.0f) + 2 * int(p.cell[1] * 2.0f)];
    }
    for (int cell = 0; cell < 4; ++cell)
        EXPECT_GT(seen[cell], 800) << cell;
}

TEST_F(EmitterTest, TheTopDrawPicksTheLastFrame)
{
    // Each birth of this template draws twice: the colour blend, then the frame. Find the first
    // birth whose frame draw is the generator's top value.
    SeedRandom(1);
    int32_t top = -1;
    for (int32_t i = 0; i < 400000 && top < 0; ++i) {
        // Stands in for the colour draw, so that the next value lines up with a frame draw and `i`
        // counts births, not draws.
        Random15();
        if (Random15() == kRandomMax)
            top = i;
    }
    ASSERT_GE(top, 0);
    PARTICLEEMITTERMASTER* t = Template("topdraw");
    // Keeps the birth position from using draws. A third draw per birth would shift the sequence
    // away from the one searched above.
    t->SetEmitterSize(VECTOR3());
    t->SetFlipbookType(PARTICLEEMITTERMASTER::FLIPBOOK_RANDOM);
    t->SetFlipbookX(2);
    t->SetFlipbookY(2);
    t->SetFlipbookFrame(4);
    // One slot for each birth up to and including the one wanted, so none is refused and birth
    // number `top` lands in slot `top`.
    t->SetMaxParticles(top + 1);
    t->SetAutoEnabled(false);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    // Seeding again after the copy exists replays the searched sequence from its start, whatever
    // was drawn in between.
    SeedRandom(1);
    t->EmitParticles(*copy, 0.0f, top + 1);
    ASSERT_EQ(copy->LiveCount(), top + 1);
    const PARTICLE& p = copy->current()[top];
    // The top draw is the fraction 1.0, and 1.0 * 4 would be frame 4, one past the end. Held to
    // frame 3 on a 2 by 2 sheet it is column 1, row 1, hence (0.5, 0.5).
    EXPECT_EQ(p.cell[0], 0.5f);
    EXPECT_EQ(p.cell[1], 0.5f) << "frame 3 of 4, not a fifth row past the sheet";
}

// ---- bursts from model vertices -----------------------------------------------------------------

// A source of n vertices at (i, 0, 0), carried up by 5 into its parent's space.
class LINESOURCE : public PARTICLESOURCE {
public:
    explicit LINESOURCE(int n) : m_n(n) {}
    int GetVertexCount() override { return m_n; }
    int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) override
    {
        // Never writes past the caller's arrays, and the return value is the number of vertices
        // really written, which may be less than GetVertexCount gives.
        const int n = std::min(m_n, capacity);
        for (int i = 0; i < n; ++i) {
            // The vertex number is stored in x, so a particle's position tells which vertex it was
            // born from. The coordinates written with it lie outside 0 to 1 on purpose, to
            // exercise the wrapping.
            positions[i] = VECTOR3(float(i), 0, 0);
            if (uvs)
                uvs[i] = VECTOR2(-0.25f, 1.5f);
        }
        return n;
    }
    VECTOR3 SourceToParent(const VECTOR3& point) const override { return point + VECTOR3(0, 5, 0); }

private:
    int m_n;
};

TEST_F(EmitterTest, BurstsFromModelVertices)
{
    PARTICLEEMITTERMASTER* t = Template("burst");
    t->SetMaxParticles(100);
    t->SetAutoEnabled(false);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    SKINDOUBLE* skin = Skin(1000);
    ASSERT_NE(skin, nullptr);
    // Position and scale make the double's transform differ from the identity; otherwise a burst
    // that forgot to apply it would still match.
    skin->SetPosition(VECTOR3(0, 0, 3));
    skin->SetScale(VECTOR3(2, 2, 2));
    LINESOURCE line(1000);
    const struct {
        const char* what;
        std::function<bool()> emit;
        std::function<VECTOR3(int)> where;
    } sources[] = {
        {"vertex source", [&] { return copy->EmitFrom(&line); }, [](int i) { return VECTOR3(float(i), 5, 0); }},
        {"skinned double", [&] { return copy->EmitFrom(static_cast<RESOURCE*>(skin)); },
         [&](int i) { return skin->LocalToParent(VECTOR3(float(i), 0, 0)); }},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.emit());
        // The second source meets a copy already filled by the first and still ends with 100
        // particles, all at its own points, so a burst replaces what was alive.
        ASSERT_EQ(copy->LiveCount(), 100);
        // A source with more vertices than slots is sampled evenly: 1000 vertices over 100 slots
        // takes every tenth, so slot k holds vertex 10 * k.
        for (int32_t k = 0; k < 100; ++k)
            EXPECT_EQ(copy->current()[k].position, s.where(10 * k)) << k;
        EXPECT_EQ(copy->emitFromCount, 0) << "the points are held only for the burst";
        EXPECT_FALSE(copy->emitting) << "the switch is as it was";
    }
    // The vertices are fetched from the double once for the whole burst, not once per particle.
    EXPECT_EQ(skin->calls, 1);
    // Guards the comparison in the loop: if the transform left points unchanged, matching
    // positions would prove nothing.
    EXPECT_NE(skin->LocalToParent(VECTOR3(10, 0, 0)), VECTOR3(10, 0, 0));
}

TEST_F(EmitterTest, SourceCoordinatesWrapIntoTheCell)
{
    PARTICLEEMITTERMASTER* t = Template("uv");
    t->SetMaxParticles(4);
    t->SetUseSourceUV(true);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    LINESOURCE line(4);
    ASSERT_TRUE(copy->EmitFrom(&line));
    const PARTICLE& p = copy->current()[0];
    // The source gives (-0.25, 1.5). Wrapping keeps the fractional part above the floor, so -0.25
    // becomes 0.75 and 1.5 becomes 0.5.
    EXPECT_FLOAT_EQ(p.cell[0], 0.75f);
    EXPECT_FLOAT_EQ(p.cell[1], 0.5f);
    EXPECT_EQ(p.cellSize[0], 1.0f);
    EXPECT_FLOAT_EQ(copy->emitFromUvs[0].x, 0.75f) << "written back";
}

TEST_F(EmitterTest, BurstOnlyStepsTheCopyThatEmits)
{
    PARTICLEEMITTERMASTER* t = Template("siblings");
    t->SetMaxParticles(10);
    t->SetRateRange(VECTOR2(600, 600)); // ten a frame
    PARTICLEEMITTERRESOURCE* first = Copy(t);
    PARTICLEEMITTERRESOURCE* sibling = Copy(t);
    LINESOURCE line(4);
    ASSERT_TRUE(first->EmitFrom(&line));
    // Four vertices give four particles. The rate would have added more and filled the ten slots,
    // so the burst does not run the timed emission alongside.
    EXPECT_EQ(first->LiveCount(), 4);
    EXPECT_EQ(sibling->LiveCount(), 0) << "a sibling is not stepped by another's burst";
}

TEST_F(EmitterTest, EmitFromRefusals)
{
    PARTICLEEMITTERMASTER* t = Template("refuse");
    t->SetMaxParticles(10);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    ACTOR* a = Actor("holder");
    Prop("box");
    // Slot 0 gets a real resource of a kind that cannot give vertices, which separates the
    // wrong-type refusal from the empty-slot one.
    a->SetResources(0, LITESTRING("PLCD:box"));
    ASSERT_NE(a->GetResourceInSlot(0), nullptr);
    const struct {
        const char* what;
        std::function<bool()> run;
        const char* report;
    } cases[] = {
        {"a prop", [&] { return copy->EmitFrom(a->GetResourceInSlot(0)); },
         "PARTICLEEMITTERRESOURCE::EmitFrom > Invalid resource type"},
        {"no actor", [&] { return copy->EmitFromActor("nobody", 0); },
         "PARTICLEEMITTERRESOURCE::EmitFrom > No actor named nobody"},
        {"slot 24", [&] { return copy->EmitFromActor("holder", 24); },
         "PARTICLEEMITTERRESOURCE::EmitFrom - Invalid resource index:24"},
        {"slot -1", [&] { return copy->EmitFromActor("HOLDER", -1); },
         "PARTICLEEMITTERRESOURCE::EmitFrom - Invalid resource index:-1"},
        {"an empty slot", [&] { return copy->EmitFromActor("holder", 3); },
         "PARTICLEEMITTERRESOURCE::EmitFrom > No resource in specified slot"},
        {"the prop through the command's path", [&] { return copy->EmitFromActor("holder", 0); },
         "PARTICLEEMITTERRESOURCE::EmitFrom > Invalid resource type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops whatever the case before left behind, so the report found below comes from this
        // call. The slot -1 case spells the name HOLDER and still gets the index report, so actor
        // names match without regard to case.
        errors.Take();
        EXPECT_FALSE(c.run());
        EXPECT_TRUE(Says(c.report));
        EXPECT_EQ(copy->LiveCount(), 0);
    }
}

TEST_F(EmitterTest, TheScriptCommandTakesAnActorAndASlot)
{
    PARTICLEEMITTERRESOURCE* copy = Copy(Template("command"));
    const CMDINFO* row = FindCommand(copy->GetTypeId(), "EmitFrom");
    ASSERT_NE(row, nullptr);
    // The counts leave out the command's own name, which is why three values are passed below for
    // a command of two arguments.
    EXPECT_EQ(row->minArgs, 2);
    EXPECT_EQ(row->maxArgs, 2);
    SRESULT args[3];
    args[0].SetString("EmitFrom");
    args[1].SetString("nobody");
    args[2].SetInt(0);
    SRESULT result;
    // Starts from true, so a false result can only have been written by the command.
    result.SetBool(true);
    copy->RunCommand(result, *row, CMDARGS(args, 3, 1, SAFEID()));
    EXPECT_FALSE(result.GetBool());
    EXPECT_TRUE(Says("PARTICLEEMITTERRESOURCE::EmitFrom > No actor named nobody"));
}

TEST_F(EmitterTest, BadVertexCountsStayInsideTheArrays)
{
    PARTICLEEMITTERMASTER* t = Template("counts");
    t->SetMaxParticles(8);
    t->SetAutoEnabled(false);
    t->SetUseSourceUV(true);
    PARTICLEEMITTERRESOURCE* copy = Copy(t);
    // The counts sit around the capacity of 8: none, one, an exact fit, one too many and far too
    // many. A model without vertices is still accepted and simply leaves no particles.
    for (int n : {0, 1, 8, 9, 1000}) {
        SCOPED_TRACE(n);
        SKINDOUBLE* skin = Skin(n);
        EXPECT_TRUE(copy->EmitFrom(static_cast<RESOURCE*>(skin)));
        EXPECT_EQ(copy->LiveCount(), n == 0 ? 0 : std::min(n, 8));
        LINESOURCE line(n);
        EXPECT_TRUE(copy->EmitFrom(&line));
        EXPECT_EQ(copy->LiveCount(), std::min(n, 8));
    }
}

// ---- life cycle ---------------------------------------------------------------------------------

TEST_F(EmitterTest, RemovedCopyLivesUntilItsLastParticleDies)
{
    const struct {
        bool releaseOnDetach;
        int framesToRelease;
    } cases[] = {{false, 3}, {true, 0}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.releaseOnDetach);
        PARTICLEEMITTERMASTER* t = Template(("remove" + std::to_string(k++)).c_str());
        t->SetReleaseOnDetach(c.releaseOnDetach);
        // With a life of 0.25, a rate of 4 and steps of 0.25 s, the first step births exactly one
        // particle, and its last moment falls right on a step boundary.
        t->SetLifeRange(VECTOR2(0.25f, 0.25f));
        t->SetRateRange(VECTOR2(4, 4));
        t->SetMaxParticles(4);
        PARTICLEEMITTERRESOURCE* copy = Copy(t);
        Step(0.25f);
        ASSERT_EQ(copy->LiveCount(), 1);
        // With release on detach the copy is given up inside this call, so the loop below does not
        // run. Without it the copy only stops emitting and waits for its particle.
        copy->Remove();
        int frames = 0;
        // The bound of ten ends the loop if the copy is never released; the checks after it then
        // fail instead of the test hanging.
        while (copy->InUse() && frames < 10) {
            EXPECT_TRUE(copy->Built());
            const int32_t born = copy->emittedTotal;
            Step(0.25f);
            EXPECT_EQ(copy->emittedTotal, born) << "no births while stopping";
            ++frames;
        }
        EXPECT_FALSE(copy->InUse());
        EXPECT_FALSE(copy->Built());
        // One step to let the particle die (0.25 is not shorter than its life), one to find
        // none left, and the release.
        EXPECT_EQ(frames, c.framesToRelease);
    }
}

TEST_F(EmitterTest, NewZOrderMovesTheCopyAndTheEmptyBatchGoesOnTheFifthUpdate)
{
    PARTICLEEMITTERMASTER* a = Template("za");
    PARTICLEEMITTERMASTER* b = Template("zb");
    a->SetParticleType(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD);
    b->SetParticleType(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD);
    PARTICLEEMITTERRESOURCE* first = Copy(a);
    PARTICLEEMITTERRESOURCE* second = Copy(b);
    ASSERT_TRUE(first->Built());
    EXPECT_EQ(first->Batch(), second->Batch()) << "one batch per type, material and z order";
    EXPECT_EQ(particles->BatchCount(), 1);
    PARTICLERENDERER* old = first->Batch();
    EXPECT_EQ(old->GetEmitterCount(), 2);
    // Two copies with the default ten slots each.
    EXPECT_EQ(old->GetTotalCapacity(), 20);
    first->SetZSort(4);
    // The second copy must join the batch just made for z order 4, not open a third one. The old
    // batch has lost both its emitters by now but is still counted.
    second->SetZSort(4);
    EXPECT_NE(first->Batch(), old);
    EXPECT_EQ(first->Batch(), second->Batch());
    EXPECT_EQ(particles->BatchCount(), 2);
    // The empty batch survives four updates and goes on the fifth, so a copy that returns to the
    // same z order within that time can still find it.
    for (int update = 1; update <= 5; ++update) {
        Step(1.0f / 60.0f);
        EXPECT_EQ(particles->BatchCount(), update < 5 ? 2 : 1) << update;
    }
    EXPECT_NE(particles->FindBatch(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, a->GetMaterialId(), 4), nullptr);
    EXPECT_EQ(particles->FindBatch(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, a->GetMaterialId(), 0), nullptr);
}

TEST_F(EmitterTest, BadTemplateValues)
{
    const struct CASE {
        const char* what;
        std::function<void(PARTICLEEMITTERMASTER*)> setup;
        bool built;
        int32_t capacity;
        // Null means the value is tolerated silently, and the case then requires an empty error
        // list.
        const char* report;
    } cases[] = {
        {"no slots", [](PARTICLEEMITTERMASTER* t) { t->SetMaxParticles(0); }, true, 0, nullptr},
        {"negative slots", [](PARTICLEEMITTERMASTER* t) { t->SetMaxParticles(-3); }, true, 0, nullptr},
        {"more than the pools give", [](PARTICLEEMITTERMASTER* t) { t->SetMaxParticles(2147483647); }, false, 0,
         "PARTICLEEMITTERRESOURCE::_BuildParticleEmitter - No records for 2147483647 particles"},
        {"type 9", [](PARTICLEEMITTERMASTER* t) { t->SetParticleType(9); }, true, 10, nullptr},
        {"no columns", [](PARTICLEEMITTERMASTER* t) {
             t->SetFlipbookX(0);
             t->SetFlipbookType(PARTICLEEMITTERMASTER::FLIPBOOK_STATIC);
             t->SetFlipbookFrame(3);
         }, true, 10, nullptr},
        {"NaN sizes", [](PARTICLEEMITTERMASTER* t) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             t->SetBirthSizeRange(VECTOR2(nan, nan));
         }, true, 10, nullptr},
        {"NaN and huge rates", [](PARTICLEEMITTERMASTER* t) {
             t->SetRateRange(VECTOR2(std::numeric_limits<float>::quiet_NaN(), 1e30f));
         }, true, 10, nullptr},
        {"huge rate", [](PARTICLEEMITTERMASTER* t) { t->SetRateRange(VECTOR2(1e30f, 1e30f)); }, true, 10, nullptr},
    };
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        errors.Take();
        PARTICLEEMITTERMASTER* t = Template(("bad" + std::to_string(k++)).c_str());
        c.setup(t);
        PARTICLEEMITTERRESOURCE* copy = Copy(t);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Built(), c.built);
        // Zero and negative slot counts both end as a capacity of 0 on a copy that is built; only
        // the count the pools cannot serve leaves it unbuilt.
        EXPECT_EQ(copy->Capacity(), c.capacity);
        if (!c.built) {
            EXPECT_EQ(copy->Batch(), nullptr) << "nothing half-built";
        }
        // Stepping makes the copy use the values. A rate of 1e30 asks for about 1.7e28 births a
        // step, far beyond a 32-bit count, and the live count must still stay within the capacity.
        for (int f = 0; f < 3; ++f)
            Step(1.0f / 60.0f);
        EXPECT_LE(copy->LiveCount(), c.capacity);
        if (c.report)
            EXPECT_TRUE(Says(c.report));
        else
            EXPECT_TRUE(errors.Take().empty());
        copy->Release();
    }
}

} // namespace

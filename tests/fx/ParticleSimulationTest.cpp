// One particle through its life: forces, integration, ground bounce, key frames and flipbook
// cells; and the walk over a copy's record arrays.
#include "ParticleWorld.h"

#include "collision/physics/PhysicFieldObject.h"
#include "core/base/ColorPack.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// At this step 30 steps make one second, which the tables below rely on when they give run times
// in whole seconds.
constexpr float kStep = 1.0f / 30.0f;

// Pushes away from its centre with a constant size, whatever the mass.
class REPELLER : public PHYSICFIELDSOURCE {
public:
    REPELLER(const VECTOR3& c, float s) : centre(c), strength(s) {}
    VECTOR3 GetForceAt(const VECTOR3& point, float) const override
    {
        // The force is the unit vector from the centre to the point, times the strength. With
        // centre (0, -5, 0) and strength 20, a point at the origin gets (0, 20, 0). The unnamed
        // second argument has no effect on the result.
        return (point - centre).GetNormalized() * strength;
    }
    VECTOR3 centre;
    float strength;
};

// A template with no gravity and one particle record set, stepped on its own.
struct ONEPARTICLE {
    // Fills in a live particle with 10 s to live. Tests overwrite fields of p afterwards and then
    // call Begin, so that the birth record matches what they set.
    explicit ONEPARTICLE(PARTICLEEMITTERMASTER* t) : t(t)
    {
        // Clears the gravity of the shared template, not of this particle alone. A test that wants
        // gravity has to set it after constructing ONEPARTICLE, or it is lost here.
        t->SetGravity(VECTOR3());
        p.alive = 1;
        p.life = 10.0f;
        p.mass = 1.0f;
        // Equal to the starting life, so a birth force is already past its end on the first step.
        // Tests that want one lower this value.
        p.birthForceEnd = 10.0f;
    }
    // Freezes the current record as the birth state handed to every step. Call it after p is set
    // up and before Run; fields changed later are not seen in birth.
    void Begin() { birth = p; }
    // Advances the same record by equal steps. Position, life and key state carry over between
    // calls, so ten calls of one step continue just as one call of ten steps does.
    void Run(int steps, float dt = kStep, const VECTOR3& centre = VECTOR3(), PHYSICFIELDSOURCE* field = nullptr,
             float opacity = 1.0f)
    {
        // With no field the array still holds one null entry, but the count passed along is 0.
        PHYSICFIELDSOURCE* fields[1] = {field};
        for (int i = 0; i < steps; ++i)
            t->SimulateParticle(p, previous, birth, key, VECTOR3(1, 1, 1), dt, centre, fields, field ? 1 : 0,
                                opacity);
    }
    PARTICLEEMITTERMASTER* t;
    PARTICLE p, previous, birth;
    // Kept beside the particle because the key walk continues from it on the next step; a fresh
    // ONEPARTICLE starts its key frames anew.
    PARTICLEKEYSTATE key;
};

TEST(ParticleSimulation, ForcesAndMass)
{
    PARTICLEWORLD world;
    // The field is passed in for all the rows, but only the massless row switches force fields on.
    // The other rows thereby also show that a field is ignored while the switch is off.
    REPELLER field(VECTOR3(0, -5, 0), 20.0f);
    // Rows 2 and 3 show that gravity is an acceleration: 2 - 9.81 gives -7.81 for either mass. The
    // two air rows show a constant slowing, not one in proportion to speed: 10 loses 1 in one
    // second, and 5 loses 2 in two.
    const struct {
        const char* name;
        float mass;
        VECTOR3 gravity;
        float air;
        bool fields;
        VECTOR3 velocity;
        float seconds;
        VECTOR3 expectVelocity;
    } rows[] = {
        {"mass 0 keeps its velocity", 0.0f, VECTOR3(0, -9.81f, 0), 3.0f, true, VECTOR3(1, 2, 3), 1.0f, VECTOR3(1, 2, 3)},
        {"mass 1 falls", 1.0f, VECTOR3(0, -9.81f, 0), 0.0f, false, VECTOR3(1, 2, 3), 1.0f, VECTOR3(1, -7.81f, 3)},
        {"mass 2 falls as mass 1", 2.0f, VECTOR3(0, -9.81f, 0), 0.0f, false, VECTOR3(1, 2, 3), 1.0f,
         VECTOR3(1, -7.81f, 3)},
        {"air slows 10 by 1 a second", 1.0f, VECTOR3(), 1.0f, false, VECTOR3(10, 0, 0), 1.0f, VECTOR3(9, 0, 0)},
        {"air slows 5 by 1 a second", 1.0f, VECTOR3(), 1.0f, false, VECTOR3(5, 0, 0), 2.0f, VECTOR3(3, 0, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PARTICLEEMITTERMASTER* t = world.Emitter(row.name);
        ONEPARTICLE one(t);
        // Must follow the construction of ONEPARTICLE, whose constructor sets gravity to zero.
        t->SetGravity(row.gravity);
        t->SetAirResistance(row.air);
        t->SetForceFields(row.fields);
        one.p.mass = row.mass;
        one.p.velocity = row.velocity;
        // A birth force for the whole run, which only the massless particle may ignore.
        one.p.birthForce = row.mass == 0.0f ? VECTOR3(0, 50, 0) : VECTOR3();
        // Life only falls from 10 to 9 or 8 here, so it stays above this end throughout.
        one.p.birthForceEnd = 0.0f;
        one.Begin();
        const VECTOR3 start = one.p.position;
        // Rounded to the nearest count, because the float quotient may fall just below a whole
        // number and truncation would then drop a step.
        const int steps = int(std::lround(row.seconds / kStep));
        one.Run(steps, kStep, VECTOR3(), &field);
        EXPECT_NEAR(one.p.velocity.x, row.expectVelocity.x, 1e-4f);
        EXPECT_NEAR(one.p.velocity.y, row.expectVelocity.y, 1e-4f);
        EXPECT_NEAR(one.p.velocity.z, row.expectVelocity.z, 1e-4f);
        // Constant acceleration: position by the mean velocity, exact for these steps.
        const float s = float(steps) * kStep;
        EXPECT_NEAR(one.p.position.x, start.x + (row.velocity.x + one.p.velocity.x) * 0.5f * s, 1e-3f);
        // For the falling rows the mean of 2 and -7.81 is -2.905, so y drops by 2.905 in one
        // second. An integrator that moved by the new velocity alone would be off by 9.81 / 30 /
        // 2, about 0.16, far outside the tolerance.
        EXPECT_NEAR(one.p.position.y, start.y + (row.velocity.y + one.p.velocity.y) * 0.5f * s, 1e-3f);
        EXPECT_NEAR(one.p.life, 10.0f - s, 1e-4f);
        // The sum has to be back at exactly zero when a step is done, so that no force is carried
        // into the next one.
        EXPECT_EQ(one.p.forceSum.LengthSquared(), 0.0f);
    }
}

TEST(ParticleSimulation, CentreBirthForcePushesAwayUntilItsEnd)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("centre");
    // In this mode the force points from the centre to the particle. The centre is Run's default,
    // the origin, so a particle at (0, 2, 0) is pushed along +y.
    t->SetBirthForceType(PARTICLEEMITTERMASTER::BIRTHFORCE_CENTER);
    ONEPARTICLE one(t);
    one.p.position = VECTOR3(0, 2, 0);
    one.p.mass = 2.0f;
    one.p.birthForce = VECTOR3(5, 0, 0); // the size in x
    one.p.life = 1.0f;
    one.p.birthForceEnd = 0.5f;
    one.Begin();
    one.Run(10, 0.05f); // life 0.5 after the tenth step: the force acted on nine steps
    // Nine steps of 0.05 s make 0.45 s, and 5 * 0.45 = 2.25. The mass of 2 does not halve it: the
    // size acts as an acceleration.
    EXPECT_NEAR(one.p.velocity.y, 5.0f * 0.45f, 1e-4f);
    // The 5 stored in x is a size, so nothing may move along x.
    EXPECT_NEAR(one.p.velocity.x, 0.0f, 1e-6f);
    const float v = one.p.velocity.y;
    one.Run(5, 0.05f);
    // With the force over and no gravity, five more steps leave the velocity as it was.
    EXPECT_NEAR(one.p.velocity.y, v, 1e-6f);
}

TEST(ParticleSimulation, GroundBounceMirrorsWithFriction)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("bounce");
    t->SetSceneCollision(true);
    t->SetSceneCollisionFriction(0.5f);
    // One step of 0.1 s against ground at y = 0. In the first row 0.3 - 0.4 = -0.1 is mirrored to
    // 0.1, and -4 turns to 4 and is halved to 2. In the second, x still travels its full 0.3 while
    // its speed is halved too. The third also ends at 0.1 without touching the ground, so only the
    // velocity tells it from a bounce.
    const struct {
        VECTOR3 position, velocity, endPosition, endVelocity;
    } rows[] = {
        {VECTOR3(0, 0.3f, 0), VECTOR3(0, -4, 0), VECTOR3(0, 0.1f, 0), VECTOR3(0, 2, 0)},
        {VECTOR3(0, 0.3f, 0), VECTOR3(3, -4, 0), VECTOR3(0.3f, 0.1f, 0), VECTOR3(1.5f, 2, 0)},
        {VECTOR3(0, 0.5f, 0), VECTOR3(0, -4, 0), VECTOR3(0, 0.1f, 0), VECTOR3(0, -4, 0)}, // above: untouched
    };
    for (const auto& row : rows) {
        ONEPARTICLE one(t);
        one.p.mass = 0.0f; // straight line: ends the integration exactly where the row says
        one.p.position = row.position;
        one.p.velocity = row.velocity;
        one.Begin();
        one.Run(1, 0.1f);
        EXPECT_NEAR(one.p.position.x, row.endPosition.x, 1e-5f);
        EXPECT_NEAR(one.p.position.y, row.endPosition.y, 1e-5f);
        EXPECT_NEAR(one.p.velocity.x, row.endVelocity.x, 1e-5f);
        EXPECT_NEAR(one.p.velocity.y, row.endVelocity.y, 1e-5f);
    }
}

TEST(ParticleSimulation, KeyFramesInterpolateInTime)
{
    PARTICLEWORLD world;
    // In the first row a key at time 0 replaces the birth colour at once. In the second the only
    // key lies at 1 s and is a multiple of the birth colour, so the colour runs from birth to half
    // of it: at 0.25 s the factor is 1 - 0.5 * 0.25 = 0.875, and a channel born at 0.8 shows 0.7.
    // After the last key the colour holds.
    const struct {
        const char* name;
        const char* key0;
        float time0;
        const char* key1; // null: one key only
        float time1;
        float birth[3];
        // Ages must rise from entry to entry and be multiples of the 0.125 s step, since the loop
        // below only moves forward.
        std::vector<std::pair<float, float>> ageToFactor; // colour = birth-independent value
        bool ofBirth;
    } rows[] = {
        {"black to white", "0,0,0", 0.0f, "1,1,1", 1.0f, {0.3f, 0.6f, 0.9f},
         {{0.25f, 0.25f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {3.0f, 1.0f}}, false},
        {"half the birth colour", "%(0.5,0.5,0.5)", 1.0f, nullptr, 0.0f, {0.8f, 0.6f, 0.4f},
         {{0.0f, 1.0f}, {0.25f, 0.875f}, {0.5f, 0.75f}, {1.0f, 0.5f}, {2.0f, 0.5f}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PARTICLEEMITTERMASTER* t = world.Emitter(row.name);
        t->SetKeyTime(0, row.time0);
        t->SetKeyColor(0, LITESTRING(row.key0));
        if (row.key1) {
            t->SetKeyTime(1, row.time1);
            t->SetKeyColor(1, LITESTRING(row.key1));
        }
        t->SetKeyFrames(row.key1 ? 2 : 1);
        t->Step();
        ONEPARTICLE one(t);
        for (int k = 0; k < 3; ++k)
            one.p.color[k] = row.birth[k];
        one.Begin();
        const float dt = 0.125f; // exact in binary: ages land on the rows' times
        float age = 0.0f;
        for (const auto& [at, factor] : row.ageToFactor) {
            // For the first row's 0.25, two steps bring the age to 0.25 and the step after the
            // loop shows it, leaving the age at 0.375. One pass then reaches 0.5.
            while (age < at) {
                one.Run(1, dt);
                age += dt;
            }
            one.Run(1, dt); // shows the colour of the key state's age `at`
            age += dt;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(one.p.color[k], row.ofBirth ? row.birth[k] * factor : factor, 1e-5f)
                    << "age " << at << " channel " << k;
        }
    }
}

TEST(ParticleSimulation, FlipbookAnimationCells)
{
    PARTICLEWORLD world;
    // The rows follow index = frames - whole part of life * fps, then column = index % columns and
    // row = index / columns. A life of 1.3 gives 10.4, so 16 - 10 = 6: column 2, row 1, or cell
    // (0.5, 0.25). A life of 0.01 gives index 16, whose row 4 lies past the last one and yields v
    // = 1.
    const struct {
        const char* name;
        int32_t columns, rows, frames, fps;
        float life;
        float cellU, cellV; // NAN: the birth cell stays
    } rows[] = {
        {"index 1", 4, 4, 16, 8, 1.99f, 0.25f, 0.0f},
        {"index 16 wraps to row 4", 4, 4, 16, 8, 0.01f, 0.0f, 1.0f},
        {"index 6", 4, 4, 16, 8, 1.3f, 0.5f, 0.25f},
        {"no cycle keeps the birth cell", 4, 4, 16, 0, 1.0f, NAN, NAN},
        {"no columns count as one", 0, 4, 16, 8, 1.99f, 0.0f, 0.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PARTICLEEMITTERMASTER* t = world.Emitter(row.name);
        t->SetFlipbookType(PARTICLEEMITTERMASTER::FLIPBOOK_ANIMATION);
        t->SetFlipbookX(row.columns);
        t->SetFlipbookY(row.rows);
        t->SetFlipbookFrame(row.frames);
        t->SetFlipbookFPS(row.fps);
        t->OnCreate();
        ONEPARTICLE one(t);
        one.p.life = row.life;
        // A birth cell that differs in both coordinates from what the animated rows expect, so a
        // cell left unwritten cannot pass for a computed one.
        one.p.cell[0] = 0.75f;
        one.p.cell[1] = 0.5f;
        one.Begin();
        // A step of zero length keeps life at the row's value, from which the index is worked out.
        one.Run(1, 0.0f);
        EXPECT_FLOAT_EQ(one.p.cell[0], std::isnan(row.cellU) ? 0.75f : row.cellU);
        EXPECT_FLOAT_EQ(one.p.cell[1], std::isnan(row.cellV) ? 0.5f : row.cellV);
        // Guards the row with no columns: a plain division by that count would not give a finite
        // size.
        EXPECT_TRUE(std::isfinite(one.p.cellSize[0]) && std::isfinite(one.p.cellSize[1]));
    }
    // Model coordinates win over the flipbook.
    PARTICLEEMITTERMASTER* t = world.Emitter("model");
    t->SetFlipbookType(PARTICLEEMITTERMASTER::FLIPBOOK_ANIMATION);
    t->SetFlipbookX(4);
    t->SetFlipbookFrame(16);
    t->SetFlipbookFPS(8);
    t->SetUseSourceUV(true);
    t->OnCreate();
    ONEPARTICLE one(t);
    // The animation would give index 1 and so 0.25 here; exact equality shows that the cell was
    // left alone.
    one.p.cell[0] = 0.3f;
    one.p.life = 1.99f;
    one.Begin();
    one.Run(1, 0.0f);
    EXPECT_EQ(one.p.cell[0], 0.3f);
}

// The per-step kinematics against the float64 model of particle_oracle.py.
TEST(ParticleSimulation, HundredStepsMatchTheFloat64Model)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("oracle");
    // Life is 9.52 after 24 steps and 9.50 after 25, so the end at 9.51 falls midway between two
    // steps. Rounding in float or double cannot then move the switch-off to a different step.
    const float dt = 0.02f, mass = 1.5f, life = 10.0f, end = 9.51f;
    const VECTOR3 p0(0, 1, 0), v0(1, 0, 0), gravity(0, -1, 0), birthForce(0.5f, 2, 0), centre(1, 0, 0);
    const float strength = 0.8f;
    t->SetGravity(gravity);
    t->SetForceFields(true);
    REPELLER field(centre, strength);
    ONEPARTICLE one(t);
    // Needed again because the ONEPARTICLE constructor has just cleared the gravity set above.
    t->SetGravity(gravity);
    one.p.position = p0;
    one.p.velocity = v0;
    one.p.mass = mass;
    one.p.life = life;
    one.p.birthForce = birthForce;
    one.p.birthForceEnd = end;
    one.Begin();

    char command[1024];
    // Nine significant digits carry a float through text without loss, so both models start from
    // the same values. The script reads its arguments by position, so their order here has to
    // match its own.
    std::snprintf(command, sizeof command,
                  "/usr/bin/python3 '%s/tests/fx/particle_oracle.py' 100 %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g "
                  "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g",
                  VOSSIK_SOURCE_DIR, double(dt), double(mass), double(life), double(end), double(p0.x), double(p0.y),
                  double(p0.z), double(v0.x), double(v0.y), double(v0.z), double(gravity.x), double(gravity.y),
                  double(gravity.z), double(birthForce.x), double(birthForce.y), double(birthForce.z),
                  double(centre.x), double(centre.y), double(centre.z), double(strength));
    // This is null only if the shell cannot be started. A script that fails to run shows up in the
    // exit status from pclose instead.
    FILE* pipe = popen(command, "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    // The output is read to its end before pclose, so the script is not cut off while still
    // writing.
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ASSERT_EQ(pclose(pipe), 0) << out;
    std::istringstream lines(out);
    int steps = 0;
    double maxError = 0.0;
    // One line of output stands for one step. The loop ends at the first line that does not parse,
    // and steps counts the lines that were compared.
    for (double px, py, pz, vx, vy, vz; lines >> px >> py >> pz >> vx >> vy >> vz; ++steps) {
        one.Run(1, dt, VECTOR3(), &field);
        const double got[6] = {one.p.position.x, one.p.position.y, one.p.position.z,
                               one.p.velocity.x, one.p.velocity.y, one.p.velocity.z};
        const double want[6] = {px, py, pz, vx, vy, vz};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(got[k], want[k], 1e-4) << "step " << steps + 1 << " component " << k;
            maxError = std::max(maxError, std::fabs(got[k] - want[k]));
        }
    }
    // Without this count, empty or short output would compare little or nothing and still pass.
    EXPECT_EQ(steps, 100);
    // The birth force and the field must have moved it off the plain fall.
    EXPECT_GT(one.p.velocity.x, 1.2f);
    // Puts the largest deviation into the test report, so that drift can be followed even while it
    // stays below the tolerance.
    RecordProperty("max_error", std::to_string(maxError));
}

// A copy with `lives` particles in slots 0 upward, born at the origin and at rest.
PARTICLEEMITTERRESOURCE* CopyWith(PARTICLEEMITTERMASTER* t, std::vector<float> lives, int32_t capacity = 8)
{
    // The new copy is picked up from the template's firstFree, so it must be fetched before
    // anything else changes that list.
    t->CreateCopy();
    // The cast yields null for an empty list or another type of copy, so callers assert on the
    // result before using it.
    auto* copy = dynamic_cast<PARTICLEEMITTERRESOURCE*>(t->firstFree);
    if (!copy)
        return nullptr;
    copy->BuildRecords(capacity);
    for (float life : lives) {
        const int32_t slot = copy->TakeSlot();
        PARTICLE& p = copy->current()[slot];
        p.life = life;
        // The end equals the life, so no birth force acts on these particles.
        p.birthForceEnd = life;
        // The birth record has to agree with the current one, because each step takes both. It is
        // copied last, once life and end are set.
        copy->births()[slot] = p;
    }
    return copy;
}

TEST(ParticleUpdate, DeathsJoinTheFreeQueueInSlotOrder)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("deaths");
    // The step is about 0.0333 s, so slots 1, 3 and 5 run out on the first update, while slot 2
    // has exactly one step to live.
    PARTICLEEMITTERRESOURCE* copy = CopyWith(t, {0.5f, 0.01f, kStep, 0.02f, 0.5f, 0.03f});
    ASSERT_NE(copy, nullptr);
    t->UpdateParticles(*copy, nullptr, 0, kStep);
    // 0.01, 0.02 and 0.03 are shorter than the step; a life equal to it lives on with life 0.
    EXPECT_EQ(copy->LiveCount(), 3);
    // An assertion rather than an expectation, since the reads below need three entries in the
    // queue.
    ASSERT_EQ(copy->FreeQueueLength(), 3);
    EXPECT_EQ(copy->FreeQueueAt(0), 1);
    EXPECT_EQ(copy->FreeQueueAt(1), 3);
    EXPECT_EQ(copy->FreeQueueAt(2), 5);
    for (int32_t slot : {1, 3, 5}) {
        EXPECT_FALSE(copy->current()[slot].alive) << slot;
        EXPECT_EQ(copy->current()[slot].life, -1.0f) << slot;
    }
    EXPECT_TRUE(copy->current()[2].alive);
    EXPECT_EQ(copy->current()[2].life, 0.0f);
    EXPECT_LT(copy->current()[2].position.y, 0.0f); // it took its step under gravity
    // Slot 2 enters this step with life 0, so it dies now and queues behind the three earlier
    // ones.
    t->UpdateParticles(*copy, nullptr, 0, kStep);
    EXPECT_FALSE(copy->current()[2].alive);
    EXPECT_EQ(copy->FreeQueueAt(3), 2);
    // Births take the oldest freed slot first.
    EXPECT_EQ(copy->TakeSlot(), 1);
    EXPECT_EQ(copy->TakeSlot(), 3);
}

// The slots' check: a live record marked dead, or a queued one marked alive, is named and the
// slots are whole again once it is undone; a slot freed twice stops the next step of the test
// build, and one never taken stops at once.
TEST(ParticleRecords, ValidateFindsSlotsThatDoNotAddUp)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("slots");
    PARTICLEEMITTERRESOURCE* copy = CopyWith(t, {0.5f, 0.01f, 0.5f});
    ASSERT_NE(copy, nullptr);
    // Slot 1 dies in this step, which leaves two live records and one queued slot, so both kinds
    // of mismatch can be set up.
    t->UpdateParticles(*copy, nullptr, 0, kStep);
    const char* why = nullptr;
    ASSERT_TRUE(copy->ValidateSlots(&why)) << why;
    ASSERT_EQ(copy->FreeQueueLength(), 1);
    ASSERT_EQ(copy->FreeQueueAt(0), 1);
    PARTICLE* records = copy->current();
    // Marking the queued slot 1 alive also makes three marked records against a live count of two.
    // The expected text thus fixes which of the two mismatches is named.
    const struct {
        const char* why;
        int32_t slot;
        uint8_t broken, whole;
    } cases[] = {
        {"the live count differs from the records marked alive", 0, 0, 1},
        {"a slot on the free queue is alive", 1, 1, 0},
    };
    for (const auto& c : cases) {
        records[c.slot].alive = c.broken;
        EXPECT_FALSE(copy->ValidateSlots(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        // The flag is put back before the next case, so that each case breaks a single thing.
        records[c.slot].alive = c.whole;
        EXPECT_TRUE(copy->ValidateSlots(&why)) << why;
    }
    if (VSK_ASSERTS_ON) {
        // In this style the child process runs the test again from its start and only there
        // executes the statement. The slots broken in the first death test are therefore still
        // whole for the second.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                copy->FreeSlot(1);
                t->UpdateParticles(*copy, nullptr, 0, kStep);
            },
            "particle slots are broken");
        // Only slots 0 to 2 were ever taken, so freeing slot 6 has to stop inside FreeSlot,
        // without waiting for an update.
        EXPECT_DEATH(copy->FreeSlot(6), "never taken, or freed twice");
    }
}

TEST(ParticleUpdate, WalkStopsAfterTheLiveCount)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("walk");
    PARTICLEEMITTERRESOURCE* copy = CopyWith(t, {1.0f, 1.0f});
    ASSERT_NE(copy, nullptr);
    // A record marked alive past the counted ones is never reached.
    PARTICLE& stray = copy->current()[6];
    // Set directly on the record instead of through TakeSlot, so the live count stays at two while
    // slot 6 claims to be alive.
    stray.alive = 1;
    stray.life = 1.0f;
    t->UpdateParticles(*copy, nullptr, 0, kStep);
    EXPECT_EQ(stray.life, 1.0f);
    EXPECT_NEAR(copy->current()[0].life, 1.0f - kStep, 1e-6f);
    EXPECT_NEAR(copy->current()[1].life, 1.0f - kStep, 1e-6f);
}

TEST(ParticleSimulation, KeyedColourWordsAreTheCorePackingOfTheRecord)
{
    // The key walk packs colour and opacity its own way: its words must be PackColorArgb's for
    // channels inside, outside and far outside 0..1, NaN and infinities, at any emitter opacity.
    PARTICLEWORLD world;
    // Keys are given as text, so NaN, infinities and huge values go through the same parsing as
    // ordinary ones. Emitter opacities of 1e30 and -1 stretch the final product in the same way.
    const struct {
        const char *colour0, *colour1, *opacity0, *opacity1;
        float emitter;
    } rows[] = {
        {"1,0.5,0", "0,0.5,1", "1", "0.25", 1.0f},
        {"1.5,-0.2,0.5", "0.2,1.7,-4", "1.2", "-3", 1.0f},
        {"nan,inf,-inf", "0.5,0.5,0.5", "nan", "1", 0.5f},
        {"300,0.999,1e-7", "-1e30,1e30,0.0039", "0.999", "2", 1e30f},
        {"0.2,0.4,0.6", "0.6,0.4,0.2", "0.5", "0.75", -1.0f},
    };
    int k = 0;
    for (const auto& row : rows) {
        PARTICLEEMITTERMASTER* t = world.Emitter(("pack" + std::to_string(k++)).c_str());
        t->SetKeyColor(0, LITESTRING(row.colour0));
        t->SetKeyOpacity(0, LITESTRING(row.opacity0));
        t->SetKeyTime(1, 1.0f);
        t->SetKeyColor(1, LITESTRING(row.colour1));
        t->SetKeyOpacity(1, LITESTRING(row.opacity1));
        t->SetKeyFrames(2);
        t->PrepareKeyFrames();
        ONEPARTICLE one(t);
        one.Begin();
        int rebuilt = 0;
        // 25 steps of 1/30 s make about 0.83 s, short of the second key at 1 s, so the colour is
        // still moving at the end.
        for (int step = 0; step < 25; ++step) { // inside the second segment
            // A marker put in before each step: if it is still there afterwards, the step did not
            // write the word.
            one.p.packedColor = 0x12345678u;
            one.Run(1, kStep, VECTOR3(), nullptr, row.emitter);
            const PARTICLE& p = one.p;
            if (one.p.packedColor != 0x12345678u) {
                ++rebuilt;
                // Checked against the record's own channels after the step, not against expected
                // colours, so rows that produce NaN can be compared as well: the packed words are
                // integers.
                EXPECT_EQ(p.packedColor, PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, row.emitter))
                    << row.colour0 << " -> " << row.colour1 << ", step " << step;
            }
        }
        // The colour moves between the keys: the word is rebuilt on (nearly) every step.
        EXPECT_GE(rebuilt, 20) << row.colour0;
        // The marker is renewed on each step, so this requires the very last step to have rebuilt
        // the word.
        EXPECT_NE(one.p.packedColor, 0x12345678u) << row.colour0;
    }
}

TEST(ParticleUpdate, PackedColourRebuiltOnlyOnChange)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("pack");
    t->SetKeyColor(0, LITESTRING("1,0.5,0"));
    t->SetKeyTime(1, 1.0f);
    t->SetKeyColor(1, LITESTRING("0,0.5,1"));
    t->SetKeyFrames(2);
    t->Step();
    PARTICLEEMITTERRESOURCE* copy = CopyWith(t, {5.0f});
    ASSERT_NE(copy, nullptr);
    PARTICLE& p = copy->current()[0];
    p.packedColor = PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, 1.0f); // as at birth
    // The colour shown is that of the key state's age before the step: it first moves on the
    // second step of 0.25 s.
    const struct {
        const char* change;
        float dt, opacity;
        bool rebuilt;
    } rows[] = {
        {"nothing changed", 0.0f, 1.0f, false},
        {"emitter opacity", 0.0f, 0.5f, true},
        {"still the birth colour", 0.25f, 0.5f, false},
        {"colour moves", 0.25f, 0.5f, true},
        {"colour moves on", 0.25f, 0.5f, true},
    };
    for (const auto& row : rows) {
        p.packedColor = 0x12345678u;
        copy->opacity = row.opacity;
        t->UpdateParticles(*copy, nullptr, 0, row.dt);
        if (row.rebuilt) {
            EXPECT_EQ(p.packedColor, PackColorArgb(p.color[0], p.color[1], p.color[2], p.opacity, row.opacity))
                << row.change;
            // The record keeps the emitter opacity its word was packed with, which lets a later
            // change of opacity be noticed though the colour stands still.
            EXPECT_EQ(p.packingOpacity, row.opacity) << row.change;
        } else {
            EXPECT_EQ(p.packedColor, 0x12345678u) << row.change;
        }
    }
}

} // namespace

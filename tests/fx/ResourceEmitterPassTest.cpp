// A pass over an emitter's items: the spin's turn made once and applied to every item, and the
// shorter road of a plain pass giving the same items as the full step.
#include "ResourceEmitterWorld.h"

#include <cstring>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Fixture whose templates launch 40 items at once with differing speeds and angles, under a force
// and a spin, so a turn applied to the wrong item would show.
struct ResourceEmitterPassTest : ::testing::Test, RESOURCEEMITTERWORLD {
    EMITTERMASTER* Spinning(const char* name, const VECTOR3& rates, float birthAngles)
    {
        EMITTERMASTER* t = Template(name);
        t->SetSpeedRange(VECTOR2(1.0f, 2.0f));
        t->SetForce(VECTOR3(0.0f, -9.81f, 0.0f));
        t->SetAngSpd(rates);
        t->SetBirthYaw(VECTOR2(-birthAngles, birthAngles));
        t->SetBirthPitch(VECTOR2(-birthAngles * 0.5f, birthAngles * 0.5f));
        t->SetBirthRoll(VECTOR2(-birthAngles, birthAngles));
        t->SetOneBigEmission(40);
        return t;
    }
};

// Stricter than comparing the numbers: it tells 0 from -0 and allows no tolerance. It needs
// QUATERNION to consist of its floats alone, without padding.
bool SameBits(const QUATERNION& a, const QUATERNION& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ResourceEmitterPassTest, SpinTurnsEveryItemByTheTurnOfItsStep)
{
    struct CASE {
        const char* name;
        VECTOR3 rates;     // AngSpd, degrees a second
        float birthAngles; // birth yaw and roll drawn within +-this, pitch within half of it
        bool attached;
    };
    // The second and third cases cover rotations whose w is 1, of the item and of the turn. A
    // shortcut for either must still give the very bits of the full product.
    const CASE cases[] = {
        {"turned births", VECTOR3(10.0f, 20.0f, 30.0f), 180.0f, false},
        {"births without a turn", VECTOR3(-40.0f, 5.0f, 0.0f), 0.0f, false}, // w 1 on the first step
        {"a turn too small to count", VECTOR3(1e-4f, 0.0f, 0.0f), 180.0f, false}, // the turn's w is 1
        {"attached", VECTOR3(10.0f, -20.0f, 30.0f), 180.0f, true},
    };
    int made = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EMITTERMASTER* t = Spinning(("spin" + std::to_string(made++)).c_str(), c.rates, c.birthAngles);
        EMITTERRESOURCE* e = nullptr;
        if (c.attached) {
            ACTOR* a = Actor(("carrier" + std::to_string(made)).c_str());
            t->SetEmitAttachedResources(true);
            // The instance stays inactive until it is attached, so all 40 items are born in the
            // actor's frame.
            e = Copy(t, false);
            e->AttachToActor(a->id);
            e->SetActive(true);
        } else {
            e = Copy(t);
        }
        Step(0.1f);
        ASSERT_EQ(e->LiveItems(), 40);
        // The step length changes between rounds, so a turn kept from the step before would give a
        // wrong result.
        for (float dt : {0.1f, 0.05f, 0.1f}) {
            // Copies, not references, since the step overwrites the rotations in place. They are
            // matched by position in the list afterwards, which works because nothing is born or
            // dies during these steps.
            std::vector<QUATERNION> before;
            for (EMITTEDRESOURCE* i : Items(e)) {
                ASSERT_EQ(i->attached, c.attached);
                const PROPCOPY* r = Launched(i);
                before.push_back(c.attached ? r->offsetRotation : r->GetRotation());
            }
            Step(dt);
            // Written as dt times rate, and with the turn as the left factor below, because the
            // comparison is exact: another order of the product is another rotation, and another
            // rounding already fails.
            const QUATERNION turn = QUATERNION::FromAngles(dt * c.rates.x, dt * c.rates.y, dt * c.rates.z);
            const std::vector<EMITTEDRESOURCE*> items = Items(e);
            ASSERT_EQ(items.size(), before.size());
            for (size_t k = 0; k < items.size(); ++k) {
                const PROPCOPY* r = Launched(items[k]);
                const QUATERNION& now = c.attached ? r->offsetRotation : r->GetRotation();
                const QUATERNION expected = QUATERNION::Multiply(turn, before[k]);
                EXPECT_TRUE(SameBits(now, expected))
                    << "item " << k << ": " << now.x << " " << now.y << " " << now.z << " " << now.w << " against "
                    << expected.x << " " << expected.y << " " << expected.z << " " << expected.w;
            }
        }
        e->Release();
    }
}

// One run's items after every step: everything the step writes, bit for bit.
std::vector<float> Record(RESOURCEEMITTERWORLD& w, EMITTERRESOURCE* e, int steps, size_t* mostAlive, bool* someDied)
{
    std::vector<float> out;
    size_t alive = 0;
    for (int s = 0; s < steps; ++s) {
        w.Step(0.05f);
        const std::vector<EMITTEDRESOURCE*> items = RESOURCEEMITTERWORLD::Items(e);
        // Sees a death only when the count falls; one hidden by a birth in the same step goes
        // unnoticed. A true result is therefore proof, a false one is not. Neither output is reset
        // here, so they add up over several runs.
        if (items.size() < alive)
            *someDied = true;
        alive = items.size();
        *mostAlive = std::max(*mostAlive, alive);
        // The count goes first, followed by 16 numbers for each item, so runs with different
        // births or deaths already differ here.
        out.push_back(float(items.size()));
        for (EMITTEDRESOURCE* i : items) {
            const PROPCOPY* r = w.Launched(i);
            const VECTOR3& p = r->GetPosition();
            const QUATERNION& q = r->GetRotation();
            const VECTOR3& z = r->GetScale();
            out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, z.x, z.y, z.z, r->opacity, i->velocity.x,
                                   i->velocity.y, i->velocity.z, i->age, i->acceleration});
        }
    }
    return out;
}

TEST_F(ResourceEmitterPassTest, APlainPassStepsItsItemsAsTheFullStepDoes)
{
    // Two templates alike but for ChangeColorInTime, which changes nothing for copies that are
    // not decals yet takes the second off the plain road.
    auto make = [&](const char* name, bool colour) {
        EMITTERMASTER* t = Template(name);
        // Life, ramp, blink, size and opacity all vary within ranges, so the two roads must agree
        // on every draw. The ramp time of 0.4 lies inside the range of lives, which lets some
        // items outlive their ramp.
        t->SetRate(VECTOR2(30.0f, 30.0f));
        t->SetLife(VECTOR2(0.3f, 0.9f));
        t->SetEmitterSize(VECTOR3(1.0f, 1.0f, 1.0f));
        t->SetSpeedRange(VECTOR2(1.0f, 4.0f));
        t->SetAngRange(VECTOR2(0.0f, 60.0f));
        t->SetAccelRange(VECTOR2(-3.0f, 3.0f));
        t->SetAccelTime(0.4f);
        t->SetForce(VECTOR3(0.5f, -9.81f, 0.25f));
        t->SetAngSpd(VECTOR3(15.0f, -25.0f, 40.0f));
        t->SetBirthYaw(VECTOR2(-90.0f, 90.0f));
        t->SetBirthRoll(VECTOR2(-45.0f, 45.0f));
        t->SetBirthSize(VECTOR2(0.5f, 1.5f));
        t->SetDeathSize(VECTOR2(2.0f, 3.0f));
        t->SetBirthAlpha(VECTOR2(0.6f, 1.0f));
        t->SetDeathAlpha(VECTOR2(0.0f, 0.2f));
        t->SetBirthBlink(VECTOR2(0.0f, 0.4f));
        t->SetDeathBlink(VECTOR2(0.2f, 0.6f));
        t->SetChangeColorInTime(colour);
        return t;
    };
    auto run = [&](EMITTERMASTER* t, bool plain, size_t* mostAlive, bool* someDied) {
        // Both runs start from the same seed. One draw more or less on either road would shift all
        // that follow and show up in the record.
        SeedRandom(7);
        EMITTERRESOURCE* e = Copy(t, false);
        e->SetScale(VECTOR3(2.0f, 1.0f, 0.5f));
        e->SetOpacity(0.8f);
        e->SetActive(true);
        // Asks a pass which road it would take. Without this check, a changed default could send
        // both runs down the same road and the comparison would prove nothing.
        EXPECT_EQ(EMITTEDPASS(*e, 0.05f).plain, plain);
        // 30 steps of 0.05 s make 1.5 s, longer than the longest life of 0.9 s, so births and
        // deaths are both part of the record.
        std::vector<float> out = Record(*this, e, 30, mostAlive, someDied);
        e->Release();
        return out;
    };
    size_t mostAlive = 0;
    bool someDied = false;
    const std::vector<float> plain = run(make("plain", false), true, &mostAlive, &someDied);
    const std::vector<float> full = run(make("full", true), false, &mostAlive, &someDied);
    // These two guard against an empty success: records with no items, or in which none died,
    // would also be equal.
    EXPECT_GT(mostAlive, 10u);
    EXPECT_TRUE(someDied);
    // Has to stop the test when the lengths differ, because the loop reads both records by the
    // index of the first.
    ASSERT_EQ(plain.size(), full.size());
    for (size_t k = 0; k < plain.size(); ++k)
        ASSERT_EQ(std::memcmp(&plain[k], &full[k], sizeof(float)), 0)
            << "value " << k << ": " << plain[k] << " against " << full[k];
}

} // namespace

// The drops of a killed destructible: positions against a Python model of the generator's draws,
// the RANDOM choice by its cumulative weights, the instance limit and its fallback, relics, and
// the shared name counter.
#include "../ShellCommand.h"
#include "PowerUpWorld.h"

#include "platform/Random.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// The generator and the placement rules in Python: per ALL entry the start angle, per drop its
// distance and the power-up's turn. Prints "x y z" per drop.
std::vector<VECTOR3> PythonAllDrops(int seed, int count, float radius, const VECTOR3& origin)
{
    std::ostringstream py;
    py << "import math\n"
          "x = "
       << seed
       << "\n"
          "def rnd():\n"
          "    global x\n"
          "    x = (x * 214013 + 2531011) & 0xFFFFFFFF\n"
          "    return (x >> 16) & 0x7FFF\n"
          "n = "
       << count << "\nradius = " << radius << "\no = (" << origin.x << ", " << origin.y << ", " << origin.z
       << ")\n"
          "a0 = rnd() / 32767.0 * 360.0\n"
          "for j in range(n):\n"
          "    a = math.radians(a0 + j * 360.0 / n)\n"
          "    r = 0.1 + rnd() / 32767.0 * (radius - 0.1) if radius > 0.1 else 0.1\n"
          "    rnd()\n"
          "    print(o[0] + r * math.sin(a), o[1], o[2] + r * math.cos(a))\n";
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 -c '" + py.str() + "'");
    std::vector<VECTOR3> out;
    std::istringstream lines(r.out);
    VECTOR3 v;
    while (lines >> v.x >> v.y >> v.z)
        out.push_back(v);
    return out;
}

// For each band of h = trunc(rand / 32768 x 101) (below 10, 10-39, 40-99, 100), the first seed
// whose first draw falls in it.
std::vector<int> PythonSeedsByBand()
{
    const char* py = "def first(s):\n"
                     "    return (((s * 214013 + 2531011) & 0xFFFFFFFF) >> 16) & 0x7FFF\n"
                     "bands = [None] * 4\n"
                     "for s in range(1, 20000):\n"
                     "    h = int(first(s) / 32768.0 * 101)\n"
                     "    b = 0 if h < 10 else 1 if h < 40 else 2 if h < 100 else 3\n"
                     "    if bands[b] is None: bands[b] = s\n"
                     "print(*bands)\n";
    const testshell::SHELLRESULT r = testshell::Run(std::string("/usr/bin/python3 -c '") + py + "'");
    std::vector<int> out;
    std::istringstream line(r.out);
    int s = 0;
    while (line >> s)
        out.push_back(s);
    return out;
}

struct Drops : ::testing::Test, POWERUPWORLD {
    Drops()
    {
        EXPECT_TRUE(Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "crate", P("Life", "10"))));
        for (const char* name : {"coin", "gem", "ruby"})
            PowerUpTemplate(name, P("LifeTime", "0"));
        SetGameProfiles(&profiles);
        errors.Take();
    }
    ~Drops() override { SetGameProfiles(nullptr); }
    DESTRUCTIBLE* Crate(const char* name, int32_t selection, float radius)
    {
        DESTRUCTIBLE* d = MakeActor(name, "crate");
        d->SetDropTemplatePowerups(false);
        d->SetDropSelection(selection);
        d->SetDropRadius(radius);
        return d;
    }
    // The drops of one kill, oldest first.
    std::vector<POWERUP*> Kill(DESTRUCTIBLE* d, uint32_t seed)
    {
        const size_t before = POWERUP::ActivePowerUps().size();
        SeedRandom(seed);
        d->Kill();
        // The list holds the newest first.
        std::vector<POWERUP*> made;
        size_t fresh = POWERUP::ActivePowerUps().size() - before;
        for (auto it = POWERUP::ActivePowerUps().begin(); fresh > 0; ++it, --fresh)
            made.insert(made.begin(), &*it);
        return made;
    }
    static SRESULT Text(const char* text)
    {
        SRESULT r;
        r.SetString(text);
        return r;
    }
    RECORDPROFILES profiles;
};

TEST_F(Drops, AllPlacesEachEntrysDropsAroundTheOriginAsThePythonModel)
{
    struct CASE {
        int32_t count;
        float radius;
    };
    const uint32_t seed = 1;
    int n = 0;
    for (const CASE c : {CASE{3, 2.0f}, CASE{2, 1.0f}, CASE{4, 0.05f}}) {
        SCOPED_TRACE(c.count);
        DESTRUCTIBLE* d = Crate(("crate" + std::to_string(n++)).c_str(), DROP_ALL, c.radius);
        d->SetPos(VECTOR3(5.0f, 0.0f, -3.0f));
        d->SetDropPowerup(0, LITESTRING("coin"));
        d->SetDropCount(0, c.count);
        const VECTOR3 origin(5.0f, 1.0f, -3.0f); // DropPos (0, 1, 0) in the crate's frame
        const std::vector<POWERUP*> made = Kill(d, seed);
        const std::vector<VECTOR3> model = PythonAllDrops(int(seed), c.count, c.radius, origin);
        ASSERT_EQ(made.size(), size_t(c.count));
        ASSERT_EQ(model.size(), size_t(c.count));
        for (int32_t j = 0; j < c.count; ++j) {
            const VECTOR3 p = made[size_t(j)]->GetPos();
            EXPECT_NEAR(p.x, model[size_t(j)].x, 1e-4f);
            EXPECT_NEAR(p.y, model[size_t(j)].y, 1e-4f);
            EXPECT_NEAR(p.z, model[size_t(j)].z, 1e-4f);
            const float r = VECTOR3::Distance(p, origin);
            if (c.radius <= 0.1f)
                EXPECT_NEAR(r, 0.1f, 1e-5f);
            else
                EXPECT_TRUE(r >= 0.1f - 1e-5f && r <= c.radius + 1e-5f) << r;
            EXPECT_STREQ(made[size_t(j)]->GetPowerUpTemplate().CStr(), "coin");
            EXPECT_EQ(made[size_t(j)]->origin, origin);
        }
        // Evenly spread: each drop 360 / count degrees on from the one before.
        const float step = 2.0f * 3.14159265f / float(c.count);
        for (int32_t j = 1; j < c.count; ++j) {
            const VECTOR3 a = made[size_t(j - 1)]->GetPos() - origin;
            const VECTOR3 b = made[size_t(j)]->GetPos() - origin;
            const float turn = std::atan2(b.x, b.z) - std::atan2(a.x, a.z);
            EXPECT_NEAR(std::remainder(turn - step, 2.0f * 3.14159265f), 0.0f, 1e-4f);
        }
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(Drops, RandomPicksByCumulativeWeightsAndHundredFallsToEntryZero)
{
    const std::vector<int> seeds = PythonSeedsByBand();
    ASSERT_EQ(seeds.size(), 4u);
    const char* expected[] = {"coin", "gem", "ruby", "coin"};
    for (size_t band = 0; band < 4; ++band) {
        DESTRUCTIBLE* d = Crate(("r" + std::to_string(band)).c_str(), DROP_RANDOM, 1.0f);
        const char* names[] = {"coin", "gem", "ruby"};
        const int32_t weights[] = {10, 30, 60};
        for (int i = 0; i < 3; ++i) {
            d->SetDropPowerup(i, LITESTRING(names[i]));
            d->SetDropSelectProbability(i, weights[i]);
        }
        // The list grew to four entries; the fourth, empty, would weigh its default 100.
        ASSERT_EQ(d->DropEntryCount(), 4u);
        d->SetDropSelectProbability(3, 0);
        const std::vector<POWERUP*> made = Kill(d, uint32_t(seeds[band]));
        ASSERT_EQ(made.size(), 1u) << band;
        EXPECT_STREQ(made[0]->GetPowerUpTemplate().CStr(), expected[band]) << "seed " << seeds[band];
    }
}

TEST_F(Drops, TheInstanceLimitRefusesAndRandomFallsBack)
{
    POWERUPMASTER* capped = PowerUpTemplate("capped", P("MaximumInstances", "2") + P("LifeTime", "0"));
    // ALL with count 3: two, then none until one goes.
    DESTRUCTIBLE* a = Crate("a", DROP_ALL, 1.0f);
    a->SetDropPowerup(0, LITESTRING("capped"));
    a->SetDropCount(0, 3);
    std::vector<POWERUP*> made = Kill(a, 1);
    EXPECT_EQ(made.size(), 2u);
    DESTRUCTIBLE* b = Crate("b", DROP_ALL, 1.0f);
    b->SetDropPowerup(0, LITESTRING("capped"));
    EXPECT_TRUE(Kill(b, 1).empty());
    made[0]->SetActive(false);
    DESTRUCTIBLE* c = Crate("c", DROP_ALL, 1.0f);
    c->SetDropPowerup(0, LITESTRING("capped"));
    EXPECT_EQ(Kill(c, 1).size(), 1u);
    ASSERT_FALSE(capped->CanCreateNewPowerupInstance());

    // RANDOM (0, 100) draws entry 1 for h below 100; at its limit it falls back.
    struct CASE {
        const char* name;
        const char* entry0; // "" for an empty entry
        const char* dropped; // null: no drop
    };
    const CASE cases[] = {
        {"to entry 0", "coin", "coin"},
        {"entry 0 at its limit too", "capped", nullptr},
        {"entry 0 names no template", "ghost", nullptr},
    };
    int n = 0;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        DESTRUCTIBLE* d = Crate(("f" + std::to_string(n++)).c_str(), DROP_RANDOM, 1.0f);
        d->SetDropPowerup(0, LITESTRING(k.entry0));
        d->SetDropSelectProbability(0, 0);
        d->SetDropPowerup(1, LITESTRING("capped"));
        d->SetDropSelectProbability(2, 0);
        d->SetDropSelectProbability(3, 0);
        made = Kill(d, 1); // seed 1 draws 41: h = 0
        ASSERT_EQ(made.size(), k.dropped ? 1u : 0u);
        if (k.dropped) {
            EXPECT_STREQ(made[0]->GetPowerUpTemplate().CStr(), k.dropped);
        }
    }
    // A RANDOM entry naming no template is reported and ends the pass.
    DESTRUCTIBLE* lost = Crate("lost", DROP_RANDOM, 1.0f);
    lost->SetDropPowerup(0, LITESTRING("ghost"));
    EXPECT_TRUE(Kill(lost, 1).empty());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"_CreatePowerUps> Powerup:'ghost' not found"});
}

// With DropTemplatePowerups on, the template's list and then the actor's own list drop, each its
// own entries: an own entry is not taken for the template's entry of the same index.
TEST_F(Drops, EachPassDropsTheEntriesOfItsOwnList)
{
    EXPECT_TRUE(Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "chest",
                                            P("Life", "10") + P("DropSelection", "ALL") + P("DropPowerup", "coin", 0))));
    struct CASE {
        const char* name;
        const char* templateName;
        bool templatePowerups;
        std::vector<std::string> dropped; // in the order made
    };
    const CASE cases[] = {
        {"template's then own list", "chest", true, {"coin", "gem"}},
        {"own list only when switched off", "chest", false, {"gem"}},
        {"own list only without a template list", "crate", true, {"gem"}},
    };
    int n = 0;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        DESTRUCTIBLE* d = MakeActor(("own" + std::to_string(n++)).c_str(), k.templateName);
        d->SetDropTemplatePowerups(k.templatePowerups);
        d->SetDropSelection(DROP_ALL);
        d->SetDropPowerup(0, LITESTRING("gem"));
        std::vector<std::string> made;
        for (POWERUP* p : Kill(d, 1))
            made.push_back(p->GetPowerUpTemplate().CStr());
        EXPECT_EQ(made, k.dropped);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(Drops, ARelicEveryHumanHoldsEndsTheActorsOwnPass)
{
    FIGHTER* human = Fighter("human");
    Seat(human, 0);
    game.slots[0].profile = 0;
    // An AI player without the relic does not count.
    FIGHTER* ai = Fighter("ai");
    Seat(ai, 1);
    ai->SetAIControlled(true);
    game.slots[1].profile = 0;

    const auto crate = [&](const char* name) {
        DESTRUCTIBLE* d = Crate(name, DROP_ALL, 1.0f);
        d->SetDropPowerup(0, LITESTRING("gem"));
        d->SetDropRelicId(0, 0x2);
        d->SetDropPowerup(1, LITESTRING("coin"));
        return d;
    };
    // Not yet held: the relic drops with its id, then the coin.
    std::vector<POWERUP*> made = Kill(crate("first"), 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->GetDropRelicId(), 0x2);
    EXPECT_EQ(made[1]->GetDropRelicId(), 0);

    // Held by the human: nothing more from that list, the coin included.
    profiles.record.profileFlags = 0x2;
    EXPECT_TRUE(Kill(crate("second"), 1).empty());
    EXPECT_TRUE(DESTRUCTIBLE::IsRelicOwnedByAll(0x2));
    EXPECT_FALSE(DESTRUCTIBLE::IsRelicOwnedByAll(0));
}

TEST_F(Drops, NamesWrapAfterTenThousandAndCreatePowerUpNeedsATemplate)
{
    DESTRUCTIBLE::s_powerUpCounter = 9999;
    EXPECT_EQ(DESTRUCTIBLE::NextPowerUpName(), "_pwups/9999");
    EXPECT_EQ(DESTRUCTIBLE::NextPowerUpName(), "_pwups/10000");
    EXPECT_EQ(DESTRUCTIBLE::NextPowerUpName(), "_pwups/0");

    DESTRUCTIBLE* d = Crate("maker", DROP_ALL, 1.0f);
    d->SetPos(VECTOR3(1, 0, 0));
    SRESULT made = LEVELACTORWORLD::Run(d, "CreatePowerUp", {Text("gem"), SRESULT(VECTOR3(0, 2, 0))});
    auto* p = dynamic_cast<POWERUP*>(scene.GetActorBySafeId(made.GetId()));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "_pwups/1");
    EXPECT_EQ(p->GetPos(), VECTOR3(1, 2, 0));
    EXPECT_TRUE(p->IsActive());
    SRESULT none = LEVELACTORWORLD::Run(d, "CreatePowerUp", {Text("ghost"), SRESULT(VECTOR3())});
    EXPECT_FALSE(none.GetId().IsSet());
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

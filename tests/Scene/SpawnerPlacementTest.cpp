// Pattern and area spawners: where spawns land (SciPy and Shapely as oracles), how they face,
// holding back while touched, the touch timer's storage, the entity version, and copies.
#include "SceneWorld.h"

#include "../ShellCommand.h"
#include "Resources/files/EntityFile.h"
#include "collision/CollisionResult.h"
#include "platform/Random.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik_test;

namespace {

// Drives pattern and area spawners in a small test scene and checks where their spawned actors
// land, which way they face and when a try yields nothing. Spawners come out of one fixture helper
// that points them at the shared template "tpl", so a test body sets just the properties it is
// about. Tests that depend on drawn numbers seed the random sequence right before drawing, which
// makes a run repeatable and lets two spawners be compared draw by draw. Rotated patterns and the
// concave area are judged by a Python script that gets its points through a temporary file; the
// other expectations are predicates or worked numbers kept beside the cases.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

struct SpawnerPlacement : ::testing::Test, SCENEWORLD {
    // The template has to exist before a spawner tries to spawn, since spawners refer to it by
    // name. Making it in the constructor settles that order for all tests here.
    SpawnerPlacement() { Make("tpl")->SetIsTemplate(true); }
    // Removing a path that does not exist just returns false, so tests that never ran the oracle
    // need no check of their own.
    ~SpawnerPlacement() override { std::filesystem::remove(pointsFile); }

    template <class T> T* Spawner(const char* name)
    {
        // The downcast holds because the actor is created from T's own type index.
        auto* s = static_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
        s->SetName(name);
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetSpawnObjectName(0, LITESTRING("tpl"));
        return s;
    }
    // The places of n spawns, each spawn removed again to keep the scene small.
    std::vector<VECTOR3> Places(SPAWNERSINGLE* s, int n)
    {
        // A failed spawn ends the loop with a non-fatal failure, so the result can be shorter than
        // n. Callers that index by draw number depend on the full length.
        std::vector<VECTOR3> out;
        for (int i = 0; i < n; ++i) {
            ACTOR* a = s->SpawnObject();
            if (!a) {
                ADD_FAILURE() << "no spawn " << i;
                break;
            }
            // The position is copied out before the actor is removed; the pointer is not used
            // after that.
            out.push_back(a->GetPos());
            scene.RemoveActor(a);
        }
        return out;
    }
    // Runs the oracle with the points on its standard input; its output lines.
    std::vector<std::string> Oracle(const std::string& args, const std::vector<std::string>& lines)
    {
        {
            // The stream lives in a block of its own so that it is closed, and its buffer written
            // out, before the shell opens the same file for reading.
            std::ofstream file(pointsFile);
            file.precision(9);
            for (const std::string& l : lines)
                file << l << "\n";
        }
        // Debian's interpreter: its packages bring SciPy and Shapely.
        const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR
                                                        "/tests/Scene/spawn_oracle.py " +
                                                        args + " < " + pointsFile.string());
        // A failing script does not stop the test here: whatever it printed is still split into
        // lines and returned. Callers therefore assert the number of lines before they read them.
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<std::string> out;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }

    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's points.
    std::filesystem::path pointsFile =
        std::filesystem::temp_directory_path() / ("vossik_spawn_points_" + std::to_string(getpid()));
};

std::string Line(const VECTOR3& p)
{
    char b[96];
    // Nine significant digits are enough to give back the exact float. A number printed this way
    // takes at most 15 characters, as in -1.23456789e-38, so three of them with two spaces and the
    // terminator need 48 of the 96 bytes.
    std::snprintf(b, sizeof b, "%.9g %.9g %.9g", double(p.x), double(p.y), double(p.z));
    return b;
}

// Draws the same 100 places twice per case, first on an unturned spawner and then on a turned one.
// The first set is checked against the case's predicate and then rotated by the oracle, which must
// reproduce the second set entry by entry.
TEST_F(SpawnerPlacement, PatternPositions)
{
    struct CASE {
        const char* name;
        int32_t type;
        VECTOR4 dim;
        std::function<bool(const VECTOR3&)> inside; // the spawner unturned, at the origin
    };
    // The height must be exactly 0, while the radius gets a margin for float rounding in the
    // square root. With lo and hi both 5 the band shrinks to a circle that accepts about 4.99999
    // to 5.00001.
    auto ringOf = [](float lo, float hi) {
        return [lo, hi](const VECTOR3& p) {
            const float r = std::sqrt(p.x * p.x + p.z * p.z);
            return p.y == 0.0f && r >= lo - 1e-5f && r <= hi + 1e-5f;
        };
    };
    // The last three cases expect one exact point for all draws. A half extent of -3 is expected
    // to give x = +3 each time, not a spread between -3 and 3.
    const CASE cases[] = {
        {"ring", SPAWNERTYPE_XZRING, VECTOR4(5, 5, 0, 0), ringOf(5.0f, 5.0f)},
        {"ring band", SPAWNERTYPE_XZRING, VECTOR4(2, 4, 0, 0), ringOf(2.0f, 4.0f)},
        {"box", SPAWNERTYPE_CUBE, VECTOR4(1, 0, 2, 0),
         [](const VECTOR3& p) { return std::fabs(p.x) <= 1.0f && p.y == 0.0f && std::fabs(p.z) <= 2.0f; }},
        {"negative half extent", SPAWNERTYPE_CUBE, VECTOR4(-3, 0, 0, 0),
         [](const VECTOR3& p) { return p == VECTOR3(3.0f, 0.0f, 0.0f); }},
        {"centre", SPAWNERTYPE_CENTER, VECTOR4(5, 5, 5, 5), [](const VECTOR3& p) { return p == VECTOR3(); }},
        {"unknown type", 7, VECTOR4(5, 5, 5, 5), [](const VECTOR3& p) { return p == VECTOR3(); }},
    };
    // These angles appear again as text in the oracle's arguments below, so a change here must be
    // made there as well.
    const float turn[3] = {30.0f, 20.0f, 10.0f};
    std::vector<std::string> lines;  // every case's unturned places, for one oracle run
    std::vector<VECTOR3> world;      // the same draws on the turned spawner
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNER* flat = Spawner<SPAWNER>("flat");
        flat->SetSpawnerType(c.type);
        flat->SetSpawnDim(c.dim);
        // The turned spawner is seeded with the same 3 before its draws. Without the equal seeds,
        // entry i of the two lists would come from different draws and could not be compared.
        SeedRandom(3);
        float lo = 1e9f, hi = -1e9f;
        for (const VECTOR3& p : Places(flat, 100)) {
            EXPECT_TRUE(c.inside(p)) << Line(p);
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
            lines.push_back(Line(p));
        }
        // Leaves out the cases that expect a single point, where hi - lo is 0. For the others the
        // possible width is at least twice dim.x: the box with half extent 1 can span 2 and has to
        // exceed 1, and the ring of radius 5 can span 10 and has to exceed 5.
        if (c.dim.x > 0.0f && c.type != SPAWNERTYPE_CENTER && c.type != 7) {
            EXPECT_GT(hi - lo, c.dim.x) << "spread over the pattern, not one point";
        }

        SPAWNER* turned = Spawner<SPAWNER>("turned");
        turned->SetSpawnerType(c.type);
        turned->SetSpawnDim(c.dim);
        turned->SetAng(QUATERNION::FromAngles(turn[0], turn[1], turn[2]));
        SeedRandom(3);
        for (const VECTOR3& p : Places(turned, 100))
            world.push_back(p);
        scene.RemoveActor(flat);
        scene.RemoveActor(turned);
    }
    // The pattern turns with the spawner.
    const std::vector<std::string> expected = Oracle("rotate 30 20 10", lines);
    // A short list on either side has to stop the test here, because the loop below reads both by
    // the same index.
    ASSERT_EQ(expected.size(), world.size());
    for (size_t i = 0; i < world.size(); ++i) {
        // Holds because each case added exactly 100 places: entry 250 belongs to case 2, the box.
        SCOPED_TRACE(cases[i / 100].name);
        double x, y, z;
        ASSERT_EQ(std::sscanf(expected[i].c_str(), "%lf %lf %lf", &x, &y, &z), 3);
        EXPECT_NEAR(world[i].x, x, 1e-5) << i;
        EXPECT_NEAR(world[i].y, y, 1e-5) << i;
        EXPECT_NEAR(world[i].z, z, 1e-5) << i;
    }
}

// With n spawns and a step of d degrees, spawn i is turned by (i - (n - 1) / 2) * d. For n = 5 and
// d = 10 the first gets -2 * 10 = -20 and the third gets 0.
TEST_F(SpawnerPlacement, FanSpreadsMaxSpawnsAboutTheForwardDirection)
{
    SPAWNER* s = Spawner<SPAWNER>("fan");
    s->SetMaxSpawns(5);
    s->SetSpawnAngleDelta(10.0f);
    s->OnCreate();
    // The second round shows that Restart sets back the fan as well as the count: the yaws begin
    // at -20 again instead of going on from 20.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "after Restart" : "after creation");
        std::vector<float> yaws;
        for (int i = 0; i < 5; ++i) {
            ACTOR* a = s->SpawnObject();
            ASSERT_NE(a, nullptr);
            yaws.push_back(a->GetRotation().GetYaw());
        }
        const float expected[] = {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(yaws[size_t(i)], expected[i], 1e-3f) << i;
        EXPECT_EQ(s->SpawnObject(), nullptr) << "finished at MaxSpawns";
        // Also needed after the second round. A spawner finished at its maximum returns null, and
        // the spawns below are dereferenced without a check.
        s->Restart();
    }

    // The spawner's own rules still replace the fanned rotation.
    s->SetUseSpawnerAngleScale(true);
    s->SetAng(QUATERNION::FromAngles(45.0f, 0.0f, 0.0f));
    EXPECT_EQ(s->SpawnObject()->GetRotation(), s->GetRotation());
    // Has to be switched off before the random angle is tried, because the spawner's own angle
    // wins when both are set.
    s->SetUseSpawnerAngleScale(false);
    s->SetUseRandomAngle(true);
    // Equal ends leave the draw a single outcome, so the yaw can be checked without seeding.
    s->SetRandomAngleRange(VECTOR2(70.0f, 70.0f));
    EXPECT_NEAR(s->SpawnObject()->GetRotation().GetYaw(), 70.0f, 1e-3f);
}

TEST_F(SpawnerPlacement, SpawnsFaceAwayFromTheCentre)
{
    struct CASE {
        const char* name;
        float yaw, pitch;
        VECTOR2 error;
        double minTurn, maxTurn; // degrees between the forward and the direction from the centre
    };
    // The error is a range in degrees. {5, 10} must turn a spawn by 5 to 10 degrees from straight
    // outward, widened by 0.05 for rounding; the angle comes from acos and has no sign, so a turn
    // to either side counts.
    const CASE cases[] = {
        // acos of a float dot product near 1 resolves about 0.03 degrees.
        {"no error", 0, 0, {0, 0}, 0, 0.05},
        {"error too small to turn", 0, 0, {0, 0.0005f}, 0, 0.05},
        {"drawn error", 0, 0, {5, 10}, 5 - 0.05, 10 + 0.05},
        {"turned spawner", 40, 30, {0, 0}, 0, 0.05},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNER* s = Spawner<SPAWNER>(c.name);
        // Away from the origin, a direction taken from the world's origin would differ from one
        // taken from the spawner's position, so mixing them up would show.
        s->SetPos(VECTOR3(1, 2, 3));
        s->SetAng(QUATERNION::FromAngles(c.yaw, c.pitch, 0.0f));
        s->SetSpawnerType(SPAWNERTYPE_XZRING);
        s->SetSpawnDim(VECTOR4(4, 4, 0, 0));
        s->SetSpawnAngFromCenter(true);
        s->SetSpawnAngFromCenterError(c.error);
        SeedRandom(11);
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 40; ++i) {
            ACTOR* a = s->SpawnObject();
            ASSERT_NE(a, nullptr);
            const VECTOR3 out = (a->GetPos() - s->GetPos()).GetNormalized();
            const VECTOR3 forward = a->GetRotation().GetForward();
            // Level means within the spawner's own plane: in the case pitched by 30 degrees that
            // plane is tilted against the world's.
            EXPECT_NEAR(VECTOR3::Dot(forward, s->GetUpVector()), 0.0f, 1e-5f) << "level with the spawner";
            EXPECT_NEAR(VECTOR3::Dot(a->GetRotation().GetUp(), s->GetUpVector()), 1.0f, 1e-5f);
            // Rounding can lift the dot product slightly above 1, where acos gives NaN. A NaN
            // would pass unnoticed, since std::min and std::max keep their first argument when the
            // comparison is false, leaving lo and hi at their starting values.
            const double turn = std::acos(std::min(1.0, double(VECTOR3::Dot(forward, out)))) * kDegrees;
            lo = std::min(lo, turn);
            hi = std::max(hi, turn);
            scene.RemoveActor(a);
        }
        EXPECT_GE(lo, c.minTurn);
        EXPECT_LE(hi, c.maxTurn);
        // Only the drawn error has a range to vary in. Its 40 turns can span 5 degrees and must
        // span more than 1, which a constant turn inside the limits would not.
        if (c.minTurn > 0) {
            EXPECT_GT(hi - lo, 1.0) << "drawn, not fixed";
        }
    }
}

TEST_F(SpawnerPlacement, HoldsBackWhileTouched)
{
    // A wait of three steps' dt spawns every other step; touches come before steps 2 to 8.
    constexpr float kDt = 1.0f / 32.0f;
    struct CASE {
        bool avoid;
        std::vector<int> spawnSteps;
    };
    const CASE cases[] = {
        {false, {0, 2, 4, 6, 8, 10, 12, 14}},
        // Step 2 still spawns; the block outlasts the touches by 0.1 s (four steps), so the
        // waits ending at 10 and 12 pass empty.
        {true, {0, 2, 14}},
    };
    // Runs on across the cases, so no two ticks in this test share a stamp.
    float stamp = 0.0f;
    COLLISIONPAIR pair;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.avoid ? "avoiding" : "not avoiding");
        SPAWNER* s = Spawner<SPAWNER>(c.avoid ? "avoiding" : "plain");
        // A wait counts from one dt before the spawn's step, so three dt are used up two steps
        // later. The dt of 1/32 and its small multiples are exact in float, so rounding cannot
        // shift a spawn by a step.
        s->SetWaitTime(VECTOR2(3 * kDt, 3 * kDt));
        s->SetAvoidSpawnIfColliding(c.avoid);
        // Comes after the avoid flag, because a timer set while the flag is off is not stored. In
        // the plain case this call therefore has no effect.
        s->SetTouchTimer(0.1f);
        std::vector<int> spawnSteps;
        for (int step = 0; step < 16; ++step) {
            // The touch is delivered before the tick of the same step, so that tick already runs
            // with it.
            if (step >= 2 && step <= 8)
                s->OnCollision(&pair);
            const int32_t before = s->GetSpawnCount();
            s->Tick(kDt, stamp += 1.0f);
            if (s->GetSpawnCount() > before)
                spawnSteps.push_back(step);
        }
        EXPECT_EQ(spawnSteps, c.spawnSteps);
    }
}

TEST_F(SpawnerPlacement, TouchTimerExistsOnlyWhileAvoiding)
{
    SPAWNER* s = Spawner<SPAWNER>("s");
    EXPECT_FALSE(s->HasTouchTimerStorage());
    s->SetTouchTimer(0.5f);
    EXPECT_EQ(s->GetTouchTimer(), 0.0f) << "nothing stored while off";
    s->SetAvoidSpawnIfColliding(true);
    EXPECT_TRUE(s->HasTouchTimerStorage());
    // Switching the flag on creates the timer with its default of 0.1; the 0.5 set earlier was
    // dropped, not kept for later.
    EXPECT_EQ(s->GetTouchTimer(), 0.1f);
    s->SetTouchTimer(0.3f);
    s->SetAvoidSpawnIfColliding(true);
    EXPECT_EQ(s->GetTouchTimer(), 0.3f) << "setting the same value keeps the timer";
    s->SetAvoidSpawnIfColliding(false);
    EXPECT_FALSE(s->HasTouchTimerStorage());
    EXPECT_EQ(s->GetTouchTimer(), 0.0f);
    s->SetAvoidSpawnIfColliding(true);
    EXPECT_EQ(s->GetTouchTimer(), 0.1f) << "created anew";

    // A copy takes the timer only when the other avoids.
    SPAWNER* copy = Spawner<SPAWNER>("copy");
    s->SetTouchTimer(0.4f);
    s->SetSpawnerType(SPAWNERTYPE_CUBE);
    s->SetSpawnDim(VECTOR4(1, 2, 3, 4));
    ASSERT_TRUE(copy->CopyFrom(s));
    EXPECT_EQ(copy->GetTouchTimer(), 0.4f);
    EXPECT_EQ(copy->GetSpawnerType(), SPAWNERTYPE_CUBE);
    EXPECT_EQ(copy->GetSpawnDim(), VECTOR4(1, 2, 3, 4));
    // The copy holds a timer from the first CopyFrom, so copying again from a spawner that no
    // longer avoids shows that existing storage is released too.
    s->SetAvoidSpawnIfColliding(false);
    ASSERT_TRUE(copy->CopyFrom(s));
    EXPECT_FALSE(copy->GetAvoidSpawnIfColliding());
    EXPECT_FALSE(copy->HasTouchTimerStorage());
    // A pattern spawner refuses an area spawner as its source.
    EXPECT_FALSE(copy->CopyFrom(Spawner<SPAWNERAREA>("area")));
}

// Loads the same object once as version 2, the highest accepted, and once as version 3. Only the
// first may leave an actor in the scene.
TEST_F(SpawnerPlacement, EntityVersionAboveTwoIsRefused)
{
    struct CASE {
        int version;
        bool loads;
    };
    const CASE cases[] = {{2, true}, {3, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.version);
        // A name per version keeps the lookup for the refused load from finding the actor that the
        // accepted load left behind.
        const std::string name = "pattern" + std::to_string(c.version);
        const std::string xml = "<Vossik><object type=\"SPAWNER\" name=\"" + name + "\" version=\"" +
                                std::to_string(c.version) +
                                "\"><properties><p n=\"SpawnerType\">XZRING</p><p n=\"SpawnDim\">5 6 0 0</p>"
                                "<p n=\"AvoidSpawnIfColliding\">1</p><p n=\"TouchTimer\">0.25</p></properties>"
                                "</object></Vossik>";
        errors.Take();
        EXPECT_EQ(ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                        "p.qxr"),
                  c.loads);
        // The cast passes a null pointer through, so a name that is not found and an actor of
        // another type both end as null.
        auto* loaded = dynamic_cast<SPAWNER*>(scene.FindActor(name.c_str()));
        if (c.loads) {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetSpawnerType(), SPAWNERTYPE_XZRING);
            EXPECT_EQ(loaded->GetSpawnDim(), VECTOR4(5, 6, 0, 0));
            EXPECT_EQ(loaded->GetTouchTimer(), 0.25f);
        } else {
            EXPECT_TRUE(Reported("CMDBASE::LoadEntityFromXMLNode> SPAWNER was saved with a more recent editor"));
            // The actor created before the version was read does not stay behind.
            EXPECT_EQ(loaded, nullptr);
        }
    }
}

TEST_F(SpawnerPlacement, AreaSpawnsInsideItsPolygon)
{
    SPAWNERAREA* square = Spawner<SPAWNERAREA>("square");
    const VECTOR2 corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t i = 0; i < 4; ++i)
        square->SetSpawnAreaPos(i, corners[i]);
    // The corners are local x and z. Scaled by 2 and moved by (10, 2, 0), the span of -1 to 1
    // becomes 8 to 12 in x and -2 to 2 in z, with the height staying at the spawner's 2.
    square->SetPos(VECTOR3(10, 2, 0));
    square->SetScale(VECTOR3(2, 2, 2));
    SeedRandom(5);
    for (const VECTOR3& p : Places(square, 500)) {
        EXPECT_TRUE(p.x >= 8.0f && p.x <= 12.0f && p.z >= -2.0f && p.z <= 2.0f) << Line(p);
        EXPECT_EQ(p.y, 2.0f);
    }

    // A concave L on a turned and scaled spawner; its notch is the square (1, 1) to (2, 2).
    SPAWNERAREA* ell = Spawner<SPAWNERAREA>("ell");
    // The notch is a quarter of the 2 by 2 bounding square. Points spread evenly over that square
    // would put about 2,500 of the 10,000 spawns into it.
    const VECTOR2 shape[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (int32_t i = 0; i < 6; ++i)
        ell->SetSpawnAreaPos(i, shape[i]);
    // Position, yaw, scale and corners are repeated as text in the oracle call, with only the x
    // and z parts, so both places must change together. The height is checked in the loop instead.
    ell->SetPos(VECTOR3(3, 1, -2));
    ell->SetAng(QUATERNION::FromAngles(35.0f, 0.0f, 0.0f));
    ell->SetScale(VECTOR3(2.0f, 1.0f, 1.5f));
    SeedRandom(9);
    std::vector<std::string> lines;
    for (const VECTOR3& p : Places(ell, 10000)) {
        ASSERT_NEAR(p.y, 1.0f, 1e-6f);
        char b[64];
        std::snprintf(b, sizeof b, "%.9g %.9g", double(p.x), double(p.z));
        lines.emplace_back(b);
    }
    // The single quotes keep the shell from reading the bracketed lists as file name patterns.
    const std::vector<std::string> verdict =
        Oracle("inside '[[0,0],[2,0],[2,1],[1,1],[1,2],[0,2]]' '[3,-2]' 35 '[2,1.5]' '[[1,1],[2,1],[2,2],[1,2]]'", lines);
    // The script judges all points in one go and answers with a single line.
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_EQ(verdict[0], "inside 10000 notch 0");
}

TEST_F(SpawnerPlacement, AreaWithoutInteriorReportsAndWaitsAgain)
{
    struct CASE {
        const char* name;
        std::vector<VECTOR2> corners;
        const char* report;
    };
    // The reports contain the case name, which is also given to the spawner, so renaming a case
    // means changing its report too.
    const CASE cases[] = {
        {"two corners", {{0, 0}, {1, 0}}, "SPAWNERAREA::SpawnObject> Area not defined for spawner two corners"},
        {"corners on a line", {{0, 0}, {1, 1}, {3, 3}, {2, 2}},
         "SPAWNERAREA::SpawnObject> Area has no interior for spawner corners on a line"},
        {"corners on an axis", {{0, 0}, {1, 0}, {2, 0}},
         "SPAWNERAREA::SpawnObject> Area has no interior for spawner corners on an axis"},
        {"one point", {{4, 4}, {4, 4}, {4, 4}}, "SPAWNERAREA::SpawnObject> Area has no interior for spawner one point"},
        {"corner not a number", {{0, 0}, {1, 0}, {std::nanf(""), 1}},
         "SPAWNERAREA::SpawnObject> Area has no interior for spawner corner not a number"},
    };
    float stamp = 0.0f;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNERAREA* s = Spawner<SPAWNERAREA>(c.name);
        for (size_t i = 0; i < c.corners.size(); ++i)
            s->SetSpawnAreaPos(int32_t(i), c.corners[i]);
        // Waits of 1.5 s at 0.5 s steps: tries at steps 0, 2 and 4.
        s->SetWaitTime(VECTOR2(1.5f, 1.5f));
        errors.Take();
        for (int step = 0; step < 5; ++step)
            s->Tick(0.5f, stamp += 1.0f);
        EXPECT_EQ(s->GetSpawnCount(), 0);
        // Three reports mean that a failed try starts a new wait just as a spawn does. If the wait
        // stayed used up, all five steps would try and the count would be 5.
        EXPECT_EQ(std::count(errors.messages.begin(), errors.messages.end(), std::string(c.report)), 3);
    }
}

// A try on corners in which the full number of draws found no point draws nothing until the
// corners change; polygons with fewer draws a try (more corners) draw once a step.
TEST_F(SpawnerPlacement, AreaWhoseDrawsAllMissIsNotDrawnInAgainUntilItsCornersChange)
{
    const float nan = std::nanf("");
    // Whether a try moved the random sequence: the next two numbers after it against a fresh seed's.
    const auto tryDraws = [](SPAWNERAREA* s) {
        // Seeds, tries, and takes the next two numbers; then seeds alike and takes two without a
        // try. If the try drew nothing, both pairs are equal. Comparing two numbers instead of one
        // makes a chance match after real draws far less likely.
        SeedRandom(77);
        // Also requires the try to fail, so this helper fits only areas without an interior.
        EXPECT_EQ(s->SpawnObject(), nullptr);
        const int a = Random15(), b = Random15();
        SeedRandom(77);
        const int fa = Random15(), fb = Random15();
        return a != fa || b != fb;
    };
    struct CASE {
        const char* name;
        std::vector<VECTOR2> corners; // no interior, not on one line
        bool keptAsEmpty;             // the second try draws nothing
        int32_t fixIndex;             // this corner set to fixCorner gives an interior
        VECTOR2 fixCorner;
    };
    // Spikes out of (0, 0) and back: level ones are never crossed, and a vertical one is crossed
    // at x = 0 exactly both ways, so no candidate is ever inside.
    const CASE cases[] = {
        {"spikes", {{0, 0}, {2, 0}, {0, 0}, {0, 2}}, true, 2, {2, 2}},
        {"a corner not a number", {{0, 0}, {1, 0}, {nan, 1}}, true, 2, {0, 1}},
        // Twelve corners: 8,333 draws a try, once a step.
        {"six spikes",
         {{0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}, {-1, 0}, {0, 0}, {0, -1}, {0, 0}, {2, 0}, {0, 0}, {0, 2}},
         false, 2, {1, 1}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNERAREA* s = Spawner<SPAWNERAREA>(c.name);
        for (size_t i = 0; i < c.corners.size(); ++i)
            s->SetSpawnAreaPos(int32_t(i), c.corners[i]);
        errors.Take();
        // SpawnObject is called directly here and no Tick passes a stamp in, so the test sets the
        // step's stamp by hand.
        s->currentStamp = 1.0f;
        EXPECT_TRUE(tryDraws(s)) << "the first try draws";
        // Holds for all three cases, also the twelve corners: within one step, corners whose draws
        // have missed are not drawn in twice.
        EXPECT_FALSE(tryDraws(s)) << "a second try in the same step";
        s->currentStamp = 2.0f;
        // Here the cases part: corners kept as empty still draw nothing, while the six spikes get
        // a fresh set of draws because the stamp has changed.
        EXPECT_EQ(tryDraws(s), !c.keptAsEmpty) << "a try in the next step";
        const std::string report = std::string("SPAWNERAREA::SpawnObject> Area has no interior for spawner ") + c.name;
        // The tries that drew nothing are counted too: skipping the draws does not skip the
        // message.
        EXPECT_EQ(std::count(errors.messages.begin(), errors.messages.end(), report), 3) << "every try reports";
        // Changed corners are drawn in again, and a real area gives a spawn.
        s->SetSpawnAreaPos(c.fixIndex, c.fixCorner);
        SeedRandom(3);
        // The stamp is still 2, the step in which the previous try failed, so the changed corner
        // alone has to lift the hold. For the first case it turns (0, 0), (2, 0), (0, 0), (0, 2)
        // into a 2 by 2 square.
        ACTOR* a = s->SpawnObject();
        ASSERT_NE(a, nullptr);
        scene.RemoveActor(a);
        // Back to the corners known empty, in a later step.
        s->SetSpawnAreaPos(c.fixIndex, c.corners[size_t(c.fixIndex)]);
        s->currentStamp = 3.0f;
        // Restoring the old corners does not make them count as new: the first two cases draw
        // nothing although a spawn succeeded in between. The six spikes, not kept as empty, draw
        // again in this new step.
        EXPECT_EQ(tryDraws(s), !c.keptAsEmpty);
    }
}

TEST_F(SpawnerPlacement, AreaCornerList)
{
    SPAWNERAREA* s = Spawner<SPAWNERAREA>("area");
    // Setting index 5 on an empty list grows it to six entries and fills 0 to 4 with zero corners.
    s->SetSpawnAreaPos(5, VECTOR2(7, 8));
    ASSERT_EQ(s->SpawnAreaPosCount(), 6);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s->GetSpawnAreaPos(i), VECTOR2(0, 0)) << i;
    EXPECT_EQ(s->GetSpawnAreaPos(5), VECTOR2(7, 8));
    // Reading outside the list gives a zero corner and does not grow it: the count checked further
    // down is still 6.
    EXPECT_EQ(s->GetSpawnAreaPos(6), VECTOR2(0, 0)) << "beyond the list";
    EXPECT_EQ(s->GetSpawnAreaPos(-1), VECTOR2(0, 0));
    // An index this large is refused with a report before the list changes.
    s->SetSpawnAreaPos(1000, VECTOR2(1, 1));
    EXPECT_TRUE(Reported("SPAWNERAREA::SetSpawnAreaPos> index 1000 out of range for area"));
    EXPECT_EQ(s->SpawnAreaPosCount(), 6);

    // A copy takes the other's corners and keeps its own beyond them.
    SPAWNERAREA* other = Spawner<SPAWNERAREA>("other");
    other->SetSpawnAreaPos(0, VECTOR2(1, 2));
    other->SetSpawnAreaPos(1, VECTOR2(3, 4));
    // The other has two corners, so entries 0 and 1 are overwritten and 2 to 5 stay. The list does
    // not shrink to the source's length.
    ASSERT_TRUE(s->CopyFrom(other));
    EXPECT_EQ(s->SpawnAreaPosCount(), 6);
    EXPECT_EQ(s->GetSpawnAreaPos(0), VECTOR2(1, 2));
    EXPECT_EQ(s->GetSpawnAreaPos(1), VECTOR2(3, 4));
    EXPECT_EQ(s->GetSpawnAreaPos(5), VECTOR2(7, 8));
    // The pivot converts with the spawner's frame both ways.
    s->SetPos(VECTOR3(1, 2, 3));
    s->SetScale(VECTOR3(2, 2, 2));
    s->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    // Scale comes first, then the turn, then the move: (1, 0, 0) becomes (2, 0, 0), the yaw of 90
    // degrees takes it to (0, 0, -2), and adding (1, 2, 3) gives (1, 2, 1).
    const VECTOR3 w = s->pivot->LocalToWorld(VECTOR3(1, 0, 0));
    EXPECT_NEAR(w.x, 1.0f, 1e-5f);
    EXPECT_NEAR(w.z, 1.0f, 1e-5f);
    // Undoes the same steps in reverse and must return to (1, 0, 0), which also shows that the
    // scale is divided out again.
    const VECTOR3 back = s->pivot->WorldToLocal(w);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
}

} // namespace

// Spawners without a session: generated names, the timer and its limits, template choice and
// orientation, the life cycle of live spawns and the scripts, and the commands.
#include "ScriptRunRecorder.h"
#include "SceneWorld.h"
#include "Scene/Spawner.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/SafeIndex.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vossik_test {
namespace {

constexpr int32_t kType = kScriptTypeCount - 1;

SCRIPTVALUE Script(const char* text) { return MakeScriptValue(text, kType); }

class Spawner : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_CmdMgr;
        interpreter = new SCRIPTRUNRECORDER();
        ASSERT_TRUE(manager.RegisterInterpreter(kType, interpreter));
        g_CmdMgr = &manager;
        spawner = MakeSpawner("door");
    }
    void TearDown() override { g_CmdMgr = saved; }

    SPAWNERSINGLE* MakeSpawner(const char* name)
    {
        auto* s = static_cast<SPAWNERSINGLE*>(world.scene.CreateActor(SPAWNERSINGLE::s_actorTypeIndex));
        s->SetName(name);
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        return s;
    }
    // A template actor told apart from the others by its z-order.
    ACTOR* Template(const char* name, int32_t zSort = 0)
    {
        LOGACTOR* a = world.Make(name);
        a->SetZSort(zSort);
        a->SetIsTemplate(true);
        return a;
    }
    void Step(float dt)
    {
        stamp += 1.0f;
        spawner->Tick(dt, stamp);
    }
    std::vector<std::string> LiveNames() const
    {
        std::vector<std::string> names;
        for (const SAFEID& id : spawner->liveSpawns)
            if (ACTOR* a = world.scene.GetActor(id))
                names.emplace_back(a->GetName());
        return names;
    }
    ACTOR* Live(size_t i) const { return world.scene.GetActor(spawner->liveSpawns.at(i)); }
    SRESULT Command(CMDBASE* object, const char* name, std::vector<SRESULT> args)
    {
        const CMDINFO* row = FindCommand(object->GetTypeId(), name);
        SRESULT result;
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        args.insert(args.begin(), SRESULT());
        args.front().SetString(name);
        object->RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kType, SAFEID()));
        return result;
    }

    SCENEWORLD world;
    CMDMGR manager;
    CMDMGR* saved = nullptr;
    SCRIPTRUNRECORDER* interpreter = nullptr;
    SPAWNERSINGLE* spawner = nullptr;
    float stamp = 0.0f;
};

SRESULT Str(const char* s)
{
    SRESULT r;
    r.SetString(s);
    return r;
}

TEST_F(Spawner, GeneratedNamesCountOnAndTakenNamesGetASuffix)
{
    Template("tpl");
    std::vector<std::string> names;
    for (int i = 0; i < 101; ++i) {
        ACTOR* a = spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
        ASSERT_NE(a, nullptr);
        names.emplace_back(a->GetName());
    }
    EXPECT_EQ(names[0], "door_spw_00");
    EXPECT_EQ(names[9], "door_spw_09");
    EXPECT_EQ(names[99], "door_spw_99");
    EXPECT_EQ(names[100], "door_spw_100");
    spawner->MarkSpawningDone();
    EXPECT_TRUE(spawner->HasStarted() && spawner->IsFinished());
    EXPECT_STREQ(spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f)->GetName(), "door_spw_1000");

    world.Make("taken");
    EXPECT_STREQ(spawner->Spawn("tpl", "taken", VECTOR3(), QUATERNION(), 1.0f)->GetName(), "taken_001");
    EXPECT_STREQ(spawner->Spawn("tpl", "taken", VECTOR3(), QUATERNION(), 1.0f)->GetName(), "taken_002");
    // A spawn is a live, active non-template copy placed as asked, its spawner linked.
    ACTOR* placed = spawner->Spawn("tpl", "placed", VECTOR3(1, 2, 3), QUATERNION::FromAngles(90, 0, 0), 2.0f);
    EXPECT_FALSE(placed->GetIsTemplate());
    EXPECT_TRUE(placed->IsActive());
    EXPECT_EQ(placed->spawner, spawner->id);
    EXPECT_EQ(placed->GetPos(), VECTOR3(1, 2, 3));
    EXPECT_EQ(placed->GetScale(), VECTOR3(2, 2, 2));
    EXPECT_EQ(spawner->GetSpawnCount(), 105);

    EXPECT_EQ(spawner->Spawn("nothing", nullptr, VECTOR3(), QUATERNION(), 1.0f), nullptr);
    EXPECT_TRUE(world.Reported("Could not spawn from NULL template! spawner:door  templateName:nothing)"));
}

// The scene's rule for telling names apart: case ignored, the first 511 characters.
std::string NameKey(const std::string& name)
{
    std::string key = name.substr(0, size_t(kSafeIndexNameCompare));
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Names of every length up to past the compared characters, each numbered again and again while
// all earlier answers stay taken: every answer is new to the scene's rule, at most one more name
// is asked about than are taken, and a name with room for its suffix reads name_NNN.
TEST(SpawnerNames, NumberedNamesStayApartAndTheSearchIsBounded)
{
    // Length and rounds: past the thousandth number where the cut moves by a character.
    const std::pair<size_t, int> cases[] = {{4, 40},   {505, 40},  {506, 40}, {507, 1002},
                                            {508, 40}, {510, 1002}, {511, 40}, {600, 40}};
    for (const auto& [length, rounds] : cases) {
        std::string name(length, 'a');
        for (size_t i = 0; i < length; ++i)
            name[i] = char('a' + (i * 7 + length) % 26);
        std::set<std::string> taken{NameKey(name)};
        for (int round = 1; round <= rounds; ++round) {
            int asked = 0;
            char out[kNumberedNameSize];
            const int32_t number = NumberedSpawnName(name.c_str(), 1, int32_t(taken.size()),
                                                     [&](const char* candidate) {
                                                         ++asked;
                                                         // Any case: the rule ignores it.
                                                         return taken.count(NameKey(candidate)) > 0;
                                                     },
                                                     out);
            ASSERT_EQ(number, round) << length;
            ASSERT_LE(asked, int(taken.size()) + 1) << length << " round " << round;
            const std::string given(out);
            ASSERT_LE(given.size(), size_t(kSafeIndexNameCompare)) << length;
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%03d", round);
            ASSERT_EQ(given.substr(given.size() - std::strlen(suffix)), suffix) << length;
            ASSERT_EQ(given.compare(0, given.size() - std::strlen(suffix), name, 0,
                                    given.size() - std::strlen(suffix)),
                      0)
                << length << ": the name's own start, cut only for room";
            if (length + std::strlen(suffix) <= size_t(kSafeIndexNameCompare)) {
                ASSERT_EQ(given, name + suffix);
            }
            ASSERT_TRUE(taken.insert(NameKey(given)).second) << length << " round " << round;
        }
    }
    // Names that agree in their stem are numbered alike (the scene keeps its record by the stem).
    {
        std::string longer(510, 'q');
        longer[300] = 'r';
        const std::string stem = longer.substr(0, kNumberedNameStem);
        for (const int32_t first : {1, 999, 1000, 6001}) {
            char a[kNumberedNameSize];
            char b[kNumberedNameSize];
            NumberedSpawnName(longer.c_str(), first, 0, [](const char*) { return false; }, a);
            NumberedSpawnName(stem.c_str(), first, 0, [](const char*) { return false; }, b);
            EXPECT_STREQ(a, b) << first;
        }
    }
    // Started further on: the lower numbers are not asked about.
    std::vector<std::string> asked;
    char out[kNumberedNameSize];
    EXPECT_EQ(NumberedSpawnName("door", 7, 3,
                                [&](const char* c) {
                                    asked.emplace_back(c);
                                    return asked.size() < 2;
                                },
                                out),
              8);
    EXPECT_EQ(asked, (std::vector<std::string>{"door_007", "door_008"}));
    // Every name refused, as a table that answers all would: 0, inUse + 1 asked.
    asked.clear();
    EXPECT_EQ(NumberedSpawnName("door", 1, 5, [&](const char* c) { return asked.emplace_back(c), true; }, out), 0);
    EXPECT_EQ(asked.size(), size_t(6));
}

// The scene's record of numbers known taken is dropped when a name comes free, by a removal or a
// rename, so numbered spawns still take the first free number.
TEST_F(Spawner, ANumberFreedByARemovalOrARenameIsTakenAgain)
{
    Template("tpl");
    world.Make("taken");
    auto spawn = [this] { return std::string(spawner->Spawn("tpl", "taken", VECTOR3(), QUATERNION(), 1.0f)->GetName()); };
    EXPECT_EQ(spawn(), "taken_001");
    EXPECT_EQ(spawn(), "taken_002");
    EXPECT_EQ(spawn(), "taken_003");
    EXPECT_EQ(world.scene.NumberingStart("taken"), 4);
    world.scene.RemoveActor(world.scene.FindActor("taken_002"));
    EXPECT_EQ(world.scene.NumberingStart("taken"), 1);
    EXPECT_EQ(spawn(), "taken_002");
    world.scene.FindActor("taken_001")->SetName("elsewhere");
    EXPECT_EQ(spawn(), "taken_001");
    EXPECT_EQ(spawn(), "taken_004");
    // Names only added (a new actor named into the numbering): the record still answers right.
    world.Make("taken_005");
    EXPECT_EQ(spawn(), "taken_006");
    world.scene.DeleteAllActors();
    EXPECT_EQ(world.scene.NumberingStart("taken"), 1);
}

// Spawners spawning copies of a spawner, each copy spawning the next generation, until the
// generated names fill the name buffer; then several spawns from each of the deepest copies give
// names that the scene tells apart, each within the compared characters, every spawn findable by
// its own name.
TEST_F(Spawner, SpawnsOfSpawnsKeepApartWhenTheirNamesFillTheBuffer)
{
    std::vector<SPAWNERSINGLE*> chain{spawner};
    while (std::strlen(chain.back()->GetName()) < 510) {
        auto* next = dynamic_cast<SPAWNERSINGLE*>(chain.back()->Spawn("door", nullptr, VECTOR3(), QUATERNION(), 1.0f));
        ASSERT_NE(next, nullptr);
        // Generated names are cut at 510 characters.
        ASSERT_EQ(std::string(next->GetName()), (std::string(chain.back()->GetName()) + "_spw_00").substr(0, 510));
        chain.push_back(next);
    }
    ASSERT_EQ(std::strlen(chain.back()->GetName()), size_t(510));
    std::set<std::string> keys;
    for (SPAWNERSINGLE* s : chain)
        ASSERT_TRUE(keys.insert(NameKey(s->GetName())).second);
    // The deepest copies' generated names are all cut to the same 510 characters: each further
    // spawn of that name is numbered. Grandchildren spawn from the numbered ones too.
    std::vector<SPAWNERSINGLE*> parents(chain.end() - 3, chain.end());
    for (int round = 0; round < 3; ++round) {
        std::vector<SPAWNERSINGLE*> children;
        for (SPAWNERSINGLE* parent : parents)
            for (int i = 0; i < 60; ++i) {
                auto* a = dynamic_cast<SPAWNERSINGLE*>(parent->Spawn("door", nullptr, VECTOR3(), QUATERNION(), 1.0f));
                ASSERT_NE(a, nullptr);
                const std::string given = a->GetName();
                ASSERT_LE(given.size(), size_t(kSafeIndexNameCompare)) << "round " << round;
                ASSERT_TRUE(keys.insert(NameKey(given)).second) << given.substr(given.size() - 12);
                ASSERT_EQ(world.scene.FindActor(given.c_str()), a);
                if (i < 2)
                    children.push_back(a);
            }
        parents = children;
    }
    EXPECT_EQ(int(keys.size()), int(chain.size()) + 3 * 60 + 6 * 60 + 12 * 60);
}

// One case of the timer: the steps in which spawns happen (a step index per spawn) and the step
// in which the end script runs (-1: none).
struct TIMINGCASE {
    const char* name;
    VECTOR2 waitTime;
    float dt;
    int steps;
    int32_t maxSpawns;
    int32_t maxOnScreen;
    float maxSpawnTime;
    int removeFirstAtStep; // -1: none
    std::vector<int> spawnSteps;
    int endStep;
    float spawnTime; // after the last step
};

TEST_F(Spawner, TimerAndLimits)
{
    const TIMINGCASE cases[] = {
        // The first spawn in the first step; a wait counts from the spawn's step minus its dt.
        {"fixed wait", {1, 1}, 0.25f, 10, -1, -1, 0, -1, {0, 3, 6, 9}, -1, 2.5f},
        {"wait of one step", {1, 1}, 0.5f, 5, -1, -1, 0, -1, {0, 1, 2, 3, 4}, -1, 2.5f},
        {"large dt spawns several", {2, 3}, 5.0f, 2, 4, -1, 0, -1, {0, 0, 0, 0}, 0, 5.0f},
        {"MaxSpawns ends in the third spawn's step", {1, 1}, 0.5f, 6, 3, -1, 0, -1, {0, 1, 2}, 2, 1.5f},
        {"MaxSpawnTime", {1, 1}, 0.25f, 8, -1, -1, 1.0f, -1, {0, 3}, 4, 1.25f},
        {"no wait: one spawn per step", {0, 0}, 0.25f, 4, -1, -1, 0, -1, {0, 1, 2, 3}, -1, 1.0f},
        // Blocked while two are alive: neither spawns nor SpawnTime grows until one goes.
        {"MaxSpawnsOnScreen", {1, 1}, 0.25f, 12, -1, 2, 0, 8, {0, 3, 10}, -1, 1.75f},
    };
    for (const TIMINGCASE& c : cases) {
        SCOPED_TRACE(c.name);
        spawner = MakeSpawner(c.name);
        Template("tpl");
        spawner->SetSpawnObjectName(0, LITESTRING("tpl"));
        spawner->SetWaitTime(c.waitTime);
        spawner->SetMaxSpawns(c.maxSpawns);
        spawner->SetMaxSpawnsOnScreen(c.maxOnScreen);
        spawner->SetMaxSpawnTime(c.maxSpawnTime);
        spawner->SetOnEndSpawn(Script("end"));
        interpreter->runs.clear();
        std::vector<int> spawnSteps;
        int endStep = -1;
        for (int step = 0; step < c.steps; ++step) {
            if (step == c.removeFirstAtStep)
                world.scene.RemoveActor(Live(0));
            const int32_t before = spawner->GetSpawnCount();
            Step(c.dt);
            for (int32_t n = before; n < spawner->GetSpawnCount(); ++n)
                spawnSteps.push_back(step);
            if (endStep < 0 && !interpreter->runs.empty() && interpreter->runs.back() == "end@" + std::string(c.name))
                endStep = step;
        }
        EXPECT_EQ(spawnSteps, c.spawnSteps);
        EXPECT_EQ(endStep, c.endStep);
        EXPECT_FLOAT_EQ(spawner->spawnTime, c.spawnTime);
        world.scene.DeleteAllActors();
    }
}

TEST_F(Spawner, DrawnWaitsSpaceTheSpawns)
{
    Template("tpl");
    spawner->SetSpawnObjectName(0, LITESTRING("tpl"));
    SeedRandom(7);
    constexpr float kDt = 0.1f;
    std::vector<int> spawnSteps;
    for (int step = 0; step < 1000; ++step) {
        const int32_t before = spawner->GetSpawnCount();
        Step(kDt);
        ASSERT_LE(spawner->GetSpawnCount() - before, 1);
        if (spawner->GetSpawnCount() > before)
            spawnSteps.push_back(step);
    }
    ASSERT_GE(spawnSteps.size(), 30u);
    EXPECT_EQ(spawnSteps[0], 0);
    // Each spawn drew the wait that spaces it from the next one, in [w - dt, w).
    SeedRandom(7);
    for (size_t i = 0; i + 1 < spawnSteps.size(); ++i) {
        const double w = 2.0 + Random15() / 32767.0;
        const double gap = (spawnSteps[i + 1] - spawnSteps[i]) * double(kDt);
        EXPECT_GE(gap, w - kDt - 1e-4) << i;
        EXPECT_LT(gap, w + 1e-4) << i;
    }
}

TEST_F(Spawner, TemplatesAreTheLeadingNamesOfActors)
{
    Template("a", 1);
    Template("b", 2);
    Template("c", 3);
    const char* names[] = {"a", "b", "x", "c"};
    for (int32_t i = 0; i < 4; ++i)
        spawner->SetSpawnObjectName(i, LITESTRING(names[i]));
    spawner->SetWaitTime(VECTOR2(0.5f, 0.5f));
    for (int i = 0; i < 40; ++i)
        Step(0.25f);
    EXPECT_EQ(spawner->validTemplateCount, 2);
    std::vector<int32_t> seen(4, 0);
    for (size_t i = 0; i < spawner->liveSpawns.size(); ++i)
        ++seen[size_t(Live(i)->GetZSort())];
    EXPECT_EQ(seen[3], 0) << "c follows the unknown x";
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);

    // Three valid templates, seed 1: 41, 18467, 6334, 26500, 19169 pick 0, 1, 0, 2, 1.
    SPAWNERSINGLE* three = spawner = MakeSpawner("three");
    for (int32_t i = 0; i < 3; ++i)
        three->SetSpawnObjectName(i, LITESTRING(std::string(1, char('a' + i)).c_str()));
    three->SetWaitTime(VECTOR2(1.0f, 1.0f));
    SeedRandom(1);
    for (int i = 0; i < 5; ++i)
        Step(0.5f);
    std::vector<int32_t> picked;
    for (size_t i = 0; i < three->liveSpawns.size(); ++i)
        picked.push_back(Live(i)->GetZSort() - 1);
    EXPECT_EQ(picked, (std::vector<int32_t>{0, 1, 0, 2, 1}));

    SPAWNERSINGLE* none = spawner = MakeSpawner("none");
    none->SetSpawnObjectName(0, LITESTRING("x"));
    Step(0.5f);
    EXPECT_EQ(none->GetSpawnCount(), 0);
    EXPECT_TRUE(world.Reported("There are no valid actors configured in the SpawnObjectName attribute"));
}

TEST_F(Spawner, SpawnOrientationAndScale)
{
    struct CASE {
        const char* name;
        bool useSpawnerAngleScale, useRandomAngle;
        float yaw;  // expected, degrees
        float size; // expected uniform scale
    };
    // One template: the choice draws nothing, so the random yaw takes seed 1's first value.
    const float drawnYaw = float(10.0 + (41 / 32767.0) * 10.0);
    const CASE cases[] = {
        {"spawner's own placement", false, false, 30.0f, 1.0f},
        {"spawner's angle and scale", true, false, 30.0f, 2.0f},
        {"random yaw", false, true, drawnYaw, 1.0f},
        {"spawner's angle wins over random", true, true, 30.0f, 2.0f},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNERSINGLE* s = spawner = MakeSpawner(c.name);
        Template("tpl");
        s->SetSpawnObjectName(0, LITESTRING("tpl"));
        s->SetAng(QUATERNION::FromAngles(30.0f, 0.0f, 0.0f));
        s->SetScale(VECTOR3(2.0f, 3.0f, 4.0f));
        s->SetUseSpawnerAngleScale(c.useSpawnerAngleScale);
        s->SetUseRandomAngle(c.useRandomAngle);
        s->SetRandomAngleRange(VECTOR2(10.0f, 20.0f));
        SeedRandom(1);
        ACTOR* a = s->SpawnObject();
        ASSERT_NE(a, nullptr);
        const QUATERNION expected = QUATERNION::FromAngles(c.yaw, 0.0f, 0.0f);
        EXPECT_NEAR(a->GetRotation().y, expected.y, 1e-6f);
        EXPECT_NEAR(a->GetRotation().w, expected.w, 1e-6f);
        EXPECT_EQ(a->GetScale(), VECTOR3(c.size, c.size, c.size));
        world.scene.DeleteAllActors();
    }
}

TEST_F(Spawner, ANonTemplateNamedAtRunTimeIsReportedAndUsed)
{
    world.Make("plain");
    spawner->SetSpawnObjectName(0, LITESTRING("plain"));
    EXPECT_FALSE(world.Reported("is not a template")) << "not reported before the spawner is created";
    spawner->OnCreate();
    spawner->SetSpawnObjectName(0, LITESTRING("plain"));
    EXPECT_TRUE(world.Reported("The actor plain is not a template, you shouldn't use it as a spawn object for door"));
    Step(0.1f);
    EXPECT_EQ(spawner->GetSpawnCount(), 1);
}

TEST_F(Spawner, AllKilledRunsOnceAfterFinishing)
{
    Template("tpl");
    spawner->SetOnAllKilled(Script("killed"));
    spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    ACTOR* third = world.Make("adopted");
    world.scene.RemoveActor(Live(0));
    spawner->FinishSpawning();
    EXPECT_TRUE(interpreter->runs.empty());
    world.scene.RemoveActor(Live(0));
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"killed@door"}));
    spawner->AddToSpawner(third);
    world.scene.RemoveActor(third);
    EXPECT_EQ(interpreter->runs.size(), 1u) << "later removals run nothing";

    // Finishing with none alive never runs it.
    SPAWNERSINGLE* empty = spawner = MakeSpawner("empty");
    empty->SetOnAllKilled(Script("killed"));
    empty->FinishSpawning();
    Step(0.1f);
    EXPECT_EQ(interpreter->runs.size(), 1u);
    EXPECT_TRUE(empty->AreAllKilled());
}

TEST_F(Spawner, RestartKeepsOrRemovesTheLiveSpawns)
{
    Template("tpl");
    spawner->SetSpawnObjectName(0, LITESTRING("tpl"));
    spawner->SetWaitTime(VECTOR2(1, 1));
    spawner->SetMaxSpawnsOnScreen(2);
    spawner->SetKillMySpawns(false);
    spawner->SetOnStartSpawn(Script("start"));
    for (int i = 0; i < 8; ++i)
        Step(0.5f);
    ASSERT_EQ(spawner->GetLiveSpawnCount(), 2);
    spawner->Restart();
    EXPECT_FALSE(spawner->HasStarted());
    EXPECT_EQ(spawner->GetSpawnCount(), 0);
    for (int i = 0; i < 4; ++i)
        Step(0.5f);
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 2) << "kept spawns still count toward the limit";
    EXPECT_EQ(spawner->GetSpawnCount(), 0);
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"start@door", "start@door"}));

    spawner->SetKillMySpawns(true);
    spawner->Restart();
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 0);
    EXPECT_EQ(world.scene.FindActor("door_spw_00"), nullptr);
}

// Removed while the scene is locked and activated again before the unlock, the spawner
// deactivates in the flush and removes its spawns under a lock of its own: that inner flush
// must not delete the spawner too.
TEST_F(Spawner, RemovedDuringALockTakesItsSpawnsAlongInTheFlush)
{
    Template("tpl");
    spawner->SetActive(true);
    const SAFEID first = spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f)->id;
    const SAFEID second = spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f)->id;
    const SAFEID self = spawner->id;
    world.scene.Lock();
    world.scene.RemoveActor(spawner);
    spawner->SetActive(true);
    world.scene.Unlock();
    EXPECT_EQ(world.scene.GetActor(self), nullptr);
    EXPECT_EQ(world.scene.GetActor(first), nullptr);
    EXPECT_EQ(world.scene.GetActor(second), nullptr);
}

TEST_F(Spawner, RemovalsWaitForTheLockAndDeactivationKills)
{
    Template("tpl");
    for (int i = 0; i < 3; ++i)
        spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    world.scene.Lock();
    spawner->RemoveAllSpawns();
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 3) << "the list stays while the scene is locked";
    world.scene.Unlock();
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 0);
    EXPECT_EQ(world.scene.FindActor("door_spw_01"), nullptr);

    spawner->SetActive(true);
    spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    spawner->SetActive(false);
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 0);
    EXPECT_EQ(world.scene.FindActor("door_spw_03"), nullptr);

    // Without KillMySpawns the spawns outlive the spawner and no longer report back.
    spawner->SetKillMySpawns(false);
    ACTOR* survivor = spawner->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    spawner->SetActive(true);
    spawner->SetActive(false);
    ASSERT_EQ(world.scene.GetActor(survivor->id), survivor);
    world.scene.RemoveActor(spawner);
    EXPECT_FALSE(survivor->spawner.IsSet());
    world.errors.Take();
    world.scene.RemoveActor(survivor);
    EXPECT_FALSE(world.Reported("Calling my spawner"));
}

TEST_F(Spawner, CommandsReachTheSpawner)
{
    Template("tpl");
    spawner->SetSpawnObjectName(0, LITESTRING("tpl"));
    ACTOR* first = spawner->Spawn("tpl", "first", VECTOR3(), QUATERNION(), 1.0f);
    spawner->Spawn("tpl", "second", VECTOR3(), QUATERNION(), 1.0f);
    first->SetActive(false);
    EXPECT_TRUE(Command(spawner, "Message", {Str("hello")}).GetBool());
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"hello@second"})) << "active spawns only";

    // AddToSpawner adopts without OnSpawned; an actor with a spawner stays where it is.
    spawner->SetTargetCommand(Script("target"));
    interpreter->runs.clear();
    ACTOR* loose = world.Make("loose");
    spawner->AddToSpawner(loose);
    SPAWNERSINGLE* other = MakeSpawner("other");
    other->AddToSpawner(loose);
    EXPECT_TRUE(interpreter->runs.empty());
    EXPECT_EQ(loose->spawner, spawner->id);
    EXPECT_EQ(other->GetLiveSpawnCount(), 0);
    EXPECT_EQ(spawner->GetSpawnCount(), 3);

    SRESULT where, angles;
    where.SetV3(VECTOR3(4, 5, 6));
    angles.SetANG(QUATERNION::FromAngles(0, 0, 0));
    SRESULT flag;
    flag.SetBool(true);
    EXPECT_TRUE(Command(spawner, "Spawn", {Str("tpl"), Str("named"), where, angles, flag}).GetBool());
    ACTOR* named = world.scene.FindActor("named");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetPos(), VECTOR3(4, 5, 6));
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"target@named"}));
    const int32_t count = spawner->GetSpawnCount();
    Command(spawner, "Spawn", {Str(""), Str("unnamed"), where, angles, flag});
    EXPECT_EQ(spawner->GetSpawnCount(), count) << "no template name, no spawn";
    Command(spawner, "Spawn", {Str("tpl")});
    EXPECT_EQ(spawner->GetSpawnCount(), count + 1) << "fewer arguments: SpawnObject";
    EXPECT_NE(world.scene.FindActor("door_spw_00"), nullptr);

    SRESULT on;
    on.SetBool(true);
    Command(spawner, "Pause", {on});
    EXPECT_TRUE(spawner->IsPaused());
    Step(5.0f);
    EXPECT_EQ(spawner->GetSpawnCount(), count + 1) << "paused: no timed spawn";
    Command(spawner, "FinishSpawning", {});
    EXPECT_TRUE(spawner->IsFinished());
    Command(spawner, "RemoveMySpawns", {});
    EXPECT_EQ(spawner->GetLiveSpawnCount(), 0);
    Command(spawner, "Restart", {});
    EXPECT_FALSE(spawner->IsFinished());
    EXPECT_FALSE(spawner->IsPaused());
}

TEST_F(Spawner, CopyTakesEverySetting)
{
    spawner->SetOnStartSpawn(Script("s"));
    spawner->SetKillMySpawns(false);
    spawner->SetWaitTime(VECTOR2(4, 5));
    spawner->SetMaxSpawns(7);
    spawner->SetSpawnObjectName(5, LITESTRING("late"));
    SPAWNERSINGLE* copy = MakeSpawner("copy");
    ASSERT_TRUE(copy->CopyFrom(spawner));
    EXPECT_STREQ(copy->GetOnStartSpawn().source.CStr(), "s");
    EXPECT_FALSE(copy->GetKillMySpawns());
    EXPECT_EQ(copy->GetWaitTime(), VECTOR2(4, 5));
    EXPECT_EQ(copy->GetMaxSpawns(), 7);
    EXPECT_EQ(copy->SpawnObjectNameCount(), 8);
    EXPECT_STREQ(copy->GetSpawnObjectName(5).CStr(), "late");
    EXPECT_STREQ(copy->GetSpawnObjectName(9).CStr(), "");
    EXPECT_FALSE(copy->CopyFrom(world.Make("plain")));
}

} // namespace
} // namespace vossik_test

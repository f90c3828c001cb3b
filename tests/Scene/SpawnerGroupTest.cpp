// Group spawners: the queries over their members, finding members by name, the step's limits,
// what passes on to the members, and the schedule of timed activations.
#include "ScriptRunRecorder.h"
#include "SceneWorld.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

// The last script type slot. SetUp registers the recorder under this number and Script() tags its
// values with it, so the two must match for a spawner's scripts to reach the recorder.
constexpr int32_t kType = kScriptTypeCount - 1;

SCRIPTVALUE Script(const char* text) { return MakeScriptValue(text, kType); }

class SpawnerGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_CmdMgr;
        interpreter = new SCRIPTRUNRECORDER();
        ASSERT_TRUE(manager.RegisterInterpreter(kType, interpreter));
        g_CmdMgr = &manager;
        // The template that members spawn from by name. DeleteAllActors takes it along with the
        // rest, so a test that empties the scene between cases has to make it again.
        LOGACTOR* tpl = world.Make("tpl");
        tpl->SetIsTemplate(true);
    }
    // Fixture members are destroyed in reverse order, so manager goes before world, whose
    // destructor still deletes actors. Putting the global back here keeps it from pointing at a
    // destroyed manager during that.
    void TearDown() override { g_CmdMgr = saved; }

    template <class T> T* Make(const char* name)
    {
        auto* s = static_cast<T*>(world.scene.CreateActor(T::s_actorTypeIndex));
        s->SetName(name);
        // Manual on both sides leaves switching on and off to a test's SetActive calls and to the
        // group holding the spawner.
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        return s;
    }
    // A single spawner of "tpl" spawning every wait, its end script "end".
    SPAWNERSINGLE* Member(const char* name, VECTOR2 wait = VECTOR2(1.0f, 1.0f), bool withTemplate = true)
    {
        SPAWNERSINGLE* s = Make<SPAWNERSINGLE>(name);
        if (withTemplate)
            s->SetSpawnObjectName(0, LITESTRING("tpl"));
        s->SetWaitTime(wait);
        s->SetOnEndSpawn(Script("end"));
        // The pointers are only good while the actors live; the ids outlast them, which Step
        // relies on after a removal. Both lists have to be cleared whenever the scene is emptied.
        spawners.push_back(s);
        spawnerIds.push_back(s->id);
        return s;
    }
    // The position in names becomes the slot index, and an empty string keeps its slot: {"A", "B",
    // "C", "", "D"} puts D at index 4. The members need not exist yet, since names are only looked
    // up on activation.
    template <class T = SPAWNERGROUPBASE> T* Group(const char* name, std::vector<const char*> names)
    {
        T* g = Make<T>(name);
        for (size_t i = 0; i < names.size(); ++i)
            g->SetSpawner(int32_t(i), LITESTRING(names[i]));
        g->SetOnEndSpawn(Script("end"));
        g->SetOnAllKilled(Script("killed"));
        return g;
    }
    // Every member steps, then the group (or the group first), all on one stamp.
    void Step(SPAWNERGROUPBASE* group, float dt, bool groupFirst = false)
    {
        // Grows by 1 whatever dt is, so the stamp tells one step from the next and is not a time.
        stamp += 1.0f;
        if (groupFirst)
            group->Tick(dt, stamp);
        // By id: a test may have removed a member.
        for (const SAFEID& id : spawnerIds)
            if (ACTOR* s = world.scene.GetActor(id); s && s->IsActive())
                s->Tick(dt, stamp);
        if (!groupFirst)
            group->Tick(dt, stamp);
    }
    std::vector<std::string> MemberNames(const SPAWNERGROUPBASE* g) const
    {
        std::vector<std::string> out;
        // The lookup's result is used unchecked, so this needs all members to be in the scene.
        // After a removal, the list has to be rebuilt through SetSpawner before it is called
        // again.
        for (const SAFEID& id : g->members)
            out.emplace_back(world.scene.GetActor(id)->GetName());
        return out;
    }
    SRESULT Command(CMDBASE* object, const char* name, bool value)
    {
        // The row is looked up by the object's own type, and the arguments carry the command's
        // name first and its value second. An unknown name records a failure without ending the
        // test and returns an empty result.
        const CMDINFO* row = FindCommand(object->GetTypeId(), name);
        SRESULT args[2];
        args[0].SetString(name);
        args[1].SetBool(value);
        SRESULT result;
        if (row)
            object->RunCommand(result, *row, CMDARGS(args, 2, kType, SAFEID()));
        else
            ADD_FAILURE() << "no command " << name;
        return result;
    }

    SCENEWORLD world;
    CMDMGR manager;
    CMDMGR* saved = nullptr;
    SCRIPTRUNRECORDER* interpreter = nullptr;
    std::vector<SPAWNERSINGLE*> spawners;
    std::vector<SAFEID> spawnerIds;
    float stamp = 0.0f;
};

// A member's state for the query table: flags, spawns made, and how many of them still live.
struct MEMBERSTATE {
    bool started, finished;
    // live may not exceed spawns: the test makes the spawns and then removes some until live
    // remain, so 2 and 1 means two made and one removed.
    int32_t spawns, live;
};

TEST_F(SpawnerGroup, QueriesCombineTheMembers)
{
    struct CASE {
        const char* name;
        MEMBERSTATE a, b;
        int32_t ownLive;
        bool hasStarted, isFinished;
        int32_t spawnCount, liveCount;
        bool allKilled;
    };
    // One started member is enough for the group to have started, but finishing takes both. Counts
    // add up, own spawns included: 2 + 1 made gives 3 in "one unfinished", and the single own
    // spawn counts as 1 made and 1 alive. All killed needs both a finished group and nothing
    // alive, which is why "one unfinished" is false with 0 alive.
    const CASE cases[] = {
        {"nothing started", {false, false, 0, 0}, {false, false, 0, 0}, 0, false, false, 0, 0, false},
        {"one started", {true, false, 2, 1}, {false, false, 0, 0}, 0, true, false, 2, 1, false},
        {"one unfinished", {true, true, 2, 0}, {true, false, 1, 0}, 0, true, false, 3, 0, false},
        {"all finished, a spawn alive", {true, true, 2, 1}, {true, true, 3, 0}, 0, true, true, 5, 1, false},
        {"all finished, none alive", {true, true, 2, 0}, {true, true, 1, 0}, 0, true, true, 3, 0, true},
        {"own spawn alive", {true, true, 0, 0}, {true, true, 0, 0}, 1, true, true, 1, 1, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SPAWNERGROUPBASE* g = Group("g", {"A", "B"});
        SPAWNERSINGLE* members[] = {Member("A"), Member("B")};
        const MEMBERSTATE* states[] = {&c.a, &c.b};
        // The group was made before A and B existed; activation is what resolves the names, so the
        // members have to be in the scene by now.
        g->SetActive(true);
        ASSERT_EQ(MemberNames(g), (std::vector<std::string>{"A", "B"}));
        for (int m = 0; m < 2; ++m) {
            for (int32_t i = 0; i < states[m]->spawns; ++i)
                members[m]->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
            // Removing a spawn lowers the live count but leaves the number of spawns made alone.
            // The loop ends because each removal takes the front id out of the live count.
            while (members[m]->GetLiveSpawnCount() > states[m]->live)
                world.scene.RemoveActor(world.scene.GetActor(members[m]->liveSpawns.front()));
            // Written directly and after the spawns, so the flags hold the case's values whatever
            // spawning did to them.
            members[m]->started = states[m]->started;
            members[m]->finished = states[m]->finished;
        }
        for (int32_t i = 0; i < c.ownLive; ++i)
            g->AddToSpawner(world.Make());
        EXPECT_EQ(g->HasStarted(), c.hasStarted);
        EXPECT_EQ(g->IsFinished(), c.isFinished);
        EXPECT_EQ(g->GetSpawnCount(), c.spawnCount);
        EXPECT_EQ(g->GetLiveSpawnCount(), c.liveCount);
        EXPECT_EQ(g->AreAllKilled(), c.allKilled);
        // Leaves nothing for the next case to find under the same names. The lists would otherwise
        // keep pointers to deleted actors, and the template has to come back because it was
        // deleted too.
        world.scene.DeleteAllActors();
        spawners.clear();
        spawnerIds.clear();
        world.Make("tpl")->SetIsTemplate(true);
    }
}

TEST_F(SpawnerGroup, MembersAreFoundByNameAndStaleOnesSkipped)
{
    Member("A");
    world.Make("plain");
    SPAWNERSINGLE* b = Member("B");
    SPAWNERSINGLE* c = Member("C");
    // Only two of the five slots give a member: "a" finds A because case is ignored, "plain" is an
    // actor but no spawner, "ghost" does not exist and the fourth slot is empty.
    SPAWNERGROUPBASE* g = Group("g", {"a", "plain", "ghost", "", "B"});
    EXPECT_TRUE(g->members.empty()) << "not before the first activation";
    EXPECT_TRUE(g->IsFinished()) << "no member yet";
    g->SetActive(true);
    EXPECT_EQ(MemberNames(g), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(world.errors.messages.empty()) << "names that find no spawner are skipped silently";

    // Once the group has been activated, a changed name rebuilds the members at once. Five names
    // already take 8 slots, so index 6 fits without growing.
    g->SetSpawner(6, LITESTRING("C"));
    EXPECT_EQ(MemberNames(g), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(g->SpawnerCount(), 8) << "names grow in fours";
    // An index out of range is reported and changes nothing on a write, while a read past the end
    // just gives an empty name.
    g->SetSpawner(24, LITESTRING("C"));
    EXPECT_TRUE(world.Reported("SPAWNERGROUPBASE::SetSpawner> index 24 out of range for g"));
    EXPECT_EQ(g->SpawnerCount(), 8);
    EXPECT_STREQ(g->GetSpawner(30).CStr(), "");

    b->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    c->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    c->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f);
    EXPECT_EQ(g->GetSpawnCount(), 3);
    // B made 1 spawn and C made 2. With C gone the sum falls from 3 to 1, but its id stays in
    // members until the next rebuild, so the size is still 3.
    world.scene.RemoveActor(c);
    EXPECT_EQ(g->GetSpawnCount(), 1) << "a member gone from the scene is skipped";
    EXPECT_EQ(g->members.size(), 3u);

    // Neither itself nor a group holding it can be a member: queries would never end.
    SPAWNERGROUPBASE* outer = Group("outer", {"g"});
    outer->SetActive(true);
    EXPECT_EQ(MemberNames(outer), (std::vector<std::string>{"g"}));
    g->SetSpawner(7, LITESTRING("outer"));
    // This overwrites the slot that held "a", so A drops out as well. C has left the scene, and g
    // and outer are refused, which leaves B alone.
    g->SetSpawner(0, LITESTRING("g"));
    EXPECT_EQ(MemberNames(g), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(world.Reported("SPAWNERGROUPBASE::BuildMembers> g would contain itself through outer, left out"));
    EXPECT_TRUE(world.Reported("SPAWNERGROUPBASE::BuildMembers> g would contain itself through g, left out"));
    // outer still counts through g down to B's one spawn, so refusing the cycle has not broken the
    // nesting that was valid.
    EXPECT_EQ(outer->GetSpawnCount(), 1);
}

// One step-by-step case of a group: what happens before a step, and the state after it as
// "live/spawned paused-members [L: held by the on-screen limit] [F: finished] clock".
struct STEPCASE {
    const char* name;
    std::vector<const char*> members; // the last one, "C", has no template: it never spawns
    // A case gives -1 for the limit it leaves out of play.
    int32_t maxOnScreen, maxGlobal;
    std::vector<std::function<void(SPAWNERGROUP*, std::vector<SPAWNERSINGLE*>&)>> before; // per step, may be empty
    std::vector<std::string> trace;
    std::vector<std::string> runs;
};

TEST_F(SpawnerGroup, StepHoldsBackAndFinishesByTheLimits)
{
    // Fills the steps without an action: three of these put pauseC before the fourth step and
    // killOneOfA before the fifth.
    auto none = [](SPAWNERGROUP*, std::vector<SPAWNERSINGLE*>&) {};
    auto pauseC = [this](SPAWNERGROUP*, std::vector<SPAWNERSINGLE*>& m) { Command(m[2], "Pause", true); };
    auto killOneOfA = [this](SPAWNERGROUP*, std::vector<SPAWNERSINGLE*>& m) {
        world.scene.RemoveActor(world.scene.GetActor(m[0]->liveSpawns.front()));
    };
    // Members step before the group checks its limit. In the on-screen case the third step brings
    // A and B to 2 spawns each; 4 reaches the limit, so both are paused and the clock stays at
    // 1.0. One removal leaves 3, which resumes them and lets the clock reach 1.5. In the seventh
    // step both spawn before the check, so 3 + 2 = 5 are alive, one over the limit, with 6 made.
    const STEPCASE cases[] = {
        {"no member", {}, -1, -1, {}, {"0/0 - F 0.0", "0/0 - F 0.0"}, {"killed@g"}},
        // A and B spawn every other step (a wait counts from the spawn's step less its dt); C never does, so the limit leaves it alone until a
        // Pause command, which the drop below the limit undoes too.
        {"on-screen limit",
         {"A", "B", "C"},
         4,
         -1,
         {none, none, none, pauseC, killOneOfA},
         {"2/2 - 0.5", "2/2 - 1.0", "4/4 AB L 1.0", "4/4 ABC L 1.0", "3/4 - 1.5", "3/4 - 2.0", "5/6 AB L 2.0"},
         {}},
        {"global limit",
         {"A", "B"},
         -1,
         10,
         {},
         {"2/2 - 0.5", "2/2 - 1.0", "4/4 - 1.5", "4/4 - 2.0", "6/6 - 2.5", "6/6 - 3.0", "8/8 - 3.5", "8/8 - 4.0",
          "10/10 - F 4.0", "10/10 - F 4.0", "10/10 - F 4.0"},
         {"end@g", "end@A", "end@B"}},
    };
    for (const STEPCASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SPAWNERSINGLE*> members;
        for (const char* name : c.members)
            members.push_back(Member(name, VECTOR2(1.5f, 1.5f), name[0] != 'C'));
        // Group reuses the case's names, so slot i and members[i] are the same spawner, and the
        // repetitions below line up with them.
        SPAWNERGROUP* g = Group<SPAWNERGROUP>("g", c.members);
        g->SetMaxSpawnsOnScreen(c.maxOnScreen);
        g->SetMaxSpawnsGlobal(c.maxGlobal);
        // Started by hand, so nothing is scheduled and the clock shows when it runs.
        for (int32_t i = 0; i < int32_t(c.members.size()); ++i)
            g->SetRepetitions(i, 0);
        for (SPAWNERSINGLE* m : members)
            m->SetActive(true);
        g->SetActive(true);
        // Drops whatever activation ran, so runs holds only what the steps cause.
        interpreter->runs.clear();
        std::vector<std::string> trace;
        for (size_t step = 0; step < c.trace.size(); ++step) {
            // Steps past the end of before get no action, so a case lists them only as far as its
            // last one.
            if (step < c.before.size())
                c.before[step](g, members);
            Step(g, 0.5f);
            std::string paused;
            for (SPAWNERSINGLE* m : members)
                if (m->IsPaused())
                    paused += m->GetName();
            char line[96];
            std::snprintf(line, sizeof line, "%d/%d %s%s%s %.1f", int(g->GetLiveSpawnCount()), int(g->GetSpawnCount()),
                          paused.empty() ? "-" : paused.c_str(), g->IsLimitPaused() ? " L" : "",
                          g->IsFinished() ? " F" : "", double(g->groupClock));
            trace.emplace_back(line);
        }
        EXPECT_EQ(trace, c.trace);
        // The list covers all steps, so it also shows that a script runs once: "no member" takes
        // two steps but has one "killed@g". The global case has no "killed" because its ten spawns
        // are still alive at the end.
        EXPECT_EQ(interpreter->runs, c.runs);
        world.scene.DeleteAllActors();
        spawners.clear();
        spawnerIds.clear();
        world.Make("tpl")->SetIsTemplate(true);
    }
}

TEST_F(SpawnerGroup, OperationsPassOnToTheMembers)
{
    SPAWNERSINGLE* a = Member("A");
    SPAWNERSINGLE* b = Member("B");
    SPAWNERGROUPBASE* g = Group("g", {"A", "B"});
    g->SetActive(true);
    a->SetActive(true);
    b->SetActive(true);
    // Gives the group, A and B one spawn each, so the group's counts go up by 3 and each source
    // can be checked by its own name.
    auto fill = [&] {
        LOGACTOR* own = world.Make("own");
        own->SetActive(true);
        g->AddToSpawner(own);
        a->Spawn("tpl", "a1", VECTOR3(), QUATERNION(), 1.0f);
        b->Spawn("tpl", "b1", VECTOR3(), QUATERNION(), 1.0f);
    };

    fill();
    // The null result and the unchanged 1 + 1 + 1 together show that the call neither spawned nor
    // passed on to a member.
    EXPECT_EQ(g->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f), nullptr);
    EXPECT_EQ(g->GetSpawnCount(), 3) << "the group spawns nothing itself";
    g->RunOnSpawns("hello", kType);
    // The group's own spawns come first, then those of the members in slot order.
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"hello@own", "hello@a1", "hello@b1"}));

    g->SetPaused(true);
    EXPECT_TRUE(g->IsPaused() && a->IsPaused() && b->IsPaused());
    g->SetPaused(false);
    EXPECT_FALSE(g->IsPaused() || a->IsPaused() || b->IsPaused());

    g->RemoveAllSpawns();
    EXPECT_EQ(g->GetLiveSpawnCount(), 0);
    EXPECT_EQ(world.scene.FindActor("own"), nullptr);
    EXPECT_EQ(world.scene.FindActor("b1"), nullptr);

    // Clears the "hello" runs so that only the end scripts are compared, the group's before its
    // members'.
    interpreter->runs.clear();
    g->FinishSpawning();
    EXPECT_EQ(interpreter->runs, (std::vector<std::string>{"end@g", "end@A", "end@B"}));
    EXPECT_TRUE(a->IsFinished() && b->IsFinished());

    g->MarkSpawningDone();
    // The casts give the braced list a single element type, so one loop can check the group and
    // both members for the same state.
    for (SPAWNERBASE* s : {static_cast<SPAWNERBASE*>(g), static_cast<SPAWNERBASE*>(a), static_cast<SPAWNERBASE*>(b)}) {
        EXPECT_EQ(s->spawnNameCounter, 1000) << s->GetName();
        EXPECT_TRUE(s->HasStarted() && s->IsFinished()) << s->GetName();
    }

    // Restart: own spawns and the members' go, the members are off and start over.
    fill();
    g->Restart();
    EXPECT_EQ(world.scene.FindActor("own"), nullptr);
    EXPECT_EQ(world.scene.FindActor("a1"), nullptr);
    EXPECT_FALSE(a->IsActive() || b->IsActive());
    EXPECT_FALSE(a->IsFinished() || a->HasStarted());
    // Restart also resets the number of spawns made, not just the live ones.
    EXPECT_EQ(g->GetSpawnCount(), 0);

    // Deactivation removes the spawns and switches the members off.
    a->SetActive(true);
    b->SetActive(true);
    fill();
    g->SetActive(false);
    EXPECT_EQ(g->GetLiveSpawnCount(), 0);
    EXPECT_FALSE(a->IsActive() || b->IsActive());
}

TEST_F(SpawnerGroup, ScheduleActivatesMembersAtTheirTimes)
{
    // Members spawn once when started and then wait long, so the start script marks each start.
    for (const char* name : {"A", "B", "C", "D"})
        Member(name, VECTOR2(100.0f, 100.0f))->SetOnStartSpawn(Script("start"));
    SPAWNERGROUP* g = Group<SPAWNERGROUP>("g", {"A", "B", "C", "", "D"});
    g->SetStartTime(0, 0.0f);
    g->SetStartTime(1, 10.0f);
    g->SetRepetitions(0, 1);
    g->SetRepetitions(1, 3);
    g->SetTimeBetween(0, 5.0f);
    g->SetTimeBetween(1, 2.0f);
    g->SetRepetitions(2, 0);
    // Index 2 is the highest one set, but settings grow in fours, so there are 4. Index 4 lies
    // beyond them and reads the defaults.
    EXPECT_EQ(g->SettingCount(), 4);
    // D at index 4 has no settings of its own: start 0, once, 5 s apart.
    EXPECT_EQ(g->GetStartTime(4), 0.0f);
    EXPECT_EQ(g->GetRepetitions(4), 1);
    EXPECT_EQ(g->GetTimeBetween(4), 5.0f);
    EXPECT_EQ(g->GetTimeBetween(40), 5.0f);

    g->SetActive(true);
    // One entry per activation: A gives 1, B gives 3 (at 10, 12 and 14 s), C gives 0 and D gives
    // 1. The empty slot adds none.
    EXPECT_EQ(g->schedule.size(), 5u);
    std::vector<std::string> events;
    // 32 steps of 0.5 s run the clock to 16 s, past the last entry at 14 s.
    for (int step = 0; step < 32; ++step) {
        std::vector<int32_t> activations;
        for (SPAWNERSINGLE* s : spawners)
            activations.push_back(s->activationCount);
        // Marks where this step's runs begin, so a start script from an earlier step is not taken
        // for a new one.
        const size_t runsBefore = interpreter->runs.size();
        // The group first, so a member it starts runs in the same step.
        Step(g, 0.5f, true);
        for (size_t i = 0; i < spawners.size(); ++i) {
            const std::string name = spawners[i]->GetName();
            const bool started = std::find(interpreter->runs.begin() + std::ptrdiff_t(runsBefore),
                                           interpreter->runs.end(), "start@" + name) != interpreter->runs.end();
            char line[48];
            // The count rises only when an inactive member is switched on. B is still active at 12
            // and 14 s, so those entries show up as its start script running again with the count
            // unchanged.
            if (spawners[i]->activationCount != activations[i])
                std::snprintf(line, sizeof line, "%s on %.1f", name.c_str(), double(g->groupClock));
            else if (started) // a start without an activation: restarted while active
                std::snprintf(line, sizeof line, "%s restarted %.1f", name.c_str(), double(g->groupClock));
            else
                continue;
            events.emplace_back(line);
        }
    }
    // A and D are due at 0 but appear at 0.5, the clock's value after the first step. An entry
    // fires in the step whose clock reaches its time, as B does at exactly 10.0.
    EXPECT_EQ(events, (std::vector<std::string>{"A on 0.5", "D on 0.5", "B on 10.0", "B restarted 12.0",
                                                 "B restarted 14.0"}));
    EXPECT_FALSE(spawners[2]->IsActive()) << "no repetitions, never started";

    // Restart: the clock from 0, members off, the schedule whole again.
    g->Restart();
    // The run above emptied the schedule as its entries came due, so five entries again means that
    // Restart builds it anew.
    EXPECT_EQ(g->groupClock, 0.0f);
    EXPECT_EQ(g->schedule.size(), 5u);
    EXPECT_FALSE(spawners[0]->IsActive() || spawners[1]->IsActive());
    // Paused, the clock stands.
    g->SetPaused(true);
    Step(g, 0.5f, true);
    EXPECT_EQ(g->groupClock, 0.0f);
}

TEST_F(SpawnerGroup, ScheduleOrderAndItsBounds)
{
    Member("A");
    Member("B");
    // B takes the first slot although A was made first and sorts first by name, so the expected
    // order can only come from the slots.
    SPAWNERGROUP* g = Group<SPAWNERGROUP>("g", {"B", "A"});
    g->SetStartTime(0, 1.0f);
    g->SetStartTime(1, 1.0f);
    g->SetActive(true);
    std::vector<std::string> order;
    for (const auto& [time, id] : g->schedule)
        order.emplace_back(world.scene.GetActor(id)->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"})) << "equal times keep insertion order";

    // A level file's huge or negative repetitions, and a time that is not a number.
    SPAWNERGROUP* big = Group<SPAWNERGROUP>("big", {"A", "B"});
    big->SetRepetitions(0, INT32_MAX);
    big->SetRepetitions(1, -5);
    big->SetActive(true);
    // The cap applies per member: A's count is cut to the maximum and B's -5 adds nothing, so the
    // total is exactly one member's maximum.
    EXPECT_EQ(big->schedule.size(), size_t(SPAWNERGROUP::kMaxEntriesPerMember));
    EXPECT_TRUE(world.Reported("SPAWNERGROUP::BuildSchedule> 2147483647 repetitions of A in big, only the first 10000 scheduled"));
    SPAWNERGROUP* nan = Group<SPAWNERGROUP>("nan", {"A"});
    // A NaN compares false with any number, so it has no place in a list ordered by time. The
    // entry is left out and reported when the schedule is built.
    nan->SetStartTime(0, std::nanf(""));
    nan->SetActive(true);
    EXPECT_TRUE(nan->schedule.empty());
    EXPECT_TRUE(world.Reported("SPAWNERGROUP::BuildSchedule> activation time of A in nan is not a number, not scheduled"));
    nan->SetStartTime(24, 1.0f);
    EXPECT_TRUE(world.Reported("SPAWNERGROUP::SetStartTime> index 24 out of range for nan"));
}

// A scheduled member that is gone is reported once and dropped; the members after it still start.
TEST_F(SpawnerGroup, AMissingScheduledMemberIsDroppedAndLaterOnesRun)
{
    SPAWNERSINGLE* a = Member("A");
    SPAWNERSINGLE* b = Member("B");
    SPAWNERGROUP* g = Group<SPAWNERGROUP>("g", {"A", "B"});
    g->SetStartTime(0, 1.0f);
    g->SetStartTime(1, 2.0f);
    g->SetActive(true);
    // Removed only after activation, so the schedule already holds A's id and the step at 1 s
    // finds nobody behind it.
    world.scene.RemoveActor(a);
    // Keeps only messages from the steps, so the count below is not mixed with earlier ones.
    world.errors.Take();
    // Eight steps reach 4 s, well past both start times, so an entry for A that stayed in the
    // schedule would be reported more than once.
    for (int step = 0; step < 8; ++step)
        Step(g, 0.5f);
    EXPECT_TRUE(b->IsActive());
    int reports = 0;
    // The comparison adds 1 for each message that matches in full.
    for (const std::string& m : world.errors.messages)
        reports += m == "SPAWNERGROUP::ActivateSpawners> Spawner does not exist. g";
    EXPECT_EQ(reports, 1) << "once, at the step of 1 s";
    EXPECT_TRUE(g->schedule.empty());
}

TEST_F(SpawnerGroup, CopyTakesNamesLimitsAndSettings)
{
    SPAWNERGROUP* g = Group<SPAWNERGROUP>("g", {"A", "B", "C", "D", "E"});
    g->SetMaxSpawnsOnScreen(3);
    g->SetMaxSpawnsGlobal(9);
    g->SetStartTime(5, 4.0f);
    g->SetRepetitions(5, 2);
    // The target starts out larger than the source on purpose: nine names and a setting at index
    // 10, against five names and a setting at index 5. What lies beyond the source's 8 slots has
    // to be gone after the copy.
    SPAWNERGROUP* copy = Group<SPAWNERGROUP>("copy", {"X", "Y", "Z", "W", "V", "U", "T", "S", "R"});
    copy->SetTimeBetween(10, 1.0f);
    ASSERT_TRUE(copy->CopyFrom(g));
    EXPECT_EQ(copy->SpawnerCount(), 8);
    EXPECT_STREQ(copy->GetSpawner(4).CStr(), "E");
    EXPECT_STREQ(copy->GetSpawner(8).CStr(), "") << "own names released first";
    EXPECT_EQ(copy->GetMaxSpawnsOnScreen(), 3);
    EXPECT_EQ(copy->GetMaxSpawnsGlobal(), 9);
    EXPECT_EQ(copy->SettingCount(), 8);
    EXPECT_EQ(copy->GetStartTime(5), 4.0f);
    EXPECT_EQ(copy->GetRepetitions(5), 2);
    // The copy's own 1.0 at index 10 was dropped with its old settings, so the default of 5 s is
    // read again.
    EXPECT_EQ(copy->GetTimeBetween(10), 5.0f);
    // A single spawner is not a group, so the copy is refused with false.
    EXPECT_FALSE(copy->CopyFrom(Member("single")));
}

} // namespace
} // namespace vossik_test

// Trigger actors: when touches fire by mode, wait time and counters, left commands, the toucher
// table and the object behind the root name "trigger".
#include "SceneWorld.h"
#include "core/interfaces/IScene.h"
#include "Scene/Trigger.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionResult.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <functional>
#include <sstream>

namespace vossik_test {
namespace {

// The last valid script type. Scripts made with it are routed to the recording interpreter, which
// is registered under the same number.
constexpr int32_t kType = kScriptTypeCount - 1;

// Records each run as "<script>@<context name>", and the object the root name "trigger" gave
// while the script ran. A script named "nest" runs the nested trigger's command 0.
struct TRIGGERINTERPRETER : SCRIPTINTERPRETER {
    void Init() override {}
    // Records the run before acting on special script names, so an outer script is listed ahead of
    // one it starts. Returning true reports success to the caller.
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*) override
    {
        CMDBASE* object = g_Scene ? g_Scene->GetActorBySafeId(context) : nullptr;
        // CStr can be null for an empty script, and building a std::string from null is undefined,
        // hence the fallback to "".
        const std::string text = script.source.CStr() ? script.source.CStr() : "";
        runs.push_back(text + "@" + (object && object->GetName() ? object->GetName() : "none"));
        // Looked up while the script is running, because the root name is bound only for that
        // time.
        CMDBASE* current = FindRootNamespaceObject("trigger");
        namedDuring.push_back(current);
        if (text == "nest" && nested) {
            SAFEID self = nested->id;
            // Re-enters this method through the nested trigger, with that trigger's own id as
            // toucher. By the time it returns, runs and namedDuring hold the inner entry as well.
            nested->DoTrigger(self, 0);
            namedAfterNested = FindRootNamespaceObject("trigger");
        }
        if (text == "collided" && object)
            collided = object->FindObjectInMyContext("collided");
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    // Reports every script as compiled, so any text can serve as a command.
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "trg"; }
    const char* GetSelfName() const override { return "me"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }

    std::vector<std::string> runs;
    std::vector<CMDBASE*> namedDuring;
    TRIGGER* nested = nullptr;
    // Starts at a non-null marker that is never dereferenced. A null here later proves that the
    // nested branch ran and really found no object.
    CMDBASE* namedAfterNested = reinterpret_cast<CMDBASE*>(1);
    CMDBASE* collided = nullptr;
};

SCRIPTVALUE Script(const char* text) { return MakeScriptValue(text, kType); }

// Each test gets its own scene, command manager and trigger. Nothing calls OnCreate here, so a
// test sets its commands first and calls it itself.
class Trigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads g_CurrentTrigger at each lookup, so the name follows whichever trigger
        // is running at that moment.
        RegisterRootNamespaceObject("trigger", [] { return g_CurrentTrigger; });
        saved = g_CmdMgr;
        interpreter = new TRIGGERINTERPRETER();
        ASSERT_TRUE(manager.RegisterInterpreter(kType, interpreter));
        // Replaces the global manager only after the interpreter is registered. TearDown restores
        // the old one before the manager member is destroyed.
        g_CmdMgr = &manager;
        trigger = static_cast<TRIGGER*>(world.scene.CreateActorByTypeName("TRIGGER"));
        ASSERT_NE(trigger, nullptr);
        trigger->SetName("T");
        for (const char* name : {"A", "B", "C"}) {
            ACTOR* a = world.Make(name);
            // Keeps ids rather than pointers, since contacts name their toucher by id.
            toucherIds.push_back(a->id);
        }
    }
    void TearDown() override
    {
        // Runs while the scene still exists, so no collider names an actor any more when the
        // vector frees it.
        for (auto& c : colliders)
            c->ownerActor = SAFEID();
        g_CmdMgr = saved;
    }

    // The collider attached to the actor of that letter; 'g' hangs on a tag (no actor).
    CPRIMITIVE3RESOURCE* Collider(SAFEID owner)
    {
        // Each contact gets its own collider, kept until the fixture ends. Holding them by
        // unique_ptr keeps earlier addresses stable while the vector grows.
        colliders.push_back(std::make_unique<CPRIMITIVE3RESOURCE>(nullptr));
        colliders.back()->ownerActor = owner;
        return colliders.back().get();
    }
    void Contact(const SAFEID& owner)
    {
        // Only the second side of the pair is filled, with the toucher's collider. An unset owner
        // id plays a collider that belongs to no actor.
        COLLISIONPAIR pair{nullptr, Collider(owner)};
        trigger->OnCollision(&pair);
    }
    void Step(float dt)
    {
        // The stamp rises by one per step whatever dt is, so two steps never share a stamp.
        // Waiting times depend on dt alone.
        stamp += 1.0f;
        trigger->Tick(dt, stamp);
    }
    // Events, space separated: A, B, C or 0-9 (the actors made beside the first three) touch;
    // g touches through a tag collider; s<dt> steps; t runs Touch; r runs Reset; d disables.
    void Play(const std::string& events)
    {
        std::istringstream in(events);
        std::string e;
        // Contacts played before an "s" belong to that step, so "A s0.1 s0.1" means A touches
        // during the first step and is gone in the second. FAIL below leaves only Play; the test
        // then still compares the runs.
        while (in >> e) {
            if (e == "g")
                Contact(SAFEID());
            else if (e[0] >= 'A' && e[0] <= 'C')
                Contact(toucherIds[size_t(e[0] - 'A')]);
            else if (e[0] >= '0' && e[0] <= '9')
                Contact(extra.at(size_t(std::stoi(e))));
            else if (e[0] == 's')
                Step(std::stof(e.substr(1)));
            else if (e == "t")
                trigger->Touch();
            else if (e == "r")
                trigger->Reset();
            else if (e == "d")
                trigger->SetEnabled(false);
            else
                FAIL() << "unknown event " << e;
        }
    }

    SCENEWORLD world;
    CMDMGR manager;
    CMDMGR* saved = nullptr;
    TRIGGERINTERPRETER* interpreter = nullptr;
    TRIGGER* trigger = nullptr;
    std::vector<SAFEID> toucherIds;
    // Filled only by the table test. Digits in an event string index it with at(), so they throw
    // where no extra actors were made.
    std::vector<SAFEID> extra;
    std::vector<std::unique_ptr<CPRIMITIVE3RESOURCE>> colliders;
    // Not reset between table cases; it keeps rising while each case starts with a new trigger.
    float stamp = 0.0f;
};

struct TRIGGERCASE {
    const char* name;
    std::function<void(TRIGGER*)> setup; // before OnCreate
    const char* events;
    std::vector<std::string> runs;
};

TEST_F(Trigger, EdgeCasesRunTheExpectedCommands)
{
    const TRIGGERCASE cases[] = {
        {"default runs entry 0 once until Reset",
         [](TRIGGER* t) { t->SetCommand(0, Script("c0")); },
         "A s0.1 A s0.1 B s0.1 r A s0.1",
         {"c0@T", "c0@T"}},
        {"MaxCommands -1 repeats the last entry",
         [](TRIGGER* t) {
             // Lifts the default limit of one command. Entry 1 is unset, so the four touches give
             // c0, nothing, c2 and then c2 again.
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
             t->SetCommand(2, Script("c2"));
         },
         "A s0.1 A s0.1 A s0.1 A s0.1",
         {"c0@T", "c2@T", "c2@T"}},
        {"CommandCounter 3 fires on touches 3, 6, 9",
         [](TRIGGER* t) {
             // Without this, the first run would use up the limit and touches 6 and 9 would stay
             // silent. The tenth touch only begins a new count.
             t->SetMaxCommands(-1);
             t->SetCommandCounter(3);
             t->SetCommand(0, Script("c0"));
         },
         "t t t t t t t t t t",
         {"c0@T", "c0@T", "c0@T"}},
        {"two touchers leave in one step: the left command runs once, for the one freed last",
         [](TRIGGER* t) {
             // A's entry fires and B's does not, because the trigger is already occupied. The
             // third step has no contacts, so both records are freed and the single left command
             // goes to B.
             t->SetMode(TRIGGER::MODE_ONCE_UNTIL_ALL_EXIT);
             t->SetSendToToucher(true);
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
             t->SetLeftTriggerCommand(Script("left"));
         },
         "A B s0.1 A B s0.1 s0.1",
         {"c0@A", "left@B"}},
        {"Always with WaitTime (2, 2) fires in the first step and every 2 s, in its own context",
         [](TRIGGER* t) {
             t->SetMode(TRIGGER::MODE_ALWAYS);
             // Equal bounds make the random draw exactly 2 s. With steps of 0.5 s the command runs
             // in steps 1, 5 and 9, giving three runs. No actor touches, so the context is the
             // trigger itself despite SendToToucher.
             t->SetWaitTime(VECTOR2(2.0f, 2.0f));
             t->SetMaxCommands(-1);
             t->SetSendToToucher(true);
             t->SetCommand(0, Script("c0"));
         },
         "s0.5 s0.5 s0.5 s0.5 s0.5 s0.5 s0.5 s0.5 s0.5",
         {"c0@T", "c0@T", "c0@T"}},
        {"Always with UseTimePerActor fires only while a record is in use, once a step",
         [](TRIGGER* t) {
             t->SetMode(TRIGGER::MODE_ALWAYS);
             t->SetUseTimePerActor(true);
             t->SetWaitTime(VECTOR2(1.0f, 1.0f));
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
         },
         // A and B fire as they enter; then the records fire by themselves, one a step (A,
         // then B), until both timers restart; once both have left nothing fires.
         "s0.1 s0.1 A B s0.1 A B s0.1 A B s0.5 A B s0.6 s0.1 s0.1 s2 s2",
         {"c0@T", "c0@T", "c0@T", "c0@T"}},
        {"a 13th toucher is not tracked and never new",
         [](TRIGGER* t) {
             // The ten extra actors plus A and B fill the twelve records, and with no step in
             // between none is freed. C then finds no room and adds no thirteenth run.
             t->SetMode(TRIGGER::MODE_ONCE_PER_OBJECT);
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
         },
         "0 1 2 3 4 5 6 7 8 9 A B C",
         {"c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T", "c0@T"}},
        {"disabling runs the left commands at the next step",
         [](TRIGGER* t) {
             // The mode stays at its default, While_Inside, where each toucher gets its own left
             // command. The contacts after "d" neither run c0 nor keep A and B inside.
             t->SetMaxCommands(-1);
             t->SetSendToToucher(true);
             t->SetCommand(0, Script("c0"));
             t->SetLeftTriggerCommand(Script("left"));
         },
         "A B s0.1 d A B s0.1 s0.1",
         {"c0@A", "c0@B", "left@A", "left@B"}},
        {"a collider on a tag fires in While_Inside, as the trigger",
         [](TRIGGER* t) {
             t->SetMaxCommands(-1);
             // There is no toucher to send to, so the command falls back to the trigger's own
             // context.
             t->SetSendToToucher(true);
             t->SetCommand(0, Script("c0"));
         },
         "g s0.1 g s0.1",
         {"c0@T", "c0@T"}},
        {"a collider on a tag never fires in Once_per_object_that_enters",
         [](TRIGGER* t) {
             // This mode fires for a newly recorded toucher, and a contact without an actor
             // creates no record.
             t->SetMode(TRIGGER::MODE_ONCE_PER_OBJECT);
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
         },
         "g s0.1 g s0.1",
         {}},
        {"a collider on a tag never fires in Always",
         [](TRIGGER* t) {
             // No step is played, so only the contacts themselves could fire here, and without an
             // actor they do not.
             t->SetMode(TRIGGER::MODE_ALWAYS);
             t->SetUseTimePerActor(true);
             t->SetMaxCommands(-1);
             t->SetCommand(0, Script("c0"));
         },
         "g g",
         {}},
        {"While_Inside waits its wait time between contacts",
         [](TRIGGER* t) {
             t->SetMaxCommands(-1);
             // The contacts come at 0, 0.4, 0.8, 1.2, 1.6 and 2.0 s. The first fires, the next to
             // fire is the one at 1.2, and the one after that would need 2.2, so two runs remain.
             t->SetWaitTime(VECTOR2(1.0f, 1.0f));
             t->SetCommand(0, Script("c0"));
         },
         "A s0.4 A s0.4 A s0.4 A s0.4 A s0.4 A",
         {"c0@T", "c0@T"}},
        {"Once_per_object_that_enters fires per entering toucher",
         [](TRIGGER* t) {
             // A's second contact finds it already inside and does not fire. A leaves in the third
             // step and B in the fourth; A's return then counts as a new entry.
             t->SetMode(TRIGGER::MODE_ONCE_PER_OBJECT);
             t->SetMaxCommands(-1);
             t->SetSendToToucher(true);
             t->SetCommand(0, Script("c0"));
             t->SetLeftTriggerCommand(Script("left"));
         },
         "A s0.1 A B s0.1 B s0.1 s0.1 A s0.1",
         {"c0@A", "c0@B", "left@A", "left@B", "c0@A"}},
        {"an unset entry below the last one is skipped but counts",
         [](TRIGGER* t) {
             t->SetMaxCommands(-1);
             // Entries 0 and 2 leave a gap at 1. The second touch lands on the gap and runs
             // nothing but still moves the position on, so touches three and four run c2.
             t->SetCommand(0, Script("c0"));
             t->SetCommand(2, Script("c2"));
         },
         "t t t t",
         {"c0@T", "c2@T", "c2@T"}},
    };
    for (const TRIGGERCASE& c : cases) {
        SCOPED_TRACE(c.name);
        trigger->Reset();
        // A new trigger per case drops modes, counters and toucher records left by the one before.
        // It takes the name T again because the expected runs contain it.
        TRIGGER* fresh = static_cast<TRIGGER*>(world.scene.CreateActorByTypeName("TRIGGER"));
        ASSERT_NE(fresh, nullptr);
        world.scene.RemoveActor(trigger);
        trigger = fresh;
        trigger->SetName("T");
        extra.clear();
        for (int i = 0; i < 10; ++i)
            extra.push_back(world.Make(("x" + std::to_string(i)).c_str())->id);
        c.setup(trigger);
        // Must follow the setup: OnCreate works out the last used command entry from the list as
        // it stands.
        trigger->OnCreate();
        // Discards runs from earlier cases and from the reset above, so only the played events are
        // compared.
        interpreter->runs.clear();
        Play(c.events);
        EXPECT_EQ(interpreter->runs, c.runs);
    }
}

// A toucher past the twelve records is not tracked and leaves record 0 alone: the toucher of
// record 0 still leaves once it stops touching, and the newcomer gets a record once one is free.
TEST_F(Trigger, ThirteenthToucherIsNotStoredAndKeepsNoRecordInside)
{
    trigger->OnCreate();
    // Twelve is the size of the toucher table, so these actors fill it completely.
    std::vector<SAFEID> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back(world.Make(("x" + std::to_string(i)).c_str())->id);
        Contact(twelve.back());
    }
    EXPECT_EQ(trigger->toucherCount, 12);
    Step(0.1f); // everyone was inside
    const SAFEID thirteenth = toucherIds[0];
    Contact(thirteenth);
    // The step cleared the contact flags. If the untracked toucher were booked on record 0, this
    // flag would be set and that record's toucher would seem to stay inside.
    EXPECT_FALSE(trigger->isInside[0]);
    EXPECT_EQ(trigger->toucherCount, 12);
    for (const TRIGGER::TOUCHER& t : trigger->touchers)
        EXPECT_NE(t.id, thirteenth);
    EXPECT_EQ(trigger->enteredNow[0], 0);
    // Only the newcomer goes on touching: all twelve leave, record 0's toucher too.
    for (int step = 0; step < 3; ++step) {
        // Stepping before the contact matters. The first step finds the twelve without new
        // contacts and frees them, so the contact after it can take record 0; later steps keep it
        // there.
        Step(0.1f);
        Contact(thirteenth);
    }
    for (const TRIGGER::TOUCHER& t : trigger->touchers)
        EXPECT_NE(t.id, twelve[0]);
    EXPECT_EQ(trigger->toucherCount, 1);
    EXPECT_EQ(trigger->touchers[0].id, thirteenth);
}

// Each case acts on a trigger outside the scene and checks only the resulting mode, since the
// setters derive it at once without OnCreate.
TEST_F(Trigger, SettersDeriveTheMode)
{
    struct CASE {
        const char* name;
        std::function<void(TRIGGER*)> act;
        int32_t mode;
    } cases[] = {
        {"AlwaysTouched gives Always", [](TRIGGER* t) { t->SetAlwaysTouched(true); }, TRIGGER::MODE_ALWAYS},
        {"OncePerContactAny gives Once_until_all_objects_exit",
         [](TRIGGER* t) { t->SetOncePerContactAny(true); }, TRIGGER::MODE_ONCE_UNTIL_ALL_EXIT},
        {"OncePerContact gives Once_per_object_that_enters", [](TRIGGER* t) { t->SetOncePerContact(true); },
         TRIGGER::MODE_ONCE_PER_OBJECT},
        {"AlwaysTouched wins over the others",
         [](TRIGGER* t) {
             // AlwaysTouched sits between the other two on purpose: it overrides the one set
             // before it and is not overridden by the one set after.
             t->SetOncePerContact(true);
             t->SetAlwaysTouched(true);
             t->SetOncePerContactAny(true);
         },
         TRIGGER::MODE_ALWAYS},
        {"clearing AlwaysTouched alone leaves Always",
         [](TRIGGER* t) {
             // The mode is not recomputed when the flag is cleared, so a caller who wants another
             // mode has to set it explicitly.
             t->SetAlwaysTouched(true);
             t->SetAlwaysTouched(false);
         },
         TRIGGER::MODE_ALWAYS},
        {"an empty AllTouchersLeftTriggerCommand changes nothing",
         [](TRIGGER* t) { t->SetAllTouchersLeftTriggerCommand(SCRIPTVALUE()); }, TRIGGER::MODE_WHILE_INSIDE},
        {"AllTouchersLeftTriggerCommand switches to Once_until_all_objects_exit",
         [](TRIGGER* t) { t->SetAllTouchersLeftTriggerCommand(Script("all")); }, TRIGGER::MODE_ONCE_UNTIL_ALL_EXIT},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TRIGGER t;
        c.act(&t);
        EXPECT_EQ(t.GetMode(), c.mode);
    }
    TRIGGER t;
    // The text is stored as the ordinary left command, so both setters write the same value and
    // the mode decides that it runs once for all.
    t.SetAllTouchersLeftTriggerCommand(Script("all"));
    EXPECT_STREQ(t.GetLeftTriggerCommand().source.CStr(), "all");
}

TEST_F(Trigger, CommandListGrowsInFoursAndStopsAtSixteen)
{
    // The pairs are applied in turn to one trigger. Capacity rises to the next multiple of four
    // above the index: 4 needs 8 and 9 needs 12. Indexes 16 and 40 are ignored and capacity stays
    // at 16.
    const std::pair<int32_t, uint32_t> growth[] = {{0, 4}, {3, 4}, {4, 8}, {9, 12}, {15, 16}, {16, 16}, {40, 16}};
    for (auto [index, capacity] : growth) {
        trigger->SetCommand(index, Script("x"));
        EXPECT_EQ(trigger->CommandCapacity(), capacity) << index;
    }
    // Reading past the end gives an empty script instead of an error, the same answer as for an
    // entry that was never set.
    EXPECT_TRUE(trigger->GetCommand(16).IsEmpty());
    EXPECT_STREQ(trigger->GetCommand(15).source.CStr(), "x");
    EXPECT_STREQ(trigger->GetCommand(0).source.CStr(), "x");
    EXPECT_TRUE(trigger->GetCommand(1).IsEmpty());
    trigger->OnCreate();
    // Entry 15 is the highest one set; the refused indexes 16 and 40 do not move it.
    EXPECT_EQ(trigger->lastCommandIndex, 15);
}

TEST_F(Trigger, CollidedNamesTheLastRegisteredToucher)
{
    // With no toucher registered yet the lookup returns null and also reports it, which the next
    // line checks.
    EXPECT_EQ(trigger->FindObjectInMyContext("collided"), nullptr);
    EXPECT_TRUE(world.Reported("Could not find collided actor"));
    trigger->SetMaxCommands(-1);
    // No entry command is set, so the left command is the only script that can run. Its text makes
    // the interpreter look up "collided" during the run.
    trigger->SetLeftTriggerCommand(Script("collided"));
    trigger->OnCreate();
    Contact(toucherIds[0]);
    Step(0.1f);
    Contact(toucherIds[1]); // A leaves while B is the last registered
    Step(0.1f);
    ASSERT_EQ(interpreter->runs.size(), 1u);
    // A is the one leaving, yet the name gives B, because it follows the latest registration and
    // not the toucher the command is about.
    EXPECT_EQ(interpreter->collided, world.scene.GetActor(toucherIds[1]));
    // The name is matched without regard to case, and it still resolves after the command has
    // finished.
    EXPECT_EQ(trigger->FindObjectInMyContext("COLLIDED"), world.scene.GetActor(toucherIds[1]));
}

TEST_F(Trigger, RootNameTriggerNamesTheTriggerOnlyWhileItsCommandRuns)
{
    auto* other = static_cast<TRIGGER*>(world.scene.CreateActorByTypeName("TRIGGER"));
    other->SetName("U");
    // OnCreate is not called for this trigger; the interpreter runs its command 0 directly through
    // DoTrigger.
    other->SetCommand(0, Script("inner"));
    interpreter->nested = other;
    trigger->SetCommand(0, Script("nest"));
    trigger->OnCreate();
    EXPECT_EQ(FindRootNamespaceObject("trigger"), nullptr);
    trigger->Touch();
    ASSERT_EQ(interpreter->runs, (std::vector<std::string>{"nest@T", "inner@U"}));
    EXPECT_EQ(interpreter->namedDuring[0], trigger);
    EXPECT_EQ(interpreter->namedDuring[1], other);
    // The inner run clears the name when it ends and does not hand it back, so the rest of the
    // outer script finds no trigger under it.
    EXPECT_EQ(interpreter->namedAfterNested, nullptr);
    EXPECT_EQ(FindRootNamespaceObject("trigger"), nullptr);
}

TEST_F(Trigger, WaitTimeDrawsFromTheSeededGenerator)
{
    trigger->SetWaitTime(VECTOR2(1.0f, 3.0f));
    SeedRandom(1);
    // Seeding with 1 makes the draw repeatable: 41 out of 32767 across a range of 2 gives about
    // 1.0025. The sum is done in double and narrowed once, which the exact comparison depends on.
    EXPECT_EQ(trigger->GetRandomWaitTime(), float(1.0 + 2.0 * 41.0 / 32767.0));
    // A maximum below the minimum is not swapped or drawn from; the minimum is returned as it is.
    trigger->SetWaitTime(VECTOR2(3.0f, 1.0f));
    EXPECT_EQ(trigger->GetRandomWaitTime(), 3.0f);
}

TEST_F(Trigger, ScriptsReachTheCommandsAndAttributes)
{
    CMDBASE* t = trigger;
    EXPECT_EQ(std::string(t->GetTypeName()), "TRIGGER");
    trigger->SetCommand(0, Script("c0"));
    trigger->OnCreate();
    TRIGGER copy;
    ASSERT_TRUE(copy.CopyFrom(trigger));
    EXPECT_STREQ(copy.GetCommand(0).source.CStr(), "c0");
    // Copying from an actor that is not a trigger is refused with false.
    EXPECT_FALSE(copy.CopyFrom(world.Make("plain")));
}

} // namespace
} // namespace vossik_test

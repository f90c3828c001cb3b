// The leaf framework on test leaves: negation, the common start, action numbering, copying
// between leaf templates, the catalogue and the registration of a leaf class.
#include "BTFixture.h"

#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// A condition gives its whole answer from OnStart. The four rows are the truth table of answer
// against negate: the result is BT_COMPLETED exactly when the two differ, so a false answer with
// negate set completes.
TEST(BTLeaf, ConditionAnswersInItsStartStepInvertedByNegate)
{
    BTWORLD world;
    const struct {
        bool answer, negate;
        BTSTATUS expected;
    } kCases[] = {{true, false, BT_COMPLETED}, {false, false, BT_FAILED}, {true, true, BT_FAILED}, {false, true, BT_COMPLETED}};
    for (const auto& c : kCases) {
        BTCONDITION_TESTMASTER master;
        master.SetAnswer(c.answer);
        master.SetNegate(c.negate);
        FAKECHARACTER owner;
        BTBUILD build;
        // CreateNode hands back a raw pointer that the caller owns. Declared after the template,
        // the owner and the build, the node is destroyed before any of them.
        std::unique_ptr<BTNODE> node(master.CreateNode(&owner, build));
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->IsAction());
        EXPECT_TRUE(build.actions.empty()); // conditions take no action index
        EXPECT_EQ(node->OnStart(), c.expected) << c.answer << " negate " << c.negate;
        // The step is called directly, so a runner without a root is enough. BT_NONE means that no
        // second result follows the one from the start.
        BTRUNNER runner(&owner, nullptr);
        EXPECT_EQ(node->OnStep(runner, 0.1f), BT_NONE);
    }
}

// The condition in slot 0 must complete before the sequence reaches the action, and both happen in
// one frame. In the script RC the first letter is the status of the start and the second that of
// the first step.
TEST(BTLeaf, CommonStartActsInTheStartFrame)
{
    BTWORLD world;
    ASSERT_TRUE(world.Load(Tree("t", Obj("BTSEQUENCENODEMASTER", "s",
                                         Prop("Child", Obj("BTCONDITION_TESTMASTER", "c"), 0) +
                                             Prop("Child", Action("a", "RC"), 1)))));
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    // The list holds actions only, so the action gets index 0 although it is the sequence's second
    // child.
    ASSERT_EQ(runner->Actions().size(), 1u);
    auto* action = dynamic_cast<BTACTION_TEST*>(runner->Actions()[0]);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->actionIndex, 0);
    // Instantiate builds the action but does not start it; the start comes with the first frame.
    EXPECT_EQ(action->started, 0);
    EXPECT_EQ(action->owner, &owner);
    world.Frame(*runner);
    EXPECT_EQ(action->started, 1);
    EXPECT_EQ(TraceRows(), (std::vector<std::string>{"1 a start RUNNING", "1 a step COMPLETED", "1 a end"}));
}

// A leaf built for an object that is no character is reported and gets no node.
TEST(BTLeaf, OwnerThatIsNoCharacterGetsNoNode)
{
    BTWORLD world;
    NESTEDCMDBASE plain;
    BTACTION_TESTMASTER action;
    BTCONDITION_TESTMASTER condition;
    BTBUILD build;
    EXPECT_EQ(action.CreateNode(&plain, build), nullptr);
    EXPECT_EQ(condition.CreateNode(&plain, build), nullptr);
    // A refused leaf must not take an action index, or the actions built after it would be
    // numbered one too high.
    EXPECT_TRUE(build.actions.empty());
    EXPECT_EQ(world.errors.Take(), (std::vector<std::string>{
                                       "Leaves of type Test can only be applied to actors of type SHOOTER",
                                       "Leaves of type Test can only be applied to actors of type SHOOTER"}));
}

// The rows run in order on shared templates, and the checks after the loop rely on that: b takes
// its script from a and must still hold RRC after the refused copy from c. Between the two
// condition classes copying goes one way, from the test condition to the plain one.
TEST(BTLeaf, CopyFromOnlyWithinTheClass)
{
    BTWORLD world;
    BTACTION_TESTMASTER a, b;
    a.SetScript(LITESTRING("RRC"));
    BTCONDITION_TESTMASTER c, d;
    c.SetNegate(true);
    c.SetAnswer(false);
    BTCONDITION_PLAINMASTER plain;
    const struct {
        const char* what;
        CMDBASE* target;
        CMDBASE* source;
        bool result;
    } kCases[] = {
        {"action from action", &b, &a, true},       {"action from condition", &b, &c, false},
        {"condition from action", &d, &a, false},   {"condition from condition", &d, &c, true},
        {"plain condition from condition", &plain, &c, true}, {"condition from plain condition", &c, &plain, false},
    };
    for (const auto& k : kCases)
        EXPECT_EQ(k.target->CopyFrom(k.source), k.result) << k.what;
    EXPECT_STREQ(b.GetScript().CStr(), "RRC");
    EXPECT_TRUE(d.GetNegate());
    EXPECT_FALSE(d.GetAnswer());
    EXPECT_TRUE(plain.GetNegate()); // Negate is shared by every condition template
}

TEST(BTLeaf, CatalogueInRegistrationOrder)
{
    // The position in this list is the index in the catalogue. A leaf added to the catalogue needs
    // its name here at the same place, and a new action also moves the boundary of 20 and the
    // fixed indices 22 and 30 below.
    const char* kOrder[kBTLeafCount] = {
        "RELEASE_TARGET", "PICK_TARGET", "FACETARGET", "FACEYAW", "ESCAPE", "TRAILS", "BUFF", "DEBUFF",
        "SPLIT", "ABSORB", "TELEPORT", "RUN_SCRIPT", "WANDER", "CIRCLE", "FOLLOW", "ATTACK", "RELEASE_MARKER",
        "PICK_MARKER", "MOVE_TO_MARKER", "SPAWN_SPIRIT", "NO_TARGET", "IS_BUFF_ON", "HEALTH_LESS_THAN",
        "DISTANCE_NEAR_THAN", "DISTANCE_NEAR_TO_PLAYERS", "RANDOMBOOL", "CHANGEPHASE", "JUSTHIT", "EVAL_SCRIPT",
        "IS_MARKER_VALID", "HASDIRECTPATH"};
    for (int i = 0; i < kBTLeafCount; ++i) {
        const BTLEAFROW& row = g_BTLeafCatalogue[i];
        // Rows 0 to 19 are actions and the rest conditions: row 0 must be
        // BTACTION_RELEASE_TARGETMASTER and row 20 BTCONDITION_NO_TARGETMASTER.
        const std::string name = std::string(i < 20 ? "BTACTION_" : "BTCONDITION_") + kOrder[i] + "MASTER";
        EXPECT_EQ(row.typeName, name);
        EXPECT_EQ(row.isAction, i < 20) << name;
        const std::string prefix = row.isAction ? "Action: " : "Condition: ";
        EXPECT_EQ(std::string(row.displayName).compare(0, prefix.size(), prefix), 0) << row.displayName;
    }
    EXPECT_STREQ(g_BTLeafCatalogue[22].displayName, "Condition: Health < x");
    EXPECT_STREQ(g_BTLeafCatalogue[30].displayName, "Condition: Has direct path to");
}

// Registering a leaf class: its display name, its father, and the father message when the
// father is not registered (registration goes on).
TEST(BTLeaf, RegistrationGivesNameFatherAndReportsAMissingFather)
{
    BTWORLD world;
    EXPECT_STREQ(RunnerDisplayName(BTACTION_TESTMASTER::s_runner.id), "Action: Test");
    EXPECT_EQ(RunnerParentId(BTACTION_TESTMASTER::s_runner.id), BTNODEMASTER::s_runner.id);
    EXPECT_EQ(RunnerParentId(BTCONDITION_TESTMASTER::s_runner.id), BTCONDITIONNODEMASTER::s_runner.id);
    EXPECT_STREQ(LeafShortName(BTCONDITION_TESTMASTER::s_runner.id), "Test");
    std::unique_ptr<CMDBASE> made(CMDBASE::CreateEntity(BTACTION_TESTMASTER::s_runner.id, "x"));
    EXPECT_NE(dynamic_cast<BTACTION_TESTMASTER*>(made.get()), nullptr);

    static CMDINFO noCommands[] = {CMDINFO{}};
    static ATTINFO noAttributes[] = {ATTINFO{}};
    // The father is filled in but not registered itself, so the orphan points to a class the
    // registry does not know.
    RUNNERCLASS father{"BTFATHERMASTER", "Father", &BTNODEMASTER::s_runner, noCommands, noAttributes};
    RUNNERCLASS orphan{"BTCONDITION_ORPHANMASTER", "Condition: Orphan", &father, noCommands, noAttributes};
    // Drops whatever was reported so far, so that the comparison below sees only the messages of
    // this registration.
    world.errors.Take();
    const int32_t id = RegisterLeafClass(orphan, &Make<BTCONDITION_PLAINMASTER>);
    ASSERT_GE(id, 0);
    EXPECT_STREQ(RunnerDisplayName(id), "Condition: Orphan");
    EXPECT_EQ(world.errors.Take(),
              std::vector<std::string>{"BTCONDITION_ORPHANMASTER::CMD_init> father type of BTCONDITION_ORPHANMASTER "
                                       "should be defined before (or is incorrectly defined)!"});
    // This class skips registration and its id is still -1, which RegisterObjectFactory must
    // refuse and report.
    RUNNERCLASS unregistered{"BTACTION_NOIDMASTER", "Action: No id", &BTNODEMASTER::s_runner, noCommands,
                             noAttributes};
    CMDBASE::RegisterObjectFactory(unregistered.id, &Make<BTCONDITION_PLAINMASTER>);
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"CMDBASE::RegisterObjectFactory> invalid CMDBASETYPE "
                                                            "(-1), missing ADDACTOR call or wrong order"});
}

} // namespace

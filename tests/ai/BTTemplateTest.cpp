// Behaviour-tree templates: loading tree files, child slots, replacing nested templates,
// copying, and building runtime instances (action numbering, lookups, cycles).
#include "BTFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// GoogleTest builds a new fixture for each test, so trees loaded and messages collected by one
// test do not reach the next. The tests write their tree text with the helpers, load it into the
// world, then look either at the templates or at an instance made from them.
struct BTTemplates : ::testing::Test {
    BTWORLD world;

    // Names of the instance's action leaves in action-index order.
    static std::vector<std::string> ActionNames(const BTRUNNER& runner)
    {
        std::vector<std::string> names;
        for (BTNODE* node : runner.Actions()) {
            auto* action = dynamic_cast<BTACTION_TEST*>(node);
            // A node of another class still adds an entry, so the names stay aligned with the
            // action indices.
            names.push_back(action ? action->master->GetName() : "?");
            if (action) {
                // The name was pushed just before, so the first action is compared with index 0.
                // EXPECT is used because the ASSERT macros return without a value and do not
                // compile in a function that returns one.
                EXPECT_EQ(action->actionIndex, names.size() - 1);
            }
        }
        return names;
    }
    // Each child gets its position in the vector as its slot index, so the order of the arguments
    // is the order of the children.
    static std::string Seq(const std::string& name, const std::vector<std::string>& children)
    {
        std::string props;
        for (size_t i = 0; i < children.size(); ++i)
            props += Prop("Child", children[i], int(i));
        return Obj("BTSEQUENCENODEMASTER", name, props);
    }
};

TEST_F(BTTemplates, EveryNodeClassLoadsWithItsAttributes)
{
    // One parallel node carries the other classes in slots 0 to 7. The policies, the time range
    // and the loop values differ from the defaults checked in the next test, so an attribute that
    // is not read shows: MaxIterations must be 3, not the default -1.
    const std::string root = Obj(
        "BTPARALLELNODEMASTER", "par",
        Prop("SuccessPolicy", "Require All") + Prop("FailurePolicy", "Require All") +
            Prop("Child", Obj("BTSEQUENCENODEMASTER", "seq", Prop("Child", Action("a", "C"), 0)), 0) +
            Prop("Child", Obj("BTSELECTORNODEMASTER", "sel"), 1) +
            Prop("Child", Obj("BTTIMERNODEMASTER", "tim", Prop("TimeRange", "2 3")), 2) +
            Prop("Child",
                 Obj("BTLOOPNODEMASTER", "loop",
                     Prop("MaxIterations", "3") + Prop("ResetOnStart", "0") + Prop("EndPolicy", "Until Fail")),
                 3) +
            Prop("Child", Obj("BTNEGATENODEMASTER", "neg"), 4) +
            Prop("Child", Obj("BTRETURNNODEMASTER", "ret", Prop("ForcedValue", "Failed")), 5) +
            Prop("Child", Obj("BTLOOKUPNODEMASTER", "look", Prop("Tree", "other") + Prop("Key", "k")), 6) +
            Prop("Child", Obj("BTCONDITION_TESTMASTER", "cond", Prop("Negate", "1")), 7));
    ASSERT_TRUE(world.Load(Tree("all", root)));
    BEHAVIORTREEMASTER* tree = world.Tree("all");
    ASSERT_NE(tree, nullptr);
    auto* par = dynamic_cast<BTPARALLELNODEMASTER*>(tree->GetRoot());
    ASSERT_NE(par, nullptr);
    EXPECT_EQ(par->GetSuccessPolicy(), kBTRequireAll);
    EXPECT_EQ(par->GetFailurePolicy(), kBTRequireAll);
    ASSERT_EQ(par->ChildCount(), 8u);
    EXPECT_NE(dynamic_cast<BTSEQUENCENODEMASTER*>(par->GetChild(0)), nullptr);
    EXPECT_NE(dynamic_cast<BTSELECTORNODEMASTER*>(par->GetChild(1)), nullptr);
    auto* timer = dynamic_cast<BTTIMERNODEMASTER*>(par->GetChild(2));
    ASSERT_NE(timer, nullptr);
    EXPECT_FLOAT_EQ(timer->GetTimeRange().x, 2.0f);
    EXPECT_FLOAT_EQ(timer->GetTimeRange().y, 3.0f);
    auto* loop = dynamic_cast<BTLOOPNODEMASTER*>(par->GetChild(3));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetMaxIterations(), 3);
    EXPECT_FALSE(loop->GetResetOnStart());
    EXPECT_EQ(loop->GetEndPolicy(), kBTUntilFail);
    EXPECT_NE(dynamic_cast<BTNEGATENODEMASTER*>(par->GetChild(4)), nullptr);
    auto* ret = dynamic_cast<BTRETURNNODEMASTER*>(par->GetChild(5));
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->GetForcedValue(), kBTForceFailed);
    auto* look = dynamic_cast<BTLOOKUPNODEMASTER*>(par->GetChild(6));
    ASSERT_NE(look, nullptr);
    // No tree called other is loaded here, and loading reports no error: the template stores just
    // the name, and the tree is looked up when a node is created.
    EXPECT_STREQ(look->GetTree().CStr(), "other");
    EXPECT_STREQ(look->GetKey().CStr(), "k");
    auto* cond = dynamic_cast<BTCONDITION_TESTMASTER*>(par->GetChild(7));
    ASSERT_NE(cond, nullptr);
    EXPECT_TRUE(cond->GetNegate());
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
}

TEST_F(BTTemplates, DefaultsAndDisplayNames)
{
    // A null parent means that the father is not checked for that row, not that the class must
    // have none.
    const struct {
        RUNNERCLASS* cls;
        const char* display;
        RUNNERCLASS* parent;
    } kClasses[] = {
        {&BEHAVIORTREEMASTER::s_runner, "Behavior Tree", nullptr},
        {&BTNODEMASTER::s_runner, "BTNODE", nullptr},
        {&BTCOMPOSITENODEMASTER::s_runner, "Composite Node", &BTNODEMASTER::s_runner},
        {&BTSEQUENCENODEMASTER::s_runner, "Sequence", &BTCOMPOSITENODEMASTER::s_runner},
        {&BTSELECTORNODEMASTER::s_runner, "Selector", &BTCOMPOSITENODEMASTER::s_runner},
        {&BTPARALLELNODEMASTER::s_runner, "Parallel", &BTCOMPOSITENODEMASTER::s_runner},
        {&BTDECORATORNODEMASTER::s_runner, "Decorator Node", &BTNODEMASTER::s_runner},
        {&BTTIMERNODEMASTER::s_runner, "Timer", &BTDECORATORNODEMASTER::s_runner},
        {&BTLOOPNODEMASTER::s_runner, "Loop", &BTDECORATORNODEMASTER::s_runner},
        {&BTNEGATENODEMASTER::s_runner, "Negate", &BTDECORATORNODEMASTER::s_runner},
        {&BTRETURNNODEMASTER::s_runner, "Return", &BTDECORATORNODEMASTER::s_runner},
        {&BTLOOKUPNODEMASTER::s_runner, "Lookup", &BTNODEMASTER::s_runner},
        {&BTCONDITIONNODEMASTER::s_runner, "Condition Node", &BTNODEMASTER::s_runner},
    };
    for (const auto& c : kClasses) {
        SCOPED_TRACE(c.cls->typeName);
        // A registered class has an id of 0 or more. The lookups below use it, so a class without
        // one stops the test here.
        ASSERT_GE(c.cls->id, 0);
        EXPECT_STREQ(RunnerDisplayName(c.cls->id), c.display);
        if (c.parent) {
            EXPECT_EQ(RunnerParentId(c.cls->id), c.parent->id);
        }
    }
    BTLOOPNODEMASTER loop;
    EXPECT_EQ(loop.GetMaxIterations(), -1);
    EXPECT_EQ(loop.GetEndPolicy(), kBTMaxIterations);
    EXPECT_TRUE(loop.GetResetOnStart());
    BTTIMERNODEMASTER timer;
    EXPECT_FLOAT_EQ(timer.GetTimeRange().x, 1.0f);
    EXPECT_FLOAT_EQ(timer.GetTimeRange().y, 0.0f);
    BTPARALLELNODEMASTER par;
    EXPECT_EQ(par.GetSuccessPolicy(), kBTRequireOne);
    EXPECT_EQ(par.GetFailurePolicy(), kBTRequireOne);
    EXPECT_EQ(par.ChildCount(), 0u);
    // The abstract classes have no factory; the concrete ones do.
    EXPECT_EQ(CMDBASE::CreateEntity(BTCOMPOSITENODEMASTER::s_runner.id, "x"), nullptr);
    std::unique_ptr<CMDBASE> made(CMDBASE::CreateEntity(BTRETURNNODEMASTER::s_runner.id, "x"));
    EXPECT_NE(dynamic_cast<BTRETURNNODEMASTER*>(made.get()), nullptr);
}

TEST_F(BTTemplates, SparseChildrenGiveSlotsButNoNodes)
{
    ASSERT_TRUE(world.Load(Tree("t", Obj("BTSEQUENCENODEMASTER", "s",
                                         Prop("Child", Action("a", "C"), 0) + Prop("Child", Action("d", "C"), 3)))));
    auto* seq = dynamic_cast<BTSEQUENCENODEMASTER*>(world.Tree("t")->GetRoot());
    ASSERT_NE(seq, nullptr);
    // The slot count follows the highest index, not the number of children: index 3 gives 4 slots,
    // with 1 and 2 left null.
    EXPECT_EQ(seq->ChildCount(), 4u);
    EXPECT_EQ(seq->GetChild(1), nullptr);
    EXPECT_EQ(seq->GetChild(2), nullptr);
    FAKECHARACTER owner;
    std::unique_ptr<BTRUNNER> runner(world.Tree("t")->Instantiate(&owner));
    ASSERT_NE(runner, nullptr);
    auto* node = dynamic_cast<BTSEQUENCENODE*>(runner->Root());
    ASSERT_NE(node, nullptr);
    // Building skips the null slots, so the runtime sequence holds two children and the actions
    // get indices 0 and 1 rather than 0 and 3.
    EXPECT_EQ(node->children.size(), 2u);
    EXPECT_EQ(ActionNames(*runner), (std::vector<std::string>{"a", "d"}));
}

TEST_F(BTTemplates, ChildArrayGrowsToTheIndexAndStopsAtOneHundred)
{
    const struct {
        int32_t first, index;
        // The expected count is the higher of the two indices plus one. Setting 7 and then 3 gives
        // 8, since a lower index does not shrink the array, and setting 0 twice gives 1, since the
        // second template replaces the first.
        uint32_t slots;
    } kCases[] = {{1, 5, 6}, {1, 99, 100}, {0, 0, 1}, {7, 3, 8}};
    for (const auto& c : kCases) {
        BTSELECTORNODEMASTER sel;
        sel.SetChild(c.first, new BTNEGATENODEMASTER());
        sel.SetChild(c.index, new BTNEGATENODEMASTER());
        EXPECT_EQ(sel.ChildCount(), c.slots) << c.first << " then " << c.index;
        EXPECT_NE(sel.GetChild(c.index), nullptr);
        EXPECT_NE(sel.GetChild(c.first), nullptr);
        // The index just past the last slot must answer null, so a caller may probe it without
        // checking the count first.
        EXPECT_EQ(sel.GetChild(int32_t(c.slots)), nullptr);
    }
    // A direct caller passing 100 is refused, and the template does not leak.
    BTSELECTORNODEMASTER sel;
    sel.SetChild(100, new BTNEGATENODEMASTER());
    EXPECT_EQ(sel.ChildCount(), 0u);
    EXPECT_FALSE(world.errors.Take().empty());
}

TEST_F(BTTemplates, IndexOneHundredInAFileIsRefusedByTheReader)
{
    // The bad index costs only its own child: the load still succeeds and the action in slot 0 is
    // kept. The message comes from the attribute reader, so this path differs from the direct
    // SetChild call in the test above.
    ASSERT_TRUE(world.Load(Tree("t", Obj("BTSEQUENCENODEMASTER", "s",
                                         Prop("Child", Action("a", "C"), 0) + Prop("Child", Action("z", "C"), 100)))));
    auto* seq = dynamic_cast<BTSEQUENCENODEMASTER*>(world.Tree("t")->GetRoot());
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->ChildCount(), 1u);
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_EQ(messages.size(), 1u) << messages[0];
    EXPECT_EQ(messages[0], "CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute Child in entity s");
}

TEST_F(BTTemplates, NestedObjectThatIsNoNodeIsRefused)
{
    // The load as a whole succeeds although the nested object is refused, so a caller has to check
    // the root for null and cannot go by the result of Load.
    ASSERT_TRUE(world.Load(Tree("t", Obj("BLACKBOARD", "b"))));
    EXPECT_EQ(world.Tree("t")->GetRoot(), nullptr);
    EXPECT_FALSE(world.errors.Take().empty());
}

// Replacing a nested template keeps its subtree where the new template can hold it.
TEST_F(BTTemplates, ReplacingATemplateAdoptsItsChildren)
{
    // Sequence[a, b] replaced by a Selector: the children move in order, the Sequence is gone.
    {
        BTSEQUENCENODEMASTER parent;
        auto* seq = new BTSEQUENCENODEMASTER();
        auto* a = new BTNEGATENODEMASTER();
        auto* b = new BTLOOPNODEMASTER();
        seq->SetChild(0, a);
        seq->SetChild(1, b);
        parent.SetChild(0, seq);
        auto* sel = new BTSELECTORNODEMASTER();
        // The children must leave the old sequence before it is destroyed, because a template owns
        // its children and would take them with it. The pointer checks below show that a and b are
        // moved, not copied.
        parent.SetChild(0, sel);
        EXPECT_EQ(parent.GetChild(0), sel);
        ASSERT_EQ(sel->ChildCount(), 2u);
        EXPECT_EQ(sel->GetChild(0), a);
        EXPECT_EQ(sel->GetChild(1), b);
    }
    // Timer(c) replaced by a Sequence: c lands in slot 0.
    {
        BTDECORATORNODEMASTER* holder = new BTNEGATENODEMASTER();
        auto* timer = new BTTIMERNODEMASTER();
        auto* c = new BTRETURNNODEMASTER();
        // The child has to be in place before the timer is replaced, since adoption happens inside
        // the SetChild call that brings in the new template.
        timer->SetChild(c);
        holder->SetChild(timer);
        auto* seq = new BTSEQUENCENODEMASTER();
        holder->SetChild(seq);
        EXPECT_EQ(holder->GetChild(), seq);
        ASSERT_EQ(seq->ChildCount(), 1u);
        EXPECT_EQ(seq->GetChild(0), c);
        // The holder owns the sequence, which now owns c, so this one delete frees all three. The
        // timer already went when it was replaced.
        delete holder;
    }
    // A childless Sequence replaced by a Negate that had a child: the Negate ends up childless.
    {
        BEHAVIORTREEMASTER tree("t", nullptr);
        tree.SetRoot(new BTSEQUENCENODEMASTER());
        auto* neg = new BTNEGATENODEMASTER();
        neg->SetChild(new BTLOOPNODEMASTER());
        // Adoption overwrites what the new template brought along: it gets the old template's
        // children, here none, in place of its own loop.
        tree.SetRoot(neg);
        EXPECT_EQ(tree.GetRoot(), neg);
        EXPECT_EQ(neg->GetChild(), nullptr);
    }
    // Decorator to decorator: the child moves; setting the same template again changes nothing.
    {
        BEHAVIORTREEMASTER tree("t", nullptr);
        auto* loop = new BTLOOPNODEMASTER();
        auto* d = new BTSELECTORNODEMASTER();
        loop->SetChild(d);
        tree.SetRoot(loop);
        // The same pointer must not be handled as a replacement, because that would destroy the
        // template that is being set.
        tree.SetRoot(loop);
        EXPECT_EQ(loop->GetChild(), d);
        auto* ret = new BTRETURNNODEMASTER();
        tree.SetRoot(ret);
        // The selector has now passed from the loop to the return node; it is still the same
        // object.
        EXPECT_EQ(ret->GetChild(), d);
    }
}

TEST_F(BTTemplates, ClonedLoopCopiesItsValuesAndAWholeSubtree)
{
    ASSERT_TRUE(world.Load(Tree(
        "t", Obj("BTLOOPNODEMASTER", "loop",
                 Prop("MaxIterations", "4") + Prop("ResetOnStart", "0") + Prop("EndPolicy", "Until Complete") +
                     Prop("Child", Obj("BTSEQUENCENODEMASTER", "s",
                                       Prop("Child", Action("a", "C"), 0) + Prop("Child", Action("b", "F"), 1)))))));
    auto* loop = dynamic_cast<BTLOOPNODEMASTER*>(world.Tree("t")->GetRoot());
    ASSERT_NE(loop, nullptr);
    // Clone returns a new object owned by the caller. The copy shares no template with the loaded
    // tree, so destroying it leaves that tree whole.
    std::unique_ptr<CMDBASE> made(CMDBASE::Clone(loop));
    auto* copy = dynamic_cast<BTLOOPNODEMASTER*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMaxIterations(), 4);
    EXPECT_FALSE(copy->GetResetOnStart());
    EXPECT_EQ(copy->GetEndPolicy(), kBTUntilComplete);
    auto* seq = dynamic_cast<BTSEQUENCENODEMASTER*>(copy->GetChild());
    ASSERT_NE(seq, nullptr);
    EXPECT_NE(seq, loop->GetChild());
    ASSERT_EQ(seq->ChildCount(), 2u);
    // Needs no check of its own: the tree text above puts a sequence under the loop.
    auto* original = static_cast<BTSEQUENCENODEMASTER*>(loop->GetChild());
    for (int i = 0; i < 2; ++i) {
        auto* a = dynamic_cast<BTACTION_TESTMASTER*>(seq->GetChild(i));
        ASSERT_NE(a, nullptr);
        // Each leaf must be a new object with an equal script. A shared pointer would pass the
        // script check and then be freed by both trees.
        EXPECT_NE(a, original->GetChild(i));
        EXPECT_STREQ(a->script.CStr(), static_cast<BTACTION_TESTMASTER*>(original->GetChild(i))->script.CStr());
    }
    // The whole tree copies too, and a node template refuses a source of another family.
    BEHAVIORTREEMASTER other("other", nullptr);
    EXPECT_TRUE(other.CopyFrom(world.Tree("t")));
    ASSERT_NE(other.GetRoot(), nullptr);
    EXPECT_NE(other.GetRoot(), loop);
    BTSEQUENCENODEMASTER notALoop;
    // Refused in both directions, sequence from loop and loop from sequence, although both are
    // node templates.
    EXPECT_FALSE(notALoop.CopyFrom(loop));
    EXPECT_FALSE(copy->CopyFrom(&notALoop));
}

TEST_F(BTTemplates, ActionsAreNumberedInBuildOrderPerOwner)
{
    const std::string root = Seq("root", {Action("A1", "C"),
                                          Obj("BTSELECTORNODEMASTER", "sel",
                                              Prop("Child", Action("A2", "C"), 0) + Prop("Child", Action("A3", "C"), 1)),
                                          Obj("BTCONDITION_TESTMASTER", "cond"), Action("A4", "C")});
    ASSERT_TRUE(world.Load(Tree("t", root)));
    FAKECHARACTER one, two;
    std::unique_ptr<BTRUNNER> r1(world.Tree("t")->Instantiate(&one));
    std::unique_ptr<BTRUNNER> r2(world.Tree("t")->Instantiate(&two));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    // The root's own actions are numbered before those under the selector, and the condition takes
    // no number: A1 is 0, A4 is 1, A2 is 2 and A3 is 3. Entries received from the owning peer name
    // an action by this index, so a change of build order changes which action they reach.
    const std::vector<std::string> order{"A1", "A4", "A2", "A3"};
    EXPECT_EQ(ActionNames(*r1), order);
    EXPECT_EQ(ActionNames(*r2), order);
    // Two owners share the templates but no runtime node, so the state of one instance cannot
    // reach the other.
    for (BTNODE* a : r1->Actions())
        for (BTNODE* b : r2->Actions())
            EXPECT_NE(a, b);
    EXPECT_NE(r1->Root(), r2->Root());
    EXPECT_EQ(r1->Owner(), &one);
}

// A lookup adds no node of its own: CreateNode returns the root node of the tree it finds. A tree
// name wins over the key; without a name, the key is searched in the character's pairs and the
// value found is the tree name. When neither leads to a tree with a root, the result is null.
TEST_F(BTTemplates, LookupGraftsTheNamedOrKeyedTree)
{
    ASSERT_TRUE(world.Load(Tree("A", Action("fromA", "C")) + Tree("B", Action("fromB", "C")) + Tree("empty", "")));
    struct CASE {
        const char* tree;
        const char* key;
        bool character;
        const char* grafted; // null: no node
    };
    const CASE kCases[] = {
        {"A", "k", true, "fromA"},     {"", "k", true, "fromB"},   {"", "", true, nullptr},
        {"", "k", false, nullptr},     {"", "nokey", true, nullptr}, {"missing", "", true, nullptr},
        {"empty", "", true, nullptr},
    };
    for (const CASE& c : kCases) {
        SCOPED_TRACE(std::string(c.tree) + "/" + c.key);
        BTLOOKUPNODEMASTER look;
        look.SetTree(LITESTRING(c.tree));
        look.SetKey(LITESTRING(c.key));
        FAKECHARACTER character;
        // The pair for j comes first, so taking the first entry without comparing keys would fail.
        // The key k appears twice, and the first match counts: B, not A.
        character.pairs = {{"j", "A"}, {"k", "B"}, {"k", "A"}};
        NESTEDCMDBASE plain;
        BTBUILD build;
        // The cast gives both arms of the conditional the type CMDBASE*, which two unrelated
        // pointer types would not have.
        BTNODE* node = look.CreateNode(c.character ? static_cast<CMDBASE*>(&character) : &plain, build);
        if (!c.grafted) {
            EXPECT_EQ(node, nullptr);
            EXPECT_TRUE(build.actions.empty());
            continue;
        }
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(build.actions.size(), 1u);
        // The returned node is the grafted action itself, registered in the same build as any
        // action of the outer tree, so its index continues that tree's numbering.
        EXPECT_EQ(build.actions[0], node);
        EXPECT_STREQ(static_cast<BTACTION_TEST*>(node)->master->GetName(), c.grafted);
        delete node;
    }
    // No root: no instance.
    FAKECHARACTER owner;
    EXPECT_EQ(world.Tree("empty")->Instantiate(&owner), nullptr);
}

TEST_F(BTTemplates, LookupCyclesAndDeepGraftsYieldNoNode)
{
    // The tree grafts itself. The action before the lookup is kept and only the lookup yields
    // nothing, which leaves one action.
    const std::string self = Seq("s", {Action("x", "C"), Obj("BTLOOKUPNODEMASTER", "l", Prop("Tree", "self"))});
    // Here the cycle takes two steps: ping grafts pong, and pong's lookup of ping is refused
    // because ping is still being built. The action y from pong remains.
    const std::string ping = Seq("p", {Obj("BTLOOKUPNODEMASTER", "l", Prop("Tree", "pong"))});
    const std::string pong = Seq("q", {Action("y", "C"), Obj("BTLOOKUPNODEMASTER", "l", Prop("Tree", "ping"))});
    ASSERT_TRUE(world.Load(Tree("self", self) + Tree("ping", ping) + Tree("pong", pong)));
    // A chain of 40 trees, each grafting the next: cut at depth 32.
    std::string chain;
    // Each tree adds one action, so the number of actions tells how many trees were built. The
    // last tree names c40, which does not exist, but the build is cut long before it.
    for (int i = 0; i < 40; ++i)
        chain += Tree("c" + std::to_string(i),
                      Seq("s", {Action("a" + std::to_string(i), "C"),
                                Obj("BTLOOKUPNODEMASTER", "l", Prop("Tree", "c" + std::to_string(i + 1)))}));
    // The second load adds to the first; the cases below use trees from both.
    ASSERT_TRUE(world.Load(chain));
    world.errors.Take();
    const struct {
        const char* tree;
        size_t actions;
        const char* through;
    } kCases[] = {{"self", 1, "self"}, {"ping", 1, "ping"}, {"c0", 33, "c33"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tree);
        FAKECHARACTER owner;
        std::unique_ptr<BTRUNNER> runner(world.Tree(c.tree)->Instantiate(&owner));
        ASSERT_NE(runner, nullptr);
        EXPECT_EQ(runner->Actions().size(), c.actions);
        const std::vector<std::string> messages = world.errors.Take();
        // The refusal is reported once, where it happens; the trees around it finish building
        // without a message of their own.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], std::string("BTLOOKUPNODEMASTER::CreateNode> behaviour tree lookup cycle through ") +
                                   c.through);
    }
}

} // namespace

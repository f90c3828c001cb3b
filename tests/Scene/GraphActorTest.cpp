// Graph actors: point and edge arrays growing in steps of four, the rules that make an edge,
// the rebuild and its hooks, placement against GLM, creation, copies and the class tables.
#include "SceneWorld.h"

#include "Scene/GraphActor.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/SResult.h"

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

using namespace vossik_test;

namespace {

// Every hook call, in order, as text.
struct RECORDGRAPH : GRAPHACTOR {
    // The hooks log node numbers and lengths but not positions, which the placement test reads
    // from the nodes instead.
    void OnNodeAdded(int32_t n, const VECTOR3& w) override { Log() << "node " << n; }
    void OnNodeMoved(int32_t n, const VECTOR3& w) override { Log() << "moved " << n; }
    void OnGraphCleared() override { Log() << "cleared"; }
    void OnEdgeAdded(int32_t a, int32_t b, float l) override { Log() << "edge " << a << " " << b << " " << l; }
    void OnEdgeRemoved(int32_t a, int32_t b) override { Log() << "removed " << a << " " << b; }
    void OnEdgeLengthChanged(int32_t a, int32_t b, float l) override
    {
        Log() << "length " << a << " " << b << " " << l;
    }
    // Each call opens a new line of the log.
    std::ostringstream& Log()
    {
        // The finished line moves to the log only when there is one, so the first call leaves no
        // blank entry.
        if (!line.str().empty())
            log.push_back(line.str());
        line.str("");
        return line;
    }
    std::vector<std::string> Take()
    {
        // The last line is still in the stream; opening a new one pushes it to the log before the
        // log is handed over.
        Log();
        std::vector<std::string> out;
        // The swap also leaves the log empty, so the next call returns only later hooks.
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    std::ostringstream line;
};

using NEIGHBOURS = std::map<int32_t, std::map<int32_t, float>>;

// The non-empty neighbour maps by node.
NEIGHBOURS Neighbours(const GRAPHACTOR& g)
{
    // An edge is stored at both its ends and shows up here twice. Nodes without neighbours are
    // left out, so an empty result means no edges at all.
    NEIGHBOURS out;
    for (size_t n = 0; n < g.Nodes().size(); ++n)
        if (!g.Nodes()[n].neighbours.empty())
            out[int32_t(n)] = g.Nodes()[n].neighbours;
    return out;
}

struct GraphActor : ::testing::Test, SCENEWORLD {
    // Nodes 0 to count - 1 along x, then created.
    static void MakeNodes(RECORDGRAPH& g, int count)
    {
        for (int i = 0; i < count; ++i)
            g.SetPointPos(i, VECTOR3(float(i), 0.0f, 0.0f));
        g.OnCreate();
        // Creation itself fires hooks; they are dropped so a test sees only what it causes.
        g.Take();
    }
};

} // namespace

TEST_F(GraphActor, ArraysGrowInStepsOfFourAndNodesOnlyBeforeCreation)
{
    RECORDGRAPH g;
    g.SetName("net");
    // Indices 0 to 3 fill the first step of four exactly; index 4 below then needs a second step
    // and the capacity becomes 8.
    for (int i = 0; i < 4; ++i)
        g.SetPointPos(i, VECTOR3(float(i), 1.0f, 2.0f));
    EXPECT_EQ(g.NodeCount(), 4);
    EXPECT_EQ(g.PointCapacity(), 4u);
    g.SetPointPos(4, VECTOR3(4.0f, 0.0f, 0.0f));
    EXPECT_EQ(g.PointCapacity(), 8u);
    EXPECT_EQ(g.NodeCount(), 5);
    EXPECT_EQ(g.GetPointPos(2), VECTOR3(2.0f, 1.0f, 2.0f)) << "old slots are copied on growth";
    EXPECT_EQ(g.GetPointPos(6), VECTOR3()) << "new slots start at zero";
    EXPECT_TRUE(g.Take().empty()) << "no graph before creation";

    g.OnCreate();
    ASSERT_EQ(g.Nodes().size(), 5u);
    // Slot 7 fits the capacity of 8 and is stored, but after creation it adds no node: the count
    // stays at the 5 fixed before.
    g.SetPointPos(7, VECTOR3(7.0f, 7.0f, 7.0f));
    EXPECT_EQ(g.GetPointPos(7), VECTOR3(7.0f, 7.0f, 7.0f));
    EXPECT_EQ(g.NodeCount(), 5);
    EXPECT_EQ(g.Nodes().size(), 5u);

    // Past the capacity (and below 0) the getters give the defaults.
    for (int32_t i : {-1, 8, 2047}) {
        // 8 is the first index past this capacity; 2047 is a slot that could be set but has not
        // been allocated. Reading must not grow the arrays.
        SCOPED_TRACE(i);
        EXPECT_EQ(g.GetPointPos(i), VECTOR3());
        EXPECT_EQ(g.GetPoints(i).x, -1.0f);
        EXPECT_EQ(g.GetPoints(i).y, -1.0f);
        EXPECT_EQ(g.GetEdgeLength(i), 1.0f);
    }
    // Index 5 needs two steps of four, so setting one slot creates eight. The other seven must
    // read the same as slots that do not exist: ends of -1 and length 1.
    g.SetEdgeLength(5, 3.0f);
    EXPECT_EQ(g.EdgeCapacity(), 8u);
    for (int32_t i = 0; i < 8; ++i) {
        if (i == 5)
            continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(g.GetPoints(i).x, -1.0f);
        EXPECT_EQ(g.GetPoints(i).y, -1.0f);
        EXPECT_EQ(g.GetEdgeLength(i), 1.0f);
    }
    EXPECT_EQ(g.GetEdgeLength(5), 3.0f);
}

TEST_F(GraphActor, SlotsPastTheLimitsAreRefused)
{
    // For each setter the cases are the last index taken, the first one refused and a negative
    // one. The limits are 2048 points and 2048 x 2048 = 4194304 edges.
    struct CASE {
        const char* what;
        int32_t index;
        bool stored;
    } cases[] = {
        {"SetPointPos", 2047, true},        {"SetPointPos", 2048, false},       {"SetPointPos", -1, false},
        {"SetPoints", 4194303, true},       {"SetPoints", 4194304, false},      {"SetPoints", -3, false},
        {"SetEdgeLength", 4194303, true},   {"SetEdgeLength", 4194304, false},  {"SetEdgeLength", INT32_MIN, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.index));
        // A new graph for each case, so a refused index must leave the capacity at 0.
        RECORDGRAPH g;
        g.SetName("net");
        const std::string what = c.what;
        if (what == "SetPointPos")
            g.SetPointPos(c.index, VECTOR3(1.0f, 2.0f, 3.0f));
        else if (what == "SetPoints")
            g.SetPoints(c.index, VECTOR2(0.0f, 1.0f));
        else
            g.SetEdgeLength(c.index, 2.0f);
        const uint32_t capacity = what == "SetPointPos" ? g.PointCapacity() : g.EdgeCapacity();
        // The last valid index plus one is already a multiple of four, 2047 + 1 = 2048, so the
        // capacity equals it without rounding up.
        EXPECT_EQ(capacity, c.stored ? uint32_t(c.index) + 1u : 0u);
        const std::vector<std::string> reports = errors.Take();
        if (c.stored) {
            EXPECT_TRUE(reports.empty());
        } else {
            // The report names the setter, the index as given and the graph, and must be the only
            // one.
            EXPECT_EQ(reports, std::vector<std::string>{"GRAPHACTOR::" + what + "> index " + std::to_string(c.index) +
                                                        " out of range for graph net"});
        }
    }
}

TEST_F(GraphActor, EdgeRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct EDGE {
        // The ends are floats because a slot stores its pair as a VECTOR2, so fractions, NaN and
        // infinities can get in.
        float a, b, length;
    };
    struct CASE {
        const char* what;
        std::vector<EDGE> edges;
        NEIGHBOURS expected;
    };
    // Expected maps for a graph of six nodes, 0 to 5. Ends 1.9 and 3.2 become 1 and 3, and the
    // edge appears at both. NaN, infinite and huge ends have to be refused before the conversion
    // to int, which C++ leaves undefined for them. In the last row both slots join 2 and 5 in
    // opposite order, and the later length 6 replaces 4 at both ends.
    const CASE cases[] = {
        {"truncated toward zero", {{1.9f, 3.2f, 2.0f}}, {{1, {{3, 2.0f}}}, {3, {{1, 2.0f}}}}},
        {"negative number", {{-1.0f, 2.0f, 1.0f}}, {}},
        {"number not below the node count", {{2.0f, 6.0f, 1.0f}}, {}},
        {"equal ends", {{4.0f, 4.0f, 1.0f}}, {}},
        {"length 0", {{1.0f, 2.0f, 0.0f}}, {}},
        {"negative length", {{1.0f, 2.0f, -3.0f}}, {}},
        {"NaN number", {{nan, 2.0f, 1.0f}}, {}},
        {"huge number", {{1e30f, 2.0f, 1.0f}}, {}},
        {"infinite number", {{-inf, 2.0f, 1.0f}}, {}},
        {"NaN length", {{1.0f, 2.0f, nan}}, {}},
        {"later slot wins", {{2.0f, 5.0f, 4.0f}, {5.0f, 2.0f, 6.0f}}, {{2, {{5, 6.0f}}}, {5, {{2, 6.0f}}}}},
    };
    // The rules must give the same edges whether the slots are filled before creation or changed
    // on a live graph.
    for (bool before : {true, false}) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (before ? ", set before creation" : ", set after creation"));
            RECORDGRAPH g;
            for (int i = 0; i < 6; ++i)
                g.SetPointPos(i, VECTOR3(float(i), 0.0f, 0.0f));
            if (!before)
                g.OnCreate();
            // Length first: once created, the pair's rebuild then sees the edge whole.
            for (size_t e = 0; e < c.edges.size(); ++e) {
                g.SetEdgeLength(int32_t(e), c.edges[e].length);
                g.SetPoints(int32_t(e), VECTOR2(c.edges[e].a, c.edges[e].b));
            }
            if (before)
                g.OnCreate();
            EXPECT_EQ(Neighbours(g), c.expected);
        }
    }
}

TEST_F(GraphActor, SetEdgeLengthUpdatesBothEndsWithoutARebuild)
{
    RECORDGRAPH g;
    MakeNodes(g, 6);
    // The length of slot 0 is not set, so the edge starts with the default of 1.
    g.SetPoints(0, VECTOR2(1.0f, 3.0f));
    g.SetEdgeLength(1, 9.0f); // slot 1 joins nothing yet
    g.Take();
    g.SetEdgeLength(0, 5.0f);
    // Two length reports and no cleared entry show that the stored edge was changed in place, once
    // from each end.
    EXPECT_EQ(g.Take(), (std::vector<std::string>{"length 1 3 5", "length 3 1 5"}));
    EXPECT_EQ(Neighbours(g), (NEIGHBOURS{{1, {{3, 5.0f}}}, {3, {{1, 5.0f}}}}));
    // Invalid edges only store the length.
    for (const VECTOR2& pair : {VECTOR2(-1.0f, -1.0f), VECTOR2(2.0f, 2.0f), VECTOR2(0.0f, 7.0f)}) {
        SCOPED_TRACE(pair.y);
        g.SetPoints(1, pair);
        // Changing the pair rebuilds the graph and fills the log, so that is dropped before the
        // call under test.
        g.Take();
        g.SetEdgeLength(1, 4.0f);
        EXPECT_EQ(g.GetEdgeLength(1), 4.0f);
        EXPECT_TRUE(g.Take().empty());
        // Back to 9, so that 4 is a real change again in the next pass.
        g.SetEdgeLength(1, 9.0f);
    }
    EXPECT_EQ(Neighbours(g), (NEIGHBOURS{{1, {{3, 5.0f}}}, {3, {{1, 5.0f}}}}));
}

TEST_F(GraphActor, RebuildReportsNodesThenEachEdgeFromBothEnds)
{
    RECORDGRAPH g;
    for (int i = 0; i < 3; ++i)
        g.SetPointPos(i, VECTOR3(float(i), 0.0f, 0.0f));
    // Slot 0 joins 2 and 1, slot 1 joins 0 and 1. The ends and the slots are out of order on
    // purpose, to show that the reports follow node numbers.
    g.SetPoints(0, VECTOR2(2.0f, 1.0f));
    g.SetEdgeLength(0, 3.0f);
    g.SetPoints(1, VECTOR2(0.0f, 1.0f));
    g.SetEdgeLength(1, 2.0f);
    g.OnCreate();
    // Edges come by node and then by neighbour in rising order, not by slot: the edge from slot 1
    // is reported before the one from slot 0.
    EXPECT_EQ(g.Take(), (std::vector<std::string>{"cleared", "node 0", "node 1", "node 2", "edge 0 1 2", "edge 1 0 2",
                                                  "edge 1 2 3", "edge 2 1 3"}));
    // Every later change of points, edges or transform reports the whole graph again.
    const std::function<void()> changes[] = {
        [&] { g.SetPointPos(1, VECTOR3(0.0f, 5.0f, 0.0f)); },
        [&] { g.SetPoints(1, VECTOR2(0.0f, 1.0f)); },
        [&] { g.SetPos(VECTOR3(1.0f, 0.0f, 0.0f)); },
        [&] { g.SetAng(QUATERNION::FromAngles(30.0f, 0.0f, 0.0f)); },
        [&] { g.SetScale(VECTOR3(2.0f, 2.0f, 2.0f)); },
    };
    for (size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(k);
        // The second change writes the pair that slot 1 already holds; a rebuild is expected even
        // so.
        changes[k]();
        const std::vector<std::string> log = g.Take();
        // One clear, three nodes and two edges seen from both ends make eight entries.
        ASSERT_EQ(log.size(), 8u);
        EXPECT_EQ(log.front(), "cleared");
    }
}

TEST_F(GraphActor, NodesArePlacedByScaleRotationAndPosition)
{
    struct CASE {
        VECTOR3 pos, scale;
        float yaw, pitch, roll;
    };
    // The first row is the identity; the others mix uneven scales with one or more rotations, so a
    // wrong order of the steps shows.
    const CASE cases[] = {
        {VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), 0, 0, 0},
        {VECTOR3(10, -4, 2), VECTOR3(2, 3, 0.5f), 30, 0, 0},
        {VECTOR3(-3, 7, 1), VECTOR3(1, 1, 4), 45, 60, -20},
        {VECTOR3(0.5f, 0, -8), VECTOR3(0.25f, 2, 1), -120, 10, 170},
    };
    const VECTOR3 local[] = {VECTOR3(0, 0, 0), VECTOR3(1, 2, 3), VECTOR3(-4, 0.5f, 2), VECTOR3(3, -1, -6)};
    // One graph goes through all the cases, so each placement must replace the one before and not
    // add to it.
    RECORDGRAPH g;
    for (int i = 0; i < 4; ++i)
        g.SetPointPos(i, local[i]);
    g.OnCreate();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.yaw);
        // The same quaternion goes to GLM below, its w first as that constructor wants, so only
        // the placement is compared and not the meaning of the angles.
        const QUATERNION q = QUATERNION::FromAngles(c.yaw, c.pitch, c.roll);
        // Each setter rebuilds: after the last the nodes follow all three.
        g.SetScale(c.scale);
        g.SetAng(q);
        g.SetPos(c.pos);
        // Read from right to left: a point is scaled, then rotated, then moved.
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(c.pos.x, c.pos.y, c.pos.z)) *
                                glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(c.scale.x, c.scale.y, c.scale.z));
        ASSERT_EQ(g.Nodes().size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const glm::vec4 w = place * glm::vec4(local[i].x, local[i].y, local[i].z, 1.0f);
            EXPECT_NEAR(g.Nodes()[size_t(i)].position.x, w.x, 1e-5) << "node " << i;
            EXPECT_NEAR(g.Nodes()[size_t(i)].position.y, w.y, 1e-5) << "node " << i;
            EXPECT_NEAR(g.Nodes()[size_t(i)].position.z, w.z, 1e-5) << "node " << i;
        }
    }
}

TEST_F(GraphActor, CreationMakesItAlwaysActiveAndManuallyDeactivated)
{
    // Goes through the registered type index, so the factory is tested too; any other class would
    // make the cast null.
    auto* g = dynamic_cast<GRAPHACTOR*>(scene.CreateActor(GRAPHACTOR::s_actorTypeIndex));
    ASSERT_NE(g, nullptr) << "the registered type makes graph actors";
    // Values other than the expected ones are set first, so the checks show that creation
    // overrides them.
    g->SetActivation(ACTIVATION_OCCLUDINGBOX);
    g->SetDeactivation(DEACTIVATION_OCCLUDINGBOX);
    ASSERT_FALSE(g->IsActive());
    g->OnCreate();
    EXPECT_EQ(g->GetActivation(), ACTIVATION_ALWAYSACTIVE);
    EXPECT_EQ(g->GetDeactivation(), DEACTIVATION_MANUALLY);
    EXPECT_TRUE(g->IsActive());
    // With manual deactivation the test itself has to turn the graph off.
    g->SetActive(false);
}

TEST_F(GraphActor, CopyTakesTheWholeCapacityAndTheDisplay)
{
    RECORDGRAPH source;
    // Five points give a capacity of 8, and edge slot 9 below gives 12, so both arrays hold slots
    // that were never set.
    for (int i = 0; i < 5; ++i)
        source.SetPointPos(i, VECTOR3(float(i), float(2 * i), 1.0f));
    source.SetPoints(9, VECTOR2(1.0f, 4.0f));
    source.SetEdgeLength(9, 2.5f);
    source.SetPoints(2, VECTOR2(0.0f, 3.0f));
    source.SetDisplayGraph(true);
    source.SetDisplayNumbers(true);
    source.SetDisplayColor(RGB(10, 20, 30));
    RECORDGRAPH copy;
    // Slot 11 gives the target a capacity of 12; the copy must bring it down to the 8 of the
    // source.
    copy.SetPointPos(11, VECTOR3(9.0f, 9.0f, 9.0f)); // released by the copy
    ASSERT_TRUE(copy.CopyFrom(&source));
    EXPECT_EQ(copy.PointCapacity(), source.PointCapacity());
    EXPECT_EQ(copy.EdgeCapacity(), source.EdgeCapacity());
    // Runs over the whole capacity and not the node count, so untouched slots must match as well.
    for (int32_t i = 0; i < int32_t(source.PointCapacity()); ++i)
        EXPECT_EQ(copy.GetPointPos(i), source.GetPointPos(i)) << "point " << i;
    for (int32_t i = 0; i < int32_t(source.EdgeCapacity()); ++i) {
        EXPECT_EQ(copy.GetPoints(i).x, source.GetPoints(i).x) << "edge " << i;
        EXPECT_EQ(copy.GetPoints(i).y, source.GetPoints(i).y) << "edge " << i;
        EXPECT_EQ(copy.GetEdgeLength(i), source.GetEdgeLength(i)) << "edge " << i;
    }
    EXPECT_TRUE(copy.GetDisplayGraph());
    EXPECT_TRUE(copy.GetDisplayNumbers());
    EXPECT_EQ(copy.GetDisplayColor(), RGB(10, 20, 30));
    // A plain actor is no graph to copy.
    ACTOR plain;
    // The refusal is reported by the return value.
    EXPECT_FALSE(copy.CopyFrom(&plain));
}

TEST_F(GraphActor, ClassAndAttributeTables)
{
    EXPECT_STREQ(runner::GRAPHACTOR.typeName, "GRAPHACTOR");
    EXPECT_STREQ(runner::GRAPHACTOR.displayName, "Graph");
    EXPECT_EQ(runner::GRAPHACTOR.parent, &runner::ACTOR);
    RECORDGRAPH g;
    EXPECT_EQ(g.GetParentActorTypeIndex(), ACTOR::s_actorTypeIndex);
    // The class has its own index and does not just inherit that of its parent.
    EXPECT_NE(g.GetActorTypeIndex(), ACTOR::s_actorTypeIndex);
    // The counts are how many elements a row addresses; for the arrays they equal the limits the
    // setters enforce.
    struct CASE {
        const char* name;
        int32_t type;
        int32_t count;
    } cases[] = {
        {"DisplayGraph", ATT_BOOL, 1}, {"DisplayColor", ATT_RGB, 1},        {"DisplayNumbers", ATT_BOOL, 1},
        {"PointPos", ATT_V3, 2048},    {"Points", ATT_V2, 4194304},         {"EdgeLength", ATT_FLOAT, 4194304},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup takes the id of the class that declares the row, here the graph's own.
        const ATTINFO* row = g.FindAttribute(c.name, runner::GRAPHACTOR.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type, c.type);
        EXPECT_EQ(row->count, c.count);
    }
    // Through the rows as level data write them.
    SRESULT point;
    point.SetV3(VECTOR3(1.0f, 2.0f, 3.0f));
    // The last argument is the element. Writing element 6 goes by the setter's rules, so the node
    // count becomes 7.
    g.SetAttribute(*g.FindAttribute("PointPos", runner::GRAPHACTOR.id), point, 6);
    EXPECT_EQ(g.GetPointPos(6), VECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(g.NodeCount(), 7);
    SRESULT length;
    // No edge slot was set, so element 100 is past the capacity and reads as the default length of
    // 1.
    g.GetAttribute(length, *g.FindAttribute("EdgeLength", runner::GRAPHACTOR.id), 100);
    EXPECT_EQ(length.GetFloat(), 1.0f);
}

// The camera graph: node timers, its mirror in the navigation graph container through the graph
// actor's hooks, copies and the level-wide registration; the container's own edge rules.
#include "LevelActorWorld.h"

#include "game/cameras/GraphCamera.h"
#include "game/cameras/Nav3dGraph.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace vossik {
// Reaches the tables that only the graph's own calls write.
struct NAV3DGRAPHTESTLINKS {
    static std::vector<Nav3dGraphNode>& Nodes(Nav3dGraph& g) { return g.m_nodes; }
    static std::vector<std::list<GraphEdge>>& Edges(Nav3dGraph& g) { return g.m_edges; }
    static int32_t& Count(Nav3dGraph& g) { return g.m_nodeCount; }
};
} // namespace vossik

namespace vossik_test {
namespace {

using EDGES = std::vector<std::pair<int32_t, float>>;

EDGES EdgesOf(const Nav3dGraph& g, int32_t node)
{
    EDGES out;
    for (const GraphEdge& e : g.Edges(node)) {
        EXPECT_EQ(e.from, node);
        out.emplace_back(e.to, e.cost);
    }
    return out;
}

TEST(Nav3dGraphTest, EdgesNeedBothNodesAndAreKeptOnceEachWay)
{
    Nav3dGraph g(false);
    g.SetNode(0, VECTOR3(0, 0, 0));
    g.SetNode(1, VECTOR3(1, 0, 0));
    g.SetNode(3, VECTOR3(3, 0, 0)); // slot 2 stays empty
    EXPECT_EQ(g.NodeCount(), 3);
    EXPECT_EQ(g.SlotCount(), 4);
    EXPECT_FALSE(g.IsNodePresent(2));

    g.AddEdge(0, 1, 2.0f);
    g.AddEdge(0, 1, 5.0f); // already there: kept as it was
    g.AddEdge(1, 0, 7.0f);
    EXPECT_EQ(EdgesOf(g, 0), (EDGES{{1, 2.0f}}));
    EXPECT_EQ(EdgesOf(g, 1), (EDGES{{0, 2.0f}}));

    // Empty, missing and negative slots take no edges.
    for (auto [a, b] : std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 0}, {3, 9}, {-1, 0}, {0, -1}})
        g.AddEdge(a, b, 1.0f);
    EXPECT_EQ(EdgesOf(g, 0), (EDGES{{1, 2.0f}}));
    EXPECT_TRUE(EdgesOf(g, 2).empty());
    EXPECT_TRUE(EdgesOf(g, 3).empty());
    g.RemoveEdge(2, 7);
    g.SetEdgeCost(9, 0, 1.0f);

    // A cost change moves the forward edge only; a removal takes both.
    g.AddEdge(1, 3, 1.0f);
    g.SetEdgeCost(1, 3, 4.0f);
    EXPECT_EQ(g.FindEdge(1, 3)->cost, 4.0f);
    EXPECT_EQ(g.FindEdge(3, 1)->cost, 1.0f);
    g.RemoveEdge(3, 1);
    EXPECT_EQ(g.FindEdge(1, 3), nullptr);
    EXPECT_EQ(g.FindEdge(3, 1), nullptr);
    EXPECT_EQ(EdgesOf(g, 1), (EDGES{{0, 2.0f}}));

    // A directed graph keeps one direction.
    Nav3dGraph d(true);
    d.SetNode(0, VECTOR3());
    d.SetNode(1, VECTOR3());
    d.AddEdge(0, 1, 1.0f);
    EXPECT_NE(d.FindEdge(0, 1), nullptr);
    EXPECT_EQ(d.FindEdge(1, 0), nullptr);

    // Moving an empty slot does nothing; clearing drops everything.
    g.MoveNode(2, VECTOR3(9, 9, 9));
    EXPECT_FALSE(g.IsNodePresent(2));
    g.MoveNode(3, VECTOR3(4, 4, 4));
    EXPECT_EQ(g.Node(3)->position, VECTOR3(4, 4, 4));
    g.Clear();
    EXPECT_EQ(g.NodeCount(), 0);
    EXPECT_EQ(g.Node(0), nullptr);
    EXPECT_TRUE(EdgesOf(g, 0).empty());
}

// Each case breaks the tables of a small undirected graph by hand, sees Validate report it, and
// mends it.
TEST(Nav3dGraphTest, ValidateFindsEveryBrokenLink)
{
    using LINKS = vossik::NAV3DGRAPHTESTLINKS;
    Nav3dGraph g(false);
    for (int32_t i : {0, 1, 3})
        g.SetNode(i, VECTOR3(float(i), 0, 0));
    g.AddEdge(0, 1, 1.0f);
    g.AddEdge(1, 3, 2.0f);
    const char* why = nullptr;
    ASSERT_TRUE(g.Validate(&why)) << why;
    auto& nodes = LINKS::Nodes(g);
    auto& edges = LINKS::Edges(g);
    ERRORCAPTURE errors;
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"an edge without its reverse", [&] { edges[3].clear(); }, [&] { edges[3].emplace_back(3, 1, 2.0f); }},
        {"an edge into an empty slot", [&] { edges[0].emplace_back(0, 2, 1.0f); }, [&] { edges[0].pop_back(); }},
        {"an edge listed twice", [&] { edges[0].emplace_back(0, 1, 5.0f); }, [&] { edges[0].pop_back(); }},
        {"an edge under another node", [&] { edges[1].front().from = 3; }, [&] { edges[1].front().from = 1; }},
        {"an empty slot with edges", [&] { edges[2].emplace_back(2, 0, 1.0f); }, [&] { edges[2].clear(); }},
        {"a node naming another slot", [&] { nodes[3].index = 1; }, [&] { nodes[3].index = 3; }},
        {"a node count off by one", [&] { ++LINKS::Count(g); }, [&] { --LINKS::Count(g); }},
        {"tables of two sizes", [&] { edges.emplace_back(); }, [&] { edges.pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        why = nullptr;
        EXPECT_FALSE(g.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(g.Validate(&why)) << c.what << ": " << why;
    }
    errors.Forget("Nav3dGraph::Validate>");
    EXPECT_TRUE(errors.Take().empty());
}

struct CameraGraphTest : ::testing::Test {
    // Nodes 0 to 3 along x, edges 0-1 (2) and 1-2 (3), then created.
    GRAPHCAMERA* Make(const char* name)
    {
        GRAPHCAMERA* g = world.Make<GRAPHCAMERA>(name, false);
        for (int i = 0; i < 4; ++i)
            g->SetPointPos(i, VECTOR3(float(i), 0.0f, 0.0f));
        g->SetPoints(0, VECTOR2(0.0f, 1.0f));
        g->SetEdgeLength(0, 2.0f);
        g->SetPoints(1, VECTOR2(1.0f, 2.0f));
        g->SetEdgeLength(1, 3.0f);
        g->OnCreate();
        return g;
    }
    LEVELACTORWORLD world;
};

TEST_F(CameraGraphTest, NodeTimersGrowInFoursUpToTheElementCount)
{
    GRAPHCAMERA* g = world.Make<GRAPHCAMERA>("graph");
    const ATTINFO* row = FindAttributeRow(g->GetTypeId(), "NodeTimer");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->count, GRAPHCAMERA::kMaxTimers);
    SRESULT v;
    v.SetFloat(2.5f);
    g->SetAttribute(*row, v, 5);
    ASSERT_EQ(g->TimerCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(g->GetNodeTimer(i), i == 5 ? 2.5f : -1.0f) << i;
    EXPECT_FLOAT_EQ(g->GetNodeTimer(8), -1.0f);
    EXPECT_FLOAT_EQ(g->GetNodeTimer(-1), -1.0f);

    g->SetNodeTimer(2046, 1.0f);
    EXPECT_EQ(g->TimerCount(), 2048);
    g->SetNodeTimer(2047, 3.0f);
    g->SetNodeTimer(2048, 4.0f);
    g->SetNodeTimer(-1, 4.0f);
    EXPECT_EQ(g->TimerCount(), 2048);
    EXPECT_FLOAT_EQ(g->GetNodeTimer(2047), 3.0f);
    EXPECT_FLOAT_EQ(g->GetNodeTimer(2048), -1.0f);

    // Copies take the stored timers.
    GRAPHCAMERA* copy = world.Make<GRAPHCAMERA>("copy");
    copy->SetNodeTimer(100, 9.0f);
    ASSERT_TRUE(copy->CopyFrom(g));
    EXPECT_EQ(copy->TimerCount(), 2048);
    EXPECT_FLOAT_EQ(copy->GetNodeTimer(5), 2.5f);
    EXPECT_FLOAT_EQ(copy->GetNodeTimer(100), -1.0f);
    EXPECT_STREQ(RunnerDisplayName(g->GetTypeId()), "Camera Graph");
}

TEST_F(CameraGraphTest, GraphChangesMirrorIntoTheContainer)
{
    GRAPHCAMERA* g = Make("graph");
    const Nav3dGraph& nav = g->Graph();
    EXPECT_FALSE(nav.IsDirected());
    ASSERT_EQ(nav.NodeCount(), 4);
    EXPECT_EQ(nav.Node(2)->position, VECTOR3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(nav.Node(2)->user, nullptr);
    // The graph actor reports each edge from both ends: still one edge each way.
    EXPECT_EQ(EdgesOf(nav, 0), (EDGES{{1, 2.0f}}));
    EXPECT_EQ(EdgesOf(nav, 1), (EDGES{{0, 2.0f}, {2, 3.0f}}));
    EXPECT_EQ(EdgesOf(nav, 2), (EDGES{{1, 3.0f}}));
    EXPECT_TRUE(EdgesOf(nav, 3).empty());

    // A length change through the hook moves only that direction.
    GRAPHACTOR& actor = *g;
    actor.OnEdgeLengthChanged(1, 2, 6.0f);
    EXPECT_EQ(nav.FindEdge(1, 2)->cost, 6.0f);
    EXPECT_EQ(nav.FindEdge(2, 1)->cost, 3.0f);
    // Through the graph actor both ends are reported.
    g->SetEdgeLength(1, 5.0f);
    EXPECT_EQ(nav.FindEdge(1, 2)->cost, 5.0f);
    EXPECT_EQ(nav.FindEdge(2, 1)->cost, 5.0f);

    // Node moved, edge removed, and a moved actor rebuilds everything in world space.
    actor.OnNodeMoved(3, VECTOR3(0.0f, 7.0f, 0.0f));
    EXPECT_EQ(nav.Node(3)->position, VECTOR3(0.0f, 7.0f, 0.0f));
    actor.OnEdgeRemoved(0, 1);
    EXPECT_EQ(nav.FindEdge(0, 1), nullptr);
    EXPECT_EQ(nav.FindEdge(1, 0), nullptr);
    g->SetPos(VECTOR3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(nav.NodeCount(), 4);
    EXPECT_EQ(nav.Node(3)->position, VECTOR3(13.0f, 0.0f, 0.0f));
    EXPECT_EQ(EdgesOf(nav, 0), (EDGES{{1, 2.0f}}));
    actor.OnGraphCleared();
    EXPECT_EQ(nav.NodeCount(), 0);

    // Edges naming empty node slots change nothing.
    actor.OnEdgeAdded(0, 1, 1.0f);
    actor.OnEdgeRemoved(5, 6);
    actor.OnEdgeLengthChanged(5, 6, 1.0f);
    EXPECT_TRUE(EdgesOf(nav, 0).empty());
}

TEST_F(CameraGraphTest, NewestGraphTakesTheRegistrationUntilItGoes)
{
    EXPECT_EQ(GRAPHCAMERA::Registered(), nullptr);
    GRAPHCAMERA* first = world.Make<GRAPHCAMERA>("first");
    EXPECT_EQ(GRAPHCAMERA::Registered(), first);
    EXPECT_TRUE(world.errors.Take().empty());
    GRAPHCAMERA* second = world.Make<GRAPHCAMERA>("second");
    EXPECT_EQ(GRAPHCAMERA::Registered(), second);
    EXPECT_EQ(world.errors.Take(), (std::vector<std::string>{"GRAPHCAMERA::GRAPHCAMERA>  Already there is a global graph"}));
    // The older one going leaves the newer registered; the registered one going clears it.
    world.scene.RemoveActor(first);
    EXPECT_EQ(GRAPHCAMERA::Registered(), second);
    world.scene.RemoveActor(second);
    EXPECT_EQ(GRAPHCAMERA::Registered(), nullptr);
}

} // namespace
} // namespace vossik_test

// A small 3D navigation graph: nodes by id and the edges between them with their costs.
#include "game/cameras/Nav3dGraph.h"

#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <algorithm>

namespace vossik {

namespace {
const std::list<GraphEdge> kNoEdges;
} // namespace

void Nav3dGraph::SetNode(int32_t index, const VECTOR3& position)
{
    if (index < 0)
        return;
    // Ids index the node table directly; the gaps stay absent (index -1) until set.
    if (size_t(index) >= m_nodes.size()) {
        m_nodes.resize(size_t(index) + 1);
        m_edges.resize(size_t(index) + 1);
    }
    Nav3dGraphNode& node = m_nodes[size_t(index)];
    // A node that comes into being starts without edges; an existing one only moves.
    if (node.index < 0) {
        node.index = index;
        m_edges[size_t(index)].clear();
        ++m_nodeCount;
    }
    node.position = position;
    VSK_ASSERT(Validate(), "the graph's slots or edges are broken");
}

void Nav3dGraph::MoveNode(int32_t index, const VECTOR3& position)
{
    if (IsNodePresent(index))
        m_nodes[size_t(index)].position = position;
}

void Nav3dGraph::Clear()
{
    m_nodes.clear();
    m_edges.clear();
    m_nodeCount = 0;
}

// True for an id whose node has been set.
bool Nav3dGraph::IsNodePresent(int32_t index) const
{
    return index >= 0 && size_t(index) < m_nodes.size() && m_nodes[size_t(index)].index >= 0;
}

const Nav3dGraphNode* Nav3dGraph::Node(int32_t index) const
{
    return IsNodePresent(index) ? &m_nodes[size_t(index)] : nullptr;
}

const std::list<GraphEdge>& Nav3dGraph::Edges(int32_t index) const
{
    return IsNodePresent(index) ? m_edges[size_t(index)] : kNoEdges;
}

// The edge from one node to another, or null.
GraphEdge* Nav3dGraph::Find(int32_t from, int32_t to)
{
    if (!IsNodePresent(from))
        return nullptr;
    for (GraphEdge& e : m_edges[size_t(from)])
        if (e.to == to)
            return &e;
    return nullptr;
}

// The same search, for a caller that only reads.
const GraphEdge* Nav3dGraph::FindEdge(int32_t from, int32_t to) const
{
    return const_cast<Nav3dGraph*>(this)->Find(from, to);
}

void Nav3dGraph::AddOne(int32_t from, int32_t to, float cost)
{
    // At most one edge from one node to another; adding it again keeps the first cost.
    if (!Find(from, to))
        m_edges[size_t(from)].emplace_back(from, to, cost);
}

void Nav3dGraph::AddEdge(int32_t from, int32_t to, float cost)
{
    if (!IsNodePresent(from) || !IsNodePresent(to))
        return;
    // An undirected graph keeps each edge as a pair of directed ones.
    AddOne(from, to, cost);
    if (!m_directed)
        AddOne(to, from, cost);
    VSK_ASSERT(Validate(), "the graph's slots or edges are broken");
}

// Removes the one edge from one node to another, if there is one.
void Nav3dGraph::RemoveOne(int32_t from, int32_t to)
{
    if (!IsNodePresent(from))
        return;
    std::list<GraphEdge>& list = m_edges[size_t(from)];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->to == to) {
            list.erase(it);
            return;
        }
}

void Nav3dGraph::RemoveEdge(int32_t from, int32_t to)
{
    RemoveOne(from, to);
    if (!m_directed)
        RemoveOne(to, from);
    VSK_ASSERT(Validate(), "the graph's slots or edges are broken");
}

void Nav3dGraph::SetEdgeCost(int32_t from, int32_t to, float cost)
{
    if (GraphEdge* e = Find(from, to))
        e->cost = cost;
}

bool Nav3dGraph::Validate(const char** why) const
{
    const char* fault = nullptr;
    int32_t present = 0;
    if (m_nodes.size() != m_edges.size())
        fault = "the node and edge tables differ in size";
    for (size_t i = 0; i < m_nodes.size() && !fault; ++i) {
        const int32_t index = m_nodes[i].index;
        if (index >= 0)
            ++present;
        if (index >= 0 && size_t(index) != i)
            fault = "a node's index is not its slot";
        else if (index < 0 && !m_edges[i].empty())
            fault = "an empty slot has edges";
        for (auto e = m_edges[i].begin(); e != m_edges[i].end() && !fault; ++e) {
            if (e->from != int32_t(i))
                fault = "an edge is listed under another node than its own";
            else if (!IsNodePresent(e->to))
                fault = "an edge leads to an empty slot";
            else if (std::count_if(m_edges[i].begin(), e, [&](const GraphEdge& o) { return o.to == e->to; }))
                fault = "two edges join the same nodes";
            else if (!m_directed && !FindEdge(e->to, e->from))
                fault = "an undirected edge has no reverse";
        }
    }
    if (!fault && present != m_nodeCount)
        fault = "the node count is not the number of set slots";
    if (fault)
        ERRORLOG::LogError("Nav3dGraph::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

} // namespace vossik

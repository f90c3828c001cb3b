#pragma once
// A graph of positioned nodes and directed edge lists, kept for searching: the camera graph and
// the patrol graph mirror their node graphs into one. Node slots are indexed by node number; a
// slot that was never set holds index -1 and takes no edges. When the graph is undirected every
// edge exists in both directions. Main thread.
#include "math/Vector.h"

#include <cstdint>
#include <list>
#include <vector>

namespace vossik {

class GraphNode {
public:
    explicit GraphNode(int32_t i = -1) : index(i) {}
    virtual ~GraphNode() = default;
    int32_t index; // -1: an empty slot
};

class Nav3dGraphNode : public GraphNode {
public:
    Nav3dGraphNode() = default;
    Nav3dGraphNode(int32_t i, const VECTOR3& p) : GraphNode(i), position(p) {}
    VECTOR3 position;
    void* user = nullptr; // not owned; null for the camera graph
};

class GraphEdge {
public:
    GraphEdge(int32_t f, int32_t t, float c) : from(f), to(t), cost(c) {}
    virtual ~GraphEdge() = default;
    int32_t from;
    int32_t to;
    float cost;
};

class Nav3dGraph {
public:
    explicit Nav3dGraph(bool directed) : m_directed(directed) {}

    // Sets the node's position, making its slot (and the empty ones before it) when missing.
    // Negative indices are ignored.
    void SetNode(int32_t index, const VECTOR3& position);
    // Nothing for an empty slot.
    void MoveNode(int32_t index, const VECTOR3& position);
    // Every node and edge list goes; the count is 0.
    void Clear();
    // from -> to unless it exists, and to -> from as well when undirected; nothing when either
    // slot is empty or missing.
    void AddEdge(int32_t from, int32_t to, float cost);
    // The first from -> to, and the first to -> from when undirected.
    void RemoveEdge(int32_t from, int32_t to);
    // The first from -> to only: the reverse edge keeps its cost.
    void SetEdgeCost(int32_t from, int32_t to, float cost);

    bool IsNodePresent(int32_t index) const;
    // Null for an empty or missing slot.
    const Nav3dGraphNode* Node(int32_t index) const;
    const GraphEdge* FindEdge(int32_t from, int32_t to) const;
    // Edges leaving the node; empty for an empty or missing slot.
    const std::list<GraphEdge>& Edges(int32_t index) const;
    int32_t NodeCount() const { return m_nodeCount; }
    int32_t SlotCount() const { return int32_t(m_nodes.size()); }
    bool IsDirected() const { return m_directed; }
    // The slots and edge lists walked: the node count, each slot's index, edges only between set
    // nodes, one edge at most from one node to another, and each with its reverse when undirected.
    // Checked after each change in the test build; *why names a fault.
    bool Validate(const char** why = nullptr) const;

private:
    friend struct NAV3DGRAPHTESTLINKS; // breaks links by hand to show Validate sees it
    GraphEdge* Find(int32_t from, int32_t to);
    void AddOne(int32_t from, int32_t to, float cost);
    void RemoveOne(int32_t from, int32_t to);

    std::vector<Nav3dGraphNode> m_nodes;
    std::vector<std::list<GraphEdge>> m_edges;
    int32_t m_nodeCount = 0;
    bool m_directed;
};

} // namespace vossik

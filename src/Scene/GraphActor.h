#pragma once
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/base/Rgb.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

// One edge slot: two node numbers (floats, as level data write them) and a length.
struct GRAPHEDGE {
    VECTOR2 nodes{-1.0f, -1.0f};
    float length = 1.0f;
};

// One node of the graph rebuilt in world space, with its neighbours by number.
struct GRAPHNODE {
    VECTOR3 position;
    std::map<int32_t, float> neighbours;
};

// An actor holding an undirected weighted graph: node points in the actor's space and edges
// between node numbers, set by level data. Once created, every change of points, edges or
// transform rebuilds the graph in world space and reports it to the hooks, which camera and
// patrol graphs override. Point and edge arrays come from two process-wide pools of 12-byte
// elements. Main thread.
class GRAPHACTOR : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::GRAPHACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    enum : uint32_t {
        FLAG_DISPLAYGRAPH = 1u << 0,   // debug display of the edges
        FLAG_DISPLAYNUMBERS = 1u << 1, // debug display of the node numbers
    };
    // Writes at or past these slots are refused (reported).
    static constexpr int32_t kMaxPoints = 2048;
    static constexpr int32_t kMaxEdges = 4194304;

    GRAPHACTOR() = default;
    // Has the pools drop their unused blocks, then gives the two arrays back.
    ~GRAPHACTOR() override;

    void OnCreate() override;
    bool CopyFrom(CMDBASE* source) override;
    // Stored as they are (not through the actor's setters); a created graph is rebuilt.
    void SetPos(const VECTOR3& p) override;
    void SetAng(const QUATERNION& r) override;
    void SetScale(const VECTOR3& s) override;

    virtual void SetDisplayGraph(bool on);
    virtual void SetDisplayColor(RGB c) { m_displayColor = c; }
    virtual void SetDisplayNumbers(bool on);
    // Before creation raises the node count to i + 1; after it, rebuilds (the count stays).
    // A point past the count adds no node after creation.
    virtual void SetPointPos(int32_t i, const VECTOR3& p);
    virtual void SetPoints(int32_t i, const VECTOR2& pair);
    // A created graph with a valid edge i updates both neighbour maps and reports the change
    // from each end, without a rebuild.
    virtual void SetEdgeLength(int32_t i, float length);

    // Hooks, empty here.
    virtual void OnNodeAdded(int32_t node, const VECTOR3& world) {}
    virtual void OnNodeMoved(int32_t node, const VECTOR3& world) {}
    virtual void OnGraphCleared() {}
    virtual void OnEdgeAdded(int32_t a, int32_t b, float length) {}
    virtual void OnEdgeRemoved(int32_t a, int32_t b) {}
    virtual void OnEdgeLengthChanged(int32_t a, int32_t b, float length) {}

    bool GetDisplayGraph() const { return (m_flags & FLAG_DISPLAYGRAPH) != 0; }
    RGB GetDisplayColor() const { return m_displayColor; }
    bool GetDisplayNumbers() const { return (m_flags & FLAG_DISPLAYNUMBERS) != 0; }
    // Past the capacity: (0, 0, 0), (-1, -1) and 1.
    const VECTOR3& GetPointPos(int32_t i) const;
    const VECTOR2& GetPoints(int32_t i) const;
    float GetEdgeLength(int32_t i) const;

    uint32_t PointCapacity() const { return m_pointCapacity; }
    uint32_t EdgeCapacity() const { return m_edgeCapacity; }
    int32_t NodeCount() const { return m_nodeCount; }
    const std::vector<GRAPHNODE>& Nodes() const { return m_nodes; }

    static ATTINFO s_attributes[];

private:
    bool Created() const { return (flags & kCmdBaseCreated) != 0; }
    bool GrowPoints(int32_t i, const char* caller);
    bool GrowEdges(int32_t i, const char* caller);
    void ReleasePoints();
    void ReleaseEdges();
    // Node numbers of an edge slot when it joins two different nodes with a positive length.
    bool ValidEdge(const GRAPHEDGE& e, int32_t& a, int32_t& b) const;
    void Rebuild();

    uint32_t m_flags = 0;
    RGB m_displayColor{0, 0, 255};
    uint32_t m_pointCapacity = 0;
    VECTOR3* m_points = nullptr; // from the point pool
    uint32_t m_edgeCapacity = 0;
    GRAPHEDGE* m_edges = nullptr; // from the edge pool
    std::vector<GRAPHNODE> m_nodes;
    int32_t m_nodeCount = 0;
};

} // namespace vossik

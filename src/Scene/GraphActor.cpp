// An actor holding an undirected weighted graph: node points in the actor's space and edges between
// node numbers, set by level data.
#include "Scene/GraphActor.h"

#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

#include <boost/pool/pool.hpp>

#include <algorithm>
#include <cstring>

namespace vossik {

static_assert(sizeof(VECTOR3) == 12 && sizeof(GRAPHEDGE) == 12, "both pools hand out 12-byte elements");

namespace {

// The pools outlive every actor, whatever the order of static destruction: never deleted.
// Blocks grow to at most 4,096 elements beyond a request, so one huge graph does not make the
// next block twice its size.
boost::pool<>& PointPool()
{
    static auto* pool = new boost::pool<>(12, 32, 4096);
    return *pool;
}

boost::pool<>& EdgePool()
{
    static auto* pool = new boost::pool<>(12, 32, 4096);
    return *pool;
}

// Capacity holding slot i: the smallest multiple of 4 above it.
uint32_t CapacityFor(int32_t i) { return (uint32_t(i) / 4u + 1u) * 4u; }

// Truncation toward zero; NaN and numbers outside int's range become -1 or INT32_MAX, which no
// node has.
int32_t NodeNumber(float f)
{
    if (!(f > -1.0f))
        return -1;
    if (f >= 2147483520.0f)
        return INT32_MAX;
    return int32_t(f);
}

const VECTOR3 kNoPoint;
const VECTOR2 kNoPair(-1.0f, -1.0f);

} // namespace

ATTINFO GRAPHACTOR::s_attributes[] = {
    VSK_ATT(GRAPHACTOR, "DisplayGraph", ATT_BOOL, GetDisplayGraph, SetDisplayGraph),
    VSK_ATT(GRAPHACTOR, "DisplayColor", ATT_RGB, GetDisplayColor, SetDisplayColor),
    VSK_ATT(GRAPHACTOR, "DisplayNumbers", ATT_BOOL, GetDisplayNumbers, SetDisplayNumbers),
    VSK_ATT(GRAPHACTOR, "PointPos", ATT_V3, GetPointPos, SetPointPos, kMaxPoints),
    VSK_ATT(GRAPHACTOR, "Points", ATT_V2, GetPoints, SetPoints, kMaxEdges),
    VSK_ATT(GRAPHACTOR, "EdgeLength", ATT_FLOAT, GetEdgeLength, SetEdgeLength, kMaxEdges),
    ATTINFO{},
};

namespace {
const bool g_tablesBound = (runner::GRAPHACTOR.attributes = GRAPHACTOR::s_attributes, true);
} // namespace

GRAPHACTOR::~GRAPHACTOR()
{
    PointPool().release_memory();
    EdgePool().release_memory();
    ReleasePoints();
    ReleaseEdges();
}

// Returns the point array to its pool.
void GRAPHACTOR::ReleasePoints()
{
    if (m_points)
        PointPool().ordered_free(m_points, m_pointCapacity);
    m_points = nullptr;
    m_pointCapacity = 0;
}

// Returns the edge array to its pool.
void GRAPHACTOR::ReleaseEdges()
{
    if (m_edges)
        EdgePool().ordered_free(m_edges, m_edgeCapacity);
    m_edges = nullptr;
    m_edgeCapacity = 0;
}

// Makes room for point i (capacity in fours, copied into a fresh pool block); false, logged,
// outside 0..kMaxPoints-1 or without memory.
bool GRAPHACTOR::GrowPoints(int32_t i, const char* caller)
{
    if (i < 0 || i >= kMaxPoints) {
        ERRORLOG::LogError("%s> index %d out of range for graph %s", caller, i, GetName() ? GetName() : "");
        return false;
    }
    if (uint32_t(i) < m_pointCapacity)
        return true;
    const uint32_t capacity = CapacityFor(i);
    auto* grown = static_cast<VECTOR3*>(PointPool().ordered_malloc(capacity));
    if (!grown) {
        ERRORLOG::LogError("%s> out of memory for %u points of graph %s", caller, capacity, GetName() ? GetName() : "");
        return false;
    }
    std::copy(m_points, m_points + m_pointCapacity, grown);
    std::fill(grown + m_pointCapacity, grown + capacity, VECTOR3());
    ReleasePoints();
    m_points = grown;
    m_pointCapacity = capacity;
    return true;
}

// The same for edge i, up to kMaxEdges.
bool GRAPHACTOR::GrowEdges(int32_t i, const char* caller)
{
    if (i < 0 || i >= kMaxEdges) {
        ERRORLOG::LogError("%s> index %d out of range for graph %s", caller, i, GetName() ? GetName() : "");
        return false;
    }
    if (uint32_t(i) < m_edgeCapacity)
        return true;
    const uint32_t capacity = CapacityFor(i);
    auto* grown = static_cast<GRAPHEDGE*>(EdgePool().ordered_malloc(capacity));
    if (!grown) {
        ERRORLOG::LogError("%s> out of memory for %u edges of graph %s", caller, capacity, GetName() ? GetName() : "");
        return false;
    }
    std::copy(m_edges, m_edges + m_edgeCapacity, grown);
    std::fill(grown + m_edgeCapacity, grown + capacity, GRAPHEDGE());
    ReleaseEdges();
    m_edges = grown;
    m_edgeCapacity = capacity;
    return true;
}

void GRAPHACTOR::SetDisplayGraph(bool on)
{
    m_flags = on ? m_flags | FLAG_DISPLAYGRAPH : m_flags & ~uint32_t(FLAG_DISPLAYGRAPH);
}

void GRAPHACTOR::SetDisplayNumbers(bool on)
{
    m_flags = on ? m_flags | FLAG_DISPLAYNUMBERS : m_flags & ~uint32_t(FLAG_DISPLAYNUMBERS);
}

void GRAPHACTOR::SetPointPos(int32_t i, const VECTOR3& p)
{
    if (!GrowPoints(i, "GRAPHACTOR::SetPointPos"))
        return;
    m_points[i] = p;
    if (Created())
        Rebuild();
    else
        m_nodeCount = std::max(m_nodeCount, i + 1);
}

// The two node numbers an edge joins (stored as floats); a created graph is rebuilt.
void GRAPHACTOR::SetPoints(int32_t i, const VECTOR2& pair)
{
    if (!GrowEdges(i, "GRAPHACTOR::SetPoints"))
        return;
    m_edges[i].nodes = pair;
    if (Created())
        Rebuild();
}

void GRAPHACTOR::SetEdgeLength(int32_t i, float length)
{
    if (!GrowEdges(i, "GRAPHACTOR::SetEdgeLength"))
        return;
    m_edges[i].length = length;
    int32_t a = 0, b = 0;
    if (!Created() || !ValidEdge(m_edges[i], a, b))
        return;
    m_nodes[size_t(a)].neighbours[b] = length;
    m_nodes[size_t(b)].neighbours[a] = length;
    OnEdgeLengthChanged(a, b, length);
    OnEdgeLengthChanged(b, a, length);
}

const VECTOR3& GRAPHACTOR::GetPointPos(int32_t i) const
{
    return i >= 0 && uint32_t(i) < m_pointCapacity ? m_points[i] : kNoPoint;
}

const VECTOR2& GRAPHACTOR::GetPoints(int32_t i) const
{
    return i >= 0 && uint32_t(i) < m_edgeCapacity ? m_edges[i].nodes : kNoPair;
}

float GRAPHACTOR::GetEdgeLength(int32_t i) const
{
    return i >= 0 && uint32_t(i) < m_edgeCapacity ? m_edges[i].length : 1.0f;
}

void GRAPHACTOR::SetPos(const VECTOR3& p)
{
    position = p;
    if (Created())
        Rebuild();
}

void GRAPHACTOR::SetAng(const QUATERNION& r)
{
    rotation = r;
    if (Created())
        Rebuild();
}

void GRAPHACTOR::SetScale(const VECTOR3& s)
{
    scale = s;
    if (Created())
        Rebuild();
}

// On creation the graph is built and the actor is switched on for good.
void GRAPHACTOR::OnCreate()
{
    if (Created())
        return;
    ACTOR::OnCreate();
    Rebuild();
    SetActivation(ACTIVATION_ALWAYSACTIVE);
    SetDeactivation(DEACTIVATION_MANUALLY);
    SetActive(true);
}

// Copies the display settings, then every point and edge through the setters.
bool GRAPHACTOR::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<GRAPHACTOR*>(source);
    if (!other)
        return false;
    SetDisplayGraph(other->GetDisplayGraph());
    SetDisplayColor(other->GetDisplayColor());
    SetDisplayNumbers(other->GetDisplayNumbers());
    if (other == this)
        return true;
    // Both arrays take the other's capacity at once (a multiple of 4, as slot by slot would give
    // it): growing four slots at a time would copy a large graph over and over.
    ReleasePoints();
    if (other->m_pointCapacity > 0)
        GrowPoints(int32_t(other->m_pointCapacity - 1), "GRAPHACTOR::CopyFrom");
    for (uint32_t i = 0; i < other->m_pointCapacity; ++i)
        SetPointPos(int32_t(i), other->m_points[i]);
    ReleaseEdges();
    if (other->m_edgeCapacity > 0)
        GrowEdges(int32_t(other->m_edgeCapacity - 1), "GRAPHACTOR::CopyFrom");
    for (uint32_t i = 0; i < other->m_edgeCapacity; ++i) {
        SetPoints(int32_t(i), other->m_edges[i].nodes);
        SetEdgeLength(int32_t(i), other->m_edges[i].length);
    }
    return true;
}

bool GRAPHACTOR::ValidEdge(const GRAPHEDGE& e, int32_t& a, int32_t& b) const
{
    a = NodeNumber(e.nodes.x);
    b = NodeNumber(e.nodes.y);
    return a >= 0 && b >= 0 && a < m_nodeCount && b < m_nodeCount && a != b && e.length > 0.0f &&
           size_t(m_nodeCount) <= m_nodes.size();
}

// Nodes from the points placed by the actor's transform, then the valid edges (a later slot
// between the same nodes replaces the length), then every node and edge reported afresh.
void GRAPHACTOR::Rebuild()
{
    m_nodes.clear();
    m_nodes.reserve(size_t(m_nodeCount));
    for (int32_t n = 0; n < m_nodeCount; ++n)
        m_nodes.push_back(GRAPHNODE{LocalToWorld(GetPointPos(n)), {}});
    for (uint32_t e = 0; e < m_edgeCapacity; ++e) {
        int32_t a = 0, b = 0;
        if (!ValidEdge(m_edges[e], a, b))
            continue;
        m_nodes[size_t(a)].neighbours[b] = m_edges[e].length;
        m_nodes[size_t(b)].neighbours[a] = m_edges[e].length;
    }
    OnGraphCleared();
    for (int32_t n = 0; n < m_nodeCount; ++n)
        OnNodeAdded(n, m_nodes[size_t(n)].position);
    for (int32_t n = 0; n < m_nodeCount; ++n)
        for (const auto& [neighbour, length] : m_nodes[size_t(n)].neighbours)
            OnEdgeAdded(n, neighbour, length);
}

} // namespace vossik

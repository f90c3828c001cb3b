// The patrol graph actor: per node the next-node rule, a script and a timer.
#include "game/level/GraphPatrol.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

// Indexed by the RULE_ values; the empty name ends the enum attribute's table.
const char GRAPHPATROL::kRuleNames[6][kEnumNameField] = {"NONE", "RANDOMNOTSAME", "RANDOMALL", "TURNLEFT",
                                                         "TURNRIGHT", ""};

// Every key holds one value per node (kMaxNodes of them).
ATTINFO GRAPHPATROL::s_attributes[] = {
    VSK_ATT(GRAPHPATROL, "NextNodeRule", ATT_ENUM, GetNextNodeRule, SetNextNodeRule, GRAPHPATROL::kMaxNodes,
            GRAPHPATROL::kRuleNames[0]),
    VSK_ATT(GRAPHPATROL, "NodeScript", ATT_SCRIPT, GetNodeScript, SetNodeScript, GRAPHPATROL::kMaxNodes),
    VSK_ATT(GRAPHPATROL, "NodeTimer", ATT_FLOAT, GetNodeTimer, SetNodeTimer, GRAPHPATROL::kMaxNodes),
    ATTINFO{},
};

namespace {
CMDINFO g_patrolCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS GRAPHPATROL::s_runner{"GRAPHPATROL", "Patrol Graph", &runner::GRAPHACTOR, g_patrolCommands,
                                  GRAPHPATROL::s_attributes};

GRAPHPATROL::GRAPHPATROL() { actorTypeName = "GRAPHPATROL"; }

// The node records grow in fours as keys name them, up to kMaxNodes.
GRAPHPATROL::NODERECORD* GRAPHPATROL::Writable(int32_t node)
{
    if (node < 0 || node >= kMaxNodes)
        return nullptr;
    if (size_t(node) >= records.size()) {
        const int32_t grown = (node + 1 + 3) / 4 * 4;
        records.resize(size_t(grown < kMaxNodes ? grown : kMaxNodes));
    }
    return &records[size_t(node)];
}

void GRAPHPATROL::SetNextNodeRule(int32_t node, int32_t v)
{
    if (NODERECORD* r = Writable(node))
        r->rule = v;
}

void GRAPHPATROL::SetNodeScript(int32_t node, const SCRIPTVALUE& v)
{
    if (NODERECORD* r = Writable(node))
        r->script.Assign(v);
}

void GRAPHPATROL::SetNodeTimer(int32_t node, float v)
{
    if (NODERECORD* r = Writable(node))
        r->timer = v;
}

int32_t GRAPHPATROL::GetNextNodeRule(int32_t node) const
{
    // A node without a record picks a random neighbour other than the one it came from.
    return node >= 0 && size_t(node) < records.size() ? records[size_t(node)].rule : int32_t(RULE_RANDOMNOTSAME);
}

const SCRIPTVALUE& GRAPHPATROL::GetNodeScript(int32_t node) const
{
    return node >= 0 && size_t(node) < records.size() ? records[size_t(node)].script : EmptyScriptValue();
}

// -1 when the node has no record.
float GRAPHPATROL::GetNodeTimer(int32_t node) const
{
    return node >= 0 && size_t(node) < records.size() ? records[size_t(node)].timer : -1.0f;
}

bool GRAPHPATROL::CopyFrom(CMDBASE* source)
{
    const bool copied = GRAPHACTOR::CopyFrom(source);
    auto* other = dynamic_cast<GRAPHPATROL*>(source);
    if (!other || other == this)
        return copied;
    // Only the nodes the source has records for are written; the rest read the defaults.
    records.clear();
    for (int32_t i = 0; i < other->RecordCount(); ++i) {
        SetNextNodeRule(i, other->GetNextNodeRule(i));
        SetNodeScript(i, other->GetNodeScript(i));
        SetNodeTimer(i, other->GetNodeTimer(i));
    }
    return copied;
}

// The graph actor's changes mirrored into the patrol's own view: world positions, and each edge
// as a neighbour of both its ends with its length.
void GRAPHPATROL::OnNodeAdded(int32_t node, const VECTOR3& world) { runtime[node].position = world; }

void GRAPHPATROL::OnNodeMoved(int32_t node, const VECTOR3& world) { runtime[node].position = world; }

void GRAPHPATROL::OnEdgeAdded(int32_t a, int32_t b, float length)
{
    runtime[a].neighbours[b] = length;
    runtime[b].neighbours[a] = length;
}

void GRAPHPATROL::OnEdgeRemoved(int32_t a, int32_t b)
{
    runtime[a].neighbours.erase(b);
    runtime[b].neighbours.erase(a);
}

} // namespace vossik

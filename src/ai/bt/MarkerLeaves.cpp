// Leaves over designer markers: pick, release and move to a marker, the marker-valid condition and
// the direct-path test on the navigation mesh.
#include "ai/bt/MarkerLeaves.h"

#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/NavRay.h"
#include "ai/bt/Blackboard.h"
#include "platform/Random.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {
// Runs the behaviour-tree leaves that choose a marker, forget it, walk to it or check it, plus a
// ray test along the navigation mesh. The pick, release, move and validity leaves share only the
// character's pickedMarker, so a pick must succeed before a move can. The peer that owns the
// character chooses and publishes the marker's net id, and the other peers resolve that id instead
// of choosing. The tables at the end expose the leaf settings and register each master class under
// its parent.
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};
// Entries stand in the order of the POLICY values, so a new policy needs its name at the matching
// index.
const char kPolicyNames[4][kEnumNameField] = {"Random", "Closest", "Farthest", ""};
const char kPathTargetNames[3][kEnumNameField] = {"Forward", "Target", ""};
} // namespace

// ---- Pick Marker

BTSTATUS BTACTION_PICK_MARKER::TakeReplicatedMarker()
{
    BLACKBOARD* board = owner->GetBlackboard();
    SAFEID id;
    // A peer that does not own the character fails here while no id is set, and its previous
    // pickedMarker stays.
    if (!board || !board->GetVariable("marker", id) || !id.IsSet() || !g_AIGame)
        return BT_FAILED;
    IAIMARKER* marker = g_AIGame->FindMarkerByNetId(id);
    if (!marker)
        return BT_FAILED;
    owner->pickedMarker = marker;
    return BT_COMPLETED;
}

BTSTATUS BTACTION_PICK_MARKER::OnStep(BTRUNNER&, float)
{
    if (!owner->IsLocallyOwned())
        return TakeReplicatedMarker();
    const int32_t policy = master->GetPickMarkerPolicy();
    // The range check has to come first: the selection below treats whatever is neither random nor
    // closest as farthest.
    if (!g_AIGame || policy < BTACTION_PICK_MARKERMASTER::PICK_RANDOM ||
        policy > BTACTION_PICK_MARKERMASTER::PICK_FARTHEST)
        return BT_FAILED;
    // Squared once so the scan compares squared distances without roots. The default 10000 becomes
    // 1e8, and a marker exactly at the limit is left out.
    const float limit = master->GetMaxDistance() * master->GetMaxDistance();
    const VECTOR3 here = owner->GetPosition();
    struct ELIGIBLE {
        IAIMARKER* marker;
        float d2;
    };
    std::vector<ELIGIBLE> eligible;
    g_AIGame->ForEachActiveMarker([&](IAIMARKER& m) {
        const float d2 = VECTOR3::DistanceSquared(m.GetPosition(), here);
        // One shared bit is enough: group 6 matches a leaf mask of 2 but not of 1, and a mask of 0
        // matches nothing.
        if ((m.GetMarkerGroup() & master->GetMarkerGroup()) != 0 && d2 < limit)
            eligible.push_back({&m, d2});
    });
    IAIMARKER* picked = nullptr;
    if (policy == BTACTION_PICK_MARKERMASTER::PICK_RANDOM) {
        // The draw is scaled to n and truncated to an index: with n = 3, a draw of 20000 gives
        // 1.83, so index 1. With n = 0 nothing is picked and the leaf fails below.
        const size_t n = eligible.size();
        // One eligible marker is taken without a draw, which keeps the generator's sequence.
        if (n == 1)
            picked = eligible[0].marker;
        else if (n > 1)
            picked = eligible[std::min(n - 1, size_t(float(Random15()) / 32768.0f * float(n)))].marker;
    } else {
        const bool closest = policy == BTACTION_PICK_MARKERMASTER::PICK_CLOSEST;
        // Zero is the floor for farthest only; closest takes its first candidate through the null
        // check. Ties keep the earlier marker: for squared distances 9, 4, 4 closest takes the
        // second and farthest the first.
        float best = 0.0f;
        for (const ELIGIBLE& e : eligible) {
            // Farthest never takes a marker the character stands on.
            const bool better = closest ? (!picked || e.d2 < best) : e.d2 > best;
            if (better) {
                picked = e.marker;
                best = e.d2;
            }
        }
    }
    if (!picked)
        return BT_FAILED;
    // Reached only with a new choice, so a failed pick leaves the earlier marker in place. Without
    // a blackboard the choice still holds on this peer but is not published.
    owner->pickedMarker = picked;
    if (BLACKBOARD* board = owner->GetBlackboard())
        board->SetVariable("marker", picked->GetNetId());
    return BT_COMPLETED;
}

// ---- Release Marker

BTSTATUS BTACTION_RELEASE_MARKER::OnStep(BTRUNNER&, float)
{
    // Completes even when nothing was picked. The "marker" variable keeps its id.
    owner->pickedMarker = nullptr;
    return BT_COMPLETED;
}

// ---- Move to Marker

BTSTATUS BTACTION_MOVE_TO_MARKER::OnStart()
{
    BTACTIONMIXIN::OnStart();
    // Without a marker no path is planned, yet the leaf still starts; the first step then logs the
    // error and fails.
    if (owner->pickedMarker)
        owner->PlanPathTo(owner->pickedMarker->GetPosition());
    owner->faceMovement = 1;
    owner->velocityPlanning = owner->moveTemplate.velocityPlanning;
    owner->runSpeed = owner->moveTemplate.runSpeed;
    return BT_RUNNING;
}

// Follows the path planned at the start without replanning, and completes only through the snap
// onto the marker.
BTSTATUS BTACTION_MOVE_TO_MARKER::OnStep(BTRUNNER&, float)
{
    IAIMARKER* marker = owner->pickedMarker;
    if (!marker) {
        ERRORLOG::LogError("%s> YOU CAN'T MOVE TO A MARKER IF YOU HAVEN'T PICKED ONE!!!", "BTACTION_MOVE_TO_MARKER::OnStep");
        return BT_FAILED;
    }
    if (!marker->IsAlive())
        return BT_FAILED;
    NAVMESH* nav = NAVMESH::Current();
    NAVAGENT& agent = owner->Agent();
    agent.UpdateCorners(nav ? nav->Query() : nullptr, owner->QueryFilter(), owner->moveTemplate.steeringRadius * 30.0f);
    if (agent.cornerCount <= 1) {
        // No corner left (the one under foot is dropped, and a failed plan makes none): the
        // marker itself is measured, so a character that found no path is not snapped to it.
        const VECTOR3 last = agent.cornerCount == 1 ? agent.corners[0] : marker->GetPosition();
        const float d = VECTOR3::Distance(owner->GetPosition(), last);
        // The snap test sits inside this one, so a snap threshold above the planning threshold has
        // no further effect. With the defaults, 0.2 units away only turns velocity planning off,
        // while 0.04 also snaps.
        if (d < master->GetVelocityPlanningThreshold()) {
            owner->velocityPlanning = VP_NONE;
            if (d < master->GetSnapThreshold()) {
                // The distance was measured to the last corner when there is one, but the
                // character is placed at the marker's own position.
                owner->TeleportToNavmesh(marker->GetPosition());
                return BT_COMPLETED;
            }
        }
    }
    owner->SetMoveDirection(agent.CalcSmoothSteerDirection());
    return BT_RUNNING;
}

void BTACTION_MOVE_TO_MARKER::OnEnd()
{
    // A leaf that never started must not clear settings it did not make.
    if (!started)
        return;
    owner->faceMovement = 0;
    owner->velocityPlanning = VP_NONE;
}

// ---- Conditions

bool BTCONDITION_IS_MARKER_VALID::Evaluate()
{
    return owner->pickedMarker && owner->pickedMarker->IsAlive();
}

void BTCONDITION_HASDIRECTPATHMASTER::SetPathTarget(int32_t v)
{
    // Only a change from Target to Forward resets the distance; setting Forward again keeps a
    // custom value.
    if (v == PATH_FORWARD && m_pathTarget != PATH_FORWARD)
        m_distance = kDefaultDistance;
    m_pathTarget = v;
}

void BTCONDITION_HASDIRECTPATHMASTER::SetDistance(float v)
{
    if (m_pathTarget == PATH_FORWARD)
        m_distance = v;
}

bool BTCONDITION_HASDIRECTPATH::Evaluate()
{
    const VECTOR3 start = owner->GetPosition();
    VECTOR3 end;
    if (master->GetPathTarget() == BTCONDITION_HASDIRECTPATHMASTER::PATH_TARGET) {
        const IAICHARACTER* target = owner->GetCombatTarget();
        if (!target)
            return false;
        end = target->GetPosition();
    } else {
        // GetForward scaled by Distance gives the end point, 10 units ahead by default.
        end = start + owner->GetForward() * master->GetDistance();
    }
    const NAVAGENT& agent = owner->Agent();
    NAVRAYHIT hit;
    // The ray starts in the first polygon of the agent's corridor, so an empty corridor counts as
    // no direct path. The count is tested first because path[0] means nothing without it.
    if (agent.pathCount <= 0 ||
        !NavRaycast(agent.path[0], start, end, owner->QueryFilter(), NAVRAYHIT::kMaxVisited, hit))
        return false;
    // hit.t is the fraction of the segment covered before a wall: with Distance 10 and Portion
    // 0.5, a wall 6 units ahead passes and one 4 units ahead does not.
    return hit.t >= master->GetPortion();
}

// ---- Classes

ATTINFO BTACTION_PICK_MARKERMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_PICK_MARKERMASTER, "MarkerGroup", ATT_INT, GetMarkerGroup, SetMarkerGroup),
    VSK_ATT(BTACTION_PICK_MARKERMASTER, "PickMarkerPolicy", ATT_ENUM, GetPickMarkerPolicy, SetPickMarkerPolicy, 1,
            kPolicyNames[0]),
    VSK_ATT(BTACTION_PICK_MARKERMASTER, "MaxDistance", ATT_FLOAT, GetMaxDistance, SetMaxDistance),
    ATTINFO{},
};
ATTINFO BTACTION_MOVE_TO_MARKERMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_MOVE_TO_MARKERMASTER, "VelocityPlanningThreshold", ATT_FLOAT, GetVelocityPlanningThreshold,
            SetVelocityPlanningThreshold),
    VSK_ATT(BTACTION_MOVE_TO_MARKERMASTER, "SnapThreshold", ATT_FLOAT, GetSnapThreshold, SetSnapThreshold),
    ATTINFO{},
};
// PathTarget before Distance: a copy selects the variant first, so Distance is taken only by a
// Forward copy.
ATTINFO BTCONDITION_HASDIRECTPATHMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_HASDIRECTPATHMASTER, "PathTarget", ATT_ENUM, GetPathTarget, SetPathTarget, 1,
            kPathTargetNames[0]),
    VSK_ATT(BTCONDITION_HASDIRECTPATHMASTER, "Distance", ATT_FLOAT, GetDistance, SetDistance),
    VSK_ATT(BTCONDITION_HASDIRECTPATHMASTER, "Portion", ATT_FLOAT, GetPortion, SetPortion),
    ATTINFO{},
};

// Only the parent's address is taken, so it does not matter whether the parent runner is
// constructed earlier.
#define VSK_LEAF_RUNNER(Class, Display, Parent, Attributes)                                                            \
    RUNNERCLASS Class::s_runner{#Class, Display, &Parent::s_runner, s_noCommands, Attributes}
VSK_LEAF_RUNNER(BTACTION_PICK_MARKERMASTER, "Action: Pick Marker", BTNODEMASTER,
                BTACTION_PICK_MARKERMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_RELEASE_MARKERMASTER, "Action: Release Marker", BTNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTACTION_MOVE_TO_MARKERMASTER, "Action: Move to Marker", BTNODEMASTER,
                BTACTION_MOVE_TO_MARKERMASTER::s_attributes);
// Conditions register under the condition master, unlike the actions above.
VSK_LEAF_RUNNER(BTCONDITION_IS_MARKER_VALIDMASTER, "Condition: Marker Valid", BTCONDITIONNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTCONDITION_HASDIRECTPATHMASTER, "Condition: Has direct path to", BTCONDITIONNODEMASTER,
                BTCONDITION_HASDIRECTPATHMASTER::s_attributes);
#undef VSK_LEAF_RUNNER

} // namespace vossik

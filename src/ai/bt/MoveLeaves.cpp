// Leaves that move a character: wander, circle, follow, escape, teleport and the walks along the
// navigation mesh.
#include "ai/bt/MoveLeaves.h"

#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/NavRay.h"
#include "ai/TacticalDB.h"
#include "ai/bt/Blackboard.h"
#include "math/ScalarRoutines.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};
const char kBumpNames[4][kEnumNameField] = {"Ignore", "Fail", "Complete", ""};
const char kModeNames[3][kEnumNameField] = {"Ram", "Homing", ""};
constexpr VECTOR3 kUp(0.0f, 1.0f, 0.0f);
constexpr const char* kWanderKey = "WANDER_PRIORITY_TARGET";
constexpr const char* kCircleKey = "CIRCLE_CLOCKWISE_MOVE";

// A random value of [lo, hi] from one draw; lo itself, without a draw, when lo >= hi.
float DrawInRange(const VECTOR2& range)
{
    if (range.x >= range.y)
        return range.x;
    return range.x + float(Random15()) / float(kRandomMax) * (range.y - range.x);
}

// The living combat target, or null.
IAICHARACTER* LivingTarget(IAICHARACTER& owner)
{
    IAICHARACTER* target = owner.GetCombatTarget();
    return target && target->IsAlive() ? target : nullptr;
}

// The current navigation mesh's query, or null without a mesh.
dtNavMeshQuery* CurrentQuery()
{
    NAVMESH* nav = NAVMESH::Current();
    return nav ? nav->Query() : nullptr;
}

// Ram's run: from the agent's polygon toward end; when the ray passes polygons the agent's
// target becomes the end clipped at the first wall and its corridor the polygons passed.
bool CastRun(IAICHARACTER& c, NAVPOLYREF from, const VECTOR3& start, const VECTOR3& end)
{
    NAVRAYHIT hit;
    if (!NavRaycast(from, start, end, c.QueryFilter(), NAVRAYHIT::kMaxVisited, hit) || hit.visitedCount <= 0)
        return false;
    NAVAGENT& a = c.Agent();
    a.target = start + (end - start) * std::min(hit.t, 1.0f);
    a.pathCount = hit.visitedCount;
    std::copy(hit.visited, hit.visited + hit.visitedCount, a.path);
    a.cornerCount = 0;
    return true;
}
} // namespace

// ---- Wander

void BTACTION_WANDER::Init()
{
    if (BLACKBOARD* board = owner->GetBlackboard())
        board->RegisterVariable(kWanderKey, int32_t(1));
}

// The owner of the character draws which opponent (1 to 4, counted over all other teams) gets
// double weight and publishes it; other peers read it. Then the character runs at its template
// speed, facing where it moves.
BTSTATUS BTACTION_WANDER::OnStart()
{
    BTACTIONMIXIN::OnStart();
    BLACKBOARD* board = owner->GetBlackboard();
    if (owner->IsLocallyOwned()) {
        favoured = 1 - int32_t(-4.0f * float(Random15()) / 32768.0f);
        if (board)
            board->SetVariable(kWanderKey, favoured);
    } else if (board) {
        board->GetVariable(kWanderKey, favoured);
    }
    owner->runSpeed = owner->moveTemplate.runSpeed;
    owner->faceMovement = 1;
    owner->velocityPlanning = owner->moveTemplate.velocityPlanning;
    return BT_RUNNING;
}

// The sum of the pulls of every living character of the other teams: each attracts, scaled down
// linearly to nothing at the maximum attract range; closer than MinRange it also repels, and
// between MinRange and MaxRange the two cancel, so the character hovers in that band.
VECTOR3 BTACTION_WANDER::SumForces() const
{
    VECTOR3 force;
    if (!g_AIGame)
        return force;
    const VECTOR3 here = owner->GetPosition();
    const float range = master->GetMaxAttractRange();
    int32_t n = 0;
    for (int32_t team = 0; team < IAIGAME::kTeamCount; ++team) {
        if (team == owner->team)
            continue;
        g_AIGame->ForEachTeamMember(team, [&](IAICHARACTER& c) {
            if (++n, !c.IsAlive())
                return;
            const VECTOR3 d = c.GetPosition() - here;
            const float dist = d.Length();
            // A character standing on this one has no direction: its terms add nothing.
            const VECTOR3 u = d.GetNormalized();
            const float boost = n == favoured ? 2.0f : 1.0f;
            const float k = range != 0.0f ? (range - dist) / range : 0.0f;
            const VECTOR3 attract = u * (master->GetAttractForce() * boost * k);
            VECTOR3 repel = dist < master->GetMinRange() ? u * (master->GetRepelForce() * boost * k) : VECTOR3();
            if (dist >= master->GetMinRange() && dist <= master->GetMaxRange())
                repel = attract;
            force += attract - repel;
        });
    }
    return force;
}

VECTOR3 BTACTION_WANDER::Jitter(const VECTOR3& force) const
{
    const float j = master->GetRepelJitter();
    float jz = -j, jx = -j;
    if (j > 0.0f) {
        jz = j * (2.0f * float(Random15()) / float(kRandomMax) - 1.0f);
        jx = j * (2.0f * float(Random15()) / float(kRandomMax) - 1.0f);
    }
    return (force + VECTOR3(jx, 0.0f, jz)).GetNormalized() * force.Length();
}

// Steers by the forces plus the current velocity; when the character stopped and no force acts,
// the last velocity is restored so it keeps wandering.
BTSTATUS BTACTION_WANDER::OnStep(BTRUNNER&, float)
{
    VECTOR3 force = SumForces();
    VECTOR3 velocity = owner->GetVelocity();
    // Pushed straight along (or against) the way it goes, the character would never turn.
    const float along = VECTOR3::Dot(force.GetNormalized(), velocity.GetNormalized());
    if (along >= 0.999f || along <= -0.999f)
        force = Jitter(force);
    if (!velocity.IsZero()) {
        lastVelocity = velocity;
    } else if (force.IsZero()) {
        velocity = lastVelocity;
        owner->SetVelocity(velocity);
    }
    owner->SetMoveDirection((force + velocity).GetNormalized());
    return BT_RUNNING;
}

void BTACTION_WANDER::OnEnd()
{
    if (!started)
        return;
    owner->faceMovement = 0;
    owner->velocityPlanning = VP_NONE;
}

// ---- Circle

void BTACTION_CIRCLE::Init()
{
    if (BLACKBOARD* board = owner->GetBlackboard())
        board->RegisterVariable(kCircleKey, false);
}

// The owner draws the direction (clockwise about half the time) and publishes it; the speed bonus
// starts at zero and the target's position is remembered to measure its speed.
BTSTATUS BTACTION_CIRCLE::OnStart()
{
    BTACTIONMIXIN::OnStart();
    owner->EnterAIControlledState();
    owner->runSpeed = master->GetRunSpeed();
    BLACKBOARD* board = owner->GetBlackboard();
    if (owner->IsLocallyOwned()) {
        clockwise = int32_t(float(Random15()) / 32768.0f * 1001.0f) >= 500;
        if (board)
            board->SetVariable(kCircleKey, clockwise);
    } else if (board) {
        board->GetVariable(kCircleKey, clockwise);
    }
    if (const IAICHARACTER* target = owner->GetCombatTarget())
        previousTarget = target->GetPosition();
    bonus = 0.0f;
    owner->velocityPlanning = owner->moveTemplate.velocityPlanning;
    return BT_RUNNING;
}

// Keeps the strafe distance to the target (pulled in or pushed out in proportion to the error)
// while moving sideways around it. Other living characters of team 0 within the strafe distance
// push away, as does the centre of them all. The target's speed feeds a slowly decaying bonus on
// the run speed, so a fleeing target is chased faster.
BTSTATUS BTACTION_CIRCLE::OnStep(BTRUNNER&, float dt)
{
    IAICHARACTER* target = LivingTarget(*owner);
    if (!target)
        return BT_FAILED;
    const VECTOR3 t = target->GetPosition(), p = owner->GetPosition();
    const float dist = (t - p).Length();
    // On top of the target there is no direction: radial and tangential terms add nothing.
    const VECTOR3 u = (t - p).GetNormalized();
    owner->TurnTowards(u, 360.0f * dt);
    const float strafe = master->GetStrafeDistance(), push = master->GetTargetForce();
    VECTOR3 force = (dist >= strafe ? u : -u) * (push * std::fabs(dist - strafe));
    const VECTOR3 side = RotateVectorAroundAxis(u, kUp, float(90.0 * kDegToRad));
    force += (clockwise ? -side : side) * push;
    VECTOR3 centre = t;
    int32_t count = 1;
    if (g_AIGame)
        g_AIGame->ForEachTeamMember(0, [&](IAICHARACTER& s) {
            if (&s == target || !s.IsAlive())
                return;
            const VECTOR3 sp = s.GetPosition();
            centre += sp;
            ++count;
            if ((sp - p).Length() < strafe)
                force -= (sp - p).GetNormalized() * master->GetNoTargetForce();
        });
    if (count > 1)
        force -= (centre * (1.0f / float(count)) - p).GetNormalized() * master->GetNoTargetForce();
    force.Normalize();
    const VECTOR3 targetVelocity = dt != 0.0f ? (t - previousTarget) * (1.0f / dt) : VECTOR3();
    bonus = 0.98f * bonus + 0.01999998f * std::fabs(VECTOR3::Dot(targetVelocity, force));
    owner->runSpeed = master->GetRunSpeed() + bonus;
    previousTarget = t;
    owner->SetMoveDirection(force);
    return BT_RUNNING;
}

void BTACTION_CIRCLE::OnEnd()
{
    if (started)
        owner->velocityPlanning = VP_NONE;
}

// ---- Follow

void BTACTION_FOLLOWMASTER::SetMode(int32_t v)
{
    if (v == m_mode)
        return;
    m_mode = v;
    m_distanceFactor = kDefaultDistanceFactor;
    m_turnSpeed = kDefaultTurnSpeed;
    m_spiralRange = kDefaultSpiralRange;
    m_maxTurnSpeed = kDefaultMaxTurnSpeed;
}

// Each mode parameter is only taken while its mode is selected (see the attribute order below).
void BTACTION_FOLLOWMASTER::SetDistanceFactor(float v)
{
    if (m_mode == MODE_RAM)
        m_distanceFactor = v;
}

void BTACTION_FOLLOWMASTER::SetTurnSpeed(float v)
{
    if (m_mode == MODE_HOMING)
        m_turnSpeed = v;
}

void BTACTION_FOLLOWMASTER::SetSpiralRange(float v)
{
    if (m_mode == MODE_HOMING)
        m_spiralRange = v;
}

void BTACTION_FOLLOWMASTER::SetMaxTurnSpeed(float v)
{
    if (m_mode == MODE_HOMING)
        m_maxTurnSpeed = v;
}

void FollowHomingNavigationHandler(IAICHARACTER& c)
{
    const VECTOR3 target = c.Agent().target; // the teleport resets the agent
    c.TeleportToNavmesh(c.GetPosition());
    c.PlanPathTo(target);
}

void FollowRamNavigationHandler(IAICHARACTER& c)
{
    const VECTOR3 p = c.GetPosition(), target = c.Agent().target;
    const NAVPOLYREF from = NavNearestPoly(p, VECTOR3(1.0f, 10.0f, 1.0f), c.QueryFilter());
    if (!CastRun(c, from, p, target))
        c.Agent().Reset(p, from);
}

// Ram runs straight ahead: DistanceFactor times the distance to the target, or 100 units when
// the factor is not positive, clipped at the first wall.
void BTACTION_FOLLOW::StartRam(const VECTOR3& target)
{
    const VECTOR3 p = owner->GetPosition(), f = owner->GetForward();
    const float factor = master->GetDistanceFactor();
    const float length = factor > 0.0f ? factor * (target - p).Length() : 100.0f;
    const NAVAGENT& a = owner->Agent();
    CastRun(*owner, a.pathCount > 0 ? a.path[0] : 0, p, p + f * length);
    owner->navigationHandler = &FollowRamNavigationHandler;
}

// Fails without a living target. Homing plans a path to the target; ram starts its straight run.
// Either way the mode's navigation handler takes over after the character is moved.
BTSTATUS BTACTION_FOLLOW::OnStart()
{
    BTACTIONMIXIN::OnStart();
    IAICHARACTER* target = LivingTarget(*owner);
    if (!target)
        return BT_FAILED;
    owner->EnterAIControlledState();
    owner->runSpeed = master->GetRunSpeed();
    previousTarget = target->GetPosition();
    if (master->GetMode() == BTACTION_FOLLOWMASTER::MODE_HOMING) {
        owner->PlanPathTo(previousTarget);
        owner->navigationHandler = &FollowHomingNavigationHandler;
    } else {
        StartRam(previousTarget);
    }
    owner->faceMovement = 1;
    owner->velocityPlanning = owner->moveTemplate.velocityPlanning;
    return BT_RUNNING;
}

// Replans when the target moved more than half a unit from the goal, then turns towards the next
// corner (or the target itself on the last leg) at the turn rate and moves forward.
BTSTATUS BTACTION_FOLLOW::StepHoming(const VECTOR3& t, float dt)
{
    NAVAGENT& a = owner->Agent();
    if (VECTOR3::DistanceSquared(a.target, t) > 0.25f)
        owner->PlanPathTo(t);
    a.UpdateCorners(CurrentQuery(), owner->QueryFilter(), owner->moveTemplate.steeringRadius * 30.0f);
    const VECTOR3 p = owner->GetPosition();
    const VECTOR3 aim = a.cornerCount >= 2 ? a.corners[0] : t;
    float turn = master->GetTurnSpeed();
    const float spiral = master->GetSpiralRange();
    const float d2 = VECTOR3::DistanceSquared(p, t);
    // On the last leg the turn rate moves toward MaxTurnSpeed as the target nears.
    if (a.cornerCount == 1 && d2 < spiral * spiral)
        turn = master->GetMaxTurnSpeed() + (master->GetTurnSpeed() - master->GetMaxTurnSpeed()) * std::sqrt(d2) / spiral;
    owner->TurnTowards(aim - p, turn * dt);
    owner->SetMoveDirection(owner->GetForward());
    return BT_RUNNING;
}

bool BTACTION_FOLLOW::Bumped() const
{
    NAVMESH* nav = NAVMESH::Current();
    const float agentRadius = nav ? nav->Config().agentRadius : 0.0f;
    const float probe = std::min(owner->moveTemplate.steeringRadius - agentRadius, 0.0f) + 0.1f;
    const VECTOR3 p = owner->GetPosition();
    const NAVAGENT& a = owner->Agent();
    NAVRAYHIT hit;
    constexpr int32_t kProbePolys = 5;
    NavRaycast(a.pathCount > 0 ? a.path[0] : 0, p, p + owner->GetForward() * probe, owner->QueryFilter(), kProbePolys,
               hit);
    return hit.visitedCount <= 0 || hit.t < 1.0f;
}

// The run speed grows with the target's speed, up to MaxRunSpeed. Ram completes on reaching the
// end of its run. A bump ends the leaf as the BumpReaction says.
BTSTATUS BTACTION_FOLLOW::OnStep(BTRUNNER&, float dt)
{
    IAICHARACTER* target = LivingTarget(*owner);
    if (!target)
        return BT_FAILED;
    const VECTOR3 t = target->GetPosition();
    const float speed = dt > 0.0f && t != previousTarget ? (t - previousTarget).Length() / dt : 0.0f;
    owner->runSpeed = std::min(master->GetMaxRunSpeed(), master->GetRunSpeed() + speed);
    previousTarget = t;
    if (master->GetMode() == BTACTION_FOLLOWMASTER::MODE_HOMING) {
        StepHoming(t, dt);
    } else {
        const VECTOR3 p = owner->GetPosition(), goal = owner->Agent().target;
        if (VECTOR3::DistanceSquared(p, goal) < 0.5f)
            return BT_COMPLETED;
        owner->SetMoveDirection((goal - p).GetNormalized());
    }
    const int32_t bump = master->GetBumpReaction();
    if (bump != BTACTION_FOLLOWMASTER::BUMP_IGNORE && Bumped())
        return bump == BTACTION_FOLLOWMASTER::BUMP_COMPLETE ? BT_COMPLETED : BT_FAILED;
    return BT_RUNNING;
}

// Gives the default navigation handler back.
void BTACTION_FOLLOW::OnEnd()
{
    if (!started)
        return;
    owner->faceMovement = 0;
    owner->navigationHandler = &DefaultNavigationHandler;
    owner->velocityPlanning = VP_NONE;
}

// ---- Escape

// The first step searches at once (the timer starts at zero).
BTSTATUS BTACTION_ESCAPE::OnStart()
{
    BTACTIONMIXIN::OnStart();
    timer = 0.0f;
    owner->faceMovement = 1;
    return BT_RUNNING;
}

BTSTATUS BTACTION_ESCAPE::OnStep(BTRUNNER&, float dt)
{
    timer -= dt;
    owner->FollowPath();
    if (timer > 0.0f)
        return BT_RUNNING;
    timer = 1.0f;
    TACTICALQUERY q;
    q.center = g_TacticalDB.FindNearestPoint(owner->GetPosition());
    if (!q.center)
        return BT_FAILED;
    q.desiredRange = 10.0f;
    q.inDesiredRangeScore = 0.5f;
    q.friends.push_back(q.center);
    q.selfIndex = 0;
    // Every living character of team 0 but the combat target threatens; one outside the grid
    // stands at no point.
    const IAICHARACTER* target = owner->GetCombatTarget();
    if (g_AIGame)
        g_AIGame->ForEachTeamMember(0, [&](IAICHARACTER& s) {
            if (&s != target && s.IsAlive())
                q.threats.push_back(g_TacticalDB.FindNearestPoint(s.GetPosition()));
        });
    q.primaryThreatIndex = 0;
    q.fightingRangeMin = 10.0f;
    q.fightingRangeMax = 1000.0f;
    q.primaryThreatInRangeScore = q.primaryThreatAttackScore = 1.0f;
    q.primaryThreatCoverScore = q.secondaryThreatCoverScore = 1.0f;
    const TACTICALPOINT* best = g_TacticalDB.FindBestPoint(q);
    if (!best)
        return BT_FAILED;
    owner->PlanPathTo(best->position);
    return BT_RUNNING;
}

void BTACTION_ESCAPE::OnEnd()
{
    if (started)
        owner->faceMovement = 0;
}

// ---- Teleport

// Without a combat target: a random point of the current room. With one: up to kAttempts tries at
// a random heading and distance around the target (relative to its facing), snapped to the mesh,
// until one lies inside the room.
BTSTATUS BTACTION_TELEPORT::OnStep(BTRUNNER&, float)
{
    IAIROOM* room = g_AIGame ? g_AIGame->GetCurrentRoom() : nullptr;
    if (!room)
        return BT_FAILED;
    const IAICHARACTER* target = owner->GetCombatTarget();
    if (!target) {
        VECTOR3 p;
        if (!room->RandomPoint(p))
            return BT_FAILED;
        owner->TeleportToNavmesh(p);
        return BT_COMPLETED;
    }
    const VECTOR3 t = target->GetPosition();
    const QUATERNION turn = target->GetRotation();
    for (int i = 0; i < BTACTION_TELEPORTMASTER::kAttempts; ++i) {
        const float heading = DrawInRange(master->GetHeadingRange());
        const float distance = DrawInRange(master->GetDistanceRange());
        // (0, 0, r) turned by the heading about the up axis, then by the target's rotation.
        const QUATERNION q = QUATERNION::Multiply(QUATERNION::FromAngles(heading, 0.0f, 0.0f), turn);
        VECTOR3 p = t + q.GetForward() * distance;
        NavNearestPoly(p, VECTOR3(10.0f, 10.0f, 10.0f), owner->QueryFilter(), &p);
        if (room->ContainsPoint(p)) {
            owner->TeleportToNavmesh(p);
            return BT_COMPLETED;
        }
    }
    return BT_FAILED;
}

// ---- Classes

#define VSK_FLOAT_ROW(Class, Name) VSK_ATT(Class, #Name, ATT_FLOAT, Get##Name, Set##Name)
ATTINFO BTACTION_WANDERMASTER::s_attributes[] = {
    VSK_FLOAT_ROW(BTACTION_WANDERMASTER, RepelForce),   VSK_FLOAT_ROW(BTACTION_WANDERMASTER, AttractForce),
    VSK_FLOAT_ROW(BTACTION_WANDERMASTER, MaxAttractRange), VSK_FLOAT_ROW(BTACTION_WANDERMASTER, RepelJitter),
    VSK_FLOAT_ROW(BTACTION_WANDERMASTER, MinRange),     VSK_FLOAT_ROW(BTACTION_WANDERMASTER, MaxRange),
    VSK_FLOAT_ROW(BTACTION_WANDERMASTER, TurnSpeed),    ATTINFO{},
};
ATTINFO BTACTION_CIRCLEMASTER::s_attributes[] = {
    VSK_FLOAT_ROW(BTACTION_CIRCLEMASTER, TargetForce),    VSK_FLOAT_ROW(BTACTION_CIRCLEMASTER, NoTargetForce),
    VSK_FLOAT_ROW(BTACTION_CIRCLEMASTER, StrafeDistance), VSK_FLOAT_ROW(BTACTION_CIRCLEMASTER, RunSpeed),
    ATTINFO{},
};
// Mode before the mode's parameters: a copy selects the variant first and then takes only the
// parameters that belong to it.
ATTINFO BTACTION_FOLLOWMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_FOLLOWMASTER, "BumpReaction", ATT_ENUM, GetBumpReaction, SetBumpReaction, 1, kBumpNames[0]),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, RunSpeed),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, MaxRunSpeed),
    VSK_ATT(BTACTION_FOLLOWMASTER, "Mode", ATT_ENUM, GetMode, SetMode, 1, kModeNames[0]),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, DistanceFactor),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, TurnSpeed),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, SpiralRange),
    VSK_FLOAT_ROW(BTACTION_FOLLOWMASTER, MaxTurnSpeed),
    ATTINFO{},
};
#undef VSK_FLOAT_ROW
ATTINFO BTACTION_TELEPORTMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_TELEPORTMASTER, "HeadingRange", ATT_V2, GetHeadingRange, SetHeadingRange),
    VSK_ATT(BTACTION_TELEPORTMASTER, "DistanceRange", ATT_V2, GetDistanceRange, SetDistanceRange),
    ATTINFO{},
};

#define VSK_LEAF_RUNNER(Class, Display, Attributes)                                                                    \
    RUNNERCLASS Class::s_runner{#Class, Display, &BTNODEMASTER::s_runner, s_noCommands, Attributes}
VSK_LEAF_RUNNER(BTACTION_WANDERMASTER, "Action: Wander", BTACTION_WANDERMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_CIRCLEMASTER, "Action: Circle", BTACTION_CIRCLEMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_FOLLOWMASTER, "Action: Follow", BTACTION_FOLLOWMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_ESCAPEMASTER, "Action: Escape", s_noAttributes);
VSK_LEAF_RUNNER(BTACTION_TELEPORTMASTER, "Action: Teleport", BTACTION_TELEPORTMASTER::s_attributes);
#undef VSK_LEAF_RUNNER

} // namespace vossik

// Leaves that choose, drop, test and face a character's combat target.
#include "ai/bt/TargetLeaves.h"

#include "ai/AIGame.h"
#include "ai/bt/Blackboard.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};

// The best candidate of Pick Target so far.
struct PICK {
    IAICHARACTER* who = nullptr;
    int32_t score = 0;
    bool ai = false;
    float d2 = 0.0f;
};

// Whether candidate c replaces best b. An AI-driven candidate needs to be both nearer and less
// threatened to displace a human; a human displaces an AI-driven best on either.
bool Beats(const PICK& c, const PICK& b)
{
    if (c.ai == b.ai)
        return c.score < b.score || (c.score == b.score && c.d2 < b.d2);
    if (!c.ai)
        return c.d2 < b.d2 || c.score < b.score;
    return c.d2 < b.d2 && c.score < b.score;
}
} // namespace

bool NearlyEquals(const VECTOR3& a, const VECTOR3& b)
{
    return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f;
}

// ---- Pick Target

BTSTATUS BTACTION_PICK_TARGET::TakeReplicatedTarget()
{
    BLACKBOARD* board = owner->GetBlackboard();
    SAFEID id;
    if (!board || !board->GetVariable("target", id) || !id.IsSet() || !g_AIGame)
        return BT_FAILED;
    IAICHARACTER* target = g_AIGame->FindCharacterByNetId(id);
    if (!target)
        return BT_FAILED;
    if (owner->GetCombatTarget() != target)
        owner->SetCombatTarget(target);
    return BT_COMPLETED;
}

// The owner picks among the living characters of the other teams within MaxDistance: the least
// threatened (AI-driven ones count MinPlayerThreatsBeforeAi extra threats), then the nearest,
// with the rules of Beats between humans and AI. The choice is published on the blackboard.
BTSTATUS BTACTION_PICK_TARGET::OnStep(BTRUNNER&, float)
{
    if (!owner->IsLocallyOwned())
        return TakeReplicatedTarget();
    if (!g_AIGame)
        return BT_FAILED;
    const float limit = master->GetMaxDistance() * master->GetMaxDistance();
    const VECTOR3 here = owner->GetPosition();
    PICK best;
    for (int32_t team = 0; team < IAIGAME::kTeamCount; ++team) {
        if (team == owner->team)
            continue;
        g_AIGame->ForEachTeamMember(team, [&](IAICHARACTER& c) {
            if (!c.IsAlive())
                return;
            PICK candidate{&c, c.GetThreatCount(), c.IsAIControlled(), VECTOR3::DistanceSquared(c.GetPosition(), here)};
            if (candidate.d2 > limit)
                return;
            if (candidate.ai)
                candidate.score += master->GetMinPlayerThreatsBeforeAi();
            if (!best.who || Beats(candidate, best))
                best = candidate;
        });
    }
    if (!best.who)
        return BT_FAILED;
    if (BLACKBOARD* board = owner->GetBlackboard())
        board->SetVariable("target", best.who->GetNetId());
    if (owner->GetCombatTarget() != best.who)
        owner->SetCombatTarget(best.who);
    return BT_COMPLETED;
}

// ---- Release Target

// Drops the combat target; always completes.
BTSTATUS BTACTION_RELEASE_TARGET::OnStep(BTRUNNER&, float)
{
    if (owner->GetCombatTarget())
        owner->SetCombatTarget(nullptr);
    return BT_COMPLETED;
}

// ---- Face Target

// A positive MaxTurnTime limits how long the leaf turns.
BTSTATUS BTACTION_FACETARGET::OnStart()
{
    BTACTIONMIXIN::OnStart();
    remaining = master->GetMaxTurnTime();
    return BT_RUNNING;
}

// Turns towards the target (flat, or also pitching) at TurnSpeed degrees a second. Completes when
// the turn time runs out or, with EndWhenFacingDirectly, once facing it; fails without a target.
BTSTATUS BTACTION_FACETARGET::OnStep(BTRUNNER&, float dt)
{
    if (remaining > 0.0f) {
        remaining -= dt;
        if (remaining <= 0.0f)
            return BT_COMPLETED;
    }
    IAICHARACTER* target = owner->GetCombatTarget();
    if (!target)
        return BT_FAILED;
    const VECTOR3 dir = (target->GetPosition() - owner->GetPosition()).GetNormalized();
    const float step = dt * master->GetTurnSpeed();
    if (master->GetPitchTowardsTarget())
        owner->TurnAndPitchTowards(dir, step);
    else
        owner->TurnTowards(dir, step);
    // Compared in 3D: after a flat turn a target at another height is never faced directly.
    if (master->GetEndWhenFacingDirectly() && NearlyEquals(dir, owner->GetForward()))
        return BT_COMPLETED;
    return BT_RUNNING;
}

// ---- Face Yaw

void BTACTION_FACEYAWMASTER::SetYawToFace(float v)
{
    m_yaw = v;
    m_direction = QUATERNION::FromAngles(v, 0.0f, 0.0f).GetForward();
}

// Spreads the turn over TurnTime: the rate is the angle to turn divided by the time; without a
// time the turn is done in one step.
BTSTATUS BTACTION_FACEYAW::OnStart()
{
    BTACTIONMIXIN::OnStart();
    // Rounding can take the dot of unit vectors past 1, where acos has no value.
    const float dot = std::clamp(VECTOR3::Dot(master->Direction(), owner->GetForward()), -1.0f, 1.0f);
    const float angle = float(std::acos(double(dot)) * kRadToDeg);
    const float time = master->GetTurnTime();
    rate = time > 0.0f ? angle / time : -1.0f;
    return BT_RUNNING;
}

// Completes once facing the heading to within about 1.8 degrees.
BTSTATUS BTACTION_FACEYAW::OnStep(BTRUNNER&, float dt)
{
    owner->TurnTowards(master->Direction(), rate < 0.0f ? 360.0f : rate * dt);
    return VECTOR3::Dot(master->Direction(), owner->GetForward()) < 0.9995f ? BT_RUNNING : BT_COMPLETED;
}

// ---- Conditions

bool BTCONDITION_NO_TARGET::Evaluate()
{
    const IAICHARACTER* target = owner->GetCombatTarget();
    return !target || !target->IsAlive();
}

bool BTCONDITION_DISTANCE_NEAR_THAN::Evaluate()
{
    const IAICHARACTER* target = owner->GetCombatTarget();
    if (!target) {
        ERRORLOG::LogError("%s> YOU CAN'T USE DISTANCE_NEAR_THAN WITHOUT A TARGET!!!",
                           "BTCONDITION_DISTANCE_NEAR_THAN::Check");
        return false;
    }
    const VECTOR3 d = target->GetPosition() - owner->GetPosition();
    return std::sqrt(d.x * d.x + d.z * d.z) <= master->GetNearestThan();
}

bool BTCONDITION_DISTANCE_NEAR_TO_PLAYERS::Evaluate()
{
    if (!g_AIGame)
        return false;
    const VECTOR3 here = owner->GetPosition();
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        const IAICHARACTER* player = g_AIGame->GetPlayerCharacter(slot);
        if (player && player->IsAlive() && VECTOR3::Distance(player->GetPosition(), here) <= master->GetNearestThan())
            return true;
    }
    return false;
}

// ---- Classes

ATTINFO BTACTION_PICK_TARGETMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_PICK_TARGETMASTER, "MaxDistance", ATT_FLOAT, GetMaxDistance, SetMaxDistance),
    VSK_ATT(BTACTION_PICK_TARGETMASTER, "MinPlayerThreatsBeforeAi", ATT_INT, GetMinPlayerThreatsBeforeAi,
            SetMinPlayerThreatsBeforeAi),
    ATTINFO{},
};
ATTINFO BTACTION_FACETARGETMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_FACETARGETMASTER, "TurnSpeed", ATT_FLOAT, GetTurnSpeed, SetTurnSpeed),
    VSK_ATT(BTACTION_FACETARGETMASTER, "MaxTurnTime", ATT_FLOAT, GetMaxTurnTime, SetMaxTurnTime),
    VSK_ATT(BTACTION_FACETARGETMASTER, "PitchTowardsTarget", ATT_BOOL, GetPitchTowardsTarget, SetPitchTowardsTarget),
    VSK_ATT(BTACTION_FACETARGETMASTER, "EndWhenFacingDirectly", ATT_BOOL, GetEndWhenFacingDirectly,
            SetEndWhenFacingDirectly),
    ATTINFO{},
};
ATTINFO BTACTION_FACEYAWMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_FACEYAWMASTER, "YawToFace", ATT_FLOAT, GetYawToFace, SetYawToFace),
    VSK_ATT(BTACTION_FACEYAWMASTER, "TurnTime", ATT_FLOAT, GetTurnTime, SetTurnTime),
    ATTINFO{},
};
ATTINFO BTCONDITION_DISTANCE_NEAR_THANMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_DISTANCE_NEAR_THANMASTER, "NearestThan", ATT_FLOAT, GetNearestThan, SetNearestThan),
    ATTINFO{},
};
ATTINFO BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER, "NearestThan", ATT_FLOAT, GetNearestThan, SetNearestThan),
    ATTINFO{},
};

#define VSK_LEAF_RUNNER(Class, Display, Parent, Attributes)                                                            \
    RUNNERCLASS Class::s_runner{#Class, Display, &Parent::s_runner, s_noCommands, Attributes}
VSK_LEAF_RUNNER(BTACTION_PICK_TARGETMASTER, "Action: Pick Target", BTNODEMASTER,
                BTACTION_PICK_TARGETMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_RELEASE_TARGETMASTER, "Action: Release Target", BTNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTACTION_FACETARGETMASTER, "Action: Face Target", BTNODEMASTER,
                BTACTION_FACETARGETMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_FACEYAWMASTER, "Action: Face Yaw", BTNODEMASTER, BTACTION_FACEYAWMASTER::s_attributes);
VSK_LEAF_RUNNER(BTCONDITION_NO_TARGETMASTER, "Condition: No Target", BTCONDITIONNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTCONDITION_DISTANCE_NEAR_THANMASTER, "Condition: Target distance < x", BTCONDITIONNODEMASTER,
                BTCONDITION_DISTANCE_NEAR_THANMASTER::s_attributes);
VSK_LEAF_RUNNER(BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER, "Condition: Player distance < x",
                BTCONDITIONNODEMASTER, BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER::s_attributes);
#undef VSK_LEAF_RUNNER

} // namespace vossik

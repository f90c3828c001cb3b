// Leaves that attack, buff, debuff, leave script trails and run scripts, and the conditions on the
// character's own state.
#include "ai/bt/CombatLeaves.h"

#include "ai/bt/Blackboard.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};

constexpr double kYawDegrees = 57.29578;

// Heading of a direction in degrees as a 32-bit float, as both sides of the attack's test are kept.
float Yaw(const VECTOR3& v) { return float(std::atan2(double(v.x), double(v.z)) * kYawDegrees); }

const AISCRIPTS* Scripts(const IAICHARACTER& c) { return c.GetAIScripts(); }
} // namespace

uint32_t RunScriptFor(const SCRIPTVALUE& script, IAICHARACTER& character)
{
    if (script.IsEmpty() || !g_CmdMgr)
        return 0;
    uint32_t runId = 0;
    // The interpreter keeps the compiled form in the value it runs.
    g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), character.GetSafeId(), &runId);
    return runId;
}

bool IsScriptRunDone(uint32_t runId) { return runId == 0 || !g_CmdMgr || g_CmdMgr->IsScriptRunFinished(runId); }

float LifeFraction(const IAICHARACTER& c)
{
    const float life = c.CharacterLife();
    const float max = c.CharacterMaxLife();
    // A character without maximum life is either gone or whole.
    if (!(max > 0.0f))
        return life > 0.0f ? 1.0f : 0.0f;
    return std::clamp(life / max, 0.0f, 1.0f);
}

// ---- Attack

// Each start gives the character MaxTurnTime to face its target before attacking.
BTSTATUS BTACTION_ATTACK::OnStart()
{
    started = 1;
    turnTimeLeft = master->GetMaxTurnTime();
    attackStarted = false;
    attackConnected = false;
    runId = 0;
    return BT_RUNNING;
}

// First turns towards the combat target until facing it exactly (or the turn time runs out;
// losing the target fails the leaf), then runs the character's attack script AttackId once and
// waits for it. With WaitForAttackConnected the leaf only completes when a spirit's attack
// connected meanwhile; otherwise it completes when the script ends.
BTSTATUS BTACTION_ATTACK::OnStep(BTRUNNER&, float dt)
{
    turnTimeLeft -= dt;
    if (turnTimeLeft > 0.0f) {
        IAICHARACTER* target = owner->GetCombatTarget();
        if (!target)
            return BT_FAILED;
        const VECTOR3 direction = target->GetPosition() - owner->GetPosition();
        owner->TurnTowards(direction, dt * master->GetTurnSpeed());
        if (Yaw(owner->GetForward()) != Yaw(direction))
            return BT_RUNNING;
        turnTimeLeft = 0.0f;
    }
    if (!attackStarted) {
        const AISCRIPTS* scripts = Scripts(*owner);
        const int32_t id = master->GetAttackId();
        const int32_t count = scripts ? std::min(scripts->onAttackCount, AISCRIPTS::kAttackScripts) : 0;
        runId = id >= 0 && id < count ? RunScriptFor(scripts->onAttack[id], *owner) : 0;
        attackStarted = true;
    }
    if (owner->IsSpirit() && owner->IsAttackConnected())
        attackConnected = true;
    if (!IsScriptRunDone(runId))
        return BT_RUNNING;
    if (!master->GetWaitForAttackConnected())
        return BT_COMPLETED;
    return attackConnected ? BT_COMPLETED : BT_FAILED;
}

// ---- Buff, Debuff

// Buff runs the character's buff script once and marks it buffed; a character already buffed
// fails. Debuff is the reverse.
BTSTATUS BTACTION_BUFF::OnStep(BTRUNNER&, float)
{
    if (owner->buffed)
        return BT_FAILED;
    owner->buffed = true;
    if (const AISCRIPTS* scripts = Scripts(*owner))
        RunScriptFor(scripts->onBuff, *owner);
    return BT_COMPLETED;
}

BTSTATUS BTACTION_DEBUFF::OnStep(BTRUNNER&, float)
{
    if (!owner->buffed)
        return BT_FAILED;
    owner->buffed = false;
    if (const AISCRIPTS* scripts = Scripts(*owner))
        RunScriptFor(scripts->onDebuff, *owner);
    return BT_COMPLETED;
}

// ---- Trails

BTSTATUS BTACTION_TRAILS::OnStart()
{
    started = 1;
    lastPosition = owner->GetPosition();
    distance = 0.0f;
    return BT_RUNNING;
}

// Runs the trail script each time the character has moved DistanceForEachDrop since the last one.
BTSTATUS BTACTION_TRAILS::OnStep(BTRUNNER&, float)
{
    const VECTOR3 here = owner->GetPosition();
    distance += VECTOR3::Distance(lastPosition, here);
    if (distance >= master->GetDistanceForEachDrop()) {
        if (const AISCRIPTS* scripts = Scripts(*owner))
            RunScriptFor(scripts->onTrailTick, *owner);
        distance = 0.0f; // one tick a step, however far it went
    }
    lastPosition = here;
    return BT_RUNNING;
}

// ---- Run Script

// Starts the master's script; the leaf completes when the run ends and fails if nothing ran.
BTSTATUS BTACTION_RUN_SCRIPT::OnStart()
{
    started = 1;
    runId = RunScriptFor(master->GetScript(), *owner);
    return BT_RUNNING;
}

BTSTATUS BTACTION_RUN_SCRIPT::OnStep(BTRUNNER&, float)
{
    if (runId == 0)
        return BT_FAILED;
    return IsScriptRunDone(runId) ? BT_COMPLETED : BT_RUNNING;
}

// ---- Conditions

// True while the life is below Percentage per cent.
bool BTCONDITION_HEALTH_LESS_THAN::Evaluate() { return master->GetPercentage() > LifeFraction(*owner) * 100.0f; }

// True with the master's probability (0..1), in steps of a thousandth.
bool BTCONDITION_RANDOMBOOL::Evaluate()
{
    const float x = float(Random15()) / 32767.0f * 1000.0f;
    return master->GetProbability() * 1000.0f > x;
}

// True when the character should enter its next phase: in phase 2 below a third of its life, in
// phase 1 below two thirds ("phase" on the blackboard).
bool BTCONDITION_CHANGEPHASE::Evaluate()
{
    BLACKBOARD* board = owner->GetBlackboard();
    float phase = 0.0f;
    if (!board || !board->GetVariable("phase", phase))
        return false;
    const float f = LifeFraction(*owner);
    return (phase == 2.0f && f < 0.333f) || (phase == 1.0f && f < 0.666f);
}

void BTCONDITION_EVAL_SCRIPTMASTER::SetCondition(const LITESTRING& v)
{
    m_condition = v;
    m_expression = MakeScriptValue(v.CStr(), kScriptTypeLua);
}

// Evaluates the expression in the character's context; an empty one is true.
bool BTCONDITION_EVAL_SCRIPT::Evaluate()
{
    SCRIPTVALUE& expression = master->Expression();
    if (expression.IsEmpty())
        return true;
    if (!g_CmdMgr)
        return false;
    SRESULT result;
    g_CmdMgr->EvaluateScript(result, expression, owner->GetSafeId());
    return result.GetBool();
}

// ---- Classes

ATTINFO BTACTION_ATTACKMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_ATTACKMASTER, "AttackId", ATT_INT, GetAttackId, SetAttackId),
    VSK_ATT(BTACTION_ATTACKMASTER, "TurnSpeed", ATT_FLOAT, GetTurnSpeed, SetTurnSpeed),
    VSK_ATT(BTACTION_ATTACKMASTER, "WaitForAttackConnected", ATT_BOOL, GetWaitForAttackConnected,
            SetWaitForAttackConnected),
    VSK_ATT(BTACTION_ATTACKMASTER, "MaxTurnTime", ATT_FLOAT, GetMaxTurnTime, SetMaxTurnTime),
    ATTINFO{},
};
ATTINFO BTACTION_TRAILSMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_TRAILSMASTER, "DistanceForEachDrop", ATT_FLOAT, GetDistanceForEachDrop, SetDistanceForEachDrop),
    ATTINFO{},
};
ATTINFO BTACTION_RUN_SCRIPTMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_RUN_SCRIPTMASTER, "Script", ATT_SCRIPT, GetScript, SetScript),
    ATTINFO{},
};
ATTINFO BTCONDITION_HEALTH_LESS_THANMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_HEALTH_LESS_THANMASTER, "Percentage", ATT_FLOAT, GetPercentage, SetPercentage),
    ATTINFO{},
};
ATTINFO BTCONDITION_RANDOMBOOLMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_RANDOMBOOLMASTER, "Probability", ATT_FLOAT, GetProbability, SetProbability),
    ATTINFO{},
};
ATTINFO BTCONDITION_EVAL_SCRIPTMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_EVAL_SCRIPTMASTER, "Condition", ATT_STRING, GetCondition, SetCondition),
    ATTINFO{},
};

#define VSK_LEAF_RUNNER(Class, Display, Parent, Attributes)                                                            \
    RUNNERCLASS Class::s_runner{#Class, Display, &Parent::s_runner, s_noCommands, Attributes}
VSK_LEAF_RUNNER(BTACTION_TRAILSMASTER, "Action: Trails", BTNODEMASTER, BTACTION_TRAILSMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_BUFFMASTER, "Action: Buff", BTNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTACTION_DEBUFFMASTER, "Action: Debuff", BTNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTACTION_RUN_SCRIPTMASTER, "Action: Run Script", BTNODEMASTER, BTACTION_RUN_SCRIPTMASTER::s_attributes);
VSK_LEAF_RUNNER(BTACTION_ATTACKMASTER, "Action: Attack", BTNODEMASTER, BTACTION_ATTACKMASTER::s_attributes);
VSK_LEAF_RUNNER(BTCONDITION_IS_BUFF_ONMASTER, "Condition: Buff On", BTCONDITIONNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTCONDITION_HEALTH_LESS_THANMASTER, "Condition: Health < x", BTCONDITIONNODEMASTER,
                BTCONDITION_HEALTH_LESS_THANMASTER::s_attributes);
VSK_LEAF_RUNNER(BTCONDITION_RANDOMBOOLMASTER, "Condition: Random < x", BTCONDITIONNODEMASTER,
                BTCONDITION_RANDOMBOOLMASTER::s_attributes);
VSK_LEAF_RUNNER(BTCONDITION_CHANGEPHASEMASTER, "Condition: Change Phase", BTCONDITIONNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTCONDITION_JUSTHITMASTER, "Condition: Just Hit", BTCONDITIONNODEMASTER, s_noAttributes);
VSK_LEAF_RUNNER(BTCONDITION_EVAL_SCRIPTMASTER, "Condition: Eval x", BTCONDITIONNODEMASTER,
                BTCONDITION_EVAL_SCRIPTMASTER::s_attributes);
#undef VSK_LEAF_RUNNER

} // namespace vossik

#pragma once
// Leaves that attack with the character template's scripts, switch its buff, leave a trail of
// script ticks, run or evaluate a script, and test the character's own state: the actions
// Attack, Buff, Debuff, Trails and Run Script, the conditions Buff On, Health < x, Random < x,
// Change Phase, Just Hit and Eval x. Scripts run through the command manager with the owner as
// their object; a script that is not set runs nothing.
#include "ai/bt/BTLeaf.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"

namespace vossik {

// Runs the script for the character; its run id, 0 when nothing was started.
uint32_t RunScriptFor(const SCRIPTVALUE& script, IAICHARACTER& character);
// The run finished (or none was started).
bool IsScriptRunDone(uint32_t runId);
// The character's life over its maximum life, held to [0, 1].
float LifeFraction(const IAICHARACTER& character);

class BTACTION_ATTACKMASTER;
class BTACTION_ATTACK : public BTACTIONMIXIN<BTACTION_ATTACK, BTACTION_ATTACKMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

    uint32_t runId = 0;
    float turnTimeLeft = 0.0f;
    bool attackStarted = false;
    bool attackConnected = false;
};

class BTACTION_ATTACKMASTER : public BTLEAFMASTER<BTACTION_ATTACK, BTACTION_ATTACKMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    int32_t GetAttackId() const { return m_attackId; }
    virtual void SetAttackId(int32_t v) { m_attackId = v; }
    float GetTurnSpeed() const { return m_turnSpeed; }
    virtual void SetTurnSpeed(float v) { m_turnSpeed = v; }
    bool GetWaitForAttackConnected() const { return m_waitForConnected; }
    virtual void SetWaitForAttackConnected(bool v) { m_waitForConnected = v; }
    float GetMaxTurnTime() const { return m_maxTurnTime; }
    virtual void SetMaxTurnTime(float v) { m_maxTurnTime = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_attackId = 0;     // entry of the template's OnAttack list
    float m_turnSpeed = 360.0f; // degrees per second
    bool m_waitForConnected = false;
    float m_maxTurnTime = 1.0f;
};

class BTACTION_TRAILSMASTER;
class BTACTION_TRAILS : public BTACTIONMIXIN<BTACTION_TRAILS, BTACTION_TRAILSMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

    VECTOR3 lastPosition;
    float distance = 0.0f;
};

class BTACTION_TRAILSMASTER : public BTLEAFMASTER<BTACTION_TRAILS, BTACTION_TRAILSMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetDistanceForEachDrop() const { return m_distance; }
    virtual void SetDistanceForEachDrop(float v) { m_distance = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_distance = 1.0f;
};

class BTACTION_BUFFMASTER;
class BTACTION_BUFF : public BTACTIONMIXIN<BTACTION_BUFF, BTACTION_BUFFMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
};
class BTACTION_BUFFMASTER : public BTLEAFMASTER<BTACTION_BUFF, BTACTION_BUFFMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTACTION_DEBUFFMASTER;
class BTACTION_DEBUFF : public BTACTIONMIXIN<BTACTION_DEBUFF, BTACTION_DEBUFFMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
};
class BTACTION_DEBUFFMASTER : public BTLEAFMASTER<BTACTION_DEBUFF, BTACTION_DEBUFFMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTACTION_RUN_SCRIPTMASTER;
class BTACTION_RUN_SCRIPT : public BTACTIONMIXIN<BTACTION_RUN_SCRIPT, BTACTION_RUN_SCRIPTMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    uint32_t runId = 0; // 0: nothing was started
};

class BTACTION_RUN_SCRIPTMASTER : public BTLEAFMASTER<BTACTION_RUN_SCRIPT, BTACTION_RUN_SCRIPTMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    const SCRIPTVALUE& GetScript() const { return m_script; }
    virtual void SetScript(const SCRIPTVALUE& v) { m_script.Assign(v); }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    SCRIPTVALUE m_script;
};

class BTCONDITION_IS_BUFF_ONMASTER;
class BTCONDITION_IS_BUFF_ON : public BTCONDITIONMIXIN<BTCONDITION_IS_BUFF_ON, BTCONDITION_IS_BUFF_ONMASTER> {
public:
    bool Evaluate() { return owner->buffed; }
};
class BTCONDITION_IS_BUFF_ONMASTER : public BTLEAFMASTER<BTCONDITION_IS_BUFF_ON, BTCONDITION_IS_BUFF_ONMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTCONDITION_HEALTH_LESS_THANMASTER;
class BTCONDITION_HEALTH_LESS_THAN
    : public BTCONDITIONMIXIN<BTCONDITION_HEALTH_LESS_THAN, BTCONDITION_HEALTH_LESS_THANMASTER> {
public:
    bool Evaluate();
};
class BTCONDITION_HEALTH_LESS_THANMASTER
    : public BTLEAFMASTER<BTCONDITION_HEALTH_LESS_THAN, BTCONDITION_HEALTH_LESS_THANMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetPercentage() const { return m_percentage; }
    virtual void SetPercentage(float v) { m_percentage = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_percentage = 100.0f;
};

class BTCONDITION_RANDOMBOOLMASTER;
class BTCONDITION_RANDOMBOOL : public BTCONDITIONMIXIN<BTCONDITION_RANDOMBOOL, BTCONDITION_RANDOMBOOLMASTER> {
public:
    bool Evaluate();
};
class BTCONDITION_RANDOMBOOLMASTER : public BTLEAFMASTER<BTCONDITION_RANDOMBOOL, BTCONDITION_RANDOMBOOLMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetProbability() const { return m_probability; }
    virtual void SetProbability(float v) { m_probability = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_probability = 0.5f;
};

class BTCONDITION_CHANGEPHASEMASTER;
class BTCONDITION_CHANGEPHASE : public BTCONDITIONMIXIN<BTCONDITION_CHANGEPHASE, BTCONDITION_CHANGEPHASEMASTER> {
public:
    bool Evaluate();
};
class BTCONDITION_CHANGEPHASEMASTER : public BTLEAFMASTER<BTCONDITION_CHANGEPHASE, BTCONDITION_CHANGEPHASEMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTCONDITION_JUSTHITMASTER;
class BTCONDITION_JUSTHIT : public BTCONDITIONMIXIN<BTCONDITION_JUSTHIT, BTCONDITION_JUSTHITMASTER> {
public:
    bool Evaluate() { return owner->WasJustHit(); }
};
class BTCONDITION_JUSTHITMASTER : public BTLEAFMASTER<BTCONDITION_JUSTHIT, BTCONDITION_JUSTHITMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTCONDITION_EVAL_SCRIPTMASTER;
class BTCONDITION_EVAL_SCRIPT : public BTCONDITIONMIXIN<BTCONDITION_EVAL_SCRIPT, BTCONDITION_EVAL_SCRIPTMASTER> {
public:
    bool Evaluate();
};
class BTCONDITION_EVAL_SCRIPTMASTER : public BTLEAFMASTER<BTCONDITION_EVAL_SCRIPT, BTCONDITION_EVAL_SCRIPTMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTCONDITION_EVAL_SCRIPTMASTER() { SetCondition(LITESTRING("false")); }
    const LITESTRING& GetCondition() const { return m_condition; }
    // Keeps the text and makes it the expression (Lua when not empty), to be compiled afresh.
    virtual void SetCondition(const LITESTRING& v);
    SCRIPTVALUE& Expression() { return m_expression; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_condition;
    SCRIPTVALUE m_expression;
};

} // namespace vossik

#pragma once
// Leaves that choose, drop, test and face a character's combat target: the actions Pick Target,
// Release Target, Face Target and Face Yaw, the conditions No Target, Target distance < x and
// Player distance < x. The choice is made on the owning peer and reaches the others through the
// blackboard's "target"; the combat target itself lives on the character.
#include "ai/bt/BTLeaf.h"

namespace vossik {

// True when each component differs by less than 0.001.
bool NearlyEquals(const VECTOR3& a, const VECTOR3& b);

class BTACTION_PICK_TARGETMASTER;
class BTACTION_PICK_TARGET : public BTACTIONMIXIN<BTACTION_PICK_TARGET, BTACTION_PICK_TARGETMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

private:
    // Another peer chose: the target named by the blackboard.
    // It fails until that character is known here.
    BTSTATUS TakeReplicatedTarget();
};

class BTACTION_PICK_TARGETMASTER : public BTLEAFMASTER<BTACTION_PICK_TARGET, BTACTION_PICK_TARGETMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetMaxDistance() const { return m_maxDistance; }
    virtual void SetMaxDistance(float v) { m_maxDistance = v; }
    int32_t GetMinPlayerThreatsBeforeAi() const { return m_minPlayerThreats; }
    virtual void SetMinPlayerThreatsBeforeAi(int32_t v) { m_minPlayerThreats = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_maxDistance = 1000.0f;
    int32_t m_minPlayerThreats = 3; // added to the score of AI-driven candidates
};

class BTACTION_RELEASE_TARGETMASTER;
class BTACTION_RELEASE_TARGET : public BTACTIONMIXIN<BTACTION_RELEASE_TARGET, BTACTION_RELEASE_TARGETMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
};

class BTACTION_RELEASE_TARGETMASTER
    : public BTLEAFMASTER<BTACTION_RELEASE_TARGET, BTACTION_RELEASE_TARGETMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTACTION_FACETARGETMASTER;
class BTACTION_FACETARGET : public BTACTIONMIXIN<BTACTION_FACETARGET, BTACTION_FACETARGETMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    float remaining = 0.0f; // seconds; 0 or less at the start: no limit
};

class BTACTION_FACETARGETMASTER : public BTLEAFMASTER<BTACTION_FACETARGET, BTACTION_FACETARGETMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    enum FLAGS : uint32_t {
        PITCH_TOWARDS_TARGET = 0x1,     // turn in 3D
        END_WHEN_FACING_DIRECTLY = 0x2, // complete once facing the target
    };
    float GetTurnSpeed() const { return m_turnSpeed; }
    virtual void SetTurnSpeed(float v) { m_turnSpeed = v; }
    float GetMaxTurnTime() const { return m_maxTurnTime; }
    virtual void SetMaxTurnTime(float v) { m_maxTurnTime = v; }
    bool GetPitchTowardsTarget() const { return (m_flags & PITCH_TOWARDS_TARGET) != 0; }
    virtual void SetPitchTowardsTarget(bool v) { SetFlag(PITCH_TOWARDS_TARGET, v); }
    bool GetEndWhenFacingDirectly() const { return (m_flags & END_WHEN_FACING_DIRECTLY) != 0; }
    virtual void SetEndWhenFacingDirectly(bool v) { SetFlag(END_WHEN_FACING_DIRECTLY, v); }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    float m_turnSpeed = 360.0f; // degrees per second
    float m_maxTurnTime = 1.0f;
    uint32_t m_flags = END_WHEN_FACING_DIRECTLY;
};

class BTACTION_FACEYAWMASTER;
class BTACTION_FACEYAW : public BTACTIONMIXIN<BTACTION_FACEYAW, BTACTION_FACEYAWMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    float rate = 0.0f; // degrees per second; negative: the whole turn in one step
};

class BTACTION_FACEYAWMASTER : public BTLEAFMASTER<BTACTION_FACEYAW, BTACTION_FACEYAWMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTACTION_FACEYAWMASTER() { SetYawToFace(0.0f); }
    float GetYawToFace() const { return m_yaw; }
    // Also keeps the unit direction of the heading, which is all the leaf uses.
    virtual void SetYawToFace(float v);
    float GetTurnTime() const { return m_turnTime; }
    virtual void SetTurnTime(float v) { m_turnTime = v; }
    const VECTOR3& Direction() const { return m_direction; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_yaw = 0.0f; // degrees
    float m_turnTime = 1.0f;
    VECTOR3 m_direction;
};

class BTCONDITION_NO_TARGETMASTER;
class BTCONDITION_NO_TARGET : public BTCONDITIONMIXIN<BTCONDITION_NO_TARGET, BTCONDITION_NO_TARGETMASTER> {
public:
    // No combat target, or a dead one.
    bool Evaluate();
};

class BTCONDITION_NO_TARGETMASTER : public BTLEAFMASTER<BTCONDITION_NO_TARGET, BTCONDITION_NO_TARGETMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTCONDITION_DISTANCE_NEAR_THANMASTER;
class BTCONDITION_DISTANCE_NEAR_THAN
    : public BTCONDITIONMIXIN<BTCONDITION_DISTANCE_NEAR_THAN, BTCONDITION_DISTANCE_NEAR_THANMASTER> {
public:
    // Horizontal distance to the combat target; without one, reported and false.
    bool Evaluate();
};

class BTCONDITION_DISTANCE_NEAR_THANMASTER
    : public BTLEAFMASTER<BTCONDITION_DISTANCE_NEAR_THAN, BTCONDITION_DISTANCE_NEAR_THANMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetNearestThan() const { return m_nearestThan; }
    virtual void SetNearestThan(float v) { m_nearestThan = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_nearestThan = 10.0f;
};

class BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER;
class BTCONDITION_DISTANCE_NEAR_TO_PLAYERS
    : public BTCONDITIONMIXIN<BTCONDITION_DISTANCE_NEAR_TO_PLAYERS, BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER> {
public:
    // 3D distance to any living character of the four player slots, the owner's own included.
    bool Evaluate();
};

class BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER
    : public BTLEAFMASTER<BTCONDITION_DISTANCE_NEAR_TO_PLAYERS, BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetNearestThan() const { return m_nearestThan; }
    virtual void SetNearestThan(float v) { m_nearestThan = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_nearestThan = 10.0f;
};

} // namespace vossik

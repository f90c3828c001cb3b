#pragma once
// Leaves that move a character: Wander (drift among the other teams with attraction and
// repulsion), Circle (strafe round the combat target), Follow (ram along the facing or home in
// on the target), Escape (flee to the best tactical point) and Teleport (jump near the target or
// into the room). They set the run speed and the desired move direction, plan paths or place
// the character; its own movement step does the rest. Random choices are made on the owning
// peer and read from the blackboard on the others.
#include "ai/bt/BTLeaf.h"

namespace vossik {

class BTACTION_WANDERMASTER;
class BTACTION_WANDER : public BTACTIONMIXIN<BTACTION_WANDER, BTACTION_WANDERMASTER> {
public:
    // Registers "WANDER_PRIORITY_TARGET" (1) on the owner's blackboard.
    void Init();
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;

    int32_t favoured = 1; // position in the walk (dead characters counted) whose pull doubles
    VECTOR3 lastVelocity; // the last non-zero velocity of the character

private:
    VECTOR3 SumForces() const;
    // Sideways jitter for a force along the velocity; draws z, then x.
    // Up to RepelJitter on x and z; the force keeps its length.
    VECTOR3 Jitter(const VECTOR3& force) const;
};

class BTACTION_WANDERMASTER : public BTLEAFMASTER<BTACTION_WANDER, BTACTION_WANDERMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
// A float attribute: its getter and setter, and the value kept private.
#define VSK_FLOAT_ATT(Name, Default)                                                                                   \
public:                                                                                                                \
    float Get##Name() const { return m_##Name; }                                                                       \
    virtual void Set##Name(float v) { m_##Name = v; }                                                                  \
                                                                                                                       \
private:                                                                                                               \
    float m_##Name = Default;                                                                                          \
                                                                                                                       \
public:
    VSK_FLOAT_ATT(RepelForce, 1.5f)
    VSK_FLOAT_ATT(AttractForce, 1.0f)
    VSK_FLOAT_ATT(MaxAttractRange, 20.0f) // normalises both forces
    VSK_FLOAT_ATT(RepelJitter, 0.1f)      // half-width of the sideways jitter
    VSK_FLOAT_ATT(MinRange, 3.0f)         // repulsion acts nearer than this
    VSK_FLOAT_ATT(MaxRange, 5.0f)         // no force between MinRange and this
    VSK_FLOAT_ATT(TurnSpeed, 180.0f)      // kept for the files; the leaf does not read it
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};

class BTACTION_CIRCLEMASTER;
class BTACTION_CIRCLE : public BTACTIONMIXIN<BTACTION_CIRCLE, BTACTION_CIRCLEMASTER> {
public:
    // Registers "CIRCLE_CLOCKWISE_MOVE" (false) on the owner's blackboard.
    void Init();
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;

    float bonus = 0.0f;      // smoothed run-speed bonus from the target's speed
    VECTOR3 previousTarget;  // the target's position at the last step
    bool clockwise = false;
};

class BTACTION_CIRCLEMASTER : public BTLEAFMASTER<BTACTION_CIRCLE, BTACTION_CIRCLEMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    VSK_FLOAT_ATT(TargetForce, 4.0f)   // weight of the radial and tangential pushes
    VSK_FLOAT_ATT(NoTargetForce, 1.0f) // weight of the pushes away from the others
    VSK_FLOAT_ATT(StrafeDistance, 4.0f)
    VSK_FLOAT_ATT(RunSpeed, 3.0f)
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};

class BTACTION_FOLLOWMASTER;
class BTACTION_FOLLOW : public BTACTIONMIXIN<BTACTION_FOLLOW, BTACTION_FOLLOWMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;

    VECTOR3 previousTarget;

private:
    void StartRam(const VECTOR3& target);
    BTSTATUS StepHoming(const VECTOR3& target, float dt);
    // A wall within the probe ahead.
    // Also bumped when the probe starts off the mesh.
    bool Bumped() const;
};

class BTACTION_FOLLOWMASTER : public BTLEAFMASTER<BTACTION_FOLLOW, BTACTION_FOLLOWMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    enum BUMP : int32_t { BUMP_IGNORE = 0, BUMP_FAIL = 1, BUMP_COMPLETE = 2 };
    enum MODE : int32_t { MODE_RAM = 0, MODE_HOMING = 1 };
    static constexpr float kDefaultDistanceFactor = -1.0f;
    static constexpr float kDefaultTurnSpeed = 360.0f;
    static constexpr float kDefaultSpiralRange = 0.0f;
    static constexpr float kDefaultMaxTurnSpeed = 360.0f;

    int32_t GetBumpReaction() const { return m_bump; }
    virtual void SetBumpReaction(int32_t v) { m_bump = v; }
    VSK_FLOAT_ATT(RunSpeed, 3.0f)
    VSK_FLOAT_ATT(MaxRunSpeed, 3.0f)
    int32_t GetMode() const { return m_mode; }
    // Another mode starts its parameters at their defaults; the same mode keeps them.
    virtual void SetMode(int32_t v);
    // Each parameter belongs to one mode: under the other it reads its default and ignores
    // writes.
    float GetDistanceFactor() const { return m_mode == MODE_RAM ? m_distanceFactor : kDefaultDistanceFactor; }
    virtual void SetDistanceFactor(float v);
    float GetTurnSpeed() const { return m_mode == MODE_HOMING ? m_turnSpeed : kDefaultTurnSpeed; }
    virtual void SetTurnSpeed(float v);
    float GetSpiralRange() const { return m_mode == MODE_HOMING ? m_spiralRange : kDefaultSpiralRange; }
    virtual void SetSpiralRange(float v);
    float GetMaxTurnSpeed() const { return m_mode == MODE_HOMING ? m_maxTurnSpeed : kDefaultMaxTurnSpeed; }
    virtual void SetMaxTurnSpeed(float v);

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_bump = BUMP_IGNORE;
    int32_t m_mode = MODE_RAM;
    float m_distanceFactor = kDefaultDistanceFactor; // Ram: run length per distance; <= 0: 100 units
    float m_turnSpeed = kDefaultTurnSpeed;           // Homing: degrees per second
    float m_spiralRange = kDefaultSpiralRange;       // Homing: last-leg range where the turn rate changes
    float m_maxTurnSpeed = kDefaultMaxTurnSpeed;     // Homing: the turn rate at the target
};
#undef VSK_FLOAT_ATT

class BTACTION_ESCAPEMASTER;
class BTACTION_ESCAPE : public BTACTIONMIXIN<BTACTION_ESCAPE, BTACTION_ESCAPEMASTER> {
public:
    BTSTATUS OnStart() override;
    // Follows the path; once a second plans anew to the best tactical point.
    // The best point is at least 10 units from the living characters of team 0 (the combat target
    // excepted), scored for cover.
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;
    float timer = 0.0f; // seconds to the next plan
};

class BTACTION_ESCAPEMASTER : public BTLEAFMASTER<BTACTION_ESCAPE, BTACTION_ESCAPEMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTACTION_TELEPORTMASTER;
class BTACTION_TELEPORT : public BTACTIONMIXIN<BTACTION_TELEPORT, BTACTION_TELEPORTMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
};

class BTACTION_TELEPORTMASTER : public BTLEAFMASTER<BTACTION_TELEPORT, BTACTION_TELEPORTMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static constexpr int kAttempts = 10;
    const VECTOR2& GetHeadingRange() const { return m_headingRange; }
    virtual void SetHeadingRange(const VECTOR2& v) { m_headingRange = v; }
    const VECTOR2& GetDistanceRange() const { return m_distanceRange; }
    virtual void SetDistanceRange(const VECTOR2& v) { m_distanceRange = v; }
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    VECTOR2 m_headingRange{0.0f, 360.0f}; // degrees round the target
    VECTOR2 m_distanceRange{5.0f, 10.0f};
};

// The navigation-changed handlers Follow installs: Homing plans again to the agent's target
// from the nearest polygon; Ram casts again toward it, and a run that passes no polygon leaves
// the agent standing where it is.
void FollowHomingNavigationHandler(IAICHARACTER& character);
void FollowRamNavigationHandler(IAICHARACTER& character);

} // namespace vossik

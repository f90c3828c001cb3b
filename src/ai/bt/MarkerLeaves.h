#pragma once
// Leaves over the markers designers place as destinations: Pick Marker, Release Marker, Move to
// Marker, the condition Marker Valid, and Has direct path to, which tests the navigation mesh
// ahead of the character or toward its combat target. The picked marker lives on the character
// and outlives the nodes; the owning peer's choice reaches the others through "marker".
#include "ai/bt/BTLeaf.h"

namespace vossik {

class BTACTION_PICK_MARKERMASTER;
class BTACTION_PICK_MARKER : public BTACTIONMIXIN<BTACTION_PICK_MARKER, BTACTION_PICK_MARKERMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

private:
    BTSTATUS TakeReplicatedMarker();
};

class BTACTION_PICK_MARKERMASTER : public BTLEAFMASTER<BTACTION_PICK_MARKER, BTACTION_PICK_MARKERMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    enum POLICY : int32_t { PICK_RANDOM = 0, PICK_CLOSEST = 1, PICK_FARTHEST = 2 };
    int32_t GetMarkerGroup() const { return m_group; }
    virtual void SetMarkerGroup(int32_t v) { m_group = v; }
    // Any other value than the three fails the leaf.
    int32_t GetPickMarkerPolicy() const { return m_policy; }
    virtual void SetPickMarkerPolicy(int32_t v) { m_policy = v; }
    float GetMaxDistance() const { return m_maxDistance; }
    virtual void SetMaxDistance(float v) { m_maxDistance = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_group = 1; // bit mask shared with the marker's template
    int32_t m_policy = PICK_RANDOM;
    float m_maxDistance = 10000.0f; // this far or farther: not eligible
};

class BTACTION_RELEASE_MARKERMASTER;
class BTACTION_RELEASE_MARKER : public BTACTIONMIXIN<BTACTION_RELEASE_MARKER, BTACTION_RELEASE_MARKERMASTER> {
public:
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
};

class BTACTION_RELEASE_MARKERMASTER
    : public BTLEAFMASTER<BTACTION_RELEASE_MARKER, BTACTION_RELEASE_MARKERMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTACTION_MOVE_TO_MARKERMASTER;
class BTACTION_MOVE_TO_MARKER : public BTACTIONMIXIN<BTACTION_MOVE_TO_MARKER, BTACTION_MOVE_TO_MARKERMASTER> {
public:
    // Plans the path, faces the movement, takes the template's speed and velocity planning.
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;
};

class BTACTION_MOVE_TO_MARKERMASTER
    : public BTLEAFMASTER<BTACTION_MOVE_TO_MARKER, BTACTION_MOVE_TO_MARKERMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetVelocityPlanningThreshold() const { return m_planningThreshold; }
    virtual void SetVelocityPlanningThreshold(float v) { m_planningThreshold = v; }
    float GetSnapThreshold() const { return m_snapThreshold; }
    virtual void SetSnapThreshold(float v) { m_snapThreshold = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_planningThreshold = 0.3f; // to the last corner: velocity planning off below
    float m_snapThreshold = 0.05f;    // to the last corner: placed on the marker below
};

class BTCONDITION_IS_MARKER_VALIDMASTER;
class BTCONDITION_IS_MARKER_VALID
    : public BTCONDITIONMIXIN<BTCONDITION_IS_MARKER_VALID, BTCONDITION_IS_MARKER_VALIDMASTER> {
public:
    bool Evaluate();
};

class BTCONDITION_IS_MARKER_VALIDMASTER
    : public BTLEAFMASTER<BTCONDITION_IS_MARKER_VALID, BTCONDITION_IS_MARKER_VALIDMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

class BTCONDITION_HASDIRECTPATHMASTER;
class BTCONDITION_HASDIRECTPATH : public BTCONDITIONMIXIN<BTCONDITION_HASDIRECTPATH, BTCONDITION_HASDIRECTPATHMASTER> {
public:
    // The ray from the character's polygon reaches Portion of the segment.
    bool Evaluate();
};

class BTCONDITION_HASDIRECTPATHMASTER
    : public BTLEAFMASTER<BTCONDITION_HASDIRECTPATH, BTCONDITION_HASDIRECTPATHMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    enum PATHTARGET : int32_t { PATH_FORWARD = 0, PATH_TARGET = 1 };
    static constexpr float kDefaultDistance = 10.0f;
    int32_t GetPathTarget() const { return m_pathTarget; }
    // Selecting Forward afresh starts Distance at its default.
    virtual void SetPathTarget(int32_t v);
    // Distance belongs to Forward: while Target is selected it reads the default and ignores
    // writes.
    float GetDistance() const { return m_pathTarget == PATH_FORWARD ? m_distance : kDefaultDistance; }
    virtual void SetDistance(float v);
    float GetPortion() const { return m_portion; }
    virtual void SetPortion(float v) { m_portion = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_pathTarget = PATH_FORWARD;
    float m_distance = kDefaultDistance;
    float m_portion = 1.0f;
};

} // namespace vossik

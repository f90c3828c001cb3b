#pragma once
// A placed viewpoint the players' cameras pan to. With OverrideGameCamera set and active it takes
// the one level-wide holder slot, and every player camera shows its view. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "game/cameras/CameraBehavior.h"

namespace vossik {

class CAMERAHOLDER : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    CAMERAHOLDER();
    // Gives up the global slot when it holds it.
    ~CAMERAHOLDER() override;
    bool CopyFrom(CMDBASE* source) override;
    // Empties resource slot 0 when it holds the editor's camera model.
    void OnActivate() override;
    void OnDeactivate() override;
    void OnStep() override;

    // eye = position, up = up vector, target = position + forward x LookAtDistance.
    CAMERASTATE GetView() const;

    // The holder in the global slot (null when empty or gone) and the copied blend flag.
    static CAMERAHOLDER* Global();
    static bool GlobalBlendBack() { return s_globalBlendBack; }
    static void ClearGlobal();

    virtual void SetOverrideGameCamera(bool on) { overrideGameCamera = on; }
    virtual void SetBlendBackFromOverride(bool on) { blendBackFromOverride = on; }
    virtual void SetLookAtDistance(float v) { lookAtDistance = v; }
    virtual void SetFreeTargetCam(bool on) { freeTargetCam = on; }
    virtual void SetPosOffset(float v) { posOffset = v; }
    virtual void SetAngOffset(const VECTOR2& v) { angOffset = v; }
    virtual void SetUseRail(bool on) { useRail = on; }
    virtual void SetStartPos(const VECTOR3& v) { startPos = v; }
    virtual void SetStartAng(const QUATERNION& v) { startAng = v; }
    virtual void SetEndPos(const VECTOR3& v) { endPos = v; }
    virtual void SetEndAng(const QUATERNION& v) { endAng = v; }
    bool GetOverrideGameCamera() const { return overrideGameCamera; }
    bool GetBlendBackFromOverride() const { return blendBackFromOverride; }
    float GetLookAtDistance() const { return lookAtDistance; }
    bool GetFreeTargetCam() const { return freeTargetCam; }
    float GetPosOffset() const { return posOffset; }
    const VECTOR2& GetAngOffset() const { return angOffset; }
    bool GetUseRail() const { return useRail; }
    const VECTOR3& GetStartPos() const { return startPos; }
    const QUATERNION& GetStartAng() const { return startAng; }
    const VECTOR3& GetEndPos() const { return endPos; }
    const QUATERNION& GetEndAng() const { return endAng; }

    bool overrideGameCamera = false;
    bool blendBackFromOverride = false;
    float lookAtDistance = 10.0f;
    // Stored and copied only.
    bool freeTargetCam = false;
    float posOffset = 1.5f;
    VECTOR2 angOffset{15.0f, 10.0f};
    bool useRail = false;
    VECTOR3 startPos;
    QUATERNION startAng;
    VECTOR3 endPos;
    QUATERNION endAng;

private:
    void ReleaseGlobal();

    static SAFEID s_global;
    static bool s_globalBlendBack;
};

} // namespace vossik

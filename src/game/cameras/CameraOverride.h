#pragma once
// A trigger volume: while a player's character touches it, that player's camera takes its framing
// values and is pinned, on the chosen axes, to a camera holder. The camera's own bookkeeping
// starts, blends and ends it. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "game/common/GameClassType.h"
#include "game/cameras/CameraBehavior.h"

namespace vossik {

class RESOURCE;

class CAMERAOVERRIDE : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static const char kTypeNames[5][kEnumNameField];
    static const char kBehaviorNames[3][kEnumNameField];

    // Which eye coordinates come from the holder.
    enum TYPE : int32_t { FIXED = 0, FIXEDXZ = 1, FIXEDXY = 2, FIXEDZY = 3 };
    enum BEHAVIOR : int32_t { HOLDER = 0, PATH = 1 };
    static constexpr float kLookPlayerHeight = 1.8f;

    CAMERAOVERRIDE();
    bool CopyFrom(CMDBASE* source) override;
    void OnFirstActivation() override;
    void OnStep() override;
    // A player's character touching the volume records the touch on its camera; ignored while a
    // game exists that is paused or not playing. A touch by any collider goes to Touch, which keeps
    // only player characters.
    void OnCollision(COLLISIONPAIR* pair) override;
    // Records the touch of this actor (when it is a player's character) on its camera.
    void Touch(ACTOR* actor);

    // Pins the view to the holder: the eye on the axes the type fixes, the target at the players
    // (with lookPlayer) or ahead of the holder. Nothing while the holder does not resolve.
    void PlaceCamera(CAMERASTATE& view, const VECTOR3& targetCentre) const;
    // Replaces only the values this override sets: a distance, radius or factor of 0 or less, or an
    // angle below 0, leaves the camera's own value.
    void ApplyParams(CAMERAPARAMS& params) const;
    void ApplySprings(CAMERASPRINGS& springs) const;

    // Only after the first activation is the name resolved; one that does not resolve is
    // reported and emptied.
    virtual void SetCameraHolderName(const LITESTRING& name);
    virtual void SetTouchTimer(float v) { touchTimer = v; }
    virtual void SetBlendTime(float v) { blendTime = v; }
    virtual void SetMyType(int32_t v) { myType = v; }
    virtual void SetLookPlayer(bool on) { lookPlayer = on; }
    virtual void SetOverrideCameraSpring(float v) { overrideCameraSpring = v; }
    virtual void SetOverrideTargetSpring(float v) { overrideTargetSpring = v; }
    virtual void SetOverrideCameraDistance(float v) { overrideCameraDistance = v; }
    virtual void SetOverridePitch(float v) { overridePitch = v; }
    virtual void SetOverrideHeading(float v) { overrideHeading = v; }
    virtual void SetOverrideMaxDistanceFactor(float v) { overrideMaxDistanceFactor = v; }
    virtual void SetOverrideInfluenceRadius(float v) { overrideInfluenceRadius = v; }
    virtual void SetOverrideInfluenceHeight(float v) { overrideInfluenceHeight = v; }
    virtual void SetMinFocusRadius(float v) { minFocusRadius = v; }
    virtual void SetOverrideBehavior(int32_t v) { overrideBehavior = v; }
    // A non-empty name is looked up at the next step.
    virtual void SetPathActorName(const LITESTRING& name);
    virtual void SetPathMaxVel(float v) { pathMaxVel = v; }
    float GetTouchTimer() const { return touchTimer; }
    float GetBlendTime() const { return blendTime; }
    const LITESTRING& GetCameraHolderName() const { return cameraHolderName; }
    int32_t GetMyType() const { return myType; }
    bool GetLookPlayer() const { return lookPlayer; }
    float GetOverrideCameraSpring() const { return overrideCameraSpring; }
    float GetOverrideTargetSpring() const { return overrideTargetSpring; }
    float GetOverrideCameraDistance() const { return overrideCameraDistance; }
    float GetOverridePitch() const { return overridePitch; }
    float GetOverrideHeading() const { return overrideHeading; }
    float GetOverrideMaxDistanceFactor() const { return overrideMaxDistanceFactor; }
    float GetOverrideInfluenceRadius() const { return overrideInfluenceRadius; }
    float GetOverrideInfluenceHeight() const { return overrideInfluenceHeight; }
    float GetMinFocusRadius() const { return minFocusRadius; }
    int32_t GetOverrideBehavior() const { return overrideBehavior; }
    const LITESTRING& GetPathActorName() const { return pathActorName; }
    float GetPathMaxVel() const { return pathMaxVel; }

    float touchTimer = 1.0f;
    float blendTime = 2.0f;
    LITESTRING cameraHolderName;
    int32_t myType = FIXED;
    bool lookPlayer = true;
    float overrideCameraSpring = -1.0f;
    float overrideTargetSpring = -1.0f;
    float overrideCameraDistance = -1.0f;
    float overridePitch = -1.0f;
    float overrideHeading = -1.0f;
    float overrideMaxDistanceFactor = -1.0f;
    float overrideInfluenceRadius = -1.0f;
    float overrideInfluenceHeight = -1.0f;
    float minFocusRadius = -1.0f;
    int32_t overrideBehavior = HOLDER;
    LITESTRING pathActorName;
    float pathMaxVel = -1.0f;

    SAFEID holder;
    bool activatedOnce = false;
    SAFEID pathResource; // looked up, not otherwise used
    bool pathPending = false;

private:
    // The named holder's handle; with report, a name that finds none is logged and emptied so it is
    // not looked up again.
    void ResolveHolder(bool report);
};

} // namespace vossik

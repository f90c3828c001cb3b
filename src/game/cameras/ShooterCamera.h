#pragma once
// The camera the players see the level through. Each frame it asks its behaviour for a goal view
// of its targets, lets an override volume, a level-wide camera holder or a camera animation bend
// that goal, follows it with springs (or jumps), runs a pan to or from a holder, then places
// itself, shakes, optionally copies itself onto the render camera and, twice a second, fades the
// scenery between it and the shooters. Main thread.
#include "Scene/Camera.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "game/cameras/CameraBehavior.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

class CAMERAANIMATIONMASTER;
class CAMERAHOLDER;
class CAMERAOVERRIDE;
struct AREA;

// One override volume a shooter of this camera touched.
struct OVERRIDETOUCH {
    bool touched = false; // this frame
    float elapsed = 0.0f; // seconds of uninterrupted touching
    float touchTimer = 1.0f;
    float blendTime = 2.0f;
};

// Handles ordered by serial: of two overrides ripe in one frame the older one wins.
struct SAFEIDSERIALLESS {
    bool operator()(const SAFEID& a, const SAFEID& b) const
    {
        if (a.serial != b.serial)
            return a.serial < b.serial;
        return a.index != b.index ? a.index < b.index : a.type < b.type;
    }
};

class SHOOTERCAMERA : public CAMERA {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, CAMERA)
    VSK_ACTOR_TYPE(CAMERA)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    enum PANSTATE : int32_t {
        PAN_NONE = 0,    // showing the live view
        PAN_TO = 1,      // panning to a holder
        PAN_BACK = 2,    // panning back to the live view
        PAN_AT = 3,      // resting at a holder
    };
    enum BLENDSTATE : int32_t {
        BLEND_FROM_SAVED = 0, // in force after taking over from one blending out
        BLEND_IN = 1,         // in force, blending in from the configuration
        BLEND_OUT = 2,
        BLEND_NONE = 3,
    };
    static constexpr float kOcclusionPeriod = 0.5f;
    static constexpr int32_t kOccluderGroup = 0x8000;
    static constexpr int32_t kMaxOccluderHits = 20;

    SHOOTERCAMERA();
    ~SHOOTERCAMERA() override;

    void OnCreate() override;
    void OnStep() override;
    // CAMERA's copy, then both attributes.
    bool CopyFrom(CMDBASE* source) override;
    // "shooter": the first target (null without one); else the actor's names.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    virtual void SetLookAtDistance(float v) { lookAtDistance = v; }
    virtual void SetCopyToMainCamera(bool on) { copyToMainCamera = on; }
    float GetLookAtDistance() const { return lookAtDistance; }
    bool GetCopyToMainCamera() const { return copyToMainCamera; }

    // Views, pans, overrides and animation start afresh.
    void Reset();
    // Appends the actor (once) and links it to this camera when it is a shooter; snaps when a
    // behaviour is set.
    void AddTarget(ACTOR* actor);
    void RemoveTarget(const ACTOR* actor);
    // The targets that still resolve, in order.
    std::vector<ACTOR*> ResolveTargets() const;
    // The behaviour's goal at once (time step 0.00001 s), applied; one unsmoothed frame.
    void SnapCamera();
    // SnapCamera, and the render camera placed the same when this camera copies to it: the frame
    // drawn right after a level has loaded looks from where play starts, not from the origin.
    void SnapRenderCamera();

    // ---- behaviour and attachment
    void UseBehavior(ICameraBehavior* b) { cameraBehavior = b; }
    ICameraBehavior* GetCameraBehavior() const { return cameraBehavior; }
    // Attaches to the named actor with ATTACHED; nothing for an unknown name or the same
    // attachment again.
    void SetCameraBehavior(const char* actorName);
    void DetachCamera();
    bool IsAttached() const;

    // ---- pans
    // Pans from the view now to the holder's over duration seconds, then holds it until PanBack; a
    // duration of 0.001 s or less acts as PantSetTo.
    void PanToCameraHolder(const CAMERAHOLDER& holder, float duration);
    void PantSetTo(const CAMERAHOLDER& holder);
    // 0 or less: back at once, 10 unsmoothed frames.
    void PanBack(float duration);

    // ---- camera animations
    // Plays a camera animation template from a slot; a negative slot picks one of the leading
    // defined slots at random (no OnStart); null stops.
    void PlayCameraAnimation(CAMERAANIMATIONMASTER* animation, int32_t slot);
    // Steps the camera animation: fills the animation view and the smoothing flag it asks for;
    // returns the weight (0 to 1) its view has over the camera's own this frame.
    float StepCameraAnimation(float dt, CAMERASTATE& view, int32_t& smoothing);
    CAMERAANIMATIONMASTER* GetCameraAnimation() const { return animation; }
    // The animation the copy source's camera plays, or null.
    CAMERAANIMATIONMASTER* GetCopySourceAnimation() const;
    void SetCopySource(const SAFEID& shooter) { copySource = shooter; }

    // ---- overrides
    // A shooter of this camera touched the override this frame: marks it, adding it with its timers
    // when first met.
    void TouchOverride(const CAMERAOVERRIDE& over);
    void UpdateOverrides(float dt);
    bool HasActiveOverride() const;

    // ---- the camera area (a room's floor and the screen margins)
    // The area the camera keeps in view, and its margins as shares of the screen at each edge.
    void SetCameraArea(const AREA* area, float bottom, float top, float left, float right);
    // The move on the ground plane that brings the screen edges' ground points back inside the
    // area; zero without one. Fills the ground points from the camera's current placement.
    VECTOR3 AreaCorrection();

    // Places the camera at the view: a non-finite eye becomes the origin; forward along
    // target - eye, up made perpendicular to it.
    void ApplyState(const CAMERASTATE& state);
    // The displacement the shake adds this frame.
    VECTOR3 ShakeOffset() const { return VECTOR3() - jitterUndo; }
    void FadeOccluders();

    // Attributes.
    float lookAtDistance = 10.0f;
    bool copyToMainCamera = false;

    SAFEID attachedActor;
    ICameraBehavior* previousBehavior = nullptr;
    int32_t panState = PAN_NONE;
    CAMERASTATE panStart;
    CAMERASTATE panEnd;
    float panDuration = -1.0f;
    float panElapsed = -1.0f;
    SAFEID copySource;
    CAMERAANIMATIONMASTER* animation = nullptr; // not owned; the manager keeps it
    int32_t animationSlot = 0;
    float slotTime = 0.0f;
    int32_t unsmoothedFrames = 2; // while above 0 the springs are skipped
    // Held by handle: a target deleted without RemoveTarget drops out instead of dangling.
    std::vector<SAFEID> targets;
    CAMERASTATE applied;
    CAMERASTATE goal;
    CAMERASTATE previousGoal;
    ICameraBehavior* cameraBehavior = nullptr; // a shared instance
    SAFEID activeOverride;
    int32_t overrideBlendState = BLEND_NONE;
    float blendTimer = 0.0f;
    float blendTime = 0.0f;
    std::map<SAFEID, OVERRIDETOUCH, SAFEIDSERIALLESS> overrideTable;
    CAMERAPARAMS paramsInUse;
    CAMERAPARAMS savedParams;
    float occlusionTimer = kOcclusionPeriod;
    const AREA* area = nullptr; // not owned; the room keeps it
    float areaBottom = 0.0f, areaTop = 0.0f, areaLeft = 0.0f, areaRight = 0.0f;
    VECTOR3 groundPoints[4]; // bottom, top, left, right
    VECTOR3 targetCentre;    // this frame's mean of the targets

private:
    void RunSlotStart();
};

} // namespace vossik

#pragma once
// The strategies that give a player camera its goal view each frame, and the views and framing
// values they trade in. A behaviour holds no per-camera state (the camera keeps it all), so each
// is one shared instance made on first use. Main thread.
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class ACTOR;
class GAMECONFIGMASTER;
class SHOOTERCAMERA;

// A camera view. Two views blend by lerping each vector.
struct CAMERASTATE {
    VECTOR3 target{0.0f, 0.0f, 1.0f};
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    VECTOR3 eye;

    static CAMERASTATE Lerp(const CAMERASTATE& a, const CAMERASTATE& b, float t);
};

// The framing values handed to a behaviour, in the game configuration's units (degrees).
struct CAMERAPARAMS {
    VECTOR3 lookAt{0.0f, 1.8f, 0.0f}; // in a shooter's local frame
    float distance = 10.0f;
    float maxDistanceFactor = 2.0f;
    float influenceRadius = 20.0f;
    float influenceHeight = 3.0f;
    float pitch = 75.0f;
    float yaw = 0.0f;
    float minFocusRadius = 10.0f;

    // The current configuration's values; the defaults above without one.
    static CAMERAPARAMS FromConfig(const GAMECONFIGMASTER* config);
};

struct CAMERASPRINGS {
    float posSpring = 3.0f;
    float posDamping = 0.05f;
    float posTolerance = 1.0f;
    float targetSpring = 3.0f;
    float targetDamping = 0.05f;
    float targetTolerance = 0.5f;

    static CAMERASPRINGS FromConfig(const GAMECONFIGMASTER* config);
};

// The spring pulls current to `tolerance` from goal (and pushes it out when closer); the damping
// term follows the goal's own motion since prev. Within 0.001 of the goal the goal is returned.
VECTOR3 CameraSpringStep(const VECTOR3& prev, const VECTOR3& current, const VECTOR3& goal, float dt, float spring,
                         float damping, float tolerance);
// Every value but maxDistanceFactor moves the share weight of the way towards source's;
// maxDistanceFactor keeps its own.
void CameraParamsBlend(CAMERAPARAMS& value, const CAMERAPARAMS& source, float weight);

enum CAMERASMOOTHING : int32_t {
    kCameraJump = 0,   // show the goal as it is
    kCameraSmooth = 1, // follow the goal with the springs
};

class ICameraBehavior {
public:
    virtual ~ICameraBehavior() = default;
    // Writes the goal view into out; previous is the camera's applied view; the first target is
    // the reference shooter. Answers a CAMERASMOOTHING value.
    virtual int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                           SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) = 0;
    virtual const char* GetName() const = 0;
};

// Frames every player from above, at the configured pitch and yaw, kept inside the camera's area
// and the limit walls.
class CCBFixedView : public ICameraBehavior {
public:
    static CCBFixedView* GetInstance();
    int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                   SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) override;
    const char* GetName() const override { return "FIXEDVIEW"; }
    // The eye distance that frames every kept point: sqrt(r2) (tan h + 1) / (h sqrt 2), h half the
    // field of view in radians, clamped to [distance, distance x maxDistanceFactor].
    static float FramingDistance(float r2, float fovDegrees, float distance, float maxDistanceFactor);
};

// Over one shooter's shoulder towards what it aims at.
class CCBCenteredShooter : public ICameraBehavior {
public:
    static CCBCenteredShooter* GetInstance();
    int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                   SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) override;
    const char* GetName() const override { return "CENTEREDSHOOTER"; }
};

// Beside the projectile the reference shooter follows.
class CCBFollowAmmo : public ICameraBehavior {
public:
    static CCBFollowAmmo* GetInstance();
    int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                   SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) override;
    const char* GetName() const override { return "FOLLOWBULLET"; }
};

// Through the camera's attached actor; a gone actor ends the attachment.
class CCBAttached : public ICameraBehavior {
public:
    static CCBAttached* GetInstance();
    int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                   SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) override;
    const char* GetName() const override { return "ATTACHED"; }
};

// The view of the camera's current animation slot; only the animation step uses it. Answers the
// slot's Interpolate value.
class CCBBehaviorMaster : public ICameraBehavior {
public:
    static CCBBehaviorMaster* GetInstance();
    int32_t Update(CAMERASTATE& out, const CAMERASTATE& previous, const std::vector<ACTOR*>& targets,
                   SHOOTERCAMERA& camera, float dt, const CAMERAPARAMS& params) override;
    const char* GetName() const override { return "BEHAVIORMASTER"; }
};

} // namespace vossik

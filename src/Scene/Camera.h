#pragma once
#include "Scene/Actor.h"
#include "math/Aabb.h"
#include "math/Matrix4.h"
#include "math/ViewVolume.h"

#include <memory>
#include <vector>

namespace vossik {

// One shake of the camera: rises over fadeIn, holds, falls over fadeOut.
struct JITTERENVELOPE {
    float elapsed = 0.0f;
    float value = 0.0f;
    float fadeIn = 0.0f;
    float hold = 0.0f;
    float fadeOut = 0.0f;
    float end = 0.0f; // fadeIn + hold + fadeOut
    float amplitude = 0.0f;

    void Update(float dt);
};

// The scene actor through which frames are drawn: position, rotation and the projection
// attributes become left-handed view and projection matrices with depth 0..1, their product and
// its inverse, and the culling volume, each rebuilt lazily behind its dirty flag. The shadow-map
// kinds (PSM, OSM, OSBBSM, SPOT, CUBE) are fitted by a builder the renderer installs, which also
// fills the visibility mask of the frame's casters; without one their matrices keep their last
// values (CUBE builds its own). Main thread only.
class CAMERA : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::CAMERA)
    VSK_ACTOR_TYPE(ACTOR)

    enum KIND : int32_t { PERSPECTIVE = 0, ORTHOGONAL = 1, PSM = 2, OSM = 3, OSBBSM = 4, SPOT = 5, CUBE = 6 };
    enum ASPECT : int32_t { ASPECT_SCREEN = 0, ASPECT_TARGET = 1, ASPECT_USR = 2 };
    enum FLAG : uint32_t {
        FLAG_SLIDEBACK = 1u << 0,   // attribute SlideBack
        FLAG_UNITCUBECLIP = 1u << 1 // attribute UnitCubeClip
    };
    static constexpr float kDegToRad = 0.017453292f;
    // Bit i: object i of the frame's render list (at most 16,384) casts into this map.
    static constexpr uint32_t kMaskBits = 16384;
    static constexpr uint32_t kMaskBytes = kMaskBits / 8 + 1;

    CAMERA();
    // Unlinks the camera from the renderer's list (which forgets it as main or GUI camera).
    ~CAMERA() override;

    bool CopyFrom(CMDBASE* source) override;
    void SetPos(const VECTOR3& p) override;
    void SetAng(const QUATERNION& r) override;
    VECTOR3 GetForwardVector() const { return forward; }
    VECTOR3 GetUpVector() const { return up; }
    void OnInsertedInScene() override;
    void OnStep() override;
    void OnStepPaused() override { UpdateMatrices(false); }

    // ---- attributes ----
    int32_t GetCameraType() const { return cameraType; }
    virtual void SetCameraType(int32_t kind);
    float GetFarClipping() const { return farClipping; }
    virtual void SetFarClipping(float v);
    float GetNearClipping() const { return nearClipping; }
    virtual void SetNearClipping(float v);
    float GetAspectRatio() const { return aspectRatio; }
    virtual void SetAspectRatio(float v);
    int32_t GetAspectRatioType() const { return aspectRatioType; }
    virtual void SetAspectRatioType(int32_t v);
    float GetFov() const { return fov; }
    // Degrees, the horizontal field at 4:3; the derived vertical values are always recomputed.
    // The vertical half angle's tangent is 0.75 times the horizontal one's.
    virtual void SetFov(float degrees);
    float GetOrthoBoxWidth() const { return orthoBoxWidth; }
    virtual void SetOrthoBoxWidth(float v);
    bool GetSlideBack() const { return (shadowFlags & FLAG_SLIDEBACK) != 0; }
    virtual void SetSlideBack(bool on);
    float GetSlideBackDistance() const { return slideBackDistance; }
    virtual void SetSlideBackDistance(float v) { slideBackDistance = v; }
    float GetMinInfinityZ() const { return minInfinityZ; }
    virtual void SetMinInfinityZ(float v) { minInfinityZ = v; }
    bool GetUnitCubeClip() const { return (shadowFlags & FLAG_UNITCUBECLIP) != 0; }
    virtual void SetUnitCubeClip(bool on);
    float GetZFarMax() const { return zFarMax; }
    virtual void SetZFarMax(float v) { zFarMax = v; }
    float GetZNearMin() const { return zNearMin; }
    virtual void SetZNearMin(float v) { zNearMin = v; }

    // ---- shake ----
    // Script command: exactly four floats (amplitude, fadeIn, hold, fadeOut).
    void Jitter(SRESULT& result, const CMDARGS& args);
    // Ignored while a game exists that is not playing.
    // Envelopes add up.
    virtual void AddJitter(float amplitude, float fadeIn, float hold, float fadeOut);
    // This frame's position offset; cancels the previous frame's displacement.
    VECTOR3 StepJitter();
    void ClearJitter();
    void ResetTransform();

    // ---- matrices ----
    void UpdateMatrices(bool force);
    virtual void UpdateFrustum();
    const MATRIX4& GetProjectionMatrix();
    const MATRIX4& GetViewProjectionMatrix();
    const MATRIX4& GetInverseViewProjectionMatrix();
    const VIEWVOLUME& GetFrustum();
    // A fixed look direction (the cube faces' cameras), in place of the rotation's.
    // The actor rotation is not updated.
    void SetLook(const VECTOR3& forwardDirection, const VECTOR3& upDirection);
    // (0, 0) top left, (1, 1) bottom right, corrected for the display's letter box.
    VECTOR2 WorldToScreen(const VECTOR3& p);
    VECTOR3 ScreenToWorld(const VECTOR2& screen, float depth);
    // Whether object i of the render list casts into this camera's shadow map.
    bool IsMaskBitSet(uint32_t i) const
    {
        return i < kMaskBits && (visibilityMask[i >> 3] & (1u << (i & 7))) != 0;
    }
    void SetMaskBit(uint32_t i) { visibilityMask[i >> 3] |= uint8_t(1u << (i & 7)); }
    void ResetMask();

    // The shadow kinds' builder: sets what the camera's kind takes of the matrices, the volume
    // and the mask (PSM: viewProjection only). Installed by the renderer; null keeps the last
    // matrices of PSM, OSM, OSBBSM and SPOT.
    static void (*s_shadowBuilder)(CAMERA& camera);

    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    int32_t cameraType = PERSPECTIVE;
    float farClipping = 500.0f;
    float nearClipping = 0.9f;
    float aspectRatio = 4.0f / 3.0f;
    int32_t aspectRatioType = ASPECT_SCREEN;
    float fov = 60.0f;
    float orthoBoxWidth = 50.0f;
    float slideBackDistance = 0.0f;
    float minInfinityZ = 1.5f;
    float zFarMax = 800.0f;
    float zNearMin = 1.0f;
    uint32_t shadowFlags = FLAG_SLIDEBACK; // FLAG bits; the object's own flag word is CMDBASE's
    float viewPlaneHeight = 0.0f;
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    float jitterIntensity = 0.0f;
    VECTOR3 jitterUndo;
    std::vector<JITTERENVELOPE> jitterEnvelopes;
    float savedFov = 60.0f;
    float fovY = 0.0f;        // radians
    float tanHalfFovY = 0.0f;
    // Height / width used by the Screen aspect in place of the display's, when not 0.
    float screenRatioOverride = 0.0f;
    bool viewStale = true;
    bool projectionStale = true;
    MATRIX4 view;
    MATRIX4 projection;
    MATRIX4 inverseViewProjection;
    MATRIX4 viewProjection;
    bool volumeStale = true;
    VIEWVOLUME volume;
    // The region a directional light's bounded shadow map covers, as the scene reports it.
    VECTOR3 regionCentre;
    VECTOR3 regionSize;
    // Shadow kinds: the reset value of the mask's bytes, the mask, the receivers PSM may fit
    // (nothing adds any), the fitted region's corners and the fitted box's eye point.
    uint8_t maskFill = 0;
    std::unique_ptr<uint8_t[]> visibilityMask{new uint8_t[kMaskBytes]()};
    std::vector<AABB> receiverBoxes;
    POINTLIST regionPoints;
    VECTOR3 boxEye;
    // The renderer's camera list; not owned.
    CAMERA* nextCamera = nullptr;
    CAMERA* prevCamera = nullptr;

private:
    bool BuildMatrices();
};

} // namespace vossik

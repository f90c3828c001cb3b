#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "math/BoundsBox.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

class CAMERA;
class TEXTUREMASTER;

// A light template ("LGHT"): colours, kind, reach, shadow and projection settings, blinking.
// Its setters of the four colour values pass a new value on to the copies that still hold the
// old one. It holds its projection texture while copies created with one exist. Main thread only.
class LIGHTMASTER : public ATTACHABLEMASTER {
public:
    enum TYPE : int32_t { AMBIENT = 0, DIRECTIONAL = 1, POINT = 2, SPOT = 3 };
    enum LMEFFECT : int32_t { NOEFFECT = 0, AFFECTS = 1, ONLYCASTSHADOWS = 2, SHADOWS_AND_SPECULARS = 3 };
    enum QUALITY : int32_t { LOW = 0, MED = 1, HIGH = 2 };
    static constexpr uint32_t FLAG_CASTSHADOWS = 1u << 0;
    static constexpr uint32_t FLAG_BLINK = 1u << 1;

    LIGHTMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~LIGHTMASTER() override;
    VSK_RUNNER_TYPE(runner::LIGHTMASTER)

    RESOURCE* CreateNewCopy() override;
    // The attachable values, then every attribute through the setters; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    // After loading: the cube of half-size Range.
    void OnAllLoaded() override;
    // Rebuilds the box when Type, Range or ProjectionFov changed; holds the projection texture while
    // copies use it and gives it back when none does. Main thread, once a frame.
    void Step() override;

    virtual void SetColor(RGB c);
    virtual void SetSpecular(RGB c);
    virtual void SetDiffuseFactor(float v);
    virtual void SetSpecularFactor(float v);
    virtual void SetType(int32_t t);
    virtual void SetLightMask(int32_t v) { lightMaskAtt = v; }
    virtual void SetRenderPassMask(int32_t v) { renderPassMask = v; }
    virtual void SetRange(float v) { range = v; }
    virtual void SetLightPriority(int32_t v) { lightPriority = v; }
    virtual void SetCastShadows(bool on) { SetFlag(FLAG_CASTSHADOWS, on); }
    virtual void SetLightmapEffect(int32_t v) { lightmapEffect = v; }
    virtual void SetShadowMap(const LITESTRING& name) { shadowMapName = name; }
    virtual void SetShadowMapFactor(float v) { shadowMapFactor = v; }
    virtual void SetShadowMapZBias(float v) { shadowMapZBias = v; }
    virtual void SetQuality(int32_t v) { quality = v; }
    virtual void SetRotateDirection(const QUATERNION& q) { rotateDirection = q; }
    virtual void SetAttenuation0(float v) { attenuation0 = v; }
    virtual void SetAttenuation1(float v) { attenuation1 = v; }
    virtual void SetAttenuation2(float v) { attenuation2 = v; }
    virtual void SetProjectionFov(float v) { projectionFov = v; }
    virtual void SetProjectTexture(const LITESTRING& name);
    virtual void SetNearClip(float v) { nearClip = v; }
    virtual void SetBlink(bool on) { SetFlag(FLAG_BLINK, on); }
    virtual void SetBlinkTime(const VECTOR2& v) { blinkTime = v; }
    virtual void SetBlinkPeriod(const VECTOR2& v) { blinkPeriod = v; }
    virtual void SetColorTo(RGB c) { colorTo = c; }

    RGB GetColor() const { return color; }
    RGB GetSpecular() const { return specular; }
    float GetDiffuseFactor() const { return diffuseFactor; }
    float GetSpecularFactor() const { return specularFactor; }
    int32_t GetType() const { return type; }
    int32_t GetLightMask() const { return lightMaskAtt; }
    int32_t GetRenderPassMask() const { return renderPassMask; }
    float GetRange() const { return range; }
    int32_t GetLightPriority() const { return lightPriority; }
    bool GetCastShadows() const { return (lightFlags & FLAG_CASTSHADOWS) != 0; }
    int32_t GetLightmapEffect() const { return lightmapEffect; }
    const LITESTRING& GetShadowMap() const { return shadowMapName; }
    float GetShadowMapFactor() const { return shadowMapFactor; }
    float GetShadowMapZBias() const { return shadowMapZBias; }
    int32_t GetQuality() const { return quality; }
    const QUATERNION& GetRotateDirection() const { return rotateDirection; }
    float GetAttenuation0() const { return attenuation0; }
    float GetAttenuation1() const { return attenuation1; }
    float GetAttenuation2() const { return attenuation2; }
    float GetProjectionFov() const { return projectionFov; }
    const LITESTRING& GetProjectTexture() const { return projectTexture; }
    float GetNearClip() const { return nearClip; }
    bool GetBlink() const { return (lightFlags & FLAG_BLINK) != 0; }
    const VECTOR2& GetBlinkTime() const { return blinkTime; }
    const VECTOR2& GetBlinkPeriod() const { return blinkPeriod; }
    RGB GetColorTo() const { return colorTo; }

    // Looks ProjectTexture up among the texture templates (never makes it) and holds a use of it,
    // giving back the one held before; a missing one is reported and tried again at the next step.
    void AcquireProjectionTexture();
    void ReleaseProjectionTexture();
    // The local box a spot light's cone fills: apex at the origin, along +Z from the near plane
    // (0.1) out to range.
    static void SpotBox(float fovDegrees, float range, VECTOR3& mn, VECTOR3& mx);

    static ATTINFO s_attributes[];
    static const char kTypeNames[5][kEnumNameField];
    static const char kLightmapEffectNames[5][kEnumNameField];
    static const char kQualityNames[4][kEnumNameField];

    RGB color;
    RGB specular;
    float diffuseFactor = 1.0f;
    float specularFactor = 1.0f;
    int32_t type = AMBIENT;
    int32_t lightMaskAtt = 1;
    int32_t renderPassMask = 0;
    float range = 100.0f;
    int32_t lightPriority = 0;
    int32_t lightmapEffect = AFFECTS;
    LITESTRING shadowMapName;
    float shadowMapFactor = 0.0f;
    float shadowMapZBias = -0.001f;
    int32_t quality = MED;
    QUATERNION rotateDirection;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float projectionFov = 60.0f;
    LITESTRING projectTexture;
    float nearClip = 0.1f;
    VECTOR2 blinkTime{0.1f, 0.5f};
    VECTOR2 blinkPeriod{0.3f, 0.5f};
    RGB colorTo;

    uint32_t lightFlags = 0;
    TEXTUREMASTER* projectionTexture = nullptr; // holds one use while projectionHeld
    uint8_t projectionReload = 0;
    int32_t projectionUsers = 0;
    uint8_t projectionHeld = 0;
    int32_t lastType = -1;
    float lastRange = 0.0f;
    float lastProjectionFov = 0.0f;

private:
    void SetFlag(uint32_t bit, bool on) { lightFlags = on ? (lightFlags | bit) : (lightFlags & ~bit); }
};

// A placed light: its own colours, mask and factors, the world box it reaches, the blink, the
// fade the frame selection gives point lights, and the shadow map and camera it casts through.
class LIGHTRESOURCE : public ATTACHABLERESOURCE {
public:
    explicit LIGHTRESOURCE(LIGHTMASTER* master);
    ~LIGHTRESOURCE() override;
    VSK_RUNNER_TYPE(runner::LIGHTRESOURCE)

    // Colours, mask and factors of another light; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    // A copy taken from the pool starts fully faded in, with the template's colours and no blink.
    void OnAcquire() override;
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;

    // The copy's own attributes (Color, Specular, LightMask, DiffuseFactor, SpecularFactor); each
    // setter only stores. The template passes its values on to copies still holding its old ones.
    virtual void SetColor(RGB c) { color = c; }
    virtual void SetSpecular(RGB c) { specularColor = c; }
    virtual void SetLightMask(uint32_t v) { lightMaskInst = v; }
    virtual void SetDiffuseFactor(float v) { diffuseFactor = v; }
    virtual void SetSpecularFactor(float v) { specularFactor = v; }
    RGB GetColor() const { return color; }
    RGB GetSpecular() const { return specularColor; }
    int32_t GetLightMask() const { return int32_t(lightMaskInst); }
    float GetDiffuseFactor() const { return diffuseFactor; }
    float GetSpecularFactor() const { return specularFactor; }
    static ATTINFO s_attributes[];

    LIGHTMASTER* Master() const { return static_cast<LIGHTMASTER*>(master); }
    // The world box of a point or spot light from its template's box; other kinds keep theirs.
    void UpdateVolume();
    // The blink's colour for a countdown and period, from the template's Color and ColorTo: the
    // dimmer of the two (by channel sum; the second when equal) plus a sine share of the difference
    // towards the brighter; the negative half of the sine stays at the dim colour.
    static RGB BlinkColor(RGB a, RGB b, float timer, float period);
    // Takes the template's ShadowMap render target under a name of its own; none when the
    // template names none or the light kind casts none.
    void CreateShadowMap();
    void ReleaseShadowMap();
    // The shadow camera, made on first use; the shadow builder places it each frame.
    CAMERA* ShadowCamera();
    // g_matTextureProjection = g_matWorld x the shadow camera's view-projection. The camera is
    // built again first, unless shadowCameraBuilt says this map's draw has it built already.
    const float* SetShadowMapProjection();

    uint32_t lightMaskInst = 1;
    float diffuseFactor = 1.0f;
    float specularFactor = 1.0f;
    RGB color;
    RGB specularColor;
    BOUNDSBOX lightVolume;
    float blinkTimer = 0.0f;
    float blinkPeriod = 1.0f;
    uint32_t frameBit = 0;
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    VECTOR3 worldPosition;
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    uint8_t fadingOut = 0;
    float fade = 1.0f;
    uint8_t shadowMapFlag = 0;
    TEXTUREMASTER* shadowMap = nullptr; // holds one use
    std::unique_ptr<CAMERA> shadowCamera;
    // Set by the shadow-map step while it draws this light's map (or a cube face) with the camera
    // it has just built: the objects drawn there change nothing the build reads (the render list,
    // the light, the main camera), so a build per object would give the same camera each time.
    bool shadowCameraBuilt = false;
};

} // namespace vossik

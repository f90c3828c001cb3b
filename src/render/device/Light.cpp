// Light templates ("LGHT") and their copies: colours, kind, reach, shadow and projection settings,
// blinking, and the colours passed on to the copies.
#include "render/device/Light.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "core/base/FastCast.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "math/Matrix4.h"
#include "platform/Random.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderConstants.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace vossik {

namespace {

// Written as a negation so NaN never counts as changed twice over: NaN != NaN would rebuild each frame.
bool Changed(float a, float b) { return !(a == b); }

RENDERER* Renderer() { return RENDERER::Current(); }

TEXTUREMANAGER* Textures()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr;
}

uint8_t SaturatedAdd(uint8_t a, uint8_t b) { return uint8_t(std::min(255, int(a) + int(b))); }

// A channel times a factor, clamped to 0..255 and truncated; NaN gives 0.
uint8_t ScaledChannel(uint8_t c, float s)
{
    const float v = float(c) * s;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

// A value drawn uniformly from the range x..y; a reversed or empty range gives x.
float DrawRange(const VECTOR2& r)
{
    const float t = float(Random15()) / float(kRandomMax);
    return r.x < r.y ? r.x + t * (r.y - r.x) : r.x;
}

} // namespace

// Names of the light kinds, light-map effects and shadow qualities as the template files spell them.
const char LIGHTMASTER::kTypeNames[5][kEnumNameField] = {"AMBIENT", "DIRECTIONAL", "POINT", "SPOT", ""};
const char LIGHTMASTER::kLightmapEffectNames[5][kEnumNameField] = {"NOEFFECT", "AFFECTS", "ONLYCASTSHADOWS",
                                                                   "SHADOWS_AND_SPECULARS", ""};
const char LIGHTMASTER::kQualityNames[4][kEnumNameField] = {"LOW", "MED", "HIGH", ""};

// One attribute row per template key.
#define VSK_LIGHT_ATT(Name, Code, ...) VSK_ATT(LIGHTMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO LIGHTMASTER::s_attributes[] = {
    VSK_LIGHT_ATT(Color, ATT_RGB),
    VSK_LIGHT_ATT(Specular, ATT_RGB),
    VSK_LIGHT_ATT(DiffuseFactor, ATT_FLOAT),
    VSK_LIGHT_ATT(SpecularFactor, ATT_FLOAT),
    VSK_LIGHT_ATT(Type, ATT_ENUM, 1, kTypeNames[0]),
    VSK_LIGHT_ATT(LightMask, ATT_INT),
    VSK_LIGHT_ATT(RenderPassMask, ATT_INT),
    VSK_LIGHT_ATT(Range, ATT_FLOAT),
    VSK_LIGHT_ATT(LightPriority, ATT_INT),
    VSK_LIGHT_ATT(CastShadows, ATT_BOOL),
    VSK_LIGHT_ATT(LightmapEffect, ATT_ENUM, 1, kLightmapEffectNames[0]),
    VSK_LIGHT_ATT(ShadowMap, ATT_STRING),
    VSK_LIGHT_ATT(ShadowMapFactor, ATT_FLOAT),
    VSK_LIGHT_ATT(ShadowMapZBias, ATT_FLOAT),
    VSK_LIGHT_ATT(Quality, ATT_ENUM, 1, kQualityNames[0]),
    VSK_LIGHT_ATT(RotateDirection, ATT_ANG),
    VSK_LIGHT_ATT(Attenuation0, ATT_FLOAT),
    VSK_LIGHT_ATT(Attenuation1, ATT_FLOAT),
    VSK_LIGHT_ATT(Attenuation2, ATT_FLOAT),
    VSK_LIGHT_ATT(ProjectionFov, ATT_FLOAT),
    VSK_LIGHT_ATT(ProjectTexture, ATT_STRING),
    VSK_LIGHT_ATT(NearClip, ATT_FLOAT),
    VSK_LIGHT_ATT(Blink, ATT_BOOL),
    VSK_LIGHT_ATT(BlinkTime, ATT_V2),
    VSK_LIGHT_ATT(BlinkPeriod, ATT_V2),
    VSK_LIGHT_ATT(ColorTo, ATT_RGB),
    ATTINFO{},
};

ATTINFO LIGHTRESOURCE::s_attributes[] = {
    VSK_ATT(LIGHTRESOURCE, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(LIGHTRESOURCE, "Specular", ATT_RGB, GetSpecular, SetSpecular),
    VSK_ATT(LIGHTRESOURCE, "LightMask", ATT_INT, GetLightMask, SetLightMask),
    VSK_ATT(LIGHTRESOURCE, "DiffuseFactor", ATT_FLOAT, GetDiffuseFactor, SetDiffuseFactor),
    VSK_ATT(LIGHTRESOURCE, "SpecularFactor", ATT_FLOAT, GetSpecularFactor, SetSpecularFactor),
    ATTINFO{},
};
#undef VSK_LIGHT_ATT

// ---- template ----

// The bounding box of a light is the cube of its range about its position (spots get a frustum box
// in Step); the renderer culls lights against it.
LIGHTMASTER::LIGHTMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager)
{
    SetBoundingBox(VECTOR3(-range, -range, -range), VECTOR3(range, range, range));
}

// Copies go before the projection texture, as they may still use it.
LIGHTMASTER::~LIGHTMASTER()
{
    DestroyCopies(true);
    ReleaseProjectionTexture();
}

RESOURCE* LIGHTMASTER::CreateNewCopy() { return new LIGHTRESOURCE(this); }

// Each copy still holding the old value takes the new one through its own setter.
#define VSK_PASS_ON(Field, InstField, Setter, Value)                                                                 \
    do {                                                                                                             \
        const auto old = Field;                                                                                      \
        Field = Value;                                                                                               \
        for (RESOURCE* copy_ = firstInUse; copy_; copy_ = copy_->nextCopy)                                             \
            if (auto* l = dynamic_cast<LIGHTRESOURCE*>(copy_); l && l->InstField == old)                            \
                l->Setter(Value);                                                                                    \
    } while (0)

void LIGHTMASTER::SetColor(RGB c) { VSK_PASS_ON(color, color, SetColor, c); }
void LIGHTMASTER::SetSpecular(RGB c) { VSK_PASS_ON(specular, specularColor, SetSpecular, c); }
void LIGHTMASTER::SetDiffuseFactor(float v) { VSK_PASS_ON(diffuseFactor, diffuseFactor, SetDiffuseFactor, v); }
void LIGHTMASTER::SetSpecularFactor(float v) { VSK_PASS_ON(specularFactor, specularFactor, SetSpecularFactor, v); }
#undef VSK_PASS_ON

// A light that changes kind gives back the shadow maps of its active copies: a map's kind (plain or
// cube) depends on the light's kind.
void LIGHTMASTER::SetType(int32_t t)
{
    if (t != type)
        for (RESOURCE* c = firstInUse; c; c = c->nextCopy)
            if (auto* l = dynamic_cast<LIGHTRESOURCE*>(c); l && l->Active() && l->shadowMap)
                l->ReleaseShadowMap();
    type = t;
}

// Copies that use the projection see the new texture after the next Step.
void LIGHTMASTER::SetProjectTexture(const LITESTRING& name)
{
    projectTexture = name;
    if (projectionUsers > 0)
        projectionReload = 1;
}

// Every attribute goes through its setter, so copies still on the old values follow.
bool LIGHTMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* o = dynamic_cast<LIGHTMASTER*>(other);
    if (!o)
        return false;
    SetColor(o->GetColor());
    SetSpecular(o->GetSpecular());
    SetDiffuseFactor(o->GetDiffuseFactor());
    SetSpecularFactor(o->GetSpecularFactor());
    SetType(o->GetType());
    SetLightMask(o->GetLightMask());
    SetRenderPassMask(o->GetRenderPassMask());
    SetRange(o->GetRange());
    SetLightPriority(o->GetLightPriority());
    SetCastShadows(o->GetCastShadows());
    SetLightmapEffect(o->GetLightmapEffect());
    SetShadowMap(o->GetShadowMap());
    SetShadowMapFactor(o->GetShadowMapFactor());
    SetShadowMapZBias(o->GetShadowMapZBias());
    SetQuality(o->GetQuality());
    SetRotateDirection(o->GetRotateDirection());
    SetAttenuation0(o->GetAttenuation0());
    SetAttenuation1(o->GetAttenuation1());
    SetAttenuation2(o->GetAttenuation2());
    SetProjectionFov(o->GetProjectionFov());
    SetProjectTexture(o->GetProjectTexture());
    SetNearClip(o->GetNearClip());
    SetBlink(o->GetBlink());
    SetBlinkTime(o->GetBlinkTime());
    SetBlinkPeriod(o->GetBlinkPeriod());
    SetColorTo(o->GetColorTo());
    return true;
}

void LIGHTMASTER::OnAllLoaded()
{
    SetBoundingBox(VECTOR3(-range, -range, -range), VECTOR3(range, range, range));
    loadState = kMasterLoaded;
}

// The clip-space cube (depth 0..1) through the inverse projection. 0.017 stands in for pi / 180
// as the light files were tuned with it.
void LIGHTMASTER::SpotBox(float fovDegrees, float farPlane, VECTOR3& mn, VECTOR3& mx)
{
    MATRIX4 p;
    p.PerspectiveFovLH(fovDegrees * 0.017f, 1.0f, 0.1f, farPlane);
    p.Invert();
    BOUNDSBOX box;
    box.min = VECTOR3(1e33f, 1e33f, 1e33f);
    box.max = VECTOR3(-1e33f, -1e33f, -1e33f);
    for (int i = 0; i < 8; ++i) {
        VECTOR3 c((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f);
        MATRIX4::TransformCoordInPlace(c, p);
        box.min = VECTOR3(std::min(box.min.x, c.x), std::min(box.min.y, c.y), std::min(box.min.z, c.z));
        box.max = VECTOR3(std::max(box.max.x, c.x), std::max(box.max.y, c.y), std::max(box.max.z, c.z));
    }
    mn = box.min;
    mx = box.max;
}

void LIGHTMASTER::Step()
{
    VSK_ASSERT(OnMainThread(), "a light template stepped off the main thread");
    if (type != lastType || Changed(range, lastRange) || Changed(projectionFov, lastProjectionFov)) {
        if (type == SPOT) {
            VECTOR3 mn, mx;
            SpotBox(projectionFov, range, mn, mx);
            SetBoundingBox(mn, mx);
        } else {
            SetBoundingBox(VECTOR3(-range, -range, -range), VECTOR3(range, range, range));
        }
        lastType = type;
        lastRange = range;
        lastProjectionFov = projectionFov;
    }
    if (projectionUsers > 0 && (projectionHeld == 0 || projectionReload == 1)) {
        ReleaseProjectionTexture();
        AcquireProjectionTexture();
    }
    if (projectionUsers <= 0 && projectionTexture) {
        projectionTexture->ReleaseRef();
        projectionTexture = nullptr;
        projectionHeld = 0;
    }
}

void LIGHTMASTER::AcquireProjectionTexture()
{
    if (projectionTexture) {
        projectionTexture->ReleaseRef();
        projectionTexture = nullptr;
    }
    projectionHeld = 0;
    if (projectTexture.Empty())
        return;
    TEXTUREMANAGER* textures = Textures();
    auto* found = textures ? dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(projectTexture.CStr())) : nullptr;
    if (!found) {
        ERRORLOG::LogError("Could not get Projection texture for light:%s", ShortName());
        return;
    }
    found->StoreProjectionSettings();
    found->AddRef();
    projectionTexture = found;
    projectionHeld = 1;
    projectionReload = 0;
}

// Gives the projected texture back.
void LIGHTMASTER::ReleaseProjectionTexture()
{
    if (projectionTexture)
        projectionTexture->ReleaseRef();
    projectionTexture = nullptr;
    projectionHeld = 0;
}

// ---- copy ----

// A copy starts with the template's colours and mask; the first copy that projects takes the
// texture for all of them.
LIGHTRESOURCE::LIGHTRESOURCE(LIGHTMASTER* m) : ATTACHABLERESOURCE(m)
{
    lightMaskInst = uint32_t(m->GetLightMask());
    color = m->GetColor();
    specularColor = m->GetSpecular();
    if (!m->GetProjectTexture().Empty()) {
        ++m->projectionUsers;
        if (m->projectionUsers > 0 && !m->projectionHeld)
            m->AcquireProjectionTexture();
    }
}

LIGHTRESOURCE::~LIGHTRESOURCE()
{
    // The last copy gives the projection texture back: at registry teardown copies go before
    // any kind does, while the texture kind may go before the light kind.
    if (LIGHTMASTER* m = Master(); m && !m->GetProjectTexture().Empty() && --m->projectionUsers <= 0)
        m->ReleaseProjectionTexture();
    ReleaseShadowMap();
}

// Copies only the values a copy may change on its own.
bool LIGHTRESOURCE::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<LIGHTRESOURCE*>(other);
    if (!o)
        return false;
    SetColor(o->color);
    SetSpecular(o->specularColor);
    SetLightMask(o->lightMaskInst);
    SetDiffuseFactor(o->diffuseFactor);
    SetSpecularFactor(o->specularFactor);
    return true;
}

void LIGHTRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    fade = 1.0f;
    fadingOut = 0;
    LIGHTMASTER* m = Master();
    SetColor(m->GetColor());
    SetSpecular(m->GetSpecular());
    SetLightMask(uint32_t(m->GetLightMask()));
    SetDiffuseFactor(m->GetDiffuseFactor());
    SetSpecularFactor(m->GetSpecularFactor());
    blinkTimer = 0.0f;
    blinkPeriod = 1.0f;
}

void LIGHTRESOURCE::OnActivate()
{
    boxRevisionSeen = -1; // the cached box is stale
    UpdateVolume();
}

void LIGHTRESOURCE::Deactivate() { ReleaseShadowMap(); }

// The template's box scaled, turned (spots only) and moved to the copy's place.
void LIGHTRESOURCE::UpdateVolume()
{
    LIGHTMASTER* m = Master();
    const int32_t t = m->GetType();
    if (t != LIGHTMASTER::POINT && t != LIGHTMASTER::SPOT)
        return;
    MATRIX4 world;
    if (t == LIGHTMASTER::SPOT)
        world.FromQuaternion(rotation);
    for (int r = 0; r < 3; ++r) {
        const float s = scale[r];
        for (int c = 0; c < 3; ++c)
            world.At(r, c) *= s;
    }
    world.At(3, 0) = position.x;
    world.At(3, 1) = position.y;
    world.At(3, 2) = position.z;
    lightVolume.SetFromMinMax(m->GetBoundingBoxMin(), m->GetBoundingBoxMax());
    lightVolume.Transform(world);
    lightVolume.Update();
}

RGB LIGHTRESOURCE::BlinkColor(RGB a, RGB b, float timer, float period)
{
    const int sumA = a.r + a.g + a.b;
    const int sumB = b.r + b.g + b.b;
    const RGB dim = sumA < sumB ? a : b;
    const RGB bright = sumA < sumB ? b : a;
    const float s = std::sin(2.0f * std::numbers::pi_v<float> * timer / period);
    auto channel = [s](uint8_t lo, uint8_t hi) {
        const uint8_t d = hi > lo ? uint8_t(hi - lo) : 0;
        return SaturatedAdd(lo, ScaledChannel(d, s));
    };
    return RGB(channel(dim.r, bright.r), channel(dim.g, bright.g), channel(dim.b, bright.b));
}

// Per frame: the world box, blinking (a new random period and duration each time the timer runs
// out), the light's frame, and a shadow map when the template casts shadows and the device has
// programs.
void LIGHTRESOURCE::Step()
{
    VSK_ASSERT(OnMainThread(), "a light stepped off the main thread");
    ATTACHABLERESOURCE::Step();
    UpdateVolume();
    LIGHTMASTER* m = Master();
    if (m->GetBlink()) {
        blinkTimer -= KernelClock().gameStep;
        if (blinkTimer <= 0.0f) {
            blinkPeriod = DrawRange(m->GetBlinkPeriod());
            blinkTimer = DrawRange(m->GetBlinkTime());
        }
        SetColor(BlinkColor(m->GetColor(), m->GetColorTo(), blinkTimer, blinkPeriod));
    }
    forward = rotation.GetForward();
    up = rotation.GetUp();
    worldPosition = GetPosition();
    RENDERER* r = Renderer();
    if (r && r->GetCapValue(CAP_SHADERVERSION) > 0) {
        if (m->GetCastShadows() && !shadowMap)
            CreateShadowMap();
        else if (!m->GetCastShadows() && shadowMap)
            ReleaseShadowMap();
    }
}

// Renamed per copy so two copies do not share one; a float target tells the programs to read
// depth as a float.
void LIGHTRESOURCE::CreateShadowMap()
{
    LIGHTMASTER* m = Master();
    const int32_t t = m->GetType();
    if (m->GetShadowMap().Empty() || (t != LIGHTMASTER::DIRECTIONAL && t != LIGHTMASTER::POINT && t != LIGHTMASTER::SPOT))
        return;
    TEXTUREMANAGER* textures = Textures();
    TEXTUREMASTER* map = textures ? textures->GetRTTBitmap(m->GetShadowMap().CStr()) : nullptr;
    if (!map)
        return;
    map->AddRef();
    shadowMap = map;
    char name[512];
    std::snprintf(name, sizeof(name), "%s_%d", map->ShortName(), id.serial);
    map->SetName(name);
    const TEXTUREBASE* current = map->GetCurrentTexture();
    shadowMapFlag = current && (current->flags & TEXTUREBASE::FLAG_FLOAT) ? 1 : 0;
}

// The map's template is unloaded too, so its device memory goes with the last copy using it.
void LIGHTRESOURCE::ReleaseShadowMap()
{
    if (!shadowMap)
        return;
    TEXTUREMASTER* map = shadowMap;
    shadowMap = nullptr;
    map->ReleaseRef();
    if (TEXTUREMANAGER* textures = Textures())
        textures->UnloadMasterById(map->id);
}

CAMERA* LIGHTRESOURCE::ShadowCamera()
{
    if (!shadowCamera)
        shadowCamera = std::make_unique<CAMERA>();
    return shadowCamera.get();
}

const float* LIGHTRESOURCE::SetShadowMapProjection()
{
    RENDERER* r = Renderer();
    if (!r)
        return nullptr;
    CAMERA* camera = ShadowCamera();
    if (!shadowCameraBuilt || camera->viewStale || camera->projectionStale)
        camera->UpdateMatrices(false);
    SHADERCONSTANTS* c = r->GetShaderConstants();
    MATRIX4::Multiply(c->g_matWorld, camera->viewProjection, c->g_matTextureProjection);
    return c->g_matTextureProjection.m;
}

} // namespace vossik

// Camera matrices: each setter marks only what it invalidates (view, projection, volume), and
// UpdateMatrices rebuilds what is stale in the order aspect, projection/view, product and
// inverse, volume. "Changed" compares as floats, so a NaN on either side always counts as a change.
#include "Scene/Camera.h"

#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "platform/Random.h"
#include "Resources/system/IActor.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vossik {

namespace {

const char kCameraTypeNames[8][kEnumNameField] = {"Perspective", "Orthogonal", "PSM", "OSM", "OSBBSM",
                                                  "SPOT",        "CUBE",       ""};
const char kAspectTypeNames[4][kEnumNameField] = {"Screen", "Target", "Usr", ""};
const char kSourceName[] = "Scene\\Camera";

bool Changed(float a, float b) { return !(a == b); }

bool Changed(const VECTOR3& a, const VECTOR3& b) { return Changed(a.x, b.x) || Changed(a.y, b.y) || Changed(a.z, b.z); }

// The inverse of a rotation-and-translation matrix: the rotation transposed, the translation
// taken back through it.
void InvertRigid(const MATRIX4& v, MATRIX4& out)
{
    const float* m = v.m;
    out.SetRow(0, m[0], m[4], m[8], 0.0f);
    out.SetRow(1, m[1], m[5], m[9], 0.0f);
    out.SetRow(2, m[2], m[6], m[10], 0.0f);
    out.SetRow(3, -(m[12] * m[0] + m[13] * m[1] + m[14] * m[2]), -(m[12] * m[4] + m[13] * m[5] + m[14] * m[6]),
               -(m[12] * m[8] + m[13] * m[9] + m[14] * m[10]), 1.0f);
}

// The closed-form inverses of the perspective (w = z) and orthographic projections.
void InvertProjection(const MATRIX4& p, bool perspective, MATRIX4& out)
{
    const float* m = p.m;
    out.SetRow(0, 1.0f / m[0], 0.0f, 0.0f, 0.0f);
    out.SetRow(1, 0.0f, 1.0f / m[5], 0.0f, 0.0f);
    if (perspective) {
        out.SetRow(2, 0.0f, 0.0f, 0.0f, 1.0f / m[14]);
        out.SetRow(3, 0.0f, 0.0f, 1.0f, -m[10] / m[14]);
    } else {
        out.SetRow(2, 0.0f, 0.0f, 1.0f / m[10], 0.0f);
        out.SetRow(3, 0.0f, 0.0f, -m[14] / m[10], 1.0f);
    }
}

void ReportSwitch(int line) { ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", line, kSourceName); }

} // namespace

#define VSK_CAMERA_ATT(Name, Code, ...) VSK_ATT(CAMERA, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO CAMERA::s_attributes[] = {
    VSK_CAMERA_ATT(CameraType, ATT_ENUM, 1, kCameraTypeNames[0]),
    VSK_CAMERA_ATT(FarClipping, ATT_FLOAT),
    VSK_CAMERA_ATT(NearClipping, ATT_FLOAT),
    VSK_CAMERA_ATT(AspectRatio, ATT_FLOAT),
    VSK_CAMERA_ATT(AspectRatioType, ATT_ENUM, 1, kAspectTypeNames[0]),
    VSK_CAMERA_ATT(Fov, ATT_FLOAT),
    VSK_CAMERA_ATT(OrthoBoxWidth, ATT_FLOAT),
    VSK_CAMERA_ATT(SlideBack, ATT_BOOL),
    VSK_CAMERA_ATT(SlideBackDistance, ATT_FLOAT),
    VSK_CAMERA_ATT(MinInfinityZ, ATT_FLOAT),
    VSK_CAMERA_ATT(UnitCubeClip, ATT_BOOL),
    VSK_CAMERA_ATT(ZFarMax, ATT_FLOAT),
    VSK_CAMERA_ATT(ZNearMin, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_CAMERA_ATT

CMDINFO CAMERA::s_commands[] = {
    VSK_CMD(CAMERA, Jitter, 4, 4),
    CMDINFO{},
};

namespace {
// The engine's "Camera" class gets its tables before any registration pass reads them.
const bool g_tablesBound = (runner::CAMERA.attributes = CAMERA::s_attributes,
                            runner::CAMERA.commands = CAMERA::s_commands, true);
} // namespace

// The shake envelope: a linear rise over fadeIn, full amplitude for hold, a linear fall over
// fadeOut, then nothing.
void JITTERENVELOPE::Update(float dt)
{
    elapsed += dt;
    if (fadeIn > elapsed)
        value = elapsed * amplitude / fadeIn;
    else if (elapsed <= fadeIn + hold)
        value = amplitude;
    else if (elapsed < end)
        value = (end - elapsed) * amplitude / fadeOut;
    else
        value = 0.0f;
}

void (*CAMERA::s_shadowBuilder)(CAMERA& camera) = nullptr;

// 60 degrees of view, no shake, at the origin looking down the default axes.
CAMERA::CAMERA()
{
    SetFov(60.0f);
    ClearJitter();
    SetPos(VECTOR3());
    SetAng(QUATERNION());
}

CAMERA::~CAMERA()
{
    if (g_Renderer)
        g_Renderer->RemoveCamera(this);
}

// Copies the settings through the setters, so the right matrices are marked stale.
bool CAMERA::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<CAMERA*>(source);
    if (!other)
        return false;
    SetCameraType(other->cameraType);
    SetFarClipping(other->farClipping);
    SetNearClipping(other->nearClipping);
    SetAspectRatio(other->aspectRatio);
    SetAspectRatioType(other->aspectRatioType);
    SetFov(other->fov);
    SetOrthoBoxWidth(other->orthoBoxWidth);
    SetSlideBack(other->GetSlideBack());
    SetSlideBackDistance(other->slideBackDistance);
    SetMinInfinityZ(other->minInfinityZ);
    SetUnitCubeClip(other->GetUnitCubeClip());
    SetZFarMax(other->zFarMax);
    SetZNearMin(other->zNearMin);
    return true;
}

// Position and rotation ---------------------------------------------------------------------------

// The camera keeps its own position bookkeeping: the actor's activation and box marks do not
// apply to it.
void CAMERA::SetPos(const VECTOR3& p)
{
    if (!Changed(p, position))
        return;
    viewStale = true;
    volumeStale = true;
    position = p;
}

// The forward and up vectors are re-derived only when the rotation really changed.
void CAMERA::SetAng(const QUATERNION& r)
{
    const bool changed = Changed(r.x, rotation.x) || Changed(r.y, rotation.y) || Changed(r.z, rotation.z) ||
                         Changed(r.w, rotation.w);
    if (changed)
        viewStale = true;
    ACTOR::SetAng(r);
    if (changed)
        r.GetForwardAndUp(&forward, &up);
}

void CAMERA::SetLook(const VECTOR3& forwardDirection, const VECTOR3& upDirection)
{
    forward = forwardDirection;
    up = upDirection;
    viewStale = true;
}

// A camera in the scene is one the renderer can draw through.
void CAMERA::OnInsertedInScene()
{
    if (g_Renderer)
        g_Renderer->InsertCamera(this);
}

// Each step moves by the shake offset (which also undoes the last one) and refreshes the
// matrices that went stale.
void CAMERA::OnStep()
{
    ACTOR::OnStep();
    const VECTOR3 offset = StepJitter();
    SetPos(position + offset);
    UpdateMatrices(false);
}

// Attributes --------------------------------------------------------------------------------------

// Orthographic and shadow kinds have no field of view: the perspective one is kept aside and
// given back when the camera returns to perspective.
void CAMERA::SetCameraType(int32_t kind)
{
    if (kind == cameraType)
        return;
    if (kind == PERSPECTIVE) {
        SetFov(savedFov);
    } else if (kind >= ORTHOGONAL && kind <= OSBBSM) {
        savedFov = fov;
        SetFov(0.0f);
    }
    projectionStale = true;
    cameraType = kind;
}

void CAMERA::SetFarClipping(float v)
{
    if (Changed(v, farClipping))
        projectionStale = true;
    farClipping = v;
}

void CAMERA::SetNearClipping(float v)
{
    if (Changed(v, nearClipping))
        projectionStale = true;
    nearClipping = v;
}

void CAMERA::SetAspectRatio(float v)
{
    if (!Changed(v, aspectRatio))
        return;
    aspectRatio = v;
    projectionStale = true;
}

void CAMERA::SetAspectRatioType(int32_t v)
{
    if (v == aspectRatioType)
        return;
    aspectRatioType = v;
    projectionStale = true;
}

void CAMERA::SetFov(float degrees)
{
    if (Changed(degrees, fov))
        projectionStale = true;
    fov = degrees;
    tanHalfFovY = 0.75f * std::tan(fov * 0.5f * kDegToRad);
    fovY = 2.0f * std::atan(tanHalfFovY);
    viewPlaneHeight = 2.0f * tanHalfFovY;
}

void CAMERA::SetOrthoBoxWidth(float v)
{
    if (!Changed(v, orthoBoxWidth))
        return;
    orthoBoxWidth = v;
    projectionStale = true;
}

void CAMERA::SetSlideBack(bool on)
{
    shadowFlags = on ? shadowFlags | FLAG_SLIDEBACK : shadowFlags & ~FLAG_SLIDEBACK;
}
void CAMERA::SetUnitCubeClip(bool on)
{
    shadowFlags = on ? shadowFlags | FLAG_UNITCUBECLIP : shadowFlags & ~FLAG_UNITCUBECLIP;
}

// Shake -------------------------------------------------------------------------------------------

void CAMERA::Jitter(SRESULT& result, const CMDARGS& args)
{
    float amplitude = 0.0f, fadeIn = 0.0f, hold = 0.0f, fadeOut = 0.0f;
    args.GetFloatArg(1, amplitude);
    args.GetFloatArg(2, fadeIn);
    args.GetFloatArg(3, hold);
    args.GetFloatArg(4, fadeOut);
    AddJitter(amplitude, fadeIn, hold, fadeOut);
    result.SetBool(true);
}

void CAMERA::AddJitter(float amplitude, float fadeIn, float hold, float fadeOut)
{
    if (g_Game && !g_Game->IsPlaying())
        return;
    jitterEnvelopes.push_back({0.0f, 0.0f, fadeIn, hold, fadeOut, fadeIn + hold + fadeOut, amplitude});
}

VECTOR3 CAMERA::StepJitter()
{
    // Advances the envelopes (finished ones are dropped) and returns this step's offset: the undo
    // of the last offset plus a new random offset along the camera's right and up axes, of up to the
    // summed amplitude (capped at 1). With no envelope left only the undo is returned. Without a game
    // the offset stays zero and only the intensity is kept.
    if (jitterEnvelopes.empty()) {
        const VECTOR3 undo = jitterUndo;
        jitterIntensity = 0.0f;
        jitterUndo = VECTOR3();
        return undo;
    }
    const float dt = KernelClock().gameStep;
    float sum = 0.0f;
    for (size_t i = 0; i < jitterEnvelopes.size();) {
        JITTERENVELOPE& e = jitterEnvelopes[i];
        e.Update(dt);
        sum += e.value;
        if (e.elapsed >= e.end)
            jitterEnvelopes.erase(jitterEnvelopes.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    if (!g_Game) {
        jitterIntensity = sum;
        return VECTOR3();
    }
    // Several envelopes at once still move the camera at most one unit along each axis.
    if (sum > 1.0f)
        sum = 1.0f;
    const auto draw = [sum]() {
        if (!(sum > -sum))
            return -sum;
        return -sum + (float(Random15()) / 32767.0f) * 2.0f * sum;
    };
    const float r1 = draw();
    const float r2 = draw();
    const VECTOR3 delta = rotation.GetRight() * r1 + rotation.GetUp() * r2;
    const VECTOR3 result = jitterUndo + delta;
    jitterUndo = VECTOR3() - delta;
    jitterIntensity = sum;
    return result;
}

// Takes the last shake offset back off the position and drops every envelope.
void CAMERA::ClearJitter()
{
    SetPos(position + jitterUndo);
    jitterIntensity = 0.0f;
    jitterUndo = VECTOR3();
    jitterEnvelopes.clear();
}

void CAMERA::ResetMask() { std::memset(visibilityMask.get(), maskFill, kMaskBytes); }

void CAMERA::ResetTransform()
{
    ClearJitter();
    SetPos(VECTOR3());
    SetAng(QUATERNION());
}

// Matrices ----------------------------------------------------------------------------------------

void CAMERA::UpdateMatrices(bool force)
{
    // 1: the aspect ratio its kind asks for.
    float aspect = aspectRatio;
    if (aspectRatioType == ASPECT_SCREEN) {
        const float ratio =
            screenRatioOverride != 0.0f ? screenRatioOverride : (g_Renderer ? g_Renderer->displayRatio : 0.75f);
        aspect = 1.0f / ratio;
    } else if (aspectRatioType == ASPECT_TARGET) {
        aspect = g_Renderer ? float(g_Renderer->targetWidth) / float(g_Renderer->targetHeight) : 800.0f / 600.0f;
    }
    if (Changed(aspect, aspectRatio)) {
        aspectRatio = aspect;
        projectionStale = true;
        SetFov(fov);
    }
    // 2-4: the matrices, their product and its inverse.
    if (force)
        viewStale = projectionStale = volumeStale = true;
    if (!BuildMatrices())
        return;
    // 5: the volume.
    if (volumeStale) {
        UpdateFrustum();
        volumeStale = false;
    }
}

// Rebuilds the stale matrices by kind; false when the kind is unknown (nothing is rebuilt):
//   1. the view and projection by camera kind (perspective and orthogonal from their settings,
//      the shadow kinds from their builders, a cube face from its face);
//   2. when either changed: their product and its inverse, and the culling volume marked stale.
bool CAMERA::BuildMatrices()
{
    bool product = false;
    switch (cameraType) {
    case PERSPECTIVE:
    case ORTHOGONAL:
        if (projectionStale) {
            if (cameraType == PERSPECTIVE)
                projection.PerspectiveTanLH(tanHalfFovY, aspectRatio, nearClipping, farClipping);
            else
                projection.OrthoLH(orthoBoxWidth, orthoBoxWidth / aspectRatio, nearClipping, farClipping);
            projectionStale = false;
            volumeStale = true;
            product = true;
        }
        if (viewStale) {
            view.LookAtFastLH(position, position + forward, up);
            viewStale = false;
            volumeStale = true;
            product = true;
        }
        break;
    case PSM:
        // The builder leaves its product in viewProjection; only its inverse follows.
        if (s_shadowBuilder)
            s_shadowBuilder(*this);
        viewStale = projectionStale = false;
        MATRIX4::GetInverse(viewProjection, inverseViewProjection);
        volumeStale = true;
        return true;
    case OSBBSM:
        if (s_shadowBuilder)
            s_shadowBuilder(*this);
        viewStale = projectionStale = false;
        volumeStale = true;
        product = true;
        break;
    case OSM:
    case SPOT:
        if (s_shadowBuilder)
            s_shadowBuilder(*this);
        viewStale = projectionStale = volumeStale = false;
        return true;
    case CUBE:
        // A right angle: tan(pi / 4) = 1; the near plane is fixed so the six faces meet.
        aspectRatio = 1.0f;
        fovY = 0.5f * std::numbers::pi_v<float>;
        projection.PerspectiveTanLH(1.0f, 1.0f, 0.1f, farClipping);
        view.LookAtFastLH(position, position + forward, up);
        viewStale = projectionStale = false;
        volumeStale = true;
        product = true;
        if (s_shadowBuilder)
            s_shadowBuilder(*this);
        break;
    default:
        ReportSwitch(575);
        return false;
    }
    if (product) {
        MATRIX4::Multiply(view, projection, viewProjection);
        if (cameraType == OSBBSM) {
            MATRIX4::GetInverse(viewProjection, inverseViewProjection);
        } else {
            // Our own look-at view and projection: inverting each in closed form is faster and
            // better conditioned than inverting their product.
            MATRIX4 inverseView, inverseProjection;
            InvertRigid(view, inverseView);
            InvertProjection(projection, cameraType != ORTHOGONAL, inverseProjection);
            MATRIX4::Multiply(inverseProjection, inverseView, inverseViewProjection);
        }
        volumeStale = true;
    }
    return true;
}

// Rebuilds the culling volume for the camera kind from the current matrices: perspective-like
// kinds from their angles, orthographic ones from the box, the plane-only shadow kinds from the
// inverse product alone.
void CAMERA::UpdateFrustum()
{
    switch (cameraType) {
    case PERSPECTIVE:
        BuildPerspectiveVolumeTan(volume, GetInverseViewProjectionMatrix(), tanHalfFovY, aspectRatio, nearClipping,
                                  farClipping, forward, up, position);
        break;
    case ORTHOGONAL:
        BuildFrustumVolume(volume, orthoBoxWidth, aspectRatio, nearClipping, farClipping, position, forward, up,
                           GetInverseViewProjectionMatrix());
        break;
    case OSBBSM:
        BuildFrustumVolume(volume, orthoBoxWidth, aspectRatio, nearClipping, farClipping, boxEye, forward, up,
                           GetInverseViewProjectionMatrix());
        break;
    case PSM:
    case OSM:
        BuildPlaneVolume(volume, GetInverseViewProjectionMatrix());
        break;
    case SPOT:
        BuildPerspectiveVolumeTan(volume, GetInverseViewProjectionMatrix(), tanHalfFovY, 1.0f, nearClipping,
                                  farClipping, forward, up, position);
        break;
    case CUBE:
        BuildPerspectiveVolumeTan(volume, GetInverseViewProjectionMatrix(), 1.0f, 1.0f, 0.1f, farClipping, forward, up,
                                  position);
        break;
    default:
        ReportSwitch(775);
        break;
    }
    volumeStale = false;
}

// The getters bring stale matrices up to date before returning them.
const MATRIX4& CAMERA::GetProjectionMatrix()
{
    if (projectionStale)
        UpdateMatrices(false);
    return projection;
}

const MATRIX4& CAMERA::GetViewProjectionMatrix()
{
    if (viewStale || projectionStale)
        UpdateMatrices(false);
    return viewProjection;
}

const MATRIX4& CAMERA::GetInverseViewProjectionMatrix()
{
    if (viewStale || projectionStale)
        UpdateMatrices(false);
    return inverseViewProjection;
}

const VIEWVOLUME& CAMERA::GetFrustum()
{
    if (volumeStale || viewStale || projectionStale)
        UpdateMatrices(false);
    return volume;
}

VECTOR2 CAMERA::WorldToScreen(const VECTOR3& p)
{
    UpdateMatrices(false);
    if (viewStale || projectionStale)
        UpdateMatrices(false);
    VECTOR3 clip;
    MATRIX4::TransformCoord(clip, p, viewProjection);
    VECTOR2 s(0.5f + 0.5f * clip.x, 0.5f - 0.5f * clip.y);
    if (g_Renderer && g_Renderer->aspectFactor != 1.0f)
        s.x = s.x * g_Renderer->aspectFactor - g_Renderer->aspectFactorOffset;
    return s;
}

// The world point under a screen position (0..1) at a depth along the view. Only perspective and
// orthographic kinds are handled (the OSBBSM case ignores the depth); others give the origin.
VECTOR3 CAMERA::ScreenToWorld(const VECTOR2& s, float depth)
{
    const float tw = g_Renderer ? float(g_Renderer->targetWidth) : 800.0f;
    const float th = g_Renderer ? float(g_Renderer->targetHeight) : 600.0f;
    switch (cameraType) {
    case PERSPECTIVE: {
        const float a = 2.0f * s.x - 1.0f;
        const float b = 2.0f * s.y - 1.0f;
        // The horizontal factor is the 4:3 reference, not the current aspect.
        const VECTOR3 local(a * tanHalfFovY * (4.0f / 3.0f) * depth, -b * tanHalfFovY * depth, depth);
        return RotatePoint(local, rotation) + position;
    }
    case ORTHOGONAL:
        return LocalToWorld(VECTOR3((s.x - 0.5f) * orthoBoxWidth, -(s.y - 0.5f) * orthoBoxWidth * th / tw, depth));
    case OSBBSM:
        return LocalToWorld(VECTOR3((s.x - 0.5f) * orthoBoxWidth, -(s.y - 0.5f) * orthoBoxWidth * aspectRatio, 0.0f));
    default:
        return VECTOR3();
    }
}

} // namespace vossik

// Renderer set-up: construction, Init and Shutdown, the three value tables by name, the display
// area, the cameras and the script face. The frame and the render queue are in RendererFrame.cpp.
#include "render/device/Renderer.h"
#include "core/base/FastCast.h"

#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "render/device/Light.h"
#include "render/device/ShadowCameraBuilder.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>

namespace vossik {

// Names of caps, options and user options in table order, for script lookups.
const char* const RENDERER::kCapNames[CAP_COUNT] = {
    "TextureWidth",  "TextureHeight",     "CanRenderToTexture", "MaxLights",     "MaxTextures",
    "MaxBlends",     "ShaderVersion",     "ShaderVersionEx",    "CanHandleTangents",
    "CanDoHardwareSkin", "MaxSkinMatrix", "ShadowMaps",         "VertexTexture", "RenderTargets",
};

const char* const RENDERER::kOptionNames[OPT_COUNT] = {
    "NONE", "SHADOWMAP", "PPL", "SPECULAR", "ENVIROMENT", "BLOOM",
    "FOCUSBLUR", "FOG", "VERTICALFOG", "SPOTLIGHTS", "EMISSIVE", "LIGHTMAP",
};

const char* const RENDERER::kUsrOptionNames[USR_COUNT] = {
    "Shadows", "PPL", "Specular", "Bloom", "FocusBlur", "Enviroment", "Emissive", "Lightmap", "Distortion", "Spotlights",
};

// The main camera's maker; a game may put in one that makes its own camera class.
CAMERA* (*RENDERER::s_makeCamera)() = []() -> CAMERA* { return new CAMERA(); };

namespace {

const char kBlurModes[][kEnumNameField] = {"FADEFRAME", "LOOPBACK", ""};
const char kBlurBlends[][kEnumNameField] = {"blend", "replace", "multiply", "add", "weightedadd", ""};
// Output methods of multiple-target passes; a key stores the index plus one.
const char* const kMrtOutputNames[] = {
    "pso_MRT_default_output", "pso_MRT_black_output", "pso_MRT_focusBloom_output", "pso_MRT_blackBoolAlpha_output",
};

// Linear search in a short table; -1 when the name is unknown.
int32_t FindName(const char* const* names, int32_t count, const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}
} // namespace

// ---- script tables ----

// Script commands of the renderer, ended by an empty entry.
CMDINFO RENDERER::s_commands[] = {
    {"IsWideScreen", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdIsWideScreen>},
    {"GetScreenAspectRatioFactor", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdGetScreenAspectRatioFactor>},
    {"Suspend", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdSuspend>},
    {"Resume", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdResume>},
    {"GetCap", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdGetCap>},
    {"GetUsrOption", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdGetUsrOption>},
    {"SetUsrOption", 0, 2, 2, &CmdThunk<RENDERER, &RENDERER::CmdSetUsrOption>},
    {"GetOption", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdGetOption>},
    {"CreateRenderPass", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdCreateRenderPass>},
    {"CreateRenderPassAtStart", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdCreateRenderPassAtStart>},
    {"CreateRenderPassAfterPass", 0, 2, 2, &CmdThunk<RENDERER, &RENDERER::CmdCreateRenderPassAfterPass>},
    {"DeleteRenderPass", 0, 1, 1, &CmdThunk<RENDERER, &RENDERER::CmdDeleteRenderPass>},
    {"ResetRenderPasses", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdResetRenderPasses>},
    {"RunRenderingScript", 0, 0, 0, &CmdThunk<RENDERER, &RENDERER::CmdRunRenderingScript>},
    CMDINFO{},
};

// Script attributes; rows with a count above 1 are arrays.
ATTINFO RENDERER::s_attributes[] = {
    VSK_ATT(RENDERER, "BloomThreshold", ATT_FLOAT, GetBloomThreshold, SetBloomThreshold),
    VSK_ATT(RENDERER, "BloomBrightness", ATT_RGB, GetBloomBrightness, SetBloomBrightness),
    VSK_ATT(RENDERER, "BloomGaussianDeviation", ATT_FLOAT, GetBloomGaussianDeviation, SetBloomGaussianDeviation),
    VSK_ATT(RENDERER, "BloomGaussianMultiplier", ATT_FLOAT, GetBloomGaussianMultiplier, SetBloomGaussianMultiplier),
    VSK_ATT(RENDERER, "BloomGaussianMean", ATT_FLOAT, GetBloomGaussianMean, SetBloomGaussianMean),
    VSK_ATT(RENDERER, "UseRenderArea", ATT_BOOL, GetUseRenderArea, SetUseRenderArea),
    VSK_ATT(RENDERER, "BloomExposure", ATT_FLOAT, GetBloomExposure, SetBloomExposure),
    VSK_ATT(RENDERER, "BloomBlendFactor", ATT_FLOAT, GetBloomBlendFactor, SetBloomBlendFactor),
    VSK_ATT(RENDERER, "BloomGaussianPasses", ATT_INT, GetBloomGaussianPasses, SetBloomGaussianPasses),
    VSK_ATT(RENDERER, "BloomAuxliary", ATT_FLOAT, GetBloomAuxliary, SetBloomAuxliary),
    VSK_ATT(RENDERER, "BlurMode", ATT_ENUM, GetBlurMode, SetBlurMode, 1, kBlurModes[0]),
    VSK_ATT(RENDERER, "BlurBlend", ATT_ENUM, GetBlurBlend, SetBlurBlend, 1, kBlurBlends[0]),
    VSK_ATT(RENDERER, "BlurOffset", ATT_V2, GetBlurOffset, SetBlurOffset),
    VSK_ATT(RENDERER, "BlurScale", ATT_V2, GetBlurScale, SetBlurScale),
    VSK_ATT(RENDERER, "BlurIntensity", ATT_FLOAT, GetBlurIntensity, SetBlurIntensity),
    VSK_ATT(RENDERER, "BlurRotation", ATT_FLOAT, GetBlurRotation, SetBlurRotation),
    VSK_ATT(RENDERER, "BlurZSort", ATT_INT, GetBlurZSort, SetBlurZSort),
    VSK_ATT(RENDERER, "BlurTextureSize", ATT_V2, GetBlurTextureSize, SetBlurTextureSize),
    VSK_ATT(RENDERER, "FocusBlurValues", ATT_V4, GetFocusBlurValues, SetFocusBlurValues),
    VSK_ATT(RENDERER, "FocusBlurPasses", ATT_INT, GetFocusBlurPasses, SetFocusBlurPasses),
    VSK_ATT(RENDERER, "FocusBlurDeviation", ATT_FLOAT, GetFocusBlurDeviation, SetFocusBlurDeviation),
    VSK_ATT(RENDERER, "RenderingScript", ATT_BUFFER, GetRenderingScript, SetRenderingScript),
    VSK_ATT(RENDERER, "GpuAux0", ATT_V4, GetGpuAux0, SetGpuAux0),
    VSK_ATT(RENDERER, "GpuAux1", ATT_V4, GetGpuAux1, SetGpuAux1),
    VSK_ATT(RENDERER, "GpuAux2", ATT_V4, GetGpuAux2, SetGpuAux2),
    VSK_ATT(RENDERER, "GpuAux3", ATT_V4, GetGpuAux3, SetGpuAux3),
    VSK_ATT(RENDERER, "GpuAux4", ATT_V4, GetGpuAux4, SetGpuAux4),
    VSK_ATT(RENDERER, "GpuAux5", ATT_V4, GetGpuAux5, SetGpuAux5),
    VSK_ATT(RENDERER, "GpuAux6", ATT_V4, GetGpuAux6, SetGpuAux6),
    VSK_ATT(RENDERER, "GpuAux7", ATT_V4, GetGpuAux7, SetGpuAux7),
    VSK_ATT(RENDERER, "GpuBloomOptions", ATT_V4, GetGpuBloomOptions, SetGpuBloomOptions),
    VSK_ATT(RENDERER, "Auxiliary", ATT_V4, GetAuxiliary, SetAuxiliary, 4),
    VSK_ATT(RENDERER, "LightmapGroupColor", ATT_V4, GetLightmapGroupColor, SetLightmapGroupColor, 8),
    VSK_ATT(RENDERER, "DirectionalShadowMapActor", ATT_BUFFER, GetDirectionalShadowMapActor,
            SetDirectionalShadowMapActor),
    ATTINFO{},
};

void RENDERER::BindScriptTables()
{
    runner::RENDERER.commands = s_commands;
    runner::RENDERER.attributes = s_attributes;
}

namespace {
// The engine's "RENDERER" class gets its tables before any registration pass reads them.
const bool g_tablesBound = (RENDERER::BindScriptTables(), true);
} // namespace

// The renderer's script type and its parent, for the command runner.
int32_t RENDERER::GetTypeId() const { return runner::RENDERER.id; }
int32_t RENDERER::GetParentTypeId() const { return RunnerParentId(runner::RENDERER.id); }
const char* RENDERER::GetTypeName() const { return RunnerTypeName(runner::RENDERER.id); }

void RENDERER::CmdIsWideScreen(SRESULT& result, const CMDARGS&) { result.SetBool(IsWideScreen()); }
void RENDERER::CmdGetScreenAspectRatioFactor(SRESULT& result, const CMDARGS&)
{
    result.SetFloat(GetScreenAspectRatioFactor());
}
void RENDERER::CmdSuspend(SRESULT& result, const CMDARGS&)
{
    Suspend();
    result.SetBool(true);
}
void RENDERER::CmdResume(SRESULT& result, const CMDARGS&)
{
    Resume();
    result.SetBool(true);
}
void RENDERER::CmdGetCap(SRESULT& result, const CMDARGS& args) { result.SetInt(GetCap(args.ArgText(1))); }
void RENDERER::CmdGetUsrOption(SRESULT& result, const CMDARGS& args) { result.SetInt(GetUsrOption(args.ArgText(1))); }
void RENDERER::CmdGetOption(SRESULT& result, const CMDARGS& args) { result.SetInt(GetOption(args.ArgText(1))); }
void RENDERER::CmdSetUsrOption(SRESULT& result, const CMDARGS& args)
{
    int32_t value = 0;
    args.GetIntArg(2, value);
    result.SetInt(SetUsrOption(args.ArgText(1), value));
}

void RENDERER::SetGpuAux(int32_t i, const VECTOR4& v)
{
    static void (RENDERER::*const kSetters[8])(const VECTOR4&) = {
        &RENDERER::SetGpuAux0, &RENDERER::SetGpuAux1, &RENDERER::SetGpuAux2, &RENDERER::SetGpuAux3,
        &RENDERER::SetGpuAux4, &RENDERER::SetGpuAux5, &RENDERER::SetGpuAux6, &RENDERER::SetGpuAux7,
    };
    (this->*kSetters[ClampIndex(i, 8)])(v);
}

// Copies the script-visible settings one setter at a time.
bool RENDERER::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<RENDERER*>(source);
    if (!other)
        return false;
    SetBloomThreshold(other->GetBloomThreshold());
    SetBloomBrightness(other->GetBloomBrightness());
    SetBloomGaussianDeviation(other->GetBloomGaussianDeviation());
    SetBloomGaussianMultiplier(other->GetBloomGaussianMultiplier());
    SetBloomGaussianMean(other->GetBloomGaussianMean());
    SetUseRenderArea(other->GetUseRenderArea());
    SetBloomExposure(other->GetBloomExposure());
    SetBloomBlendFactor(other->GetBloomBlendFactor());
    SetBloomGaussianPasses(other->GetBloomGaussianPasses());
    SetBloomAuxliary(other->GetBloomAuxliary());
    SetBlurMode(other->GetBlurMode());
    SetBlurBlend(other->GetBlurBlend());
    SetBlurOffset(other->GetBlurOffset());
    SetBlurScale(other->GetBlurScale());
    SetBlurIntensity(other->GetBlurIntensity());
    SetBlurRotation(other->GetBlurRotation());
    SetBlurZSort(other->GetBlurZSort());
    SetBlurTextureSize(other->GetBlurTextureSize());
    SetFocusBlurValues(other->GetFocusBlurValues());
    SetFocusBlurPasses(other->GetFocusBlurPasses());
    SetFocusBlurDeviation(other->GetFocusBlurDeviation());
    SetRenderingScript(other->GetRenderingScript());
    for (int32_t i = 0; i < 8; ++i)
        SetGpuAux(i, other->GetGpuAux(i));
    SetGpuBloomOptions(other->GetGpuBloomOptions());
    SetDirectionalShadowMapActor(other->GetDirectionalShadowMapActor());
    for (int32_t i = 0; i < 4; ++i)
        SetAuxiliary(i, other->GetAuxiliary(i));
    for (int32_t i = 0; i < 8; ++i)
        SetLightmapGroupColor(i, other->GetLightmapGroupColor(i));
    return true;
}

// ---- construction and tear-down ----

// The render list has a fixed capacity, allocated once.
RENDERER::RENDERER() : m_renderList(new RENDEROBJECT*[kRenderListSize])
{
    // The collection never allocates during a frame.
    m_pendingVertexBuffers.reserve(5000);
    m_pendingFaceBuffers.reserve(5000);
    for (VECTOR4& c : m_lightmapGroupColor)
        c = VECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
    UpdateDisplayArea();
    SHADOWCAMERABUILDER::Install();
}

// The light whose shadow map the current pass draws, with its kind and map format.
void RENDERER::SetCurrentShadowLight(LIGHTRESOURCE* light)
{
    m_shadowLight = light;
    shadowLightType = light ? light->Master()->GetType() : 0;
    shadowMapFloat = light && light->shadowMapFlag;
}

RENDERER::~RENDERER()
{
    if (m_initialised)
        ERRORLOG::LogError("RENDERER DESTRUCTOR - Did not call to destroy previously!");
    // Their owners (templates, instances, models) delete them: only the links go.
    int32_t left = 0;
    for (BUCKET& bucket : m_buckets) {
        while (RENDEROBJECT* object = bucket.first) {
            Unlink(bucket, object);
            object->flags &= ~RENDEROBJECT::kQueued;
            ++left;
        }
    }
    if (left)
        ERRORLOG::LogError("%s> %d render objects still queued, unlinked", "RENDERER::~RENDERER", left);
    delete m_guiCamera;
    delete m_mainCamera;
}

int RENDERER::Init()
{
    if (IsRootNamespaceObjectRegistered("renderer"))
        InitRootNamespaceObject(this, "renderer");
    // The one init callback: the output methods of multiple-target passes.
    mrtOutputNames.assign(std::begin(kMrtOutputNames), std::end(kMrtOutputNames));
    if (const int code = OnInit()) {
        ERRORLOG::LogError("%s> Could not do specific initialization", "RENDERER::Init");
        ReleaseFailedInit();
        return code;
    }
    const bool placedFullscreen = fullscreen;
    ResizeAppWindow(width, height);
    UpdateDisplayArea();
    if (const int code = CreateDevice()) {
        ERRORLOG::LogError("%s> Could not create graphics device", "RENDERER::Init");
        ReleaseFailedInit();
        return code;
    }
    // The device may have fallen back to a window (no full-screen mode of the saved size): the
    // window, placed full screen before, follows it.
    if (fullscreen != placedFullscreen)
        ResizeAppWindow(width, height);
    if (const int code = DetectDeviceCapabilities()) {
        ERRORLOG::LogError("%s> Could not detect graphics capabilities", "RENDERER::Init");
        ReleaseFailedInit();
        return code;
    }
    m_initialised = true;
    for (int32_t i = 0; i < USR_COUNT; ++i)
        values[kUsrOptionBase + i] = 1;
    CreateCameras();
    QueryReservedA();
    return 0;
}

// A failed step leaves nothing behind, since Render calls Init again next frame.
void RENDERER::ReleaseFailedInit()
{
    ReleaseDevice();
    DestroyDevice();
    ReleaseApi();
}

void RENDERER::Release()
{
    if (m_initialised)
        Shutdown();
    else
        ReleaseFailedInit();
}

// Order: the device's objects, the buffers and passes, the objects queued for release, then the
// device and the API; the cameras last, as passes may still name them.
void RENDERER::Shutdown()
{
    if (!m_initialised)
        return;
    m_initialised = false;
    ReleaseDevice();
    DestroyAllBuffers();
    ResetRenderPasses();
    {
        std::lock_guard<std::recursive_mutex> lock(releaseLock);
        ReleaseDeviceObjects();
    }
    DestroyDevice();
    ReleaseApi();
    CAMERA* gui = m_guiCamera;
    CAMERA* main = m_mainCamera;
    m_guiCamera = nullptr;
    m_mainCamera = nullptr;
    delete gui;
    delete main;
    m_renderCamera = nullptr;
}

// ---- cameras ----

// Appended at the tail; a camera already listed stays where it is.
// The list is linked through the cameras themselves; a camera is never listed twice.
void RENDERER::InsertCamera(CMDBASE* object)
{
    auto* camera = dynamic_cast<CAMERA*>(object);
    if (!camera || camera == m_cameraList || camera->prevCamera)
        return;
    if (!m_cameraList) {
        m_cameraList = camera;
        return;
    }
    CAMERA* tail = m_cameraList;
    while (tail->nextCamera)
        tail = tail->nextCamera;
    tail->nextCamera = camera;
    camera->prevCamera = tail;
    VSK_ASSERT(ValidateCameras(), "the camera list is broken");
}

// A second walk two steps a turn meets the first only in a circle.
bool RENDERER::ValidateCameras(const char** why) const
{
    const char* fault = nullptr;
    const CAMERA* before = nullptr;
    const CAMERA* fast = m_cameraList;
    for (const CAMERA* at = m_cameraList; at && !fault; at = at->nextCamera) {
        fast = fast && fast->nextCamera ? fast->nextCamera->nextCamera : nullptr;
        if (at->prevCamera != before)
            fault = "a camera's links disagree";
        else if (fast && fast == at->nextCamera)
            fault = "the cameras run in a circle";
        before = at;
    }
    if (why)
        *why = fault;
    return !fault;
}

// Lists the camera here even when the scene's renderer is another one.
void RENDERER::LinkCamera(CAMERA* camera)
{
    InsertCamera(camera);
    camera->OnInsertedInScene();
}

// The main camera may come from a maker a game installs (s_makeCamera); the GUI camera is always a
// plain camera named "guicam". Both are script globals when the scripts register them.
void RENDERER::CreateCameras()
{
    VSK_ASSERT(!m_mainCamera && !m_guiCamera, "the cameras made again over the ones held");
    m_mainCamera = s_makeCamera ? s_makeCamera() : nullptr;
    if (!m_mainCamera)
        m_mainCamera = new CAMERA();
    m_renderCamera = m_mainCamera;
    LinkCamera(m_mainCamera);
    if (IsRootNamespaceObjectRegistered("camera"))
        InitRootNamespaceObject(m_mainCamera, "camera");
    m_guiCamera = new CAMERA();
    m_guiCamera->SetName("guicam");
    LinkCamera(m_guiCamera);
    if (IsRootNamespaceObjectRegistered("guicam"))
        InitRootNamespaceObject(m_guiCamera, "guicam");
}

// Unlinks the camera and clears every pointer the renderer and its passes hold to it.
void RENDERER::RemoveCamera(CMDBASE* object)
{
    for (CAMERA* c = m_cameraList; c; c = c->nextCamera) {
        if (c != object)
            continue;
        if (c->prevCamera)
            c->prevCamera->nextCamera = c->nextCamera;
        else
            m_cameraList = c->nextCamera;
        if (c->nextCamera)
            c->nextCamera->prevCamera = c->prevCamera;
        c->nextCamera = c->prevCamera = nullptr;
        break;
    }
    VSK_ASSERT(ValidateCameras(), "the camera list is broken");
    if (object == m_mainCamera)
        m_mainCamera = nullptr;
    if (object == m_guiCamera)
        m_guiCamera = nullptr;
    if (object == m_renderCamera)
        m_renderCamera = m_mainCamera;
    // Passes hold the main and GUI cameras by pointer.
    for (const auto& pass : m_passes)
        if (pass->camera == object)
            pass->camera = nullptr;
}

void RENDERER::UnSetShaders() { ERRORLOG::LogError("%s> Not implemented", "RENDERER::UnSetShaders"); }

CAMERA* RENDERER::FindCamera(const char* name)
{
    if (!name || !name[0] || !g_Scene)
        return nullptr;
    return dynamic_cast<CAMERA*>(g_Scene->FindActorByName(name));
}

CAMERA* RENDERER::GetActiveRenderCamera() { return m_renderCamera ? m_renderCamera : m_mainCamera; }
CMDBASE* RENDERER::GetActiveCamera() { return GetActiveRenderCamera(); }

// ---- the view other areas hold ----

RENDERER* RENDERER::Current() { return FastCast<RENDERER>(g_Renderer); }

IRENDERVIEW* RenderView() { return RENDERER::Current(); }

CAMERA* RENDERER::LayerCamera(int32_t mask)
{
    CAMERA* camera = m_passes.empty() ? nullptr : RENDERPASS::FindCameraByMask(mask, m_passes.front().get());
    return camera ? camera : m_mainCamera;
}

RENDERDISPLAYAREA RENDERER::DisplayArea() const
{
    RENDERDISPLAYAREA area;
    area.width = displayWidth;
    area.height = displayHeight;
    area.offsetX = displayOffsetX;
    area.offsetY = displayOffsetY;
    area.scaleX = displayScaleX;
    area.scaleY = displayScaleY;
    return area;
}

void RENDERER::SwitchFog(bool on)
{
    if (fogEnabled == on)
        return;
    fogEnabled = on;
    ApplyFog();
}

// ---- values by name ----

// Caps, options and user options live in one values table; each name maps to its slot.
int32_t RENDERER::FindCap(const char* name) { return FindName(kCapNames, CAP_COUNT, name); }

int32_t RENDERER::GetOption(const char* name)
{
    const int32_t i = FindName(kOptionNames, OPT_COUNT, name);
    if (i < 0) {
        ERRORLOG::LogError("Option %s not found", name ? name : "");
        return 0;
    }
    return values[kOptionBase + i];
}

int32_t RENDERER::GetUsrOption(const char* name)
{
    const int32_t i = FindName(kUsrOptionNames, USR_COUNT, name);
    if (i < 0) {
        ERRORLOG::LogError("Option not found");
        return 0;
    }
    return values[kUsrOptionBase + i];
}

// Sets a user option by name and answers the value (0 for an unknown name, which is reported).
int32_t RENDERER::SetUsrOption(const char* name, int32_t value)
{
    const int32_t i = FindName(kUsrOptionNames, USR_COUNT, name);
    if (i < 0) {
        ERRORLOG::LogError("Option not found");
        return 0;
    }
    values[kUsrOptionBase + i] = value;
    return value;
}

int32_t RENDERER::GetCap(const char* name)
{
    const int32_t i = FindCap(name);
    if (i < 0) {
        ERRORLOG::LogError("Option %s not found", name ? name : "");
        return 0;
    }
    return caps[i];
}

// ---- display ----

// The display area inside the window. Policy 0 uses the whole window; policy 1 keeps the aspect
// aspectX:aspectY, in whole multiples of it, centred with bars. The offsets and scales map screen
// coordinates (0..1) into the display area; aspectFactor relates the area to 4:3.
void RENDERER::UpdateDisplayArea()
{
    const int W = width, H = height;
    // A component below 1 would divide by zero below; NaN and huge values fail the same test.
    const bool usableAspect = aspectX >= 1.0f && aspectY >= 1.0f && aspectX <= 65535.0f && aspectY <= 65535.0f;
    int32_t policy = aspectPolicy;
    if (policy == 1 && !usableAspect) {
        ERRORLOG::LogError("%s> Unusable aspect %g:%g, the whole screen is used", "RENDERER::UpdateDisplayArea",
                           double(aspectX), double(aspectY));
        policy = 0;
    }
    if (policy == 0) {
        displayWidth = uint16_t(W);
        displayHeight = uint16_t(H);
    } else if (policy == 1) {
        const int x = int(aspectX), y = int(aspectY);
        const double wide = double(W) * aspectY, tall = double(H) * aspectX;
        if (wide > tall) {
            const int n = H / y;
            displayWidth = uint16_t(int(aspectX * float(n)));
            displayHeight = uint16_t(y * n);
        } else if (wide < tall) {
            const int n = W / x;
            displayWidth = uint16_t(x * n);
            displayHeight = uint16_t(y * n);
        } else {
            displayWidth = uint16_t(W);
            displayHeight = uint16_t(H);
        }
    }
    // An empty screen or area keeps the last ratios rather than dividing by zero.
    if (W <= 0 || H <= 0 || displayWidth == 0 || displayHeight == 0)
        return;
    displayRatio = float(displayHeight) / float(displayWidth);
    displayOffsetX = float(W - displayWidth) * 0.5f / float(W);
    displayOffsetY = float(H - displayHeight) * 0.5f / float(H);
    displayScaleX = float(displayWidth) / float(W);
    displayScaleY = float(displayHeight) / float(H);
    aspectFactor = 0.75f / displayRatio;
    aspectFactorOffset = (aspectFactor - 1.0f) * 0.5f;
}

// Screen coordinates 0..1 to display coordinates 0..1, with the 4:3 correction on x.
void RENDERER::ScreenToDisplay(float& x, float& y) const
{
    x = (x - displayOffsetX) / displayScaleX;
    y = (y - displayOffsetY) / displayScaleY;
    if (aspectFactor != 1.0f)
        x = x * aspectFactor - aspectFactorOffset;
}

bool RENDERER::CheckMode(int w, int h, bool fullScreen)
{
    if (w <= 99 || h <= 99)
        return false;
    if (fullScreen)
        return IsDisplayModeAvailable(w, h);
    return w < g_Shell.screenWidth && h < g_Shell.screenHeight;
}

// Resizes the window and resets the device; false (nothing changed) for a size the mode check
// refuses.
bool RENDERER::SetScreenDisplaySize(uint16_t w, uint16_t h)
{
    if (w == width && h == height)
        return true;
    if (!CheckMode(w, h, fullscreen))
        return false;
    width = w;
    height = h;
    ResizeAppWindow(w, h);
    UpdateDisplayArea();
    ResetDevice();
    return true;
}

bool RENDERER::SetFullscreen(bool on)
{
    if (fullscreen == on)
        return true;
    if (!CheckMode(width, height, on))
        return false;
    fullscreen = on;
    ResetDevice();
    return true;
}

bool RENDERER::SetFullscreenAndResolution(uint16_t w, uint16_t h)
{
    if (!m_initialised) {
        // Stored for device creation, which falls back to a window when the adapter has no
        // full-screen mode of this size.
        width = w;
        height = h;
        fullscreen = true;
        UpdateDisplayArea();
        return false;
    }
    if (fullscreen && w == width && h == height)
        return true;
    if (!CheckMode(w, h, true))
        return false;
    fullscreen = true;
    return SetScreenDisplaySize(w, h);
}

// Full screen keeps to full screen where the display lists the size; a window keeps to a window
// where the size fits inside the desktop, and a size too large for a window goes full screen.
bool RENDERER::ApplyResolution(uint16_t w, uint16_t h)
{
    const bool window = CheckMode(w, h, false);
    if (!m_initialised || (CheckMode(w, h, true) && (fullscreen || !window)))
        return SetFullscreenAndResolution(w, h);
    if (!window)
        return false;
    // Leaving full screen at the same size still takes the window out of it and resets the device.
    if (fullscreen) {
        fullscreen = false;
        if (w == width && h == height) {
            ResizeAppWindow(w, h);
            ResetDevice();
            return true;
        }
    }
    return SetScreenDisplaySize(w, h);
}

// A new aspect changes the display area, which needs a device reset for the new viewport.
void RENDERER::SetDisplayAspect(const VECTOR2& aspect)
{
    if (aspect.x == aspectX && aspect.y == aspectY)
        return;
    aspectX = aspect.x;
    aspectY = aspect.y;
    UpdateDisplayArea();
    ResetDevice();
}

void RENDERER::SetAspectPolicy(int32_t policy)
{
    aspectPolicy = policy;
    UpdateDisplayArea();
}

} // namespace vossik

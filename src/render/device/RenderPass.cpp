// Render passes: attribute setters with their side effects (uses held on textures and targets,
// cached handles cleared when a name changes), the lazy lookups of camera, target and reflection
// actor, and the screen-quad callback.
#include "render/device/RenderPass.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/device/RenderTarget.h"
#include "render/device/Renderer.h"
#include "render/textures/TextureMaster.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstring>

namespace vossik {

namespace {

// Enumeration names scripts use, in value order, each list ended by an empty name.
const char kRequiresNames[13][kEnumNameField] = {"NONE", "SHADOWMAP", "PPL",         "SPECULAR", "ENVIROMENT",
                                                 "BLOOM", "FOCUSBLUR", "FOG",        "VERTICALFOG", "SPOTLIGHTS",
                                                 "EMISSIVE", "LIGHTMAP", ""};
const char kModeNames[11][kEnumNameField] = {"Default",   "ShadowMap",         "Reflection",     "Blooming",
                                             "ShadowBlur", "FocusBlur",        "BloomAndFocusBlur", "CubeReflection",
                                             "Special",   "MultipleRenderTargets", ""};
const char kRenderOrderNames[5][kEnumNameField] = {"ZSortIncrement", "ZSortDecrement", "DistanceIncrement",
                                                   "DistanceDecrement", ""};
const char kRenderFilterNames[4][kEnumNameField] = {"All", "Solids", "NotSolids", ""};
const char kDiffuseNames[4][kEnumNameField] = {"Yes", "No", "OnlyIfAlphaPresent", ""};
const char kBlendNames[8][kEnumNameField] = {"Invalid", "Disabled", "Blend", "Replace", "Multiply", "Add", "WeightedAdd", ""};
const char kZOrderNames[4][kEnumNameField] = {"ZSORT", "ZPOS", "ZPOSTRANSPARENTS", ""};

// Serials that give each pass and callback its own id; main thread only.
int32_t g_passSerial = 0;
int32_t g_callbackSerial = 0;

RENDERER* Renderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

const char* Text(const char* v) { return v ? v : ""; }

// The template of that name in the manager of a kind; null when either is missing.
template <class T>
T* FindTemplate(const char* kind, const std::string& name)
{
    if (!g_Resources || name.empty())
        return nullptr;
    IRESOURCEMANAGER* manager = g_Resources->FindManager(kind);
    return manager ? dynamic_cast<T*>(manager->FindMaster(name.c_str())) : nullptr;
}

// A template by its cached handle (template table indices stop at 0x3FFF).
template <class T>
T* TemplateById(const SAFEID& id)
{
    if (!id.IsSet() || id.index < 0 || id.index > 0x3FFF || !g_Resources)
        return nullptr;
    return dynamic_cast<T*>(g_Resources->GetMasterById(id));
}

// An actor by its cached handle (actor table indices stop at 5999).
template <class T>
T* ActorById(const SAFEID& id)
{
    if (!id.IsSet() || id.index < 0 || id.index > 5999 || !g_Scene)
        return nullptr;
    return dynamic_cast<T*>(g_Scene->GetActorBySafeId(id));
}

} // namespace

#define VSK_PASS_ATT(Name, Code, ...) VSK_ATT(RENDERPASS, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// Script attributes of a pass. Rows with a count above 1 are arrays; CopyFrom copies only the
// single rows through this table and the arrays by hand.
ATTINFO RENDERPASS::s_attributes[] = {
    VSK_PASS_ATT(Enabled, ATT_BOOL),
    VSK_PASS_ATT(CameraName, ATT_BUFFER),
    VSK_PASS_ATT(RenderToTextureName, ATT_BUFFER),
    VSK_PASS_ATT(RenderToTextureSurface, ATT_INT),
    VSK_PASS_ATT(RenderFlag, ATT_INT),
    VSK_PASS_ATT(RenderArea, ATT_V4),
    VSK_PASS_ATT(ZsortMin, ATT_INT),
    VSK_PASS_ATT(ZsortMax, ATT_INT),
    VSK_PASS_ATT(Size, ATT_V2),
    VSK_PASS_ATT(Offset, ATT_V2),
    VSK_PASS_ATT(Requires, ATT_ENUM, 1, kRequiresNames[0]),
    VSK_PASS_ATT(Mode, ATT_ENUM, 1, kModeNames[0]),
    VSK_PASS_ATT(UseAppBackgroundColor, ATT_BOOL),
    VSK_PASS_ATT(BackgroundColor, ATT_RGB),
    VSK_PASS_ATT(EraseOnStart, ATT_BOOL),
    VSK_PASS_ATT(EraseZBuffer, ATT_BOOL),
    VSK_PASS_ATT(EraseStencil, ATT_BOOL),
    VSK_PASS_ATT(UpdateMeshes, ATT_BOOL),
    VSK_PASS_ATT(UpdateDecals, ATT_BOOL),
    VSK_PASS_ATT(CheckDecalUpdate, ATT_BOOL),
    VSK_PASS_ATT(Callback, ATT_BUFFER),
    VSK_PASS_ATT(CallbackString1, ATT_BUFFER),
    VSK_PASS_ATT(CallbackString2, ATT_BUFFER),
    VSK_PASS_ATT(CallbackString3, ATT_BUFFER),
    VSK_PASS_ATT(CallbackString4, ATT_BUFFER),
    VSK_PASS_ATT(UseNormalMaps, ATT_BOOL),
    VSK_PASS_ATT(UseSpecular, ATT_BOOL),
    VSK_PASS_ATT(UseEnviroment, ATT_BOOL),
    VSK_PASS_ATT(UseEmissive, ATT_BOOL),
    VSK_PASS_ATT(UseSpotLights, ATT_BOOL),
    VSK_PASS_ATT(UseShadows, ATT_BOOL),
    VSK_PASS_ATT(ReflectionActor, ATT_BUFFER),
    VSK_PASS_ATT(AuxTextures, ATT_BUFFER, kAuxTextures),
    VSK_PASS_ATT(GaussianDeviation, ATT_FLOAT),
    VSK_PASS_ATT(GaussianMultiplier, ATT_FLOAT),
    VSK_PASS_ATT(GaussianMean, ATT_FLOAT),
    VSK_PASS_ATT(UseFocusBlur, ATT_BOOL),
    VSK_PASS_ATT(GlobalDiffuseOpacity, ATT_FLOAT),
    VSK_PASS_ATT(RenderOrder, ATT_ENUM, 1, kRenderOrderNames[0]),
    VSK_PASS_ATT(RenderFilter, ATT_ENUM, 1, kRenderFilterNames[0]),
    VSK_PASS_ATT(VertexShader, ATT_BUFFER),
    VSK_PASS_ATT(PixelShader, ATT_BUFFER),
    VSK_PASS_ATT(RequiresDiffuseTexture, ATT_ENUM, 1, kDiffuseNames[0]),
    VSK_PASS_ATT(BlendAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(ReplaceAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(MultiplyAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(AddAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(WeightedAddAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(GlobalAlphaBlending, ATT_ENUM, 1, kBlendNames[0]),
    VSK_PASS_ATT(MRTRenderToTextures, ATT_BUFFER, kMrtTargets),
    VSK_PASS_ATT(MRTFragmentOutputMethod, ATT_BUFFER, kMrtTargets),
    VSK_PASS_ATT(MRTDepthTexture, ATT_BUFFER),
    VSK_PASS_ATT(ZOrder, ATT_ENUM, 1, kZOrderNames[0]),
    ATTINFO{},
};
#undef VSK_PASS_ATT

// Script command of a pass: draw into no target.
CMDINFO RENDERPASS::s_commands[] = {
    {"SetNullTarget", 0, 0, 0, &CmdThunk<RENDERPASS, &RENDERPASS::CmdSetNullTarget>},
    CMDINFO{},
};

// The screen-drawing callback's one attribute: the texture it shows.
ATTINFO RCBRENDERSCREEN::s_attributes[] = {
    VSK_ATT(RCBRENDERSCREEN, "Texture", ATT_BUFFER, GetTexture, SetTexture),
    ATTINFO{},
};

void RENDERPASS::BindScriptTables()
{
    runner::RENDERPASS.commands = s_commands;
    runner::RENDERPASS.attributes = s_attributes;
    runner::RCBRENDERSCREEN.attributes = RCBRENDERSCREEN::s_attributes;
}

namespace {
// The tables are bound when the library loads.
const bool g_passTablesBound = (RENDERPASS::BindScriptTables(), true);
} // namespace

// Pass ----------------------------------------------------------------------------------------------

// Passes are made and changed on the main thread only, by the renderer's script.
RENDERPASS::RENDERPASS()
{
    VSK_ASSERT(OnMainThread(), "a pass made off the main thread");
    id = SAFEID(g_passSerial++, 0, SAFEID_RENDERPASS);
}

RENDERPASS::~RENDERPASS()
{
    for (TEXTUREMASTER*& t : auxTextures)
        if (t) {
            t->ReleaseRef();
            t = nullptr;
        }
    ReleaseRenderTarget(renderTargetId);
    for (SAFEID& mrt : mrtTargetIds)
        ReleaseRenderTarget(mrt);
    ReleaseRenderTarget(mrtDepthTextureId);
    m_ownedCallback.reset();
}

// The target's pass use is given back only while the cached id still names it.
void RENDERPASS::ReleaseRenderTarget(SAFEID& handle)
{
    if (RENDERTOTEXTUREMASTER* t = TemplateById<RENDERTOTEXTUREMASTER>(handle))
        t->Release();
    handle.Reset();
}

void RENDERPASS::CmdSetNullTarget(SRESULT& result, const CMDARGS&)
{
    SetNullTarget();
    result.SetBool(true);
}

// "main" (or nothing) and "guicam" are the renderer's own cameras; any other name is an actor,
// found at first use and cached by id.
void RENDERPASS::SetCameraName(const char* v)
{
    cameraName = Text(v);
    cameraId.Reset();
    RENDERER* r = Renderer();
    if (cameraName.empty() || cameraName == "main")
        camera = r ? r->GetMainCamera() : nullptr;
    else if (cameraName == "guicam")
        camera = r ? r->GetGuiCamera() : nullptr;
    else
        camera = nullptr; // looked up on use
}

// Naming a texture target makes the pass draw into it; the target is found again at the next use.
void RENDERPASS::SetRenderToTextureName(const char* v)
{
    ReleaseRenderTarget(renderTargetId);
    renderToTextureName = Text(v);
    target = TARGET_TEXTURE;
    renderTexture = 0;
}

// The callback object is made by the renderer from its name and owned by the pass; a name the
// renderer does not know leaves the pass without one.
void RENDERPASS::SetCallback(const char* v)
{
    if (callbackName == Text(v))
        return;
    callbackName = Text(v);
    m_ownedCallback.reset();
    callback = nullptr;
    if (RENDERER* r = Renderer()) {
        m_ownedCallback.reset(r->CreateCallback(callbackName.c_str(), this));
        callback = m_ownedCallback.get();
    }
}

void RENDERPASS::SetReflectionActor(const char* v)
{
    reflectionActorName = Text(v);
    reflectionActorId.Reset();
    reflectionActor = nullptr;
}

// Each auxiliary texture holds a reference while named; an unknown name leaves the slot empty.
void RENDERPASS::SetAuxTextures(int32_t i, const char* v)
{
    if (i < 0 || i >= kAuxTextures) {
        ERRORLOG::LogError("%s> index %d out of range", "RENDERPASS::SetAuxTextures", i);
        return;
    }
    if (auxTextureNames[i] == Text(v))
        return;
    if (auxTextures[i]) {
        auxTextures[i]->ReleaseRef();
        auxTextures[i] = nullptr;
    }
    auxTextureNames[i] = Text(v);
    if (TEXTUREMASTER* t = FindTemplate<TEXTUREMASTER>("TEXTURE", auxTextureNames[i])) {
        t->AddRef();
        auxTextures[i] = t;
    }
}

void RENDERPASS::SetVertexShader(const char* v)
{
    vertexShaderName = Text(v);
    vertexShader = FindTemplate<APISHADERMASTER>("APISHADER", vertexShaderName);
}

void RENDERPASS::SetPixelShader(const char* v)
{
    pixelShaderName = Text(v);
    pixelShader = FindTemplate<APISHADERMASTER>("APISHADER", pixelShaderName);
}

void RENDERPASS::SetGlobalAlphaBlending(int32_t v)
{
    for (int32_t& b : blendOverrides)
        b = v;
    globalAlphaBlending = v;
}

// The table grows in groups of four entries, as many as a draw can write at once.
void RENDERPASS::GrowMrtTable(int32_t index)
{
    if (index < int32_t(mrtEntries.size()))
        return;
    mrtEntries.resize(size_t((index / 4 + 1) * 4));
}

const char* RENDERPASS::GetMRTRenderToTextures(int32_t i) const
{
    return i >= 0 && i < int32_t(mrtEntries.size()) ? mrtEntries[size_t(i)].target.c_str() : "";
}

const char* RENDERPASS::GetMRTFragmentOutputMethod(int32_t i) const
{
    return i >= 0 && i < int32_t(mrtEntries.size()) ? mrtEntries[size_t(i)].outputMethod.c_str() : "";
}

// The number of targets drawn is one past the last named entry; gaps draw nothing.
void RENDERPASS::SetMRTRenderToTextures(int32_t i, const char* v)
{
    if (i < 0 || i >= kMrtTargets) {
        ERRORLOG::LogError("%s> index %d out of range", "RENDERPASS::SetMRTRenderToTextures", i);
        return;
    }
    ReleaseRenderTarget(mrtTargetIds[i]);
    GrowMrtTable(i);
    mrtEntries[size_t(i)].target = Text(v);
    mrtTargets = 0;
    for (int32_t k = 0; k < kMrtTargets; ++k)
        if (!mrtEntries[size_t(k)].target.empty())
            mrtTargets = k + 1;
}

// Entry 0 always writes the colour; outputs of later entries are looked up by name.
void RENDERPASS::SetMRTFragmentOutputMethod(int32_t i, const char* v)
{
    if (i < 0 || i >= kMrtTargets) {
        ERRORLOG::LogError("%s> index %d out of range", "RENDERPASS::SetMRTFragmentOutputMethod", i);
        return;
    }
    GrowMrtTable(i);
    mrtEntries[size_t(i)].outputMethod = Text(v);
    if (i >= 1)
        mrtOutputIds[i] = OutputMethodId(v);
}

void RENDERPASS::SetMRTDepthTexture(const char* v)
{
    ReleaseRenderTarget(mrtDepthTextureId);
    mrtDepthTextureName = Text(v);
}

int32_t RENDERPASS::OutputMethodId(const char* name)
{
    RENDERER* r = Renderer();
    if (!r || !name)
        return 0;
    for (size_t k = 0; k < r->mrtOutputNames.size(); ++k)
        if (r->mrtOutputNames[k] == name)
            return int32_t(k + 1);
    return 0;
}

// Lookups ---------------------------------------------------------------------------------------------

CAMERA* RENDERPASS::GetCamera()
{
    if (camera)
        return camera;
    if (CAMERA* c = ActorById<CAMERA>(cameraId))
        return c;
    if (cameraName.size() >= 2) {
        if (CAMERA* c = RENDERER::FindCamera(cameraName.c_str())) {
            cameraId = c->id;
            return c;
        }
    }
    return nullptr;
}

// The first find takes a pass use, so the target stays built while some pass draws into it.
RENDERTOTEXTUREMASTER* RENDERPASS::GetRenderToTexture()
{
    if (RENDERTOTEXTUREMASTER* t = TemplateById<RENDERTOTEXTUREMASTER>(renderTargetId))
        return t;
    RENDERTOTEXTUREMASTER* t = FindTemplate<RENDERTOTEXTUREMASTER>("RENDERTOTEXTURE", renderToTextureName);
    if (!t)
        return nullptr;
    renderTargetId = t->id;
    renderTexture = t->id.index;
    t->AddPassUse();
    return t;
}

RENDERTOTEXTUREMASTER* RENDERPASS::GetMrtTarget(int32_t i)
{
    if (i < 0 || i >= kMrtTargets || size_t(i) >= mrtEntries.size())
        return nullptr;
    if (RENDERTOTEXTUREMASTER* t = TemplateById<RENDERTOTEXTUREMASTER>(mrtTargetIds[i]))
        return t;
    RENDERTOTEXTUREMASTER* t = FindTemplate<RENDERTOTEXTUREMASTER>("RENDERTOTEXTURE", mrtEntries[size_t(i)].target);
    if (!t)
        return nullptr;
    mrtTargetIds[i] = t->id;
    t->AddPassUse();
    return t;
}

// The depth target of such a pass, found the same way.
RENDERTOTEXTUREMASTER* RENDERPASS::GetMrtDepthTarget()
{
    if (RENDERTOTEXTUREMASTER* t = TemplateById<RENDERTOTEXTUREMASTER>(mrtDepthTextureId))
        return t;
    RENDERTOTEXTUREMASTER* t = FindTemplate<RENDERTOTEXTUREMASTER>("RENDERTOTEXTURE", mrtDepthTextureName);
    if (!t)
        return nullptr;
    mrtDepthTextureId = t->id;
    mrtDepthTexture = t->id.index;
    t->AddPassUse();
    return t;
}

RENDERTOTEXTUREMASTER* RENDERPASS::ResolveRenderTarget()
{
    RENDERTOTEXTUREMASTER* t = GetRenderToTexture();
    if (!t) {
        ERRORLOG::LogError("RenderToTexture resource '%s' does not exist!", renderToTextureName.c_str());
        return nullptr;
    }
    textureWidth = t->GetPixelWidth();
    textureHeight = t->GetPixelHeight();
    return t;
}

ACTOR* RENDERPASS::GetReflectionActorObject()
{
    if (reflectionActor)
        return reflectionActor;
    if (ACTOR* a = ActorById<ACTOR>(reflectionActorId))
        return a;
    if (reflectionActorName.empty() || !g_Scene)
        return nullptr;
    auto* a = dynamic_cast<ACTOR*>(g_Scene->FindActorByName(reflectionActorName.c_str()));
    if (a)
        reflectionActorId = a->id;
    return a;
}

PLANE3 RENDERPASS::GetReflectionPlane()
{
    ACTOR* a = GetReflectionActorObject();
    if (!a)
        return PLANE3(VECTOR3(0.0f, 1.0f, 0.0f), 0.0f);
    VECTOR3 normal = a->GetRotation().GetUp();
    normal.Normalize();
    PLANE3 plane;
    plane.SetFromNormalAndPoint(normal, a->GetPos());
    return plane;
}

CAMERA* RENDERPASS::FindCameraByMask(int32_t mask, RENDERPASS* first)
{
    RENDERER* r = Renderer();
    if (!r || !first)
        return nullptr;
    bool started = false;
    for (const auto& p : r->Passes()) {
        started = started || p.get() == first;
        if (started && (p->renderFlag & mask) != 0)
            return p->GetCamera();
    }
    return nullptr;
}

CMDBASE* RENDERPASS::FindObjectInMyContext(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "RenderPassCallback") == 0)
        return callback;
    ERRORLOG::LogError("%s> Invalid call", "RENDERPASS::FindObjectInMyContext");
    return nullptr;
}

namespace {

// One element of an attribute row, read from one object and written to another through the
// row's getter and setter.
void CopyElement(const ATTINFO& row, CMDBASE* from, CMDBASE* to, int32_t i)
{
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: row.setter.i(to, i, row.getter.i(from, i)); break;
    case ATT_BOOL: row.setter.b(to, i, row.getter.b(from, i)); break;
    case ATT_FLOAT: row.setter.f(to, i, row.getter.f(from, i)); break;
    case ATT_BUFFER: {
        const std::string text = row.getter.buf(from, i); // the setter may change what the getter points to
        row.setter.buf(to, i, text.c_str());
        break;
    }
    case ATT_V2: row.setter.v2(to, i, row.getter.v2(from, i)); break;
    case ATT_V4: row.setter.v4(to, i, row.getter.v4(from, i)); break;
    case ATT_RGB: row.setter.rgb(to, i, row.getter.rgb(from, i)); break;
    default: break;
    }
}

} // namespace

// Copies another pass: named textures and targets are let go first, then every single attribute
// goes through its setter (so uses are taken again), then the arrays.
bool RENDERPASS::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<RENDERPASS*>(source);
    if (!other)
        return false;
    for (int32_t i = 0; i < kAuxTextures; ++i)
        SetAuxTextures(i, "");
    for (int32_t i = 0; i < kMrtTargets; ++i)
        ReleaseRenderTarget(mrtTargetIds[i]);
    mrtEntries.clear();
    mrtTargets = 0;
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row)
        if (row->count == 1)
            CopyElement(*row, other, this, 0);
    for (int32_t i = 0; i < kAuxTextures; ++i)
        SetAuxTextures(i, other->GetAuxTextures(i));
    for (int32_t i = 0; i < int32_t(other->mrtEntries.size()) && i < kMrtTargets; ++i) {
        SetMRTRenderToTextures(i, other->GetMRTRenderToTextures(i));
        SetMRTFragmentOutputMethod(i, other->GetMRTFragmentOutputMethod(i));
    }
    return true;
}

// Callbacks -------------------------------------------------------------------------------------------

RENDERPASSCALLBACK::RENDERPASSCALLBACK()
{
    VSK_ASSERT(OnMainThread(), "a pass callback made off the main thread");
    id = SAFEID(g_callbackSerial++, 0, SAFEID_RENDERPASSCALLBACK);
}

// A screen callback holds one reference on the texture it draws.
RCBRENDERSCREEN::~RCBRENDERSCREEN()
{
    if (m_texture)
        m_texture->ReleaseRef();
}

void RCBRENDERSCREEN::SetTexture(const char* name)
{
    if (m_texture) {
        m_texture->ReleaseRef();
        m_texture = nullptr;
    }
    m_textureName = Text(name);
    if (TEXTUREMASTER* t = FindTemplate<TEXTUREMASTER>("TEXTURE", m_textureName)) {
        t->AddRef();
        m_texture = t;
    }
}

bool RCBRENDERSCREEN::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<RCBRENDERSCREEN*>(source);
    if (!other)
        return false;
    SetTexture(other->GetTexture());
    return true;
}

// Draws the held texture over the screen with the simple screen programs; false (the pass is
// skipped) without a texture.
bool RCBRENDERSCREEN::PrePass(RENDERPASS* p)
{
    RENDERER* r = Renderer();
    if (!m_texture || !r)
        return false;
    // A screen quad: no keys, no culling, no depth, no blending; stage 0 clamped and filtered.
    r->vertexKey.Clear();
    r->pixelKey.Clear();
    r->SetCulling(RENDERER::CULL_NONE);
    r->SetDepthState(false, false);
    r->SetAlphaBlending(RENDERPASS::BLEND_DISABLED);
    r->SetStageClamp(0, 0xFF000000u);
    r->SetStageFilter(0, true);
    r->StartBackBufferRendering(nullptr);
    // Special vectors 0 and 1 give the screen programs an identity UV scale and offset.
    SHADERCONSTANTS& block = *r->GetShaderConstants();
    block.g_specialVector[0] = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);
    block.g_specialVector[1] = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);
    r->AddMrtOutputsToKey(r->pixelKey);
    // The screen programs are looked up once; a missing one is logged once and the draw goes on
    // with whatever program is set.
    if (!m_programsLookedUp) {
        m_programsLookedUp = true;
        m_vertexProgram = FindTemplate<APISHADERMASTER>("APISHADER", "simple/RS_vs");
        m_pixelProgram = FindTemplate<APISHADERMASTER>("APISHADER", "simple/RS_ps");
        if (!m_vertexProgram || !m_pixelProgram)
            ERRORLOG::LogError("%s> could not set vs/ps: %s %s", "RCBRENDERSCREEN::PrePass", "simple/RS_vs",
                               "simple/RS_ps");
    }
    const bool vertexSet = r->SetVertexShader(m_vertexProgram);
    const bool pixelSet = r->SetPixelShader(m_pixelProgram);
    if ((!vertexSet || !pixelSet) && m_vertexProgram && m_pixelProgram && m_vertexProgram->GetHasDefaultOptions() &&
        m_pixelProgram->GetHasDefaultOptions()) {
        // No program compiled for the current keys: the default permutations serve them.
        SHADERKEY key;
        m_vertexProgram->GetDefaultPermutation(key);
        m_vertexProgram->SharePermutation(key, r->vertexKey);
        m_pixelProgram->GetDefaultPermutation(key);
        m_pixelProgram->SharePermutation(key, r->pixelKey);
        r->SetVertexShader(m_vertexProgram);
        r->SetPixelShader(m_pixelProgram);
    }
    r->SetStageTexture(0, m_texture);
    r->RenderScreenQuad();
    r->EndBackBufferRendering();
    r->ResetStreams();
    (void)p;
    return true;
}

} // namespace vossik

#pragma once
#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "math/Plane3.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class ACTOR;
class APISHADERMASTER;
class CAMERA;
class RENDERTOTEXTUREMASTER;
class TEXTUREMASTER;
class RENDERPASS;

// Hook object owned by one pass: PrePass decides whether the pass runs this frame (false skips it
// without PostPass), PostPass follows it. Its handle is of type 10.
class RENDERPASSCALLBACK : public CMDBASE {
public:
    VSK_RUNNER_TYPE(runner::RENDERPASSCALLBACK)
    RENDERPASSCALLBACK();
    virtual bool PrePass(RENDERPASS* pass) = 0;
    virtual void PostPass(RENDERPASS* pass) = 0;
    bool CopyFrom(CMDBASE*) override { return true; }

    RENDERPASS* pass = nullptr; // the owner
};

// Draws a texture over the whole screen before its pass draws.
class RCBRENDERSCREEN : public RENDERPASSCALLBACK {
public:
    VSK_RUNNER_TYPE(runner::RCBRENDERSCREEN)
    ~RCBRENDERSCREEN() override;
    bool PrePass(RENDERPASS* pass) override;
    void PostPass(RENDERPASS*) override {}
    bool CopyFrom(CMDBASE* source) override;
    const char* GetTexture() const { return m_textureName.c_str(); }
    // The held texture loses a use; the one named gains one when it exists.
    virtual void SetTexture(const char* name);
    TEXTUREMASTER* GetHeldTexture() const { return m_texture; }

    static ATTINFO s_attributes[];

private:
    TEXTUREMASTER* m_texture = nullptr; // one use held
    std::string m_textureName;
    APISHADERMASTER* m_vertexProgram = nullptr; // looked up once
    APISHADERMASTER* m_pixelProgram = nullptr;
    bool m_programsLookedUp = false;
};

// One step of the frame: which render objects it draws (RenderFlag, z-sort range), with which
// camera, into which target, how the target is erased, which shading features it allows and
// which callback runs around it. Scripts build passes through the renderer's commands and set
// them through the attribute table; names are resolved lazily and cached by handle. Its handle
// is of type 9. Main thread only.
class RENDERPASS : public CMDBASE {
public:
    VSK_RUNNER_TYPE(runner::RENDERPASS)

    enum MODE : int32_t {
        MODE_NORMAL = 0, // "Default"
        MODE_SHADOWMAP = 1,
        MODE_REFLECTION = 2,
        MODE_BLOOMING = 3,
        MODE_SHADOWBLUR = 4,
        MODE_FOCUSBLUR = 5,
        MODE_BLOOMANDFOCUSBLUR = 6,
        MODE_CUBEREFLECTION = 7,
        MODE_SPECIAL = 8,
        MODE_MULTIPLERENDERTARGETS = 9,
    };
    enum TARGET : int32_t {
        TARGET_NONE = 0,
        TARGET_BACKBUFFER = 1,
        TARGET_TEXTURE = 2,
    };
    enum ZORDER : int32_t {
        ZSORT = 0,            // render-list order
        ZPOS = 1,             // draws nothing
        ZPOSTRANSPARENTS = 2, // opaque first, then transparent ones farthest first
    };
    enum BLEND : int32_t {
        BLEND_INVALID = 0,
        BLEND_DISABLED = 1,
        BLEND_BLEND = 2,
        BLEND_REPLACE = 3,
        BLEND_MULTIPLY = 4,
        BLEND_ADD = 5,
        BLEND_WEIGHTEDADD = 6,
    };
    enum CLEARFLAG : int32_t {
        CLEAR_COLOR = 1 << 0,
        CLEAR_DEPTH = 1 << 1,
        CLEAR_STENCIL = 1 << 2,
    };
    static constexpr int kAuxTextures = 10;
    static constexpr int kMrtTargets = 4;

    RENDERPASS();
    // Drops the auxiliary textures' uses, the render target's and the MRT targets' references,
    // and the callback.
    ~RENDERPASS() override;
    bool CopyFrom(CMDBASE* source) override;
    // "RenderPassCallback" gives the callback; any other name is reported.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    // ---- attributes, in table order ----
    bool GetEnabled() const { return enabled; }
    virtual void SetEnabled(bool v) { enabled = v; }
    const char* GetCameraName() const { return cameraName.c_str(); }
    virtual void SetCameraName(const char* v);
    const char* GetRenderToTextureName() const { return renderToTextureName.c_str(); }
    virtual void SetRenderToTextureName(const char* v);
    int32_t GetRenderToTextureSurface() const { return renderToTextureSurface; }
    virtual void SetRenderToTextureSurface(int32_t v) { renderToTextureSurface = v; }
    int32_t GetRenderFlag() const { return renderFlag; }
    virtual void SetRenderFlag(int32_t v) { renderFlag = v; }
    const VECTOR4& GetRenderArea() const { return renderArea; }
    virtual void SetRenderArea(const VECTOR4& v) { renderArea = v; }
    int32_t GetZsortMin() const { return zsortMin; }
    virtual void SetZsortMin(int32_t v) { zsortMin = v; }
    int32_t GetZsortMax() const { return zsortMax; }
    virtual void SetZsortMax(int32_t v) { zsortMax = v; }
    const VECTOR2& GetSize() const { return size; }
    virtual void SetSize(const VECTOR2& v) { size = v; }
    const VECTOR2& GetOffset() const { return offset; }
    virtual void SetOffset(const VECTOR2& v) { offset = v; }
    int32_t GetRequires() const { return requiredOption; }
    virtual void SetRequires(int32_t v) { requiredOption = v; }
    int32_t GetMode() const { return mode; }
    virtual void SetMode(int32_t v) { mode = MODE(v); }
    bool GetUseAppBackgroundColor() const { return useAppBackgroundColor; }
    virtual void SetUseAppBackgroundColor(bool v) { useAppBackgroundColor = v; }
    RGB GetBackgroundColor() const { return backgroundColor; }
    virtual void SetBackgroundColor(RGB v) { backgroundColor = v; }
    bool GetEraseOnStart() const { return eraseOnStart; }
    virtual void SetEraseOnStart(bool v) { SetEraseBit(eraseOnStart, v, CLEAR_COLOR); }
    bool GetEraseZBuffer() const { return eraseZBuffer; }
    virtual void SetEraseZBuffer(bool v) { SetEraseBit(eraseZBuffer, v, CLEAR_DEPTH); }
    bool GetEraseStencil() const { return eraseStencil; }
    virtual void SetEraseStencil(bool v) { SetEraseBit(eraseStencil, v, CLEAR_STENCIL); }
    bool GetUpdateMeshes() const { return updateMeshes; }
    virtual void SetUpdateMeshes(bool v) { updateMeshes = v; }
    bool GetUpdateDecals() const { return updateDecals; }
    virtual void SetUpdateDecals(bool v) { updateDecals = v; }
    bool GetCheckDecalUpdate() const { return checkDecalUpdate; }
    virtual void SetCheckDecalUpdate(bool v) { checkDecalUpdate = v; }
    const char* GetCallback() const { return callbackName.c_str(); }
    virtual void SetCallback(const char* v);
    const char* GetCallbackString(int32_t i) const { return callbackStrings[Clamp(i, 4)].c_str(); }
    virtual void SetCallbackString(int32_t i, const char* v) { callbackStrings[Clamp(i, 4)] = v ? v : ""; }
    const char* GetCallbackString1() const { return GetCallbackString(0); }
    void SetCallbackString1(const char* v) { SetCallbackString(0, v); }
    const char* GetCallbackString2() const { return GetCallbackString(1); }
    void SetCallbackString2(const char* v) { SetCallbackString(1, v); }
    const char* GetCallbackString3() const { return GetCallbackString(2); }
    void SetCallbackString3(const char* v) { SetCallbackString(2, v); }
    const char* GetCallbackString4() const { return GetCallbackString(3); }
    void SetCallbackString4(const char* v) { SetCallbackString(3, v); }
    bool GetUseNormalMaps() const { return useNormalMaps; }
    virtual void SetUseNormalMaps(bool v) { useNormalMaps = v; }
    bool GetUseSpecular() const { return useSpecular; }
    virtual void SetUseSpecular(bool v) { useSpecular = v; }
    bool GetUseEnviroment() const { return useEnviroment; }
    virtual void SetUseEnviroment(bool v) { useEnviroment = v; }
    bool GetUseEmissive() const { return useEmissive; }
    virtual void SetUseEmissive(bool v) { useEmissive = v; }
    bool GetUseSpotLights() const { return useSpotLights; }
    virtual void SetUseSpotLights(bool v) { useSpotLights = v; }
    bool GetUseShadows() const { return useShadows; }
    virtual void SetUseShadows(bool v) { useShadows = v; }
    const char* GetReflectionActor() const { return reflectionActorName.c_str(); }
    virtual void SetReflectionActor(const char* v);
    const char* GetAuxTextures(int32_t i) const { return auxTextureNames[Clamp(i, kAuxTextures)].c_str(); }
    virtual void SetAuxTextures(int32_t i, const char* v);
    float GetGaussianDeviation() const { return gaussianDeviation; }
    virtual void SetGaussianDeviation(float v) { gaussianDeviation = v; }
    float GetGaussianMultiplier() const { return gaussianMultiplier; }
    virtual void SetGaussianMultiplier(float v) { gaussianMultiplier = v; }
    float GetGaussianMean() const { return gaussianMean; }
    virtual void SetGaussianMean(float v) { gaussianMean = v; }
    bool GetUseFocusBlur() const { return useFocusBlur; }
    virtual void SetUseFocusBlur(bool v) { useFocusBlur = v; }
    float GetGlobalDiffuseOpacity() const { return globalDiffuseOpacity; }
    virtual void SetGlobalDiffuseOpacity(float v) { globalDiffuseOpacity = v; }
    int32_t GetRenderOrder() const { return renderOrder; }
    virtual void SetRenderOrder(int32_t v) { renderOrder = v; }
    int32_t GetRenderFilter() const { return renderFilter; }
    virtual void SetRenderFilter(int32_t v) { renderFilter = v; }
    const char* GetVertexShader() const { return vertexShaderName.c_str(); }
    virtual void SetVertexShader(const char* v);
    const char* GetPixelShader() const { return pixelShaderName.c_str(); }
    virtual void SetPixelShader(const char* v);
    int32_t GetRequiresDiffuseTexture() const { return requiresDiffuseTexture; }
    virtual void SetRequiresDiffuseTexture(int32_t v) { requiresDiffuseTexture = v; }
    int32_t GetBlendAlphaBlending() const { return blendOverrides[0]; }
    virtual void SetBlendAlphaBlending(int32_t v) { blendOverrides[0] = v; }
    int32_t GetReplaceAlphaBlending() const { return blendOverrides[1]; }
    virtual void SetReplaceAlphaBlending(int32_t v) { blendOverrides[1] = v; }
    int32_t GetMultiplyAlphaBlending() const { return blendOverrides[2]; }
    virtual void SetMultiplyAlphaBlending(int32_t v) { blendOverrides[2] = v; }
    int32_t GetAddAlphaBlending() const { return blendOverrides[3]; }
    virtual void SetAddAlphaBlending(int32_t v) { blendOverrides[3] = v; }
    int32_t GetWeightedAddAlphaBlending() const { return blendOverrides[4]; }
    virtual void SetWeightedAddAlphaBlending(int32_t v) { blendOverrides[4] = v; }
    int32_t GetGlobalAlphaBlending() const { return globalAlphaBlending; }
    // All five overrides and this value become v: each material blend mode then draws with v.
    virtual void SetGlobalAlphaBlending(int32_t v);
    const char* GetMRTRenderToTextures(int32_t i) const;
    virtual void SetMRTRenderToTextures(int32_t i, const char* v);
    const char* GetMRTFragmentOutputMethod(int32_t i) const;
    virtual void SetMRTFragmentOutputMethod(int32_t i, const char* v);
    const char* GetMRTDepthTexture() const { return mrtDepthTextureName.c_str(); }
    virtual void SetMRTDepthTexture(const char* v);
    int32_t GetZOrder() const { return zOrder; }
    virtual void SetZOrder(int32_t v) { zOrder = ZORDER(v); }
    // The device clear bits; a mask never computed is made from the three erase switches first.
    int32_t GetClearMask()
    {
        if (clearFlags == -1) {
            SetEraseOnStart(eraseOnStart);
            SetEraseZBuffer(eraseZBuffer);
            SetEraseStencil(eraseStencil);
        }
        return clearFlags;
    }
    // No target: the pass draws nothing itself, its callback still runs.
    virtual void SetNullTarget() { target = TARGET_NONE; }
    void CmdSetNullTarget(SRESULT& result, const CMDARGS& args);

    // ---- lookups ----
    // The cached camera, else the camera actor cached by handle, else the one named (two
    // characters at least), whose handle is then cached; null when none.
    CAMERA* GetCamera();
    // The render target cached by handle, else the one named (one use added); silent.
    RENDERTOTEXTUREMASTER* GetRenderToTexture();
    // MRT target i (0 to 3) and the MRT depth target, cached by handle like the render target; null
    // when unnamed or missing.
    RENDERTOTEXTUREMASTER* GetMrtTarget(int32_t i);
    RENDERTOTEXTUREMASTER* GetMrtDepthTarget();
    // The same, reporting a missing target and filling the target's pixel size.
    RENDERTOTEXTUREMASTER* ResolveRenderTarget();
    // The reflection actor: a pointer set by code that holds the actor, else cached by handle,
    // else found by name.
    ACTOR* GetReflectionActorObject();
    // Through the actor's position with its rotated +Y as normal; y = 0 without an actor.
    PLANE3 GetReflectionPlane();
    // The camera of the first pass from first on whose RenderFlag shares a bit with mask.
    static CAMERA* FindCameraByMask(int32_t mask, RENDERPASS* first);
    // The list position (1-based) of an MRT output method name; 0 when absent.
    static int32_t OutputMethodId(const char* name);

    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    // Puts the tables into the engine's pass and callback classes.
    static void BindScriptTables();

    // ---- attribute values ----
    bool enabled = true;
    std::string cameraName;
    std::string renderToTextureName;
    int32_t renderToTextureSurface = 0;
    int32_t renderFlag = 0;
    VECTOR4 renderArea{0.0f, 0.0f, 0.0f, 0.0f}; // x0, y0, x1, y1
    int32_t zsortMin = -255;
    int32_t zsortMax = 255; // the last bucket (256) is left out by default
    VECTOR2 size{1.0f, 1.0f}; // back-buffer passes: fractions of the display area
    VECTOR2 offset{0.0f, 0.0f};
    int32_t requiredOption = 0; // an option index; 0 (NONE) needs nothing
    MODE mode = MODE_NORMAL;
    bool useAppBackgroundColor = true;
    RGB backgroundColor;
    bool eraseOnStart = true;
    bool eraseZBuffer = true;
    bool eraseStencil = true;
    bool updateMeshes = false;
    bool updateDecals = true;
    bool checkDecalUpdate = false;
    std::string callbackName;
    std::string callbackStrings[4];
    bool useNormalMaps = true;
    bool useSpecular = true;
    bool useEnviroment = true;
    bool useEmissive = true;
    bool useSpotLights = true;
    bool useShadows = true;
    std::string reflectionActorName;
    std::string auxTextureNames[kAuxTextures];
    float gaussianDeviation = 7.0f;
    float gaussianMultiplier = 1.5f;
    float gaussianMean = 0.0f;
    bool useFocusBlur = true;
    float globalDiffuseOpacity = 1.0f;
    int32_t renderOrder = 0;
    int32_t renderFilter = 0;
    std::string vertexShaderName;
    std::string pixelShaderName;
    int32_t requiresDiffuseTexture = 0;
    int32_t blendOverrides[5] = {BLEND_BLEND, BLEND_REPLACE, BLEND_MULTIPLY, BLEND_ADD, BLEND_WEIGHTEDADD};
    int32_t globalAlphaBlending = BLEND_INVALID;
    struct MRTENTRY {
        std::string target;
        std::string outputMethod;
    };
    std::vector<MRTENTRY> mrtEntries; // capacity grows by 4
    std::string mrtDepthTextureName;
    ZORDER zOrder = ZSORT;

    // ---- state ----
    SAFEID reflectionActorId;
    ACTOR* reflectionActor = nullptr; // not owned; set directly only by code that holds the actor
    SAFEID renderTargetId;
    CAMERA* camera = nullptr; // the main or GUI camera, or one set directly; not owned
    SAFEID cameraId;
    int32_t textureWidth = 0; // pixel size of the render target when last resolved
    int32_t textureHeight = 0;
    TEXTUREMASTER* auxTextures[kAuxTextures] = {}; // one use held each
    int32_t clearFlags = -1; // CLEARFLAG bits, kept in step with the three erase switches; -1 until first set
    RENDERPASSCALLBACK* callback = nullptr; // owned when made by SetCallback (m_ownedCallback)
    TARGET target = TARGET_BACKBUFFER;
    int32_t renderTexture = 0; // handle of the render target that target calls get
    SAFEID mrtTargetIds[kMrtTargets];
    SAFEID mrtDepthTextureId;
    int32_t mrtOutputIds[kMrtTargets] = {}; // entries 1 to 3
    int32_t mrtTargets = 0;                 // number of MRT targets bound
    int32_t mrtDepthTexture = 0;
    APISHADERMASTER* vertexShader = nullptr; // looked up when named; not owned
    APISHADERMASTER* pixelShader = nullptr;

private:
    static int32_t Clamp(int32_t i, int32_t n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }
    // Only the three clear bits survive the first setter; the start value -1 means "not computed".
    void SetEraseBit(bool& field, bool on, int32_t bit)
    {
        field = on;
        clearFlags &= CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL;
        clearFlags = on ? clearFlags | bit : clearFlags & ~bit;
    }
    void ReleaseRenderTarget(SAFEID& id);
    void GrowMrtTable(int32_t index);

    std::unique_ptr<RENDERPASSCALLBACK> m_ownedCallback;
};

} // namespace vossik

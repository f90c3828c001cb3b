#pragma once
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/SafeTable.h"
#include "math/Matrix4.h"
#include "math/Vector.h"
#include "platform/LightLock.h"
#include "render/device/LightManager.h"
#include "render/device/RenderBuffers.h"
#include "render/device/RenderObject.h"
#include "render/device/RenderPass.h"
#include "render/device/RenderView.h"
#include "render/device/ShaderConstants.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vossik {

class CAMERA;
class ACTOR;
class LIGHTRESOURCE;
class RESOURCEMASTER;
class TEXTUREMASTER;

// Entries of the capability table, filled by the graphics layer's capability detection.
enum RENDERCAP : int32_t {
    CAP_TEXTUREWIDTH = 0,
    CAP_TEXTUREHEIGHT = 1,
    CAP_CANRENDERTOTEXTURE = 2,
    CAP_MAXLIGHTS = 3,
    CAP_MAXTEXTURES = 4,
    CAP_MAXBLENDS = 5,
    CAP_SHADERVERSION = 6,    // 0, 2 or 3
    CAP_SHADERVERSIONEX = 7,  // shader 2: 1 for ps_2_a, 2 for ps_2_b
    CAP_CANHANDLETANGENTS = 8,
    CAP_CANDOHARDWARESKIN = 9,
    CAP_MAXSKINMATRIX = 10,
    CAP_SHADOWMAPS = 11,      // 0 none, 1 depth textures, 2 floating-point colour
    CAP_VERTEXTEXTURE = 12,   // 0 none, 1 vertex texture fetch, 2 render to vertex buffer
    CAP_RENDERTARGETS = 13,
    CAP_COUNT = 14,
};

// Effective shading features of the current pass (entries 0 to 11 of the values table).
enum RENDEROPTION : int32_t {
    OPT_NONE = 0,
    OPT_SHADOWMAP = 1,
    OPT_PPL = 2,
    OPT_SPECULAR = 3,
    OPT_ENVIROMENT = 4,
    OPT_BLOOM = 5,
    OPT_FOCUSBLUR = 6,
    OPT_FOG = 7,
    OPT_VERTICALFOG = 8,
    OPT_SPOTLIGHTS = 9,
    OPT_EMISSIVE = 10,
    OPT_LIGHTMAP = 11,
    OPT_COUNT = 12,
};

// The player's choices (entries 64 to 73), all 1 after Init.
enum RENDERUSROPTION : int32_t {
    USR_SHADOWS = 0,
    USR_PPL = 1,
    USR_SPECULAR = 2,
    USR_BLOOM = 3,
    USR_FOCUSBLUR = 4,
    USR_ENVIROMENT = 5,
    USR_EMISSIVE = 6,
    USR_LIGHTMAP = 7,
    USR_DISTORTION = 8,
    USR_SPOTLIGHTS = 9,
    USR_COUNT = 10,
};

// The renderer base: set-up, the value tables, the display area, the render queue and the frame
// with its pass loop. The graphics layer derives from it and fills the device slots, which here
// do nothing and answer success; the target slots are where passes start and end their drawing.
// Main thread only, apart from releaseLock.
class RENDERER : public IRENDERVIEW {
    // Made first: the reference fields below point into it. 16-byte aligned.
    std::unique_ptr<SHADERCONSTANTS> m_constants{new SHADERCONSTANTS()};

public:
    static constexpr int kBuckets = 512;
    static constexpr int kMinZSort = -255;
    static constexpr int kMaxZSort = 256;
    static constexpr uint32_t kRenderListSize = 16384;
    static constexpr int kOptionBase = 0;
    static constexpr int kUsrOptionBase = 64;
    static constexpr int kCapBase = 128;
    static constexpr int kValueCount = kCapBase + CAP_COUNT;

    RENDERER();
    // An initialised renderer is reported (Shutdown was not called). Objects still queued belong
    // to their owners: they are unlinked and reported, never deleted here.
    ~RENDERER() override;
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;

    // ---- set-up ----
    // Registers "renderer", runs the init callbacks, OnInit, the window at its size, CreateDevice,
    // DetectDeviceCapabilities; the first non-zero code is reported and returned and leaves the
    // renderer uninitialised. Success sets the user options to 1 and creates the cameras.
    int Init() override;
    // Releases what Init made; nothing when not initialised.
    void Shutdown();
    // The shell's tear-down: Shutdown, or for a renderer never initialised whatever its device
    // slots made on their own.
    void Release() override;
    bool IsInitialised() const { return m_initialised; }
    // The shell's renderer as this class, for code that draws from other areas; null when
    // there is none or it is another IRENDERER.
    static RENDERER* Current();

    // ---- display ----
    bool SetFullscreenAndResolution(uint16_t width, uint16_t height);
    void SetFullscreenAndResolution(int w, int h) override { SetFullscreenAndResolution(ClampSize(w), ClampSize(h)); }
    bool SetScreenDisplaySize(uint16_t width, uint16_t height);
    void SetScreenDisplaySize(int w, int h) override { SetScreenDisplaySize(ClampSize(w), ClampSize(h)); }
    bool SetFullscreen(bool on);
    void SetDisplayAspect(const VECTOR2& aspect);
    void SetAspectPolicy(int32_t policy);
    void UpdateDisplayArea();
    void ScreenToDisplay(float& x, float& y) const;
    // Size (100 pixels at least on each side), then full screen through IsDisplayModeAvailable or a
    // window strictly inside the desktop.
    bool CheckMode(int width, int height, bool fullScreen);
    bool IsFullscreen() const { return fullscreen; }
    int GetScreenWidth() const { return width; }
    int GetScreenHeight() const { return height; }
    int GetDisplayWidth() const { return displayWidth; }
    int GetDisplayHeight() const { return displayHeight; }
    virtual bool IsWideScreen() { return displayRatio < 0.75f; }
    virtual float GetScreenAspectRatioFactor() { return displayRatio; }

    // ---- values ----
    int32_t GetOptionValue(int32_t index) const { return index >= 0 && index < kValueCount ? values[index] : 0; }
    void SetOptionValue(int32_t index, int32_t value)
    {
        if (index >= 0 && index < kValueCount)
            values[index] = value;
    }
    // Capability i (entry 128 + i).
    int32_t GetCapValue(int32_t index) const { return index >= 0 && index < CAP_COUNT ? caps[index] : 0; }
    // By exact name; an unknown name is reported and gives 0 (SetUsrOption then stores nothing).
    virtual int32_t GetOption(const char* name);
    virtual int32_t GetUsrOption(const char* name);
    virtual int32_t SetUsrOption(const char* name, int32_t value);
    int32_t GetCap(const char* name) override;
    // The entry of a capability name (exact case); -1 when none.
    static int32_t FindCap(const char* name);
    static const char* const kCapNames[CAP_COUNT];
    static const char* const kOptionNames[OPT_COUNT];
    static const char* const kUsrOptionNames[USR_COUNT];

    // ---- suspension ----
    virtual void Suspend() { SuspendRendering(); }
    virtual void Resume() { ResumeRendering(); }

    // ---- cameras ----
    CMDBASE* GetActiveCamera() override;
    CAMERA* GetActiveRenderCamera();
    CAMERA* GetMainCamera() const { return m_mainCamera; }
    CAMERA* GetGuiCamera() const { return m_guiCamera; }
    CAMERA* GetCameraList() const { return m_cameraList; }
    // Whether the camera list is whole: nothing before the first camera, links agreeing both
    // ways, no circle. O(cameras); *why names the first fault.
    bool ValidateCameras(const char** why = nullptr) const;
    CAMERA* GetCurrentRenderCamera() const { return m_renderCamera; }
    // The camera passes and shadow maps draw through; null falls back to the main camera.
    void SetCurrentRenderCamera(CAMERA* camera) { m_renderCamera = camera; }
    // The light whose shadow map is being drawn (the shadow cameras fit to it); null outside
    // the shadow-map preparation. Setting it also sets shadowLightType and shadowMapFloat.
    LIGHTRESOURCE* GetCurrentShadowLight() const { return m_shadowLight; }
    void SetCurrentShadowLight(LIGHTRESOURCE* light);
    bool IsRenderingShadowMaps() const { return renderingShadowMaps; }
    // The scene actor of that name (without case) when it is a camera; null for a null or empty
    // name, a name no actor has, an actor of another kind, or no scene.
    static CAMERA* FindCamera(const char* name);
    void InsertCamera(CMDBASE* camera) override;
    void RemoveCamera(CMDBASE* camera) override;
    // Makes the main camera; the game may put its own camera class here.
    static CAMERA* (*s_makeCamera)();

    // ---- render queue ----
    // Puts the object first in the bucket of key (clamped to -255..256) and answers the clamped key,
    // which the caller gives back to Release. Main thread.
    int AddToRenderQueue(int key, RENDEROBJECT* object);
    void Release(int key, RENDEROBJECT* object);
    int32_t GetQueuedCount() const { return m_queuedCount; }
    int32_t GetBucketCount(int key) const;
    RENDEROBJECT* GetBucketFirst(int key) const;
    // Whether the queue is whole: each bucket's chain starts with no object before it, its links
    // agree both ways, it holds its count of objects, and the counts add up to the queued count.
    // O(queued); *why names the first fault. Run before each gather in the asserting build.
    bool ValidateQueue(const char** why = nullptr) const;
    // The frame's render list.
    uint32_t GetRenderListCount() const { return m_renderListCount; }
    RENDEROBJECT* const* GetRenderList() const { return m_renderList.get(); }
    // Rebuilds the render list from the buckets, each object getting its lights.
    void GatherRenderList();

    // ---- the frame ----
    // Whether this frame is drawn: not while rendering is suspended, not before the device is up (a
    // failed start is tried again next frame), not while the device is lost, and at a fixed rate
    // not twice in one kernel step.
    bool StartFrame() override;
    void DrawFrame() override;
    void ProcessRendering(double now);
    // Draws the render list for one pass; camera null takes the pass's camera, else the main
    // camera. A pass with no render flags, or a zOrder other than ZSORT and ZPOSTRANSPARENTS,
    // draws nothing.
    void RenderPassObjects(CAMERA* camera, RENDERPASS* pass, int32_t zOrder);
    // A transparent object's distance key: max(0, (corner - eye) . forward) over the box's corners.
    static float FarthestDepth(const BOUNDSBOX& box, const VECTOR3& eye, const VECTOR3& forward);
    // Whether a pass takes part in this frame, by the options table as it stands: enabled with some
    // render flag, its required option on, and for the shadow and bloom modes the option of its
    // mode on. A pass with a callback always runs; the callback decides.
    bool IsPassRunnable(const RENDERPASS& pass) const;
    RENDERPASS* AddPass(std::unique_ptr<RENDERPASS> pass);
    void ClearPasses() { m_passes.clear(); }

    // ---- the pass list (script commands of the same names) ----
    // A new pass from s_makePass, named, at the end; "Creation of pass:%s failed" without one.
    virtual bool CreateRenderPass(const char* name);
    virtual bool CreateRenderPassAtStart(const char* name);
    // Right after the first pass named after; nothing when there is none. Always true.
    virtual bool CreateRenderPassAfterPass(const char* name, const char* after);
    virtual bool DeleteRenderPass(const char* name);
    virtual bool ResetRenderPasses();
    void DeleteRenderPasses() override { ResetRenderPasses(); }
    // "renderer/default" when that script template exists, else one pass "main" drawing mask 1
    // into the back buffer.
    void SetupPasses() override;
    virtual bool RunRenderingScript();
    // First pass of that exact name; null when none.
    RENDERPASS* FindPass(const char* name) const;
    CMDBASE* FindObjectInMyContext(const char* name) override;
    CMDBASE* GetPassById(const SAFEID& id) override;
    CMDBASE* GetPassCallbackById(const SAFEID& id) override;
    // "renderscreen" in any case makes an RCBRENDERSCREEN (a texture drawn over the screen); other
    // names none (the platform and the game add theirs). The caller owns the result.
    virtual RENDERPASSCALLBACK* CreateCallback(const char* name, RENDERPASS* pass);
    // The current pass's BackgroundColor, or the application's when it has none or asks for it.
    RGB GetClearColor() const;
    // Each bound MRT target of the current pass from 1 whose output id is not 0 puts id - 1 into the
    // key.
    void AddMrtOutputsToKey(SHADERKEY& key) const;
    // Makes the passes; the platform or the game may put its own pass class here.
    static RENDERPASS* (*s_makePass)();
    RGB appBackgroundColor; // black until the level sets it

    // ---- device states of the screen quad ----
    enum CULLMODE : int32_t { CULL_NONE = 0, CULL_CLOCKWISE = 1, CULL_COUNTERCLOCKWISE = 2 };
    virtual void SetCulling(int32_t mode) {}
    virtual void SetDepthState(bool test, bool write) {}
    // A RENDERPASS::BLEND value; Disabled draws opaque.
    virtual void SetAlphaBlending(int32_t mode) {}
    // Clamps U and V of a stage with a border colour (ARGB).
    virtual void SetStageClamp(int32_t stage, uint32_t borderColor) {}
    virtual void SetStageFilter(int32_t stage, bool linear) {}
    virtual void SetStageTexture(int32_t stage, TEXTUREMASTER* texture) {}
    virtual void RenderScreenQuad() {}
    // The same full-screen quad by a second name: whatever RenderScreenQuad draws.
    virtual void RenderScreenQuadAlt() { RenderScreenQuad(); }
    virtual void ResetStreams() {}
    std::vector<std::unique_ptr<RENDERPASS>>& Passes() { return m_passes; }
    RENDERPASS* GetCurrentPass() const { return m_currentPass; }
    // The pass the frame is running; code that draws outside a frame (tools, tests) names it.
    void SetCurrentPass(RENDERPASS* pass) { m_currentPass = pass; }
    RENDEROBJECT* GetCurrentObject() const { return m_currentObject; }
    // Draws one object as the current one (the shadow-map preparation's draws).
    void RenderObject(RENDEROBJECT* object)
    {
        m_currentObject = object;
        object->Render();
    }
    bool GetEraseFlag() const { return m_erase; }

    // ---- device slots of the graphics layer ----
    virtual int OnInit() { return 0; }
    virtual int CreateDevice() { return 0; }
    virtual int DetectDeviceCapabilities() { return 0; }
    // Asked once, last, by a successful Init; its answer is not used.
    virtual int32_t QueryReservedA() { return 0; }
    // Screen-space states, vertex tweening and program unbinding are the graphics layer's; this
    // base sets nothing and reports UnSetShaders as not implemented.
    virtual void SetDefaultStates() {}
    virtual void SetTweenFactor(float factor) {}
    virtual void DisableTweening() {}
    virtual void UnSetShaders();
    virtual bool IsDeviceLost() { return false; }
    virtual bool ResetDevice() { return false; }
    virtual void RestoreGammaRamp() { rampChanged = false; }
    virtual void PresentBackBuffer() {}
    virtual void ReleaseDevice() {}
    // Carries out releases other threads queued; the caller holds the release lock.
    virtual void ReleaseDeviceObjects() {}
    virtual void DestroyDevice() {}
    virtual void ReleaseApi() {}
    // The renderer's own part of a device loss (its device-bound objects).
    virtual void OnDeviceLost() {}
    virtual bool IsDisplayModeAvailable(int width, int height) { return false; }
    virtual uint32_t GetShaderCacheTag() { return 0; }
    virtual uint32_t GetShaderCacheSubTag() { return 0; }
    // Receives the detected shader version; the value returned is kept.
    virtual int32_t PassThroughValue(int32_t value) { return value; }
    virtual void SetWireframe(bool on) {}

    // ---- target slots (answers of the graphics layer) ----
    virtual void ApplyPassOptions(RENDERPASS* pass) {}
    virtual bool StartBackBufferRendering(RENDERPASS* areaPass) { return true; }
    virtual void EndBackBufferRendering() {}
    virtual bool StartTextureRendering(int32_t texture) { return true; }
    virtual void EndTextureRendering(int32_t texture) {}
    virtual bool StartCubeFaceRendering(int32_t texture, int face) { return true; }
    virtual void EndCubeFaceRendering(int32_t texture, int face) {}
    virtual bool StartMultipleTargetRendering(int32_t targets, int32_t depthTexture) { return true; }
    virtual void EndMultipleTargetRendering() {}
    // plane null switches clip plane 0 off.
    virtual void SetClipPlane(int index, const VECTOR4* plane) {}
    // The six derived transforms of the block; the platform calls this and uploads.
    virtual void UpdateTransforms();

    // ---- shader constants ----
    SHADERCONSTANTS* GetShaderConstants() const { return m_constants.get(); }
    // The field of a transform slot (0-15 matrices, 16-55 four-float fields); null outside.
    float* GetMatrix(int32_t id) const { return TransformSlot(*m_constants, id); }
    // Copies 16 floats into a matrix slot (4 into a four-float one); nothing outside 0..55.
    void SetMatrix(int32_t id, const float* values);
    VECTOR4* GetLightSlot(int32_t id) const { return LightSlot(*m_constants, id); }
    // Copies a camera's view and projection (refreshed when stale) into the block; null takes the
    // pass's camera, then the main camera.
    void SetViewProjectionFromCamera(CAMERA* camera);
    // Fog colour from the first three bytes, range (start, end) in view depth; the platform applies
    // it when the fog switch is on.
    void SetFog(RGB color, float start, float end);
    // A colour overrides the fog colour until a call with null restores the renderer's (a material
    // sets one around a draw: white under multiply blending, black under add).
    virtual void SetFogColor(const RGB* color);
    virtual void ApplyFog() {}
    // Both programs given: stored and active; otherwise inactive, the stored pair kept.
    void SetOverrideShaders(RESOURCEMASTER* vertexProgram, RESOURCEMASTER* pixelProgram);
    void ApplyOverrideShaders();
    bool AreOverrideShadersActive() const { return m_overrideActive; }
    RESOURCEMASTER* GetOverrideVertexShader() const { return m_overrideVertexShader; }
    RESOURCEMASTER* GetOverridePixelShader() const { return m_overridePixelShader; }
    // Light set-up of one draw: a batch's light bits into the keys and the light constants.
    // Answers non-zero while further batches remain. Here no light reaches anything, so no
    // batch follows; the light work overrides it.
    virtual int32_t SetupLights(RENDEROBJECT* object, int32_t batch, bool shadow, int32_t mode, int32_t blend,
                                bool lightMap)
    {
        return 0;
    }
    // Lets the materials' own programs apply again (the platform's slot; here nothing).
    virtual void ClearOverrideShaders() {}
    // Fixed-function lighting switch of the device; SetLightingCached reaches it only when the
    // value differs from the last one it sent (none at first, so the first call always does).
    virtual void SetLighting(bool on) {}
    void SetLightingCached(bool on)
    {
        if (m_lighting == int8_t(on))
            return;
        m_lighting = int8_t(on);
        SetLighting(on);
    }
    int8_t GetLightingCached() const { return m_lighting; } // -1 before the first call
    // Device slots that bind a program; false when it cannot be set.
    virtual bool SetVertexShader(RESOURCEMASTER* program) { return program != nullptr; }
    virtual bool SetPixelShader(RESOURCEMASTER* program) { return program != nullptr; }
    // Texture coordinates of layers 0 and 1 (others are clamped). SetTexCoordChannel picks the
    // vertex uv set a layer reads (a key bit: layer 0 only for set 1, layer 1 either way) and answers
    // the previous one; each generator adds its bit to the vertex key's third word and answers the
    // layer's channel.
    virtual int32_t SetTexCoordChannel(int32_t layer, int32_t channel);
    virtual int32_t SetTexGenPosition(int32_t layer)
    {
        return AddTexGenBit(layer, KEY_UV0_AUTO_POSITION, KEY_UV1_AUTO_POSITION);
    }
    virtual int32_t SetTexGenNormal(int32_t layer) { return AddTexGenBit(layer, KEY_UV0_AUTO_NORMAL, KEY_UV1_AUTO_NORMAL); }
    virtual int32_t SetTexGenSphere(int32_t layer) { return AddTexGenBit(layer, KEY_UV0_AUTO_SPHERE, KEY_UV1_AUTO_SPHERE); }
    virtual int32_t SetTexGenSphereView(int32_t layer)
    {
        return AddTexGenBit(layer, KEY_UV0_AUTO_SPHEREVIEW, KEY_UV1_AUTO_SPHEREVIEW);
    }
    virtual int32_t SetTexGenReflection(int32_t layer)
    {
        return AddTexGenBit(layer, KEY_UV0_AUTO_REFLECTION, KEY_UV1_AUTO_REFLECTION);
    }
    void SelectLightmapGroupColor(int32_t group);
    // Entries of g_skinMatrix the object being drawn uses: 0..48, anything else reported and
    // clamped, since the platform uploads that many from the 48-entry array.
    void SetSkinMatrixCount(int32_t count);
    int32_t GetSkinMatrixCount() const { return m_skinMatrixCount; }
    static constexpr int32_t kMaxSkinMatrices = 48;

    // ---- vertex and face buffers ----
    using VERTEXTABLE = SAFETABLE<RenderVertexBuffer*, 5, 5000>;
    using FACETABLE = SAFETABLE<RenderFaceBuffer*, 6, 5000>;
    // A new buffer of the graphics layer in its table with one reference, its handle in id; null
    // (id untouched) when the table is full. Here: reported as undefined, null. Any thread.
    virtual RenderVertexBuffer* CreateVertexBuffer(int32_t format, SAFEID& id);
    virtual RenderFaceBuffer* CreateFaceBuffer(SAFEID& id);
    // Look-ups by handle under the table's lock; a stale or foreign handle gives null (Release:
    // nothing). Acquire adds a reference, Get answers only a buffer that has one, Release drops
    // one and destroys nothing. Any thread.
    RenderVertexBuffer* AcquireVertexBuffer(const SAFEID& id);
    RenderVertexBuffer* GetVertexBuffer(const SAFEID& id);
    void ReleaseVertexBuffer(const SAFEID& id);
    RenderFaceBuffer* AcquireFaceBuffer(const SAFEID& id);
    RenderFaceBuffer* GetFaceBuffer(const SAFEID& id);
    void ReleaseFaceBuffer(const SAFEID& id);
    size_t PendingVertexBufferCount() const { return m_pendingVertexBuffers.size(); }
    size_t PendingFaceBufferCount() const { return m_pendingFaceBuffers.size(); }
    // Makes a vertex format's declaration current (0: none); the graphics layer caches it.
    virtual void SetVertexFormat(int32_t code) {}
    // Binds a texture to a vertex-shader sampler with four parameters; false when it cannot.
    virtual bool SetVertexTexture(int32_t sampler, TEXTUREMASTER* texture, const float info[4]) { return false; }
    virtual bool UnsetVertexTexture(int32_t sampler) { return false; }
    // Binding and drawing; the graphics layer answers.
    virtual bool SetVertexBuffer(const SAFEID& id, int32_t stream) { return false; }
    virtual bool SetFaceBuffer(const SAFEID& id, int32_t baseVertex) { return false; }
    virtual bool RenderTriangleList(uint32_t firstVertex, uint32_t triangles) { return false; }
    virtual bool RenderIndexTriangleList(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstTriangle,
                                         uint32_t triangles)
    {
        return false;
    }
    virtual bool RenderIndexTriangleStrip(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstIndex,
                                          uint32_t triangles)
    {
        return false;
    }
    // An indexed triangle list from memory (16-bit indices); the streams are unset afterwards.
    virtual bool RenderIndexTriangleListFM(const void* vertices, const uint16_t* indices, uint32_t vertexCount,
                                           uint32_t triangles, uint32_t stride)
    {
        return false;
    }
    // Point sprites from memory (vertices of the point-sprite format, 24 bytes each).
    virtual bool RenderPointSprites(uint32_t count, const void* vertices) { return false; }
    // Entries of frameStatistics.
    enum STATISTIC : int32_t { STAT_PRIMITIVES = 0, STAT_DRAWCALLS = 1, STAT_VERTEXLOCKS = 2, STAT_INDEXLOCKS = 3 };
    std::unique_ptr<VERTEXTABLE> vertexBuffers{new VERTEXTABLE("class RenderVertexBuffer *")};
    std::unique_ptr<FACETABLE> faceBuffers{new FACETABLE("class RenderFaceBuffer *")};
    // Held for a look-up and a count change, from any thread.
    LIGHTLOCK vertexTableLock; // guards vertexBuffers: loader threads create buffers, the main thread draws
    LIGHTLOCK faceTableLock;   // the same for faceBuffers

    // ---- frame hooks filled by the mesh, decal, shadow and buffer work ----
    virtual void UpdateVideo() {}
    virtual void PrepareShadowmaps() {}
    // Place the decals and bring the mesh templates of the pass's mask up to date.
    virtual void UpdateDecals(int32_t passMask);
    virtual void UpdateMeshes(int32_t passMask);
    // End of the frame: a turn counter picks, one frame in three each, the vertex table, the
    // face table and the device objects other threads queued for release; a lock another
    // thread holds skips that turn.
    virtual void CollectUnusedBuffers();

    // ---- attributes ----
    float GetBloomThreshold() const { return m_bloomThreshold; }
    virtual void SetBloomThreshold(float v) { m_bloomThreshold = v; }
    RGB GetBloomBrightness() const { return m_bloomBrightness; }
    virtual void SetBloomBrightness(RGB v) { m_bloomBrightness = v; }
    float GetBloomGaussianDeviation() const { return m_bloomGaussianDeviation; }
    virtual void SetBloomGaussianDeviation(float v) { m_bloomGaussianDeviation = v; }
    float GetBloomGaussianMultiplier() const { return m_bloomGaussianMultiplier; }
    virtual void SetBloomGaussianMultiplier(float v) { m_bloomGaussianMultiplier = v; }
    float GetBloomGaussianMean() const { return m_bloomGaussianMean; }
    virtual void SetBloomGaussianMean(float v) { m_bloomGaussianMean = v; }
    bool GetUseRenderArea() const { return m_useRenderArea; }
    virtual void SetUseRenderArea(bool v) { m_useRenderArea = v; }
    float GetBloomExposure() const { return m_bloomExposure; }
    virtual void SetBloomExposure(float v) { m_bloomExposure = v; }
    float GetBloomBlendFactor() const { return m_bloomBlendFactor; }
    virtual void SetBloomBlendFactor(float v) { m_bloomBlendFactor = v; }
    int32_t GetBloomGaussianPasses() const { return m_bloomGaussianPasses; }
    virtual void SetBloomGaussianPasses(int32_t v) { m_bloomGaussianPasses = v; }
    float GetBloomAuxliary() const { return m_bloomAuxliary; }
    virtual void SetBloomAuxliary(float v) { m_bloomAuxliary = v; }
    int32_t GetBlurMode() const { return m_blurMode; }
    virtual void SetBlurMode(int32_t v) { m_blurMode = v; }
    int32_t GetBlurBlend() const { return m_blurBlend; }
    virtual void SetBlurBlend(int32_t v) { m_blurBlend = v; }
    const VECTOR2& GetBlurOffset() const { return m_blurOffset; }
    virtual void SetBlurOffset(const VECTOR2& v) { m_blurOffset = v; }
    const VECTOR2& GetBlurScale() const { return m_blurScale; }
    virtual void SetBlurScale(const VECTOR2& v) { m_blurScale = v; }
    float GetBlurIntensity() const { return m_blurIntensity; }
    virtual void SetBlurIntensity(float v) { m_blurIntensity = v; }
    float GetBlurRotation() const { return m_blurRotation; }
    virtual void SetBlurRotation(float v) { m_blurRotation = v; }
    int32_t GetBlurZSort() const { return m_blurZSort; }
    virtual void SetBlurZSort(int32_t v) { m_blurZSort = v; }
    const VECTOR2& GetBlurTextureSize() const { return m_blurTextureSize; }
    virtual void SetBlurTextureSize(const VECTOR2& v) { m_blurTextureSize = v; }
    const VECTOR4& GetFocusBlurValues() const { return m_focusBlurValues; }
    virtual void SetFocusBlurValues(const VECTOR4& v)
    {
        m_focusBlurValues = v;
        m_constants->g_zBlurOptions = v;
    }
    int32_t GetFocusBlurPasses() const { return m_focusBlurPasses; }
    virtual void SetFocusBlurPasses(int32_t v) { m_focusBlurPasses = v; }
    float GetFocusBlurDeviation() const { return m_focusBlurDeviation; }
    virtual void SetFocusBlurDeviation(float v) { m_focusBlurDeviation = v; }
    const char* GetRenderingScript() const { return m_renderingScript.c_str(); }
    // Stores the name, destroys every pass and runs that script template with the renderer as
    // its context.
    virtual void SetRenderingScript(const char* v);
    // The eight GPU auxiliary vectors, each an attribute of its own ("GpuAux0" ... "GpuAux7") and
    // the shader constant g_gpuAux0 ... g_gpuAux7. The indexed forms clamp the index to 0..7 and
    // go through the named setter, so a renderer that overrides one sees every write.
    const VECTOR4& GetGpuAux(int32_t i) const { return m_gpuAux[ClampIndex(i, 8)]; }
    void SetGpuAux(int32_t i, const VECTOR4& v);
    const VECTOR4& GetGpuAux0() const { return m_gpuAux[0]; }
    const VECTOR4& GetGpuAux1() const { return m_gpuAux[1]; }
    const VECTOR4& GetGpuAux2() const { return m_gpuAux[2]; }
    const VECTOR4& GetGpuAux3() const { return m_gpuAux[3]; }
    const VECTOR4& GetGpuAux4() const { return m_gpuAux[4]; }
    const VECTOR4& GetGpuAux5() const { return m_gpuAux[5]; }
    const VECTOR4& GetGpuAux6() const { return m_gpuAux[6]; }
    const VECTOR4& GetGpuAux7() const { return m_gpuAux[7]; }
    virtual void SetGpuAux0(const VECTOR4& v) { StoreGpuAux(0, v); }
    virtual void SetGpuAux1(const VECTOR4& v) { StoreGpuAux(1, v); }
    virtual void SetGpuAux2(const VECTOR4& v) { StoreGpuAux(2, v); }
    virtual void SetGpuAux3(const VECTOR4& v) { StoreGpuAux(3, v); }
    virtual void SetGpuAux4(const VECTOR4& v) { StoreGpuAux(4, v); }
    virtual void SetGpuAux5(const VECTOR4& v) { StoreGpuAux(5, v); }
    virtual void SetGpuAux6(const VECTOR4& v) { StoreGpuAux(6, v); }
    virtual void SetGpuAux7(const VECTOR4& v) { StoreGpuAux(7, v); }
    const VECTOR4& GetGpuBloomOptions() const { return m_gpuBloomOptions; }
    virtual void SetGpuBloomOptions(const VECTOR4& v)
    {
        m_gpuBloomOptions = v;
        m_constants->g_gpuBloomOptions = v;
    }
    const VECTOR4& GetAuxiliary(int32_t i) const { return m_auxiliary[ClampIndex(i, 4)]; }
    // Entry 0 is also the shader constant g_auxiliary0.
    virtual void SetAuxiliary(int32_t i, const VECTOR4& v)
    {
        m_auxiliary[ClampIndex(i, 4)] = v;
        if (ClampIndex(i, 4) == 0)
            m_constants->g_auxiliary0 = v;
    }
    const VECTOR4& GetLightmapGroupColor(int32_t i) const { return m_lightmapGroupColor[ClampIndex(i, 8)]; }
    void SetLightmapGroupColor(int32_t i, const VECTOR4& v) override { m_lightmapGroupColor[ClampIndex(i, 8)] = v; }
    const char* GetDirectionalShadowMapActor() const { return m_directionalShadowMapActor.c_str(); }
    virtual void SetDirectionalShadowMapActor(const char* v) { m_directionalShadowMapActor = v ? v : ""; }
    bool CopyFrom(CMDBASE* source) override;

    // ---- IRENDERVIEW ----
    CAMERA* MainCamera() const override { return m_mainCamera; }
    CAMERA* GuiCamera() const override { return m_guiCamera; }
    CAMERA* DrawingCamera() const override { return m_renderCamera ? m_renderCamera : m_mainCamera; }
    CAMERA* LayerCamera(int32_t mask) override;
    bool IsSetUp() const override { return m_initialised; }
    RENDERDISPLAYAREA DisplayArea() const override;
    bool SwitchFullscreen(bool on) override { return SetFullscreen(on); }
    void SetScreenAspect(const VECTOR2& aspect) override { SetDisplayAspect(aspect); }
    bool ApplyResolution(uint16_t w, uint16_t h) override;
    // None here; the graphics layer lists its adapter's.
    int32_t DisplayModeCount() const override { return 0; }
    bool DisplayModeSize(int32_t index, int& w, int& h) const override { return false; }
    void SetBackground(RGB color) override { appBackgroundColor = color; }
    void SwitchFog(bool on) override;
    void SetLevelFog(RGB color, float start, float end) override { SetFog(color, start, end); }

    // ---- script commands ----
    void CmdIsWideScreen(SRESULT& result, const CMDARGS& args);
    // The aspect factor, suspending and resuming drawing.
    void CmdGetScreenAspectRatioFactor(SRESULT& result, const CMDARGS& args);
    void CmdSuspend(SRESULT& result, const CMDARGS& args);
    void CmdResume(SRESULT& result, const CMDARGS& args);
    // Script commands take the name of a cap or option as argument 1 (and a value as 2).
    void CmdGetCap(SRESULT& result, const CMDARGS& args);
    void CmdGetUsrOption(SRESULT& result, const CMDARGS& args);
    void CmdSetUsrOption(SRESULT& result, const CMDARGS& args);
    void CmdGetOption(SRESULT& result, const CMDARGS& args);
    // Passes made at the end, at the start, or after a named pass.
    void CmdCreateRenderPass(SRESULT& result, const CMDARGS& args);
    void CmdCreateRenderPassAtStart(SRESULT& result, const CMDARGS& args);
    void CmdCreateRenderPassAfterPass(SRESULT& result, const CMDARGS& args);
    void CmdDeleteRenderPass(SRESULT& result, const CMDARGS& args);
    void CmdResetRenderPasses(SRESULT& result, const CMDARGS& args);
    void CmdRunRenderingScript(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    // Puts the tables above into the engine's "RENDERER" class before classes register.
    static void BindScriptTables();

    // ---- public state ----
    int32_t values[kValueCount] = {};
    int32_t* const caps = values + kCapBase;
    // The four output names of multiple-target passes, filled by the init callback.
    std::vector<std::string> mrtOutputNames;

    int32_t aspectPolicy = 1; // 0 whole screen, 1 keep aspectX:aspectY, else keep the last size
    float aspectX = 4.0f;
    float aspectY = 3.0f;
    uint16_t displayWidth = 800;
    uint16_t displayHeight = 600;
    float displayOffsetX = 0.0f;
    float displayOffsetY = 0.0f;
    float displayScaleX = 1.0f;
    float displayScaleY = 1.0f;

    // Render-area size that device creation fills.
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    // Fields of the constant block under the names the frame and the device code use.
    VECTOR4& screenSize = m_constants->g_screenSize;     // (w, h, 1/w, 1/h) of the display area
    VECTOR4& kernelValues = m_constants->g_kernelValues; // (game step, game time, 0, 0)
    VECTOR4& pixelFogColor = m_constants->g_pixelFogColor;
    MATRIX4& viewMatrix = m_constants->g_matView;
    MATRIX4& projectionMatrix = m_constants->g_matProjection;
    // Fog: switch, colour (alpha 1), and the platform's override of the colour with its switch.
    bool fogEnabled = false;
    bool verticalFogEnabled = false;
    VECTOR4 fogColor{1.0f, 1.0f, 1.0f, 1.0f};
    VECTOR4 fogColorOverride;
    bool fogColorOverridden = false;
    // Texture-coordinate channel of layers 0 and 1.
    int32_t texCoordChannel[2] = {0, 0};
    // The permutation keys materials build and the renderer amends.
    SHADERKEY vertexKey;
    SHADERKEY pixelKey;
    // Set by every gamma-ramp change; the next frame uploads the ramp and clears it.
    bool rampChanged = false;
    bool wireframe = false;
    float passDiffuseOpacity = 1.0f;
    int32_t passMask = 0;
    int32_t passMode = 0;
    int32_t framesRendered = 0;
    int32_t frameStatistics[5] = {};
    bool renderingShadowMaps = false;
    // The shadow light of the shadow-map passes: FRAMELIGHT type (0 none) and whether its map
    // holds floating-point depth.
    int32_t shadowLightType = 0;
    bool shadowMapFloat = false;
    // Per-draw values the materials read: displacement maps in use, bloom strength.
    int32_t displacementCount = 0;
    float bloomStrength = 0.0f;
    // The materials' extended constants: (colour / 255, 1) and the values, four each.
    VECTOR4 extendedColors[4];
    VECTOR4 extendedValues[4];
    // The light manager the frame selects through: the registry's light kind when installed,
    // else this one (headless tests without the registry).
    LIGHTMANAGER lights;
    LIGHTMANAGER& Lights() { return LIGHTMANAGER::Current() ? *LIGHTMANAGER::Current() : lights; }
    // Guards the lists of device objects that other threads hand over for release.
    std::recursive_mutex releaseLock;

protected:
    // For the graphics layer's Create operations: puts a made buffer into its table with one
    // reference, its handle in id, or deletes it and reports a full table (null).
    RenderVertexBuffer* AddVertexBuffer(RenderVertexBuffer* made, SAFEID& id);
    RenderFaceBuffer* AddFaceBuffer(RenderFaceBuffer* made, SAFEID& id);
    // Forgets a buffer the device has bound (the collection takes it out of its table).
    virtual void UnbindBuffer(const SAFEID& id) {}
    // Shut-down only: destroys every buffer in the tables and in the pending lists, referenced or
    // not, and empties the tables. The graphics layer's destructor calls it too, while its buffers
    // can still reach it.
    void DestroyAllBuffers();

    static uint16_t ClampSize(int v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }
    static int32_t ClampIndex(int32_t i, int32_t n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }
    // The named GpuAux setters' store: the value and its shader constant (i in 0..7).
    void StoreGpuAux(int32_t i, const VECTOR4& v)
    {
        m_gpuAux[i] = v;
        m_constants->g_gpuAux[i] = v;
    }

    // The full-screen size the device was made for in a window instead (0 x 0: none). The game
    // may choose another mode before its first frame; StartFrame then says which way it went.
    uint16_t windowFallbackWidth = 0, windowFallbackHeight = 0;

private:
    struct BUCKET {
        RENDEROBJECT* first = nullptr;
        int32_t count = 0;
    };

    void CreateCameras();
    void ReleaseFailedInit();
    void LinkCamera(CAMERA* camera);
    void Unlink(BUCKET& bucket, RENDEROBJECT* object);
    void RunPass(RENDERPASS* pass);
    void RunCubeReflection(RENDERPASS* pass, ACTOR* actor);
    void RunTargetPass(RENDERPASS* pass, CAMERA* camera);
    RENDERPASS* MakePass(const char* name);
    bool PassesObjectTest(RENDEROBJECT* object, const RENDERPASS& pass, CAMERA* camera) const;
    void DrawSorted(const RENDERPASS& pass, CAMERA* camera);
    void DrawByDistance(const RENDERPASS& pass, CAMERA* camera);

    int32_t AddTexGenBit(int32_t layer, uint32_t bit0, uint32_t bit1);

    RESOURCEMASTER* m_overrideVertexShader = nullptr; // not owned
    RESOURCEMASTER* m_overridePixelShader = nullptr;  // not owned
    bool m_overrideActive = false;
    int8_t m_lighting = -1; // -1: nothing sent yet
    int32_t m_skinMatrixCount = 0;
    bool m_initialised = false;
    BUCKET m_buckets[kBuckets];
    int32_t m_queuedCount = 0;
    std::unique_ptr<RENDEROBJECT*[]> m_renderList;
    uint32_t m_renderListCount = 0;
    RENDEROBJECT* m_currentObject = nullptr;
    RENDERPASS* m_currentPass = nullptr;
    std::vector<std::unique_ptr<RENDERPASS>> m_passes;
    // Distance order: reused from frame to frame. A sort key holds the inverted depth bits over
    // the object's index in m_transparentList.
    std::vector<RENDEROBJECT*> m_solidList;
    std::vector<RENDEROBJECT*> m_transparentList;
    std::vector<uint64_t> m_transparentKeys;
    std::vector<uint64_t> m_sortScratch;

    CAMERA* m_mainCamera = nullptr;   // owned from Init to Shutdown
    CAMERA* m_guiCamera = nullptr;    // owned from Init to Shutdown
    CAMERA* m_renderCamera = nullptr; // the pass's camera; the main camera between passes
    LIGHTRESOURCE* m_shadowLight = nullptr; // not owned
    CAMERA* m_cameraList = nullptr;

    bool m_limiterStarted = false;
    int32_t m_lastFrameDrawn = -1;
    int32_t m_skippedFrames = 0;
    double m_frameStart = 0; // the clock when the frame started, for DrawFrame
    double m_previousTime = 0.0;
    double m_windowStart = 0.0;
    int32_t m_windowFrames = 0;
    bool m_erase = false;
    // Collection: the turn (0 vertex table, 1 face table, 2 device objects) and the buffers out
    // of their tables waiting for their idle second. Main thread.
    template <class BUFFER, class TABLE>
    void CollectTable(TABLE& table, LIGHTLOCK& tableLock, std::vector<BUFFER*>& pending);
    uint8_t m_collectTurn = 0;
    std::vector<RenderVertexBuffer*> m_pendingVertexBuffers;
    std::vector<RenderFaceBuffer*> m_pendingFaceBuffers;

    float m_bloomThreshold = 0.5f;
    RGB m_bloomBrightness{255, 255, 255};
    float m_bloomGaussianDeviation = 1.0f;
    float m_bloomGaussianMultiplier = 1.5f;
    float m_bloomGaussianMean = 0.0f;
    bool m_useRenderArea = false;
    float m_bloomExposure = 1.0f;
    float m_bloomBlendFactor = 0.9f;
    int32_t m_bloomGaussianPasses = 1;
    float m_bloomAuxliary = 0.0f;
    int32_t m_blurMode = 1;  // LOOPBACK
    int32_t m_blurBlend = 0; // blend
    VECTOR2 m_blurOffset{0.0f, 0.0f};
    VECTOR2 m_blurScale{1.0f, 1.0f};
    float m_blurIntensity = 0.8f;
    float m_blurRotation = 0.0f;
    int32_t m_blurZSort = 0;
    VECTOR2 m_blurTextureSize{1.0f, 1.0f};
    VECTOR4 m_focusBlurValues;
    int32_t m_focusBlurPasses = 1;
    float m_focusBlurDeviation = 1.0f;
    std::string m_renderingScript;
    VECTOR4 m_gpuAux[8];
    VECTOR4 m_gpuBloomOptions;
    VECTOR4 m_auxiliary[4];
    VECTOR4 m_lightmapGroupColor[8];
    std::string m_directionalShadowMapActor;
};

} // namespace vossik

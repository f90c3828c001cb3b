#pragma once
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "platform/gfx/Direct3D9.h"
#include "render/dx9/ShaderProgramDX9.h"
#include "render/dx9/VertexDeclarationsDX9.h"
#include "render/device/Renderer.h"
#include "render/device/TextureFilter.h"
#include "render/textures/TextureBase.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vossik {

// The process's Direct3D object and device. Created and released by RENDERERDX9 (which owns
// them); every Direct3D 9 class of the layer reaches the device through these. Null until then.
extern IDirect3D9* g_D3D;
extern IDirect3DDevice9* g_D3DDevice;

// One entry of the display-mode list; the options screen reads them by index.
struct DISPLAYMODEDX9 {
    uint32_t adapter = 0;
    uint32_t modeIndex = 0; // among the adapter's modes of that back-buffer format
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    int32_t bitsPerPixel = 0;
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
    uint8_t windowed = 0;
    uint8_t multisample2 = 0; // 2 samples work for the back-buffer and the depth format
    uint8_t multisample4 = 0;
};

// The Direct3D 9 renderer: creates the device from the mode list, presents, survives device
// loss with a reset, fills the capability table, keeps the gamma ramp and carries out the
// releases that loader threads queue. Main thread, except ReleaseSurface/ReleaseTexture.
class LIGHTRESOURCE;

class RENDERERDX9 : public RENDERER {
public:
    // Win32CreateDevice's codes.
    enum : int { kCreateOk = 0, kCreateNoDevice = 1, kCreateNoD3D = 2, kCreateBadDesktop = 4 };

    RENDERERDX9();
    ~RENDERERDX9() override;
    int32_t GetTypeId() const override { return s_runner.id; }
    int32_t GetParentTypeId() const override { return RunnerParentId(s_runner.id); }
    const char* GetTypeName() const override { return RunnerTypeName(s_runner.id); }

    // Renderer slots. OnInit makes the Direct3D object and lists the display modes: 0, or 2 when
    // Direct3D is missing.
    int OnInit() override;
    int CreateDevice() override;
    int DetectDeviceCapabilities() override;
    bool IsDeviceLost() override;
    bool ResetDevice() override;
    void RestoreGammaRamp() override;
    void PresentBackBuffer() override;
    void ReleaseDevice() override;
    void ReleaseDeviceObjects() override;
    void DestroyDevice() override;
    void ReleaseApi() override;
    bool IsDisplayModeAvailable(int width, int height) override;
    uint32_t GetShaderCacheTag() override { return 3; }
    // The program manager's built-in programs, with rendering suspended around.
    void CreateBuiltInShaders() override;
    uint32_t GetShaderCacheSubTag() override { return 0; }
    bool CopyFrom(CMDBASE* source) override;

    // Slots of this class, in order.
    virtual uint32_t GetPresentParameterFlags() { return m_presentFlags; }
    virtual void SetPresentParameterFlags(uint32_t flags) { m_presentFlags = flags; }
    virtual void SetUseCG(bool) {} // stays off
    virtual void SetPixelGPR(int32_t value) { m_pixelGPR = value; }
    // 0: the back buffer is never multisampled (creation still applies its rule to the answer).
    virtual int32_t GetAntialiasingLevel() { return 0; }
    virtual bool IsShader3() { return caps[CAP_SHADERVERSION] == 3; }
    virtual bool IsShader2() { return caps[CAP_SHADERVERSION] == 2; }
    // Channel 0 red, 1 green, 2 blue; the value is kept within 1..254 and the ramp rebuilt.
    virtual void SetGamma(uint8_t channel, uint8_t value);
    // The identity ramp; the stored values stay for the next SetGamma.
    virtual void ResetGamma();

    int Win32CreateDevice();
    void EnumerateDisplayModes();
    void MarkDeviceAsLost() { m_deviceLost = true; }
    // now false only queues (any thread); the main thread releases in ReleaseDeviceObjects.
    void ReleaseSurface(IDirect3DSurface9* surface, bool now);
    void ReleaseTexture(IDirect3DTexture9* texture, bool now);
    // Cube and volume textures, released or queued as ReleaseTexture does.
    void ReleaseBaseTexture(IDirect3DBaseTexture9* texture, bool now);
    // A name already present keeps its first texture; names compare byte by byte.
    void AddSharedRenderTarget(const char* name, IDirect3DTexture9* texture);
    IDirect3DTexture9* FindSharedRenderTarget(const char* name) const;
    void ReleaseSharedRenderTargets();
    bool CanRenderToTexture();
    bool CheckFormatForShadowMap(D3DFORMAT format, bool isDepth);
    // Applies the exceptions file's entries for this card; false when missing, unreadable,
    // empty or malformed (entries of exceptions before the fault stay applied).
    bool LoadGraphicsCardExceptions(const char* cardName);
    int32_t GetDisplayModeCount() const { return int32_t(m_modes.size()); }
    const DISPLAYMODEDX9* GetDisplayMode(int32_t index) const;
    int32_t DisplayModeCount() const override { return GetDisplayModeCount(); }
    bool DisplayModeSize(int32_t index, int& width, int& height) const override;
    // The shell's renderer as this layer, for the post-process passes and materials of other
    // areas that set its device states; null when there is none or it is another renderer.
    static RENDERERDX9* Current();

    bool IsDeviceLostFlag() const { return m_deviceLost; }
    bool IsResetRequested() const { return m_resetRequested; }
    int32_t GetPixelGPR() const { return m_pixelGPR; }
    bool GetUseCG() const { return m_useCG & 1; }
    uint8_t GetGammaValue(int channel) const { return m_gamma[channel]; }
    const D3DGAMMARAMP& GetGammaRamp() const { return m_ramp; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_present; }
    D3DMULTISAMPLE_TYPE GetMultiSampleType() const { return m_multiSample; }
    D3DFORMAT GetBackBufferFormat() const { return m_backBufferFormat; }
    D3DFORMAT GetDepthStencilFormat() const { return m_depthFormat; }
    D3DFORMAT GetShadowMapFormat() const { return m_shadowMapFormat; }
    const char* GetAdapterName() const { return m_adapterName.c_str(); }
    const char* GetMaxSkinMatrixText() const { return m_maxSkinMatrixText; }
    IDirect3DVertexBuffer9* GetR2VBDummyBuffer() const { return m_r2vbDummy; }
    size_t QueuedReleaseCount();

    // ---- cached states ----
    // Each cached setter returns before the device when the value equals its cache.
    enum BLENDMODE : int32_t {
        BLEND_NONE = 0, // no device state; forces the next real mode through
        BLEND_OPAQUE = 1,
        BLEND_ALPHA = 2,
        BLEND_REPLACE = 3, // opaque as 1
        BLEND_MULTIPLY = 4,
        BLEND_ADD = 5,
        BLEND_WEIGHTEDADD = 6,
    };
    enum TEXTUREADDRESS : int32_t { ADDRESS_WRAP = 0, ADDRESS_MIRROR, ADDRESS_CLAMP, ADDRESS_BORDER };
    // Engine clear flags of ClearTarget.
    static constexpr uint32_t kClearTarget = 0x01;
    static constexpr uint32_t kClearZBuffer = 0x10;
    static constexpr int32_t kStageCount = 32;

    // The state setters send a state only when it differs from the cached one, unless said.
    // Codes outside 0..23 are refused (nothing set, cache kept).
    void SetVertexFormat(int32_t code) override;
    int32_t GetVertexFormat() const { return m_vertexFormat; }
    // 0 and modes above 6 are cached but change no device state.
    void SetBlendMode(int32_t mode);
    int32_t GetBlendMode() const { return m_blendMode; }
    void SetZTest(bool on);
    void SetZWrite(bool on);
    // index 0..7 gives D3DCMP_NEVER..D3DCMP_ALWAYS; others are refused.
    void SetDepthFunc(int32_t index);
    // In a reflection pass clockwise and counter-clockwise swap (mirrored geometry); the swapped
    // mode is what is cached.
    void SetCullMode(int32_t mode);
    int32_t GetCullMode() const { return m_cullMode; }
    // Pixels with alpha above the reference pass. Negative: alpha test off. Above 255 is limited to
    // 255, and that is cached.
    void SetAlphaTest(int32_t reference);
    int32_t GetAlphaTest() const { return m_alphaRef; }
    // Specular lighting, taken from the material when on.
    void SetSpecular(bool on);
    // Not cached.
    void SetWireframe(bool on) override;
    // All colour channels written, or none (depth-only drawing); not cached.
    void SetColorWrite(bool on);
    // Fixed-function only: nothing above shader version 2. Not cached (SetLightingCached is).
    void SetLighting(bool on) override;
    // Vertex tweening off, or between two vertex streams with the factor; not cached.
    void DisableTweening() override;
    void SetTweenFactor(float factor) override;
    // Modes 0..4: point, linear magnification, bilinear, trilinear, anisotropic (8x); other modes
    // set nothing, samplers outside 0..31 are refused. Not cached.
    void SetTextureFilter(int32_t sampler, TEXTUREFILTER mode);
    // Per axis, modes 0..3: wrap, mirror, clamp, border; border (0x00bbggrr) is sent only when an
    // axis uses it. Not cached.
    void SetTextureAddress(int32_t sampler, int32_t modeU, int32_t modeV, uint32_t border);
    // The screen-quad states of the core's passes ("renderscreen"): culling, depth, blending
    // (the pass's blend values number as BLENDMODE does) and the samplers.
    void SetCulling(int32_t mode) override { SetCullMode(mode); }
    void SetDepthState(bool test, bool write) override
    {
        SetZTest(test);
        SetZWrite(write);
    }
    void SetAlphaBlending(int32_t mode) override { SetBlendMode(mode); }
    void SetStageClamp(int32_t stage, uint32_t borderColor) override;
    void SetStageFilter(int32_t stage, bool linear) override;
    void SetStageTexture(int32_t stage, TEXTUREMASTER* texture) override;
    // Also brings the depth comparison back to less-or-equal.
    void SetViewport(uint32_t width, uint32_t height, uint32_t x, uint32_t y, float minZ, float maxZ);
    // The letter-boxed display area, centred in the screen.
    void SetFullViewport();
    // Black bars either side of (or above and below) the display area.
    void ClearLetterbox();
    // kClearTarget (colour to white) and kClearZBuffer (depth to 1); 0 clears nothing.
    void ClearTarget(uint32_t flags);
    // Forgets what was set last, so the next setters reach the device (after code that changed
    // device state directly); buffers and textures are unbound on the device too.
    void ResetStateCache();
    // States for screen-space drawing: no programs, the full viewport, no culling, the screen
    // vertex format.
    void SetDefaultStates() override;
    // No programs on the device; the program caches forgotten.
    void UnSetShaders() override;
    const VERTEXDECLARATIONSDX9& GetDeclarations() const { return m_declarations; }

    // ---- passes ----
    // The first begin of a frame opens its scene; every begin clears the letterbox, sets the
    // viewport (areaPass's area, else the full display), does the current pass's clears and takes
    // the projection of areaPass (null: the current pass). False without a device, or when the
    // scene cannot open or the clear fails (the scene is then closed).
    bool StartBackBufferRendering(RENDERPASS* areaPass) override;
    // Ends the scene and forgets every cached state; a failing end is reported and leaves the
    // in-scene flag set.
    void EndBackBufferRendering() override;
    // The pass loop's handles: the current pass's render target (or cube, MRT targets).
    bool StartTextureRendering(int32_t texture) override;
    void EndTextureRendering(int32_t texture) override;
    bool StartCubeFaceRendering(int32_t texture, int face) override;
    void EndCubeFaceRendering(int32_t texture, int face) override;
    bool StartMultipleTargetRendering(int32_t targets, int32_t depthTexture) override;
    void EndMultipleTargetRendering() override;
    // A target the pass before also drew into is continued, not restarted; either is cleared as the
    // pass asks, and only a restart sets the projection, lighting and viewport. A missing target,
    // texture or pass is reported (false).
    bool StartTextureRendering(RENDERTOTEXTUREMASTER* target);
    void EndTextureRendering(RENDERTOTEXTUREMASTER* target);
    // As StartTextureRendering for one face; missing targets fail without a message.
    bool StartCubeTextureRendering(RENDERTOTEXTUREMASTER* target, int32_t face);
    void EndCubeTextureRendering(RENDERTOTEXTUREMASTER* target, int32_t face);
    static constexpr int32_t kMrtSlots = 5;
    // targets[0] is the main target (null: the back buffer), targets[1..count-1] the extra ones
    // (null entries allowed), up to the card's number of targets; depth null takes the device's
    // depth surface.
    bool SetMrtRenderTargets(TEXTUREMASTER* const* targets, int32_t count, TEXTUREMASTER* depth);
    void EndMrtRendering();
    bool IsInScene() const { return m_inScene; }
    TEXTUREMASTER* GetRenderingInto() const { return m_renderingInto; }
    // Slots bound by the last MRT begin, in slot order, -1 after the last.
    const int32_t* GetActiveMrtSlots() const { return m_activeMrtSlots; }
    // The layer's post-process callbacks by name (letter case ignored), else the base's.
    RENDERPASSCALLBACK* CreateCallback(const char* name, RENDERPASS* pass) override;
    // The program's first clear always includes the colour target; process-wide.
    static bool s_firstClearDone;

    // ---- textures ----
    // Binds the template's current texture. The template being rendered into answers true and
    // binds nothing; a texture already in the stage's cache costs nothing. Stages 0..15 also
    // write their texel size (1/w, 1/h) into the block; stages outside 0..31 are refused.
    bool SetTexture(int32_t stage, TEXTUREMASTER* texture);
    // Every stage holding the texture is emptied (before the texture goes).
    void UnbindTexture(TEXTUREBASE* texture);
    void UnbindStage(int32_t stage);
    TEXTUREBASE* GetStageTexture(int32_t stage) const
    {
        return stage >= 0 && stage < kStageCount ? m_stageTextures[stage] : nullptr;
    }
    // The template a pass renders into now (null: the back buffer).
    void SetRenderingInto(TEXTUREMASTER* target) { m_renderingInto = target; }
    // Vertex sampler 0..3; info goes to the displacement-map slot of the block. On cards that
    // render to vertex buffers the texture feeds stream 1 instead of a vertex sampler.
    bool SetVertexTexture(int32_t sampler, TEXTUREMASTER* texture, const float info[4]) override;
    bool UnsetVertexTexture(int32_t sampler) override;
    static constexpr int32_t kVertexSamplers = 4;
    // Render-to-vertex-buffer command words (through D3DRS_POINTSIZE).
    static constexpr uint32_t kR2VBEnable = 0x70FF0001u;
    static constexpr uint32_t kR2VBDisable = 0x70FF0000u;
    static constexpr uint32_t kR2VBDmapToStream1 = 0x71FF0001u;
    static constexpr uint32_t kR2VBDmapRelease = 0x71FF0051u;

    // ---- fog, clip planes and options ----
    // Fixed-function fog; with shader version 3 fog is the programs' and is only switched off.
    void ApplyFog() override;
    // With programs the plane is turned into clip space by the current view and projection;
    // null switches the plane off. Index 0..31.
    void SetClipPlane(int index, const VECTOR4* plane) override;
    // The effective options of the table's entries 1-11 from the user options, capabilities,
    // fog switches and the pass's features (null: no pass).
    void UpdateRenderOptions(RENDERPASS* pass);
    void ApplyPassOptions(RENDERPASS* pass) override { UpdateRenderOptions(pass); }
    D3DCAPS9& DeviceCaps() { return m_deviceCaps; }

    // ---- fixed-function path (shader version 0) ----
    // The ambient term (0 when either suppressing flag is set), then a device light for each
    // mask bit the walk consumes, up to MaxLights; the remaining device lights switched off.
    // Mask bit i admits light i of the frame table (as in an object's light bits). Answers the
    // mask bits not consumed.
    uint32_t SetupFixedFunctionLights(uint32_t mask, D3DCOLOR ambient, bool noAmbient, bool noObjectAmbient);

    // ---- lights ----
    // Each shadow-casting light of the frame draws its casters' depth into its shadow map: one
    // image for a directional or spot light, six cube faces for a point light.
    void PrepareShadowmaps() override;
    // Forgets the bound format, buffers, programs and textures, and sets the default states: no
    // culling, depth test and writes on, opaque blending, fixed-function lighting off.
    void ResetDeviceState();
    // The materials' light loop: the first batch takes the object's light bits, each further
    // one the bits the previous left; non-zero while bits remain.
    int32_t SetupLights(RENDEROBJECT* object, int32_t batch, bool shadow, int32_t mode, int32_t blend,
                        bool lightMap) override;
    // One batch of lights for a draw: up to maxLights of the bits (at most 4, and 2 below shader
    // model 3; spots only in additive calls, at most maxSpots and never more than 2, a batch taking
    // spots or other lights but not both; one shadowed light, in slot 0) into the light constants
    // and key words; answers the bits left for the next batch.
    uint32_t ApplyLights(uint8_t fixedArg, uint32_t lightBits, uint32_t ambientSum, bool additive,
                         bool receivesShadows, uint32_t maxLights, uint32_t maxSpots, bool lightmapped);
    // Shader version 0: the device's own lights.
    virtual uint32_t FixedFunctionLights(uint8_t fixedArg, uint32_t lightBits, uint32_t ambientSum, bool additive);
    // The base's transforms, then with shader version 0 world, view, projection and the texture
    // matrices 0, 1 and 3 on the device.
    void UpdateTransforms() override;
    // With shader version 0 these set the stage's coordinate index and transform flags and keep
    // the index in the base's table (layers 0 and 1; others clamped); above, the base's key bits.
    // Each answers the layer's previous value.
    int32_t SetTexCoordChannel(int32_t layer, int32_t channel) override;
    int32_t SetTexGenReflection(int32_t layer) override;
    int32_t SetTexGenPosition(int32_t layer) override;
    int32_t SetTexGenNormal(int32_t layer) override;
    int32_t SetTexGenSphere(int32_t layer) override;
    int32_t SetTexGenSphereView(int32_t layer) override;

    // ---- buffers, streams and draws ----
    RenderVertexBuffer* CreateVertexBuffer(int32_t format, SAFEID& id) override;
    RenderFaceBuffer* CreateFaceBuffer(SAFEID& id) override;
    void UnbindBuffer(const SAFEID& id) override;
    // Binds a vertex buffer to a stream, uploading changed data, with its vertex format (without
    // programs: its vertex code); the current buffer again costs one comparison.
    bool SetVertexBuffer(const SAFEID& id, int32_t stream) override;
    // Binds an index buffer and the base vertex for the indexed draws that follow. The base vertex
    // is stored whatever follows; an unknown id unbinds the indices (reported).
    bool SetFaceBuffer(const SAFEID& id, int32_t baseVertex) override;
    // Unbind when current (buffers call these before a lock or a release).
    void UnsetVertexBuffer(const SAFEID& id);
    void UnsetFaceBuffer(const SAFEID& id);
    // Stream set to null; the caches are left as they are.
    bool UnsetStreamSource(uint32_t stream);
    void ResetStreams() override;
    // Each draw counts its primitives and one draw call on success; a failure is reported.
    // RenderTriangleList draws from the bound vertex buffer.
    bool RenderTriangleList(uint32_t firstVertex, uint32_t triangles) override;
    bool RenderIndexTriangleList(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstTriangle,
                                 uint32_t triangles) override;
    bool RenderIndexTriangleStrip(uint32_t lowestIndex, uint32_t vertexCount, uint32_t firstIndex,
                                  uint32_t triangles) override;
    bool RenderIndexTriangleListFM(const void* vertices, const uint16_t* indices, uint32_t vertexCount,
                                   uint32_t triangles, uint32_t stride) override;
    // Point sprites from memory (PointSprite vertices, 24 bytes); ends with ResetStreams.
    bool RenderPointSprites(uint32_t count, const void* vertices) override;
    // The full-screen quad, made on first use and kept until the device goes; ends with ResetStreams.
    // (The base's second entry, RenderScreenQuadAlt, draws this same quad.)
    void RenderScreenQuad() override;
    // ---- programs ----
    // The program (an ISHADERPROGRAMDX9) gives its permutation for the current key, masked to
    // the bits that shader kind reads. Constants are uploaded on every call, also when the
    // program stays; the device is told only when the program or key changed. False with shader
    // version 0, and for a program without permutation (reported).
    bool SetVertexShader(RESOURCEMASTER* program) override;
    // The same for pixel programs. Null unsets the pixel shader (true); a program without
    // permutation changes nothing (false, the program bound before stays).
    bool SetPixelShader(RESOURCEMASTER* program) override;
    // The keys a program is asked with: for vertex programs only the bits they read (fewer below
    // shader model 3), for pixel programs all but the vertex word.
    SHADERKEY VertexShaderKey() const;
    SHADERKEY PixelShaderKey() const;
    static constexpr uint32_t kVertexKeyLightMask = 0xFF7F97FFu;
    static constexpr uint32_t kVertexKeyPixelMask = 0xBFF00F1Au;
    static constexpr uint32_t kVertexKeyLightMaskBelow3 = 0xFF7FFFFFu; // no vertical fog before 3
    void ClearOverrideShaders() override { SetOverrideShaders(nullptr, nullptr); }
    // Position of the first custom constant of that name (letter case ignored) in index. The list
    // stays empty (nothing registers custom constants), so program bindings fall through to the
    // named constant table.
    bool FindCustomConstant(const char* name, int32_t& index) const;
    RESOURCEMASTER* GetCurrentVertexProgram() const { return m_vertexProgram; }
    RESOURCEMASTER* GetCurrentPixelProgram() const { return m_pixelProgram; }

    const SAFEID& GetCurrentVertexBuffer() const { return m_currentVertexBuffer; }
    const SAFEID& GetCurrentFaceBuffer() const { return m_currentFaceBuffer; }
    int32_t GetBaseVertex() const { return m_baseVertex; }

    // Script commands.
    void CmdIsShader3(SRESULT& result, const CMDARGS& args);
    void CmdIsShader2(SRESULT& result, const CMDARGS& args);
    void CmdReloadTextures(SRESULT& result, const CMDARGS& args);
    void CmdSetGamma(SRESULT& result, const CMDARGS& args);
    void CmdResetGamma(SRESULT& result, const CMDARGS& args);
    void CmdTrue(SRESULT& result, const CMDARGS& args);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

protected:
    // Steps of a reset that reach outside the device, one slot each so that they keep their order.
    // The registry's resources drop their device objects when it is lost and rebuild them after.
    virtual void NotifyDeviceLost();
    virtual void NotifyDeviceReset();
    virtual void ResizeWindow(int width, int height);

private:
    void SetupShadow(LIGHTRESOURCE& light, uint32_t slot, bool lightmapped);
    void SetupProjector(LIGHTRESOURCE& light, uint32_t slot);
    // Binds a 1 x 1 white texture of the renderer's own (made at first use) on a stage.
    void BindWhite(int32_t stage);
    void BuildGammaRamp();
    const DISPLAYMODEDX9* FindCreationMode(int32_t depth, bool full) const;
    const DISPLAYMODEDX9* LargestFullScreenMode(int32_t depth) const;
    void FetchSurfaces();
    void ReleaseSurfaces();

    int32_t m_pixelGPR = 96;
    uint32_t m_useCG = 0;
    uint32_t m_presentFlags = 0;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_depthStencil = nullptr;
    D3DFORMAT m_backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
    D3DFORMAT m_shadowMapFormat = D3DFMT_UNKNOWN;
    D3DCAPS9 m_deviceCaps;
    D3DADAPTER_IDENTIFIER9 m_identifier;
    std::string m_adapterName; // upper case
    uint32_t m_adapterOrdinal = 0;
    D3DPRESENT_PARAMETERS m_present;
    bool m_deviceLost = true;
    bool m_resetRequested = false;
    D3DMULTISAMPLE_TYPE m_multiSample = D3DMULTISAMPLE_NONE;
    std::vector<DISPLAYMODEDX9> m_modes;
    uint8_t m_gamma[3] = {127, 127, 127};
    D3DGAMMARAMP m_ramp;
    IDirect3DVertexBuffer9* m_r2vbDummy = nullptr;
    IDirect3DTexture9* m_whiteTexture = nullptr; // managed: kept across resets
    char m_maxSkinMatrixText[16] = "0";
    // Releases at once, or queues for the end of the frame; under the release lock.
    template <class OBJECT>
    void ReleaseOrQueue(OBJECT* object, bool now, std::vector<OBJECT*>& queue);
    // Guarded by releaseLock.
    std::vector<IDirect3DSurface9*> m_surfaceReleases;
    std::vector<IDirect3DTexture9*> m_textureReleases;
    std::vector<IDirect3DBaseTexture9*> m_baseTextureReleases;
    std::map<std::string, IDirect3DTexture9*> m_sharedTargets;

    // What was set on the device last (see ResetStateCache).
    VERTEXDECLARATIONSDX9 m_declarations;
    int32_t m_vertexFormat = 0;
    int32_t m_blendMode = BLEND_NONE;
    uint32_t m_pendingLightBits = 0; // what the light loop's last batch left
    int8_t m_zTest = -1; // -1: neither, so the next call reaches the device
    int8_t m_zWrite = -1;
    int32_t m_depthFunc = -1;
    int32_t m_cullMode = 3; // no mode
    int32_t m_alphaRef = -2;
    int8_t m_specular = -1;
    SAFEID m_currentVertexBuffer;
    SAFEID m_currentFaceBuffer;
    int32_t m_baseVertex = -1;
    // The screen quad's device objects; null until first drawn.
    IDirect3DVertexBuffer9* m_quadVertices = nullptr;
    IDirect3DIndexBuffer9* m_quadIndices = nullptr;
    IDirect3DVertexDeclaration9* m_quadDeclaration = nullptr;

    bool m_inScene = false;
    int32_t m_activeMrtSlots[kMrtSlots] = {-1, -1, -1, -1, -1};
    // The viewport of a pass's render area (fractions of the display area, centred in the back
    // buffer); false, nothing set, when the pass has none, for the caller's fallback.
    bool SetAreaViewport(RENDERPASS* pass);
    // Projection of the pass's camera (else the active one) into the block; lighting on.
    void TakePassProjection(RENDERPASS* pass);
    // The clear flags of the current pass (target, depth, stencil) with the first-clear rule: the
    // first clear of the program always clears the target too.
    uint32_t PassClearFlags(bool firstClearRule);
    D3DCOLOR ClearColorWord() const;

    TEXTUREBASE* m_stageTextures[kStageCount] = {};
    TEXTUREMASTER* m_renderingInto = nullptr;             // not owned
    TEXTUREMASTER* m_vertexTextures[kVertexSamplers] = {}; // not owned; identity only
    SHADERKEY m_vertexProgramKey;
    RESOURCEMASTER* m_vertexProgram = nullptr; // not owned
    SHADERKEY m_pixelProgramKey;
    RESOURCEMASTER* m_pixelProgram = nullptr; // not owned

    // Records of custom shader constants: a word, the name and a further word.
    struct CUSTOMCONSTANT {
        uint32_t kind = 0;
        std::string name;
        uint32_t value = 0;
    };
    std::vector<CUSTOMCONSTANT> m_customConstants;
    // Sets a stage's coordinate index and transform flags (shader version 0) and stores the index
    // (layers 0 and 1; others clamped); answers the index it replaced.
    int32_t SetFixedTexCoord(int32_t layer, uint32_t index, uint32_t flags);

    // For a vertex program the camera's position, direction and clip distances into the block
    // first; then every binding's registers.
    void UploadConstants(const SHADERPERMUTATIONDX9& permutation, bool vertex);
    bool MakeScreenQuad();
    void ReleaseScreenQuad();
    // Counts a successful draw (its primitives and one call in the frame statistics); reports a
    // failed one.
    bool Counted(HRESULT hr, const char* where, uint32_t primitives);
};

// Called once by the game's registration step, before the game installs its own factories:
// the class-registration and pass-mask callbacks, the renderer and pass factories, the texture
// factory and the program, texture and material kinds.
void InstallDirect3D9Platform();
void ShutdownDirect3D9Platform();
void RegisterDirect3D9Runners();
void RegisterDirect3D9PassMasks();

} // namespace vossik

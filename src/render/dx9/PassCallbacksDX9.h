#pragma once
// The Direct3D 9 layer's post-process pass callbacks, made by name by RENDERERDX9::CreateCallback:
// a three-stage bloom with focus blur, a four-tap (Kawase) bloom, motion blur, depth of field and
// a debug view of the shadow map. Each works on named render targets found through the texture
// manager (a missing one makes it do nothing) and on programs looked up once per callback.
// Rendering thread only.
#include "math/Matrix4.h"
#include "render/device/RenderPass.h"

#include <functional>
#include <string>
#include <vector>

namespace vossik {

class RENDERERDX9;
class APISHADERMASTER;
class IDirect3DSurface9;

// What the callbacks share: targets held with one use each, programs by name, the common states.
class RCBDX9 : public RENDERPASSCALLBACK {
public:
    explicit RCBDX9(RENDERPASS* owner) { pass = owner; }
    // Releases the targets' uses.
    ~RCBDX9() override;

    // The texture template of the render target of that name with one use added; null (nothing
    // held) when no render target bears the name.
    TEXTUREMASTER* HoldTarget(const char* name);
    // The program of that name, looked up on first use and kept (a miss too).
    APISHADERMASTER* Program(const char* name);
    // Vertex format 4, both keys cleared, culling, depth test and depth write off.
    static void CommonStates(RENDERERDX9& r);
    // Sets both programs; when the device refuses them and both have default options, the
    // default permutations serve the current keys.
    static bool SetPrograms(RENDERERDX9& r, APISHADERMASTER* vs, APISHADERMASTER* ps);
    // Linear stretch copy of the back buffer (source null) or of a texture's level 0 into a texture's
    // level 0; false when a surface is missing.
    static bool StretchCopy(TEXTUREMASTER* source, TEXTUREMASTER* dest);
    // Draw into a target (cleared to black when asked) and back.
    static bool BeginTarget(RENDERERDX9& r, TEXTUREMASTER* target, bool clearBlack);
    static void EndTarget(RENDERERDX9& r, TEXTUREMASTER* target);
    // A two-triangle strip of four screen vertices (x, y; u, v), depth 0.5, w 1, white.
    static void DrawQuad(const float corners[4][4]);

    const std::vector<TEXTUREMASTER*>& Held() const { return m_held; }

private:
    std::vector<TEXTUREMASTER*> m_held;
    std::vector<std::pair<std::string, APISHADERMASTER*>> m_programs;
};

// Blends the previous frame (kept in "MotionBlurTex") over the new one by BlurIntensity.
class RCBMOTIONBLUR : public RCBDX9 {
public:
    explicit RCBMOTIONBLUR(RENDERPASS* owner);
    bool PrePass(RENDERPASS* pass) override;
    void PostPass(RENDERPASS*) override {}
    bool GetSkipNextDraw() const { return m_skipNextDraw; }
    void SetSkipNextDraw(bool on) { m_skipNextDraw = on; }

private:
    bool m_skipNextDraw = false;
    TEXTUREMASTER* m_texture = nullptr;
};

// Bright pass, ping-pong four-tap blurs with growing offsets, additive final.
class RCBKAWASEBLOOM : public RCBDX9 {
public:
    // Also sets the renderer's threshold 0.4, blend factor 1.0 and six passes.
    explicit RCBKAWASEBLOOM(RENDERPASS* owner);
    bool PrePass(RENDERPASS*) override { return m_tex[0] && m_tex[1] && m_tex[2]; }
    void PostPass(RENDERPASS* pass) override;
    float GetThreshold() const { return m_threshold; }
    float GetBlendFactor() const { return m_blendFactor; }
    int32_t GetPasses() const { return m_passes; }

private:
    TEXTUREMASTER* m_tex[3] = {};
    float m_threshold = 0.4f;
    float m_blendFactor = 1.0f;
    int32_t m_passes = 6;
};

// The pass draws a blur-amount image; the scene is then mixed with its blurred copy by it.
class RCBDEPTHOFFIELD : public RCBDX9 {
public:
    explicit RCBDEPTHOFFIELD(RENDERPASS* owner);
    bool PrePass(RENDERPASS* pass) override;
    void PostPass(RENDERPASS* pass) override;

private:
    TEXTUREMASTER* m_original = nullptr;
    TEXTUREMASTER* m_depth = nullptr;
    TEXTUREMASTER* m_blur = nullptr;
};

// Bright filter, gaussian blurs and composition of scene, bloom and focus blur.
class RCBBLOOM3 : public RCBDX9 {
public:
    explicit RCBBLOOM3(RENDERPASS* owner) : RCBDX9(owner) {}
    bool PrePass(RENDERPASS* pass) override;
    void PostPass(RENDERPASS* pass) override;
    bool TargetsFound() const { return m_targetsFound; }
    // The 3 x 3 weighted kernel of the blur passes with that spread: per tap its x and y offset, its
    // weight and the spread.
    static void GaussianKernel(VECTOR4 out[9], float spread);
    // The texel grid of a width x height scene: (x_j, y_i, length, 0) at j * 3 + i.
    static void BrightFilterKernel(VECTOR4 out[9], int32_t width, int32_t height);

private:
    bool RunChain(RENDERERDX9& r);
    TEXTUREMASTER* m_scene = nullptr;
    TEXTUREMASTER* m_brightPass = nullptr;
    TEXTUREMASTER* m_pass1 = nullptr;
    TEXTUREMASTER* m_pass2 = nullptr;
    TEXTUREMASTER* m_focus = nullptr;
    bool m_targetsFound = false;
};

// The selected light's shadow map in the screen's upper-right corner, with the main camera's
// frustum as seen from the light.
class RCBDEBUGSHADOWMAP : public RCBDX9 {
public:
    explicit RCBDEBUGSHADOWMAP(RENDERPASS* owner) : RCBDX9(owner) {}
    // What the view needs of the light manager's first selected light.
    struct SELECTEDLIGHT {
        TEXTUREMASTER* shadowMap = nullptr;
        MATRIX4 viewProjection; // of the light's shadow camera
    };
    // Answers the first selected light; false when none. The renderer installs FirstSelectedLight.
    static std::function<bool(SELECTEDLIGHT&)> s_selectedLight;
    // Entry 0 of the light manager's frame table: its shadow map and its shadow camera's
    // view-projection (the identity while it has no camera).
    static bool FirstSelectedLight(SELECTEDLIGHT& light);

    bool PrePass(RENDERPASS* pass) override;
    void PostPass(RENDERPASS* pass) override;
    // The frustum's near and far corners in the corner quad (x, y, z), as last drawn.
    static void FrustumCorners(const MATRIX4& inverseCameraViewProjection, const MATRIX4& lightViewProjection,
                               VECTOR3 out[8]);
};

} // namespace vossik

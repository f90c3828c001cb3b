#pragma once
// The game's bloom pass callback: before its pass draws, the scene target is filtered for its
// bright parts, scaled down twice, blurred at three scales and composed with the scene onto the
// back buffer; without a level's bloom the scene is copied as it is. Its three attributes are
// stored and copied only. Main thread (the frame's rendering path).
#include "core/objects/AttInfo.h"
#include "math/Vector.h"
#include "render/device/RenderPass.h"
#include "render/device/TextureFilter.h"

namespace vossik {

class APISHADERMASTER;
class RENDERERDX9;
class TEXTUREMASTER;
struct LEVELRENDERVALUES;

class BLOOMBC : public RENDERPASSCALLBACK {
public:
    explicit BLOOMBC(RENDERPASS* owner = nullptr) { pass = owner; }
    // The held targets lose their uses.
    ~BLOOMBC() override;
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;

    // Fetches the targets on the first call, sets the full-screen states and draws; always true.
    bool PrePass(RENDERPASS*) override;
    // Wrap addressing on stages 0 and 1 again, and the wireframe fill when the renderer uses it.
    void PostPass(RENDERPASS*) override;
    // The full chain (bright filter, two downscales, three separable blurs, the compose onto the
    // back buffer), or the simple path without a game, a level or a positive bloom factor.
    bool RenderBloomScene();
    // The scene onto the back buffer unchanged, texel for texel (no filtering): the path when
    // post-processing is off or its values cannot be used.
    bool RenderSimpleScene();
    // The three values through the setters; false from anything but a BLOOMBC.
    bool CopyFrom(CMDBASE* source) override;

    TEXTUREFILTER GetFinalComposeSceneFiltering() const { return m_sceneFiltering; }
    virtual void SetFinalComposeSceneFiltering(TEXTUREFILTER v) { m_sceneFiltering = v; }
    TEXTUREFILTER GetFinalComposeBrightFiltering() const { return m_brightFiltering; }
    virtual void SetFinalComposeBrightFiltering(TEXTUREFILTER v) { m_brightFiltering = v; }
    int32_t GetAuraLevel() const { return m_auraLevel; }
    virtual void SetAuraLevel(int32_t v) { m_auraLevel = v; }

    enum TARGET {
        SCENE,
        BLOOMANDFOCUS,
        BRIGHTFILTER,
        DOWNSCALE2,
        DOWNSCALE4,
        DOWNSCALE8,
        BLUR1H,
        BLUR1V,
        BLUR2H,
        BLUR2V,
        BLUR4H,
        BLUR4V,
        BLUR8H,
        BLUR8V,
        kTargetCount
    };
    static const char* const kTargetNames[kTargetCount];
    TEXTUREMASTER* GetTarget(int32_t i) const { return i >= 0 && i < kTargetCount ? m_targets[i] : nullptr; }
    bool TargetsReady() const { return m_targetsReady; }

    // The nine taps of one blur pass along one axis over a source of that size, k from -4 to 4: x
    // and y the offset in texture units, z the weight; the fourth components are left as they are.
    static void BlurTaps(VECTOR4 taps[9], bool horizontal, float sourceWidth, float sourceHeight,
                         const LEVELRENDERVALUES& level);
    // The programs, tap tables and texel sizes all bloom callbacks share are forgotten, as at the
    // start of the program (for tests) or when the renderer's set is rebuilt.
    static void ForgetSharedState();

    static ATTINFO s_attributes[];

private:
    // Binds a pair, looking up the names still missing; reports the pair when one stays missing.
    static void BindPrograms(RENDERERDX9& r, int32_t pair, const char* where);
    void Downscale(RENDERERDX9& r, int32_t step, TEXTUREMASTER* source, TEXTUREMASTER* dest);
    void Blur(RENDERERDX9& r, const LEVELRENDERVALUES& level, TEXTUREMASTER* source, TEXTUREMASTER* dest,
              bool horizontal);

    TEXTUREMASTER* m_targets[kTargetCount] = {};
    bool m_targetsReady = false;
    TEXTUREFILTER m_sceneFiltering = FILTER_TRILINEAL;
    TEXTUREFILTER m_brightFiltering = FILTER_TRILINEAL;
    int32_t m_auraLevel = 3;
};

} // namespace vossik

#pragma once
#include "Resources/BgLoaderMaster.h"
#include "Resources/ResourceMaster.h"
#include "core/AttInfo.h"
#include "core/EngineRunners.h"
#include "core/Rgb.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vossik {

class RENDEROBJECT;

// A material template: how a surface is drawn (its shader type, depth and fog switches,
// culling, diffuse layers, colours, filtering, render passes). Stand-in until materials select
// shaders: it keeps the attributes and is ready at once (load state 3); uses are counted by id
// and Render draws the object once per pass without setting device states.
class SHADERMASTER : public RESOURCEMASTER {
public:
    enum Type : int32_t { TYPE_COMPOSITE = 0, TYPE_MULTILAYER = 1, TYPE_SPECIAL = 2 };
    enum Culling : int32_t { CULL_NONE = 0, CULL_CLOCK = 1, CULL_COUNTERCLOCK = 2 };
    enum Filtering : int32_t { FILTER_NONE = 0, FILTER_LINEAL, FILTER_BILINEAL, FILTER_TRILINEAL, FILTER_ANISOTROPIC };
    static constexpr int kDiffuseLayers = 4;

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::SHADERMASTER)

    void SetType(int32_t v) { m_type = v; Record("SetType", v); }
    void SetZWrite(bool v) { m_zWrite = v; }
    void SetZTest(bool v) { m_zTest = v; }
    void SetFog(bool v) { m_fog = v; }
    void SetLighting(bool v) { m_lighting = v; Record("SetLighting", v); }
    void SetCulling(int32_t v) { m_culling = v; Record("SetCulling", v); }
    // Element `index` (0 to kDiffuseLayers - 1) of the diffuse layer texture names.
    void SetLayersDiffuseName(int32_t index, const char* name);
    void SetDiffuseColor(RGB v) { m_diffuse = v; }
    void SetDiffuseAlpha(int32_t v) { m_diffuseAlpha = v; }
    void SetAmbientColor(RGB v) { m_ambient = v; }
    void SetSpecularColor(RGB v) { m_specular = v; }
    void SetEmissiveColor(RGB v) { m_emissive = v; }
    void SetSpecularPowerValue(float v) { m_specularPower = v; }
    void SetBloomFactor(float v) { m_bloom = v; }
    void SetFiltering(int32_t v) { m_filtering = v; }
    void SetRenderPassesFlags(int32_t v) { m_passes = v; }

    int32_t GetType() const { return m_type; }
    bool GetZWrite() const { return m_zWrite; }
    bool GetZTest() const { return m_zTest; }
    bool GetFog() const { return m_fog; }
    bool GetLighting() const { return m_lighting; }
    int32_t GetCulling() const { return m_culling; }
    const char* GetLayersDiffuseName(int32_t index) const;
    RGB GetDiffuseColor() const { return m_diffuse; }
    int32_t GetDiffuseAlpha() const { return m_diffuseAlpha; }
    RGB GetAmbientColor() const { return m_ambient; }
    RGB GetSpecularColor() const { return m_specular; }
    RGB GetEmissiveColor() const { return m_emissive; }
    float GetSpecularPowerValue() const { return m_specularPower; }
    float GetBloomFactor() const { return m_bloom; }
    int32_t GetFiltering() const { return m_filtering; }
    int32_t GetRenderPassesFlags() const { return m_passes; }

    // ---- uses and drawing ----
    // The material of a template id with one more use; null when the id names no material.
    // Any thread.
    static SHADERMASTER* AcquireById(const SAFEID& id);
    // One use less; nothing when the id names no material.
    static void ReleaseById(const SAFEID& id);
    // One use less; "releasing %s with no references!" when it has none.
    void Release();
    int32_t GetUseCount() const { return m_uses.load(std::memory_order_relaxed); }
    // Cleared for materials that blend: sub-meshes drawn with them are not opaque.
    bool IsOpaque() const { return m_opaque; }
    void SetOpaque(bool v) { m_opaque = v; }
    int32_t GetPassCount() const { return m_passCount; }
    void SetPassCount(int32_t n) { m_passCount = n < 0 ? 0 : n; }
    // Sets up each pass and has the object draw its geometry once per pass. Main thread.
    virtual void Render(RENDEROBJECT* object, float opacity);
    int32_t renderCount = 0; // Render calls, for statistics

    // ---- set-up record ----
    void OnCreate() override;
    // "SetType(1) SetLighting(1) SetCulling(2) OnCreate": the set-up calls in order, for the
    // code that makes materials (until materials select shaders). Written by the thread that
    // made the material, read once it is published.
    const std::string& GetSetupRecord() const { return m_setupRecord; }
    // ---- flip book, default pass mask and loading (for decals and mesh templates) ----
    // The flip-book grid: columns across, rows down (each at least 1). The slot-0 texture's size
    // in texels insets every cell by half a texel when both sides are above 1 (0: no inset).
    void SetFlipBookGrid(int32_t columns, int32_t rows);
    void SetFlipBookTextureSize(int32_t width, int32_t height);
    int32_t GetFlipBookColumns() const { return m_flipColumns; }
    int32_t GetFlipBookRows() const { return m_flipRows; }
    // The cell of a frame (taken modulo columns x rows, negative frames wrapping forward) as
    // uv[0] left u, uv[1] right u, uv[2] top v, uv[3] bottom v.
    void GetFlipBookFrameUV(int32_t frame, float uv[4]) const;
    // The pass (layer) mask of the material; mesh templates asked for mask 0 take it. 1 by default.
    uint32_t GetDefaultPassMask() const { return m_defaultPassMask; }
    void SetDefaultPassMask(uint32_t mask) { m_defaultPassMask = mask; }
    uint32_t GetLayerMask() const { return m_defaultPassMask; }
    // Marks the material loading and queues its loader, which marks it loaded; others wait for it
    // through GetLoader. Main thread.
    void StartLoading();
    BGLOADERMASTER* GetLoader() const { return m_loader.get(); }
    BGLOADINGITEM* GetLoadingItem() override;

    static ATTINFO s_attributes[];
    static const char kTypeNames[4][kEnumNameField];
    static const char kCullingNames[4][kEnumNameField];
    static const char kFilteringNames[6][kEnumNameField];

private:
    int32_t m_type = TYPE_COMPOSITE;
    bool m_zWrite = true;
    bool m_zTest = true;
    bool m_fog = true;
    bool m_lighting = true;
    int32_t m_culling = CULL_COUNTERCLOCK;
    std::string m_layers[kDiffuseLayers];
    RGB m_diffuse{255, 255, 255};
    int32_t m_diffuseAlpha = 255;
    RGB m_ambient{255, 255, 255};
    RGB m_specular{};
    RGB m_emissive{};
    float m_specularPower = 0;
    float m_bloom = 0;
    int32_t m_filtering = FILTER_TRILINEAL;
    int32_t m_passes = 1;
    std::atomic<int32_t> m_uses{0};
    bool m_opaque = true;
    int32_t m_passCount = 1;
    std::string m_setupRecord;

    void Record(const char* call, int32_t value);
    int32_t m_flipColumns = 1;
    int32_t m_flipRows = 1;
    int32_t m_flipTextureWidth = 0;
    int32_t m_flipTextureHeight = 0;
    uint32_t m_defaultPassMask = 1;
    std::unique_ptr<BGLOADERMASTER> m_loader; // made by StartLoading; goes first, stopping its load
};

} // namespace vossik

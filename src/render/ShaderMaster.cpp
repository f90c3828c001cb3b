/*
 * Keeps a material's attributes, counts its uses and draws an object once per pass. The attribute
 * table exposes the getters and setters by name, while some setters and OnCreate also append to
 * the set-up record. Uses are taken and given back through an atomic counter, by id or directly.
 * Loading goes through a loader the material owns, which only marks it loaded.
 */
#include "render/ShaderMaster.h"

#include "core/ErrorLog.h"
#include "core/IResources.h"
#include "core/Kernel.h"
#include "render/RenderObject.h"

#include <cstdint>

namespace vossik {

// Positions must match the enum values: index 2, "counterclock", is CULL_COUNTERCLOCK.
const char SHADERMASTER::kTypeNames[4][kEnumNameField] = {"Composite", "MultiLayer", "Special", ""};
const char SHADERMASTER::kCullingNames[4][kEnumNameField] = {"none", "clock", "counterclock", ""};
const char SHADERMASTER::kFilteringNames[6][kEnumNameField] = {"none", "lineal", "bilineal", "trilineal",
                                                               "anisotropic", ""};

ATTINFO SHADERMASTER::s_attributes[] = {
    VSK_ATT(SHADERMASTER, "Type", ATT_ENUM, GetType, SetType, 1, kTypeNames[0]),
    VSK_ATT(SHADERMASTER, "ZWrite", ATT_BOOL, GetZWrite, SetZWrite),
    VSK_ATT(SHADERMASTER, "ZTest", ATT_BOOL, GetZTest, SetZTest),
    VSK_ATT(SHADERMASTER, "Fog", ATT_BOOL, GetFog, SetFog),
    VSK_ATT(SHADERMASTER, "Lighting", ATT_BOOL, GetLighting, SetLighting),
    VSK_ATT(SHADERMASTER, "Culling", ATT_ENUM, GetCulling, SetCulling, 1, kCullingNames[0]),
    VSK_ATT(SHADERMASTER, "LayersDiffuseName", ATT_BUFFER, GetLayersDiffuseName, SetLayersDiffuseName,
            SHADERMASTER::kDiffuseLayers),
    VSK_ATT(SHADERMASTER, "DiffuseColor", ATT_RGB, GetDiffuseColor, SetDiffuseColor),
    VSK_ATT(SHADERMASTER, "DiffuseAlpha", ATT_INT, GetDiffuseAlpha, SetDiffuseAlpha),
    VSK_ATT(SHADERMASTER, "AmbientColor", ATT_RGB, GetAmbientColor, SetAmbientColor),
    VSK_ATT(SHADERMASTER, "SpecularColor", ATT_RGB, GetSpecularColor, SetSpecularColor),
    VSK_ATT(SHADERMASTER, "EmissiveColor", ATT_RGB, GetEmissiveColor, SetEmissiveColor),
    VSK_ATT(SHADERMASTER, "SpecularPowerValue", ATT_FLOAT, GetSpecularPowerValue, SetSpecularPowerValue),
    VSK_ATT(SHADERMASTER, "BloomFactor", ATT_FLOAT, GetBloomFactor, SetBloomFactor),
    VSK_ATT(SHADERMASTER, "Filtering", ATT_ENUM, GetFiltering, SetFiltering, 1, kFilteringNames[0]),
    VSK_ATT(SHADERMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    ATTINFO{},
};

void SHADERMASTER::SetLayersDiffuseName(int32_t index, const char* name)
{
    // An index out of range is ignored, and a null name clears the layer.
    if (index >= 0 && index < kDiffuseLayers)
        m_layers[index] = name ? name : "";
}

// The pointer refers to the stored string, so it holds only until that layer is set again.
const char* SHADERMASTER::GetLayersDiffuseName(int32_t index) const
{
    return index >= 0 && index < kDiffuseLayers ? m_layers[index].c_str() : "";
}

SHADERMASTER* SHADERMASTER::AcquireById(const SAFEID& id)
{
    auto* material = g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr;
    if (material)
        material->m_uses.fetch_add(1, std::memory_order_relaxed);
    return material;
}

void SHADERMASTER::ReleaseById(const SAFEID& id)
{
    if (auto* material = g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr)
        material->Release();
}

void SHADERMASTER::Release()
{
    // The count must never drop below zero, so it is lowered by compare-and-exchange instead of a
    // plain subtraction. A failed exchange reloads uses and the check runs again: if two threads
    // release a count of 1, one brings it to 0 and the other then sees 0 and logs the error.
    int32_t uses = m_uses.load(std::memory_order_relaxed);
    do {
        if (uses <= 0) {
            ERRORLOG::LogError("releasing %s with no references!", FullName());
            return;
        }
    } while (!m_uses.compare_exchange_weak(uses, uses - 1, std::memory_order_relaxed));
}

void SHADERMASTER::OnCreate()
{
    RESOURCEMASTER::OnCreate();
    m_setupRecord += m_setupRecord.empty() ? "OnCreate" : " OnCreate";
}

void SHADERMASTER::Record(const char* call, int32_t value)
{
    if (!m_setupRecord.empty())
        m_setupRecord += ' ';
    m_setupRecord += call;
    m_setupRecord += '(' + std::to_string(value) + ')';
}

void SHADERMASTER::Render(RENDEROBJECT* object, float opacity)
{
    // Calls without an object are counted too.
    ++renderCount;
    if (!object)
        return;
    for (int32_t pass = 0; pass < m_passCount; ++pass)
        object->RenderGeometry();
}

// ---- flip book and loading ----

namespace {

// Loads nothing: the material's data are ready once its turn comes.
class MATERIALLOADER : public BGLOADERMASTER {
public:
    explicit MATERIALLOADER(SHADERMASTER* material) : m_material(material) {}
    // Stopped here because by the time the base destructor runs, this class's LoadInBackground
    // override and m_material are gone.
    ~MATERIALLOADER() override { StopBgLoading(); }
    void LoadInBackground() override { m_material->loadState = kMasterLoaded; }
    const char* GetLoadName() override { return m_material->FullName(); }

private:
    SHADERMASTER* m_material;
};

} // namespace

void SHADERMASTER::SetFlipBookGrid(int32_t columns, int32_t rows)
{
    // At least 1 each, since GetFlipBookFrameUV divides by both and takes the frame modulo their
    // product.
    m_flipColumns = columns < 1 ? 1 : columns;
    m_flipRows = rows < 1 ? 1 : rows;
}

void SHADERMASTER::SetFlipBookTextureSize(int32_t width, int32_t height)
{
    m_flipTextureWidth = width;
    m_flipTextureHeight = height;
}

void SHADERMASTER::GetFlipBookFrameUV(int32_t frame, float uv[4]) const
{
    // Widened to 64 bits so that the product of two large int32 sides does not overflow.
    const int64_t columns = m_flipColumns, rows = m_flipRows;
    const int64_t cells = columns * rows;
    // The remainder of a negative frame is negative in C++, hence the added cells and second
    // modulo. On a 4 x 2 grid frame -1 gives -1, then 7: column 3, row 1, so u runs 0.75 to 1 and
    // v 0.5 to 1.
    const int64_t n = ((int64_t(frame) % cells) + cells) % cells;
    float left = float(n % columns) / float(columns);
    float right = left + 1.0f / float(columns);
    float top = float(n / columns) / float(rows);
    float bottom = top + 1.0f / float(rows);
    // Moving each edge in by half a texel keeps filtering from blending in the neighbouring cell.
    // For a 256-texel width, 0.75 becomes about 0.75195.
    if (m_flipTextureWidth > 1 && m_flipTextureHeight > 1) {
        left += 0.5f / float(m_flipTextureWidth);
        right -= 0.5f / float(m_flipTextureWidth);
        top += 0.5f / float(m_flipTextureHeight);
        bottom -= 0.5f / float(m_flipTextureHeight);
    }
    uv[0] = left;
    uv[1] = right;
    uv[2] = top;
    uv[3] = bottom;
}

void SHADERMASTER::StartLoading()
{
    // The loader is made once and reused by later calls.
    if (!m_loader)
        m_loader = std::make_unique<MATERIALLOADER>(this);
    // Marked before queuing, as the loader may finish on another thread at once and its loaded
    // state must not be overwritten.
    MarkLoading();
    m_loader->QueueBgLoading();
}

BGLOADINGITEM* SHADERMASTER::GetLoadingItem()
{
    // Null until StartLoading has run for the first time.
    return m_loader ? m_loader->LoadingItem() : nullptr;
}

} // namespace vossik

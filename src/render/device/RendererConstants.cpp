// The renderer's side of the constant block: slot access, the camera's matrices, fog, override
// programs, texture-coordinate generation bits and the skin-matrix count.
#include "render/device/Renderer.h"

#include "Scene/Camera.h"
#include "core/base/ErrorLog.h"

#include <cstring>

namespace vossik {

// Ids below TRANSFORM_MATRIXCOUNT take 16 floats (64 bytes) and other ids one vector of 4 (16
// bytes), so values must hold at least that many. A null source, or an id for which GetMatrix has
// no slot, changes nothing.
void RENDERER::SetMatrix(int32_t id, const float* values)
{
    float* slot = GetMatrix(id);
    if (!slot || !values)
        return;
    std::memcpy(slot, values, (id < TRANSFORM_MATRIXCOUNT ? 16 : 4) * sizeof(float));
}

// A null camera falls back to the render camera, then the main one; with none, the block keeps its
// previous matrices. Only view and projection are written: RenderPassObjects calls
// UpdateTransforms afterwards, once a reflection has mirrored the view.
void RENDERER::SetViewProjectionFromCamera(CAMERA* c)
{
    if (!c)
        c = m_renderCamera;
    if (!c)
        c = m_mainCamera;
    if (!c)
        return;
    if (c->viewStale)
        c->UpdateMatrices(false);
    m_constants->g_matView = c->view;
    // Tested apart from the view because RunPass marks just the projection stale when it changes
    // the aspect ratio.
    if (c->projectionStale)
        c->UpdateMatrices(false);
    m_constants->g_matProjection = c->projection;
}

void RENDERER::UpdateTransforms() { vossik::UpdateTransforms(*m_constants); }

// The block holds the colour in 0..1 and the range as start, end and their difference.
void RENDERER::SetFog(RGB color, float start, float end)
{
    fogColor = VECTOR4(float(color.r) / 255.0f, float(color.g) / 255.0f, float(color.b) / 255.0f, 1.0f);
    // A start of 10 and an end of 60 are stored as (10, 60, 50, 0).
    m_constants->g_pixelFogOptions = VECTOR4(start, end, end - start, 0.0f);
    if (fogEnabled)
        ApplyFog();
}

void RENDERER::SetFogColor(const RGB* color)
{
    if (color) {
        fogColorOverridden = true;
        fogColorOverride = VECTOR4(float(color->r) / 255.0f, float(color->g) / 255.0f, float(color->b) / 255.0f, 1.0f);
        m_constants->g_pixelFogColor = fogColorOverride;
    } else {
        // Null ends the override and brings back the colour last kept by SetFog, which an override
        // leaves untouched.
        fogColorOverridden = false;
        m_constants->g_pixelFogColor = VECTOR4(fogColor.x, fogColor.y, fogColor.z, 1.0f);
    }
    ApplyFog();
}

void RENDERER::SetOverrideShaders(RESOURCEMASTER* vertexProgram, RESOURCEMASTER* pixelProgram)
{
    if (vertexProgram && pixelProgram) {
        m_overrideVertexShader = vertexProgram;
        m_overridePixelShader = pixelProgram;
        m_overrideActive = true;
    } else {
        // One missing program is enough to switch the override off; the pair stored earlier is
        // kept, and ApplyOverrideShaders tests those pointers rather than this flag.
        m_overrideActive = false;
    }
}

void RENDERER::ApplyOverrideShaders()
{
    if (!m_overrideVertexShader || !m_overridePixelShader)
        return;
    SetVertexShader(m_overrideVertexShader);
    SetPixelShader(m_overridePixelShader);
}

int32_t RENDERER::SetTexCoordChannel(int32_t layer, int32_t channel)
{
    layer = ClampIndex(layer, 2);
    const int32_t previous = texCoordChannel[layer];
    texCoordChannel[layer] = channel;
    // Layer 0 has a key bit for channel 1 alone, while layer 1 sets one of two bits. Both are ORed
    // in, so bits already in the key stay.
    if (layer == 0) {
        if (channel == 1)
            vertexKey.vertex |= KEY_UV0_USESCHANNEL1;
    } else {
        vertexKey.vertex |= channel != 0 ? KEY_UV1_USESCHANNEL1 : KEY_UV1_USESCHANNEL0;
    }
    // Lets the caller put the earlier channel back.
    return previous;
}

int32_t RENDERER::AddTexGenBit(int32_t layer, uint32_t bit0, uint32_t bit1)
{
    layer = ClampIndex(layer, 2);
    vertexKey.vertex |= layer == 0 ? bit0 : bit1;
    return texCoordChannel[layer];
}

void RENDERER::SelectLightmapGroupColor(int32_t group) { m_constants->g_lightMapColor = GetLightmapGroupColor(group); }

void RENDERER::SetSkinMatrixCount(int32_t count)
{
    // The count is brought into range after logging: -3 becomes 0, and kMaxSkinMatrices + 1
    // becomes kMaxSkinMatrices.
    if (count < 0 || count > kMaxSkinMatrices) {
        ERRORLOG::LogError("%s> skin matrix count %d outside 0..%d, clamped", "RENDERER::SetSkinMatrixCount", count,
                           kMaxSkinMatrices);
        count = count < 0 ? 0 : kMaxSkinMatrices;
    }
    m_skinMatrixCount = count;
}

} // namespace vossik

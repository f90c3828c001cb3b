// Texture stages and vertex textures of the Direct3D 9 renderer.
#include "render/dx9/RendererDX9.h"

#include "core/base/ErrorLog.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/TextureBaseDX9.h"

#include <cstring>

namespace vossik {

namespace {

// Texel-size constants exist for the 16 pixel stages only (two stages a constant).
constexpr int32_t kTexelSizeStages = 16;

// The device texture behind a texture template, or null.
IDirect3DBaseTexture9* DeviceTexture(TEXTUREMASTER* t)
{
    // A null template, a template without a current texture and a texture of another class all end
    // as null here, since dynamic_cast passes null through.
    auto* base = t ? dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture()) : nullptr;
    return base ? base->GetD3DTexture() : nullptr;
}

} // namespace

bool RENDERERDX9::SetTexture(int32_t stage, TEXTUREMASTER* texture)
{
    if (stage < 0 || stage >= kStageCount)
        return false;
    // The answer is true although nothing is bound: the stage keeps its former texture.
    if (texture && texture == m_renderingInto)
        return true; // never sampled while it is the target
    if (!texture || !g_D3DDevice)
        return false;
    TEXTUREBASE* current = texture->GetCurrentTexture();
    if (!current)
        return false;
    // The cache compares the current texture, not the template, so a template that has moved on to
    // another texture is bound again.
    if (m_stageTextures[stage] == current)
        return true;
    auto* base = dynamic_cast<TEXTUREBASEDX9*>(current);
    IDirect3DBaseTexture9* device = base ? base->GetD3DTexture() : nullptr;
    if (!device)
        return false;
    g_D3DDevice->SetTexture(uint32_t(stage), device);
    m_stageTextures[stage] = current;
    // A zero width or height would divide by zero, so such a texture leaves the old constants in
    // place.
    if (stage < kTexelSizeStages && current->width && current->height) {
        // Stages 4 and 5 share the constant at offset 2. Stage 5 has half = 2, so a 256x128
        // texture writes 1/256 to z and 1/128 to w.
        float* slot = GetMatrix(TRANSFORM_TEXELSIZE01 + stage / 2);
        const int half = (stage & 1) * 2; // odd stages in z, w
        slot[half] = 1.0f / float(current->width);
        slot[half + 1] = 1.0f / float(current->height);
    }
    return true;
}

void RENDERERDX9::BindWhite(int32_t stage)
{
    if (stage < 0 || stage >= kStageCount || !g_D3DDevice)
        return;
    // Made on first use and then kept. If creation or locking fails, the stage stays as it was and
    // the next call tries again.
    if (!m_whiteTexture) {
        IDirect3DTexture9* made = nullptr;
        D3DLOCKED_RECT locked;
        if (FAILED(g_D3DDevice->CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &made, nullptr)) || !made)
            return;
        if (FAILED(made->LockRect(0, &locked, nullptr, 0))) {
            made->Release();
            return;
        }
        std::memset(locked.pBits, 0xFF, 4);
        made->UnlockRect(0);
        m_whiteTexture = made;
    }
    g_D3DDevice->SetTexture(uint32_t(stage), m_whiteTexture);
    m_stageTextures[stage] = nullptr; // no template's texture: the next one binds again
}

// Unbinds a stage.
void RENDERERDX9::UnbindStage(int32_t stage)
{
    if (stage < 0 || stage >= kStageCount)
        return;
    if (g_D3DDevice)
        g_D3DDevice->SetTexture(uint32_t(stage), nullptr);
    // Cleared even without a device, so a later SetTexture does not take the stage as already
    // bound.
    m_stageTextures[stage] = nullptr;
}

void RENDERERDX9::UnbindTexture(TEXTUREBASE* texture)
{
    if (!texture)
        return;
    // The search goes through all stages because one texture can sit on several. A pointer left
    // behind by a destroyed texture could match a new one at the same address, and SetTexture
    // would then skip the bind.
    for (int32_t stage = 0; stage < kStageCount; ++stage)
        if (m_stageTextures[stage] == texture)
            UnbindStage(stage);
}

bool RENDERERDX9::SetVertexTexture(int32_t sampler, TEXTUREMASTER* texture, const float info[4])
{
    if (sampler < 0 || sampler >= kVertexSamplers || !g_D3DDevice)
        return false;
    // This cache compares the template. With the same template again, the call ends here and info
    // is not read.
    if (texture == m_vertexTextures[sampler])
        return true;
    m_vertexTextures[sampler] = texture;
    if (info) {
        VECTOR4& target = GetShaderConstants()->g_displacementMapInfo;
        target = VECTOR4(info[0], info[1], info[2], info[3]);
    }
    IDirect3DBaseTexture9* device = DeviceTexture(texture);
    // The point-size state serves as a command channel on these devices, so the order counts:
    // enable, bind the map, route it to stream 1, then give that stream a source with a stride of
    // 4 bytes.
    if (caps[CAP_VERTEXTEXTURE] == 2) {
        // Render to vertex buffer: the displacement map feeds stream 1.
        g_D3DDevice->SetRenderState(D3DRS_POINTSIZE, kR2VBEnable);
        g_D3DDevice->SetTexture(D3DDMAPSAMPLER, device);
        g_D3DDevice->SetRenderState(D3DRS_POINTSIZE, kR2VBDmapToStream1);
        g_D3DDevice->SetStreamSource(1, GetR2VBDummyBuffer(), 0, 4);
        return true;
    }
    if (FAILED(g_D3DDevice->SetTexture(D3DVERTEXTEXTURESAMPLER0 + uint32_t(sampler), device))) {
        ERRORLOG::LogError("RENDERERDX9::SetVertexTexture - Could not set texture");
        // The template was cached before the bind; forgetting it lets the next call try again
        // instead of reporting success.
        m_vertexTextures[sampler] = nullptr;
        return false;
    }
    return true;
}

// Unbinds a vertex texture the same way.
bool RENDERERDX9::UnsetVertexTexture(int32_t sampler)
{
    if (sampler < 0 || sampler >= kVertexSamplers)
        return true;
    if (g_D3DDevice) {
        if (caps[CAP_VERTEXTEXTURE] == 2) {
            // Runs in the reverse order of the set-up: the map is released from its stream before
            // the texture goes, and the feature is disabled last.
            g_D3DDevice->SetRenderState(D3DRS_POINTSIZE, kR2VBDmapRelease);
            g_D3DDevice->SetTexture(D3DDMAPSAMPLER, nullptr);
            g_D3DDevice->SetRenderState(D3DRS_POINTSIZE, kR2VBDisable);
        } else {
            g_D3DDevice->SetTexture(D3DVERTEXTEXTURESAMPLER0 + uint32_t(sampler), nullptr);
        }
    }
    m_vertexTextures[sampler] = nullptr;
    return true;
}

} // namespace vossik

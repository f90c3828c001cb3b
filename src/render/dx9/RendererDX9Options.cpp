// Fog, clip planes and the effective render options of the Direct3D 9 renderer.
#include "render/dx9/RendererDX9.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vossik {

namespace {

// The bits of a float, as render states carry them.
uint32_t FloatWord(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A 0..1 channel as a byte, rounded; NaN gives 0.
uint32_t ColorByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint32_t(v * 255.0f + 0.5f);
}

// plane × transpose(inverse(view × projection)), in double: with a far plane hundreds of times
// the near one the product is badly conditioned and a float inverse loses the z and w digits.
// A singular product leaves the plane as it is.
VECTOR4 PlaneToClipSpace(const VECTOR4& plane, const MATRIX4& view, const MATRIX4& projection)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(view.m[4 * r + k]) * double(projection.m[4 * k + c]);
            a[r][c] = sum;
            a[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    // Gauss-Jordan with partial pivoting: the right half becomes the inverse.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (a[pivot][col] == 0.0)
            return plane;
        std::swap(a[pivot], a[col]);
        const double scale = 1.0 / a[col][col];
        for (double& v : a[col])
            v *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    // Row vector times the transpose of the inverse: component j is row j of the inverse · plane.
    const double p[4] = {plane.x, plane.y, plane.z, plane.w};
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = float(a[j][4] * p[0] + a[j][5] * p[1] + a[j][6] * p[2] + a[j][7] * p[3]);
    return VECTOR4(out[0], out[1], out[2], out[3]);
}

} // namespace

// Linear, in table mode when the card has table and z fog, over the pixel fog range.
void RENDERERDX9::ApplyFog()
{
    if (!g_D3DDevice)
        return;
    if (caps[CAP_SHADERVERSION] == 3) {
        g_D3DDevice->SetRenderState(D3DRS_FOGENABLE, 0);
        return;
    }
    g_D3DDevice->SetRenderState(D3DRS_FOGENABLE, fogEnabled ? 1 : 0);
    if (!fogEnabled)
        return;
    const VECTOR4& c = fogColorOverridden ? fogColorOverride : fogColor;
    g_D3DDevice->SetRenderState(D3DRS_FOGCOLOR,
                                0xFF000000u | ColorByte(c.x) << 16 | ColorByte(c.y) << 8 | ColorByte(c.z));
    const uint32_t both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_ZFOG;
    if ((m_deviceCaps.RasterCaps & both) == both)
        g_D3DDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    else
        g_D3DDevice->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const VECTOR4& range = GetShaderConstants()->g_pixelFogOptions; // (start, end, ...)
    g_D3DDevice->SetRenderState(D3DRS_FOGSTART, FloatWord(range.x));
    g_D3DDevice->SetRenderState(D3DRS_FOGEND, FloatWord(range.y));
}

void RENDERERDX9::SetClipPlane(int index, const VECTOR4* plane)
{
    if (!g_D3DDevice || index < 0 || index > 31)
        return;
    uint32_t mask = 0;
    g_D3DDevice->GetRenderState(D3DRS_CLIPPLANEENABLE, &mask);
    const uint32_t bit = 1u << index;
    if (!plane) {
        g_D3DDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, mask & ~bit);
        return;
    }
    VECTOR4 p = *plane;
    if (caps[CAP_SHADERVERSION] != 0)
        p = PlaneToClipSpace(*plane, viewMatrix, projectionMatrix); // programs write clip space
    const float values[4] = {p.x, p.y, p.z, p.w};
    g_D3DDevice->SetClipPlane(uint32_t(index), values);
    g_D3DDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, mask | bit);
}

// Each feature needs the card, the user's switch and, inside a pass, the pass's switch; fog rules
// some out on weaker cards.
void RENDERERDX9::UpdateRenderOptions(RENDERPASS* pass)
{
    const int32_t sv = caps[CAP_SHADERVERSION];
    auto user = [this](int32_t option) { return values[kUsrOptionBase + option] != 0; };
    const bool fog = fogEnabled;
    const bool toTexture = caps[CAP_CANRENDERTOTEXTURE] != 0;
    int32_t* o = values + kOptionBase;
    if (pass) {
        o[OPT_SHADOWMAP] = sv >= 1 && caps[CAP_SHADOWMAPS] != 0 && user(USR_SHADOWS) && !(fog && sv != 3) &&
                           pass->GetUseShadows();
        o[OPT_PPL] = sv >= 1 && user(USR_PPL) && pass->GetUseNormalMaps();
        o[OPT_SPECULAR] = pass->GetUseSpecular() && user(USR_SPECULAR);
        o[OPT_ENVIROMENT] = pass->GetUseEnviroment() && user(USR_ENVIROMENT) && !(sv == 2 && fog);
        o[OPT_EMISSIVE] = pass->GetUseEmissive() && user(USR_EMISSIVE);
        o[OPT_SPOTLIGHTS] = sv >= 1 && pass->GetUseSpotLights() && user(USR_SPOTLIGHTS);
    } else {
        o[OPT_SHADOWMAP] = sv >= 1 && user(USR_SHADOWS) ? caps[CAP_SHADOWMAPS] : 0;
        o[OPT_PPL] = sv >= 1 && user(USR_PPL);
        o[OPT_SPECULAR] = user(USR_SPECULAR);
        o[OPT_ENVIROMENT] = user(USR_ENVIROMENT);
        o[OPT_EMISSIVE] = user(USR_EMISSIVE);
        o[OPT_SPOTLIGHTS] = user(USR_SPOTLIGHTS);
    }
    o[OPT_LIGHTMAP] = user(USR_LIGHTMAP);
    o[OPT_BLOOM] = sv >= 1 && toTexture && user(USR_BLOOM);
    o[OPT_FOCUSBLUR] = sv >= 1 && toTexture && user(USR_FOCUSBLUR);
    o[OPT_FOG] = fog;
    o[OPT_VERTICALFOG] = verticalFogEnabled && sv == 3;
    if (sv != 0)
        SetSpecular(false);
    else if (g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
}

} // namespace vossik

// The fixed-function path of the Direct3D 9 renderer, for devices without programs (shader
// version 0): lights, transforms and texture-coordinate generation.
#include "render/dx9/RendererDX9.h"

namespace vossik {

namespace {

// An engine colour as a device colour value with full alpha.
D3DCOLORVALUE ColorValue(RGB c)
{
    return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, 1.0f};
}

// A frame light as a device light: its kind, colours, place, direction, range and cone.
D3DLIGHT9 DeviceLight(const FRAMELIGHT& light)
{
    D3DLIGHT9 d;
    switch (light.type) {
    case FRAMELIGHT::POINT: d.Type = D3DLIGHT_POINT; break;
    case FRAMELIGHT::SPOT: d.Type = D3DLIGHT_SPOT; break;
    default: d.Type = D3DLIGHT_DIRECTIONAL; break;
    }
    d.Diffuse = ColorValue(light.color);
    d.Specular = ColorValue(light.specular);
    d.Position = {light.position.x, light.position.y, light.position.z};
    const VECTOR3 forward = light.rotation.GetForward();
    d.Direction = {forward.x, forward.y, forward.z};
    d.Range = light.range;
    d.Attenuation0 = 0.01f;
    // Degrees to radians as the engine always rounded it.
    d.Theta = d.Phi = light.coneAngle * 0.017f;
    return d;
}

} // namespace

uint32_t RENDERERDX9::SetupFixedFunctionLights(uint32_t mask, D3DCOLOR ambient, bool noAmbient, bool noObjectAmbient)
{
    if (!g_D3DDevice)
        return mask;
    g_D3DDevice->SetRenderState(D3DRS_AMBIENT, noAmbient || noObjectAmbient ? 0u : ambient);
    // Bit i of an object's light bits names light i of the frame table, so bit i admits light i.
    const int32_t maxLights = caps[CAP_MAXLIGHTS];
    int32_t used = 0;
    for (int32_t i = 0; i < Lights().GetLightCount() && i < 32 && mask != 0 && used < maxLights; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mask & bit))
            continue;
        mask &= ~bit;
        const D3DLIGHT9 light = DeviceLight(*Lights().GetLight(i));
        g_D3DDevice->SetLight(uint32_t(used), &light);
        g_D3DDevice->LightEnable(uint32_t(used), 1);
        ++used;
    }
    for (int32_t k = used; k < maxLights; ++k)
        g_D3DDevice->LightEnable(uint32_t(k), 0);
    return mask;
}

// Without programs the device needs the world, view, projection and texture transforms itself.
void RENDERERDX9::UpdateTransforms()
{
    RENDERER::UpdateTransforms();
    if (!g_D3DDevice || caps[CAP_SHADERVERSION] != 0)
        return;
    struct SLOT {
        D3DTRANSFORMSTATETYPE state;
        int32_t id; // in the constant block's transform table
    };
    static const SLOT kSlots[] = {{D3DTS_WORLD, 0},     {D3DTS_VIEW, 1},      {D3DTS_PROJECTION, 2},
                                  {D3DTS_TEXTURE0, 12}, {D3DTS_TEXTURE1, 13}, {D3DTS_TEXTURE3, 15}};
    for (const SLOT& slot : kSlots)
        g_D3DDevice->SetTransform(slot.state, GetMatrix(slot.id));
}

int32_t RENDERERDX9::SetFixedTexCoord(int32_t layer, uint32_t index, uint32_t flags)
{
    layer = ClampIndex(layer, 2);
    const int32_t previous = texCoordChannel[layer];
    texCoordChannel[layer] = int32_t(index);
    if (g_D3DDevice) {
        g_D3DDevice->SetTextureStageState(uint32_t(layer), D3DTSS_TEXCOORDINDEX, index);
        g_D3DDevice->SetTextureStageState(uint32_t(layer), D3DTSS_TEXTURETRANSFORMFLAGS, flags);
    }
    return previous;
}

int32_t RENDERERDX9::SetTexCoordChannel(int32_t layer, int32_t channel)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexCoordChannel(layer, channel);
    return SetFixedTexCoord(layer, uint32_t(channel), D3DTTFF_COUNT2);
}

int32_t RENDERERDX9::SetTexGenReflection(int32_t layer)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexGenReflection(layer);
    return SetFixedTexCoord(layer, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2);
}

int32_t RENDERERDX9::SetTexGenPosition(int32_t layer)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexGenPosition(layer);
    return SetFixedTexCoord(layer, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
}

int32_t RENDERERDX9::SetTexGenNormal(int32_t layer)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexGenNormal(layer);
    return SetFixedTexCoord(layer, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2);
}

// Sphere maps have no generator of their own on this pipeline: the camera-space normal stands in.
int32_t RENDERERDX9::SetTexGenSphere(int32_t layer)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexGenSphere(layer);
    return SetFixedTexCoord(layer, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2);
}

int32_t RENDERERDX9::SetTexGenSphereView(int32_t layer)
{
    if (caps[CAP_SHADERVERSION] != 0)
        return RENDERER::SetTexGenSphereView(layer);
    return SetFixedTexCoord(layer, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2);
}

} // namespace vossik

// Drawing with a material, the common part: render states, constants and feature bits of both
// permutation keys, program selection with its fallback to default permutations, the UV set-up of
// a texture stage and the Composite path. The other paths are in ShaderMasterPaths.cpp.
//
// The keys are rebuilt from nothing for every draw; programs are looked up by name once per path
// and then resolved by id, so a draw allocates nothing.
#include "core/interfaces/IRenderer.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "core/base/FastCast.h"
#include "render/shaders/ShaderMaster.h"

#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/device/RenderObject.h"
#include "render/shaders/ShaderMasterDraw.h"
#include "render/textures/TextureManager.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"

#include <cmath>
#include <numbers>

namespace vossik {

namespace {

constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

// A 3 x 3 UV matrix for row vectors (u, v, 1): translation in the last row.
struct UVMATRIX {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static UVMATRIX Scale(float x, float y)
    {
        UVMATRIX r;
        r.m[0][0] = x;
        r.m[1][1] = y;
        return r;
    }
    static UVMATRIX Translate(float x, float y)
    {
        UVMATRIX r;
        r.m[2][0] = x;
        r.m[2][1] = y;
        return r;
    }
    UVMATRIX operator*(const UVMATRIX& o) const
    {
        UVMATRIX r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
};

// The helpers run only inside a draw, which Render starts after checking the renderer's class.
RENDERERDX9* Device()
{
    VSK_ASSERT(dynamic_cast<RENDERERDX9*>(g_Renderer), "a material drawn without the Direct3D 9 renderer");
    return static_cast<RENDERERDX9*>(g_Renderer);
}

// A kept id names the program it was taken from as long as the registry answers it.
APISHADERMASTER* ProgramById(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || id.type < 1)
        return nullptr;
    RESOURCEMASTER* master = registry->GetMasterById(id);
    return master && master->id == id ? static_cast<APISHADERMASTER*>(master) : nullptr;
}

APISHADERMASTER* ProgramByName(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* programs = registry ? registry->FindManager("APISHADER") : nullptr;
    return programs && name && *name ? dynamic_cast<APISHADERMASTER*>(programs->FindMaster(name)) : nullptr;
}

// By kept id when it still answers, else by name; the id found is kept for the next draw.
APISHADERMASTER* Resolve(SAFEID& cache, const char* name)
{
    if (APISHADERMASTER* p = ProgramById(cache))
        return p;
    APISHADERMASTER* p = ProgramByName(name);
    cache = p ? p->id : SAFEID();
    return p;
}

// Frame F of a flip book of across x down frames: cell scale and cell offset.
UVMATRIX FlipBookMatrix(int32_t frame, int32_t across, int32_t down, const VECTOR2& scale)
{
    // A grid side below 1 counts as 1, and frames below 0 as frame 0.
    across = across < 1 ? 1 : across;
    down = down < 1 ? 1 : down;
    frame = frame < 0 ? 0 : frame;
    UVMATRIX r = UVMATRIX::Scale(scale.x / float(across), scale.y / float(down));
    r.m[2][0] = std::fmod(float(frame % across) / float(across), 1.0f);
    r.m[2][1] = std::fmod(float(frame / across) / float(down), 1.0f);
    return r;
}

// Scroll component: how far a speed has carried the coordinate within one repeat.
// Scroll in repeats of the texture: speed is repeats per second, so the offset wraps every 1 / speed
// seconds; the double fmod keeps large times from losing the fraction.
float ScrollOffset(float t, float speed)
{
    if (speed == 0.0f)
        return 0.0f;
    return std::fmod(std::fmod(t, 1.0f / speed) * speed, 1.0f);
}

// Packs the UV matrix into the two constant vectors the programs read (see the program texts'
// head); stages 0-3 also get a full matrix for the fixed pipeline's texture transform.
void WriteStageMatrix(RENDERERDX9& r, int32_t stage, const UVMATRIX& u)
{
    SHADERCONSTANTS& c = *r.GetShaderConstants();
    if (stage < 0 || stage >= 16)
        return;
    c.g_textureTransform[stage] = VECTOR4(u.m[0][0], u.m[1][1], u.m[2][0], u.m[2][1]);
    c.g_textureTransformExt[stage] = VECTOR4(u.m[0][1], u.m[1][0], 0.0f, 0.0f);
    if (stage < 4) {
        MATRIX4 t = MATRIX4::Identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i * 4 + j] = u.m[i][j];
        c.g_matTexture[stage] = t;
    }
}

} // namespace

int32_t FlipBookFrameAt(float t, float flipTime, int32_t across, int32_t down)
{
    across = across < 1 ? 1 : across;
    down = down < 1 ? 1 : down;
    if (!(flipTime > 0.0f) || !std::isfinite(t))
        return 0; // no cycle length: the first frame
    const float f = std::floor(std::fmod(t, flipTime) * (float(across * down) / flipTime));
    return f < 0.0f ? 0 : int32_t(f);
}

float MaterialTime(int32_t timeSpace, float start)
{
    if (!g_Kernel)
        return 0.0f;
    return (timeSpace == 1 ? g_Kernel->realTime : g_Kernel->gameTime) - start;
}

void SetIdentityUV(int32_t stage)
{
    if (RENDERERDX9* r = Device())
        WriteStageMatrix(*r, stage, UVMATRIX());
}

// Plain scale and scroll; the identity when there is neither, so the fast path of the programs
// stays on.
void SetScrollUV(int32_t stage, float t, const VECTOR2& scale, const VECTOR2& speed)
{
    RENDERERDX9* r = Device();
    if (!r)
        return;
    if (scale.x == 1.0f && scale.y == 1.0f && speed.x == 0.0f && speed.y == 0.0f) {
        WriteStageMatrix(*r, stage, UVMATRIX());
        return;
    }
    WriteStageMatrix(*r, stage,
                     UVMATRIX::Scale(scale.x, scale.y) *
                         UVMATRIX::Translate(ScrollOffset(t, speed.x), ScrollOffset(t, speed.y)));
}

void SetFlipBookUV(int32_t stage, int32_t frame, int32_t across, int32_t down)
{
    if (RENDERERDX9* r = Device())
        WriteStageMatrix(*r, stage, FlipBookMatrix(frame, across, down, VECTOR2(1, 1)));
}

// The texture's own addressing; a colour texture's colour is the border, packed as BGR bytes.
void SetStageAddress(int32_t stage, TEXTUREMASTER* texture)
{
    RENDERERDX9* r = Device();
    if (!r || !texture)
        return;
    const int32_t u = texture->GetUVAddressX(), v = texture->GetUVAddressY();
    uint32_t border = 0;
    if ((u == RENDERERDX9::ADDRESS_BORDER || v == RENDERERDX9::ADDRESS_BORDER) &&
        texture->GetTextureType() == TEXTUREMASTER::TYPE_COLOR) {
        const RGB c = texture->GetColor();
        border = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
    }
    r->SetTextureAddress(stage, u, v, border);
}

// One texture stage's coordinate set-up. Steps:
//   1. the coordinate source by effect (reflection, position, normal, sphere maps, flip-book
//      cells), with its matrix;
//   2. the stage's addressing from the texture;
//   3. the waves of scale, rotation and shift applied to the matrix;
//   4. scroll, scale and offset, then the matrix handed to the stage (none when it is identity).
void SetupStageUV(int32_t stage, const STAGEUV& p, float t, TEXTUREMASTER* texture)
{
    RENDERERDX9* r = Device();
    if (!r)
        return;
    UVMATRIX m;
    switch (p.effect) {
    case SHADERMASTER::UV_REFLECTION:
        r->SetTexGenReflection(stage);
        break;
    // Planar projection: the x-y part of the texture projection matrix, which the renderer set for
    // the current light or projector.
    case SHADERMASTER::UV_POSITION: {
        r->SetTexGenPosition(stage);
        const MATRIX4& g = r->GetShaderConstants()->g_matTextureProjection;
        m.m[0][0] = g.m[0];
        m.m[0][1] = g.m[1];
        m.m[1][0] = g.m[4];
        m.m[1][1] = g.m[5];
        m.m[2][0] = g.m[12];
        m.m[2][1] = g.m[13];
        break;
    }
    case SHADERMASTER::UV_NORMAL:
        r->SetTexGenNormal(stage);
        break;
    case SHADERMASTER::UV_SPHERE:
        r->SetTexGenSphere(stage);
        break;
    case SHADERMASTER::UV_SPHEREVIEW:
        r->SetTexGenSphereView(stage);
        break;
    case SHADERMASTER::UV_FLIPBOOK:
        r->SetTexCoordChannel(stage, p.channel);
        m = FlipBookMatrix(FlipBookFrameAt(t, p.flipTime, p.across, p.down), p.across, p.down, p.scale);
        break;
    case SHADERMASTER::UV_FLIPBOOKMANUAL:
        r->SetTexCoordChannel(stage, p.channel);
        m = FlipBookMatrix(p.manualFrame, p.across, p.down, p.scale);
        break;
    default:
        r->SetTexCoordChannel(stage, p.channel);
        break;
    }
    SetStageAddress(stage, texture);
    // Scale wave: a sinusoidal zoom about the pivot.
    if (p.waveScaleAmplitude.x != 0.0f || p.waveScaleAmplitude.y != 0.0f) {
        const float sx = 1.0f + std::sin(t * p.waveScaleFrequency.x) * p.waveScaleAmplitude.x;
        const float sy = 1.0f + std::sin(t * p.waveScaleFrequency.y) * p.waveScaleAmplitude.y;
        m = m * UVMATRIX::Scale(sx, sy) * UVMATRIX::Translate((1.0f - sx) * p.pivot.x, (1.0f - sy) * p.pivot.y);
    }
    if (p.waveRotationAng != 0.0f || p.angOffset != 0.0f || p.angSpeed != 0.0f) {
        // The constant degree belongs to the formula the content was tuned with.
        const float degrees =
            std::sin(t * p.waveRotationFrequency) * p.waveRotationAng + 1.0f + t * p.angSpeed + p.angOffset;
        const float a = degrees * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
        UVMATRIX rotate;
        rotate.m[0][0] = c;
        rotate.m[0][1] = s;
        rotate.m[1][0] = -s;
        rotate.m[1][1] = c;
        m = m * UVMATRIX::Translate(-p.pivot.x, -p.pivot.y) * rotate * UVMATRIX::Translate(p.pivot.x, p.pivot.y);
    }
    if (p.waveShiftAmplitude.x != 0.0f || p.waveShiftAmplitude.y != 0.0f)
        m = m * UVMATRIX::Translate(std::sin(t * p.waveShiftFrequency.x) * p.waveShiftAmplitude.x,
                                    std::sin(t * p.waveShiftFrequency.y) * p.waveShiftAmplitude.y);
    // Base offset, scroll and scale come last, so they move the result of every effect above.
    if (!(p.speed.x == 0.0f && p.speed.y == 0.0f && p.scale.x == 1.0f && p.scale.y == 1.0f && p.base.x == 0.0f &&
          p.base.y == 0.0f))
        m = m * UVMATRIX::Scale(p.scale.x, p.scale.y) *
            UVMATRIX::Translate(p.base.x + ScrollOffset(t, p.speed.x), p.base.y + ScrollOffset(t, p.speed.y));
    WriteStageMatrix(*r, stage, m);
}

// ---- SHADERMASTER ----

void SHADERMASTER::Draw(RENDEROBJECT* object)
{
    object->RenderGeometry();
}

void SHADERMASTER::GetFlipBookFrame(int32_t layer)
{
    if (dynamic_cast<RENDERERDX9*>(g_Renderer))
        SetupLayerStage(layer);
}

void SHADERMASTER::SetupLayerStage(int32_t layer)
{
    bool manual = true;
    if (layer < 0 || layer > 1) {
        ERRORLOG::LogError("%s>> Invalid layer index %d", "SHADERMASTER::GetFlipBookFrame", layer);
        manual = false;
        layer = layer < 0 ? 0 : 1;
    }
    const COMPOSITELAYER& l = ReadLayer(layer);
    STAGEUV p;
    p.effect = l.uvEffect;
    p.channel = l.uvChannel;
    p.across = l.flipX;
    p.down = l.flipY;
    p.flipTime = l.flipTime;
    p.manualFrame = manual ? m_manualFrame[layer] : 0;
    p.scale = l.shifterScale;
    p.speed = l.shifterSpeed;
    p.base = l.shifterBase;
    p.angSpeed = l.angSpeed;
    p.angOffset = l.angOffset;
    p.SetWave(l);
    SetupStageUV(layer, p, MaterialTime(m_timeSpace, m_uvEffectStart), m_textures[layer]);
}

void SHADERMASTER::SelectPrograms(PROGRAMPAIR& cache, const char* path, const char* vertexName, const char* pixelName,
                                  bool mrt)
{
    RENDERERDX9* r = Device();
    if (!r)
        return;
    if (mrt)
        r->AddMrtOutputsToKey(r->pixelKey);
    APISHADERMASTER* vs = ProgramById(cache.vertex);
    APISHADERMASTER* ps = ProgramById(cache.pixel);
    if (!vs || !ps) {
        // A registry without the program kind (tools, geometry tests) has nothing to select.
        RESOURCES* registry = RESOURCES::Instance();
        if (!registry || !registry->FindManager("APISHADER"))
            return;
        vs = Resolve(cache.vertex, vertexName);
        ps = Resolve(cache.pixel, pixelName);
    }
    if (!vs || !ps) {
        ERRORLOG::LogError("%s> could not set vs/ps: %s %s", path, vertexName, pixelName);
        return;
    }
    const bool vertexSet = r->SetVertexShader(vs);
    const bool pixelSet = r->SetPixelShader(ps);
    if ((vertexSet && pixelSet) || !vs->GetHasDefaultOptions() || !ps->GetHasDefaultOptions())
        return;
    SHADERKEY fallback;
    vs->GetDefaultPermutation(fallback);
    vs->SharePermutation(fallback, r->VertexShaderKey());
    ps->GetDefaultPermutation(fallback);
    ps->SharePermutation(fallback, r->PixelShaderKey());
    r->SetVertexShader(vs);
    r->SetPixelShader(ps);
}

// A pass with override programs (shadow maps, picking) draws every material with them.
bool SHADERMASTER::DrawWithOverride(RENDEROBJECT* object)
{
    RENDERERDX9* r = Device();
    RESOURCEMASTER* vs = r ? r->GetOverrideVertexShader() : nullptr;
    RESOURCEMASTER* ps = r ? r->GetOverridePixelShader() : nullptr;
    if (vs && ps) {
        r->SetVertexShader(vs);
        r->SetPixelShader(ps);
    }
    Draw(object);
    return true;
}

void SHADERMASTER::SetColourConstants(float opacity)
{
    RENDERERDX9* r = Device();
    SHADERCONSTANTS& c = *r->GetShaderConstants();
    constexpr float k = 1.0f / 255.0f;
    c.g_diffuseColor = VECTOR4(m_diffuseColor.r * k, m_diffuseColor.g * k, m_diffuseColor.b * k,
                               float(m_diffuseAlpha) * k * opacity);
    for (int32_t i = 0; i < kMaxExtendedConstants; ++i) {
        const EXTENDEDCONSTANT& e = Extended(i);
        r->extendedColors[i] = VECTOR4(e.color.r * k, e.color.g * k, e.color.b * k, 1.0f);
        r->extendedValues[i] = e.value;
    }
    if (GetLighting()) {
        c.g_ambientColor = VECTOR4(m_ambientColor.r * k, m_ambientColor.g * k, m_ambientColor.b * k, 1.0f);
        c.g_specularColor =
            VECTOR4(m_specularColor.r * k, m_specularColor.g * k, m_specularColor.b * k, m_specularPower);
    } else {
        c.g_ambientColor = VECTOR4(0, 0, 0, 0);
        c.g_specularColor = VECTOR4(0, 0, 0, 0);
    }
    c.g_emissiveColor = VECTOR4(m_emissiveColor.r * k, m_emissiveColor.g * k, m_emissiveColor.b * k, m_bloomFactor);
    if (m_bloomFactor > 0.0f)
        r->pixelKey.pixel |= KEY_USE_BLOOM;
}

// The vertex layout's bits, into the vertex word of both keys.
// The vertex layout's features (normal, uv sets, colour, tangents) select the programs' inputs.
static void SetVertexFormatBits(RENDERERDX9& r)
{
    const int32_t format = r.GetVertexFormat();
    uint32_t formatBits = 0;
    if (VertexFormatHasNormal(format))
        formatBits |= KEY_HAS_NORMAL;
    const int32_t sets = VertexFormatGroup(format);
    if (sets >= 1)
        formatBits |= KEY_HAS_UV0;
    if (sets >= 2)
        formatBits |= KEY_HAS_UV1;
    if (sets >= 3)
        formatBits |= KEY_HAS_UV2;
    if (VertexFormatHasColor(format))
        formatBits |= KEY_HAS_COLOR;
    if (VertexFormatHasTangent3(format))
        formatBits |= KEY_HAS_TANGENT3;
    if (VertexFormatHasTangent(format))
        formatBits |= KEY_HAS_TANGENT;
    r.vertexKey.vertex |= formatBits;
    r.pixelKey.vertex |= formatBits;
    // Point sprites take their size and texture coordinates from the sprite, in both stages.
    if (format == VF_POINTSPRITE) {
        r.vertexKey.vertex |= KEY_VERTEX_POINTSPRITE;
        r.pixelKey.pixel |= KEY_PIXEL_POINTSPRITE;
    }
}

// Steps of a draw:
//   1. skip rules (a pass the material leaves, no opacity);
//   2. states, blend, keys cleared;
//   3. the fixed-function slot (devices without programs), constants, vertex-format bits;
//   4. then the pass mode's path, or the shadow-map mode, or the Type's path.
bool SHADERMASTER::Render(RENDEROBJECT* object, float opacityFactor)
{
    ++renderCount;
    if (!object)
        return false;
    auto* r = FastCast<RENDERERDX9>(g_Renderer);
    if (!r) {
        Draw(object); // a renderer without states draws the geometry as it stands
        return true;
    }
    // A pass the material stays out of, or a fully transparent diffuse, draws nothing but counts as
    // drawn.
    if ((r->passMask & m_noRenderPassesFlags) != 0 || m_diffuseAlpha == 0)
        return true;
    const float opacity = r->passDiffuseOpacity * opacityFactor;

    r->SetTextureFilter(0, m_filtering);
    r->SetAlphaTest(m_alphaTest);
    r->SetCullMode(m_culling);
    r->SetZTest(GetZTest());
    r->SetZWrite(GetZWrite());
    r->SetLightingCached(GetLighting());
    // Material blend modes to device blends, in the order blend, replace, multiply, add, weighted add.
    static constexpr int32_t kBlendModes[5] = {RENDERERDX9::BLEND_ALPHA, RENDERERDX9::BLEND_REPLACE,
                                               RENDERERDX9::BLEND_MULTIPLY, RENDERERDX9::BLEND_WEIGHTEDADD,
                                               RENDERERDX9::BLEND_WEIGHTEDADD};
    if (m_blend >= 0 && m_blend < 5)
        r->SetBlendMode(kBlendModes[m_blend]);
    else
        ERRORLOG::LogError("%s> blending operation not valid", "SHADERMASTER::Render");
    r->vertexKey.Clear();
    r->pixelKey.Clear();

    // Devices without programs draw through the fixed pipeline and stop here.
    if (RenderWithoutShaders(object, opacity))
        return true;

    SetColourConstants(opacity);
    SetVertexFormatBits(*r);

    switch (r->passMode) {
    case RENDERPASS::MODE_BLOOMING:
    case RENDERPASS::MODE_FOCUSBLUR:
    case RENDERPASS::MODE_BLOOMANDFOCUSBLUR:
        return RenderPostEffect(object, r->passMode);
    case RENDERPASS::MODE_SPECIAL:
        return RenderPassPrograms(object, opacityFactor);
    default:
        break;
    }

    // Specular is left out of the programs when nothing would show it.
    const RGB black;
    if (!GetLighting() || m_specularPower <= 0.0f || m_specularColor == black ||
        r->GetOptionValue(OPT_SPECULAR) == 0) {
        r->vertexKey.light |= KEY_MATERIAL_NOSPECULAR;
        r->pixelKey.light |= KEY_MATERIAL_NOSPECULAR;
    }
    if (r->renderingShadowMaps)
        return RenderShadowMap(object);
    switch (m_type) {
    case TYPE_COMPOSITE:
        return RenderComposite(object);
    case TYPE_MULTILAYER:
        return RenderMultiLayer(object);
    case TYPE_SPECIAL:
        return RenderSpecial(object);
    default:
        return false;
    }
}

// Multiplying materials fog towards white and additive ones towards black, so fog does not tint
// what they add.
bool SHADERMASTER::SetFogBits()
{
    RENDERERDX9* r = Device();
    bool fog = false;
    if (r->fogEnabled && r->verticalFogEnabled && GetVerticalFog() && r->GetOptionValue(OPT_VERTICALFOG) != 0) {
        r->vertexKey.light |= KEY_VERTICAL_FOG;
        r->pixelKey.light |= KEY_VERTICAL_FOG;
        fog = true;
    }
    if (r->fogEnabled && GetFog() && r->GetOptionValue(OPT_FOG) != 0) {
        r->vertexKey.light |= KEY_PIXEL_FOG;
        r->pixelKey.light |= KEY_PIXEL_FOG;
        fog = true;
    }
    if (!fog)
        return false;
    if (m_blend == BLEND_MULTIPLY) {
        const RGB white(255, 255, 255);
        r->SetFogColor(&white);
        return true;
    }
    if (m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD) {
        const RGB black;
        r->SetFogColor(&black);
        return true;
    }
    return false;
}

void SHADERMASTER::RenderLinesAndRestoreFog(RENDEROBJECT* object, bool fogColorChanged, bool pixelFogWasOn)
{
    RENDERERDX9* r = Device();
    if (object && GetRenderLines()) {
        const bool wasOn = r->wireframe;
        r->SetWireframe(true);
        Draw(object);
        if (!wasOn)
            r->SetWireframe(false);
    }
    if (fogColorChanged)
        r->SetFogColor(nullptr);
    if (pixelFogWasOn && !r->fogEnabled) {
        r->fogEnabled = true;
        r->ApplyFog();
    }
}

// Each layer's texture (or the material colour) on its stage, its blend bits and UV set-up;
// answers whether layer 0 bound a texture.
bool SHADERMASTER::BindCompositeLayers()
{
    RENDERERDX9* r = Device();
    SHADERCONSTANTS& c = *r->GetShaderConstants();
    const COMPOSITEDATA& data = ReadComposite();
    bool stage0Bound = false;
    for (int32_t n = 0; n < data.layers && n < 2; ++n) {
        const COMPOSITELAYER& l = data.layer[n];
        // A layer sourced from the diffuse colour binds no texture; the pixel options tell the program
        // which layers show the colour alone.
        TEXTUREMASTER* texture = l.source == SOURCE_DIFFUSE ? nullptr : m_textures[n];
        const bool bound = texture && r->SetTexture(n, texture);
        float& component = n == 0 ? c.g_compositePixelOptions.x : c.g_compositePixelOptions.y;
        if (bound) {
            r->SetTextureFilter(n, m_filtering);
            component = 0.0f;
            if (n == 0) {
                r->pixelKey.pixel |= KEY_MAP_DIFFUSE;
                stage0Bound = true;
            }
        } else {
            component = 1.0f; // the layer shows the material colour
        }
        // Layer blend codes to key bits, per layer: add, multiply, multiply 2x, replace, dot3 (not drawn),
        // alpha blend.
        static constexpr uint32_t kLayer0Bits[6] = {KEY_PIXELOPTION2, KEY_PIXELOPTION3, KEY_COMPOSITE_L0_MULTIPLY2X,
                                                    KEY_COMPOSITE_L0_REPLACE, 0, KEY_COMPOSITE_L0_REPLACE};
        static constexpr uint32_t kLayer1Bits[6] = {KEY_COMPOSITE_L1_ADD,        KEY_COMPOSITE_L1_MULTIPLY,
                                                    KEY_COMPOSITE_L1_MULTIPLY2X, KEY_COMPOSITE_L1_REPLACE,
                                                    0,                           KEY_COMPOSITE_L1_ALPHABLEND};
        if (l.blend == LAYER_DOT3) {
            if (n == 0)
                ERRORLOG::LogError("Unsuported layer blend mode on shader %s", FullName());
            else
                ERRORLOG::LogError("%s> Unsuported layer blend mode on shader %s", "SHADERMASTER::_RenderCompositeType",
                                   FullName());
        } else if (l.blend >= 0 && l.blend < 6) {
            r->pixelKey.pixel |= n == 0 ? kLayer0Bits[l.blend] : kLayer1Bits[l.blend];
        }
        SetupLayerStage(n);
    }
    return stage0Bound;
}

// Steps:
//   1. layer count and bones, identity UV, rim fading;
//   2. each layer's texture and blend bits, alpha testing;
//   3. lights and fog, the first lit draw, then one additive draw per further batch of lights
//      without fog (it was applied once already);
//   4. wireframe, fog restored.
bool SHADERMASTER::RenderComposite(RENDEROBJECT* object)
{
    RENDERERDX9* r = Device();
    SHADERCONSTANTS& c = *r->GetShaderConstants();
    const COMPOSITEDATA& data = ReadComposite();
    const bool pixelFogWasOn = r->fogEnabled;
    if (data.layers == 2) {
        r->pixelKey.pixel |= KEY_PIXELOPTION1;
        r->vertexKey.pixel |= KEY_PIXELOPTION1;
    }
    // Skinned objects (a matrix palette is set) need the skinning permutation.
    if (r->GetSkinMatrixCount() > 0)
        r->vertexKey.vertex |= KEY_USE_SKINMATRIX;
    SetIdentityUV(0);
    SetIdentityUV(1);
    if (m_rimFading > 0.0f) {
        r->pixelKey.pixel |= KEY_RIM_FADING;
        c.g_RimFading = VECTOR4(m_rimFading, 1.0f / m_rimFading, 0.0f, 0.0f);
    }
    if (data.blackPointFade)
        r->pixelKey.pixel |= KEY_PIXELOPTION4;

    const bool stage0Bound = BindCompositeLayers();
    // Alpha testing constant: 0 none, 1 test the texture's alpha, 2 additive blends (test on brightness).
    c.g_PixelAlphaTesting.x = 0.0f;
    if (stage0Bound) {
        if (m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD)
            c.g_PixelAlphaTesting.x = 2.0f;
        else if (m_textures[0]->HasAlpha())
            c.g_PixelAlphaTesting.x = 1.0f;
    }
    r->UpdateTransforms();

    const bool lit = GetLighting() && VertexFormatHasNormal(r->GetVertexFormat());
    if (lit) {
        r->vertexKey.pixel |= KEY_PIXELOPTION0;
        r->pixelKey.pixel |= KEY_PIXELOPTION0;
    } else {
        r->vertexKey.light = 0;
        r->pixelKey.light = 0;
    }
    const bool fogColorChanged = SetFogBits();
    int32_t more = lit ? r->SetupLights(object, 0, GetShadowTest(), LIGHTS_PROGRAMS, LIGHTS_FIRST, false) : 0;

    if (r->AreOverrideShadersActive()) {
        DrawWithOverride(object);
        RenderLinesAndRestoreFog(nullptr, fogColorChanged, false);
        return true;
    }
    SelectPrograms(m_programs[PATH_COMPOSITE], "SHADERMASTER::_RenderCompositeType", "composite/vs", "composite/ps",
                   true);
    Draw(object);

    // Additive light batches must not fog again: fog bits and the fixed fog are switched off for them.
    r->vertexKey.light &= ~(KEY_VERTICAL_FOG | KEY_PIXEL_FOG);
    r->pixelKey.light &= ~(KEY_VERTICAL_FOG | KEY_PIXEL_FOG);
    if (r->fogEnabled) {
        r->fogEnabled = false;
        r->ApplyFog();
    }
    for (int32_t batch = 1; more != 0; ++batch) {
        more = r->SetupLights(object, batch, GetShadowTest(), LIGHTS_PROGRAMS, LIGHTS_ADDITIVE, false);
        SelectPrograms(m_programs[PATH_COMPOSITE_LIGHTS], "SHADERMASTER::_RenderCompositeType", "composite/vs",
                       "composite/ps", true);
        Draw(object);
    }
    RenderLinesAndRestoreFog(object, fogColorChanged, pixelFogWasOn);
    return true;
}

} // namespace vossik

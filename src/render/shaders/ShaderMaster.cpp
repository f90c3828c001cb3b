// A material template: how a surface is drawn.
// A material has one of three types, each with its own block of settings made on first write:
// composite (one or two texture layers with UV effects), multi-layer (diffuse, environment, light,
// normal, specular and emissive maps) and special (a pair of named programs with their textures).
// Scripts set it through the attribute table below; the renderer reads it through the Read* views.
#include "render/shaders/ShaderMaster.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/SafeIndex.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "render/device/RenderObject.h"
#include "render/device/Renderer.h"
#include "render/textures/TextureManager.h"

#include <cstring>

namespace vossik {

// Names scripts use for each enumeration, in value order; an empty name ends each list.
const char SHADERMASTER::kTimeSpaceNames[3][kEnumNameField] = {"Game", "Real", ""};
const char SHADERMASTER::kTypeNames[4][kEnumNameField] = {"Composite", "MultiLayer", "Special", ""};
const char SHADERMASTER::kCullingNames[4][kEnumNameField] = {"none", "clock", "counterclock", ""};
const char SHADERMASTER::kBlendNames[6][kEnumNameField] = {"blend", "replace", "multiply", "add", "weightedadd", ""};
const char SHADERMASTER::kRenderTypeNames[4][kEnumNameField] = {"NotSet", "Opaque", "Transparent", ""};
const char SHADERMASTER::kLayerBlendNames[7][kEnumNameField] = {"add", "multiply", "multiply2x", "replace",
                                                                "dot3", "alphablend", ""};
const char SHADERMASTER::kLayerSourceNames[3][kEnumNameField] = {"texture", "diffuse", ""};
const char SHADERMASTER::kUVEffectNames[9][kEnumNameField] = {"none", "reflection", "position", "normal", "sphere",
                                                              "sphereview", "flipbook", "flipbookManual", ""};
const char SHADERMASTER::kAlbedoAlphaUseNames[5][kEnumNameField] = {"ALPHABLEND", "ENVIROMENTMASK",
                                                                    "CAMERALIGHTMASK", "TRANSLUCENCY", ""};
const char SHADERMASTER::kColorGroupNames[9][kEnumNameField] = {"Group01", "Group02", "Group03", "Group04", "Group05",
                                                                "Group06", "Group07", "Group08", ""};
const char SHADERMASTER::kUVAddressNames[5][kEnumNameField] = {"WRAP", "MIRROR", "CLAMP", "BORDERCOLOR", ""};

// Script commands of a material, ended by an empty entry.
CMDINFO SHADERMASTER::s_commands[] = {
    {"ReloadTextures", 0, 0, 0, &CmdThunk<SHADERMASTER, &SHADERMASTER::CmdReloadTextures>},
    {"ResetUVEffectTimer", 0, 0, 0, &CmdThunk<SHADERMASTER, &SHADERMASTER::CmdResetUVEffectTimer>},
    CMDINFO{},
};

#define ROW(Name, Code, ...) VSK_ATT(SHADERMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// Attribute rows in the order a copy applies them: Type must come before the per-type rows, since
// setting the type drops the other types' blocks. The third field of a row is its element count.
ATTINFO SHADERMASTER::s_attributes[] = {
    // Common.
    ROW(TimeSpace, ATT_ENUM, 1, kTimeSpaceNames[0]),
    ROW(CameraLightColor, ATT_RGB),
    ROW(Lighting, ATT_BOOL),
    ROW(Culling, ATT_ENUM, 1, kCullingNames[0]),
    ROW(RenderLines, ATT_BOOL),
    ROW(GridRows, ATT_INT),
    ROW(GridCols, ATT_INT),
    ROW(RenderPassesFlags, ATT_INT),
    ROW(NoRenderPassesFlags, ATT_INT),
    ROW(Filtering, ATT_ENUM, 1, kTextureFilterNames[0]),
    ROW(ZWrite, ATT_BOOL),
    ROW(ZTest, ATT_BOOL),
    ROW(ZPassPlusColor, ATT_BOOL),
    ROW(ShadowTest, ATT_BOOL),
    ROW(AlphaTest, ATT_INT),
    ROW(Fog, ATT_BOOL),
    ROW(VerticalFog, ATT_BOOL),
    ROW(Blend, ATT_ENUM, 1, kBlendNames[0]),
    ROW(DiffuseColor, ATT_RGB),
    ROW(DiffuseAlpha, ATT_INT),
    ROW(AmbientColor, ATT_RGB),
    ROW(SpecularColor, ATT_RGB),
    ROW(EmissiveColor, ATT_RGB),
    ROW(SpecularPowerValue, ATT_FLOAT),
    ROW(BloomFactor, ATT_FLOAT),
    ROW(RimFading, ATT_FLOAT),
    ROW(RenderType, ATT_ENUM, 1, kRenderTypeNames[0]),
    ROW(Type, ATT_ENUM, 1, kTypeNames[0]),
    // Composite.
    ROW(Layers, ATT_INT),
    ROW(BlackPointFade, ATT_BOOL),
    ROW(LayersBlend, ATT_ENUM, 2, kLayerBlendNames[0]),
    ROW(LayersSource, ATT_ENUM, 2, kLayerSourceNames[0]),
    ROW(LayersUVEffect, ATT_ENUM, 2, kUVEffectNames[0]),
    ROW(LayersUVChannel, ATT_INT, 2),
    ROW(ShifterScale, ATT_V2, 2),
    ROW(ShifterSpeed, ATT_V2, 2),
    ROW(ShifterBase, ATT_V2, 2),
    ROW(LayersAngSpeed, ATT_FLOAT, 2),
    ROW(LayersAngOffset, ATT_FLOAT, 2),
    ROW(FlipTime, ATT_FLOAT, 2),
    ROW(FlipX, ATT_INT, 2),
    ROW(FlipY, ATT_INT, 2),
    ROW(LayersWavePivot, ATT_V2, 2),
    ROW(LayersWaveScaleFrequency, ATT_V2, 2),
    ROW(LayersWaveScaleAmplitude, ATT_V2, 2),
    ROW(LayersWaveShiftFrequency, ATT_V2, 2),
    ROW(LayersWaveShiftAmplitude, ATT_V2, 2),
    ROW(LayersWaveRotationAng, ATT_FLOAT, 2),
    ROW(LayersWaveRotationFrequency, ATT_FLOAT, 2),
    ROW(LayersDiffuseName, ATT_BUFFER, 2),
    // MultiLayer.
    ROW(MultilayerDiffuse, ATT_BUFFER),
    ROW(MultilayerDiffuse2, ATT_BUFFER),
    ROW(MultilayerAlbedoAlphaUse, ATT_ENUM, 1, kAlbedoAlphaUseNames[0]),
    ROW(MultilayerUVEffect, ATT_ENUM, 1, kUVEffectNames[0]),
    ROW(MultilayerUVScale, ATT_V2),
    ROW(MultilayerUVSpeed, ATT_V2),
    ROW(MultilayerUVOffset, ATT_V2),
    ROW(MultilayerUVAngSpeed, ATT_FLOAT),
    ROW(MultilayerUVAngOffset, ATT_FLOAT),
    ROW(MultilayerUVFlipTime, ATT_FLOAT),
    ROW(MultilayerWavePivot, ATT_V2),
    ROW(MultilayerWaveScaleFrequency, ATT_V2),
    ROW(MultilayerWaveScaleAmplitude, ATT_V2),
    ROW(MultilayerWaveShiftFrequency, ATT_V2),
    ROW(MultilayerWaveShiftAmplitude, ATT_V2),
    ROW(MultilayerWaveRotationAng, ATT_FLOAT),
    ROW(MultilayerWaveRotationFrequency, ATT_FLOAT),
    ROW(MultilayerEnvTexture, ATT_BUFFER),
    ROW(MultilayerEnvTextureMask, ATT_BUFFER),
    ROW(MultilayerEnvColor, ATT_V4),
    ROW(MultilayerEnvUVEffect, ATT_ENUM, 1, kUVEffectNames[0]),
    ROW(MultilayerEnvUVScale, ATT_V2),
    ROW(MultilayerEnvUVSpeed, ATT_V2),
    ROW(MultilayerLightMapTexture, ATT_BUFFER),
    ROW(MultilayerLightMapOperation, ATT_ENUM, 1, kLayerBlendNames[0]),
    ROW(MultilayerLightMapColorGroup, ATT_ENUM, 1, kColorGroupNames[0]),
    ROW(MultilayerNormalTexture, ATT_BUFFER),
    ROW(MultilayerParallaxScale, ATT_FLOAT),
    ROW(MultilayerSpecularMap, ATT_BUFFER),
    ROW(MultilayerEmissiveMap, ATT_BUFFER),
    ROW(MultilayerEmmisiveFlipbook, ATT_BOOL),
    ROW(MultilayerEmissiveFlipTime, ATT_FLOAT),
    ROW(MultilayerEmissiveFlipX, ATT_INT),
    ROW(MultilayerEmissiveFlipY, ATT_INT),
    // Special.
    ROW(VertexShader, ATT_BUFFER),
    ROW(PixelShader, ATT_BUFFER),
    ROW(SpecialDiffuseName, ATT_BUFFER, kMaxSpecialTextures),
    ROW(SpecialColor1, ATT_RGB),
    ROW(SpecialColor2, ATT_RGB),
    ROW(SpecialColor3, ATT_RGB),
    ROW(SpecialVector1, ATT_V4),
    ROW(SpecialVector2, ATT_V4),
    ROW(SpecialVector3, ATT_V4),
    ROW(SpecialVector4, ATT_V4),
    ROW(SpecialVector5, ATT_V4),
    ROW(SpecialVector6, ATT_V4),
    ROW(SpecialUV0Effect, ATT_ENUM, 1, kUVEffectNames[0]),
    ROW(SpecialUV0Scale, ATT_V2),
    ROW(SpecialUV0Speed, ATT_V2),
    ROW(SpecialUV0Offset, ATT_V2),
    ROW(SpecialAngSpeed, ATT_FLOAT),
    ROW(SpecialAngOffset, ATT_FLOAT),
    ROW(SpecialUV0FlipTime, ATT_FLOAT),
    ROW(SpecialWavePivot, ATT_V2),
    ROW(SpecialWaveScaleFrequency, ATT_V2),
    ROW(SpecialWaveScaleAmplitude, ATT_V2),
    ROW(SpecialWaveShiftFrequency, ATT_V2),
    ROW(SpecialWaveShiftAmplitude, ATT_V2),
    ROW(SpecialWaveRotationAng, ATT_FLOAT),
    ROW(SpecialWaveRotationFrequency, ATT_FLOAT),
    // Texture parameters and extended constants.
    ROW(LayersUVAddress, ATT_ENUM, 2, kUVAddressNames[0]),
    ROW(LayersOpacityName, ATT_BUFFER, 2),
    ROW(LayersRenderToTexture, ATT_BUFFER, 2),
    ROW(LayersDiffuseColor, ATT_RGB, 2),
    ROW(LayersDiffuseWidth, ATT_INT, 2),
    ROW(LayersDiffuseHeight, ATT_INT, 2),
    ROW(AllowResize, ATT_BOOL, 2),
    ROW(AllowCompress, ATT_BOOL, 2),
    ROW(LayersMipmaps, ATT_INT, 2),
    ROW(MultilayerDiffuseOpacity, ATT_BUFFER),
    ROW(MultilayerLightMapAlpha, ATT_BUFFER),
    ROW(MultilayerAllowResize, ATT_BOOL),
    ROW(MultilayerAllowCompress, ATT_BOOL),
    ROW(MultilayerMipmaps, ATT_INT),
    ROW(SpecialOpacityName, ATT_BUFFER, kMaxSpecialTextures),
    ROW(SpecialRenderToTexture, ATT_BUFFER, kMaxSpecialTextures),
    ROW(SpecialMipMaps, ATT_INT, kMaxSpecialTextures),
    ROW(SpecialAllowCompress, ATT_BOOL, kMaxSpecialTextures),
    ROW(SpecialAllowResize, ATT_BOOL, kMaxSpecialTextures),
    ROW(ExtendedColor, ATT_RGB, kMaxExtendedConstants),
    ROW(ExtendedValue, ATT_V4, kMaxExtendedConstants),
    ROW(VertexTaperFactor, ATT_FLOAT),
    ROW(VertexTaperMaxDist, ATT_FLOAT),
    ROW(VertexTaperOrigin, ATT_V3),
    ROW(VertexTaperDir, ATT_V3),
    ATTINFO{},
};
#undef ROW

void SHADERMASTER::BindScriptTables()
{
    runner::SHADERMASTER.commands = s_commands;
    runner::SHADERMASTER.attributes = s_attributes;
}

namespace {

// Tables are bound at static initialisation, before any script can look them up.
const bool g_tablesBound = (SHADERMASTER::BindScriptTables(), true);

// What a material of another type reads: every field at its default.
const COMPOSITEDATA kDefaultComposite{};
const MULTILAYERDATA kDefaultMulti{};
const SPECIALDATA kDefaultSpecial{};
const LAYERTEXTUREPARAMS kDefaultLayerParams{};
const SPECIALTEXTUREPARAMS kDefaultSpecialParams{};
const EXTENDEDCONSTANT kDefaultExtended{};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The texture manager of the registry, or null during start-up and shut-down.
TEXTUREMANAGER* Textures()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr;
}

// A texture template by name; the texture kind never makes one on demand.
TEXTUREMASTER* NamedTexture(TEXTUREMANAGER* textures, const std::string& name)
{
    return textures ? dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(name.c_str())) : nullptr;
}

// GetBitmap of a name, with the opacity name when one is set; null for an empty name.
TEXTUREMASTER* Bitmap(TEXTUREMANAGER* textures, const std::string& name, const std::string& opacity)
{
    if (!textures || name.empty())
        return nullptr;
    return textures->GetBitmap(name.c_str(), opacity.empty() ? nullptr : opacity.c_str());
}

// Cube textures need the cube sampler; the kind is known only once the texture is made.
bool IsCube(TEXTUREMASTER* texture)
{
    TEXTUREBASE* t = texture->GetCurrentTexture();
    return t && (t->flags & TEXTUREBASE::FLAG_CUBE);
}

constexpr const char* kObsolete =
    "This is an obsolete function that is only used in the editor to convert old textures and shaders";

} // namespace

SHADERMASTER::SHADERMASTER(const char* name, RESOURCEMANAGER* manager) : RESOURCEMASTER(name, manager) {}

SHADERMASTER::~SHADERMASTER()
{
    StopBgLoading();
    if (m_texturesBuilt)
        ReleaseLayerTextures();
}

// ---- type blocks ----

// The block of the material's own type, made on first use; null for any other type, so a script
// setting a composite field on a special material changes nothing.
COMPOSITEDATA* SHADERMASTER::Composite()
{
    if (m_type != TYPE_COMPOSITE)
        return nullptr;
    if (!m_composite)
        m_composite = std::make_unique<COMPOSITEDATA>();
    return m_composite.get();
}

MULTILAYERDATA* SHADERMASTER::Multi()
{
    if (m_type != TYPE_MULTILAYER)
        return nullptr;
    if (!m_multi)
        m_multi = std::make_unique<MULTILAYERDATA>();
    return m_multi.get();
}

SPECIALDATA* SHADERMASTER::Special()
{
    if (m_type != TYPE_SPECIAL)
        return nullptr;
    if (!m_special)
        m_special = std::make_unique<SPECIALDATA>();
    return m_special.get();
}

// The Read* views never make a block, so reading a material never changes it.
const COMPOSITEDATA& SHADERMASTER::ReadComposite() const
{
    return m_type == TYPE_COMPOSITE && m_composite ? *m_composite : kDefaultComposite;
}

const MULTILAYERDATA& SHADERMASTER::ReadMulti() const
{
    return m_type == TYPE_MULTILAYER && m_multi ? *m_multi : kDefaultMulti;
}

const SPECIALDATA& SHADERMASTER::ReadSpecial() const
{
    return m_type == TYPE_SPECIAL && m_special ? *m_special : kDefaultSpecial;
}

// Only layers 0 and 1 exist; any other index is ignored by the setters.
COMPOSITELAYER* SHADERMASTER::WritableLayer(int32_t layer)
{
    if (layer < 0 || layer > 1)
        return nullptr;
    COMPOSITEDATA* data = Composite();
    return data ? &data->layer[layer] : nullptr;
}

const COMPOSITELAYER& SHADERMASTER::ReadLayer(int32_t layer) const
{
    return ReadComposite().layer[layer == 1 ? 1 : 0];
}

// The record keeps the call for tests that check the order of set-up.
void SHADERMASTER::SetType(int32_t v)
{
    Record("SetType", v);
    if (v == m_type)
        return;
    m_composite.reset();
    m_multi.reset();
    m_special.reset();
    m_vertexProgram = SAFEID();
    m_pixelProgram = SAFEID();
    m_type = v;
}

void SHADERMASTER::SetLighting(bool v)
{
    SetFlag(FLAG_LIGHTING, v);
    Record("SetLighting", v);
}

void SHADERMASTER::SetCulling(int32_t v)
{
    m_culling = v;
    Record("SetCulling", v);
}

void SHADERMASTER::SetLayers(int32_t v)
{
    if (COMPOSITEDATA* data = Composite())
        data->layers = v < 1 ? 1 : (v > 2 ? 2 : v);
}

void SHADERMASTER::SetBlackPointFade(bool v)
{
    if (COMPOSITEDATA* data = Composite())
        data->blackPointFade = v;
}

void SHADERMASTER::SetLayersDiffuseName(int32_t layer, const char* name)
{
    if (COMPOSITELAYER* l = WritableLayer(layer))
        l->diffuseName = name ? name : "";
}

void SHADERMASTER::SetMultiString(std::string MULTILAYERDATA::*member, const char* v)
{
    if (MULTILAYERDATA* data = Multi())
        data->*member = v ? v : "";
}

void SHADERMASTER::SetSpecialColor(int index, RGB v)
{
    if (SPECIALDATA* data = Special())
        data->color[index] = v;
}

void SHADERMASTER::SetSpecialVector(int index, const VECTOR4& v)
{
    if (SPECIALDATA* data = Special())
        data->vector[index] = v;
}

void SHADERMASTER::SetVertexShader(const char* name)
{
    SPECIALDATA* data = Special();
    if (!data)
        return;
    data->vertexShader = name ? name : "";
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* programs = registry ? registry->FindManager("APISHADER") : nullptr;
    RESOURCEMASTER* program = programs && !data->vertexShader.empty() ? programs->FindMaster(name) : nullptr;
    m_vertexProgram = program ? program->id : SAFEID();
}

void SHADERMASTER::SetPixelShader(const char* name)
{
    SPECIALDATA* data = Special();
    if (!data)
        return;
    data->pixelShader = name ? name : "";
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* programs = registry ? registry->FindManager("APISHADER") : nullptr;
    RESOURCEMASTER* program = programs && !data->pixelShader.empty() ? programs->FindMaster(name) : nullptr;
    m_pixelProgram = program ? program->id : SAFEID();
}

void SHADERMASTER::SetSpecialDiffuseName(int32_t slot, const char* name)
{
    SPECIALDATA* data = Special();
    if (!data || slot < 0 || slot >= kMaxSpecialTextures)
        return;
    if (data->diffuseNames.size() <= size_t(slot))
        data->diffuseNames.resize(size_t(slot) + 1);
    data->diffuseNames[size_t(slot)] = name ? name : "";
}

const char* SHADERMASTER::GetSpecialDiffuseName(int32_t slot) const
{
    const SPECIALDATA& data = ReadSpecial();
    return slot >= 0 && size_t(slot) < data.diffuseNames.size() ? data.diffuseNames[size_t(slot)].c_str() : "";
}

// ---- texture parameters and extended constants ----

LAYERTEXTUREPARAMS* SHADERMASTER::WritableLayerParams(int32_t layer)
{
    return layer >= 0 && layer < 2 ? &m_layerParams[layer] : nullptr;
}

const LAYERTEXTUREPARAMS& SHADERMASTER::LayerParams(int32_t layer) const
{
    return layer >= 0 && layer < 2 ? m_layerParams[layer] : kDefaultLayerParams;
}

SPECIALTEXTUREPARAMS* SHADERMASTER::GrowSpecialParams(int32_t slot)
{
    if (slot < 0 || slot >= kMaxSpecialTextures)
        return nullptr;
    if (m_specialParams.size() <= size_t(slot))
        m_specialParams.resize(size_t(slot) + 1);
    return &m_specialParams[size_t(slot)];
}

const SPECIALTEXTUREPARAMS& SHADERMASTER::SpecialParams(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < m_specialParams.size() ? m_specialParams[size_t(slot)] : kDefaultSpecialParams;
}

EXTENDEDCONSTANT* SHADERMASTER::GrowExtended(int32_t index)
{
    if (index < 0 || index >= kMaxExtendedConstants)
        return nullptr;
    if (m_extended.size() <= size_t(index))
        m_extended.resize(size_t(index) + 1);
    return &m_extended[size_t(index)];
}

const EXTENDEDCONSTANT& SHADERMASTER::Extended(int32_t index) const
{
    return index >= 0 && size_t(index) < m_extended.size() ? m_extended[size_t(index)] : kDefaultExtended;
}

void SHADERMASTER::SetLayersUVAddress(int32_t layer, int32_t v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->address = v;
}

void SHADERMASTER::SetLayersOpacityName(int32_t layer, const char* v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->opacity = v ? v : "";
}

void SHADERMASTER::SetLayersRenderToTexture(int32_t layer, const char* v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->renderTarget = v ? v : "";
}

void SHADERMASTER::SetLayersDiffuseColor(int32_t layer, RGB v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->color = v;
}

void SHADERMASTER::SetLayersDiffuseWidth(int32_t layer, int32_t v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->width = v;
}

void SHADERMASTER::SetLayersDiffuseHeight(int32_t layer, int32_t v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->height = v;
}

void SHADERMASTER::SetAllowResize(int32_t layer, bool v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        SetBit(p->flags, TEXFLAG_ALLOWRESIZE, v);
}

void SHADERMASTER::SetAllowCompress(int32_t layer, bool v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        SetBit(p->flags, TEXFLAG_ALLOWCOMPRESS, v);
}

void SHADERMASTER::SetLayersMipmaps(int32_t layer, int32_t v)
{
    if (LAYERTEXTUREPARAMS* p = WritableLayerParams(layer))
        p->mipmaps = v;
}

void SHADERMASTER::SetSpecialOpacityName(int32_t slot, const char* v)
{
    if (SPECIALTEXTUREPARAMS* p = GrowSpecialParams(slot))
        p->opacity = v ? v : "";
}

void SHADERMASTER::SetSpecialRenderToTexture(int32_t slot, const char* v)
{
    if (SPECIALTEXTUREPARAMS* p = GrowSpecialParams(slot))
        p->renderTarget = v ? v : "";
}

void SHADERMASTER::SetSpecialMipMaps(int32_t slot, int32_t v)
{
    if (SPECIALTEXTUREPARAMS* p = GrowSpecialParams(slot))
        p->mipmaps = v;
}

void SHADERMASTER::SetSpecialAllowCompress(int32_t slot, bool v)
{
    if (SPECIALTEXTUREPARAMS* p = GrowSpecialParams(slot))
        SetBit(p->flags, TEXFLAG_ALLOWCOMPRESS, v);
}

void SHADERMASTER::SetSpecialAllowResize(int32_t slot, bool v)
{
    if (SPECIALTEXTUREPARAMS* p = GrowSpecialParams(slot))
        SetBit(p->flags, TEXFLAG_ALLOWRESIZE, v);
}

void SHADERMASTER::SetExtendedColor(int32_t index, RGB v)
{
    if (EXTENDEDCONSTANT* e = GrowExtended(index))
        e->color = v;
}

void SHADERMASTER::SetExtendedValue(int32_t index, const VECTOR4& v)
{
    if (EXTENDEDCONSTANT* e = GrowExtended(index))
        e->value = v;
}

// ---- copy ----

// So a copy goes through the same checks as a material written by hand.
bool SHADERMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<SHADERMASTER*>(other);
    if (!o)
        return false;
    if (o == this)
        return true;
    // The arrays take exactly the source's entries.
    m_specialParams.clear();
    m_extended.clear();
    if (m_special)
        m_special->diffuseNames.clear();
    // Every row in table order: Type comes before the per-type rows, and a row of another type
    // than the source's holds only defaults there.
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row) {
        int32_t count = row->count;
        // Arrays of special textures and extended constants grow as they are written; they take the
        // source's own lengths, not the table's maximum.
        const bool special = std::strncmp(row->name, "Special", 7) == 0 && row->count == kMaxSpecialTextures;
        const bool extended = std::strncmp(row->name, "Extended", 8) == 0;
        if (extended)
            count = int32_t(o->m_extended.size());
        else if (special && std::strcmp(row->name, "SpecialDiffuseName") == 0)
            count = int32_t(o->GetSpecialDiffuseCount());
        else if (special)
            count = int32_t(o->m_specialParams.size());
        for (int32_t i = 0; i < count; ++i) {
            SRESULT value;
            o->GetAttribute(value, *row, i);
            SetAttribute(*row, value, i);
        }
    }
    return true;
}

// ---- commands ----

void SHADERMASTER::ReloadTextures()
{
    for (TEXTUREMASTER* t : m_textures)
        if (t) {
            t->ReleaseTexture();
            t->BuildTexture();
        }
}

void SHADERMASTER::ResetUVEffectTimer() { m_uvEffectStart = KernelClock().gameTime; }

void SHADERMASTER::CmdReloadTextures(SRESULT& result, const CMDARGS&)
{
    ReloadTextures();
    result.SetBool(true);
}

void SHADERMASTER::CmdResetUVEffectTimer(SRESULT& result, const CMDARGS&)
{
    ResetUVEffectTimer();
    result.SetBool(true);
}

// ---- uses ----

void SHADERMASTER::Acquire()
{
    if (m_uses.fetch_add(1, std::memory_order_relaxed) == 0)
        PrepareForUse();
}

void SHADERMASTER::Refresh()
{
    if (m_uses.load(std::memory_order_relaxed) > 0)
        PrepareForUse();
}

void SHADERMASTER::Release()
{
    const int32_t uses = m_uses.load(std::memory_order_relaxed);
    if (uses <= 0) {
        ERRORLOG::LogError("releasing %s with no references!", FullName());
        return;
    }
    // Only the last use lets go of the textures and marks the material unloaded.
    if (m_uses.fetch_sub(1, std::memory_order_relaxed) != 1)
        return;
    StopBgLoading();
    if (m_texturesBuilt)
        ReleaseLayerTextures();
    loadState = 0;
}

SHADERMASTER* SHADERMASTER::AcquireById(const SAFEID& id)
{
    if (id.type < 1 || id.index < 0 || id.index > kSafeIdMaxIndex)
        return nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    auto* material = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(id)) : nullptr;
    if (!material || material->id != id)
        return nullptr;
    material->Acquire();
    return material;
}

void SHADERMASTER::ReleaseById(const SAFEID& id)
{
    if (id.type < 1 || id.index < 0 || id.index > kSafeIdMaxIndex)
        return;
    RESOURCES* registry = RESOURCES::Instance();
    auto* material = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(id)) : nullptr;
    if (material && material->id == id)
        material->Release();
}

TEXTUREMASTER* SHADERMASTER::GetLayerTexture(int32_t slot) const
{
    return slot >= 0 && slot < kTextureSlots ? m_textures[slot] : nullptr;
}

int32_t SHADERMASTER::GetLayerTextureKind(int32_t slot) const
{
    return slot >= 0 && slot < kTextureSlots ? m_textureKinds[slot] : 0;
}

// At 0, multi-layer and special materials skip the textures only programs read.
int32_t SHADERMASTER::DeviceShaderVersion()
{
    auto* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    return renderer ? renderer->GetCapValue(CAP_SHADERVERSION) : 0;
}

// Builds everything a draw reads: constants, textures, the opaque flag and the four colours packed
// as ambient, diffuse, emissive, specular (three floats each).
void SHADERMASTER::PrepareForUse()
{
    StopBgLoading();
    if (m_texturesBuilt)
        ReleaseLayerTextures();
    UpdateMaterialConstants();
    BuildLayerTextures();
    DecideOpaque();
    const RGB packed[4] = {m_ambientColor, m_diffuseColor, m_emissiveColor, m_specularColor};
    for (int i = 0; i < 4; ++i) {
        m_packedColors[i * 3] = packed[i].r;
        m_packedColors[i * 3 + 1] = packed[i].g;
        m_packedColors[i * 3 + 2] = packed[i].b;
    }
}

// Additive and multiplying blends and rim fading need the transparent pass; an explicit render
// type overrides whatever the textures suggested.
void SHADERMASTER::DecideOpaque()
{
    if (m_opaque && (m_blend == BLEND_MULTIPLY || m_blend == BLEND_ADD || m_blend == BLEND_WEIGHTEDADD))
        m_opaque = false;
    if (m_rimFading > 0)
        m_opaque = false;
    if (m_renderType == RENDERTYPE_OPAQUE)
        m_opaque = true;
    else if (m_renderType == RENDERTYPE_TRANSPARENT)
        m_opaque = false;
}

// The material's load finishes once its textures have loaded. With none still loading it is
// loaded at once rather than queued behind nothing.
void SHADERMASTER::BuildLayerTextures()
{
    // A diffuse alpha below 255 makes the material transparent from the start.
    loadState = kMasterLoading;
    m_opaque = m_diffuseAlpha == 255;
    for (int i = 0; i < kTextureSlots; ++i) {
        m_textures[i] = nullptr;
        m_textureKinds[i] = KIND_UNSET;
    }
    bool waits = false;
    switch (m_type) {
    // Slots each type uses: composite 2 (its layers), multi-layer 9, special all.
    case TYPE_COMPOSITE: BuildCompositeTextures(); TakeTextures(2, &waits); break;
    case TYPE_MULTILAYER: BuildMultilayerTextures(); TakeTextures(9, &waits); break;
    case TYPE_SPECIAL: BuildSpecialTextures(); TakeTextures(kTextureSlots, &waits); break;
    default: break;
    }
    m_texturesBuilt = true;
    if (waits)
        QueueBgLoading();
    else
        loadState = kMasterLoaded;
}

// A texture still loading becomes a dependency, so the material's load ends after it.
void SHADERMASTER::TakeTextures(int slots, bool* waits)
{
    for (int i = 0; i < slots; ++i) {
        TEXTUREMASTER* t = m_textures[i];
        if (!t || m_textureKinds[i] == KIND_NOTHING)
            continue;
        t->AddRef();
        m_textureIds[i] = t->id;
        if (t->LoadingItem()) {
            AddDependency(t);
            *waits = true;
        }
        if (IsCube(t))
            m_textureKinds[i] = KIND_CUBE;
    }
}

// Per layer, in order of precedence: a render target, a texture with an opacity map, a plain
// texture, or a flat colour (made only by the old editor path, which is logged). A .png may carry
// alpha, so it makes the material transparent.
void SHADERMASTER::BuildCompositeTextures()
{
    TEXTUREMANAGER* textures = Textures();
    const COMPOSITEDATA& data = ReadComposite();
    for (int i = 0; i < data.layers; ++i) {
        const LAYERTEXTUREPARAMS& p = m_layerParams[i];
        const std::string& diffuse = data.layer[i].diffuseName;
        bool looked = true;
        if (!p.renderTarget.empty()) {
            m_textureKinds[i] = KIND_RENDERTARGET;
            m_textures[i] = textures ? textures->GetRTTBitmap(p.renderTarget.c_str()) : nullptr;
        } else if (!diffuse.empty() && !p.opacity.empty()) {
            m_textureKinds[i] = KIND_TEXTUREOPACITY;
            m_textures[i] = Bitmap(textures, diffuse, p.opacity);
            m_opaque = false;
        } else if (!diffuse.empty()) {
            m_textureKinds[i] = KIND_TEXTURE;
            m_textures[i] = NamedTexture(textures, diffuse);
            if (Contains(diffuse, ".png"))
                m_opaque = false;
        } else if (p.width <= 0 || p.height <= 0) {
            m_textureKinds[i] = KIND_NOTHING;
            looked = false;
        } else {
            m_textureKinds[i] = p.opacity.empty() ? KIND_COLOR : KIND_COLOROPACITY;
            if (!p.opacity.empty())
                m_opaque = false;
            ERRORLOG::LogError("%s", kObsolete);
        }
        if (looked && !m_textures[i])
            ERRORLOG::LogError("No Texture master for:%s", FullName());
    }
}

// Slots of a multi-layer material: 0 diffuse, 1 environment cube, 2 environment mask, 3 light map,
// 4 normal map, 5 specular map, 6 emissive map, 7 planar reflection target, 8 second diffuse.
void SHADERMASTER::BuildMultilayerTextures()
{
    TEXTUREMANAGER* textures = Textures();
    const MULTILAYERDATA& data = ReadMulti();
    const bool shaders = DeviceShaderVersion() > 0;
    const std::string& opacity = m_multilayerDiffuseOpacity;
    auto place = [&](int slot, TEXTUREMASTER* t, bool withOpacity) {
        m_textures[slot] = t;
        m_textureKinds[slot] = t ? (withOpacity ? KIND_TEXTUREOPACITY : KIND_TEXTURE) : KIND_UNSET;
    };
    // Diffuse.
    place(0, Bitmap(textures, data.diffuse, opacity), !opacity.empty());
    if (!opacity.empty())
        m_opaque = false;
    // A diffuse list (names joined by ';') is a blend of images and may hold alpha.
    else if (Contains(data.diffuse, ".png") || Contains(data.diffuse, ";"))
        m_opaque = false;
    // Alpha used as a mask (environment, light, translucency) does not blend, so the surface is opaque.
    if (data.albedoAlphaUse != ALBEDO_ALPHABLEND)
        m_opaque = true;
    if (!data.diffuse.empty() && !m_textures[0])
        ERRORLOG::LogError("%s> null diffuse texture for:%s", "SHADERMASTER::_BuildMultilayerTextures", FullName());
    place(8, Bitmap(textures, data.diffuse2, ""), false);
    // Environment: a flat render target is a planar reflection.
    if (TEXTUREMASTER* env = Bitmap(textures, data.envTexture, "")) {
        const bool target = env->GetTextureType() == TEXTUREMASTER::TYPE_RENDERTOTEXTURE;
        if (target && !env->GetCurrentTexture())
            env->BuildTexture();
        const int slot = target && !IsCube(env) ? 7 : 1;
        m_textures[slot] = env;
        m_textureKinds[slot] = target ? KIND_RENDERTARGET : KIND_TEXTURE;
    }
    // Without programs the diffuse's opacity map travels on the mask slot instead.
    const bool maskOpacity = !opacity.empty() && !shaders;
    place(2, Bitmap(textures, data.envTextureMask, maskOpacity ? opacity : ""), maskOpacity);
    if (data.envTextureMask.empty() && maskOpacity && m_textures[0])
        ERRORLOG::LogError("%s", kObsolete);
    place(3, Bitmap(textures, data.lightMapTexture, m_multilayerLightMapAlpha), !m_multilayerLightMapAlpha.empty());
    place(6, Bitmap(textures, data.emissiveMap, ""), false);
    // Normal and specular maps are read only by programs.
    if (shaders) {
        place(4, Bitmap(textures, data.normalTexture, ""), false);
        place(5, Bitmap(textures, data.specularMap, ""), false);
    }
}

// Special materials draw only with programs; without them no texture is taken.
void SHADERMASTER::BuildSpecialTextures()
{
    if (DeviceShaderVersion() <= 0)
        return;
    TEXTUREMANAGER* textures = Textures();
    for (int i = 0; i < kTextureSlots; ++i) {
        const SPECIALTEXTUREPARAMS& p = SpecialParams(i);
        const std::string diffuse = GetSpecialDiffuseName(i);
        if (!p.renderTarget.empty()) {
            m_textureKinds[i] = KIND_RENDERTARGET;
            m_textures[i] = textures ? textures->GetRTTBitmap(p.renderTarget.c_str()) : nullptr;
        } else if (!diffuse.empty() && !p.opacity.empty()) {
            m_textureKinds[i] = KIND_TEXTUREOPACITY;
            m_textures[i] = Bitmap(textures, diffuse, p.opacity);
            m_opaque = false;
        } else if (!diffuse.empty()) {
            m_textureKinds[i] = KIND_TEXTURE;
            m_textures[i] = NamedTexture(textures, diffuse);
            if (Contains(diffuse, ".png"))
                m_opaque = false;
        } else {
            m_textureKinds[i] = KIND_NOTHING;
        }
    }
}

void SHADERMASTER::ReleaseLayerTextures()
{
    // By id: the texture kind may have gone first while the registry shuts down.
    RESOURCES* registry = RESOURCES::Instance();
    for (int i = 0; i < kTextureSlots; ++i) {
        if (m_textures[i] && registry && registry->GetMasterById(m_textureIds[i]) == m_textures[i])
            m_textures[i]->ReleaseRef();
        m_textures[i] = nullptr;
        m_textureIds[i] = SAFEID();
    }
    m_texturesBuilt = false;
}

// ---- flip book ----

// Cells are shrunk by half a texel so filtering does not bleed into their neighbours.
void SHADERMASTER::GetFlipBookFrameUV(int32_t frame, float uv[4]) const
{
    const bool composite = m_type == TYPE_COMPOSITE;
    const int32_t effect = ReadLayer(0).uvEffect;
    if (!m_texturesBuilt || (composite && (effect == UV_FLIPBOOK || effect == UV_FLIPBOOKMANUAL))) {
        uv[0] = 0, uv[1] = 1, uv[2] = 0, uv[3] = 1;
        return;
    }
    // A grid side of 0 or less would divide by zero: it counts as 1.
    int64_t columns = composite ? ReadLayer(0).flipX : m_gridRows;
    int64_t rows = composite ? ReadLayer(0).flipY : m_gridCols;
    columns = columns < 1 ? 1 : columns;
    rows = rows < 1 ? 1 : rows;
    const int64_t cells = columns * rows;
    const int64_t n = ((int64_t(frame) % cells) + cells) % cells;
    float left = float(n % columns) / float(columns);
    float right = left + 1.0f / float(columns);
    float top = float(n / columns) / float(rows);
    float bottom = top + 1.0f / float(rows);
    TEXTUREMASTER* texture = m_textures[0];
    const uint32_t w = texture ? texture->GetWidth() : 0, h = texture ? texture->GetHeight() : 0;
    if (w > 1 && h > 1) {
        left += 0.5f / float(w);
        right -= 0.5f / float(w);
        top += 0.5f / float(h);
        bottom -= 0.5f / float(h);
    }
    uv[0] = left;
    uv[1] = right;
    uv[2] = top;
    uv[3] = bottom;
}

// ---- set-up record ----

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

} // namespace vossik

#pragma once
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "math/Vector.h"
#include "render/device/TextureFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class RENDEROBJECT;
class TEXTUREMASTER;

// Texture parameters of one composite layer (kept in the material for every type).
struct LAYERTEXTUREPARAMS {
    int32_t address = 0; // "WRAP", "MIRROR", "CLAMP", "BORDERCOLOR"
    std::string opacity;
    std::string renderTarget;
    int32_t width = 0;   // colour-texture size
    int32_t height = 0;
    int32_t mipmaps = 4;
    uint32_t flags = 3;  // bit 0 allow resize, bit 1 allow compress
    RGB color;
};

// Texture parameters of one Special texture slot.
struct SPECIALTEXTUREPARAMS {
    std::string opacity;
    std::string renderTarget;
    int32_t mipmaps = 4;
    uint32_t flags = 3;
};

struct EXTENDEDCONSTANT {
    VECTOR4 value{0, 0, 0, 0};
    RGB color;
};

struct COMPOSITELAYER {
    VECTOR2 shifterScale{1, 1};
    VECTOR2 shifterSpeed{0, 0};
    VECTOR2 shifterBase{0, 0};
    VECTOR2 wavePivot{0.5f, 0.5f};
    VECTOR2 waveScaleFrequency{1, 1};
    VECTOR2 waveScaleAmplitude{0, 0};
    VECTOR2 waveShiftFrequency{1, 1};
    VECTOR2 waveShiftAmplitude{0, 0};
    int32_t blend = 1;    // "multiply"
    int32_t source = 0;   // "texture"
    int32_t uvEffect = 0; // "none"
    int32_t uvChannel = 0;
    float angSpeed = 0;
    float angOffset = 0;
    float flipTime = 1;
    int32_t flipX = 1;
    int32_t flipY = 1;
    float waveRotationAng = 0;
    float waveRotationFrequency = 1;
    std::string diffuseName;
};

struct COMPOSITEDATA {
    COMPOSITELAYER layer[2];
    int32_t layers = 1;
    bool blackPointFade = false;
};

struct MULTILAYERDATA {
    VECTOR4 envColor{1, 1, 1, 1};
    VECTOR2 waveShiftFrequency{1, 1};
    VECTOR2 waveShiftAmplitude{0, 0};
    VECTOR2 wavePivot{0.5f, 0.5f};
    VECTOR2 waveScaleFrequency{1, 1};
    VECTOR2 uvScale{1, 1};
    VECTOR2 uvSpeed{0, 0};
    VECTOR2 uvOffset{0, 0};
    VECTOR2 waveScaleAmplitude{0, 0};
    VECTOR2 envUVScale{1, 1};
    VECTOR2 envUVSpeed{0, 0};
    int32_t uvEffect = 0;
    float uvAngSpeed = 0;
    float uvAngOffset = 0;
    float uvFlipTime = 1;
    float waveRotationAng = 0;
    float waveRotationFrequency = 1;
    std::string envTexture;
    std::string envTextureMask;
    std::string diffuse;
    int32_t envUVEffect = 1; // "reflection"
    std::string diffuse2;
    int32_t albedoAlphaUse = 0; // "ALPHABLEND"
    std::string lightMapTexture;
    int32_t lightMapOperation = 2; // "multiply2x"
    int32_t lightMapColorGroup = 0; // "Group01"
    std::string normalTexture;
    float parallaxScale = 0;
    std::string specularMap;
    std::string emissiveMap;
    float emissiveFlipTime = 1;
    int32_t emissiveFlipX = 1;
    int32_t emissiveFlipY = 1;
    bool emissiveFlipbook = false;
};

struct SPECIALDATA {
    VECTOR4 vector[6]{};
    VECTOR2 uv0Scale{1, 1};
    VECTOR2 uv0Speed{0, 0};
    VECTOR2 uv0Offset{0, 0};
    VECTOR2 wavePivot{0.5f, 0.5f};
    VECTOR2 waveScaleFrequency{1, 1};
    VECTOR2 waveScaleAmplitude{0, 0};
    VECTOR2 waveShiftFrequency{1, 1};
    VECTOR2 waveShiftAmplitude{0, 0};
    std::string vertexShader;
    std::string pixelShader;
    int32_t uv0Effect = 0;
    float angSpeed = 0;
    float angOffset = 0;
    float uv0FlipTime = 1;
    float waveRotationAng = 0;
    float waveRotationFrequency = 1;
    std::vector<std::string> diffuseNames; // grown on demand, at most 10
    RGB color[3]{RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
};

// Per-layer attribute of a Composite material: the setter acts only on a Composite material.
#define VSK_LAYER_ATT(Type, Name, member)                                                                              \
    virtual void Set##Name(int32_t layer, Type value)                                                                  \
    {                                                                                                                  \
        if (COMPOSITELAYER* l = WritableLayer(layer))                                                                  \
            l->member = value;                                                                                         \
    }                                                                                                                  \
    Type Get##Name(int32_t layer) const { return ReadLayer(layer).member; }
// Attribute of one type's block: the setter acts only on a material of that type.
#define VSK_BLOCK_ATT(Block, Writable, Read, Type, Name, member)                                                       \
    virtual void Set##Name(Type value)                                                                                 \
    {                                                                                                                  \
        if (Block* b = Writable())                                                                                     \
            b->member = value;                                                                                         \
    }                                                                                                                  \
    Type Get##Name() const { return Read().member; }
#define VSK_MULTI_ATT(Type, Name, member) VSK_BLOCK_ATT(MULTILAYERDATA, Multi, ReadMulti, Type, Name, member)
#define VSK_SPECIAL_ATT(Type, Name, member) VSK_BLOCK_ATT(SPECIALDATA, Special, ReadSpecial, Type, Name, member)

// A material template: how a surface is drawn. Fixed render states and colours, then one of three
// kinds of texturing chosen by Type (Composite layers, MultiLayer maps, Special programs), whose
// attributes live in a block made on first touch and dropped when Type changes. Holders count
// uses: the first builds the layer textures (they load in the background; the material's load
// waits for them) and decides whether the material is opaque; the last releases them.
//
// Threads: attributes and uses on the main thread, or on a loader thread under
// SHADERMANAGER::LookupLock; the background load only marks the material loaded.
class SHADERMASTER : public RESOURCEMASTER, public BGLOADERMASTER {
public:
    enum Type : int32_t { TYPE_COMPOSITE = 0, TYPE_MULTILAYER = 1, TYPE_SPECIAL = 2 };
    enum Culling : int32_t { CULL_NONE = 0, CULL_CLOCK = 1, CULL_COUNTERCLOCK = 2 };
    enum Blend : int32_t { BLEND_BLEND = 0, BLEND_REPLACE, BLEND_MULTIPLY, BLEND_ADD, BLEND_WEIGHTEDADD };
    enum RenderType : int32_t { RENDERTYPE_NOTSET = 0, RENDERTYPE_OPAQUE, RENDERTYPE_TRANSPARENT };
    enum LayerBlend : int32_t { LAYER_ADD = 0, LAYER_MULTIPLY, LAYER_MULTIPLY2X, LAYER_REPLACE, LAYER_DOT3, LAYER_ALPHABLEND };
    enum LayerSource : int32_t { SOURCE_TEXTURE = 0, SOURCE_DIFFUSE = 1 };
    enum UVEffect : int32_t {
        UV_NONE = 0, UV_REFLECTION, UV_POSITION, UV_NORMAL, UV_SPHERE, UV_SPHEREVIEW, UV_FLIPBOOK, UV_FLIPBOOKMANUAL
    };
    enum AlbedoAlphaUse : int32_t { ALBEDO_ALPHABLEND = 0, ALBEDO_ENVIROMENTMASK, ALBEDO_CAMERALIGHTMASK, ALBEDO_TRANSLUCENCY };
    // Kinds of the texture slots, set by the texture build.
    enum LayerTextureKind : int32_t {
        KIND_UNSET = 0,
        KIND_TEXTURE = 1,          // texture by name
        KIND_TEXTUREOPACITY = 2,   // texture by name with an opacity file
        KIND_COLOR = 3,            // colour texture (no longer built)
        KIND_COLOROPACITY = 4,
        KIND_NOTHING = 5,          // no name and no colour size
        KIND_RENDERTARGET = 6,
        KIND_CUBE = 7,             // replaces 1, 2 or 6 once the texture turns out a cube map
    };
    // Bits of the flag word.
    static constexpr uint32_t FLAG_LIGHTING = 0x01;
    static constexpr uint32_t FLAG_RENDERLINES = 0x02;
    static constexpr uint32_t FLAG_ZWRITE = 0x04;
    static constexpr uint32_t FLAG_ZTEST = 0x08;
    static constexpr uint32_t FLAG_ZPASSPLUSCOLOR = 0x10;
    static constexpr uint32_t FLAG_SHADOWTEST = 0x20;
    static constexpr uint32_t FLAG_FOG = 0x40;
    static constexpr uint32_t FLAG_VERTICALFOG = 0x80;
    // Bits of the texture-parameter flags.
    static constexpr uint32_t TEXFLAG_ALLOWRESIZE = 0x1;
    static constexpr uint32_t TEXFLAG_ALLOWCOMPRESS = 0x2;
    static constexpr int kTextureSlots = 10;
    static constexpr int kMaxSpecialTextures = 10;
    static constexpr int kMaxExtendedConstants = 4;

    SHADERMASTER(const char* name, RESOURCEMANAGER* manager);
    ~SHADERMASTER() override;
    VSK_RUNNER_TYPE(runner::SHADERMASTER)

    // False unless the source is a material; else every attribute through the setters, Type
    // before the per-type ones (only those of the source's type).
    bool CopyFrom(CMDBASE* other) override;

    // ---- common attributes ----
    virtual void SetTimeSpace(int32_t v) { m_timeSpace = v; }
    virtual void SetCameraLightColor(RGB v) { m_cameraLightColor = v; }
    virtual void SetLighting(bool v);
    virtual void SetCulling(int32_t v);
    virtual void SetRenderLines(bool v) { SetFlag(FLAG_RENDERLINES, v); }
    virtual void SetGridRows(int32_t v) { m_gridRows = v; }
    virtual void SetGridCols(int32_t v) { m_gridCols = v; }
    virtual void SetRenderPassesFlags(int32_t v) { m_renderPassesFlags = v; }
    virtual void SetNoRenderPassesFlags(int32_t v) { m_noRenderPassesFlags = v; }
    virtual void SetFiltering(TEXTUREFILTER v) { m_filtering = v; }
    virtual void SetZWrite(bool v) { SetFlag(FLAG_ZWRITE, v); }
    virtual void SetZTest(bool v) { SetFlag(FLAG_ZTEST, v); }
    virtual void SetZPassPlusColor(bool v) { SetFlag(FLAG_ZPASSPLUSCOLOR, v); }
    virtual void SetShadowTest(bool v) { SetFlag(FLAG_SHADOWTEST, v); }
    virtual void SetAlphaTest(int32_t v) { m_alphaTest = v; }
    virtual void SetFog(bool v) { SetFlag(FLAG_FOG, v); }
    virtual void SetVerticalFog(bool v) { SetFlag(FLAG_VERTICALFOG, v); }
    virtual void SetBlend(int32_t v) { m_blend = v; }
    virtual void SetDiffuseColor(RGB v) { m_diffuseColor = v; }
    virtual void SetDiffuseAlpha(int32_t v) { m_diffuseAlpha = v; }
    virtual void SetAmbientColor(RGB v) { m_ambientColor = v; }
    virtual void SetSpecularColor(RGB v) { m_specularColor = v; }
    virtual void SetEmissiveColor(RGB v) { m_emissiveColor = v; }
    virtual void SetSpecularPowerValue(float v) { m_specularPower = v; }
    virtual void SetBloomFactor(float v) { m_bloomFactor = v; }
    virtual void SetRimFading(float v) { m_rimFading = v; }
    virtual void SetRenderType(int32_t v) { m_renderType = v; }
    int32_t GetTimeSpace() const { return m_timeSpace; }
    RGB GetCameraLightColor() const { return m_cameraLightColor; }
    bool GetLighting() const { return m_flags & FLAG_LIGHTING; }
    int32_t GetCulling() const { return m_culling; }
    bool GetRenderLines() const { return m_flags & FLAG_RENDERLINES; }
    int32_t GetGridRows() const { return m_gridRows; }
    int32_t GetGridCols() const { return m_gridCols; }
    int32_t GetRenderPassesFlags() const { return m_renderPassesFlags; }
    int32_t GetNoRenderPassesFlags() const { return m_noRenderPassesFlags; }
    TEXTUREFILTER GetFiltering() const { return m_filtering; }
    bool GetZWrite() const { return m_flags & FLAG_ZWRITE; }
    bool GetZTest() const { return m_flags & FLAG_ZTEST; }
    bool GetZPassPlusColor() const { return m_flags & FLAG_ZPASSPLUSCOLOR; }
    bool GetShadowTest() const { return m_flags & FLAG_SHADOWTEST; }
    int32_t GetAlphaTest() const { return m_alphaTest; }
    bool GetFog() const { return m_flags & FLAG_FOG; }
    bool GetVerticalFog() const { return m_flags & FLAG_VERTICALFOG; }
    int32_t GetBlend() const { return m_blend; }
    RGB GetDiffuseColor() const { return m_diffuseColor; }
    int32_t GetDiffuseAlpha() const { return m_diffuseAlpha; }
    RGB GetAmbientColor() const { return m_ambientColor; }
    RGB GetSpecularColor() const { return m_specularColor; }
    RGB GetEmissiveColor() const { return m_emissiveColor; }
    float GetSpecularPowerValue() const { return m_specularPower; }
    float GetBloomFactor() const { return m_bloomFactor; }
    float GetRimFading() const { return m_rimFading; }
    int32_t GetRenderType() const { return m_renderType; }

    // ---- texture parameters and extended constants (every type) ----
    virtual void SetMultilayerDiffuseOpacity(const char* v) { m_multilayerDiffuseOpacity = v ? v : ""; }
    virtual void SetMultilayerLightMapAlpha(const char* v) { m_multilayerLightMapAlpha = v ? v : ""; }
    virtual void SetMultilayerAllowResize(bool v) { SetBit(m_multilayerTextureFlags, TEXFLAG_ALLOWRESIZE, v); }
    virtual void SetMultilayerAllowCompress(bool v) { SetBit(m_multilayerTextureFlags, TEXFLAG_ALLOWCOMPRESS, v); }
    virtual void SetMultilayerMipmaps(int32_t v) { m_multilayerMipmaps = v; }
    virtual void SetLayersUVAddress(int32_t layer, int32_t v);
    virtual void SetLayersOpacityName(int32_t layer, const char* v);
    virtual void SetLayersRenderToTexture(int32_t layer, const char* v);
    virtual void SetLayersDiffuseColor(int32_t layer, RGB v);
    virtual void SetLayersDiffuseWidth(int32_t layer, int32_t v);
    virtual void SetLayersDiffuseHeight(int32_t layer, int32_t v);
    virtual void SetAllowResize(int32_t layer, bool v);
    virtual void SetAllowCompress(int32_t layer, bool v);
    virtual void SetLayersMipmaps(int32_t layer, int32_t v);
    // Indexed Special and extended setters grow their array to index + 1 first.
    virtual void SetSpecialOpacityName(int32_t slot, const char* v);
    virtual void SetSpecialRenderToTexture(int32_t slot, const char* v);
    virtual void SetSpecialMipMaps(int32_t slot, int32_t v);
    virtual void SetSpecialAllowCompress(int32_t slot, bool v);
    virtual void SetSpecialAllowResize(int32_t slot, bool v);
    virtual void SetExtendedColor(int32_t index, RGB v);
    virtual void SetExtendedValue(int32_t index, const VECTOR4& v);
    virtual void SetVertexTaperFactor(float v) { m_taperFactor = v; }
    virtual void SetVertexTaperMaxDist(float v) { m_taperMaxDist = v; }
    virtual void SetVertexTaperOrigin(const VECTOR3& v) { m_taperOrigin = v; }
    virtual void SetVertexTaperDir(const VECTOR3& v) { m_taperDir = v; }
    const char* GetMultilayerDiffuseOpacity() const { return m_multilayerDiffuseOpacity.c_str(); }
    const char* GetMultilayerLightMapAlpha() const { return m_multilayerLightMapAlpha.c_str(); }
    bool GetMultilayerAllowResize() const { return m_multilayerTextureFlags & TEXFLAG_ALLOWRESIZE; }
    bool GetMultilayerAllowCompress() const { return m_multilayerTextureFlags & TEXFLAG_ALLOWCOMPRESS; }
    int32_t GetMultilayerMipmaps() const { return m_multilayerMipmaps; }
    int32_t GetLayersUVAddress(int32_t layer) const { return LayerParams(layer).address; }
    const char* GetLayersOpacityName(int32_t layer) const { return LayerParams(layer).opacity.c_str(); }
    const char* GetLayersRenderToTexture(int32_t layer) const { return LayerParams(layer).renderTarget.c_str(); }
    RGB GetLayersDiffuseColor(int32_t layer) const { return LayerParams(layer).color; }
    int32_t GetLayersDiffuseWidth(int32_t layer) const { return LayerParams(layer).width; }
    int32_t GetLayersDiffuseHeight(int32_t layer) const { return LayerParams(layer).height; }
    bool GetAllowResize(int32_t layer) const { return LayerParams(layer).flags & TEXFLAG_ALLOWRESIZE; }
    bool GetAllowCompress(int32_t layer) const { return LayerParams(layer).flags & TEXFLAG_ALLOWCOMPRESS; }
    int32_t GetLayersMipmaps(int32_t layer) const { return LayerParams(layer).mipmaps; }
    // An index at or above the current count reads the defaults.
    const char* GetSpecialOpacityName(int32_t slot) const { return SpecialParams(slot).opacity.c_str(); }
    const char* GetSpecialRenderToTexture(int32_t slot) const { return SpecialParams(slot).renderTarget.c_str(); }
    int32_t GetSpecialMipMaps(int32_t slot) const { return SpecialParams(slot).mipmaps; }
    bool GetSpecialAllowCompress(int32_t slot) const { return SpecialParams(slot).flags & TEXFLAG_ALLOWCOMPRESS; }
    bool GetSpecialAllowResize(int32_t slot) const { return SpecialParams(slot).flags & TEXFLAG_ALLOWRESIZE; }
    RGB GetExtendedColor(int32_t index) const { return Extended(index).color; }
    const VECTOR4& GetExtendedValue(int32_t index) const { return Extended(index).value; }
    float GetVertexTaperFactor() const { return m_taperFactor; }
    float GetVertexTaperMaxDist() const { return m_taperMaxDist; }
    const VECTOR3& GetVertexTaperOrigin() const { return m_taperOrigin; }
    const VECTOR3& GetVertexTaperDir() const { return m_taperDir; }
    uint32_t GetSpecialParamCount() const { return uint32_t(m_specialParams.size()); }
    uint32_t GetExtendedCount() const { return uint32_t(m_extended.size()); }

    // ---- type ----
    // Another value drops the current block (its values are lost) and the special programs' ids; the
    // same value changes nothing.
    // A value outside 0..2 is kept but has no block: per-type setters do nothing then.
    virtual void SetType(int32_t v);
    int32_t GetType() const { return m_type; }

    // ---- Composite ----
    // Clamped to 1..2.
    virtual void SetLayers(int32_t v);
    virtual void SetBlackPointFade(bool v);
    int32_t GetLayers() const { return ReadComposite().layers; }
    bool GetBlackPointFade() const { return ReadComposite().blackPointFade; }
    VSK_LAYER_ATT(int32_t, LayersBlend, blend)
    VSK_LAYER_ATT(int32_t, LayersSource, source)
    VSK_LAYER_ATT(int32_t, LayersUVEffect, uvEffect)
    VSK_LAYER_ATT(int32_t, LayersUVChannel, uvChannel)
    VSK_LAYER_ATT(const VECTOR2&, ShifterScale, shifterScale)
    VSK_LAYER_ATT(const VECTOR2&, ShifterSpeed, shifterSpeed)
    VSK_LAYER_ATT(const VECTOR2&, ShifterBase, shifterBase)
    VSK_LAYER_ATT(float, LayersAngSpeed, angSpeed)
    VSK_LAYER_ATT(float, LayersAngOffset, angOffset)
    VSK_LAYER_ATT(float, FlipTime, flipTime)
    VSK_LAYER_ATT(int32_t, FlipX, flipX)
    VSK_LAYER_ATT(int32_t, FlipY, flipY)
    VSK_LAYER_ATT(const VECTOR2&, LayersWavePivot, wavePivot)
    VSK_LAYER_ATT(const VECTOR2&, LayersWaveScaleFrequency, waveScaleFrequency)
    VSK_LAYER_ATT(const VECTOR2&, LayersWaveScaleAmplitude, waveScaleAmplitude)
    VSK_LAYER_ATT(const VECTOR2&, LayersWaveShiftFrequency, waveShiftFrequency)
    VSK_LAYER_ATT(const VECTOR2&, LayersWaveShiftAmplitude, waveShiftAmplitude)
    VSK_LAYER_ATT(float, LayersWaveRotationAng, waveRotationAng)
    VSK_LAYER_ATT(float, LayersWaveRotationFrequency, waveRotationFrequency)
    virtual void SetLayersDiffuseName(int32_t layer, const char* name);
    const char* GetLayersDiffuseName(int32_t layer) const { return ReadLayer(layer).diffuseName.c_str(); }

    // ---- MultiLayer ----
    virtual void SetMultilayerDiffuse(const char* v) { SetMultiString(&MULTILAYERDATA::diffuse, v); }
    virtual void SetMultilayerDiffuse2(const char* v) { SetMultiString(&MULTILAYERDATA::diffuse2, v); }
    virtual void SetMultilayerEnvTexture(const char* v) { SetMultiString(&MULTILAYERDATA::envTexture, v); }
    virtual void SetMultilayerEnvTextureMask(const char* v) { SetMultiString(&MULTILAYERDATA::envTextureMask, v); }
    virtual void SetMultilayerLightMapTexture(const char* v) { SetMultiString(&MULTILAYERDATA::lightMapTexture, v); }
    virtual void SetMultilayerNormalTexture(const char* v) { SetMultiString(&MULTILAYERDATA::normalTexture, v); }
    virtual void SetMultilayerSpecularMap(const char* v) { SetMultiString(&MULTILAYERDATA::specularMap, v); }
    virtual void SetMultilayerEmissiveMap(const char* v) { SetMultiString(&MULTILAYERDATA::emissiveMap, v); }
    const char* GetMultilayerDiffuse() const { return ReadMulti().diffuse.c_str(); }
    const char* GetMultilayerDiffuse2() const { return ReadMulti().diffuse2.c_str(); }
    const char* GetMultilayerEnvTexture() const { return ReadMulti().envTexture.c_str(); }
    const char* GetMultilayerEnvTextureMask() const { return ReadMulti().envTextureMask.c_str(); }
    const char* GetMultilayerLightMapTexture() const { return ReadMulti().lightMapTexture.c_str(); }
    const char* GetMultilayerNormalTexture() const { return ReadMulti().normalTexture.c_str(); }
    const char* GetMultilayerSpecularMap() const { return ReadMulti().specularMap.c_str(); }
    const char* GetMultilayerEmissiveMap() const { return ReadMulti().emissiveMap.c_str(); }
    VSK_MULTI_ATT(int32_t, MultilayerAlbedoAlphaUse, albedoAlphaUse)
    VSK_MULTI_ATT(int32_t, MultilayerUVEffect, uvEffect)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerUVScale, uvScale)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerUVSpeed, uvSpeed)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerUVOffset, uvOffset)
    VSK_MULTI_ATT(float, MultilayerUVAngSpeed, uvAngSpeed)
    VSK_MULTI_ATT(float, MultilayerUVAngOffset, uvAngOffset)
    VSK_MULTI_ATT(float, MultilayerUVFlipTime, uvFlipTime)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerWavePivot, wavePivot)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerWaveScaleFrequency, waveScaleFrequency)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerWaveScaleAmplitude, waveScaleAmplitude)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerWaveShiftFrequency, waveShiftFrequency)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerWaveShiftAmplitude, waveShiftAmplitude)
    VSK_MULTI_ATT(float, MultilayerWaveRotationAng, waveRotationAng)
    VSK_MULTI_ATT(float, MultilayerWaveRotationFrequency, waveRotationFrequency)
    VSK_MULTI_ATT(const VECTOR4&, MultilayerEnvColor, envColor)
    VSK_MULTI_ATT(int32_t, MultilayerEnvUVEffect, envUVEffect)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerEnvUVScale, envUVScale)
    VSK_MULTI_ATT(const VECTOR2&, MultilayerEnvUVSpeed, envUVSpeed)
    VSK_MULTI_ATT(int32_t, MultilayerLightMapOperation, lightMapOperation)
    VSK_MULTI_ATT(int32_t, MultilayerLightMapColorGroup, lightMapColorGroup)
    VSK_MULTI_ATT(float, MultilayerParallaxScale, parallaxScale)
    VSK_MULTI_ATT(bool, MultilayerEmmisiveFlipbook, emissiveFlipbook)
    VSK_MULTI_ATT(float, MultilayerEmissiveFlipTime, emissiveFlipTime)
    VSK_MULTI_ATT(int32_t, MultilayerEmissiveFlipX, emissiveFlipX)
    VSK_MULTI_ATT(int32_t, MultilayerEmissiveFlipY, emissiveFlipY)

    // ---- Special ----
    // Also resolve the named program; an unknown name stores the null id, and the material draws
    // with the fallback.
    virtual void SetVertexShader(const char* name);
    virtual void SetPixelShader(const char* name);
    const char* GetVertexShader() const { return ReadSpecial().vertexShader.c_str(); }
    const char* GetPixelShader() const { return ReadSpecial().pixelShader.c_str(); }
    const SAFEID& GetVertexProgramId() const { return m_vertexProgram; }
    const SAFEID& GetPixelProgramId() const { return m_pixelProgram; }
    virtual void SetSpecialColor1(RGB v) { SetSpecialColor(0, v); }
    virtual void SetSpecialColor2(RGB v) { SetSpecialColor(1, v); }
    virtual void SetSpecialColor3(RGB v) { SetSpecialColor(2, v); }
    RGB GetSpecialColor1() const { return ReadSpecial().color[0]; }
    RGB GetSpecialColor2() const { return ReadSpecial().color[1]; }
    RGB GetSpecialColor3() const { return ReadSpecial().color[2]; }
    virtual void SetSpecialVector1(const VECTOR4& v) { SetSpecialVector(0, v); }
    virtual void SetSpecialVector2(const VECTOR4& v) { SetSpecialVector(1, v); }
    virtual void SetSpecialVector3(const VECTOR4& v) { SetSpecialVector(2, v); }
    virtual void SetSpecialVector4(const VECTOR4& v) { SetSpecialVector(3, v); }
    virtual void SetSpecialVector5(const VECTOR4& v) { SetSpecialVector(4, v); }
    virtual void SetSpecialVector6(const VECTOR4& v) { SetSpecialVector(5, v); }
    const VECTOR4& GetSpecialVector1() const { return ReadSpecial().vector[0]; }
    const VECTOR4& GetSpecialVector2() const { return ReadSpecial().vector[1]; }
    const VECTOR4& GetSpecialVector3() const { return ReadSpecial().vector[2]; }
    const VECTOR4& GetSpecialVector4() const { return ReadSpecial().vector[3]; }
    const VECTOR4& GetSpecialVector5() const { return ReadSpecial().vector[4]; }
    const VECTOR4& GetSpecialVector6() const { return ReadSpecial().vector[5]; }
    VSK_SPECIAL_ATT(int32_t, SpecialUV0Effect, uv0Effect)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialUV0Scale, uv0Scale)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialUV0Speed, uv0Speed)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialUV0Offset, uv0Offset)
    VSK_SPECIAL_ATT(float, SpecialAngSpeed, angSpeed)
    VSK_SPECIAL_ATT(float, SpecialAngOffset, angOffset)
    VSK_SPECIAL_ATT(float, SpecialUV0FlipTime, uv0FlipTime)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialWavePivot, wavePivot)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialWaveScaleFrequency, waveScaleFrequency)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialWaveScaleAmplitude, waveScaleAmplitude)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialWaveShiftFrequency, waveShiftFrequency)
    VSK_SPECIAL_ATT(const VECTOR2&, SpecialWaveShiftAmplitude, waveShiftAmplitude)
    VSK_SPECIAL_ATT(float, SpecialWaveRotationAng, waveRotationAng)
    VSK_SPECIAL_ATT(float, SpecialWaveRotationFrequency, waveRotationFrequency)
    virtual void SetSpecialDiffuseName(int32_t slot, const char* name);
    const char* GetSpecialDiffuseName(int32_t slot) const;
    uint32_t GetSpecialDiffuseCount() const { return uint32_t(ReadSpecial().diffuseNames.size()); }

    // ---- commands ----
    // Each used slot: its texture's ReleaseTexture then BuildTexture.
    virtual void ReloadTextures();
    // The UV animations restart at the kernel's current game time.
    virtual void ResetUVEffectTimer();
    float GetUVEffectStartTime() const { return m_uvEffectStart; }
    void CmdReloadTextures(SRESULT& result, const CMDARGS& args);
    void CmdResetUVEffectTimer(SRESULT& result, const CMDARGS& args);

    // ---- uses ----
    // One use more; the first prepares the material (textures, opaque, packed colours) on its own
    // thread. Loader threads may take uses too.
    void Acquire();
    // One use less; "releasing %s with no references!" (and nothing else) when it has none. The
    // last stops the material's load, releases the textures and sets load state 0.
    void Release();
    // Prepares a material in use again (textures, opaque, packed colours) so that changed settings
    // take effect; an idle material is left as it is, to be prepared by its first use.
    void Refresh();
    // The material of a template id with one more use; null when the id names no live material.
    static SHADERMASTER* AcquireById(const SAFEID& id);
    // One use less; nothing when the id names no live material.
    static void ReleaseById(const SAFEID& id);
    int32_t GetUseCount() const { return m_uses.load(std::memory_order_relaxed); }
    // Decided at preparation; holders copy it right after acquiring.
    bool IsOpaque() const { return m_opaque; }
    bool TexturesBuilt() const { return m_texturesBuilt; }
    TEXTUREMASTER* GetLayerTexture(int32_t slot) const;
    int32_t GetLayerTextureKind(int32_t slot) const;
    // Ambient, diffuse, emissive, specular (three bytes each), taken at preparation.
    const uint8_t* GetPackedColors() const { return m_packedColors; }

    // The UV rectangle of a flip-book frame: (left, right, top, bottom); frames wrap round in
    // either direction. The whole texture when the textures are not built or layer 0 of a Composite
    // material animates its own flip book. A grid side of 0 or less counts as 1.
    void GetFlipBookFrameUV(int32_t frame, float uv[4]) const;

    // ---- for mesh templates and decals ----
    // The pass (layer) mask that mesh templates asked for mask 0 take.
    uint32_t GetDefaultPassMask() const { return uint32_t(m_renderPassesFlags); }
    uint32_t GetLayerMask() const { return uint32_t(m_renderPassesFlags); }
    // The material's background load, which holders wait for.
    BGLOADERMASTER* GetLoader() { return this; }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }

    // ---- drawing (ShaderMasterRender.cpp, ShaderMasterPaths.cpp) ----
    // Draws one object: the material's states, constants and key bits, its textures with their
    // UV animation, the programs, then the object's draws (once, or again for a depth pre-pass,
    // light batches, wireframe). True when drawn or skipped by rule; false when nothing could be
    // drawn. Without the Direct3D 9 renderer the object draws its geometry once. Main thread;
    // allocates nothing.
    virtual bool Render(RENDEROBJECT* object, float opacity);
    // Sets up the stage of composite layer 0 or 1 (UV source, address modes, UV matrix); another
    // index is reported, clamped to 0 or 1 and set up without a manual frame.
    void GetFlipBookFrame(int32_t layer);
    // The frame a "flipbookManual" layer shows (MultiLayer and Special use layer 0's).
    void SetManualFrame(int32_t layer, int32_t frame)
    {
        if (layer >= 0 && layer < 2)
            m_manualFrame[layer] = frame;
    }
    int32_t renderCount = 0; // Render calls, for statistics

    // ---- set-up record ----
    // The base's creation, then "OnCreate" added to the set-up record.
    void OnCreate() override;
    // "SetType(1) SetLighting(1) SetCulling(2) OnCreate": the set-up calls in order, for the
    // code that makes materials. Written by the thread that made the material, read once it is
    // published.
    const std::string& GetSetupRecord() const { return m_setupRecord; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static void BindScriptTables();
    static const char kTimeSpaceNames[3][kEnumNameField];
    static const char kTypeNames[4][kEnumNameField];
    static const char kCullingNames[4][kEnumNameField];
    static const char kBlendNames[6][kEnumNameField];
    static const char kRenderTypeNames[4][kEnumNameField];
    static const char kLayerBlendNames[7][kEnumNameField];
    static const char kLayerSourceNames[3][kEnumNameField];
    static const char kUVEffectNames[9][kEnumNameField];
    static const char kAlbedoAlphaUseNames[5][kEnumNameField];
    static const char kColorGroupNames[9][kEnumNameField];
    static const char kUVAddressNames[5][kEnumNameField];

protected:
    // Slot of the Direct3D layer: fills its material record at preparation.
    virtual void UpdateMaterialConstants() {}
    // Slot of the Direct3D layer: the fixed-function drawing of a device without programs. True
    // when it drew (Render then stops).
    virtual bool RenderWithoutShaders(RENDEROBJECT* object, float opacity) { return false; }
    // A program pair kept by id after its first look-up by name.
    struct PROGRAMPAIR {
        SAFEID vertex;
        SAFEID pixel;
    };
    // Looks the pair up (once: kept in cache), sets both for the renderer's current keys and,
    // when either fails and both programs have default options, lets the current keys share
    // the default permutations (so the next draw finds them) and sets both again. A missing
    // program is reported with path.
    static void SelectPrograms(PROGRAMPAIR& cache, const char* path, const char* vertexName, const char* pixelName,
                               bool mrt);
    // One draw of the object with the states as they stand: the object issues its own draw calls.
    static void Draw(RENDEROBJECT* object);
    // The MultiLayer parameter set's UV set-up on a stage (texture: slot 0's): effect, flip book on
    // the material's grid, scroll, scale, rotation and waves, timed from the material's effect start.
    void SetupMultiLayerUV(int32_t stage);
    // GetFlipBookFrame inside a draw (the renderer's class already checked).
    void SetupLayerStage(int32_t layer);
    // Drops the layer textures' uses and empties the slots.
    void ReleaseLayerTextures();
    // The device's shader version (0 without a renderer, or a device without programs).
    static int32_t DeviceShaderVersion();

private:
    void PrepareForUse();
    // Diffuse, extended, ambient, specular and emissive constants in 0..1: the diffuse alpha
    // carries the draw's opacity, the emissive w the bloom factor (which also sets the bloom key
    // bit); unlit materials send black ambient and specular.
    void SetColourConstants(float opacity);
    bool BindCompositeLayers();
    struct MULTIMAPS {
        bool diffuse = false;
        bool diffuseAlpha = false;
        bool lightMap = false;
        bool cube = false; // the environment is a cube map, unbound after the draws
    };
    MULTIMAPS BindMultiLayerMaps(bool allowNormal, bool allowSpecular, bool allowEnviroment);
    void SetMultiLayerExtras(bool diffuseAlpha);
    // Drawing paths; each answers Render's result.
    bool RenderComposite(RENDEROBJECT* object);
    bool RenderMultiLayer(RENDEROBJECT* object);
    bool RenderSpecial(RENDEROBJECT* object);
    bool RenderShadowMap(RENDEROBJECT* object);
    bool RenderPostEffect(RENDEROBJECT* object, int32_t mode);
    bool RenderPassPrograms(RENDEROBJECT* object, float opacityFactor);
    // Post-effect and pass-program modes: stage 0 with the source texture, or alpha testing off.
    void BindPostEffectSource(TEXTUREMASTER* source);
    // The texture post-effect modes read alpha from: slot 0, or none for special materials and for
    // multi-layer ones whose diffuse alpha is no blend alpha (a mask or translucency).
    TEXTUREMASTER* PostEffectSource() const;
    // Fog bits of both light words and the fog colour for Blend; answers whether the colour was
    // changed (the caller restores it after the draw).
    bool SetFogBits();
    // After the draws: wireframe lines over the object when the material asks, then the fog colour
    // and fog state as they were before the draw.
    void RenderLinesAndRestoreFog(RENDEROBJECT* object, bool fogColorChanged, bool pixelFogWasOn);
    // The shader override: both programs set (when both are stored) and one draw.
    static bool DrawWithOverride(RENDEROBJECT* object);
    void BuildLayerTextures();
    void BuildCompositeTextures();
    void BuildMultilayerTextures();
    void BuildSpecialTextures();
    // Use, dependency and cube kind of every filled slot below `slots`; *waits set when one still
    // loads.
    void TakeTextures(int slots, bool* waits);
    void DecideOpaque();
    void SetFlag(uint32_t bit, bool on) { SetBit(m_flags, bit, on); }
    static void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }
    void Record(const char* call, int32_t value);

    COMPOSITEDATA* Composite();
    MULTILAYERDATA* Multi();
    SPECIALDATA* Special();
    const COMPOSITEDATA& ReadComposite() const;
    const MULTILAYERDATA& ReadMulti() const;
    const SPECIALDATA& ReadSpecial() const;
    COMPOSITELAYER* WritableLayer(int32_t layer);
    const COMPOSITELAYER& ReadLayer(int32_t layer) const;
    LAYERTEXTUREPARAMS* WritableLayerParams(int32_t layer);
    const LAYERTEXTUREPARAMS& LayerParams(int32_t layer) const;
    SPECIALTEXTUREPARAMS* GrowSpecialParams(int32_t slot);
    const SPECIALTEXTUREPARAMS& SpecialParams(int32_t slot) const;
    EXTENDEDCONSTANT* GrowExtended(int32_t index);
    const EXTENDEDCONSTANT& Extended(int32_t index) const;
    void SetMultiString(std::string MULTILAYERDATA::*member, const char* v);
    void SetSpecialColor(int index, RGB v);
    void SetSpecialVector(int index, const VECTOR4& v);

    std::atomic<int32_t> m_uses{0};
    bool m_texturesBuilt = false;
    float m_uvEffectStart = 0;
    // Common block.
    int32_t m_timeSpace = 0;
    int32_t m_culling = CULL_NONE;
    int32_t m_gridRows = 1;
    int32_t m_gridCols = 1;
    int32_t m_renderPassesFlags = 1;
    int32_t m_noRenderPassesFlags = 0;
    TEXTUREFILTER m_filtering = FILTER_TRILINEAL;
    int32_t m_alphaTest = 1;
    int32_t m_blend = BLEND_BLEND;
    int32_t m_diffuseAlpha = 255;
    float m_specularPower = 0;
    float m_bloomFactor = 0;
    float m_rimFading = 0;
    int32_t m_renderType = RENDERTYPE_NOTSET;
    uint32_t m_flags = FLAG_LIGHTING | FLAG_ZWRITE | FLAG_ZTEST | FLAG_FOG;
    RGB m_cameraLightColor;
    RGB m_diffuseColor{255, 255, 255};
    RGB m_ambientColor{255, 255, 255};
    RGB m_specularColor;
    RGB m_emissiveColor;
    // Texture parameters.
    LAYERTEXTUREPARAMS m_layerParams[2];
    std::string m_multilayerDiffuseOpacity;
    std::string m_multilayerLightMapAlpha;
    int32_t m_multilayerMipmaps = 4;
    uint32_t m_multilayerTextureFlags = TEXFLAG_ALLOWRESIZE | TEXFLAG_ALLOWCOMPRESS;
    std::vector<SPECIALTEXTUREPARAMS> m_specialParams; // at most 10
    std::vector<EXTENDEDCONSTANT> m_extended;          // at most 4
    VECTOR3 m_taperOrigin{0, 0, 0};
    VECTOR3 m_taperDir{0, 1, 0};
    float m_taperFactor = 0;
    float m_taperMaxDist = 1;
    // Type data: only the block of the current type exists, made on first touch.
    int32_t m_type = TYPE_COMPOSITE;
    std::unique_ptr<COMPOSITEDATA> m_composite;
    std::unique_ptr<MULTILAYERDATA> m_multi;
    std::unique_ptr<SPECIALDATA> m_special;
    // Texture slots; each filled slot holds one use of its texture.
    int32_t m_textureKinds[kTextureSlots]{};
    TEXTUREMASTER* m_textures[kTextureSlots]{};
    SAFEID m_textureIds[kTextureSlots]; // checked before a use is given back
    SAFEID m_vertexProgram;
    SAFEID m_pixelProgram;
    bool m_opaque = true;
    uint8_t m_packedColors[12]{};

    std::string m_setupRecord;
    int32_t m_manualFrame[2] = {0, 0};
    // Program pairs of the paths and their light-batch loops.
    enum PROGRAMPATH : int32_t {
        PATH_COMPOSITE = 0,
        PATH_COMPOSITE_LIGHTS,
        PATH_MULTILAYER,
        PATH_MULTILAYER_LIGHTS,
        PATH_SHADOWMAP,
        PATH_BLOOM,
        PATH_FOCUSBLUR,
        PATH_BLOOMFOCUS,
        PATH_COUNT,
    };
    PROGRAMPAIR m_programs[PATH_COUNT];
};

#undef VSK_LAYER_ATT
#undef VSK_BLOCK_ATT
#undef VSK_MULTI_ATT
#undef VSK_SPECIAL_ATT

} // namespace vossik

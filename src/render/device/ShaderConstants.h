#pragma once
#include "math/Matrix4.h"
#include "math/Vector.h"

#include <cstddef>
#include <cstdint>

namespace vossik {

// The one block every shader value lives in: the platform uploads the fields a program uses by
// matching its uniform names with the names below, so fields, order and offsets are fixed.
// Matrices are row-major with row vectors. Main thread only.
struct alignas(16) SHADERCONSTANTS {
    MATRIX4 g_matWorld;
    MATRIX4 g_matView;
    MATRIX4 g_matProjection;
    MATRIX4 g_matWorldViewIT;
    MATRIX4 g_matWorldTR;
    MATRIX4 g_matWorldView;
    MATRIX4 g_matWorldIT;
    MATRIX4 g_matWorldViewProjection;
    MATRIX4 g_matViewProjection;
    VECTOR4 g_ambient;
    VECTOR4 g_lightDirection[4];
    VECTOR4 g_lightPosition[4];
    VECTOR4 g_lightColor[4];
    VECTOR4 g_lightSpecular[4];
    VECTOR4 g_cameraPos;
    VECTOR4 g_diffuseColor;
    VECTOR4 g_ambientColor;
    VECTOR4 g_specularColor;
    VECTOR4 g_emissiveColor;
    VECTOR4 g_kernelValues; // (game time step, game time, 0, 0)
    MATRIX4 g_matTextureProjection;
    MATRIX4 g_matTextureProjectionAdj;
    MATRIX4 g_matTextureReflection;
    MATRIX4 g_matTexture[4];
    VECTOR4 g_specialColor[3];  // g_specialColor1 ... 3
    VECTOR4 g_specialVector[6]; // g_specialVector1 ... 6
    VECTOR4 g_texelSize[8];     // g_texelSize01 ... g_texelSize1415: 1/width, 1/height of two stages
    VECTOR4 g_textureTransform[16];
    VECTOR4 g_textureTransformExt[16];
    MATRIX4 g_skinMatrix[48];
    VECTOR4 g_compositePixelOptions;
    VECTOR4 g_multilayerTextureOptions;
    VECTOR4 g_verticalFogColor;
    VECTOR4 g_verticalFogValues;
    VECTOR4 g_shadowmapOptions;
    VECTOR4 g_pixelFogColor;
    VECTOR4 g_pixelFogOptions; // (start, end, end - start, 0)
    VECTOR4 g_shadowLightPosW;
    VECTOR4 g_cameraDir;
    VECTOR4 g_NearFarClipDist;
    VECTOR4 g_screenSize; // (w, h, 1/w, 1/h)
    VECTOR4 g_enviromentTransform;
    VECTOR4 g_enviromentColor;
    VECTOR4 g_cameraLightColor;
    VECTOR4 g_zBlurOptions;
    VECTOR4 g_screenFilterValues[9];
    VECTOR4 g_screenFilterValues4[4];
    VECTOR4 g_screenFilterValues16[16];
    VECTOR4 g_bloomBrightness;
    VECTOR4 g_bloomRenderOptions;
    VECTOR4 g_auxiliary0;
    VECTOR4 g_displacementMapInfo;
    VECTOR4 g_parallaxScale;
    VECTOR4 g_gpuAux[8];
    MATRIX4 g_gpuAuxMat[4]; // g_gpuAuxMat1 ... 4
    VECTOR4 g_gpuBloomOptions;
    VECTOR4 g_lightMapColor;
    VECTOR4 g_RimFading;
    VECTOR4 g_TaperOrigin;
    VECTOR4 g_TaperDir;
    VECTOR4 g_PixelAlphaTesting;

    // Identities in the sixteen matrix slots, fog range (0, 1000), an 800 x 600 screen, zeros
    // elsewhere.
    SHADERCONSTANTS();
};

static_assert(sizeof(SHADERCONSTANTS) == 6512, "the block's layout is fixed");
static_assert(offsetof(SHADERCONSTANTS, g_skinMatrix) == 2176);
static_assert(offsetof(SHADERCONSTANTS, g_PixelAlphaTesting) == 6496);

// A shader permutation key: light, pixel and vertex words and the multiple-target word. Each
// bit of the first three is a compiler macro of the program.
struct SHADERKEY {
    uint32_t light = 0;
    uint32_t pixel = 0;
    uint32_t vertex = 0;
    uint32_t mrt = 0;

    void Clear() { light = pixel = vertex = mrt = 0; }
    // Output method of target 0 to 2 (fields at bits 1-11, 12-21 and 22-31 of the MRT word):
    // writes method + 1 there and sets the MRT bit; the other fields stay. Other targets do nothing.
    void SetMrtOutputMethod(int32_t target, uint32_t method)
    {
        if (target < 0 || target > 2)
            return;
        const uint32_t shift = kMrtShift[target];
        const uint32_t mask = kMrtMask[target] << shift;
        mrt = (mrt & ~mask) | (((method + 1u) << shift) & mask) | kMrtBit;
    }
    // The field of target 0 to 2: method + 1, 0 for none.
    uint32_t MrtOutputMethod(int32_t target) const
    {
        return target >= 0 && target <= 2 ? (mrt >> kMrtShift[target]) & kMrtMask[target] : 0;
    }
    static constexpr uint32_t kMrtBit = 1;
    static constexpr uint32_t kMrtShift[3] = {1, 12, 22};
    static constexpr uint32_t kMrtMask[3] = {0x7FF, 0x3FF, 0x3FF};
    // Word by word (light, pixel, vertex, MRT), each unsigned: the order of permutation maps.
    bool operator<(const SHADERKEY& o) const
    {
        if (light != o.light)
            return light < o.light;
        if (pixel != o.pixel)
            return pixel < o.pixel;
        if (vertex != o.vertex)
            return vertex < o.vertex;
        return mrt < o.mrt;
    }
    bool operator==(const SHADERKEY&) const = default;
};

// Bits of the vertex word.
enum VERTEXKEYBIT : uint32_t {
    KEY_USE_SKINMATRIX = 0x100,
    KEY_UV0_AUTO_POSITION = 0x200,
    KEY_UV0_AUTO_NORMAL = 0x400,
    KEY_UV0_AUTO_SPHERE = 0x800,
    KEY_UV0_AUTO_SPHEREVIEW = 0x1000,
    KEY_UV0_AUTO_REFLECTION = 0x2000,
    KEY_UV0_USESCHANNEL1 = 0x4000,
    KEY_UV1_AUTO_POSITION = 0x8000,
    KEY_UV1_AUTO_NORMAL = 0x10000,
    KEY_UV1_AUTO_SPHERE = 0x20000,
    KEY_UV1_AUTO_SPHEREVIEW = 0x40000,
    KEY_UV1_AUTO_REFLECTION = 0x80000,
    KEY_UV1_USESCHANNEL0 = 0x100000,
    KEY_UV1_USESCHANNEL1 = 0x200000,
};

// Bits of the vertex word that the vertex format and the materials set.
enum VERTEXFORMATKEYBIT : uint32_t {
    KEY_HAS_NORMAL = 0x1,
    KEY_HAS_TANGENT = 0x2,
    KEY_HAS_COLOR = 0x4,
    KEY_HAS_UV0 = 0x8,
    KEY_HAS_UV1 = 0x10,
    KEY_HAS_UV2 = 0x20,
    KEY_HAS_TANGENT3 = 0x1000000,
    KEY_USE_DISPLACEMENT = 0x2000000,
    KEY_VERTEX_POINTSPRITE = 0x4000000,
    KEY_VERTEXOPTION0 = 0x8000000,
    KEY_VERTEXOPTION1 = 0x10000000,
    KEY_USE_TAPER = 0x80000000,
};

// Bits of the light word.
enum LIGHTKEYBIT : uint32_t {
    KEY_LIGHT0_DIRECTIONAL = 1u << 1,
    KEY_LIGHT0_SPOT = 1u << 5,
    KEY_LIGHT0_POINT = 1u << 7,
    KEY_CAMERA_LIGHT = 1u << 11,
    KEY_PERPIXEL_LIGHTING = 1u << 12,
    KEY_NON_LIGHTED = 1u << 16,
    KEY_SHADOWMAP_FLOAT = 1u << 21,
    KEY_MATERIAL_NOSPECULAR = 1u << 22,
    KEY_VERTICAL_FOG = 1u << 23,
    KEY_PIXEL_FOG = 1u << 24,
    KEY_ADDITIVE_PIXEL_FOG = 1u << 31,
};

// Bits of the pixel word.
enum PIXELKEYBIT : uint32_t {
    KEY_USE_BLOOM = 1u << 0,
    KEY_MAP_DIFFUSE = 1u << 1,
    KEY_MAP_SPECULAR = 1u << 2,
    KEY_MAP_ENVIROMENT = 1u << 3,
    KEY_MAP_ENVIROMENT_CUBE = 1u << 4,
    KEY_MAP_ENVIROMENTGLOSS = 1u << 5,
    KEY_MAP_LIGHTMAP = 1u << 6,
    KEY_MAP_EMISSIVE = 1u << 7,
    KEY_ALPHAENVIROMENTMASK = 1u << 8,
    KEY_ALPHACAMERALIGHTMASK = 1u << 9,
    KEY_PIXELOPTION0 = 1u << 10,
    KEY_PIXELOPTION1 = 1u << 11,
    KEY_PIXELOPTION2 = 1u << 12,
    KEY_PIXELOPTION3 = 1u << 13,
    KEY_COMPOSITE_L0_MULTIPLY2X = 1u << 14,
    KEY_COMPOSITE_L0_REPLACE = 1u << 15,
    KEY_COMPOSITE_L1_ADD = 1u << 16,
    KEY_COMPOSITE_L1_MULTIPLY = 1u << 17,
    KEY_COMPOSITE_L1_MULTIPLY2X = 1u << 18,
    KEY_COMPOSITE_L1_REPLACE = 1u << 19,
    KEY_EMISSIVE_FLIPBOOK = 1u << 20,
    KEY_PARALLAX = 1u << 22,
    KEY_PIXEL_POINTSPRITE = 1u << 23,
    KEY_TRANSLUCENCY = 1u << 24,
    KEY_MAP_PLANAR_REFLECTION = 1u << 25,
    KEY_COMPOSITE_L1_ALPHABLEND = 1u << 27,
    KEY_PIXELOPTION4 = 1u << 28,
    KEY_RIM_FADING = 1u << 29,
};

// One uniform name of the block: its offset and size in bytes.
struct SHADERCONSTANTFIELD {
    const char* name;
    uint32_t offset;
    uint32_t bytes;
};

inline constexpr int kShaderConstantFieldCount = 130;
// The block's fields in order.
extern const SHADERCONSTANTFIELD kShaderConstantFields[kShaderConstantFieldCount];
// The names the shader side knows: the 130 fields, then the five markers.
inline constexpr int kShaderConstantNameCount = 135;
extern const char* const kShaderConstantNames[kShaderConstantNameCount];
// Position of a uniform name in kShaderConstantNames; -1 when it is not fed from the block.
int32_t FindShaderConstant(const char* name);

// Transform slot ids (RENDERER::GetMatrix): 0-15 matrices, 16-55 four-float fields.
enum TRANSFORMID : int32_t {
    TRANSFORM_WORLD = 0,
    TRANSFORM_VIEW = 1,
    TRANSFORM_PROJECTION = 2,
    TRANSFORM_WORLDTR = 3,
    TRANSFORM_WORLDVIEW = 4,
    TRANSFORM_WORLDVIEWIT = 5,
    TRANSFORM_WORLDVIEWPROJECTION = 6,
    TRANSFORM_WORLDIT = 7,
    TRANSFORM_VIEWPROJECTION = 8,
    TRANSFORM_TEXTUREPROJECTION = 9,
    TRANSFORM_TEXTUREPROJECTIONADJ = 10,
    TRANSFORM_TEXTUREREFLECTION = 11,
    TRANSFORM_TEXTURE0 = 12,          // to 15
    TRANSFORM_TEXTURETRANSFORM0 = 16, // to 31
    TRANSFORM_TEXTURETRANSFORMEXT0 = 32, // to 47
    TRANSFORM_TEXELSIZE01 = 48,       // to 55
    TRANSFORM_COUNT = 56,
    TRANSFORM_MATRIXCOUNT = 16,
};

// The field of a transform slot; null outside 0..55.
float* TransformSlot(SHADERCONSTANTS& block, int32_t id);
// Light slot 4k + i: light i (0-3) of kind k (0 direction, 1 position, 2 colour, 3 specular);
// null outside 0..15.
VECTOR4* LightSlot(SHADERCONSTANTS& block, int32_t id);

// The six derived transforms of the world, view and projection fields.
void UpdateTransforms(SHADERCONSTANTS& block);

} // namespace vossik

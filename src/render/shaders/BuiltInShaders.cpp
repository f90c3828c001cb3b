// The engine's own program texts, used when their source files are absent. GLSL 3.30 core:
// one text per file serves its vertex and pixel entries, each stage's part kept apart by the
// type macro; block constants keep their engine names; sN samples unit N; v * M multiplies as
// the row-vector matrices are stored. Screen quads need no half-texel shift here: GL samples
// texel centres where the quad's pixels are.
#include "render/shaders/ApiShaderManager.h"
#include "render/shaders/BuiltInMaterialShaders.h"

#include <cstring>

namespace vossik {

namespace {

// Declares the extra targets a multiple-render-target pass asks for, and writes them black.
#define VSK_MRT_OUTPUTS                                                                                                \
    "#ifdef _MRT1\nout vec4 oC1;\n#endif\n"                                                                            \
    "#ifdef _MRT2\nout vec4 oC2;\n#endif\n"                                                                            \
    "#ifdef _MRT3\nout vec4 oC3;\n#endif\n"                                                                            \
    "void WriteExtraTargets()\n{\n"                                                                                    \
    "#ifdef _MRT1\n    oC1 = vec4(0.0);\n#endif\n"                                                                     \
    "#ifdef _MRT2\n    oC2 = vec4(0.0);\n#endif\n"                                                                     \
    "#ifdef _MRT3\n    oC3 = vec4(0.0);\n#endif\n"                                                                     \
    "}\n"

// Vertex colour times the texture of unit 0, in world-view-projection; the general fallback.
const char kSimple[] = "#version 330 core\n"
                       "#ifdef _VERTEX_SHADER\n"
                       "uniform mat4 g_matWorldViewProjection;\n"
                       "in vec4 POSITION;\n"
                       "in vec4 COLOR0;\n"
                       "in vec2 TEXCOORD0;\n"
                       "out vec4 vColor;\n"
                       "out vec2 vTex0;\n"
                       "void main_VS()\n{\n"
                       "    gl_Position = vec4(POSITION.xyz, 1.0) * g_matWorldViewProjection;\n"
                       "    vColor = COLOR0;\n"
                       "    vTex0 = TEXCOORD0;\n"
                       "}\n"
                       "#endif\n"
                       "#ifdef _PIXEL_SHADER\n"
                       "uniform sampler2D s0;\n"
                       "in vec4 vColor;\n"
                       "in vec2 vTex0;\n"
                       "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void main_PS()\n{\n"
                       "    oC0 = texture(s0, vTex0) * vColor;\n"
                       "    WriteExtraTargets();\n"
                       "}\n"
                       "#endif\n";

// A full-screen copy of unit 0 with the alpha from g_specialVector1.w: blending it over the frame
// leaves a trail of earlier frames.
const char kMotionBlur[] = "#version 330 core\n"
                           "#ifdef _VERTEX_SHADER\n"
                           "in vec4 POSITION;\n"
                           "in vec2 TEXCOORD0;\n"
                           "out vec2 vTex0;\n"
                           "void main_VS()\n{\n"
                           "    gl_Position = vec4(POSITION.xyz, 1.0);\n"
                           "    vTex0 = TEXCOORD0;\n"
                           "}\n"
                           "#endif\n"
                           "#ifdef _PIXEL_SHADER\n"
                           "uniform vec4 g_specialVector1;\n"
                           "uniform sampler2D s0;\n"
                           "in vec2 vTex0;\n"
                           "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void main_PS()\n{\n"
                           "    oC0 = vec4(texture(s0, vTex0).rgb, g_specialVector1.w);\n"
                           "    WriteExtraTargets();\n"
                           "}\n"
                           "#endif\n";

// Four-tap bloom: g_bloomBrightness = (threshold, blend factor, -, tap offset). The bright pass
// keeps colours whose mean reaches the threshold; each blur averages four taps at +-offset; the
// final pass adds the blurred image (unit 1) scaled by the blend factor.
const char kKawaseBloom[] = "#version 330 core\n"
                            "#ifdef _VERTEX_SHADER\n"
                            "in vec4 POSITION;\n"
                            "in vec2 TEXCOORD0;\n"
                            "out vec2 vTex0;\n"
                            "void Pass()\n{\n"
                            "    gl_Position = vec4(POSITION.xyz, 1.0);\n"
                            "    vTex0 = TEXCOORD0;\n"
                            "}\n"
                            "void main_VS() { Pass(); }\n"
                            "void BrightPass_VS() { Pass(); }\n"
                            "void mainFinal_VS() { Pass(); }\n"
                            "#endif\n"
                            "#ifdef _PIXEL_SHADER\n"
                            "uniform vec4 g_bloomBrightness;\n"
                            "uniform sampler2D s0;\n"
                            "uniform sampler2D s1;\n"
                            "uniform sampler2D s2;\n"
                            "uniform sampler2D s3;\n"
                            "in vec2 vTex0;\n"
                            "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void BrightPass_PS()\n{\n"
                            "    vec3 c = texture(s0, vTex0).rgb;\n"
                            "    float mean = dot(c, vec3(0.33));\n"
                            "    oC0 = vec4(mean < g_bloomBrightness.x ? vec3(0.0) : c, 1.0);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "void main_PS()\n{\n"
                            "    float d = g_bloomBrightness.w;\n"
                            "    vec3 c = texture(s0, vTex0 + vec2(-d, -d)).rgb + texture(s1, vTex0 + vec2(d, -d)).rgb +\n"
                            "             texture(s2, vTex0 + vec2(-d, d)).rgb + texture(s3, vTex0 + vec2(d, d)).rgb;\n"
                            "    oC0 = vec4(c * 0.25, 1.0);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "void FinalPass_PS()\n{\n"
                            "    oC0 = vec4(texture(s1, vTex0).rgb * g_bloomBrightness.y, 1.0);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "#endif\n";

// A screen quad (the renderscreen callback, videos): g_specialVector2 scales and offsets the
// position, g_specialVector1 the uvs, as (scale x, offset x, scale y, offset y).
const char kCopyVideo[] = "#version 330 core\n"
                          "#ifdef _VERTEX_SHADER\n"
                          "uniform vec4 g_specialVector1;\n"
                          "uniform vec4 g_specialVector2;\n"
                          "in vec4 POSITION;\n"
                          "in vec2 TEXCOORD0;\n"
                          "out vec2 vTex0;\n"
                          "void main_VS()\n{\n"
                          "    gl_Position = vec4(POSITION.x * g_specialVector2.x + g_specialVector2.y,\n"
                          "                       POSITION.y * g_specialVector2.z + g_specialVector2.w, POSITION.z, 1.0);\n"
                          "    vTex0 = vec2(TEXCOORD0.x * g_specialVector1.x + g_specialVector1.y,\n"
                          "                 TEXCOORD0.y * g_specialVector1.z + g_specialVector1.w);\n"
                          "}\n"
                          "#endif\n"
                          "#ifdef _PIXEL_SHADER\n"
                          "uniform sampler2D s0;\n"
                          "in vec2 vTex0;\n"
                          "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void main_PS()\n{\n"
                          "    oC0 = texture(s0, vTex0);\n"
                          "    WriteExtraTargets();\n"
                          "}\n"
                          "#endif\n";

// Debug views of a shadow map on unit 9, and a flat yellow for drawing light frusta.
const char kShadowMapDebug[] = "#version 330 core\n"
                               "#ifdef _VERTEX_SHADER\n"
                               "in vec4 POSITION;\n"
                               "in vec2 TEXCOORD0;\n"
                               "out vec2 vTex0;\n"
                               "void main_VS()\n{\n"
                               "    gl_Position = vec4(POSITION.xyz, 1.0);\n"
                               "    vTex0 = TEXCOORD0;\n"
                               "}\n"
                               "#endif\n"
                               "#ifdef _PIXEL_SHADER\n"
                               "uniform sampler2D s9;\n"
                               "in vec2 vTex0;\n"
                               "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void main_PS()\n{\n"
                               "    oC0 = vec4(textureProj(s9, vec4(vTex0, 0.9, 1.0)).rgb, 1.0);\n"
                               "    WriteExtraTargets();\n"
                               "}\n"
                               "void main_copy_PS()\n{\n"
                               "    oC0 = vec4(texture(s9, vTex0).rgb, 1.0);\n"
                               "    WriteExtraTargets();\n"
                               "}\n"
                               "void frustum_PS()\n{\n"
                               "    oC0 = vec4(1.0, 1.0, 0.0, 1.0);\n"
                               "    WriteExtraTargets();\n"
                               "}\n"
                               "#endif\n";

// Three-stage bloom. g_screenFilterValues holds nine taps (x, y, weight, spread): the Gaussian
// blur steps x, y texels times the spread; the bright filter reads them as uv offsets and
// weights each scene tap by the green of the bright-pass image (unit 1), keeping the mean only
// where its brightness against g_bloomBrightness.rgb passes the threshold in .w. The render
// entry mixes scene (unit 1), bloom (0), blurred scene (2) by the focus amount in the red of
// unit 3, and g_bloomRenderOptions = (exposure, blend factor, do-blur, lookup distortion).
const char kBloom3[] = "#version 330 core\n"
                       "#ifdef _VERTEX_SHADER\n"
                       "in vec4 POSITION;\n"
                       "in vec2 TEXCOORD0;\n"
                       "out vec2 vTex0;\n"
                       "void Pass()\n{\n"
                       "    gl_Position = vec4(POSITION.xy, 0.5, 1.0);\n"
                       "    vTex0 = TEXCOORD0;\n"
                       "}\n"
                       "void vsFilterScreen() { Pass(); }\n"
                       "void vsGaussianBlur() { Pass(); }\n"
                       "void vsRenderBloom() { Pass(); }\n"
                       "#endif\n"
                       "#ifdef _PIXEL_SHADER\n"
                       "uniform vec4 g_screenFilterValues[9];\n"
                       "uniform vec4 g_bloomBrightness;\n"
                       "uniform vec4 g_bloomRenderOptions;\n"
                       "uniform vec4 g_auxiliary0;\n"
                       "uniform sampler2D s0;\n"
                       "uniform sampler2D s1;\n"
                       "uniform sampler2D s2;\n"
                       "uniform sampler2D s3;\n"
                       "in vec2 vTex0;\n"
                       "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void psFilterScreen()\n{\n"
                       "    vec3 sum = vec3(0.0);\n"
                       "    for (int k = 0; k < 9; ++k) {\n"
                       "        vec2 at = vTex0 + g_screenFilterValues[k].xy;\n"
                       "        sum += texture(s0, at).rgb * texture(s1, at).g;\n"
                       "    }\n"
                       "    vec3 c = sum / 9.0;\n"
                       "    oC0 = vec4(dot(c, g_bloomBrightness.rgb) > g_bloomBrightness.w ? c : vec3(0.0), 1.0);\n"
                       "    WriteExtraTargets();\n"
                       "}\n"
                       "void psGaussianBlur()\n{\n"
                       "    vec2 texel = 1.0 / vec2(textureSize(s0, 0));\n"
                       "    vec3 sum = vec3(0.0);\n"
                       "    float weights = 0.0;\n"
                       "    for (int k = 0; k < 9; ++k) {\n"
                       "        vec4 f = g_screenFilterValues[k];\n"
                       "        sum += texture(s0, vTex0 + f.xy * texel * f.w).rgb * f.z;\n"
                       "        weights += f.z;\n"
                       "    }\n"
                       "    oC0 = vec4(weights > 0.0 ? sum / weights : vec3(0.0), 1.0);\n"
                       "    WriteExtraTargets();\n"
                       "}\n"
                       "void psRenderBloom()\n{\n"
                       "    vec4 o = g_bloomRenderOptions;\n"
                       "    vec2 at = vTex0 + o.w * 0.01 * vec2(sin(vTex0.y * 6.2831853), sin(vTex0.x * 6.2831853));\n"
                       "    vec3 scene = texture(s1, at).rgb;\n"
                       "    if (o.z != 0.0)\n"
                       "        scene = mix(scene, texture(s2, at).rgb, texture(s3, at).r);\n"
                       "    vec3 c = scene * o.x + o.y * texture(s0, at).rgb;\n"
                       "    oC0 = vec4(mix(c, vec3(1.0) - c, 0.5 * g_auxiliary0.x), 1.0);\n"
                       "    WriteExtraTargets();\n"
                       "}\n"
                       "#endif\n";

// Depth of field. Object entries draw each object's blur amount: the square of its view-space
// distance to the focal plane at g_specialVector1.x, scaled by .y, in red. The screen entries
// mix the scene (unit 0) with its blurred copy (unit 2) by the mean of four taps of the amounts
// (unit 1).
const char kDepthOfField[] = "#version 330 core\n"
                             "#ifdef _VERTEX_SHADER\n"
                             "uniform mat4 g_matWorldViewProjection;\n"
                             "uniform mat4 g_matWorldView;\n"
                             "in vec4 POSITION;\n"
                             "in vec2 TEXCOORD0;\n"
                             "out vec2 vTex0;\n"
                             "out float vDepth;\n"
                             "void DOF_VS()\n{\n"
                             "    gl_Position = vec4(POSITION.xy, 0.5, 1.0);\n"
                             "    vTex0 = TEXCOORD0;\n"
                             "    vDepth = 0.0;\n"
                             "}\n"
                             "void Object_VS()\n{\n"
                             "    vec4 p = vec4(POSITION.xyz, 1.0);\n"
                             "    gl_Position = p * g_matWorldViewProjection;\n"
                             "    vTex0 = TEXCOORD0;\n"
                             "    vDepth = (p * g_matWorldView).z;\n"
                             "}\n"
                             "#endif\n"
                             "#ifdef _PIXEL_SHADER\n"
                             "uniform vec4 g_specialVector1;\n"
                             "uniform sampler2D s0;\n"
                             "uniform sampler2D s1;\n"
                             "uniform sampler2D s2;\n"
                             "in vec2 vTex0;\n"
                             "in float vDepth;\n"
                             "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void Object_PS()\n{\n"
                             "    float d = (vDepth - g_specialVector1.x) * g_specialVector1.y;\n"
                             "    oC0 = vec4(clamp(d * d, 0.0, 1.0), 0.0, 0.0, 1.0);\n"
                             "    WriteExtraTargets();\n"
                             "}\n"
                             "void DOF_PS()\n{\n"
                             "    vec2 h = 0.5 / vec2(textureSize(s1, 0));\n"
                             "    float d = 0.25 * (texture(s1, vTex0 + vec2(-h.x, -h.y)).r + texture(s1, vTex0 + vec2(h.x, -h.y)).r +\n"
                             "                      texture(s1, vTex0 + vec2(-h.x, h.y)).r + texture(s1, vTex0 + vec2(h.x, h.y)).r);\n"
                             "    oC0 = vec4(mix(texture(s0, vTex0).rgb, texture(s2, vTex0).rgb, d), 1.0);\n"
                             "    WriteExtraTargets();\n"
                             "}\n"
                             "#endif\n";

// The materials' draws in the post-effect passes. Every entry places the object as the material
// programs do; the pixel entries draw what a post-process reads of it:
//   bloom_PS (bloom colour pass): its colour times its bloom factor (g_emissiveColor.w), so glowing
//     parts stand out and the rest hides what glows behind it;
//   blur_PS (focus-blur pass): in red, how far it is out of focus: |view depth - g_zBlurOptions.x|
//     over the depth of field g_zBlurOptions.y, at most 1, times the strength g_zBlurOptions.z;
//   focus_PS (bloom and focus-blur pass): that amount in red (_PIXELOPTION1) and the bloom factor
//     in green (_PIXELOPTION0), the mask the bloom callbacks read.
// The source texture counts only where the material bound one (g_PixelAlphaTesting.x above 0).
// Pixel fog fades what the object adds. _VERTEXOPTION0 and _VERTEXOPTION1 let the vertex entry
// pass on the bloom factor and the view depth.
const char kPostEffects[] = "#version 330 core\n"
                            "#ifdef _VERTEX_SHADER\n"
                            "uniform mat4 g_matWorldViewProjection;\n"
                            "uniform mat4 g_matWorldView;\n"
                            "uniform vec4 g_emissiveColor;\n"
                            "uniform vec4 g_pixelFogOptions;\n"
                            "#ifdef _USE_SKINMATRIX\n"
                            "uniform mat4 g_skinMatrix[48];\n"
                            "in vec4 BLENDWEIGHT;\n"
                            "in vec4 BLENDINDICES;\n"
                            "#endif\n"
                            "in vec4 POSITION;\n"
                            "#ifdef _HAS_UV0\n"
                            "in vec2 TEXCOORD0;\n"
                            "#endif\n"
                            "out vec2 vTex0;\n"
                            "out float vDepth;\n"
                            "out float vBloom;\n"
                            "out float vFog;\n"
                            "void Place(bool depth, bool bloom)\n{\n"
                            "    vec4 p = vec4(POSITION.xyz, 1.0);\n"
                            "#ifdef _USE_SKINMATRIX\n"
                            "    vec4 s = vec4(0.0);\n"
                            "    for (int i = 0; i < 4; ++i)\n"
                            "        s += (p * g_skinMatrix[int(BLENDINDICES[i])]) * BLENDWEIGHT[i];\n"
                            "    p = vec4(s.xyz, 1.0);\n"
                            "#endif\n"
                            "#ifdef _HAS_UV0\n"
                            "    vTex0 = TEXCOORD0;\n"
                            "#else\n"
                            "    vTex0 = vec2(0.0);\n"
                            "#endif\n"
                            "    float z = (p * g_matWorldView).z;\n"
                            "    vDepth = depth ? z : 0.0;\n"
                            "    vBloom = bloom ? g_emissiveColor.w : 0.0;\n"
                            "    vFog = 1.0;\n"
                            "#ifdef _PIXEL_FOG\n"
                            "    vFog = clamp((g_pixelFogOptions.y - z) / max(g_pixelFogOptions.z, 1e-5), 0.0, 1.0);\n"
                            "#endif\n"
                            "    gl_Position = p * g_matWorldViewProjection;\n"
                            "}\n"
                            "void bloom_VS() { Place(false, true); }\n"
                            "void blur_VS() { Place(true, false); }\n"
                            "void focus_VS()\n{\n"
                            "    bool depth = false, bloom = false;\n"
                            "#ifdef _VERTEXOPTION0\n"
                            "    bloom = true;\n"
                            "#endif\n"
                            "#ifdef _VERTEXOPTION1\n"
                            "    depth = true;\n"
                            "#endif\n"
                            "    Place(depth, bloom);\n"
                            "}\n"
                            "#endif\n"
                            "#ifdef _PIXEL_SHADER\n"
                            "uniform vec4 g_diffuseColor;\n"
                            "uniform vec4 g_emissiveColor;\n"
                            "uniform vec4 g_PixelAlphaTesting;\n"
                            "uniform vec4 g_zBlurOptions;\n"
                            "uniform sampler2D s0;\n"
                            "in vec2 vTex0;\n"
                            "in float vDepth;\n"
                            "in float vBloom;\n"
                            "in float vFog;\n"
                            "out vec4 oC0;\n" VSK_MRT_OUTPUTS "vec4 Albedo()\n{\n"
                            "    vec4 t = g_PixelAlphaTesting.x > 0.5 ? texture(s0, vTex0) : vec4(1.0);\n"
                            "    return t * g_diffuseColor;\n"
                            "}\n"
                            "float FocusAmount()\n{\n"
                            "    float d = abs(vDepth - g_zBlurOptions.x) / max(g_zBlurOptions.y, 1e-5);\n"
                            "    return min(d, 1.0) * g_zBlurOptions.z;\n"
                            "}\n"
                            "void bloom_PS()\n{\n"
                            "    vec4 a = Albedo();\n"
                            "    oC0 = vec4(a.rgb * g_emissiveColor.w * vFog, a.a);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "void blur_PS()\n{\n"
                            "    oC0 = vec4(FocusAmount(), 0.0, 0.0, Albedo().a);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "void focus_PS()\n{\n"
                            "    float focus = 0.0, bloom = 0.0;\n"
                            "#ifdef _PIXELOPTION1\n"
                            "    focus = FocusAmount();\n"
                            "#endif\n"
                            "#ifdef _PIXELOPTION0\n"
                            "    bloom = clamp(vBloom, 0.0, 1.0) * vFog;\n"
                            "#endif\n"
                            "    oC0 = vec4(focus, bloom, 0.0, Albedo().a);\n"
                            "    WriteExtraTargets();\n"
                            "}\n"
                            "#endif\n";

// The game's edge pass: a screen quad over the scene (unit 0) that darkens it where the normals
// (rgb, as n x 0.5 + 0.5) or the depth (a) of the texture on unit 1 change between the taps
// EdgeWidth texels to either side. g_gpuAux0 = (EdgeWidth, EdgeIntensity, NormalThreshold,
// DepthThreshold), g_gpuAux1 = (NormalSensitivity, DepthSensitivity, -, -): a change times its
// sensitivity above its threshold is an edge, drawn at EdgeIntensity.
const char kVfx[] = "#version 330 core\n"
                    "#ifdef _VERTEX_SHADER\n"
                    "in vec4 POSITION;\n"
                    "in vec2 TEXCOORD0;\n"
                    "out vec2 vTex0;\n"
                    "void fullScreenVS()\n{\n"
                    "    gl_Position = vec4(POSITION.xy, 0.5, 1.0);\n"
                    "    vTex0 = TEXCOORD0;\n"
                    "}\n"
                    "#endif\n"
                    "#ifdef _PIXEL_SHADER\n"
                    "uniform vec4 g_gpuAux0;\n"
                    "uniform vec4 g_gpuAux1;\n"
                    "uniform sampler2D s0;\n"
                    "uniform sampler2D s1;\n"
                    "in vec2 vTex0;\n"
                    "out vec4 oC0;\n" VSK_MRT_OUTPUTS "void gridRenderPS()\n{\n"
                    "    vec2 texel = g_gpuAux0.x / vec2(textureSize(s1, 0));\n"
                    "    vec4 c = texture(s1, vTex0);\n"
                    "    float normals = 0.0, depths = 0.0;\n"
                    "    vec2 taps[4] = vec2[4](vec2(texel.x, 0.0), vec2(-texel.x, 0.0), vec2(0.0, texel.y), vec2(0.0, -texel.y));\n"
                    "    for (int i = 0; i < 4; ++i) {\n"
                    "        vec4 t = texture(s1, vTex0 + taps[i]);\n"
                    "        normals = max(normals, 1.0 - dot(c.rgb * 2.0 - 1.0, t.rgb * 2.0 - 1.0));\n"
                    "        depths = max(depths, abs(c.a - t.a));\n"
                    "    }\n"
                    "    bool edge = normals * g_gpuAux1.x > g_gpuAux0.z || depths * g_gpuAux1.y > g_gpuAux0.w;\n"
                    "    vec3 scene = texture(s0, vTex0).rgb;\n"
                    "    oC0 = vec4(edge ? scene * (1.0 - g_gpuAux0.y) : scene, 1.0);\n"
                    "    WriteExtraTargets();\n"
                    "}\n"
                    "#endif\n";

#undef VSK_MRT_OUTPUTS

struct BUILTINSOURCE {
    const char* file;
    const char* text;
};

// The file names the program table uses, each with its text; built on first use.
const BUILTINSOURCE* Sources()
{
    static const BUILTINSOURCE sources[] = {
        {"dxshaders/composite.sha", BuiltInCompositeSource()},
        {"dxshaders/multilayer.sha", BuiltInMultilayerSource()},
        {"dxshaders/simple.sha", kSimple},
        {"dxshaders/bloom3.sha", kBloom3},
        {"dxshaders/kawase_bloom.sha", kKawaseBloom},
        {"dxshaders/motion_blur.sha", kMotionBlur},
        {"dxshaders/copy_video.sha", kCopyVideo},
        {"dxshaders/DepthOfField.sha", kDepthOfField},
        {"dxshaders/ShadowMap.sha", BuiltInShadowMapSource()},
        {"dxshaders/shadowmap_debug.sha", kShadowMapDebug},
        {"dxshaders/postfx.sha", kPostEffects},
        {"dxshaders/vfx.sha", kVfx},
        {nullptr, nullptr},
    };
    return sources;
}

} // namespace

const char* BuiltInShaderSource(const char* file)
{
    if (!file)
        return nullptr;
    for (const BUILTINSOURCE* s = Sources(); s->file; ++s)
        if (std::strcmp(s->file, file) == 0)
            return s->text;
    return nullptr;
}

} // namespace vossik

// The engine's own program texts, used when their source files are absent. GLSL 3.30 core:
// one text per file serves its vertex and pixel entries, each stage's part kept apart by the
// type macro; block constants keep their engine names; sN samples unit N; v * M multiplies as
// the row-vector matrices are stored. Screen quads need no half-texel shift here: GL samples
// texel centres where the quad's pixels are.
#include "render/ApiShaderManager.h"
#include "render/BuiltInMaterialShaders.h"

#include <cstring>
#include <string>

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

// Draws texture 0 times the vertex colour, without fog or alpha handling. The incoming w is
// replaced by 1, so it cannot disturb the projection. VSK_MRT_OUTPUTS is pasted in by literal
// concatenation ahead of main_PS because GLSL needs WriteExtraTargets declared before its call.
// Each pixel entry must make that call: a declared output left unwritten is undefined. With _MRT1
// and _MRT2 defined, oC1 and oC2 become (0, 0, 0, 0) and oC3 does not exist.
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

// Positions go out as clip coordinates with no matrix, so a full-screen quad must span -1 to 1.
// The texture's own alpha is dropped and g_specialVector1.w takes its place as one constant for
// the whole quad. Under source-alpha blending, a w of 0.25 would mix a quarter of this image into
// what the target already holds.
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

// Each constant holds scale and offset in pairs, (x scale, x offset, y scale, y offset), so (1, 0,
// 1, 0) changes nothing and all zeros collapse the quad to a point. For example, g_specialVector2
// = (0.5, 0.5, 1, 0) maps x from -1..1 to 0..1, the right half of the screen, and g_specialVector1
// = (1, 0, -1, 1) turns v = 0 into 1 and v = 1 into 0, flipping the picture.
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

// Samples unit 9, not unit 0 as the other screen passes do, so the map to show must be bound
// there. The three pixel entries share main_VS. main_PS divides its coordinate by the last
// component, 1.0, and so reads at vTex0 just as main_copy_PS does. frustum_PS samples nothing and
// paints plain yellow. Alpha is set to 1 in all three.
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

// Until their shading is written: every entry draws the geometry with texture 0 times the
// vertex colour, so that the programs compile and bind.
std::string Placeholder(std::initializer_list<const char*> vertexEntries,
                        std::initializer_list<const char*> pixelEntries)
{
    // Inputs and outputs are declared once, ahead of the entries, because GLSL needs them before
    // use and a repeat per entry would not compile.
    std::string s = "#version 330 core\n"
                    "#ifdef _VERTEX_SHADER\n"
                    "uniform mat4 g_matWorldViewProjection;\n"
                    "in vec4 POSITION;\n"
                    "in vec4 COLOR0;\n"
                    "in vec2 TEXCOORD0;\n"
                    "out vec4 vColor;\n"
                    "out vec2 vTex0;\n";
    // Each name becomes a function with the same body, so "DOF_VS" yields void DOF_VS(). Names
    // must be valid GLSL identifiers and must not repeat within a list, as a second body for the
    // same signature is an error.
    for (const char* e : vertexEntries)
        s += std::string("void ") + e +
             "()\n{\n"
             "    gl_Position = vec4(POSITION.xyz, 1.0) * g_matWorldViewProjection;\n"
             "    vColor = COLOR0;\n"
             "    vTex0 = TEXCOORD0;\n"
             "}\n";
    // The vertex block has to close before the pixel block opens, or the pixel entries would be
    // nested inside the vertex stage and vanish from the pixel compile. The macro is expanded here
    // too, so its #undef can only follow this function.
    s += "#endif\n"
         "#ifdef _PIXEL_SHADER\n"
         "uniform sampler2D s0;\n"
         "in vec4 vColor;\n"
         "in vec2 vTex0;\n"
         "out vec4 oC0;\n" VSK_MRT_OUTPUTS;
    for (const char* e : pixelEntries)
        s += std::string("void ") + e +
             "()\n{\n"
             "    oC0 = texture(s0, vTex0) * vColor;\n"
             "    WriteExtraTargets();\n"
             "}\n";
    // Ends the pixel block; an unterminated conditional would fail to compile in either stage.
    s += "#endif\n";
    return s;
}

#undef VSK_MRT_OUTPUTS

// One row of the lookup table. It owns neither string, so both must live as long as the table
// does; a null file marks the end.
struct BUILTINSOURCE {
    // The full relative path with forward slashes, compared byte for byte.
    const char* file;
    const char* text;
};

// Builds the table on the first call and returns the same one afterwards. The two generated
// strings are declared ahead of it because its rows take their c_str().
const BUILTINSOURCE* Sources()
{
    // Kept in a static string because the table stores only the pointer: c_str() of the temporary
    // that Placeholder returns would dangle as soon as the initialiser ended.
    static const std::string bloom3 = Placeholder({"vsFilterScreen", "vsGaussianBlur", "vsRenderBloom"},
                                                  {"psFilterScreen", "psGaussianBlur", "psRenderBloom"});
    static const std::string depthOfField = Placeholder({"DOF_VS", "Object_VS"}, {"DOF_PS", "Object_PS"});
    // New rows go above the null row, which is the only thing that stops the search; a row below
    // it would not be reached. If two rows shared a name, the first would win.
    static const BUILTINSOURCE sources[] = {
        {"dxshaders/composite.sha", BuiltInCompositeSource()},
        {"dxshaders/multilayer.sha", BuiltInMultilayerSource()},
        {"dxshaders/simple.sha", kSimple},
        {"dxshaders/bloom3.sha", bloom3.c_str()},
        {"dxshaders/kawase_bloom.sha", kKawaseBloom},
        {"dxshaders/motion_blur.sha", kMotionBlur},
        {"dxshaders/copy_video.sha", kCopyVideo},
        {"dxshaders/DepthOfField.sha", depthOfField.c_str()},
        {"dxshaders/ShadowMap.sha", BuiltInShadowMapSource()},
        {"dxshaders/shadowmap_debug.sha", kShadowMapDebug},
        {nullptr, nullptr},
    };
    return sources;
}

} // namespace

// Looks up the whole text for a file name, for both stages at once. The result points into static
// storage and must not be freed. Matching is case-sensitive: "dxshaders/DepthOfField.sha" is
// found, while "dxshaders/depthoffield.sha" gives null.
const char* BuiltInShaderSource(const char* file)
{
    // Tested first because strcmp on a null pointer is undefined; a null name gets the same answer
    // as an unknown one.
    if (!file)
        return nullptr;
    // A plain walk in table order is enough for so few rows. The loop tests s->file before strcmp
    // reads it, so the closing row ends the search and is not compared.
    for (const BUILTINSOURCE* s = Sources(); s->file; ++s)
        if (std::strcmp(s->file, file) == 0)
            return s->text;
    // Null means that no text is built in under this name, so callers must check before using the
    // result as a string.
    return nullptr;
}

} // namespace vossik

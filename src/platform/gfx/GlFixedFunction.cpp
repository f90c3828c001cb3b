// The original device's fixed pipeline on the GL back end: the GLSL texts written for a draw
// without programs (transforms, lights, texture stages, fog, alpha test).
#include "platform/gfx/GlFixedFunction.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// Render states the pipeline reads (beside those Direct3D9.h names).
// Material source codes say where a lit colour comes from: 0 the material, 1 vertex colour 0.
constexpr uint32_t kRsDiffuseMaterialSource = 145;
constexpr uint32_t kRsAmbientMaterialSource = 147;

// Stage states and their values.
// Texture operation codes past those the shared header names (the D3D9 values).
constexpr uint32_t kTopModulate4x = 6, kTopAddSigned = 8, kTopAddSigned2x = 9, kTopSubtract = 10, kTopAddSmooth = 11,
                   kTopBlendDiffuseAlpha = 12, kTopBlendTextureAlpha = 13, kTopBlendFactorAlpha = 14,
                   kTopBlendTextureAlphaPm = 15, kTopBlendCurrentAlpha = 16, kTopDotProduct3 = 24;
// A stage argument: the low four bits pick the source, 0x10 takes 1 - value, 0x20 copies alpha
// to all four channels.
constexpr uint32_t kTaSelectMask = 0xF, kTaComplement = 0x10, kTaAlphaReplicate = 0x20;
constexpr uint32_t kTaSpecular = 4, kTaTemp = 5;
// Coordinate generation lives in the high half of the coordinate index; sphere mapping's code.
constexpr uint32_t kTciSphereMap = 0x40000;
constexpr uint32_t kMcsColour1 = 1;

uint32_t Rs(const GLFIXEDDRAW& d, uint32_t state) { return d.renderStates[state]; }

float RsFloat(const GLFIXEDDRAW& d, uint32_t state)
{
    float f;
    std::memcpy(&f, &d.renderStates[state], 4);
    return f;
}

// Screen-space vertices are already lit: lighting is skipped for them whatever the state says.
bool Lighting(const GLFIXEDDRAW& d) { return Rs(d, D3DRS_LIGHTING) != 0 && !d.inputs.transformed; }

// Stages in use: those before the first whose colour operation is off.
uint32_t StageCount(const GLFIXEDDRAW& d)
{
    uint32_t n = 0;
    while (n < kFixedStages && d.state->stages[n][D3DTSS_COLOROP] != D3DTOP_DISABLE)
        ++n;
    return n;
}

// 0 none, 1 per vertex (the table mode is taken where fog is drawn as well).
bool Fog(const GLFIXEDDRAW& d)
{
    return Rs(d, D3DRS_FOGENABLE) != 0 &&
           (Rs(d, D3DRS_FOGTABLEMODE) == D3DFOG_LINEAR || Rs(d, D3DRS_FOGVERTEXMODE) == D3DFOG_LINEAR);
}

// The value a stage argument names, as GLSL.
// Unknown sources read the current colour, as the stage chain would without that source.
std::string Argument(uint32_t code)
{
    const char* name = "current";
    switch (code & kTaSelectMask) {
    case D3DTA_DIFFUSE: name = "vDiffuse"; break;
    case D3DTA_TEXTURE: name = "t"; break;
    case D3DTA_TFACTOR: name = "vk_ffTextureFactor"; break;
    case kTaSpecular: name = "vSpecular"; break;
    case kTaTemp: name = "temp"; break;
    default: break;
    }
    // Built once and wrapped in place: GCC 12 at -O3 warns falsely (-Wrestrict) of a short literal
    // assigned to a string or added to one.
    std::string base(name);
    if (code & kTaAlphaReplicate)
        base.insert(0, "vec4(").append(".a)");
    if (code & kTaComplement)
        base.insert(0, "(vec4(1.0) - ").append(")");
    return base;
}

// One operation on the colour (part ".rgb") or alpha (".a") of two arguments, as GLSL.
std::string Operation(uint32_t op, const std::string& a, const std::string& b, const char* part)
{
    const std::string x = a + part, y = b + part;
    switch (op) {
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return x + " * " + y;
    case D3DTOP_MODULATE2X: return x + " * " + y + " * 2.0";
    case kTopModulate4x: return x + " * " + y + " * 4.0";
    case D3DTOP_ADD: return x + " + " + y;
    case kTopAddSigned: return x + " + " + y + " - 0.5";
    case kTopAddSigned2x: return "(" + x + " + " + y + " - 0.5) * 2.0";
    case kTopSubtract: return x + " - " + y;
    case kTopAddSmooth: return x + " + " + y + " - " + x + " * " + y;
    case kTopBlendDiffuseAlpha: return "mix(" + y + ", " + x + ", vDiffuse.a)";
    case kTopBlendTextureAlpha: return "mix(" + y + ", " + x + ", t.a)";
    case kTopBlendFactorAlpha: return "mix(" + y + ", " + x + ", vk_ffTextureFactor.a)";
    case kTopBlendTextureAlphaPm: return x + " + " + y + " * (1.0 - t.a)";
    case kTopBlendCurrentAlpha: return "mix(" + y + ", " + x + ", current.a)";
    case kTopDotProduct3: {
        const std::string d = "dot(" + a + ".rgb - 0.5, " + b + ".rgb - 0.5) * 4.0";
        return std::strcmp(part, ".a") == 0 ? d : "vec3(" + d + ")";
    }
    default: return x; // SELECTARG1, and what is not kept here
    }
}

const char* SamplerType(GLenum target)
{
    return target == GL_TEXTURE_CUBE_MAP ? "samplerCube" : target == GL_TEXTURE_3D ? "sampler3D" : "sampler2D";
}

void AppendInputs(const GLFIXEDINPUTS& in, std::string* s)
{
    *s += "in vec4 POSITION;\n";
    if (in.normal)
        *s += "in vec3 NORMAL;\n";
    if (in.colour0)
        *s += "in vec4 COLOR0;\n";
    if (in.colour1)
        *s += "in vec4 COLOR1;\n";
    for (int i = 0; i < 8; ++i)
        if (in.texCoordSize[i])
            *s += "in vec4 TEXCOORD" + std::to_string(i) + ";\n";
}

// The vector a stage's coordinates start from: a vertex set filled out as the original device
// does ((u, v, 1, 0) for two floats), or a camera-space vector with w 1.
// The high half of the index asks for generated coordinates, the low half names the vertex set.
// A set the declaration lacks reads (0, 0, 0, 1).
std::string CoordinateSource(const GLFIXEDDRAW& d, uint32_t index)
{
    const uint32_t generated = index & 0xFFFF0000u, set = index & 0xFFFFu;
    switch (generated) {
    case D3DTSS_TCI_CAMERASPACENORMAL: return "vec4(normalView, 1.0)";
    case D3DTSS_TCI_CAMERASPACEPOSITION: return "vec4(viewPos.xyz, 1.0)";
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: return "vec4(reflection, 1.0)";
    case kTciSphereMap: return "vec4(reflection.xy * 0.5 + 0.5, 0.0, 1.0)";
    default: break;
    }
    if (set >= 8 || !d.inputs.texCoordSize[set])
        return "vec4(0.0, 0.0, 0.0, 1.0)";
    const std::string t = "TEXCOORD" + std::to_string(set);
    switch (d.inputs.texCoordSize[set]) {
    case 1: return "vec4(" + t + ".x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(" + t + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + t + ".xyz, 1.0)";
    default: return t;
    }
}

} // namespace

// ---- state ----

// The device defaults: identity transforms, a black material, stage 0 modulating the texture
// with the current colour and passing the texture's alpha, later stages off, stage s reading set s.
GLFIXEDSTATE::GLFIXEDSTATE()
{
    for (auto& m : transforms) {
        std::memset(m, 0, sizeof m);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    std::memset(&material, 0, sizeof material);
    for (uint32_t s = 0; s < kFixedStages; ++s) {
        std::memset(stages[s], 0, sizeof stages[s]);
        stages[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stages[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stages[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stages[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stages[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stages[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        stages[s][D3DTSS_TEXCOORDINDEX] = s;
    }
}

int GLFIXEDSTATE::TransformSlot(D3DTRANSFORMSTATETYPE state)
{
    if (state == D3DTS_WORLD)
        return FIXED_WORLD;
    if (state == D3DTS_VIEW)
        return FIXED_VIEW;
    if (state == D3DTS_PROJECTION)
        return FIXED_PROJECTION;
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kFixedStages)
        return int(FIXED_TEXTURE0 + (state - D3DTS_TEXTURE0));
    return -1;
}

// ---- the program ----

// Everything that changes the generated texts, and nothing else: inputs, lighting with the kind
// of each enabled light, specular, fog, and each active stage's operations and texture target.
// Light colours and positions are uniforms and are not part of the key.
std::string FixedFunctionKey(const GLFIXEDDRAW& d)
{
    const GLFIXEDINPUTS& in = d.inputs;
    std::string k;
    for (bool b : {in.normal, in.colour0, in.colour1, in.transformed})
        k += b ? '1' : '0';
    for (uint8_t size : in.texCoordSize)
        k += char('0' + size);
    const bool lit = Lighting(d);
    k += lit ? 'L' : 'u';
    if (lit) {
        k += Rs(d, D3DRS_COLORVERTEX) ? 'V' : 'v';
        k += std::to_string(Rs(d, kRsDiffuseMaterialSource)) + ',' + std::to_string(Rs(d, kRsAmbientMaterialSource)) +
             ',' + std::to_string(Rs(d, D3DRS_SPECULARMATERIALSOURCE));
        for (uint32_t i = 0; i < kFixedLights; ++i)
            k += d.state->lightOn[i] ? char('0' + d.state->lights[i].Type) : '-';
    }
    k += Rs(d, D3DRS_SPECULARENABLE) ? 'S' : 's';
    k += Fog(d) ? 'F' : 'f';
    const uint32_t count = StageCount(d);
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t* st = d.state->stages[s];
        k += '|';
        for (uint32_t code : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                              D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS})
            k += std::to_string(st[code]) + ',';
        k += std::to_string(d.targets[s]);
    }
    return k;
}

// Steps:
//   1. the vertex text: inputs and the fixed uniforms; position (pre-transformed or through
//      world, view and projection); the lights or the vertex colours; each stage's texture
//      coordinates; the fog depth;
//   2. the pixel text: each texture stage's colour and alpha operations in order, then the
//      specular sum and the fog blend.
void FixedFunctionTexts(const GLFIXEDDRAW& d, std::string* vertex, std::string* pixel)
{
    const GLFIXEDINPUTS& in = d.inputs;
    const GLFIXEDSTATE& st = *d.state;
    const uint32_t stages = StageCount(d);
    const bool lit = Lighting(d), specular = Rs(d, D3DRS_SPECULARENABLE) != 0, fog = Fog(d);

    // 1. Vertex: position, lights, coordinates, fog depth.
    std::string& v = *vertex;
    v = "#version 330 core\n";
    AppendInputs(in, &v);
    v += "uniform mat4 vk_ffWorld;\nuniform mat4 vk_ffView;\nuniform mat4 vk_ffProjection;\n"
         "uniform mat4 vk_ffTexture[8];\nuniform vec4 vk_ffViewport;\n"
         "uniform vec4 vk_ffLightDiffuse[8];\nuniform vec4 vk_ffLightSpecular[8];\nuniform vec4 vk_ffLightAmbient[8];\n"
         "uniform vec4 vk_ffLightPosition[8];\nuniform vec4 vk_ffLightDirection[8];\n"
         "uniform vec4 vk_ffLightAttenuation[8];\nuniform vec4 vk_ffLightSpot[8];\n"
         "uniform vec4 vk_ffMaterialDiffuse;\nuniform vec4 vk_ffMaterialAmbient;\nuniform vec4 vk_ffMaterialSpecular;\n"
         "uniform vec4 vk_ffMaterialEmissive;\nuniform vec4 vk_ffAmbient;\n"
         "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec4 vTex[8];\nout float vFogDepth;\n";
    v += "void FixedVS()\n{\n";
    // Pre-transformed input: x and y are pixels within the viewport, and the position's w holds
    // 1 / w of clip space, so the clip-space vector is rebuilt by multiplying back.
    if (in.transformed) {
        // Screen positions with 1 / w: back into clip space over the viewport.
        v += "    float w = 1.0 / max(POSITION.w, 1e-20);\n"
             "    vec2 ndc = vec2((POSITION.x - vk_ffViewport.x) / vk_ffViewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (POSITION.y - vk_ffViewport.y) / vk_ffViewport.w * 2.0);\n"
             "    gl_Position = vec4(ndc, POSITION.z, 1.0) * w;\n"
             "    vec4 viewPos = vec4(0.0, 0.0, POSITION.z, 1.0);\n";
    } else {
        v += "    vec4 viewPos = vec4(POSITION.xyz, 1.0) * vk_ffWorld * vk_ffView;\n"
             "    gl_Position = viewPos * vk_ffProjection;\n";
    }
    // Normals are transformed by the inverse transpose, so scaled worlds keep them perpendicular.
    v += in.normal && !in.transformed
             ? "    vec3 normalView = normalize(NORMAL * transpose(inverse(mat3(vk_ffWorld * vk_ffView))));\n"
             : "    vec3 normalView = vec3(0.0);\n";
    v += "    vec3 toEye = normalize(-viewPos.xyz);\n"
         "    vec3 reflection = 2.0 * dot(toEye, normalView) * normalView - toEye;\n";
    if (lit) {
        // Colours replace material parts only when vertex colours are on and the part's source says so.
        const bool vertexDiffuse = in.colour0 && Rs(d, D3DRS_COLORVERTEX) && Rs(d, kRsDiffuseMaterialSource) == kMcsColour1;
        const bool vertexAmbient = in.colour0 && Rs(d, D3DRS_COLORVERTEX) && Rs(d, kRsAmbientMaterialSource) == kMcsColour1;
        const bool vertexSpecular = in.colour1 && Rs(d, D3DRS_SPECULARMATERIALSOURCE) != 0;
        v += std::string("    vec4 cd = ") + (vertexDiffuse ? "COLOR0" : "vk_ffMaterialDiffuse") + ";\n" +
             "    vec4 ca = " + (vertexAmbient ? "COLOR0" : "vk_ffMaterialAmbient") + ";\n" +
             "    vec4 cs = " + (vertexSpecular ? "COLOR1" : "vk_ffMaterialSpecular") + ";\n" +
             "    vec3 ambient = vk_ffAmbient.rgb, diffuse = vec3(0.0), shine = vec3(0.0);\n";
        // One block per enabled light, unrolled; a light's kind is part of the key, so its code is fixed.
        for (uint32_t i = 0; i < kFixedLights; ++i) {
            if (!st.lightOn[i])
                continue;
            const std::string n = std::to_string(i);
            const D3DLIGHTTYPE type = st.lights[i].Type;
            v += "    {\n        float atten = 1.0;\n";
            if (type == D3DLIGHT_DIRECTIONAL) {
                v += "        vec3 l = normalize(-(vk_ffLightDirection[" + n + "].xyz * mat3(vk_ffView)));\n";
            } else {
                // In range: 1 / (a0 + a1 d + a2 d^2); out of range: nothing.
                v += "        vec3 d = (vec4(vk_ffLightPosition[" + n + "].xyz, 1.0) * vk_ffView).xyz - viewPos.xyz;\n"
                     "        float dist = length(d);\n"
                     "        vec3 l = d / max(dist, 1e-20);\n"
                     "        vec4 a = vk_ffLightAttenuation[" + n + "];\n"
                     "        atten = dist > a.x ? 0.0 : 1.0 / max(a.y + a.z * dist + a.w * dist * dist, 1e-20);\n";
                if (type == D3DLIGHT_SPOT)
                    v += "        vec4 spot = vk_ffLightSpot[" + n + "];\n"
                         "        float rho = dot(normalize(vk_ffLightDirection[" + n + "].xyz * mat3(vk_ffView)), -l);\n"
                         "        atten *= rho > spot.y ? 1.0 : rho <= spot.z ? 0.0\n"
                         "               : pow((rho - spot.z) / max(spot.y - spot.z, 1e-20), spot.x);\n";
            }
            // Ambient is added for every light in range, lit side or not; diffuse only towards the light.
            v += "        float nl = max(dot(normalView, l), 0.0);\n"
                 "        ambient += atten * vk_ffLightAmbient[" + n + "].rgb;\n"
                 "        diffuse += atten * nl * vk_ffLightDiffuse[" + n + "].rgb;\n";
            if (specular)
                v += "        if (nl > 0.0)\n"
                     "            shine += atten * vk_ffLightSpecular[" + n + "].rgb *\n"
                     "                     pow(max(dot(normalView, normalize(toEye + l)), 0.0), vk_ffMaterialSpecular.w);\n";
            v += "    }\n";
        }
        // The lit colours are clamped to 0..1 as the pipeline stores them per vertex.
        v += "    vDiffuse = vec4(clamp(vk_ffMaterialEmissive.rgb + ca.rgb * ambient + cd.rgb * diffuse, 0.0, 1.0), cd.a);\n"
             "    vSpecular = vec4(clamp(cs.rgb * shine, 0.0, 1.0), 0.0);\n";
    } else {
        v += std::string("    vDiffuse = ") + (in.colour0 ? "COLOR0" : "vec4(1.0)") + ";\n" +
             "    vSpecular = " + (in.colour1 ? "COLOR1" : "vec4(0.0)") + ";\n";
    }
    for (uint32_t s = 0; s < kFixedStages; ++s) {
        const std::string n = std::to_string(s);
        if (s >= stages) {
            v += "    vTex[" + n + "] = vec4(0.0);\n";
            continue;
        }
        // The low byte of the transform flags counts the coordinates the matrix yields; 0 means no matrix.
        const uint32_t flags = st.stages[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        const std::string source = CoordinateSource(d, st.stages[s][D3DTSS_TEXCOORDINDEX]);
        v += "    vTex[" + n + "] = " + source + ((flags & 0xFF) ? " * vk_ffTexture[" + n + "]" : "") + ";\n";
    }
    v += "    vFogDepth = viewPos.z;\n}\n";

    // 2. Pixel: the stages in order, then specular and fog.
    std::string& p = *pixel;
    p = "#version 330 core\n"
        "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec4 vTex[8];\nin float vFogDepth;\n"
        "uniform vec4 vk_ffTextureFactor;\nuniform vec4 vk_ffFogColour;\nuniform vec4 vk_ffFogRange;\n"
        "out vec4 oC0;\n";
    // Only stages with a texture declare a sampler; its name s<N> puts it on unit N.
    for (uint32_t s = 0; s < stages; ++s)
        if (d.targets[s])
            p += std::string("uniform ") + SamplerType(d.targets[s]) + " s" + std::to_string(s) + ";\n";
    // current carries the stage chain's result, temp is the temporary register, t the texel of the
    // stage being worked out (white where there is no texture).
    p += "void FixedPS()\n{\n    vec4 current = vDiffuse, temp = vec4(0.0), t = vec4(1.0);\n";
    for (uint32_t s = 0; s < stages; ++s) {
        const uint32_t* sts = st.stages[s];
        const std::string n = std::to_string(s);
        if (d.targets[s]) {
            // A projected set divides by its last counted component.
            const uint32_t flags = sts[D3DTSS_TEXTURETRANSFORMFLAGS];
            const uint32_t count = flags & 0xFF;
            std::string at = "vTex[" + n + "]";
            if ((flags & D3DTTFF_PROJECTED) && count >= 2)
                at = "(" + at + " / " + at + "[" + std::to_string(count - 1) + "])";
            p += "    t = texture(s" + n + ", " + at + (d.targets[s] == GL_TEXTURE_2D ? ".xy" : ".xyz") + ");\n";
        } else {
            p += "    t = vec4(1.0);\n";
        }
        // Each stage's result is clamped, as the pipeline keeps its registers within 0..1.
        const std::string c1 = Argument(sts[D3DTSS_COLORARG1]), c2 = Argument(sts[D3DTSS_COLORARG2]);
        p += "    vec3 rgb" + n + " = " + Operation(sts[D3DTSS_COLOROP], c1, c2, ".rgb") + ";\n";
        if (sts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE) {
            p += "    float a" + n + " = current.a;\n";
        } else {
            const std::string a1 = Argument(sts[D3DTSS_ALPHAARG1]), a2 = Argument(sts[D3DTSS_ALPHAARG2]);
            p += "    float a" + n + " = " + Operation(sts[D3DTSS_ALPHAOP], a1, a2, ".a") + ";\n";
        }
        p += "    current = clamp(vec4(rgb" + n + ", a" + n + "), 0.0, 1.0);\n";
    }
    if (specular)
        p += "    current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    // Linear fog by view depth: vk_ffFogRange holds start in x and end in y; 1 keeps the colour.
    if (fog)
        p += "    float f = clamp((vk_ffFogRange.y - vFogDepth) / max(vk_ffFogRange.y - vk_ffFogRange.x, 1e-20), 0.0, 1.0);\n"
             "    current.rgb = mix(vk_ffFogColour.rgb, current.rgb, f);\n";
    p += "    oC0 = current;\n}\n";
}

// ---- uniforms ----

// Locations of the fixed uniforms in a generated program, -1 for those it does not use.
void GLFIXEDUNIFORMS::Find(GLuint program)
{
    auto at = [&](const char* name) { return g_GL.GetUniformLocation(program, name); };
    world = at("vk_ffWorld");
    view = at("vk_ffView");
    projection = at("vk_ffProjection");
    texture = at("vk_ffTexture");
    viewport = at("vk_ffViewport");
    lightDiffuse = at("vk_ffLightDiffuse");
    lightSpecular = at("vk_ffLightSpecular");
    lightAmbient = at("vk_ffLightAmbient");
    lightPosition = at("vk_ffLightPosition");
    lightDirection = at("vk_ffLightDirection");
    lightAttenuation = at("vk_ffLightAttenuation");
    lightSpot = at("vk_ffLightSpot");
    materialDiffuse = at("vk_ffMaterialDiffuse");
    materialAmbient = at("vk_ffMaterialAmbient");
    materialSpecular = at("vk_ffMaterialSpecular");
    materialEmissive = at("vk_ffMaterialEmissive");
    ambient = at("vk_ffAmbient");
    textureFactor = at("vk_ffTextureFactor");
    fogColour = at("vk_ffFogColour");
    fogRange = at("vk_ffFogRange");
}

namespace {

// A D3DCOLOR (ARGB bytes) as four floats 0..1.
void Colour(GLint location, uint32_t argb)
{
    const float c[4] = {float(argb >> 16 & 0xFF) / 255.0f, float(argb >> 8 & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                        float(argb >> 24) / 255.0f};
    if (location >= 0)
        g_GL.Uniform4fv(location, 1, c);
}

void Vector(GLint location, const float* v)
{
    if (location >= 0)
        g_GL.Uniform4fv(location, 1, v);
}

// Matrices go up transposed: the pipeline's are row-major for row vectors (v * M).
void Matrix(GLint location, const float* m, GLsizei count = 1)
{
    if (location >= 0)
        g_GL.UniformMatrix4fv(location, count, GL_TRUE, m);
}

} // namespace

// Sends the state the generated texts read: transforms, the viewport rectangle, the eight lights
// packed one array per property, the material, ambient, texture factor and fog.
void GLFIXEDUNIFORMS::Upload(const GLFIXEDDRAW& d, const float viewportRect[4]) const
{
    const GLFIXEDSTATE& st = *d.state;
    Matrix(world, st.transforms[FIXED_WORLD]);
    Matrix(view, st.transforms[FIXED_VIEW]);
    Matrix(projection, st.transforms[FIXED_PROJECTION]);
    Matrix(texture, st.transforms[FIXED_TEXTURE0], GLsizei(kFixedStages));
    Vector(viewport, viewportRect);
    // Lights are uniform arrays of eight, so all eight are sent; disabled ones are never read.
    float lights[7][kFixedLights][4] = {};
    for (uint32_t i = 0; i < kFixedLights; ++i) {
        const D3DLIGHT9& l = st.lights[i];
        const float values[7][4] = {
            {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a},
            {l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a},
            {l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a},
            {l.Position.x, l.Position.y, l.Position.z, 1.0f},
            {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f},
            {l.Range, l.Attenuation0, l.Attenuation1, l.Attenuation2},
            {l.Falloff, std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), 0.0f},
        };
        for (int k = 0; k < 7; ++k)
            std::memcpy(lights[k][i], values[k], sizeof values[k]);
    }
    const GLint lightLocations[7] = {lightDiffuse, lightSpecular, lightAmbient, lightPosition,
                                     lightDirection, lightAttenuation, lightSpot};
    for (int k = 0; k < 7; ++k)
        if (lightLocations[k] >= 0)
            g_GL.Uniform4fv(lightLocations[k], GLsizei(kFixedLights), lights[k][0]);
    const D3DMATERIAL9& m = st.material;
    const float specular[4] = {m.specular[0], m.specular[1], m.specular[2], m.power};
    Vector(materialDiffuse, m.diffuse);
    Vector(materialAmbient, m.ambient);
    Vector(materialSpecular, specular);
    Vector(materialEmissive, m.emissive);
    Colour(ambient, Rs(d, D3DRS_AMBIENT));
    Colour(textureFactor, Rs(d, D3DRS_TEXTUREFACTOR));
    Colour(fogColour, Rs(d, D3DRS_FOGCOLOR));
    const float range[4] = {RsFloat(d, D3DRS_FOGSTART), RsFloat(d, D3DRS_FOGEND), 0.0f, 0.0f};
    Vector(fogRange, range);
}

} // namespace vossik

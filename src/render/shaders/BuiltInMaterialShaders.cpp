// The material programs: composite (one or two layers), multilayer (maps) and ShadowMap (depth of
// a shadow light). GLSL 3.30 core, each file's vertex and pixel entries kept apart by the type
// macro; every key bit the material paths set is a #define read here.
//
// Shared conventions: v * M multiplies by the row-vector matrices as stored; a stage's UV is
// (u, v, 1) times the 3 x 3 matrix the material sends as g_textureTransformN = (m00, m11, m20,
// m21) and g_textureTransformExtN = (m01, m10); fog factors are 1 for no fog.
//
// Lights. Slot n holds the light of key bit _LIGHTn_DIRECTIONAL, _LIGHTn_POINT or _LIGHTn_SPOT:
// its direction (g_lightDirectionN), position with 1/range in w (g_lightPositionN) and colour
// (g_lightColorN). A light with a position fades linearly to nothing at its range. A slot is
// lit in the vertex program unless it must be lit per pixel: every slot under
// _PERPIXEL_LIGHTING (the normal map bends the normal), a spot (its projector, stage 8 + n, is
// read through g_matTexture(2 + n) and is black outside its frustum) and slot 0 when it casts
// the shadow read from stage 9 (_SHADOW_LOW, _MED, _HI: 1, 4 and 9 depth taps). The uniforms
// each stage declares follow the same split, so a program uploads only what it reads. The slot
// macros are built from the key with #ifdef alone, which the constant table also reads.
#include "render/shaders/BuiltInMaterialShaders.h"

#include <initializer_list>
#include <string>

namespace vossik {

namespace {

// "#define name" when every condition macro is defined (and name is not yet).
// Nested #ifdef lines, so the condition stays plain preprocessor text the constant table's reader
// follows; #if expressions would be taken as always on there.
std::string DefineWhen(const char* name, std::initializer_list<const char*> conditions)
{
    std::string s;
    for (const char* c : conditions)
        s += std::string("#ifdef ") + c + "\n";
    s += std::string("#ifndef ") + name + "\n#define " + name + "\n#endif\n";
    for (size_t i = 0; i < conditions.size(); ++i)
        s += "#endif\n";
    return s;
}

// The slot macros, seen alike by both stages: VK_DIRn, VK_NEARn (point or spot), VK_SPOTn,
// VK_LIGHTn (the slot holds a light), VK_PIXELn (lit per pixel), VK_VERTEXn (lit per vertex),
// VK_SHADOW (slot 0 casts a shadow).
std::string SlotMacros()
{
    // Unlit keys define no slot macro at all, so no light uniform is declared or uploaded.
    std::string s = "#ifndef _NON_LIGHTED\n";
    s += DefineWhen("VK_SHADOW", {"_SHADOW_LOW"}) + DefineWhen("VK_SHADOW", {"_SHADOW_MED"}) +
         DefineWhen("VK_SHADOW", {"_SHADOW_HI"});
    for (int n = 0; n < 4; ++n) {
        const std::string i = std::to_string(n);
        const std::string dir = "VK_DIR" + i, nearN = "VK_NEAR" + i, spot = "VK_SPOT" + i, light = "VK_LIGHT" + i,
                          pixel = "VK_PIXEL" + i, vertex = "VK_VERTEX" + i;
        const std::string directional = "_LIGHT" + i + "_DIRECTIONAL", point = "_LIGHT" + i + "_POINT",
                          spotBit = "_LIGHT" + i + "_SPOT";
        s += DefineWhen(dir.c_str(), {directional.c_str()}) + DefineWhen(nearN.c_str(), {point.c_str()});
        // Only slots 0 and 1 may hold spots: the projectors take stages 8 and 9.
        if (n < 2)
            s += DefineWhen(spot.c_str(), {spotBit.c_str()}) + DefineWhen(nearN.c_str(), {spotBit.c_str()}) +
                 DefineWhen(pixel.c_str(), {spotBit.c_str()});
        s += DefineWhen(light.c_str(), {dir.c_str()}) + DefineWhen(light.c_str(), {nearN.c_str()}) +
             DefineWhen(pixel.c_str(), {light.c_str(), "_PERPIXEL_LIGHTING"});
        if (n == 0)
            s += DefineWhen(pixel.c_str(), {light.c_str(), "VK_SHADOW"});
        // A light not lit per pixel is lit per vertex: exactly one of the two markers is set per slot.
        s += "#ifdef " + light + "\n#ifndef " + pixel + "\n#define " + vertex + "\n#endif\n#endif\n";
    }
    return s + "#endif\n";
}

// Functions both stages use; they read no uniform.
// StageUV applies the 3 x 3 UV matrix packed in t and e (see the file head).
const char kShared[] = R"(vec2 StageUV(vec2 uv, vec4 t, vec4 e)
{
    return vec2(uv.x * t.x + uv.y * e.y + t.z, uv.x * e.x + uv.y * t.y + t.w);
}

vec3 DirectionalLight(vec4 direction, vec4 colour, vec3 n)
{
    return colour.rgb * max(dot(n, normalize(-direction.xyz)), 0.0);
}

// position.w holds 1 / range, so the fade reaches 0 at the light's range.
vec3 NearLight(vec4 position, vec4 colour, vec3 worldPos, vec3 n)
{
    vec3 toLight = position.xyz - worldPos;
    float d = length(toLight);
    float fade = clamp(1.0 - d * position.w, 0.0, 1.0);
    return colour.rgb * max(dot(n, toLight / max(d, 1e-5)), 0.0) * fade;
}
)";

// The uniforms of slot n a stage reads when the slot is lit there (marker: VK_VERTEXn or
// VK_PIXELn). skipDirection0 leaves g_lightDirection0 out where the stage declares it anyway.
std::string SlotUniforms(const char* marker, bool skipDirection0)
{
    std::string s;
    // Declarations per slot, wrapped in the slot's marker so a stage without that slot declares none.
    for (int n = 0; n < 4; ++n) {
        const std::string i = std::to_string(n);
        s += std::string("#ifdef ") + marker + i + "\nuniform vec4 g_lightColor" + i + ";\n";
        if (!(skipDirection0 && n == 0))
            s += "#ifdef VK_DIR" + i + "\nuniform vec4 g_lightDirection" + i + ";\n#endif\n";
        s += "#ifdef VK_NEAR" + i + "\nuniform vec4 g_lightPosition" + i + ";\n#endif\n#endif\n";
    }
    return s;
}

// The sum of the slots a stage lights (marker as above), at a world position with a normal.
// The projector argument names the pixel stage's projector function; the vertex stage passes null,
// as spots and shadows are always lit per pixel.
std::string SlotSum(const char* function, const char* marker, const char* projector)
{
    std::string s = std::string("vec3 ") + function + "(vec3 worldPos, vec3 n)\n{\n    vec3 sum = vec3(0.0);\n";
    for (int n = 0; n < 4; ++n) {
        const std::string i = std::to_string(n);
        // Slot 0 of the pixel stage also keeps what of its light gets here (vk_reach0, for its
        // highlight) and its shadow (vk_shade0, for a light map).
        const bool keep = projector && n == 0;
        s += std::string("#ifdef ") + marker + i + "\n    {\n#ifdef VK_DIR" + i +
             "\n        vec3 l = DirectionalLight(g_lightDirection" + i + ", g_lightColor" + i +
             ", n);\n#else\n        vec3 l = NearLight(g_lightPosition" + i + ", g_lightColor" + i + ", worldPos, n);\n";
        if (keep)
            s += "        vk_reach0 = vec3(clamp(1.0 - length(g_lightPosition0.xyz - worldPos) * g_lightPosition0.w, 0.0, 1.0));\n";
        s += "#endif\n";
        if (projector && n < 2) {
            s += "#ifdef VK_SPOT" + i + "\n        vec3 projected = " + projector + "(s" + std::to_string(8 + n) +
                 ", vSpotUV" + i + ");\n        l *= projected;\n";
            if (keep)
                s += "        vk_reach0 *= projected;\n";
            s += "#endif\n";
        }
        if (keep)
            s += "#ifdef VK_SHADOW\n        vk_shade0 = Shade();\n        vk_reach0 *= vk_shade0;\n"
                 "#ifdef _ONLYSHADOW\n        l = vec3(0.0); // the light map holds its light\n"
                 "#else\n        l *= vk_shade0;\n#endif\n#endif\n";
        s += "        sum += l;\n    }\n#endif\n";
    }
    return s + "    return sum;\n}\n";
}

// The vertex part every material program shares: skinning, normals, generated coordinates,
// the per-vertex lights, the coordinates of projectors and the shadow map, fog factors.
// Inputs appear only under the key bits that say the vertex declaration has them.
const char kVertexCommonHead[] = R"(uniform mat4 g_matWorldViewProjection;
uniform mat4 g_matWorld;
uniform mat4 g_matWorldView;
uniform vec4 g_cameraPos;
uniform vec4 g_pixelFogOptions;
uniform vec4 g_verticalFogValues;
uniform vec4 g_ambient;
uniform vec4 g_ambientColor;
uniform vec4 g_textureTransform0;
uniform vec4 g_textureTransformExt0;
uniform vec4 g_textureTransform1;
uniform vec4 g_textureTransformExt1;
#ifdef VK_SPOT0
uniform mat4 g_matTexture2;
#endif
#ifdef VK_SPOT1
uniform mat4 g_matTexture3;
#endif
#ifdef VK_SHADOW
uniform mat4 g_matTextureProjection;
#endif
#ifdef _USE_SKINMATRIX
uniform mat4 g_skinMatrix[48];
in vec4 BLENDWEIGHT;
in vec4 BLENDINDICES;
#endif
in vec4 POSITION;
#ifdef _HAS_NORMAL
in vec3 NORMAL;
#endif
#ifdef _HAS_COLOR
in vec4 COLOR0;
#endif
#ifdef _HAS_UV0
in vec2 TEXCOORD0;
#endif
#ifdef _HAS_UV1
in vec2 TEXCOORD1;
#endif
out vec4 vColor;
out vec3 vLight;
out vec4 vTex;
out vec4 vLightUVFog;
out vec3 vNormal;
out vec3 vView;
out vec3 vReflect;
out vec3 vWorldPos;
out vec3 vTangent;
out vec4 vSpotUV0;
out vec4 vSpotUV1;
out vec4 vShadowUV;
)";

const char kVertexCommonBody[] = R"(
#ifdef _USE_SKINMATRIX
// Index -1 marks a bone past the draw's budget: the identity, its share stays in the bind pose.
mat4 SkinMatrix(float index)
{
    return index < 0.0 ? mat4(1.0) : g_skinMatrix[int(index)];
}
#endif

vec4 SkinnedPosition(vec4 p)
{
#ifdef _USE_SKINMATRIX
    vec4 s = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        s += (p * SkinMatrix(BLENDINDICES[i])) * BLENDWEIGHT[i];
    return vec4(s.xyz, 1.0);
#else
    return p;
#endif
}

vec3 SkinnedNormal(vec3 n)
{
#ifdef _USE_SKINMATRIX
    vec3 s = vec3(0.0);
    for (int i = 0; i < 4; ++i)
        s += (vec4(n, 0.0) * SkinMatrix(BLENDINDICES[i])).xyz * BLENDWEIGHT[i];
    return s;
#else
    return n;
#endif
}

// A generated coordinate of the stage's source, from the view-space position and normal.
vec2 Generated(vec2 channel, vec3 viewPos, vec3 viewNormal, int source)
{
    vec3 r = reflect(normalize(viewPos), viewNormal);
    if (source == 1) // reflection
        return r.xy * 0.5 + 0.5;
    if (source == 2) // position
        return viewPos.xy;
    if (source == 3) // normal
        return viewNormal.xy * 0.5 + 0.5;
    if (source == 4) { // sphere
        float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
        return r.xy / max(m, 1e-5) + 0.5;
    }
    if (source == 5) // sphere in view space
        return normalize(viewNormal + normalize(viewPos)).xy * 0.5 + 0.5;
    return channel;
}

int Uv0Source()
{
#if defined(_UV0_AUTO_REFLECTION)
    return 1;
#elif defined(_UV0_AUTO_POSITION)
    return 2;
#elif defined(_UV0_AUTO_NORMAL)
    return 3;
#elif defined(_UV0_AUTO_SPHERE)
    return 4;
#elif defined(_UV0_AUTO_SPHEREVIEW)
    return 5;
#else
    return 0;
#endif
}

int Uv1Source()
{
#if defined(_UV1_AUTO_REFLECTION)
    return 1;
#elif defined(_UV1_AUTO_POSITION)
    return 2;
#elif defined(_UV1_AUTO_NORMAL)
    return 3;
#elif defined(_UV1_AUTO_SPHERE)
    return 4;
#elif defined(_UV1_AUTO_SPHEREVIEW)
    return 5;
#else
    return 0;
#endif
}

// Ambient and the slots lit per vertex on a world-space normal; unlit keys give white.
vec3 VertexLighting(vec3 worldPos, vec3 n)
{
#if defined(_NON_LIGHTED) || !defined(_HAS_NORMAL)
    return vec3(1.0);
#else
    return g_ambient.rgb * g_ambientColor.rgb + VertexSlots(worldPos, n);
#endif
}

// Pixel fog from the view depth, vertical fog from the world height: 1 is clear.
vec2 FogFactors(vec3 viewPos, vec3 worldPos)
{
    vec2 f = vec2(1.0);
#if defined(_PIXEL_FOG) || defined(_ADDITIVE_PIXEL_FOG)
    f.x = clamp((g_pixelFogOptions.y - viewPos.z) / max(g_pixelFogOptions.z, 1e-5), 0.0, 1.0);
#endif
#ifdef _VERTICAL_FOG
    f.y = clamp((worldPos.y - g_verticalFogValues.x) / max(g_verticalFogValues.y - g_verticalFogValues.x, 1e-5),
                0.0, 1.0);
#endif
    return f;
}

// Every output of one vertex; answers the skinned object-space position.
vec4 CommonVertex(vec4 objectPos)
{
    vec4 p = SkinnedPosition(vec4(objectPos.xyz, 1.0));
#ifdef _HAS_NORMAL
    vec3 n = SkinnedNormal(NORMAL);
#else
    vec3 n = vec3(0.0, 0.0, -1.0);
#endif
    vec3 worldPos = (p * g_matWorld).xyz;
    vec3 worldNormal = normalize((vec4(n, 0.0) * g_matWorld).xyz);
    vec3 viewPos = (p * g_matWorldView).xyz;
    vec3 viewNormal = normalize((vec4(n, 0.0) * g_matWorldView).xyz);
    vWorldPos = worldPos;
    vNormal = worldNormal;
    vTangent = vec3(1.0, 0.0, 0.0);
    vView = g_cameraPos.xyz - worldPos;
    vReflect = reflect(-vView, worldNormal);
#ifdef _HAS_UV0
    vec2 uv0 = TEXCOORD0;
#else
    vec2 uv0 = vec2(0.0);
#endif
#ifdef _HAS_UV1
    vec2 uv1 = TEXCOORD1;
#else
    vec2 uv1 = uv0;
#endif
    vec2 lightUV = uv1; // light maps read the second set as it is
    // Both bits swap the sets: each stage picks from the channels as they came.
    vec2 channel0 = uv0, channel1 = uv1;
#ifdef _UV0_USESCHANNEL1
    uv0 = channel1;
#endif
#ifdef _UV1_USESCHANNEL0
    uv1 = channel0;
#endif
    vTex.xy = StageUV(Generated(uv0, viewPos, viewNormal, Uv0Source()), g_textureTransform0, g_textureTransformExt0);
    vTex.zw = StageUV(Generated(uv1, viewPos, viewNormal, Uv1Source()), g_textureTransform1, g_textureTransformExt1);
#ifdef _HAS_COLOR
    vColor = COLOR0;
#else
    vColor = vec4(1.0);
#endif
    vLight = VertexLighting(worldPos, worldNormal);
    vLightUVFog = vec4(lightUV, FogFactors(viewPos, worldPos));
    vSpotUV0 = vec4(0.0);
    vSpotUV1 = vec4(0.0);
    vShadowUV = vec4(0.0, 0.0, 0.0, 1.0);
#ifdef VK_SPOT0
    vSpotUV0 = p * g_matTexture2;
#endif
#ifdef VK_SPOT1
    vSpotUV1 = p * g_matTexture3;
#endif
#ifdef VK_SHADOW
    vShadowUV = p * g_matTextureProjection;
#endif
    return p;
}
)";

// The pixel part every material program shares: inputs, the lights lit here, shadow, fog and the
// alpha-testing constant.
// The pixel stage always declares g_lightDirection0: the specular term reads it.
const char kPixelCommonHead[] = R"(uniform vec4 g_diffuseColor;
uniform vec4 g_specularColor;
uniform vec4 g_emissiveColor;
uniform vec4 g_pixelFogColor;
uniform vec4 g_verticalFogColor;
uniform vec4 g_PixelAlphaTesting;
uniform vec4 g_RimFading;
uniform vec4 g_lightDirection0;
#ifdef VK_SPOT0
uniform sampler2D s8;
#endif
#ifdef VK_SPOT1
uniform sampler2D s9;
#endif
#ifdef VK_SHADOW
uniform vec4 g_shadowmapOptions;
#ifdef VK_NEAR0
#ifndef VK_SPOT0
#define VK_CUBESHADOW
#endif
#endif
#ifdef VK_CUBESHADOW
uniform samplerCube s9;
#else
#ifdef _SHADOWMAP_FLOAT
uniform sampler2D s9;
#else
uniform sampler2DShadow s9; // a depth map: the sampler compares, then filters
#endif
#endif
#endif
in vec4 vColor;
in vec3 vLight;
in vec4 vTex;
in vec4 vLightUVFog;
in vec3 vNormal;
in vec3 vView;
in vec3 vReflect;
in vec3 vWorldPos;
in vec3 vTangent;
in vec4 vSpotUV0;
in vec4 vSpotUV1;
in vec4 vShadowUV;
out vec4 oC0;
#ifdef _MRT1
out vec4 oC1;
#endif
#ifdef _MRT2
out vec4 oC2;
#endif
#ifdef _MRT3
out vec4 oC3;
#endif
)";

const char kPixelCommonBody[] = R"(
// What of slot 0's light gets to the pixel (a near light's fade, a spot's projector, the shadow)
// and its shadow alone, as PixelSlots found them when it lit slot 0; 1 otherwise.
vec3 vk_reach0 = vec3(1.0);
float vk_shade0 = 1.0;

vec2 PixelUV(vec2 uv)
{
#ifdef _POINTSPRITE
    return gl_PointCoord;
#else
    return uv;
#endif
}

// A spot's projector at a projective coordinate: black behind the light and outside its frustum.
vec3 Projector(sampler2D s, vec4 at)
{
    if (at.w <= 0.0)
        return vec3(0.0);
    vec2 uv = at.xy / at.w;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        return vec3(0.0);
    return texture(s, uv).rgb;
}

#ifdef VK_SHADOW
#ifndef VK_CUBESHADOW
// One test of a flat map at uv: 1 lit, 0 shadowed. A depth past the map's far plane is taken at
// the plane, after the tap's own offset, so a receiver behind every caster is lit where the map
// holds its cleared 1 and shadowed where a caster is. A depth map's sampler compares the four
// texels around uv and blends their answers, so the result follows uv within a texel (an edge
// moves smoothly, not a texel at a time); a float map is read at the nearest texel.
float ShadowTap(vec2 uv, float depth)
{
#ifdef _SHADOWMAP_FLOAT
    return min(depth, 1.0) <= texture(s9, uv).r ? 1.0 : 0.0;
#else
    return texture(s9, vec3(uv, min(depth, 1.0)));
#endif
}
#endif

// How much of slot 0's light reaches the pixel: 1 lit, 1 - g_shadowmapOptions.x in full shadow.
// The map holds depth (0..1 in the light's clip space), or distance / range in a point light's
// cube; g_shadowmapOptions.y biases the pixel's own depth before the comparison.
//
// A map texel holds the depth at its centre, the pixel reads it from anywhere in the texel (and a
// filtered tap from the four texels around it): on a surface the light meets at a slant the two
// differ by the surface's depth slope times up to a texel, far more than a fixed bias covers at
// grazing light, so a surface would shadow itself in rows of dots. The comparison therefore also
// moves the pixel towards the light by one texel's worth of its own slope: in a flat map the
// slope of depth across the map, from the pixel's screen derivatives (and each filter tap is
// compared at its own offset on that slope), in a point light's cube the slope of the surface to
// the light's ray over a texel's angle. Filter taps stand a texel apart: 2 x 2 at MED, 3 x 3 at
// HIGH. A cube map holds distances, which no sampler compares: there the same filters are worked
// out texel by texel, each tap's bilinear weights summed per texel.
float Shade()
{
    float lit = 1.0;
    const float kMostSlant = 0.05; // cosine below which the slope stops growing (about 87 degrees)
#ifdef VK_CUBESHADOW
    vec3 d = vWorldPos - g_lightPosition0.xyz;
    float reach = length(d) * g_lightPosition0.w; // distance over range, as the map holds it
    vec3 n = normalize(vNormal);
    float facing = clamp(dot(n, -d / max(length(d), 1e-5)), kMostSlant, 1.0);
    float size = float(textureSize(s9, 0).x);
    // A face spans 90 degrees: a texel is 2 / size radians at its middle, less towards its edges.
    float slope = reach * (2.0 / size) * sqrt(1.0 - facing * facing) / facing;
#if defined(_SHADOW_MED) || defined(_SHADOW_HI)
    // The face the pixel's direction reads: d = (major + s u + t v) * m, s and t in -1..1 across it.
    vec3 a = abs(d);
    vec3 major = vec3(0.0, 0.0, sign(d.z)), u = vec3(1.0, 0.0, 0.0), v = vec3(0.0, 1.0, 0.0);
    if (a.x >= a.y && a.x >= a.z)
        major = vec3(sign(d.x), 0.0, 0.0), u = vec3(0.0, 1.0, 0.0), v = vec3(0.0, 0.0, 1.0);
    else if (a.y >= a.z)
        major = vec3(0.0, sign(d.y), 0.0), u = vec3(1.0, 0.0, 0.0), v = vec3(0.0, 0.0, 1.0);
    float m = max(dot(d, major), 1e-5);
    // The pixel on the face in texels, their centres at whole numbers.
    vec2 at = (vec2(dot(d, u), dot(d, v)) / m * 0.5 + 0.5) * size - 0.5;
    // Bilinear taps a texel apart, summed per texel: along each axis 2 taps (at -0.5 and +0.5)
    // weigh three texels 1 - f, 1, f; 3 taps (-1, 0, +1) four texels 1 - f, 1, 1, f.
#if defined(_SHADOW_HI)
    const int kTexels = 4;
    vec2 first = floor(at - 1.0);
#else
    const int kTexels = 3;
    vec2 first = floor(at - 0.5);
#endif
    vec2 f = at - (float(kTexels) - 2.0) * 0.5 - first;
    // Each texel is compared with the depth it would hold were the pixel's surface plane all that
    // stood there (met along the ray through the texel's centre), not with the pixel's own: so the
    // surface never shadows itself however it slants. That depth, reach * |D| / |d| * (n.d) / (n.D)
    // for the ray D, is taken along its gradient across the face from the pixel (per texel); the
    // function is convex, so the line stays at or below it, on the lit side. Kept within `most`
    // of the pixel's own depth: grazing light, and a curved surface whose plane is the pixel's.
    float nd = dot(n, d);
    vec2 grade = nd < -1e-6 ? reach * m * (2.0 / size) *
                                  (vec2(dot(d, u), dot(d, v)) / dot(d, d) - vec2(dot(n, u), dot(n, v)) / nd)
                            : vec2(0.0);
    float most = slope * float(kTexels);
    float bias = g_shadowmapOptions.y;
    lit = 0.0;
    for (int y = 0; y < kTexels; ++y) {
        float wy = y == 0 ? 1.0 - f.y : (y == kTexels - 1 ? f.y : 1.0);
        for (int x = 0; x < kTexels; ++x) {
            float wx = x == 0 ? 1.0 - f.x : (x == kTexels - 1 ? f.x : 1.0);
            // A texel past the face's edge is taken as the edge's own (the next face's grid
            // does not line up with this one, and its depth would not be the one worked out).
            vec2 texel = clamp(first + vec2(x, y), 0.0, size - 1.0);
            vec2 st = (texel + 0.5) / size * 2.0 - 1.0;
            float depth = min(reach + clamp(dot(grade, texel - at), -most, most) + bias, 1.0);
            lit += wx * wy * (depth <= texture(s9, major + st.x * u + st.y * v).r ? 1.0 : 0.0);
        }
    }
    lit /= float((kTexels - 1) * (kTexels - 1));
#else
    float depth = min(reach + g_shadowmapOptions.y - slope, 1.0);
    lit = depth <= texture(s9, d).r ? 1.0 : 0.0;
#endif
#else
    // Derivatives are taken before any branch: they need the pixel's neighbours to run them too.
    vec3 p = vShadowUV.xyz / vShadowUV.w;
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    vec3 across = dFdx(vec3(uv, p.z)), down = dFdy(vec3(uv, p.z));
    float det = across.x * down.y - across.y * down.x;
    // Depth per unit of the map's u and v on the receiving surface (0 where the screen sees the
    // surface edge-on and the map cannot be told apart along it).
    vec2 slope = abs(det) > 1e-20 ? vec2(down.y * across.z - across.y * down.z, across.x * down.z - down.x * across.z) / det
                                  : vec2(0.0);
    vec2 texel = 1.0 / vec2(textureSize(s9, 0));
    // A filtered tap reads texels up to one away on either axis: the allowance covers that much of
    // the slope, up to a bound that only the most grazing light reaches.
    float allowance = min(dot(abs(slope), texel), 0.1);
    slope = clamp(slope * texel, vec2(-0.05), vec2(0.05)); // per texel, as the taps step
    if (vShadowUV.w > 0.0) {
        float depth = p.z + g_shadowmapOptions.y - allowance;
#if defined(_SHADOW_HI)
        lit = 0.0;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                lit += ShadowTap(uv + vec2(x, y) * texel, depth + dot(slope, vec2(x, y)));
        lit /= 9.0;
#elif defined(_SHADOW_MED)
        lit = 0.0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                vec2 o = vec2(x, y) - 0.5;
                lit += ShadowTap(uv + o * texel, depth + dot(slope, o));
            }
        lit *= 0.25;
#else
        lit = ShadowTap(uv, depth);
#endif
    }
#endif
    return 1.0 - g_shadowmapOptions.x * (1.0 - lit);
}
#endif
)";

// Lighting, specular and the finishing steps (bloom, fog, rim fade, alpha test) of a pixel.
const char kPixelCommonTail[] = R"(
// The light on a pixel: what the vertex brought (ambient and the slots lit there) and the slots
// lit here on the pixel's normal.
vec3 Lighting(vec3 n)
{
#ifdef _NON_LIGHTED
    return vLight;
#else
    return vLight + PixelSlots(vWorldPos, n);
#endif
}

// Specular of the first light, unless the material has none or the draw no first light: its
// highlight where its light gets (vk_reach0). A near light lit here is seen from the pixel; any
// other by its direction alone. Read after Lighting(), which fills vk_reach0.
vec3 Specular(vec3 n)
{
#if defined(_MATERIAL_NOSPECULAR) || defined(_NON_LIGHTED) || !defined(VK_LIGHT0)
    return vec3(0.0);
#else
#if defined(VK_PIXEL0) && defined(VK_NEAR0)
    vec3 h = normalize(normalize(vView) + normalize(g_lightPosition0.xyz - vWorldPos));
#else
    vec3 h = normalize(normalize(vView) - g_lightDirection0.xyz);
#endif
    return g_specularColor.rgb * pow(max(dot(n, h), 0.0), max(g_specularColor.w, 1.0)) * vk_reach0;
#endif
}

vec4 Finish(vec4 c, vec3 n)
{
    vec2 fog = vLightUVFog.zw;
#ifdef _USE_BLOOM
    c.rgb += g_emissiveColor.rgb * g_emissiveColor.w;
#endif
#ifdef _RIM_FADING
    c.a *= clamp(abs(dot(normalize(n), normalize(vView))) * g_RimFading.x, 0.0, 1.0);
#endif
#ifdef _VERTICAL_FOG
    c.rgb = mix(g_verticalFogColor.rgb, c.rgb, fog.y);
#endif
#if defined(_ADDITIVE_PIXEL_FOG)
    c.rgb *= fog.x; // light added through fog fades with it
#elif defined(_PIXEL_FOG)
    c.rgb = mix(g_pixelFogColor.rgb, c.rgb, fog.x);
#endif
    if (g_PixelAlphaTesting.x > 1.5)
        c.rgb *= c.a; // added: the alpha scales what is added
#ifdef _MRT1
    oC1 = vec4(0.0);
#endif
#ifdef _MRT2
    oC2 = vec4(0.0);
#endif
#ifdef _MRT3
    oC3 = vec4(0.0);
#endif
    return c;
}
)";

// The composite vertex program is the shared vertex work and nothing else.
const char kCompositeVertex[] = R"(void main_VS()
{
    vec4 p = CommonVertex(POSITION);
    gl_Position = p * g_matWorldViewProjection;
}
)";

// Two layers blended by the key's operation over the lit vertex colour.
const char kCompositePixel[] = R"(uniform sampler2D s0;
uniform sampler2D s1;
uniform vec4 g_compositePixelOptions;

// A layer's colour: its texture, or white where it shows the material colour alone.
vec4 Layer(sampler2D s, vec2 uv, float fromColour)
{
    return mix(texture(s, PixelUV(uv)), vec4(1.0), fromColour);
}

void main_PS()
{
    vec3 n = normalize(vNormal);
    vec4 below = vec4(vColor.rgb * Lighting(n), vColor.a) * g_diffuseColor;
    vec4 t0 = Layer(s0, vTex.xy, g_compositePixelOptions.x);
    vec4 c = below;
#if defined(_PIXELOPTION2)
    c = vec4(below.rgb + t0.rgb, below.a * t0.a);
#elif defined(_PIXELOPTION3)
    c = below * t0;
#elif defined(_COMPOSITE_L0_MULTIPLY2X)
    c = vec4(below.rgb * t0.rgb * 2.0, below.a * t0.a);
#elif defined(_COMPOSITE_L0_REPLACE)
    c = vec4(t0.rgb, t0.a * below.a);
#endif
#ifdef _PIXELOPTION1
    vec4 t1 = Layer(s1, vTex.zw, g_compositePixelOptions.y);
#if defined(_COMPOSITE_L1_ADD)
    c.rgb += t1.rgb;
#elif defined(_COMPOSITE_L1_MULTIPLY)
    c *= t1;
#elif defined(_COMPOSITE_L1_MULTIPLY2X)
    c = vec4(c.rgb * t1.rgb * 2.0, c.a * t1.a);
#elif defined(_COMPOSITE_L1_REPLACE)
    c = t1;
#elif defined(_COMPOSITE_L1_ALPHABLEND)
    c.rgb = mix(c.rgb, t1.rgb, t1.a);
#endif
#endif
#ifdef _PIXELOPTION0
    c.rgb += Specular(n);
#endif
#ifdef _PIXELOPTION4
    c.a *= max(c.r, max(c.g, c.b)); // black fades out
#endif
    oC0 = Finish(c, n);
}
)";

// The multi-layer vertex program may taper the mesh (g_TaperOrigin, g_TaperDir) before the shared
// vertex work, and passes the tangent on for normal mapping.
const char kMultilayerVertex[] = R"(uniform vec4 g_TaperOrigin;
uniform vec4 g_TaperDir;
#if defined(_PERPIXEL_LIGHTING) && (defined(_HAS_TANGENT) || defined(_HAS_TANGENT3))
in vec4 TANGENT;
#endif

void main_VS()
{
    vec4 p = POSITION;
#ifdef _USE_TAPER
    // Vertices are drawn towards the axis through the origin, fully at the taper distance.
    float along = dot(p.xyz - g_TaperOrigin.xyz, g_TaperDir.xyz);
    float amount = clamp(along / max(g_TaperOrigin.w, 1e-5), 0.0, 1.0) * g_TaperDir.w;
    p.xyz = mix(p.xyz, g_TaperOrigin.xyz + g_TaperDir.xyz * along, amount);
#endif
    p = CommonVertex(p);
#if defined(_PERPIXEL_LIGHTING) && (defined(_HAS_TANGENT) || defined(_HAS_TANGENT3))
    vTangent = normalize((vec4(SkinnedNormal(TANGENT.xyz), 0.0) * g_matWorld).xyz);
#endif
    gl_Position = p * g_matWorldViewProjection;
}
)";

// Stages: 0 diffuse, 1 environment (cube or flat), 2 environment mask, 3 light map, 4 normal map,
// 5 specular map, 6 emissive map, 7 planar reflection, 10 second diffuse.
const char kMultilayerPixel[] = R"(uniform sampler2D s0;
#ifdef _MAP_ENVIROMENT_CUBE
uniform samplerCube s1;
#else
uniform sampler2D s1;
#endif
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s4;
uniform sampler2D s5;
uniform sampler2D s6;
uniform sampler2D s7;
uniform sampler2D s10;
uniform vec4 g_enviromentColor;
uniform vec4 g_cameraLightColor;
uniform vec4 g_lightMapColor;
uniform vec4 g_parallaxScale;
uniform vec4 g_screenSize;
uniform vec4 g_textureTransform5;
uniform vec4 g_textureTransformExt5;

void main_PS()
{
    vec2 uv = PixelUV(vTex.xy);
    vec2 lightUV = vLightUVFog.xy;
    vec3 n = normalize(vNormal);
#ifdef _PERPIXEL_LIGHTING
#ifdef _PARALLAX
    uv += normalize(vView).xy * (texture(s6, uv).a - 0.5) * g_parallaxScale.x;
#endif
    // The map's normal in the surface's frame: tangent, bitangent, normal.
    vec3 t = normalize(vTangent - n * dot(vTangent, n));
    vec3 local = texture(s6, uv).xyz * 2.0 - 1.0;
    n = normalize(t * local.x + cross(n, t) * local.y + n * local.z);
#endif
#ifdef _MAP_DIFFUSE
    vec4 albedo = texture(s0, uv);
#else
    vec4 albedo = vec4(1.0);
#endif
    vec3 lighting = Lighting(n);
#ifdef _MAP_LIGHTMAP
    vec3 baked = texture(s3, lightUV).rgb * g_lightMapColor.rgb * 2.0;
#if defined(VK_SHADOW) && (defined(_SHADOWLIGHTMAP) || defined(_ONLYSHADOW))
    // The shadow light's part of the map falls in its shadow (found by Lighting() when it lit slot 0).
#ifdef VK_PIXEL0
    baked *= vk_shade0;
#else
    baked *= Shade();
#endif
#endif
#ifdef _NON_LIGHTED
    lighting *= baked;
#else
    lighting += baked;
#endif
#endif
    vec4 c = vColor * g_diffuseColor * vec4(albedo.rgb * lighting, 1.0);
    c.a *= albedo.a;
#if defined(_MAP_LIGHTMAP) && defined(_PIXELOPTION3)
    // The second diffuse shows where the light map's alpha says, lit as the first.
    c.rgb = mix(c.rgb, texture(s10, lightUV).rgb * g_diffuseColor.rgb * lighting,
                texture(s3, lightUV).a);
#endif
    vec3 shine = Specular(n);
#ifdef _MAP_SPECULAR
    shine *= texture(s4, uv).rgb;
#endif
    c.rgb += shine;
    float gloss = 1.0;
#ifdef _MAP_ENVIROMENTGLOSS
    gloss = texture(s2, uv).r;
#elif defined(_ALPHAENVIROMENTMASK)
    gloss = albedo.a;
    c.a = 1.0;
#endif
#ifdef _MAP_ENVIROMENT
#ifdef _MAP_ENVIROMENT_CUBE
    c.rgb += texture(s1, vReflect).rgb * g_enviromentColor.rgb * gloss;
#else
    c.rgb += texture(s1, vTex.zw).rgb * g_enviromentColor.rgb * gloss;
#endif
#endif
#ifdef _MAP_PLANAR_REFLECTION
    c.rgb += texture(s7, gl_FragCoord.xy * g_screenSize.zw).rgb * gloss;
#endif
#ifdef _CAMERA_LIGHT
    float facing = max(dot(n, normalize(vView)), 0.0);
#ifdef _ALPHACAMERALIGHTMASK
    facing *= albedo.a;
    c.a = 1.0;
#endif
    c.rgb += albedo.rgb * g_cameraLightColor.rgb * facing;
#endif
#ifdef _TRANSLUCENCY
    c.rgb += albedo.rgb * albedo.a * max(dot(-n, normalize(vView)), 0.0);
    c.a = 1.0;
#endif
#ifdef _MAP_EMISSIVE
#ifdef _EMISSIVE_FLIPBOOK
    vec2 euv = vec2(uv.x * g_textureTransform5.x + uv.y * g_textureTransformExt5.y + g_textureTransform5.z,
                    uv.x * g_textureTransformExt5.x + uv.y * g_textureTransform5.y + g_textureTransform5.w);
#else
    vec2 euv = uv;
#endif
    c.rgb += texture(s5, euv).rgb;
#endif
    c.rgb += g_emissiveColor.rgb;
    oC0 = Finish(c, n);
}
)";

// Depth into a shadow map: the light's clip-space depth, or distance over range for a point
// light's cube faces; alpha-tested materials read their diffuse to drop cut-out texels.
const char kShadowMap[] = "#version 330 core\n"
                          R"(#ifdef _VERTEX_SHADER
uniform mat4 g_matWorldViewProjection;
uniform mat4 g_matWorld;
#ifdef _USE_SKINMATRIX
uniform mat4 g_skinMatrix[48];
in vec4 BLENDWEIGHT;
in vec4 BLENDINDICES;
#endif
in vec4 POSITION;
#ifdef _HAS_UV0
in vec2 TEXCOORD0;
#endif
out vec2 vTex0;
out vec4 vDepth;

#ifdef _USE_SKINMATRIX
mat4 SkinMatrix(float index)
{
    return index < 0.0 ? mat4(1.0) : g_skinMatrix[int(index)];
}
#endif

void Object_VS()
{
    vec4 p = vec4(POSITION.xyz, 1.0);
#ifdef _USE_SKINMATRIX
    vec4 s = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        s += (p * SkinMatrix(BLENDINDICES[i])) * BLENDWEIGHT[i];
    p = vec4(s.xyz, 1.0);
#endif
#ifdef _HAS_UV0
    vTex0 = TEXCOORD0;
#else
    vTex0 = vec2(0.0);
#endif
    gl_Position = p * g_matWorldViewProjection;
    vDepth = vec4((p * g_matWorld).xyz, gl_Position.z / max(gl_Position.w, 1e-5));
}
#endif
#ifdef _PIXEL_SHADER
uniform sampler2D s0;
#ifdef _LIGHT0_POINT
uniform vec4 g_shadowLightPosW;
uniform vec4 g_lightPosition0;
#endif
in vec2 vTex0;
in vec4 vDepth;
out vec4 oC0;

void Object_PS()
{
#ifdef _MAP_DIFFUSE
    if (texture(s0, vTex0).a < 0.5)
        discard; // see-through texels cast no shadow
#endif
#ifdef _LIGHT0_POINT
    // Distance to the light over its range (1/range in g_lightPosition0.w): the same depth in
    // every direction.
    float depth = length(vDepth.xyz - g_shadowLightPosW.xyz) * g_lightPosition0.w;
#else
    float depth = vDepth.w;
#endif
#ifdef _SHADOWMAP_FLOAT
    oC0 = vec4(depth, depth * depth, 0.0, 1.0);
#else
    oC0 = vec4(depth); // colour writes are off: the depth buffer holds the map
#endif
}
#endif
)";

// One file's text: the shared part (prelude, slot macros, functions), then the vertex part with
// its entry and the pixel part with its entry, each under its type macro.
std::string Assemble(const char* vertex, const char* pixel, const char* prelude = "")
{
    return std::string("#version 330 core\n") + prelude + SlotMacros() + kShared + "#ifdef _VERTEX_SHADER\n" +
           kVertexCommonHead + SlotUniforms("VK_VERTEX", false) + SlotSum("VertexSlots", "VK_VERTEX", nullptr) +
           kVertexCommonBody + vertex + "#endif\n#ifdef _PIXEL_SHADER\n" + kPixelCommonHead +
           SlotUniforms("VK_PIXEL", true) + kPixelCommonBody + SlotSum("PixelSlots", "VK_PIXEL", "Projector") +
           kPixelCommonTail + pixel + "#endif\n";
}

// A composite key marks a lit draw with _PIXELOPTION0 and carries no light word otherwise, so an
// unlit one would be shaded by the ambient term alone (black without ambient light).
const char kCompositeUnlit[] = R"(#ifndef _PIXELOPTION0
#ifndef _NON_LIGHTED
#define _NON_LIGHTED
#endif
#endif
)";

} // namespace

// Each text is assembled once, on first use, and kept for the program's life.
const char* BuiltInCompositeSource()
{
    static const std::string text = Assemble(kCompositeVertex, kCompositePixel, kCompositeUnlit);
    return text.c_str();
}

const char* BuiltInMultilayerSource()
{
    static const std::string text = Assemble(kMultilayerVertex, kMultilayerPixel);
    return text.c_str();
}

const char* BuiltInShadowMapSource()
{
    return kShadowMap;
}

} // namespace vossik

// The material programs: composite (one or two layers), multilayer (maps) and ShadowMap (depth of
// a shadow light). GLSL 3.30 core, each file's vertex and pixel entries kept apart by the type
// macro; every key bit the material paths set is a #define read here.
//
// Shared conventions: v * M multiplies by the row-vector matrices as stored; a stage's UV is
// (u, v, 1) times the 3 x 3 matrix the material sends as g_textureTransformN = (m00, m11, m20,
// m21) and g_textureTransformExtN = (m01, m10); lights come as direction (or position, range in
// w) and colour per light index; fog factors are 1 for no fog.
#include "render/BuiltInMaterialShaders.h"

#include <string>

namespace vossik {

namespace {

// The vertex part every material program shares: skinning, normals, generated coordinates,
// vertex lights, fog factors.
const char kVertexCommon[] = R"(uniform mat4 g_matWorldViewProjection;
uniform mat4 g_matWorld;
uniform mat4 g_matWorldView;
uniform mat4 g_matView;
uniform vec4 g_cameraPos;
uniform vec4 g_pixelFogOptions;
uniform vec4 g_verticalFogValues;
uniform vec4 g_ambient;
uniform vec4 g_ambientColor;
uniform vec4 g_diffuseColor;
uniform vec4 g_lightDirection0;
uniform vec4 g_lightDirection1;
uniform vec4 g_lightDirection2;
uniform vec4 g_lightDirection3;
uniform vec4 g_lightPosition0;
uniform vec4 g_lightPosition1;
uniform vec4 g_lightPosition2;
uniform vec4 g_lightPosition3;
uniform vec4 g_lightColor0;
uniform vec4 g_lightColor1;
uniform vec4 g_lightColor2;
uniform vec4 g_lightColor3;
uniform vec4 g_textureTransform0;
uniform vec4 g_textureTransformExt0;
uniform vec4 g_textureTransform1;
uniform vec4 g_textureTransformExt1;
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
out vec2 vTex0;
out vec2 vTex1;
out vec2 vLightUV;
out vec2 vFog;
out vec3 vNormal;
out vec3 vView;
out vec3 vReflect;

vec2 StageUV(vec2 uv, vec4 t, vec4 e)
{
    return vec2(uv.x * t.x + uv.y * e.y + t.z, uv.x * e.x + uv.y * t.y + t.w);
}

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

vec3 Light(vec4 direction, vec4 position, vec4 colour, vec3 worldPos, vec3 n, bool point)
{
    vec3 toLight = point ? position.xyz - worldPos : -direction.xyz;
    float fade = point ? clamp(1.0 - length(toLight) / max(position.w, 1e-5), 0.0, 1.0) : 1.0;
    return colour.rgb * max(dot(n, normalize(toLight)), 0.0) * fade;
}

// The lights of the key on a world-space normal; unlit keys give white.
vec3 VertexLights(vec3 worldPos, vec3 n)
{
#if defined(_NON_LIGHTED) || !defined(_HAS_NORMAL)
    return vec3(1.0);
#else
    vec3 sum = g_ambient.rgb * g_ambientColor.rgb;
#ifdef _LIGHT0_DIRECTIONAL
    sum += Light(g_lightDirection0, g_lightPosition0, g_lightColor0, worldPos, n, false);
#endif
#ifdef _LIGHT1_DIRECTIONAL
    sum += Light(g_lightDirection1, g_lightPosition1, g_lightColor1, worldPos, n, false);
#endif
#ifdef _LIGHT2_DIRECTIONAL
    sum += Light(g_lightDirection2, g_lightPosition2, g_lightColor2, worldPos, n, false);
#endif
#ifdef _LIGHT3_DIRECTIONAL
    sum += Light(g_lightDirection3, g_lightPosition3, g_lightColor3, worldPos, n, false);
#endif
#if defined(_LIGHT0_POINT) || defined(_LIGHT0_SPOT)
    sum += Light(g_lightDirection0, g_lightPosition0, g_lightColor0, worldPos, n, true);
#endif
#if defined(_LIGHT1_POINT) || defined(_LIGHT1_SPOT)
    sum += Light(g_lightDirection1, g_lightPosition1, g_lightColor1, worldPos, n, true);
#endif
#ifdef _LIGHT2_POINT
    sum += Light(g_lightDirection2, g_lightPosition2, g_lightColor2, worldPos, n, true);
#endif
#ifdef _LIGHT3_POINT
    sum += Light(g_lightDirection3, g_lightPosition3, g_lightColor3, worldPos, n, true);
#endif
    return sum;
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

// Position, normal, view vector, generated coordinates, vertex lights and fog of one vertex.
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
    vNormal = worldNormal;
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
    vLightUV = uv1; // light maps read the second set as it is
#ifdef _UV0_USESCHANNEL1
    uv0 = uv1;
#endif
#ifdef _UV1_USESCHANNEL0
    uv1 = uv0;
#endif
    vTex0 = StageUV(Generated(uv0, viewPos, viewNormal, Uv0Source()), g_textureTransform0, g_textureTransformExt0);
    vTex1 = StageUV(Generated(uv1, viewPos, viewNormal, Uv1Source()), g_textureTransform1, g_textureTransformExt1);
#ifdef _HAS_COLOR
    vColor = COLOR0;
#else
    vColor = vec4(1.0);
#endif
    vColor.rgb *= VertexLights(worldPos, worldNormal);
    vFog = FogFactors(viewPos, worldPos);
    return p;
}
)";

// The pixel part every material program shares: inputs, fog and the alpha-testing constant.
const char kPixelCommon[] = R"(uniform vec4 g_diffuseColor;
uniform vec4 g_specularColor;
uniform vec4 g_emissiveColor;
uniform vec4 g_pixelFogColor;
uniform vec4 g_verticalFogColor;
uniform vec4 g_PixelAlphaTesting;
uniform vec4 g_RimFading;
uniform vec4 g_lightDirection0;
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
in vec2 vLightUV;
in vec2 vFog;
in vec3 vNormal;
in vec3 vView;
in vec3 vReflect;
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

vec2 PixelUV(vec2 uv)
{
#ifdef _POINTSPRITE
    return gl_PointCoord;
#else
    return uv;
#endif
}

// Specular of the first light, unless the material has none.
vec3 Specular(vec3 n)
{
#if defined(_MATERIAL_NOSPECULAR) || defined(_NON_LIGHTED)
    return vec3(0.0);
#else
    vec3 h = normalize(normalize(vView) - g_lightDirection0.xyz);
    return g_specularColor.rgb * pow(max(dot(n, h), 0.0), max(g_specularColor.w, 1.0));
#endif
}

vec4 Finish(vec4 c, vec3 n)
{
#ifdef _USE_BLOOM
    c.rgb += g_emissiveColor.rgb * g_emissiveColor.w;
#endif
#ifdef _RIM_FADING
    c.a *= clamp(abs(dot(normalize(n), normalize(vView))) * g_RimFading.x, 0.0, 1.0);
#endif
#ifdef _VERTICAL_FOG
    c.rgb = mix(g_verticalFogColor.rgb, c.rgb, vFog.y);
#endif
#if defined(_ADDITIVE_PIXEL_FOG)
    c.rgb *= vFog.x; // light added through fog fades with it
#elif defined(_PIXEL_FOG)
    c.rgb = mix(g_pixelFogColor.rgb, c.rgb, vFog.x);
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

// Closing stretch of the composite vertex stage. CommonVertex fills every varying the pixel stage
// reads and returns the skinned position, still in object space with w set to 1; projecting
// POSITION itself would leave a skinned mesh in its bind pose. The vector stands left of the
// matrix because the matrices are stored for row vectors. The #endif closes the _VERTEX_SHADER
// block that Assemble opens, and the last line opens the _PIXEL_SHADER block in which kPixelCommon
// and the pixel entry follow, so both directives must stay at the end.
const char kCompositeVertex[] = R"(void main_VS()
{
    vec4 p = CommonVertex(POSITION);
    gl_Position = p * g_matWorldViewProjection;
}
#endif
#ifdef _PIXEL_SHADER
)";

// Layer 0 is combined with the lit vertex colour times diffuse by the first matching define, so
// _PIXELOPTION2 wins over _PIXELOPTION3; with none of the four, its texture does not show.
// Multiply2x leaves a colour unchanged at mid grey: 0.6 * 0.5 * 2 = 0.6. Layer 1 needs
// _PIXELOPTION1 and works on that result: add and alpha blend keep the alpha so far, replace drops
// everything below, vertex colour included. Specular comes after the layers, so textures do not
// tint it, and before _PIXELOPTION4, so a highlight on black still counts as brightness and stays
// visible.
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
    vec4 below = vColor * g_diffuseColor;
    vec4 t0 = Layer(s0, vTex0, g_compositePixelOptions.x);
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
    vec4 t1 = Layer(s1, vTex1, g_compositePixelOptions.y);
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
#endif
)";

// The taper runs before CommonVertex, so skinning, lights and fog all see the moved vertex. With
// origin (0, 0, 0), distance 10, direction (0, 1, 0) and strength 1, the vertex (4, 5, 0) has
// along = 5 and amount = 0.5, and lands at (2, 5, 0), halfway to its axis point (0, 5, 0).
// Vertices behind the origin clamp to amount 0 and stay put. The direction must have unit length,
// or the axis point is misplaced. vTangent is written in both branches because the pixel stage
// declares it whatever the key says.
const char kMultilayerVertex[] = R"(uniform vec4 g_TaperOrigin;
uniform vec4 g_TaperDir;
#if defined(_PERPIXEL_LIGHTING) && (defined(_HAS_TANGENT) || defined(_HAS_TANGENT3))
in vec4 TANGENT;
#endif
out vec3 vTangent;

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
    vTangent = normalize((vec4(TANGENT.xyz, 0.0) * g_matWorld).xyz);
#else
    vTangent = vec3(1.0, 0.0, 0.0);
#endif
    gl_Position = p * g_matWorldViewProjection;
}
#endif
#ifdef _PIXEL_SHADER
)";

// Order matters here. The parallax shift comes first so that later reads through uv agree, and the
// normal map replaces n before specular, camera light and rim fading use it. The light map is
// applied before specular, so it does not darken highlights; its factor 2 makes 0.5 neutral under
// a white g_lightMapColor. Where the diffuse alpha serves as a mask for environment, camera light
// or translucency, c.a is set to 1 so the mask does not also make the surface see-through. A gloss
// map takes precedence over the alpha mask and leaves c.a alone. s1 changes sampler type with
// _MAP_ENVIROMENT_CUBE.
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
in vec3 vTangent;

void main_PS()
{
    vec2 uv = PixelUV(vTex0);
    vec3 n = normalize(vNormal);
#ifdef _PERPIXEL_LIGHTING
#ifdef _PARALLAX
    uv += normalize(vView).xy * (texture(s6, uv).a - 0.5) * g_parallaxScale.x;
#endif
    vec3 t = normalize(vTangent - n * dot(vTangent, n));
    vec3 local = texture(s6, uv).xyz * 2.0 - 1.0;
    n = normalize(t * local.x + cross(n, t) * local.y + n * local.z);
#endif
#ifdef _MAP_DIFFUSE
    vec4 albedo = texture(s0, uv);
#else
    vec4 albedo = vec4(1.0);
#endif
    vec4 c = vColor * g_diffuseColor * vec4(albedo.rgb, 1.0);
    c.a *= albedo.a;
#ifdef _MAP_LIGHTMAP
    vec4 light = texture(s3, vLightUV);
#ifdef _PIXELOPTION3
    c.rgb = mix(c.rgb, texture(s10, vLightUV).rgb * g_diffuseColor.rgb, light.a); // second diffuse
#endif
    c.rgb *= light.rgb * g_lightMapColor.rgb * 2.0;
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
    c.rgb += texture(s1, vTex1).rgb * g_enviromentColor.rgb * gloss;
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
#endif
)";

// Complete in itself: it does not pass through Assemble, so it has its own version line and stage
// blocks, and it repeats the skinning loop. A change to skinning in kVertexCommon must be made
// here too, or shadows part from their meshes. A point light 5 units away with range 20 gives
// depth 5 / 20 = 0.25; other lights use the projected z / w. The float map stores depth and its
// square, 0.5 giving (0.5, 0.25). With _MAP_DIFFUSE, a texel of alpha 0.4 is discarded and one of
// 0.5 is kept; the UV is read without any stage transform.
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
uniform vec4 g_shadowLightPosW;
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
    // Distance to the light over its range: the same depth in every direction.
    float depth = length(vDepth.xyz - g_shadowLightPosW.xyz) / max(g_shadowLightPosW.w, 1e-5);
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

// One file's text: the shared vertex part before its vertex entry, the shared pixel part before
// its pixel entry.
std::string Assemble(const char* vertex, const char* pixel, const char* vertexPrelude = "")
{
    // GLSL allows only comments and white space before #version, so that line leads and any
    // #define must come after it. The prelude sits inside the vertex block but ahead of
    // kVertexCommon, so its defines reach VertexLights and are not seen by the pixel stage.
    // kPixelCommon brings no directive of its own for the stage: the vertex argument has to end by
    // closing its block and opening _PIXEL_SHADER, and the pixel argument has to end with the
    // matching #endif. Varyings pair up by name across the two shared parts, so rename them in
    // both.
    return std::string("#version 330 core\n#ifdef _VERTEX_SHADER\n") + vertexPrelude + kVertexCommon + vertex +
           kPixelCommon + pixel;
}

// A composite key marks a lit draw with _PIXELOPTION0 and carries no light word otherwise, so an
// unlit one would be shaded by the ambient term alone (black without ambient light).
const char kCompositeUnlit[] = R"(#ifndef _PIXELOPTION0
#define _NON_LIGHTED
#endif
)";

} // namespace

// The returned text holds both stages; the compiler sees one or the other depending on whether
// _VERTEX_SHADER or _PIXEL_SHADER is defined. The pointer stays valid until static objects are
// destroyed at program exit, and the caller must not free it, which is why the table in Sources
// can keep it as it is.
const char* BuiltInCompositeSource()
{
    // Joined once, on the first call; the language makes that initialisation thread-safe. The
    // string has to be static, since c_str() of an ordinary local would dangle after the return.
    // With the prelude, a key without _PIXELOPTION0 defines _NON_LIGHTED, VertexLights returns
    // white, and a vertex colour of (0.2, 0.4, 0.6) goes through unchanged.
    static const std::string text = Assemble(kCompositeVertex, kCompositePixel, kCompositeUnlit);
    // The string is const and is not touched again, so each call hands out the same address.
    return text.c_str();
}

// Follows the same ownership rule as the composite text: static storage, not to be freed or
// written to by the caller.
const char* BuiltInMultilayerSource()
{
    // No prelude here, so vertex lighting depends on the key alone: with a normal, a key that has
    // neither _NON_LIGHTED nor a light define is shaded by g_ambient times g_ambientColor only.
    static const std::string text = Assemble(kMultilayerVertex, kMultilayerPixel);
    return text.c_str();
}

// Hands out the literal itself, as nothing has to be joined, so there is no first-call cost and
// the pointer lasts for the whole run.
const char* BuiltInShadowMapSource()
{
    return kShadowMap;
}

} // namespace vossik

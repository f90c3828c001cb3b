// The constant block: layout and names, start values, slot tables, derived transforms against
// GLM, fog, override programs, texture-coordinate bits and the attribute-fed constants.
#include "../core/ErrorCapture.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/ResourceMaster.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "platform/Random.h"
#include "render/device/Renderer.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Calls in the order they were made. The list outlives a single test, so each test that reads it
// clears it first.
std::vector<std::string> g_programs;

// Records program changes and fog calls instead of carrying them out, so that a test can check
// which ones the base class makes and in what order. Both setters report success.
class PROGRAMRENDERER : public RENDERER {
public:
    bool SetVertexShader(RESOURCEMASTER* p) override
    {
        g_programs.push_back(std::string("vs ") + p->GetName());
        return true;
    }
    bool SetPixelShader(RESOURCEMASTER* p) override
    {
        g_programs.push_back(std::string("ps ") + p->GetName());
        return true;
    }
    void ApplyFog() override { g_programs.push_back("ApplyFog"); }
};

struct FIELDROW {
    const char* name;
    uint32_t offset;
};

// Offsets as the shader sources lay the block out.
const FIELDROW kLayout[130] = {
    {"g_matWorld", 0}, {"g_matView", 64}, {"g_matProjection", 128}, {"g_matWorldViewIT", 192},
    {"g_matWorldTR", 256}, {"g_matWorldView", 320}, {"g_matWorldIT", 384}, {"g_matWorldViewProjection", 448},
    {"g_matViewProjection", 512}, {"g_ambient", 576}, {"g_lightDirection0", 592}, {"g_lightDirection1", 608},
    {"g_lightDirection2", 624}, {"g_lightDirection3", 640}, {"g_lightPosition0", 656}, {"g_lightPosition1", 672},
    {"g_lightPosition2", 688}, {"g_lightPosition3", 704}, {"g_lightColor0", 720}, {"g_lightColor1", 736},
    {"g_lightColor2", 752}, {"g_lightColor3", 768}, {"g_lightSpecular0", 784}, {"g_lightSpecular1", 800},
    {"g_lightSpecular2", 816}, {"g_lightSpecular3", 832}, {"g_cameraPos", 848}, {"g_diffuseColor", 864},
    {"g_ambientColor", 880}, {"g_specularColor", 896}, {"g_emissiveColor", 912}, {"g_kernelValues", 928},
    {"g_matTextureProjection", 944}, {"g_matTextureProjectionAdj", 1008}, {"g_matTextureReflection", 1072},
    {"g_matTexture0", 1136}, {"g_matTexture1", 1200}, {"g_matTexture2", 1264}, {"g_matTexture3", 1328},
    {"g_specialColor1", 1392}, {"g_specialColor2", 1408}, {"g_specialColor3", 1424}, {"g_specialVector1", 1440},
    {"g_specialVector2", 1456}, {"g_specialVector3", 1472}, {"g_specialVector4", 1488}, {"g_specialVector5", 1504},
    {"g_specialVector6", 1520}, {"g_texelSize01", 1536}, {"g_texelSize23", 1552}, {"g_texelSize45", 1568},
    {"g_texelSize67", 1584}, {"g_texelSize89", 1600}, {"g_texelSize1011", 1616}, {"g_texelSize1213", 1632},
    {"g_texelSize1415", 1648}, {"g_textureTransform0", 1664}, {"g_textureTransform1", 1680},
    {"g_textureTransform2", 1696}, {"g_textureTransform3", 1712}, {"g_textureTransform4", 1728},
    {"g_textureTransform5", 1744}, {"g_textureTransform6", 1760}, {"g_textureTransform7", 1776},
    {"g_textureTransform8", 1792}, {"g_textureTransform9", 1808}, {"g_textureTransform10", 1824},
    {"g_textureTransform11", 1840}, {"g_textureTransform12", 1856}, {"g_textureTransform13", 1872},
    {"g_textureTransform14", 1888}, {"g_textureTransform15", 1904}, {"g_textureTransformExt0", 1920},
    {"g_textureTransformExt1", 1936}, {"g_textureTransformExt2", 1952}, {"g_textureTransformExt3", 1968},
    {"g_textureTransformExt4", 1984}, {"g_textureTransformExt5", 2000}, {"g_textureTransformExt6", 2016},
    {"g_textureTransformExt7", 2032}, {"g_textureTransformExt8", 2048}, {"g_textureTransformExt9", 2064},
    {"g_textureTransformExt10", 2080}, {"g_textureTransformExt11", 2096}, {"g_textureTransformExt12", 2112},
    {"g_textureTransformExt13", 2128}, {"g_textureTransformExt14", 2144}, {"g_textureTransformExt15", 2160},
    {"g_skinMatrix", 2176}, {"g_compositePixelOptions", 5248}, {"g_multilayerTextureOptions", 5264},
    {"g_verticalFogColor", 5280}, {"g_verticalFogValues", 5296}, {"g_shadowmapOptions", 5312},
    {"g_pixelFogColor", 5328}, {"g_pixelFogOptions", 5344}, {"g_shadowLightPosW", 5360}, {"g_cameraDir", 5376},
    {"g_NearFarClipDist", 5392}, {"g_screenSize", 5408}, {"g_enviromentTransform", 5424},
    {"g_enviromentColor", 5440}, {"g_cameraLightColor", 5456}, {"g_zBlurOptions", 5472},
    {"g_screenFilterValues", 5488}, {"g_screenFilterValues4", 5632}, {"g_screenFilterValues16", 5696},
    {"g_bloomBrightness", 5952}, {"g_bloomRenderOptions", 5968}, {"g_auxiliary0", 5984},
    {"g_displacementMapInfo", 6000}, {"g_parallaxScale", 6016}, {"g_gpuAux0", 6032}, {"g_gpuAux1", 6048},
    {"g_gpuAux2", 6064}, {"g_gpuAux3", 6080}, {"g_gpuAux4", 6096}, {"g_gpuAux5", 6112}, {"g_gpuAux6", 6128},
    {"g_gpuAux7", 6144}, {"g_gpuAuxMat1", 6160}, {"g_gpuAuxMat2", 6224}, {"g_gpuAuxMat3", 6288},
    {"g_gpuAuxMat4", 6352}, {"g_gpuBloomOptions", 6416}, {"g_lightMapColor", 6432}, {"g_RimFading", 6448},
    {"g_TaperOrigin", 6464}, {"g_TaperDir", 6480}, {"g_PixelAlphaTesting", 6496},
};

// The offset is in bytes, the index on the result in floats: At(b, 64)[1] is the float at byte 68.
const float* At(const SHADERCONSTANTS& b, uint32_t offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&b) + offset);
}

// Within tolerance of the identity (0 asks for it exactly).
bool IsIdentity(const float* m, float tolerance = 0.0f)
{
    // Index i is 4 * row + column, so the multiples of five (0, 5, 10, 15) are the diagonal.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - (i % 5 == 0 ? 1.0f : 0.0f)) > tolerance)
            return false;
    return true;
}

// Copies element for element without transposing. Our row i becomes GLM's column i, which turns a
// matrix for row vectors into the matching one for column vectors. The price is that products have
// to be written in the opposite order.
glm::mat4 G(const MATRIX4& m)
{
    glm::mat4 g;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = m.m[4 * i + j];
    return g;
}

// The tolerance grows with the largest element of the expected matrix: with a translation of 50 it
// is 5e-4. It does not fall below 1e-5, so matrices of small values are not held to less than
// float precision gives.
void ExpectNear(const MATRIX4& ours, const glm::mat4& g, const char* what)
{
    float largest = 0.0f, difference = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            largest = std::max(largest, std::fabs(g[i][j]));
            difference = std::max(difference, std::fabs(ours.m[4 * i + j] - g[i][j]));
        }
    EXPECT_LE(difference, 1e-5f * std::max(largest, 1.0f)) << what;
}

// Both ends can be reached: for -50 to 50, a draw of 0 gives -50 and one of 32767 gives 50.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

// A well-conditioned random transform: rotation, scale 0.5..2, translation.
MATRIX4 RandomTransform()
{
    // Four independent draws are not yet a rotation; Normalize has to come before GetMatrix.
    QUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    q.Normalize();
    MATRIX4 m;
    q.GetMatrix(m);
    // Scales the three rows separately. Factors from 0.5 to 2 keep the matrix far from singular,
    // so that inverses can be compared within a small tolerance.
    for (int r = 0; r < 3; ++r) {
        const float s = Uniform(0.5f, 2.0f);
        for (int c = 0; c < 3; ++c)
            m.m[4 * r + c] *= s;
    }
    // The translation is in the last row, as fits row vectors.
    m.m[12] = Uniform(-50, 50);
    m.m[13] = Uniform(-50, 50);
    m.m[14] = Uniform(-50, 50);
    return m;
}

} // namespace

// Holds the block, its table of fields and the list of names to the same order and offsets. A
// field that is added or moved has to change in all of them together, and in kLayout.
TEST(ShaderConstants, LayoutAndNames)
{
    // The last field starts at 6496 and takes 16 bytes, which gives 6512.
    EXPECT_EQ(sizeof(SHADERCONSTANTS), 6512u);
    ASSERT_EQ(kShaderConstantFieldCount, 130);
    for (int i = 0; i < 130; ++i) {
        SCOPED_TRACE(kLayout[i].name);
        EXPECT_STREQ(kShaderConstantFields[i].name, kLayout[i].name);
        EXPECT_EQ(kShaderConstantFields[i].offset, kLayout[i].offset);
        // Each field must end where the next one starts, and the last at the end of the block, so
        // there are no gaps or overlaps. g_skinMatrix, for example, runs from 2176 to 5248: 3072
        // bytes, or 48 matrices of 64.
        const uint32_t next = i + 1 < 130 ? kLayout[i + 1].offset : 6512u;
        EXPECT_EQ(kShaderConstantFields[i].offset + kShaderConstantFields[i].bytes, next);
        EXPECT_STREQ(kShaderConstantNames[i], kLayout[i].name);
        EXPECT_EQ(FindShaderConstant(kLayout[i].name), i);
    }
    // These five names follow the 130 fields in the name list, at indices 130 to 134, and have no
    // place in the block.
    const char* markers[5] = {"UNDEFINEDVECTOR4", "UNDEFINEDINT4", "UNDEFINEDBOOL", "UNDEFINED", "EXTENDED"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(kShaderConstantNames[130 + i], markers[i]);
    // The result -1 covers both an unknown name and a null pointer; index 0 is a real constant,
    // g_matWorld.
    EXPECT_EQ(FindShaderConstant("g_unknown"), -1);
    EXPECT_EQ(FindShaderConstant(nullptr), -1);
}

TEST(ShaderConstants, ConstructionValuesAndSlots)
{
    RENDERER renderer;
    const SHADERCONSTANTS& b = *renderer.GetShaderConstants();
    // The block has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&b) % 16, 0u);
    // Ids 0 to 15 are full matrices. From 16 on a slot has four floats, so reading 16 there would
    // run into the fields behind it.
    for (int id = 0; id < 16; ++id)
        EXPECT_TRUE(IsIdentity(renderer.GetMatrix(id))) << id;
    // Start, end and the distance between them, as SetFog writes them too.
    EXPECT_EQ(b.g_pixelFogOptions, VECTOR4(0, 1000, 1000, 0));
    // The size of the screen, followed by its reciprocals.
    EXPECT_EQ(b.g_screenSize, VECTOR4(800, 600, 1.0f / 800, 1.0f / 600));
    // Everything between the matrices and the special constants is zero, and so on.
    for (uint32_t offset : {576u, 928u, 1392u, 2160u, 5248u, 5472u, 5488u, 5952u, 6144u, 6416u, 6496u})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(At(b, offset)[k], 0.0f) << offset;

    // The slot table: matrices, then four-float fields.
    const struct {
        // The ids do not follow the order of the block: id 3 is at 256 but id 5 at 192, and ids 48
        // to 55 lie before 16 to 47. From id 16 on neighbouring ids are 16 bytes apart, so 31 is
        // at 1664 + 15 * 16 = 1904.
        int32_t id;
        uint32_t offset;
    } slots[] = {{0, 0},     {1, 64},    {2, 128},   {3, 256},   {4, 320},   {5, 192},   {6, 448},
                 {7, 384},   {8, 512},   {9, 944},   {10, 1008}, {11, 1072}, {12, 1136}, {15, 1328},
                 {16, 1664}, {31, 1904}, {32, 1920}, {47, 2160}, {48, 1536}, {55, 1648}};
    // Compares addresses, not values: GetMatrix gives a pointer into the block itself.
    for (const auto& s : slots)
        EXPECT_EQ(renderer.GetMatrix(s.id), At(b, s.offset)) << s.id;
    // Valid ids run from 0 to 55; the ids just outside on both sides give null.
    EXPECT_EQ(renderer.GetMatrix(-1), nullptr);
    EXPECT_EQ(renderer.GetMatrix(56), nullptr);
    float m[16];
    // Sixteen different values, none of them zero, so that a wrong place or length shows up.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    renderer.SetMatrix(TRANSFORM_TEXTURE0 + 1, m);
    EXPECT_EQ(std::memcmp(At(b, 1200), m, sizeof m), 0);
    renderer.SetMatrix(TRANSFORM_TEXELSIZE01, m); // four floats only
    EXPECT_EQ(std::memcmp(At(b, 1536), m, 16), 0);
    // Had all sixteen floats been written, m[4] = 5 would stand here, in g_texelSize23.
    EXPECT_EQ(At(b, 1552)[0], 0.0f);
    renderer.SetMatrix(56, m); // nothing

    // Light slots: 4k + i.
    EXPECT_EQ(renderer.GetLightSlot(0), &b.g_lightDirection[0]);
    // 5 = 4 * 1 + 1: kind 1 is the position, light 1. In the same way 15 = 4 * 3 + 3 is the
    // specular colour of light 3.
    EXPECT_EQ(renderer.GetLightSlot(5), &b.g_lightPosition[1]);
    EXPECT_EQ(renderer.GetLightSlot(10), &b.g_lightColor[2]);
    EXPECT_EQ(renderer.GetLightSlot(15), &b.g_lightSpecular[3]);
    EXPECT_EQ(renderer.GetLightSlot(16), nullptr);
}

TEST(ShaderConstants, UpdateTransformsMatchesGlm)
{
    RENDERER renderer;
    SHADERCONSTANTS& b = *renderer.GetShaderConstants();
    b.g_matView = RandomTransform();
    // Set once and used by the 200 rounds below as well, which change just the world and view
    // matrices.
    b.g_matProjection.PerspectiveFovLH(0.9f, 1.5f, 1.0f, 300.0f);
    renderer.UpdateTransforms();
    // The world matrix is still the identity from construction, so the product must equal the view
    // matrix bit for bit.
    EXPECT_EQ(std::memcmp(&b.g_matWorldView, &b.g_matView, sizeof(MATRIX4)), 0);
    // The inverse refines a reciprocal estimate: identity to the last bits of a float.
    EXPECT_TRUE(IsIdentity(b.g_matWorldIT.m, 1e-6f));
    EXPECT_TRUE(IsIdentity(b.g_matWorldTR.m));

    // A fixed seed makes the 200 rounds the same on each run, so a failing round can be found
    // again by its number.
    SeedRandom(5);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        b.g_matWorld = RandomTransform();
        b.g_matView = RandomTransform();
        // The derived matrices are not kept up to date by assignment. They have to be computed
        // again after the world or view matrix is changed.
        renderer.UpdateTransforms();
        const glm::mat4 world = G(b.g_matWorld), view = G(b.g_matView), projection = G(b.g_matProjection);
        // Our row-vector a * b is GLM's b * a.
        const glm::mat4 worldView = view * world;
        ExpectNear(b.g_matWorldView, worldView, "WorldView");
        ExpectNear(b.g_matWorldViewProjection, projection * worldView, "WorldViewProjection");
        ExpectNear(b.g_matViewProjection, projection * view, "ViewProjection");
        // The two names ending in IT do not mean the same operation: g_matWorldIT is the plain
        // inverse, while g_matWorldViewIT below is the transposed inverse.
        ExpectNear(b.g_matWorldIT, glm::inverse(world), "WorldIT");
        ExpectNear(b.g_matWorldTR, glm::transpose(world), "WorldTR");
        ExpectNear(b.g_matWorldViewIT, glm::transpose(glm::inverse(worldView)), "WorldViewIT");
    }
}

TEST(ShaderConstants, ViewProjectionFromCamera)
{
    RENDERER renderer;
    CAMERA camera;
    camera.SetPos(VECTOR3(1, 2, 3));
    camera.SetAng(QUATERNION::FromAngles(20, 10, 0));
    renderer.SetViewProjectionFromCamera(&camera);
    // The new position and angles are worked into the camera's matrices by this call, so the copy
    // in the block is not an old one.
    EXPECT_FALSE(camera.viewStale);
    EXPECT_EQ(std::memcmp(&renderer.GetShaderConstants()->g_matView, &camera.view, sizeof(MATRIX4)), 0);
    EXPECT_EQ(std::memcmp(&renderer.GetShaderConstants()->g_matProjection, &camera.projection, sizeof(MATRIX4)), 0);
    // No camera at all: the block is left as it is.
    renderer.SetViewProjectionFromCamera(nullptr);
    EXPECT_EQ(std::memcmp(&renderer.GetShaderConstants()->g_matView, &camera.view, sizeof(MATRIX4)), 0);
}

TEST(ShaderConstants, FogAndFogColourOverride)
{
    KERNEL kernel;
    // The globals point to objects on this test's stack, which is why they are cleared at the end,
    // after Shutdown.
    g_Kernel = &kernel;
    PROGRAMRENDERER renderer;
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    // Drops what earlier tests, or Init itself, may have recorded.
    g_programs.clear();
    renderer.SetFog(RGB(255, 51, 0), 10.0f, 60.0f);
    // A reference to the live block, so the later checks see new values without asking for it
    // again.
    const SHADERCONSTANTS& b = *renderer.GetShaderConstants();
    // The third value is the distance from start to end: 60 - 10 = 50.
    EXPECT_EQ(b.g_pixelFogOptions, VECTOR4(10, 60, 50, 0));
    // The bytes are divided by 255, so 51 becomes 0.2, and alpha is set to 1.
    EXPECT_EQ(renderer.fogColor, VECTOR4(1.0f, 0.2f, 0.0f, 1.0f));
    EXPECT_TRUE(g_programs.empty()); // fog switch off: nothing applied
    renderer.fogEnabled = true;
    // With the switch on, the same call applies the fog at once. Its blue is also the colour that
    // the checks below expect to come back.
    renderer.SetFog(RGB(0, 0, 255), 1.0f, 2.0f);
    EXPECT_EQ(g_programs, std::vector<std::string>{"ApplyFog"});

    const RGB red(255, 0, 0);
    renderer.SetFogColor(&red);
    EXPECT_TRUE(renderer.fogColorOverridden);
    EXPECT_EQ(b.g_pixelFogColor, VECTOR4(1, 0, 0, 1));
    // The next pass sets the fog colour again.
    auto pass = std::make_unique<RENDERPASS>();
    pass->SetName("p");
    pass->SetRenderFlag(1);
    renderer.AddPass(std::move(pass));
    // Running the pass replaces the red override with the blue of the last SetFog.
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(b.g_pixelFogColor, VECTOR4(0, 0, 1, 1));
    renderer.SetFogColor(&red);
    renderer.SetFogColor(nullptr);
    EXPECT_FALSE(renderer.fogColorOverridden);
    // Null brings the fog colour back right away, without waiting for a pass.
    EXPECT_EQ(b.g_pixelFogColor, VECTOR4(0, 0, 1, 1));
    renderer.Shutdown();
    g_Renderer = nullptr;
    g_Kernel = nullptr;
}

// The override counts as active when both programs are given. A call with one of them missing
// switches it off but does not replace the stored pair.
TEST(ShaderConstants, OverrideShaders)
{
    PROGRAMRENDERER renderer;
    RESOURCEMASTER vs("vs", nullptr), ps("ps", nullptr), other("other", nullptr);
    g_programs.clear();
    renderer.ApplyOverrideShaders(); // nothing stored yet
    EXPECT_TRUE(g_programs.empty());
    renderer.SetOverrideShaders(&vs, &ps);
    EXPECT_TRUE(renderer.AreOverrideShadersActive());
    renderer.SetOverrideShaders(&other, nullptr);
    EXPECT_FALSE(renderer.AreOverrideShadersActive());
    renderer.ApplyOverrideShaders();
    // The pair from the first call is applied, vertex program first, although the override is no
    // longer active; "other" was not stored.
    EXPECT_EQ(g_programs, (std::vector<std::string>{"vs vs", "ps ps"}));
}

// Checks which bit each way of generating coordinates sets in the vertex key, separately for
// layers 0 and 1.
TEST(ShaderConstants, TexCoordGenerationBits)
{
    const struct {
        const char* name;
        std::function<int32_t(RENDERER&, int32_t)> call;
        // The bit for layer 1 is not a fixed shift of the one for layer 0. Position to Reflection
        // move up six bits (0x200 to 0x8000), but Channel 1 goes from 0x4000 to 0x200000, and
        // Channel 0 has a bit on layer 1 alone.
        uint32_t bit0, bit1;
    } rows[] = {
        {"Position", [](RENDERER& r, int32_t l) { return r.SetTexGenPosition(l); }, 0x200, 0x8000},
        {"Normal", [](RENDERER& r, int32_t l) { return r.SetTexGenNormal(l); }, 0x400, 0x10000},
        {"Sphere", [](RENDERER& r, int32_t l) { return r.SetTexGenSphere(l); }, 0x800, 0x20000},
        {"SphereView", [](RENDERER& r, int32_t l) { return r.SetTexGenSphereView(l); }, 0x1000, 0x40000},
        {"Reflection", [](RENDERER& r, int32_t l) { return r.SetTexGenReflection(l); }, 0x2000, 0x80000},
        {"Channel 1", [](RENDERER& r, int32_t l) { return r.SetTexCoordChannel(l, 1); }, 0x4000, 0x200000},
        {"Channel 0", [](RENDERER& r, int32_t l) { return r.SetTexCoordChannel(l, 0); }, 0, 0x100000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int32_t layer = 0; layer < 2; ++layer) {
            // A new renderer for each case, since the calls add bits to the key and those of the
            // last case would remain.
            RENDERER renderer;
            renderer.texCoordChannel[layer] = 7;
            // A bit set beforehand shows that the call adds to the key and does not overwrite it.
            renderer.vertexKey.vertex = 0x1;
            EXPECT_EQ(row.call(renderer, layer), 7); // the layer's channel (the previous one)
            EXPECT_EQ(renderer.vertexKey.vertex, 0x1u | (layer == 0 ? row.bit0 : row.bit1)) << layer;
            EXPECT_EQ(renderer.vertexKey.light, 0u);
            EXPECT_EQ(renderer.vertexKey.pixel, 0u);
        }
    }
}

TEST(ShaderConstants, AttributesAndLightmapColourWriteTheirConstants)
{
    RENDERER renderer;
    const SHADERCONSTANTS& b = *renderer.GetShaderConstants();
    renderer.SetFocusBlurValues(VECTOR4(1, 2, 3, 4));
    EXPECT_EQ(b.g_zBlurOptions, VECTOR4(1, 2, 3, 4));
    for (int i = 0; i < 8; ++i) {
        // The index is part of the value, so a write to the wrong register would be noticed.
        renderer.SetGpuAux(i, VECTOR4(float(i), 1, 2, 3));
        EXPECT_EQ(b.g_gpuAux[i], VECTOR4(float(i), 1, 2, 3)) << i;
    }
    renderer.SetGpuBloomOptions(VECTOR4(5, 6, 7, 8));
    EXPECT_EQ(b.g_gpuBloomOptions, VECTOR4(5, 6, 7, 8));
    renderer.SetAuxiliary(1, VECTOR4(9, 9, 9, 9));
    // Index 1 has no constant behind it: the call leaves the block unchanged, and in particular
    // does not fall back to index 0.
    EXPECT_EQ(b.g_auxiliary0, VECTOR4());
    renderer.SetAuxiliary(0, VECTOR4(4, 3, 2, 1));
    EXPECT_EQ(b.g_auxiliary0, VECTOR4(4, 3, 2, 1));
    renderer.SetLightmapGroupColor(3, VECTOR4(0.5f, 0.25f, 1, 1));
    // The colour belongs to a group, and selecting that group puts it into the block, so the
    // colour has to be set first.
    renderer.SelectLightmapGroupColor(3);
    EXPECT_EQ(b.g_lightMapColor, VECTOR4(0.5f, 0.25f, 1, 1));
}

// The count is limited to 0 to 48, the number of matrices that fit into g_skinMatrix (3072 / 64).
// A value outside is corrected and reported once; both ends of the range pass without a report.
TEST(ShaderConstants, SkinMatrixCountIsClampedAndReported)
{
    RENDERER renderer;
    ERRORCAPTURE errors;
    const struct {
        int32_t in, out;
        bool reported;
    } rows[] = {{0, 0, false}, {12, 12, false}, {48, 48, false}, {49, 48, true}, {-1, 0, true}, {1 << 30, 48, true}};
    for (const auto& row : rows) {
        renderer.SetSkinMatrixCount(row.in);
        EXPECT_EQ(renderer.GetSkinMatrixCount(), row.out) << row.in;
        // Take empties the list, so each row sees just its own report.
        EXPECT_EQ(errors.Take().size(), row.reported ? 1u : 0u) << row.in;
    }
}

// A two-bone bar bent 90 degrees by an animation, drawn by the skinned model copy on the OpenGL
// back end into a 64 x 64 frame by each path: the hardware path skins in a vertex program with
// the uploaded matrices, the processor path skins on the processor. Both PNGs show the bent tip
// where the library's own skinning puts it, the straight tip's place stays clear, and the two
// frames agree. The same bar in two parts then shows each of the copy's material operations in
// its frames. Label gl: runs under xvfb-run.
#include "../render/FlatMaterialGlFixture.h"
#include "../render/PngReadBack.h"

#include "BonedModelWorld.h"

#include "Scene/Camera.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/SkinMaterials.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "render/formats/ImageLoader.h"
#include "render/device/ShaderConstants.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

constexpr char kSkinnedVertexProgram[] =
    "#version 330 core\n"
    "uniform mat4 g_matWorldViewProjection;\n"
    "uniform mat4 g_skinMatrix[48];\n"
    "in vec4 POSITION;\n"
    "in vec4 BLENDWEIGHT;\n"
    "in vec4 BLENDINDICES;\n"
    "void Main()\n"
    "{\n"
    "    vec4 s = vec4(0.0);\n"
    "    for (int i = 0; i < 4; ++i)\n"
    "        s += (POSITION * g_skinMatrix[int(BLENDINDICES[i])]) * BLENDWEIGHT[i];\n"
    "    gl_Position = vec4(s.xyz, 1.0) * g_matWorldViewProjection;\n"
    "}\n";

// The bar, in the file's z-up axes: x in [-0.15, 0.15], z from 0 to 2 in two segments; the
// lower row on the root, the middle and upper rows on the tip, whose joint is at z = 1.
std::vector<uint8_t> Bar()
{
    FileBuilder b;
    b.Raw("KMF", 4).I(1010).I(0).I(1);
    b.I(0).I(6).I(4).I(0).I(0).I(1);
    for (int row = 0; row < 3; ++row)
        for (int side = 0; side < 2; ++side) {
            const float x = side ? 0.15f : -0.15f;
            b.Fs({x, 0.0f, float(row), 0, -1, 0}).I(-1).I(0).Fs({float(side), float(row) / 2});
            b.I(1).I(row == 0 ? 0 : 1).Fs({1.0f});
        }
    for (int row = 0; row < 2; ++row) {
        const int v = 2 * row;
        b.I(v).I(v + 2).I(v + 1).I(v + 1).I(v + 2).I(v + 3);
    }
    return b.Bytes();
}

// The bar's files on the world: its two bones, the bend, the mesh and its parts' materials.
void PutBar(BONEDWORLD& world, const std::vector<uint8_t>& mesh, const char* materials)
{
    const float turn = 0.70710677f;
    // The tip turns 90 degrees about the file's y, across the bar's face.
    world.Put("data/art/m/bar.ksf", Text(Ksf(1010, {{"root", {0, 0, 0}, {0, 0, 0, 1}, -1, {1}},
                                                     {"tip", {0, 0, 1}, {0, 0, 0, 1}, 0, {}}})));
    world.Put("data/art/m/bend.kaf",
              Text(Kaf(1010, 0, {}, 1.0f,
                       {{1, {{0.0f, {0, 0, 1}, {0, turn, 0, turn}}, {1.0f, {0, 0, 1}, {0, turn, 0, turn}}}}})));
    world.Put("data/art/m/bar.kmf", Text(mesh));
    world.Put("data/art/m/bar.mat.txt", materials);
    world.Put("data/art/m/bar.cfg", "skeleton = bar.ksf\nanimation = bend:bend.kaf\nmesh = bar.kmf\n");
}

// Bone-space transforms: the inverse of the bind pose as the file has it, before the loader
// stands the root up, so the mesh stands up with it.
void SetBarBoneSpaces(BONEDMODELSKELMASTER& model)
{
    const auto& bones = model.GetCoreModel()->GetCoreSkeleton()->GetVectorCoreBone();
    const float spaces[2][3] = {{0, 0, 0}, {0, 0, -1}};
    for (size_t b = 0; b < 2; ++b) {
        bones[b]->SetRotationBoneSpace(SkelQuaternion(0, 0, 0, 1));
        bones[b]->SetTranslationBoneSpace(SkelVector(spaces[b][0], spaces[b][1], spaces[b][2]));
    }
}

class SKINNEDGLTEST : public gltest::FLATGLTEST {
protected:
    void SetUp() override
    {
        gltest::FLATGLTEST::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        renderer.caps[CAP_CANHANDLETANGENTS] = 1;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        bar = Material("bar", 1, 0, 0);
        ID3DXBuffer* vs = Compile(kSkinnedVertexProgram, "vs_3_0");
        ASSERT_NE(vs, nullptr);
        g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &skinnedProgram);
        vs->Release();
        ASSERT_NE(skinnedProgram, nullptr);
    }
    void TearDown() override
    {
        if (copy)
            copy->Release();
        copy = nullptr;
        world.reset();
        if (skinnedProgram)
            skinnedProgram->Release();
        gltest::FLATGLTEST::TearDown();
    }
    // The bar's template on one path, its copy bent; the frame drawn and read back from its PNG.
    std::vector<uint8_t> Draw(bool hardware, const char* file)
    {
        if (copy)
            copy->Release();
        copy = nullptr;
        world.reset();
        world = std::make_unique<BONEDWORLD>();
        PutBar(*world, Bar(), "bar\n");
        world->materials.Make("bar");
        world->caps = {"CanHandleTangents"};
        if (hardware)
            world->caps.insert("CanDoHardwareSkin");
        renderer.caps[CAP_CANDOHARDWARESKIN] = hardware ? 1 : 0;
        // The fake material kind hands the draw to the flat material, skinning in the program when
        // matrices were uploaded.
        world->materials.drawWith = [this](RESOURCEMASTER*, RENDEROBJECT* object, float opacity) {
            const int count = renderer.GetSkinMatrixCount();
            bar->vertexProgram = count > 0 ? skinnedProgram : plainProgram;
            if (count > 0)
                g_D3DDevice->SetVertexShaderConstantF(4, renderer.GetShaderConstants()->g_skinMatrix[0].m, 4 * count);
            return bar->Render(object, opacity);
        };
        if (!plainProgram)
            plainProgram = bar->vertexProgram;
        BONEDMODELSKELMASTER* model = world->Build("m/bar.cfg");
        EXPECT_TRUE(model->IsBuilt());
        if (!model->IsBuilt())
            return {};
        SetBarBoneSpaces(*model);
        copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(model->AcquireCopy());
        EXPECT_NE(copy, nullptr);
        if (!copy)
            return {};
        copy->SetActive(true);
        EXPECT_TRUE(copy->IsReady());
        EXPECT_GE(copy->PlayAnimation("bend", true, 1.0f, 0.5f, 0, nullptr), 0);
        copy->GetSkelModel()->Update(0.25f);

        const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 1, -5), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
        const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
        viewProjection = projection * view;
        if (CAMERA* camera = renderer.GetActiveRenderCamera()) {
            camera->SetPos(VECTOR3(0.0f, 1.0f, -5.0f));
            camera->UpdateMatrices(true);
        }
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
        renderer.viewMatrix = gltest::FromGlm(view);
        renderer.projectionMatrix = gltest::FromGlm(projection);
        renderer.SetCullMode(0);
        copy->Render();
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);

        return gltest::BackBufferThroughPng(file, kSide);
    }
    // A point of the engine's space in pixels (row 0 at the top).
    std::pair<int, int> Pixel(const glm::vec3& p) const
    {
        const glm::vec4 clip = viewProjection * glm::vec4(p, 1.0f);
        return {int((clip.x / clip.w + 1) / 2 * kSide), int((1 - clip.y / clip.w) / 2 * kSide)};
    }
    static bool IsBar(const std::vector<uint8_t>& image, std::pair<int, int> at)
    {
        const uint8_t* p = &image[(size_t(at.second) * kSide + size_t(at.first)) * 4]; // B, G, R, A
        return p[2] > 200 && p[0] < 50;
    }

    std::unique_ptr<BONEDWORLD> world;
    BONEDMODELSKELRESOURCE* copy = nullptr;
    gltest::FLATMATERIAL* bar = nullptr;
    IDirect3DVertexShader9* skinnedProgram = nullptr;
    IDirect3DVertexShader9* plainProgram = nullptr;
    glm::mat4 viewProjection{1.0f};
};

TEST_F(SKINNEDGLTEST, BentBarLooksTheSameOnBothPaths)
{
    const std::vector<uint8_t> hardware = Draw(true, "skinned_bar_hardware.png");
    ASSERT_EQ(hardware.size(), size_t(kSide) * kSide * 4);
    const std::vector<uint8_t> processor = Draw(false, "skinned_bar_processor.png");
    ASSERT_EQ(processor.size(), hardware.size());

    // Where the library's skinning puts the rows (the skinning object mirrors them into the
    // engine): root R, joint J and tip T as the means of the bottom, middle and top rows.
    SkelRenderer* skin = copy->GetSkelModel()->GetRenderer();
    ASSERT_TRUE(skin->BeginRendering());
    float v[18];
    ASSERT_EQ(skin->GetVertices(v), 6);
    skin->EndRendering();
    auto row = [&](int r) { return glm::vec3(v[6 * r] + v[6 * r + 3], v[6 * r + 1] + v[6 * r + 4], v[6 * r + 2] + v[6 * r + 5]) * 0.5f; };
    const glm::vec3 R = row(0), J = row(1), T = row(2);
    ASSERT_NEAR(glm::length(J - R), 1.0f, 1e-4f);
    ASSERT_NEAR(glm::length(T - J), 1.0f, 1e-4f);
    ASSERT_NEAR(glm::dot(J - R, T - J), 0.0f, 1e-4f) << "bent 90 degrees";
    ASSERT_LT(std::fabs(J.z - R.z) + std::fabs(T.z - J.z), 1e-3f) << "in the plane facing the camera";
    const struct {
        const char* name;
        glm::vec3 point;
        bool bar;
    } spots[] = {
        {"root", R + 0.3f * (J - R), true},          {"bent tip", J + 0.8f * (T - J), true},
        {"bent middle", J + 0.5f * (T - J), true},   {"straight tip", J + 0.8f * (J - R), false},
        {"other side", J - 0.8f * (T - J), false},
    };
    for (const auto& spot : spots) {
        const auto at = Pixel(spot.point);
        ASSERT_TRUE(at.first >= 0 && at.first < int(kSide) && at.second >= 0 && at.second < int(kSide)) << spot.name;
        EXPECT_EQ(IsBar(hardware, at), spot.bar) << spot.name << " hardware " << at.first << "," << at.second;
        EXPECT_EQ(IsBar(processor, at), spot.bar) << spot.name << " processor " << at.first << "," << at.second;
    }
    int differing = 0;
    for (size_t p = 0; p < size_t(kSide) * kSide; ++p)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(hardware[4 * p + size_t(c)]) - int(processor[4 * p + size_t(c)])) > 2) {
                ++differing;
                break;
            }
    EXPECT_LE(differing, int(kSide * kSide / 200)) << "at most 0.5% of the pixels";
}


// The bar in two parts, each its own submesh: the lower segment (bottom row on the root, the
// joint's row on the tip) and the upper one (both rows on the tip).
std::vector<uint8_t> TwoPartBar()
{
    FileBuilder b;
    b.Raw("KMF", 4).I(1010).I(0).I(2);
    for (int segment = 0; segment < 2; ++segment) {
        b.I(0).I(4).I(2).I(0).I(0).I(1);
        for (int row = segment; row < segment + 2; ++row)
            for (int side = 0; side < 2; ++side) {
                const float x = side ? 0.15f : -0.15f;
                b.Fs({x, 0.0f, float(row), 0, -1, 0}).I(-1).I(0).Fs({float(side), float(row) / 2});
                b.I(1).I(row == 0 ? 0 : 1).Fs({1.0f});
            }
        b.I(0).I(2).I(1).I(1).I(2).I(3);
    }
    return b.Bytes();
}

// The skinned copy's material operations seen in its frames, with the registry's own material
// kind (flat colours): each operation changes what the two parts are drawn in, or whether they
// are drawn, on both skinning paths.
class SKINNEDMATERIALSGLTEST : public gltest::FLATGLTEST {
protected:
    void SetUp() override
    {
        gltest::FLATGLTEST::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        renderer.caps[CAP_CANHANDLETANGENTS] = 1;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        const struct {
            const char* name;
            float r, g, b;
        } colours[] = {{"lower", 1, 0, 0}, {"upper", 0, 1, 0}, {"gold", 1, 1, 0}, {"ink", 1, 0, 1}};
        for (const auto& c : colours)
            flat[c.name] = Material(c.name, c.r, c.g, c.b);
        ID3DXBuffer* vs = Compile(kSkinnedVertexProgram, "vs_3_0");
        ASSERT_NE(vs, nullptr);
        g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &skinnedProgram);
        vs->Release();
        IDirect3DVertexShader9* plainProgram = flat["lower"]->vertexProgram;
        // Each material skins in the program when the draw uploaded matrices.
        for (auto& [name, m] : flat)
            m->beforeDraw = [this, plainProgram](gltest::FLATMATERIAL& material) {
                const int count = renderer.GetSkinMatrixCount();
                material.vertexProgram = count > 0 ? skinnedProgram : plainProgram;
                if (count > 0)
                    g_D3DDevice->SetVertexShaderConstantF(4, renderer.GetShaderConstants()->g_skinMatrix[0].m,
                                                          4 * count);
            };
    }
    void TearDown() override
    {
        Forget();
        if (skinnedProgram)
            skinnedProgram->Release();
        gltest::FLATGLTEST::TearDown();
    }
    void Forget()
    {
        if (copy)
            copy->Release();
        copy = nullptr;
        world.reset();
    }
    // The template on one path, bent as in the test above, drawn by the registry's materials.
    void Build(bool hardware)
    {
        Forget();
        world = std::make_unique<BONEDWORLD>();
        SKINMATERIALS::Set(nullptr); // the registry's material kind, not the world's fake
        PutBar(*world, TwoPartBar(), "lower\nupper\n");
        world->caps = {"CanHandleTangents"};
        if (hardware)
            world->caps.insert("CanDoHardwareSkin");
        renderer.caps[CAP_CANDOHARDWARESKIN] = hardware ? 1 : 0;
        BONEDMODELSKELMASTER* model = world->Build("m/bar.cfg");
        ASSERT_TRUE(model->IsBuilt());
        ASSERT_EQ(model->GetPartCount(), 2);
        model->SetShaderVariations(0, "lower=ink;upper=gold;");
        SetBarBoneSpaces(*model);
        copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(model->AcquireCopy());
        ASSERT_NE(copy, nullptr);
        copy->SetActive(true);
        ASSERT_TRUE(copy->IsReady());
        ASSERT_GE(copy->PlayAnimation("bend", true, 1.0f, 0.5f, 0, nullptr), 0);
        copy->GetSkelModel()->Update(0.25f);
        const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 1, -5), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
        const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
        viewProjection = projection * view;
        viewMatrix = gltest::FromGlm(view);
        projectionMatrix = gltest::FromGlm(projection);
        if (CAMERA* camera = renderer.GetActiveRenderCamera()) {
            camera->SetPos(VECTOR3(0.0f, 1.0f, -5.0f));
            camera->UpdateMatrices(true);
        }
        // The middles of the two segments where the library's skinning puts them.
        SkelRenderer* skin = copy->GetSkelModel()->GetRenderer();
        ASSERT_TRUE(skin->BeginRendering());
        std::vector<glm::vec3> rows;
        for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
            for (int part = 0; part < skin->GetSubmeshCount(mesh); ++part) {
                ASSERT_TRUE(skin->SelectMeshSubmesh(mesh, part));
                float v[12];
                ASSERT_EQ(skin->GetVertices(v), 4);
                const glm::vec3 sum(v[0] + v[3] + v[6] + v[9], v[1] + v[4] + v[7] + v[10], v[2] + v[5] + v[8] + v[11]);
                rows.push_back(sum * 0.25f);
            }
        skin->EndRendering();
        ASSERT_EQ(rows.size(), 2u);
        middles[0] = Pixel(rows[0]);
        middles[1] = Pixel(rows[1]);
    }
    // The frame drawn now: the colour under the middle of each part ("lower", "upper", "gold",
    // "ink", or "none" for the background).
    std::pair<std::string, std::string> Frame(const std::string& file)
    {
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
        renderer.viewMatrix = viewMatrix;
        renderer.projectionMatrix = projectionMatrix;
        renderer.SetCullMode(0);
        copy->Render();
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        const std::vector<uint8_t> image = gltest::BackBufferThroughPng(file.c_str(), kSide);
        if (image.size() != size_t(kSide) * kSide * 4)
            return {"?", "?"};
        return {Colour(image, middles[0]), Colour(image, middles[1])};
    }
    std::pair<int, int> Pixel(const glm::vec3& p) const
    {
        const glm::vec4 clip = viewProjection * glm::vec4(p, 1.0f);
        return {int((clip.x / clip.w + 1) / 2 * kSide), int((1 - clip.y / clip.w) / 2 * kSide)};
    }
    static std::string Colour(const std::vector<uint8_t>& image, std::pair<int, int> at)
    {
        const uint8_t* p = &image[(size_t(at.second) * kSide + size_t(at.first)) * 4]; // B, G, R, A
        const bool r = p[2] > 200, g = p[1] > 200, b = p[0] > 200;
        if (r && g && !b)
            return "gold";
        if (r && !g && b)
            return "ink";
        if (r && !g && !b)
            return "lower";
        if (!r && g && !b)
            return "upper";
        if (!r && !g && b)
            return "none";
        return "?";
    }

    std::unique_ptr<BONEDWORLD> world;
    BONEDMODELSKELRESOURCE* copy = nullptr;
    std::map<std::string, gltest::FLATMATERIAL*> flat;
    IDirect3DVertexShader9* skinnedProgram = nullptr;
    glm::mat4 viewProjection{1.0f};
    MATRIX4 viewMatrix, projectionMatrix;
    std::pair<int, int> middles[2];
};

TEST_F(SKINNEDMATERIALSGLTEST, EachOperationChangesTheFrame)
{
    using COLOURS = std::pair<std::string, std::string>;
    for (bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "hardware skinning" : "processor skinning");
        Build(hardware);
        ASSERT_NE(copy, nullptr);
        ISKINNEDMATERIALS* materials = copy; // what the actor's material commands call
        const std::string path = hardware ? "skinned_materials_hw_" : "skinned_materials_cpu_";
        int shot = 0;
        auto frame = [&] { return Frame(path + std::to_string(shot++) + ".png"); };
        ASSERT_EQ(frame(), COLOURS("lower", "upper"));

        // By part number, then by the template's material name; what matches nothing changes nothing.
        EXPECT_TRUE(materials->ChangeMaterialByNumber(1, "gold"));
        EXPECT_EQ(frame(), COLOURS("lower", "gold"));
        EXPECT_TRUE(materials->ChangeMaterialByName("lower", "ink"));
        EXPECT_EQ(frame(), COLOURS("ink", "gold"));
        EXPECT_FALSE(materials->ChangeMaterialByName("velvet", "upper"));
        EXPECT_FALSE(materials->ChangeMaterialByNumber(0, "nowhere"));
        EXPECT_EQ(frame(), COLOURS("ink", "gold"));
        materials->ResetMaterials();
        EXPECT_EQ(frame(), COLOURS("lower", "upper"));

        // Off by material name, and on again; the switch outlives swaps and variations.
        EXPECT_TRUE(materials->SetMaterialEnabled("UPPER", false));
        EXPECT_EQ(frame(), COLOURS("lower", "none"));
        EXPECT_FALSE(materials->SetMaterialEnabled("velvet", false));
        EXPECT_TRUE(materials->ChangeMaterialByNumber(1, "gold"));
        materials->UseShaderVariation(-1);
        EXPECT_EQ(frame(), COLOURS("lower", "none"));
        EXPECT_TRUE(materials->SetMaterialEnabled("upper", true));
        EXPECT_EQ(frame(), COLOURS("lower", "upper"));

        EXPECT_TRUE(materials->ChangeAllMaterials("gold"));
        EXPECT_EQ(frame(), COLOURS("gold", "gold"));
        EXPECT_FALSE(materials->ChangeAllMaterials("nowhere"));
        EXPECT_EQ(frame(), COLOURS("gold", "gold"));

        // The template's variation 0 swaps both; -1 brings the template's materials back.
        materials->UseShaderVariation(0);
        EXPECT_EQ(frame(), COLOURS("ink", "gold"));
        materials->UseShaderVariation(-1);
        EXPECT_EQ(frame(), COLOURS("lower", "upper"));
        Forget();
    }
}

} // namespace

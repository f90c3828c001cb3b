// Program binding and constant upload of the Direct3D 9 renderer, with a program double.
#include "Dx9StateFixture.h"

#include "Resources/system/ResourceMaster.h"
#include "Scene/Camera.h"

#include <cmath>

using namespace vossik;
using namespace dx9test;

namespace {

// Answers a permutation for the keys it was given; records the keys it was asked for.
class FAKEPROGRAM : public RESOURCEMASTER, public ISHADERPROGRAMDX9 {
public:
    FAKEPROGRAM() : RESOURCEMASTER("fake", nullptr) {}
    // The key is stored before the answer is decided, so a refused request shows up in asked too.
    // The pointer returned is to the member itself, so bindings a test edits are what the renderer
    // reads at its next bind.
    const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY& key) override
    {
        asked.push_back(key);
        return answer ? &permutation : nullptr;
    }
    bool answer = true;
    // One permutation serves every key, so two different keys yield the same shader pointer.
    SHADERPERMUTATIONDX9 permutation;
    std::vector<SHADERKEY> asked;
};

class DX9PROGRAMTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // Two distinct non-null values stand in for device objects; calling a method through
        // either would crash.
        vertexShader = reinterpret_cast<IDirect3DVertexShader9*>(uintptr_t(0x1000));
        pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(uintptr_t(0x2000));
        vertex.permutation.vertexShader = vertexShader;
        pixel.permutation.pixelShader = pixelShader;
    }
    IDirect3DVertexShader9* vertexShader = nullptr; // only compared, never used
    IDirect3DPixelShader9* pixelShader = nullptr;
    FAKEPROGRAM vertex, pixel;
};

// Each kind has its own mask, applied before the program is asked. A vertex key keeps 0xFF7F97FF
// of its first word and 0xBFF00F1A of its second, the rest unchanged; a pixel key loses its third
// word. In the last row 0x00800000 and 0x40000000 are just the bits those masks drop, so both
// become 0.
TEST_F(DX9PROGRAMTEST, KeysAreMaskedPerShaderKind)
{
    const struct {
        int32_t version;
        SHADERKEY vertexKey, pixelKey;
        SHADERKEY expectVertex, expectPixel;
    } rows[] = {
        {3, {0xFFFFFFFF, 0xFFFFFFFF, 0x12345678, 0x9}, {0x1, 0x2, 0x3, 0x4},
         {0xFF7F97FF, 0xBFF00F1A, 0x12345678, 0x9}, {0x1, 0x2, 0, 0x4}},
        {2, {0xFFFFFFFF, 0xFFFFFFFF, 0x12345678, 0x9}, {0x1, 0x2, 0x3, 0x4},
         {0xFF7F97FF & 0xFF7FFFFF, 0xBFF00F1A, 0x12345678, 0x9}, {0x1, 0x2, 0, 0x4}},
        {2, {0x00800000, 0x40000000, 0, 0}, {0, 0, 0xFFFFFFFF, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADERVERSION] = row.version;
        renderer.vertexKey = row.vertexKey;
        renderer.pixelKey = row.pixelKey;
        vertex.asked.clear();
        pixel.asked.clear();
        // The first two rows expect the same masked keys, so a program still bound from one row
        // could influence the next.
        renderer.UnSetShaders();
        EXPECT_TRUE(renderer.SetVertexShader(&vertex));
        EXPECT_TRUE(renderer.SetPixelShader(&pixel));
        ASSERT_EQ(vertex.asked.size(), 1u);
        ASSERT_EQ(pixel.asked.size(), 1u);
        EXPECT_EQ(vertex.asked[0], row.expectVertex) << row.version;
        EXPECT_EQ(pixel.asked[0], row.expectPixel) << row.version;
    }
}

TEST_F(DX9PROGRAMTEST, ProgramsAreCachedButConstantsUploadedEveryTime)
{
    const int32_t world = FindShaderConstant("g_matWorld");
    // A binding is constant index, first register, element count. The matrix takes four registers
    // here with a count of 4, and also with a count of 1 in RegisterCountsByKind.
    vertex.permutation.bindings = {{world, 4, 4}};
    pixel.permutation.bindings = {{FindShaderConstant("g_diffuseColor"), 2, 1}};
    for (int round = 0; round < 2; ++round) {
        g_log->Clear();
        EXPECT_TRUE(renderer.SetVertexShader(&vertex));
        EXPECT_TRUE(renderer.SetPixelShader(&pixel));
        // Only the first round may reach the device with a shader; the constant uploads below are
        // expected in both, since values can change while the program stays bound.
        EXPECT_EQ(Calls({"SetVertexShader"}).size(), round == 0 ? 1u : 0u);
        EXPECT_EQ(Calls({"SetPixelShader"}).size(), round == 0 ? 1u : 0u);
        const auto vc = Calls({"SetVertexShaderConstantF"});
        ASSERT_EQ(vc.size(), 1u);
        EXPECT_EQ(vc[0].args[0], 4);
        EXPECT_EQ(vc[0].args[1], 4);
        EXPECT_EQ(Calls({"SetPixelShaderConstantF"}).size(), 1u);
    }
    EXPECT_EQ(renderer.GetCurrentVertexProgram(), &vertex);
    // Another key asks the device again.
    renderer.vertexKey.vertex ^= 0x100;
    g_log->Clear();
    // Bit 0x100 lies inside the vertex mask 0xFF7F97FF, so the masked key really changes. The
    // double hands back the same shader pointer, which shows that an equal pointer alone does not
    // suppress the device call.
    EXPECT_TRUE(renderer.SetVertexShader(&vertex));
    EXPECT_EQ(Calls({"SetVertexShader"}).size(), 1u);
}

// For g_skinMatrix the bone count decides, not the element count: 5 bones give 5 * 4 = 20
// registers, and 60 bones stop at 48 * 4 = 192. For the filter values the element count decides,
// up to the size of the field, so 12 becomes 9.
TEST_F(DX9PROGRAMTEST, RegisterCountsByKind)
{
    const auto id = [](const char* name) { return FindShaderConstant(name); };
    const struct {
        const char* name;
        uint32_t elements;
        int32_t bones;
        int64_t registers; // 0: no upload
    } rows[] = {
        {"g_matWorldViewProjection", 1, 0, 4},
        {"g_screenFilterValues", 3, 0, 3},
        {"g_screenFilterValues", 12, 0, 9}, // never past the field
        {"g_skinMatrix", 1, 5, 20},
        {"g_skinMatrix", 1, 60, 192}, // the bone count is clamped to the slots
        {"g_cameraPos", 1, 0, 1},
        {"g_screenFilterValues16", 16, 0, 16},
    };
    for (const auto& row : rows) {
        renderer.SetSkinMatrixCount(row.bones);
        // Drops whatever was captured so far without checking it, so this test does not pin
        // whether clamping 60 bones is reported.
        errors.Take();
        vertex.permutation.bindings = {{id(row.name), 7, row.elements}};
        g_log->Clear();
        EXPECT_TRUE(renderer.SetVertexShader(&vertex));
        const auto vc = Calls({"SetVertexShaderConstantF"});
        ASSERT_EQ(vc.size(), 1u) << row.name;
        EXPECT_EQ(vc[0].args[0], 7);
        EXPECT_EQ(vc[0].args[1], row.registers) << row.name << " " << row.bones;
        // A record holds the start register, the register count, then four floats per register: 4
        // registers make 2 + 16 = 18 arguments.
        ASSERT_EQ(vc[0].args.size(), size_t(2 + 4 * row.registers));
    }
    // The five marker names are not in the block: skipped.
    vertex.permutation.bindings = {{kShaderConstantFieldCount, 0, 1}, {kShaderConstantNameCount - 1, 0, 1}};
    g_log->Clear();
    // The two bindings are the first and the last index of the marker range. Skipping them is not
    // a failure: the bind still succeeds.
    EXPECT_TRUE(renderer.SetVertexShader(&vertex));
    EXPECT_TRUE(Calls({"SetVertexShaderConstantF"}).empty());
}

TEST_F(DX9PROGRAMTEST, CameraValuesAreRefreshedBeforeVertexUploads)
{
    CAMERA* camera = renderer.GetActiveRenderCamera();
    ASSERT_NE(camera, nullptr);
    camera->position = VECTOR3(1, 2, 3);
    camera->rotation = QUATERNION::FromAxisAngle(90.0f, VECTOR3(0, 1, 0)); // degrees
    camera->nearClipping = 0.5f;
    camera->farClipping = 900.0f;
    vertex.permutation.bindings = {{FindShaderConstant("g_cameraPos"), 10, 1},
                                   {FindShaderConstant("g_cameraDir"), 11, 1},
                                   {FindShaderConstant("g_NearFarClipDist"), 12, 1}};
    // No separate update call is made: binding the program must itself copy the camera into the
    // constants before uploading. The uploads arrive in the order of the bindings.
    ASSERT_TRUE(renderer.SetVertexShader(&vertex));
    const auto vc = Calls({"SetVertexShaderConstantF"});
    ASSERT_EQ(vc.size(), 3u);
    // The position is padded with a fourth component of 1, while the clip distances below are
    // padded with zeros.
    EXPECT_EQ(std::vector<int64_t>(vc[0].args.begin() + 2, vc[0].args.end()),
              (std::vector<int64_t>{Bits(1), Bits(2), Bits(3), Bits(1)}));
    const VECTOR3 forward = camera->rotation.GetForward();
    // The absolute value leaves the turning direction open; the upload is then compared bit for
    // bit with the same GetForward result.
    EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-6f); // +Z turned a quarter about Y
    EXPECT_EQ(std::vector<int64_t>(vc[1].args.begin() + 2, vc[1].args.begin() + 5),
              (std::vector<int64_t>{Bits(forward.x), Bits(forward.y), Bits(forward.z)}));
    EXPECT_EQ(std::vector<int64_t>(vc[2].args.begin() + 2, vc[2].args.end()),
              (std::vector<int64_t>{Bits(0.5f), Bits(900.0f), Bits(0), Bits(0)}));
}

TEST_F(DX9PROGRAMTEST, MissingPermutationsRefusalsAndNoShaders)
{
    // No permutation.
    vertex.answer = false;
    EXPECT_FALSE(renderer.SetVertexShader(&vertex));
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"RENDERERDX9::SetVertexShader - Could not get the compiled native shader"});
    // Binds a good program first, so that the failure below has a current program to leave in
    // place.
    ASSERT_TRUE(renderer.SetPixelShader(&pixel));
    FAKEPROGRAM none;
    none.answer = false;
    g_log->Clear();
    EXPECT_FALSE(renderer.SetPixelShader(&none)) << "no permutation is a failure the caller can fall back from";
    EXPECT_TRUE(g_log->Calls().empty());
    EXPECT_EQ(renderer.GetCurrentPixelProgram(), &pixel);
    EXPECT_TRUE(errors.Take().empty());

    // The device refuses.
    vertex.answer = true;
    // The queued result is handed to the next device call of that name.
    g_log->QueueResult("SetVertexShader", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.SetVertexShader(&vertex));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Invalid shader!"});
    EXPECT_EQ(renderer.GetCurrentVertexProgram(), nullptr);
    FAKEPROGRAM other;
    other.permutation.pixelShader = pixelShader;
    g_log->QueueResult("SetPixelShader", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.SetPixelShader(&other));
    EXPECT_TRUE(errors.Take().empty());
    // Unlike a missing permutation, which kept the old program current, a refusal by the device
    // leaves none.
    EXPECT_EQ(renderer.GetCurrentPixelProgram(), nullptr);

    // Null pixel program: no pixel shader on the device.
    g_log->Clear();
    EXPECT_TRUE(renderer.SetPixelShader(nullptr));
    EXPECT_EQ(Calls({"SetPixelShader"}).at(0).args[0], 0);
    // Null is a valid request for the pixel stage only; a vertex program is required.
    EXPECT_FALSE(renderer.SetVertexShader(nullptr));

    // Shader version 0: neither.
    renderer.caps[CAP_SHADERVERSION] = 0;
    g_log->Clear();
    EXPECT_FALSE(renderer.SetVertexShader(&vertex));
    EXPECT_FALSE(renderer.SetPixelShader(&pixel));
    EXPECT_TRUE(g_log->Calls().empty());
}

} // namespace

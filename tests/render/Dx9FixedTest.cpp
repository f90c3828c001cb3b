// The fixed-function path of the Direct3D 9 renderer (lights, transforms, texture-coordinate
// generation), indexed draws from memory, the state-cache reset and the small program slots, on
// the recording back end.
#include "Dx9StateFixture.h"

#include "Resources/system/ResourceMaster.h"

#include <cmath>

using namespace vossik;
using namespace dx9test;

namespace {

// The log keeps device arguments as 64-bit integers. The low 32 bits are taken first and their
// bytes copied into a float, so the value comes back bit for bit. A plain cast would turn the bit
// pattern 0x3F800000 into a huge number instead of 1.0f.
float FromBits(int64_t bits)
{
    const uint32_t b = uint32_t(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Turns a pointer into the integer form of the logged arguments, so that a test can check that the
// caller's own buffer, not a copy, went to the device.
int64_t Address(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// Shader version 0 is what selects the fixed-function path here. Tests that need the program path
// raise the version themselves before their first renderer call.
class DX9FIXEDTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so the two capabilities below hold whatever it put there.
        // Two device lights are fewer than the three of ThreeLights, which lets a test run out of
        // slots.
        DX9STATETEST::SetUp();
        renderer.caps[CAP_SHADERVERSION] = 0;
        renderer.caps[CAP_MAXLIGHTS] = 2;
    }
    // Three lights told apart by their red byte: 10, 20, 30.
    void ThreeLights()
    {
        // Lights are appended in order, so bit i of a light mask stands for the light at index i:
        // bit 2 is the one with red 30.
        for (uint8_t i = 0; i < 3; ++i) {
            FRAMELIGHT l;
            l.type = FRAMELIGHT::POINT;
            l.color = RGB(uint8_t(10 * (i + 1)), 0, 0);
            renderer.lights.frameLightViews.push_back(l);
        }
    }
};

// ---- lights ----

TEST_F(DX9FIXEDTEST, LightMaskBitsAdmitTheirLightsUpToMaxLights)
{
    ThreeLights();
    const struct {
        const char* what;
        uint32_t mask;
        std::vector<int> reds;                           // lights set, device slot order
        std::vector<std::pair<int64_t, int64_t>> enables; // LightEnable (index, on)
        // The bits that got no light on the device. With mask 0b111 and two slots, lights 0 and 1
        // are taken and 0b100 comes back. A bit beyond the three lights, 0b1000, also comes back
        // and uses no slot.
        uint32_t left;
    } rows[] = {
        {"lights in order", 0b011, {10, 20}, {{0, 1}, {1, 1}}, 0},
        {"a gap in the mask", 0b101, {10, 30}, {{0, 1}, {1, 1}}, 0},
        {"more bits than device lights", 0b111, {10, 20}, {{0, 1}, {1, 1}}, 0b100},
        {"one light, the other switched off", 0b100, {30}, {{0, 1}, {1, 0}}, 0},
        {"a bit without a light", 0b1000, {}, {{0, 0}, {1, 0}}, 0b1000},
        {"empty mask", 0, {}, {{0, 0}, {1, 0}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Emptied for each row, so the calls gathered below belong to this mask alone.
        g_log->Clear();
        EXPECT_EQ(renderer.SetupFixedFunctionLights(row.mask, 0x00102030, false, false), row.left);
        std::vector<int> reds;
        std::vector<int64_t> slots;
        for (const D3DRECORD& r : Calls({"SetLight"})) {
            slots.push_back(r.args[0]);
            // Argument 2 is the red of the diffuse colour as a fraction. Red 10 travels as 10/255,
            // about 0.0392; multiplying by 255 and rounding gives 10 again despite float error.
            reds.push_back(int(std::lround(FromBits(r.args[2]) * 255.0f)));
        }
        EXPECT_EQ(reds, row.reds);
        // Slots are filled without holes, whatever the gaps in the mask: for 0b101 the light at
        // index 2 lands in slot 1.
        for (size_t i = 0; i < slots.size(); ++i)
            EXPECT_EQ(slots[i], int64_t(i));
        // Each row expects a call for both device slots. A slot without a light is switched off
        // explicitly, or a light from an earlier draw would go on shining.
        std::vector<std::pair<int64_t, int64_t>> enables;
        for (const D3DRECORD& r : Calls({"LightEnable"}))
            enables.emplace_back(r.args[0], r.args[1]);
        EXPECT_EQ(enables, row.enables);
    }
}

TEST_F(DX9FIXEDTEST, AmbientTermIsSuppressedByEitherFlag)
{
    const struct {
        bool noAmbient, noObjectAmbient;
        int64_t ambient;
    } rows[] = {{false, false, 0x00102030}, {true, false, 0}, {false, true, 0}, {true, true, 0}};
    for (const auto& row : rows) {
        g_log->Clear();
        renderer.SetupFixedFunctionLights(0, 0x00102030, row.noAmbient, row.noObjectAmbient);
        // The comparison covers the whole list of render states: ambient is the only one written,
        // and a suppressed term is written as 0 rather than left at its former value.
        EXPECT_EQ(RenderStates(), (RS{{D3DRS_AMBIENT, row.ambient}}));
    }
}

TEST_F(DX9FIXEDTEST, DeviceLightCarriesTypeColoursPlaceAndCone)
{
    // Ambient lights and the unknown type 7 both fall back to a directional device light, so a
    // type outside the known set still gives the device a valid one.
    const struct {
        int32_t type;
        int64_t device;
    } types[] = {{FRAMELIGHT::DIRECTIONAL, D3DLIGHT_DIRECTIONAL},
                 {FRAMELIGHT::POINT, D3DLIGHT_POINT},
                 {FRAMELIGHT::SPOT, D3DLIGHT_SPOT},
                 {FRAMELIGHT::AMBIENT, D3DLIGHT_DIRECTIONAL},
                 {7, D3DLIGHT_DIRECTIONAL}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        // With the list emptied, the new light sits at index 0 and mask 1 below picks it.
        renderer.lights.frameLightViews.clear();
        FRAMELIGHT l;
        l.type = t.type;
        l.color = RGB(255, 51, 0);
        l.specular = RGB(0, 102, 255);
        l.range = 42.0f;
        l.coneAngle = 30.0f;
        l.position = VECTOR3(1, 2, 3);
        // A quarter turn about +Y.
        const float h = std::sqrt(0.5f);
        l.rotation = QUATERNION(0, h, 0, h);
        renderer.lights.frameLightViews.push_back(l);
        g_log->Clear();
        renderer.SetupFixedFunctionLights(1, 0, false, false);
        const auto set = Calls({"SetLight"});
        ASSERT_EQ(set.size(), 1u);
        const std::vector<int64_t>& a = set[0].args;
        // Slot and type, then three colours of four floats, position and direction, and seven
        // scalars: 27 in all. The check is fatal because the fixed indices below rely on it. Index
        // n in the float list is argument n + 2.
        ASSERT_EQ(a.size(), 2u + 12u + 6u + 7u);
        EXPECT_EQ(a[1], t.device);
        std::vector<float> f;
        for (size_t i = 2; i < a.size(); ++i)
            f.push_back(FromBits(a[i]));
        // Diffuse, specular and ambient in that order, each byte divided by 255: 51 gives 0.2 and
        // 102 gives 0.4. Alpha is 1 for the first two, while the light's own ambient stays all
        // zero.
        const std::vector<float> colours = {1.0f, 0.2f, 0.0f, 1.0f, 0.0f, 0.4f, 1.0f, 1.0f, 0, 0, 0, 0};
        for (size_t i = 0; i < colours.size(); ++i)
            EXPECT_NEAR(f[i], colours[i], 1e-6f) << "colour " << i;
        EXPECT_EQ(f[12], 1.0f);
        EXPECT_EQ(f[13], 2.0f);
        EXPECT_EQ(f[14], 3.0f);
        // The direction is the forward axis of the light's rotation. Without the check on x, an
        // ignored rotation could pass unnoticed if the axis had not moved.
        const VECTOR3 forward = l.rotation.GetForward();
        ASSERT_GT(std::fabs(forward.x), 0.5f); // the turn moved the axis
        EXPECT_EQ(f[15], forward.x);
        EXPECT_EQ(f[16], forward.y);
        EXPECT_EQ(f[17], forward.z);
        // range, falloff, attenuation 0..2, theta, phi
        EXPECT_EQ(f[18], 42.0f);
        EXPECT_EQ(f[19], 0.0f);
        // Only the constant attenuation term is set. Direct3D divides by the attenuation sum, so
        // the light is scaled by 1/0.01 = 100 at any distance within its range, with no fading.
        EXPECT_EQ(f[20], 0.01f);
        EXPECT_EQ(f[21], 0.0f);
        EXPECT_EQ(f[22], 0.0f);
        // Inner and outer cone get the same angle, 30 * 0.017 = 0.51, which leaves no soft edge
        // between them. Equality is exact, so the renderer must form the same float product.
        EXPECT_EQ(f[23], 30.0f * 0.017f);
        EXPECT_EQ(f[24], 30.0f * 0.017f);
    }
}

// ---- transforms and texture coordinates ----

TEST_F(DX9FIXEDTEST, TransformsReachTheDeviceOnlyWithoutPrograms)
{
    float m[16];
    for (int32_t id : {0, 1, 2, 12, 13, 15}) {
        for (int i = 0; i < 16; ++i)
            m[i] = float(id * 100 + i);
        renderer.SetMatrix(id, m);
    }
    for (int32_t version : {0, 2, 3}) {
        SCOPED_TRACE(version);
        renderer.caps[CAP_SHADERVERSION] = version;
        g_log->Clear();
        renderer.UpdateTransforms();
        const auto calls = Calls({"SetTransform"});
        // With programs, at version 2 or 3, the update must not touch the device's transforms at
        // all.
        if (version != 0) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // Matrix ids 12 and up map to the texture stages from 0. Id 14 was not set above, and with
        // exactly six calls expected, no transform may go out for stage 2.
        const std::pair<int64_t, int32_t> expected[] = {{D3DTS_WORLD, 0},     {D3DTS_VIEW, 1},
                                                        {D3DTS_PROJECTION, 2}, {D3DTS_TEXTURE0, 12},
                                                        {D3DTS_TEXTURE1, 13}, {D3DTS_TEXTURE3, 15}};
        ASSERT_EQ(calls.size(), 6u);
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(calls[k].args[0], expected[k].first);
            // The block's matrix after the update, whatever the update derived.
            const float* block = renderer.GetMatrix(expected[k].second);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(FromBits(calls[k].args[size_t(1 + i)]), block[i]) << k << " " << i;
        }
    }
}

TEST_F(DX9FIXEDTEST, TexGenSlotsSetStageIndexAndFlags)
{
    using SLOT = int32_t (RENDERERDX9::*)(int32_t);
    // The last three rows share one index and one set of flags, so the test tells these slots
    // apart by name only.
    const struct {
        const char* what;
        SLOT slot;
        int64_t index, flags;
    } rows[] = {
        {"reflection", &RENDERERDX9::SetTexGenReflection, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2},
        {"position", &RENDERERDX9::SetTexGenPosition, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"normal", &RENDERERDX9::SetTexGenNormal, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2},
        {"sphere", &RENDERERDX9::SetTexGenSphere, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2},
        {"sphere view", &RENDERERDX9::SetTexGenSphereView, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2},
    };
    for (int32_t stage : {0, 1}) {
        // A stage that has not been touched answers 0. From then on the answer is the index left
        // by the preceding row, and it starts over for the second stage.
        int64_t previous = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            // Each answers what the stage held before.
            EXPECT_EQ(renderer.SetTexCoordChannel(stage, 1), previous);
            previous = row.index;
            // Clearing after the switch to channel 1 leaves only the generator's own two calls in
            // the log. That switch also makes each row a real change, even where its index equals
            // the one before.
            g_log->Clear();
            // The 1 is the channel that the call above has just put on the stage.
            EXPECT_EQ((renderer.*row.slot)(stage), 1);
            const auto calls = Calls({"SetTextureStageState"});
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].args, (std::vector<int64_t>{stage, D3DTSS_TEXCOORDINDEX, row.index}));
            EXPECT_EQ(calls[1].args, (std::vector<int64_t>{stage, D3DTSS_TEXTURETRANSFORMFLAGS, row.flags}));
            EXPECT_EQ(renderer.texCoordChannel[stage], row.index);
        }
        g_log->Clear();
        // Going back to a plain channel answers the index of the last row, and again writes both
        // the index and the transform flags.
        EXPECT_EQ(renderer.SetTexCoordChannel(stage, 0), rows[4].index);
        EXPECT_EQ(Calls({"SetTextureStageState"}).size(), 2u);
    }
}

TEST_F(DX9FIXEDTEST, TexGenWithProgramsOnlyMarksTheKey)
{
    renderer.caps[CAP_SHADERVERSION] = 2;
    // The key starts empty, so the bits found below can only come from the two calls that follow.
    renderer.vertexKey.Clear();
    EXPECT_EQ(renderer.SetTexGenReflection(0), 0);
    EXPECT_EQ(renderer.SetTexCoordChannel(1, 1), 0);
    EXPECT_NE(renderer.vertexKey.vertex & KEY_UV0_AUTO_REFLECTION, 0u);
    EXPECT_NE(renderer.vertexKey.vertex & KEY_UV1_USESCHANNEL1, 0u);
    // With programs, generation is chosen through the vertex key, so the device's stage states
    // stay as they are and both calls answer 0.
    EXPECT_TRUE(Calls({"SetTextureStageState"}).empty());
}

// ---- indexed triangles from memory ----

TEST_F(DX9FIXEDTEST, TrianglesFromMemoryCountAndUnsetTheStreams)
{
    // Four vertices of six floats, 24 bytes each, which is the stride passed to the draw. The
    // contents do not matter, since only the addresses are recorded.
    const float vertices[4 * 6] = {};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const struct {
        const char* what;
        HRESULT result;
        bool drawn;
        std::vector<std::string> errors;
    } rows[] = {
        {"drawn", D3D_OK, true, {}},
        {"refused", E_FAIL, false, {"RENDERER::RenderIndexTriangleListFM> Could not render primitive hres = 0x80004005"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        renderer.frameStatistics[RENDERER::STAT_PRIMITIVES] = 0;
        renderer.frameStatistics[RENDERER::STAT_DRAWCALLS] = 0;
        g_log->Clear();
        // The queued result is what the next draw call returns, so the second row sees the device
        // refuse it.
        g_log->QueueResult("DrawIndexedPrimitiveUP", row.result);
        EXPECT_EQ(renderer.RenderIndexTriangleListFM(vertices, indices, 4, 2, 24), row.drawn);
        EXPECT_EQ(errors.Take(), row.errors);
        std::vector<std::string> names;
        for (const D3DRECORD& r : Calls({"DrawIndexedPrimitiveUP", "SetIndices", "SetStreamSource"}))
            names.push_back(r.call);
        // Drawing from memory clears the device's index buffer and stream 0. The renderer
        // therefore unsets the indices and two streams after the draw, and it does so when the
        // draw was refused as well.
        EXPECT_EQ(names, (std::vector<std::string>{"DrawIndexedPrimitiveUP", "SetIndices", "SetStreamSource",
                                                   "SetStreamSource"}));
        EXPECT_EQ(Calls({"DrawIndexedPrimitiveUP"})[0].args,
                  (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 4, 2, Address(indices), D3DFMT_INDEX16,
                                        Address(vertices), 24}));
        // A refused draw counts neither its two triangles nor its call.
        EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_PRIMITIVES], row.drawn ? 2 : 0);
        EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_DRAWCALLS], row.drawn ? 1 : 0);
        // The base vertex reads -1 after either outcome.
        EXPECT_EQ(renderer.GetBaseVertex(), -1);
    }
}

// ---- reset and program slots ----

TEST_F(DX9FIXEDTEST, ResetStateCacheForgetsEverythingAndSwitchesLightingOff)
{
    renderer.caps[CAP_SHADERVERSION] = 2;
    // Four texture stages account for the four SetTexture calls in the expected sequence.
    renderer.caps[CAP_MAXTEXTURES] = 4;
    // Fills the cache with values that differ from those checked after the reset, so a field left
    // out of the reset would show.
    renderer.SetLightingCached(true);
    renderer.SetBlendMode(RENDERERDX9::BLEND_ALPHA);
    renderer.SetCullMode(RENDERER::CULL_CLOCKWISE);
    renderer.SetAlphaTest(100);
    renderer.SetZTest(true);
    renderer.SetVertexFormat(VF_SCREEN);
    g_log->Clear();
    renderer.ResetStateCache();
    std::vector<std::string> names;
    for (const D3DRECORD& r : g_log->Records())
        names.push_back(r.call);
    EXPECT_EQ(names, (std::vector<std::string>{"SetIndices", "SetStreamSource", "SetStreamSource", "SetTexture",
                                               "SetTexture", "SetTexture", "SetTexture", "SetRenderState",
                                               "SetRenderState"}));
    // Of all the render states only these two are written. The other cached values are merely
    // forgotten.
    EXPECT_EQ(RenderStates(), (RS{{D3DRS_ALPHATESTENABLE, 0}, {D3DRS_LIGHTING, 0}}));
    EXPECT_EQ(renderer.GetBlendMode(), 0);
    EXPECT_EQ(renderer.GetCullMode(), 3);
    EXPECT_EQ(renderer.GetAlphaTest(), -2);
    EXPECT_EQ(renderer.GetVertexFormat(), 0);
    // Lighting is not unknown after the reset but known to be off, which is why switching it off
    // again later sends nothing.
    EXPECT_EQ(renderer.GetLightingCached(), 0);
    // Everything forgotten: the same values reach the device again, lighting off does not.
    g_log->Clear();
    renderer.ResetStateCache();
    // A second reset finds alpha test and lighting already off and writes no render state.
    EXPECT_EQ(RenderStates(), RS{});
    renderer.SetBlendMode(RENDERERDX9::BLEND_ALPHA);
    renderer.SetZTest(true);
    renderer.SetLightingCached(false);
    // The device already had the blend and depth values from before the reset, yet they are sent
    // again because the cache no longer vouches for them.
    EXPECT_EQ(RenderStates(), (RS{{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                  {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_ZENABLE, 1}}));
}

TEST_F(DX9FIXEDTEST, LightingCacheSendsOnlyChanges)
{
    renderer.caps[CAP_SHADERVERSION] = 2;
    // The first step is sent even though it asks for off: a new cache matches neither value. After
    // that only a change of value reaches the device.
    const struct {
        bool on;
        RS sent;
    } steps[] = {{false, {{D3DRS_LIGHTING, 0}}}, {false, {}}, {true, {{D3DRS_LIGHTING, 1}}}, {true, {}}};
    for (const auto& step : steps) {
        g_log->Clear();
        renderer.SetLightingCached(step.on);
        EXPECT_EQ(RenderStates(), step.sent);
    }
}

TEST_F(DX9FIXEDTEST, ClearOverrideShadersLetsMaterialsProgramsApply)
{
    RESOURCEMASTER vertex("vertex", nullptr), pixel("pixel", nullptr);
    renderer.SetOverrideShaders(&vertex, &pixel);
    // Without this check the last expectation would also pass if the overrides had never taken
    // hold.
    ASSERT_TRUE(renderer.AreOverrideShadersActive());
    renderer.ClearOverrideShaders();
    EXPECT_FALSE(renderer.AreOverrideShadersActive());
}

TEST_F(DX9FIXEDTEST, NoCustomConstantIsRegistered)
{
    for (const char* name : {"g_matWorld", "G_MATWORLD", "", "custom"}) {
        // A marker value: a failed lookup must leave the caller's index as it was.
        int32_t index = 77;
        EXPECT_FALSE(renderer.FindCustomConstant(name, index)) << name;
        EXPECT_EQ(index, 77);
    }
    int32_t index = 77;
    // A null name is answered like an unknown one.
    EXPECT_FALSE(renderer.FindCustomConstant(nullptr, index));
}

} // namespace

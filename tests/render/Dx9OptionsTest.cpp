// Fog, clip planes and the effective render options of the Direct3D 9 renderer; the clip-space
// plane against GLM.
#include "Dx9StateFixture.h"

#include "platform/Random.h"

#include <glm/glm.hpp>

#include <cmath>

using namespace vossik;
using namespace dx9test;

namespace {

// Reads a logged argument back as the float whose bits it holds, so that plane components can be
// compared within a tolerance.
float FromBits(int64_t bits)
{
    const uint32_t b = uint32_t(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST_F(DX9STATETEST, FogColourModesAndShaderVersion3)
{
    // Table fog needs both capability bits. With just one of them, as in the second and third
    // rows, the linear mode goes to the vertex fog state instead.
    const uint32_t both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_ZFOG;
    const struct {
        const char* what;
        int32_t version;
        bool on;
        VECTOR4 color;
        bool overridden;
        uint32_t rasterCaps;
        // The exact states in order. Colours are clamped, scaled to bytes and packed with alpha
        // 0xFF: 1.2 becomes FF, 0.5 becomes 80 and -0.1 becomes 00, giving 0xFFFF8000.
        RS states;
    } rows[] = {
        {"clamped bytes, table mode", 2, true, {1.2f, 0.5f, -0.1f, 1}, false, both,
         {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFFFF8000}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
          {D3DRS_FOGSTART, 0x41200000}, {D3DRS_FOGEND, 0x43480000}}},
        {"one raster cap: vertex mode", 0, true, {0, 0, 1, 1}, false, D3DPRASTERCAPS_FOGTABLE,
         {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF0000FF}, {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
          {D3DRS_FOGSTART, 0x41200000}, {D3DRS_FOGEND, 0x43480000}}},
        {"override colour", 2, true, {0.2f, 0.2f, 0.2f, 1}, true, D3DPRASTERCAPS_ZFOG,
         {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF000000 | 0x33 << 16 | 0x33 << 8 | 0x33},
          {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR}, {D3DRS_FOGSTART, 0x41200000}, {D3DRS_FOGEND, 0x43480000}}},
        {"off", 2, false, {1, 1, 1, 1}, false, both, {{D3DRS_FOGENABLE, 0}}},
        {"shader version 3", 3, true, {1, 1, 1, 1}, false, both, {{D3DRS_FOGENABLE, 0}}},
    };
    // The first two components are the fog start and end. Their float bits are the expected
    // values: 10.0 is 0x41200000 and 200.0 is 0x43480000. The third is the distance between them.
    renderer.GetShaderConstants()->g_pixelFogOptions = VECTOR4(10.0f, 200.0f, 190.0f, 0.0f);
    for (const auto& row : rows) {
        // Version 3 gets fog switched off on the device even though the renderer has it enabled.
        renderer.caps[CAP_SHADERVERSION] = row.version;
        renderer.fogEnabled = row.on;
        renderer.fogColorOverridden = row.overridden;
        (row.overridden ? renderer.fogColorOverride : renderer.fogColor) = row.color;
        // When an override is in force the ordinary colour is white, so using the wrong one would
        // give 0xFFFFFFFF instead of the grey 0x33 bytes.
        renderer.fogColor = row.overridden ? VECTOR4(1, 1, 1, 1) : row.color;
        renderer.DeviceCaps().RasterCaps = row.rasterCaps;
        g_log->Clear();
        renderer.ApplyFog();
        EXPECT_EQ(RenderStates(), row.states) << row.what;
    }
}

// A row-major matrix as GLM holds it (the transpose, in GLM's column-major terms), in double
// so that the oracle's own rounding stays out of the comparison.
glm::dmat4 G(const MATRIX4& m)
{
    // GLM's first index is the column, so row i of the source becomes column i. Products therefore
    // change order: view times projection for row vectors turns into G(projection) * G(view).
    glm::dmat4 g;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = m.m[4 * i + j];
    return g;
}

TEST_F(DX9STATETEST, ClipPlanesGoToClipSpaceWithPrograms)
{
    // A fixed seed makes all twenty rounds repeatable, so a failing round number can be looked up
    // again.
    SeedRandom(7);
    auto uniform = [](float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; };
    for (int round = 0; round < 20; ++round) {
        // The eye is at least 1 above the ground and the target lies on it, so the two cannot
        // coincide and the view always has a direction.
        renderer.viewMatrix.LookAtLH(VECTOR3(uniform(-50, 50), uniform(1, 20), uniform(-50, 50)),
                                     VECTOR3(uniform(-5, 5), 0, uniform(-5, 5)), VECTOR3(0, 1, 0));
        renderer.projectionMatrix.PerspectiveFovLH(uniform(0.5f, 1.5f), uniform(1.0f, 2.0f), uniform(0.1f, 2.0f),
                                                   uniform(100, 1000));
        const VECTOR4 plane(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-10, 10));
        // A plane moves with the inverse transpose of the matrix that moves the points. That keeps
        // the dot product of plane and point, and with it the side each point lies on.
        const glm::dvec4 expected =
            glm::transpose(glm::inverse(G(renderer.projectionMatrix) * G(renderer.viewMatrix))) *
            glm::dvec4(plane.x, plane.y, plane.z, plane.w);
        g_log->Clear();
        renderer.SetClipPlane(2, &plane);
        const auto set = Calls({"SetClipPlane"});
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].args[0], 2);
        // Inverting a projection can give large components, so the tolerance grows with the
        // largest one: 1e-5 normally, 0.01 when it reaches 1000. The floor of 1.0 keeps it from
        // vanishing for small planes.
        const double largest = std::max({std::fabs(expected.x), std::fabs(expected.y), std::fabs(expected.z),
                                         std::fabs(expected.w), 1.0});
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(FromBits(set[0].args[1 + i]), expected[i], 1e-5 * largest) << round << " " << i;
    }
    // Without programs the plane goes unchanged; the mask keeps the other bits.
    renderer.caps[CAP_SHADERVERSION] = 0;
    const VECTOR4 plane(0.25f, -0.5f, 0.75f, 3.0f);
    renderer.SetClipPlane(0, &plane);
    uint32_t mask = 0;
    g_D3DDevice->GetRenderState(D3DRS_CLIPPLANEENABLE, &mask);
    // Bit 2 remains from the loop, which set plane 2, and bit 0 is new: 4 + 1 = 5.
    EXPECT_EQ(mask, 0x5u);
    const auto set = Calls({"SetClipPlane"});
    // The log was not cleared since the loop's final round, so the call for plane 0 is the last
    // entry, not the only one.
    EXPECT_EQ(set.back().args,
              (std::vector<int64_t>{0, Bits(0.25f), Bits(-0.5f), Bits(0.75f), Bits(3.0f)}));
    g_log->Clear();
    // A null plane clears its enable bit, 5 becoming 1, and sends no plane to the device.
    renderer.SetClipPlane(2, nullptr);
    EXPECT_EQ(RenderStates(), (RS{{D3DRS_CLIPPLANEENABLE, 0x1}}));
    EXPECT_TRUE(Calls({"SetClipPlane"}).empty());
}

TEST_F(DX9STATETEST, RenderOptionsFromUserChoicesCapabilitiesFogAndPass)
{
    // Each row: shader version, shadow-map capability, render to texture, fog, vertical fog,
    // user options all on but one (-1: none off), pass features all on but one (-1: none off;
    // -2: no pass) and the options expected (entries 1..11).
    using OPTIONS = std::array<int32_t, 11>;
    // Several options depend on combinations. At version 2 a pass with fog loses ENVIROMENT, while
    // the row without fog keeps it, and so does the one with fog but no pass. Switching off
    // USR_DISTORTION changes none of the eleven entries.
    const struct {
        // With a pass, shadows come out as 0 or 1; without one, version 3 yields the capability
        // itself, here 2. Versions 0 and 2 give 0 either way. BLOOM and FOCUSBLUR need render to
        // texture and are 0 at version 0 even with it.
        int32_t version, shadowCap, toTexture;
        // Vertical fog shows up only at version 3 with a pass. The version 2 rows ask for it and
        // get 0.
        bool fog, verticalFog;
        int32_t userOff;
        int32_t passOff;
        OPTIONS expected; // SHADOWMAP PPL SPECULAR ENVIROMENT BLOOM FOCUSBLUR FOG VERTICALFOG SPOTLIGHTS EMISSIVE LIGHTMAP
    } rows[] = {
        {3, 2, 1, false, false, -1, -1, {1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, true, true, -1, -1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, 2, 1, true, true, -1, -1, {0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}},
        {2, 0, 0, false, false, -1, -1, {0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
        {0, 2, 1, false, false, -1, -1, {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},
        {3, 2, 1, false, false, USR_SHADOWS, -1, {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, USR_PPL, -1, {1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, USR_BLOOM, -1, {1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, USR_LIGHTMAP, -1, {1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0}},
        {3, 2, 1, false, false, USR_DISTORTION, -1, {1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, -1, 0, {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}},  // shadows
        {3, 2, 1, false, false, -1, 1, {1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1}},  // normal maps
        {3, 2, 1, false, false, -1, 2, {1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1}},  // specular
        {3, 2, 1, false, false, -1, 3, {1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1}},  // environment
        {3, 2, 1, false, false, -1, 4, {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1}},  // emissive
        {3, 2, 1, false, false, -1, 5, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}},  // spot lights
        // Without a pass: the capability value for shadows, user choices for the rest.
        {3, 2, 1, true, false, -1, -2, {2, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
        {2, 1, 0, true, true, -1, -2, {1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1}},
        {0, 2, 1, false, false, -1, -2, {0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, USR_SHADOWS, -2, {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {3, 2, 1, false, false, USR_SPOTLIGHTS, -2, {2, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}},
    };
    // One pass serves all rows. That works because the loop sets each of its six features again,
    // leaving nothing over from the row before.
    RENDERPASS pass;
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADERVERSION] = row.version;
        renderer.caps[CAP_SHADOWMAPS] = row.shadowCap;
        renderer.caps[CAP_CANRENDERTOTEXTURE] = row.toTexture;
        renderer.fogEnabled = row.fog;
        renderer.verticalFogEnabled = row.verticalFog;
        // An index of -1 matches no option, so every user choice is then on.
        for (int32_t u = 0; u < USR_COUNT; ++u)
            renderer.values[RENDERER::kUsrOptionBase + u] = u == row.userOff ? 0 : 1;
        pass.SetUseShadows(row.passOff != 0);
        pass.SetUseNormalMaps(row.passOff != 1);
        pass.SetUseSpecular(row.passOff != 2);
        pass.SetUseEnviroment(row.passOff != 3);
        pass.SetUseEmissive(row.passOff != 4);
        pass.SetUseSpotLights(row.passOff != 5);
        // Specular is switched on before the log is cleared, so the 0 expected below is a change
        // in each row and not a state left by the previous one.
        renderer.SetSpecular(true);
        g_log->Clear();
        renderer.ApplyPassOptions(row.passOff == -2 ? nullptr : &pass);
        OPTIONS got;
        // Relies on the option ids being consecutive from OPT_SHADOWMAP, in the order of the
        // expected columns.
        for (int i = 0; i < 11; ++i)
            got[size_t(i)] = renderer.GetOptionValue(OPT_SHADOWMAP + i);
        EXPECT_EQ(got, row.expected) << "version " << row.version << " user off " << row.userOff << " pass off "
                                     << row.passOff;
        // Exactly one state is written: specular goes off with programs, while version 0 leaves it
        // alone and turns on normalising of normals.
        const RS states = row.version ? RS{{D3DRS_SPECULARENABLE, 0}} : RS{{D3DRS_NORMALIZENORMALS, 1}};
        EXPECT_EQ(RenderStates(), states);
    }
}

} // namespace

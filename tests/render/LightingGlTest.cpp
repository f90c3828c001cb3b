// Lights on a surface through the built-in material programs on the OpenGL back end, from the
// frame's light table through the renderer's light set-up: a point light's linear fall-off to its
// range, a spot light confined to its frustum and carrying its projected image, and a normal map
// bending the normal that diffuse light sees. Every expected pixel is worked out here from the
// geometry (N.L, distance over range, the projector's matrices). Label gl.
#include "LitGlFixture.h"

#include "Resources/files/EntityFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

using namespace vossik;
using gltest::LITQUAD;

namespace {

class LIGHTINGGLTEST : public gltest::LITGLTEST {};

// A white point light 2 units in front of the middle of a white quad: every corner lies sqrt(6)
// away with N.L = 2 / sqrt(6), so the quad shows one value, N.L x (1 - distance / range).
TEST_F(LIGHTINGGLTEST, PointLightFadesLinearlyToItsRange)
{
    SHADERDX9MASTER* m = LitMaterial("white");
    Prepare(m);
    LIGHTRESOURCE* light = Light(LIGHTMASTER::POINT, RGB(255, 255, 255), VECTOR3(0, 0, -1.5f));
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
    quad.material = m;
    const float d = std::sqrt(6.0f);
    for (float range : {1.0f, 10.0f, 1000.0f}) {
        light->Master()->SetRange(range);
        const std::vector<uint8_t> frame = Draw("lighting_point.png", {&quad});
        ASSERT_FALSE(frame.empty());
        const double expected = 255.0 * (2.0 / d) * std::max(0.0, 1.0 - d / range);
        for (uint32_t row : {1u, kSide / 2, kSide - 2})
            for (uint32_t column : {1u, kSide / 2, kSide - 2})
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(Channel(frame, column, row, c), expected, 2.0)
                        << "range " << range << " at " << column << "," << row;
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A spot turned away from the quad lights none of it, though the quad is well inside its range;
// turned towards it, the same spot lights it.
TEST_F(LIGHTINGGLTEST, SpotShiningAwayLeavesTheQuadBlack)
{
    SHADERDX9MASTER* m = LitMaterial("white");
    Prepare(m);
    LIGHTRESOURCE* spot = Light(LIGHTMASTER::SPOT, RGB(255, 255, 255), VECTOR3(0, 0, -1.5f), VECTOR3(0, 0, -1));
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
    quad.material = m;
    std::vector<uint8_t> frame = Draw("lighting_spot_away.png", {&quad});
    ASSERT_FALSE(frame.empty());
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 0; column < kSide; ++column)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(Channel(frame, column, row, c), 1) << column << "," << row;

    spot->SetRotation(QUATERNION());
    spot->Step();
    frame = Draw("lighting_spot_towards.png", {&quad});
    ASSERT_FALSE(frame.empty());
    EXPECT_GT(Channel(frame, kSide / 2, kSide / 2, 0), 200);
    EXPECT_TRUE(errors.Take().empty());
}

// A spot projecting an 8 x 8 image, red in its left half and green in its right, at a white
// quad: each pixel shows the image's colour where the projector's matrices put the pixel
// (frustum of 60 degrees from NearClip behind the light, half-texel offset of 1/16), times
// N.L and the fall-off of the pixel's own distance.
TEST_F(LIGHTINGGLTEST, SpotProjectsItsImageWhereTheProjectionPutsIt)
{
    Image("projector", 8, 8, [](uint32_t x, uint32_t) {
        return x < 4 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255};
    });
    SHADERDX9MASTER* m = LitMaterial("white");
    Prepare(m);
    const VECTOR3 at(0, 0, -1.5f);
    const float range = 100.0f, nearClip = 0.1f, fov = 60.0f;
    Light(LIGHTMASTER::SPOT, RGB(255, 255, 255), at, VECTOR3(0, 0, 1), range, [&](LIGHTMASTER* t) {
        t->SetProjectionFov(fov);
        t->SetNearClip(nearClip);
        t->SetProjectTexture(LITESTRING("projector"));
    });
    auto* projector = static_cast<TEXTUREMASTER*>(textures->FindMaster("projector"));
    ASSERT_NE(projector, nullptr);
    if (BGLOADINGITEM* item = projector->LoadingItem())
        BGLOADERS::Current()->LoadNow(item);
    BGLOADERS::Current()->DrainDoneList();
    ASSERT_NE(projector->GetCurrentTexture(), nullptr);
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
    quad.material = m;
    const std::vector<uint8_t> frame = Draw("lighting_spot_projector.png", {&quad});
    ASSERT_FALSE(frame.empty());

    const float scale = 1.0f / std::tan(fov * 0.5f * 3.14159265f / 180.0f);
    const float eyeDistance = 0.5f - (at.z - nearClip);
    int red = 0, green = 0;
    for (uint32_t row = 1; row < kSide; row += 3)
        for (uint32_t column = 0; column < kSide; ++column) {
            const float x = WorldX(column), y = WorldY(row);
            const float u = 0.5f * (x * scale / eyeDistance) + 0.5f + 1.0f / 16.0f;
            if (std::fabs(u * 8.0f - 4.0f) < 1.0f)
                continue; // a texel from the edge between the halves
            const float lx = at.x - x, ly = at.y - y, lz = at.z - 0.5f;
            const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
            const double light = 255.0 * (-lz / d) * (1.0 - d / range);
            const bool left = u * 8.0f < 4.0f;
            (left ? red : green)++;
            EXPECT_NEAR(Channel(frame, column, row, 0), left ? light : 0.0, 3.0) << column << "," << row;
            EXPECT_NEAR(Channel(frame, column, row, 1), left ? 0.0 : light, 3.0) << column << "," << row;
            EXPECT_NEAR(Channel(frame, column, row, 2), 0.0, 1.0) << column << "," << row;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(green, 50);
    EXPECT_TRUE(errors.Take().empty());
}

// The sample content's spot ("lights/spot" with its projector, read from content/) at a white quad
// that holds all of its frustum: the pool it casts is round and soft-edged. Each pixel is divided
// by the light the spot would give it unprojected (N.L times the fall-off), leaving the
// projector's share: black in the frustum's corners outside the inscribed circle, full in the
// middle, alike all round at each distance from the middle, and fading over a wide ring.
TEST_F(LIGHTINGGLTEST, SampleSpotCastsARoundSoftEdgedPool)
{
    const std::string content = VOSSIK_SOURCE_DIR "/content/data/";
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    ASSERT_TRUE(textures->LoadMasters((content + "templates/texture").c_str()));
    ASSERT_TRUE(lights->LoadMasters((content + "templates/light").c_str()));
    auto* m = static_cast<LIGHTMASTER*>(lights->FindMaster("lights/spot"));
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(m->GetProjectTexture().Empty()) << "the sample's spot projects no image";
    auto* projector = static_cast<TEXTUREMASTER*>(textures->FindMaster(m->GetProjectTexture().CStr()));
    ASSERT_NE(projector, nullptr) << m->GetProjectTexture().CStr();
    std::ifstream image(content + "art/" + projector->GetDiffuseFile().CStr(), std::ios::binary);
    ASSERT_TRUE(image) << projector->GetDiffuseFile().CStr();
    Write(std::string("data/art/") + projector->GetDiffuseFile().CStr(),
          std::string(std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()));
    // White and far-reaching, its own shadow off: what is left to see is the projector's image.
    m->SetColor(RGB(255, 255, 255));
    m->SetRange(100.0f);
    m->SetCastShadows(false);
    const VECTOR3 at(0, 0, -0.6f);
    Place(m, at, VECTOR3(0, 0, 1)); // the copy takes the projector into use
    if (BGLOADINGITEM* item = projector->LoadingItem())
        BGLOADERS::Current()->LoadNow(item);
    BGLOADERS::Current()->DrainDoneList();
    ASSERT_NE(projector->GetCurrentTexture(), nullptr);
    SHADERDX9MASTER* white = LitMaterial("white");
    Prepare(white);
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
    quad.material = white;
    const std::vector<uint8_t> frame = Draw("lighting_sample_spot.png", {&quad});
    ASSERT_FALSE(frame.empty());

    // Where the projection puts a pixel, with the frustum's edges at -1 and 1.
    const float scale = 1.0f / std::tan(m->GetProjectionFov() * 0.5f * 3.14159265f / 180.0f);
    const float eyeDistance = 0.5f - (at.z - m->GetNearClip());
    int corners = 0, ramp = 0;
    // Least and most share in rings 0.025 of the radius wide, from half the radius to 0.9 of it.
    constexpr int kRings = 16;
    double ring[kRings][2];
    for (auto& bounds : ring)
        bounds[0] = 2.0, bounds[1] = -1.0;
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 0; column < kSide; ++column) {
            const float x = WorldX(column), y = WorldY(row);
            const float u = x * scale / eyeDistance, v = y * scale / eyeDistance;
            if (std::fabs(u) > 0.97f || std::fabs(v) > 0.97f)
                continue; // outside the frustum or a texel from its edge
            const float lx = at.x - x, ly = at.y - y, lz = at.z - 0.5f;
            const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
            const double unprojected = 255.0 * (-lz / d) * (1.0 - d / 100.0f);
            const int got = Channel(frame, column, row, 1);
            const double share = got / unprojected, r = std::hypot(u, v);
            if (r > 1.0f) {
                ++corners;
                EXPECT_LE(got, 3) << "lit in the frustum's corner at " << column << "," << row;
            } else if (r < 0.35f) {
                EXPECT_GT(share, 0.85) << "dark in the middle at " << column << "," << row;
            }
            if (share > 0.15 && share < 0.85)
                ++ramp;
            if (r >= 0.5f && r < 0.9f) {
                double* bounds = ring[std::min(int((r - 0.5f) / 0.025f), kRings - 1)];
                bounds[0] = std::min(bounds[0], share);
                bounds[1] = std::max(bounds[1], share);
            }
        }
    EXPECT_GE(corners, 40) << "the frustum's corners are not in the frame";
    EXPECT_GE(ramp, 60) << "a hard edge: few pixels between dark and lit";
    // Within a ring the edge's own slope moves the share by up to 0.09 and the projection's
    // half-texel offset by up to 0.05; a square pool differs by half its share and more.
    for (int i = 0; i < kRings; ++i)
        EXPECT_LE(ring[i][1] - ring[i][0], 0.16) << "not round at " << 0.5 + 0.025 * i << " of the radius";
    EXPECT_TRUE(errors.Take().empty());
}

// A directional light straight at a quad whose multilayer material carries a normal map: the
// left half's map is flat (the surface normal, full light), the right half's is tilted 90
// degrees onto the tangent (N.L = 0, black).
TEST_F(LIGHTINGGLTEST, NormalMapBendsTheNormalDiffuseLightSees)
{
    Image("flat", 4, 4, [](uint32_t, uint32_t) { return RGBA{128, 128, 255, 255}; });
    Image("tilted", 4, 4, [](uint32_t, uint32_t) { return RGBA{255, 128, 128, 255}; });
    SHADERDX9MASTER* maps[2] = {};
    const char* names[2] = {"flat", "tilted"};
    for (int i = 0; i < 2; ++i) {
        maps[i] = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster((std::string("bumpy_") + names[i]).c_str()));
        maps[i]->SetType(SHADERMASTER::TYPE_MULTILAYER);
        maps[i]->SetLighting(true);
        maps[i]->SetFog(false);
        maps[i]->SetBlend(SHADERMASTER::BLEND_REPLACE);
        maps[i]->SetZTest(false);
        maps[i]->SetDiffuseColor(RGB(255, 255, 255));
        maps[i]->SetMultilayerNormalTexture(names[i]);
        Prepare(maps[i]);
    }
    Light(LIGHTMASTER::DIRECTIONAL, RGB(255, 255, 255), VECTOR3(0, 0, -3));
    LITQUAD left(renderer, -1, -1, 0, 1, 0.5f), right(renderer, 0, -1, 1, 1, 0.5f);
    left.material = maps[0];
    right.material = maps[1];
    left.format = right.format = VF_LIGHTED3DTG;
    const std::vector<uint8_t> frame = Draw("lighting_normal_map.png", {&left, &right});
    ASSERT_FALSE(frame.empty());
    for (uint32_t row : {2u, kSide / 2, kSide - 3})
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(Channel(frame, kSide / 4, row, c), 255.0, 3.0) << "flat, row " << row;
            EXPECT_NEAR(Channel(frame, 3 * kSide / 4, row, c), 0.0, 3.0) << "tilted, row " << row;
        }
    EXPECT_TRUE(errors.Take().empty());
}

// A lit, textured composite quad (a checker of two colours times the diffuse colour, under a
// slanted directional light) drawn through the material programs, and again on a device without
// programs, where a material standing in for it hands it to the fixed-function passes: the GL
// back end's emulated fixed pipeline gives the same pixels.
TEST_F(LIGHTINGGLTEST, FixedFunctionPassesDrawWhatTheProgramsDraw)
{
    Image("checker", 4, 4, [](uint32_t x, uint32_t y) {
        return (x + y) % 2 ? RGBA{240, 200, 120, 255} : RGBA{60, 150, 230, 255};
    });
    SHADERDX9MASTER* lit = LitMaterial("lit", RGB(200, 170, 230));
    lit->SetLayersSource(0, SHADERMASTER::SOURCE_TEXTURE);
    lit->SetLayersDiffuseName(0, "checker");
    lit->SetFiltering(FILTER_NONE);
    auto* standIn = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("standIn"));
    standIn->SetDX7Shader("lit");
    Prepare(lit);
    Prepare(standIn);
    VECTOR3 forward(0.3f, -0.4f, 1.0f);
    forward.Normalize();
    Light(LIGHTMASTER::DIRECTIONAL, RGB(255, 220, 180), VECTOR3(0, 0, -3), forward);
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
    quad.material = lit;
    const std::vector<uint8_t> programs = Draw("lighting_programs.png", {&quad});
    ASSERT_FALSE(programs.empty());

    renderer.caps[CAP_SHADERVERSION] = 0;
    renderer.UnSetShaders();
    renderer.ResetStateCache();
    quad.material = standIn;
    const std::vector<uint8_t> fixed = Draw("lighting_fixed_function.png", {&quad});
    ASSERT_EQ(fixed.size(), programs.size());
    const double nl = forward.z; // N.L: the quad faces -z, the light comes along forward
    const RGB texels[2] = {RGB(60, 150, 230), RGB(240, 200, 120)};
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 0; column < kSide; ++column)
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(Channel(fixed, column, row, c), Channel(programs, column, row, c), 2)
                    << column << "," << row << " channel " << c;
                // Both as worked out: texel x diffuse x light x N.L.
                const RGB t = texels[(column / 8 + row / 8) % 2];
                const double texel[3] = {double(t.r), double(t.g), double(t.b)}, diffuse[3] = {200, 170, 230},
                             light[3] = {255, 220, 180};
                ASSERT_NEAR(Channel(programs, column, row, c), texel[c] * diffuse[c] / 255.0 * light[c] / 255.0 * nl, 2.0)
                    << column << "," << row << " channel " << c;
            }
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

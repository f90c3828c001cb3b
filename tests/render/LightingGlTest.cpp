// Lights on a surface through the built-in material programs on the OpenGL back end, from the
// frame's light table through the renderer's light set-up: a point light's linear fall-off to its
// range, a spot light confined to its frustum and carrying its projected image, and a normal map
// bending the normal that diffuse light sees. Every expected pixel is worked out here from the
// geometry (N.L, distance over range, the projector's matrices). Label gl.
#include "LitGlFixture.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace

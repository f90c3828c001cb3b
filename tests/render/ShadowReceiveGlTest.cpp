// Shadows received on the OpenGL back end: the frame's shadow-map step draws a caster into a
// light's map (depth for a directional and a spot light, distance over range into a float cube
// for a point light), then a lit receiver behind it reads the map through the built-in material
// programs. The receiver goes dark exactly where the caster's outline, carried from the light
// onto its plane, falls, and keeps the light worked out here everywhere else. Label gl.
#include "GivenTexture.h"
#include "LitGlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace vossik;
using gltest::LITQUAD;

namespace {

struct SHADOWCASE {
    const char* name;
    int32_t type;
    VECTOR3 light;
    int32_t mapKind;
};

class SHADOWGLFIXTURE : public gltest::LITGLTEST {
protected:
    void TearDown() override
    {
        for (LIGHTRESOURCE* l : m_hooked)
            l->shadowMap = nullptr;
        LITGLTEST::TearDown();
    }
    // A render target of a kind given to a light as its shadow map, side texels a side.
    GIVENTEXTURE* ShadowMap(LIGHTRESOURCE* light, int32_t kind, uint32_t side = 64)
    {
        auto* base = new TEXTUREBASEDX9();
        EXPECT_TRUE(base->CreateRenderToTexture(side, side, kind, 1, true, "shadow"));
        maps.push_back(std::make_unique<GIVENTEXTURE>("shadow", nullptr));
        maps.back()->Give(base);
        light->shadowMap = maps.back().get();
        light->shadowMapFlag = (base->flags & TEXTUREBASE::FLAG_FLOAT) ? 1 : 0;
        m_hooked.push_back(light);
        return maps.back().get();
    }
    // Queues a caster for the frame while it lives.
    struct QUEUED {
        QUEUED(RENDERERDX9& r, LITQUAD& q) : renderer(r), quad(q)
        {
            quad.flags |= RENDEROBJECT::kQueued;
            quad.renderMask = 1;
            renderer.AddToRenderQueue(0, &quad);
        }
        ~QUEUED()
        {
            renderer.Release(0, &quad);
            quad.flags &= ~RENDEROBJECT::kQueued;
        }
        RENDERERDX9& renderer;
        LITQUAD& quad;
    };
    // Draws the map of the frame's lights for the queued casters, then the quads.
    std::vector<uint8_t> ShadowedFrame(const std::string& file, std::initializer_list<LITQUAD*> quads)
    {
        lights->SelectFrameLights();
        renderer.GatherRenderList();
        renderer.PrepareShadowmaps();
        return Draw(file.c_str(), quads);
    }
    // The light a near light at `at` gives a point (x, y) of a receiver facing -z at depth z:
    // Lambert times the fade to its range, out of 255.
    static double NearLit(const VECTOR3& at, float x, float y, float z, float range)
    {
        const float lx = at.x - x, ly = at.y - y, lz = at.z - z;
        const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
        return 255.0 * (-lz / d) * (1.0 - d / range);
    }
    std::vector<std::unique_ptr<GIVENTEXTURE>> maps;

private:
    std::vector<LIGHTRESOURCE*> m_hooked;
};

class SHADOWRECEIVEGLTEST : public SHADOWGLFIXTURE, public ::testing::WithParamInterface<SHADOWCASE> {};

// The caster, a square of half-side 0.4 at depth 0, throws its shadow onto the receiver at depth
// 0.5 from a light on the axis at depth -2 (or from far off along +z for the directional one).
TEST_P(SHADOWRECEIVEGLTEST, CasterDarkensTheReceiverOnlyWhereItsShadowFalls)
{
    const SHADOWCASE& c = GetParam();
    const float half = 0.4f, casterDepth = 0.0f, receiverDepth = 0.5f, range = 20.0f;
    SHADERDX9MASTER* receiverMaterial = LitMaterial("receiver");
    receiverMaterial->SetShadowTest(true);
    SHADERDX9MASTER* casterMaterial = LitMaterial("caster");
    casterMaterial->SetZTest(true); // a depth map is drawn by the depth test's writes
    casterMaterial->SetZWrite(true);
    Prepare(receiverMaterial);
    Prepare(casterMaterial);
    LIGHTMASTER* master = nullptr;
    LIGHTRESOURCE* light = Light(c.type, RGB(255, 255, 255), c.light, VECTOR3(0, 0, 1), range, [&master](LIGHTMASTER* t) {
        t->SetCastShadows(true);
        t->SetRenderPassMask(1);
        t->SetProjectionFov(90.0f);
        t->SetNearClip(0.1f);
        master = t;
    });
    ShadowMap(light, c.mapKind);
    LITQUAD caster(renderer, -half, -half, half, half, casterDepth);
    caster.material = casterMaterial;
    LITQUAD receiver(renderer, -1, -1, 1, 1, receiverDepth);
    receiver.material = receiverMaterial;
    const QUEUED queued(renderer, caster);

    // The outline on the receiver: straight along z for the directional light, scaled from the
    // light's point for the others.
    const bool directional = c.type == LIGHTMASTER::DIRECTIONAL;
    const float shadowHalf =
        directional ? half : half * (receiverDepth - c.light.z) / (casterDepth - c.light.z);
    const float margin = 3.0f * 2.0f / float(kSide);
    caster.lightBits = 1;
    for (int32_t quality : {LIGHTMASTER::LOW, LIGHTMASTER::MED, LIGHTMASTER::HIGH}) {
        master->SetQuality(quality);
        const std::vector<uint8_t> frame =
            ShadowedFrame(std::string("shadow_receive_") + c.name + "_" + std::to_string(quality) + ".png", {&receiver});
        ASSERT_FALSE(frame.empty());
        int dark = 0, lit = 0;
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t column = 0; column < kSide; ++column) {
                const float x = WorldX(column), y = WorldY(row);
                const float edge = std::max(std::fabs(x), std::fabs(y));
                if (std::fabs(edge - shadowHalf) < margin)
                    continue; // the outline itself, filtered by the map's taps
                double expected = 0.0;
                if (edge > shadowHalf) {
                    if (directional) {
                        expected = 255.0;
                    } else {
                        const float lx = c.light.x - x, ly = c.light.y - y, lz = c.light.z - receiverDepth;
                        const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
                        expected = 255.0 * (-lz / d) * (1.0 - d / range);
                    }
                    ++lit;
                } else {
                    ++dark;
                }
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(Channel(frame, column, row, k), expected, 3.0)
                        << c.name << ", quality " << quality << ", at " << column << "," << row
                        << (edge > shadowHalf ? " (lit)" : " (shadow)");
            }
        EXPECT_GT(dark, 16);
        EXPECT_GT(lit, 300);
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A plane that casts into the light's map and reads it back lit at grazing angles, its own caster
// and receiver: the test of each pixel against the map must find the plane's own depth there
// and keep the light that reaches it (Lambert times the fade of a point or spot light) within 6
// levels, at each filter quality. Light from low across the plane: the map's depth changes by
// many times the fixed bias between neighbouring texels, which alone leaves rows of dark dots.
TEST_P(SHADOWRECEIVEGLTEST, PlaneShadowingItselfAtGrazingLightKeepsItsLight)
{
    const SHADOWCASE& c = GetParam();
    const float planeDepth = 0.5f, range = 20.0f;
    SHADERDX9MASTER* material = LitMaterial("plane");
    material->SetShadowTest(true);
    material->SetZTest(true);
    material->SetZWrite(true);
    Prepare(material);
    // Directional: along x, 80 degrees from the plane's normal. Point: just in front of the
    // plane's middle, so its light meets the plane from head-on to 82 degrees. Spot: off the
    // plane's left edge, aimed across it, with a cone wide enough to hold all of it.
    VECTOR3 at, forward;
    switch (c.type) {
    case LIGHTMASTER::DIRECTIONAL:
        forward = VECTOR3(std::sin(1.396f), 0.0f, std::cos(1.396f));
        at = VECTOR3(0.0f, 0.0f, planeDepth) - forward * 4.0f;
        break;
    case LIGHTMASTER::POINT: at = VECTOR3(0.0f, 0.0f, planeDepth - 0.2f), forward = VECTOR3(0, 0, 1); break;
    default: at = VECTOR3(-1.3f, 0.0f, planeDepth - 0.2f), forward = VECTOR3(1.0f, 0.0f, 0.3f); break;
    }
    LIGHTMASTER* master = nullptr;
    LIGHTRESOURCE* light = Light(c.type, RGB(255, 255, 255), at, forward, range, [&master](LIGHTMASTER* t) {
        t->SetCastShadows(true);
        t->SetRenderPassMask(1);
        t->SetProjectionFov(170.0f);
        t->SetNearClip(0.05f);
        master = t;
    });
    ShadowMap(light, c.mapKind);
    LITQUAD plane(renderer, -1, -1, 1, 1, planeDepth);
    plane.material = material;
    const QUEUED queued(renderer, plane);
    VECTOR3 ahead = forward;
    ahead.Normalize();

    for (int32_t quality : {LIGHTMASTER::LOW, LIGHTMASTER::MED, LIGHTMASTER::HIGH}) {
        master->SetQuality(quality);
        lights->SelectFrameLights();
        plane.lightBits = ~0u >> (32 - lights->GetSelectedLightCount());
        renderer.GatherRenderList();
        renderer.PrepareShadowmaps();
        const std::string file = std::string("shadow_self_") + c.name + "_" + std::to_string(quality) + ".png";
        const std::vector<uint8_t> frame = Draw(file.c_str(), {&plane});
        ASSERT_FALSE(frame.empty());
        int worst = 0;
        double least = 255.0;
        std::string where;
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t column = 0; column < kSide; ++column) {
                const float x = WorldX(column), y = WorldY(row);
                double expected = 255.0 * ahead.z; // the plane faces -z, the light travels along ahead
                if (c.type != LIGHTMASTER::DIRECTIONAL) {
                    const float lx = at.x - x, ly = at.y - y, lz = at.z - planeDepth;
                    const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
                    expected = 255.0 * (-lz / d) * (1.0 - d / range);
                }
                least = std::min(least, expected);
                for (int k = 0; k < 3; ++k) {
                    const int got = Channel(frame, column, row, k);
                    const int off = std::abs(got - int(std::lround(expected)));
                    if (off > worst) {
                        worst = off;
                        where = std::to_string(column) + "," + std::to_string(row) + " expected " +
                                std::to_string(expected) + " got " + std::to_string(got);
                    }
                }
            }
        EXPECT_LT(least, 60.0) << "the light does not graze the plane";
        EXPECT_LE(worst, 6) << c.name << ", quality " << quality << ", at " << where;
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A light-mapped receiver and a directional light that only casts shadows on light-mapped
// surfaces: the light adds nothing of its own, and its shadow darkens the light map (here the
// whole of it: ShadowMapFactor 0) where the caster's outline falls.
TEST_F(SHADOWRECEIVEGLTEST, ShadowOnlyLightDarkensTheLightMapUnderItsCaster)
{
    const float half = 0.4f;
    Image("baked", 4, 4, [](uint32_t, uint32_t) { return RGBA{64, 128, 96, 255}; });
    renderer.SetLightmapGroupColor(0, VECTOR4(0.5f, 0.5f, 0.5f, 1.0f)); // times 2: the map as it is
    auto* receiverMaterial = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("mapped"));
    receiverMaterial->SetType(SHADERMASTER::TYPE_MULTILAYER);
    receiverMaterial->SetLighting(true);
    receiverMaterial->SetFog(false);
    receiverMaterial->SetBlend(SHADERMASTER::BLEND_REPLACE);
    receiverMaterial->SetZTest(false);
    receiverMaterial->SetDiffuseColor(RGB(255, 255, 255));
    receiverMaterial->SetMultilayerLightMapTexture("baked");
    receiverMaterial->SetShadowTest(true);
    SHADERDX9MASTER* casterMaterial = LitMaterial("caster");
    casterMaterial->SetZTest(true);
    casterMaterial->SetZWrite(true);
    Prepare(receiverMaterial);
    Prepare(casterMaterial);
    LIGHTRESOURCE* light =
        Light(LIGHTMASTER::DIRECTIONAL, RGB(255, 255, 255), VECTOR3(0, 0, -3), VECTOR3(0, 0, 1), 20.0f, [](LIGHTMASTER* t) {
            t->SetCastShadows(true);
            t->SetRenderPassMask(1);
            t->SetNearClip(0.1f);
            t->SetLightmapEffect(LIGHTMASTER::ONLYCASTSHADOWS);
        });
    ShadowMap(light, TEXTUREBASE::KIND_SHADOWMAP);
    LITQUAD caster(renderer, -half, -half, half, half, 0.0f);
    caster.material = casterMaterial;
    LITQUAD receiver(renderer, -1, -1, 1, 1, 0.5f);
    receiver.material = receiverMaterial;
    receiver.format = VF_POSNORMALTEX2;
    const QUEUED queued(renderer, caster);

    lights->SelectFrameLights();
    caster.lightBits = 1;
    renderer.GatherRenderList();
    renderer.PrepareShadowmaps();
    const std::vector<uint8_t> frame = Draw("shadow_receive_light_map.png", {&receiver});
    ASSERT_FALSE(frame.empty());
    const float margin = 3.0f * 2.0f / float(kSide);
    const int baked[3] = {64, 128, 96};
    int dark = 0, lit = 0;
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 0; column < kSide; ++column) {
            const float edge = std::max(std::fabs(WorldX(column)), std::fabs(WorldY(row)));
            if (std::fabs(edge - half) < margin)
                continue;
            const bool inShadow = edge < half;
            (inShadow ? dark : lit)++;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(Channel(frame, column, row, k), inShadow ? 0 : baked[k], 2)
                    << column << "," << row;
        }
    EXPECT_GT(dark, 16);
    EXPECT_GT(lit, 300);
    EXPECT_TRUE(errors.Take().empty());
}

// A directional light 35 degrees off the receiver's normal: the map, fitted to the small caster,
// ends 0.35 behind it, so most of the receiver 0.7 behind the caster lies past the map's far plane
// and outside the map, where it must be lit (the map holds its cleared 1 there), and its depth
// changes across the map, so filter taps on one side of a pixel compare deeper than the pixel
// itself. At every quality the receiver keeps N.L everywhere but under the caster's outline,
// carried along the light onto it, where it is dark.
TEST_F(SHADOWRECEIVEGLTEST, ReceiverPastASlantedDirectionalMapsFarPlaneIsLitAtEveryQuality)
{
    const float half = 0.35f, gap = 0.7f, slant = 35.0f * 3.14159265f / 180.0f;
    SHADERDX9MASTER* receiverMaterial = LitMaterial("receiver");
    receiverMaterial->SetShadowTest(true);
    SHADERDX9MASTER* casterMaterial = LitMaterial("caster");
    casterMaterial->SetZTest(true);
    casterMaterial->SetZWrite(true);
    Prepare(receiverMaterial);
    Prepare(casterMaterial);
    const VECTOR3 forward(std::sin(slant), 0.0f, std::cos(slant));
    LIGHTMASTER* master = nullptr;
    LIGHTRESOURCE* light = Light(LIGHTMASTER::DIRECTIONAL, RGB(255, 255, 255), forward * -3.0f, forward, 20.0f,
                                 [&master](LIGHTMASTER* t) {
                                     t->SetCastShadows(true);
                                     t->SetRenderPassMask(1);
                                     t->SetNearClip(0.1f);
                                     master = t;
                                 });
    ShadowMap(light, TEXTUREBASE::KIND_SHADOWMAP);
    LITQUAD caster(renderer, -half, -half, half, half, 0.0f);
    caster.material = casterMaterial;
    LITQUAD receiver(renderer, -1, -1, 1, 1, gap);
    receiver.material = receiverMaterial;
    const QUEUED queued(renderer, caster);
    caster.lightBits = 1;

    const float shift = gap * std::tan(slant); // the outline's move along x on the receiver
    const float margin = 3.0f * 2.0f / float(kSide);
    for (int32_t quality : {LIGHTMASTER::LOW, LIGHTMASTER::MED, LIGHTMASTER::HIGH}) {
        master->SetQuality(quality);
        const std::vector<uint8_t> frame =
            ShadowedFrame("shadow_far_slanted_" + std::to_string(quality) + ".png", {&receiver});
        ASSERT_FALSE(frame.empty());
        int dark = 0, lit = 0, off = 0;
        std::string first;
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t column = 0; column < kSide; ++column) {
                const float edge = std::max(std::fabs(WorldX(column) - shift), std::fabs(WorldY(row)));
                if (std::fabs(edge - half) < margin)
                    continue;
                const bool inShadow = edge < half;
                (inShadow ? dark : lit)++;
                const double expected = inShadow ? 0.0 : 255.0 * forward.z;
                const int got = Channel(frame, column, row, 1);
                if (std::fabs(got - expected) > 3.0 && off++ == 0)
                    first = std::to_string(column) + "," + std::to_string(row) + " expected " +
                            std::to_string(expected) + " got " + std::to_string(got);
            }
        EXPECT_EQ(off, 0) << "quality " << quality << ": " << off << " of " << dark + lit << " pixels off, first at "
                          << first;
        EXPECT_GT(dark, 16);
        EXPECT_GT(lit, 300);
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A straight caster edge whose shadow runs across the map's texels at a slant, 5 pixels to a texel
// (16-texel maps): a spot's flat map turned 30 degrees about its axis under an upright edge, and a
// point light's cube (whose faces keep to the world's axes) under an edge turned 30 degrees. At MED
// and HIGH the edge, where the receiver has half its light, moves by at most a pixel from one row
// to the next beside the outline's own slope, and stays within 2 pixels of the outline (the cube's
// held for 5 rows, then jumped 3 pixels, at every quality). At LOW, within a texel of the outline,
// a depth map's sampler still blends its four texels, while a cube's one test reads a texel at a
// time: its edge goes in stair steps a texel long (which shows that the probe crosses texels at a
// slant).
struct EDGECASE {
    const char* name;
    int32_t type;
    int32_t mapKind;
    float mapRoll;     // degrees the light's map is turned about its axis
    float casterTurn;  // degrees the caster is turned about the light's axis
    bool smoothAtLow;  // the map's LOW test filters too
};

class SHADOWEDGEGLTEST : public SHADOWGLFIXTURE, public ::testing::WithParamInterface<EDGECASE> {};

TEST_P(SHADOWEDGEGLTEST, EdgeAcrossTheMapsTexelsHasNoStairSteps)
{
    const EDGECASE& c = GetParam();
    const float range = 20.0f, receiverDepth = 0.5f, roll = c.mapRoll * 3.14159265f / 180.0f;
    SHADERDX9MASTER* receiverMaterial = LitMaterial("receiver");
    receiverMaterial->SetShadowTest(true);
    SHADERDX9MASTER* casterMaterial = LitMaterial("caster");
    casterMaterial->SetZTest(true);
    casterMaterial->SetZWrite(true);
    Prepare(receiverMaterial);
    Prepare(casterMaterial);
    const VECTOR3 at(0.0f, 0.0f, -2.0f);
    LIGHTMASTER* master = nullptr;
    LIGHTRESOURCE* light = Light(c.type, RGB(255, 255, 255), at, VECTOR3(0, 0, 1), range, [&master](LIGHTMASTER* t) {
        t->SetCastShadows(true);
        t->SetRenderPassMask(1);
        t->SetProjectionFov(90.0f);
        t->SetNearClip(0.1f);
        master = t;
    });
    MATRIX4 basis;
    basis.FromForwardUp(VECTOR3(-std::sin(roll), std::cos(roll), 0.0f), VECTOR3(0, 0, 1));
    light->SetRotation(QUATERNION::FromMatrix(basis));
    light->Step();
    ShadowMap(light, c.mapKind, 16);
    // The caster covers the left half of the light's view (before its turn): its edge, through
    // the light's axis, throws the shadow's edge through the middle of the frame.
    LITQUAD caster(renderer, -3, -3, 0, 3, 0.0f);
    caster.material = casterMaterial;
    caster.TurnAboutZ(c.casterTurn);
    LITQUAD receiver(renderer, -1, -1, 1, 1, receiverDepth);
    receiver.material = receiverMaterial;
    const QUEUED queued(renderer, caster);
    caster.lightBits = 1;
    // The outline on the receiver: where the turned caster's x axis is 0, at x = -y m1 / m0.
    const float* m = caster.world.m;
    const auto outline = [&](uint32_t row) { return (-WorldY(row) * m[1] / m[0] + 1.0f) * 0.5f * float(kSide); };

    for (int32_t quality : {LIGHTMASTER::LOW, LIGHTMASTER::MED, LIGHTMASTER::HIGH}) {
        master->SetQuality(quality);
        const std::vector<uint8_t> frame =
            ShadowedFrame(std::string("shadow_edge_") + c.name + "_" + std::to_string(quality) + ".png", {&receiver});
        ASSERT_FALSE(frame.empty());
        // Each row's edge: where the share of the light reaching the receiver first rises through
        // one half, between pixel centres; and how far it lies from the outline.
        std::vector<double> off;
        for (uint32_t row = 2; row + 2 < kSide; ++row) {
            double previous = 0.0, edge = -1.0;
            for (uint32_t column = 0; column < kSide && edge < 0.0; ++column) {
                const double share =
                    Channel(frame, column, row, 1) / NearLit(at, WorldX(column), WorldY(row), receiverDepth, range);
                if (column > 0 && previous < 0.5 && share >= 0.5)
                    edge = column - 0.5 + (0.5 - previous) / (share - previous) + 0.5;
                previous = share;
            }
            ASSERT_GE(edge, 0.0) << "quality " << quality << ": no edge in row " << row;
            off.push_back(edge - outline(row));
        }
        double step = 0.0, away = 0.0;
        for (size_t i = 0; i < off.size(); ++i) {
            away = std::max(away, std::fabs(off[i]));
            if (i > 0)
                step = std::max(step, std::fabs(off[i] - off[i - 1]));
        }
        if (quality == LIGHTMASTER::LOW) {
            if (c.smoothAtLow)
                EXPECT_LE(step, 1.0) << "LOW: the edge steps";
            else
                EXPECT_GT(step, 1.5) << "the edge shows no texels at LOW";
            EXPECT_LE(away, 6.0) << "LOW: the edge leaves the caster's outline by more than a texel";
            continue;
        }
        EXPECT_LE(step, 1.0) << "quality " << quality << ": the edge steps";
        EXPECT_LE(away, 2.0) << "quality " << quality << ": the edge leaves the caster's outline";
    }
    EXPECT_TRUE(errors.Take().empty());
}

// A normal-mapped receiver with a shiny material under a narrow spot, the camera beside the spot:
// the map's ridges (normals tilted 25 degrees one way and the other, two texels each) show as
// stripes in the highlight. A caster takes the left half of the spot's view. With the spot's
// shadow the shadowed half is as dark as outside the spot's square frustum, where no light gets
// and no highlight shows; the lit half is what it is without the shadow. Without the shadow the
// left half shows the light and its striped highlight again.
TEST_F(SHADOWRECEIVEGLTEST, NormalMappedReceiverShowsNoHighlightWhereTheSpotDoesNotReach)
{
    renderer.SetOptionValue(OPT_SPECULAR, 1);
    Image("ridges", 16, 16, [](uint32_t x, uint32_t) {
        return x / 2 % 2 ? RGBA{74, 128, 243, 255} : RGBA{181, 128, 243, 255};
    });
    auto* receiverMaterial = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("ridged"));
    receiverMaterial->SetType(SHADERMASTER::TYPE_MULTILAYER);
    receiverMaterial->SetLighting(true);
    receiverMaterial->SetFog(false);
    receiverMaterial->SetBlend(SHADERMASTER::BLEND_REPLACE);
    receiverMaterial->SetZTest(false);
    receiverMaterial->SetDiffuseColor(RGB(160, 160, 160));
    receiverMaterial->SetSpecularColor(RGB(255, 255, 255));
    receiverMaterial->SetSpecularPowerValue(24.0f);
    receiverMaterial->SetMultilayerNormalTexture("ridges");
    receiverMaterial->SetShadowTest(true);
    SHADERDX9MASTER* casterMaterial = LitMaterial("caster");
    casterMaterial->SetZTest(true);
    casterMaterial->SetZWrite(true);
    Prepare(receiverMaterial);
    Prepare(casterMaterial);
    const VECTOR3 at(0.0f, 0.0f, -2.0f);
    const float nearClip = 0.1f, fov = 30.0f, receiverDepth = 0.5f;
    LIGHTMASTER* master = nullptr;
    LIGHTRESOURCE* light = Light(LIGHTMASTER::SPOT, RGB(255, 255, 255), at, VECTOR3(0, 0, 1), 20.0f, [&](LIGHTMASTER* t) {
        t->SetCastShadows(true);
        t->SetRenderPassMask(1);
        t->SetProjectionFov(fov);
        t->SetNearClip(nearClip);
        master = t;
    });
    ShadowMap(light, TEXTUREBASE::KIND_SHADOWMAP);
    renderer.GetShaderConstants()->g_cameraPos = VECTOR4(at.x, at.y, at.z, 1.0f);
    LITQUAD caster(renderer, -3, -3, 0, 3, 0.0f);
    caster.material = casterMaterial;
    LITQUAD receiver(renderer, -1, -1, 1, 1, receiverDepth);
    receiver.material = receiverMaterial;
    receiver.format = VF_LIGHTED3DTG;
    const QUEUED queued(renderer, caster);
    caster.lightBits = 1;

    const std::vector<uint8_t> shadowed = ShadowedFrame("shadow_ridged_on.png", {&receiver});
    master->SetCastShadows(false);
    const std::vector<uint8_t> unshadowed = ShadowedFrame("shadow_ridged_off.png", {&receiver});
    ASSERT_FALSE(shadowed.empty());
    ASSERT_FALSE(unshadowed.empty());

    // The frustum's square on the receiver, seen from the projector's eye a near distance behind
    // the light; pixels within 3 of its edge or of the shadow's edge (x = 0) are left out.
    const float square = (receiverDepth - (at.z - nearClip)) * std::tan(fov * 0.5f * 3.14159265f / 180.0f);
    const float margin = 3.0f * 2.0f / float(kSide);
    int outside = 0, inShadow = 0, inLight = 0;
    double litLeft = 0.0, stripesLeft = 0.0;
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 1; column + 1 < kSide; ++column) {
            const float x = WorldX(column), y = WorldY(row);
            const float edge = std::max(std::fabs(x), std::fabs(y));
            if (std::fabs(edge - square) < margin || (edge < square && std::fabs(x) < margin))
                continue;
            for (int k = 0; k < 3; ++k) {
                const int on = Channel(shadowed, column, row, k), off = Channel(unshadowed, column, row, k);
                if (edge > square) {
                    EXPECT_LE(std::max(on, off), 2) << "lit outside the spot at " << column << "," << row;
                } else if (x < 0.0f) {
                    EXPECT_LE(on, 2) << "lit in the spot's shadow at " << column << "," << row;
                } else {
                    EXPECT_NEAR(on, off, 2) << "the shadow changes the lit half at " << column << "," << row;
                }
            }
            if (edge > square) {
                ++outside;
            } else if (x < 0.0f) {
                ++inShadow;
                const int g = Channel(unshadowed, column, row, 1);
                litLeft += g;
                stripesLeft += std::abs(Channel(unshadowed, column - 1, row, 1) - 2 * g +
                                        Channel(unshadowed, column + 1, row, 1));
            } else {
                ++inLight;
            }
        }
    EXPECT_GT(outside, 100);
    EXPECT_GT(inShadow, 30);
    EXPECT_GT(inLight, 30);
    // Without its shadow the spot lights the left half, ridges and all.
    EXPECT_GT(litLeft / inShadow, 60.0);
    EXPECT_GT(stripesLeft / inShadow, 10.0) << "the ridges show no stripes in the highlight";
    EXPECT_TRUE(errors.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lights, SHADOWRECEIVEGLTEST,
    ::testing::Values(SHADOWCASE{"directional", LIGHTMASTER::DIRECTIONAL, VECTOR3(0, 0, -3), TEXTUREBASE::KIND_SHADOWMAP},
                      SHADOWCASE{"spot", LIGHTMASTER::SPOT, VECTOR3(0, 0, -2), TEXTUREBASE::KIND_SHADOWMAP},
                      SHADOWCASE{"point", LIGHTMASTER::POINT, VECTOR3(0, 0, -2),
                                 TEXTUREBASE::KIND_CUBEMAPSINGLEFLOAT}),
    [](const ::testing::TestParamInfo<SHADOWCASE>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Lights, SHADOWEDGEGLTEST,
    ::testing::Values(EDGECASE{"spot", LIGHTMASTER::SPOT, TEXTUREBASE::KIND_SHADOWMAP, 30.0f, 0.0f, true},
                      EDGECASE{"point", LIGHTMASTER::POINT, TEXTUREBASE::KIND_CUBEMAPSINGLEFLOAT, 0.0f, 30.0f, false}),
    [](const ::testing::TestParamInfo<EDGECASE>& info) { return std::string(info.param.name); });

} // namespace

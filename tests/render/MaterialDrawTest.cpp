// Drawing with a material on the program path: skip rules, states, constants and key bits, the UV
// set-up against a numpy oracle, the Composite, MultiLayer and Special paths, the shadow-map,
// post-effect and pass-program modes, and program selection with its fallback.
#include "MaterialDrawFixture.h"

#include "Scene/Camera.h"
#include "render/device/Light.h"
#include "render/formats/VertexFormat.h"

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace vossik;
using namespace dx9test;

namespace {

// Scale from an 8-bit colour channel to the 0..1 range the shader constants use, so that 51
// becomes 0.2 and 204 becomes 0.8.
constexpr float k255 = 1.0f / 255.0f;

// Shared base for the tests below. The recording object takes a snapshot of the renderer at each
// draw and appends it to draws, so a test clears draws before a Render whose count or first record
// it wants to check on its own.
class MATERIALRENDERTEST : public MATERIALDRAWTEST {
protected:
    // A Composite material of one layer drawn from texture "t" (8 x 8 colour texture).
    SHADERDX9MASTER* Textured(const char* name = "m", bool alpha = false)
    {
        const std::string texture = std::string(name) + "_t"; // alpha is per texture
        if (!textures->FindMaster(texture.c_str()))
            ColorTexture(texture.c_str());
        SHADERDX9MASTER* m = Material(name);
        m->SetLayersDiffuseName(0, texture.c_str());
        Prepare(m);
        // Comes after Prepare because the alpha flag lives on the built texture, and GiveAlpha
        // asserts that there is one. The flag is set in both directions, so a texture found again
        // under the same name does not keep an earlier setting.
        GiveAlpha(m->GetLayerTexture(0), alpha);
        return m;
    }
    // Holds the renderer by reference and reads it while drawing. Values the material puts back
    // afterwards, such as wireframe or fog, can therefore be seen only in the records, not on the
    // renderer after Render has returned.
    RECORDINGOBJECT object{renderer};
};

TEST_F(MATERIALRENDERTEST, SkipRulesDrawNothingAndAnswerTrue)
{
    // One bit shared by passMask and noRenderPasses is enough to skip: 0x6 & 0x2 leaves 0x2, so
    // nothing draws, while 0x1 & 0x2 leaves 0 and the object draws. A diffuse alpha of 0 skips by
    // itself, and an alpha of 1 already draws.
    const struct {
        int32_t passMask, noRenderPasses, diffuseAlpha;
        size_t draws;
    } rows[] = {
        {0x4, 0x4, 255, 0}, {0x6, 0x2, 255, 0}, {0x1, 0x0, 0, 0}, {0x1, 0x2, 255, 1}, {0x0, 0xFF, 1, 1},
    };
    for (const auto& row : rows) {
        SHADERDX9MASTER* m = Material("m");
        m->SetNoRenderPassesFlags(row.noRenderPasses);
        m->SetDiffuseAlpha(row.diffuseAlpha);
        renderer.passMask = row.passMask;
        object.draws.clear();
        // A skipped material still answers true. False is kept for a material that cannot draw,
        // such as a Special one that lacks a program name.
        EXPECT_TRUE(m->Render(&object, 1.0f));
        EXPECT_EQ(object.draws.size(), row.draws) << row.passMask << " " << row.noRenderPasses;
        // Unloaded so that the next row builds its material under the same name without this row's
        // flags and alpha.
        materials->UnloadMaster(m);
    }
}

TEST_F(MATERIALRENDERTEST, BlendValuesPickRendererModesAndAnInvalidOneKeepsTheMode)
{
    SHADERDX9MASTER* m = Material("m");
    // Each row is a material blend value and the renderer mode expected for it. Row order matters:
    // the invalid value 7 must leave the mode as it was, and the 6 expected there is what the
    // weighted add row just before it has set.
    const int32_t rows[][2] = {{SHADERMASTER::BLEND_BLEND, 2},       {SHADERMASTER::BLEND_REPLACE, 3},
                               {SHADERMASTER::BLEND_MULTIPLY, 4},    {SHADERMASTER::BLEND_ADD, 6},
                               {SHADERMASTER::BLEND_WEIGHTEDADD, 6}, {7, 6}};
    for (const auto& row : rows) {
        m->SetBlend(row[0]);
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        ASSERT_FALSE(object.draws.empty());
        EXPECT_EQ(object.draws[0].blendMode, row[1]) << row[0];
    }
    EXPECT_TRUE(Has(errors.Take(), "SHADERMASTER::Render> blending operation not valid"));
}

TEST_F(MATERIALRENDERTEST, LightingReachesTheDeviceOnlyWhenItChanges)
{
    SHADERDX9MASTER* m = Material("m");
    // Counts the writes of the lighting state since the log was last cleared. The log is not
    // cleared between the draws below, so the counts add up: one for the first draw, none for the
    // repeat, and a second once lighting is switched off.
    auto lightingStates = [&] {
        int n = 0;
        for (const auto& s : RenderStates())
            n += s.first == D3DRS_LIGHTING;
        return n;
    };
    g_log->Clear();
    m->Render(&object, 1.0f);
    m->Render(&object, 1.0f);
    EXPECT_EQ(lightingStates(), 1);
    m->SetLighting(false);
    m->Render(&object, 1.0f);
    EXPECT_EQ(lightingStates(), 2);
}

// The fourth component of each colour constant carries a separate value: opacity for diffuse, the
// power for specular and the bloom factor for emissive.
TEST_F(MATERIALRENDERTEST, ColourConstantsFollowOpacityLightingAndBloom)
{
    SHADERDX9MASTER* m = Material("m");
    m->SetDiffuseColor(RGB(255, 51, 0));
    m->SetDiffuseAlpha(204);
    m->SetAmbientColor(RGB(102, 0, 0));
    m->SetSpecularColor(RGB(0, 255, 0));
    m->SetSpecularPowerValue(8);
    m->SetEmissiveColor(RGB(0, 0, 255));
    m->SetBloomFactor(0.5f);
    // A third factor for opacity, next to the material's alpha and the argument of Render. The
    // values multiply: 204/255 = 0.8, times 0.5, times 0.25, gives 0.1 in g_diffuseColor.w.
    renderer.passDiffuseOpacity = 0.5f;
    ASSERT_TRUE(m->Render(&object, 0.25f));
    ASSERT_EQ(object.draws.size(), 1u);
    const SHADERCONSTANTS& c = object.draws[0].constants;
    EXPECT_FLOAT_EQ(c.g_diffuseColor.y, 51 * k255);
    EXPECT_FLOAT_EQ(c.g_diffuseColor.w, 204 * k255 * 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(c.g_ambientColor.x, 102 * k255);
    EXPECT_FLOAT_EQ(c.g_ambientColor.w, 1.0f);
    EXPECT_FLOAT_EQ(c.g_specularColor.y, 1.0f);
    EXPECT_FLOAT_EQ(c.g_specularColor.w, 8.0f);
    EXPECT_FLOAT_EQ(c.g_emissiveColor.z, 1.0f);
    EXPECT_FLOAT_EQ(c.g_emissiveColor.w, 0.5f);
    EXPECT_TRUE(object.draws[0].pixelKey.pixel & KEY_USE_BLOOM);

    // Without lighting the ambient and specular constants are zeroed in full, including the 1 in
    // ambient w and the power in specular w, although the material still holds its colours. A
    // bloom factor of 0 takes the bloom bit out of the pixel key.
    m->SetLighting(false);
    m->SetBloomFactor(0);
    object.draws.clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    const SHADERCONSTANTS& unlit = object.draws[0].constants;
    for (float v : {unlit.g_ambientColor.x, unlit.g_ambientColor.w, unlit.g_specularColor.y, unlit.g_specularColor.w})
        EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(object.draws[0].pixelKey.pixel & KEY_USE_BLOOM);
}

TEST_F(MATERIALRENDERTEST, VertexFormatBitsGoIntoBothVertexWords)
{
    SHADERDX9MASTER* m = Material("m");
    m->SetLighting(false); // the light words stay out of the way
    for (int32_t format = 1; format < VF_COUNT; ++format) {
        renderer.SetVertexFormat(format);
        // The expected word is built from the format's own query functions, so a new vertex format
        // is covered as soon as VF_COUNT grows past it.
        uint32_t expect = 0;
        const int32_t sets = VertexFormatGroup(format);
        // The UV bits accumulate: a format with two sets has both KEY_HAS_UV0 and KEY_HAS_UV1, not
        // just the bit of its highest set.
        const struct {
            bool has;
            uint32_t bit;
        } parts[] = {{VertexFormatHasNormal(format), KEY_HAS_NORMAL}, {sets >= 1, KEY_HAS_UV0},
                     {sets >= 2, KEY_HAS_UV1},                        {sets >= 3, KEY_HAS_UV2},
                     {VertexFormatHasColor(format), KEY_HAS_COLOR},   {VertexFormatHasTangent3(format), KEY_HAS_TANGENT3},
                     {VertexFormatHasTangent(format), KEY_HAS_TANGENT}};
        for (const auto& part : parts)
            expect |= part.has ? part.bit : 0u;
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        const DRAWRECORD& d = object.draws.at(0);
        const bool sprite = format == VF_POINTSPRITE;
        // The point sprite bit is masked out here because it has its own check below. The pixel
        // key's vertex word is compared without a mask, since a sprite is marked in that key's
        // pixel word instead.
        EXPECT_EQ(d.vertexKey.vertex & ~KEY_VERTEX_POINTSPRITE, expect) << format;
        EXPECT_EQ(d.pixelKey.vertex, expect) << format;
        EXPECT_EQ(bool(d.vertexKey.vertex & KEY_VERTEX_POINTSPRITE), sprite) << format;
        EXPECT_EQ(bool(d.pixelKey.pixel & KEY_PIXEL_POINTSPRITE), sprite) << format;
    }
    // Skinning concerns the vertex program alone, so its bit goes into the vertex key and must
    // stay out of the copy of the vertex word in the pixel key; otherwise one pixel permutation
    // would be asked for under two keys.
    renderer.SetVertexFormat(VF_LIGHTED3DTGSKIN);
    renderer.SetSkinMatrixCount(4);
    object.draws.clear();
    m->Render(&object, 1.0f);
    EXPECT_TRUE(object.draws.at(0).vertexKey.vertex & KEY_USE_SKINMATRIX);
    EXPECT_FALSE(object.draws.at(0).pixelKey.vertex & KEY_USE_SKINMATRIX);
    renderer.SetSkinMatrixCount(0);
}

TEST_F(MATERIALRENDERTEST, NoSpecularBitWhenAnyPartOfSpecularIsMissing)
{
    renderer.SetVertexFormat(VF_NONLIGHTED3D); // no normals: the light words are not cleared by lights
    // The first row has all that specular needs and must not carry the bit. Each later row takes
    // away one thing: lighting, the power, the colour, then the renderer option.
    const struct {
        bool lighting;
        float power;
        RGB colour;
        int32_t option;
        bool noSpecular;
    } rows[] = {
        {true, 8, RGB(255, 255, 255), 1, false}, {false, 8, RGB(255, 255, 255), 1, true},
        {true, 0, RGB(255, 255, 255), 1, true},  {true, 8, RGB(0, 0, 0), 1, true},
        {true, 8, RGB(255, 255, 255), 0, true},
    };
    SHADERDX9MASTER* m = Material("m");
    m->SetType(SHADERMASTER::TYPE_MULTILAYER); // MultiLayer keeps the light words it was given
    for (const auto& row : rows) {
        m->SetLighting(row.lighting);
        m->SetSpecularPowerValue(row.power);
        m->SetSpecularColor(row.colour);
        renderer.SetOptionValue(OPT_SPECULAR, row.option);
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        const DRAWRECORD& d = object.draws.at(0);
        EXPECT_EQ(bool(d.pixelKey.light & KEY_MATERIAL_NOSPECULAR), row.noSpecular);
        EXPECT_EQ(bool(d.vertexKey.light & KEY_MATERIAL_NOSPECULAR), row.noSpecular);
    }
}

// ---- UV set-up against the oracle ----

struct UVCASE {
    // Label for failure messages only; it is not sent to the oracle. The cases are filled in by
    // position, so the order of the fields below must match the rows of the test.
    const char* what;
    // The cases use effect 0 for no flip book, 6 for one driven by time and 7 for a frame picked
    // by manualFrame. across and down are the frame counts along each side of the texture.
    int32_t effect, across, down;
    float flipTime;
    int32_t manualFrame;
    VECTOR2 scale, speed, base;
    float angSpeed, angOffset;
    VECTOR2 pivot, scaleFrequency, scaleAmplitude, shiftFrequency, shiftAmplitude;
    // t is the game time in seconds at which the matrix is taken; the rest of the fields are layer
    // settings.
    float rotationAng, rotationFrequency, t;
};

// Runs every case through the Python script in one go and returns six matrix elements per case, in
// the order of the cases. Trouble at any stage shows up as missing rows rather than an error, so
// the caller has to compare the sizes before indexing.
std::vector<std::vector<double>> Oracle(const std::vector<UVCASE>& cases)
{
    // One line of 26 numbers per case, in the order the script reads them. The stream writes six
    // significant digits, which is enough for short values such as 0.7; a case with more digits
    // would reach the oracle rounded, while the renderer would get the full float.
    std::ostringstream in;
    for (const UVCASE& c : cases)
        in << c.effect << ' ' << c.across << ' ' << c.down << ' ' << c.flipTime << ' ' << c.manualFrame << ' '
           << c.scale.x << ' ' << c.scale.y << ' ' << c.speed.x << ' ' << c.speed.y << ' ' << c.base.x << ' '
           << c.base.y << ' ' << c.angSpeed << ' ' << c.angOffset << ' ' << c.pivot.x << ' ' << c.pivot.y << ' '
           << c.scaleFrequency.x << ' ' << c.scaleFrequency.y << ' ' << c.scaleAmplitude.x << ' '
           << c.scaleAmplitude.y << ' ' << c.shiftFrequency.x << ' ' << c.shiftFrequency.y << ' '
           << c.shiftAmplitude.x << ' ' << c.shiftAmplitude.y << ' ' << c.rotationAng << ' '
           << c.rotationFrequency << ' ' << c.t << '\n';
    // The process id keeps test programs that run at the same time from writing over each other's
    // cases.
    const std::string input = "/tmp/vossik_uv_cases_" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(input.c_str(), "w")) {
        std::fputs(in.str().c_str(), f);
        std::fclose(f);
    }
    // VOSSIK_SOURCE_DIR has to be a string literal, since it is joined to its neighbours at
    // compile time.
    const std::string command =
        "/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/render/uv_oracle.py < " + input;
    std::vector<std::vector<double>> out;
    if (FILE* p = popen(command.c_str(), "r")) {
        double v[6];
        // Stops at the first group that does not give six numbers, so a script that fails halfway
        // leaves a short result, and one that does not start leaves an empty one.
        while (std::fscanf(p, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
            out.emplace_back(v, v + 6);
        // pclose waits for the script to end, so its input file is removed only once nothing reads
        // it any more.
        pclose(p);
    }
    std::remove(input.c_str());
    return out;
}

TEST_F(MATERIALRENDERTEST, LayerUVMatrixMatchesTheOracle)
{
    // Neutral settings: scale 1, no speed or base, pivot in the middle, and wave amplitudes of 0.
    // The rows built on them change only what they are named for, while "everything" sets all
    // groups at once to check the order in which they are combined.
    const VECTOR2 one(1, 1), zero(0, 0), half(0.5f, 0.5f);
    const std::vector<UVCASE> cases = {
        {"still", 0, 1, 1, 1, 0, one, zero, zero, 0, 0, half, one, zero, one, zero, 0, 1, 0.7f},
        {"offset 10 turns 11", 0, 1, 1, 1, 0, one, zero, zero, 0, 10, half, one, zero, one, zero, 0, 1, 0.7f},
        {"scroll at 0.5 s", 0, 1, 1, 1, 0, one, {0.5f, 0}, zero, 0, 0, half, one, zero, one, zero, 0, 1, 0.5f},
        {"scroll at 2 s", 0, 1, 1, 1, 0, one, {0.5f, 0}, zero, 0, 0, half, one, zero, one, zero, 0, 1, 2.0f},
        {"flip book at 1.1 s", 6, 4, 2, 2, 0, one, zero, zero, 0, 0, half, one, zero, one, zero, 0, 1, 1.1f},
        {"manual frame", 7, 3, 3, 1, 5, {2, 1}, zero, zero, 0, 0, half, one, zero, one, zero, 0, 1, 0.3f},
        {"everything", 6, 2, 2, 1.5f, 0, {1.5f, 0.5f}, {0.25f, -0.4f}, {0.1f, 0.2f}, 30, 5, {0.3f, 0.6f},
         {2, 3}, {0.2f, 0.1f}, {1.5f, 0.5f}, {0.05f, 0.02f}, 12, 2, 0.9f},
        {"flip time 0 shows frame 0", 6, 4, 2, 0, 0, one, zero, zero, 0, 0, half, one, zero, one, zero, 0, 1, 1.1f},
        {"no frames across counts 1", 6, 0, 2, 1, 0, one, zero, zero, 0, 0, half, one, zero, one, zero, 0, 1, 0.6f},
    };
    const auto expected = Oracle(cases);
    // Has to be an ASSERT: the loop and the closing checks index expected by case, and a failed
    // script run would send them past its end.
    ASSERT_EQ(expected.size(), cases.size());
    SHADERDX9MASTER* m = Material("m");
    for (size_t i = 0; i < cases.size(); ++i) {
        const UVCASE& c = cases[i];
        // Every field is set anew for each case because all cases share one material; a setting
        // left out here would carry over from the case before.
        m->SetLayersUVEffect(0, c.effect);
        m->SetFlipX(0, c.across);
        m->SetFlipY(0, c.down);
        m->SetFlipTime(0, c.flipTime);
        m->SetManualFrame(0, c.manualFrame);
        m->SetShifterScale(0, c.scale);
        m->SetShifterSpeed(0, c.speed);
        m->SetShifterBase(0, c.base);
        m->SetLayersAngSpeed(0, c.angSpeed);
        m->SetLayersAngOffset(0, c.angOffset);
        m->SetLayersWavePivot(0, c.pivot);
        m->SetLayersWaveScaleFrequency(0, c.scaleFrequency);
        m->SetLayersWaveScaleAmplitude(0, c.scaleAmplitude);
        m->SetLayersWaveShiftFrequency(0, c.shiftFrequency);
        m->SetLayersWaveShiftAmplitude(0, c.shiftAmplitude);
        m->SetLayersWaveRotationAng(0, c.rotationAng);
        m->SetLayersWaveRotationFrequency(0, c.rotationFrequency);
        // The layer's time comes from the game clock, as the material has been left in its default
        // time space.
        kernel.gameTime = c.t;
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        const SHADERCONSTANTS& k = object.draws.at(0).constants;
        // The 2D transform is split over two constants: the four components of g_textureTransform,
        // then x and y of g_textureTransformExt. The oracle prints its elements in this same
        // order; z and w hold the offsets along u and v.
        const float got[6] = {k.g_textureTransform[0].x, k.g_textureTransform[0].y, k.g_textureTransform[0].z,
                              k.g_textureTransform[0].w, k.g_textureTransformExt[0].x, k.g_textureTransformExt[0].y};
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(got[j], expected[i][size_t(j)], 1e-6) << c.what << " element " << j;
    }
    // The oracle's own figures for the named cases.
    EXPECT_NEAR(expected[0][4], 0.0, 1e-12); // no rotation at all
    // The angle is worked back from the elements that hold its sine and cosine. An offset of 10 is
    // expected to turn the layer by 11 degrees, so this pins a figure that the setting alone would
    // not suggest.
    EXPECT_NEAR(std::atan2(expected[1][4], expected[1][0]) * 180.0 / M_PI, 11.0, 1e-6);
    // Speed 0.5 for 0.5 s moves the layer by 0.25.
    EXPECT_NEAR(expected[2][2], 0.25, 1e-9);
    // Speed 0.5 for 2 s moves it by 1.0, a whole texture, and the offset wraps back to 0.
    EXPECT_NEAR(expected[3][2], 0.0, 1e-9);
    // The flip time covers the whole book: 2 s over 8 frames is 0.25 s a frame, and 1.1 / 0.25 =
    // 4.4 falls in frame 4. With four frames across that is row 1 of 2, hence a v offset of 0.5.
    EXPECT_NEAR(expected[4][3], 0.5, 1e-9); // frame 4 of 4 x 2: second row, first column
}

TEST_F(MATERIALRENDERTEST, TimeSpaceChoosesTheClockAndAddressModesComeFromTheTexture)
{
    SHADERDX9MASTER* m = Textured();
    m->SetShifterSpeed(0, VECTOR2(0.25f, 0));
    // The two clocks differ so that the offset tells which one was read: speed 0.25 gives 0.25
    // after 1 s of game time and 0.75 after 3 s of real time.
    kernel.gameTime = 1.0f;
    kernel.realTime = 3.0f;
    for (int32_t space : {0, 1}) {
        m->SetTimeSpace(space);
        object.draws.clear();
        m->Render(&object, 1.0f);
        EXPECT_FLOAT_EQ(object.draws.at(0).constants.g_textureTransform[0].z, space == 0 ? 0.25f : 0.75f);
    }
    // A colour texture clamped to its border gives its colour as the border; another kind black.
    TEXTUREMASTER* t = m->GetLayerTexture(0);
    t->SetUVAddressX(RENDERERDX9::ADDRESS_BORDER);
    t->SetColor(RGB(10, 20, 30));
    g_log->Clear();
    m->Render(&object, 1.0f);
    // Records that the border colour was sent at all; without it the check inside the loop would
    // pass when no such call was made.
    bool border = false;
    for (const D3DRECORD& r : Calls({"SetSamplerState"}))
        if (r.args[0] == 0 && r.args[1] == D3DSAMP_BORDERCOLOR) {
            border = true;
            // The mask drops the alpha byte. 10, 20 and 30 are 0x0A, 0x14 and 0x1E, so red sits in
            // the highest of the three remaining bytes.
            EXPECT_EQ(r.args[2] & 0xFFFFFF, 0x0A141E);
        }
    EXPECT_TRUE(border);
}

// ---- Composite ----

TEST_F(MATERIALRENDERTEST, CompositeLayersSetSourcesBlendBitsAndOptions)
{
    ColorTexture("t");
    ColorTexture("u");
    struct ROW {
        int32_t blend0, blend1;
        uint32_t bits;
    };
    // The two layers have separate sets of bits. On layer 0 an alpha blend gives the same bit as
    // replace, whereas layer 1 has a bit of its own for it. Dot3 on layer 0 gives no layer 0 bit,
    // so only the bit of layer 1 is left in the last row.
    const ROW rows[] = {
        {SHADERMASTER::LAYER_ADD, SHADERMASTER::LAYER_ADD, KEY_PIXELOPTION2 | KEY_COMPOSITE_L1_ADD},
        {SHADERMASTER::LAYER_MULTIPLY, SHADERMASTER::LAYER_MULTIPLY, KEY_PIXELOPTION3 | KEY_COMPOSITE_L1_MULTIPLY},
        {SHADERMASTER::LAYER_MULTIPLY2X, SHADERMASTER::LAYER_MULTIPLY2X,
         KEY_COMPOSITE_L0_MULTIPLY2X | KEY_COMPOSITE_L1_MULTIPLY2X},
        {SHADERMASTER::LAYER_REPLACE, SHADERMASTER::LAYER_REPLACE, KEY_COMPOSITE_L0_REPLACE | KEY_COMPOSITE_L1_REPLACE},
        {SHADERMASTER::LAYER_ALPHABLEND, SHADERMASTER::LAYER_ALPHABLEND,
         KEY_COMPOSITE_L0_REPLACE | KEY_COMPOSITE_L1_ALPHABLEND},
        {SHADERMASTER::LAYER_DOT3, SHADERMASTER::LAYER_ADD, KEY_COMPOSITE_L1_ADD},
    };
    // All the layer blend bits together. Masking with them makes the comparison strict: a bit left
    // over from the previous row fails it as surely as a missing one.
    const uint32_t blendBits = KEY_PIXELOPTION2 | KEY_PIXELOPTION3 | KEY_COMPOSITE_L0_MULTIPLY2X |
                               KEY_COMPOSITE_L0_REPLACE | KEY_COMPOSITE_L1_ADD | KEY_COMPOSITE_L1_MULTIPLY |
                               KEY_COMPOSITE_L1_MULTIPLY2X | KEY_COMPOSITE_L1_REPLACE | KEY_COMPOSITE_L1_ALPHABLEND;
    SHADERDX9MASTER* m = Material("m");
    m->SetLayers(2);
    m->SetLayersDiffuseName(0, "t");
    m->SetLayersDiffuseName(1, "u");
    Prepare(m);
    for (const ROW& row : rows) {
        m->SetLayersBlend(0, row.blend0);
        m->SetLayersBlend(1, row.blend1);
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        ASSERT_EQ(object.draws.size(), 1u) << row.blend0; // dot3 still draws
        const DRAWRECORD& d = object.draws[0];
        EXPECT_EQ(d.pixelKey.pixel & blendBits, row.bits) << row.blend0 << " " << row.blend1;
        // Goes with the second layer: it is expected in both keys here and is gone from the pixel
        // key further down, once the material is back to one layer.
        EXPECT_TRUE(d.pixelKey.pixel & KEY_PIXELOPTION1);
        EXPECT_TRUE(d.vertexKey.pixel & KEY_PIXELOPTION1);
        EXPECT_TRUE(d.pixelKey.pixel & KEY_MAP_DIFFUSE);
    }
    EXPECT_TRUE(Has(errors.Take(), "Unsuported layer blend mode on shader SHDR:m"));

    // A layer drawn from the material colour binds nothing on its stage and says so.
    m->SetLayersSource(1, SHADERMASTER::SOURCE_DIFFUSE);
    g_log->Clear();
    object.draws.clear();
    m->Render(&object, 1.0f);
    EXPECT_EQ(BoundStages().count(1), 0u);
    // One component per layer: y is layer 1, now coloured by the material, and x is layer 0, which
    // still reads its texture.
    EXPECT_EQ(object.draws.at(0).constants.g_compositePixelOptions.y, 1.0f);
    EXPECT_EQ(object.draws.at(0).constants.g_compositePixelOptions.x, 0.0f);

    m->SetLayers(1);
    m->SetRimFading(4);
    m->SetBlackPointFade(true);
    object.draws.clear();
    m->Render(&object, 1.0f);
    const DRAWRECORD& d = object.draws.at(0);
    EXPECT_FALSE(d.pixelKey.pixel & KEY_PIXELOPTION1);
    EXPECT_TRUE(d.pixelKey.pixel & KEY_RIM_FADING);
    EXPECT_TRUE(d.pixelKey.pixel & KEY_PIXELOPTION4);
    EXPECT_FLOAT_EQ(d.constants.g_RimFading.x, 4.0f);
    // y holds the reciprocal of the rim fading value, 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(d.constants.g_RimFading.y, 0.25f);
    // Gives back the Acquire made by Prepare.
    m->Release();
}

TEST_F(MATERIALRENDERTEST, AlphaTestingConstantFollowsTextureAlphaAndBlend)
{
    // x is 0 without texture alpha, 1 when the texture has alpha under normal blending, and 2 for
    // both additive blends whatever the texture has.
    const struct {
        bool texture, alpha;
        int32_t blend;
        float x;
    } rows[] = {
        {false, false, SHADERMASTER::BLEND_BLEND, 0}, {true, false, SHADERMASTER::BLEND_BLEND, 0},
        {true, true, SHADERMASTER::BLEND_BLEND, 1},   {true, false, SHADERMASTER::BLEND_ADD, 2},
        {true, true, SHADERMASTER::BLEND_WEIGHTEDADD, 2},
    };
    int n = 0;
    for (const auto& row : rows) {
        // A new name for each row also gives each a texture of its own, so the alpha flag of one
        // row cannot reach the next.
        const std::string name = "m" + std::to_string(n++);
        SHADERDX9MASTER* m = row.texture ? Textured(name.c_str(), row.alpha) : Material(name.c_str());
        m->SetBlend(row.blend);
        object.draws.clear();
        m->Render(&object, 1.0f);
        // n has already moved on, so a failure that prints 1 is about the first row.
        EXPECT_EQ(object.draws.at(0).constants.g_PixelAlphaTesting.x, row.x) << n;
    }
}

TEST_F(MATERIALRENDERTEST, CompositeDrawsOncePerLightBatchAndOnceMoreForLines)
{
    SHADERDX9MASTER* m = Material("m");
    for (int32_t batches : {1, 3}) {
        for (bool lines : {false, true}) {
            renderer.lightBatches = batches;
            renderer.lightCalls.clear();
            m->SetRenderLines(lines);
            object.draws.clear();
            ASSERT_TRUE(m->Render(&object, 1.0f));
            // The line draw comes on top of the light batches and is the last one: 3 batches with
            // lines give 4 draws.
            ASSERT_EQ(object.draws.size(), size_t(batches + (lines ? 1 : 0))) << batches << lines;
            EXPECT_EQ(object.draws.back().wireframe, lines);
            EXPECT_FALSE(renderer.wireframe);
            // The line draw asks for no lights of its own, so the number of light calls equals the
            // number of batches with or without lines.
            ASSERT_EQ(renderer.lightCalls.size(), size_t(batches));
            // The first batch is asked for with blend 0 and each later one with 1, as those are
            // added to what the first has drawn.
            for (int32_t b = 0; b < batches; ++b)
                EXPECT_EQ(renderer.lightCalls[size_t(b)].blend, b == 0 ? 0 : 1);
        }
    }
}

TEST_F(MATERIALRENDERTEST, AddWithPixelFogDrawsBlackFogAndGivesTheColourBack)
{
    SHADERDX9MASTER* m = Material("m");
    m->SetBlend(SHADERMASTER::BLEND_ADD);
    renderer.fogEnabled = true;
    renderer.SetOptionValue(OPT_FOG, 1);
    // No channel is 0, so a black fog colour in the record must come from the material and not
    // from the renderer's own setting.
    renderer.fogColor = VECTOR4(0.5f, 0.25f, 1.0f, 1.0f);
    renderer.SetFogColor(nullptr);
    // Two batches, so that the second record shows how a light batch is drawn after the first,
    // fogged draw.
    renderer.lightBatches = 2;
    ASSERT_TRUE(m->Render(&object, 1.0f));
    ASSERT_EQ(object.draws.size(), 2u);
    const DRAWRECORD& first = object.draws[0];
    EXPECT_TRUE(first.pixelKey.light & KEY_PIXEL_FOG);
    EXPECT_TRUE(first.vertexKey.light & KEY_PIXEL_FOG);
    EXPECT_EQ(first.constants.g_pixelFogColor.x, 0.0f);
    EXPECT_EQ(first.constants.g_pixelFogColor.z, 0.0f);
    // The light batches draw without fog; afterwards the renderer has its fog and colour back.
    EXPECT_FALSE(object.draws[1].pixelKey.light & KEY_PIXEL_FOG);
    EXPECT_FALSE(object.draws[1].fogEnabled);
    EXPECT_TRUE(renderer.fogEnabled);
    // Both the override mark and the constant have to be back; otherwise the next material would
    // draw with black fog.
    EXPECT_FALSE(renderer.fogColorOverridden);
    EXPECT_FLOAT_EQ(renderer.GetShaderConstants()->g_pixelFogColor.y, 0.25f);
}

// ---- MultiLayer ----

class MULTILAYERDRAWTEST : public MATERIALRENDERTEST {
protected:
    // A MultiLayer material with all eight maps set and loaded. It comes back acquired, so each
    // test that calls it has to Release it. Textures already present are reused, which allows more
    // than one call in a test.
    SHADERDX9MASTER* Multi()
    {
        for (const char* t : {"diffuse", "env", "mask", "light", "normal", "shine", "glow", "diffuse2"})
            if (!textures->FindMaster(t))
                ColorTexture(t);
        SHADERDX9MASTER* m = Material("multi");
        m->SetType(SHADERMASTER::TYPE_MULTILAYER);
        m->SetMultilayerDiffuse("diffuse");
        m->SetMultilayerEnvTexture("env");
        m->SetMultilayerEnvTextureMask("mask");
        m->SetMultilayerLightMapTexture("light");
        m->SetMultilayerNormalTexture("normal");
        m->SetMultilayerSpecularMap("shine");
        m->SetMultilayerEmissiveMap("glow");
        m->SetMultilayerDiffuse2("diffuse2");
        Prepare(m);
        return m;
    }
};

TEST_F(MULTILAYERDRAWTEST, MapsBindOnTheirStagesWithTheirBitsAndPassGates)
{
    SHADERDX9MASTER* m = Multi();
    RENDERPASS pass;
    struct ROW {
        bool pass, lighting;
        int32_t ppl, specular, env;
        std::set<int64_t> stages;
        uint32_t lightBits, pixelBits;
    };
    // Every map bit a fully equipped material can show. The rows are written as this set less what
    // their gates remove.
    const uint32_t all = KEY_MAP_DIFFUSE | KEY_MAP_LIGHTMAP | KEY_MAP_SPECULAR | KEY_MAP_ENVIROMENT |
                         KEY_MAP_ENVIROMENTGLOSS | KEY_MAP_EMISSIVE;
    const uint32_t noEnv = all & ~(KEY_MAP_ENVIROMENT | KEY_MAP_ENVIROMENTGLOSS);
    // The options gate maps only while a pass is current: the first row has them all at 0 and
    // still binds everything. Within a pass, option env governs stages 1 and 2, specular stage 4,
    // and ppl stage 6. Without lighting, stages 4 and 6 go with or without a pass.
    const ROW rows[] = {
        {false, true, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 10}, KEY_PERPIXEL_LIGHTING, all},
        {true, true, 1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 10}, KEY_PERPIXEL_LIGHTING, all},
        {true, true, 0, 1, 0, {0, 3, 4, 5, 10}, 0, noEnv},
        {true, true, 1, 0, 1, {0, 1, 2, 3, 5, 6, 10}, KEY_PERPIXEL_LIGHTING, all & ~KEY_MAP_SPECULAR},
        {false, false, 1, 1, 1, {0, 1, 2, 3, 5, 10}, KEY_NON_LIGHTED, all & ~KEY_MAP_SPECULAR},
        {true, false, 1, 1, 1, {0, 1, 2, 3, 5, 10}, KEY_NON_LIGHTED, all & ~KEY_MAP_SPECULAR},
    };
    for (const ROW& row : rows) {
        renderer.SetOptionValue(OPT_PPL, row.ppl);
        renderer.SetOptionValue(OPT_SPECULAR, row.specular);
        renderer.SetOptionValue(OPT_ENVIROMENT, row.env);
        renderer.SetCurrentPass(row.pass ? &pass : nullptr);
        m->SetLighting(row.lighting);
        // Textures already bound by the row before would otherwise not be sent again, and
        // BoundStages sees only the calls made since the log was cleared.
        renderer.ResetStateCache();
        g_log->Clear();
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        const DRAWRECORD& d = object.draws.at(0);
        const std::string what = std::to_string(row.pass) + std::to_string(row.lighting) + std::to_string(row.ppl) +
                                 std::to_string(row.specular) + std::to_string(row.env);
        EXPECT_EQ(BoundStages(), row.stages) << what;
        EXPECT_EQ(d.pixelKey.light & (KEY_PERPIXEL_LIGHTING | KEY_NON_LIGHTED), row.lightBits) << what;
        EXPECT_EQ(d.pixelKey.pixel & all, row.pixelBits) << what;
        // The vertex key repeats the map bits in its own pixel word. Diffuse is masked out on both
        // sides, so this says nothing about that bit.
        EXPECT_EQ(d.vertexKey.pixel & all & ~KEY_MAP_DIFFUSE, row.pixelBits & ~KEY_MAP_DIFFUSE) << what;
        EXPECT_TRUE(d.pixelKey.pixel & KEY_PIXELOPTION3) << what; // second diffuse with the light map
    }
    // The renderer holds a pointer to the local pass, which is gone when the test ends.
    renderer.SetCurrentPass(nullptr);
    m->Release();
}

TEST_F(MULTILAYERDRAWTEST, ACubeEnvironmentAddsItsBitAndIsUnboundAfterTheDraw)
{
    SHADERDX9MASTER* m = Multi();
    TEXTUREMASTER* env = m->GetLayerTexture(1);
    env->AddRef(); // stays built while the material lets go of it
    ASSERT_NE(env->GetCurrentTexture(), nullptr);
    // The flag is put on the live texture by hand to make a cube of a plain colour texture; the
    // reference taken above keeps that very texture through the release that follows.
    env->GetCurrentTexture()->flags |= TEXTUREBASE::FLAG_CUBE;
    m->Release();
    Prepare(m); // the kind is decided when the textures are taken
    ASSERT_EQ(m->GetLayerTextureKind(1), SHADERMASTER::KIND_CUBE);
    g_log->Clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    EXPECT_TRUE(object.draws.at(0).pixelKey.pixel & KEY_MAP_ENVIROMENT_CUBE);
    EXPECT_TRUE(object.draws.at(0).vertexKey.pixel & KEY_MAP_ENVIROMENT_CUBE);
    const auto binds = Calls({"SetTexture"});
    bool unbound = false;
    // Keeps the outcome of the last call on stage 1: a bind after an unbind turns it false again,
    // so the stage must be empty once the draw is over.
    for (const D3DRECORD& r : binds)
        unbound = r.args[0] == 1 ? r.args[1] == 0 : unbound;
    EXPECT_TRUE(unbound);
    m->Release();
    env->ReleaseRef();
}

TEST_F(MULTILAYERDRAWTEST, TaperZPassAndExtraLightPasses)
{
    SHADERDX9MASTER* m = Multi();
    m->SetVertexTaperFactor(0.5f);
    m->SetVertexTaperMaxDist(3);
    m->SetVertexTaperOrigin(VECTOR3(1, 2, 3));
    // A direction of length 5 on purpose: the constant has to hold it normalised, as 0, 0.6, 0.8.
    // The w of the direction carries the taper factor, and the w of the origin the greatest
    // distance.
    m->SetVertexTaperDir(VECTOR3(0, 3, 4));
    m->SetZPassPlusColor(true);
    m->SetCameraLightColor(RGB(255, 0, 0));
    renderer.fogEnabled = true;
    renderer.SetOptionValue(OPT_FOG, 1);
    renderer.lightBatches = 2;
    g_log->Clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    ASSERT_EQ(object.draws.size(), 3u); // depth only, colour, one more light batch
    const DRAWRECORD& depth = object.draws[0];
    EXPECT_TRUE(depth.vertexKey.vertex & KEY_USE_TAPER);
    EXPECT_FLOAT_EQ(depth.constants.g_TaperOrigin.w, 3.0f);
    EXPECT_FLOAT_EQ(depth.constants.g_TaperDir.y, 0.6f);
    EXPECT_FLOAT_EQ(depth.constants.g_TaperDir.z, 0.8f);
    EXPECT_FLOAT_EQ(depth.constants.g_TaperDir.w, 0.5f);
    EXPECT_EQ(StateBeforeDraw(D3DRS_COLORWRITEENABLE, 0), 0);
    // The cast keeps the value at 4294967295; a plain -1 would mean that the state was not written
    // before that draw.
    EXPECT_EQ(StateBeforeDraw(D3DRS_COLORWRITEENABLE, 1), int64_t(0xFFFFFFFF));
    EXPECT_TRUE(object.draws[1].pixelKey.light & KEY_CAMERA_LIGHT);
    const DRAWRECORD& extra = object.draws[2];
    EXPECT_FALSE(extra.pixelKey.light & KEY_CAMERA_LIGHT);
    EXPECT_TRUE(extra.pixelKey.light & KEY_ADDITIVE_PIXEL_FOG);
    EXPECT_TRUE(extra.pixelKey.light & KEY_PIXEL_FOG);
    // In the extra batch the fog bit is in the pixel key alone, unlike the first draw of a
    // Composite material, where both keys carry it.
    EXPECT_FALSE(extra.vertexKey.light & KEY_PIXEL_FOG);
    // Light from the environment, light map and emissive map belongs to the first colour draw;
    // repeated in each extra batch it would be counted once per batch. Diffuse stays, since the
    // added lights still need the surface colour.
    const uint32_t cleared = KEY_MAP_ENVIROMENT | KEY_MAP_ENVIROMENTGLOSS | KEY_MAP_LIGHTMAP | KEY_MAP_EMISSIVE;
    EXPECT_EQ(extra.pixelKey.pixel & cleared, 0u);
    EXPECT_EQ(extra.vertexKey.pixel & cleared, 0u);
    EXPECT_TRUE(extra.pixelKey.pixel & KEY_MAP_DIFFUSE);
    EXPECT_TRUE(renderer.fogEnabled);
    m->Release();
}

// ---- Special, shadow map, post effects, pass programs ----

TEST_F(MATERIALRENDERTEST, SpecialNeedsBothNamesBindsSlotsInOrderAndHasNoFallback)
{
    SHADERDX9MASTER* m = Material("s");
    m->SetType(SHADERMASTER::TYPE_SPECIAL);
    // With just one of the two names set, Render answers false and draws nothing.
    m->SetVertexShader("fx/vs");
    EXPECT_FALSE(m->Render(&object, 1.0f));
    EXPECT_TRUE(object.draws.empty());

    auto [vs, ps] = Pair("fx/vs", "fx/ps");
    // The vertex program refuses every key while both programs have default options. That is the
    // setting in which a Composite material would share a default permutation and try again, so
    // the empty share list below shows that this path does not.
    vs->answer = false;
    vs->SetHasDefaultOptions(true);
    ps->SetHasDefaultOptions(true);
    ColorTexture("a");
    ColorTexture("b");
    m->SetPixelShader("fx/ps");
    m->SetSpecialDiffuseName(0, "a");
    m->SetSpecialDiffuseName(1, "b");
    m->SetSpecialDiffuseName(3, "a"); // after the empty slot 2: never bound
    m->SetSpecialVector2(VECTOR4(1, 2, 3, 4));
    m->SetSpecialColor1(RGB(255, 0, 51));
    Prepare(m);
    g_log->Clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    // The first empty slot ends the binding, so stage 3 is absent although slot 3 has a texture.
    EXPECT_EQ(BoundStages(), (std::set<int64_t>{0, 1}));
    // The draw goes on even though the vertex program had no permutation to give.
    ASSERT_EQ(object.draws.size(), 1u);
    // The numbered setters count from 1 and the constant arrays from 0: Vector2 lands in element 1
    // and Color1 in element 0.
    EXPECT_EQ(object.draws[0].constants.g_specialVector[1].z, 3.0f);
    EXPECT_FLOAT_EQ(object.draws[0].constants.g_specialColor[0].z, 0.2f);
    EXPECT_TRUE(vs->shares.empty()); // programs of the material: no default to fall to
    m->SetLighting(false);
    object.draws.clear();
    m->Render(&object, 1.0f);
    EXPECT_TRUE(object.draws.at(0).pixelKey.light & KEY_NON_LIGHTED);
    m->Release();
}

TEST_F(MATERIALRENDERTEST, ShadowMapModeKeepsTheLayoutBitsAndTheLightKind)
{
    SHADERDX9MASTER* m = Material("m");
    m->SetBloomFactor(1); // a pixel bit the mode drops
    renderer.renderingShadowMaps = true;
    renderer.SetVertexFormat(VF_LIGHTED3DTGSKIN);
    // A point light is the one kind the vertex key also has to know. The floating-point map uses
    // blend mode 3 and leaves the colour write state alone, which StateBeforeDraw reports as -1;
    // the other rows switch colour writes off.
    const struct {
        int32_t light;
        bool floating;
        uint32_t pixelLight, vertexLight;
        int32_t blend;
        int64_t colourWrite;
    } rows[] = {
        {FRAMELIGHT::DIRECTIONAL, false, KEY_LIGHT0_DIRECTIONAL, 0, 2, 0},
        {FRAMELIGHT::POINT, true, KEY_LIGHT0_POINT | KEY_SHADOWMAP_FLOAT, KEY_LIGHT0_POINT, 3, -1},
        {FRAMELIGHT::SPOT, false, KEY_LIGHT0_SPOT, 0, 2, 0},
    };
    for (const auto& row : rows) {
        renderer.shadowLightType = row.light;
        renderer.shadowMapFloat = row.floating;
        // Makes the third row send its colour write state again, even though the first row has
        // already set the same value.
        renderer.ResetStateCache();
        g_log->Clear();
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        ASSERT_EQ(object.draws.size(), 1u);
        const DRAWRECORD& d = object.draws[0];
        EXPECT_EQ(d.pixelKey.light, row.pixelLight) << row.light;
        EXPECT_EQ(d.pixelKey.pixel, 0u);
        EXPECT_EQ(d.vertexKey.light, row.vertexLight);
        // No bit above the low nine may be left in the vertex word.
        EXPECT_EQ(d.vertexKey.vertex & ~0x1FFu, 0u);
        EXPECT_EQ(d.blendMode, row.blend);
        EXPECT_EQ(StateBeforeDraw(D3DRS_COLORWRITEENABLE, 0), row.colourWrite) << row.light;
    }
    renderer.renderingShadowMaps = false;
}

// Each vertex drawn into a shadow map is placed by the current shadow light's camera.
TEST_F(MATERIALRENDERTEST, ShadowMapModePlacesVerticesThroughTheShadowLight)
{
    SHADERDX9MASTER* m = Material("m");
    LIGHTMASTER sun("sun", nullptr);
    sun.SetType(LIGHTMASTER::DIRECTIONAL);
    // Built on the light master above, so that one has to be declared first and outlive it.
    LIGHTRESOURCE light(&sun);
    CAMERA* camera = light.ShadowCamera();
    camera->cameraType = CAMERA::ORTHOGONAL;
    camera->SetPos(VECTOR3(2.0f, 9.0f, -4.0f));
    MATRIX4 world;
    // Moves the object through the fourth row, the convention for row vectors. The numbers are
    // uneven so that a transposed matrix or a swapped product would not give the same result.
    world.SetRow(3, 5.0f, -1.0f, 3.0f, 1.0f);
    renderer.GetShaderConstants()->g_matWorld = world;
    renderer.renderingShadowMaps = true;
    renderer.SetCurrentShadowLight(&light);
    object.draws.clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    // The light is a local, so the renderer has to let go of it before the test ends.
    renderer.SetCurrentShadowLight(nullptr);
    renderer.renderingShadowMaps = false;
    ASSERT_EQ(object.draws.size(), 1u);
    const MATRIX4& vp = camera->GetViewProjectionMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double e = 0.0;
            // World comes first in the product. The last row, for one, is 5 times row 0 of the
            // camera matrix, minus row 1, plus 3 times row 2, plus row 3. Summing in double keeps
            // the test's own rounding well below the tolerance.
            for (int k = 0; k < 4; ++k)
                e += double(world.At(r, k)) * double(vp.At(k, c));
            EXPECT_NEAR(object.draws[0].constants.g_matTextureProjection.At(r, c), e, 1e-5) << r << c;
        }
    m->Release();
}

TEST_F(MATERIALRENDERTEST, PostEffectModesUseTheirProgramsAndBits)
{
    // Each mode has a pair of its own, so the program seen at the draw tells which mode the
    // material took.
    auto bloom = Pair("bloom/bloom_vs", "bloom/bloom_ps");
    auto blur = Pair("focusblur/blur_vs", "focusblur/blur_ps");
    auto both = Pair("bloom3/focus_vs", "bloom3/focus_ps");
    SHADERDX9MASTER* m = Textured("m", true);
    renderer.bloomStrength = 1.0f;
    renderer.SetOptionValue(OPT_BLOOM, 1);
    renderer.SetOptionValue(OPT_FOCUSBLUR, 1);
    // The two single modes set no option bits; the combined one sets two in the pixel key and two
    // in the vertex key.
    const struct {
        int32_t mode;
        TESTPROGRAM* vs;
        uint32_t pixelBits, vertexBits;
    } rows[] = {
        {RENDERPASS::MODE_BLOOMING, bloom.first, 0, 0},
        {RENDERPASS::MODE_FOCUSBLUR, blur.first, 0, 0},
        {RENDERPASS::MODE_BLOOMANDFOCUSBLUR, both.first, KEY_PIXELOPTION0 | KEY_PIXELOPTION1,
         KEY_VERTEXOPTION0 | KEY_VERTEXOPTION1},
    };
    for (const auto& row : rows) {
        renderer.passMode = row.mode;
        object.draws.clear();
        ASSERT_TRUE(m->Render(&object, 1.0f));
        ASSERT_EQ(object.draws.size(), 1u);
        const DRAWRECORD& d = object.draws[0];
        EXPECT_EQ(d.vertexProgram, row.vs) << row.mode;
        EXPECT_EQ(d.pixelKey.pixel, row.pixelBits);
        EXPECT_EQ(d.vertexKey.vertex & (KEY_VERTEXOPTION0 | KEY_VERTEXOPTION1), row.vertexBits);
        // The texture was given alpha, so alpha testing stays on in the post-effect modes just as
        // in a normal draw.
        EXPECT_EQ(d.constants.g_PixelAlphaTesting.x, 1.0f);
    }
    renderer.passMode = 0;
}

TEST_F(MATERIALRENDERTEST, PassProgramModeFiltersAndHonoursTheTextureRequirement)
{
    auto [vs, ps] = Pair("pass/vs", "pass/ps");
    RENDERPASS pass;
    pass.SetVertexShader("pass/vs");
    pass.SetPixelShader("pass/ps");
    pass.SetAddAlphaBlending(RENDERPASS::BLEND_DISABLED);
    renderer.SetCurrentPass(&pass);
    renderer.passMode = RENDERPASS::MODE_SPECIAL;
    // Three kinds to filter: a texture without alpha, one with alpha, and no texture at all. The
    // separate names keep the two textures apart, so the flag of one does not change the other.
    SHADERDX9MASTER* opaque = Textured("opaque", false);
    SHADERDX9MASTER* seeThrough = Textured("alpha", true);
    SHADERDX9MASTER* bare = Material("bare");
    struct ROW {
        SHADERDX9MASTER* material;
        int32_t blend, filter, requirement;
        float opacity;
        bool drawn, bound;
    };
    // Filter 0 takes what it is given. Filter 1 turns away texture alpha, additive blending and
    // the opacity of -1. Filter 2 takes only what is see-through, by texture alpha or by an
    // opacity of 0.5. With requirement 0 a drawn texture is bound, with 1 it is not, and with 2
    // only if it has alpha.
    const ROW rows[] = {
        {opaque, SHADERMASTER::BLEND_BLEND, 0, 0, 1, true, true},
        {seeThrough, SHADERMASTER::BLEND_BLEND, 1, 0, 1, false, false},
        {opaque, SHADERMASTER::BLEND_ADD, 1, 0, 1, false, false},
        {opaque, SHADERMASTER::BLEND_BLEND, 1, 0, -1, false, false},
        {opaque, SHADERMASTER::BLEND_BLEND, 1, 1, 1, true, false},
        {opaque, SHADERMASTER::BLEND_BLEND, 2, 0, 1, false, false},
        {bare, SHADERMASTER::BLEND_BLEND, 2, 0, 1, false, false},
        {seeThrough, SHADERMASTER::BLEND_BLEND, 2, 2, 1, true, true},
        {opaque, SHADERMASTER::BLEND_BLEND, 2, 2, 0.5f, true, false},
        {opaque, SHADERMASTER::BLEND_ADD, 0, 0, 1, true, true},
    };
    for (const ROW& row : rows) {
        row.material->SetBlend(row.blend);
        pass.SetRenderFilter(row.filter);
        pass.SetRequiresDiffuseTexture(row.requirement);
        renderer.ResetStateCache();
        g_log->Clear();
        object.draws.clear();
        const std::string what = std::string(row.material->ShortName()) + " " + std::to_string(row.filter) + " " +
                                 std::to_string(row.requirement) + " " + std::to_string(row.opacity);
        // A material the filter turns away still counts as handled and answers true.
        EXPECT_TRUE(row.material->Render(&object, row.opacity)) << what;
        ASSERT_EQ(object.draws.size(), row.drawn ? 1u : 0u) << what;
        EXPECT_EQ(BoundStages().count(0), row.bound ? 1u : 0u) << what;
        // Nothing was recorded for a filtered row, so the checks below would index an empty list.
        if (!row.drawn)
            continue;
        EXPECT_EQ(object.draws[0].vertexProgram, vs) << what;
        EXPECT_EQ(object.draws[0].pixelProgram, ps) << what;
        // With blending disabled on the pass, additive materials use mode 1 here, not the 6 they
        // get in a normal draw.
        EXPECT_EQ(object.draws[0].blendMode, row.blend == SHADERMASTER::BLEND_ADD ? 1 : 2) << what;
    }
    renderer.SetCurrentPass(nullptr);
    renderer.passMode = 0;
}

// ---- programs ----

TEST_F(MATERIALRENDERTEST, MissingProgramsAreReportedAndTheDrawGoesOn)
{
    // Removes one half of the pair only. The message names both programs, so it alone does not
    // tell which of them was absent.
    programs->UnloadMaster(programs->FindMaster("composite/ps"));
    SHADERDX9MASTER* m = Material("m");
    ASSERT_TRUE(m->Render(&object, 1.0f));
    EXPECT_EQ(object.draws.size(), 1u);
    EXPECT_TRUE(Has(errors.Take(), "SHADERMASTER::_RenderCompositeType> could not set vs/ps: composite/vs composite/ps"));
}

TEST_F(MATERIALRENDERTEST, AFailingProgramFallsToTheDefaultPermutations)
{
    auto* vs = dynamic_cast<TESTPROGRAM*>(programs->FindMaster("composite/vs"));
    auto* ps = dynamic_cast<TESTPROGRAM*>(programs->FindMaster("composite/ps"));
    ASSERT_TRUE(vs && ps);
    vs->answer = false;
    // Different default words on each side, so the keys shared from can be told apart: 0x9 must
    // arrive in the vertex word and 0x2 in the pixel word, with the rest 0.
    vs->SetVertex(0x9);
    ps->SetPixel(0x2);
    SHADERDX9MASTER* m = Material("m");
    // Without default options on both: one try only.
    vs->SetHasDefaultOptions(true);
    m->Render(&object, 1.0f);
    // The fallback needs default options on both programs. With the vertex side alone marked, the
    // refusal stands after one question.
    EXPECT_EQ(vs->asked.size(), 1u);
    EXPECT_TRUE(vs->shares.empty());
    ps->SetHasDefaultOptions(true);
    vs->asked.clear();
    ps->asked.clear();
    object.draws.clear();
    m->Render(&object, 1.0f);
    // The first question is refused, the default permutation is then shared to the wanted key, and
    // the second question finds it there.
    ASSERT_EQ(vs->asked.size(), 2u); // both tries
    EXPECT_EQ(ps->asked.size(), 2u);
    ASSERT_EQ(vs->shares.size(), 1u);
    EXPECT_EQ(vs->shares[0].first, (SHADERKEY{0, 0, 0x9, 0}));
    EXPECT_EQ(vs->shares[0].second, renderer.VertexShaderKey());
    // The pair falls back together: the pixel program answered at once, yet it is asked twice and
    // gets a share as well.
    ASSERT_EQ(ps->shares.size(), 1u);
    EXPECT_EQ(ps->shares[0].first, (SHADERKEY{0, 0x2, 0, 0}));
    EXPECT_EQ(object.draws.at(0).vertexProgram, vs);

    // The pixel side alone missing its permutation falls back the same way.
    vs->answer = true;
    ps->answer = false;
    // The earlier fallback has left the wanted key in the pixel program's shared set; unless it is
    // emptied the program would answer despite the flag and no fallback would start.
    ps->shared.clear();
    vs->shares.clear();
    ps->shares.clear();
    ps->asked.clear();
    // Takes off the pair the last draw has set, so that the next draw has to ask both programs for
    // their permutations again.
    renderer.UnSetShaders();
    object.draws.clear();
    m->Render(&object, 1.0f);
    EXPECT_EQ(ps->asked.size(), 2u) << "both tries";
    ASSERT_EQ(ps->shares.size(), 1u);
    EXPECT_EQ(ps->shares[0].second, renderer.PixelShaderKey());
    EXPECT_EQ(object.draws.at(0).pixelProgram, ps);
}

// The pair is found by name at its path's first draw and kept by id after it: renamed away,
// the programs still draw and nothing is reported.
TEST_F(MATERIALRENDERTEST, ProgramsAreLookedUpByNameOnceAPath)
{
    SHADERDX9MASTER* m = Material("m");
    // This first draw does the lookup by name, so it has to come before the renaming.
    ASSERT_TRUE(m->Render(&object, 1.0f));
    auto* vs = dynamic_cast<TESTPROGRAM*>(programs->FindMaster("composite/vs"));
    auto* ps = dynamic_cast<TESTPROGRAM*>(programs->FindMaster("composite/ps"));
    ASSERT_TRUE(vs && ps);
    vs->SetName("renamed/vs");
    ps->SetName("renamed/ps");
    // Confirms that a lookup by name would now fail; otherwise the second draw would prove nothing
    // about the kept ids.
    ASSERT_EQ(programs->FindMaster("composite/ps"), nullptr);
    object.draws.clear();
    ASSERT_TRUE(m->Render(&object, 1.0f));
    ASSERT_EQ(object.draws.size(), 1u);
    EXPECT_EQ(object.draws[0].vertexProgram, vs);
    EXPECT_EQ(object.draws[0].pixelProgram, ps);
    // A second lookup would have left the "could not set vs/ps" message here.
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MATERIALRENDERTEST, OverrideProgramsGiveOneDraw)
{
    auto over = Pair("override/vs", "override/ps");
    renderer.SetOverrideShaders(over.first, over.second);
    SHADERDX9MASTER* m = Material("m");
    // Lines and three light batches would give a Composite material four draws; with override
    // programs in place both are passed over and one draw remains.
    m->SetRenderLines(true);
    renderer.lightBatches = 3;
    ASSERT_TRUE(m->Render(&object, 1.0f));
    ASSERT_EQ(object.draws.size(), 1u);
    EXPECT_EQ(object.draws[0].vertexProgram, over.first);
    EXPECT_EQ(object.draws[0].pixelProgram, over.second);
    renderer.SetOverrideShaders(nullptr, nullptr);
}

} // namespace

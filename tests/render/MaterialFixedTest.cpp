// Materials on a device without programs: DX7DontRender, substitute chains (with the repeat that
// would never end), the fixed-function Composite stage states and the MultiLayer passes.
#include "MaterialDrawFixture.h"

#include <map>

using namespace vossik;
using namespace dx9test;

namespace {

// Each test sets up materials by name, renders them into one recording object and then compares
// two records: the draws the object received and the device calls kept in the log. SetUp leaves
// the shader version at 0, so a test that needs programs raises it itself. Both records grow until
// they are cleared, so a test clears them just before the render it wants to measure.
class FIXEDTEST : public MATERIALDRAWTEST {
protected:
    void SetUp() override
    {
        MATERIALDRAWTEST::SetUp();
        // Set after the base SetUp, so the 0 stands whatever version the base chose.
        renderer.caps[CAP_SHADERVERSION] = 0;
    }
    // The last value of each (stage, state) set since the last Clear.
    std::map<std::pair<int64_t, int64_t>, int64_t> StageStates() const
    {
        // Keyed by (stage, state); a later call overwrites an earlier one, which leaves what the
        // device holds when the draw is over.
        std::map<std::pair<int64_t, int64_t>, int64_t> out;
        for (const D3DRECORD& r : Calls({"SetTextureStageState"}))
            out[{r.args[0], r.args[1]}] = r.args[2];
        return out;
    }
    int64_t LastTextureFactor() const
    {
        // Stays -1 when no texture factor was set, and the table of stage states uses that as its
        // "not touched" value.
        int64_t v = -1;
        for (const auto& s : RenderStates())
            if (s.first == D3DRS_TEXTUREFACTOR)
                v = s.second;
        return v;
    }
    RECORDINGOBJECT object{renderer};
};

TEST_F(FIXEDTEST, WithoutProgramsTheMaterialDrawsItselfOnlyThroughASubstitute)
{
    SHADERDX9MASTER* plain = Material("plain");
    SHADERDX9MASTER* silent = Material("silent");
    silent->SetDX7DontRender(true);
    // Has the same settings as "plain", which is refused when rendered directly; reached through
    // "user" it draws.
    Material("stand");
    SHADERDX9MASTER* user = Material("user");
    user->SetDX7Shader("stand");
    SHADERDX9MASTER* lost = Material("lost");
    lost->SetDX7Shader("nowhere");
    // The result and the draw count are checked apart: "silent" succeeds with no draw, while
    // "plain" also draws nothing but fails.
    const struct {
        SHADERDX9MASTER* material;
        bool result;
        size_t draws;
    } rows[] = {{plain, false, 0}, {silent, true, 0}, {user, true, 1}, {lost, false, 0}, {lost, false, 0}};
    for (const auto& row : rows) {
        object.draws.clear();
        // Drops earlier reports, so the check below sees those of this row alone.
        errors.Take();
        EXPECT_EQ(row.material->Render(&object, 1.0f), row.result) << row.material->ShortName();
        EXPECT_EQ(object.draws.size(), row.draws) << row.material->ShortName();
        // A substitute that cannot be found is looked for, and reported, at every draw.
        EXPECT_EQ(Has(errors.Take(), "SHADERDX9MASTER::Render> Could not retrieve dx7shader"), row.material == lost);
    }
    // With programs DX7DontRender changes nothing.
    renderer.caps[CAP_SHADERVERSION] = 2;
    object.draws.clear();
    EXPECT_TRUE(silent->Render(&object, 1.0f));
    EXPECT_EQ(object.draws.size(), 1u);
}

TEST_F(FIXEDTEST, AChainBackToAMaterialOnItIsReportedNotFollowed)
{
    SHADERDX9MASTER* a = Material("a");
    SHADERDX9MASTER* b = Material("b");
    SHADERDX9MASTER* c = Material("c");
    a->SetDX7Shader("b");
    b->SetDX7Shader("c");
    c->SetDX7Shader("a");
    // The ring is entered at each of its three members, since the way back to the start must be
    // noticed wherever the chain begins.
    for (SHADERDX9MASTER* m : {a, b, c}) {
        object.draws.clear();
        EXPECT_FALSE(m->Render(&object, 1.0f));
        EXPECT_TRUE(object.draws.empty());
        EXPECT_TRUE(Has(errors.Take(), "SHADERDX9MASTER::Render> Could not retrieve dx7shader"));
    }
    c->SetDX7Shader("");
    object.draws.clear();
    EXPECT_TRUE(a->Render(&object, 1.0f)); // a to b to c, which draws
    EXPECT_EQ(object.draws.size(), 1u);
}

TEST_F(FIXEDTEST, CompositeStageStatesByLayerBlendAlphaSourceAndOpacity)
{
    ColorTexture("plain");
    ColorTexture("clear");
    constexpr int64_t MOD = D3DTOP_MODULATE, ADD = D3DTOP_ADD, MOD2 = D3DTOP_MODULATE2X, SEL1 = D3DTOP_SELECTARG1;
    constexpr int64_t TEX = D3DTA_TEXTURE, CUR = D3DTA_CURRENT, DIF = D3DTA_DIFFUSE, TF = D3DTA_TFACTOR;
    // The fields up to factor are the input, the rest the expected states of the stage numbered
    // like the layer. alpha says whether the layer's texture has an alpha channel.
    struct ROW {
        const char* what;
        int32_t layer, blend, source, alphaSources;
        bool alpha;
        float factor;
        int64_t colorOp, color1, color2, alphaOp, alpha1, alpha2, textureFactor;
    };
    // On stage 0 CURRENT is the vertex diffuse colour, so replace and add are expected to modulate
    // there, or the vertex colour would be lost or added. The opacity sits in the top byte of the
    // texture factor over white: 0.5 * 255 = 127.5 is cut to 127, giving 0x7FFFFFFF, and 0.25
    // gives 63, so 0x3FFFFFFF. "texture and vertex" expects no factor even at 0.5, because opacity
    // is not among its sources.
    const ROW rows[] = {
        {"replace on layer 0 modulates", 0, SHADERMASTER::LAYER_REPLACE, 0, 1, false, 1, MOD, TEX, CUR, SEL1, CUR, CUR,
         -1},
        {"replace on layer 1", 1, SHADERMASTER::LAYER_REPLACE, 0, 1, false, 1, SEL1, TEX, CUR, SEL1, CUR, CUR, -1},
        {"add on layer 1", 1, SHADERMASTER::LAYER_ADD, 0, 1, true, 1, ADD, TEX, CUR, MOD, CUR, TEX, -1},
        {"add on layer 0 modulates", 0, SHADERMASTER::LAYER_ADD, 0, 1, true, 1, MOD, TEX, CUR, MOD, CUR, TEX, -1},
        {"multiply2x", 0, SHADERMASTER::LAYER_MULTIPLY2X, 0, 1, false, 1, MOD2, TEX, CUR, SEL1, CUR, CUR, -1},
        {"texture and opacity", 0, SHADERMASTER::LAYER_MULTIPLY, 0, 1, true, 0.5f, MOD, TEX, CUR, MOD, TF, TEX,
         0x7FFFFFFF},
        {"texture and vertex", 0, SHADERMASTER::LAYER_MULTIPLY, 0, 2, true, 0.5f, MOD, TEX, CUR, MOD, CUR, TEX, -1},
        {"vertex and opacity", 0, SHADERMASTER::LAYER_MULTIPLY, 0, 0, true, 0.5f, MOD, TEX, CUR, MOD, TF, CUR,
         0x7FFFFFFF},
        {"faded without alpha", 0, SHADERMASTER::LAYER_MULTIPLY2X, 0, 1, false, 0.5f, MOD2, TEX, CUR, MOD, TF, CUR,
         0x7FFFFFFF},
        {"colour layer", 0, SHADERMASTER::LAYER_MULTIPLY, 1, 1, false, 1, MOD, DIF, CUR, MOD, DIF, CUR, -1},
        {"faded colour layer", 0, SHADERMASTER::LAYER_MULTIPLY, 1, 1, false, 0.25f, MOD, DIF, CUR, MOD, TF, CUR,
         0x3FFFFFFF},
    };
    for (const ROW& row : rows) {
        SHADERDX9MASTER* m = Material("m");
        m->SetLayers(2);
        m->SetLayersDiffuseName(0, row.alpha ? "clear" : "plain");
        // Both layers name the same texture, so the alpha given through layer 0 below also serves
        // the rows that test layer 1.
        m->SetLayersDiffuseName(1, row.alpha ? "clear" : "plain");
        m->SetLayersBlend(row.layer, row.blend);
        m->SetLayersSource(row.layer, row.source);
        m->SetDx7AlphaSources(row.alphaSources);
        Prepare(m);
        GiveAlpha(m->GetLayerTexture(0), row.alpha);
        // Cleared after the preparation, so only calls made by the draw are read back.
        g_log->Clear();
        object.draws.clear();
        // The qualified call skips the SHADERDX9MASTER override, which without programs refuses a
        // material that has no substitute.
        ASSERT_TRUE(m->SHADERMASTER::Render(&object, row.factor)) << row.what;
        auto states = StageStates();
        const int64_t s = row.layer;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_COLOROP))], row.colorOp) << row.what;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_COLORARG1))], row.color1) << row.what;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_COLORARG2))], row.color2) << row.what;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_ALPHAOP))], row.alphaOp) << row.what;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_ALPHAARG1))], row.alpha1) << row.what;
        EXPECT_EQ(states[std::make_pair(int64_t(s), int64_t(D3DTSS_ALPHAARG2))], row.alpha2) << row.what;
        // The stage after the last layer must be switched off, or states left there by another
        // draw would still be blended in. A stage never set reads as 0 from the map, which is not
        // D3DTOP_DISABLE, so the check fails then too.
        EXPECT_EQ(states[std::make_pair(int64_t(2), int64_t(D3DTSS_COLOROP))], D3DTOP_DISABLE) << row.what;
        EXPECT_EQ(LastTextureFactor(), row.textureFactor) << row.what;
        EXPECT_EQ(object.draws.size(), 1u);
        m->Release();
        // Unloading lets the next row create "m" afresh, without this row's blend and source.
        materials->UnloadMaster(m);
    }
}

TEST_F(FIXEDTEST, AFailingMaterialRecordIsReportedAndTheDrawGoesOn)
{
    SHADERDX9MASTER* stand = Material("stand");
    stand->SetRenderLines(true);
    SHADERDX9MASTER* user = Material("user");
    user->SetDX7Shader("stand");
    // Queued before the log is cleared; the error expected below relies on Clear keeping queued
    // results.
    g_log->QueueResult("SetMaterial", D3DERR_INVALIDCALL);
    g_log->Clear();
    EXPECT_TRUE(user->Render(&object, 1.0f));
    EXPECT_EQ(object.draws.size(), 2u); // and a wireframe one
    EXPECT_TRUE(Has(errors.Take(), "SHADERDX9RESOURCE::Apply> Error - could not set the shader"));
    // One call for two draws: the record is applied once and not tried again after the failure.
    EXPECT_EQ(Calls({"SetMaterial"}).size(), 1u);
}

TEST_F(FIXEDTEST, MultiLayerPassesInOrderWithTheirBlendsAndFogColours)
{
    renderer.caps[CAP_SHADERVERSION] = 2; // the normal and specular slots fill only with programs
    for (const char* t : {"diffuse", "env", "mask", "light", "glow"})
        ColorTexture(t);
    SHADERDX9MASTER* m = Material("multi");
    m->SetType(SHADERMASTER::TYPE_MULTILAYER);
    m->SetMultilayerDiffuse("diffuse");
    m->SetMultilayerEnvTexture("env");
    m->SetMultilayerEnvTextureMask("mask");
    m->SetMultilayerLightMapTexture("light");
    m->SetMultilayerEmissiveMap("glow");
    m->SetSpecularColor(RGB(255, 255, 255));
    m->SetSpecularPowerValue(4);
    Prepare(m);
    // Lowered only after Prepare has filled the slots, so the draw itself runs without programs.
    renderer.caps[CAP_SHADERVERSION] = 0;
    for (int32_t o : {OPT_SPECULAR, OPT_ENVIROMENT, OPT_LIGHTMAP, OPT_EMISSIVE})
        renderer.SetOptionValue(o, 1);
    renderer.fogColor = VECTOR4(0.5f, 0.5f, 0.5f, 1);
    renderer.SetFogColor(nullptr);
    ASSERT_TRUE(m->SHADERMASTER::Render(&object, 1.0f));
    // The base pass keeps the renderer's fog of 0.5 and the later ones replace it with 0 or 1.
    // These values are exact in a float, so plain equality is enough.
    const struct {
        const char* pass;
        int32_t blend;
        float fog;
    } passes[] = {{"base", 2, 0.5f}, {"specular", 6, 0}, {"environment", 6, 0}, {"light map", 4, 1}, {"emissive", 6, 0}};
    // An assertion, because the loop below indexes the draws by pass.
    ASSERT_EQ(object.draws.size(), std::size(passes));
    for (size_t i = 0; i < std::size(passes); ++i) {
        EXPECT_EQ(object.draws[i].blendMode, passes[i].blend) << passes[i].pass;
        EXPECT_EQ(object.draws[i].constants.g_pixelFogColor.x, passes[i].fog) << passes[i].pass;
    }
    // The last pass must give the fog colour back, or whatever is drawn next would inherit its 0.
    EXPECT_FALSE(renderer.fogColorOverridden);

    // Without the options only the base pass draws.
    for (int32_t o : {OPT_SPECULAR, OPT_ENVIROMENT, OPT_LIGHTMAP, OPT_EMISSIVE})
        renderer.SetOptionValue(o, 0);
    object.draws.clear();
    m->SHADERMASTER::Render(&object, 1.0f);
    EXPECT_EQ(object.draws.size(), 1u);
    m->Release();
}

} // namespace

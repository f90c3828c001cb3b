// The game material's aura draw: nothing changes unless the aura is on and the pass asks for it;
// then two more draws with the aura programs, first with the aura's values, then with zeros.
#include "../render/MaterialDrawFixture.h"

#include "game/look/RenderPassBC.h"
#include "game/look/ShaderBCMaster.h"

using namespace vossik;
using namespace dx9test;

namespace {

// Draws the same object with a plain graphics-layer material and with the game's aura material,
// and compares the device calls and recorded draws. SetUp fetches the aura's vertex and pixel
// program, which the second test expects on the added draws. LogOf starts each draw from the same
// renderer state, so two logs can be compared call by call. The renderer keeps the current pass
// between draws, so each test sets it first and clears it at the end.
class AURADRAWTEST : public MATERIALDRAWTEST {
protected:
    void SetUp() override
    {
        MATERIALDRAWTEST::SetUp();
        // SetUp runs before each test, so the runner is registered just when the lookup finds
        // none.
        if (FindRunnerByTypeName(SHADERBCMASTER::s_runner.typeName) < 0)
            RegisterRunner(SHADERBCMASTER::s_runner);
        aura = Pair("Aura/vs", "Aura/ps");
    }
    SHADERBCMASTER* GameMaterial(const char* name)
    {
        auto* m = new SHADERBCMASTER(name, materials);
        materials->AddMaster(m);
        return m;
    }
    // The device calls of one draw of m, from a forgotten state cache.
    std::vector<std::string> LogOf(SHADERMASTER* m, RECORDINGOBJECT& object)
    {
        // Without the reset, states left by the previous draw could be skipped as already set, and
        // two equal materials would give different logs.
        renderer.ResetStateCache();
        renderer.UnSetShaders();
        g_log->Clear();
        EXPECT_TRUE(m->Render(&object, 1.0f));
        return g_log->Calls();
    }
    std::pair<TESTPROGRAM*, TESTPROGRAM*> aura;
};

TEST_F(AURADRAWTEST, WithoutTheAuraOrItsPassTheGameMaterialDrawsAsTheGraphicsLayers)
{
    SHADERDX9MASTER* plain = Material("plain");
    SHADERBCMASTER* game = GameMaterial("game");
    for (SHADERMASTER* m : {static_cast<SHADERMASTER*>(plain), static_cast<SHADERMASTER*>(game)}) {
        m->SetBlend(SHADERMASTER::BLEND_ADD);
        m->SetRenderLines(true);
    }
    game->SetAuraLen(2);
    RENDERPASS enginePass;
    RENDERPASSBC quietPass;
    RENDERPASS* passes[] = {nullptr, &enginePass, &quietPass};
    for (bool enabled : {false, true})
        for (RENDERPASS* pass : passes) {
            game->SetAuraEnabled(enabled);
            renderer.SetCurrentPass(pass);
            RECORDINGOBJECT a{renderer}, b{renderer};
            // The reference is drawn again in each round because the pass is current for both
            // materials.
            const auto expected = LogOf(plain, a);
            EXPECT_EQ(LogOf(game, b), expected) << enabled;
            EXPECT_EQ(b.draws.size(), a.draws.size());
        }
    renderer.SetCurrentPass(nullptr);
}

TEST_F(AURADRAWTEST, AnAuraPassAddsTwoAuraDraws)
{
    SHADERBCMASTER* game = GameMaterial("game");
    game->SetAuraLen(1.5f);
    game->SetAuraColor(RGB(255, 0, 51));
    game->SetAuraOpacity(0.25f);
    game->SetAuraEnabled(true);
    game->SetCulling(SHADERMASTER::CULL_CLOCK);
    game->SetAlphaTest(30);
    game->SetZTest(false);
    RENDERPASSBC pass;
    pass.SetAuraPass(true);
    renderer.SetCurrentPass(&pass);
    renderer.SetSkinMatrixCount(2);
    RECORDINGOBJECT object{renderer};
    g_log->Clear();
    ASSERT_TRUE(game->Render(&object, 1.0f));
    ASSERT_EQ(object.draws.size(), 3u);
    // Draw 0 is the material's own. The aura draws must not inherit its settings: clockwise
    // culling, alpha reference 30 and the disabled depth test give way to no culling, -1 and an
    // enabled one.
    for (size_t i = 1; i < 3; ++i) {
        const DRAWRECORD& d = object.draws[i];
        EXPECT_EQ(d.vertexProgram, aura.first) << i;
        EXPECT_EQ(d.pixelProgram, aura.second) << i;
        EXPECT_EQ(d.cullMode, RENDERER::CULL_NONE) << i;
        EXPECT_EQ(d.alphaRef, -1) << i;
        EXPECT_EQ(d.blendMode, 2) << i;
        EXPECT_EQ(StateBeforeDraw(D3DRS_ZENABLE, i), 1) << i;
        EXPECT_EQ(d.vertexKey.vertex, uint32_t(KEY_USE_SKINMATRIX) | KEY_HAS_NORMAL) << i;
        EXPECT_EQ(d.pixelKey.vertex, KEY_HAS_NORMAL) << i;
        EXPECT_EQ(d.pixelKey.pixel, 0u) << i;
    }
    const SHADERCONSTANTS& first = object.draws[1].constants;
    EXPECT_FLOAT_EQ(first.g_specialVector[0].x, 1.5f);
    EXPECT_EQ(first.g_specialVector[0].y, 0.0f);
    // Colour and opacity arrive as complements: green 0 gives 1, blue 51 gives 204/255 and opacity
    // 0.25 gives 0.75. Full red would give 0, but 0.01 is expected.
    EXPECT_FLOAT_EQ(first.g_specialColor[0].x, 0.01f);
    EXPECT_FLOAT_EQ(first.g_specialColor[0].y, 1.0f);
    EXPECT_FLOAT_EQ(first.g_specialColor[0].z, 204.0f / 255.0f);
    EXPECT_FLOAT_EQ(first.g_specialColor[0].w, 0.75f);
    const SHADERCONSTANTS& second = object.draws[2].constants;
    for (float v : {second.g_specialVector[0].x, second.g_specialColor[0].x, second.g_specialColor[0].w})
        EXPECT_EQ(v, 0.0f);
    // Missing programs are reported under the aura's name; the draws go on.
    programs->UnloadMaster(aura.second);
    SHADERBCMASTER* other = GameMaterial("other");
    other->SetAuraEnabled(true);
    object.draws.clear();
    EXPECT_TRUE(other->Render(&object, 1.0f));
    EXPECT_EQ(object.draws.size(), 3u);
    EXPECT_TRUE(Has(errors.Take(), "SHADERBCMASTER::RenderAura> could not set vs/ps: Aura/vs Aura/ps"));
    // The pass is a local of this test, so the renderer must let go of it before it is destroyed.
    renderer.SetCurrentPass(nullptr);
    renderer.SetSkinMatrixCount(0);
}

} // namespace

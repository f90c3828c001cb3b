// The game's renderer on the recording back end: its callback names, the bloom's frame (targets,
// states, the level's values, every draw's target, textures, programs and constants), its simple
// path, the edge pass and the game's pass with its aura switches.
#include "../render/MaterialDrawFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/kernel/PluginFactoryTable.h"
#include "game/look/BloomBC.h"
#include "game/level/Level.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameTemplates.h"
#include "game/look/GridRender.h"
#include "game/look/RenderPassBC.h"
#include "game/look/Zuzarovazu.h"
#include "render/dx9/PassCallbacksDX9.h"

#include <cmath>
#include <cstdio>
#include <map>

using namespace vossik;
using namespace dx9test;

namespace {

// A level made the global one, as a map's level is on creation.
std::unique_ptr<LEVEL> GlobalLevel()
{
    // The caller owns the level. Tests change its fields through this pointer, and one resets it
    // to leave the bloom without a level.
    auto level = std::make_unique<LEVEL>();
    level->OnCreate();
    return level;
}

// The game's renderer, noting the constants and programs of every screen quad it draws.
class NOTINGRENDERER : public ZUZAROVAZU {
public:
    // A copy by value of what one draw used, because the constants block it is taken from is
    // filled again for the next draw.
    struct QUAD {
        VECTOR4 taps[9];
        VECTOR4 texel[3];
        VECTOR4 aux0, aux1;
        RESOURCEMASTER* vs = nullptr;
        RESOURCEMASTER* ps = nullptr;
    };
    // Takes its snapshot before passing the call on, when the constants and the current programs
    // are those of this very quad.
    void RenderScreenQuad() override
    {
        const SHADERCONSTANTS& b = *GetShaderConstants();
        QUAD q;
        std::copy(b.g_screenFilterValues, b.g_screenFilterValues + 9, q.taps);
        std::copy(b.g_texelSize, b.g_texelSize + 3, q.texel);
        q.aux0 = b.g_gpuAux[0];
        q.aux1 = b.g_gpuAux[1];
        q.vs = GetCurrentVertexProgram();
        q.ps = GetCurrentPixelProgram();
        quads.push_back(q);
        // The real draw still reaches the recording device, so entry i of quads and entry i of
        // Drawn() describe the same draw.
        ZUZAROVAZU::RenderScreenQuad();
    }
    // Grows until a test clears it; tests that look at one frame by index clear it before that
    // frame.
    std::vector<QUAD> quads;
};

// Where one draw went and what stages 0 to 5 held, read from the device log.
struct DRAWN {
    // Zero stands for a binding not seen in the log. Comparisons with Surface, Device and
    // BackBuffer use the same convention of addresses held as integers.
    int64_t target = 0;
    int64_t stages[6] = {};
};

// Compares exactly, without a tolerance, so expected values must be written with the same single
// precision arithmetic, such as 1 / 64.0f.
void ExpectV4(const VECTOR4& got, const VECTOR4& want, const char* what)
{
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.z, want.z) << what;
    EXPECT_EQ(got.w, want.w) << what;
}

// Puts the game's renderer, pass, game object and level around the material fixture, and gives the
// tests ways to read the device log back as draws and states.
class GAMERENDERERTEST : public MATERIALDRAWTEST {
protected:
    void SetUp() override
    {
        MATERIALDRAWTEST::SetUp();
        // A failed ASSERT leaves just the base's SetUp, not this one, so the failure has to be
        // asked for before going on.
        if (HasFatalFailure())
            return;
        // The game's renderer in place of the fixture's, on a fresh recording device.
        renderer.Release();
        Script();
        ASSERT_EQ(game.Init(), 0);
        // Written by hand after Init, so the tests run with this shader version whatever the
        // recording device reports.
        game.caps[CAP_SHADERVERSION] = 3;
        g_Renderer = &game;
        // The bloom keeps values of its first frame in state shared by its callbacks. Without
        // this, the 64 x 32 sizes of one test would still be used in another that works with 32 x
        // 32 targets.
        BLOOMBC::ForgetSharedState();
        for (const auto& [vs, ps] : {std::pair{"bloomBC/RenderSimpleScene_vs", "bloomBC/RenderSimpleScene_ps"},
                                     {"bloomBC/BrightFilter_vs", "bloomBC/BrightFilter_ps"},
                                     {"bloomBC/Scale_vs", "bloomBC/Scale_ps"},
                                     {"bloomBC/FinalCompose_vs", "bloomBC/FinalCompose_ps"}})
            Pair(vs, ps);
        game.SetCurrentPass(&pass);
        // The log and the errors are emptied last, so a test sees nothing of the set-up.
        g_log->Clear();
        errors.Take();
    }
    void TearDown() override
    {
        // Undone in reverse: the pass is detached and the game's renderer released, then the
        // global goes back to the fixture's renderer, which the base TearDown expects to find.
        game.SetCurrentPass(nullptr);
        game.Release();
        g_Renderer = &renderer;
        MATERIALDRAWTEST::TearDown();
    }
    // The fourteen targets, the scene w x h and the others at their scale of it.
    void BloomTargets(int32_t w, int32_t h)
    {
        // Divisors in the order of the target names. A 64 x 32 scene gives 32 x 16 at scale 2, 16
        // x 8 at scale 4 and 8 x 4 at scale 8.
        const int32_t scale[BLOOMBC::kTargetCount] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 2, 4, 4, 8, 8};
        for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i) {
            RENDERTOTEXTUREMASTER* t = Target(BLOOMBC::kTargetNames[i], float(w / scale[i]), float(h / scale[i]));
            t->AddPassUse();
        }
    }
    TEXTUREMASTER* Rtt(int32_t i) { return textures->GetRTTBitmap(BLOOMBC::kTargetNames[i]); }
    // Gives the colour surface's address in the form the log records for SetRenderTarget, or 0 if
    // the texture is missing or of another kind.
    static int64_t Surface(TEXTUREMASTER* t)
    {
        auto* base = t ? dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture()) : nullptr;
        return base ? int64_t(reinterpret_cast<intptr_t>(base->colorSurface)) : 0;
    }
    // The counterpart of Surface for reading: the texture address as SetTexture logs it.
    static int64_t Device(TEXTUREMASTER* t)
    {
        auto* m = dynamic_cast<TEXTUREDX9MASTER*>(t);
        return m ? int64_t(reinterpret_cast<intptr_t>(m->GetD3DTexture())) : 0;
    }
    static int64_t BackBuffer()
    {
        IDirect3DSurface9* s = nullptr;
        g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
        // GetBackBuffer adds a reference, which is given back at once. The address is used for
        // comparison alone and is never followed afterwards.
        if (s)
            s->Release();
        return int64_t(reinterpret_cast<intptr_t>(s));
    }
    // Every indexed draw since the log was cleared, with its target and stages.
    std::vector<DRAWN> Drawn() const
    {
        // Replays the log in order. Bindings stay in force until replaced, so each draw copies the
        // state gathered so far; one made before the log was cleared shows as 0.
        std::vector<DRAWN> out;
        DRAWN now;
        for (const D3DRECORD& r : g_log->Records()) {
            // Other render target slots are ignored; the draws are judged by slot 0.
            if (r.call == "SetRenderTarget" && r.args[0] == 0)
                now.target = r.args[1];
            else if (r.call == "SetTexture" && r.args[0] >= 0 && r.args[0] < 6)
                now.stages[r.args[0]] = r.args[1];
            else if (r.call == "DrawIndexedPrimitive")
                out.push_back(now);
        }
        return out;
    }
    // The last value each render state (or sampler state of a stage) took.
    std::map<int64_t, int64_t> LastStates(const char* call, int64_t stage = -1) const
    {
        // Later calls overwrite earlier ones in the map. Render state records hold state and
        // value, sampler records hold stage, state and value, hence the shifted arguments. A state
        // that was never set has no entry, and at() then throws.
        std::map<int64_t, int64_t> out;
        for (const D3DRECORD& r : Calls({call}))
            if (stage < 0)
                out[r.args[0]] = r.args[1];
            else if (r.args[0] == stage)
                out[r.args[1]] = r.args[2];
        return out;
    }
    void GiveLevel()
    {
        // Nearly every field gets a value of its own, so a mix-up between two of them changes a
        // checked constant; the ir fields differ from their ordinary partners for the same reason.
        level->focusBlurFactor = 0.25f;
        level->bloomSourceFactor = 0.75f;
        level->bloomFactor = 1.0f;
        level->bloomLightFilter = VECTOR3(0.3f, 0.6f, 0.1f);
        level->bloomThreshold = 0.5f;
        level->bloomBlurMean = 0.001f;
        level->bloomBlurMultiplier = 0.02f;
        level->bloomBlurDeviation = 0.01f;
        level->bloomBlurError = VECTOR4(0.5f, 0.25f, 1.5f, 2.0f);
        level->noiseFactor = 0.125f;
        level->irBloomFactor = 3.0f;
        level->irBloomThreshold = 0.9f;
        level->irNoiseFactor = 0.0625f;
    }

    NOTINGRENDERER game;
    RENDERPASSBC pass;
    // The game object the bloom reaches through g_AIGame; the level's values are copied into its
    // levelValues, where the tests read them.
    VERURE verure;
    std::unique_ptr<LEVEL> level = GlobalLevel();
};

// Names match whole and without regard to case: "bLoOm" makes the game's bloom, "blooms" makes
// nothing, and "bloom3" goes past the game to the platform's callback.
TEST_F(GAMERENDERERTEST, CallbackNamesGoToTheGameThenThePlatformThenTheEngine)
{
    const struct {
        const char* name;
        const char* type; // null: no callback
    } rows[] = {{"bloom", "BLOOMBC"},         {"BLOOM", "BLOOMBC"},          {"bLoOm", "BLOOMBC"},
                {"gridrender", "GRIDRENDER"}, {"GridRender", "GRIDRENDER"},  {"blooms", nullptr},
                {"bloom3", "RCBBLOOM3"},      {"renderscreen", "RCBRENDERSCREEN"}, {"", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The renderer hands over a new callback, which the test owns and deletes at the end of
        // each row.
        std::unique_ptr<RENDERPASSCALLBACK> made(game.CreateCallback(row.name, &pass));
        if (!row.type) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        const std::string type = std::string(row.type);
        // Each expected type is tested by a cast. The last branch takes whatever is not named
        // before it, so a new type in the rows needs a branch of its own.
        const bool matches = type == "BLOOMBC"           ? dynamic_cast<BLOOMBC*>(made.get()) != nullptr
                             : type == "GRIDRENDER"      ? dynamic_cast<GRIDRENDER*>(made.get()) != nullptr
                             : type == "RCBBLOOM3"       ? dynamic_cast<RCBBLOOM3*>(made.get()) != nullptr
                                                         : dynamic_cast<RCBRENDERSCREEN*>(made.get()) != nullptr;
        EXPECT_TRUE(matches);
        EXPECT_EQ(made->pass, &pass);
    }
}

// Follows one whole frame: fetching the targets, copying the level's values, ten draws and the
// states put back, then a second frame and the release of the targets.
TEST_F(GAMERENDERERTEST, BloomFrameDrawsTheChainFromTheLevelsValues)
{
    BloomTargets(64, 32);
    GiveLevel();
    // Wireframe is on so that both the switch to solid fill during the bloom and the return in
    // PostPass can be seen.
    game.wireframe = true;
    // Non-zero key bits, so the later check that the first program was asked for with an empty key
    // means something.
    game.vertexKey.light = 0x4;
    game.pixelKey.pixel = 0x8;
    // Placeholder planes that the frame must overwrite with those of the level values.
    game.SetFocusBlurValues(VECTOR4(1.0f, 2.0f, 3.0f, 4.0f));
    int32_t usesBefore[BLOOMBC::kTargetCount];
    for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i)
        usesBefore[i] = Rtt(i)->GetUseCount();
    {
        BLOOMBC bloom(&pass);
        // Construction fetches nothing; the targets are looked up in the first PrePass.
        EXPECT_FALSE(bloom.TargetsReady());
        g_log->Clear();
        ASSERT_TRUE(bloom.PrePass(&pass));
        EXPECT_TRUE(errors.Take().empty());

        // Targets: fetched in table order and held once.
        ASSERT_TRUE(bloom.TargetsReady());
        for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i) {
            EXPECT_EQ(bloom.GetTarget(i), Rtt(i)) << i;
            // One use per target, although several are read by more than one draw.
            EXPECT_EQ(Rtt(i)->GetUseCount(), usesBefore[i] + 1) << i;
        }
        // Level values copied, the Ir variants unused.
        const LEVELRENDERVALUES& v = verure.levelValues;
        EXPECT_EQ(v.bloomFactor, 1.0f);
        EXPECT_EQ(v.bloomThreshold, 0.5f);
        EXPECT_EQ(v.noiseFactor, 0.125f);
        ExpectV4(v.bloomLightFilter, VECTOR4(0.3f, 0.6f, 0.1f, 0.0f), "light filter");
        ExpectV4(v.bloomBlurError, level->bloomBlurError, "blur error");
        // The focus planes handed to the renderer's shader constants.
        ExpectV4(game.GetFocusBlurValues(), v.focusPlanes, "focus planes");
        ExpectV4(v.focusPlanes, VECTOR4(-5.0f, 0.0f, 10000.0f, 10005.0f), "planes without a blur target");

        // Full-screen states, drawn solid.
        const auto rs = LastStates("SetRenderState");
        EXPECT_EQ(rs.at(D3DRS_CULLMODE), D3DCULL_NONE);
        EXPECT_EQ(rs.at(D3DRS_ZENABLE), 0);
        EXPECT_EQ(rs.at(D3DRS_ZWRITEENABLE), 0);
        EXPECT_EQ(rs.at(D3DRS_FILLMODE), D3DFILL_SOLID);

        // Ten draws: where each went, what it read, which programs and constants.
        enum { SC = BLOOMBC::SCENE, BF = BLOOMBC::BRIGHTFILTER, D2 = BLOOMBC::DOWNSCALE2, D4 = BLOOMBC::DOWNSCALE4 };
        // Parallel tables, one column per draw: a bright filter, two downscales, three pairs of
        // blurs and the composition. The -1 stands for the back buffer, which has no entry among
        // the targets.
        const int32_t into[10] = {BF,  D2, D4, BLOOMBC::BLUR1H, BLOOMBC::BLUR1V, BLOOMBC::BLUR2H, BLOOMBC::BLUR2V,
                                  BLOOMBC::BLUR4H, BLOOMBC::BLUR4V, -1};
        const int32_t from[10] = {SC, BF, D2, BF, BLOOMBC::BLUR1H, D2, BLOOMBC::BLUR2H, D4, BLOOMBC::BLUR4H, SC};
        const std::vector<DRAWN> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 10u);
        // Both lists must have the same length before they are read side by side.
        ASSERT_EQ(game.quads.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[size_t(i)].target, into[i] < 0 ? BackBuffer() : Surface(Rtt(into[i])));
            EXPECT_EQ(drawn[size_t(i)].stages[0], Device(Rtt(from[i])));
        }
        // None of the eighth-size targets is drawn into, yet the composition below still binds
        // BLUR8V on stage 5.
        for (const DRAWN& d : drawn)
            for (int32_t never : {int32_t(BLOOMBC::DOWNSCALE8), int32_t(BLOOMBC::BLUR8H), int32_t(BLOOMBC::BLUR8V)})
                EXPECT_NE(d.target, Surface(Rtt(never)));
        // The bright filter reads a second texture, the focus mask, on stage 1.
        EXPECT_EQ(drawn[0].stages[1], Device(Rtt(BLOOMBC::BLOOMANDFOCUS)));
        const int32_t composed[6] = {SC, BF, BLOOMBC::BLUR1V, BLOOMBC::BLUR2V, BLOOMBC::BLUR4V, BLOOMBC::BLUR8V};
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ(drawn[9].stages[s], Device(Rtt(composed[s]))) << s;

        const auto program = [&](const char* name) { return programs->FindMaster(name); };
        const std::vector<NOTINGRENDERER::QUAD>& q = game.quads;
        EXPECT_EQ(q[0].vs, program("bloomBC/BrightFilter_vs"));
        EXPECT_EQ(q[0].ps, program("bloomBC/BrightFilter_ps"));
        for (int i = 1; i < 9; ++i) {
            EXPECT_EQ(q[size_t(i)].vs, program("bloomBC/Scale_vs")) << i;
            EXPECT_EQ(q[size_t(i)].ps, program("bloomBC/Scale_ps")) << i;
        }
        EXPECT_EQ(q[9].vs, program("bloomBC/FinalCompose_vs"));
        EXPECT_EQ(q[9].ps, program("bloomBC/FinalCompose_ps"));
        // The keys were cleared before the first program was asked for.
        auto* brightVs = static_cast<TESTPROGRAM*>(program("bloomBC/BrightFilter_vs"));
        // Must hold an entry before front() is read.
        ASSERT_FALSE(brightVs->asked.empty());
        EXPECT_TRUE(brightVs->asked.front() == SHADERKEY{});

        // Bright filter: light filter and threshold; texel sizes of scene and mask.
        ExpectV4(q[0].aux0, VECTOR4(0.3f, 0.6f, 0.1f, 0.5f), "bright aux");
        // One vector carries two texel sizes, stage 0 in xy and stage 1 in zw. Here both textures
        // are 64 x 32.
        ExpectV4(q[0].texel[0], VECTOR4(1 / 64.0f, 1 / 32.0f, 1 / 64.0f, 1 / 32.0f), "bright texel");
        // Downscales: one source texel around, weight 1.
        const float sizes[2][2] = {{64, 32}, {32, 16}};
        for (int step = 0; step < 2; ++step)
            for (int e = 0; e < 9; ++e) {
                // The nine taps form a 3 x 3 grid, column e % 3 - 1 and row e / 3 - 1. Tap 2 is
                // (1, -1), so in the first step it lies at 1/64, -1/32; tap 4 is the centre at 0,
                // 0.
                const VECTOR4& tap = q[size_t(1 + step)].taps[e];
                EXPECT_EQ(tap.x, float(e % 3 - 1) / sizes[step][0]) << step << "," << e;
                EXPECT_EQ(tap.y, float(e / 3 - 1) / sizes[step][1]) << step << "," << e;
                EXPECT_EQ(tap.z, 1.0f);
            }
        // Blurs: horizontal then vertical over each source's size.
        const float blurSizes[6][2] = {{64, 32}, {64, 32}, {32, 16}, {32, 16}, {16, 8}, {16, 8}};
        // Draws 3 to 8: even i is horizontal and odd i vertical, with two passes for each source
        // size.
        for (int i = 0; i < 6; ++i) {
            VECTOR4 want[9];
            // The expected taps come from the bloom's own function, so this checks the direction,
            // size and values handed to it. Its formula is checked independently in BloomBlurTaps.
            BLOOMBC::BlurTaps(want, i % 2 == 0, blurSizes[i][0], blurSizes[i][1], v);
            for (int e = 0; e < 9; ++e) {
                EXPECT_EQ(q[size_t(3 + i)].taps[e].x, want[e].x) << i << "," << e;
                EXPECT_EQ(q[size_t(3 + i)].taps[e].y, want[e].y) << i << "," << e;
                EXPECT_EQ(q[size_t(3 + i)].taps[e].z, want[e].z) << i << "," << e;
            }
            EXPECT_EQ(q[size_t(3 + i)].texel[0].x, 1.0f / blurSizes[i][0]);
            EXPECT_EQ(q[size_t(3 + i)].texel[0].y, 1.0f / blurSizes[i][1]);
        }
        // Compose: the four factors, texel sizes in stage-pair halves.
        ExpectV4(q[9].aux0, VECTOR4(0.75f, 1.0f, 0.125f, 0.25f), "compose aux");
        ExpectV4(q[9].texel[0], VECTOR4(1 / 64.0f, 1 / 32.0f, 1 / 64.0f, 1 / 32.0f), "stages 0, 1");
        ExpectV4(q[9].texel[1], VECTOR4(1 / 64.0f, 1 / 32.0f, 1 / 32.0f, 1 / 16.0f), "stages 2, 3");
        // Stage 4 is the 16 x 8 blur and stage 5 the 8 x 4 one, so the two halves differ.
        ExpectV4(q[9].texel[2], VECTOR4(1 / 16.0f, 1 / 8.0f, 1 / 8.0f, 1 / 4.0f), "stages 4, 5");

        // PostPass: wrap on stages 0 and 1, the wireframe back.
        g_log->Clear();
        // Called on its own after the log was cleared, so the states below can come from PostPass
        // alone.
        bloom.PostPass(&pass);
        for (int64_t stage : {0, 1}) {
            const auto ss = LastStates("SetSamplerState", stage);
            EXPECT_EQ(ss.at(D3DSAMP_ADDRESSU), D3DTADDRESS_WRAP) << stage;
            EXPECT_EQ(ss.at(D3DSAMP_ADDRESSV), D3DTADDRESS_WRAP) << stage;
        }
        EXPECT_EQ(LastStates("SetRenderState").at(D3DRS_FILLMODE), D3DFILL_WIREFRAME);

        // A second frame fetches nothing more.
        ASSERT_TRUE(bloom.PrePass(&pass));
        for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i)
            EXPECT_EQ(Rtt(i)->GetUseCount(), usesBefore[i] + 1) << i;
    }
    // The bloom was destroyed at the end of the block, which must give back exactly the one use it
    // took of each target.
    for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i)
        EXPECT_EQ(Rtt(i)->GetUseCount(), usesBefore[i]) << i;
}

// The downscale taps and the downscale and composition texel sizes are taken from the first frame
// and shared by later callbacks, while the blurs measure their source each time.
TEST_F(GAMERENDERERTEST, FirstFramesDownscaleTapsAndStageSizesStay)
{
    BloomTargets(64, 32);
    GiveLevel();
    BLOOMBC bloom(&pass);
    ASSERT_TRUE(bloom.PrePass(&pass));
    // The targets grow to twice the size; a second bloom callback draws.
    for (int32_t i = 0; i < BLOOMBC::kTargetCount; ++i) {
        // Changing width and height alone is not enough; the texture has to be rebuilt before it
        // reports the new size, which is confirmed after the loop.
        auto* t = static_cast<RENDERTOTEXTUREMASTER*>(targets->FindMaster(BLOOMBC::kTargetNames[i]));
        t->SetWidth(t->GetWidth() * 2);
        t->SetHeight(t->GetHeight() * 2);
        Rtt(i)->RebuildTexture();
    }
    ASSERT_EQ(Rtt(BLOOMBC::SCENE)->GetWidth(), 128u);
    // Drops the first callback's ten draws, so index 0 is the second one's bright filter.
    game.quads.clear();
    BLOOMBC second(&pass);
    ASSERT_TRUE(second.PrePass(&pass));
    ASSERT_EQ(game.quads.size(), 10u);
    const std::vector<NOTINGRENDERER::QUAD>& q = game.quads;
    // Measured from the present 128 x 64 scene this tap would be 1/128, -1/64.
    EXPECT_EQ(q[1].taps[2].x, 1.0f / 64.0f); // (1, -1) of the first frame's 64 x 32
    EXPECT_EQ(q[1].taps[2].y, -1.0f / 32.0f);
    // Tap 8 is the corner (1, 1) of the second downscale, whose source was 32 wide in the first
    // frame.
    EXPECT_EQ(q[2].taps[8].x, 1.0f / 32.0f);
    EXPECT_EQ(q[1].texel[0].x, 1.0f / 64.0f);
    EXPECT_EQ(q[3].texel[0].x, 1.0f / 128.0f); // blurs follow the present size
    ExpectV4(q[9].texel[2], VECTOR4(1 / 16.0f, 1 / 8.0f, 1 / 8.0f, 1 / 4.0f), "stages 4, 5");
}

// At shutdown the resource registry and its textures go before the renderer's passes: a bloom
// callback destroyed then has no target left to release (under AddressSanitizer, touching one is
// a use after free).
TEST_F(GAMERENDERERTEST, CallbackOutlivingTheTexturesReleasesNothing)
{
    BloomTargets(64, 32);
    GiveLevel();
    auto bloom = std::make_unique<BLOOMBC>(&pass);
    ASSERT_TRUE(bloom->PrePass(&pass));
    // Confirms that uses are held, as otherwise the release below would have nothing to show.
    ASSERT_GT(Rtt(BLOOMBC::SCENE)->GetUseCount(), 0);
    // Destroys the registry and with it the target textures while the bloom still remembers their
    // addresses.
    world.reset();
    ASSERT_EQ(RESOURCES::Instance(), nullptr);
    // The destructor must not follow the remembered pointers once there is no registry.
    bloom.reset();
    EXPECT_TRUE(errors.Take().empty());
}

// Each row takes away one condition and expects a single copying draw. Just an unusable deviation
// is reported; a missing game, a missing level or a factor not above 0 is an ordinary case.
TEST_F(GAMERENDERERTEST, WithoutGameLevelOrBloomTheSceneIsCopiedAsItIs)
{
    BloomTargets(32, 32);
    const struct {
        const char* why;
        bool game, level;
        float factor, deviation;
        bool reported;
    } rows[] = {{"no game", false, true, 1.0f, 0.01f, false},
                {"no level", true, false, 1.0f, 0.01f, false},
                {"factor 0", true, true, 0.0f, 0.01f, false},
                {"factor below 0", true, true, -1.0f, 0.01f, false},
                {"deviation 0", true, true, 1.0f, 0.0f, true},
                {"deviation NaN", true, true, 1.0f, std::nanf(""), true},
                {"deviation infinite", true, true, 1.0f, INFINITY, true},
                {"full chain", true, true, 1.0f, 0.01f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        IAIGAME* savedGame = g_AIGame;
        if (!row.game)
            g_AIGame = nullptr;
        // Restores all level values before the row changes its two, so nothing is carried over
        // from the row before.
        GiveLevel();
        level->bloomFactor = row.factor;
        level->bloomBlurDeviation = row.deviation;
        game.quads.clear();
        {
            BLOOMBC bloom(&pass);
            // The level goes after the callback was made and before it draws, so its absence has
            // to be noticed in PrePass.
            if (!row.level)
                level.reset();
            EXPECT_TRUE(bloom.PrePass(&pass));
            // The next row writes through this pointer at once, so a new level must be in place.
            if (!level)
                level = GlobalLevel();
        }
        // Put back before the assertions, since a failed ASSERT returns and would leave the global
        // empty.
        g_AIGame = savedGame;
        const bool chain = std::string(row.why) == "full chain";
        // The last row draws all ten quads with the same set-up, which shows that the single quad
        // of the others comes from their one changed condition.
        ASSERT_EQ(game.quads.size(), chain ? 10u : 1u);
        if (!chain) {
            EXPECT_EQ(game.quads[0].vs, programs->FindMaster("bloomBC/RenderSimpleScene_vs"));
            EXPECT_EQ(game.quads[0].ps, programs->FindMaster("bloomBC/RenderSimpleScene_ps"));
            // The copy reads one texture, so the half for a second texel size stays 0.
            ExpectV4(game.quads[0].texel[0], VECTOR4(1 / 32.0f, 1 / 32.0f, 0.0f, 0.0f), "simple texel");
        }
        const std::vector<std::string> messages = errors.Take();
        EXPECT_EQ(!messages.empty(), row.reported);
        if (row.reported) {
            EXPECT_NE(messages.front().find("BloomBlurDeviation"), std::string::npos) << messages.front();
        }
    }
}

// The ir values replace the ordinary ones while the timer is above 0; at 0 or below the ordinary
// ones apply. The bloom factor, threshold and noise change, whereas the focus blur factor and the
// blur mean stay the same throughout.
TEST_F(GAMERENDERERTEST, InfraredTimerTakesTheIrValues)
{
    GiveLevel();
    for (float ir : {0.0f, -1.0f, 0.5f}) {
        verure.irTimer = ir;
        ASSERT_TRUE(verure.ApplyLevelPostProcess());
        const bool on = ir > 0.0f;
        EXPECT_EQ(verure.levelValues.bloomFactor, on ? 3.0f : 1.0f) << ir;
        EXPECT_EQ(verure.levelValues.bloomThreshold, on ? 0.9f : 0.5f) << ir;
        EXPECT_EQ(verure.levelValues.noiseFactor, on ? 0.0625f : 0.125f) << ir;
        EXPECT_EQ(verure.levelValues.focusBlurFactor, 0.25f);
        EXPECT_EQ(verure.levelValues.bloomBlurMean, 0.001f);
    }
}

TEST_F(GAMERENDERERTEST, MissingProgramIsReportedAndDrawingGoesOn)
{
    BloomTargets(32, 32);
    // Just the pixel program is removed; the message still names the pair, because the two are set
    // together.
    programs->UnloadMaster(programs->FindMaster("bloomBC/RenderSimpleScene_ps"));
    // Factor 0 leads to the simple path, so a single pair of programs is involved.
    level->bloomFactor = 0.0f;
    BLOOMBC bloom(&pass);
    EXPECT_TRUE(bloom.PrePass(&pass));
    // The quad is drawn in spite of the failure, and PrePass still returns true.
    EXPECT_EQ(game.quads.size(), 1u);
    const std::vector<std::string> messages = errors.Take();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "BLOOMBC::RenderSimpleScene> could not set vs/ps: bloomBC/RenderSimpleScene_vs "
                                "bloomBC/RenderSimpleScene_ps");
}

TEST_F(GAMERENDERERTEST, RefusedProgramsShareTheirDefaultPermutationsWhenBothAllowIt)
{
    BloomTargets(32, 32);
    level->bloomFactor = 0.0f;
    auto* vs = static_cast<TESTPROGRAM*>(programs->FindMaster("bloomBC/RenderSimpleScene_vs"));
    auto* ps = static_cast<TESTPROGRAM*>(programs->FindMaster("bloomBC/RenderSimpleScene_ps"));
    for (bool bothAllow : {false, true}) {
        SCOPED_TRACE(bothAllow);
        // Both programs refuse what they are asked for, which is when the default permutations
        // come into play.
        vs->answer = ps->answer = false;
        vs->shares.clear();
        ps->shares.clear();
        // The vertex program allows sharing in both rounds and the pixel program in the second
        // alone. In the first round neither may share, so one program's consent does not count by
        // itself.
        vs->SetHasDefaultOptions(true);
        ps->SetHasDefaultOptions(bothAllow);
        BLOOMBC bloom(&pass);
        EXPECT_TRUE(bloom.PrePass(&pass));
        EXPECT_EQ(vs->shares.size(), bothAllow ? 1u : 0u);
        EXPECT_EQ(ps->shares.size(), bothAllow ? 1u : 0u);
        errors.Take();
    }
}

// A float written so that Python reads the same value.
std::string Exact(float v)
{
    // Nine significant digits are enough to read any single precision number back unchanged.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

// Compares the nine blur weights with SciPy's normal density, so the formula is not checked
// against itself. The rows vary axis, mean, error and multiplier, and the last has a negative
// deviation.
TEST(BloomBlurTaps, EqualTheNormalDensityOfTheTapOffset)
{
    const struct {
        bool horizontal;
        float w, h, mean, multiplier, sigma;
        VECTOR4 error;
    } rows[] = {{true, 640, 360, 0.0f, 1.0f, 0.01f, {0, 0, 1, 1}},
                {false, 640, 360, 0.0f, 1.0f, 0.01f, {0, 0, 1, 1}},
                {true, 320, 180, 0.002f, 0.5f, 0.004f, {0.5f, 0.25f, 1.5f, 2.0f}},
                {false, 160, 90, -0.001f, 3.0f, 0.02f, {0.5f, -0.75f, 2.5f, 0.5f}},
                {true, 1280, 720, 0.0f, 0.02f, -0.003f, {1, 1, 1, 1}}};
    for (const auto& row : rows) {
        LEVELRENDERVALUES v;
        v.bloomBlurMean = row.mean;
        v.bloomBlurMultiplier = row.multiplier;
        v.bloomBlurDeviation = row.sigma;
        v.bloomBlurError = row.error;
        VECTOR4 taps[9];
        // A marker in w, which BlurTaps must leave alone while it writes x, y and z.
        for (VECTOR4& t : taps)
            t.w = 7.0f;
        BLOOMBC::BlurTaps(taps, row.horizontal, row.w, row.h, v);
        std::string offsets;
        for (const VECTOR4& t : taps) {
            char buffer[64];
            // Each number is followed by a comma; the one after the last is allowed in a Python
            // list.
            std::snprintf(buffer, sizeof buffer, "%.9g,", double(row.horizontal ? t.x : t.y));
            offsets += buffer;
        }
        // The offsets themselves: (k + error) / size x scale in single precision.
        for (int k = -4; k <= 4; ++k) {
            const VECTOR4& t = taps[k + 4];
            // Horizontal taps shift by error.x and scale by error.w, vertical ones use y and z. In
            // the third row k = -4 gives (-4 + 0.5) / 320 x 2 = -0.021875.
            const float o = row.horizontal ? (float(k) + row.error.x) / row.w * row.error.w
                                           : (float(k) + row.error.y) / row.h * row.error.z;
            EXPECT_EQ(row.horizontal ? t.x : t.y, o);
            EXPECT_EQ(row.horizontal ? t.y : t.x, 0.0f);
            EXPECT_EQ(t.w, 7.0f); // left as it was
        }
        // The offsets pass through float32 first, so SciPy starts from the very values the code
        // used, then computes in double. The absolute deviation is passed because a negative scale
        // has no density there.
        const std::string command = "/usr/bin/python3 -c \"import numpy as np, scipy.stats as s; o = np.array([" +
                                    offsets + "], dtype=np.float32).astype(np.float64); print(' '.join('%.9g' % x for x in s.norm.pdf(o, " +
                                    Exact(row.mean) + ", abs(" + Exact(row.sigma) + ")) * " + Exact(row.multiplier) +
                                    "))\"";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        for (int e = 0; e < 9; ++e) {
            double want = 0;
            // Fails with the command in the message if Python gave no number, for instance when
            // SciPy is not installed.
            ASSERT_EQ(std::fscanf(pipe, "%lf", &want), 1) << command;
            // The tolerance is relative, since weights far from the mean are tiny: the outermost
            // one of the third row is near 9e-7, where a fixed tolerance would accept almost
            // anything.
            EXPECT_NEAR(taps[e].z, want, 1e-6 * std::fabs(want)) << e;
        }
        pclose(pipe);
    }
}

TEST_F(GAMERENDERERTEST, EdgePassDrawsOnceFromItsTextureAndStopsThePass)
{
    Target("edges", 16, 16)->AddPassUse();
    Target("later", 16, 16)->AddPassUse();
    TEXTUREMASTER* edges = textures->GetRTTBitmap("edges");
    const int32_t uses = edges->GetUseCount();
    // The texture name must be in place before the callback is made, because the callback picks
    // its texture up at that moment and takes one use of it.
    pass.SetCallbackString(1, "edges");
    pass.SetCallback("gridrender");
    auto* grid = dynamic_cast<GRIDRENDER*>(pass.callback);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetTexture(), edges);
    EXPECT_EQ(edges->GetUseCount(), uses + 1);
    // A later change of the name leaves the texture already held in use, as the stage 1 check
    // below shows.
    pass.SetCallbackString(1, "later"); // not followed
    auto* vs = Program("vfx/fullScreenVS", true);
    auto* ps = Program("vfx/gridRenderPS", false);

    // Without the configuration the defaults; with it its values.
    auto* configs = world->registry->FindManager("FXCONFIG");
    FXCONFIGMANAGER* made = nullptr;
    if (!configs) {
        made = new FXCONFIGMANAGER();
        world->registry->AddManager(made, "FXCONFIG", 0x10);
        configs = made;
    }
    // The round without a configuration has to come first, since the one made in the second stays
    // in the registry.
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        if (configured) {
            auto* c = static_cast<FXCONFIGMASTER*>(configs->CreateAndAddMaster("default"));
            c->SetEdgeWidth(2.0f);
            c->SetEdgeIntensity(0.25f);
            c->SetNormalThreshold(0.75f);
            c->SetDepthThreshold(0.05f);
            c->SetNormalSensitivity(3.0f);
            c->SetDepthSensitivity(20.0f);
        }
        game.quads.clear();
        g_log->Clear();
        game.wireframe = configured;
        // The false result tells the caller not to go on with the pass; the single quad is already
        // drawn by then.
        EXPECT_FALSE(grid->PrePass(&pass));
        ASSERT_EQ(game.quads.size(), 1u);
        const auto& q = game.quads[0];
        // The first vector holds edge width, edge intensity, normal threshold and depth threshold.
        // The second holds the normal and depth sensitivities and repeats the two thresholds.
        ExpectV4(q.aux0, configured ? VECTOR4(2.0f, 0.25f, 0.75f, 0.05f) : VECTOR4(0.8f, 0.6f, 0.5f, 0.1f), "aux0");
        ExpectV4(q.aux1, configured ? VECTOR4(3.0f, 20.0f, 0.75f, 0.05f) : VECTOR4(1.0f, 10.0f, 0.5f, 0.1f), "aux1");
        EXPECT_EQ(q.vs, vs);
        EXPECT_EQ(q.ps, ps);
        const std::vector<DRAWN> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].target, BackBuffer());
        EXPECT_EQ(drawn[0].stages[1], Device(edges));
        for (int64_t stage : {0, 1})
            EXPECT_EQ(LastStates("SetSamplerState", stage).at(D3DSAMP_ADDRESSU), D3DTADDRESS_WRAP);
        if (configured) {
            // Wireframe is on in the second round alone, and the fill mode must be back to it once
            // the quad is done.
            EXPECT_EQ(LastStates("SetRenderState").at(D3DRS_FILLMODE), D3DFILL_WIREFRAME);
        }
    }
    // An empty name takes the callback off the pass, and its destruction gives the texture use
    // back.
    pass.SetCallback("");
    EXPECT_EQ(edges->GetUseCount(), uses);
}

TEST(GameRendererSlots, RendererAndPassSlotsMakeTheGamesClasses)
{
    // Both slots are global, so they are saved here and put back at the end for the tests that
    // follow.
    const auto savedRenderer = PLUGINFACTORYTABLE.RENDERER;
    const auto savedPass = RENDERER::s_makePass;
    InstallGameRenderer();
    std::unique_ptr<IRENDERER> made(PLUGINFACTORYTABLE.RENDERER());
    EXPECT_NE(dynamic_cast<ZUZAROVAZU*>(made.get()), nullptr);
    // Checked first because the next line calls through this pointer.
    ASSERT_NE(RENDERER::s_makePass, nullptr);
    std::unique_ptr<RENDERPASS> pass(RENDERER::s_makePass());
    EXPECT_NE(dynamic_cast<RENDERPASSBC*>(pass.get()), nullptr);
    PLUGINFACTORYTABLE.RENDERER = savedRenderer;
    RENDERER::s_makePass = savedPass;
}

TEST(GamePass, AuraSwitchesAreBitsAndCopyFromGamePassesOnly)
{
    RENDERPASSBC pass;
    EXPECT_EQ(pass.GetAuraFlags(), 0u);
    // The aura switch is bit 0 and the processing switch bit 1, so both together make 3. The last
    // row follows the one with both set and shows that each can be cleared again.
    const struct {
        bool aura, processing;
        uint32_t flags;
    } rows[] = {{true, false, 1u}, {false, true, 2u}, {true, true, 3u}, {false, false, 0u}};
    for (const auto& row : rows) {
        pass.SetAuraPass(row.aura);
        pass.SetAuraProcessing(row.processing);
        EXPECT_EQ(pass.GetAuraFlags(), row.flags);
        // Through the attribute table, by name.
        for (const ATTINFO* a = RENDERPASSBC::s_attributes; a->name; ++a)
            EXPECT_EQ(a->getter.b(&pass, 0), std::string(a->name) == "AuraPass" ? row.aura : row.processing)
                << a->name;
    }
    // The source has just bit 1 and the destination just bit 0. The result 2 shows that a copy
    // replaces the flags; merging them would give 3.
    RENDERPASSBC from;
    from.SetAuraProcessing(true);
    from.SetRenderFlag(6);
    RENDERPASSBC to;
    to.SetAuraPass(true);
    EXPECT_TRUE(to.CopyFrom(&from));
    EXPECT_EQ(to.GetAuraFlags(), 2u);
    EXPECT_EQ(to.renderFlag, 6);

    // From a plain pass the call returns false, yet the base part has been copied by then: the
    // render flag becomes 9 while the aura flags keep their 1.
    RENDERPASS plain;
    plain.SetRenderFlag(9);
    RENDERPASSBC fromPlain;
    fromPlain.SetAuraPass(true);
    EXPECT_FALSE(fromPlain.CopyFrom(&plain));
    EXPECT_EQ(fromPlain.renderFlag, 9); // the base copied
    EXPECT_EQ(fromPlain.GetAuraFlags(), 1u);
}

} // namespace

/*
 * Sets up LEVEL actors and checks what their setters, creation, copying and destruction pass on to
 * the renderer, the camera, the kernel and the game. The fixture puts its own renderer into
 * g_Renderer for the length of a test, so effects are read from that object and fog updates are
 * counted. Attributes are read by name through the class's table, which tests the table's rows
 * together with the values. The tests also depend on shared state: LEVEL::Current() and the
 * current game configuration change when a level is created, so the order of the OnCreate calls
 * matters.
 */
#include "../render/Dx9TestUtil.h"
#include "LevelActorWorld.h"
#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "game/common/GameConfig.h"
#include "game/look/Zuzarovazu.h"
#include "game/level/Level.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

// The game's renderer, counting the fog states it is asked to apply.
class RECORDINGRENDERER : public ZUZAROVAZU {
public:
    // Does not call the base class, so a test can count fog updates without a device being set up.
    void ApplyFog() override { ++fogApplied; }
    int fogApplied = 0;
};

// Owns the world and the renderer, and lends the renderer to the global pointer while a test runs.
struct LevelTest : ::testing::Test {
    LevelTest()
    {
        // The constructor body runs after the members are built, so savedRenderer's initialiser
        // cannot overwrite the pointer stored here.
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
    }
    // This runs before the members are destroyed. The renderer goes before the world, so actors
    // that die with the world must not find the destroyed renderer in g_Renderer.
    ~LevelTest() override { g_Renderer = savedRenderer; }

    // Makes a named configuration in the world's registry. Returns null if the new object is not a
    // GAMECONFIGMASTER, so callers that use the result check it.
    GAMECONFIGMASTER* Config(const char* name, int32_t controlMode)
    {
        auto* config = dynamic_cast<GAMECONFIGMASTER*>(world.registry->FindManager("GAMECONFIG")->CreateAndAddMaster(name));
        if (config)
            config->SetControlMode(controlMode);
        return config;
    }
    // An attribute read through the class's table, as numbers.
    std::vector<float> Read(ACTOR* a, const char* name, int32_t index = 0)
    {
        // The row gives both the access to the value and its type, and the type picks the getter
        // below. The length of the returned vector therefore shows how many components the
        // attribute has.
        const ATTINFO* row = FindAttributeRow(a->GetTypeId(), name);
        if (!row) {
            ADD_FAILURE() << "no attribute " << name;
            return {};
        }
        SRESULT r;
        a->GetAttribute(r, *row, index);
        switch (row->type) {
        case ATT_INT: return {float(r.GetInt())};
        case ATT_BOOL: return {r.GetBool() ? 1.0f : 0.0f};
        case ATT_FLOAT: return {r.GetFloat()};
        case ATT_V2: return {r.GetV2().x, r.GetV2().y};
        case ATT_V3: return {r.GetV3().x, r.GetV3().y, r.GetV3().z};
        case ATT_V4: return {r.GetV4().x, r.GetV4().y, r.GetV4().z, r.GetV4().w};
        case ATT_RGB: return {float(r.GetRGB().r), float(r.GetRGB().g), float(r.GetRGB().b)};
        // A string is reduced to its length, so an empty one reads as {0}, and so does a null
        // pointer.
        case ATT_STRING: return {float(std::string(r.GetString() ? r.GetString() : "").size())};
        default: ADD_FAILURE() << name; return {};
        }
    }

    LEVELACTORWORLD world;
    RECORDINGRENDERER renderer;
    IRENDERER* savedRenderer = nullptr;
};

// Flattens the values into a map by name, so that two snapshots can be compared whole or entry by
// entry. The comparison is exact, without a tolerance, and the map's sorted keys fix the order in
// which differences are listed.
std::map<std::string, std::vector<float>> Values(const LEVELRENDERVALUES& v)
{
    auto v4 = [](const VECTOR4& a) { return std::vector<float>{a.x, a.y, a.z, a.w}; };
    // The fields are listed by hand: one that is missing here is not covered by any comparison of
    // snapshots.
    std::map<std::string, std::vector<float>> m{
        {"focusBlurFactor", {v.focusBlurFactor}},
        {"focusBlurMean", {v.focusBlurMean}},
        {"focusBlurMultiplier", {v.focusBlurMultiplier}},
        {"focusBlurDeviation", {v.focusBlurDeviation}},
        {"focusBlurError", v4(v.focusBlurError)},
        {"bloomSourceFactor", {v.bloomSourceFactor}},
        {"bloomFactor", {v.bloomFactor}},
        {"bloomLightFilter", v4(v.bloomLightFilter)},
        {"bloomThreshold", {v.bloomThreshold}},
        {"bloomColorFilter", v4(v.bloomColorFilter)},
        {"bloomBlurMean", {v.bloomBlurMean}},
        {"bloomBlurMultiplier", {v.bloomBlurMultiplier}},
        {"bloomBlurDeviation", {v.bloomBlurDeviation}},
        {"bloomBlurError", v4(v.bloomBlurError)},
        {"sepiaColor", {v.sepiaColor.x, v.sepiaColor.y, v.sepiaColor.z}},
        {"sepiaLevel", {v.sepiaLevel}},
        {"noiseFactor", {v.noiseFactor}},
        {"gamma", v4(v.gamma)},
        {"colorCorrection", {v.colorCorrection ? 1.0f : 0.0f}},
    };
    // The four rows become the keys colorLevels0 to colorLevels3.
    for (int row = 0; row < 4; ++row)
        m["colorLevels" + std::to_string(row)] = v4(v.colorLevels[row]);
    return m;
}

TEST_F(LevelTest, DefaultsAsOneTable)
{
    LEVEL* level = world.Make<LEVEL>("level");
    // Each row holds an attribute's name and its expected components. The {0} of LevelConfig,
    // GameConfig, Cinematic and PrecachePrefix fits an empty string as well as a number, because
    // Read gives a string's length.
    const std::pair<const char*, std::vector<float>> rows[] = {
        {"SceneLevels", {5}},        {"MinimumHeight", {0}},         {"HardReplay", {0}},
        {"StartFov", {30}},          {"Gravity", {-9.8f}},           {"ShadowFarClip", {40}},
        {"ShadowHeight", {10}},      {"ShowShadowBoxHelpers", {0}},  {"QuadTreeHelpers", {0}},
        {"BGColor", {0, 0, 0}},      {"FogEnabled", {0}},            {"FogColor", {128, 128, 128}},
        {"FogStart", {0.1f}},        {"FogEnd", {1.5f}},             {"FarClipping", {100}},
        {"ColorBlueIn", {0, 1}},     {"ColorRedOut", {0, 1}},        {"GlobalIn", {0, 1}},
        {"GlobalOut", {0, 1}},       {"Gamma", {1, 1, 1, 1}},        {"ColorCorrection", {1}},
        {"SepiaColor", {0.75f, 0.75f, 0.65f}}, {"TargetingSepiaColor", {0.75f, 0.75f, 0.75f}},
        {"SepiaLevel", {0}},         {"TargetingSepiaLevel", {1}},   {"NoiseFactor", {0}},
        {"IrNoiseFactor", {0.3f}},   {"IrSepiaColor", {0, 1, 0}},    {"IrSepiaLevel", {1}},
        {"IrBloomFactor", {3}},      {"IrBloomThreshold", {0}},      {"BloomSourceFactor", {1}},
        {"BloomFactor", {2}},        {"BloomThreshold", {0.8f}},     {"BloomLightFilter", {1, 1, 1}},
        {"BloomColorFilter", {1, 1, 1}}, {"BloomBlurMultiplier", {2}}, {"BloomBlurMean", {0}},
        {"BloomBlurDeviation", {0.8f}}, {"BloomBlurError", {0, 0, 1, 1}}, {"FocusBlurFactor", {1}},
        {"FocusBlurMultiplier", {2}}, {"FocusBlurMean", {0}},        {"FocusBlurDeviation", {0.8f}},
        {"FocusBlurError", {0, 0, 0.5f, 0.5f}}, {"FocusNearUnfocus", {5}}, {"FocusPlaneStart", {10}},
        {"FocusPlaneEnd", {1000}},   {"FocusFarUnFocus", {2000}},    {"TimeFactor", {1}},
        {"WaitTimeOnStartGame", {1}}, {"FusionBeamLevel", {1}},      {"QuantumShockLevel", {1}},
        {"PlasmaInductorLevel", {1}}, {"GloopSprayerLevel", {1}},    {"LevelConfig", {0}},
        {"GameConfig", {0}},         {"Cinematic", {0}},             {"PrecachePrefix", {0}},
    };
    for (const auto& [name, want] : rows) {
        const std::vector<float> got = Read(level, name);
        // A difference in size ends the test here, since the loop below indexes both vectors by
        // the size of the expected one.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << name << "[" << i << "]";
    }
    EXPECT_EQ(level->GetLevelFlags(), 0x10u);
    level->SetFogEnabled(true);
    level->SetHardReplay(true);
    // The two switches add 0x09 to the default 0x10, which stays set.
    EXPECT_EQ(level->GetLevelFlags(), 0x19u);
    const ATTINFO* prefixes = FindAttributeRow(level->GetTypeId(), "PrecachePrefix");
    ASSERT_NE(prefixes, nullptr);
    // The row states the full capacity of 64 even though this level has no prefixes set.
    EXPECT_EQ(prefixes->count, 64);
}

TEST_F(LevelTest, CreationMakesTheGlobalLevelAndASecondTakesOverWithAReport)
{
    EXPECT_EQ(LEVEL::Current(), nullptr);
    LEVEL* first = world.Make<LEVEL>("first");
    // Creation alone makes the level global; no other call is needed.
    EXPECT_EQ(LEVEL::Current(), first);
    EXPECT_EQ(first->GetActivation(), ACTIVATION_ONSTART);
    EXPECT_EQ(first->GetDeactivation(), DEACTIVATION_MANUALLY);
    // Nothing may be reported for the first level, so that the single message below can only come
    // from the second.
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});
    LEVEL* second = world.Make<LEVEL>("second");
    EXPECT_EQ(LEVEL::Current(), second);
    // The report names the level that was replaced, not the new one.
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"LEVEL::OnCreate> There is already a global level:first"});
    // Destroying the one that is not global leaves the reference.
    world.scene.RemoveActor(first);
    // The second level is still the global one at this point, and deleting it has to clear the
    // reference.
    world.scene.DeleteAllActors();
    EXPECT_EQ(LEVEL::Current(), nullptr);
    {
        // Locals are destroyed in reverse order, so b, the global one, goes first. The reference
        // then becomes null and does not go back to a, which is still alive.
        LEVEL a, b;
        a.OnCreate();
        b.OnCreate();
        // Drops the report that b caused by taking over from a.
        world.errors.Take();
        a.OnCreate(); // created once only
        EXPECT_EQ(LEVEL::Current(), &b);
    }
    EXPECT_EQ(LEVEL::Current(), nullptr);
    LEVEL global;
    global.OnCreate();
    {
        // This level is never created with OnCreate, so it never became global, and its
        // destruction must leave the reference alone.
        LEVEL other;
        other.SetName("other");
    }
    EXPECT_EQ(LEVEL::Current(), &global);
}

TEST_F(LevelTest, GameConfigBecomesCurrentAndPassesItsControlMode)
{
    Config("default", 1);
    GAMECONFIGMASTER* hard = Config("hard", 3);
    ASSERT_NE(hard, nullptr);
    struct ROW {
        const char* config;
        int32_t before;
        int32_t mode; // the game's control mode after creation
        const char* current;
    };
    // An empty name leaves the mode at 7. An unknown name falls back to "default" and passes on
    // its mode 1, and a known one becomes current and passes on its own 3.
    const ROW rows[] = {{"", 7, 7, "default"}, {"missing", 7, 1, "default"}, {"hard", 7, 3, "hard"}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.config);
        // 7 differs from the modes of both configurations, so a mode that was left alone can be
        // told from one that was passed on.
        world.game.SetControlMode(row.before);
        // OnCreate is held back because it is what applies the configuration, and the name has to
        // be set before that.
        LEVEL* level = world.Make<LEVEL>("level", false);
        level->SetGameConfig(LITESTRING(row.config));
        level->OnCreate();
        EXPECT_EQ(world.game.GetControlMode(), row.mode);
        ASSERT_NE(GetGameConfig(), nullptr);
        EXPECT_STREQ(GetGameConfig()->GetName(), row.current);
        // The levels of earlier rows stay in the scene, so later rows report a global level that
        // already exists. Those messages are not under test here.
        world.errors.Take();
    }
}

TEST_F(LevelTest, FogSettersReachTheRendererOnlyWhenSomethingChanges)
{
    LEVEL* level = world.Make<LEVEL>("level");
    // The renderer starts with fog off, like the level, so that the first call changes nothing.
    renderer.fogEnabled = false;
    level->SetFogEnabled(false);
    EXPECT_EQ(renderer.fogApplied, 0);
    level->SetFogEnabled(true);
    EXPECT_TRUE(renderer.fogEnabled);
    EXPECT_EQ(renderer.fogApplied, 1);
    // A repeated value must not cause another update.
    level->SetFogEnabled(true);
    EXPECT_EQ(renderer.fogApplied, 1);

    // Writing the fields directly runs no setter. The SetFogStart call then passes on the colour
    // and the end along with the start.
    level->fogColor = RGB(255, 0, 51);
    level->fogEnd = 9.0f;
    level->SetFogStart(2.0f);
    EXPECT_FLOAT_EQ(renderer.fogColor.x, 1.0f);
    EXPECT_FLOAT_EQ(renderer.fogColor.y, 0.0f);
    // Colour bytes are scaled to the range 0 to 1: 51 / 255 is 0.2.
    EXPECT_FLOAT_EQ(renderer.fogColor.z, 0.2f);
    // The start goes into x and the end into y.
    const VECTOR4 range = renderer.GetShaderConstants()->g_pixelFogOptions;
    EXPECT_FLOAT_EQ(range.x, 2.0f);
    EXPECT_FLOAT_EQ(range.y, 9.0f);
    EXPECT_EQ(renderer.fogApplied, 2); // the switch is on: the new values applied

    level->SetBGColor(RGB(10, 20, 30));
    EXPECT_EQ(renderer.appBackgroundColor, RGB(10, 20, 30));
    // The colour must reach the clear colour as well as the stored background colour.
    EXPECT_EQ(renderer.GetClearColor(), RGB(10, 20, 30));
}

TEST_F(LevelTest, FarClippingReachesTheCurrentCameraAndTimeFactorTheKernel)
{
    LEVEL* level = world.Make<LEVEL>("level");
    level->SetFarClipping(250.0f); // no camera: stored only
    EXPECT_FLOAT_EQ(level->GetFarClipping(), 250.0f);
    CAMERA camera;
    renderer.SetCurrentRenderCamera(&camera);
    level->SetFarClipping(321.0f);
    EXPECT_FLOAT_EQ(camera.GetFarClipping(), 321.0f);
    // The camera is a local of this test, so the renderer must let go of it before it is
    // destroyed.
    renderer.SetCurrentRenderCamera(nullptr);

    world.kernel.timeFactor = 1.0f;
    level->SetTimeFactor(0.5f);
    EXPECT_FLOAT_EQ(world.kernel.timeFactor, 0.5f);
}

// With no current camera, the distance goes to the renderer's main camera instead. The main camera
// is there after Init, which is why this test starts the renderer up.
TEST_F(LevelTest, FarClippingFallsBackToTheMainCamera)
{
    dx9test::Script();
    ASSERT_EQ(renderer.Init(), 0);
    ASSERT_NE(renderer.GetMainCamera(), nullptr);
    // Takes away any current camera, so that only the fallback can receive the value.
    renderer.SetCurrentRenderCamera(nullptr);
    LEVEL* level = world.Make<LEVEL>("level");
    level->SetFarClipping(77.0f);
    EXPECT_FLOAT_EQ(renderer.GetMainCamera()->GetFarClipping(), 77.0f);
    // The renderer is released before the maker set for Direct3D is taken away.
    renderer.Release();
    SetDirect3DMaker(nullptr);
}

TEST_F(LevelTest, PrecachePrefixGrowsByFourUpToSixtyFour)
{
    LEVEL* level = world.Make<LEVEL>("level");
    // The rows run on one level, so counts carry over. Index 5 needs 6 places, rounded up to 8;
    // index 0 then fits; index 62 needs 63, rounded up to 64. The indexes 64, -1 and 9999 are out
    // of range and leave the count at 64.
    const std::pair<int32_t, int32_t> rows[] = {{5, 8}, {0, 8}, {62, 64}, {63, 64}, {64, 64}, {-1, 64}, {9999, 64}};
    for (const auto& [index, count] : rows) {
        level->SetPrecachePrefix(index, LITESTRING("fx/"));
        EXPECT_EQ(level->PrecachePrefixCount(), count) << index;
    }
    EXPECT_STREQ(level->GetPrecachePrefix(5).CStr(), "fx/");
    // Index 6 lies inside the array but was never set, while 64 lies past its end. Both read as
    // empty.
    EXPECT_TRUE(level->GetPrecachePrefix(6).Empty());
    EXPECT_TRUE(level->GetPrecachePrefix(64).Empty());
}

TEST_F(LevelTest, CopyFiresTheImmediateSettersAndReplacesThePrefixes)
{
    LEVEL* source = world.Make<LEVEL>("source");
    source->SetPrecachePrefix(1, LITESTRING("a"));
    // The fields are set directly, so these values cannot have reached the renderer or the kernel
    // before the copy is made.
    source->fogColor = RGB(0, 255, 0);
    source->bgColor = RGB(1, 2, 3);
    source->farClipping = 77.0f;
    source->timeFactor = 0.25f;
    source->SetFogEnabled(true);
    // SetFogEnabled on the source has already switched the renderer's fog on. It is switched off
    // again, so that only the copy can turn it back on.
    renderer.fogEnabled = false;
    LEVEL* copy = world.Make<LEVEL>("copy");
    // Index 10 gives the copy 12 places, more than the 4 of the source, so a merge would show.
    copy->SetPrecachePrefix(10, LITESTRING("b"));
    CAMERA camera;
    renderer.SetCurrentRenderCamera(&camera);
    const int before = renderer.fogApplied;
    ASSERT_TRUE(copy->CopyFrom(source));
    renderer.SetCurrentRenderCamera(nullptr);
    EXPECT_EQ(renderer.appBackgroundColor, RGB(1, 2, 3));
    EXPECT_FLOAT_EQ(renderer.fogColor.y, 1.0f);
    EXPECT_TRUE(renderer.fogEnabled);
    // Several setters can each cause an update during a copy, so the test asks only for more than
    // before and not for a number.
    EXPECT_GT(renderer.fogApplied, before);
    EXPECT_FLOAT_EQ(camera.GetFarClipping(), 77.0f);
    EXPECT_FLOAT_EQ(world.kernel.timeFactor, 0.25f);
    // The count shrinks from 12 to the source's 4: the old list is replaced and index 10 now lies
    // past its end.
    EXPECT_EQ(copy->PrecachePrefixCount(), 4);
    EXPECT_STREQ(copy->GetPrecachePrefix(1).CStr(), "a");
    EXPECT_TRUE(copy->GetPrecachePrefix(10).Empty());
}

TEST_F(LevelTest, PostProcessValuesFollowTheTableAndTheInfraredTimer)
{
    LEVEL* level = world.Make<LEVEL>("level");
    EXPECT_TRUE(world.game.ApplyLevelPostProcess());
    // This snapshot is the reference for both the infrared view and the colour pairs further down.
    const auto defaults = Values(world.game.levelValues);
    EXPECT_EQ(defaults.at("bloomFactor"), std::vector<float>{2.0f});
    // A filter with three components arrives with 0 in w.
    EXPECT_EQ(defaults.at("bloomLightFilter"), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(defaults.at("sepiaColor"), (std::vector<float>{0.75f, 0.75f, 0.65f}));
    EXPECT_EQ(defaults.at("focusBlurError"), (std::vector<float>{0, 0, 0.5f, 0.5f}));
    EXPECT_EQ(defaults.at("colorLevels1"), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(defaults.at("colorCorrection"), std::vector<float>{1.0f});

    // The infrared view swaps exactly the five Ir values.
    world.game.irTimer = 0.5f;
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    const auto ir = Values(world.game.levelValues);
    std::vector<std::string> changed;
    // The names come out in alphabetical order, which the expected list below relies on.
    for (const auto& [name, values] : defaults)
        if (ir.at(name) != values)
            changed.push_back(name);
    EXPECT_EQ(changed, (std::vector<std::string>{"bloomFactor", "bloomThreshold", "noiseFactor", "sepiaColor",
                                                 "sepiaLevel"}));
    EXPECT_EQ(ir.at("sepiaColor"), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(ir.at("noiseFactor"), std::vector<float>{0.3f});
    // With the timer back at 0 the normal values apply again, as the comparison with the defaults
    // shows.
    world.game.irTimer = 0.0f;

    // The per-channel pairs change nothing; the global pair changes all three channels.
    level->SetColorRedIn(VECTOR2(0.3f, 0.6f));
    level->SetColorGreenOut(VECTOR2(0.2f, 0.4f));
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    EXPECT_EQ(Values(world.game.levelValues), defaults);
    level->SetGlobalIn(VECTOR2(0.1f, 0.9f));
    level->SetGlobalOut(VECTOR2(0.2f, 0.8f));
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    const auto levels = Values(world.game.levelValues);
    // Rows 0 and 1 hold the low and high ends of the global input pair, rows 2 and 3 those of the
    // output pair. Each number is repeated for three channels, with 0 in w. The red and green
    // pairs set above still have no effect.
    EXPECT_EQ(levels.at("colorLevels0"), (std::vector<float>{0.1f, 0.1f, 0.1f, 0}));
    EXPECT_EQ(levels.at("colorLevels1"), (std::vector<float>{0.9f, 0.9f, 0.9f, 0}));
    EXPECT_EQ(levels.at("colorLevels2"), (std::vector<float>{0.2f, 0.2f, 0.2f, 0}));
    EXPECT_EQ(levels.at("colorLevels3"), (std::vector<float>{0.8f, 0.8f, 0.8f, 0}));

    world.scene.DeleteAllActors();
    // Without a global level there is nothing to apply, and the call says so by returning false.
    EXPECT_FALSE(world.game.ApplyLevelPostProcess());
}

} // namespace
} // namespace vossik_test

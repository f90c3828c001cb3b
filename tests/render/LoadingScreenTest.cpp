// The start-up loading screen over a registry of the three kinds it draws with.
#include "../Resources/ResourceTestKinds.h"

#include "Resources/system/BgLoaders.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/RenderKinds.h"
#include "render/shaders/ShaderManager.h"
#include "render/Startup.h"
#include "render/textures/TextureManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vossik_test;

namespace {

// Before any class is registered: the material's attribute table.
const bool g_installed = (InstallRenderKinds(), true);

// Stands in for a texture kind whose templates cannot be made: creation by name gives null while
// the rest of the manager stays real, which drives STARTUP down its failure path.
class REFUSINGTEXTURES : public TEXTUREMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char*) override { return nullptr; }
};

// The loader threads' part, on this thread: each bar's decal loads after its material, which
// waits for its texture.
void LoadBars(STARTUP& screen)
{
    // A bar without a decal, or a decal with nothing to load, gives a null item and is passed
    // over, so this may also be called for a screen that lacks a bar.
    BGLOADERS* loaders = BGLOADERS::Current();
    // In a void helper a failed ASSERT leaves the helper alone; the calling test carries on with
    // its bars unloaded.
    ASSERT_NE(loaders, nullptr);
    for (STARTUP::DECALFROMCODE* bar : {&screen.progressBar, &screen.background})
        if (BGLOADINGITEM* item = bar->decal ? bar->decal->LoadingItem() : nullptr)
            loaders->LoadNow(item);
    loaders->DrainDoneList();
}

// Builds a fresh registry for each test with texture, material and decal kinds, in that order. The
// three manager pointers are borrowed from the registry f and are not deleted here. A STARTUP
// local to a test body dies before f does, so its templates and copies go back to living managers.
struct LoadingScreen : ::testing::Test {
    void SetUp() override
    {
        RegisterTestKinds();
        AddKinds(MakeKindManager<TEXTUREMANAGER>(kEngineKinds[5]));
    }
    void AddKinds(RESOURCEMANAGER* textureManager)
    {
        // The texture manager arrives ready made, so it is added directly with the flags of its
        // own table row; the other two are built by the registry from their maker functions.
        f.registry->AddManager(textureManager, "TEXTURE", kEngineKinds[5].baseFlags);
        f.registry->CreateKind(kEngineKinds[7], &MakeKindManager<SHADERMANAGER>);
        f.registry->CreateKind(kEngineKinds[13], &MakeKindManager<DECALMANAGER>);
        textures = f.registry->FindManager("TEXTURE");
        materials = f.registry->FindManager("SHADER");
        decals = f.registry->FindManager("DECAL");
    }
    REGISTRYFIXTURE f;
    RESOURCEMANAGER* textures = nullptr;
    RESOURCEMANAGER* materials = nullptr;
    RESOURCEMANAGER* decals = nullptr;
};

// Gives the number at the end of a "_temp/_loading_c<n>" name, so "_temp/_loading_c4" gives 4. A
// null template or a name of another form gives -1, which the callers' checks of the first number
// reject.
int TemplateNumber(const RESOURCEMASTER* master)
{
    int n = -1;
    return master && std::sscanf(master->ShortName(), "_temp/_loading_c%d", &n) == 1 ? n : -1;
}

// Follows a screen from creation to release. With three kinds the bar has four widths while
// loading, 0 and then a third of 0.6 more each pass, and three further passes end the run at
// seven.
TEST_F(LoadingScreen, BarsGrowOnePassPerKindThenFinish)
{
    auto screen = std::make_unique<STARTUP>();
    screen->Create(0);
    ASSERT_NE(screen->progressBar.texture, nullptr);
    ASSERT_NE(screen->background.texture, nullptr);
    const int first = TemplateNumber(screen->progressBar.texture);
    EXPECT_GE(first, 0);
    // The numbers are compared with each other and not with fixed values, since the count may have
    // moved on in earlier tests of the same process.
    EXPECT_EQ(TemplateNumber(screen->background.texture), first + 1);
    // Colours are written 0xRRGGBB and split by shifts: 0x600000 gives (96, 0, 0), a darker red
    // than the bar's (255, 0, 0).
    for (auto [bar, color] : {std::pair{&screen->progressBar, 0xFF0000u}, std::pair{&screen->background, 0x600000u}}) {
        EXPECT_EQ(bar->texture->GetTextureType(), TEXTUREMASTER::TYPE_COLOR);
        EXPECT_EQ(bar->texture->GetColor(), RGB(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)));
        EXPECT_EQ(bar->texture->GetColorWidth(), 32);
        EXPECT_EQ(bar->texture->GetColorHeight(), 32);
        // Held by the screen and by its material: the build was asked for (queued for the loaders).
        EXPECT_EQ(bar->texture->GetUseCount(), 2);
        EXPECT_EQ(bar->texture->GetLoadState(), kMasterLoading);
        EXPECT_STREQ(bar->material->ShortName(), bar->texture->ShortName());
        EXPECT_STREQ(bar->decal->ShortName(), bar->texture->ShortName());
        EXPECT_STREQ(bar->decal->GetShaderName(), bar->texture->ShortName());
        EXPECT_EQ(bar->decal->copiesCreated, 1); // precached
    }
    LoadBars(*screen);

    std::vector<float> widths;
    int passes = 0;
    bool finished = false;
    // The limit of 20 turns a screen that never finishes into a failed check instead of a hang.
    while (!finished && passes < 20) {
        finished = screen->Update(0.1f);
        ++passes;
        // The width is read after Update and kept just for passes that end in LOADING, so the
        // later passes add no entries.
        if (screen->progressBar.instance && screen->state == ISTARTUP::LOADING)
            widths.push_back(screen->progressBar.instance->GetScale().x);
        if (passes == 1) {
            DECALRESOURCE* bar = screen->progressBar.instance;
            DECALRESOURCE* back = screen->background.instance;
            ASSERT_NE(bar, nullptr);
            ASSERT_NE(back, nullptr);
            // Exact comparison suits these values, which are plain constants; the widths further
            // down are computed and get a tolerance. The background's width of 0.6 is the bar's
            // final width, so the full bar spans it.
            EXPECT_EQ(bar->GetScale().y, 0.015f);
            EXPECT_EQ(bar->GetScreenPos().x, 0.5f);
            EXPECT_EQ(bar->GetScreenPos().y, 0.9f);
            EXPECT_EQ(bar->zSort, 10);
            EXPECT_EQ(bar->opacity, 1.0f);
            EXPECT_EQ(back->GetScale().x, 0.6f);
            EXPECT_EQ(back->GetScale().y, 0.016f);
            EXPECT_EQ(back->GetScreenPos().x, 0.5f);
            EXPECT_EQ(back->GetScreenPos().y, 0.9f);
            EXPECT_EQ(back->opacity, 1.0f);
            EXPECT_EQ(back->zSort, 1);
            EXPECT_TRUE(bar->Active() && back->Active());
            EXPECT_EQ(decals->activeCount, 2);
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(passes, 7);
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_FLOAT_EQ(widths[0], 0.0f);
    EXPECT_FLOAT_EQ(widths[1], 0.2f);
    EXPECT_FLOAT_EQ(widths[2], 0.4f);
    EXPECT_FLOAT_EQ(widths[3], 0.6f);
    // Finish hid both bars.
    EXPECT_FALSE(screen->progressBar.instance->Active());
    // Hidden is not released: the instances can still be asked for their state here, and they go
    // when the screen is deleted below.
    EXPECT_FALSE(screen->background.instance->Active());
    EXPECT_EQ(decals->activeCount, 0);

    // Made just before the deletion, so that what it takes comes from the release and not from the
    // passes above.
    ERRORCAPTURE errors;
    screen.reset();
    EXPECT_TRUE(errors.Take().empty()); // the copies were given back, not deleted in use
    for (RESOURCEMANAGER* m : {textures, decals})
        EXPECT_EQ(m->masterCount, 0);
    // The material kind keeps only its own "default", made once its templates had loaded.
    EXPECT_EQ(materials->masterCount, 1);
    EXPECT_NE(materials->FindMaster("default"), nullptr);
    EXPECT_EQ(f.registry->CopyCount(), 0);
}

// One unready decal is enough to hold the whole screen back, and the first update after it becomes
// ready moves on.
TEST_F(LoadingScreen, WaitsInStateZeroWhileABarIsUnready)
{
    STARTUP screen;
    screen.Create(0);
    LoadBars(screen);
    // Both bars were really loaded above; the state of one is then set back by hand, so nothing
    // else can be the cause of the wait.
    screen.background.decal->loadState = kMasterLoading;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(screen.Update(0.1f));
        EXPECT_EQ(screen.state, ISTARTUP::WAITING);
    }
    // The registry's walk over its managers has not begun: waiting passes must not use up kinds,
    // or the bar would start part filled.
    EXPECT_EQ(f.registry->NextManagerIndex(), 0);
    screen.background.decal->loadState = kMasterLoaded;
    screen.Update(0.1f);
    EXPECT_EQ(screen.state, ISTARTUP::LOADING);
}

// Reads the bar's material back through the attribute table, which checks both the values STARTUP
// gave it and the names they are found under.
TEST_F(LoadingScreen, MaterialAttributesReadBackByName)
{
    STARTUP screen;
    screen.Create(0);
    SHADERMASTER* material = screen.progressBar.material;
    struct ROW {
        const char* name;
        int index;
        std::string text;
    } rows[] = {
        {"Type", 0, "Composite"},
        {"ZWrite", 0, "0"},
        {"ZTest", 0, "0"},
        {"Fog", 0, "0"},
        {"Lighting", 0, "0"},
        {"Culling", 0, "none"},
        {"LayersDiffuseName", 0, screen.progressBar.texture->ShortName()},
        {"DiffuseColor", 0, "255 255 255"},
        {"DiffuseAlpha", 0, "255"},
        {"AmbientColor", 0, "255 255 255"},
        {"SpecularColor", 0, "0 0 0"},
        {"EmissiveColor", 0, "0 0 0"},
        {"SpecularPowerValue", 0, "0.000000"},
        {"BloomFactor", 0, "0.000000"},
        {"Filtering", 0, "trilineal"},
        {"RenderPassesFlags", 0, "1"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        char text[512] = {};
        material->GetShortStringAttribute(text, row.name, row.index);
        // Enumerations read back as the name at the value's position in the row's table.
        const ATTINFO* info = material->FindAttribute(row.name, -1);
        ASSERT_NE(info, nullptr);
        // An enumeration comes back as a number in text. The names lie in fields of kEnumNameField
        // characters, so "2" selects the name that starts at 2 * kEnumNameField; atoi has read the
        // number before snprintf overwrites the buffer.
        if (info->type == ATT_ENUM)
            std::snprintf(text, sizeof text, "%s", info->enumNames + std::atoi(text) * kEnumNameField);
        EXPECT_EQ(std::string(text), row.text);
    }
}

// Without textures neither bar is made, yet the screen must still walk the kinds and finish in the
// same seven passes as with bars.
TEST(LoadingScreenKinds, RefusedTextureLeavesTheBarOutAndTheScreenFinishes)
{
    REGISTRYFIXTURE f;
    f.registry->AddManager(new REFUSINGTEXTURES(), "TEXTURE", 0x10);
    f.registry->CreateKind(kEngineKinds[7], &MakeKindManager<SHADERMANAGER>);
    f.registry->CreateKind(kEngineKinds[13], &MakeKindManager<DECALMANAGER>);
    ERRORCAPTURE errors;
    auto screen = std::make_unique<STARTUP>();
    screen->Create(0);
    // Taking the reports also empties the capture, so the last check of the test sees just what
    // came after Create. Two are expected, one for each bar.
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 2u);
    // rfind with position 0 matches at the start alone, making this a prefix test; the number
    // after the prefix is left open.
    EXPECT_EQ(reports[0].rfind("STARTUP::DECALFROMCODE::CreateFromColor> could not create texture _temp/_loading_c", 0),
              0u);
    EXPECT_EQ(screen->progressBar.decal, nullptr);
    // Starts at 1 because the loop body counts the passes that return false: six of those and the
    // final true one make 7.
    int passes = 1;
    while (!screen->Update(0.1f) && passes < 20)
        ++passes;
    EXPECT_EQ(passes, 7);
    EXPECT_EQ(screen->progressBar.instance, nullptr);
    screen.reset();
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

namespace {

// Picture templates are named with "_f" where colour ones have "_c", and two made in a row get
// consecutive numbers.
TEST_F(LoadingScreen, PictureDecalsTakeTheirFileAndTheirOwnNumbers)
{
    STARTUP::DECALFROMCODE first, second;
    ASSERT_TRUE(first.CreateFromFile("data/art/splash.png"));
    ASSERT_TRUE(second.CreateFromFile("data/art/logo.png"));
    int a = -1, b = -1;
    EXPECT_EQ(std::sscanf(first.texture->ShortName(), "_temp/_loading_f%d", &a), 1);
    EXPECT_EQ(std::sscanf(second.texture->ShortName(), "_temp/_loading_f%d", &b), 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(first.texture->GetTextureType(), TEXTUREMASTER::TYPE_DIFFUSE);
    EXPECT_STREQ(first.texture->GetDiffuseFile().CStr(), "data/art/splash.png");
    EXPECT_EQ(first.material->GetLayersDiffuseName(0), std::string(first.texture->ShortName()));
    first.Release();
    second.Release();
    // The loaders never run here, so the material kind has not made its "default" and its count
    // also falls to 0, unlike after a full loading run.
    for (RESOURCEMANAGER* m : {textures, materials, decals})
        EXPECT_EQ(m->masterCount, 0);
}

// A screen outliving the registry (a close during loading) releases nothing twice.
TEST(LoadingScreenKinds, ScreenDeletedAfterTheRegistry)
{
    // Held by pointer so that the registry can be destroyed first, the reverse of the order in the
    // other tests.
    auto f = std::make_unique<REGISTRYFIXTURE>();
    f->registry->CreateKind(kEngineKinds[5], &MakeKindManager<TEXTUREMANAGER>);
    f->registry->CreateKind(kEngineKinds[7], &MakeKindManager<SHADERMANAGER>);
    f->registry->CreateKind(kEngineKinds[13], &MakeKindManager<DECALMANAGER>);
    auto screen = std::make_unique<STARTUP>();
    screen->Create(0);
    LoadBars(*screen);
    screen->Update(0.1f);
    // In LOADING the screen already has its decal instances, so it still points at copies as well
    // as templates when the registry goes.
    ASSERT_EQ(screen->state, ISTARTUP::LOADING);
    f.reset();
    screen.reset();
}

} // namespace

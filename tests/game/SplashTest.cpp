// The game's start-up loading screen over a registry of the kinds it draws with: its decals and
// the shader set it asks for, the wait for its textures, the placement, the hop of the logo and
// the reveal of the title as the kinds load, and the finish.
#include "../Resources/ResourceTestKinds.h"
#include "../core/ErrorCapture.h"

#include "Resources/system/BgLoaders.h"
#include "Resources/packs/ShaderSetLoader.h"
#include "game/look/Rozazoziv.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/RenderKinds.h"
#include "render/shaders/ShaderManager.h"
#include "render/textures/TextureManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// The comma expression runs InstallRenderKinds during static initialisation, so it has happened
// before gtest starts the first test; the value itself carries nothing.
const bool g_installed = (InstallRenderKinds(), true);

// The compiled-shader kind as far as the screen meets it: the sets asked for.
class RECORDINGPROGRAMS : public RESOURCEMANAGER, public SHADERSETLOADER {
public:
    // Answers true so the caller sees a successful load. A null name is stored as "<null>",
    // because building a std::string from a null pointer is undefined.
    bool LoadShaders(const char* set) override
    {
        sets.push_back(set ? set : "<null>");
        return true;
    }
    std::vector<std::string> sets;
};

struct Splash : ::testing::Test {
    void SetUp() override
    {
        RegisterTestKinds();
        // Two managers added ready-made and two kinds created through their factories make the
        // four kinds that the progress test counts in steps of 0.25. Adding another kind here
        // changes those steps.
        f.registry->AddManager(MakeKindManager<TEXTUREMANAGER>(kEngineKinds[5]), "TEXTURE", kEngineKinds[5].baseFlags);
        f.registry->CreateKind(kEngineKinds[7], &MakeKindManager<SHADERMANAGER>);
        f.registry->CreateKind(kEngineKinds[13], &MakeKindManager<DECALMANAGER>);
        programs = new RECORDINGPROGRAMS();
        f.registry->AddManager(programs, "APISHADER", 0x10);
        textures = f.registry->FindManager("TEXTURE");
        decals = f.registry->FindManager("DECAL");
    }
    // The loader threads' part, on this thread.
    static void LoadDecals(ROZAZOZIV& screen)
    {
        // The ASSERT leaves just this helper, not the calling test. A decal that is missing or has
        // no loading item is skipped, and the done list is drained after the last load so that
        // finished items are handed back before the caller goes on.
        BGLOADERS* loaders = BGLOADERS::Current();
        ASSERT_NE(loaders, nullptr);
        for (STARTUP::DECALFROMCODE* d : {&screen.logo, &screen.text, &screen.textBack})
            if (BGLOADINGITEM* item = d->decal ? d->decal->LoadingItem() : nullptr)
                loaders->LoadNow(item);
        loaders->DrainDoneList();
    }
    // Writes the load states straight into the textures, so a test chooses what the screen finds
    // without reading image files. The textures must exist, so Create comes first.
    static void SetTextureStates(ROZAZOZIV& screen, int32_t logo, int32_t text, int32_t back)
    {
        screen.logo.texture->loadState = logo;
        screen.text.texture->loadState = text;
        screen.textBack.texture->loadState = back;
    }
    REGISTRYFIXTURE f;
    RECORDINGPROGRAMS* programs = nullptr;
    RESOURCEMANAGER* textures = nullptr;
    RESOURCEMANAGER* decals = nullptr;
};

void ExpectNear2(const VECTOR2& got, float x, float y)
{
    EXPECT_NEAR(got.x, x, 1e-6f);
    EXPECT_NEAR(got.y, y, 1e-6f);
}

TEST_F(Splash, WaitsForItsTexturesThenPlacesTheThreeDecals)
{
    ROZAZOZIV screen;
    screen.Create(0);
    EXPECT_EQ(programs->sets, std::vector<std::string>{"_init"});
    const char* files[] = {"init/logo.png", "init/text_front.png", "init/text_back.png"};
    int i = 0;
    for (STARTUP::DECALFROMCODE* d : {&screen.logo, &screen.text, &screen.textBack}) {
        ASSERT_NE(d->texture, nullptr) << files[i];
        // The index moves on here, after the ASSERT above has used it for its message, so each
        // decal is checked against its own file.
        EXPECT_STREQ(d->texture->GetDiffuseFile().CStr(), files[i++]);
        ASSERT_NE(d->decal, nullptr);
    }
    // The order is u from, u to, v from, v to, as the uvState checks in RedrawFollowsTheProgress
    // show; the default covers the whole texture.
    EXPECT_EQ(std::vector<float>(screen.textRect, screen.textRect + 4), (std::vector<float>{0, 1, 0, 1}));
    LoadDecals(screen);

    // Each texture still loading is answered in turn; nothing is placed meanwhile.
    SetTextureStates(screen, kMasterLoading, kMasterLoading, kMasterLoading);
    EXPECT_EQ(screen.StartLoadingScreen(), kMasterLoading);
    // The answer is the state of the first texture that holds things up, in the order logo, text,
    // back. Here the text's 0 comes back although the back texture is still loading.
    SetTextureStates(screen, kMasterReady, 0, kMasterLoading);
    EXPECT_EQ(screen.StartLoadingScreen(), 0);
    // A text texture in kMasterLoaded no longer holds the screen up, so the back texture's state
    // is the one returned.
    SetTextureStates(screen, kMasterReady, kMasterLoaded, kMasterLoading);
    EXPECT_EQ(screen.StartLoadingScreen(), kMasterLoading);
    // Update takes the same wait: it reports unfinished, and the registry has not moved past its
    // first manager.
    EXPECT_FALSE(screen.Update(0.1f));
    EXPECT_EQ(screen.state, ISTARTUP::WAITING);
    EXPECT_EQ(f.registry->NextManagerIndex(), 0);
    EXPECT_EQ(decals->activeCount, 0);

    SetTextureStates(screen, kMasterReady, kMasterReady, kMasterLoaded);
    EXPECT_EQ(screen.StartLoadingScreen(), kMasterReady);
    EXPECT_EQ(screen.state, ISTARTUP::LOADING);
    struct ROW {
        STARTUP::DECALFROMCODE* decal;
        VECTOR2 pos, size;
        int32_t z;
    };
    // The title and its background share centre and size and differ in z, 2 against 1. The values
    // are compared exactly because they should arrive without arithmetic.
    const ROW rows[] = {{&screen.logo, {0.5f, 0.5f}, {0.06f, 0.08f}, 10},
                        {&screen.text, {0.73f, 0.85f}, {0.39f, 0.13f}, 2},
                        {&screen.textBack, {0.73f, 0.85f}, {0.39f, 0.13f}, 1}};
    for (const ROW& r : rows) {
        DECALRESOURCE* d = r.decal->instance;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetScreenPos().x, r.pos.x);
        EXPECT_EQ(d->GetScreenPos().y, r.pos.y);
        EXPECT_EQ(d->GetScale().x, r.size.x);
        EXPECT_EQ(d->GetScale().y, r.size.y);
        EXPECT_EQ(d->zSort, r.z);
        EXPECT_EQ(d->opacity, 1.0f);
        EXPECT_TRUE(d->Active());
    }
    // The engine's bars are made but never shown.
    EXPECT_EQ(screen.progressBar.instance, nullptr);
    EXPECT_EQ(decals->activeCount, 3);
}

TEST_F(Splash, LogoHopsAndTitleRevealsAsTheKindsLoad)
{
    // Held by pointer so the screen can be destroyed inside the test, with the error capture
    // running and the master counts still to be read.
    auto screen = std::make_unique<ROZAZOZIV>();
    screen->Create(0);
    LoadDecals(*screen);
    SetTextureStates(*screen, kMasterReady, kMasterReady, kMasterReady);
    std::vector<float> progress;
    bool finished = false;
    // The limit of 20 passes ends the loop if Update never reports the finish; the check on
    // finished then fails instead of the test hanging.
    for (int pass = 0; pass < 20 && !finished; ++pass) {
        finished = screen->Update(0.1f);
        // Pass 0 places the decals and loads no kind, so it has no step to record. Passes that end
        // outside LOADING are left out too.
        if (screen->state != ISTARTUP::LOADING || pass == 0)
            continue;
        progress.push_back(screen->progress);
        const VECTOR2 logo = screen->logo.instance->GetScreenPos();
        ExpectNear2(logo, ROZAZOZIV::LogoPosition(screen->progress).x, ROZAZOZIV::LogoPosition(screen->progress).y);
        EXPECT_FLOAT_EQ(screen->text.instance->GetScale().x, 0.39f * ROZAZOZIV::Reveal(screen->progress));
    }
    EXPECT_TRUE(finished);
    // Four kinds: one per pass after the placing one.
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // Finish hides the three.
    for (STARTUP::DECALFROMCODE* d : {&screen->logo, &screen->text, &screen->textBack})
        EXPECT_FALSE(d->instance->Active());
    EXPECT_EQ(decals->activeCount, 0);

    ERRORCAPTURE errors;
    // Destroying the screen must release its textures and decals without a report, which leaves
    // both managers with no masters.
    screen.reset();
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(textures->masterCount, 0);
    EXPECT_EQ(decals->masterCount, 0);
}

TEST_F(Splash, RedrawFollowsTheProgress)
{
    ROZAZOZIV screen;
    screen.Create(0);
    LoadDecals(screen);
    SetTextureStates(screen, kMasterReady, kMasterReady, kMasterReady);
    // Redraw is checked through the decals' instances, and these exist once the start has
    // succeeded.
    ASSERT_EQ(screen.StartLoadingScreen(), kMasterReady);
    // A rectangle smaller than the texture shows that the reveal scales within textRect and not
    // from 0 to 1.
    const float rect[4] = {0.1f, 0.9f, 0.2f, 0.8f};
    std::copy(rect, rect + 4, screen.textRect);

    struct ROW {
        float p;
        float reveal;
    };
    // The pairs sit on both sides of the steps at 0.25, 0.55 and 0.85. The 0.3 after 0.85 goes
    // backwards, so the reveal must follow from the given progress and not from the largest one so
    // far.
    const ROW rows[] = {{0.0f, 0.0f},    {0.2499f, 0.0f}, {0.25f, 0.432f}, {0.5499f, 0.432f}, {0.55f, 0.68f},
                        {0.8499f, 0.68f}, {0.85f, 1.0f},   {0.3f, 0.432f},  {1.0f, 1.0f}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.p);
        screen.Redraw(r.p);
        EXPECT_FLOAT_EQ(ROZAZOZIV::Reveal(r.p), r.reveal);
        DECALRESOURCE* text = screen.text.instance;
        const float width = text->GetScale().x;
        // At progress 0.25 the width is 0.39 * 0.432 = 0.16848, so the centre has to move to 0.535
        // + 0.08424 = 0.61924 to keep the left edge at 0.535.
        EXPECT_NEAR(width, 0.39f * r.reveal, 1e-6f);
        EXPECT_EQ(text->GetScale().y, 0.13f);
        // The left edge stays where the whole title's is.
        EXPECT_NEAR(text->GetScreenPos().x - width * 0.5f, 0.73f - 0.195f, 1e-6f);
        EXPECT_EQ(text->GetScreenPos().y, 0.85f);
        EXPECT_NEAR(text->uvState.uA, 0.1f, 1e-6f);
        EXPECT_NEAR(text->uvState.vA, 0.2f, 1e-6f);
        // The right texture edge shrinks with the width, so the title is uncovered and not
        // squeezed: a reveal of 0.432 gives 0.1 + 0.8 * 0.432 = 0.4456.
        EXPECT_NEAR(text->uvState.uB, 0.1f + 0.8f * r.reveal, 1e-6f);
        EXPECT_NEAR(text->uvState.vB, 0.8f, 1e-6f);
        // The background stays whole.
        EXPECT_EQ(screen.textBack.instance->GetScale().x, 0.39f);
        // A half sine per 0.3 of progress, zero at 0.25, 0.55 and 0.85, where the title widens. At
        // 0 the remainder is 0.25, the sine 0.5 and y 0.78 - 0.0625 = 0.7175; at 1 it is 0.15, the
        // sine 1 and y 0.655.
        const double hop = std::sin(3.14159265358979 * std::fmod(std::fabs(r.p - 0.25), 0.3) / 0.3) * 0.125;
        ExpectNear2(screen.logo.instance->GetScreenPos(), 0.545f + 0.368f * r.p, float(0.78 - hop));
    }
    ExpectNear2(ROZAZOZIV::LogoPosition(0.0f), 0.545f, 0.7175f);
    ExpectNear2(ROZAZOZIV::LogoPosition(1.0f), 0.913f, 0.655f);
}

} // namespace

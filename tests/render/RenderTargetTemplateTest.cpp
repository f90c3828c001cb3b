// Render-target templates: sizes in pixels or as screen factors, refused sizes, copies and the
// texture template their passes share.
#include "TextureTemplateFixture.h"

using namespace dx9test;

namespace {

class RENDERTARGETS : public TEXTURETEMPLATETEST {};

// A factor is multiplied by the screen size and the result cut to whole pixels: 0.5 * 1280 = 640
// and 0.25 * 720 = 180. Pixel sizes are cut as well, so 100.9 gives 100.
TEST_F(RENDERTARGETS, PixelSizesFromAttributesThenFromTheBuiltTexture)
{
    renderer.displayWidth = 1280;
    renderer.displayHeight = 720;
    struct ROW {
        const char* what;
        float w, h;
        int32_t sizeType;
        int32_t pixelsW, pixelsH;
    } rows[] = {
        {"half the screen", 0.5f, 0.25f, RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR, 640, 180},
        {"pixels truncated", 100.9f, 64.99f, RENDERTOTEXTUREMASTER::SIZE_PIXELS, 100, 64},
        {"whole screen", 1.0f, 1.0f, RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR, 1280, 720},
    };
    int n = 0;
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        // The previous row left the width at 1920, which would spoil this row's factors.
        renderer.displayWidth = 1280;
        // A new name per row gives each size its own target template.
        const std::string name = "rt" + std::to_string(n++);
        RENDERTOTEXTUREMASTER* t = Target(name.c_str(), r.w, r.h);
        t->SetSizeType(r.sizeType);
        // Nothing is built yet, so these two answers come from the attributes and the screen.
        EXPECT_EQ(t->GetPixelWidth(), r.pixelsW);
        EXPECT_EQ(t->GetPixelHeight(), r.pixelsH);
        // The first pass use builds the texture, at the size computed just above.
        t->AddPassUse();
        TEXTUREMASTER* texture = t->GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), uint32_t(r.pixelsW));
        EXPECT_EQ(texture->GetHeight(), uint32_t(r.pixelsH));
        // Built: the texture's size answers until the next build, whatever the screen does.
        renderer.displayWidth = 1920;
        EXPECT_EQ(t->GetPixelWidth(), r.pixelsW);
        // ComputePixelWidth works from the attributes even when a texture exists, so a factor of
        // 0.5 now gives 960 while GetPixelWidth still answers 640. Pixel sizes ignore the screen.
        EXPECT_EQ(t->ComputePixelWidth(), r.sizeType == RENDERTOTEXTUREMASTER::SIZE_PIXELS ? r.pixelsW
                                                                                          : int32_t(r.w * 1920));
        t->Release();
    }
    EXPECT_TRUE(errors.Take().empty());
}

// The rows run in order on one target, so the kept values carry over: the last row still sees the
// height of 0.25 that the row before it set. Zero is refused like a negative size, while a
// fraction below one is accepted.
TEST_F(RENDERTARGETS, InvalidSizesAreReportedAndKept)
{
    RENDERTOTEXTUREMASTER* t = Target("t", 200, 100);
    struct ROW {
        bool width;
        float value;
        float keptW, keptH;
        const char* message;
    } rows[] = {
        {false, -1.0f, 200, 100, "Error invalid height"},
        {true, 0.0f, 200, 100, "Error invalid width"},
        {true, -5.0f, 200, 100, "Error invalid width"},
        {false, 0.0f, 200, 100, "Error invalid height"},
        {false, 0.25f, 200, 0.25f, nullptr},
        {true, 0.5f, 0.5f, 0.25f, nullptr},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.value);
        if (r.width)
            t->SetWidth(r.value);
        else
            t->SetHeight(r.value);
        EXPECT_EQ(t->GetWidth(), r.keptW);
        EXPECT_EQ(t->GetHeight(), r.keptH);
        const auto messages = errors.Take();
        // A refusal gives exactly one message and an accepted size gives none.
        EXPECT_EQ(messages, r.message ? std::vector<std::string>{r.message} : std::vector<std::string>{});
    }
}

TEST_F(RENDERTARGETS, PassesShareOneTextureTemplateUntilBothLetGo)
{
    RENDERTOTEXTUREMASTER* t = Target("glow", 64, 64);
    t->AddPassUse(); // first pass
    TEXTUREMASTER* texture = t->GetTexture();
    ASSERT_NE(texture, nullptr);
    TEXTUREBASE* built = texture->GetCurrentTexture();
    ASSERT_NE(built, nullptr);
    t->AddPassUse(); // second pass: the same template, not rebuilt
    EXPECT_EQ(t->GetTexture(), texture);
    EXPECT_EQ(texture->GetCurrentTexture(), built);
    // The target holds a single use of the texture however many passes use the target. Counting
    // one per pass would keep the texture alive after the last release.
    EXPECT_EQ(texture->GetUseCount(), 1);
    EXPECT_EQ(textures->masterCount, 1);
    t->Release();
    // One pass is left, so the device texture must survive the first release.
    EXPECT_EQ(texture->GetCurrentTexture(), built);
    EXPECT_TRUE(t->IsAcquired());
    t->Release();
    EXPECT_FALSE(t->IsAcquired());
    // The last release hands back the target's use, and the texture template drops its device
    // texture and load state but remains as a template.
    EXPECT_EQ(texture->GetUseCount(), 0);
    EXPECT_EQ(texture->GetCurrentTexture(), nullptr);
    EXPECT_EQ(texture->GetLoadState(), 0);
    t->Release(); // a stray release changes nothing
    // The count stops at 0; a count of -1 would make the next pass use look like no use at all.
    EXPECT_EQ(t->GetUseCount(), 0);
    // A kind-13 target twice under one name shares one device texture.
    RENDERTOTEXTUREMASTER* a = Target("lock", 16, 16, TEXTUREBASE::KIND_SHARED);
    a->AddPassUse();
    auto* base = dynamic_cast<TEXTUREBASEDX9*>(a->GetTexture()->GetCurrentTexture());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->kind, TEXTUREBASE::KIND_SHARED);
    a->Release();
    // The renderer still finds the shared device texture by name after the target has let go of
    // it.
    EXPECT_NE(renderer.FindSharedRenderTarget("lock"), nullptr);
}

TEST_F(RENDERTARGETS, CopyTakesEveryAttribute)
{
    RENDERTOTEXTUREMASTER* from = Target("from", 0.5f, 0.75f, 4);
    from->SetSizeType(RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR);
    from->SetBaseColor(RGB(1, 2, 3));
    from->SetAntialising(RENDERTOTEXTUREMASTER::ANTIALIAS_NONE);
    from->SetAllocateDepthBuffer(false);
    from->SetPS3MemLocation(1);
    from->SetUseTileRegion(true);
    from->SetUseZCull(true);
    // Made with a different size, so that the values checked below can have come from the copy
    // alone.
    RENDERTOTEXTUREMASTER* to = Target("to", 10, 10);
    ASSERT_TRUE(to->CopyFrom(from));
    EXPECT_EQ(to->GetWidth(), 0.5f);
    EXPECT_EQ(to->GetHeight(), 0.75f);
    EXPECT_EQ(to->GetType(), 4);
    EXPECT_EQ(to->GetSizeType(), RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR);
    EXPECT_EQ(to->GetBaseColor(), RGB(1, 2, 3));
    // The antialiasing setting is read back through its effect: ANTIALIAS_NONE means no
    // multisampling.
    EXPECT_TRUE(to->NoMultisample());
    EXPECT_FALSE(to->GetAllocateDepthBuffer());
    EXPECT_EQ(to->GetPS3MemLocation(), 1);
    EXPECT_TRUE(to->GetUseTileRegion());
    EXPECT_TRUE(to->GetUseZCull());
    // A texture template is not a render target, so the copy is refused with false.
    EXPECT_FALSE(to->CopyFrom(Texture("x", TEXTUREMASTER::TYPE_NONE)));
    // The texture template takes the memory location of its target when it builds.
    from->AddPassUse();
    EXPECT_EQ(from->GetTexture()->GetPS3MemLocation(), 1);
    from->Release();
    // Nothing is made on demand.
    EXPECT_EQ(targets->GetTarget("missing"), nullptr);
    // Just "from" and "to": the failed lookup added no target, and "x" is a texture template.
    EXPECT_EQ(targets->masterCount, 2);
}

} // namespace

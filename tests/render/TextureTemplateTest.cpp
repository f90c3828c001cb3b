// Texture templates of every kind on the recording back end: builds and their load states,
// attributes that rebuild, localised names, flip books and their control files, the render-target
// lookup, the memory estimate and device loss.
#include "TextureTemplateFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IGui.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "render/textures/FlipBook.h"
#include "render/textures/MediaInstance.h"
#include "platform/Assert.h"

#include <cstring>

using namespace dx9test;

namespace vossik {
// Reaches the flip-book list to break it by hand.
struct FLIPBOOKLISTPROBE {
    // Returns a reference, not a copy, so a push or pop made through it changes the manager's own
    // list.
    static std::vector<SAFEID>& List(TEXTUREMANAGER& manager) { return manager.m_animated; }
};
} // namespace vossik

namespace {

class TEXTURETEMPLATES : public TEXTURETEMPLATETEST {};

TEST_F(TEXTURETEMPLATES, FirstUseBuildsEachKind)
{
    // The one picture and the one target that exist. The missing rows name a file, a target or a
    // medium that nothing here creates, so their builds must fail with the message given.
    Png("t/wall.png", 16, 16);
    Target("screen", 64, 32);
    struct ROW {
        const char* what;
        int32_t type;
        const char* source; // file or target name
        // When false, AddRef finishes the build itself, whether it succeeds or fails. When true,
        // the template stays in the loading state without a texture until Load runs.
        bool queued;        // file kinds go to the loaders
        uint32_t w, h;      // 0: no texture
        // Rows that end without a texture read 1 here although 4 was set before the build, and a
        // render target reads 0. Only the diffuse picture keeps its 4.
        int32_t mipmaps;    // after the build
        // A null message is a check too: the row must then log nothing at all.
        const char* message;
    };
    const ROW rows[] = {
        {"None builds nothing", TEXTUREMASTER::TYPE_NONE, "", true, 0, 0, 1, nullptr},
        {"Color", TEXTUREMASTER::TYPE_COLOR, "", true, 8, 4, 1, nullptr},
        {"Diffuse", TEXTUREMASTER::TYPE_DIFFUSE, "t/wall.png", true, 16, 16, 4, nullptr},
        {"Diffuse missing", TEXTUREMASTER::TYPE_DIFFUSE, "t/none.png", true, 0, 0, 1,
         "TEXTUREMASTER::BuildDiffuseTexture> Error loading diffuse map: data\\art\\t\\none.png"},
        {"render target", TEXTUREMASTER::TYPE_RENDERTOTEXTURE, "screen", false, 64, 32, 0, nullptr},
        {"render target missing", TEXTUREMASTER::TYPE_RENDERTOTEXTURE, "nope", false, 0, 0, 1,
         "TEXTUREMASTER::BuildRenderToTexture> Could not get render to texture template: nope"},
        {"video missing", TEXTUREMASTER::TYPE_RENDERTOTEXTUREVIDEO, "clip", false, 0, 0, 1,
         "TEXTUREMASTER::BuildRenderToTexture> Could not find video master: clip"},
        {"webcam missing", TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM, "cam", false, 0, 0, 1,
         "TEXTUREMASTER::BuildRenderToTexture> Could not find webcam master: cam"},
        {"flash missing", TEXTUREMASTER::TYPE_RENDERTOTEXTUREFLASH, "movie", false, 0, 0, 1,
         "TEXTUREMASTER::BuildRenderToTexture> Could not find flash master: movie"},
    };
    int n = 0;
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        // The counter gives each row its own name (k0, k1 and so on), so a row starts from a fresh
        // template with default settings and not from what the row before left behind.
        TEXTUREMASTER* t = Texture(("k" + std::to_string(n++)).c_str(), r.type);
        EXPECT_EQ(t->GetMipmaps(), 4);
        // The colour row asks for 1 itself, so its expected 1 is the setting. In the failing rows
        // the 1 replaces a requested 4.
        t->SetMipmaps(r.type == TEXTUREMASTER::TYPE_COLOR ? 1 : 4);
        // The colour setters run for all kinds, even those that have no colour. This must neither
        // disturb the build nor log an error.
        t->SetColorWidth(8);
        t->SetColorHeight(4);
        t->SetColor(RGB(255, 0, 0));
        t->SetSourceName(r.source);
        // The first reference is what starts the build, so all settings have to be in place before
        // it.
        t->AddRef();
        if (r.queued) {
            EXPECT_EQ(t->GetLoadState(), kMasterLoading);
            EXPECT_EQ(t->GetCurrentTexture(), nullptr);
            Load(t);
        }
        // Loaded means that the attempt is over, not that there is a texture. Rows with a missing
        // source reach this state as well, and only the texture pointer tells the two apart.
        EXPECT_EQ(t->GetLoadState(), kMasterLoaded);
        EXPECT_EQ(t->GetCurrentTexture() != nullptr, r.w != 0);
        EXPECT_EQ(t->GetWidth(), r.w);
        EXPECT_EQ(t->GetHeight(), r.h);
        EXPECT_EQ(t->GetMipmaps(), r.mipmaps);
        // Taking the messages also empties the capture, so an error of one row can't count against
        // the next.
        const auto messages = errors.Take();
        if (r.message)
            EXPECT_TRUE(Has(messages, r.message));
        else
            EXPECT_TRUE(messages.empty()) << messages.front();
        t->AddRef(); // a second use builds nothing more
        EXPECT_EQ(t->GetUseCount(), 2);
        // One of two references goes, and the texture must stay. Only the release that brings the
        // count to zero frees it and sets the load state back to 0.
        t->ReleaseRef();
        EXPECT_EQ(t->GetCurrentTexture() != nullptr, r.w != 0);
        t->ReleaseRef();
        EXPECT_EQ(t->GetLoadState(), 0);
        EXPECT_EQ(t->GetCurrentTexture(), nullptr);
    }
}

TEST_F(TEXTURETEMPLATES, ColorTexelsAndTheLastReleaseStopsAPendingLoad)
{
    TEXTUREMASTER* t = Texture("red", TEXTUREMASTER::TYPE_COLOR);
    t->SetColor(RGB(255, 0, 0));
    t->SetColorWidth(4);
    t->SetColorHeight(4);
    // The texels are compared byte by byte below, so compression is off and the format has to come
    // out as plain 32-bit.
    t->SetAllowCompress(false);
    t->SetMipmaps(1);
    t->AddRef();
    ASSERT_NE(t->LoadingItem(), nullptr);
    // With the last reference gone before Load has run, the pending item must be withdrawn.
    // Otherwise the loaders would build a texture for a template nobody uses.
    t->ReleaseRef(); // before the loaders took it
    EXPECT_EQ(t->LoadingItem(), nullptr);
    EXPECT_EQ(t->GetLoadState(), 0);
    EXPECT_EQ(t->GetCurrentTexture(), nullptr);

    // The cancelled load must leave the template usable: a new first reference queues it again,
    // and this time it is carried through.
    t->AddRef();
    Load(t);
    auto* base = dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->format, D3DFMT_X8R8G8B8);
    EXPECT_FALSE(t->HasAlpha());
    D3DLOCKED_RECT r;
    ASSERT_EQ(base->texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* texel = static_cast<const uint8_t*>(r.pBits);
    // X8R8G8B8 lies in memory as blue, green, red and the unused byte. Pure red, RGB(255, 0, 0),
    // therefore reads 00 00 FF, and the unused byte is filled with FF.
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
    base->texture->UnlockRect(0);
    t->ReleaseRef();
}

TEST_F(TEXTURETEMPLATES, CodeOnlyKindsAreRefusedFromData)
{
    for (int32_t type : {TEXTUREMASTER::TYPE_RENDERTOTEXTUREPRIVATE, TEXTUREMASTER::TYPE_EMPTY,
                         TEXTUREMASTER::TYPE_CODECREATED}) {
        // The template starts as a diffuse one, so reading None afterwards shows that a refused
        // type resets the kind and doesn't just leave the old one in place.
        TEXTUREMASTER* t = Texture(TEXTUREMASTER::kTypeNames[type], TEXTUREMASTER::TYPE_DIFFUSE);
        t->SetTextureType(type);
        EXPECT_EQ(t->GetTextureType(), TEXTUREMASTER::TYPE_NONE);
        EXPECT_EQ(errors.Take(), (std::vector<std::string>{std::string("A texture of type ") +
                                                           TEXTUREMASTER::kTypeNames[type] +
                                                           " can only be created from code"}));
    }
    // From code they are made at once.
    TEXTUREMASTER* empty = Texture("blank", TEXTUREMASTER::TYPE_NONE);
    // The build call sets the type itself and needs neither a reference nor Load. It also turns
    // resizing off, which the checks below pin down.
    ASSERT_TRUE(empty->BuildEmptyTexture(8, 8, D3DFMT_A8R8G8B8));
    EXPECT_EQ(empty->GetTextureType(), TEXTUREMASTER::TYPE_EMPTY);
    EXPECT_FALSE(empty->GetAllowResize());
    EXPECT_TRUE(empty->HasAlpha());
    TEXTUREMASTER* priv = Texture("private", TEXTUREMASTER::TYPE_NONE);
    ASSERT_TRUE(priv->BuildRenderToTexturePrivate(32, 16));
    EXPECT_EQ(priv->GetTextureType(), TEXTUREMASTER::TYPE_RENDERTOTEXTUREPRIVATE);
    EXPECT_EQ(priv->GetWidth(), 32u);
    // A null texture makes the call fail, and the render target built just before is gone
    // afterwards as well. A failed call doesn't fall back to the earlier texture.
    EXPECT_FALSE(priv->BuildCodeCreatedTexture(nullptr));
    EXPECT_TRUE(Has(errors.Take(), "TEXTUREMASTER::BuildCodeCreatedTexture> Error loading code created texture:private"));
    EXPECT_EQ(priv->GetCurrentTexture(), nullptr);
}

TEST_F(TEXTURETEMPLATES, SettersRebuildOnlyWhileInUse)
{
    Png("m.png", 32, 32);
    TEXTUREMASTER* t = Texture("m", TEXTUREMASTER::TYPE_DIFFUSE);
    // Without a reference the setters only store their values, so no file is read until AddRef and
    // Load.
    t->SetDiffuseFile(LITESTRING("m.png"));
    t->SetMipmaps(2);
    EXPECT_EQ(t->GetMipmaps(), 2); // stored only
    EXPECT_EQ(t->GetCurrentTexture(), nullptr);
    t->AddRef();
    Load(t);
    TEXTUREBASE* first = t->GetCurrentTexture();
    ASSERT_NE(first, nullptr);
    // A 32 by 32 picture has room for six levels (32, 16, 8, 4, 2, 1), so the 2 here and the 3
    // further down can only come from the setting.
    EXPECT_EQ(first->levels, 2);
    t->SetMipmaps(3); // rebuilt at once, on this thread
    ASSERT_NE(t->GetCurrentTexture(), nullptr);
    EXPECT_EQ(t->GetCurrentTexture()->levels, 3);
    EXPECT_EQ(t->GetMipmaps(), 3);
    EXPECT_EQ(t->GetLoadState(), kMasterLoaded);
    // Setters of another kind's source have no storage.
    t->SetColorWidth(99);
    // The 99 is dropped, not kept for later: a diffuse template has no place for a colour width,
    // so the getter answers 0, and the diffuse file name is untouched.
    EXPECT_EQ(t->GetColorWidth(), 0);
    EXPECT_STREQ(t->GetDiffuseFile().CStr(), "m.png");
    t->ReleaseRef();
    // After the last release the template is back to storing only. A rebuild here would leave a
    // texture that no reference holds.
    t->SetMipmaps(1);
    EXPECT_EQ(t->GetCurrentTexture(), nullptr);
}

// Stands in for the game's GUI and answers just the language question. The field is public so that
// a test can switch the language between rows.
class FRENCHGUI : public IGUI {
public:
    const char* GetLanguageName() override { return language; }
    const char* language = "french";
};

TEST_F(TEXTURETEMPLATES, LocalizedFilesTakeTheLanguageWhenTheyExist)
{
    FRENCHGUI gui;
    IGUI* saved = g_Gui;
    // The global now points at a local object and must be put back before the test returns. A
    // failed ASSERT would leave early and skip that, so the checks up to the restore are EXPECTs.
    g_Gui = &gui;
    Png("ui/title.png", 8, 8);
    Png("ui/title_french.png", 16, 16);
    Png("ui/logo.png", 4, 4);
    struct ROW {
        const char* file;
        bool localized;
        const char* language;
        // The pictures differ in size, so the width tells which file was read: 8 is the plain
        // title, 16 the French one and 4 the logo without a French version.
        uint32_t width;
    } rows[] = {
        {"ui/title.png", true, "french", 16},
        {"ui/title.png", true, "", 8},
        {"ui/title.png", false, "french", 8},
        {"ui/logo.png", true, "french", 4}, // no logo_french.png
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.language);
        // Set before the template is made and loaded, because the choice of file depends on it. An
        // empty language must give the plain file even with the localized flag on.
        gui.language = r.language;
        TEXTUREMASTER* t = Texture("title", TEXTUREMASTER::TYPE_DIFFUSE);
        t->SetLocalized(r.localized);
        t->SetDiffuseFile(LITESTRING(r.file));
        t->AddRef();
        Load(t);
        EXPECT_EQ(t->GetWidth(), r.width);
        t->ReleaseRef();
        // All rows use the name "title", so the template is unloaded to let the next row make it
        // anew with its own flag and file.
        textures->UnloadMaster(t);
    }
    // The art folder is put in front and forward slashes become backslashes, which is also how the
    // paths appear in the error messages of these tests.
    EXPECT_EQ(Texture("n", TEXTUREMASTER::TYPE_NONE)->ArtFileName("a/b/c", false), "data\\art\\a\\b\\c");
    g_Gui = saved;
}

// ---- flip books ----

class FLIPBOOKS : public TEXTURETEMPLATETEST {
protected:
    // Writes a control file, points a new template at it and loads it. The template comes back
    // with one reference held, so the caller has to release or unload it. Its path is relative to
    // data/art, and the frame names inside the control file are looked up beside that file:
    // "f0.png" means fx/f0.png.
    TEXTUREMASTER* Book(const std::string& control, const std::string& text)
    {
        Write("data/art/fx/" + control, text);
        TEXTUREMASTER* t = Texture(control.c_str(), TEXTUREMASTER::TYPE_ANIMATION);
        t->SetAnimationFile(LITESTRING(("fx/" + control).c_str()));
        t->AddRef();
        Load(t);
        return t;
    }
};

TEST_F(FLIPBOOKS, FramesCycleLoopedOrBackAndForth)
{
    for (int i = 0; i < 3; ++i)
        Png("fx/f" + std::to_string(i) + ".png", 4, 4, 3, i);
    struct ROW {
        // With 1 the book turns round at its ends without showing the end frame twice (0 1 2 1 0).
        // With 0 it jumps from the last frame to the first.
        int options;
        std::vector<int32_t> frames;
    } rows[] = {{1, {0, 1, 2, 1, 0, 1, 2}}, {0, {0, 1, 2, 0, 1, 2, 0}}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.options);
        // One frame line ends in a carriage return and line feed, the others in a line feed alone.
        // All three must load, so the reader has to accept both endings in one file.
        TEXTUREMASTER* t =
            Book("b" + std::to_string(r.options) + ".txt",
                 "FPS:1\nOPTIONS:" + std::to_string(r.options) + "\nf0.png\nf1.png\r\nf2.png\n");
        ASSERT_EQ(t->GetFrameCount(), 3);
        ASSERT_NE(t->GetCurrentTexture(), nullptr); // frame 0
        EXPECT_EQ(t->GetMipmaps(), 1); // a flip book has no texture of its own
        // At one frame a second the first step of 0.5 stays on frame 0. The full seconds after it
        // bring the running time to 1.5, 2.5, 3.5 and so on, always half a frame away from a
        // change, so rounding can't decide which frame is seen.
        textures->SetFrameTime(0.5f);
        std::vector<int32_t> seen;
        for (size_t i = 0; i < r.frames.size(); ++i) {
            textures->Update();
            seen.push_back(t->GetCurrentFrame());
            textures->SetFrameTime(1.0f);
        }
        EXPECT_EQ(seen, r.frames);
        // The last release must drop the frames and also take the book off the manager's list, or
        // Update would go on stepping a book without frames.
        t->ReleaseRef();
        EXPECT_EQ(t->GetFrameCount(), 0);
        EXPECT_EQ(textures->AnimatedCount(), 0u);
    }
}

TEST_F(FLIPBOOKS, ZeroRateKeepsTheFirstFrameAndStaleIdsLeaveTheList)
{
    // The two frames differ in size, so a width of 4 shows that the template reports the size of
    // its first frame.
    Png("fx/a.png", 4, 4);
    Png("fx/b.png", 8, 8);
    TEXTUREMASTER* t = Book("still.txt", "FPS:0\nOPTIONS:0\na.png\nb.png\n");
    ASSERT_EQ(t->GetFrameCount(), 2);
    EXPECT_EQ(t->GetWidth(), 4u);
    // Ten seconds would move any book with a positive rate. At rate 0 the frame must stay at 0,
    // and the rate mustn't be used as a divisor.
    textures->SetFrameTime(10.0f);
    textures->Update();
    EXPECT_EQ(t->GetCurrentFrame(), 0);
    textures->AddAnimated(SAFEID(12345, 7, 1)); // names nothing
    textures->AddAnimated(SAFEID(1, 0x4000, 1)); // index beyond the table
    // Adding doesn't check whether an id names a template, so the count rises to 3 with two ids
    // that lead nowhere.
    EXPECT_EQ(textures->AnimatedCount(), 3u);
    // Update is where dead ids are dropped. It has to cope with an index past the end of the table
    // as well as with an id that matches nothing.
    textures->Update();
    EXPECT_EQ(textures->AnimatedCount(), 1u);
    // The reference taken by Book is still held, yet the unload makes the id stale. The following
    // Update must cope with that and leave the list empty.
    textures->UnloadMaster(t);
    textures->Update();
    EXPECT_EQ(textures->AnimatedCount(), 0u);
}

// A book listed twice would step twice a frame: a second add is ignored, and a duplicate put in by
// hand is found by the list's check and stops the next step in the asserting build.
TEST_F(FLIPBOOKS, ValidateFindsABookListedTwice)
{
    Png("fx/a.png", 4, 4);
    Png("fx/b.png", 4, 4);
    TEXTUREMASTER* t = Book("twice.txt", "FPS:1\nOPTIONS:0\na.png\nb.png\n");
    ASSERT_EQ(textures->AnimatedCount(), 1u);
    textures->AddAnimated(t->id);
    EXPECT_EQ(textures->AnimatedCount(), 1u);
    textures->SetFrameTime(1.0f);
    textures->Update();
    // The book has two frames, so one step from frame 0 gives 1, while a double step would wrap
    // back to 0. The value therefore proves that the second add had no effect.
    EXPECT_EQ(t->GetCurrentFrame(), 1);
    const char* why = nullptr;
    ASSERT_TRUE(textures->ValidateAnimated(&why)) << why;
    FLIPBOOKLISTPROBE::List(*textures).push_back(t->id);
    EXPECT_FALSE(textures->ValidateAnimated(&why));
    EXPECT_STREQ(why, "a flip book is listed twice");
    // Update stops on a broken list only where asserts are compiled in, so the death check is left
    // out of other builds.
    if (VSK_ASSERTS_ON) {
        // In this style the child process starts the test program afresh and runs this test up to
        // the death statement. Update dies in the child, so the parent goes on with its list still
        // broken.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(textures->Update(), "the flip-book list is broken");
    }
    // Takes off the copy pushed by hand, which is the last entry, so that the release below works
    // on a sound list and can bring the count to 0.
    FLIPBOOKLISTPROBE::List(*textures).pop_back();
    EXPECT_TRUE(textures->ValidateAnimated(&why)) << why;
    t->ReleaseRef();
    EXPECT_EQ(textures->AnimatedCount(), 0u);
}

TEST_F(FLIPBOOKS, CorruptControlFilesAreReported)
{
    Png("fx/ok.png", 4, 4);
    // Longer than the 255 characters that are read of a line. The error must name the file cut to
    // 255, and the good frame on the next line must still be loaded.
    const std::string longName(300, 'x');
    struct ROW {
        const char* what;
        std::string text;
        // A faulty header gives no frames at all, whereas a frame that can't be loaded is skipped
        // and the rest are kept. Only when none is left does the book fail as a whole.
        int32_t frames;
        std::vector<std::string> messages;
    } rows[] = {
        {"empty file", "", 0, {"TEXTUREMASTER::BuildAnimationTexture> Could not read line for framerate"}},
        {"no FPS field", "OPTIONS:0\nok.png\n", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Frame rate field not found on:data\\art\\fx\\c.txt"}},
        {"FPS:abc", "FPS:abc\nOPTIONS:0\nok.png\n", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Frame rate field not found on:data\\art\\fx\\c.txt"}},
        {"negative rate", "FPS:-3\nOPTIONS:0\nok.png\n", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Frame rate field not found on:data\\art\\fx\\c.txt"}},
        {"no OPTIONS line", "FPS:2", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Could not read line for animation options"}},
        {"OPTIONS unreadable", "FPS:2\nOPTIONS:x\nok.png\n", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Options field not found on:data\\art\\fx\\c.txt"}},
        {"300-character line read as 255", "FPS:2\nOPTIONS:0\n" + longName + "\nok.png\n", 1,
         {"TEXTUREMASTER::BuildAnimationTexture> Error loading texture:data\\art\\fx\\" + std::string(255, 'x') +
          " for: c.txt"}},
        {"all frames fail", "FPS:2\nOPTIONS:0\nmissing1.png\nmissing2.png\n", 0,
         {"TEXTUREMASTER::BuildAnimationTexture> Error loading texture:data\\art\\fx\\missing1.png for: c.txt",
          "TEXTUREMASTER::BuildAnimationTexture> Error loading texture:data\\art\\fx\\missing2.png for: c.txt",
          "TEXTUREMASTER::BuildAnimationTexture> No files where loaded!"}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        TEXTUREMASTER* t = Book("c.txt", r.text);
        EXPECT_EQ(t->GetFrameCount(), r.frames);
        // A book joins the list only if at least one frame was loaded. The comparison turns into 0
        // or 1, the expected length of the list.
        EXPECT_EQ(textures->AnimatedCount(), size_t(r.frames > 0));
        const auto messages = errors.Take();
        // Each listed message must be among those logged, but further ones don't fail the row.
        for (const std::string& m : r.messages)
            EXPECT_TRUE(Has(messages, m)) << m;
        // Every row writes c.txt again and uses it as the template's name, so the old template has
        // to go before the next row.
        textures->UnloadMaster(t);
    }
    // A name under four characters and a missing control file.
    TEXTUREMASTER* shortName = Texture("s", TEXTUREMASTER::TYPE_ANIMATION);
    // The build is called directly here, without a reference or the loaders, so its return value
    // can be checked.
    shortName->SetAnimationFile(LITESTRING("a.t"));
    EXPECT_FALSE(shortName->BuildAnimationTexture());
    EXPECT_TRUE(Has(errors.Take(), "TEXTUREMASTER::BuildAnimationTexture> Texture name to small (s)"));
    // The template is still called "s", yet the build now gets as far as opening the file. So it
    // is the length of the file name that counts, although the message before printed the
    // template's name.
    shortName->SetAnimationFile(LITESTRING("fx/none.txt"));
    EXPECT_FALSE(shortName->BuildAnimationTexture());
    EXPECT_TRUE(Has(errors.Take(),
                    "TEXTUREMASTER::BuildAnimationTexture> Could not open control file(data\\art\\fx\\none.txt)"));
}

// The reader over exactly sized buffers (the sanitizer sees any read past the end).
TEST(FlipBookReader, ExactBuffersGiveTheirFields)
{
    struct ROW {
        std::string text;
        // A refusal must also log something, and a success must log nothing.
        bool ok;
        // The number may follow the colon after a space ("FPS: 3") and may have a fraction. "nan"
        // is refused, and so is the field name in lower case.
        float fps;
        int32_t options;
        // Blank lines and lines of spaces give no frame, and the last name needs no line end. In
        // the row with an embedded zero byte the length is given as 24 (6 + 10 + 8), since the
        // literal would otherwise end at that byte. The frame name stops there too, leaving "a".
        std::vector<std::string> frames;
    } rows[] = {
        {"FPS:12.5\r\nOPTIONS:1\r\na.png\r\n\r\n  \nb.png", true, 12.5f, 1, {"a.png", "b.png"}},
        {"FPS: 3\nOPTIONS: 0\n", true, 3.0f, 0, {}},
        {"FPS:3", false, 0, 0, {}},
        {"FPS", false, 0, 0, {}},
        {std::string("FPS:1\nOPTIONS:0\na\0b.png\n", 24), true, 1.0f, 0, {"a"}},
        {"FPS:nan\nOPTIONS:0\n", false, 0, 0, {}},
        {"fps:1\nOPTIONS:0\n", false, 0, 0, {}},
    };
    // This is a plain test without the fixture, so it has to catch the error messages itself.
    ERRORCAPTURE capture;
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.text);
        std::vector<uint8_t> bytes(r.text.begin(), r.text.end());
        auto exact = std::make_unique<uint8_t[]>(bytes.size() + 1);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        FLIPBOOKCONTROL out;
        EXPECT_EQ(ReadFlipBookControl(exact.get(), bytes.size(), "op", "f", out), r.ok);
        EXPECT_EQ(capture.Take().empty(), r.ok);
        // The output is compared only after a success. Nothing is expected of its content when the
        // reader refuses the text.
        if (!r.ok)
            continue;
        EXPECT_EQ(out.fps, r.fps);
        EXPECT_EQ(out.options, r.options);
        EXPECT_EQ(out.frames, r.frames);
    }
}

// ---- the registry ----

TEST_F(TEXTURETEMPLATES, RenderTargetLookupsAndPlainLookupsMakeNothingElse)
{
    // The first lookup makes the template, with "rtt/" in front of its name and the render-target
    // kind and source filled in. No target called "shadow" exists, and that is no error, because
    // nothing is built before the first use.
    TEXTUREMASTER* shadow = textures->GetRTTBitmap("shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(textures->GetRTTBitmap("shadow"), shadow);
    EXPECT_STREQ(shadow->ShortName(), "rtt/shadow");
    EXPECT_EQ(shadow->GetTextureType(), TEXTUREMASTER::TYPE_RENDERTOTEXTURE);
    EXPECT_STREQ(shadow->GetRTTMaster().CStr(), "shadow");
    // Still one template after two lookups: the second found the first one's result.
    EXPECT_EQ(textures->masterCount, 1);
    EXPECT_EQ(textures->GetRTTBitmap(nullptr), nullptr);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"TEXTUREMANAGER::GetRTTBitmap> null renderToTextureName"}));

    EXPECT_EQ(textures->GetBitmap("rtt/shadow"), shadow);
    // Unlike the render-target lookup, a plain lookup makes no template for an unknown name. It
    // answers null, and the master count below stays at 1.
    EXPECT_EQ(textures->GetBitmap("missing"), nullptr);
    EXPECT_EQ(textures->GetBitmap(nullptr), nullptr);
    // Passing this parameter logs a complaint, but the template is still found and returned.
    const int opacity = 1;
    EXPECT_EQ(textures->GetBitmap("rtt/shadow", &opacity), shadow);
    EXPECT_EQ(textures->GetTexture("missing"), nullptr);
    EXPECT_EQ(textures->masterCount, 1);
    // The whole list is compared, so it also shows that looking up a missing name logged nothing.
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "TEXTUREMANAGER::GetBitmap> null diffuse",
                                 "TEXTUREMANAGER::GetBitmap> Opacity is an obsolete parameter. You have improperly "
                                 "converted textures or shaders"}));
}

TEST_F(TEXTURETEMPLATES, RenderDumpCountsNamesAndTextures)
{
    Target("t", 16, 16);
    const char* names[] = {"a", "longer/name.png", "rtt/t"};
    int64_t expected = 0;
    for (const char* name : names) {
        TEXTUREMASTER* m = Texture(name, TEXTUREMASTER::TYPE_NONE);
        // The names have 1, 15 and 5 characters, counted without the terminator, so the parts are
        // 170, 184 and 174, and the expected sum is 528.
        expected += 169 + int64_t(std::strlen(name));
        (void)m;
    }
    EXPECT_EQ(textures->RenderDump(false), expected);
    // This template was made by hand with no kind, so the type and source that GetRTTBitmap would
    // have filled in are set here.
    TEXTUREMASTER* target = textures->GetBitmap("rtt/t");
    target->SetTextureType(TEXTUREMASTER::TYPE_RENDERTOTEXTURE);
    target->SetRTTMaster(LITESTRING("t"));
    target->AddRef();
    ASSERT_NE(target->GetCurrentTexture(), nullptr);
    // A template with a texture adds 4 to the total, giving 532. The 16 by 16 texels themselves
    // aren't counted.
    EXPECT_EQ(textures->RenderDump(false), expected + 4);
    target->ReleaseRef();
}

TEST_F(TEXTURETEMPLATES, CopyTakesSettingsAndTheSourceOfTheKind)
{
    TEXTUREMASTER* from = Texture("from", TEXTUREMASTER::TYPE_VOLUME);
    from->SetMipmaps(2);
    from->SetAllowCompress(false);
    from->SetUVAddressX(TEXTUREMASTER::ADDRESS_CLAMP);
    from->SetUVAddressY(TEXTUREMASTER::ADDRESS_BORDER);
    from->SetTplName(LITESTRING("tpl"));
    from->SetTplIndex(5);
    from->SetPS3MemLocation(1);
    from->SetLocalized(true);
    // Neither template is ever referenced, so nothing is built and v.png doesn't have to exist.
    from->SetVolumeFile(LITESTRING("v.png"));
    from->SetVolumeSlicesX(4);
    from->SetVolumeSlicesY(2);
    // Starts as another kind, which has no storage for volume settings. The copy must switch the
    // kind as well, or the file and slice counts would have nowhere to go.
    TEXTUREMASTER* to = Texture("to", TEXTUREMASTER::TYPE_COLOR);
    ASSERT_TRUE(to->CopyFrom(from));
    EXPECT_EQ(to->GetMipmaps(), 2);
    EXPECT_FALSE(to->GetAllowCompress());
    // Never set on the source, so this is the default value and shows that the copy doesn't switch
    // it off.
    EXPECT_TRUE(to->GetAllowResize());
    EXPECT_EQ(to->GetUVAddressX(), TEXTUREMASTER::ADDRESS_CLAMP);
    EXPECT_EQ(to->GetUVAddressY(), TEXTUREMASTER::ADDRESS_BORDER);
    EXPECT_STREQ(to->GetTplName().CStr(), "tpl");
    EXPECT_EQ(to->GetTplIndex(), 5);
    EXPECT_EQ(to->GetPS3MemLocation(), 1);
    EXPECT_TRUE(to->GetLocalized());
    EXPECT_EQ(to->GetTextureType(), TEXTUREMASTER::TYPE_VOLUME);
    EXPECT_STREQ(to->GetVolumeFile().CStr(), "v.png");
    EXPECT_EQ(to->GetVolumeSlicesX(), 4);
    EXPECT_EQ(to->GetVolumeSlicesY(), 2);
    // A master of another class can't be copied from. The call has to notice this and return
    // false.
    RENDERTOTEXTUREMASTER* notTexture = Target("x", 1, 1);
    EXPECT_FALSE(to->CopyFrom(notTexture));
}

TEST_F(TEXTURETEMPLATES, AttributeTablesNameEveryRowInOrder)
{
    // Names and order are compared as a whole, so adding, removing or moving a row in an attribute
    // table needs the same change in these lists.
    const std::vector<std::string> textureRows = {
        "Mipmaps",        "AllowResize",      "AllowCompress", "UVAddressX",    "UVAddressY",    "TplName",
        "TplIndex",       "PS3MemLocation",   "Localized",     "TextureType",   "Color",         "ColorAlphaFile",
        "ColorWidth",     "ColorHeight",      "DiffuseFile",   "DiffuseAlphaFile", "VolumeFile", "VolumeSlicesX",
        "VolumeSlicesY",  "AnimationFile",    "RTTMaster",     "FlashMaster",   "VideoMaster",   "WebcamMaster"};
    const std::vector<std::string> targetRows = {"Width",          "Height",          "Type",         "SizeType",
                                                 "BaseColor",      "Antialising",     "AllocateDepthBuffer",
                                                 "PS3MemLocation", "UseTileRegion",   "UseZCull"};
    const std::pair<const ATTINFO*, const std::vector<std::string>*> tables[] = {
        {TEXTUREMASTER::s_attributes, &textureRows}, {RENDERTOTEXTUREMASTER::s_attributes, &targetRows}};
    for (const auto& [table, names] : tables) {
        std::vector<std::string> seen;
        // The tables carry no length; a row with a null name marks the end.
        for (const ATTINFO* row = table; row->name; ++row)
            seen.push_back(row->name);
        EXPECT_EQ(seen, *names);
    }
    // The type names are looked up by type number, so a name that slips by one place would
    // mislabel the kinds after it. These two checks pin a position in each table.
    EXPECT_STREQ(TEXTUREMASTER::kTypeNames[11], "RenderToTextureWebcam");
    EXPECT_STREQ(RENDERTOTEXTUREMASTER::kTypeNames[13], "LockableTexture");
}

// ---- device loss ----

TEST_F(TEXTURETEMPLATES, DeviceResetRebuildsUsedRenderTargetsAtTheNewSize)
{
    renderer.displayWidth = 1280;
    renderer.displayHeight = 720;
    // Given as factors of the display size: 0.5 of 1280 is 640 before the loss, and 0.5 of 1920 by
    // 1080 is 960 by 540 after the reset.
    RENDERTOTEXTUREMASTER* half = Target("half", 0.5f, 0.5f);
    half->SetSizeType(RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR);
    TEXTUREMASTER* target = textures->GetRTTBitmap("half");
    target->AddRef();
    Png("m.png", 8, 8);
    TEXTUREMASTER* managed = Texture("m", TEXTUREMASTER::TYPE_DIFFUSE);
    managed->SetDiffuseFile(LITESTRING("m.png"));
    managed->AddRef();
    Load(managed);
    TEXTUREMASTER* priv = Texture("p", TEXTUREMASTER::TYPE_NONE);
    // The private one is kept in use on purpose. If it has no texture after the reset, that is
    // because of its kind and not for want of a reference.
    priv->AddRef();
    Load(priv);
    ASSERT_TRUE(priv->BuildRenderToTexturePrivate(16, 16));
    // No target called "half2" exists and the template is never used. An attempt to build it on
    // the reset would log an error, which the check for an empty list at the end would catch.
    TEXTUREMASTER* unused = textures->GetRTTBitmap("half2");
    ASSERT_EQ(target->GetWidth(), 640u);
    TEXTUREBASE* managedTexture = managed->GetCurrentTexture();

    // Direct3D 9 can't reset a device while textures in default memory are still held, so both
    // render targets must be let go at this point and not at the reset.
    world->registry->OnDeviceLost();
    EXPECT_EQ(target->GetCurrentTexture(), nullptr);
    EXPECT_EQ(priv->GetCurrentTexture(), nullptr);
    EXPECT_EQ(managed->GetCurrentTexture(), managedTexture);
    // The display size changes between loss and reset, so a rebuild that kept the old pixel size
    // would show 640 instead of 960.
    renderer.displayWidth = 1920;
    renderer.displayHeight = 1080;
    world->registry->OnDeviceReset();
    ASSERT_NE(target->GetCurrentTexture(), nullptr);
    EXPECT_EQ(target->GetWidth(), 960u);
    EXPECT_EQ(target->GetHeight(), 540u);
    EXPECT_EQ(half->GetPixelWidth(), 960);
    EXPECT_EQ(managed->GetCurrentTexture(), managedTexture); // managed memory survives
    EXPECT_EQ(priv->GetCurrentTexture(), nullptr);            // its owner builds it again
    EXPECT_EQ(unused->GetCurrentTexture(), nullptr);
    EXPECT_TRUE(errors.Take().empty());
    target->ReleaseRef();
    managed->ReleaseRef();
    priv->ReleaseRef();
}

TEST_F(TEXTURETEMPLATES, RenderingIntoATemplateForwardsToItsTexture)
{
    TEXTUREMASTER* none = Texture("none", TEXTUREMASTER::TYPE_NONE);
    EXPECT_FALSE(none->StartRenderToTexture());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"TEXTUREMASTER::StartRenderToTexture> NULL texture base"}));
    // Only the start of a plain render reports the missing texture. The other three calls just
    // return false, as the empty list below confirms.
    EXPECT_FALSE(none->EndRenderToTexture());
    EXPECT_FALSE(none->StartRenderToCubeTexture(0));
    EXPECT_FALSE(none->EndRenderToCubeTexture());
    EXPECT_TRUE(errors.Take().empty());

    Target("flat", 32, 32);
    TEXTUREMASTER* flat = textures->GetRTTBitmap("flat");
    flat->AddRef();
    ASSERT_NE(flat->GetCurrentTexture(), nullptr);
    // Bound to a stage, then drawn into: the stage lets it go first.
    ASSERT_TRUE(renderer.SetTexture(3, flat));
    EXPECT_EQ(renderer.GetStageTexture(3), flat->GetCurrentTexture());
    // Direct3D 9 doesn't allow a texture to be sampled while it is being drawn into, so stage 3
    // must read null as soon as the render has started.
    EXPECT_TRUE(flat->StartRenderToTexture());
    EXPECT_EQ(renderer.GetStageTexture(3), nullptr);
    EXPECT_TRUE(flat->EndRenderToTexture());
    EXPECT_FALSE(flat->StartRenderToCubeTexture(0));
    EXPECT_TRUE(Has(errors.Take(), "texture isn't a cubemap"));
    // The cast is unchecked and holds only because the texture manager used here makes Direct3D 9
    // templates.
    EXPECT_NE(static_cast<TEXTUREDX9MASTER*>(flat)->GetD3DTexture(), nullptr);
    IDirect3DSurface9* level0 = TEXTUREDX9MANAGER::GetTextureSurface(flat, 0);
    ASSERT_NE(level0, nullptr);
    // The surface comes with a reference of its own that the caller must give back. Kept, it would
    // hold on to the texture after the template's last release.
    level0->Release();
    EXPECT_EQ(TEXTUREDX9MANAGER::GetTextureSurface(none, 0), nullptr);
    // The last release takes it off the stages too.
    ASSERT_TRUE(renderer.SetTexture(2, flat));
    flat->ReleaseRef();
    // A stage that kept the pointer would refer to a texture the template has already let go.
    EXPECT_EQ(renderer.GetStageTexture(2), nullptr);
}

} // namespace

namespace {

// ---- rebuild requests ----

// Device textures numbered as they are made, so a rebuilt template shows a new number.
int g_made = 0;
class NUMBEREDTEXTURE : public TEXTUREBASEDX9 {
public:
    // Counts before use, so the first texture gets 1 and 0 stays free to mean "no texture". A
    // number is a better sign of a rebuild than the pointer, since a new object may be placed at
    // the address of the one just freed.
    int serial = ++g_made;
};
TEXTUREBASE* NumberedMaker() { return new NUMBEREDTEXTURE(); }
int Serial(TEXTUREMASTER* t)
{
    auto* n = dynamic_cast<NUMBEREDTEXTURE*>(t->GetCurrentTexture());
    return n ? n->serial : 0;
}

TEST_F(TEXTURETEMPLATES, RebuildRequestsReachTheTemplatesTheyName)
{
    // Put in place before the first build, because a texture from another maker would have no
    // number and read as 0.
    TEXTUREBASEFACTORY = &NumberedMaker;
    Png("r.png", 8, 8);
    struct SETUP {
        const char* name;
        // The last setup is localized and resizable but not in use. It must be passed over by all
        // three requests, since a rebuild would give it a texture that no reference holds.
        bool localized, resizable, used;
    } setups[] = {
        {"localized", true, false, true},
        {"resizable", false, true, true},
        {"plain", false, false, true},
        {"unused", true, true, false},
    };
    std::vector<TEXTUREMASTER*> t;
    for (const SETUP& s : setups) {
        TEXTUREMASTER* m = Texture(s.name, TEXTUREMASTER::TYPE_DIFFUSE);
        m->SetDiffuseFile(LITESTRING("r.png"));
        m->SetLocalized(s.localized);
        m->SetAllowResize(s.resizable);
        if (s.used) {
            m->AddRef();
            Load(m);
        }
        t.push_back(m);
    }
    struct ROW {
        const char* what;
        void (*request)(TEXTUREMANAGER*);
        // In the order of the setups above. Each of the first two requests must hit exactly one
        // template, and the third all that are in use.
        std::vector<bool> rebuilt; // per setup
    } rows[] = {
        {"language", [](TEXTUREMANAGER* m) { m->RebuildLocalizedTextures(); }, {true, false, false, false}},
        {"resizable", [](TEXTUREMANAGER* m) { m->RebuildResizableTextures(); }, {false, true, false, false}},
        {"all", [](TEXTUREMANAGER* m) { m->RebuildAllTextures(); }, {true, true, true, false}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        // Read again for each row, because the rows work on the same templates and each request
        // changes some of the numbers.
        std::vector<int> before;
        for (TEXTUREMASTER* m : t)
            before.push_back(Serial(m));
        r.request(textures);
        // No Load comes between the request and the check, so the rebuild has to be finished when
        // the request returns.
        for (size_t i = 0; i < t.size(); ++i) {
            SCOPED_TRACE(setups[i].name);
            EXPECT_EQ(Serial(t[i]) != before[i], bool(r.rebuilt[i]));
            // The templates in use must also have a texture again, since a lost one would change
            // the number to 0 and pass as a rebuild.
            EXPECT_EQ(t[i]->GetCurrentTexture() != nullptr, setups[i].used);
        }
    }
    for (size_t i = 0; i < t.size(); ++i)
        if (setups[i].used)
            t[i]->ReleaseRef();
}

// The renderer's "ReloadTextures" command rebuilds the textures in use from their files: a
// picture changed on disk shows after it.
TEST_F(TEXTURETEMPLATES, ReloadTexturesCommandReadsChangedFiles)
{
    // Both calls come before the lookup, which finds the command by the renderer's runner id and
    // the command name.
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    const CMDINFO* reload = FindCommand(RENDERERDX9::s_runner.id, "ReloadTextures");
    ASSERT_NE(reload, nullptr);
    auto firstTexel = [](TEXTUREMASTER* t) {
        auto* base = dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture());
        std::vector<uint8_t> texel;
        D3DLOCKED_RECT r;
        // Without a texture or a lock the result stays empty. It then differs from the four
        // expected bytes, and the comparison fails without reading through a bad pointer.
        if (!base || base->texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return texel;
        const uint8_t* bits = static_cast<const uint8_t*>(r.pBits);
        // The four bytes are copied while the lock is held; the pointer is no longer valid after
        // UnlockRect.
        texel.assign(bits, bits + 4);
        base->texture->UnlockRect(0);
        return texel;
    };
    // The pattern's first pixel is (71 s, 13 + 71 s, 26 + 71 s) for seed s, stored B, G, R, A.
    auto expected = [](int seed) {
        // Seed 1 gives 97, 84, 71, 255 and seed 2 gives 168, 155, 142, 255, so the two pictures
        // can't be confused. The casts keep the low byte once a sum passes 255.
        return std::vector<uint8_t>{uint8_t(26 + 71 * seed), uint8_t(13 + 71 * seed), uint8_t(71 * seed), 0xFF};
    };

    Png("wall.png", 4, 4, 3, 1);
    TEXTUREMASTER* t = Texture("wall", TEXTUREMASTER::TYPE_DIFFUSE);
    t->SetDiffuseFile(LITESTRING("wall.png"));
    t->SetAllowCompress(false);
    t->SetMipmaps(1);
    t->AddRef();
    Load(t);
    ASSERT_EQ(firstTexel(t), expected(1));

    // Overwrites the file under the same name and leaves the template alone, so only the command
    // can bring in the new picture.
    Png("wall.png", 4, 4, 3, 2);
    std::vector<SRESULT> values(1);
    // The handler gets the command's own name as its first value.
    values[0].SetString("ReloadTextures");
    SRESULT result;
    reload->handler(&renderer, result, CMDARGS(values.data(), uint32_t(values.size()), 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    Load(t);
    EXPECT_EQ(firstTexel(t), expected(2));
    t->ReleaseRef();
}

} // namespace

namespace {

// ---- media ----

// A medium template of one media type, counting its player calls.
class FAKEMEDIA : public RESOURCEMASTER, public MEDIAINSTANCE {
public:
    FAKEMEDIA(const char* name, RESOURCEMANAGER* manager, int32_t type) : RESOURCEMASTER(name, manager), m_type(type) {}
    // The object is template and medium in one, so it answers with itself.
    RESOURCEMASTER* GetMaster() override { return this; }
    int32_t GetMediaType() const override { return m_type; }
    void SetTargetTexture(TEXTUREMASTER* texture) override
    {
        targetTexture = texture;
        if (m_type != MEDIA_FLASH)
            secondLink = texture;
    }
    bool HasPlayer() const override { return playing; }
    bool InitPlayer(bool start) override
    {
        // Follows the argument, so a call with false succeeds but leaves the medium without a
        // running player.
        playing = start;
        return true;
    }
    bool ReleasePlayer() override
    {
        playing = false;
        return true;
    }
    TEXTUREMASTER* secondLink = nullptr;
    bool playing = false;

private:
    int32_t m_type;
};

class FAKEMEDIAMANAGER : public RESOURCEMANAGER {
public:
    FAKEMEDIAMANAGER(const char* tag, int32_t type) : m_tag(tag), m_type(type) {}
    const char* GetTypeCode() const override { return m_tag; }
    // Each manager makes templates of its one media type. That makes the unchecked cast to
    // FAKEMEDIA in the test below valid.
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FAKEMEDIA(name, this, m_type); }

private:
    const char* m_tag;
    int32_t m_type;
};

TEST_F(TEXTURETEMPLATES, MediaKindsDrawIntoTargetsOfTheirMediumsSize)
{
    struct ROW {
        const char* manager;
        const char* tag;
        int32_t mediaType;
        int32_t textureType;
    } rows[] = {
        {"VIDEO", "VIDE", MEDIAINSTANCE::MEDIA_VIDEO, TEXTUREMASTER::TYPE_RENDERTOTEXTUREVIDEO},
        {"WEBCAM", "WCAM", MEDIAINSTANCE::MEDIA_WEBCAM, TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM},
        {"FLASH", "SWFM", MEDIAINSTANCE::MEDIA_FLASH, TEXTUREMASTER::TYPE_RENDERTOTEXTUREFLASH},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.manager);
        auto* media = new FAKEMEDIAMANAGER(r.tag, r.mediaType);
        // Registered under the name of its medium before the template is used. The build has to
        // find the medium there, or it would end in the "Could not find" errors of the first test.
        world->registry->AddManager(media, r.manager, 0x10);
        auto* clip = static_cast<FAKEMEDIA*>(media->CreateAndAddMaster("clip.avi"));
        // Set before the first use, because the target is created in the medium's size.
        clip->width = 32;
        clip->height = 16;
        clip->SetMediaName(clip->ShortName());
        // The dot becomes an underscore in the media name. The class is spelled out to pick the
        // medium's own name field.
        EXPECT_STREQ(clip->MEDIAINSTANCE::name.CStr(), "clip_avi");
        TEXTUREMASTER* t = Texture((std::string("show/") + r.tag).c_str(), r.textureType);
        // The source is the template name with its dot, "clip.avi", and not the media name
        // "clip_avi".
        t->SetSourceName("clip.avi");
        t->AddRef(); // built at once
        auto* base = dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture());
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->width, 32u);
        EXPECT_EQ(base->height, 16u);
        EXPECT_EQ(base->kind, TEXTUREBASE::KIND_LEA8R8G8B8);
        EXPECT_EQ(base->format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(clip->targetTexture, t);
        // Video and webcam are only linked to the texture by the build; their player stays off.
        EXPECT_EQ(clip->playing, r.mediaType == MEDIAINSTANCE::MEDIA_FLASH); // flash starts its player
        t->ReleaseRef();
        // Flash lets its player and link go with the texture; video and webcam keep theirs.
        EXPECT_EQ(clip->targetTexture == nullptr, r.mediaType == MEDIAINSTANCE::MEDIA_FLASH);
        // Holds for all three kinds, but for different reasons: the flash player was stopped by
        // the release, the other two were never started.
        EXPECT_FALSE(clip->playing);
        EXPECT_TRUE(errors.Take().empty());
    }
}

} // namespace

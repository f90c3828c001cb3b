// The graphics-card exceptions file: matching by card name, cap names and values, faults.
#include "Dx9TestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vossik;
using namespace dx9test;

namespace {

// Relative to the game folder; the tests write it there before the renderer loads it.
constexpr const char* kFile = "data/dx9_caps_exceptions.xml";

// Pairs a temporary game folder, where a test puts its exceptions file, with a renderer whose caps
// can be preset and read directly.
class EXCEPTIONSTEST : public GAMEFOLDERTEST {
protected:
    // Gives each cap a value of its own, 100 plus its index, so that a change to the wrong entry
    // shows up as well as a missing one.
    void SetFixed()
    {
        for (int i = 0; i < CAP_COUNT; ++i)
            renderer.caps[i] = 100 + i;
    }
    TESTRENDERER renderer;
};

// Builds one exception element. Both arguments go in as raw XML without escaping, so cards has to
// bring its own cardname elements and caps its own cap elements.
std::string Exception(const std::string& cards, const std::string& caps)
{
    return "<exception><cards>" + cards + "</cards><caps>" + caps + "</caps></exception>";
}

// Loads one file per row and compares the return value, the reported errors and the whole cap
// table. Values are read as far as they are numbers: " -3" gives -3, "+7x" gives 7 and "abc" gives
// 0.
TEST_F(EXCEPTIONSTEST, FileTable)
{
    const std::string maxLights = "<cap name=\"MaxLights\">5</cap>";
    const struct {
        const char* name;
        const char* card;
        // False leaves the file missing, which fails silently; an empty file fails with a message.
        bool write;
        std::string text;
        // True does not mean that a card matched: text that is not XML, an unknown cap name and a
        // card name that fits nothing also give true. An exception without cards or caps gives
        // false.
        bool result;
        std::vector<std::string> messages;
        // Changes made before a fault stay. Where the second of three exceptions has no caps,
        // MaxLights keeps the 5 from the first, and the MaxBlends of the third is never applied.
        std::vector<std::pair<RENDERCAP, int32_t>> changed; // every other entry keeps its value
    } rows[] = {
        {"missing file", "ANY", false, "", false, {}, {}},
        {"empty file", "ANY", true, "", false, {"RENDERERDX9::LoadGraphicsCardExceptions> could not load empty exceptions file"}, {}},
        {"not XML", "ANY", true, "this is not xml", true, {}, {}},
        {"star alone matches all", "RADEON X1950", true,
         "<exceptions>" + Exception("<cardname>*</cardname>", maxLights) + "</exceptions>", true, {}, {{CAP_MAXLIGHTS, 5}}},
        {"star and lower-case part", "NVIDIA GEFORCE 6600 GT", true,
         "<exceptions>" + Exception("<cardname>*geforce 66</cardname>", maxLights) + "</exceptions>", true, {},
         {{CAP_MAXLIGHTS, 5}}},
        {"no star: equal ignoring case", "NVIDIA GEFORCE 6600", true,
         "<exceptions>" + Exception("<cardname>nvidia geforce 6600</cardname>", maxLights) + "</exceptions>", true, {},
         {{CAP_MAXLIGHTS, 5}}},
        {"no star: a part is not enough", "NVIDIA GEFORCE 6600 GT", true,
         "<exceptions>" + Exception("<cardname>geforce 6600</cardname>", maxLights) + "</exceptions>", true, {}, {}},
        {"any card name of the list", "CARD B", true,
         "<exceptions>" + Exception("<cardname>card a</cardname><cardname>card b</cardname>", maxLights) +
             "</exceptions>",
         true, {}, {{CAP_MAXLIGHTS, 5}}},
        {"cap name in other case", "X", true,
         "<exceptions>" + Exception("<cardname>*</cardname>", "<cap name=\"maxlights\">5</cap><cap name=\"MaxBlends\">2</cap>") +
             "</exceptions>",
         true, {"RENDERERDX9::LoadGraphicsCardExceptions> unknown cap maxlights in exception definition"},
         {{CAP_MAXBLENDS, 2}}},
        {"exception without caps keeps the earlier ones", "X", true,
         "<exceptions>" + Exception("<cardname>*</cardname>", maxLights) +
             "<exception><cards><cardname>*</cardname></cards></exception>" +
             Exception("<cardname>*</cardname>", "<cap name=\"MaxBlends\">2</cap>") + "</exceptions>",
         false, {"RENDERERDX9::LoadGraphicsCardExceptions> malformed XML!"}, {{CAP_MAXLIGHTS, 5}}},
        {"exception without cards", "X", true, "<exceptions><exception><caps>" + maxLights + "</caps></exception></exceptions>",
         false, {"RENDERERDX9::LoadGraphicsCardExceptions> malformed XML!"}, {}},
        {"file order wins", "X", true,
         "<exceptions>" + Exception("<cardname>*</cardname>", "<cap name=\"MaxLights\">5</cap>") +
             Exception("<cardname>*X</cardname>", "<cap name=\"MaxLights\">6</cap>") + "</exceptions>",
         true, {}, {{CAP_MAXLIGHTS, 6}}},
        {"values: blanks, sign, no number", "X", true,
         "<exceptions>" +
             Exception("<cardname>*</cardname>", "<cap name=\"MaxLights\"> -3</cap><cap name=\"MaxBlends\">abc</cap>"
                                                 "<cap name=\"RenderTargets\">+7x</cap>") +
             "</exceptions>",
         true, {}, {{CAP_MAXLIGHTS, -3}, {CAP_MAXBLENDS, 0}, {CAP_RENDERTARGETS, 7}}},
        {"values past 32 bits are held at the limits", "X", true,
         "<exceptions>" +
             Exception("<cardname>*</cardname>", "<cap name=\"TextureWidth\">99999999999</cap>"
                                                 "<cap name=\"TextureHeight\">-99999999999</cap>") +
             "</exceptions>",
         true, {}, {{CAP_TEXTUREWIDTH, INT32_MAX}, {CAP_TEXTUREHEIGHT, INT32_MIN}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this a row that writes nothing would load the file of the row before.
        std::filesystem::remove(root / "game" / kFile);
        if (row.write)
            Write(kFile, row.text);
        // The rows share one renderer, so the caps set by the last row have to be overwritten
        // first.
        SetFixed();
        // A new capture for each row, made before the load, so that its messages are not mixed
        // with those of other rows.
        ERRORCAPTURE errors;
        EXPECT_EQ(renderer.LoadGraphicsCardExceptions(row.card), row.result);
        EXPECT_EQ(errors.Take(), row.messages);
        // Starts from the same values as SetFixed, then takes over the row's changes. Comparing
        // the full table also catches a cap that was changed without being listed.
        int32_t expected[CAP_COUNT];
        for (int i = 0; i < CAP_COUNT; ++i)
            expected[i] = 100 + i;
        for (const auto& [cap, value] : row.changed)
            expected[cap] = value;
        for (int i = 0; i < CAP_COUNT; ++i)
            EXPECT_EQ(renderer.caps[i], expected[i]) << RENDERER::kCapNames[i];
    }
}

TEST_F(EXCEPTIONSTEST, LongCardNameIsCutAt511)
{
    // Upper case here and lower case in the file, so the match also depends on case being ignored.
    // Neither name has a star, so the lengths must agree: the card cut to 511 equals the first
    // name but not the second, which has 600.
    const std::string card(600, 'A');
    const std::string first511(511, 'a');
    // The whole name does not match; its first 511 characters do.
    Write(kFile, "<exceptions>" + Exception("<cardname>" + first511 + "</cardname>", "<cap name=\"MaxLights\">5</cap>") +
                     Exception("<cardname>" + std::string(600, 'a') + "</cardname>", "<cap name=\"MaxBlends\">1</cap>") +
                     "</exceptions>");
    SetFixed();
    EXPECT_TRUE(renderer.LoadGraphicsCardExceptions(card.c_str()));
    EXPECT_EQ(renderer.caps[CAP_MAXLIGHTS], 5);
    // Still the preset value, so the second exception was not applied.
    EXPECT_EQ(renderer.caps[CAP_MAXBLENDS], 100 + CAP_MAXBLENDS);
}

// Here the file is loaded by Init as part of start-up, not by a direct call. The zero replaces the
// detected shader version, but the caps that go with shaders keep their probed values: 1, 2 and
// 48.
TEST_F(EXCEPTIONSTEST, ShaderVersionZeroAfterDetectionLeavesTheProbes)
{
    Write(kFile, "<exceptions>" + Exception("<cardname>*recording</cardname>", "<cap name=\"ShaderVersion\">0</cap>") +
                     "</exceptions>");
    // Sets up the device the renderer will find, so it has to come before Init; the file above
    // must be in place by then too.
    Script();
    ASSERT_EQ(renderer.Init(), 0);
    EXPECT_EQ(renderer.GetCapValue(CAP_SHADERVERSION), 0);
    EXPECT_EQ(renderer.GetCapValue(CAP_SHADOWMAPS), 1);
    EXPECT_EQ(renderer.GetCapValue(CAP_VERTEXTEXTURE), 2);
    EXPECT_EQ(renderer.GetCapValue(CAP_MAXSKINMATRIX), 48);
    // The text form has to agree with the number read above.
    EXPECT_STREQ(renderer.GetMaxSkinMatrixText(), "48");
    renderer.Release();
    // Cleared after Release, so that no maker is left set for the tests that follow.
    SetDirect3DMaker(nullptr);
}

} // namespace

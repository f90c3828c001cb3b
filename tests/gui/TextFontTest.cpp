// Bitmap fonts: ".fnt" files and glyph lists from the Python writer (good and corrupt), the
// glyph lookup and the default font built in code.
#include "TextWorld.h"

#include "gui/text/FontBitmap.h"
#include "render/meshes/DecalMaster.h"
#include "render/textures/TextureMaster.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace texttest;

namespace {

// Absolute tolerance for the texture edges. One of them is 0, where the relative comparison of
// EXPECT_FLOAT_EQ would leave practically no room for rounding.
constexpr float kEps = 1e-6f;

// The expected values are pixels divided by a line height of 32, apart from the glyph edges, which
// are fractions of the texture. Base 26 becomes 26/32, and a padding of 0.0625 is 2/32.
TEST(Font, FntFileGlyphsAreInLineHeightUnits)
{
    TEXTWORLD world;
    TEXTMASTER* font = world.FontFromFixture("good", "good.fnt");
    EXPECT_TRUE(world.errors.Take().empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(font->Padding()[i], 0.0625f);
    EXPECT_FLOAT_EQ(font->Base(), 26.0f / 32.0f);
    // The later line for 'A' overwrote the first; its values ended in carriage returns.
    const FONTGLYPH* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    // A glyph from a ".fnt" file carries its own texture rectangle, so it has no grid cell and the
    // index is -1. Glyph lists do the opposite and give a cell.
    EXPECT_EQ(a->cell, -1);
    // On a 256-pixel-wide texture, the width used for code 1000 below, 0.25 to 0.375 is pixels 64
    // to 96. Those 32 pixels are one line height, which agrees with the width of 1.0.
    EXPECT_NEAR(a->left, 0.25f, kEps);
    EXPECT_NEAR(a->top, 0.0f, kEps);
    EXPECT_NEAR(a->right, 0.375f, kEps);
    EXPECT_NEAR(a->bottom, 0.125f, kEps);
    EXPECT_FLOAT_EQ(a->width, 1.0f);
    EXPECT_FLOAT_EQ(a->xAdvance, 1.0f);
    const FONTGLYPH* last = font->GetGlyph(591);
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->xOffset, 2.0f / 32.0f);
    EXPECT_FLOAT_EQ(last->yOffset, 4.0f / 32.0f);
    EXPECT_FLOAT_EQ(last->xAdvance, 20.0f / 32.0f);
    EXPECT_EQ(last->page, 1);
    const FONTGLYPH* high = font->GetGlyph(1000);
    ASSERT_NE(high, nullptr);
    // Offsets are signed: -2 pixels must stay negative after the division by 32.
    EXPECT_FLOAT_EQ(high->xOffset, -2.0f / 32.0f);
    EXPECT_FLOAT_EQ(high->right, 136.0f / 256.0f);
    // 591 is the table's last entry, 1000 comes from the map: both listed, in code order.
    std::vector<uint16_t> codes;
    for (const auto& [code, g] : font->ListGlyphs())
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{65, 95, 591, 1000}));
    // GlyphSlot must hand out the stored entry itself and not a copy, so the addresses are
    // compared, once for the table and once for the map.
    EXPECT_EQ(&font->GlyphSlot(591), last);
    EXPECT_EQ(&font->GlyphSlot(1000), high);
}

// One corrupt font file, the single message it must cause and the number of glyphs left in the
// font afterwards.
struct REFUSAL {
    const char* file;
    const char* report;
    // Glyphs stored before the parse failed stay in the font, so a refused file can still leave a
    // count above 0.
    size_t glyphsKept;
};

TEST(Font, BadFilesAreReportedAndKeepOnlyWholeGlyphs)
{
    TEXTWORLD world;
    const REFUSAL cases[] = {
        {"common.fnt", "TEXTMASTER::ParseFntText - bad font file", 0},
        {"lineheight0.fnt", "TEXTMASTER::ParseFntText - bad font file", 0},
        {"scalew0.fnt", "TEXTMASTER::ParseFntText - bad font file", 0},
        {"nokeys.fnt", "TEXTMASTER::ParseFntText - bad font file", 0},
        {"count5.fnt", "TEXTMASTER::ParseFntText - bad font file", 2},
        {"cut.fnt", "TEXTMASTER::ParseFntText - bad font file", 1},
    };
    // All cases share one world. Take empties the message list, so each round sees only its own
    // report, and the file name doubles as the font name to give every case its own template.
    for (const REFUSAL& c : cases) {
        TEXTMASTER* font = world.FontFromFixture(c.file, c.file);
        const std::vector<std::string> messages = world.errors.Take();
        // Exactly one message is required, and the assertion also guards the access to
        // messages[0].
        ASSERT_EQ(messages.size(), 1u) << c.file;
        EXPECT_EQ(messages[0], c.report) << c.file;
        EXPECT_EQ(font->ListGlyphs().size(), c.glyphsKept) << c.file;
    }
    // Built by hand because its file does not exist. Setting the name and then creating the font
    // must give one message between them, not one each.
    auto* missing = static_cast<TEXTMASTER*>(world.fonts->CreateAndAddMaster("missing"));
    missing->SetCharactersDataFile(LITESTRING("fonts/none.fnt"));
    missing->OnCreate();
    EXPECT_EQ(world.errors.Take(),
              std::vector<std::string>{"could not open font data file 'fonts/none.fnt' for font 'missing'"});
    EXPECT_TRUE(missing->ListGlyphs().empty());
}

TEST(Font, GlyphListLinesAndTheirErrors)
{
    TEXTWORLD world;
    TEXTMASTER* font = world.FontFromFixture("list", "glyphs.txt");
    EXPECT_EQ(world.errors.Take(),
              (std::vector<std::string>{"TEXTMASTER list Char 0x0041 has duplicated information! (line 3)",
                                        "TEXTMASTER list Char 0x0043 has incorrect format!"}));
    const FONTGLYPH* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->page, 0);
    // 'A' is code 65, and 65 - 32 = 33: column 1, row 2 of a grid 16 cells wide.
    EXPECT_EQ(a->cell, 33);
    EXPECT_FLOAT_EQ(a->width, 0.9f);
    EXPECT_FLOAT_EQ(a->yOffset, 0.1f);
    // Grid glyphs: one line high, from the pen, advancing by their width.
    EXPECT_FLOAT_EQ(a->height, 1.0f);
    EXPECT_FLOAT_EQ(a->xOffset, 0.0f);
    EXPECT_FLOAT_EQ(a->xAdvance, 0.9f);
    const FONTGLYPH* ideograph = font->GetGlyph(0x4E00);
    ASSERT_NE(ideograph, nullptr);
    EXPECT_EQ(ideograph->page, 2);
    EXPECT_EQ(ideograph->cell, 7);
    // 'C' was refused: the "_" line stands in for it.
    EXPECT_EQ(font->GetGlyph('C'), font->GetGlyph('_'));
    // Changing the file reads the new one at once.
    world.files.Put("fonts/other.txt", {0xFF, 0xFE, 'Z', 0, ',', 0, '1', 0, ',', 0, '2', 0, ',', 0, '3', 0, ',', 0,
                                        '4', 0});
    // The bytes stored above are UTF-16 little-endian behind a byte order mark and spell
    // "Z,1,2,3,4" with no line end. A count of 1 afterwards shows that the glyphs of the old file
    // are dropped, not merged, and the cell is the second number.
    font->SetCharactersDataFile(LITESTRING("fonts/other.txt"));
    EXPECT_EQ(font->ListGlyphs().size(), 1u);
    EXPECT_EQ(font->GetGlyph('Z')->cell, 2);
}

TEST(Font, GetGlyphFallbacks)
{
    TEXTWORLD world;
    auto* font = static_cast<TEXTMASTER*>(world.fonts->CreateAndAddMaster("code"));
    // This font has no file; asking for a slot creates the entry. The space needs its width before
    // the first tab lookup, because that lookup is what takes the copy.
    font->GlyphSlot(' ').width = 0.5f;
    font->GlyphSlot('x').width = 0.7f;
    // An empty tab entry becomes a copy of the space, untouched by later space changes.
    const FONTGLYPH* tab = font->GetGlyph('\t');
    ASSERT_NE(tab, nullptr);
    EXPECT_FLOAT_EQ(tab->width, 0.5f);
    font->GlyphSlot(' ').width = 0.25f;
    EXPECT_FLOAT_EQ(font->GetGlyph('\t')->width, 0.5f);
    // Line ends and the reserved range give null silently.
    for (uint32_t code : {0x0Au, 0x0Du, 0xFFC3u, 0xFFC0u, 0xFFFFu})
        EXPECT_EQ(font->GetGlyph(code), nullptr) << code;
    EXPECT_TRUE(world.errors.Take().empty());
    // A "_" without a height is no stand-in: the character is reported.
    font->GlyphSlot('_').width = 0.6f;
    // The "_" slot has a width but its height is still 0, so both lookups fail. The second
    // character lies outside ASCII, and its report must hold it as UTF-8, the bytes C3 A9.
    EXPECT_EQ(font->GetGlyph('Q'), nullptr);
    EXPECT_EQ(font->GetGlyph(0xE9), nullptr);
    EXPECT_EQ(world.errors.Take(), (std::vector<std::string>{"Unknown character: Q (unicode: 0x51)",
                                                             "Unknown character: \xC3\xA9 (unicode: 0xE9)"}));
    // A height above 0 is all that was lacking. From here unknown characters get the "_" slot
    // itself, not a copy as the tab does, and nothing is reported.
    font->GlyphSlot('_').height = 0.1f;
    EXPECT_EQ(font->GetGlyph('Q'), &font->GlyphSlot('_'));
    EXPECT_EQ(font->GetGlyph(0x4E00), &font->GlyphSlot('_'));
    EXPECT_TRUE(world.errors.Take().empty());
}

// An attribute of the default material and the text it must read back as.
struct MATERIALVALUE {
    const char* attribute;
    const char* text;
};

TEST(Font, DefaultFontIsBuiltOnce)
{
    TEXTWORLD world;
    TEXTMASTER* font = world.DefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(world.errors.Take().empty());
    // Counted before the second build, which must find the font already there and add none.
    const int32_t fonts = world.fonts->masterCount;
    world.fonts->BuildDefaultFont();
    EXPECT_EQ(world.fonts->masterCount, fonts);

    const IMAGELOADER* image = world.fonts->DefaultFontImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat(), uint32_t(IMAGEFORMAT_A8L8));
    // 16 columns of 8 pixels and 8 rows of 16 pixels both make 128, matching the GridCols and
    // GridRows values checked below.
    EXPECT_EQ(image->GetWidth(), 128u);
    EXPECT_EQ(image->GetHeight(), 128u);
    auto* texture = dynamic_cast<TEXTUREMASTER*>(world.textures->FindMaster(TEXTMANAGER::kDefaultTexture));
    ASSERT_NE(texture, nullptr);
    // Still 1 after the second build, so repeating it added no use.
    EXPECT_EQ(texture->GetUseCount(), 1);
    auto* made = dynamic_cast<MEMORYTEXTURE*>(texture->GetCurrentTexture());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 128);

    // Every glyph lands in its cell: column k mod 16, row k div 16, 8 x 16 pixels.
    for (int k = 0; k < kFontBitmapCount; ++k) {
        uint8_t rows[16];
        FontBitmapGlyph(k, rows);
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b) {
                // A pixel takes two bytes, hence the final * 2. For glyph 33 the cell starts at x
                // = 1 * 8 = 8 and y = 2 * 16 = 32.
                const uint8_t* p = image->GetScanline(uint32_t((k / 16) * 16 + r)) + ((k % 16) * 8 + b) * 2;
                const uint8_t want = (rows[r] & (0x80 >> b)) ? 0xFF : 0x00;
                ASSERT_EQ(p[0], want) << "glyph " << k << " row " << r << " bit " << b;
                // Both bytes of the pixel carry the same value, so a clear bit is transparent as
                // well as black.
                ASSERT_EQ(p[1], want);
            }
    }
    // 'A' starts with a bar in the middle of its cell (column 1, row 2).
    EXPECT_EQ(image->GetScanline(33)[10 * 2], 0xFF);
    // The loop above takes its expected bits from FontBitmapGlyph, so it cannot notice a wrong
    // glyph shape. These fixed pixels can: the cell starts at x 8, y 32, so x 10 on scanline 33 is
    // its third pixel in its second row.
    EXPECT_EQ(image->GetScanline(33)[9 * 2], 0x00);
    EXPECT_EQ(image->GetScanline(32)[10 * 2], 0x00);

    RESOURCEMASTER* material = world.shaders->FindMaster(TEXTMANAGER::kDefaultMaterial);
    ASSERT_NE(material, nullptr);
    const MATERIALVALUE values[] = {
        {"Layers", "1"}, {"LayersDiffuseName", "_default_font"}, {"Lighting", "0"}, {"Culling", "none"},
        {"Filtering", "none"}, {"Fog", "0"}, {"GridRows", "8"}, {"GridCols", "16"},
        {"DiffuseColor", "255 255 255"}, {"DiffuseAlpha", "255"}, {"AmbientColor", "255 255 255"},
        {"SpecularColor", "0 0 0"}, {"EmissiveColor", "0 0 0"}, {"SpecularPowerValue", "0.000000"},
        {"LayersSource", "texture"}, {"ZWrite", "0"}, {"ZTest", "0"}, {"AllowResize", "0"}, {"AllowCompress", "0"},
        {"LayersBlend", "multiply"}, {"LayersMipmaps", "1"}, {"LayersUVChannel", "0"}, {"LayersUVEffect", "none"},
        {"ShifterScale", "1.0000 1.0000"}, {"ShifterSpeed", "0.0000 0.0000"},
        {"FlipX", "16"}, {"FlipY", "8"},
    };
    for (const MATERIALVALUE& v : values) {
        const ATTINFO* row = material->FindAttribute(v.attribute, -1);
        ASSERT_NE(row, nullptr) << v.attribute;
        char text[512] = {};
        SRESULT named;
        // Enum values are fetched through GetPropValue, which yields their names, such as "none"
        // or "multiply"; the other types are read as text directly.
        if (row->type == ATT_ENUM) {
            material->GetPropValue(named, *row, 0);
            std::snprintf(text, sizeof text, "%s", named.GetString());
        } else {
            material->GetShortStringAttribute(text, v.attribute, 0);
        }
        // The comparison is on text, so the number of decimals counts too: "0.000000" for a single
        // float but "1.0000 1.0000" for a pair.
        EXPECT_STREQ(text, v.text) << v.attribute;
    }

    const FONTGLYPH* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cell, 33);
    EXPECT_EQ(a->cell % 16, 1);
    EXPECT_EQ(a->cell / 16, 2);
    EXPECT_FLOAT_EQ(a->width, 0.9f);
    EXPECT_FLOAT_EQ(a->height, 1.0f);
    EXPECT_FLOAT_EQ(a->xOffset, 0.0f);
    EXPECT_FLOAT_EQ(a->xAdvance, 0.9f);
    EXPECT_EQ(font->ListGlyphs().size(), size_t(kFontBitmapCount));
    EXPECT_STREQ(font->GetShaderNames(0).CStr(), TEXTMANAGER::kDefaultMaterial);
    EXPECT_STREQ(font->GetShaderNames(1).CStr(), "");
    auto* decal = dynamic_cast<DECALMASTER*>(world.decals->FindMaster(TEXTMANAGER::kDefaultMaterial));
    ASSERT_NE(decal, nullptr);
    // The page refers to its decal by id, and the decal has the same name as the material.
    EXPECT_EQ(font->PageDecal(0).serial, decal->id.serial);
    EXPECT_TRUE(decal->GetNeverRotate());
    EXPECT_FALSE(font->PageDecal(10).IsSet());
}

TEST(Font, AttributesAndCopies)
{
    TEXTWORLD world;
    auto* font = static_cast<TEXTMASTER*>(world.fonts->CreateAndAddMaster("styled"));
    // Each attribute gets a different value, so a copy that mixed up two of them would fail below.
    font->SetSpacingHorizontal(0.1f);
    font->SetSpacingVertical(0.2f);
    font->SetBaseLine(0.3f);
    font->SetVerticalOffset(0.4f);
    font->SetDefaultHeight(1.5f);
    font->SetGlobalScaleFactor(2.0f);
    font->SetShaderNames(2, LITESTRING("page2"));
    // Setting page 2 alone makes the count 3, the highest index plus one. The refused page 10 must
    // not raise it.
    font->SetShaderNames(10, LITESTRING("beyond"));
    EXPECT_TRUE(Has(world.errors.Take(), "page 10 of font styled is out of range"));
    EXPECT_EQ(font->ShaderNameCount(), 3);
    auto* copy = static_cast<TEXTMASTER*>(world.fonts->CreateAndAddMaster("copy"));
    // Gives the target a page the source lacks. CopyFrom has to replace the whole list, shrinking
    // it to 3 names and clearing the decal of page 5, not just overwrite the pages both have.
    copy->SetShaderNames(5, LITESTRING("old"));
    ASSERT_TRUE(copy->CopyFrom(font));
    EXPECT_FLOAT_EQ(copy->GetSpacingHorizontal(), 0.1f);
    EXPECT_FLOAT_EQ(copy->GetSpacingVertical(), 0.2f);
    EXPECT_FLOAT_EQ(copy->GetBaseLine(), 0.3f);
    EXPECT_FLOAT_EQ(copy->GetVerticalOffset(), 0.4f);
    EXPECT_FLOAT_EQ(copy->GetDefaultHeight(), 1.5f);
    EXPECT_FLOAT_EQ(copy->GetGlobalScaleFactor(), 2.0f);
    EXPECT_EQ(copy->ShaderNameCount(), 3);
    EXPECT_STREQ(copy->GetShaderNames(2).CStr(), "page2");
    EXPECT_FALSE(copy->PageDecal(5).IsSet());
    EXPECT_TRUE(copy->PageDecal(2).IsSet());
    // The attribute table reaches the same values by name.
    char text[512] = {};
    // The last argument picks the entry of an attribute that holds several values, here page 2.
    copy->GetShortStringAttribute(text, "ShaderNames", 2);
    EXPECT_STREQ(text, "page2");
    copy->GetShortStringAttribute(text, "DefaultHeight", 0);
    EXPECT_STREQ(text, "1.500000");
}

} // namespace

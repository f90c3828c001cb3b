// The font kind ("TEXT"): its templates and the default font "_default" built in code at start-up.
#include "gui/text/TextManager.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "gui/text/FontBitmap.h"
#include "gui/text/TextMaster.h"
#include "render/meshes/DecalMaster.h"
#include "render/formats/ImageLoader.h"
#include "render/textures/TextureMaster.h"

#include <cstring>

namespace vossik {

namespace {

// The default font's bitmap: 128 x 128 texels of luminance and alpha, a grid of 16 x 8 cells of
// 8 x 16 texels, one printable ASCII character per cell from 32 on.
constexpr uint32_t kImageSide = 128;
constexpr int kGridColumns = 16;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The default font's material, set in this order.
struct MATERIALVALUE {
    const char* attribute;
    int32_t index;
    const char* text;
};
const MATERIALVALUE kMaterialValues[] = {
    {"Layers", 0, "1"},
    {"LayersDiffuseName", 0, TEXTMANAGER::kDefaultTexture},
    {"Lighting", 0, "0"},
    {"Culling", 0, "none"},
    // Point-sampled: the cells are inset half a texel, so a filtered glyph would blur into grey.
    {"Filtering", 0, "none"},
    {"Fog", 0, "0"},
    {"GridRows", 0, "8"},
    {"GridCols", 0, "16"},
    {"DiffuseColor", 0, "255 255 255"},
    {"DiffuseAlpha", 0, "255"},
    {"AmbientColor", 0, "255 255 255"},
    {"SpecularColor", 0, "0 0 0"},
    {"EmissiveColor", 0, "0 0 0"},
    {"SpecularPowerValue", 0, "0"},
    {"LayersSource", 0, "texture"},
    {"ZWrite", 0, "0"},
    {"ZTest", 0, "0"},
    {"AllowResize", 0, "0"},
    {"AllowCompress", 0, "0"},
    {"LayersBlend", 0, "multiply"},
    {"LayersMipmaps", 0, "1"},
    {"LayersUVChannel", 0, "0"},
    {"LayersUVEffect", 0, "none"},
    {"ShifterScale", 0, "1 1"},
    {"ShifterSpeed", 0, "0 0"},
    // A layered material cuts its frames by the layer's grid, not the material's: the bitmap's.
    {"FlipX", 0, "16"},
    {"FlipY", 0, "8"},
};

// The registry the kernel made.
RESOURCES* Registry() { return static_cast<RESOURCES*>(g_Resources); }

// Set bits become 0xFFFF (full grey and alpha).
void DrawGlyphs(IMAGELOADER& image)
{
    for (int k = 0; k < kFontBitmapCount; ++k) {
        uint8_t rows[16];
        FontBitmapGlyph(k, rows);
        const int x0 = (k % kGridColumns) * kCellWidth;
        const int y0 = (k / kGridColumns) * kCellHeight;
        for (int r = 0; r < kCellHeight; ++r) {
            uint8_t* line = image.GetScanline(uint32_t(y0 + r));
            for (int b = 0; b < kCellWidth; ++b)
                if (rows[r] & (0x80 >> b)) {
                    line[(x0 + b) * 2] = 0xFF;
                    line[(x0 + b) * 2 + 1] = 0xFF;
                }
        }
    }
}

} // namespace

TEXTMANAGER::TEXTMANAGER() = default;

TEXTMANAGER::~TEXTMANAGER()
{
    if (m_texture.IsSet() && g_Resources)
        if (auto* t = dynamic_cast<TEXTUREMASTER*>(g_Resources->GetMasterById(m_texture)))
            t->ReleaseRef();
}

RESOURCEMASTER* TEXTMANAGER::CreateMaster(const char* name) { return new TEXTMASTER(name, this); }

int32_t TEXTMANAGER::GetTypeId() const { return runner::TEXTMASTER.id; }

// The code-made font is made again at the next load.
void TEXTMANAGER::Init()
{
    m_image.reset();
    m_texture.Reset();
}

void TEXTMANAGER::OnLoaded()
{
    RESOURCEMANAGER::OnLoaded();
    BuildDefaultFont();
}

void TEXTMANAGER::BuildDefaultFont()
{
    if (m_image)
        return;
    std::unique_ptr<IMAGELOADER> image(RENDERPLUGINS.IMAGELOADER ? RENDERPLUGINS.IMAGELOADER() : nullptr);
    if (!image || !image->Create2D(IMAGEFORMAT_A8L8, kImageSide, kImageSide)) {
        ERRORLOG::LogError("could not create font bitmap!");
        return;
    }
    std::memset(image->GetData(), 0, kImageSide * kImageSide * 2);
    DrawGlyphs(*image);
    m_image = std::move(image);

    RESOURCES* registry = Registry();
    RESOURCEMANAGER* textures = registry ? registry->FindManager("QKTT") : nullptr;
    if (auto* t = textures ? dynamic_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(kDefaultTexture)) : nullptr) {
        t->BuildCodeCreatedTexture(m_image.get());
        t->AddRef();
        m_texture = t->id;
    }

    RESOURCEMANAGER* materials = registry ? registry->FindManager("SHDR") : nullptr;
    RESOURCEMASTER* material = materials ? materials->CreateAndAddMaster(kDefaultMaterial) : nullptr;
    if (!material) {
        ERRORLOG::LogError("could not create shader for default font!");
        return;
    }
    for (const MATERIALVALUE& v : kMaterialValues)
        if (const ATTINFO* row = material->FindAttribute(v.attribute, -1))
            CMDBASE::SetAttributeFromText(material, *row, v.index, 0, v.text);

    auto* font = dynamic_cast<TEXTMASTER*>(CreateAndAddMaster(kDefaultFont));
    if (!font) {
        ERRORLOG::LogError("could not create default font!");
        return;
    }
    for (int c = kFontBitmapFirst; c < kFontBitmapFirst + kFontBitmapCount; ++c) {
        FONTGLYPH g;
        g.width = 0.9f;
        g.page = 0;
        g.cell = c - kFontBitmapFirst;
        // Grid glyphs: one line high, drawn from the pen, advancing by their width.
        g.height = 1.0f;
        g.xAdvance = g.width;
        font->GlyphSlot(uint16_t(c)) = g;
    }
    font->SetShaderNames(0, LITESTRING(kDefaultMaterial));
    RESOURCEMANAGER* decals = registry ? registry->FindManager("DECL") : nullptr;
    if (auto* decal = decals ? dynamic_cast<DECALMASTER*>(decals->FindMaster(kDefaultMaterial)) : nullptr)
        decal->SetNeverRotate(true);
}

} // namespace vossik

#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SafeId.h"

#include <memory>

namespace vossik {

class IMAGELOADER;

// The font kind ("TEXT"). At start-up it builds the default font "_default" in code (a 16 x 8
// grid of 8 x 16 glyphs in the texture "_default_font", drawn with the material and decal
// "fonts/_default"), so text can be shown before any font file exists. Main thread only.
class TEXTMANAGER : public RESOURCEMANAGER {
public:
    static constexpr const char* kDefaultFont = "_default";
    static constexpr const char* kDefaultTexture = "_default_font";
    static constexpr const char* kDefaultMaterial = "fonts/_default";

    TEXTMANAGER();
    // Drops its use of the default font's texture and deletes the image.
    ~TEXTMANAGER() override;

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "TEXT"; }
    int32_t GetTypeId() const override;
    void Init() override;
    // The start-up hook: the templates' own, then the default font (a data font of its name wins).
    void OnLoaded() override;

    // Builds the default font in code, once (later calls do nothing): the bitmap drawn from the
    // built-in glyphs, a texture made from it, a flat unlit material that samples it as a 16 x 8
    // grid, and a font whose glyphs are the grid's cells (each 0.9 of a line wide). The page's
    // decal never turns with the camera.
    void BuildDefaultFont();
    const IMAGELOADER* DefaultFontImage() const { return m_image.get(); }

private:
    std::unique_ptr<IMAGELOADER> m_image;
    SAFEID m_texture; // the default font's texture template, one use held
};

} // namespace vossik

#pragma once
// Fonts and texts over a renderer without device: materials, meshes, decals, textures (kept in
// memory by a texture maker of the test), the font kind and localised strings in a registry of
// their own, the stub script language, and data files served from memory. Fixture files come
// from font_fixtures.py, written once per test process.
#include "GuiWorld.h"
#include "TextScriptStub.h"
#include "../core/ErrorCapture.h"

#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "Resources/files/MemoryFileLoader.h"
#include "gui/system/GuiKinds.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"
#include "gui/text/TextResource.h"
#include "render/formats/ImageLoader.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace texttest {

// A device texture that keeps the size and format of the image it was made from.
class MEMORYTEXTURE : public TEXTUREBASE {
public:
    bool LoadFromImage(IMAGELOADER* image, int32_t, bool) override
    {
        if (!image)
            return false;
        width = int32_t(image->GetWidth());
        height = int32_t(image->GetHeight());
        return true;
    }
    int32_t width = 0, height = 0;
};

inline const std::filesystem::path& FontFixtures()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("vossik_font_fixtures_" + std::to_string(::getpid()));
        const std::string command =
            "/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/gui/font_fixtures.py' '" + d.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "python3 writes the font fixtures";
        return d;
    }();
    return dir;
}

inline std::vector<uint8_t> FixtureBytes(const std::string& name)
{
    std::ifstream in(FontFixtures() / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool Has(const std::vector<std::string>& messages, const std::string& part)
{
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

inline void RegisterTextClasses()
{
    static const bool done = [] {
        InstallRenderKinds();
        InstallGuiKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)done;
}

struct TEXTWORLD {
    TEXTWORLD()
    {
        RegisterTextClasses();
        g_Kernel = &kernel;
        savedMaker = TEXTUREBASEFACTORY;
        TEXTUREBASEFACTORY = []() -> TEXTUREBASE* { return new MEMORYTEXTURE(); };
        RESOURCES& registry = *script.registry;
        shaders = new SHADERMANAGER();
        registry.AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry.AddManager(meshes, "MESH", 0x00);
        decals = new DECALMANAGER();
        registry.AddManager(decals, "DECAL", 0x22);
        textures = new TEXTUREMANAGER();
        registry.AddManager(textures, "TEXTURE", 0x10);
        fonts = new TEXTMANAGER();
        registry.AddManager(fonts, "TEXT", 0x02);
        renderer.Init();
        g_Renderer = &renderer;
        errors.Take();
    }
    ~TEXTWORLD()
    {
        script.registry.reset();
        g_Renderer = nullptr;
        renderer.Shutdown();
        TEXTUREBASEFACTORY = savedMaker;
        g_Kernel = nullptr;
    }
    // A font of that name reading the fixture file, served from memory.
    TEXTMASTER* FontFromFixture(const char* name, const std::string& file)
    {
        files.Put("fonts/" + file, FixtureBytes(file));
        auto* font = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster(name));
        font->SetCharactersDataFile(LITESTRING(("fonts/" + file).c_str()));
        font->OnCreate();
        return font;
    }
    TEXTMASTER* DefaultFont()
    {
        fonts->BuildDefaultFont();
        return static_cast<TEXTMASTER*>(fonts->FindMaster(TEXTMANAGER::kDefaultFont));
    }
    // An active text of the font, stepped once with the given text.
    TEXTRESOURCE* Text(TEXTMASTER* font)
    {
        auto* t = dynamic_cast<TEXTRESOURCE*>(script.registry->GetResourceById(font->id));
        if (t)
            t->SetActive(true);
        return t;
    }

    ERRORCAPTURE errors;
    SCRIPTSTUBWORLD script;
    MEMORYFILES files;
    KERNEL kernel;
    guitest::QUIETRENDERER renderer;
    TEXTUREBASEMAKER savedMaker = nullptr;
    SHADERMANAGER* shaders = nullptr; // managers: owned by the registry
    MESHMANAGER* meshes = nullptr;
    DECALMANAGER* decals = nullptr;
    TEXTUREMANAGER* textures = nullptr;
    TEXTMANAGER* fonts = nullptr;
};

} // namespace texttest

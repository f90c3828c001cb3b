#pragma once
// Texture and render-target templates over a registry, the Direct3D 9 renderer on the recording
// back end and a game folder for their files.
#include "Dx9StateFixture.h"
#include "ImageEncoders.h"
#include "../Resources/ResourceTestKinds.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/BgLoaders.h"
#include "render/device/RenderTarget.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <memory>
#include <string>

namespace dx9test {

class TEXTURETEMPLATETEST : public DX9STATETEST {
protected:
    // Loader threads: 0 loads queued templates only when the test asks (Load).
    explicit TEXTURETEMPLATETEST(int processors = 0) : m_processors(processors) {}
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        g_Renderer = &renderer;
        savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(m_processors);
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        targets = new RENDERTOTEXTUREMANAGER();
        world->registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
        errors.Take();
    }
    void TearDown() override
    {
        world.reset();
        TEXTUREBASEFACTORY = savedFactory;
        g_Renderer = nullptr;
        DX9STATETEST::TearDown();
    }
    TEXTUREMASTER* Texture(const char* name, int32_t type)
    {
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        t->SetTextureType(type);
        return t;
    }
    RENDERTOTEXTUREMASTER* Target(const char* name, float w, float h, int32_t type = 0)
    {
        auto* t = static_cast<RENDERTOTEXTUREMASTER*>(targets->CreateAndAddMaster(name));
        t->SetWidth(w);
        t->SetHeight(h);
        t->SetType(type);
        return t;
    }
    // Runs the template's queued load on this thread and drains it.
    static void Load(TEXTUREMASTER* t)
    {
        BGLOADERS* loaders = BGLOADERS::Current();
        ASSERT_NE(loaders, nullptr);
        if (BGLOADINGITEM* item = t->LoadingItem())
            loaders->LoadNow(item);
        loaders->DrainDoneList();
    }
    // A PNG of a pattern (3 or 4 channels) at data/art/<name>.
    void Png(const std::string& name, uint32_t w, uint32_t h, int channels = 3, int seed = 1)
    {
        imgtest::PngSpec s;
        s.width = w, s.height = h;
        s.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
        s.rows.resize(size_t(w) * h * channels);
        for (size_t i = 0; i < s.rows.size(); ++i)
            s.rows[i] = uint8_t((i * 13 + seed * 71) & 0xFF);
        const auto b = imgtest::EncodePng(s);
        Write("data/art/" + name, std::string(b.begin(), b.end()));
    }
    static bool Has(const std::vector<std::string>& messages, const std::string& text)
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;      // owned by the registry
    RENDERTOTEXTUREMANAGER* targets = nullptr;  // owned by the registry
    TEXTUREBASEMAKER savedFactory = nullptr;

private:
    int m_processors;
};

} // namespace dx9test

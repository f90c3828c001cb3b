#pragma once
// Buttons, labels, pictures and progress bars on a screen of the user interface over a renderer
// without device: their four kinds, decal templates for the skins, the default font (its texture
// kept in memory) and localised strings beside the interface's own kinds. Clicks go through the
// input object and the router.
#include "ClickWorld.h"

#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "gui/controls/GuiButton.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiPicture.h"
#include "gui/controls/GuiProgressBar.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextResource.h"
#include "render/formats/ImageLoader.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureManager.h"

#include <string>

namespace guitest {

// A device texture that only keeps its image's size.
class SIZEDTEXTURE : public TEXTUREBASE {
public:
    bool LoadFromImage(IMAGELOADER* image, int32_t, bool) override { return image != nullptr; }
};

struct WIDGETWORLD : CLICKWORLD {
    WIDGETWORLD()
    {
        savedMaker = TEXTUREBASEFACTORY;
        TEXTUREBASEFACTORY = []() -> TEXTUREBASE* { return new SIZEDTEXTURE(); };
        textures = new TEXTUREMANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x02);
        buttons = new GUIBUTTONMANAGER();
        registry->AddManager(buttons, "GUIBUTTON", 0x19);
        labels = new GUILABELMANAGER();
        registry->AddManager(labels, "GUILABEL", 0x19);
        pictures = new GUIPICTUREMANAGER();
        registry->AddManager(pictures, "GUIPICTURE", 0x19);
        bars = new GUIPROGRESSBARMANAGER();
        registry->AddManager(bars, "GUIPROGRESSBAR", 0x19);
        fonts->BuildDefaultFont();
        for (const char* skin : {"bg", "ro", "fill", "back"}) {
            shaders->CreateAndAddMaster(skin);
            decals->CreateAndAddMaster(skin);
        }
        errors.Take();
    }
    ~WIDGETWORLD() { TEXTUREBASEFACTORY = savedMaker; }

    static TEXTUREVALUE Tex(const char* name, int32_t frame = 0)
    {
        TEXTUREVALUE v;
        v.name.Assign(name);
        v.frame = frame;
        return v;
    }
    void Localised(const char* name, const std::u16string& text)
    {
        auto* s = static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster(name));
        s->SetText(LITESTRINGW(text.c_str()));
    }
    GUIBUTTONMASTER* ButtonTemplate(const char* name)
    {
        return static_cast<GUIBUTTONMASTER*>(buttons->CreateAndAddMaster(name));
    }
    GUILABELMASTER* LabelTemplate(const char* name)
    {
        return static_cast<GUILABELMASTER*>(labels->CreateAndAddMaster(name));
    }
    GUIPICTUREMASTER* PictureTemplate(const char* name)
    {
        return static_cast<GUIPICTUREMASTER*>(pictures->CreateAndAddMaster(name));
    }
    GUIPROGRESSBARMASTER* BarTemplate(const char* name)
    {
        return static_cast<GUIPROGRESSBARMASTER*>(bars->CreateAndAddMaster(name));
    }
    // Entry i of the screen: "TAG:template" named name, at pos relative to the screen's centre.
    void Put(int i, const char* reference, const char* name, VECTOR2 pos = VECTOR2(0.0f, 0.0f),
             VECTOR2 size = VECTOR2(1.0f, 1.0f))
    {
        screen->SetControl(i, Text(reference));
        screen->SetControlName(i, Text(name));
        screen->SetControlPos(i, pos);
        screen->SetControlSize(i, size);
    }
    template <class T> T* Find(const char* name) const
    {
        return dynamic_cast<T*>(Screen()->FindControlRecursive(name));
    }
    DECALRESOURCE* Decal(const SAFEID& id) const
    {
        return id.IsSet() ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(id)) : nullptr;
    }
    TEXTRESOURCE* Caption(const SAFEID& id) const
    {
        return id.IsSet() ? dynamic_cast<TEXTRESOURCE*>(registry->GetResourceById(id)) : nullptr;
    }
    static std::u16string Shown(TEXTRESOURCE* t) { return t ? std::u16string(t->Text()) : u"<none>"; }

    TEXTUREBASEMAKER savedMaker = nullptr;
    TEXTUREMANAGER* textures = nullptr; // managers: owned by the registry
    TEXTMANAGER* fonts = nullptr;
    UNISTRINGSMANAGER* strings = nullptr;
    GUIBUTTONMANAGER* buttons = nullptr;
    GUILABELMANAGER* labels = nullptr;
    GUIPICTUREMANAGER* pictures = nullptr;
    GUIPROGRESSBARMANAGER* bars = nullptr;
};

} // namespace guitest

#pragma once
// The world of the font-file fuzz targets: reports swallowed, a registry with the font kind and
// one font template "fuzz" whose glyphs each input parses anew.
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"

namespace guifuzz {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker. Set before any registry is made.
inline const bool g_noLoaderThreads =
    (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

struct FONTWORLD {
    FONTWORLD()
    {
        using namespace vossik;
        ERRORLOG::SetTestHook([](const char*) {});
        g_Resources = &registry;
        fonts = new TEXTMANAGER();
        registry.AddManager(fonts, "TEXT", 0x02);
        font = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster("fuzz"));
    }
    vossik::RESOURCES registry;
    vossik::TEXTMANAGER* fonts = nullptr; // owned by the registry
    vossik::TEXTMASTER* font = nullptr;
};

} // namespace guifuzz

// The interface's part of the settings: the language written to "game.ini" and the resolution
// selector of the options menu.
#include "game/front/Zider.h"

#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IRenderer.h"
#include "core/text/IniFile.h"
#include "core/objects/SResult.h"
#include "render/device/RenderView.h"

namespace vossik {

void ZIDER::SetLanguage(const char* language)
{
    GUI::SetLanguage(language);
    // An empty name changes no language, so it does not wipe the saved one either.
    const std::string ini = GameIniPath();
    if (language && language[0] && !ini.empty())
        IniPutString("GUI", "Language", language, ini.c_str());
}

void ZIDER::BuildResolutionList()
{
    std::vector<std::pair<int, int>> modes;
    if (IRENDERVIEW* renderer = RenderView())
        for (int32_t i = 0; i < renderer->DisplayModeCount(); ++i)
            if (int width = 0, height = 0; renderer->DisplayModeSize(i, width, height))
                modes.emplace_back(width, height);
    // The desktop's size as the program found it at start: the display's own mode.
    resolutions.Build(modes, g_Shell.screenWidth, g_Shell.screenHeight);
}

void ZIDER::CmdInitResolutionSelector(SRESULT& result, const CMDARGS&)
{
    IRENDERVIEW* renderer = RenderView();
    const std::u16string text =
        resolutions.InitSelector(renderer ? renderer->width : -1, renderer ? renderer->height : -1);
    result.SetUnicodeString(text.c_str());
}

void ZIDER::CmdNextResolution(SRESULT& result, const CMDARGS&) { result.SetUnicodeString(resolutions.Next().c_str()); }

void ZIDER::CmdPrevResolution(SRESULT& result, const CMDARGS&) { result.SetUnicodeString(resolutions.Prev().c_str()); }

void ZIDER::CmdSetSelectedResolution(SRESULT& result, const CMDARGS&) { result.SetBool(resolutions.ApplySelected()); }

void ZIDER::CmdConfirmResolution(SRESULT& result, const CMDARGS&)
{
    // An empty list has nothing to confirm; a failed write leaves the old file and the
    // confirmation stands.
    if (!resolutions.Empty())
        resolutions.Confirm(GameIniPath());
    result.SetBool(!resolutions.Empty());
}

void ZIDER::CmdRevertResolution(SRESULT& result, const CMDARGS&) { result.SetBool(resolutions.Revert()); }

} // namespace vossik

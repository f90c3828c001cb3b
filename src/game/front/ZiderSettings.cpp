// The interface's part of the settings: the language written to "game.ini" and the resolution
// selector of the options menu.
#include "game/front/Zider.h"

#include "core/base/ErrorLog.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IRenderer.h"
#include "core/text/IniFile.h"
#include "core/objects/SResult.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiMessageSystem.h"
#include "render/device/RenderView.h"

#include <cerrno>
#include <cstring>

namespace vossik {

void ZIDER::SetLanguage(const char* language)
{
    // The start gives the interface its first language; a different one later is the person's.
    const bool chosen = !GetLanguage().Empty() && language && std::strcmp(GetLanguage().CStr(), language) != 0;
    GUI::SetLanguage(language);
    // An empty name changes no language, so it does not wipe the saved one either.
    const std::string ini = GameIniPath();
    if (!language || !language[0] || ini.empty() || IniPutString("GUI", "Language", language, ini.c_str()))
        return;
    const int error = errno;
    ERRORLOG::LogError("%s> the language is not kept in %s: %s", "ZIDER::SetLanguage", ini.c_str(), std::strerror(error));
    if (chosen)
        TellNotKept(error);
}

// In the interface's language: the full disk, or any other refusal (a read-only folder).
void ZIDER::TellNotKept(int error)
{
    if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(GetMessageSystem()))
        messages->DisplayMessage(error == ENOSPC || error == EDQUOT ? "profile/no_space" : "profile/save_error",
                                 CURSORMASTER::kDeviceMask);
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
    // An empty list has nothing to confirm. A failed write leaves the old file and the size on
    // screen: the confirmation stands for this run, the person is told it is not kept, and the
    // answer is false.
    if (resolutions.Empty()) {
        result.SetBool(false);
        return;
    }
    const bool kept = resolutions.Confirm(GameIniPath());
    if (!kept) {
        const int error = errno;
        ERRORLOG::LogError("%s> the resolution is not kept: %s", "ZIDER::CmdConfirmResolution", std::strerror(error));
        TellNotKept(error);
    }
    result.SetBool(kept);
}

void ZIDER::CmdRevertResolution(SRESULT& result, const CMDARGS&) { result.SetBool(resolutions.Revert()); }

} // namespace vossik

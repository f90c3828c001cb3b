/*
 * Keeps the current screen and language names and supplies the default interface factories.
 */
#include "gui/Gui.h"

#include "Resources/Resources.h"
#include "Resources/UniStringsManager.h"
#include "core/PluginFactoryTable.h"
#include "gui/GuiDebugMessage.h"
#include "gui/Input.h"

namespace vossik {

void GUI::SetLanguage(const char* language)
{
    // Also keeps null from the std::string assignment below, which would be undefined behaviour.
    if (!language || !*language)
        return;
    const int32_t index = UNISTRINGSMANAGER::GetLanguageIndex(LanguageIdOfName(language));
    // Without a string manager the index is dropped, yet the name is still kept.
    if (UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance())
        strings->SetLanguageIndex(index);
    m_language = language;
}

void InstallGuiDefaults()
{
    PLUGINFACTORYTABLE.GUI = []() -> IGUI* { return new GUI(); };
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUT(); };
    PLUGINFACTORYTABLE.GUIDEBUGMESSAGE = []() -> IDEBUGCONSOLE* { return new GUIDEBUGMESSAGE(); };
}

} // namespace vossik

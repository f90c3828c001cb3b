// The game's application object: the save and user folders, the resolution saved in "game.ini"
// applied once the renderer exists, and the profile read and the demo switches run at start.
#include "game/AppXA.h"

#include "core/text/IniFile.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "game/common/GameProfiles.h"
#include "platform/SystemInfo.h"
#include "platform/Utf.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vossik {

namespace {
const char16_t* const kUserFolderLevels[] = {u"Velmo/", u"BrindlecourtHOR/"};
constexpr int kIniValueBuffer = 64;
} // namespace

APP* APPXA::Create() { return new APPXA(); }

std::u16string APPXA::GetSaveFolder()
{
    // A documents folder that does not exist yet is made, with its parents. The files never go
    // beside the program (which may be shared or read-only): without a folder that can be made,
    // the answer is empty and nothing is kept.
    std::u16string folder = GetDocumentsFolder();
    if (folder.empty())
        return {};
    if (folder.back() != u'/')
        folder += u'/';
    for (size_t at = folder.find(u'/', 1); at != std::u16string::npos; at = folder.find(u'/', at + 1))
        if (!FolderExists(folder.substr(0, at)) && !CreateFolder(folder.substr(0, at)))
            return {};
    for (const char16_t* level : kUserFolderLevels) {
        folder += level;
        if (!CreateFolder(folder.substr(0, folder.size() - 1)))
            return {};
    }
    return folder;
}

std::u16string APPXA::GetUserFolder(bool create)
{
    // Both forms name the same folder, and both make sure it exists.
    (void)create;
    return GetSaveFolder();
}

int APPXA::SavedDimension(const char* text, int current)
{
    if (!text || !text[0])
        return current;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || v <= 0 || v > 0xFFFF)
        return current;
    return int(v);
}

bool APPXA::HasSwitch(const std::string& commandLine, const char* name)
{
    const size_t length = std::strlen(name);
    size_t at = 0;
    while (at < commandLine.size()) {
        const size_t end = std::min(commandLine.find(' ', at), commandLine.size());
        if (end - at == length && strncasecmp(commandLine.c_str() + at, name, length) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

int APPXA::OnStarted()
{
    if (GAMEPROFILES* profiles = GameProfiles())
        profiles->Read(0);
    // "-demo-short" is the same road cut to the level's first room, for quick checks.
    const bool shortDemo = HasSwitch(commandLine, "-demo-short");
    if ((shortDemo || HasSwitch(commandLine, "-demo")) && g_Resources) {
        g_Resources->RunScriptTemplate("Demo");
        if (shortDemo)
            g_Resources->RunScriptTemplate("DemoShort");
    }
    return 0;
}

void APPXA::OnRendererCreated()
{
    if (!g_Renderer)
        return;
    // The folder goes to the system as UTF-8.
    const std::string path = ToUtf8(GetUserFolder(false) + u"game.ini");
    char text[kIniValueBuffer];
    IniGetString(path.c_str(), "Width", text, "Renderer", sizeof text);
    const int width = SavedDimension(text, g_Renderer->width);
    IniGetString(path.c_str(), "Height", text, "Renderer", sizeof text);
    const int height = SavedDimension(text, g_Renderer->height);
    g_Renderer->SetFullscreenAndResolution(width, height);
}

} // namespace vossik

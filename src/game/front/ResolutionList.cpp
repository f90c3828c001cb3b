// The options menu's resolution list: the display modes, the selector's steps, and the choice
// applied through the renderer and saved in "game.ini".
#include "game/front/ResolutionList.h"

#include "core/kernel/App.h"
#include "core/text/IniFile.h"
#include "core/interfaces/IRenderer.h"
#include "platform/Utf.h"
#include "render/device/RenderView.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace vossik {

namespace {

bool ApplyThroughRenderer(uint16_t width, uint16_t height)
{
    IRENDERVIEW* renderer = RenderView();
    return renderer && renderer->ApplyResolution(width, height);
}

} // namespace

bool (*RESOLUTIONLIST::s_apply)(uint16_t, uint16_t) = &ApplyThroughRenderer;

std::string GameIniPath()
{
    // No application, no per-user folder: nothing is read or written.
    const std::string folder = g_App ? ToUtf8(g_App->GetSaveFolder()) : std::string();
    return folder.empty() ? std::string() : folder + "game.ini";
}

void RESOLUTIONLIST::Build(const std::vector<std::pair<int, int>>& modes, int displayWidth, int displayHeight)
{
    // Built once: the display's modes do not change while the game runs.
    if (!entries.empty())
        return;
    // Keyed width first: refresh rates and formats of one size fall together.
    // The display's own mode is kept whatever its width: a small display shows and keeps its size.
    display = ENTRY{uint16_t(displayWidth), uint16_t(displayHeight)};
    std::set<uint32_t> keys;
    for (const auto& [w, h] : modes)
        keys.insert(uint32_t(uint16_t(w)) << 16 | uint16_t(h));
    for (uint32_t key : keys) {
        const ENTRY e{uint16_t(key >> 16), uint16_t(key & 0xFFFF)};
        if (e.width >= kMinWidth || (e.width == display.width && e.height == display.height))
            entries.push_back(e);
    }
}

std::u16string RESOLUTIONLIST::Text(int32_t index) const
{
    if (index < 0 || index >= Count())
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", int(entries[size_t(index)].width), int(entries[size_t(index)].height));
    return FromUtf8(text);
}

int32_t RESOLUTIONLIST::Find(int width, int height) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (entries[size_t(i)].width == width && entries[size_t(i)].height == height)
            return i;
    return -1;
}

std::u16string RESOLUTIONLIST::InitSelector(int screenWidth, int screenHeight)
{
    // The selector starts on the present size, which is also what Revert goes back to.
    const int32_t found = Find(screenWidth, screenHeight);
    selected = found < 0 ? 0 : found;
    confirmed = selected;
    return Text(selected);
}

std::u16string RESOLUTIONLIST::Next()
{
    if (Empty())
        return {};
    selected = selected + 1 >= Count() ? 0 : selected + 1;
    return Text(selected);
}

std::u16string RESOLUTIONLIST::Prev()
{
    if (Empty())
        return {};
    selected = selected - 1 < 0 ? Count() - 1 : selected - 1;
    return Text(selected);
}

bool RESOLUTIONLIST::Apply(int32_t index) const
{
    if (index < 0 || index >= Count() || !s_apply)
        return false;
    return s_apply(entries[size_t(index)].width, entries[size_t(index)].height);
}

bool RESOLUTIONLIST::ApplySelected() { return Apply(selected); }

bool RESOLUTIONLIST::Revert() { return Apply(confirmed); }

bool RESOLUTIONLIST::Confirm(const std::string& iniPath)
{
    if (selected < 0 || selected >= Count())
        return false;
    confirmed = selected;
    if (iniPath.empty()) {
        errno = ENOENT; // no folder to keep it in
        return false;
    }
    char number[12];
    const ENTRY& e = entries[size_t(selected)];
    // The first failure stops, so errno tells its cause.
    return IniPutString("Renderer", "Width", IniLongToText(number, e.width), iniPath.c_str()) != 0 &&
           IniPutString("Renderer", "Height", IniLongToText(number, e.height), iniPath.c_str()) != 0;
}

int RESOLUTIONLIST::ParseDimension(const char* text)
{
    if (!text || !text[0])
        return -1;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Only a whole number that fits the saved field; anything else is as good as missing.
    if (end == text || *end != '\0' || errno != 0 || v < -1 || v > 0xFFFF)
        return -1;
    return int(v);
}

void RESOLUTIONLIST::ApplySaved(const std::string& iniPath)
{
    if (Empty())
        return;
    char text[kIniValueBuffer] = {};
    if (!iniPath.empty())
        IniGetString(iniPath.c_str(), "Width", text, "Renderer", sizeof text);
    const int width = ParseDimension(text);
    if (!iniPath.empty())
        IniGetString(iniPath.c_str(), "Height", text, "Renderer", sizeof text);
    const int height = ParseDimension(text);
    // Without a saved size of the list the display stays at its own size.
    int32_t found = Find(width, height);
    if (found < 0)
        found = Find(display.width, display.height);
    selected = found < 0 ? 0 : found;
    // A refused size steps back towards the first entry, which is the last one tried.
    while (!Apply(selected) && selected > 0)
        --selected;
}

} // namespace vossik

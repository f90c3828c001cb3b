// The desktop clipboard: SDL's for the program, an in-memory one for tests.
#include "platform/Clipboard.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/Utf.h"

#include <SDL.h>

namespace vossik {

namespace {

// Set by tests (SetClipboard); null means SDL's clipboard. Main thread only.
ICLIPBOARD* g_installed = nullptr;

} // namespace

// An empty clipboard counts as no text, so callers need not check for an empty answer.
bool SDLCLIPBOARD::GetText(std::u16string& text)
{
    if (!SDL_HasClipboardText())
        return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    const bool some = utf8[0] != 0;
    if (some)
        text = FromUtf8(utf8);
    SDL_free(utf8);
    return some;
}

bool SDLCLIPBOARD::SetText(std::u16string_view text)
{
    return SDL_SetClipboardText(ToUtf8(text).c_str()) == 0;
}

bool MEMORYCLIPBOARD::GetText(std::u16string& out)
{
    if (failReads || text.empty())
        return false;
    out = text;
    return true;
}

bool MEMORYCLIPBOARD::SetText(std::u16string_view value)
{
    if (failWrites)
        return false;
    text.assign(value);
    ++writes;
    return true;
}

ICLIPBOARD* GetClipboard()
{
    VSK_ASSERT(OnMainThread(), "the clipboard was used off the main thread");
    static SDLCLIPBOARD sdl;
    return g_installed ? g_installed : &sdl;
}

void SetClipboard(ICLIPBOARD* clipboard)
{
    VSK_ASSERT(OnMainThread(), "a clipboard was installed off the main thread");
    g_installed = clipboard;
}

} // namespace vossik

// The main window over SDL2 (or headless): its creation, display modes, SDL events turned into
// window messages with virtual-key codes, and messages posted from other threads.
// Main thread only, except PostMessage, which any thread may call: posted messages wait in a queue
// under postedLock_ and reach the handler at the next pump, before SDL's events.
#include "platform/PlatformWindow.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/SystemInfo.h"
#include "platform/Utf.h"
#include "platform/gfx/GlDevice.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vossik {

namespace {

// These drivers have no screen; a window on them is only a record of its size.
bool IsHeadlessDriver(const char* driver)
{
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

// With no display named and no driver asked for, probing the display drivers only prints
// connection errors: go straight to the dummy driver.
void ChooseVideoDriver()
{
    if (!DisplayExpected() && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
}

// Starts SDL video on the chosen driver. An X server whose last client has just left resets itself
// (a virtual display does so by default) and refuses connections for that moment, which is when
// this program reconnects after asking the screen's size: a display that is expected gets a few
// more tries, about half a second in all, before it counts as missing.
bool InitVideo()
{
    constexpr int kTries = 10;
    constexpr Uint32 kPauseMs = 50;
    for (int i = 0;; ++i) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        if (i + 1 == kTries || !DisplayExpected())
            return false;
        SDL_Delay(kPauseMs);
    }
}

// Starts SDL video; with no usable display, falls back to the dummy driver.
bool StartVideo()
{
    // One close request per close: the window's close event is enough.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    ChooseVideoDriver();
    NoteVideoFallback({});
    if (InitVideo())
        return true;
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* why = SDL_GetError();
    NoteVideoFallback(std::string("video driver '") + (driver ? driver : "default") +
                      "' could not start: " + (why && *why ? why : "no reason given"));
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Shift and Ctrl as the mouse messages' key bits; Alt has no bit there.
uint64_t ModifierState()
{
    const SDL_Keymod mod = SDL_GetModState();
    return ((mod & KMOD_SHIFT) ? uint64_t(MK_SHIFT) : 0) | ((mod & KMOD_CTRL) ? uint64_t(MK_CONTROL) : 0);
}

uint64_t ButtonBit(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
    }
}

// Keys whose SDL keycode is a US-layout character or a named key, in this order:
//   1. letters (upper case) and digits as they are;
//   2. F1-F24 by offset;
//   3. keypad 1-9 as digits with Num Lock, else as the navigation keys printed on them;
//   4. then the named keys and punctuation.
// Numbers are the window-message virtual-key codes the game's input tables use. 0 means no key.
uint32_t VirtualKeyFromKeycode(int32_t key, bool numLock)
{
    if (key >= 'a' && key <= 'z')
        return uint32_t(key - 'a' + 'A');
    if (key >= '0' && key <= '9')
        return uint32_t(key);
    // F1-F12 and F13-F24 are two separate runs of SDL codes, each in order.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + uint32_t(key - SDLK_F1);
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return VK_F13 + uint32_t(key - SDLK_F13);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        // Keypad 1-9 without Num Lock: End, Down, Page Down, Left, Clear, Right, Home, Up, Page Up.
        static constexpr uint32_t kNavigation[9] = {VK_END, VK_DOWN, VK_NEXT, VK_LEFT, VK_CLEAR,
                                                    VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
        const int n = key - SDLK_KP_1;
        return numLock ? VK_NUMPAD0 + 1 + uint32_t(n) : kNavigation[n];
    }
    switch (key) {
    case SDLK_KP_0: return numLock ? uint32_t(VK_NUMPAD0) : uint32_t(VK_INSERT);
    case SDLK_KP_PERIOD: return numLock ? uint32_t(VK_DECIMAL) : uint32_t(VK_DELETE);
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_KP_COMMA: return VK_SEPARATOR;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_RETURN2: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: case SDLK_MENU: return VK_APPS;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_CANCEL: return VK_CANCEL;
    case SDLK_CLEAR: return VK_CLEAR;
    case SDLK_SELECT: return VK_SELECT;
    case SDLK_EXECUTE: return VK_EXECUTE;
    case SDLK_HELP: return VK_HELP;
    case SDLK_SLEEP: return VK_SLEEP;
    case SDLK_AC_BACK: return VK_BROWSER_BACK;
    case SDLK_AC_FORWARD: return VK_BROWSER_FORWARD;
    case SDLK_AC_REFRESH: return VK_BROWSER_REFRESH;
    case SDLK_AC_STOP: return VK_BROWSER_STOP;
    case SDLK_AC_SEARCH: return VK_BROWSER_SEARCH;
    case SDLK_AC_BOOKMARKS: return VK_BROWSER_FAVORITES;
    case SDLK_AC_HOME: return VK_BROWSER_HOME;
    case SDLK_MUTE: case SDLK_AUDIOMUTE: return VK_VOLUME_MUTE;
    case SDLK_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDLK_VOLUMEUP: return VK_VOLUME_UP;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    // Punctuation by the US layout's characters; '+' shares the '=' key.
    case ';': return VK_OEM_1;
    case '=': case '+': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    case '/': return VK_OEM_2;
    case '`': return VK_OEM_3;
    case '[': return VK_OEM_4;
    case '\\': return VK_OEM_5;
    case ']': return VK_OEM_6;
    case '\'': return VK_OEM_7;
    default: return 0;
    }
}

// The key at this position on a US keyboard, for characters of other layouts.
uint32_t VirtualKeyFromScancode(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return uint32_t('A' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return uint32_t('1' + (scancode - SDL_SCANCODE_1));
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
    }
}

} // namespace

// The keycode first (layout-aware), then the position, so that a key of another layout that gives
// no known character still yields the US key in its place.
uint32_t PLATFORMWINDOW::VirtualKeyFromSdl(int32_t keycode, int scancode, uint16_t modifiers)
{
    const uint32_t vk = VirtualKeyFromKeycode(keycode, (modifiers & KMOD_NUM) != 0);
    return vk ? vk : VirtualKeyFromScancode(scancode);
}

PLATFORMWINDOW::~PLATFORMWINDOW()
{
    Destroy();
}

bool PLATFORMWINDOW::Create(const char* title, int clientWidth, int clientHeight)
{
    if (exists_) {
        lastErrorCode_ = kErrorAlreadyCreated;
        lastErrorText_ = "window already created";
        return false;
    }
    lastErrorCode_ = kErrorNone;
    lastErrorText_.clear();
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    buttons_ = 0;
    if (!videoStarted_)
        videoStarted_ = StartVideo();
    if (!videoStarted_) {
        // Not even the dummy driver: a record that only takes posted messages.
        headless_ = true;
        exists_ = true;
        return true;
    }
    headless_ = IsHeadlessDriver(SDL_GetCurrentVideoDriver());
    title = title ? title : "";
    // Hidden until Show, so the first frame is ready before the player sees the window.
    const Uint32 flags = SDL_WINDOW_HIDDEN;
    // The graphics layer draws with OpenGL on a real display. Headless windows stay plain: the
    // offscreen driver's EGL loading leaks at unload, which fails sanitised runs.
    if (!headless_)
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                                   clientHeight, flags | SDL_WINDOW_OPENGL);
    if (!window_)
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                                   clientHeight, flags);
    if (!window_ && !headless_) {
        lastErrorCode_ = kErrorCreateWindow;
        lastErrorText_ = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted_ = false;
        return false;
    }
    exists_ = true;
    return true;
}

void PLATFORMWINDOW::Show()
{
    if (window_)
        SDL_ShowWindow(window_);
}

// Restored when minimised, then raised; the display's system decides whether the focus follows
// (an X server does; a Wayland compositor keeps it where the person has it).
void PLATFORMWINDOW::Raise()
{
    if (!window_ || headless_)
        return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
}

// Video is stopped with the window, so a later Create starts SDL video afresh.
void PLATFORMWINDOW::Destroy()
{
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted_ = false;
    }
    exists_ = false;
}

// A headless window counts as always in front, so the game does not pause itself in tests.
bool PLATFORMWINDOW::IsForeground() const
{
    if (!exists_)
        return false;
    if (headless_ || !window_)
        return true;
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void PLATFORMWINDOW::SetPlacement(bool fullscreen, int x, int y, int width, int height)
{
    clientWidth_ = width;
    clientHeight_ = height;
    if (!window_)
        return;
    if (fullscreen) {
        // A display that lists a mode of exactly this size is switched to it; any other keeps its
        // own mode and the window covers it.
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        SDL_DisplayMode want{}, mode{};
        want.w = width;
        want.h = height;
        const bool listed = SDL_GetClosestDisplayMode(display, &want, &mode) && mode.w == width && mode.h == height;
        // Already there: leaving and entering full screen again would flash the desktop's mode.
        SDL_DisplayMode current{};
        int shownW = 0, shownH = 0;
        SDL_GetWindowSize(window_, &shownW, &shownH);
        if (listed && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN &&
            SDL_GetWindowDisplayMode(window_, &current) == 0 && current.w == width && current.h == height &&
            shownW == width && shownH == height)
            return;
        // SDL ignores a size asked of a window that is already full screen and leaves the
        // resizing to the window manager. Without one (a bare X server) the window would keep
        // its old size while SDL reports the display's, and frames would be drawn for a window
        // that is not there. So the window leaves full screen, takes the size it will cover, and
        // only then goes full screen again.
        SDL_SetWindowFullscreen(window_, 0);
        SDL_Rect bounds{0, 0, width, height};
        if (!listed && (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0))
            bounds = SDL_Rect{0, 0, width, height};
        if (listed)
            SDL_SetWindowDisplayMode(window_, &mode);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        SDL_SetWindowFullscreen(window_, listed ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_SetWindowAlwaysOnTop(window_, SDL_TRUE);
        return;
    }
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowAlwaysOnTop(window_, SDL_FALSE);
    SDL_SetWindowSize(window_, width, height);
    // SDL places the client area; x, y name the outer frame.
    int top = 0, left = 0;
    SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
    SDL_SetWindowPosition(window_, x + left, y + top);
}

void PLATFORMWINDOW::OuterSize(int clientW, int clientH, int& outerW, int& outerH) const
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window_)
        SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
    outerW = clientW + left + right;
    outerH = clientH + top + bottom;
}

void PLATFORMWINDOW::PostMessage(const WINMSG& msg)
{
    std::lock_guard<std::mutex> guard(postedLock_);
    posted_.push_back(msg);
}

// Posted messages are taken out under the lock and handled outside it, so a handler may post
// again without deadlock.
void PLATFORMWINDOW::PumpMessages(const std::function<void(const WINMSG&)>& handler)
{
    // SDL's event queue is the video thread's; other threads only post.
    VSK_ASSERT(OnMainThread(), "the window's messages were pumped off the main thread");
    std::deque<WINMSG> posted;
    {
        std::lock_guard<std::mutex> guard(postedLock_);
        posted.swap(posted_);
    }
    for (const WINMSG& msg : posted)
        handler(msg);
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event, handler);
}

bool PLATFORMWINDOW::ScreenToClient(int& x, int& y) const
{
    if (!exists_)
        return false;
    int wx = 0, wy = 0;
    if (window_)
        SDL_GetWindowPosition(window_, &wx, &wy);
    x -= wx;
    y -= wy;
    return true;
}

uint64_t PLATFORMWINDOW::ButtonState() const
{
    return buttons_ | ModifierState();
}

namespace {

// A key press or release: one key message, and for the control characters a character
// message after it. Keys with no virtual-key code give nothing.
void TranslateKey(const SDL_KeyboardEvent& event, const std::function<void(const WINMSG&)>& handler)
{
    WINMSG msg;
    const SDL_Keysym& key = event.keysym;
    const uint32_t vk = PLATFORMWINDOW::VirtualKeyFromSdl(key.sym, key.scancode, key.mod);
    if (vk == 0)
        return;
    const bool down = event.type == SDL_KEYDOWN;
    const bool alt = (key.mod & KMOD_ALT) != 0;
    // Alt combinations go to the system-key messages, except with Ctrl (AltGr) held.
    const bool sys = (alt && !(key.mod & KMOD_CTRL)) || vk == VK_F10 || vk == VK_MENU;
    msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = vk;
    // lParam bits as window messages carry them: repeat count 1, bit 29 Alt held, bit 30 key was down
    // before, bit 31 key going up.
    uint32_t flags = 1u | (alt ? 1u << 29 : 0u) | ((event.repeat || !down) ? 1u << 30 : 0u) |
                     (down ? 0u : 1u << 31);
    msg.lParam = int64_t(flags);
    handler(msg);
    // Control characters come as key presses only; text input carries the rest.
    if (down && !alt && (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)) {
        // Pairs of virtual key and the character it types.
        static constexpr uint8_t kChars[] = {VK_BACK, 8, VK_TAB, 9, VK_RETURN, 13, VK_ESCAPE, 27};
        for (size_t i = 0; i < sizeof kChars; i += 2)
            if (kChars[i] == vk)
                handler(WINMSG{WM_CHAR, kChars[i + 1], 1});
    }
}

} // namespace

// One SDL event becomes zero or more window messages, in the order the handler expects:
//   1. quit and window events (close, size, focus);
//   2. keys (TranslateKey); text input, one character message per UTF-16 unit;
//   3. mouse motion, buttons (double clicks every second click) and the wheel (in screen
//      coordinates).
void PLATFORMWINDOW::Translate(const SDL_Event& event, const std::function<void(const WINMSG&)>& handler)
{
    WINMSG msg;
    switch (event.type) {
    case SDL_QUIT:
        msg.message = WM_CLOSE;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            msg.message = WM_CLOSE;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            clientWidth_ = event.window.data1;
            clientHeight_ = event.window.data2;
            msg.message = WM_SIZE;
            msg.lParam = MakeLParam(event.window.data1, event.window.data2);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            msg.message = WM_SETFOCUS;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            msg.message = WM_KILLFOCUS;
            break;
        default:
            return;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key, handler);
        return;
    case SDL_TEXTINPUT:
        // Text arrives as UTF-8; each UTF-16 unit becomes one character message, so a character outside
        // the basic plane comes as its two surrogates.
        for (char16_t unit : FromUtf8(event.text.text))
            handler(WINMSG{WM_CHAR, uint64_t(unit), 1});
        return;
    case SDL_MOUSEMOTION:
        // Motion carries the whole button state, which corrects buttons_ after presses missed while the
        // window was out of focus.
        buttons_ = ((event.motion.state & SDL_BUTTON_LMASK) ? uint64_t(MK_LBUTTON) : 0) |
                   ((event.motion.state & SDL_BUTTON_RMASK) ? uint64_t(MK_RBUTTON) : 0) |
                   ((event.motion.state & SDL_BUTTON_MMASK) ? uint64_t(MK_MBUTTON) : 0);
        msg.message = WM_MOUSEMOVE;
        msg.wParam = ButtonState();
        msg.lParam = MakeLParam(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const uint64_t bit = ButtonBit(event.button.button);
        if (bit == 0)
            return;
        // Each button's messages run down, up, double-click in that order of codes.
        const uint32_t base = bit == MK_LBUTTON ? WM_LBUTTONDOWN : bit == MK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            buttons_ |= bit;
            // Clicks alternate down, double-click, down, double-click...
            const bool dbl = event.button.clicks >= 2 && event.button.clicks % 2 == 0;
            msg.message = dbl ? base + 2 : base;
        } else {
            buttons_ &= ~bit;
            msg.message = base + 1;
        }
        msg.wParam = ButtonState();
        msg.lParam = MakeLParam(event.button.x, event.button.y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // One notch is 120; the clamp keeps the delta inside the signed 16 bits it is packed in.
        int y = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            y = -y;
        if (y == 0 && event.wheel.x != 0)
            return;  // a sideways scroll only
        const int delta = std::clamp(y, -273, 273) * 120;
        // The wheel message carries screen coordinates, as the window-message form does.
        int sx = event.wheel.mouseX, sy = event.wheel.mouseY;
        if (window_) {
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(window_, &wx, &wy);
            sx += wx;
            sy += wy;
        }
        msg.message = WM_MOUSEWHEEL;
        msg.wParam = (uint64_t(uint16_t(int16_t(delta))) << 16) | ButtonState();
        msg.lParam = MakeLParam(sx, sy);
        break;
    }
    default:
        return;
    }
    handler(msg);
}

void PLATFORMWINDOW::CenteredOrigin(int screenW, int screenH, int outerW, int outerH, int& x, int& y)
{
    x = (screenW - outerW) / 2;
    y = (screenH - outerH) / 2;
}

// Video is started and stopped again just for the question.
void PLATFORMWINDOW::GetScreenSize(int& w, int& h)
{
    w = 800;
    h = 600;
    ChooseVideoDriver();
    if (!InitVideo())
        return;
    SDL_DisplayMode mode{};
    if (!IsHeadlessDriver(SDL_GetCurrentVideoDriver()) && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 &&
        mode.h > 0) {
        w = mode.w;
        h = mode.h;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace vossik

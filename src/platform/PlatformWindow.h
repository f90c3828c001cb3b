#pragma once
#include "platform/WindowMessages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

struct SDL_Window;
union SDL_Event;

// The main window over SDL2, delivering its events as window messages. Without a display (or
// with SDL_VIDEODRIVER=dummy) the window is headless: an SDL "dummy" window, or no SDL window
// at all when even that cannot be had; it still takes posted messages and counts as foreground.
namespace vossik {

class PLATFORMWINDOW {
public:
    enum : uint32_t { kErrorNone = 0, kErrorAlreadyCreated = 1, kErrorCreateWindow = 2 };

    PLATFORMWINDOW() = default;
    ~PLATFORMWINDOW();
    PLATFORMWINDOW(const PLATFORMWINDOW&) = delete;
    PLATFORMWINDOW& operator=(const PLATFORMWINDOW&) = delete;

    // Makes the window, hidden, with the given client size. Fails only when a window exists
    // already or SDL cannot make one on a real display; without a video driver the window is
    // headless and takes posted messages only.
    bool Create(const char* title, int clientWidth, int clientHeight);
    uint32_t LastErrorCode() const { return lastErrorCode_; }
    const char* LastErrorText() const { return lastErrorText_.c_str(); }

    void Show();
    // Brings the window to the front (a second start of the game asks it); nothing when headless.
    void Raise();
    void Destroy();
    bool Exists() const { return exists_; }
    bool IsHeadless() const { return headless_; }
    bool IsForeground() const;

    // Windowed: client area of width x height with its outer origin at x, y. Full screen: the
    // desktop mode at 0, 0. Visibility is left as it is.
    void SetPlacement(bool fullscreen, int x, int y, int width, int height);
    // Outer size of a window with this client size (borders of 0 when unknown or headless).
    void OuterSize(int clientW, int clientH, int& outerW, int& outerH) const;
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }

    // Queued for the next PumpMessages, ahead of the system's events. Any thread may post.
    void PostMessage(const WINMSG& msg);

    // Delivers the posted messages, then every pending system event; never waits. Messages a handler
    // posts wait for the next pump.
    void PumpMessages(const std::function<void(const WINMSG&)>& handler);

    // Screen to client coordinates, by the window's position alone (borders are not counted);
    // false when there is no window.
    bool ScreenToClient(int& x, int& y) const;

    // The SDL window for the graphics layer; null when headless without one.
    SDL_Window* SdlWindow() const { return window_; }

    // Origin that centres an outer rectangle on the screen.
    static void CenteredOrigin(int screenW, int screenH, int outerW, int outerH, int& x, int& y);

    // Desktop size of the first display; 800 x 600 when headless or unknown.
    static void GetScreenSize(int& w, int& h);

    // Windows virtual-key code of an SDL key (keycode first, the US-layout scancode position
    // for keys the keycode does not name); 0 when the key has none.
    static uint32_t VirtualKeyFromSdl(int32_t keycode, int scancode, uint16_t modifiers);

private:
    void Translate(const SDL_Event& event, const std::function<void(const WINMSG&)>& handler);
    uint64_t ButtonState() const;

    SDL_Window* window_ = nullptr;
    bool exists_ = false;
    bool headless_ = false;
    bool videoStarted_ = false;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    uint64_t buttons_ = 0;  // MK_LBUTTON / MK_RBUTTON / MK_MBUTTON held, as last reported
    uint32_t lastErrorCode_ = kErrorNone;
    std::string lastErrorText_;
    std::mutex postedLock_; // guards posted_: any thread posts, the main thread takes
    std::deque<WINMSG> posted_;
};

} // namespace vossik

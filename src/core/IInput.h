#pragma once
#include <cstdint>

namespace vossik {

struct MOUSEPOSITION {
    float x = 0;
    float y = 0;
};

// What the shell and the kernel need of the input system: the per-key marks, the mouse state
// and the notification entry points the window's messages are fed to.
class IINPUT {
public:
    static constexpr int kKeys = 255;
    enum { BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_MIDDLE = 4 };

    virtual ~IINPUT() = default;
    virtual void Init() {}
    virtual void Update() {}
    virtual void ReleaseDevices() {}
    // Looks for gamepads plugged in since the last look.
    virtual void DetectGamepads() {}
    // kind 1 down, 2 up, 3 character.
    virtual void KeyEvent(int kind, int key) {}
    // kind 0 down, 1 up, 2 character: sends the event to the key listeners.
    virtual void NotifyKey(int kind, int key) {}
    // code 2 move, 5/6/7 left double-click/down/up, 8/9/10 right, 11/12/13 middle; x, y in client pixels.
    virtual void MouseEvent(int code, int x, int y) {}
    // 0 move, 1-5 left, 6-10 right, 11-15 middle, 16 wheel up, 17 wheel down.
    virtual void NotifyMouse(int code, int buttons, MOUSEPOSITION position, MOUSEPOSITION previous) {}
    // Client pixels to normalised screen units.
    virtual MOUSEPOSITION Normalise(int x, int y) const { return {float(x), float(y)}; }

    // Clears the per-frame released and pressed marks.
    void ClearFrameMarks()
    {
        for (int i = 0; i < kKeys; ++i)
            released[i] = pressed[i] = false;
    }

    bool keyDown[kKeys] = {};
    bool released[kKeys] = {};
    bool pressed[kKeys] = {};
    bool capturedCursor = false;
    bool middleHeld = false;
    bool middleDrag = false;
    bool wheelUp = false;
    bool wheelDown = false;
    int buttonMask = 0; // BUTTON_* bits of the buttons held
    MOUSEPOSITION mouse;
};

} // namespace vossik

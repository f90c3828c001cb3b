#pragma once
#include <cstdint>

namespace vossik {

struct MOUSEPOSITION {
    float x = 0;
    float y = 0;
};

// One event handed to mouse and pad listeners. Mouse events: code = button word, x, y = position
// in GUI units. Pad axis and button events: code = pad, element = axis or button, value. Pad
// cursor moves: code = pad, x, y = position in GUI units.
struct INPUTEVENT {
    int32_t code = 0;
    int32_t element = 0;
    int32_t value = 0;
    float x = 0;
    float y = 0;
};

// What the shell and the kernel need of the input system: the per-key marks, the mouse state
// and the entry points the window's messages are fed to.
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
    virtual void OnKeyMessage(int kind, int key) {}
    // event 0 key down, 1 key up, 2 character: sends the event to the key listeners.
    virtual void DispatchKeyEvent(int event, int key) {}
    // kind 2 move, 5/6/7 left double-click/down/up, 8/9/10 right, 11/12/13 middle, 14/15 wheel
    // up/down; x, y in client pixels.
    virtual void OnMouseMessage(int kind, int x, int y) {}
    // 0 move, 1-5 left, 6-10 right, 11-15 middle, 16 wheel up, 17 wheel down.
    virtual void DispatchMouseEvent(int event, const INPUTEVENT& record) {}
    // Client pixels to GUI units.
    virtual MOUSEPOSITION Normalise(int x, int y) const { return {float(x), float(y)}; }

    // The record of a mouse event.
    static INPUTEVENT MouseRecord(int buttons, MOUSEPOSITION position)
    {
        INPUTEVENT e;
        e.code = buttons;
        e.x = position.x;
        e.y = position.y;
        return e;
    }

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
    bool middleDrag = false; // the middle button's repeat has started: moves are drags
    bool wheelUp = false;
    bool wheelDown = false;
    int buttonMask = 0; // BUTTON_* bits of the buttons held
    MOUSEPOSITION mouse;
};

// Created and deleted by the kernel.
extern IINPUT* g_Input;

} // namespace vossik

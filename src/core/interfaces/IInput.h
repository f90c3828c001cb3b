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
    // What the window feeds the input system: a key message of each kind, a mouse message of
    // each kind (with the position in client pixels).
    enum KEYMESSAGE { KEYMSG_DOWN = 1, KEYMSG_UP = 2, KEYMSG_CHAR = 3 };
    enum MOUSEMESSAGE {
        MOUSEMSG_MOVE = 2,
        MOUSEMSG_LEFT_DOUBLECLICK = 5, MOUSEMSG_LEFT_DOWN = 6, MOUSEMSG_LEFT_UP = 7,
        MOUSEMSG_RIGHT_DOUBLECLICK = 8, MOUSEMSG_RIGHT_DOWN = 9, MOUSEMSG_RIGHT_UP = 10,
        MOUSEMSG_MIDDLE_DOUBLECLICK = 11, MOUSEMSG_MIDDLE_DOWN = 12, MOUSEMSG_MIDDLE_UP = 13,
        MOUSEMSG_WHEEL_UP = 14, MOUSEMSG_WHEEL_DOWN = 15,
    };
    // The events the listeners get: key events, and mouse events in the order of the mouse
    // listener's handlers (INPUTMOUSENOTIFY).
    enum KEYEVENT { KEYEVENT_DOWN = 0, KEYEVENT_UP = 1, KEYEVENT_CHAR = 2 };
    enum MOUSEEVENT {
        MOUSEEVENT_MOVE = 0,
        MOUSEEVENT_LEFT_DOWN, MOUSEEVENT_LEFT_UP, MOUSEEVENT_LEFT_DOUBLECLICK, MOUSEEVENT_LEFT_REPEAT,
        MOUSEEVENT_LEFT_DRAG,
        MOUSEEVENT_RIGHT_DOWN, MOUSEEVENT_RIGHT_UP, MOUSEEVENT_RIGHT_DOUBLECLICK, MOUSEEVENT_RIGHT_REPEAT,
        MOUSEEVENT_RIGHT_DRAG,
        MOUSEEVENT_MIDDLE_DOWN, MOUSEEVENT_MIDDLE_UP, MOUSEEVENT_MIDDLE_DOUBLECLICK, MOUSEEVENT_MIDDLE_REPEAT,
        MOUSEEVENT_MIDDLE_DRAG,
        MOUSEEVENT_WHEEL_UP, MOUSEEVENT_WHEEL_DOWN,
        MOUSEEVENT_COUNT
    };

    virtual void OnKeyMessage(int kind, int key) {}
    // Sends a KEYEVENT to the key listeners.
    virtual void DispatchKeyEvent(int event, int key) {}
    virtual void OnMouseMessage(int kind, int x, int y) {}
    // Sends a MOUSEEVENT to the mouse listeners.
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

#pragma once
#include "core/interfaces/IInput.h"

namespace vossik {

// Listener bases of the input system. Each registers itself at priority 0 when made (while an
// input object exists) and removes itself when destroyed. Every handler answers "handled"; the
// base answers false. Priorities: 0 and up are levels, -1 a monitor that sees every event,
// -2 an exclusive listener (while one exists only exclusive listeners hear anything).
class INPUTMOUSENOTIFY {
public:
    INPUTMOUSENOTIFY();
    virtual ~INPUTMOUSENOTIFY();
    virtual bool OnMouseMove(INPUTEVENT) { return false; }
    virtual bool OnLeftDown(INPUTEVENT) { return false; }
    virtual bool OnLeftUp(INPUTEVENT) { return false; }
    virtual bool OnLeftDoubleClick(INPUTEVENT) { return false; }
    virtual bool OnLeftRepeat(INPUTEVENT) { return false; }
    virtual bool OnLeftDrag(INPUTEVENT) { return false; }
    virtual bool OnRightDown(INPUTEVENT) { return false; }
    virtual bool OnRightUp(INPUTEVENT) { return false; }
    virtual bool OnRightDoubleClick(INPUTEVENT) { return false; }
    virtual bool OnRightRepeat(INPUTEVENT) { return false; }
    virtual bool OnRightDrag(INPUTEVENT) { return false; }
    virtual bool OnMiddleDown(INPUTEVENT) { return false; }
    virtual bool OnMiddleUp(INPUTEVENT) { return false; }
    virtual bool OnMiddleDoubleClick(INPUTEVENT) { return false; }
    virtual bool OnMiddleRepeat(INPUTEVENT) { return false; }
    virtual bool OnMiddleDrag(INPUTEVENT) { return false; }
    virtual bool OnWheelUp(INPUTEVENT) { return false; }
    virtual bool OnWheelDown(INPUTEVENT) { return false; }

    // Mouse event numbers, in the order of the handlers above.
    enum EVENT {
        MOVE = IINPUT::MOUSEEVENT_MOVE,
        LEFT_DOWN = IINPUT::MOUSEEVENT_LEFT_DOWN, LEFT_UP = IINPUT::MOUSEEVENT_LEFT_UP,
        LEFT_DOUBLECLICK = IINPUT::MOUSEEVENT_LEFT_DOUBLECLICK, LEFT_REPEAT = IINPUT::MOUSEEVENT_LEFT_REPEAT,
        LEFT_DRAG = IINPUT::MOUSEEVENT_LEFT_DRAG,
        RIGHT_DOWN = IINPUT::MOUSEEVENT_RIGHT_DOWN, RIGHT_UP = IINPUT::MOUSEEVENT_RIGHT_UP,
        RIGHT_DOUBLECLICK = IINPUT::MOUSEEVENT_RIGHT_DOUBLECLICK, RIGHT_REPEAT = IINPUT::MOUSEEVENT_RIGHT_REPEAT,
        RIGHT_DRAG = IINPUT::MOUSEEVENT_RIGHT_DRAG,
        MIDDLE_DOWN = IINPUT::MOUSEEVENT_MIDDLE_DOWN, MIDDLE_UP = IINPUT::MOUSEEVENT_MIDDLE_UP,
        MIDDLE_DOUBLECLICK = IINPUT::MOUSEEVENT_MIDDLE_DOUBLECLICK, MIDDLE_REPEAT = IINPUT::MOUSEEVENT_MIDDLE_REPEAT,
        MIDDLE_DRAG = IINPUT::MOUSEEVENT_MIDDLE_DRAG,
        WHEEL_UP = IINPUT::MOUSEEVENT_WHEEL_UP, WHEEL_DOWN = IINPUT::MOUSEEVENT_WHEEL_DOWN,
        EVENT_COUNT = IINPUT::MOUSEEVENT_COUNT
    };
    // Calls the handler of an event number; false for a number outside 0..17.
    bool Deliver(int event, const INPUTEVENT& record);
};

class INPUTKEYNOTIFY {
public:
    INPUTKEYNOTIFY();
    virtual ~INPUTKEYNOTIFY();
    virtual bool OnKeyDown(int code) { return false; }
    virtual bool OnKeyUp(int code) { return false; }
    virtual bool OnChar(int code) { return false; }

    enum EVENT { KEY_DOWN = IINPUT::KEYEVENT_DOWN, KEY_UP = IINPUT::KEYEVENT_UP, CHAR = IINPUT::KEYEVENT_CHAR };
    bool Deliver(int event, int code);
};

class INPUTJOYSTICKNOTIFY {
public:
    INPUTJOYSTICKNOTIFY();
    virtual ~INPUTJOYSTICKNOTIFY();
    virtual bool OnAxisChange(INPUTEVENT) { return false; }
    virtual bool OnButtonDown(INPUTEVENT) { return false; }
    virtual bool OnButtonUp(INPUTEVENT) { return false; }
    virtual bool OnCursorMove(INPUTEVENT) { return false; }

    enum EVENT { AXIS_CHANGE = 0, BUTTON_DOWN = 1, BUTTON_UP = 2, CURSOR_MOVE = 3 };
    bool Deliver(int event, const INPUTEVENT& record);
};

} // namespace vossik

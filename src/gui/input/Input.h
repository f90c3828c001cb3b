#pragma once
#include "core/base/Players.h"
#include "core/interfaces/IInput.h"
#include "gui/input/InputNotify.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// One pad as the game reads it: buttons (0 = up) and axes (raw, -1000..1000 for real pads), with
// the previous step's values. Every array is zeroed on creation and when the pad is switched on
// or off.
struct PADSTATE {
    static constexpr uint32_t kButtons = 128;
    static constexpr uint32_t kAxes = 5;

    bool active = false;
    uint32_t buttonCount = kButtons;
    int32_t buttons[kButtons] = {};
    uint8_t previousPressed[kButtons] = {}; // 1: non-zero and active at the previous step
    uint32_t axisCount = kAxes;
    int32_t axes[kAxes] = {};
    int32_t previousAxes[kAxes] = {};

    void Zero();
};

// Numbered elements of one controller with their current and previous values.
struct CONTROLLERSTATE {
    enum TYPE : int32_t {
        DIGITAL = 0,  // down when non-zero
        ANALOG = 1,   // down when above the threshold
        POSITION = 2, // the controller's position pair
        NONE = 4,
    };
    struct ELEMENT {
        int32_t type = NONE;
        int32_t value = 0;
        int32_t previous = 0;
        int32_t threshold = 0;
    };
    static constexpr int kElements = 256;

    ELEMENT elements[kElements];
    float position[2] = {0.5f, 0.5f};

    void Set(int element, int32_t value)
    {
        elements[element].previous = elements[element].value;
        elements[element].value = value;
    }
};

// A named game command, bound per controller slot to one element each.
struct INPUTCOMMAND {
    static constexpr int32_t kUnbound = 257;

    std::string name;
    uint8_t tag = 0; // 0: free
    uint8_t id = 0;
    int32_t bindings[9] = {kUnbound, kUnbound, kUnbound, kUnbound, kUnbound, kUnbound, kUnbound, kUnbound, kUnbound};
};

// Where the GUI sits on the display: size in pixels, viewport offset and size as fractions of
// it, and the horizontal factor (0.75 x viewport width / height; 1 on a 4:3 viewport).
struct DISPLAYAREA {
    float width = 800;
    float height = 600;
    float offsetX = 0, offsetY = 0;
    float sizeX = 1, sizeY = 1;
    float factor = 1;
};

// The input system: window messages and polled pads become events for listeners (by priority),
// per-controller element tables and per-player commands. The base has no pads. Main thread only.
class INPUT : public IINPUT {
public:
    static constexpr int kMaxNotifiers = 128;
    static constexpr int kCommands = 64;
    static constexpr int kControllers = 9;
    static constexpr int kKeyboardMouse = 7;
    // The pads' entries at the head of the controller table (the keyboard and mouse sit at 7): a
    // layout of the table, not the player count.
    static constexpr int kPads = 4;

    INPUT();
    ~INPUT() override;

    void Init() override;
    void Update() override;
    virtual void DispatchJoystickEvent(int event, const INPUTEVENT& record);
    // Client pixels of the main window; moves the system cursor there.
    virtual void SetSystemCursorPos(int x, int y);
    virtual void ProcessGamepadState(int pad) {}
    virtual void ActivateJoy(int pad, bool on);
    virtual void SetVibration(int pad, int low, int high) {}
    void ReleaseDevices() override {}
    virtual void BuildDevices();
    virtual void UpdateKeyboardMouse();
    virtual void UpdatePad(int index);
    virtual void OnDevicesBuilt() {}
    // Standard layout: pad button 2 confirms, 3 cancels; otherwise they swap.
    virtual bool IsStandardButtonLayout() { return true; }
    // Spare slots for a platform's own use; this system's platforms leave them as they are.
    virtual void ReservedInputA(int32_t value) {}
    virtual void ReservedInputB(int32_t a, int32_t b, int32_t c) {}
    virtual bool ReservedInputC() { return true; }
    void DetectGamepads() override;

    void OnKeyMessage(int kind, int code) override;
    void DispatchKeyEvent(int event, int code) override;
    void OnMouseMessage(int kind, int px, int py) override;
    void DispatchMouseEvent(int event, const INPUTEVENT& record) override;
    MOUSEPOSITION Normalise(int px, int py) const override;

    // Register, or re-register with a new priority and time. A full list refuses (logged).
    void AddMouseNotify(INPUTMOUSENOTIFY* notifier, int priority);
    void AddKeyNotify(INPUTKEYNOTIFY* notifier, int priority);
    void AddJoyNotify(INPUTJOYSTICKNOTIFY* notifier, int priority);
    void RemoveMouseNotify(INPUTMOUSENOTIFY* notifier);
    void RemoveKeyNotify(INPUTKEYNOTIFY* notifier);
    void RemoveJoyNotify(INPUTJOYSTICKNOTIFY* notifier);

    // id 0..63; false (logged) for an id out of range or taken (the first name is kept).
    bool AddCommand(const char* name, int id, int tag);
    // Bindings are written by the game; null for an id out of range.
    INPUTCOMMAND* GetCommand(int id);
    // Down on any of the player's controllers. A player outside 0..3 or an id outside 0..63 answers
    // false or 0.
    bool IsCommandDown(int player, int id) const;
    bool IsCommandJustPressed(int player, int id) const;
    // The first non-zero value among the player's controllers, 0..1000 whatever the element: a key
    // is 0 or 1000, a stick by its curve (full: 1000), the mouse by its distance from the screen
    // origin (1000 at the rim).
    float GetCommandAnalogValue(int player, int id) const;
    static float AnalogCurve(int32_t value);

    // Adds a controller to the player's list (once), in the first free slot. A player outside 0..3
    // does nothing (false).
    bool SetInputDeviceForPlayerSlot(int player, int controller);
    void ClearPlayerDevices(int player);
    // The first device bound to the player; -1 for none or a player outside 0..3.
    int GetPlayerDevice(int player) const;

    // GUI units to client pixels, then SetSystemCursorPos.
    void SetCursorNormalised(float x, float y);
    // The display in pixels, from the renderer unless a test or the renderer has set one. factor is
    // how much wider than 4:3 the display is; the cursor's x is stretched by it so 0-1 covers the
    // 4:3 middle.
    DISPLAYAREA GetDisplayArea() const;
    void SetDisplayArea(const DISPLAYAREA& area) { m_area = area; m_areaSet = true; }

    // Pad queries; an invalid or inactive pad answers 0 or false.
    bool IsPadButtonJustPressed(int pad, int button) const;
    int32_t GetPadAxis(int pad, int axis) const;
    int32_t GetPadPreviousAxis(int pad, int axis) const;
    int32_t GetPadButtonCount(int pad) const;
    void CreatePads(int count);
    int PadCount() const { return int(m_pads.size()); }
    PADSTATE* GetPad(int pad);
    const PADSTATE* GetPad(int pad) const;

    const CONTROLLERSTATE& Controller(int index) const { return m_controllers[index]; }
    int32_t PlayerDevice(int player, int slot) const { return m_playerDevices[player][slot]; }
    const INPUTEVENT& LastPadEvent() const { return m_lastPadEvent; }
    int TopPriority() const { return m_topPriority; }
    bool Exclusive() const { return m_exclusive; }

protected:
    // The kernel's real clock and real frame time (0 without a kernel).
    float RealTime() const;
    float RealFrameTime() const;

private:
    struct ENTRY {
        int32_t priority = 0;
        float time = 0;
        void* notifier = nullptr; // null: free
        bool delivered = false;
    };
    struct LIST {
        ENTRY entries[kMaxNotifiers];
        int count = 0; // high-water mark, never lowered
        float lastDispatch = 0;
    };

    void AddNotify(LIST& list, void* notifier, int priority, const char* who, const char* what);
    void RemoveNotify(LIST& list, void* notifier);
    void RefreshPriorities();
    // Calls deliver(entry) for each listener that should hear the event; mouse events go down the
    // levels until one handles it, key and pad events stop after the first pass.
    template <class F>
    void Dispatch(LIST& list, bool throughLevels, F&& deliver);

    void StepMouseRepeat();
    bool& Held(int button);
    bool& RepeatStarted(int button);
    // The binding codes of a player's controllers, in slot order, until visit answers true.
    template <class F>
    bool ForEachBinding(int player, int id, F&& visit) const;

    LIST m_mouse, m_key, m_joy;
    int32_t m_topPriority = 0;
    bool m_exclusive = false;

    bool m_held[2] = {};          // left, right; the middle button's flags live in IINPUT
    // Presses since the last update, so that a press released within one frame is still seen.
    bool m_keyLatch[kKeys] = {};
    bool m_buttonLatch[3] = {};   // left, right, middle
    bool m_repeatStarted[2] = {};
    float m_holdTimer[3] = {};

    std::vector<PADSTATE> m_pads;
    int32_t m_playerDevices[kPlayers][kControllers];
    CONTROLLERSTATE m_controllers[kControllers];
    INPUTCOMMAND m_commands[kCommands];
    INPUTEVENT m_lastPadEvent;

    DISPLAYAREA m_area;
    bool m_areaSet = false;

    friend INPUT* GetInput();
    static INPUT* s_live; // the input made last, while it lives
};

// The input object when it is an INPUT; null otherwise.
INPUT* GetInput();

} // namespace vossik

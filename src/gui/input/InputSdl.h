#pragma once
#include "gui/input/Input.h"
#include "platform/InputDevices.h"

#include <memory>

namespace vossik {

class INPUT;

// Up to four game controllers in fixed slots, with the raw state last read from each. A slot
// keeps its controller until DetectGamepads finds it gone. Main thread only.
class INPUTDEVICE {
public:
    // Slots are switched on and off in the input system as controllers come and go.
    explicit INPUTDEVICE(INPUT* input) : m_input(input) {}

    // Starts the controller subsystem and opens the attached controllers.
    void Init();
    // Matches the four pad slots to the attached controllers: a slot whose controller went is
    // closed and its pad switched off; a new controller takes the first free slot. A pad keeps its
    // slot while attached, so players keep their pads.
    bool DetectGamepads();
    // Reads the slots in order: an empty slot reads as at rest (its hat centred), a slot whose read
    // fails keeps its last state and the later slots are still read. While the window is not
    // focused, reading stops at the first open slot (it and the later slots keep their states).
    void Poll(bool focused);
    void ReleaseGamepads();

    const RAWPADSTATE& State(int slot) const { return m_slots[slot].state; }
    int32_t SlotId(int slot) const { return m_slots[slot].id; }
    int OpenCount() const { return m_openCount; }

private:
    struct SLOT {
        int32_t id = -1; // SDL instance id; -1 empty
        bool cleared = false;
        RAWPADSTATE state;
    };

    INPUT* m_input;
    GAMECONTROLLERS m_controllers;
    bool m_inited = false;
    SLOT m_slots[INPUT::kPads];
    int m_openCount = 0;
};

// Input of our platform layer: keyboard and mouse arrive as window messages; four pads are
// read from SDL game controllers.
class INPUTSDL : public INPUT {
public:
    INPUTSDL();
    ~INPUTSDL() override;

    void Init() override;
    void Update() override;
    void SetSystemCursorPos(int x, int y) override;
    void ProcessGamepadState(int pad) override;
    void DetectGamepads() override;

    INPUTDEVICE& Device() { return *m_device; }
    // One slot's raw state into the pad layout the engine reads: the sticks on axes 0-3, start and
    // back, the face and shoulder buttons from 2 up, the triggers as pressures (0-255) split from
    // the shared Z axis, the stick clicks, and the hat's eight directions as four buttons (buttons
    // 0..15).
    static void TranslateRawState(const RAWPADSTATE& raw, PADSTATE& pad);

private:
    std::unique_ptr<INPUTDEVICE> m_device;
};

} // namespace vossik

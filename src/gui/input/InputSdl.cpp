// Input of our platform layer: keyboard and mouse arrive as window messages; four pads are read
// from SDL game controllers.
#include "gui/input/InputSdl.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "render/dx9/RendererDX9.h"

#include <algorithm>

namespace vossik {

// ---- controller slots ----

void INPUTDEVICE::Init()
{
    if (m_inited)
        ERRORLOG::LogError("Error - INPUTDEVICE::Init> Input device already inited");
    const int code = m_controllers.Init();
    if (code != 0)
        ERRORLOG::LogError("Error - INPUTDEVICE::Init> DirectInput8Create return error:%d", code);
    m_inited = true;
    DetectGamepads();
}

bool INPUTDEVICE::DetectGamepads()
{
    if (!m_controllers.Started()) {
        ERRORLOG::LogError("INPUTDEVICE::DetectGamepads - input device is null");
        return false;
    }
    const std::vector<int32_t> found = m_controllers.Attached();
    for (int s = 0; s < INPUT::kPads; ++s) {
        SLOT& slot = m_slots[s];
        if (slot.id < 0 || std::find(found.begin(), found.end(), slot.id) != found.end())
            continue;
        m_controllers.Close(slot.id);
        slot.id = -1;
        --m_openCount;
        m_input->ActivateJoy(s, false);
    }
    if (int(found.size()) == m_openCount)
        return true;
    for (int32_t id : found) {
        auto holds = [id](const SLOT& s) { return s.id == id; };
        if (std::any_of(std::begin(m_slots), std::end(m_slots), holds))
            continue;
        auto empty = std::find_if(std::begin(m_slots), std::end(m_slots), [](const SLOT& s) { return s.id < 0; });
        if (empty == std::end(m_slots)) {
            ERRORLOG::LogError("no empty slot for new gamepad!!");
            continue;
        }
        if (!m_controllers.Open(id))
            continue; // a controller that cannot be opened is skipped
        empty->id = id;
        m_input->ActivateJoy(int(empty - std::begin(m_slots)), true);
        ++m_openCount;
    }
    return true;
}

void INPUTDEVICE::Poll(bool focused)
{
    m_controllers.Update();
    for (SLOT& slot : m_slots) {
        if (slot.id < 0) {
            if (!slot.cleared) {
                slot.state = RAWPADSTATE();
                std::fill(std::begin(slot.state.pov), std::end(slot.state.pov), 1);
                slot.cleared = true;
            }
            continue;
        }
        // A game in the background reads nothing this frame. A lost device is a failed read: its
        // slot keeps its stored state and the later slots are still read.
        if (!focused)
            return;
        RAWPADSTATE state;
        if (!m_controllers.Read(slot.id, state))
            continue;
        slot.state = state;
        slot.cleared = false;
    }
}

// Closes every controller (at shut-down, or to detect them again).
void INPUTDEVICE::ReleaseGamepads()
{
    for (SLOT& slot : m_slots) {
        if (slot.id >= 0)
            m_controllers.Close(slot.id);
        slot.id = -1;
    }
    m_openCount = 0;
}

// ---- the input system ----

INPUTSDL::INPUTSDL() : m_device(std::make_unique<INPUTDEVICE>(this)) {}

INPUTSDL::~INPUTSDL() = default;

// Four pads exist from the start; the first poll fills them before the base input is set up.
void INPUTSDL::Init()
{
    CreatePads(INPUT::kPads);
    m_device->Init();
    m_device->Poll(IsAppWindowForeground());
    INPUT::Init();
}

// The poll comes first, so the base input's step sees this frame's state.
void INPUTSDL::Update()
{
    m_device->Poll(IsAppWindowForeground());
    INPUT::Update();
}

// The render device draws its own cursor too, so it is told of the move.
void INPUTSDL::SetSystemCursorPos(int x, int y)
{
    INPUT::SetSystemCursorPos(x, y);
    if (g_Renderer && g_D3DDevice)
        g_D3DDevice->SetCursorPosition(x, y, 0);
}

void INPUTSDL::DetectGamepads() { m_device->DetectGamepads(); }

namespace {
// Pad buttons the hat directions set, and the points of view that count as each.
enum PADBUTTON {
    PAD_START = 0, PAD_BACK = 1, PAD_A = 2,
    PAD_TRIGGER_LEFT = 8, PAD_TRIGGER_RIGHT = 9,
    PAD_HAT_UP = 10, PAD_HAT_DOWN = 11, PAD_HAT_LEFT = 12, PAD_HAT_RIGHT = 13,
    PAD_LEFTSTICK = 14, PAD_RIGHTSTICK = 15,
};

bool PovIs(int32_t pov, int32_t a, int32_t b, int32_t c) { return pov == a || pov == b || pov == c; }
} // namespace

void INPUTSDL::TranslateRawState(const RAWPADSTATE& raw, PADSTATE& pad)
{
    pad.axes[0] = raw.rx;
    pad.axes[1] = raw.ry;
    pad.axes[2] = raw.x;
    pad.axes[3] = raw.y;
    pad.buttons[PAD_START] = raw.buttons[RAW_START];
    pad.buttons[PAD_BACK] = raw.buttons[RAW_BACK];
    for (int b = RAW_A; b <= RAW_RIGHTSHOULDER; ++b)
        pad.buttons[PAD_A + b] = raw.buttons[b];
    pad.buttons[PAD_LEFTSTICK] = raw.buttons[RAW_LEFTSTICK];
    pad.buttons[PAD_RIGHTSTICK] = raw.buttons[RAW_RIGHTSTICK];
    // Z: left trigger positive, right trigger negative; limited first so that a value beyond the
    // axis range cannot overflow.
    const int32_t z = std::clamp(raw.z, -1000, 1000);
    pad.buttons[PAD_TRIGGER_LEFT] = z > 0 ? z * 255 / 996 : 0;
    pad.buttons[PAD_TRIGGER_RIGHT] = z < 0 ? z * 255 / -997 : 0;
    // Any point of view other than the eight directions (centred, unknown) sets no hat button.
    const int32_t pov = raw.pov[0];
    pad.buttons[PAD_HAT_UP] = PovIs(pov, 0, 4500, 31500);
    pad.buttons[PAD_HAT_DOWN] = PovIs(pov, 13500, 18000, 22500);
    pad.buttons[PAD_HAT_LEFT] = PovIs(pov, 22500, 27000, 31500);
    pad.buttons[PAD_HAT_RIGHT] = PovIs(pov, 4500, 9000, 13500);
}

// Fills the pad from its slot's raw state, then raises an event for each button and axis that
// changed since the history step.
void INPUTSDL::ProcessGamepadState(int p)
{
    PADSTATE* pad = GetPad(p);
    if (!pad || p >= INPUT::kPads)
        return;
    TranslateRawState(m_device->State(p), *pad);

    for (uint32_t j = 0; j < pad->buttonCount; ++j) {
        const bool down = pad->buttons[j] != 0;
        if (down == (pad->previousPressed[j] != 0))
            continue;
        INPUTEVENT e;
        e.code = p;
        e.element = int32_t(j);
        e.value = down ? pad->buttons[j] : 0;
        DispatchJoystickEvent(down ? INPUTJOYSTICKNOTIFY::BUTTON_DOWN : INPUTJOYSTICKNOTIFY::BUTTON_UP, e);
    }
    for (uint32_t j = 0; j < pad->axisCount; ++j) {
        if (pad->axes[j] == pad->previousAxes[j])
            continue;
        INPUTEVENT e;
        e.code = p;
        e.element = int32_t(j);
        e.value = pad->axes[j];
        DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::AXIS_CHANGE, e);
    }
}

} // namespace vossik

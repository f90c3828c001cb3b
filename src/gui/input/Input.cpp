// The input system: window messages and polled pads become events for listeners (by priority), per-
// controller element tables and per-player commands. The base has no pads. Main thread only.
#include "gui/input/Input.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "platform/InputDevices.h"
#include "platform/PlatformWindow.h"
#include "render/device/RenderView.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {
constexpr float kRepeatDelay = 0.1f; // seconds a held button waits between repeats

// Key codes index 255-entry tables; anything outside lands on the nearest end.
int ClampKey(int code) { return code < 0 ? 0 : code > 254 ? 254 : code; }

// x / d, or 0 for a zero divisor.
float Ratio(float x, float d) { return d != 0 ? x / d : 0; }

// A double to int without the undefined conversion: NaN reads as 0, the rest saturates.
int TruncateToInt(double v)
{
    if (!(v == v))
        return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return int(v);
}

// Per button (left, right, middle): its bit, its down/up/double-click/repeat/drag events.
struct BUTTONINFO {
    int bit;
    int down, up, doubleClick, repeat, drag;
};
constexpr BUTTONINFO kButtons[3] = {
    {IINPUT::BUTTON_LEFT, INPUTMOUSENOTIFY::LEFT_DOWN, INPUTMOUSENOTIFY::LEFT_UP, INPUTMOUSENOTIFY::LEFT_DOUBLECLICK,
     INPUTMOUSENOTIFY::LEFT_REPEAT, INPUTMOUSENOTIFY::LEFT_DRAG},
    {IINPUT::BUTTON_RIGHT, INPUTMOUSENOTIFY::RIGHT_DOWN, INPUTMOUSENOTIFY::RIGHT_UP,
     INPUTMOUSENOTIFY::RIGHT_DOUBLECLICK, INPUTMOUSENOTIFY::RIGHT_REPEAT, INPUTMOUSENOTIFY::RIGHT_DRAG},
    {IINPUT::BUTTON_MIDDLE, INPUTMOUSENOTIFY::MIDDLE_DOWN, INPUTMOUSENOTIFY::MIDDLE_UP,
     INPUTMOUSENOTIFY::MIDDLE_DOUBLECLICK, INPUTMOUSENOTIFY::MIDDLE_REPEAT, INPUTMOUSENOTIFY::MIDDLE_DRAG},
};

// Pad controller elements 8..23 and the pad button each reads; the first four only say pressed.
// The elements a pad's face and shoulder buttons map to, so that a binding names the same button
// on every pad; the first four elements hold 0 or 1 rather than the button's pressure.
constexpr int kPadButtonElements[16] = {2, 3, 4, 5, 7, 6, 9, 8, 0, 1, 15, 14, 10, 11, 13, 12};
constexpr int kPressedOnlyElements = 4;
} // namespace

// A pad that is switched on or off starts from rest.
void PADSTATE::Zero()
{
    std::memset(buttons, 0, sizeof(buttons));
    std::memset(previousPressed, 0, sizeof(previousPressed));
    std::memset(axes, 0, sizeof(axes));
    std::memset(previousAxes, 0, sizeof(previousAxes));
}

INPUT* INPUT::s_live = nullptr;

// The input installed is nearly always the one made last, and then no cast is needed: the router
// and the cursors ask for it on every event.
INPUT* GetInput()
{
    if (INPUT::s_live && g_Input == INPUT::s_live)
        return INPUT::s_live;
    return dynamic_cast<INPUT*>(g_Input);
}

// No player has a controller until one is assigned (-1 ends a player's list).
INPUT::INPUT()
{
    for (auto& player : m_playerDevices)
        std::fill(std::begin(player), std::end(player), -1);
    s_live = this;
}

INPUT::~INPUT()
{
    if (s_live == this)
        s_live = nullptr;
}

// Builds the controller tables, then lets a derived input add its pads.
void INPUT::Init()
{
    BuildDevices();
    OnDevicesBuilt();
}

float INPUT::RealTime() const { return KernelClock().realTime; }
float INPUT::RealFrameTime() const { return KernelClock().realStep; }

// ---- notifier lists ----

// Adds a listener, or updates its priority when it is already there. A freed slot is reused before
// the list grows; the list holds kMaxNotifiers at most. The listener's time stamp keeps it from
// hearing the event being dispatched while it registers.
void INPUT::AddNotify(LIST& list, void* notifier, int priority, const char* who, const char* what)
{
    if (!notifier)
        return;
    ENTRY* entry = nullptr;
    ENTRY* lastFree = nullptr;
    for (int i = 0; i < list.count; ++i) {
        if (list.entries[i].notifier == notifier) {
            entry = &list.entries[i];
            break;
        }
        if (!list.entries[i].notifier)
            lastFree = &list.entries[i];
    }
    if (!entry)
        entry = lastFree;
    if (!entry && list.count < kMaxNotifiers)
        entry = &list.entries[list.count++];
    if (!entry) {
        ERRORLOG::LogError("%s> MAX %s NOTIFIERS REACHED!!", who, what);
        return;
    }
    entry->priority = priority;
    entry->notifier = notifier;
    entry->time = RealTime();
    RefreshPriorities();
}

// The slot is only freed (the list never shrinks), so a dispatch in progress keeps its indexes.
void INPUT::RemoveNotify(LIST& list, void* notifier)
{
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].notifier == notifier)
            list.entries[i].notifier = nullptr;
    RefreshPriorities();
}

// The highest priority among the listeners; priority -2 means an exclusive listener, which then
// hears everything alone.
void INPUT::RefreshPriorities()
{
    m_topPriority = 0;
    m_exclusive = false;
    for (const LIST* list : {&m_mouse, &m_key, &m_joy}) {
        VSK_ASSERT(list->count >= 0 && list->count <= kMaxNotifiers, "a notifier list's mark runs past it");
        for (int i = 0; i < list->count; ++i) {
            const ENTRY& e = list->entries[i];
            if (!e.notifier)
                continue;
            m_topPriority = std::max(m_topPriority, e.priority);
            m_exclusive = m_exclusive || e.priority == -2;
        }
    }
}

void INPUT::AddMouseNotify(INPUTMOUSENOTIFY* n, int priority) { AddNotify(m_mouse, n, priority, "INPUT::AddMouseNotify", "MOUSE"); }
void INPUT::AddKeyNotify(INPUTKEYNOTIFY* n, int priority) { AddNotify(m_key, n, priority, "INPUT::AddKeyNotify", "KEY"); }
void INPUT::AddJoyNotify(INPUTJOYSTICKNOTIFY* n, int priority) { AddNotify(m_joy, n, priority, "INPUT::AddJoyNotify", "JOY"); }
void INPUT::RemoveMouseNotify(INPUTMOUSENOTIFY* n) { RemoveNotify(m_mouse, n); }
void INPUT::RemoveKeyNotify(INPUTKEYNOTIFY* n) { RemoveNotify(m_key, n); }
void INPUT::RemoveJoyNotify(INPUTJOYSTICKNOTIFY* n) { RemoveNotify(m_joy, n); }

// A listener registered at or after the stamp (this frame) hears nothing yet. The top priority
// is read once: a handler that registers or removes listeners changes the next event, not this.
// Priority -1 listeners hear every level and never count as handling the event.
template <class F>
void INPUT::Dispatch(LIST& list, bool throughLevels, F&& deliver)
{
    VSK_ASSERT(OnMainThread(), "input dispatched off the main thread");
    const float stamp = RealTime();
    list.lastDispatch = stamp;
    const int top = m_topPriority;
    const int lowest = throughLevels ? 0 : top;
    for (int level = top; level >= lowest; --level) {
        bool handled = false;
        for (int i = 0; i < list.count; ++i) {
            ENTRY& e = list.entries[i];
            if (!e.notifier || !(e.time < stamp))
                continue;
            const bool eligible = m_exclusive ? e.priority == -2 : (e.priority == level || e.priority == -1);
            if (level == top)
                e.delivered = false;
            else if (e.delivered)
                continue;
            if (!eligible)
                continue;
            e.delivered = true;
            if (deliver(e.notifier) && e.priority != -1)
                handled = true;
        }
        if (handled)
            break;
    }
}

void INPUT::DispatchMouseEvent(int event, const INPUTEVENT& record)
{
    Dispatch(m_mouse, true, [&](void* n) { return static_cast<INPUTMOUSENOTIFY*>(n)->Deliver(event, record); });
}

void INPUT::DispatchKeyEvent(int event, int code)
{
    Dispatch(m_key, false, [&](void* n) { return static_cast<INPUTKEYNOTIFY*>(n)->Deliver(event, code); });
}

void INPUT::DispatchJoystickEvent(int event, const INPUTEVENT& record)
{
    m_lastPadEvent = record;
    Dispatch(m_joy, false, [&](void* n) { return static_cast<INPUTJOYSTICKNOTIFY*>(n)->Deliver(event, record); });
}

// ---- keys and mouse ----

// A key held down sends KEYMSG_DOWN again as it repeats; those repeats are not events. The latches keep a press seen by the next update even if the key is already up by then.
void INPUT::OnKeyMessage(int kind, int code)
{
    const int c = ClampKey(code);
    switch (kind) {
    case KEYMSG_DOWN:
        if (!keyDown[c]) {
            keyDown[c] = true;
            m_keyLatch[c] = true;
            released[c] = false;
            pressed[c] = true;
            DispatchKeyEvent(INPUTKEYNOTIFY::KEY_DOWN, code);
        } else { // auto-repeat
            released[c] = false;
            pressed[c] = false;
        }
        break;
    case KEYMSG_UP:
        if (keyDown[c]) {
            keyDown[c] = false;
            released[c] = true;
            pressed[c] = false;
            DispatchKeyEvent(INPUTKEYNOTIFY::KEY_UP, code);
        } else {
            released[c] = false;
            pressed[c] = false;
        }
        break;
    case KEYMSG_CHAR:
        DispatchKeyEvent(INPUTKEYNOTIFY::CHAR, code);
        break;
    default:
        break;
    }
}

// The middle button's state lives in public fields the scripts read; left and right in arrays.
bool& INPUT::Held(int button) { return button == 2 ? middleHeld : m_held[button]; }
bool& INPUT::RepeatStarted(int button) { return button == 2 ? middleDrag : m_repeatStarted[button]; }

// Handlers run before the new record is stored, so they read the previous mouse state.
void INPUT::OnMouseMessage(int kind, int px, int py)
{
    INPUTEVENT record = MouseRecord(buttonMask, Normalise(px, py));
    auto press = [&](int b) {
        record.code |= kButtons[b].bit;
        Held(b) = true;
        m_buttonLatch[b] = true;
        m_holdTimer[b] = 0;
        RepeatStarted(b) = false;
        DispatchMouseEvent(kButtons[b].down, record);
    };
    auto release = [&](int b) {
        record.code &= ~kButtons[b].bit;
        Held(b) = false;
        RepeatStarted(b) = false;
        DispatchMouseEvent(kButtons[b].up, record);
    };
    switch (kind) {
    case MOUSEMSG_MOVE:
        DispatchMouseEvent(INPUTMOUSENOTIFY::MOVE, record);
        for (int b = 0; b < 3; ++b)
            if (RepeatStarted(b))
                DispatchMouseEvent(kButtons[b].drag, record);
        break;
    case MOUSEMSG_LEFT_DOUBLECLICK: DispatchMouseEvent(kButtons[0].doubleClick, record); break;
    case MOUSEMSG_LEFT_DOWN: press(0); break;
    case MOUSEMSG_LEFT_UP: release(0); break;
    case MOUSEMSG_RIGHT_DOUBLECLICK: DispatchMouseEvent(kButtons[1].doubleClick, record); break;
    case MOUSEMSG_RIGHT_DOWN: press(1); break;
    case MOUSEMSG_RIGHT_UP: release(1); break;
    case MOUSEMSG_MIDDLE_DOUBLECLICK: DispatchMouseEvent(kButtons[2].doubleClick, record); break;
    case MOUSEMSG_MIDDLE_DOWN: press(2); break;
    case MOUSEMSG_MIDDLE_UP: release(2); break;
    case MOUSEMSG_WHEEL_UP:
        DispatchMouseEvent(INPUTMOUSENOTIFY::WHEEL_UP, record);
        wheelUp = true;
        wheelDown = false;
        break;
    case MOUSEMSG_WHEEL_DOWN:
        DispatchMouseEvent(INPUTMOUSENOTIFY::WHEEL_DOWN, record);
        wheelUp = false;
        wheelDown = true;
        break;
    default:
        break; // other kinds only move the stored position
    }
    buttonMask = record.code;
    mouse = {record.x, record.y};
}

// A held button repeats its event every kRepeatDelay seconds of real time; the first repeat also
// starts its drag, which mouse moves then report.
void INPUT::StepMouseRepeat()
{
    const float step = RealFrameTime();
    for (int b = 0; b < 3; ++b) {
        if (!Held(b))
            continue;
        m_holdTimer[b] += step;
        if (m_holdTimer[b] > kRepeatDelay) {
            m_holdTimer[b] -= kRepeatDelay;
            RepeatStarted(b) = true;
            DispatchMouseEvent(kButtons[b].repeat, MouseRecord(buttonMask, mouse));
        }
    }
}

// ---- frame ----

// Each frame: mouse repeats, then every active pad keeps its last state (for the just-pressed
// tests) and reads its new one, then the controller tables are filled. The wheel counts for one
// frame.
void INPUT::Update()
{
    StepMouseRepeat();
    for (int p = PadCount() - 1; p >= 0; --p) {
        PADSTATE& pad = m_pads[size_t(p)];
        if (!pad.active)
            continue;
        for (uint32_t j = 0; j < pad.buttonCount; ++j)
            pad.previousPressed[j] = pad.buttons[j] != 0;
        std::copy(std::begin(pad.axes), std::end(pad.axes), std::begin(pad.previousAxes));
        ProcessGamepadState(p);
    }
    for (int c = 0; c < kControllers; ++c) {
        if (c < kPads)
            UpdatePad(c);
        else if (c == kKeyboardMouse)
            UpdateKeyboardMouse();
    }
    wheelUp = false;
    wheelDown = false;
}

// The keyboard and mouse table is digital but for element 5, the position; a pad has eight analog
// elements (the sticks' halves, pressed past 800) then sixteen buttons.
void INPUT::BuildDevices()
{
    CONTROLLERSTATE& km = m_controllers[kKeyboardMouse];
    for (int e = 0; e < CONTROLLERSTATE::kElements; ++e) {
        km.elements[e].type = e == 5 ? CONTROLLERSTATE::POSITION : CONTROLLERSTATE::DIGITAL;
        km.elements[e].threshold = 0;
    }
    for (int p = 0; p < std::min(PadCount(), kPads); ++p) {
        CONTROLLERSTATE& pad = m_controllers[p];
        for (int e = 0; e < 24; ++e) {
            pad.elements[e].type = e < 8 ? CONTROLLERSTATE::ANALOG : CONTROLLERSTATE::DIGITAL;
            pad.elements[e].threshold = e < 8 ? 800 : 0;
        }
    }
}

// Elements 0-4: left, right, middle buttons, wheel up and down; keys from 10 up by code.
void INPUT::UpdateKeyboardMouse()
{
    CONTROLLERSTATE& km = m_controllers[kKeyboardMouse];
    km.position[0] = mouse.x;
    km.position[1] = mouse.y;
    // A press counts as down for one update even when its release came before it: a click or a
    // tap shorter than a frame still reaches the commands.
    km.Set(0, m_held[0] || m_buttonLatch[0]);
    km.Set(1, m_held[1] || m_buttonLatch[1]);
    km.Set(2, middleHeld || m_buttonLatch[2]);
    km.Set(3, wheelUp);
    km.Set(4, wheelDown);
    for (int k = 10; k < kKeys; ++k)
        km.Set(k, keyDown[k] || m_keyLatch[k]);
    std::fill(std::begin(m_keyLatch), std::end(m_keyLatch), false);
    std::fill(std::begin(m_buttonLatch), std::end(m_buttonLatch), false);
}

// Splits the sticks into eight positive elements, y up, so a binding names one direction.
void INPUT::UpdatePad(int index)
{
    if (index < 0 || index >= kPads)
        return;
    CONTROLLERSTATE& c = m_controllers[index];
    const PADSTATE* pad = GetPad(index);
    const bool live = pad && pad->active;
    auto positive = [](int32_t v) { return v > 0 ? v : 0; };
    auto negative = [](int32_t v) { return v < 0 ? -v : 0; };
    const int32_t a0 = GetPadAxis(index, 0), a1 = GetPadAxis(index, 1);
    const int32_t a2 = GetPadAxis(index, 2), a3 = GetPadAxis(index, 3);
    // First stick up, down, left, right; second stick up, down, left, right.
    c.Set(0, positive(a3));
    c.Set(1, negative(a3));
    c.Set(2, negative(a2));
    c.Set(3, positive(a2));
    c.Set(4, positive(a1));
    c.Set(5, negative(a1));
    c.Set(6, negative(a0));
    c.Set(7, positive(a0));
    for (int e = 0; e < 16; ++e) {
        const uint32_t b = uint32_t(kPadButtonElements[e]);
        const int32_t value = live && b < pad->buttonCount ? pad->buttons[b] : 0;
        c.Set(8 + e, e < kPressedOnlyElements ? int32_t(value != 0) : value);
    }
}

// ---- commands and players ----

bool INPUT::AddCommand(const char* name, int id, int tag)
{
    if (id < 0 || id >= kCommands) {
        ERRORLOG::LogError("INPUT::AddCommand - Command id %d out of range", id);
        return false;
    }
    INPUTCOMMAND& cmd = m_commands[id];
    if (cmd.tag != 0) {
        ERRORLOG::LogError("INPUT::AddCommand - Command id %d already taken by %s", id, cmd.name.c_str());
        return false;
    }
    cmd.name = name ? name : "";
    cmd.id = uint8_t(id);
    cmd.tag = uint8_t(tag);
    return true;
}

INPUTCOMMAND* INPUT::GetCommand(int id) { return id >= 0 && id < kCommands ? &m_commands[id] : nullptr; }

template <class F>
bool INPUT::ForEachBinding(int player, int id, F&& visit) const
{
    if (player < 0 || player >= kPlayers || id < 0 || id >= kCommands)
        return false;
    for (int slot = 0; slot < kControllers; ++slot) {
        const int32_t controller = m_playerDevices[player][slot];
        if (controller == -1)
            break;
        if (controller < 0 || controller >= kControllers)
            continue;
        const int32_t code = m_commands[id].bindings[controller];
        if (code < 0 || code >= CONTROLLERSTATE::kElements)
            continue;
        if (visit(m_controllers[controller], m_controllers[controller].elements[code]))
            return true;
    }
    return false;
}

namespace {
bool IsDown(const CONTROLLERSTATE::ELEMENT& e, int32_t value)
{
    if (e.type == CONTROLLERSTATE::DIGITAL)
        return value != 0;
    if (e.type == CONTROLLERSTATE::ANALOG)
        return value > e.threshold;
    return false;
}
} // namespace

bool INPUT::IsCommandDown(int player, int id) const
{
    return ForEachBinding(player, id, [](const CONTROLLERSTATE&, const CONTROLLERSTATE::ELEMENT& e) {
        return IsDown(e, e.value);
    });
}

// Pressed this update and not the last, on any of the player's controllers.
bool INPUT::IsCommandJustPressed(int player, int id) const
{
    return ForEachBinding(player, id, [](const CONTROLLERSTATE&, const CONTROLLERSTATE::ELEMENT& e) {
        return IsDown(e, e.value) && !IsDown(e, e.previous);
    });
}

float INPUT::GetCommandAnalogValue(int player, int id) const
{
    float result = 0;
    ForEachBinding(player, id, [&](const CONTROLLERSTATE& c, const CONTROLLERSTATE::ELEMENT& e) {
        float v = 0;
        if (e.type == CONTROLLERSTATE::DIGITAL)
            v = float(e.value) * 1000.0f;
        else if (e.type == CONTROLLERSTATE::ANALOG)
            v = AnalogCurve(e.value) * 1000.0f; // on the keys' scale: a full stick is a held key
        else if (e.type == CONTROLLERSTATE::POSITION)
            v = std::sqrt(c.position[0] * c.position[0] + c.position[1] * c.position[1]) * 1000.0f;
        if (v > 0) {
            result = v;
            return true;
        }
        return false;
    });
    return result;
}

// A dead zone of 0.3 of full scale, then linear to 1.
float INPUT::AnalogCurve(int32_t value)
{
    const float a = float(value) / 32000.0f;
    const float s = a < 0 ? -1.0f : 1.0f;
    const float m = a * s;
    if (m < 0.3f)
        return 0;
    return s * (m - 0.3f) / 0.7f;
}

bool INPUT::SetInputDeviceForPlayerSlot(int player, int controller)
{
    if (player < 0 || player >= kPlayers)
        return false;
    int32_t* slots = m_playerDevices[player];
    for (int s = 0; s < kControllers; ++s) {
        if (slots[s] == controller)
            return true;
        if (slots[s] == -1) {
            slots[s] = controller;
            return true;
        }
    }
    ERRORLOG::LogError("%s> Could not assign controler to player", "INPUT::SetInputDeviceForPlayerSlot");
    return false;
}

int INPUT::GetPlayerDevice(int player) const
{
    return player >= 0 && player < kPlayers ? m_playerDevices[player][0] : -1;
}

void INPUT::ClearPlayerDevices(int player)
{
    if (player < 0 || player >= kPlayers)
        return;
    std::fill(std::begin(m_playerDevices[player]), std::end(m_playerDevices[player]), -1);
}

// ---- cursor ----

DISPLAYAREA INPUT::GetDisplayArea() const
{
    if (m_areaSet)
        return m_area;
    DISPLAYAREA area;
    IRENDERVIEW* renderer = RenderView();
    if (const RENDERDISPLAYAREA display = renderer ? renderer->DisplayArea() : RENDERDISPLAYAREA();
        display.width > 0 && display.height > 0) {
        // The whole client area in pixels and the letter-boxed view inside it, as the renderer
        // keeps them: on a screen of another shape than the view (800 x 600 for a 16:9 view) the
        // pointer's y runs over the view, between the bars, as the interface is drawn.
        area.width = renderer->width;
        area.height = renderer->height;
        area.offsetX = display.offsetX;
        area.offsetY = display.offsetY;
        area.sizeX = display.scaleX;
        area.sizeY = display.scaleY;
        area.factor = 0.75f * float(display.width) / float(display.height);
        return area;
    }
    if (g_Renderer) {
        area.width = g_Renderer->width;
        area.height = g_Renderer->height;
    }
    area.factor = area.height > 0 ? 0.75f * area.width / area.height : 1.0f;
    return area;
}

// Pixels to screen units: a fraction of the display area, x widened for a wide display.
MOUSEPOSITION INPUT::Normalise(int px, int py) const
{
    const DISPLAYAREA a = GetDisplayArea();
    MOUSEPOSITION p;
    p.x = Ratio(Ratio(float(px), a.width) - a.offsetX, a.sizeX);
    p.y = Ratio(Ratio(float(py), a.height) - a.offsetY, a.sizeY);
    if (a.factor != 1.0f)
        p.x = a.factor * p.x - (a.factor - 1.0f) / 2.0f;
    return p;
}

void INPUT::SetCursorNormalised(float x, float y)
{
    const DISPLAYAREA a = GetDisplayArea();
    if (a.factor != 1.0f)
        x = Ratio(x + (a.factor - 1.0f) / 2.0f, a.factor);
    const int px = TruncateToInt(double(a.width) * (double(a.sizeX) * x + a.offsetX));
    const int py = TruncateToInt(double(a.height) * (double(a.sizeY) * y + a.offsetY));
    SetSystemCursorPos(px, py);
}

void INPUT::SetSystemCursorPos(int x, int y)
{
    if (g_Window)
        WarpCursor(g_Window->SdlWindow(), x, y);
}

// ---- pads ----

// This base has no pads to look for.
void INPUT::DetectGamepads() { ERRORLOG::LogError("%s> not implemented", "INPUT::DetectGamepads"); }

// Pads are made by a derived input; the base creates none.
void INPUT::CreatePads(int count)
{
    m_pads.clear();
    if (count > 0)
        m_pads.resize(size_t(count));
}

PADSTATE* INPUT::GetPad(int pad) { return pad >= 0 && pad < PadCount() ? &m_pads[size_t(pad)] : nullptr; }
const PADSTATE* INPUT::GetPad(int pad) const { return pad >= 0 && pad < PadCount() ? &m_pads[size_t(pad)] : nullptr; }

// A pad is refused when it does not exist; switching leaves it at rest.
void INPUT::ActivateJoy(int pad, bool on)
{
    PADSTATE* p = GetPad(pad);
    if (!p) {
        ERRORLOG::LogError("INPUT::ActivateJoy - Invalid joy ID");
        return;
    }
    if (p->active == on)
        return;
    p->active = on;
    p->Zero();
}

bool INPUT::IsPadButtonJustPressed(int pad, int button) const
{
    const PADSTATE* p = GetPad(pad);
    if (!p || !p->active || button < 0 || uint32_t(button) >= p->buttonCount)
        return false;
    return p->buttons[button] != 0 && !p->previousPressed[button];
}

// Stick axes 0..3 come as -1000..1000 with y down; scaled to the element range with y up and a
// little headroom so that a worn stick still reaches full scale.
int32_t INPUT::GetPadAxis(int pad, int axis) const
{
    const PADSTATE* p = GetPad(pad);
    if (!p || !p->active || axis < 0)
        return 0;
    double r = uint32_t(axis) < p->axisCount && uint32_t(axis) < PADSTATE::kAxes ? p->axes[axis] : 0;
    if (axis < 4) {
        if (axis == 1 || axis == 3)
            r = -r;
        r *= 32;
    }
    r = std::trunc(r * 1.1);
    return int32_t(std::clamp(r, -32000.0, 32000.0));
}

int32_t INPUT::GetPadPreviousAxis(int pad, int axis) const
{
    const PADSTATE* p = GetPad(pad);
    if (!p || !p->active || axis < 0 || uint32_t(axis) >= p->axisCount || uint32_t(axis) >= PADSTATE::kAxes)
        return 0;
    return p->previousAxes[axis];
}

// Only an active pad reports buttons.
int32_t INPUT::GetPadButtonCount(int pad) const
{
    const PADSTATE* p = GetPad(pad);
    return p && p->active ? int32_t(p->buttonCount) : 0;
}

// ---- notifier bases ----

// Listeners register themselves with the input at construction (priority 0) and leave at
// destruction; the input must outlive them or be absent.
INPUTMOUSENOTIFY::INPUTMOUSENOTIFY()
{
    if (INPUT* input = GetInput())
        input->AddMouseNotify(this, 0);
}
INPUTMOUSENOTIFY::~INPUTMOUSENOTIFY()
{
    if (INPUT* input = GetInput())
        input->RemoveMouseNotify(this);
}

// The event number picks the handler; the table is in the order of the event enum.
bool INPUTMOUSENOTIFY::Deliver(int event, const INPUTEVENT& r)
{
    using HANDLER = bool (INPUTMOUSENOTIFY::*)(INPUTEVENT);
    static constexpr HANDLER kHandlers[EVENT_COUNT] = {
        &INPUTMOUSENOTIFY::OnMouseMove,         &INPUTMOUSENOTIFY::OnLeftDown,
        &INPUTMOUSENOTIFY::OnLeftUp,            &INPUTMOUSENOTIFY::OnLeftDoubleClick,
        &INPUTMOUSENOTIFY::OnLeftRepeat,        &INPUTMOUSENOTIFY::OnLeftDrag,
        &INPUTMOUSENOTIFY::OnRightDown,         &INPUTMOUSENOTIFY::OnRightUp,
        &INPUTMOUSENOTIFY::OnRightDoubleClick,  &INPUTMOUSENOTIFY::OnRightRepeat,
        &INPUTMOUSENOTIFY::OnRightDrag,         &INPUTMOUSENOTIFY::OnMiddleDown,
        &INPUTMOUSENOTIFY::OnMiddleUp,          &INPUTMOUSENOTIFY::OnMiddleDoubleClick,
        &INPUTMOUSENOTIFY::OnMiddleRepeat,      &INPUTMOUSENOTIFY::OnMiddleDrag,
        &INPUTMOUSENOTIFY::OnWheelUp,           &INPUTMOUSENOTIFY::OnWheelDown,
    };
    if (event < 0 || event >= EVENT_COUNT)
        return false;
    return (this->*kHandlers[event])(r);
}

INPUTKEYNOTIFY::INPUTKEYNOTIFY()
{
    if (INPUT* input = GetInput())
        input->AddKeyNotify(this, 0);
}
INPUTKEYNOTIFY::~INPUTKEYNOTIFY()
{
    if (INPUT* input = GetInput())
        input->RemoveKeyNotify(this);
}

bool INPUTKEYNOTIFY::Deliver(int event, int code)
{
    switch (event) {
    case KEY_DOWN: return OnKeyDown(code);
    case KEY_UP: return OnKeyUp(code);
    case CHAR: return OnChar(code);
    default: return false;
    }
}

INPUTJOYSTICKNOTIFY::INPUTJOYSTICKNOTIFY()
{
    if (INPUT* input = GetInput())
        input->AddJoyNotify(this, 0);
}
INPUTJOYSTICKNOTIFY::~INPUTJOYSTICKNOTIFY()
{
    if (INPUT* input = GetInput())
        input->RemoveJoyNotify(this);
}

bool INPUTJOYSTICKNOTIFY::Deliver(int event, const INPUTEVENT& r)
{
    switch (event) {
    case AXIS_CHANGE: return OnAxisChange(r);
    case BUTTON_DOWN: return OnButtonDown(r);
    case BUTTON_UP: return OnButtonUp(r);
    case CURSOR_MOVE: return OnCursorMove(r);
    default: return false;
    }
}

} // namespace vossik

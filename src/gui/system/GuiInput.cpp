// The input router. Every handler that works on a cursor flushes the pending cursor rebuilds
// first. Where scripts may run while a set of controls is walked, the walk goes over its own
// copy taken before the first script, so scripts may change hover, focus and the lists freely;
// a control closed meanwhile stays in memory until the end of the GUI's frame.
#include "gui/system/GuiInput.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiClickable.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiLayer.h"
#include "gui/input/Input.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstdlib>

namespace vossik {

// The one router, made by the interface; null before it and after it.
GUIINPUT* g_GuiInput = nullptr;

namespace {

constexpr int kHatUp = 10; // 11 down, 12 left, 13 right
constexpr int kHatRight = 13;
constexpr int kStickX = 2;
constexpr int kStickY = 3;

// Pad buttons 0..9 to their binding codes.
constexpr int32_t kButtonCodes[10] = {kPadButtonStart, kPadButtonBack, 1024, 1025, 1026, 1027, 1032, 1033, 1030, 1031};
// The hat's directions (buttons 10..13) as held bits and as release codes.
constexpr int32_t kHatBits[4] = {GUIINPUT::HELD_UP, GUIINPUT::HELD_DOWN, GUIINPUT::HELD_LEFT, GUIINPUT::HELD_RIGHT};
constexpr int32_t kReleaseUp = GUIINPUT::CODE_UP + kKeyRelease;
constexpr int32_t kReleaseDown = GUIINPUT::CODE_DOWN + kKeyRelease;
constexpr int32_t kReleaseLeft = GUIINPUT::CODE_LEFT + kKeyRelease;
constexpr int32_t kReleaseRight = GUIINPUT::CODE_RIGHT + kKeyRelease;
constexpr int32_t kHatReleaseCodes[4] = {kReleaseUp, kReleaseDown, kReleaseLeft, kReleaseRight};

// The direction opposite a held direction bit.
int32_t Opposite(int32_t bit)
{
    switch (bit) {
    case GUIINPUT::HELD_UP: return GUIINPUT::HELD_DOWN;
    case GUIINPUT::HELD_DOWN: return GUIINPUT::HELD_UP;
    case GUIINPUT::HELD_LEFT: return GUIINPUT::HELD_RIGHT;
    default: return GUIINPUT::HELD_LEFT;
    }
}

// The cursor serving a device, with its lists brought up to date.
CURSORMASTER* Serving(int device)
{
    CURSORMANAGER::FlushRebuilds();
    return CURSORMANAGER::DeviceOwner(device);
}

// The layer input goes to: the topmost one with something to click.
GUILAYER* InputLayer()
{
    GUI* gui = GUI::Instance();
    return gui ? gui->InputLayer() : nullptr;
}

// Whether the pad's confirm and cancel buttons are in their usual places (some regions swap them).
bool StandardLayout()
{
    INPUT* input = GetInput();
    return !input || input->IsStandardButtonLayout();
}

bool ValidPad(int pad) { return pad >= 0 && pad < INPUT::kPads; }

// Pushes a device for the lifetime of a handler.
class DEVICESCOPE {
public:
    DEVICESCOPE(GUIINPUT& router, int32_t device) : m_router(router) { m_router.PushDevice(device); }
    ~DEVICESCOPE() { m_router.PopDevice(); }
    DEVICESCOPE(const DEVICESCOPE&) = delete;
    DEVICESCOPE& operator=(const DEVICESCOPE&) = delete;

private:
    GUIINPUT& m_router;
};

} // namespace

CURSORMASTER* GUIINPUT::EventCursor(int device) const
{
    return IsBlocked() ? nullptr : Serving(device);
}

GUIINPUT::GUIINPUT()
{
    g_GuiInput = this;
    if (INPUT* input = GetInput()) {
        input->AddKeyNotify(this, -1);
        input->AddJoyNotify(this, -1);
        input->AddMouseNotify(this, -1);
    }
}

GUIINPUT::~GUIINPUT()
{
    if (g_GuiInput == this)
        g_GuiInput = nullptr;
}

void GUIINPUT::PopDevice()
{
    VSK_ASSERT(m_devices.size() > 1 && m_devices.front() == kNoDevice, "a device popped that was never pushed");
    if (m_devices.size() > 1)
        m_devices.pop_back();
}

// ---- bindings and clicks ----

// The lists are copied, as a binding may change them.
bool GUIINPUT::DispatchBindingCode(CURSORMASTER* cursor, int32_t code)
{
    if (!cursor)
        return false;
    bool ran = false;
    const std::vector<GUICLICKABLE*> hovered = cursor->hovered;
    for (GUICLICKABLE* c : hovered)
        if (c->registered && GUICLICKABLE::RunKeyBinding(c->ClickTemplate(), 1, code, c->id))
            ran = true;
    if (ran)
        return true;
    const std::vector<GUICLICKABLE*> list = cursor->clickables;
    for (GUICLICKABLE* c : list)
        if (c->registered && GUICLICKABLE::RunKeyBinding(c->ClickTemplate(), 0, code, c->id))
            return true;
    return false;
}

bool GUIINPUT::ClickHovered(CURSORMASTER* cursor, bool onlyReplicating)
{
    if (!cursor || cursor->hovered.empty())
        return false;
    const std::vector<GUICLICKABLE*> hovered = cursor->hovered;
    for (GUICLICKABLE* c : hovered) {
        const bool replicating = c->ClickTemplate() && c->ClickTemplate()->GetReplicateDefaultButtons();
        if (c->registered && (!onlyReplicating || replicating))
            c->RunOnClick();
    }
    return true;
}

// ---- mouse ----

// The mouse moves its cursor, in the input layer's units.
bool GUIINPUT::OnMouseMove(INPUTEVENT record)
{
    CURSORMASTER* cursor = EventCursor(CURSORMASTER::kMouseDevice);
    if (!cursor)
        return false;
    VECTOR2 p(record.x, record.y);
    if (GUILAYER* layer = InputLayer())
        layer->MapToLayer(p);
    DEVICESCOPE scope(*this, CURSORMASTER::kMouseDevice);
    cursor->SetCursorPosition(p, true);
    return true;
}

void GUIINPUT::HoverAtPress(CURSORMASTER* cursor, const INPUTEVENT& record)
{
    const VECTOR2 p(record.x, record.y);
    for (GUICLICKABLE* c : cursor->hovered)
        if (c->IsInMouseArea(p))
            return;
    VECTOR2 q = p;
    if (GUILAYER* layer = InputLayer())
        layer->MapToLayer(q);
    DEVICESCOPE scope(*this, CURSORMASTER::kMouseDevice);
    cursor->SetCursorPosition(q, true);
}

// A press marks the hovered controls it lands in; the click runs at the release over them.
bool GUIINPUT::OnLeftDown(INPUTEVENT record)
{
    CURSORMASTER* cursor = EventCursor(CURSORMASTER::kMouseDevice);
    if (!cursor)
        return false;
    HoverAtPress(cursor, record);
    if (cursor->hovered.empty())
        return false;
    const VECTOR2 p(record.x, record.y);
    for (GUICLICKABLE* c : cursor->hovered)
        if (c->IsInMouseArea(p))
            c->pressed = 1;
    return true;
}

// The double-click message takes the place of the second press, so it is also a press: a
// control without a double-click script then clicks at the release, as it would for two
// slower clicks. Two quick clicks on one spot of two screens (Back, then the Quit under it)
// both act.
bool GUIINPUT::OnLeftDoubleClick(INPUTEVENT record)
{
    CURSORMASTER* cursor = EventCursor(CURSORMASTER::kMouseDevice);
    if (!cursor)
        return false;
    HoverAtPress(cursor, record);
    if (cursor->hovered.empty())
        return false;
    const VECTOR2 p(record.x, record.y);
    for (GUICLICKABLE* c : cursor->hovered) {
        c->doubleClickPending = 1;
        if (c->IsInMouseArea(p))
            c->pressed = 1;
    }
    return true;
}

// The release clicks (or double-clicks) the hovered controls that were pressed.
bool GUIINPUT::OnLeftUp(INPUTEVENT)
{
    CURSORMASTER* cursor = EventCursor(CURSORMASTER::kMouseDevice);
    if (!cursor || cursor->hovered.empty())
        return false;
    DEVICESCOPE scope(*this, CURSORMASTER::kMouseDevice);
    bool ran = false;
    const std::vector<GUICLICKABLE*> hovered = cursor->hovered;
    for (GUICLICKABLE* c : hovered) {
        if (!c->registered)
            continue;
        const GUICLICKABLEMASTER* master = c->ClickTemplate();
        const bool dblScript = master && !master->GetOnDblClick().IsEmpty();
        if (c->doubleClickPending && (dblScript || !c->pressed)) {
            c->doubleClickPending = 0;
            c->pressed = 0;
            c->RunOnDblClick();
            ran = true;
        } else if (c->pressed) {
            c->doubleClickPending = 0;
            c->pressed = 0;
            c->RunOnClick();
            ran = true;
        }
    }
    return ran;
}

// ---- keys ----

// Passes a key event to every hovered control (an edit box takes its typing this way).
bool GUIINPUT::KeyToHovered(int code, int event)
{
    CURSORMASTER* cursor = Serving(CURSORMASTER::kKeyboardDevice);
    if (!cursor || cursor->hovered.empty())
        return false;
    bool used = false;
    const std::vector<GUICLICKABLE*> hovered = cursor->hovered;
    for (GUICLICKABLE* c : hovered) {
        if (!c->registered)
            continue;
        switch (event) {
        case KEY_DOWN: used = c->OnKeyDown(code) || used; break;
        case KEY_UP: used = c->OnKeyUp(code) || used; break;
        default: used = c->OnChar(code) || used; break;
        }
    }
    return used;
}

// A key: its binding first, then the hovered controls, then Enter clicks and the arrows move the
// focus.
bool GUIINPUT::OnKeyDown(int code)
{
    CURSORMASTER* cursor = EventCursor(CURSORMASTER::kKeyboardDevice);
    if (!cursor)
        return false;
    DEVICESCOPE scope(*this, CURSORMASTER::kKeyboardDevice);
    if (DispatchBindingCode(cursor, code))
        return true;
    if (KeyToHovered(code, KEY_DOWN))
        return true;
    switch (code) {
    case CODE_ENTER: return ClickHovered(cursor, false);
    case CODE_UP: return NavigateFocus(cursor, DIR_UP);
    case CODE_DOWN: return NavigateFocus(cursor, DIR_DOWN);
    case CODE_LEFT: return NavigateFocus(cursor, DIR_LEFT);
    case CODE_RIGHT: return NavigateFocus(cursor, DIR_RIGHT);
    default: return false;
    }
}

bool GUIINPUT::OnChar(int code)
{
    if (IsBlocked() || !Serving(CURSORMASTER::kKeyboardDevice))
        return false;
    DEVICESCOPE scope(*this, CURSORMASTER::kKeyboardDevice);
    return KeyToHovered(code, CHAR);
}

bool GUIINPUT::OnKeyUp(int code)
{
    if (IsBlocked() || !Serving(CURSORMASTER::kKeyboardDevice))
        return false;
    DEVICESCOPE scope(*this, CURSORMASTER::kKeyboardDevice);
    return KeyToHovered(code, KEY_UP);
}

// ---- pads ----

void GUIINPUT::HoldDirection(int pad, int32_t bit)
{
    VSK_ASSERT(ValidPad(pad), "a direction held for a pad the router does not keep");
    m_navigation[pad].held = (m_navigation[pad].held | bit) & ~Opposite(bit);
}

// A pad button: the hat holds directions; the others run their bindings. Button 0 (start) clicks
// the controls that replicate the default button; 2 and 3 confirm, as the layout places them.
bool GUIINPUT::OnButtonDown(INPUTEVENT record)
{
    const int pad = record.code;
    const int button = record.element;
    if (!ValidPad(pad))
        return false;
    // Hat presses are recorded even while blocked: the repeat acts once input is free again.
    if (button >= kHatUp && button <= kHatRight) {
        HoldDirection(pad, kHatBits[button - kHatUp]);
        return true;
    }
    CURSORMASTER* cursor = EventCursor(pad);
    if (!cursor || button < 0 || button >= 10)
        return false;
    DEVICESCOPE scope(*this, pad);
    const int32_t code = kButtonCodes[button];
    switch (button) {
    case 0:
        if (!DispatchBindingCode(cursor, code))
            ClickHovered(cursor, true);
        return true;
    case 2:
        if (!DispatchBindingCode(cursor, code) && StandardLayout())
            ClickHovered(cursor, false);
        return true;
    case 3:
        if (DispatchBindingCode(cursor, code))
            return true;
        if (StandardLayout())
            return false;
        ClickHovered(cursor, false);
        return true;
    default: return DispatchBindingCode(cursor, code);
    }
}

// A release runs the release binding of its code (code + kKeyRelease); a hat direction let go
// waits kReleaseDelay before another one repeats.
bool GUIINPUT::OnButtonUp(INPUTEVENT record)
{
    const int pad = record.code;
    const int button = record.element;
    if (!ValidPad(pad))
        return false;
    int32_t code = 0;
    if (button >= kHatUp && button <= kHatRight) {
        const int32_t bit = kHatBits[button - kHatUp];
        if (m_navigation[pad].held & bit) {
            m_navigation[pad].held &= ~bit;
            m_navigation[pad].repeatTimer = kReleaseDelay;
        }
        code = kHatReleaseCodes[button - kHatUp];
    } else if (button >= 0 && button < 10) {
        code = kButtonCodes[button] + kKeyRelease;
    }
    if (IsBlocked() || code == 0)
        return false;
    if (CURSORMASTER* cursor = Serving(pad)) {
        DEVICESCOPE scope(*this, pad);
        DispatchBindingCode(cursor, code);
    }
    return false;
}

// The first stick acts like the hat: leaving the centre or crossing it holds a direction
// (the frame step acts on it), coming back to the centre or crossing releases.
bool GUIINPUT::OnAxisChange(INPUTEVENT record)
{
    const int pad = record.code;
    const int axis = record.element;
    if (IsBlocked() || !ValidPad(pad))
        return false;
    CURSORMASTER* cursor = Serving(pad);
    if (!cursor)
        return false;
    DEVICESCOPE scope(*this, pad);
    if (axis != kStickX && axis != kStickY)
        return false;
    INPUT* input = GetInput();
    int64_t v = record.value;
    int64_t prev = input ? input->GetPadPreviousAxis(pad, axis) : 0;
    if (axis == kStickY) { // up positive
        v = -v;
        prev = -prev;
    }
    const int32_t low = axis == kStickX ? HELD_LEFT : HELD_DOWN;
    const int32_t high = axis == kStickX ? HELD_RIGHT : HELD_UP;
    const bool nowCentred = std::llabs(v) < kStickCentre;
    const bool wasCentred = std::llabs(prev) < kStickCentre;
    int32_t& held = m_navigation[pad].held;
    int32_t released = 0;
    if (nowCentred && !wasCentred)
        released = held & (low | high);
    if (!nowCentred && (wasCentred || v * prev < 0)) {
        const int32_t added = v < 1 ? low : high;
        released = held & Opposite(added);
        held |= added;
    }
    held &= ~released;
    // Right before left, up before down.
    const int32_t order[2] = {high, low};
    const int32_t codes[2] = {axis == kStickX ? kReleaseRight : kReleaseUp,
                              axis == kStickX ? kReleaseLeft : kReleaseDown};
    for (int i = 0; i < 2; ++i)
        if (released & order[i])
            DispatchBindingCode(cursor, codes[i]);
    return true;
}

// A pad that moves a cursor of its own, in the input layer's units.
bool GUIINPUT::OnCursorMove(INPUTEVENT record)
{
    CURSORMASTER* cursor = Serving(record.code);
    if (!cursor)
        return false;
    VECTOR2 p(record.x, record.y);
    if (GUILAYER* layer = InputLayer())
        layer->MapToLayer(p);
    DEVICESCOPE scope(*this, record.code);
    cursor->SetCursorPosition(p, true);
    return true;
}

// ---- frame ----

void GUIINPUT::FrameStep()
{
    const float dt = CMDMGR::KernelClocks().realStep;
    if (m_blockTimer > 0.0f) {
        m_blockTimer -= dt;
        if (m_blockTimer <= 0.0f) {
            m_blockTimer = 0.0f;
            Unblock();
        }
    }
    for (int pad = 0; pad < INPUT::kPads; ++pad) {
        NAVIGATION& n = m_navigation[pad];
        if (n.repeatTimer > 0.0f)
            n.repeatTimer -= dt;
        else if (m_blockCount <= 0 && n.held)
            NavigationRepeat(pad);
    }
}

// One repeat of the held directions, vertical then horizontal: a binding of the direction's code
// runs, or the focus moves that way.
void GUIINPUT::NavigationRepeat(int pad)
{
    VSK_ASSERT(ValidPad(pad), "a repeat for a pad the router does not keep");
    CURSORMASTER* cursor = Serving(pad);
    if (!cursor)
        return;
    DEVICESCOPE scope(*this, pad);
    NAVIGATION& n = m_navigation[pad];
    struct AXISSTEP {
        int32_t first, firstCode, firstDirection, second, secondCode, secondDirection;
    };
    const AXISSTEP steps[2] = {
        {HELD_DOWN, CODE_DOWN, DIR_DOWN, HELD_UP, CODE_UP, DIR_UP},
        {HELD_RIGHT, CODE_RIGHT, DIR_RIGHT, HELD_LEFT, CODE_LEFT, DIR_LEFT},
    };
    for (const AXISSTEP& s : steps) {
        int32_t code = 0, direction = 0;
        if (n.held & s.first) {
            code = s.firstCode;
            direction = s.firstDirection;
        } else if (n.held & s.second) {
            code = s.secondCode;
            direction = s.secondDirection;
        } else {
            continue;
        }
        if (!DispatchBindingCode(cursor, code))
            NavigateFocus(cursor, direction);
        n.repeatTimer = kRepeatDelay;
    }
}

// ---- blocking ----

void GUIINPUT::ClearNavigation(int pad)
{
    if (ValidPad(pad))
        m_navigation[pad] = NAVIGATION();
}

void GUIINPUT::ClearAllNavigation()
{
    for (int pad = 0; pad < INPUT::kPads; ++pad)
        ClearNavigation(pad);
}

void GUIINPUT::Block()
{
    if (++m_blockCount == 1)
        RefreshCursors();
    ClearAllNavigation();
}

void GUIINPUT::BlockTimed(float seconds)
{
    if (m_blockTimer > 0.0f) {
        m_blockTimer = seconds;
        return;
    }
    m_blockTimer = seconds;
    if (!(m_blockTimer > 0.0f))
        return;
    if (++m_blockCount == 1)
        RefreshCursors();
    for (NAVIGATION& n : m_navigation)
        n.held = 0;
}

void GUIINPUT::Unblock()
{
    // Stops at 0: an extra unblock must not make the next block a no-op.
    if (m_blockCount <= 0)
        return;
    if (--m_blockCount > 0)
        return;
    if (INPUT* input = GetInput())
        input->SetCursorNormalised(input->mouse.x, input->mouse.y);
    RefreshCursors();
}

// So hover is worked out again.
void GUIINPUT::RefreshCursors()
{
    for (int device = 0; device < CURSORMASTER::kDevices; ++device)
        if (CURSORMASTER* cursor = CURSORMANAGER::DeviceOwner(device))
            cursor->SetCursorPosition(cursor->position, true);
}

// ---- focus navigation ----

GUICLICKABLE* GUIINPUT::RowNeighbour(const std::vector<GUICLICKABLE*>& controls, const VECTOR2& point,
                                     int32_t direction)
{
    if (direction < DIR_UP || direction > DIR_RIGHT)
        return nullptr;
    GUICLICKABLE* best = nullptr;
    if (direction == DIR_LEFT || direction == DIR_RIGHT) {
        const float sign = direction == DIR_RIGHT ? 1.0f : -1.0f;
        float bestAlong = kNoScore;
        for (GUICLICKABLE* c : controls) {
            const VECTOR2 anchor = c->AnchorPoint();
            const float along = (anchor.x - point.x) * sign;
            if (std::fabs(anchor.y - point.y) <= kRowBand && along > kMinScore && along < bestAlong) {
                best = c;
                bestAlong = along;
            }
        }
        return best;
    }
    const float sign = direction == DIR_DOWN ? 1.0f : -1.0f;
    // The nearest row that way: the least distance along, past the band of the point's own row.
    float row = kNoScore;
    for (GUICLICKABLE* c : controls) {
        const float along = (c->AnchorPoint().y - point.y) * sign;
        if (along > kRowBand && along < row)
            row = along;
    }
    float bestAcross = kNoScore, bestX = 0.0f;
    for (GUICLICKABLE* c : controls) {
        const VECTOR2 anchor = c->AnchorPoint();
        const float along = (anchor.y - point.y) * sign;
        if (!(along > kRowBand) || along > row + kRowBand)
            continue;
        const float across = std::fabs(anchor.x - point.x);
        if (across < bestAcross || (across == bestAcross && anchor.x < bestX)) {
            best = c;
            bestAcross = across;
            bestX = anchor.x;
        }
    }
    return best;
}

// For a cycling cursor: the search starts again from the opposite edge of the display.
void GUIINPUT::JumpToOppositeEdge(VECTOR2& p, int32_t direction)
{
    // The display's corners in GUI units, as the input system converts the pointer.
    MOUSEPOSITION low{0.0f, 0.0f}, high{1.0f, 1.0f};
    if (INPUT* input = GetInput()) {
        const DISPLAYAREA a = input->GetDisplayArea();
        low = input->Normalise(0, 0);
        high = input->Normalise(int(a.width), int(a.height));
    }
    switch (direction) {
    case DIR_UP: p.y = high.y; break;
    case DIR_DOWN: p.y = low.y; break;
    case DIR_LEFT: p.x = high.x; break;
    default: p.x = low.x; break;
    }
}

// A cycling cursor searches once more from the far edge. Up and down go row by row, so that a
// centred button under two side by side is reached from either (the corridor alone led from a
// side button down past the centred ones); left and right keep to the row, so that a button alone
// in its row keeps the focus (a corridor and cone around the direction led from one such button
// to a button of the next row). The fallback keeps the focus from being lost.
bool GUIINPUT::NavigateFocus(CURSORMASTER* cursor, int32_t direction)
{
    CURSORMANAGER::FlushRebuilds();
    if (!cursor || cursor->clickables.empty() || direction < DIR_UP || direction > DIR_RIGHT)
        return false;
    std::vector<GUICLICKABLE*> candidates;
    for (GUICLICKABLE* c : cursor->clickables)
        if (c->registered && !c->hasFocus && c->HasMouseArea())
            candidates.push_back(c);
    VECTOR2 point = cursor->restPosition;
    for (int search = 0; search < 2; ++search) {
        if (GUICLICKABLE* best = RowNeighbour(candidates, point, direction)) {
            cursor->SetCursorPosition(best->AnchorPoint(), false);
            return true;
        }
        if (!cursor->GetCycle())
            break;
        JumpToOppositeEdge(point, direction);
    }
    CURSORMANAGER::FlushRebuilds();
    if (cursor->hovered.empty() && !cursor->clickables.empty())
        ForceCursorOnClickable(cursor->clickables.front());
    return false;
}

// Puts a control's cursor on it: a game cursor on the mouse moves the system cursor (its move
// event does the rest); any other cursor is placed directly.
void GUIINPUT::ForceCursorOnClickable(GUICLICKABLE* control)
{
    if (!control || (!control->Closed() && !control->HasMouseArea()))
        return;
    CURSORMASTER* cursor = control->cursor;
    if (!cursor) {
        ERRORLOG::LogError("%s> the control don\u00b4t have a cursor: %s", "GUIINPUT::ForceCursorOnClickable",
                           control->GetName());
        return;
    }
    VECTOR2 anchor = control->AnchorPoint();
    const bool force = cursor->behavior == CURSORMASTER::BEHAVIOR_GAME;
    if (force && cursor == CURSORMANAGER::DeviceOwner(CURSORMASTER::kMouseDevice)) {
        // The system cursor moves; the mouse move it causes carries the cursor onto the control.
        if (GUILAYER* layer = InputLayer())
            layer->MapToScreen(anchor);
        if (INPUT* input = GetInput())
            input->SetCursorNormalised(anchor.x, anchor.y);
        return;
    }
    cursor->SetCursorPosition(anchor, force);
}

} // namespace vossik

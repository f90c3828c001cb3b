#pragma once
#include "gui/input/Input.h"
#include "gui/input/InputNotify.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class CURSORMASTER;
class GUICLICKABLE;

// The user interface's input router: mouse, key and pad events become work on the cursors and
// their clickable controls (hover, press and click, key bindings, focus navigation with arrows,
// hat and stick), all of it held back while input is blocked. The device that caused the event
// being handled sits on top of a device stack for the scripts it runs. Made and deleted by the
// GUI; main thread only.
class GUIINPUT : public INPUTMOUSENOTIFY, public INPUTKEYNOTIFY, public INPUTJOYSTICKNOTIFY {
public:
    // Held directions of a pad.
    enum : int32_t {
        HELD_UP = 0x1,
        HELD_DOWN = 0x2,
        HELD_LEFT = 0x4,
        HELD_RIGHT = 0x8,
    };
    enum DIRECTION : int32_t { DIR_UP = 0, DIR_DOWN = 1, DIR_LEFT = 2, DIR_RIGHT = 3 };
    // Binding codes the router produces.
    enum : int32_t {
        CODE_ENTER = 13,
        CODE_LEFT = 37,
        CODE_UP = 38,
        CODE_RIGHT = 39,
        CODE_DOWN = 40,
    };
    static constexpr int kNoDevice = -1;
    static constexpr float kRepeatDelay = 0.3f;  // a held direction acts again after this
    static constexpr float kReleaseDelay = 0.1f; // a hat direction pressed again waits this
    static constexpr int32_t kStickCentre = 500; // raw axis values below this are centred
    // Controls whose anchors lie at most this far apart up and down stand in one row.
    static constexpr float kRowBand = 0.03f;
    static constexpr float kMinScore = 0.002f;
    static constexpr float kNoScore = 1000.0f;

    struct NAVIGATION {
        int32_t held = 0;
        float repeatTimer = 0.0f;
    };

    // Registers for all three kinds at priority -1 (sees everything, never stops a mouse event).
    GUIINPUT();
    ~GUIINPUT() override;

    bool OnMouseMove(INPUTEVENT record) override;
    bool OnLeftDown(INPUTEVENT record) override;
    bool OnLeftUp(INPUTEVENT record) override;
    bool OnLeftDoubleClick(INPUTEVENT record) override;
    bool OnKeyDown(int code) override;
    bool OnKeyUp(int code) override;
    bool OnChar(int code) override;
    bool OnAxisChange(INPUTEVENT record) override;
    bool OnButtonDown(INPUTEVENT record) override;
    bool OnButtonUp(INPUTEVENT record) override;
    bool OnCursorMove(INPUTEVENT record) override;

    // ---- blocking ----
    // Raises the block count (refreshing the cursors at 1) and drops the held directions.
    void Block();
    // A running timed block only takes the new time; otherwise a positive time blocks.
    void BlockTimed(float seconds);
    // Lowers the count, never below 0; at 0 the system cursor goes back to the stored mouse
    // position and the cursors are placed again.
    void Unblock();
    bool IsBlocked() const { return m_blockCount > 0; }
    int32_t BlockCount() const { return m_blockCount; }
    float BlockTimer() const { return m_blockTimer; }
    // Every cursor of the nine device slots placed again at its own position.
    void RefreshCursors();

    // Once per frame, at the end of the GUI's frame, in real time: the timed block runs out, and each
    // pad's held direction repeats every kRepeatDelay seconds while input is not blocked.
    void FrameStep();

    // ---- device stack ----
    void PushDevice(int32_t device) { m_devices.push_back(device); }
    // The bottom entry (-1) stays.
    void PopDevice();
    int32_t CurrentDevice() const { return m_devices.back(); }
    size_t DeviceDepth() const { return m_devices.size(); }

    // ---- work on cursors ----
    // Focus to the next control in the direction (0 up, 1 down, 2 left, 3 right): up and down to
    // the nearest row that way, left and right along the row, else to the nearest control in the
    // corridor.
    // When nothing is found and nothing is hovered, the first clickable takes the cursor.
    bool NavigateFocus(CURSORMASTER* cursor, int32_t direction);
    // RunOnClick on the hovered controls (only replicating ones when asked); false when none is hovered.
    bool ClickHovered(CURSORMASTER* cursor, bool onlyReplicating);
    void ForceCursorOnClickable(GUICLICKABLE* control);
    // The focus bindings of every hovered control; when none ran, the active bindings of the
    // cursor's clickables, the first that runs ending the search.
    bool DispatchBindingCode(CURSORMASTER* cursor, int32_t code);
    // The next control from point in reading order's rows (anchors at most kRowBand apart up and
    // down share a row): up or down, the nearest row that way and in it the control nearest across
    // (the left one of two as near); left or right, the nearest control that way in point's own
    // row. Null when there is none.
    static GUICLICKABLE* RowNeighbour(const std::vector<GUICLICKABLE*>& controls, const VECTOR2& point,
                                      int32_t direction);

    const NAVIGATION& Navigation(int pad) const { return m_navigation[pad]; }
    // A pad losing its cursor forgets its held directions.
    void ClearNavigation(int pad);

private:
    // The cursor an event of the device goes to: null while input is blocked or when no cursor
    // serves the device.
    CURSORMASTER* EventCursor(int device) const;
    void NavigationRepeat(int pad);
    // A press lands where the pointer is: when none of the mouse cursor's hovered controls takes
    // the point (the screen came up under a resting pointer), the cursor hovers there first.
    void HoverAtPress(CURSORMASTER* cursor, const INPUTEVENT& record);
    // The display's edge opposite to the direction, in GUI units, replacing one coordinate of p.
    static void JumpToOppositeEdge(VECTOR2& p, int32_t direction);
    // Adds the direction and drops its opposite.
    void HoldDirection(int pad, int32_t bit);
    bool KeyToHovered(int code, int event);
    void ClearAllNavigation();

    int32_t m_blockCount = 0;
    float m_blockTimer = 0.0f;
    NAVIGATION m_navigation[INPUT::kPads];
    std::vector<int32_t> m_devices{kNoDevice};
};

// The router while a GUI exists; null otherwise.
extern GUIINPUT* g_GuiInput;

} // namespace vossik

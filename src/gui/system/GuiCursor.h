#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SResult.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class CURSORMANAGER;
class GUICLICKABLE;

// One pointer of the user interface ("CRSR" template). It owns input devices by bit (0-3 the
// pads, 7 the mouse, 8 the keyboard); while the input layer holds clickable controls of it, it
// is active: it claims its devices, shows its decal, tracks which of its controls lie under its
// position and, with a speed, moves with the stick of a pad it owns. Main thread only.
class CURSORMASTER : public RESOURCEMASTER {
public:
    static constexpr int kDevices = 9;
    static constexpr int32_t kDeviceMask = 0x1ff;
    static constexpr int kPadDevices = 4;
    static constexpr int kMouseDevice = 7;
    static constexpr int kKeyboardDevice = 8;
    enum BEHAVIOR : int32_t {
        BEHAVIOR_MENU = 0, // rests on the hovered control; a pointer over empty space keeps the hover
        BEHAVIOR_GAME = 1, // rests where it is moved
    };
    static constexpr int32_t kDecalZSort = 255;

    CURSORMASTER(const char* name, RESOURCEMANAGER* manager);
    ~CURSORMASTER() override;
    VSK_RUNNER_TYPE(runner::CURSORMASTER)
    // The ten attributes of another cursor, through the setters.
    bool CopyFrom(CMDBASE* other) override;
    // Pad movement, once per frame: a cursor with a speed moves by its pad, as a cursor-move event
    // so the router handles it like a mouse move.
    void Step() override;

    virtual void SetInputDevices(int32_t mask);
    virtual void SetVel(float v) { vel = v; }
    virtual void SetBehavior(int32_t b) { behavior = b; }
    virtual void SetTexture(const TEXTUREVALUE& t);
    virtual void SetSupportedPlatform(int32_t v) { supportedPlatform = v; }
    virtual void SetSize(const VECTOR2& v);
    virtual void SetOpacity(float v);
    virtual void SetOrientation(float v);
    virtual void SetOffset(const VECTOR2& v);
    virtual void SetCycle(bool on) { cycle = on ? 1 : 0; }

    int32_t GetInputDevices() const { return inputDevices; }
    float GetVel() const { return vel; }
    int32_t GetBehavior() const { return behavior; }
    const TEXTUREVALUE& GetTexture() const { return texture; }
    int32_t GetSupportedPlatform() const { return supportedPlatform; }
    const VECTOR2& GetSize() const { return size; }
    float GetOpacity() const { return opacity; }
    float GetOrientation() const { return orientation; }
    const VECTOR2& GetOffset() const { return offset; }
    bool GetCycle() const { return cycle != 0; }

    // Moves the cursor: a MENU cursor moves only when forced (a mouse or a focus jump), otherwise
    // it only hovers at p; a GAME cursor always moves. Reruns the hover unless input is blocked and
    // moves the decal.
    void SetCursorPosition(const VECTOR2& p, bool force);
    // Hovers the first control under p (a control passing its hover on lets the next one take it
    // too); without the apply flag a hit restarts the pass with it, and a miss changes nothing, so
    // a MENU pointer over empty space keeps the hover.
    void HoverUpdate(const VECTOR2& p, bool apply);
    void MarkForRebuild();
    // Lists the registered controls of this cursor in the input layer's group again, lets go of
    // hovered controls that left (running their mouse-out), and activates or deactivates by whether
    // it has any.
    void Rebuild();
    bool IsHovered(const GUICLICKABLE* control) const;
    // A control leaves both lists (it closed, was deleted, or changed cursor).
    void Forget(const GUICLICKABLE* control);
    void Unhover(const GUICLICKABLE* control);
    // Cursors of every manager marked for a rebuild and not rebuilt yet: with none, a flush has
    // nothing to do and skips the search for the registry's cursor kind.
    static int32_t MarkedCursors() { return s_marked; }

    static ATTINFO s_attributes[];
    static const char kBehaviorNames[3][kEnumNameField];

    int32_t inputDevices = kDeviceMask;
    float vel = 0.0f;
    int32_t behavior = BEHAVIOR_MENU;
    TEXTUREVALUE texture;
    int32_t supportedPlatform = 15;
    VECTOR2 size{1.0f, 1.0f};
    float opacity = 1.0f;
    float orientation = 0.0f;
    VECTOR2 offset{0.0f, 0.0f};
    uint8_t cycle = 1;

    std::vector<GUICLICKABLE*> clickables; // children before their group; not owned
    std::vector<GUICLICKABLE*> hovered;    // in the order they were hovered; not owned
    VECTOR2 position{-0.5f, -0.5f};
    VECTOR2 restPosition{-0.5f, -0.5f};
    SAFEID decal;
    int32_t ownedDevices = 0;
    uint8_t active = 0;
    uint8_t needsRebuild = 0;

private:
    // The manager as the cursor kind, or null when it is of another class (cast once per manager).
    CURSORMANAGER* Cursors();
    void Activate();
    void TakeFirstHover();
    void Deactivate();
    void ClaimDevices();
    void ReleaseDevices();
    void CreateDecal();
    void ReleaseDecal();
    void PlaceDecal();
    // The pad-driven point of one step: the first owned pad pushed past the dead zone moves it by
    // the stick's direction and strength times Vel screen units per game second, clamped to the
    // render area; false when no owned pad is deflected far enough.
    bool PadTarget(int& device, VECTOR2& target);

    static int32_t s_marked;
    RESOURCEMANAGER* m_castManager = nullptr; // the manager m_cursors was cast from
    CURSORMANAGER* m_cursors = nullptr;
};

// The cursor kind ("CRSR", manager class "CURSOR"): its templates step every frame; it keeps the
// device owners and the count of cursors waiting for a rebuild.
class CURSORMANAGER : public RESOURCEMANAGER {
public:
    ~CURSORMANAGER() override;
    const char* GetTypeCode() const override { return "CRSR"; }
    int32_t GetTypeId() const override;
    RESOURCEMASTER* CreateMaster(const char* name) override { return new CURSORMASTER(name, this); }

    // The registry's cursor kind; null when it is not installed as this class. The one found is
    // kept while the registry holds it under that type name (the router asks on every event).
    static CURSORMANAGER* Find();
    // The cursor of that short name (case matters, no creation); null for none.
    static CURSORMASTER* FindCursor(const char* name);
    // "_default", made when missing; reported and null when it cannot be.
    static CURSORMASTER* GetDefaultCursor();
    // The owner of a device bit; null outside 0..8 or when nobody owns it.
    static CURSORMASTER* DeviceOwner(int device);
    // Rebuilds every marked cursor (also reached from the interface's frame and the router).
    static void FlushRebuilds();
    void UpdateCursors();
    void MarkAllCursors();
    // Whether the cursors agree with the manager: the dirty count is the number of cursors marked
    // for rebuild; a device's owner is a cursor of this manager owning that bit, and a bit a cursor
    // owns names it as the device's owner; no cursor lists or hovers a control twice or a null.
    // Checked after the devices change hands and after a flush in the test build; *why names a
    // fault.
    bool Validate(const char** why = nullptr) const;

    int32_t dirtyCount = 0;
    CURSORMASTER* deviceOwner[CURSORMASTER::kDevices] = {}; // not owned
};

} // namespace vossik

#pragma once
// The door: an indestructible destructible with a state (open, opening, closing, closed, locked,
// unlocked), the template script of each state change, the interaction its state offers and the
// fade-out while it hides a player from the camera. Opening and closing are the scripts' work;
// rooms lock and unlock doors through their state. Template "DOOR". Main thread.
#include "game/destructibles/Destructible.h"
#include "game/level/HideObject.h"

#include <cstdint>
#include <memory>

namespace vossik {

class DOORMASTER;

enum DOORSTATE : int32_t {
    DOOR_OPEN = 0,
    DOOR_OPENNING = 1,
    DOOR_CLOSING = 2,
    DOOR_CLOSED = 3,
    DOOR_LOCK = 4,
    DOOR_UNLOCK = 5,
};
extern const char kDoorStateNames[7][kEnumNameField];

class DOOR : public DESTRUCTIBLE, public HIDEOBJECT {
public:
    // The interaction entries the template fills.
    enum : int32_t { kInteractOpen = 0, kInteractClose = 1, kInteractLocked = 2, kInteractLocked2 = 3 };
    // Bits of the door's flags.
    enum : uint32_t { DF_SHOWHELPER = 1u << 0 };
    // Frames after opening or closing before the obstacles go back to the navigation mesh.
    static constexpr int32_t kNavRefreshFrames = 10;

    DOOR();
    ~DOOR() override;
    VSK_GAME_RUNNER_TYPE(s_runner, DESTRUCTIBLE)
    static inline int32_t s_actorTypeIndex = -1;
    int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void OnActivate() override;
    void OnStep() override;
    // Always sets the flag: a door is a platform for the characters, whatever the argument.
    void SetCanBePlatform(bool on) override;
    // By state: LOCK offers entry 2 when usable, else 3; OPEN entry 1, CLOSED entry 0, while
    // alive and taking full damage.
    INTERACTIONMASTER* GetInteractionFor(SHOOTER* shooter) override;

    // Attribute setters, in table order.
    // The door template also serves as the destructible template. A door can always be stood on
    // (canBePlatform), whatever the template says, and gets its four interactions (open, close
    // and the two locked ones) and the area that offers them. An unknown name is reported.
    virtual void SetDoorTemplate(const LITESTRING& name);
    // Active, changed and with a template: the state's scripts run before it is stored. The state
    // set by the level file, a room or the DoorState attribute from a script. Nothing here ends an
    // opening or closing: the template's scripts set OPEN or CLOSED through that attribute.
    virtual void SetDoorState(int32_t state);
    virtual void SetShowHelper(bool on) { doorFlags = on ? (doorFlags | DF_SHOWHELPER) : (doorFlags & ~DF_SHOWHELPER); }
    virtual void SetDoorGroup(int32_t v) { doorGroup = v; }
    // On makes the override values (0, 1, 1); off drops them; the same value keeps them. The
    // overrides exist only while the door overrides the game's hide settings; otherwise the getters
    // below answer with the game configuration's values.
    virtual void SetOverrideHideBehavior(bool on);
    // Ignored while the override is off.
    virtual void SetOverrideHideTargetOpacity(float v);
    virtual void SetOverrideHideFadeTimer(float v);
    virtual void SetOverrideHideFadeInStartTimer(float v);
    const LITESTRING& GetDoorTemplate() const { return doorTemplateName; }
    int32_t GetDoorState() const { return doorState; }
    bool GetShowHelper() const { return (doorFlags & DF_SHOWHELPER) != 0; }
    int32_t GetDoorGroup() const { return doorGroup; }
    bool GetOverrideHideBehavior() const { return overrides != nullptr; }
    // While the override is off these read the game configuration's values.
    float GetOverrideHideTargetOpacity() { return GetTargetOpacity(); }
    float GetOverrideHideFadeTimer() { return GetFadeTimer(); }
    float GetOverrideHideFadeInStartTimer() { return GetFadeInStartTimer(); }

    // HIDEOBJECT: the override values, else the game configuration's (0, 1, 1 without one).
    float GetTargetOpacity() override;
    float GetFadeTimer() override;
    float GetFadeInStartTimer() override;

    // The scripts of a change to that state; UNLOCK from LOCK passes through CLOSED first.
    void StateSideEffects(int32_t state);
    bool OpenDoor();
    bool CloseDoor();
    bool ToggleDoor();
    DOORMASTER* GetDoorMaster() const { return doorMaster; }

    // OpenDoor(), CloseDoor() and ToggleDoor(); the first two answer false for a door that cannot
    // move that way.
    void CmdOpenDoor(SRESULT& result, const CMDARGS& args);
    void CmdCloseDoor(SRESULT& result, const CMDARGS& args);
    void CmdToggleDoor(SRESULT& result, const CMDARGS& args);

    // ---- Doors.
    LITESTRING doorTemplateName;
    DOORMASTER* doorMaster = nullptr; // not owned; null while no template carries the name
    int32_t doorState = DOOR_CLOSED;
    int32_t doorGroup = 0;
    uint32_t doorFlags = DF_SHOWHELPER;
    int32_t navRefreshCountdown = -1;

private:
    struct OVERRIDES {
        float targetOpacity = 0.0f;
        float fadeTimer = 1.0f;
        float fadeInStartTimer = 1.0f;
    };
    std::unique_ptr<OVERRIDES> overrides;
};

} // namespace vossik

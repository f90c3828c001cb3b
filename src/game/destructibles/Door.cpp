// Doors: a destructible that opens, closes and toggles, and hides what lies behind it like a
// hide object.
#include "game/destructibles/Door.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"
#include "game/destructibles/DoorMaster.h"

namespace vossik {

// The door states by number, as level files name them; the empty name ends the list.
const char kDoorStateNames[7][kEnumNameField] = {"OPEN", "OPENNING", "CLOSING", "CLOSED", "LOCK", "UNLOCK", ""};

#define VSK_DOOR_ATT(Name, Code, ...) VSK_ATT(DOOR, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO DOOR::s_attributes[] = {
    VSK_DOOR_ATT(DoorTemplate, ATT_STRING),
    VSK_DOOR_ATT(DoorState, ATT_ENUM, 1, kDoorStateNames[0]),
    VSK_DOOR_ATT(ShowHelper, ATT_BOOL),
    VSK_DOOR_ATT(DoorGroup, ATT_INT),
    VSK_DOOR_ATT(OverrideHideBehavior, ATT_BOOL),
    VSK_DOOR_ATT(OverrideHideTargetOpacity, ATT_FLOAT),
    VSK_DOOR_ATT(OverrideHideFadeTimer, ATT_FLOAT),
    VSK_DOOR_ATT(OverrideHideFadeInStartTimer, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_DOOR_ATT

#define VSK_DOOR_CMD(Name) ::vossik::CMDINFO{#Name, 0, 0, 0, &CmdThunk<DOOR, &DOOR::Cmd##Name>}
CMDINFO DOOR::s_commands[] = {
    VSK_DOOR_CMD(OpenDoor),
    VSK_DOOR_CMD(CloseDoor),
    VSK_DOOR_CMD(ToggleDoor),
    CMDINFO{},
};
#undef VSK_DOOR_CMD

RUNNERCLASS DOOR::s_runner{"DOOR", "Door", &DESTRUCTIBLE::s_runner, DOOR::s_commands, DOOR::s_attributes};

DOOR::DOOR()
{
    // A door always stands in the navigation mesh as an obstacle, whatever its template says.
    actorTypeName = "DOOR";
    canBePlatform = true;
}

DOOR::~DOOR() = default;

// Template and state ----------------------------------------------------------------------------

void DOOR::SetDoorTemplate(const LITESTRING& name)
{
    doorTemplateName.Assign(name.CStr());
    if (doorTemplateName.Empty())
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("DOOR") : nullptr;
    doorMaster = manager ? dynamic_cast<DOORMASTER*>(manager->GetMaster(doorTemplateName.CStr())) : nullptr;
    if (!doorMaster) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET DOOR TEMPLATE:%s ", "DOOR::SetDoorTemplate",
                           GetName() ? GetName() : "", doorTemplateName.CStr());
        return;
    }
    master = doorMaster;
    SetDestructibleAttributesFromTemplate();
    canBePlatform = true;
    SetInteraction(kInteractOpen, doorMaster->GetInteractiveOpen());
    SetInteraction(kInteractClose, doorMaster->GetInteractiveClose());
    SetInteraction(kInteractLocked, doorMaster->GetInteractiveLocked());
    SetInteraction(kInteractLocked2, doorMaster->GetInteractiveLocked2());
    CreateInteractionArea();
}

void DOOR::SetDoorState(int32_t state)
{
    // An inactive door only takes the state; its scripts run when it activates.
    if (active && state != doorState && doorMaster)
        StateSideEffects(state);
    doorState = state;
}

void DOOR::StateSideEffects(int32_t state)
{
    if (!doorMaster) {
        ERRORLOG::LogError("%s> null door master", "DOOR::StateSideEffects");
        return;
    }
    switch (state) {
    // Opened or closed: the obstacles are registered again a few frames later, once the door's
    // colliders have settled in place.
    case DOOR_OPEN:
        RunActorScript(doorMaster->GetOnOpen());
        navRefreshCountdown = kNavRefreshFrames;
        break;
    case DOOR_OPENNING: RunActorScript(doorMaster->GetOnStartOpen()); break;
    case DOOR_CLOSING: RunActorScript(doorMaster->GetOnStartClose()); break;
    case DOOR_CLOSED:
        RunActorScript(doorMaster->GetOnClose());
        navRefreshCountdown = kNavRefreshFrames;
        break;
    case DOOR_LOCK: RunActorScript(doorMaster->GetOnLock()); break;
    case DOOR_UNLOCK:
        // Unlocking closes the door first, with CLOSED's own scripts.
        if (doorState == DOOR_LOCK)
            SetDoorState(DOOR_CLOSED);
        RunActorScript(doorMaster->GetOnUnLock());
        break;
    default: break;
    }
}

// Script: starts opening a closed door; any other state answers false.
bool DOOR::OpenDoor()
{
    if (doorState != DOOR_CLOSED)
        return false;
    SetDoorState(DOOR_OPENNING);
    return true;
}

// Script: starts closing an open door; any other state answers false.
bool DOOR::CloseDoor()
{
    if (doorState != DOOR_OPEN)
        return false;
    SetDoorState(DOOR_CLOSING);
    return true;
}

// Script: opens a closed door or closes an open one; a moving or locked door is left alone.
bool DOOR::ToggleDoor()
{
    if (doorState == DOOR_OPEN)
        SetDoorState(DOOR_CLOSING);
    else if (doorState == DOOR_CLOSED)
        SetDoorState(DOOR_OPENNING);
    return true;
}

void DOOR::SetCanBePlatform(bool) { DESTRUCTIBLE::SetCanBePlatform(true); }

INTERACTIONMASTER* DOOR::GetInteractionFor(SHOOTER* shooter)
{
    if (!enableInteraction || interactionBlockTimer > 0.0f || workRemaining > 0.0f)
        return nullptr;
    // A locked door offers the first locked interaction the shooter may use, else the second. A
    // dead door, or one that takes reduced damage, offers nothing; otherwise the one that opens or
    // closes it.
    if (doorState == DOOR_LOCK) {
        if (life < 0.0f)
            return nullptr;
        INTERACTIONMASTER* locked = GetInteractionTemplate(kInteractLocked);
        if (locked && CanUseInteraction(locked, this, shooter))
            return locked;
        return GetInteractionTemplate(kInteractLocked2);
    }
    if (!alive || receivedDamageMultiplier < 1.0f)
        return nullptr;
    if (doorState == DOOR_OPEN)
        return GetInteractionTemplate(kInteractClose);
    if (doorState == DOOR_CLOSED)
        return GetInteractionTemplate(kInteractOpen);
    return nullptr;
}

// Hide behaviour --------------------------------------------------------------------------------

void DOOR::SetOverrideHideBehavior(bool on)
{
    if (on == GetOverrideHideBehavior())
        return;
    overrides = on ? std::make_unique<OVERRIDES>() : nullptr;
}

void DOOR::SetOverrideHideTargetOpacity(float v)
{
    if (overrides)
        overrides->targetOpacity = v;
}

void DOOR::SetOverrideHideFadeTimer(float v)
{
    if (overrides)
        overrides->fadeTimer = v;
}

void DOOR::SetOverrideHideFadeInStartTimer(float v)
{
    if (overrides)
        overrides->fadeInStartTimer = v;
}

float DOOR::GetTargetOpacity()
{
    if (overrides)
        return overrides->targetOpacity;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetTargetOpacity() : 0.0f;
}

float DOOR::GetFadeTimer()
{
    if (overrides)
        return overrides->fadeTimer;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetFadeTimer() : 1.0f;
}

float DOOR::GetFadeInStartTimer()
{
    if (overrides)
        return overrides->fadeInStartTimer;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetFadeInStartTimer() : 1.0f;
}

// Lifecycle -------------------------------------------------------------------------------------

// Copies the door's own attributes after the destructible's; the override values only when used.
bool DOOR::CopyFrom(CMDBASE* source)
{
    const bool copied = DESTRUCTIBLE::CopyFrom(source);
    auto* other = dynamic_cast<DOOR*>(source);
    if (!other || other == this)
        return copied;
    SetDoorTemplate(other->GetDoorTemplate());
    SetDoorState(other->GetDoorState());
    SetShowHelper(other->GetShowHelper());
    SetDoorGroup(other->GetDoorGroup());
    SetOverrideHideBehavior(other->GetOverrideHideBehavior());
    if (other->GetOverrideHideBehavior()) {
        SetOverrideHideTargetOpacity(other->GetOverrideHideTargetOpacity());
        SetOverrideHideFadeTimer(other->GetOverrideHideFadeTimer());
        SetOverrideHideFadeInStartTimer(other->GetOverrideHideFadeInStartTimer());
    }
    return true;
}

void DOOR::OnCreate()
{
    DESTRUCTIBLE::OnCreate();
    SetActivation(ACTIVATION_ONSTART);
    SetDeactivation(DEACTIVATION_MANUALLY);
    // Doors are opened, never destroyed.
    indestructible = true;
    canBePlatform = true;
}

void DOOR::OnActivate()
{
    DESTRUCTIBLE::OnActivate();
    if (!doorMaster && !doorTemplateName.Empty())
        SetDoorTemplate(doorTemplateName);
    canBePlatform = true;
    if (doorMaster)
        StateSideEffects(doorState);
}

// The navigation refresh counts frames (not seconds) after an open or close, then registers once.
void DOOR::OnStep()
{
    DESTRUCTIBLE::OnStep();
    if (navRefreshCountdown > 0 && --navRefreshCountdown == 0)
        RegisterNavmeshObstacles();
    SetOpacity(StepFade(lastStep));
}

// Commands --------------------------------------------------------------------------------------

void DOOR::CmdOpenDoor(SRESULT& result, const CMDARGS&) { result.SetBool(OpenDoor()); }
void DOOR::CmdCloseDoor(SRESULT& result, const CMDARGS&) { result.SetBool(CloseDoor()); }
void DOOR::CmdToggleDoor(SRESULT& result, const CMDARGS&) { result.SetBool(ToggleDoor()); }

} // namespace vossik

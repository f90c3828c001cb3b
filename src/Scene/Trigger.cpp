// An actor that runs script commands when other actors touch it.
#include "Scene/Trigger.h"

#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionResult.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <strings.h>

namespace vossik {

namespace {

const char kModeNames[5][kEnumNameField] = {"While_Inside", "Once_per_object_that_enters",
                                             "Once_until_all_objects_exit", "Always", ""};

bool IsSet(const SCRIPTVALUE& s) { return !s.IsEmpty(); }

// The live actor behind a safe id, or null.
CMDBASE* Resolve(const SAFEID& id) { return g_Scene ? g_Scene->GetActorBySafeId(id) : nullptr; }

} // namespace

// Script commands: Touch fires the trigger as if it touched itself; Reset restarts its counters.
CMDINFO TRIGGER::s_commands[] = {
    CMDINFO{"Touch", 0, 0, 0,
            [](CMDBASE* o, SRESULT& r, const CMDARGS&) {
                static_cast<TRIGGER*>(o)->Touch();
                r.SetBool(true);
            }},
    CMDINFO{"Reset", 0, 0, 0,
            [](CMDBASE* o, SRESULT& r, const CMDARGS&) {
                static_cast<TRIGGER*>(o)->Reset();
                r.SetBool(true);
            }},
    CMDINFO{},
};

#define VSK_TRIGGER_ATT(Name, Code, ...) VSK_ATT(TRIGGER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

ATTINFO TRIGGER::s_attributes[] = {
    VSK_TRIGGER_ATT(CommandCounter, ATT_INT),
    VSK_TRIGGER_ATT(Enabled, ATT_BOOL),
    VSK_TRIGGER_ATT(MaxCommands, ATT_INT),
    VSK_TRIGGER_ATT(WaitTime, ATT_V2),
    VSK_TRIGGER_ATT(UseTimePerActor, ATT_BOOL),
    VSK_TRIGGER_ATT(Mode, ATT_ENUM, 1, kModeNames[0]),
    VSK_TRIGGER_ATT(SendToToucher, ATT_BOOL),
    VSK_TRIGGER_ATT(OncePerContact, ATT_BOOL),
    VSK_TRIGGER_ATT(OncePerContactAny, ATT_BOOL),
    VSK_TRIGGER_ATT(AlwaysTouched, ATT_BOOL),
    VSK_TRIGGER_ATT(Command, ATT_SCRIPT, TRIGGER::kMaxCommands),
    VSK_TRIGGER_ATT(LeftTriggerCommand, ATT_SCRIPT),
    VSK_TRIGGER_ATT(AllTouchersLeftTriggerCommand, ATT_SCRIPT),
    ATTINFO{},
};

#undef VSK_TRIGGER_ATT

void InstallTriggerTables()
{
    runner::TRIGGER.commands = TRIGGER::s_commands;
    runner::TRIGGER.attributes = TRIGGER::s_attributes;
}

TRIGGER::TRIGGER() { actorTypeName = "TRIGGER"; }

TRIGGER::~TRIGGER() = default;

const SCRIPTVALUE& TRIGGER::GetCommand(int32_t index) const
{
    if (index < 0 || uint32_t(index) >= commandCapacity)
        return EmptyScriptValue();
    return commands[index];
}

void TRIGGER::SetCommand(int32_t index, const SCRIPTVALUE& s)
{
    if (index < 0 || index >= kMaxCommands)
        return;
    if (uint32_t(index) >= commandCapacity) {
        const uint32_t capacity = uint32_t(4 * ((index + 1 + 3) / 4));
        auto grown = std::make_unique<SCRIPTVALUE[]>(capacity);
        for (uint32_t i = 0; i < commandCapacity; ++i)
            grown[i] = commands[i];
        commands = std::move(grown);
        commandCapacity = capacity;
    }
    commands[index].Assign(s);
}

void TRIGGER::SetAllTouchersLeftTriggerCommand(const SCRIPTVALUE& s)
{
    allTouchersLeftTriggerCommand.Assign(s);
    if (!IsSet(allTouchersLeftTriggerCommand))
        return;
    SetLeftTriggerCommand(s);
    SetMode(MODE_ONCE_UNTIL_ALL_EXIT);
}

void TRIGGER::SetOncePerContact(bool on)
{
    oncePerContact = on;
    DeriveMode();
}

void TRIGGER::SetOncePerContactAny(bool on)
{
    oncePerContactAny = on;
    DeriveMode();
}

void TRIGGER::SetAlwaysTouched(bool on)
{
    alwaysTouched = on;
    DeriveMode();
}

// With none of the legacy flags set the mode keeps its value.
void TRIGGER::DeriveMode()
{
    if (alwaysTouched)
        SetMode(MODE_ALWAYS);
    else if (oncePerContactAny)
        SetMode(MODE_ONCE_UNTIL_ALL_EXIT);
    else if (oncePerContact)
        SetMode(MODE_ONCE_PER_OBJECT);
}

void TRIGGER::Reset()
{
    touchCount = 0;
    commandsRun = 0;
    if (!useTimePerActor)
        waitTimer = 0.0f;
    else
        for (TOUCHER& t : touchers)
            t.waitTimer = 0.0f;
}

float TRIGGER::GetRandomWaitTime()
{
    const float lo = waitTime.x;
    const float hi = waitTime.y;
    if (!(hi > lo))
        return lo;
    return float(lo + (double(Random15()) / 32767.0) * (hi - lo));
}

// "collided" in a command names the last actor that touched the trigger.
CMDBASE* TRIGGER::FindObjectInMyContext(const char* name)
{
    if (name && strcasecmp(name, "collided") == 0) {
        const SAFEID id = (lastToucherIndex >= 0 && lastToucherIndex < kMaxTouchers)
                              ? touchers[lastToucherIndex].id
                              : SAFEID();
        CMDBASE* actor = Resolve(id);
        if (!actor)
            ERRORLOG::LogError("Could not find collided actor");
        return actor;
    }
    return ACTOR::FindObjectInMyContext(name);
}

// Copies every setting through its setter, in the order that keeps the mode: the legacy flags
// come after Mode and may override it. The command array is rebuilt from the source's.
bool TRIGGER::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<TRIGGER*>(source);
    if (!other)
        return false;
    commands.reset();
    commandCapacity = 0;
    SetCommandCounter(other->commandCounter);
    SetEnabled(other->enabled);
    SetMaxCommands(other->maxCommands);
    SetWaitTime(other->waitTime);
    SetUseTimePerActor(other->useTimePerActor);
    SetMode(other->mode);
    SetSendToToucher(other->sendToToucher);
    SetOncePerContact(other->oncePerContact);
    SetOncePerContactAny(other->oncePerContactAny);
    SetAlwaysTouched(other->alwaysTouched);
    SetLeftTriggerCommand(other->leftTriggerCommand);
    SetAllTouchersLeftTriggerCommand(other->allTouchersLeftTriggerCommand);
    for (uint32_t i = 0; i < other->commandCapacity; ++i)
        SetCommand(int32_t(i), other->commands[i]);
    return true;
}

// On the first creation, remembers the highest command entry that is set: commands run in order
// and the last one repeats once reached.
void TRIGGER::OnCreate()
{
    const bool first = !(flags & kCmdBaseCreated);
    ACTOR::OnCreate();
    if (!first)
        return;
    lastCommandIndex = -1;
    for (int32_t i = kMaxCommands - 1; i >= 0; --i)
        if (IsSet(GetCommand(i))) {
            lastCommandIndex = i;
            break;
        }
}

void TRIGGER::Touch()
{
    SAFEID self = id;
    OnTouched(self);
}

// Counts the touch and runs the next command: at most MaxCommands commands in all (negative is
// unlimited), and with CommandCounter above 1 only every that many touches.
void TRIGGER::OnTouched(SAFEID& toucher)
{
    if (maxCommands >= 0 && commandsRun >= maxCommands)
        return;
    ++touchCount;
    if (commandCounter > 1 && touchCount % commandCounter != 0)
        return;
    const int32_t index = commandsRun < lastCommandIndex ? commandsRun : lastCommandIndex;
    ++commandsRun;
    if (index < 0 || index >= kMaxCommands)
        return;
    // An unset entry below the last one is skipped but counts as run.
    if (IsSet(GetCommand(index)))
        DoTrigger(toucher, index);
}

void TRIGGER::DoTrigger(SAFEID& toucher, int32_t index)
{
    const SAFEID context = (sendToToucher && toucher.type > 0) ? toucher : id;
    SCRIPTVALUE empty;
    SCRIPTVALUE& script = index == -1                                         ? leftTriggerCommand
                          : (index >= 0 && uint32_t(index) < commandCapacity) ? commands[index]
                                                                              : empty;
    // A nested run of another trigger's command clears the name too: it names nothing after.
    g_CurrentTrigger = this;
    if (g_CmdMgr)
        g_CmdMgr->RunScript(script, context);
    g_CurrentTrigger = nullptr;
}

int32_t TRIGGER::RegisterToucher(const SAFEID& toucher, bool* isNew)
{
    *isNew = false;
    for (int32_t i = 0; i < kMaxTouchers; ++i)
        if (touchers[i].id == toucher)
            return i;
    for (int32_t i = 0; i < kMaxTouchers; ++i) {
        if (touchers[i].id.type > 0)
            continue;
        touchers[i].id = toucher;
        enteredNow[i] = 1;
        ++toucherCount;
        lastToucherIndex = i;
        *isNew = true;
        return i;
    }
    return -1;
}

// A collider touched the trigger this step: it is marked inside, and the touch counts unless a
// wait timer runs or the mode rejects it. Outside the while-inside mode only a new toucher counts;
// once-until-all-exit also needs nobody inside the step before and no other toucher. The wait
// timer restarts at the end of the step.
void TRIGGER::OnCollision(COLLISIONPAIR* pair)
{
    if (!pair || !pair->other || !enabled)
        return;
    // A collider hanging on a tag has no owner actor: the null id touches.
    SAFEID toucher = pair->other->ownerActor;
    bool isNew = false;
    const int32_t record = RegisterToucher(toucher, &isNew);
    // An untracked toucher (the table is full) marks nobody's record inside.
    if (record >= 0)
        isInside[record] = true;

    if (!useTimePerActor) {
        if (waitTimer > 0.0f)
            return;
    } else {
        for (const TOUCHER& t : touchers)
            if (t.id.type > 0 && t.id == toucher) {
                if (t.waitTimer > 0.0f)
                    return;
                break;
            }
    }

    if (!isNew && mode != MODE_WHILE_INSIDE)
        return;
    if (mode == MODE_ONCE_PER_OBJECT && (record < 0 || enteredNow[record] == 0))
        return;
    if (mode == MODE_ONCE_UNTIL_ALL_EXIT && (anyInside || toucherCount > 1))
        return;

    if (!useTimePerActor)
        restartWaitTimer = true;
    else
        for (TOUCHER& t : touchers)
            if (t.id.type > 0 && t.id == toucher)
                t.restartPending = true;
    OnTouched(toucher);
}

bool TRIGGER::SelfFire()
{
    if (!enabled || mode != MODE_ALWAYS)
        return false;
    SAFEID none;
    if (!useTimePerActor) {
        if (waitTimer > 0.0f)
            return false;
        OnTouched(none);
        waitTimer = GetRandomWaitTime();
        return true;
    }
    for (TOUCHER& t : touchers)
        if (t.id.type > 0 && t.waitTimer <= 0.0f) {
            OnTouched(none);
            t.waitTimer = GetRandomWaitTime();
            return true;
        }
    return false;
}

// Runs even while disabled, so touchers registered before disabling leave at the next step.
void TRIGGER::ReleaseLeavers(int32_t* insideCount)
{
    int32_t seen = 0;
    for (int32_t i = 0; i < kMaxTouchers && seen < toucherCount; ++i) {
        if (touchers[i].id.type <= 0)
            continue;
        ++seen;
        if (isInside[i])
            ++*insideCount;
        if (!wasInside[i] || isInside[i])
            continue;
        const bool leftFires = mode == MODE_WHILE_INSIDE || mode == MODE_ONCE_PER_OBJECT ||
                               (mode == MODE_ONCE_UNTIL_ALL_EXIT && toucherCount == 1);
        if (leftFires && IsSet(leftTriggerCommand) && (!sendToToucher || Resolve(touchers[i].id)))
            DoTrigger(touchers[i].id, -1);
        touchers[i].id = SAFEID();
        --toucherCount;
        // The freed record no longer counts towards the records still to visit.
        --seen;
    }
}

// Each step: run the timers down, fire the always mode, release the touchers that left (running
// the left command), then shift this step's inside flags to the previous step's and restart the
// wait timers of this step's touches.
void TRIGGER::OnStep()
{
    ACTOR::OnStep();
    const float dt = lastStep;
    if (!useTimePerActor) {
        if (waitTimer > 0.0f)
            waitTimer -= dt;
    } else {
        for (TOUCHER& t : touchers)
            if (t.id.type > 0 && t.waitTimer > 0.0f)
                t.waitTimer -= dt;
    }

    if (SelfFire())
        return;

    int32_t insideCount = 0;
    ReleaseLeavers(&insideCount);

    for (int32_t i = 0; i < kMaxTouchers; ++i) {
        enteredNow[i] = 0;
        wasInside[i] = isInside[i];
        isInside[i] = false;
    }
    anyInside = insideCount > 0;

    if (!useTimePerActor) {
        if (restartWaitTimer) {
            waitTimer = GetRandomWaitTime();
            restartWaitTimer = false;
        }
    } else {
        for (TOUCHER& t : touchers)
            if (t.id.type > 0 && t.restartPending) {
                t.waitTimer = GetRandomWaitTime();
                t.restartPending = false;
            }
    }
}

} // namespace vossik

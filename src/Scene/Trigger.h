#pragma once
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

// An actor that runs script commands when other actors touch it. It hears of touches only
// through OnCollision (pairs of its first collider) and the Touch command, keeps up to twelve
// current touchers, decides by Mode when a touch fires and limits firing by wait time, command
// counter and MaxCommands. While one of its commands runs, the root name "trigger" names it.
// Main thread only; touching allocates nothing.
class TRIGGER : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::TRIGGER)
    VSK_ACTOR_TYPE(ACTOR)

    enum MODE : int32_t {
        MODE_WHILE_INSIDE = 0,
        MODE_ONCE_PER_OBJECT = 1,     // Once_per_object_that_enters
        MODE_ONCE_UNTIL_ALL_EXIT = 2, // Once_until_all_objects_exit
        MODE_ALWAYS = 3,              // also fires by itself whenever its wait timer runs out
    };
    static constexpr int kMaxTouchers = 12;
    static constexpr int kMaxCommands = 16;

    // One current toucher; free while its id's type is 0 or below.
    struct TOUCHER {
        SAFEID id;
        float waitTimer = 0.0f; // used with UseTimePerActor
        bool restartPending = false;
    };

    TRIGGER();
    ~TRIGGER() override;

    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void OnStep() override;
    void OnCollision(COLLISIONPAIR* pair) override;

    // Fires with the trigger itself as toucher: Mode, wait time and the table are bypassed.
    virtual void Touch();
    virtual void OnTouched(SAFEID& toucher);
    // Runs Command[index], or LeftTriggerCommand for index -1, with the toucher as context when
    // SendToToucher is on and there is a toucher, else the trigger itself; g_CurrentTrigger names
    // the trigger while the script runs.
    virtual void DoTrigger(SAFEID& toucher, int32_t index);
    virtual void SetCommandCounter(int32_t v) { commandCounter = v; }
    virtual void SetEnabled(bool on) { enabled = on; }
    virtual void SetMaxCommands(int32_t v) { maxCommands = v; }
    virtual void SetWaitTime(const VECTOR2& v) { waitTime = v; }
    virtual void SetUseTimePerActor(bool on) { useTimePerActor = on; }
    virtual void SetMode(int32_t v) { mode = v; }
    virtual void SetSendToToucher(bool on) { sendToToucher = on; }
    virtual void SetOncePerContact(bool on);
    virtual void SetOncePerContactAny(bool on);
    virtual void SetAlwaysTouched(bool on);
    virtual void SetLeftTriggerCommand(const SCRIPTVALUE& s) { leftTriggerCommand.Assign(s); }
    // A set (non-empty) script also becomes the left command and switches Mode to
    // Once_until_all_objects_exit.
    virtual void SetAllTouchersLeftTriggerCommand(const SCRIPTVALUE& s);
    // Grows the list in blocks of four up to 16 entries; an index of 16 or more is not stored.
    virtual void SetCommand(int32_t index, const SCRIPTVALUE& s);
    // Back to the first command: clears the counters and the wait timers; the toucher table stays.
    virtual void Reset();
    // min + (r / 32767) x (max - min) with r from the program's generator; min when max <= min.
    virtual float GetRandomWaitTime();

    int32_t GetCommandCounter() const { return commandCounter; }
    bool GetEnabled() const { return enabled; }
    int32_t GetMaxCommands() const { return maxCommands; }
    const VECTOR2& GetWaitTime() const { return waitTime; }
    bool GetUseTimePerActor() const { return useTimePerActor; }
    int32_t GetMode() const { return mode; }
    bool GetSendToToucher() const { return sendToToucher; }
    bool GetOncePerContact() const { return oncePerContact; }
    bool GetOncePerContactAny() const { return oncePerContactAny; }
    bool GetAlwaysTouched() const { return alwaysTouched; }
    const SCRIPTVALUE& GetLeftTriggerCommand() const { return leftTriggerCommand; }
    const SCRIPTVALUE& GetAllTouchersLeftTriggerCommand() const { return allTouchersLeftTriggerCommand; }
    // The shared empty script at or beyond the list's capacity.
    const SCRIPTVALUE& GetCommand(int32_t index) const;
    uint32_t CommandCapacity() const { return commandCapacity; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    int32_t touchCount = 0;
    int32_t commandsRun = 0;
    float waitTimer = 0.0f;
    bool restartWaitTimer = false;
    int32_t lastCommandIndex = 0;
    int32_t lastToucherIndex = -1;
    bool anyInside = false;
    TOUCHER touchers[kMaxTouchers];
    int32_t toucherCount = 0;
    bool wasInside[kMaxTouchers] = {};
    bool isInside[kMaxTouchers] = {};
    int32_t enteredNow[kMaxTouchers] = {};

    SCRIPTVALUE leftTriggerCommand;
    SCRIPTVALUE allTouchersLeftTriggerCommand;
    VECTOR2 waitTime{0.0f, 0.0f};
    int32_t commandCounter = 1;
    int32_t maxCommands = 1;
    int32_t mode = MODE_WHILE_INSIDE;
    bool enabled = true;
    bool useTimePerActor = false;
    bool sendToToucher = false;
    bool oncePerContact = false;
    bool oncePerContactAny = false;
    bool alwaysTouched = false;
    uint32_t commandCapacity = 0;
    std::unique_ptr<SCRIPTVALUE[]> commands;

private:
    // The record index of the toucher and whether it was just registered (a new one takes a free
    // record, marked as entered this step); a full table tracks no new toucher: -1, not new.
    int32_t RegisterToucher(const SAFEID& toucher, bool* isNew);
    void DeriveMode();
    // Sub-steps of OnStep. The always mode fires without touches once the shared timer, or any
    // toucher's own timer, ran out: true when it fired by itself (the step then ends).
    bool SelfFire();
    void ReleaseLeavers(int32_t* insideCount);
};

// Gives the trigger class its command and attribute tables.
void InstallTriggerTables();

} // namespace vossik

#pragma once
// A trigger whose commands run on every peer of a session in step with the host: only the host
// decides that a command runs and tells the others which one and for which toucher in one
// actor message. Offline it is a plain trigger. Main thread.
#include "Scene/Trigger.h"
#include "Scene/net/NetActor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"

#include <cstdint>

namespace vossik {

class NETMSG;

class TRIGGERSYNC : public TRIGGER, public NETACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, TRIGGER)
    VSK_ACTOR_TYPE(TRIGGER)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static constexpr uint8_t kActiveTrigger = 50; // '2'

    TRIGGERSYNC();
    bool CopyFrom(CMDBASE* source) override;
    // The trigger's creation, then it links itself as its own replication part and registers the
    // net id at the first creation only.
    void OnCreate() override;
    // Offline: runs at once. Connected client: nothing (the host's message will). Host: sends
    // the index and the toucher's net id to all peers, then runs.
    void DoTrigger(SAFEID& toucher, int32_t index) override;

    virtual void SetDummy(bool on) { dummy = on; }
    bool GetDummy() const { return dummy; }

    const char* GetNetName() override { return GetName() ? GetName() : ""; }
    ACTOR* GetOwner() override { return this; }
    // Runs the command the host names; from any other peer, or with an index outside the
    // command list (-1 is the leave command), or cut short, it is dropped with a report. A toucher
    // this peer does not know leaves the command run with no toucher.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;

    bool dummy = false;
};

} // namespace vossik

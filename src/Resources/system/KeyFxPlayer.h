#pragma once
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

// What an actor asks of the keyframed-effect kind: play an effect on an owner (an actor or a
// copy) on one of its tracks. The kind's manager implements it; actors find it by the tag "KYFX".
class IKEYFXPLAYER {
public:
    virtual ~IKEYFXPLAYER() = default;
    // The playing instance's handle; the null id when no effect has that name.
    virtual SAFEID PlayKeyFx(const char* name, const SAFEID& owner, int32_t track) = 0;
    // As PlayKeyFx for a member of a container (a control of a group, a copy in an actor's slot).
    virtual SAFEID PlayMemberKeyFx(const char* name, const SAFEID& owner, int32_t track)
    {
        return PlayKeyFx(name, owner, track);
    }
    // An effect (track) of that name exists.
    virtual bool HasKeyFx(const char* name) = 0;
    // Gives back every effect playing on the owner: an owner that goes takes its effects along.
    virtual void StopKeyFx(const SAFEID& owner) = 0;

    // One playing effect by its handle (a copy, or a template through its first copy in use);
    // false when the handle names none. Pause holds it (and clears a stop), stop ends its
    // advance, restart puts it back at time 0, running.
    virtual bool PauseEffect(const SAFEID& effect) { return false; }
    virtual bool StopEffect(const SAFEID& effect) { return false; }
    virtual bool RestartEffect(const SAFEID& effect) { return false; }
};

} // namespace vossik

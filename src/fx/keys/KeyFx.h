#pragma once
// The keyframed-effect kind ("KYFX"): owners ask it to bind one of their tracks and play; it
// finds the owner's container (an actor, a user-interface group or its template), takes or makes
// the effect template named after it, binds the track and starts the instance. Kernel commands
// restart and pause every instance through it. Main thread only.
#include "Resources/system/KeyFxPlayer.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "fx/keys/KeyFxMaster.h"
#include "fx/keys/KeyFxResource.h"
#include "fx/keys/KeyFxTrack.h"

namespace vossik {

class KEYFXMANAGER : public RESOURCEMANAGER, public IKEYFXPLAYER {
public:
    // Binds track n of the owner's container template to the owner and names its track template;
    // starts an instance when n is 0 and none is in use. The new instance's id, else the null id.
    // member: the owner is a member of its container (a control of a group), not the group itself.
    SAFEID PlayKeyFx(const char* trackName, bool member, const SAFEID& owner, int32_t n);
    // The template named after the owner's container, made when missing; null (reported) when
    // the owner or its container cannot be found.
    KEYFXMASTER* GetKeyFxMaster(const SAFEID& owner, bool member);
    static CMDBASE* FindContainer(CMDBASE* object, bool member);
    KEYFXMASTER* GetMaster(const char* name);
    // Every active instance in use back to time 0, playing.
    void RestartAll();
    // Every active instance in use: stop cleared, pause flipped.
    void TogglePauseAll();

    // IKEYFXPLAYER: an owner's own track (a group, an actor) and a member's (a control, a slot's copy).
    SAFEID PlayKeyFx(const char* trackName, const SAFEID& owner, int32_t track) override
    {
        return PlayKeyFx(trackName, false, owner, track);
    }
    SAFEID PlayMemberKeyFx(const char* trackName, const SAFEID& owner, int32_t track) override
    {
        return PlayKeyFx(trackName, true, owner, track);
    }
    // A track template of that name exists.
    bool HasKeyFx(const char* trackName) override;
    // The owner goes (or drops its track): every track bound to it is unbound, and the instances
    // of the template made for it as a container are given back.
    void StopKeyFx(const SAFEID& owner) override;
    bool PauseEffect(const SAFEID& effect) override;
    bool StopEffect(const SAFEID& effect) override;
    bool RestartEffect(const SAFEID& effect) override;
    // The instance a handle names (a template's: its first copy in use); null otherwise.
    static KEYFXRESOURCE* ResolveEffect(const SAFEID& effect);

    RESOURCEMASTER* CreateMaster(const char* name) override { return new KEYFXMASTER(name, this); }
    const char* GetTypeCode() const override { return "KYFX"; }
    int32_t GetTypeId() const override { return runner::KEYFXMASTER.id; }
    bool WantsMasterStep() override { return false; }

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new KEYFXMANAGER(); }
};

// The kernel's KeyFxPlayAll (restarts every playing keyframed effect) and KeyFxPauseAll (flips the
// pause of every playing one), over the registry's keyframed-effect kind.
void RestartAllKeyFx();
void TogglePauseAllKeyFx();

} // namespace vossik

#pragma once
#include <cstdint>

namespace vossik {

class CMDBASE;
struct SAFEID;

// What the script commands need of the sound kind's manager; the sound layer's manager implements
// it beside its resource-manager base.
class ISOUNDMANAGER {
public:
    virtual ~ISOUNDMANAGER() = default;
    // The sound template of that name, or null.
    virtual CMDBASE* FindSound(const char* name) = 0;
    virtual bool IsLoopingSound(CMDBASE* sound) = 0;
    // The instance of that name, else the template's default copy; null when there is none.
    virtual CMDBASE* GetSoundInstance(const char* name) = 0;
    virtual bool IsInstanceActive(CMDBASE* instance) = 0;
    // Activates the instance, lists it among the active copies unless listed, marks it active.
    virtual void ActivateInstance(CMDBASE* instance) = 0;
    // The named music starts at once as the current one dies over fadeTime.
    virtual void PlayMusic(const char* name, float fadeTime) = 0;
    // The current music, if any, stops over fadeTime; the manager forgets it in any case.
    virtual void StopMusic(float fadeTime) = 0;
    // A reverb zone on an object of the scene (owner, an actor's handle) that follows it while it
    // lives and goes with it: full strength within `inner` units of the owner, fading out to
    // `outer`; decayTime in seconds, room the reverb's level in millibels (0 loudest, -10000
    // silent). A second call for the same owner changes its zone. False when there is no audio
    // engine or the values are out of range (reported).
    virtual bool SetReverbZone(const SAFEID& owner, float inner, float outer, float decayTime, int32_t room)
    {
        return false;
    }
    // Every channel group at once (a full-screen window away from the focus).
    virtual void MuteAllGroups(bool mute) {}
    virtual void PauseAllGroups(bool paused) {}
};

} // namespace vossik

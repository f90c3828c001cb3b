#pragma once
#include "Resources/AttachableResource.h"
#include "Resources/KeyFxPlayer.h"
#include "Resources/ResourceKinds.h"
#include "Resources/ResourceManager.h"
#include "Resources/ResourceMaster.h"

#include <string>
#include <vector>

namespace vossik {

// A keyframed-effect instance: its play position runs with the game time while it is active,
// neither paused nor stopped. Its tracks arrive with the effect system.
class KEYFXRESOURCE : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    void Step() override;
    // Back to time 0, running.
    void Restart()
    {
        position = 0.0f;
        advanced = 0.0f;
        paused = false;
        stopped = false;
    }
    void TogglePause() { paused = !paused; }
    void Pause()
    {
        paused = true;
        stopped = false;
    }
    void Stop() { stopped = true; }

    float position = 0.0f; // seconds played
    float advanced = 0.0f; // the last step's advance
    bool paused = false;
    bool stopped = false;
    SAFEID playsOn; // the actor or copy it was played on
};

class KEYFXMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::KEYFXMASTER)
    RESOURCE* CreateNewCopy() override { return new KEYFXRESOURCE(this); }
};

// The manager of the keyframed-effect kind (tag "KYFX", no template file). Plays are recorded
// until the effect tracks arrive.
class KEYFXMANAGER : public RESOURCEMANAGER, public IKEYFXPLAYER {
public:
    struct PLAY {
        std::string name;
        SAFEID owner;
        int32_t track = 0;
        SAFEID instance;
    };
    // A copy of the named effect, hung on the owner when it is an actor; every call is recorded.
    SAFEID PlayKeyFx(const char* name, const SAFEID& owner, int32_t track) override;
    bool HasKeyFx(const char* name) override { return name && FindMaster(name); }
    // Releases the owner's playing copies and drops its plays from the record.
    void StopKeyFx(const SAFEID& owner) override;
    bool PauseEffect(const SAFEID& effect) override;
    bool StopEffect(const SAFEID& effect) override;
    bool RestartEffect(const SAFEID& effect) override;
    // The effect copy a handle names (a template's: its first copy in use); null otherwise.
    static KEYFXRESOURCE* ResolveEffect(const SAFEID& effect);
    // The plays of owners still present.
    const std::vector<PLAY>& Plays() const { return m_plays; }

    RESOURCEMASTER* CreateMaster(const char* name) override { return new KEYFXMASTER(name, this); }
    const char* GetTypeCode() const override { return "KYFX"; }
    int32_t GetTypeId() const override { return runner::KEYFXMASTER.id; }

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new KEYFXMANAGER(); }

private:
    std::vector<PLAY> m_plays;
};

// Every active keyframed-effect instance from its beginning.
void RestartAllKeyFx();
// Every active keyframed-effect instance paused, or resumed when paused.
void TogglePauseAllKeyFx();

} // namespace vossik

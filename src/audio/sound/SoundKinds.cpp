#include "audio/sound/SoundKinds.h"

#include "Resources/PlaceholderManager.h"
#include "Resources/ResourceKinds.h"
#include "audio/sound/SoundManager.h"
#include "audio/sound/SoundMaster.h"
#include "core/EngineRunners.h"

namespace vossik {

void InstallSoundKinds()
{
    // Its own manager replaces this when the kind is built.
    static const char* const kKinds[] = {"SOUNDFX"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));

    runner::SOUNDMASTER.attributes = SOUNDMASTER::s_attributes;
    // The audio binding installs its own manager at start-up.
    SetEngineKindFactory("SOUND", &MakeKindManager<SOUNDMANAGER>);
}

} // namespace vossik

// Installs the factories of the sound resource kinds.
#include "audio/sound/SoundKinds.h"

#include "Resources/system/ResourceKinds.h"
#include "audio/sound/SoundFxMaster.h"
#include "audio/sound/SoundManager.h"
#include "audio/sound/SoundMaster.h"
#include "audio/sound/SoundResource.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

void InstallSoundKinds()
{
    // The attribute and command tables the resource files and scripts use by name.
    runner::SOUNDMASTER.attributes = SOUNDMASTER::s_attributes;
    runner::SOUNDFXMASTER.attributes = SOUNDFXMASTER::s_attributes;
    runner::SOUNDRESOURCE.commands = SOUNDSONORESOURCE::s_commands;
    // The audio binding installs its own managers at start-up.
    SetEngineKindFactory("SOUNDFX", &MakeKindManager<SOUNDFXMANAGER>);
    SetEngineKindFactory("SOUND", &MakeKindManager<SOUNDMANAGER>);
}

} // namespace vossik

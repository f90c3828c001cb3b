#include "audio/sound/SoundManager.h"

#include "Resources/Resources.h"
#include "audio/sound/SoundMaster.h"
#include "core/EngineRunners.h"
#include "core/Kernel.h"

#include <cstring>

namespace vossik {

RESOURCEMASTER* SOUNDMANAGER::CreateMaster(const char* name) { return new SOUNDMASTER(name, this); }

int32_t SOUNDMANAGER::GetTypeId() const { return runner::SOUNDMASTER.id; }

void SOUNDMANAGER::Init()
{
    m_listenerCount = 1;
    if (auto* registry = dynamic_cast<RESOURCES*>(g_Resources)) {
        registry->SetSoundMasterVolume(registry->GetSoundMasterVolume());
        registry->SetMusicMasterVolume(registry->GetMusicMasterVolume());
    }
}

bool SOUNDMANAGER::HasDefaultExtension(const char* name) const { return name && std::strstr(name, ".wav"); }

} // namespace vossik

// The sound kind ("SNFX"): its templates, the listener count, music by name, and the looping and
// active-instance queries.
#include "audio/sound/SoundManager.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "audio/sound/SoundMaster.h"
#include "audio/sound/SoundResource.h"
#include "core/base/ErrorLog.h"
#include "core/objects/EngineRunners.h"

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

CMDBASE* SOUNDMANAGER::FindSound(const char* name) { return name ? GetMaster(name) : nullptr; }

bool SOUNDMANAGER::IsLoopingSound(CMDBASE* sound)
{
    auto* master = dynamic_cast<SOUNDMASTER*>(sound);
    return master && master->GetLoop();
}

CMDBASE* SOUNDMANAGER::GetSoundInstance(const char* name) { return name ? GetResource(name) : nullptr; }

bool SOUNDMANAGER::IsInstanceActive(CMDBASE* instance)
{
    auto* copy = dynamic_cast<RESOURCE*>(instance);
    return copy && copy->Active();
}

void SOUNDMANAGER::ActivateInstance(CMDBASE* instance)
{
    if (auto* copy = dynamic_cast<RESOURCE*>(instance))
        copy->SetActive(true);
}

void SOUNDMANAGER::PlayMusic(const char* name, float fadeTime)
{
    if (!name || !GetMaster(name)) {
        ERRORLOG::LogError("%s> sound %s not found", "SOUNDMANAGER::PlayMusic", name ? name : "");
        return;
    }
    StopMusic(fadeTime);
    auto* music = dynamic_cast<SOUNDSONORESOURCE*>(GetResource(name));
    if (!music) {
        ERRORLOG::LogError("%s> could not get an instance of sound %s", "SOUNDMANAGER::PlayMusic", name);
        return;
    }
    m_music = music;
    // A fresh copy is at full volume already; one still fading out rises back over the fade.
    if (!music->Active())
        music->SetActive(true);
    music->FadeVolumeTo(1.0f, fadeTime);
}

void SOUNDMANAGER::StopMusic(float fadeTime)
{
    // A copy given back since it started is no longer this music.
    if (m_music && m_music->InUse())
        m_music->StartDying(fadeTime);
    m_music = nullptr;
}

} // namespace vossik

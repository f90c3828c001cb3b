#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/interfaces/ISoundManager.h"
#include "core/objects/SafeId.h"

#include <map>

#include <cstdint>

namespace vossik {

// The sound kind ("SNFX"): its templates, the listener count and the group-wide switches the
// audio binding fills in.
class SOUNDSONORESOURCE;

class SOUNDMANAGER : public RESOURCEMANAGER, public ISOUNDMANAGER {
public:
    static constexpr const char* kTypeCode = "SNFX";

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return kTypeCode; }
    int32_t GetTypeId() const override;
    // One listener until the game sets more; the registry's stored volumes are applied again, so
    // the groups of a fresh engine get them.
    void Init() override;

    virtual bool HasDefaultExtension(const char* name) const;
    void MuteAllGroups(bool mute) override {}
    void PauseAllGroups(bool paused) override {}
    virtual void SetGroupVolume(int32_t group, float volume) {}
    virtual void SetNumListeners(uint32_t count) { m_listenerCount = count; }

    uint32_t ListenerCount() const { return m_listenerCount; }

    CMDBASE* FindSound(const char* name) override;
    bool IsLoopingSound(CMDBASE* sound) override;
    CMDBASE* GetSoundInstance(const char* name) override;
    bool IsInstanceActive(CMDBASE* instance) override;
    void ActivateInstance(CMDBASE* instance) override;
    // The old music dies over fadeTime; the new one starts at once at full volume.
    void PlayMusic(const char* name, float fadeTime) override;
    void StopMusic(float fadeTime) override;
    SOUNDSONORESOURCE* CurrentMusic() const { return m_music; }

    // Exclusive group number to its current sound.
    std::map<int32_t, SAFEID> exclusiveGroups;

protected:
    uint32_t m_listenerCount = 1;
    SOUNDSONORESOURCE* m_music = nullptr;
};

} // namespace vossik
